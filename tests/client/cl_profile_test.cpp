// The gamer profile without the engine: the field table, defaults, the
// co-operative summary, the settings-file parser and writer, the derived
// gear bits and the unlock tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cgame/cg_unlocks.h"
#include "client/cl_profile.h"
#include "core/com_assets.h"
#include "core/com_stats.h"
#include "core/files/fs.h"
#include "core/stringtable.h"
#include "support/expect_error.h"
#include "net/net_msg.h"
#include "online/live_profile_standin.h"
#include "online/live_public.h"

namespace {

// Sets profile fields through the profile API and checks them in the record itself, or writes the
// record and reads it back through the API. The fixture resets controller 0's record and the
// global record before a test, because both outlive it. The settings tests use local records: a
// file is parsed into slots and a data area, which a mapping then applies to the fields, and
// writing goes the other way, fill first and write second. The unlock tests put string tables
// built in memory behind the asset hooks, and take the level-start snapshot before unlocking the
// rows they expect to see queued.
class GamerProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GamerProfile_SetDefaults(profile());
    GamerProfile_SetDefaults(GamerProfile_GetGlobal());
  }
  static GamerProfile* profile() { return GamerProfile_GetForController(0); }
  // The value keeps the caller's pointer and copies nothing, so the text must live until the value
  // has been used.
  static GamerProfileValue text(const char* t) {
    GamerProfileValue v{};
    v.type = PROFILE_TYPE_STRING;
    v.value.pointer = t;
    return v;
  }
  // A bit is read back as a pointer to the text "1" or "0". A null pointer becomes "(null)",
  // because building a std::string from null is undefined.
  static std::string bitText(const char* field, int32_t bit) {
    GamerProfileValue v{};
    GamerProfile_GetDataByName(&v, 0, field, bit);
    return v.value.pointer ? static_cast<const char*>(v.value.pointer) : "(null)";
  }
};

TEST_F(GamerProfileTest, TheFieldTableHasItsRowsInOrder) {
  EXPECT_STREQ(GamerProfile_GetField(0)->name, "percentcompletesp");
  // Row 72 is the last one, so a row inserted or removed anywhere before it changes the name found
  // here or the null expected at 73.
  EXPECT_STREQ(GamerProfile_GetField(72)->name, "exoShieldHoldEnabled");
  EXPECT_EQ(GamerProfile_GetField(73), nullptr);
  EXPECT_EQ(GamerProfile_GetDataIndexByName("AUTOAIM"), 3) << "names are found in any case";
  EXPECT_EQ(GamerProfile_GetDataIndexByName("noSuchField"), -1);
  EXPECT_EQ(GamerProfile_GetDataType(GamerProfile_GetDataIndexByName("gpadButtonsConfig")), PROFILE_TYPE_STRING);
  GamerProfileValue v{};
  // An unknown name raises no error; the caller can tell only by the type that nothing was read.
  GamerProfile_GetDataByName(&v, 0, "noSuchField", -1);
  EXPECT_EQ(v.type, PROFILE_TYPE_NONE);
}

TEST_F(GamerProfileTest, BitsOfAByteSetReadAsOneOrZeroAndNeverPastTheField) {
  // Bit n lives in byte n / 8 at position n % 8: 1023 is byte 127, position 7, which is 0x80. Bit
  // 1022 shares that byte and must still read as clear.
  profile()->titleUnlocked[127] = 0x80;
  EXPECT_EQ(bitText("titleUnlocked", 1023), "1");
  EXPECT_EQ(bitText("titleUnlocked", 1022), "0");
  EXPECT_EQ(bitText("titleUnlocked", 1024), "0") << "beyond the field";
  EXPECT_TRUE(GamerProfile_TestBit(0, 1023, "titleUnlocked"));
  EXPECT_FALSE(GamerProfile_TestBit(0, 1024, "titleUnlocked"));
  // The byte is compared with its own earlier value, so the check does not depend on what the
  // defaults put there.
  const uint8_t before = profile()->titleNew[0];
  GamerProfile_SetBit(0, 1024, "titleUnlocked");  // would be titleNew's first byte
  EXPECT_EQ(profile()->titleNew[0], before);
  EXPECT_FALSE(GamerProfile_AnyBitSet(0, "unlock"));
  GamerProfile_SetBit(0, 3, "unlock");
  EXPECT_TRUE(GamerProfile_AnyBitSet(0, "unlock"));
  EXPECT_FALSE(GamerProfile_AnyBitSet(0, "autoAim")) << "not a byte set";
}

