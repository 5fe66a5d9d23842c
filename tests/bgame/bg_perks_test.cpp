// Perks: the name table, bits and slots, the perk-table lookups through the
// string-table finder, and the sprint duration.
#include "bgame/bg_perks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_weapons.h"
#include "bgame_test_env.h"

namespace {

// In-memory CSV tables the finder serves by name.
struct MemoryTable {
  const char* name;
  // Rows may differ in length; a cell missing at the end of a row reads as an empty string.
  std::vector<std::vector<std::string>> rows;
};
std::vector<MemoryTable> g_tables;

// The column is checked against the row's own length but the row index is not, so callers must
// stay below rowCount. Column 5 of the two-cell row "7" gives "". The pointer refers to a string
// inside g_tables and dies when that vector is reassigned.
const char* memoryCell(const void* table, int32_t row, int32_t column) {
  const auto* t = static_cast<const MemoryTable*>(table);
  const auto& cells = t->rows[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].c_str() : "";
}

bool findMemoryTable(const char* name, BgStringTable* out) {
  for (const MemoryTable& t : g_tables)
    if (std::strcmp(t.name, name) == 0) {
      // Points into g_tables, so the table handle is good only while the vector is left unchanged.
      out->table = &t;
      out->rowCount = static_cast<int32_t>(t.rows.size());
      // A fixed width for each table, whatever its rows hold; memoryCell pads the short ones.
      out->columnCount = 6;
      out->cell = memoryCell;
      return true;
    }
  return false;
}

class PerksTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // Assigned anew before each test. The two tables share no perk name or number, so a result
    // shows which one answered: names resolve through the "sp" rows, numbers through the "mp"
    // rows.
    g_tables = {
        {"sp/perktable.csv",
         {{"1", "specialty_fastreload", "", "", "", "perk1"},
          {"", "specialty_noslot", "", "", "", ""},
          {"12", "specialty_rof", "", "", "", "perk2"},
          {"13", "specialty_rof", "", "", "", "perk3"}}},
        {"mp/perktable.csv", {{"7", "specialty_marathon"}, {"8", ""}, {"-3", "specialty_negative"}}},
    };
    BG_SetStringTableFinder(findMemoryTable);
    const float origin[3] = {};
    BgTest_InitPlayer(&ps, origin);
  }
  PlayerState ps;
};

