// String-table lookups over tables the fast-file writer builds (the records
// a zone load leaves, with the hashes the writer stores).
#include "core/stringtable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ff_zone.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"

namespace {

class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ScrTest_StartEngine(); }
  void TearDown() override { ScrTest_StopEngine(); }

  StringTable* table(const std::vector<std::vector<std::string>>& rows) { return zone_.addStringTable("t.csv", rows); }

  FFZone zone_{"tables"};
};

// The hash folds capitals only, takes bytes as signed and wraps in 32 bits;
// the writer's own hash (what fast files store) agrees.
TEST_F(StringTableTest, HashFoldsCapitalsAndTakesSignedBytes) {
  struct Case {
    const char* text;
    int32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 97},
      {"A", 97},
      {"ab", 97 * 31 + 98},
      {"aB", 97 * 31 + 98},
      {"[", 91},                       // just after the capitals: unfolded
      {"\xE9", -23},                   // a byte above 127 counts as negative
      {"zzzzzzzzzzzz", 0x416A2B80},  // wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringTable_HashString(c.text), c.hash) << c.text;
    EXPECT_EQ(FF_StringTableHash(c.text), c.hash) << c.text;
  }
}

TEST_F(StringTableTest, TheLastOfEqualRowsIsFoundBackwardAndTheFirstInARange) {
  const StringTable* t = table({{"a", "0"}, {"b", "1"}, {"key", "2"}, {"c", "3"}, {"d", "4"}, {"key", "5"}});
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "key"), 5);
  EXPECT_EQ(StringTable_FindRowInRange(t, 0, "key", 0, 10), 2);
  EXPECT_EQ(StringTable_FindRowInRange(t, 0, "key", 3, 5), -1);   // end row excluded
  EXPECT_EQ(StringTable_FindRowInRange(t, 0, "key", 4, 4), -1);   // empty range
  EXPECT_EQ(StringTable_FindRowBackward(t, 0, "key", 4), 2);
  EXPECT_EQ(StringTable_FindRowBackward(t, 0, "key", 99), 5);     // from the last row
  EXPECT_EQ(StringTable_FindRowBackward(t, 0, "key", -1), -1);
  EXPECT_STREQ(StringTable_Lookup(t, 0, "key", 1), "5");
  EXPECT_STREQ(StringTable_Lookup(t, 0, "missing", 1), "");
  EXPECT_STREQ(StringTable_Lookup(nullptr, 0, "key", 1), "");
}

TEST_F(StringTableTest, ValuesMatchWithoutRegardToCase) {
  const StringTable* t = table({{"Weapon_AK", "x"}, {"other", "y"}});
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "weapon_ak"), 0);
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "WEAPON_AK"), 0);
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 1, "Y"), 1);
}

// The stored hash is what the search trusts: a cell whose text matches but
// whose hash does not is no match, and a null text never matches.
TEST_F(StringTableTest, TheStoredHashAndTextMustBothMatch) {
  StringTable* t = table({{"alpha"}, {"beta"}, {"gamma"}});
  t->values[0].hash ^= 1;
  t->values[1].string = nullptr;
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "alpha"), -1);
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "beta"), -1);
  EXPECT_STREQ(StringTable_GetColumnValueForRow(t, 1, 0), "");
  EXPECT_EQ(StringTable_LookupRowNumForValue(t, 0, "gamma"), 2);
}

TEST_F(StringTableTest, CellsOutsideTheTableReadAsEmpty) {
  const StringTable* t = table({{"a", "b"}, {"c", "d"}});
  struct Case {
    int32_t row, column;
    const char* text;
  } cases[] = {{0, 0, "a"}, {1, 1, "d"}, {-1, 0, ""}, {0, -1, ""}, {2, 0, ""}, {0, 2, ""}};
  for (const Case& c : cases)
    EXPECT_STREQ(StringTable_GetColumnValueForRow(t, c.row, c.column), c.text) << c.row << "," << c.column;
  EXPECT_STREQ(StringTable_GetColumnValueForRow(nullptr, 0, 0), "");
  EXPECT_EQ(StringTable_GetColumnCount(t), 2);
  EXPECT_EQ(StringTable_GetRowCount(t), 2);
}

// Comparing against a column the table lacks is an error, below 0 as well
// as past the last; a table without columns has nothing to compare.
TEST_F(StringTableTest, AColumnOutsideTheTableIsAnError) {
  const StringTable* t = table({{"a", "b"}, {"c", "d"}});
  struct Case {
    int32_t column;
    const char* message;
  } cases[] = {
      {3, "Unable to compare against column number 3 - there are only 2 columns"},
      {2, "Unable to compare against column number 2 - there are only 2 columns"},
      {-1, "Unable to compare against column number -1 - there are only 2 columns"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ExpectComError([&] { StringTable_LookupRowNumForValue(t, c.column, "a"); }, &text), ERR_DROP);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(ExpectComError([&] { StringTable_FindRowInRange(t, c.column, "a", 0, 2); }), ERR_DROP);
  }
  const StringTable* empty = table({});
  EXPECT_EQ(StringTable_LookupRowNumForValue(empty, 3, "a"), -1);
  EXPECT_EQ(StringTable_FindRowInRange(empty, -1, "a", 0, 5), -1);
}

// Sections of rows: a row naming the section, then rows of listed kinds.
TEST_F(StringTableTest, PrefixSearchesFindRowsByKind) {
  const StringTable* t = table({{"section_weapons", ""},
                                {"ITEM_gun", "1"},
                                {"note_x", ""},
                                {"item_knife", "2"},
                                {"section_Perks", ""},
                                {"perk_fast", "3"}});
  struct Case {
    int32_t start;
    const char* list;
    int32_t row;
  } next[] = {
      {0, "item_", 1},       {2, "item_", 3},      {2, "perk_;item_", 3}, {4, "perk_;item_", 5},
      {0, "note_;item_", 1}, {2, ";item_", 2},     {0, "", -1},           {6, "item_", -1},
      {5, "section_", -1},   {-1, "item_", -1},
  };
  for (const Case& c : next)
    EXPECT_EQ(StringTable_FindNextRowWithPrefix(t, c.start, c.list), c.row) << c.start << " " << c.list;

  // The value must equal the first cell exactly, though the prefix matches
  // without regard to case; a kind outside the list never matches.
  EXPECT_EQ(StringTable_FindRowWithPrefixAndValue(t, "section_Perks", "SECTION_"), 4);
  EXPECT_EQ(StringTable_FindRowWithPrefixAndValue(t, "section_perks", "section_"), -1);
  EXPECT_EQ(StringTable_FindRowWithPrefixAndValue(t, "perk_fast", "section_;item_"), -1);
  EXPECT_EQ(StringTable_FindRowWithPrefixAndValue(t, "perk_fast", "item_;perk_"), 5);
  EXPECT_EQ(StringTable_FindRowWithPrefixAndValue(t, "perk_fast", ""), -1);
}

}  // namespace