TEST_F(GamerProfileTest, SettingABitTakesTheTextOneAndClearsOnAnythingElse) {
  const int32_t row = GamerProfile_GetDataIndexByName("unlock");
  GamerProfileValue one = text("1");
  // Bit values are passed as text even when setting. Bit 5 of the first byte is 1 << 5 = 0x20.
  GamerProfile_SetDataByIndex(0, row, &one, 5);
  EXPECT_EQ(profile()->unlock[0], 0x20);
  for (const char* other : {"0", "yes", "11", ""}) {
    // Each text starts from a set bit, so a zero afterwards proves the bit was cleared and not
    // merely left alone. "11" shows that the whole text is compared, not just its first character.
    profile()->unlock[0] = 0x20;
    GamerProfileValue v = text(other);
    GamerProfile_SetDataByIndex(0, row, &v, 5);
    EXPECT_EQ(profile()->unlock[0], 0) << '"' << other << '"';
  }
  profile()->unlock[0] = 0;
  GamerProfile_SetDataByIndex(0, row, &one, 8);  // outside the one byte
  EXPECT_EQ(profile()->unlock[0], 0);
  EXPECT_EQ(profile()->unlockNew[0], 0);
}

TEST_F(GamerProfileTest, TextsAreCutToTheirFieldAndSharedRowsShareTheirByte) {
  const std::string forty(40, 'b');
  GamerProfileValue v = text(forty.c_str());
  // The index -1 addresses the field as a whole instead of one bit. Of the forty characters 31 are
  // kept, which leaves the last byte of the 32-byte field for the terminator.
  GamerProfile_SetDataByIndex(0, GamerProfile_GetDataIndexByName("gpadButtonsConfig"), &v, -1);
  EXPECT_EQ(std::string(profile()->gpadButtonsConfig), std::string(31, 'b'));
  // The 't' is the first letter of the default "thumbstick_default", so an overrun by even one
  // character would replace it.
  EXPECT_EQ(profile()->gpadSticksConfig[0], 't') << "the next field is untouched";

  GamerProfileValue byte{};
  // The value's type is left at zero: the setter goes by the row's type to choose the member it
  // reads.
  byte.value.byteValue = 7;
  // Two rows name the same byte, so a write through "highestCinematic" changes what
  // "highestMission" reads. Code that sets one of them must expect the other to follow.
  GamerProfile_SetDataByIndex(0, GamerProfile_GetDataIndexByName("highestCinematic"), &byte, -1);
  EXPECT_EQ(profile()->highestMission, 7);
  GamerProfileValue read{};
  GamerProfile_GetDataByName(&read, 0, "highestMission", -1);
  EXPECT_EQ(read.value.byteValue, 7);
}

TEST_F(GamerProfileTest, TheGlobalRecordCopiesByteSetsWhole) {
  uint8_t bytes[128];
  std::memset(bytes, 0xA5, sizeof(bytes));
  GamerProfileValue v{};
  v.value.pointer = bytes;
  // The global setter takes no bit index. For a byte set the pointer is therefore taken as the
  // field's raw 128 bytes, not as a "1" or "0" text, and the source must be at least that long.
  GamerProfile_SetGlobalDataByIndex(GamerProfile_GetDataIndexByName("iconUnlocked"), &v);
  EXPECT_EQ(std::memcmp(GamerProfile_GetGlobal()->iconUnlocked, bytes, 128), 0);
  GamerProfileValue read{};
  GamerProfile_GetGlobalDataByName(&read, "iconUnlocked", 3);
  EXPECT_STREQ(static_cast<const char*>(read.value.pointer), "0");  // 0xA5 has bit 3 clear
}

