// The content the core reads from zones: string tables, info-string files
// and structured data, as writer-made zones bring them through the database.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bgame/bg_perks.h"
#include "core/stringtable.h"
#include "core/structured_data.h"
#include "core/text/info_file.h"
#include "core/text/info_string.h"
#include "db_zone_test_env.h"

namespace {

// ======== the content zone ========

constexpr const char* CONTENT_ZONE = "ct_content";

// Shortens the layouts below. What the index means depends on the kind: a length for strings, a
// position in the matching table for enums, structs and arrays, and nothing for plain numbers,
// which leave it at 0.
StructuredDataType type(uint32_t kind, uint32_t index = 0) { return StructuredDataType{kind, index}; }

// The current layout (version 2, 80 bytes):
//   8 count int, 12 level byte, 13 name string[10], 24 rank enum 0,
//   26 kills short, 28 score float, 32 stats {flags bool[10] at 0,
//   best int at 4}, 40 weapons[enum 0] of {ammo int, equipped bool},
//   bit 512 flag, 66 odd enum 2 (no entry of value 0), 68 deep {pair
//   int[2]}, 76 medals bool[enum 0].
FFStructuredDef currentLayout() {
  FFStructuredDef d;
  d.version = 2;
  // The order gives the enum numbers used by the members. "solo" belongs to enum 1, which no array
  // here is indexed by, so looking it up in weapons must fail although the name exists.
  d.enums = {{"alpha", "beta", "gamma"}, {"solo"}, {"x", "y"}};
  // Offsets are in bytes except for a bool, whose offset is in bits: flag at 64 * 8 is bit 512,
  // the first bit of byte 64. That is also where the three 8-byte weapons starting at 40 end.
  FFStructuredStruct root{{
      {"count", type(STRUCTURED_DATA_INT), 8},
      {"level", type(STRUCTURED_DATA_BYTE), 12},
      {"name", type(STRUCTURED_DATA_STRING, 10), 13},
      {"rank", type(STRUCTURED_DATA_ENUM, 0), 24},
      {"kills", type(STRUCTURED_DATA_SHORT), 26},
      {"score", type(STRUCTURED_DATA_FLOAT), 28},
      {"stats", type(STRUCTURED_DATA_STRUCT, 3), 32},
      {"weapons", type(STRUCTURED_DATA_ENUM_ARRAY, 0), 40},
      {"flag", type(STRUCTURED_DATA_BOOL), 64 * 8},
      {"odd", type(STRUCTURED_DATA_ENUM, 2), 66},
      {"deep", type(STRUCTURED_DATA_STRUCT, 2), 68},
      {"medals", type(STRUCTURED_DATA_ENUM_ARRAY, 1), 76},
  }};
  // The ammo fills bytes 0 to 3 and equipped is bit 32, the first bit of byte 4, which is why an
  // element needs more than four bytes.
  FFStructuredStruct weapon{{{"ammo", type(STRUCTURED_DATA_INT), 0}, {"equipped", type(STRUCTURED_DATA_BOOL), 32}}};
  FFStructuredStruct deep{{{"pair", type(STRUCTURED_DATA_INDEXED_ARRAY, 1), 0}}};
  FFStructuredStruct stats{{{"flags", type(STRUCTURED_DATA_INDEXED_ARRAY, 0), 0}, {"best", type(STRUCTURED_DATA_INT), 4}}};
  // The position in this list is the number the members refer to: 1 for weapon, 2 for deep and 3
  // for stats. Reordering it would silently send those members to other structs.
  d.structs = {root, weapon, deep, stats};
  // Each array gives its count, element type and element size. The size follows the offsets' rule,
  // so 1 means one bit for the ten bools and 4 means four bytes for the two ints.
  d.indexedArrays = {{10, type(STRUCTURED_DATA_BOOL), 1}, {2, type(STRUCTURED_DATA_INT), 4}};
  // Here the first number is the enum that indexes the array, not a count. Both arrays use enum 0
  // and so have three elements, 8 bytes apart for weapons and one bit apart for medals.
  d.enumedArrays = {{0, type(STRUCTURED_DATA_STRUCT, 1), 8}, {0, type(STRUCTURED_DATA_BOOL), 1}};
  d.rootType = type(STRUCTURED_DATA_STRUCT, 0);
  d.size = 80;
  return d;
}

// The older layout (version 1, 64 bytes): 8 count int, 12 legacy int,
// 16 rank enum {gamma, alpha, beta}, 20 weapons[that enum] of {ammo int},
// 44 kills byte, 45 name string[4].
FFStructuredDef olderLayout() {
  FFStructuredDef d;
  d.version = 1;
  // The same names as in the current enum, but with other values: gamma is 0, alpha 1 and beta 2.
  // An upgrade that copied the numbers would therefore turn one name into another.
  d.enums = {{"gamma", "alpha", "beta"}};
  FFStructuredStruct root{{
      {"count", type(STRUCTURED_DATA_INT), 8},
      {"legacy", type(STRUCTURED_DATA_INT), 12},
      {"rank", type(STRUCTURED_DATA_ENUM, 0), 16},
      {"weapons", type(STRUCTURED_DATA_ENUM_ARRAY, 0), 20},
      {"kills", type(STRUCTURED_DATA_BYTE), 44},
      {"name", type(STRUCTURED_DATA_STRING, 4), 45},
  }};
  FFStructuredStruct weapon{{{"ammo", type(STRUCTURED_DATA_INT), 0}}};
  d.structs = {root, weapon};
  // The elements are 8 bytes apart although ammo needs four, so the three of them run from 20 to
  // 44, where kills begins.
  d.enumedArrays = {{0, type(STRUCTURED_DATA_STRUCT, 1), 8}};
  d.rootType = type(STRUCTURED_DATA_STRUCT, 0);
  d.size = 64;
  return d;
}

// A layout whose numbers point outside itself: a member past its size, a
// struct it does not have, and an array that holds itself.
FFStructuredDef hostileLayout() {
  FFStructuredDef d;
  d.version = 9;
  // With a size of 16, far starts outside, and edge starts inside at 14 but would end at 18. The
  // ghost member names struct 9 where there is only struct 0.
  FFStructuredStruct root{{
      {"far", type(STRUCTURED_DATA_INT), 200},
      {"ghost", type(STRUCTURED_DATA_STRUCT, 9), 8},
      {"loop", type(STRUCTURED_DATA_INDEXED_ARRAY, 0), 12},
      {"edge", type(STRUCTURED_DATA_INT), 14},
  }};
  d.structs = {root};
  // The elements of array 0 are array 0 again, so code that descends until it meets a value would
  // never arrive at one.
  d.indexedArrays = {{4, type(STRUCTURED_DATA_INDEXED_ARRAY, 0), 1}};
  d.rootType = type(STRUCTURED_DATA_STRUCT, 0);
  d.size = 16;
  return d;
}

// Writes the assets the tests below read. Many of the expected numbers and texts depend on the
// exact rows and layouts given here.
void fillContent(FFZone& zone) {
  // "jungle" appears in rows 1 and 3 to tell a search for the first match from one for the last,
  // and "Desert" is capitalised to test matching without regard to case.
  zone.addStringTable("ct/levels.csv", {{"name", "title"}, {"jungle", "Green"}, {"Desert", "Sand"}, {"jungle", "Rain"}});
  // Column 0 is the perk's number, column 1 its name and column 5 its slot, as the perk test reads
  // them.
  zone.addStringTable("sp/perktable.csv", {{"4", "specialty_fastreload", "", "", "", "perk1"}});
  zone.addRawFile("info/ct_dmg", "LOCDMGTABLE\\head\\1.5\\torso\\1");
  zone.addRawFile("rumble/ct_empty", "RUMBLE");
  zone.addRawFile("info/ct_lower", "locdmgtable\\head\\1");
  zone.addRawFile("info/ct_semicolon", "LOCDMGTABLE\\head\\1;quit");
  // The filler alone is as long as the whole buffer, so with the header word in front the file
  // cannot fit.
  zone.addRawFile("info/ct_big", "GRAPH_FLOAT_FILE" + std::string(INFO_FILE_BUFFER_SIZE, 'x'));
  // The order matters: the fixture takes definition 0 as the current layout and definition 1 as
  // the older one.
  StructuredDataDefSet* set = zone.addStructuredData("ct/player.def", {currentLayout(), olderLayout()});
  // The odd enum's entries have no value 0.
  set->defs[0].enums[2].entries[0].index = 5;
  // With x at 5 and y at 6, a stored 3 finds neither its own entry nor one of value 0 to fall back
  // on.
  set->defs[0].enums[2].entries[1].index = 6;
  zone.addStructuredData("ct/hostile.def", {hostileLayout()});
}

// Gives each test the loaded content zone, both player layouts and a zeroed buffer with its change
// mask.
class Content : public ZoneTest {
 protected:
  // The zone is written once for the whole suite and loaded again for each test.
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    ZoneTest_Install(CONTENT_ZONE, fillContent);
  }
  void SetUp() override {
    ZoneTest::SetUp();
    // Loaded synchronously, because the next line already looks up one of the zone's assets.
    load(CONTENT_ZONE, DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
    player_ = StructuredData_FindDefAsset("ct/player.def");
    // Asserted, since the definitions are reached through this pointer right below.
    ASSERT_NE(player_, nullptr);
    ASSERT_EQ(player_->defCount, 2u);
    current_ = &player_->defs[0];
    older_ = &player_->defs[1];
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(mask_, 0, sizeof(mask_));
  }

  // A cursor walked from the root by the names (kept until the test ends).
  const StructuredDataLookup* at(std::initializer_list<const char*> path, const StructuredDataDef* def = nullptr) {
    // A deque keeps its elements in place when more are added at the end, so pointers handed out
    // earlier stay valid. A vector could move them, and several tests hold one cursor while asking
    // for another.
    StructuredDataLookup& l = lookups_.emplace_back();
    StructuredData_InitLookup(def ? def : current_, &l);
    // There is no check after a step. A failed walk leaves its error in the returned cursor, which
    // the tests on damaged layouts read.
    for (const char* name : path) StructuredData_LookupByName(&l, ScrString_Intern(name, 0));
    return &l;
  }

  // Counts the marked bytes over the whole mask, so a mark in an unexpected place is noticed as
  // well.
  int32_t dirtyBits() const {
    int32_t n = 0;
    for (uint8_t m : mask_) n += __builtin_popcount(m);
    return n;
  }

  const StructuredDataDefSet* player_ = nullptr;
  const StructuredDataDef* current_ = nullptr;
  const StructuredDataDef* older_ = nullptr;
  // Larger than the 80 bytes of the current layout, so either layout fits.
  uint8_t buffer_[96];
  // One bit for each byte of the buffer: 96 / 8 = 12. Byte n has its mark in mask_[n / 8] at bit n
  // % 8.
  uint8_t mask_[12];
  std::deque<StructuredDataLookup> lookups_;
};

// ======== string tables ========

TEST_F(Content, StringTablesAreFoundThroughTheDatabase) {
  const StringTable* t = nullptr;
  StringTable_GetAsset("ct/levels.csv", &t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(StringTable_GetRowCount(t), 4);
  // The lookup by value gives the last matching row, 3, whereas the range search below gives the
  // first, 1. The row count includes the heading row, so the rows are numbered 0 to 3.
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "JUNGLE"), 3);
  // The range reaches past the four rows of the table, which must do no harm.
  EXPECT_EQ(StringTable_FindRowInRange(t, 0, "jungle", 0, 10), 1);
  EXPECT_STREQ(StringTable_LookupByName("ct/levels.csv", 0, "desert", 1), "Sand");
  EXPECT_STREQ(StringTable_LookupByName("ct/levels.csv", 0, "jungle", 1), "Rain");
  // A table only a default stands for answers null by name; looked up
  // itself it is the default table.
  EXPECT_EQ(StringTable_LookupByName("ct/missing.csv", 0, "jungle", 1), nullptr);
  StringTable_GetAsset("ct/missing.csv", &t);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_STRINGTABLE, "ct/missing.csv"));
  // A value that is not found in a table reads as an empty string, unlike the null that the lookup
  // by table name gives above.
  EXPECT_STREQ(StringTable_Lookup(t, 0, "jungle", 1), "");
}

