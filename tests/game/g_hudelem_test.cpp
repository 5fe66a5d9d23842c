// The server's hud elements: their script fields store into the record a
// script names by object number (alignments, fonts and screen alignments by
// their names, colours as vectors and alphas, flags by their field), read
// back as the script wrote them, refuse objects outside the players' tables
// and keep what an unknown name would spoil; the snapshot's copy carries
// the client's record without the server's word.
#include "game/g_hudelem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "script/scr_vm_test.h"

namespace {

// The fixture registers each field under this base plus its index and fieldNamed computes the same
// sum, so the two have to change together.
constexpr uint32_t CANONICAL_BASE = 7000;

// Finds the field by its name in the game's own table, so the tests hold no field numbers. A
// missing name records a failure but does not stop the test. It answers 0, which lies below the
// base and belongs to no field registered here.
uint32_t fieldNamed(const char* name) {
  for (uint32_t i = 0; i < G_GetHudElemFieldCount(); ++i)
    if (std::strcmp(G_GetHudElemFieldName(i), name) == 0) return CANONICAL_BASE + i;
  ADD_FAILURE() << "no hud-element field " << name;
  return 0;
}

class HudElemFieldTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    G_InstallScrFieldHooks();
    G_InstallHudElemFields();
    G_ClearHudElems();
    Scr_AllocClassArrays(SCR_CLASS_HUDELEM);
    for (uint32_t i = 0; i < G_GetHudElemFieldCount(); ++i) {
      // Interning takes a reference that is given back once the field is added. One kept here
      // would outlive the test's teardown.
      const ScrString name = ScrString_Intern(G_GetHudElemFieldName(i), 0);
      Scr_AddClassField(SCR_CLASS_HUDELEM, name, CANONICAL_BASE + i, i);
      ScrString_RemoveRefToString(name);
    }
    // Object number 5 is slot 5 of the first player's table, the slot that record() reads
    // directly.
    object = Scr_GetEntityId(SLOT, SCR_CLASS_HUDELEM);
  }
  void TearDown() override {
    G_ClearHudElems();
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(SCR_CLASS_HUDELEM);
    G_SetClassFieldHooks(SCR_CLASS_HUDELEM, nullptr);
    // The check comes after the elements, dead objects and class arrays are released, since each
    // of them may still hold script variables or strings.
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
  void store(const char* field, const ScrValue& value) { Scr_SetEntityFieldValue(object, fieldNamed(field), value); }
  std::string readString(const char* field) {
    const ScrValue v = Scr_EvalFieldValue(object, fieldNamed(field));
    // The text is copied before the value's reference is dropped, because the string may go with
    // its last reference.
    std::string out = v.type == VAR_STRING ? ScrString_GetText(v.u.stringValue) : "<not a string>";
    Scr_RemoveRefToValue(v);
    return out;
  }
  HudElem& record() { return G_GetHudElems(0)[SLOT].elem; }

  // A slot other than 0 lets the tests see a store that lands in the wrong record, such as the
  // neighbour at SLOT - 1.
  static constexpr uint32_t SLOT = 5;
  uint32_t object = 0;
};

TEST_F(HudElemFieldTest, TheClassHasItsTwentyThreeFieldsInOrder) {
  const std::vector<std::string> want = {
      "x",          "y",           "z",        "fontscale",        "font",           "alignx",
      "aligny",     "horzalign",   "vertalign", "color",           "alpha",          "label",
      "sort",       "foreground",  "lowresbackground", "hidewhendead", "hidewheninmenu", "glowcolor",
      "glowalpha",  "positioninworld", "relativeoffset", "enablehudlighting", "rotation"};
  ASSERT_EQ(G_GetHudElemFieldCount(), want.size());
  for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(G_GetHudElemFieldName(i), want[i]);
  // An index one past the last field answers an empty string, not null.
  EXPECT_STREQ(G_GetHudElemFieldName(uint32_t(want.size())), "");
}