TEST_F(GamerProfileTest, DefaultsGiveSubtitlesOnlyToTheirLanguages) {
  for (int32_t language = 0; language < 18; ++language) {
    // The defaults depend on the current language, so it has to be set before the record is
    // filled.
    FS_SetLanguage(language);
    GamerProfile p;
    GamerProfile_SetDefaults(&p);
    const bool expected = language == 5 || language == 7 || language == 10 || language == 16;
    EXPECT_EQ(p.subtitles, expected ? 1 : 0) << "language " << language;
  }
  // The language is global state; going back to 0 keeps the last value of the loop from reaching
  // the checks below and later tests.
  FS_SetLanguage(0);
  GamerProfile p;
  GamerProfile_SetDefaults(&p);
  EXPECT_EQ(p.viewSensitivity, 1.0f);
  EXPECT_EQ(p.takeCoverWarnings, -1);
  // These are fifty '0' characters, not zero bytes, so a record that was merely cleared would fail
  // here.
  EXPECT_EQ(std::string(p.missionhighestdifficulty), std::string(50, '0'));
  EXPECT_STREQ(p.gpadSticksConfig, "thumbstick_default");
  EXPECT_EQ(p.gpadEnabled, 0);
  EXPECT_EQ(p.exoShieldHoldEnabled, 1);
}

TEST_F(GamerProfileTest, TheCoopSummaryTravelsAndAPeersOverlongTagIsCut) {
  profile()->percentcompletesp = 42;
  profile()->experience_MP = 123456;
  profile()->prestige_MP = 9;
  // This value needs all sixteen bits, so a card title cut to one byte on the way would show.
  profile()->cardTitle = 0xBEEF;
  std::strcpy(profile()->clanPrefix, "ABCD");
  profile()->missionspecops = 3;
  std::strcpy(profile()->missionsohighestdifficulty, "0123");
  uint8_t buffer[512];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  GamerProfile_WriteCoopSummary(&msg, 0);
  MSG_BeginReading(&msg);
  // Reading fills only the staging record; the commit after it carries the summary into the global
  // record, which is what the checks below look at.
  GamerProfile_ReadCoopSummary(&msg);
  GamerProfile_CommitCoopSummary();
  const GamerProfile* global = GamerProfile_GetGlobal();
  EXPECT_EQ(global->percentcompletesp, 42);
  EXPECT_EQ(global->experience_MP, 123456);
  EXPECT_EQ(global->prestige_MP, 9);
  EXPECT_EQ(global->cardTitle, 0xBEEF);
  EXPECT_STREQ(global->clanPrefix, "ABCD");
  EXPECT_EQ(global->missionspecops, 3);
  EXPECT_STREQ(global->missionsohighestdifficulty, "0123");

  // A peer's five-character tag (no room for the terminator) keeps four.
  MSG_Init(&msg, buffer, sizeof(buffer));
  // The message is built by hand in the reader's order: four longs, a byte and two shorts come
  // before the tag. A change to that order or to a width must be repeated here, or the tag is read
  // from the wrong place.
  for (int32_t i = 0; i < 4; ++i) MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, 0);
  MSG_WriteShort(&msg, 0);
  MSG_WriteShort(&msg, 0);
  MSG_WriteString(&msg, "EVILX");
  // This long reads as 77 only if the reader consumed the whole tag, with its fifth character and
  // terminator, although it kept just four. Nothing is committed this time, so the checks look at
  // staging.
  MSG_WriteLong(&msg, 77);
  MSG_BeginReading(&msg);
  GamerProfile_ReadCoopSummary(&msg);
  EXPECT_STREQ(GamerProfile_GetGlobalStaging()->clanPrefix, "EVIL");
  EXPECT_EQ(GamerProfile_GetGlobalStaging()->takeCoverWarnings, 77) << "the reader stays in step";
}

// ---- settings files ----

