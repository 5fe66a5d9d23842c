// Notetracks: server notifies over wrapped, clamped and resting steps, sync
// nodes reporting their leaf's, split fractions, the client list and the
// notetrack queries.
#include <gtest/gtest.h>

#include "xanim_play_fixture.h"

namespace {

using XAnimNotifyTest = XAnimPlayTest;
using Names = std::vector<std::string>;

TEST_F(XAnimNotifyTest, AWrappedStepSendsTheLaterNotetrackFirst) {
  play(LOOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[LOOP], {{"early", 0.2f}, {"late", 0.6f}});
  // 0.5 + 0.8 = 1.3 wraps to 0.3. The step passes 0.6 after 0.1 s and 0.2 of the next cycle after
  // 0.7 s, so the order sent is the order of passing, not of the list.
  XAnimSetTime(tree, LOOP, 0.5f);
  XAnimUpdate(&obj, 0.8f, true, 0);
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.3f, 1e-6f);
  EXPECT_EQ(sent(), (Names{"late", "early"}));
}

TEST_F(XAnimNotifyTest, ReachingTheEndSendsTheRestThenEndAtEveryStep) {
  play(STOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[STOP], {{"last", 1.0f}});
  XAnimSetTime(tree, STOP, 0.98f);
  std::vector<Names> perFrame;
  for (int frame = 0; frame < 4; ++frame) {
    // Cleared before each step, so that every entry of perFrame holds the notifies of one step
    // alone.
    sent().clear();
    XAnimUpdate(&obj, 0.05f, true, 0);
    perFrame.push_back(sent());
  }
  // The first step is clamped from 1.03 to 1.0 and sends nothing yet. The notetrack at exactly 1.0
  // goes out in the next step, and "end" in each of the two after it.
  EXPECT_EQ(perFrame, (std::vector<Names>{{}, {"last"}, {"end"}, {"end"}}));
}

TEST_F(XAnimNotifyTest, EqualTimesAreSentInListOrder) {
  play(LOOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[LOOP], {{"p", 0.3f}, {"q", 0.3f}, {"r", 0.5f}});
  // Of several notetracks at the same time the search gives the first, index 0 here; starting at
  // the second would lose "p".
  EXPECT_EQ(XAnimFindNotetrackIndex(anims[LOOP], 0.25f), 0);
  XAnimSetTime(tree, LOOP, 0.2f);
  XAnimUpdate(&obj, 0.2f, true, 0);
  EXPECT_EQ(sent(), (Names{"p", "q"}));
}

TEST_F(XAnimNotifyTest, ASyncNodeReportsTheNotetracksOfItsHeaviestLeaf) {
  play(S1, 0.3f);
  play(S2, 0.7f);
  ab.notetracks(anims[S1], {{"s1 step", 0.1f}});
  ab.notetracks(anims[S2], {{"s2 step", 0.1f}});
  // The leaves got their weights first, so the node can pick the heavier one, S2, when its notify
  // is set here.
  ASSERT_EQ(XAnimSetGoalWeight(&obj, SYNC, 1.0f, 0.0f, 1.0f, note, 0, false), XANIM_RESULT_OK);
  EXPECT_EQ(info(SYNC).notifyAnim, S2);
  // The rates blend by weight: 0.3 x 1 + 0.7 x 0.5 = 0.65 cycles per second, as s2 lasts 2 s. The
  // step passes 0.1, where both leaves have a notetrack, yet only that of s2 is sent.
  serverFrame(0.2f);  // 0.65 cycles per second: to 0.13
  EXPECT_NEAR(state(SYNC).currentAnimTime, 0.13f, 1e-6f);
  EXPECT_EQ(sent(), (Names{"s2 step"}));
}

TEST_F(XAnimNotifyTest, TheSplitFractionIsMeasuredFromTheFrameStart) {
  play(LOOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[LOOP], {{"hit", 0.45f}});
  XAnimSetTime(tree, LOOP, 0.4f);
  XAnimPrepareUpdate(&obj, 0.1f);
  // The notetrack lies (0.45 - 0.4) / 0.1 = 0.5 into the frame.
  EXPECT_NEAR(XAnimGetNotifyFraction(&obj, tree->infoRoot, 0.1f), 0.5f, 1e-5f);
  EXPECT_TRUE(XAnimUpdateToNextNotify(&obj, 0.1f, true));
  // The first pass stops a small margin beyond the notetrack and returns true because time is
  // left. The second is given the same full frame length but advances only by the rest, to 0.5,
  // and "hit" is not sent twice.
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.4f + 0.5f * 0.1f + XANIM_SPLIT_MARGIN, 1e-6f);
  EXPECT_FALSE(XAnimUpdateToNextNotify(&obj, 0.1f, true));
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.5f, 1e-6f);
  EXPECT_EQ(sent(), (Names{"hit"}));
}