TEST_F(HudElemFieldTest, NamesAndValuesStoreIntoTheRecordAndReadBack) {
  store("alignx", ScrTest_String("right"));
  store("aligny", ScrTest_String("middle"));
  store("horzalign", ScrTest_String("center_safearea"));
  store("vertalign", ScrTest_String("bottom"));
  store("font", ScrTest_String("hudbig"));
  store("x", Scr_FloatValue(12.5f));
  store("sort", Scr_FloatValue(-3.0f));
  store("color", ScrTest_Vector(1.0f, 0.5f, 0.0f));
  store("alpha", Scr_FloatValue(0.25f));
  store("foreground", Scr_IntValue(1));
  store("positioninworld", Scr_IntValue(1));
  // The horizontal alignment sits above the two low bits that hold the vertical one: right is 2
  // and middle is 1, so the byte is 9.
  EXPECT_EQ(record().alignOrg, (2 << 2) | 1);
  // The horizontal name takes the high four bits and the vertical one the low four: 7 and 3 make
  // 115.
  EXPECT_EQ(record().alignScreen, (7 << 4) | 3);
  EXPECT_EQ(record().font, 6);
  EXPECT_FLOAT_EQ(record().x, 12.5f);
  EXPECT_FLOAT_EQ(record().sort, -3.0f);
  EXPECT_EQ(record().color[0], 255);
  // Channels are scaled by 255 and rounded: 0.5 gives 127.5 and stores 128, and an alpha of 0.25
  // gives 63.75 and stores 64. Cutting the fraction off would store 127 and 63.
  EXPECT_EQ(record().color[1], 128);
  EXPECT_EQ(record().color[2], 0);
  EXPECT_EQ(record().color[3], 64);
  EXPECT_EQ(record().flags, HE_FLAG_FOREGROUND | HE_FLAG_POSITION_IN_WORLD);
  EXPECT_EQ(readString("alignx"), "right");
  EXPECT_EQ(readString("horzalign"), "center_safearea");
  EXPECT_EQ(readString("font"), "hudbig");
  store("foreground", Scr_IntValue(0));
  // Each flag field changes only its own bit, so clearing one leaves the other set.
  EXPECT_EQ(record().flags, HE_FLAG_POSITION_IN_WORLD);
  // Only this slot of the player's table changed.
  EXPECT_EQ(G_GetHudElems(0)[SLOT - 1].elem.alignOrg, 0);
}

TEST_F(HudElemFieldTest, UnknownNamesAndBadNumbersKeepTheRecord) {
  // A known name goes first, so the record holds a non-zero font that the unknown name could
  // spoil.
  store("font", ScrTest_String("objective"));
  store("font", ScrTest_String("no_such_font"));
  EXPECT_EQ(record().font, 3);
  store("horzalign", ScrTest_String("left"));
  store("horzalign", ScrTest_String("sideways"));
  EXPECT_EQ(record().alignScreen, 1 << 4);
  store("x", Scr_FloatValue(NAN));
  EXPECT_FLOAT_EQ(record().x, 0.0f) << "a value of no number places nothing";
  // Objects past the players' tables have no record.
  EXPECT_EQ(G_GetHudElemByNumber(G_MAX_CLIENTS * MAX_HUDELEMS), nullptr);
  // Valid object numbers end at players times slots minus one. This is the first number past them,
  // and the next line tries the first field index past the table.
  EXPECT_FALSE(G_SetHudElemFieldValue(G_MAX_CLIENTS * MAX_HUDELEMS, 0));
  EXPECT_FALSE(G_SetHudElemFieldValue(0, G_GetHudElemFieldCount()));
}

TEST_F(HudElemFieldTest, TheSnapshotCopyLeavesOutTheServersWord) {
  GameHudElem* table = G_GetHudElems(0);
  table[0].elem.type = HE_TYPE_TEXT;
  table[0].elem.label = 4;
  table[0].serverWord = 0xDEADBEEFu;
  table[1].elem.type = HE_TYPE_VALUE;
  std::vector<HudElem> out(MAX_HUDELEMS);
  G_CopyHudElemsForSnapshot(0, out.data());
  // The table's records are spaced by GameHudElem and the output's by HudElem, so the copy has to
  // go slot by slot. A single block copy would put the server's word into the next client record.
  EXPECT_EQ(std::memcmp(&out[0], &table[0].elem, sizeof(HudElem)), 0);
  EXPECT_EQ(out[1].type, HE_TYPE_VALUE);
  EXPECT_EQ(out[2].type, HE_TYPE_FREE);
  // No such player: free slots.
  G_CopyHudElemsForSnapshot(int32_t(G_MAX_CLIENTS), out.data());
  // The buffer still holds the text element of the first copy, so a free slot here shows that the
  // call wrote over it and did not just return.
  EXPECT_EQ(out[0].type, HE_TYPE_FREE);
}

}  // namespace