struct FileBuilder {
  std::vector<uint8_t> bytes;
  // The header takes twelve bytes: the four magic characters, the version and a long of 1. Passing
  // another version gives a file that is well formed except for that number.
  explicit FileBuilder(uint32_t version = SETTINGS_VERSION) {
    for (char c : std::string("SEMV")) bytes.push_back(static_cast<uint8_t>(c));
    u32(version);
    u32(1);
  }
  FileBuilder& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Numbers are stored low byte first whatever the host's order: 576 is 0x0240 and becomes 0x40,
  // 0x02.
  FileBuilder& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  FileBuilder& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  // An entry starts with its slot byte and type byte, followed by the value. The float's bits are
  // copied with memcpy, since reading it through an integer pointer would break the aliasing
  // rules.
  FileBuilder& f32(int slot, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u8(static_cast<uint8_t>(slot)).u8(PROFILE_TYPE_FLOAT).u32(bits);
  }
  // A text entry gives its offset in the data area and its capacity, but no length, so only the
  // zero byte ends it. Leaving that out makes the entry run off the end of the file.
  FileBuilder& text(int slot, uint16_t offset, uint16_t capacity, const std::string& t, bool terminate = true) {
    u8(static_cast<uint8_t>(slot)).u8(PROFILE_TYPE_STRING).u16(offset).u16(capacity);
    for (char c : t) u8(static_cast<uint8_t>(c));
    if (terminate) u8(0);
    return *this;
  }
  // A byte set has no terminator: its length field alone tells the parser how many bytes follow.
  FileBuilder& data(int slot, uint16_t offset, uint16_t length, uint8_t fill) {
    u8(static_cast<uint8_t>(slot)).u8(PROFILE_TYPE_BYTES).u16(offset).u16(length);
    for (int i = 0; i < length; ++i) u8(fill);
    return *this;
  }
};

// Parses a "c" file into a defaults profile and applies it.
bool parseAndApplyC(const std::vector<uint8_t>& bytes, GamerProfile* p) {
  // The defaults come first so that a field the file does not carry, or carries with the wrong
  // type, still has a known value to compare with.
  GamerProfile_SetDefaults(p);
  // A refused file returns before the apply step, so none of its values reach the profile's
  // fields.
  if (!Settings_Parse(bytes.data(), static_cast<int32_t>(bytes.size()), p->settingsC, p->settingsCData)) return false;
  Settings_Apply(Settings_GetMapping(SETTINGS_C), SETTINGS_SLOT_COUNT, p->settingsC, p->settingsCData, p);
  return true;
}

TEST(SettingsFile, ParseCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    // Compared only for files that parse; in the refused rows the number is just a filler.
    float sensitivity;  // after applying
  };
  const std::vector<uint8_t> truncatedMagic = {'S', 'E', 'M'};
  std::vector<uint8_t> wrongMagic = FileBuilder().f32(2, 2.5f).bytes;
  wrongMagic[0] = 'X';
  std::vector<uint8_t> trailingSlot = FileBuilder().f32(2, 2.5f).u8(9).bytes;
  // Slot 2 is the view sensitivity, a float. In the type 4 row 0x40200000 is the bit pattern of
  // 2.5f, so a mapping that ignored the type would give 2.5 instead of the default 1.0. A text at
  // 990 with capacity 10 ends at 1000 and is refused, and offset 0xFFF0 is -16 when read as a
  // signed short.
  const Case cases[] = {
      {"header without entries", FileBuilder().bytes, true, 1.0f},
      {"one float", FileBuilder().f32(2, 2.5f).bytes, true, 2.5f},
      {"version 20", FileBuilder(20).f32(2, 2.5f).bytes, false, 1.0f},
      {"wrong magic", wrongMagic, false, 1.0f},
      {"three bytes", truncatedMagic, false, 1.0f},
      {"a lone slot number at the end", trailingSlot, true, 2.5f},
      {"slot 21, unused by the mapping", FileBuilder().u8(21).u8(PROFILE_TYPE_INT).u32(5).f32(2, 2.5f).bytes, true,
       2.5f},
      {"slot 2 with type 4", FileBuilder().u8(2).u8(PROFILE_TYPE_INT).u32(0x40200000).bytes, true, 1.0f},
      {"slot 72", FileBuilder().u8(72).u8(PROFILE_TYPE_INT).u32(1).bytes, false, 1.0f},
      {"type 0", FileBuilder().u8(3).u8(0).u32(1).bytes, false, 1.0f},
      {"type 8", FileBuilder().u8(3).u8(8).u32(1).bytes, false, 1.0f},
      {"text without its zero byte", FileBuilder().text(22, 0, 32, "buttons_lefty", false).bytes, false, 1.0f},
      {"text longer than its capacity", FileBuilder().text(22, 0, 4, "buttons").bytes, false, 1.0f},
      {"text reaching offset 1000", FileBuilder().text(22, 990, 10, "abc").bytes, false, 1.0f},
      {"negative text offset", FileBuilder().text(22, 0xFFF0, 10, "abc").bytes, false, 1.0f},
      {"byte set longer than the file", FileBuilder().u8(34).u8(PROFILE_TYPE_BYTES).u16(576).u16(8).u8(1).bytes,
       false, 1.0f},
  };
  for (const Case& c : cases) {
    GamerProfile p;
    EXPECT_EQ(parseAndApplyC(c.bytes, &p), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(p.viewSensitivity, c.sensitivity) << c.what;
    }
  }
}