// The perk queries read the perk table of the loaded zones.
TEST_F(Content, PerkQueriesReadTheLoadedPerkTable) {
  int32_t number = 0;
  // The number comes from the text "4" in the first column of the row whose second column is the
  // name.
  EXPECT_TRUE(BG_GetPerkNumber("specialty_fastreload", &number));
  EXPECT_EQ(number, 4);
  EXPECT_STREQ(BG_GetPerkSlotName("specialty_fastreload"), "perk1");
  // Only a default table stands for the multiplayer one.
  const char* name = nullptr;
  EXPECT_FALSE(BG_GetPerkNameForNumber(4, &name));
}

// ======== info-string files ========

TEST_F(Content, InfoStringFilesLoadPastTheirHeaderWord) {
  char buffer[INFO_FILE_BUFFER_SIZE];
  // The caller supplies the buffer and the expected header word. The result starts at the first
  // backslash after that word, so the key lookups can use it directly.
  const char* info = Com_LoadInfoString("info/ct_dmg", "hitloc damage table", INFO_FILE_LOCDMGTABLE, buffer);
  EXPECT_STREQ(info, "\\head\\1.5\\torso\\1");
  EXPECT_STREQ(Info_ValueForKey(info, "head"), "1.5");
  // Nothing but the header word: an empty info string.
  EXPECT_STREQ(Com_LoadInfoString("rumble/ct_empty", "rumble info file", INFO_FILE_RUMBLE, buffer), "");
}