// A step between two positions, the time of a notetrack and the length of the full step, with the
// expected part of the step at which the notetrack is reached. A fraction of 1 means that nothing
// splits the step.
struct FractionCase {
  const char* what;
  XAnimPosition from, to;
  float note, step, fraction;
};

class XAnimStepFractionTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(XAnimStepFractionTest, MeasuresFromTheOldPosition) {
  const FractionCase& c = GetParam();
  EXPECT_NEAR(XAnimGetStepFraction(c.from, c.to, c.note, c.step), c.fraction, 1e-5f);
}

// Across a wrap the cycle counts: (1 + 0.05 - 0.9) / 0.2 = 0.75. At the end the divisor is still
// the full step, not the clamped distance: (1.0 - 0.9) / 0.2 = 0.5. In "already passed" the old
// position, 0.45, is beyond the notetrack at 0.42, so the answer is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, XAnimStepFractionTest,
    ::testing::Values(FractionCase{"inside", {0.4f, 0.4f, 0, 0}, {0.5f, 0.4f, 0, 0}, 0.45f, 0.1f, 0.5f},
                      FractionCase{"short of it", {0.4f, 0.4f, 0, 0}, {0.5f, 0.4f, 0, 0}, 0.6f, 0.1f, 1.0f},
                      FractionCase{"already passed", {0.4f, 0.4f, 0, 0}, {0.5f, 0.45f, 0, 0}, 0.42f, 0.1f, 1.0f},
                      FractionCase{"in the next cycle", {0.9f, 0.9f, 0, 0}, {0.1f, 0.9f, 1, 0}, 0.05f, 0.2f, 0.75f},
                      FractionCase{"at the end", {0.9f, 0.9f, 0, 0}, {1.0f, 0.9f, 0, 0}, 1.0f, 0.2f, 0.5f},
                      FractionCase{"after the end", {1.0f, 1.0f, 0, 0}, {1.0f, 1.0f, 0, 0}, 1.0f, 0.2f, 1.0f}),
    [](const auto& p) {
      std::string n = p.param.what;
      // Test names may hold only letters, digits and underscores, and must stay distinct after the
      // replacement. The cast keeps isalnum defined for negative char values.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(XAnimNotifyTest, OnlyServerModelsWithAnEntityNotifyScripts) {
  play(LOOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[LOOP], {{"hit", 0.02f}});
  obj.flags &= uint8_t(~DOBJ_FLAG_SERVER);
  // The step passes 0.02, but with no script to notify the frame is not split, so one pass
  // completes it.
  EXPECT_EQ(serverFrame(), 1);
  EXPECT_TRUE(sent().empty());
}

// "a" and "c" share the fraction 0.5 and keep the order in which they were added, although "b" was
// added between them.
TEST_F(XAnimNotifyTest, ClientRecordsAreSortedByFractionAfterTheirEquals) {
  const ScrString a = ScrString_Intern("a", 0), b = ScrString_Intern("b", 0), c = ScrString_Intern("c", 0);
  XAnimAddNotify(&obj, a, 0.5f, 7);
  XAnimAddNotify(&obj, b, 0.2f, 7);
  XAnimAddNotify(&obj, c, 0.5f, 8);
  int32_t count = 0;
  const XAnimNotifyInfo* list = XAnimGetNotifyList(&count);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list[0].name, "b");
  EXPECT_STREQ(list[1].name, "a");
  EXPECT_STREQ(list[2].name, "c");
  EXPECT_EQ(list[2].notifyId, 8);
  EXPECT_EQ(list[0].entnum, 2) << "entity number + 1";
  XAnimClearNotifyList();
  XAnimGetNotifyList(&count);
  EXPECT_EQ(count, 0);
  for (ScrString s : {a, b, c}) ScrString_RemoveRefToString(s);
}