TEST(SettingsFile, AnOffsetTheFileChoseCannotCarryAMappingPastTheDataArea) {
  // A 3-byte set at offset 990 passes the parser's own check; applying the
  // 128-byte "iconUnlocked" mapping from there would read past the area.
  GamerProfile p;
  // The set ends at 990 + 3 = 993, so the parse succeeds and the apply step is really reached. The
  // mapping's own length would end at 990 + 128 = 1118, and the entry has to be skipped as a
  // whole.
  ASSERT_TRUE(parseAndApplyC(FileBuilder().data(30, 990, 3, 0xFF).bytes, &p));
  for (uint8_t b : p.iconUnlocked) ASSERT_EQ(b, 0);
  // The same slot at its own offset is applied.
  ASSERT_TRUE(parseAndApplyC(FileBuilder().data(30, 64, 128, 0xFF).bytes, &p));
  // The last byte is checked because it is filled only if all 128 bytes were copied.
  EXPECT_EQ(p.iconUnlocked[127], 0xFF);
}

// Every field a mapping holds, filled with random values.
void fillRandom(GamerProfile* p, std::mt19937& rng) {
  for (SettingsFileKind kind : {SETTINGS_C, SETTINGS_S}) {
    const SettingsMapping* mapping = Settings_GetMapping(kind);
    for (int32_t i = 0; i < SETTINGS_SLOT_COUNT; ++i) {
      const SettingsMapping& m = mapping[i];
      // The mapping locates a field by its byte offset in the record, which is why the record is
      // addressed as raw bytes.
      uint8_t* field = reinterpret_cast<uint8_t*>(p) + m.fieldOffset;
      switch (m.type) {
        case PROFILE_TYPE_BYTE:
        case PROFILE_TYPE_BOOL: field[0] = static_cast<uint8_t>(rng()); break;
        case PROFILE_TYPE_USHORT: {
          const uint16_t v = static_cast<uint16_t>(rng());
          std::memcpy(field, &v, 2);
          break;
        }
        case PROFILE_TYPE_INT:
        case PROFILE_TYPE_FLOAT: {
          // Random bits can form a NaN, which never equals itself, so the round trip below has to
          // compare bytes and not floats.
          const uint32_t v = rng();
          std::memcpy(field, &v, 4);
          break;
        }
        case PROFILE_TYPE_STRING: {
          // The length runs from 0 to size - 1, which leaves room for a terminator and includes
          // the empty text.
          const uint32_t length = rng() % m.size;
          // Clearing the whole field first removes the rest of a longer default, which would
          // otherwise stay behind the new terminator and never reach the file.
          std::memset(field, 0, m.size);
          for (uint32_t k = 0; k < length; ++k) field[k] = static_cast<uint8_t>('a' + rng() % 26);
          break;
        }
        case PROFILE_TYPE_BYTES:
          for (uint32_t k = 0; k < m.size; ++k) field[k] = static_cast<uint8_t>(rng());
          break;
        default: break;
      }
    }
  }
}

