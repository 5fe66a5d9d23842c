// Omnvar definitions from small "sp/omnvars.csv" tables served through the
// core's asset lookups: each type's default in the slot encoding, the
// integer ranges, the rows that are dropped, the name pool and the change
// stamps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_omnvars.h"
#include "weapon_test_env.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A row: name, two flags, two unused columns, type letter, default, min, max.
std::vector<std::string> row(const std::string& name, const std::string& type, const std::string& value,
                             const std::string& min = "", const std::string& max = "", const std::string& flag1 = "",
                             const std::string& flag2 = "") {
  return {name, flag1, flag2, "", "", type, value, min, max};
}

class OmnvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WeaponTest_Content() = TestContent{};
    WeaponTest_InstallContentHooks();
  }
  void TearDown() override {
    BG_SetOmnvarTimeSource(nullptr);
    Com_SetAssetHooks(ComAssetHooks{});
    WeaponTest_Content() = TestContent{};
    BG_LoadOmnvarDefs();
  }
  void load(Rows rows) {
    table_ = std::make_unique<TestStringTable>(OMNVAR_TABLE_NAME, std::move(rows));
    WeaponTest_Content().tables[OMNVAR_TABLE_NAME] = table_.get();
    BG_LoadOmnvarDefs();
  }
  const OmnvarDef& def(const char* name) {
    const int32_t index = BG_FindOmnvarIndex(name);
    EXPECT_GE(index, 0) << name;
    return *BG_GetOmnvarDef(index);
  }
  // The default slot as a client's row holds it after its reset.
  OmnvarSlot slot(const char* name) {
    BG_ResetClientOmnvars(0);
    return *BG_GetOmnvarData(0, BG_FindOmnvarIndex(name));
  }

  std::unique_ptr<TestStringTable> table_;
};

TEST_F(OmnvarTest, EachTypeStoresItsDefaultInTheSlotEncoding) {
  load({row("ranged", "i", "15", "10", "20"), row("reversed", "i", "7", "20", "10"), row("open", "i", "-3", "", "10"),
        row("hex", "i", "17", "0", "0x10"), row("negative", "i", "-8", "-20", "-5"), row("player", "p", "3"),
        row("on", "b", "1"), row("word", "b", "true"), row("speed", "f", "2.5"), row("timer", "t", "1500")});
  ASSERT_EQ(BG_GetOmnvarCount(), 10);

  // Ranged: stored as the offset from the minimum, read back as the value.
  const OmnvarDef& ranged = def("ranged");
  EXPECT_EQ(ranged.type, OMNVAR_TYPE_INT);
  const OmnvarSlot stored = slot("ranged");
  EXPECT_EQ(BG_GetOmnvarSlotValue(&stored), 5u);
  EXPECT_EQ(BG_GetOmnvarIntValue(&ranged, &stored), 15);
  EXPECT_EQ(ranged.minValue, 10);
  EXPECT_EQ(ranged.lowerLimit, 10);
  EXPECT_EQ(ranged.upperLimit, 20);
  EXPECT_EQ(ranged.bits, 0);

  // A minimum not below the maximum, or an empty column: unranged.
  for (const char* name : {"reversed", "open"}) {
    const OmnvarDef& d = def(name);
    EXPECT_EQ(d.minValue, 0) << name;
    EXPECT_EQ(d.lowerLimit, INT_MIN) << name;
    EXPECT_EQ(d.upperLimit, INT_MAX) << name;
    EXPECT_EQ(d.bits, -31) << name;
  }
  EXPECT_EQ(slot("reversed").value, 7u);
  EXPECT_EQ(slot("open").value, static_cast<uint32_t>(-3));

  // Column 8 in the base its prefix gives, or signed decimal after "-".
  EXPECT_EQ(def("hex").upperLimit, 16);
  EXPECT_EQ(slot("hex").value, 17u);
  EXPECT_EQ(def("negative").upperLimit, -5);
  EXPECT_EQ(def("negative").lowerLimit, -20);
  EXPECT_EQ(slot("negative").value, 12u);

  // Player-typed: -1 is the minimum.
  EXPECT_EQ(slot("player").value, 4u);
  EXPECT_EQ(def("player").lowerLimit, -1);
  EXPECT_EQ(def("player").upperLimit, 0);

  // Only "1" is true.
  EXPECT_EQ(slot("on").value, 1u);
  EXPECT_EQ(slot("word").value, 0u);
  EXPECT_EQ(def("word").bits, 1);

  float speed;
  const uint32_t bits = slot("speed").value;
  std::memcpy(&speed, &bits, sizeof(speed));
  EXPECT_EQ(speed, 2.5f);
  EXPECT_EQ(def("timer").type, OMNVAR_TYPE_TIME);
  EXPECT_EQ(slot("timer").value, 1500u);
  for (int32_t i = 0; i < BG_GetOmnvarCount(); ++i) EXPECT_EQ(BG_GetOmnvarData(0, i)->changeStamp, 0u);
}

