// Info strings and the info-string structure parser.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "core/text/error_capture.h"
#include "core/text/info_string.h"
#include "platform/win/sys_threads.h"

namespace {

// Checks lookup, editing and validation of backslash-separated key and value texts, then the
// parser that stores such a text into a struct through a field table. The main thread is
// registered once for the suite. Asset hooks are shared by the whole process, so they are emptied
// after each test and a test that parses assets installs its own. Parser tests build a
// ParseFixture, which pairs a fresh field table with a zeroed Target.
class InfoStringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sys_InitMainThread(); }
  void TearDown() override { Info_SetAssetHooks({}); }
};

TEST_F(InfoStringTest, ValueForKeyIgnoresCaseOfKeys) {
  // The last key is followed by a backslash and nothing more, so its value is empty and reads the
  // same as a missing key.
  const char* info = "\\Name\\bob\\rate\\25000\\empty\\";
  EXPECT_STREQ(Info_ValueForKey(info, "name"), "bob");
  EXPECT_STREQ(Info_ValueForKey(info, "RATE"), "25000");
  EXPECT_STREQ(Info_ValueForKey(info, "empty"), "");
  EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
  // A key must match over its whole length; the beginning of "Name" is not enough.
  EXPECT_STREQ(Info_ValueForKey(info, "nam"), "");
  EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
  EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");
  // Without the leading backslash the first pair still reads.
  EXPECT_STREQ(Info_ValueForKey("a\\1\\b\\2", "b"), "2");
}

TEST_F(InfoStringTest, TwoValuesCanBeHeldAtOnce) {
  const char* info = "\\a\\first\\b\\second";
  // Both pointers are kept and read after the second lookup, so that lookup must not write over
  // the buffer the first one returned.
  const char* a = Info_ValueForKey(info, "a");
  const char* b = Info_ValueForKey(info, "b");
  EXPECT_STREQ(a, "first");
  EXPECT_STREQ(b, "second");
}

TEST_F(InfoStringTest, ValueBuffersArePerThread) {
  // Two threads that are neither the main nor the server thread: one holds a
  // value while the other reads several.
  std::atomic<int32_t> step{0};
  std::string held;
  std::thread holder([&] {
    const char* mine = Info_ValueForKey("\\k\\holder", "k");
    // The steps run 0, 1, 2: the holder looks its value up, the reader then makes its lookups, and
    // the holder reads its old pointer last.
    step = 1;
    while (step != 2) std::this_thread::yield();
    // Copied on the holder's own thread before it ends, since the pointer leads into a buffer that
    // belongs to that thread.
    held = mine;
  });
  std::thread reader([&] {
    while (step != 1) std::this_thread::yield();
    // Four lookups go beyond the two values that can be held at once, so buffers shared between
    // threads would be overwritten here.
    for (int32_t i = 0; i < 4; ++i) Info_ValueForKey("\\k\\reader thread", "k");
    step = 2;
  });
  holder.join();
  reader.join();
  EXPECT_EQ(held, "holder");
}