TEST(SettingsFile, AFilledProfileWrittenAndReadBackIsEqual) {
  // The fixed seed makes a failure repeatable, while one generator shared by the rounds gives each
  // round different values.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    GamerProfile written;
    GamerProfile_SetDefaults(&written);
    fillRandom(&written, rng);
    // Texts are copied up to their terminator: the record read into starts
    // empty so that the bytes after each terminator agree as well.
    GamerProfile read;
    std::memset(&read, 0, sizeof(read));
    for (SettingsFileKind kind : {SETTINGS_C, SETTINGS_S}) {
      SettingsSlot* slots = kind == SETTINGS_C ? written.settingsC : written.settingsS;
      uint8_t* data = kind == SETTINGS_C ? written.settingsCData : written.settingsSData;
      // The writer sees only slots and data, never the profile's fields, so they must be filled
      // from the record before each write.
      Settings_Fill(Settings_GetMapping(kind), SETTINGS_SLOT_COUNT, slots, data, &written);
      uint8_t file[SETTINGS_FILE_MAX] = {};
      const int32_t length = Settings_Write(slots, data, file, sizeof(file));
      // Twelve bytes would be the header alone, with no entry behind it.
      ASSERT_GT(length, 12);
      SettingsSlot* readSlots = kind == SETTINGS_C ? read.settingsC : read.settingsS;
      uint8_t* readData = kind == SETTINGS_C ? read.settingsCData : read.settingsSData;
      ASSERT_TRUE(Settings_Parse(file, length, readSlots, readData));
      Settings_Apply(Settings_GetMapping(kind), SETTINGS_SLOT_COUNT, readSlots, readData, &read);
    }
    // The records are compared whole, slots and data areas included. A field with a non-zero
    // default that neither mapping carries would therefore show up as a difference, since the
    // record read into started as zeros.
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&written);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&read);
    size_t differs = 0;
    while (differs < sizeof(GamerProfile) && a[differs] == b[differs]) ++differs;
    EXPECT_EQ(differs, sizeof(GamerProfile)) << "round " << round << " first difference at byte " << differs;
  }
}

TEST(SettingsFile, TheWriterNeverPassesItsBuffer) {
  GamerProfile p;
  GamerProfile_SetDefaults(&p);
  Settings_Fill(Settings_GetMapping(SETTINGS_C), SETTINGS_SLOT_COUNT, p.settingsC, p.settingsCData, &p);
  uint8_t full[SETTINGS_FILE_MAX];
  const int32_t whole = Settings_Write(p.settingsC, p.settingsCData, full, sizeof(full));
  // Twelve bytes hold just the header and thirteen leave one byte that cannot hold an entry. One
  // byte less than the whole file makes the writer stop short at the very end.
  for (int32_t size : {12, 13, 40, 200, whole - 1}) {
    // The sixteen extra bytes are a guard the writer is not told about; any 0xCD changed behind
    // the given size reveals an overrun.
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 16, 0xCD);
    const int32_t length = Settings_Write(p.settingsC, p.settingsCData, buffer.data(), size);
    EXPECT_LE(length, size);
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD) << size;
    SettingsSlot slots[SETTINGS_SLOT_COUNT] = {};
    uint8_t data[SETTINGS_DATA_SIZE] = {};
    // The parser refuses a text without its zero byte, so the writer has to leave out an entry
    // that does not fit instead of cutting it.
    EXPECT_TRUE(Settings_Parse(buffer.data(), length, slots, data)) << "a cut file still parses, size " << size;
  }
}

TEST_F(GamerProfileTest, PurchasedUpgradesDecideTheGearBits) {
  struct Case {
    int32_t purchased;
    int32_t gear;
  };
  const Case cases[] = {{4, 1}, {1, 2}, {10, 3}, {6, 4}, {16, 7}, {18, 8}, {12, 9}, {8, 10}, {24, 11}};
  for (const Case& c : cases) {
    std::memset(profile()->sp_upgradePurchased, 0, 5);
    // All gear bits start out set, so the update must clear the ones not earned as well as set the
    // one that is. No row here leads to gear 5 or 6, which must come out clear each time.
    std::memset(profile()->sp_mpGearUnlocks, 0xFF, 4);
    GamerProfile_SetBit(0, c.purchased, "sp_upgradePurchased");
    Profile_UpdateGearUnlocks(0);
    for (int32_t bit = 1; bit <= 11; ++bit)
      EXPECT_EQ(GamerProfile_TestBit(0, bit, "sp_mpGearUnlocks"), bit == c.gear)
          << "purchased " << c.purchased << " gear " << bit;
    EXPECT_TRUE(GamerProfile_TestBit(0, 0, "sp_mpGearUnlocks")) << "bits outside 1..11 are left alone";
  }
}