TEST_F(OmnvarTest, DroppedRowsKeepTheRowNumbersOfTheOthersAndDuplicatesFindTheFirst) {
  load({row("first", "i", "1"), row("", "i", "2"), row("bad", "x", "3"), row("twice", "t", "10", "", "", "1"),
        row("twice", "t", "20", "", "", "", "1")});
  ASSERT_EQ(BG_GetOmnvarCount(), 2 + 1);
  EXPECT_EQ(BG_FindOmnvarIndex("bad"), -1);
  EXPECT_EQ(BG_FindOmnvarIndex("Twice"), -1) << "names compare case-sensitively";
  const int32_t twice = BG_FindOmnvarIndex("twice");
  ASSERT_EQ(twice, 1);
  EXPECT_EQ(BG_GetOmnvarDef(twice)->row, 3u);
  EXPECT_EQ(BG_GetOmnvarDef(twice)->flags, OMNVAR_FLAG_NOTIFY);
  EXPECT_EQ(BG_GetOmnvarDef(2)->row, 4u);
  EXPECT_EQ(BG_GetOmnvarDef(2)->flags, OMNVAR_FLAG_NOTIFY_EVERY_SET);
  EXPECT_EQ(slot("twice").value, 10u);
  // The rejected row's name took no pool space: it follows "first" at once.
  EXPECT_EQ(BG_GetOmnvarDef(1)->name, BG_GetOmnvarDef(0)->name + std::strlen("first") + 1);
}

TEST_F(OmnvarTest, TheTableStopsAt330AndTheNamePoolAtItsSize) {
  Rows rows;
  for (int32_t i = 0; i < 340; ++i) rows.push_back(row("v" + std::to_string(i), "i", std::to_string(i)));
  load(rows);
  EXPECT_EQ(BG_GetOmnvarCount(), OMNVAR_MAX_COUNT);
  EXPECT_EQ(BG_FindOmnvarIndex("v329"), 329);
  EXPECT_EQ(BG_FindOmnvarIndex("v330"), -1);

  // Ten names of 1155 bytes with their terminators fill the pool exactly;
  // nothing fits after them.
  rows.clear();
  for (int32_t i = 0; i < 10; ++i) rows.push_back(row(std::string(1154, static_cast<char>('a' + i)), "b", "1"));
  rows.push_back(row("z", "b", "1"));
  load(rows);
  EXPECT_EQ(BG_GetOmnvarCount(), 10);
  EXPECT_EQ(BG_FindOmnvarIndex("z"), -1);

  // A name too long for the space left drops its row only: a shorter one
  // after it still goes in.
  load({row(std::string(11000, 'l'), "b", "1"), row(std::string(600, 'm'), "b", "1"), row("abc", "b", "1")});
  EXPECT_EQ(BG_GetOmnvarCount(), 2);
  EXPECT_EQ(BG_GetOmnvarDef(BG_FindOmnvarIndex("abc"))->row, 2u);
}

TEST_F(OmnvarTest, AMissingTableLeavesNoDefinitions) {
  load({row("one", "b", "1")});
  ASSERT_EQ(BG_GetOmnvarCount(), 1);
  WeaponTest_Content().tables.clear();
  BG_LoadOmnvarDefs();
  EXPECT_EQ(BG_GetOmnvarCount(), 0);
  EXPECT_EQ(BG_FindOmnvarIndex("one"), -1);
  EXPECT_EQ(BG_GetOmnvarData(0, 0), nullptr);
  OmnvarSlot row[1] = {{7, 7}};
  BG_CopyOmnvarDefaults(row);
  EXPECT_EQ(row[0].value, 7u) << "nothing to copy";
}

TEST_F(OmnvarTest, TheGamesRowStartsFromTheDefaults) {
  load({row("a", "i", "15", "10", "20"), row("b", "t", "250")});
  OmnvarSlot game[OMNVAR_MAX_COUNT] = {};
  EXPECT_EQ(BG_GetGameOmnvarSlot(0), nullptr) << "no game runs";
  BG_CopyOmnvarDefaults(game);
  BG_SetGameOmnvarRow(game);
  ASSERT_EQ(BG_GetGameOmnvarSlot(1), &game[1]);
  EXPECT_EQ(BG_GetOmnvarSlotValue(BG_GetGameOmnvarSlot(0)), 5u);
  EXPECT_EQ(BG_GetOmnvarSlotValue(BG_GetGameOmnvarSlot(1)), 250u);
  EXPECT_EQ(BG_GetGameOmnvarSlot(2), nullptr);
  BG_SetGameOmnvarRow(nullptr);
}

TEST_F(OmnvarTest, AChangeStampIsTheLevelTimeAndAtLeastOne) {
  OmnvarSlot slot{};
  BG_SetOmnvarChangeTime(&slot);
  EXPECT_EQ(slot.changeStamp, 1u) << "no level clock";
  static int32_t now;
  BG_SetOmnvarTimeSource([] { return now; });
  now = 0;
  BG_SetOmnvarChangeTime(&slot);
  EXPECT_EQ(slot.changeStamp, 1u);
  now = 4250;
  BG_SetOmnvarChangeTime(&slot);
  EXPECT_EQ(slot.changeStamp, 4250u);
}

}  // namespace
