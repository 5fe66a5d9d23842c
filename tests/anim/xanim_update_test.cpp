// The frame update of anim trees: leaf and sync time, start delays, blend
// holds, faded infos, split steps at notetracks, and the DObj fade.
#include <gtest/gtest.h>

#include "xanim_play_fixture.h"

namespace {

using XAnimUpdateTest = XAnimPlayTest;

// Reaching the end takes two updates: the step that would overshoot parks at XANIM_LAST_TIME, and
// the next one moves on to exactly 1. The third call and the cycle count show that a clip that
// doesn't loop neither wraps nor counts a cycle there.
TEST_F(XAnimUpdateTest, ANonLoopingAnimationStopsShortOfItsEndThenReachesIt) {
  play(STOP);
  XAnimSetTime(tree, STOP, 0.98f);
  XAnimUpdate(&obj, 0.05f, false, 0);
  EXPECT_EQ(state(STOP).currentAnimTime, XANIM_LAST_TIME);
  XAnimUpdate(&obj, 0.05f, false, 0);
  EXPECT_EQ(state(STOP).currentAnimTime, 1.0f);
  XAnimUpdate(&obj, 0.05f, false, 0);
  EXPECT_EQ(state(STOP).currentAnimTime, 1.0f) << "it rests at its end";
  EXPECT_EQ(state(STOP).cycleCount, 0);
}

// Times are fractions of a cycle, while dt is in seconds. LOOP runs one cycle per second at rate
// 1, so for it the raw result is start + rate * dt. cycles is signed because backward wraps count
// down.
struct LeafStep {
  const char* what;
  uint32_t anim;
  float start, rate, dt;
  float time;
  int16_t cycles;
};

class XAnimLeafStepTest : public XAnimPlayTest, public ::testing::WithParamInterface<LeafStep> {};

TEST_P(XAnimLeafStepTest, WrapsOrClamps) {
  const LeafStep& c = GetParam();
  play(c.anim, 1.0f, c.rate);
  XAnimSetTime(tree, c.anim, c.start);
  XAnimUpdate(&obj, c.dt, false, 0);
  EXPECT_NEAR(state(c.anim).currentAnimTime, c.time, 1e-6f);
  EXPECT_EQ(state(c.anim).cycleCount, c.cycles);
  // The tolerance above would accept a time a hair outside the cycle, so the range is checked
  // exactly.
  EXPECT_GE(state(c.anim).currentAnimTime, 0.0f);
  EXPECT_LE(state(c.anim).currentAnimTime, 1.0f);
}

// Worked cases: 0.9 + 0.25 = 1.15 wraps to 0.15 with one cycle, and 0.1 - 0.35 = -0.25 wraps to
// 0.75 with cycle -1. In the fourth, 0.25 - 1.25 = -1 would become 1 after adding two cycles, so
// the time is held just below 1 and the count is -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, XAnimLeafStepTest,
    ::testing::Values(LeafStep{"loop wraps forward", XAnimPlayTest::LOOP, 0.9f, 1.0f, 0.25f, 0.15f, 1},
                      LeafStep{"loop wraps backward", XAnimPlayTest::LOOP, 0.1f, -1.0f, 0.35f, 0.75f, -1},
                      LeafStep{"backward onto 0 stays", XAnimPlayTest::LOOP, 0.25f, -1.0f, 0.25f, 0.0f, 0},
                      LeafStep{"backward wrap never lands on 1", XAnimPlayTest::LOOP, 0.25f, -1.0f, 1.25f,
                               1.0f - XANIM_LAST_TIME, -2},
                      LeafStep{"not looping stops at 0", XAnimPlayTest::STOP, 0.1f, -1.0f, 0.35f, 0.0f, 0},
                      LeafStep{"rate scales the step", XAnimPlayTest::LOOP, 0.0f, 2.0f, 0.1f, 0.2f, 0}),
    [](const auto& p) {
      std::string n = p.param.what;
      // gtest doesn't accept spaces in parameter names, so each label turns into an identifier;
      // labels must stay distinct after this replacement.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(XAnimUpdateTest, AStartDelayHoldsTheTimeWhileTheWeightBlends) {
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&obj, LOOP, 1.0f, 0.2f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  // The delay covers exactly two frames of 0.05. It is used up at the end of the second, so the
  // time first moves in the third.
  state(LOOP).startDelay = 0.1f;
  float lastWeight = state(LOOP).weight;
  for (int frame = 0; frame < 2; ++frame) {
    serverFrame();
    EXPECT_EQ(state(LOOP).currentAnimTime, 0.0f) << "frame " << frame;
    EXPECT_GT(state(LOOP).weight, lastWeight) << "frame " << frame;
    lastWeight = state(LOOP).weight;
  }
  EXPECT_EQ(state(LOOP).startDelay, 0.0f);
  serverFrame();
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.05f, 1e-6f);
}