TEST(ProfileText, SanitizingDropsControlsAndCarets) {
  // The literal is split because a hex escape takes every hex digit after it, and the 'c' would
  // become part of \x1f. The caret turns into a space, while the two control characters and the
  // tab vanish.
  char text[] = "a^b\x01\x1f" "c\td";
  Profile_SanitizeText(text);
  EXPECT_STREQ(text, "a bcd");
}

// ---- unlock tables ----

struct Table {
  // The cells point into these strings, so the strings must stay in place for as long as the table
  // is used. A copied Table would still point into the original's texts.
  std::vector<std::string> texts;
  std::vector<StringTableCell> cells;
  StringTable table{};
  void build(const char* name, int32_t columns, std::vector<std::string> t) {
    texts = std::move(t);
    cells.clear();
    // This runs after the texts have reached their final place, because short strings keep their
    // characters inside the string object itself.
    for (const std::string& s : texts) cells.push_back({s.c_str(), StringTable_HashString(s.c_str()), {}});
    // Cells are stored row by row, and the division drops an incomplete last row. The name is kept
    // as a pointer, so callers pass literals.
    table = {name, columns, static_cast<int32_t>(texts.size()) / columns, cells.data()};
  }
};

class UnlockTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  static Table& table(const std::string& name) {
    // The map is static, so a table built by one test is still there for the next. A std::map does
    // not move its elements when it grows, which keeps the pointers handed out by find valid.
    static std::map<std::string, Table> tables;
    return tables[name];
  }
  static const StringTable* find(const char* name) {
    Table& t = table(name);
    // A name no test has built gets an empty table instead of null. Once built, a table has a name
    // and is not replaced here.
    if (t.cells.empty() && t.table.name == nullptr) t.build("default", 1, {});
    return &t.table;
  }
  static bool isDefault(const char*) { return false; }
  void SetUp() override {
    // The hooks are global, so the old set is kept for TearDown. Changing a copy leaves the hooks
    // not replaced here working as before.
    saved_ = Com_GetAssetHooks();
    ComAssetHooks hooks = saved_;
    hooks.findStringTable = find;
    hooks.isStringTableDefault = isDefault;
    Com_SetAssetHooks(hooks);
    Profile_InstallUnlockHooks();
    LiveStorage_StandInResetProfileData();
    // New unlocks are queued only while the stats count as fetched.
    LiveStorage_GetStats(0)->statsFetched = 1;
    GamerProfile_SetDefaults(GamerProfile_GetForController(0));
    std::vector<std::string> rows;
    for (int32_t i = 0; i < 40; ++i) {
      // Row i is named "item" plus i, so a row number and an item name can be used for one another
      // in the tests.
      rows.push_back("item" + std::to_string(i));
      rows.push_back(i % 2 ? "weapon" : "perk");
    }
    // Rebuilt for each test, because one of them replaces it with an oversized table.
    table("sp/unlocktable.csv").build("sp/unlocktable.csv", 2, rows);
  }
  void TearDown() override {
    LiveStorage_GetStats(0)->statsFetched = 0;
    Com_SetAssetHooks(saved_);
  }
  ComAssetHooks saved_{};
};