TEST_F(PerksTest, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* name;
    int32_t index;
  };
  const Case cases[] = {
      {"specialty_rof", 2},
      {"SPECIALTY_ROF", 2},
      {"specialty_bulletaccuracy", 0},
      {"specialty_exo_slamboots", 33},
      {"specialty_extendeddetectgren", 36},
      {"specialty_parabolic", PERK_NONE},
      {"", PERK_NONE},
      {nullptr, PERK_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(BG_GetPerkIndexForName(c.name), c.index) << (c.name ? c.name : "null");
  EXPECT_EQ(PERK_NONE, 37);
  // The round trip also proves that no two perk names are equal when case is ignored, since the
  // later one would come back with the wrong index.
  for (int32_t i = 0; i < PERK_COUNT; ++i) EXPECT_EQ(BG_GetPerkIndexForName(BG_GetPerkName(i)), i);
  EXPECT_EQ(BG_GetPerkName(PERK_COUNT), nullptr);
}

TEST_F(PerksTest, SlotNames) {
  EXPECT_EQ(BG_GetPerkSlotIndex("perk0"), 0);
  EXPECT_EQ(BG_GetPerkSlotIndex("Equipment"), 7);
  EXPECT_EQ(BG_GetPerkSlotIndex("proficiency"), 8);
  EXPECT_EQ(BG_GetPerkSlotIndex("perk9"), PERK_SLOT_NONE);
  EXPECT_EQ(BG_GetPerkSlotIndex(nullptr), PERK_SLOT_NONE);
}

// For perk 33 the word is 33 >> 5 = 1 and the bit is 33 & 31 = 1; perk 4 falls in word 0, bit 4.
TEST_F(PerksTest, APerkIsBitIAnd31OfWordIShifted5) {
  BG_SetPerk(&ps, 33);
  EXPECT_EQ(ps.perkBits[0], 0u);
  EXPECT_EQ(ps.perkBits[1], 1u << 1);
  BG_SetPerk(&ps, 4);
  EXPECT_EQ(ps.perkBits[0], 1u << 4);
  EXPECT_TRUE(BG_HasPerk(&ps, 33));
  EXPECT_FALSE(BG_HasPerk(&ps, 32));
  BG_UnsetPerk(&ps, 33);
  EXPECT_EQ(ps.perkBits[1], 0u);
  // 37 would map to word 1, bit 5, which lies inside the array, so only a range check keeps that
  // bit clear.
  BG_SetPerk(&ps, PERK_NONE);
  BG_SetPerk(&ps, -1);
  EXPECT_EQ(ps.perkBits[1], 0u) << "indices outside the table touch nothing";
  EXPECT_FALSE(BG_HasPerk(&ps, PERK_NONE));
}

TEST_F(PerksTest, ThePerkTablesAnswerByNameAndByNumber) {
  int32_t number = -1;
  EXPECT_TRUE(BG_GetPerkNumber("specialty_fastreload", &number));
  EXPECT_EQ(number, 1);
  EXPECT_TRUE(BG_GetPerkNumber("specialty_rof", &number));
  EXPECT_EQ(number, 12) << "the first matching row";
  EXPECT_STREQ(BG_GetPerkSlotName("specialty_rof"), "perk2");
  EXPECT_FALSE(BG_GetPerkNumber("specialty_noslot", &number)) << "an empty number cell";
  // A failed lookup writes 0 instead of leaving the 12 from the call before.
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(BG_GetPerkNumber("specialty_missing", &number));
  EXPECT_STREQ(BG_GetPerkSlotName("specialty_missing"), "");

  const char* name = nullptr;
  EXPECT_TRUE(BG_GetPerkNameForNumber(7, &name));
  EXPECT_STREQ(name, "specialty_marathon");
  EXPECT_TRUE(BG_GetPerkNameForNumber(-3, &name));
  // Row "8" exists, so a matching number alone does not count as success.
  EXPECT_FALSE(BG_GetPerkNameForNumber(8, &name)) << "an empty name";
  EXPECT_FALSE(BG_GetPerkNameForNumber(70, &name));
}

TEST_F(PerksTest, WithoutLoadedTablesNothingIsFound) {
  // Drops the finder SetUp installed. The outputs start as -1 and null to show that a failed
  // lookup still writes them.
  BG_SetStringTableFinder(nullptr);
  int32_t number = -1;
  EXPECT_FALSE(BG_GetPerkNumber("specialty_fastreload", &number));
  EXPECT_EQ(number, 0);
  const char* name = nullptr;
  EXPECT_FALSE(BG_GetPerkNameForNumber(7, &name));
  EXPECT_STREQ(name, "");
}

constexpr uint32_t SMG = 9;
constexpr uint32_t SMG_GRIP = 10;  // its alternate mode

TEST_F(PerksTest, TheSprintLastsTheWeaponsScaleTimes4000AndAtMost16383) {
  BgTest_SetWeaponFloatField(SMG, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.5f);
  // The two weapons name each other as alternates, so a second switch from SMG_GRIP would land on
  // SMG and give 6000 instead of 2000.
  BgTest_SetWeaponIntField(SMG, WEAPON_FIELD_ALT_WEAPON, static_cast<int32_t>(SMG_GRIP));
  BgTest_SetWeaponFloatField(SMG_GRIP, WEAPON_FIELD_SPRINT_DURATION_SCALE, 0.5f);
  BgTest_SetWeaponIntField(SMG_GRIP, WEAPON_FIELD_ALT_WEAPON, static_cast<int32_t>(SMG));
  BgTest_SetWeaponByteField(SMG_GRIP, WEAPON_FIELD_IS_ALT_MODE_DEF, 1);
  struct Case {
    const char* name;
    uint32_t weapon;
    bool alt;
    bool longerSprint;
    float multiplier;
    int32_t duration;
  };
  // The multiplier counts only with the perk: 1.5 * 4000 = 6000 without it, 12000 with it at 2.0.
  // At 3.0 the product 18000 is capped. The last case exceeds the range of both float and int32_t,
  // so the cap has to come before the conversion to an integer.
  const Case cases[] = {
      {"no weapon", 0, false, false, 2.0f, 0},
      {"the weapon's scale", SMG, false, false, 2.0f, 6000},
      {"the alternate mode's", SMG, true, false, 2.0f, 2000},
      {"an alternate-mode weapon does not flip back", SMG_GRIP, true, false, 2.0f, 2000},
      {"longer sprint", SMG, false, true, 2.0f, 12000},
      {"capped", SMG, false, true, 3.0f, 16383},
      {"capped however large", SMG, false, true, 3.0e38f, 16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dvar_SetFloat(perk_dvars.perk_sprintMultiplier, c.multiplier);
    ps.weapon = c.weapon;
    ps.weaponFlags = c.alt ? WF_ALT_MODE : 0;
    // Overwrites the whole word, because ps is shared by the cases and the perk must not carry
    // over.
    ps.perkBits[0] = c.longerSprint ? 1u << PERK_LONGERSPRINT : 0;
    EXPECT_EQ(BG_GetSprintDuration(&ps), c.duration);
  }
}

}  // namespace