TEST_F(InfoStringTest, OversizeKeyRaisesError) {
  // The error comes from stepping over the long key; the key asked for is a different, short one.
  const std::string info = "\\" + std::string(MAX_INFO_VALUE, 'k') + "\\v";
  auto error = CaptureComError([&] { Info_ValueForKey(info.c_str(), "x"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_NE(error->text.find("Info_ValueForKey: oversize key"), std::string::npos);
}

TEST_F(InfoStringTest, SetValueAddsReplacesCleansAndRemoves) {
  char info[MAX_INFO_STRING] = "";
  Info_SetValueForKey(info, "name", "bob");
  EXPECT_STREQ(info, "\\name\\bob");
  Info_SetValueForKey(info, "rate", "25000");
  // Semicolon, quote and backslash are dropped from the value, which leaves "alice". The pair also
  // moves to the end, because the old one is taken out and the new one appended.
  Info_SetValueForKey(info, "name", "al;i\"c\\e");
  EXPECT_STREQ(info, "\\rate\\25000\\name\\alice");
  // An empty value removes the pair and adds nothing.
  Info_SetValueForKey(info, "rate", "");
  EXPECT_STREQ(info, "\\name\\alice");
  // Keys that could break the format are refused.
  Info_SetValueForKey(info, "bad;key", "x");
  Info_SetValueForKey(info, "bad\\key", "x");
  Info_SetValueForKey(info, "bad\"key", "x");
  EXPECT_STREQ(info, "\\name\\alice");
}

TEST_F(InfoStringTest, SetValueNeverGrowsPastTheLimit) {
  char info[MAX_INFO_STRING] = "";
  const std::string filler(1000, 'f');
  // The length is 3 for "\a\" plus 1000 for the value, 1003 in all.
  Info_SetValueForKey(info, "a", filler.c_str());
  EXPECT_EQ(std::strlen(info), 1003u);
  // 1003 + 3 + 30 = 1036 would pass 1023, so the whole pair is left out rather than cut to fit.
  Info_SetValueForKey(info, "b", std::string(30, 'v').c_str());
  EXPECT_EQ(std::strlen(info), 1003u);
  EXPECT_STREQ(Info_ValueForKey(info, "b"), "");
  // A pair that fits exactly below the limit is taken: 1003 + 2 + 1 + 17 = 1023.
  Info_SetValueForKey(info, "c", std::string(17, 'v').c_str());
  EXPECT_EQ(std::strlen(info), 1023u);

  // Over-long values keep 1023 characters before the fit check.
  char other[MAX_INFO_STRING] = "";
  // The value is cut to 1023, but with the 3 characters of "\k\" it makes 1026, so nothing is
  // stored.
  Info_SetValueForKey(other, "k", std::string(5000, 'x').c_str());
  EXPECT_STREQ(other, "");
}

TEST_F(InfoStringTest, OversizeInfoIsIgnoredBySetAndRefusedByRemove) {
  char big[MAX_INFO_STRING + 16];
  std::memset(big, 'z', MAX_INFO_STRING);
  // The text is MAX_INFO_STRING characters long, one more than an array of that size can hold with
  // its terminator. The 16 spare bytes give the terminator its place.
  big[MAX_INFO_STRING] = 0;
  Info_SetValueForKey(big, "k", "v");
  EXPECT_EQ(std::strlen(big), static_cast<size_t>(MAX_INFO_STRING));

  auto error = CaptureComError([&] { Info_RemoveKey(big, "k"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_NE(error->text.find("Info_RemoveKey: oversize infostring"), std::string::npos);
}

TEST_F(InfoStringTest, RemoveKeyIsCaseSensitive) {
  char info[MAX_INFO_STRING] = "\\Name\\bob\\x\\1";
  // Lookup ignores the case of keys but removal does not, so "name" leaves "Name" alone.
  Info_RemoveKey(info, "name");
  EXPECT_STREQ(info, "\\Name\\bob\\x\\1");
  Info_RemoveKey(info, "Name");
  EXPECT_STREQ(info, "\\x\\1");
  // A key that contains a backslash removes nothing, even where the text would match across the
  // separator.
  Info_RemoveKey(info, "x\\");
  EXPECT_STREQ(info, "\\x\\1");
  Info_RemoveKey(info, "x");
  EXPECT_STREQ(info, "");
}

TEST_F(InfoStringTest, Validate) {
  EXPECT_TRUE(Info_Validate("\\a\\b"));
  EXPECT_FALSE(Info_Validate("\\a\\b;c"));
  EXPECT_FALSE(Info_Validate("\\a\\\"b\""));
}

// ---------------------------------------------------------------------------
// Info_ParseToStruct
// ---------------------------------------------------------------------------

struct Target {
  char text[1024];
  // Longer values are cut to 63 characters and a terminator.
  char text64[64];
  char text256[256];
  int32_t integer;
  int32_t boolean;
  uint8_t byteBool;
  float number;
  float speed;
  int32_t milliseconds;
  void* fx;
  void* model;
  void* material;
  void* alias;
  void* tracer;
  void* laser;
  int32_t custom;
  char callbackText[32];
};

// The values are never read. Distinct addresses show which hook filled which pointer.
int g_fxTag, g_modelTag, g_materialTag, g_aliasTag, g_tracerTag, g_laserTag;

// The model hook answers null for "missing", which drives the failure case. findAsset serves both
// tracers and lasers and tells them apart by the type number.
InfoAssetHooks FakeAssetHooks() {
  InfoAssetHooks hooks{};
  hooks.registerFx = [](const char*) -> void* { return &g_fxTag; };
  hooks.registerModel = [](const char* name) -> void* {
    return std::strcmp(name, "missing") == 0 ? nullptr : &g_modelTag;
  };
  hooks.registerMaterial = [](const char*) -> void* { return &g_materialTag; };
  hooks.findAliasList = [](const char*) -> void* { return &g_aliasTag; };
  hooks.findAsset = [](int32_t type, const char*) -> void* {
    return type == INFO_ASSET_TYPE_TRACER ? static_cast<void*>(&g_tracerTag)
                                          : type == INFO_ASSET_TYPE_LASER ? &g_laserTag : nullptr;
  };
  return hooks;
}

// The first number after the built-in types. The parser is given kCustomType + 1 as its limit, so
// this one number goes to customHandler and higher ones are refused.
constexpr int32_t kCustomType = IFT_COUNT;

// Gets the start of the struct and an offset, unlike textHandler, which gets the field itself. The
// number is doubled ("21" is stored as 42) so that the result can only come from here, and
// returning 0 makes the whole parse return 0.
int32_t customHandler(void* target, const char* value, int32_t type, int32_t offset, const char* name) {
  EXPECT_EQ(type, kCustomType);
  EXPECT_STREQ(name, "custom");
  if (std::strcmp(value, "refuse") == 0) return 0;
  *reinterpret_cast<int32_t*>(static_cast<char*>(target) + offset) = std::atoi(value) * 2;
  return 1;
}

// The 32 is the size of Target's callbackText and must change with it.
void textHandler(void* field, const char* text) {
  std::snprintf(static_cast<char*>(field), 32, "<%s>", text);
}

// The last member is the CRC of the name. It starts at 0 and the parser fills it in.
#define FIELD(name, member, type) {name, static_cast<int32_t>(offsetof(Target, member)), type, 0}

// The table belongs to the fixture and is not static, because parsing writes the CRCs and reorders
// the rows.
struct ParseFixture {
  InfoStringField fields[18] = {
      FIELD("text", text, IFT_STRING),
      FIELD("text64", text64, IFT_STRING_64),
      FIELD("text256", text256, IFT_STRING_256),
      FIELD("integer", integer, IFT_INT),
      FIELD("boolean", boolean, IFT_BOOL),
      FIELD("byteBool", byteBool, IFT_BOOL_BYTE),
      FIELD("number", number, IFT_FLOAT),
      FIELD("speed", speed, IFT_MPH_TO_INCHES_PER_SEC),
      FIELD("time", milliseconds, IFT_MILLISECONDS),
      FIELD("fx", fx, IFT_FX),
      FIELD("model", model, IFT_XMODEL),
      FIELD("material", material, IFT_MATERIAL),
      FIELD("alias", alias, IFT_SOUND_ALIAS),
      FIELD("tracer", tracer, IFT_TRACER),
      FIELD("laser", laser, IFT_LASER),
      FIELD("custom", custom, kCustomType),
      FIELD("callback", callbackText, IFT_CALLBACK),
      FIELD("123456789", integer, IFT_NONE),
  };
  Target target{};
  int32_t parse(const char* info) {
    // The 18 must equal the length of the table.
    return Info_ParseToStruct(&target, fields, 18, info, kCustomType + 1, customHandler, textHandler);
  }
};

TEST_F(InfoStringTest, ParseToStructStoresEveryType) {
  Info_SetAssetHooks(FakeAssetHooks());
  ParseFixture f;
  const std::string longText(80, 'L');
  const std::string info = "\\text\\hello\\text64\\" + longText + "\\integer\\-42\\boolean\\7\\byteBool\\1" +
                           "\\number\\2.5\\speed\\10\\time\\1.5\\fx\\fx/a\\model\\m\\material\\mtl" +
                           "\\alias\\snd\\tracer\\t\\laser\\l\\custom\\21\\callback\\cb\\unknown\\x";
  // The key "unknown" has no row, and the parse still succeeds.
  ASSERT_EQ(f.parse(info.c_str()), 1);
  EXPECT_STREQ(f.target.text, "hello");
  EXPECT_EQ(std::string(f.target.text64), std::string(63, 'L'));
  EXPECT_EQ(f.target.integer, -42);
  // The text was 7; a boolean is stored as 1.
  EXPECT_EQ(f.target.boolean, 1);
  EXPECT_EQ(f.target.byteBool, 1);
  EXPECT_FLOAT_EQ(f.target.number, 2.5f);
  // 10 miles an hour is 10 * 63360 / 3600 = 176 inches a second.
  EXPECT_FLOAT_EQ(f.target.speed, 176.0f);
  EXPECT_EQ(f.target.milliseconds, 1500);
  EXPECT_EQ(f.target.fx, &g_fxTag);
  EXPECT_EQ(f.target.model, &g_modelTag);
  EXPECT_EQ(f.target.material, &g_materialTag);
  EXPECT_EQ(f.target.alias, &g_aliasTag);
  EXPECT_EQ(f.target.tracer, &g_tracerTag);
  EXPECT_EQ(f.target.laser, &g_laserTag);
  EXPECT_EQ(f.target.custom, 42);
  EXPECT_STREQ(f.target.callbackText, "<cb>");
}

// The exact product of the decimal text and 1000, truncated toward zero;
// beyond the field it is clamped.
TEST_F(InfoStringTest, MillisecondsAreTheExactProductTruncated) {
  // Multiplying in double would miss some rows: 1.005 * 1000 gives 1004.999..., which truncates to
  // 1004. Other rows cover leading blanks, trailing text, huge exponents, hexadecimal (0x10 is 16
  // seconds) and words, which count as 0.
  struct Case {
    const char* seconds;
    int32_t milliseconds;
  } cases[] = {
      {"0.7", 700},       {"2.3", 2300},       {"1.005", 1005},   {"-0.7", -700},     {"0.0009", 0},
      {"-0.0009", 0},     {" 3.5x", 3500},     {".5", 500},       {"5.", 5000},       {"+1e-3", 1},
      {"0.0123e2", 1230}, {"2147483.647", INT32_MAX}, {"-2147483.648", INT32_MIN}, {"2147483.6479", INT32_MAX},
      {"1e10", INT32_MAX}, {"-1e10", INT32_MIN}, {"1e99999999999", INT32_MAX}, {"7e-99999999999", 0},
      {"inf", INT32_MAX},  {"nan", 0},          {"0x10", 16000},   {"word", 0},        {"0.25", 250},
      {"-2", -2000},
  };
  for (const Case& c : cases) {
    ParseFixture f;
    const std::string info = std::string("\\time\\") + c.seconds;
    // Text that is no number still counts as a successful parse.
    ASSERT_EQ(f.parse(info.c_str()), 1) << c.seconds;
    EXPECT_EQ(f.target.milliseconds, c.milliseconds) << c.seconds;
  }
}

TEST_F(InfoStringTest, ParseToStructSortsTheTableByCrcOnce) {
  ParseFixture f;
  // An empty text stores nothing but still prepares the table.
  ASSERT_EQ(f.parse(""), 1);
  // Strictly rising order also shows that no two names share a CRC, which would make a search by
  // CRC ambiguous.
  for (int32_t i = 1; i < 18; ++i) EXPECT_LT(f.fields[i - 1].crc, f.fields[i].crc);
  bool found = false;
  for (const InfoStringField& field : f.fields) {
    if (std::strcmp(field.name, "123456789") == 0) {
      EXPECT_EQ(field.crc, 0xCBF43926u);  // the standard CRC-32 check value
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // A second parse with the sorted table still finds every field.
  ASSERT_EQ(f.parse("\\integer\\5"), 1);
  EXPECT_EQ(f.target.integer, 5);
}

TEST_F(InfoStringTest, ParseToStructSkipsEmptyValuesAndKeys) {
  ParseFixture f;
  f.target.integer = 9;
  // Reads as "integer" with an empty value, then an empty key with the value 3, then "number" with
  // 1. Both odd pairs are passed over without losing the place.
  ASSERT_EQ(f.parse("\\integer\\\\\\3\\number\\1"), 1);
  EXPECT_EQ(f.target.integer, 9);
  EXPECT_FLOAT_EQ(f.target.number, 1.0f);
}

TEST_F(InfoStringTest, ParseToStructFailures) {
  Info_SetAssetHooks(FakeAssetHooks());
  {
    ParseFixture f;
    EXPECT_EQ(f.parse("\\model\\missing"), 0);
  }
  {
    ParseFixture f;
    EXPECT_EQ(f.parse("\\custom\\refuse"), 0);
  }
  {
    // Without a model lookup no model can be found.
    Info_SetAssetHooks({});
    ParseFixture f;
    EXPECT_EQ(f.parse("\\model\\m"), 0);
  }
  {
    ParseFixture f;
    // 1023 characters are already too many for one token.
    const std::string info = "\\text\\" + std::string(1023, 'v');
    auto error = CaptureComError([&] { f.parse(info.c_str()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ERR_DROP);
    EXPECT_NE(error->text.find("Too many characters (max 1024) in token"), std::string::npos);
  }
  {
    // Type 40 lies beyond the limit passed below, so neither handler is reached.
    InfoStringField fields[1] = {{"odd", 0, 40, 0}};
    Target target{};
    auto error = CaptureComError(
        [&] { Info_ParseToStruct(&target, fields, 1, "\\odd\\1", kCustomType + 1, customHandler, nullptr); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->text.find("Bad field type 40"), std::string::npos);
  }
}

}  // namespace