TEST_F(Content, DamagedOrMissingInfoStringFilesAreErrors) {
  // The four ways a load can fail: a header word in the wrong case, a semicolon in the text, no
  // such file, and a file larger than the buffer. The label passed in reappears in the first three
  // messages.
  struct Case {
    const char* file;
    const char* label;
    const char* header;
    const char* message;
  } cases[] = {
      {"info/ct_lower", "hitloc damage table", INFO_FILE_LOCDMGTABLE,
       "File [info/ct_lower] is not a hitloc damage table file"},
      {"info/ct_semicolon", "hitloc damage table", INFO_FILE_LOCDMGTABLE,
       "File [info/ct_semicolon] is not a valid hitloc damage table"},
      {"info/ct_missing", "bullet penetration table", INFO_FILE_BULLET_PEN_TABLE,
       "Could not load bullet penetration table file [info/ct_missing]"},
      {"info/ct_big", "graph", INFO_FILE_GRAPH_FLOAT_FILE, "rawfile 'info/ct_big' exceeded max size"},
  };
  for (const Case& c : cases) {
    char buffer[INFO_FILE_BUFFER_SIZE];
    std::string text;
    EXPECT_EQ(ExpectComError([&] { Com_LoadInfoString(c.file, c.label, c.header, buffer); }, &text), ERR_DROP)
        << c.file;
    // Searches for the message instead of comparing the whole text, so anything printed around it
    // does not matter.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

// ======== structured data: definitions ========

TEST_F(Content, DefinitionsAreFoundAndSizedForTheirBuffers) {
  // The size is that of the current definition, 80, and not the 64 of the older one in the same
  // set.
  EXPECT_EQ(StructuredData_GetDataSize("ct/player.def"), 80);
  EXPECT_EQ(StructuredData_GetDefForBuffer("ct/player.def", 80), current_);
  std::string text;
  // One byte less than needed is already an error, while the exact size above is accepted.
  EXPECT_EQ(ExpectComError([] { StructuredData_GetDefForBuffer("ct/player.def", 79); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Structured data (ct/player.def) requires 80 bytes but only 79 are available."),
            std::string::npos)
      << text;
  StructuredData_WriteVersion(current_, buffer_);
  // The version is an int at the very start of the buffer, which is why neither layout places a
  // member before byte 8.
  EXPECT_EQ(StructuredData_GetIntAtOffset(0, buffer_), 2);
  // The loaded set's names are sorted for the lookups.
  const StructuredDataStruct& root = current_->structs[0];
  // The comparison is strict, so it also rules out the same name appearing twice in a struct.
  for (int32_t i = 1; i < root.propertyCount; ++i) EXPECT_LT(root.properties[i - 1].name, root.properties[i].name);
}

// ======== structured data: walking ========

TEST_F(Content, APathStopsAtTheFirstValue) {
  // The second name is a surplus one. The walk has to stop at count, which is a value, and report
  // that it used one name of the two.
  const ScrString names[] = {ScrString_Find("count"), ScrString_Find("level")};
  StructuredDataLookup l;
  StructuredData_InitLookup(current_, &l);
  int32_t used = -1;
  EXPECT_TRUE(StructuredData_LookupPath(&l, names, 2, &used));
  EXPECT_EQ(used, 1);
  EXPECT_EQ(l.offset, 8u);
  // The names run out at a container.
  const ScrString toContainer[] = {ScrString_Find("stats")};
  // The cursor has to be set up again, because the first walk left it on a value.
  StructuredData_InitLookup(current_, &l);
  // False means that no value was reached, which is not the same as a failure: the status shows a
  // cursor resting on a container, from which the walk could go on.
  EXPECT_FALSE(StructuredData_LookupPath(&l, toContainer, 1, &used));
  EXPECT_EQ(StructuredData_GetLookupStatus(&l), STRUCTURED_DATA_AT_CONTAINER);
}

// Global because the argument lookup takes plain function pointers, which cannot carry a captured
// list.
std::vector<std::string> g_args;
int32_t argCount() { return static_cast<int32_t>(g_args.size()); }
// The pointer belongs to the string in the list and is good only until g_args is changed.
const char* argText(int32_t i) { return g_args[static_cast<size_t>(i)].c_str(); }

// Bools count in bits: element 3 of the bool array in the struct at byte
// 32 lies at bit 32 * 8 + 3.
TEST_F(Content, BoolElementsLieAtBitOffsets) {
  // A copy, so that the index step moves this cursor and not the one kept by the fixture.
  StructuredDataLookup l = *at({"stats", "flags"});
  StructuredData_LookupIndex(&l, 3);
  ASSERT_EQ(StructuredData_GetLookupStatus(&l), STRUCTURED_DATA_AT_VALUE);
  EXPECT_EQ(l.offset, 32u * 8 + 3);
  EXPECT_EQ(StructuredData_SetBoolTracked(&l, buffer_, mask_, true), STRUCTURED_DATA_CHANGED);
  // Bit 32 * 8 + 3 = 259 falls in byte 32 at bit 3, giving the value 8. Byte 32 in turn is marked
  // in mask_[4] at bit 0.
  EXPECT_EQ(buffer_[32], 1 << 3);
  EXPECT_EQ(mask_[4], 1);  // byte 32
  // The same element from script arguments, the index as a name.
  g_args = {"getstat", "stats", "flags", "3", "ignored"};
  StructuredDataLookup fromArgs;
  int32_t used = -1;
  EXPECT_TRUE(StructuredData_LookupFromArgs(current_, argCount, argText, &fromArgs, &used));
  // The command word at position 0 counts as used, followed by the three names. The argument after
  // them is left for the caller.
  EXPECT_EQ(used, 4);
  EXPECT_EQ(fromArgs.offset, l.offset);
  EXPECT_TRUE(StructuredData_GetBool(&fromArgs, buffer_));
  // An enum array's elements lie at their entry's value.
  EXPECT_EQ(at({"weapons", "gamma", "equipped"})->offset, (40u + 2 * 8) * 8 + 32);
  g_args.assign(18, "x");
  EXPECT_FALSE(StructuredData_LookupFromArgs(current_, argCount, argText, &fromArgs, &used));
}

TEST_F(Content, StepsThatFindNothingFailWithTheirError) {
  // A path by name, an optional last step by index, and the error expected from whichever step
  // comes last.
  struct Case {
    std::vector<const char*> names;
    int32_t index;  // an index step after the names, or -100 for none
    int32_t error;
  } cases[] = {
      {{"stats"}, 0, STRUCTURED_DATA_NOT_INDEXED},
      {{"stats", "flags"}, 10, STRUCTURED_DATA_BAD_INDEX},
      {{"stats", "flags"}, -1, STRUCTURED_DATA_BAD_INDEX},
      {{"stats", "flags", "12"}, -100, STRUCTURED_DATA_BAD_INDEX},
      {{"nothing"}, -100, STRUCTURED_DATA_NO_MEMBER},
      {{"weapons", "solo"}, -100, STRUCTURED_DATA_NO_ENUM_ELEMENT},
      // A value has no members.
      {{"count", "level"}, -100, STRUCTURED_DATA_NO_MEMBER},
      {{"count"}, 0, STRUCTURED_DATA_NOT_INDEXED},
  };
  // An index can also arrive as a name: "12" on the array of ten bools must fail with the same
  // error as the index 10 or -1.
  for (const Case& c : cases) {
    StructuredDataLookup l;
    StructuredData_InitLookup(current_, &l);
    StructuredDataLookup before = l;
    for (const char* name : c.names) {
      // Saved before every step, so that after the last one it holds the position from which the
      // failing step set out.
      before = l;
      StructuredData_LookupByName(&l, ScrString_Intern(name, 0));
    }
    // The marker for no index step cannot be -1, as that is itself one of the indices under test.
    if (c.index != -100) {
      before = l;
      StructuredData_LookupIndex(&l, c.index);
    }
    // The specific error and the general status are checked separately, as callers may look at
    // either.
    EXPECT_EQ(StructuredDataLookup_GetError(&l), c.error) << c.names.back();
    EXPECT_EQ(StructuredData_GetLookupStatus(&l), STRUCTURED_DATA_FAILED);
    // The cursor stays where the failed step began.
    EXPECT_EQ(l.type, before.type);
    EXPECT_EQ(l.offset, before.offset);
  }
}

// A damaged layout never points the cursor outside itself.
TEST_F(Content, ALayoutPointingOutsideItselfFailsTheSteps) {
  const StructuredDataDefSet* hostile = StructuredData_FindDefAsset("ct/hostile.def");
  ASSERT_NE(hostile, nullptr);
  const StructuredDataDef* def = &hostile->defs[0];
  // The name is in the struct, but its four bytes at 200 lie beyond the size of 16, so the member
  // is treated as if it did not exist.
  EXPECT_EQ(StructuredDataLookup_GetError(at({"far"}, def)), STRUCTURED_DATA_NO_MEMBER);
  EXPECT_EQ(StructuredDataLookup_GetError(at({"edge"}, def)), STRUCTURED_DATA_NO_MEMBER);  // 14 + 4 > 16
  EXPECT_EQ(StructuredDataLookup_GetError(at({"ghost", "far"}, def)), STRUCTURED_DATA_NO_MEMBER);
  bool any = true;
  // The array that holds itself never leads to a bool, so the query has to give up and answer
  // false instead of descending for ever.
  EXPECT_FALSE(StructuredData_AnyBoolSet(at({"loop"}, def), buffer_, &any));
  uint8_t upgrade[16] = {};
  // The zeroed buffer carries version 0, while the one definition has version 9 and no older
  // definition is given, so nothing can be carried over.
  EXPECT_FALSE(StructuredData_UpgradeBuffer(hostile, upgrade, sizeof(upgrade), nullptr));
}

// ======== structured data: reading and writing ========

TEST_F(Content, TrackedWritesStoreAndMarkOnlyWhatChanged) {
  // Marks follow the bytes that really changed, not the size of the element written.
  const StructuredDataLookup* count = at({"count"});
  EXPECT_EQ(StructuredData_SetIntTracked(count, buffer_, mask_, 0x0102), STRUCTURED_DATA_CHANGED);
  EXPECT_EQ(StructuredData_GetInt(count, buffer_), 0x0102);
  // The value 0x0102 is stored low byte first, so byte 8 becomes 2 and byte 9 becomes 1, while the
  // two upper bytes stay 0. The second mask byte covers bytes 8 to 15, hence bits 0 and 1.
  EXPECT_EQ(mask_[1], 0x03);  // bytes 8 and 9 changed, 10 and 11 did not
  EXPECT_EQ(dirtyBits(), 2);
  // Cleared so that the next check sees the marks of the second write alone. Writing the same
  // value again must leave none.
  std::memset(mask_, 0, sizeof(mask_));
  EXPECT_EQ(StructuredData_SetIntTracked(count, buffer_, mask_, 0x0102), STRUCTURED_DATA_UNCHANGED);
  EXPECT_EQ(dirtyBits(), 0);
  // Without a buffer the setter reports no change and must not write.
  EXPECT_EQ(StructuredData_SetInt(count, nullptr, 5), STRUCTURED_DATA_UNCHANGED);
}

// Covers the limits of each kind and the setters used on the wrong kind. The cases share one
// buffer, so the accepted values are still there for the reads at the end.
TEST_F(Content, SettersRefuseWhatTheirElementCannotHold) {
  struct Case {
    const char* what;
    std::vector<const char*> path;
    // A plain function pointer is enough, since the lambdas capture nothing and take the cursor
    // and the buffer as arguments.
    int32_t (*set)(const StructuredDataLookup*, uint8_t*);
    int32_t result;
  } cases[] = {
      {"byte 256", {"level"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetInt(l, b, 256); },
       STRUCTURED_DATA_BYTE_RANGE},
      {"byte -1", {"level"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetInt(l, b, -1); },
       STRUCTURED_DATA_BYTE_RANGE},
      {"byte 255", {"level"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetInt(l, b, 255); },
       STRUCTURED_DATA_CHANGED},
      {"10 characters in a field of 10",
       {"name"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetString(l, b, "0123456789"); },
       STRUCTURED_DATA_TOO_LONG},
      {"9 characters in a field of 10",
       {"name"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetString(l, b, "012345678"); },
       STRUCTURED_DATA_CHANGED},
      {"an enum name not in the enum",
       {"rank"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetString(l, b, "delta"); },
       STRUCTURED_DATA_NO_ENTRY},
      {"an enum name", {"rank"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetString(l, b, "gamma"); },
       STRUCTURED_DATA_CHANGED},
      {"an int into an enum", {"rank"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetInt(l, b, 1); },
       STRUCTURED_DATA_WRONG_KIND},
      {"a short into an int", {"count"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetShort(l, b, 1); },
       STRUCTURED_DATA_WRONG_KIND},
      {"a text into an int", {"count"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetString(l, b, "1"); },
       STRUCTURED_DATA_WRONG_KIND},
      {"a bool into a float", {"score"},
       [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetBool(l, b, true); },
       STRUCTURED_DATA_WRONG_KIND},
      {"a float", {"score"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetFloat(l, b, 2.5f); },
       STRUCTURED_DATA_CHANGED},
      {"a short", {"kills"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetShort(l, b, 700); },
       STRUCTURED_DATA_CHANGED},
      {"at a container", {"stats"}, [](const StructuredDataLookup* l, uint8_t* b) { return StructuredData_SetInt(l, b, 1); },
       STRUCTURED_DATA_WRONG_KIND},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, because the accepted writes before it have already changed the
    // buffer.
    uint8_t before[sizeof(buffer_)];
    std::memcpy(before, buffer_, sizeof(buffer_));
    StructuredDataLookup l;
    StructuredData_InitLookup(current_, &l);
    for (const char* name : c.path) StructuredData_LookupByName(&l, ScrString_Find(name));
    EXPECT_EQ(c.set(&l, buffer_), c.result) << c.what;
    // A refused write must leave the entire buffer alone, not just its own element, so a partly
    // stored text would be caught too.
    if (c.result != STRUCTURED_DATA_CHANGED) {
      EXPECT_EQ(std::memcmp(before, buffer_, sizeof(buffer_)), 0) << c.what;
    }
  }
  // Nine characters and the terminator fill the field of 10 exactly, which is why the text of ten
  // characters was refused.
  EXPECT_STREQ(StructuredData_GetString(at({"name"}), buffer_), "012345678");
  EXPECT_STREQ(StructuredData_GetString(at({"rank"}), buffer_), "gamma");
  EXPECT_EQ(StructuredData_GetFloat(at({"score"}), buffer_), 2.5f);
  EXPECT_EQ(StructuredData_GetShort(at({"kills"}), buffer_), 700);
  // The accepted 255 is still there: the refused 256 and -1 were neither cut down to a byte nor
  // stored.
  EXPECT_EQ(StructuredData_GetInt(at({"level"}), buffer_), 255);
}

TEST_F(Content, TextsReadOnlyWhatTheirFieldHolds) {
  // A string field filled to its end without a terminator reads as "".
  std::memset(buffer_ + 13, 'z', 10);
  EXPECT_STREQ(StructuredData_GetString(at({"name"}), buffer_), "");
  // An enum reads the entry of its value, else the entry of value 0, else "".
  struct Case {
    // The stored numbers include some that no setter would accept, which is why the loop writes
    // them directly into the buffer.
    const char* member;
    uint16_t stored;
    const char* text;
  } cases[] = {{"rank", 1, "beta"}, {"rank", 9, "alpha"}, {"odd", 6, "y"}, {"odd", 3, ""}};
  // For rank, 9 has no entry and falls back on alpha, whose value is 0. For odd, 6 is y, and 3
  // finds no entry and no entry of value 0 either, leaving an empty text.
  for (const Case& c : cases) {
    const StructuredDataLookup* l = at({c.member});
    // An enum is stored as 16 bits, low byte first, at a byte offset.
    buffer_[l->offset] = static_cast<uint8_t>(c.stored);
    buffer_[l->offset + 1] = static_cast<uint8_t>(c.stored >> 8);
    EXPECT_STREQ(StructuredData_GetString(l, buffer_), c.text) << c.member << " " << c.stored;
  }
}

TEST_F(Content, AnyBoolSetLooksThroughArraysOfBools) {
  // Starts as true so that the first call is seen to write false. The return value says whether
  // the question could be answered at all, and the answer itself goes into this variable.
  bool any = true;
  const StructuredDataLookup* flags = at({"stats", "flags"});
  EXPECT_TRUE(StructuredData_AnyBoolSet(flags, buffer_, &any));
  EXPECT_FALSE(any);
  // Byte 33 begins at bit 264, so 0x02 is bit 265, and less the array's start at bit 256 that is
  // element 9, the last one.
  buffer_[33] = 0x02;  // element 9: bit 265
  EXPECT_TRUE(StructuredData_AnyBoolSet(flags, buffer_, &any));
  EXPECT_TRUE(any);
  // Shares a byte with the array's last elements but does not belong to it, so a check of whole
  // bytes would wrongly answer true.
  buffer_[33] = 0x04;  // bit 266: past the array's ten elements
  EXPECT_TRUE(StructuredData_AnyBoolSet(flags, buffer_, &any));
  EXPECT_FALSE(any);
  const StructuredDataLookup* medals = at({"medals"});
  EXPECT_TRUE(StructuredData_AnyBoolSet(medals, buffer_, &any));
  EXPECT_FALSE(any);
  // An array indexed by an enum works the same way: beta has value 1 and so is bit 76 * 8 + 1 =
  // 609.
  StructuredData_SetBool(at({"medals", "beta"}), buffer_, true);
  EXPECT_TRUE(StructuredData_AnyBoolSet(medals, buffer_, &any));
  EXPECT_TRUE(any);
  any = false;
  EXPECT_FALSE(StructuredData_AnyBoolSet(at({"count"}), buffer_, &any));
  // The weapons do contain a bool each, but the elements are structs, so the array does not count
  // as one of bools.
  EXPECT_FALSE(StructuredData_AnyBoolSet(at({"weapons"}), buffer_, &any));
}

// ======== structured data: versions ========

TEST_F(Content, AnOlderBufferIsCarriedOverByName) {
  // Written under the older layout.
  StructuredData_WriteVersion(older_, buffer_);
  // Cursors are tied to a layout. Until the upgrade they must come from older_, afterwards from
  // the current definition, as the same name lies at different offsets.
  StructuredData_SetInt(at({"count"}, older_), buffer_, 77);
  StructuredData_SetInt(at({"legacy"}, older_), buffer_, 5);
  StructuredData_SetString(at({"rank"}, older_), buffer_, "beta");
  // In the old enum gamma is 0 and its ammo lies at byte 20. In the current one it is 2, which
  // puts the same weapon at byte 40 + 2 * 8 = 56.
  StructuredData_SetInt(at({"weapons", "gamma", "ammo"}, older_), buffer_, 30);
  StructuredData_SetInt(at({"weapons", "alpha", "ammo"}, older_), buffer_, 10);
  StructuredData_SetInt(at({"kills"}, older_), buffer_, 200);
  StructuredData_SetString(at({"name"}, older_), buffer_, "abc");
  EXPECT_EQ(StructuredData_GetInt(at({"rank"}, older_), buffer_), 2);  // beta is 2 in the old enum

  // Done in place: the buffer must already have the 80 bytes of the current layout although the
  // old data fills 64. With no definition passed in, the old one is found by the version stored in
  // the buffer.
  EXPECT_TRUE(StructuredData_UpgradeBuffer(player_, buffer_, 80, nullptr));
  EXPECT_EQ(StructuredData_GetIntAtOffset(0, buffer_), 2);
  EXPECT_EQ(StructuredData_GetInt(at({"count"}), buffer_), 77);
  EXPECT_STREQ(StructuredData_GetString(at({"rank"}), buffer_), "beta");
  // The number changes so that the name can stay the same.
  EXPECT_EQ(StructuredData_GetInt(at({"rank"}), buffer_), 1);  // and 1 in the new one
  // Enum-array elements follow their entry's name, not its value.
  EXPECT_EQ(StructuredData_GetInt(at({"weapons", "gamma", "ammo"}), buffer_), 30);
  EXPECT_EQ(StructuredData_GetInt(at({"weapons", "alpha", "ammo"}), buffer_), 10);
  // Never written under the old layout, so it has to arrive as zero and not as a neighbour's ammo.
  EXPECT_EQ(StructuredData_GetInt(at({"weapons", "beta", "ammo"}), buffer_), 0);
  // A byte becomes a short; the text is carried; the member only the old
  // layout had is gone and the new one is zero.
  EXPECT_EQ(StructuredData_GetShort(at({"kills"}), buffer_), 200);
  EXPECT_STREQ(StructuredData_GetString(at({"name"}), buffer_), "abc");
  // The level is at byte 12, where the old layout kept legacy with its value of 5. A zero here
  // shows that old bytes do not shine through at their former place.
  EXPECT_EQ(StructuredData_GetInt(at({"level"}), buffer_), 0);
}

TEST_F(Content, UpgradesOfTheCurrentOrAnUnknownVersion) {
  StructuredData_WriteVersion(current_, buffer_);
  StructuredData_SetInt(at({"count"}), buffer_, 9);
  uint8_t before[80];
  std::memcpy(before, buffer_, 80);
  // A buffer that already has the current version counts as success and must stay the same byte
  // for byte.
  EXPECT_TRUE(StructuredData_UpgradeBuffer(player_, buffer_, 80, nullptr));
  EXPECT_EQ(std::memcmp(before, buffer_, 80), 0);

  // A version no definition describes: cleared and stamped.
  buffer_[0] = 7;
  EXPECT_FALSE(StructuredData_UpgradeBuffer(player_, buffer_, 80, nullptr));
  EXPECT_EQ(StructuredData_GetIntAtOffset(0, buffer_), 2);
  // The count of 9 written above is gone: data that cannot be interpreted is dropped, and the
  // false result is the caller's sign of it.
  EXPECT_EQ(StructuredData_GetInt(at({"count"}), buffer_), 0);

  // The older definition given by the caller.
  StructuredData_WriteVersion(older_, buffer_);
  StructuredData_SetInt(at({"count"}, older_), buffer_, 4);
  // The caller names the old definition itself instead of leaving it to be found by version.
  EXPECT_TRUE(StructuredData_UpgradeBuffer(player_, buffer_, 80, older_));
  EXPECT_EQ(StructuredData_GetInt(at({"count"}), buffer_), 4);

  std::string text;
  // The 64 bytes would do for the older layout, but the upgrade needs room for the current one and
  // raises an error if it is lacking.
  EXPECT_EQ(ExpectComError([&] { StructuredData_UpgradeBuffer(player_, buffer_, 64, nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Structured data (ct/player.def) requires 80 bytes but only 64 are available."),
            std::string::npos);
}

}  // namespace