TEST_F(UnlockTables, TheQueueListsRowsUnlockedSinceTheLevelStartedAtMostSixteen) {
  LiveStorage_StandInSetRowUnlocked(3, true);  // unlocked before the level
  // Takes the snapshot that later unlocks are compared with; row 3 is already in it and so must
  // not be queued.
  CL_InitUnlockTable(0);
  // Twenty rows are unlocked, 10 to 29, but the queue holds sixteen: 10 to 25 are listed and the
  // last four are dropped.
  for (int32_t row = 10; row < 30; ++row) LiveStorage_StandInSetRowUnlocked(row, true);
  CL_QueueNewUnlocks(0);
  const ClientUnlockState* state = CL_GetUnlockState(0);
  ASSERT_EQ(state->newUnlockCount, 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(state->newUnlocks[i], 10 + i);
  LiveStorage_StandInSetRowUnlocked(35, true);
  CL_QueueNewUnlocks(0);
  EXPECT_EQ(state->newUnlockCount, 16) << "a second run without a new start adds nothing";
}

TEST_F(UnlockTables, WithoutReadStatsNothingIsQueued) {
  CL_InitUnlockTable(0);
  LiveStorage_StandInSetRowUnlocked(5, true);
  // The flag is cleared only after the snapshot and the unlock, so it is the queueing step itself
  // that has to check it.
  LiveStorage_GetStats(0)->statsFetched = 0;
  CL_QueueNewUnlocks(0);
  EXPECT_EQ(CL_GetUnlockState(0)->newUnlockCount, 0);
}

TEST_F(UnlockTables, TooManyRowsIsAnError) {
  // One more than the limit of 3072, in a single column so that each text is a row.
  std::vector<std::string> rows(3073, "x");
  table("sp/unlocktable.csv").build("sp/unlocktable.csv", 1, rows);
  std::string text;
  EXPECT_EQ(ExpectComError([] { CL_InitUnlockTable(0); }, &text), ERR_DROP);
  EXPECT_NE(text.find("sp/unlocktable.csv contains 3073 entries, but only 3072 are allowed"), std::string::npos)
      << text;
}

TEST_F(UnlockTables, CallingCardsAndProfileBitsFollowTheCampaignRows) {
  // Calling cards: the row number is the id; a name without a campaign row
  // leaves its bit alone.
  table("mp/callingcards.csv").build("mp/callingcards.csv", 2,
                                     {"id", "name", "c1", "item4", "c2", "item5", "c3", "nosuchitem"});
  // Profile unlock bits: row r is bit r; the ninth row lies past the field.
  std::vector<std::string> bits;
  for (int32_t i = 0; i < 9; ++i) bits.push_back("item" + std::to_string(i));
  table("mp/profileUnlockTable.csv").build("mp/profileUnlockTable.csv", 1, bits);
  // Emblems: an id whose bit lies past the 1024 bits is ignored.
  std::vector<std::string> emblems(14 * 2, "");
  // Cells are indexed as row * 14 + column: this is row 1, with the item name in column 3 and the
  // id in column 13.
  emblems[14 + 3] = "item6";
  emblems[14 + 13] = "800";
  table("mp/emblemsOrBackings.csv").build("mp/emblemsOrBackings.csv", 14, emblems);

  LiveStorage_StandInSetRowUnlocked(4, true);
  LiveStorage_StandInSetRowUnlocked(6, true);
  LiveStorage_StandInSetRowUnlocked(8, true);
  GamerProfile* p = GamerProfile_GetForController(0);
  GamerProfile_SetBit(0, 2, "titleUnlocked");   // item5 is locked: cleared
  GamerProfile_SetBit(0, 3, "titleUnlocked");   // no campaign row: kept
  // With the header as row 0, card 1 names item4, which is unlocked, so bit 1 is set. Card 2 names
  // the locked item5 and loses its bit, and card 3 finds no campaign row and keeps the one set
  // above.
  Profile_SyncUnlocks(0);
  EXPECT_TRUE(GamerProfile_TestBit(0, 0, "titleUnlocked")) << "each source's first bit";
  EXPECT_TRUE(GamerProfile_TestBit(0, 256, "titleUnlocked"));
  EXPECT_TRUE(GamerProfile_TestBit(0, 1, "titleUnlocked"));
  EXPECT_FALSE(GamerProfile_TestBit(0, 2, "titleUnlocked"));
  EXPECT_TRUE(GamerProfile_TestBit(0, 3, "titleUnlocked"));
  EXPECT_TRUE(GamerProfile_TestBit(0, 0, "titleNew"));
  // Rows 4 and 6 give 0x10 + 0x40 = 0x50. Row 8 is unlocked too, but would need a second byte.
  EXPECT_EQ(p->unlock[0], 0x50) << "rows 4 and 6 unlocked; row 8 lies past the field";
  EXPECT_EQ(p->unlockNew[0], 0) << "nothing written past the field";
  int32_t place = -1, bit = -1;
  // Bit 1 is item4's card, so a card that has just been unlocked is also marked in the live
  // storage.
  ASSERT_TRUE(LiveStorage_StandInGetMarkedBit(0, &place, &bit));
  EXPECT_EQ(bit, 1);
  EXPECT_EQ(place, 0);
}

}  // namespace
