// The script constant strings: every field holds its text's string in list
// order, held once by the engine's constant user; a second registration
// changes nothing, and one after the user was released makes them again.
#include "script/scr_const_strings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "script/scr_stringlist.h"
#include "scr_test_engine.h"

namespace {

// Views scr_const as an array of ScrString, so that row i of the list and the field at index i can
// be compared in a loop. This holds only while the struct consists of ScrString members and
// nothing else; a member of another type or size would shift every index after it.
const ScrString* fields() { return reinterpret_cast<const ScrString*>(&scr_const); }

std::size_t position(const ScrString& field) { return static_cast<std::size_t>(&field - fields()); }

class ScrConstStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    // scr_const is global and outlives the string table, so numbers left in it from an earlier
    // test would name strings that no longer exist.
    Scr_ClearConstStrings();
  }
  void TearDown() override {
    Scr_ClearConstStrings();
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }
  // Every field holds the string of its row's text, held by the constant user.
  void expectEveryFieldHoldsItsText() {
    for (uint32_t i = 0; i < SCR_CONST_STRING_COUNT; ++i) {
      const char* text = Scr_GetConstStringText(i);
      // A failed ASSERT leaves only this helper; the test that called it goes on with its own
      // checks.
      ASSERT_NE(text, nullptr) << i;
      ASSERT_NE(fields()[i], 0u) << i << " " << text;
      EXPECT_STREQ(ScrString_GetText(fields()[i]), text) << i;
      // Looking the text up again must lead to the same number, which shows that no second string
      // with this text was made.
      EXPECT_EQ(ScrString_Find(text), fields()[i]) << i << " " << text;
      EXPECT_EQ(ScrString_GetUserBits(fields()[i]), SCR_USER_CONST) << i << " " << text;
      // This is 1 for the texts listed twice as well: the constant user holds a string once,
      // however many rows name it.
      EXPECT_EQ(ScrString_GetRefCount(fields()[i]), 1u) << i << " " << text;
    }
  }
};

TEST_F(ScrConstStringsTest, RowsStandInTheListOrderUnderTheirNames) {
  struct Row {
    // A reference, because position() works on the address of the field inside scr_const; a copy
    // would give a meaningless index.
    const ScrString& field;
    std::size_t index;
    const char* text;
  };
  const Row rows[] = {
      {scr_const.emptystring, 0, ""},
      {scr_const.ability, 1, "ability"},
      {scr_const.j_head, 4, "j_head"},
      {scr_const.grenade_danger, 47, "grenade danger"},
      {scr_const.tag_inhand, 123, "tag_inhand"},
      {scr_const.tag_ik_target, 131, "tag_ik_target"},
      {scr_const.j_head_2, 265, "j_head"},
      {scr_const.j_neck, 266, "j_neck"},
      {scr_const.j_spine4, 267, "j_spine4"},
      {scr_const.j_shoulder_le, 274, "j_shoulder_le"},
      {scr_const.custom, 312, "<custom>"},
      {scr_const.face_angle_3d, 328, "face angle 3d"},
      {scr_const.tag_inhand_2, 339, "tag_inhand"},
      {scr_const.ground_slam_hit_player, 868, "ground_slam_hit_player"},
      {scr_const.animation, 897, "animation"},
      {scr_const.notifyName, 905, "notifyName"},
      {scr_const._0, 914, "0"},
      {scr_const._4, 918, "4"},
      {scr_const.requirement_maxArmorProficiency, 951, "requirement_maxArmorProficiency"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(position(row.field), row.index) << row.text;
    EXPECT_STREQ(Scr_GetConstStringText(static_cast<uint32_t>(row.index)), row.text);
  }
  // Valid rows end at the count minus 1, so the count itself is the first index without a text.
  EXPECT_EQ(Scr_GetConstStringText(SCR_CONST_STRING_COUNT), nullptr);
}

TEST_F(ScrConstStringsTest, RegistrationInternsEveryTextOnceForTheConstantUser) {
  // The count is compared exactly below, so the table has to start empty.
  ASSERT_EQ(ScrString_GetCount(), 0u);
  Scr_MakeConstStrings();
  expectEveryFieldHoldsItsText();
  // 952 rows, two texts twice.
  EXPECT_EQ(ScrString_GetCount(), SCR_CONST_STRING_COUNT - 2);
  EXPECT_EQ(scr_const.j_head, scr_const.j_head_2);
  EXPECT_EQ(scr_const.tag_inhand, scr_const.tag_inhand_2);
  EXPECT_NE(scr_const.j_head, scr_const.tag_inhand);
}

TEST_F(ScrConstStringsTest, ATextAlreadyThereIsTakenWithOneReferenceMore) {
  // User 0 leaves a plain reference. The registration must find this string and add its own: 1 + 1
  // = 2, with the constant user's bit set.
  const ScrString before = ScrString_Intern("j_neck", 0);
  ASSERT_EQ(ScrString_GetRefCount(before), 1u);
  Scr_MakeConstStrings();
  EXPECT_EQ(scr_const.j_neck, before);
  EXPECT_EQ(ScrString_GetRefCount(before), 2u);
  EXPECT_EQ(ScrString_GetUserBits(before), SCR_USER_CONST);
}

TEST_F(ScrConstStringsTest, ASecondRegistrationKeepsTheNumbersAndAddsNoReference) {
  Scr_MakeConstStrings();
  // Copied by value, since the second registration works on the same fields and a pointer would
  // compare them with themselves.
  const std::vector<ScrString> first(fields(), fields() + SCR_CONST_STRING_COUNT);
  Scr_MakeConstStrings();
  EXPECT_EQ(std::vector<ScrString>(fields(), fields() + SCR_CONST_STRING_COUNT), first);
  expectEveryFieldHoldsItsText();
  EXPECT_EQ(ScrString_GetCount(), SCR_CONST_STRING_COUNT - 2);
}

TEST_F(ScrConstStringsTest, ReleasingTheConstantUserDropsThemAndTheNextRegistrationMakesThemAgain) {
  Scr_MakeConstStrings();
  ScrString_ReleaseUser(SCR_USER_CONST);
  EXPECT_EQ(ScrString_GetCount(), 0u) << "the constant user held every one";
  EXPECT_EQ(ScrString_Find("tag_inhand"), 0u);
  // Other strings take some of the freed numbers first.
  for (int i = 0; i < 40; ++i) ScrString_Intern(("other" + std::to_string(i)).c_str(), 0);
  Scr_MakeConstStrings();
  expectEveryFieldHoldsItsText();
  EXPECT_EQ(scr_const.j_head, scr_const.j_head_2);
  EXPECT_EQ(scr_const.tag_inhand, scr_const.tag_inhand_2);
}

}  // namespace