TEST_F(XAnimUpdateTest, ABlendHoldFreezesTheGoalTime) {
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&obj, LOOP, 1.0f, 0.2f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  XAnimPlayback& s = state(LOOP);
  // The hold also lasts two frames. With goalTime kept at 0.2, each frame blends 0.05 / 0.2 = 0.25
  // of the remaining distance; without the hold the fraction would grow as goalTime shrinks.
  s.blendHold = 0.1f;
  for (int frame = 0; frame < 2; ++frame) {
    const float before = s.weight;
    serverFrame();
    EXPECT_NEAR(s.weight, before + (1.0f - before) * 0.25f, 1e-6f) << "a quarter of the rest each frame";
    EXPECT_EQ(s.goalTime, 0.2f);
  }
  EXPECT_EQ(s.blendHold, 0.0f);
  serverFrame();
  EXPECT_NEAR(s.goalTime, 0.15f, 1e-6f) << "the blend runs down again";
}

TEST_F(XAnimUpdateTest, AWeightBlendingBelowTheEpsilonSnapsAndAFadedLeafIsFreed) {
  play(LOOP);
  play(STOP);
  XAnimPlayback& s = state(LOOP);
  // Halving gives 7.5e-7, which is small enough to snap to the goal instead of halving on without
  // ever reaching 0.
  s.weight = 1.5e-6f;  // half of it is left after the frame
  s.goalTime = 0.1f;
  s.goalWeight = 0.0f;
  const int32_t freeBefore = XAnimGetFreeInfoCount();
  XAnimPrepareUpdate(&obj, 0.05f);
  EXPECT_EQ(s.weight, 0.0f) << "goal 0 x 0.001";
  // The frame has to be run to its end before the info is freed. From here on s refers to a
  // released info and must not be read.
  while (XAnimUpdateToNextNotify(&obj, 0.05f, true)) {
  }
  EXPECT_EQ(XAnimGetInfoIndex(tree, LOOP), 0u) << "weight 0 with goal 0: freed in the same frame";
  EXPECT_EQ(XAnimGetFreeInfoCount(), freeBefore + 1);
  EXPECT_EQ(state(STOP).weight, 1.0f) << "the other leaf plays on";
}

TEST_F(XAnimUpdateTest, SyncGroupMembersShareTheGroupsTimeFraction) {
  play(S1);
  play(S2);
  // With equal weights the group's frequency is the mean of its members': (1 + 0.5) / 2 = 0.75
  // cycles per second. So 0.2 s gives 0.15, and another 1.2 s gives 0.15 + 0.9 = 1.05, which wraps
  // to 0.05 with one cycle.
  EXPECT_FLOAT_EQ(XAnimGetSyncFrequency(tree, XAnimGetInfoIndex(tree, SYNC)), 0.75f);
  XAnimUpdate(&obj, 0.2f, false, 0);
  EXPECT_NEAR(state(SYNC).currentAnimTime, 0.15f, 1e-6f);
  EXPECT_EQ(state(S1).currentAnimTime, state(SYNC).currentAnimTime);
  EXPECT_EQ(state(S2).currentAnimTime, state(SYNC).currentAnimTime);
  XAnimUpdate(&obj, 1.2f, false, 0);
  EXPECT_NEAR(state(SYNC).currentAnimTime, 0.05f, 1e-5f);
  EXPECT_EQ(state(S1).cycleCount, 1);
  EXPECT_EQ(state(S2).cycleCount, 1) << "the 2 s animation is stretched to the common cycle";
}

TEST_F(XAnimUpdateTest, ANegativeRateDoesNotMoveASyncGroup) {
  play(S1);
  play(S2);
  XAnimUpdate(&obj, 0.2f, false, 0);
  const float before = state(SYNC).currentAnimTime;
  XAnimSetRate(tree, SYNC, -1.0f);
  // Four frames would take the group back by 0.6 from 0.15, past its start, so a group that did
  // move would show in the cycle count too.
  for (int frame = 0; frame < 4; ++frame) XAnimUpdate(&obj, 0.2f, false, 0);
  EXPECT_EQ(state(SYNC).currentAnimTime, before);
  EXPECT_EQ(state(S1).currentAnimTime, before);
  EXPECT_EQ(state(SYNC).cycleCount, 0);
}

TEST_F(XAnimUpdateTest, AnIdleInfoFollowsItsGroupAndAnIdleSyncRootRestarts) {
  play(S1);
  play(S2);
  XAnimUpdate(&obj, 0.2f, false, 0);
  XAnimPlayback& s2 = state(S2);
  // The member is put out of step on purpose, so equal times afterwards prove that the prepare
  // step alone copied the group's time.
  s2.currentAnimTime = 0.9f;
  s2.goalWeight = s2.weight = 0.0f;
  XAnimPrepareUpdate(&obj, 0.05f);
  EXPECT_NE(state(SYNC).currentAnimTime, 0.0f);
  EXPECT_EQ(s2.currentAnimTime, state(SYNC).currentAnimTime) << "a silent member follows its group";
  EXPECT_EQ(info(S2).notetrackCursor, -1);
  // A group nothing plays in goes back to its start.
  state(S1).goalWeight = state(S1).weight = 0.0f;
  XAnimPrepareUpdate(&obj, 0.05f);
  EXPECT_EQ(state(SYNC).currentAnimTime, 0.0f);
  EXPECT_EQ(state(S1).currentAnimTime, 0.0f);
}