TEST_F(XAnimNotifyTest, TheClientListDropsRecordsBeyondItsRoom) {
  const ScrString keep = ScrString_Intern("keep", 0), late = ScrString_Intern("late", 0);
  for (int32_t i = 0; i < XANIM_MAX_CLIENT_NOTIFIES; ++i) XAnimAddNotify(&obj, keep, 0.5f, 1);
  // At 0.1 this record would sort to the front, so finding "keep" at every index shows that the
  // new record is dropped and pushes out no older one.
  XAnimAddNotify(&obj, late, 0.1f, 1);  // the 129th
  int32_t count = 0;
  const XAnimNotifyInfo* list = XAnimGetNotifyList(&count);
  ASSERT_EQ(count, XANIM_MAX_CLIENT_NOTIFIES);
  for (int32_t i = 0; i < count; ++i) EXPECT_STREQ(list[i].name, "keep") << i;
  // The state beside the list is intact: notifies still reach their trace.
  play(LOOP, 1.0f, 1.0f, note);
  ab.notetracks(anims[LOOP], {{"hit", 0.02f}});
  serverFrame();
  EXPECT_EQ(sent(), (Names{"hit"}));
  ScrString_RemoveRefToString(keep);
  ScrString_RemoveRefToString(late);
}

TEST_F(XAnimNotifyTest, AClientLeafAddsItsPassedNotetracksWithTheirFractions) {
  obj.flags &= uint8_t(~DOBJ_FLAG_SERVER);
  // No script notify but a client id, 5, which the records carry.
  play(LOOP, 1.0f, 1.0f, 0, 5);
  ab.notetracks(anims[LOOP], {{"early", 0.2f}, {"late", 0.6f}});
  XAnimSetTime(tree, LOOP, 0.5f);
  XAnimUpdate(&obj, 0.8f, true, 0);
  int32_t count = 0;
  const XAnimNotifyInfo* list = XAnimGetNotifyList(&count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0].name, "late");
  // Fractions are measured over the whole step of 0.8 from 0.5: (0.6 - 0.5) / 0.8 = 0.125, and for
  // "early" in the next cycle (1.2 - 0.5) / 0.8 = 0.875.
  EXPECT_NEAR(list[0].timeFrac, 0.125f, 1e-5f);
  EXPECT_STREQ(list[1].name, "early");
  EXPECT_NEAR(list[1].timeFrac, 0.875f, 1e-5f);
  EXPECT_EQ(list[1].notifyId, 5);
  EXPECT_TRUE(sent().empty()) << "a client model sends no script notifies";
}

TEST_F(XAnimNotifyTest, NotetrackTimesByNameAndText) {
  // Two names differ only in case: the lookup by string finds "fire" at 0.25, and the lookup by
  // text ignores case and gives the first match, also 0.25.
  ab.notetracks(anims[LOOP], {{"fire", 0.25f}, {"Fire", 0.75f}, {"early", -0.5f}});
  const ScrString fire = ScrString_Intern("fire", 0), missing = ScrString_Intern("nothing here", 0),
                  early = ScrString_Intern("early", 0);
  EXPECT_EQ(XAnimGetNotetrackTime(table, LOOP, fire), 0.25f);
  EXPECT_EQ(XAnimGetNotetrackTime(table, LOOP, missing), -1.0f);
  EXPECT_EQ(XAnimGetNotetrackTime(table, STOP, fire), -1.0f) << "no notetracks at all";
  EXPECT_EQ(XAnimGetNotetrackTime(table, BLEND, fire), -1.0f) << "a node";
  EXPECT_EQ(XAnimGetNotetrackTimeByText(table, LOOP, "FIRE"), 0.25f);
  EXPECT_TRUE(XAnimNotetrackExists(table, LOOP, fire));
  EXPECT_FALSE(XAnimNotetrackExists(table, LOOP, missing));
  EXPECT_FALSE(XAnimNotetrackExists(table, LOOP, early)) << "a negative time does not count";
  for (ScrString s : {fire, missing, early}) ScrString_RemoveRefToString(s);
}

}  // namespace

namespace {

TEST_F(XAnimNotifyTest, EveryNotetrackOfANameIsAppendedToTheScriptArray) {
  ab.notetracks(anims[LOOP], {{"step", 0.25f}, {"other", 0.5f}, {"step", 0.75f}});
  const ScrString step = ScrString_Intern("step", 0);
  // The array must be on the script stack before the call, which appends to the array on top: two
  // times for "step", none for "other".
  Scr_MakeArray();
  XAnimPushNotetrackTimes(table, LOOP, step);
  ASSERT_EQ(Scr_GetStackDepth(), 1u) << "only the array stays";
  const ScrValue& array = Scr_GetTopValue();
  ASSERT_EQ(array.type, VAR_POINTER);
  EXPECT_EQ(Scr_GetArraySize(array.u.pointerValue), 2u);
  // The array is examined before this, while the stack still holds it. The pop is needed because
  // the fixture's tear-down expects an empty script stack.
  Scr_PopValue();
  ScrString_RemoveRefToString(step);
}

}  // namespace