TEST_F(XAnimUpdateTest, AServerFrameSplitsAtANotetrackIntoTwoCalls) {
  play(LOOP, 1.0f, 1.0f, note);
  // The frame covers cycle time 0 to 0.05. The first call stops just past 0.02 and returns true
  // because part of the frame remains; the second finishes it and returns false.
  ab.notetracks(anims[LOOP], {{"hit", 0.02f}});  // 40 % of a 0.05 cycle step
  XAnimPrepareUpdate(&obj, 0.05f);
  EXPECT_TRUE(XAnimUpdateToNextNotify(&obj, 0.05f, true));
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.4f * 0.05f + XANIM_SPLIT_MARGIN, 1e-6f);
  EXPECT_EQ(sent(), (std::vector<std::string>{"hit"}));
  EXPECT_FALSE(XAnimUpdateToNextNotify(&obj, 0.05f, true));
  EXPECT_NEAR(state(LOOP).currentAnimTime, 0.05f, 1e-6f);
  EXPECT_EQ(sent().size(), 1u) << "each notetrack once";
  // Two calls of 0.05 make 0.1 although the animation itself moved by only 0.05: animTime counts
  // calls, not the split parts.
  EXPECT_NEAR(obj.animTime, 0.1f, 1e-6f) << "every call adds the frame time";
}

TEST_F(XAnimUpdateTest, TheFadeStepsTowardItsTarget) {
  obj.fadeEnabled = 1;
  obj.fadeCurrent = 55;
  obj.fadeTarget = 255;
  obj.fadeTimeLeft = 0.2f;
  DObjUpdateFade(&obj, 0.05f);
  // 0.05 of the 0.2 s left is a quarter, so the value moves a quarter of the way: 55 + 200 / 4 =
  // 105.
  EXPECT_EQ(obj.fadeCurrent, 105);
  EXPECT_NEAR(obj.fadeTimeLeft, 0.15f, 1e-6f);
  // This step is longer than the 0.15 s left, so the value lands on the target and the time stops
  // at 0 instead of going negative.
  DObjUpdateFade(&obj, 0.5f);
  EXPECT_EQ(obj.fadeCurrent, 255);
  EXPECT_EQ(obj.fadeTimeLeft, 0.0f);
  obj.fadeTarget = 0;
  obj.fadeTimeLeft = 1.0f;
  obj.fadeEnabled = 0;
  DObjUpdateFade(&obj, 0.5f);
  EXPECT_EQ(obj.fadeCurrent, 255) << "off: nothing moves";
}

TEST_F(XAnimUpdateTest, AnEmptyTreeOnlyAdvancesTheAnimTime) {
  EXPECT_FALSE(XAnimUpdateToNextNotify(&obj, 0.05f, true));
  XAnimPrepareUpdate(&obj, 0.05f);
  XAnimUpdate(&obj, 0.05f, true, 0);
  EXPECT_EQ(tree->infoRoot, 0);
  // The two update calls add 0.05 each; the prepare step adds nothing.
  EXPECT_NEAR(obj.animTime, 0.1f, 1e-6f);
}

}  // namespace

namespace {

// A step so slow that the split's margin does not carry the time past the
// notetrack: the frame still ends, and the notetrack is sent once.
TEST_F(XAnimPlayTest, ASplitThatCannotPassItsNotetrackStillEndsTheFrame) {
  play(LOOP, 1.0f, 1e-5f, note);
  ab.notetracks(anims[LOOP], {{"hit", 0.5f}});
  // A whole frame moves the time by only 1e-5 * 0.05 = 5e-7, from 0.4999998 to about 0.5000003, so
  // the notetrack lies 40 % into a step close to float precision.
  XAnimSetTime(tree, LOOP, 0.4999998f);
  XAnimPrepareUpdate(&obj, 0.05f);
  // Counts the calls made, starting with the one that returns false. The limit of 10 in the loop
  // turns a frame that never ends into a failed check instead of a hang.
  int calls = 1;
  while (XAnimUpdateToNextNotify(&obj, 0.05f, true) && calls < 10) ++calls;
  EXPECT_LE(calls, 2);
  EXPECT_EQ(sent(), (std::vector<std::string>{"hit"}));
  EXPECT_GT(state(LOOP).currentAnimTime, 0.5f);
}

}  // namespace
