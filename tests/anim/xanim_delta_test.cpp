// Root motion: one animation over a wrapped step, blends of leaves by
// weight and goal weight, nodes nested in nodes, and the identity answers.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/xanim_delta.h"
#include "xanim_play_fixture.h"

namespace {

class XAnimDeltaTest : public XAnimPlayTest {
 protected:
  // Root motion along x over the whole animation (uniform), with an
  // unchanging rotation (full, or yaw-only).
  void move(XAnim* anim, float distance, bool yawOnly = false) {
    const float min[3] = {0, 0, 0}, size[3] = {distance, 0, 0};
    ab.deltaTrans(anim, {0, 0, 0, 1, 0, 0}, {0, anim->numframes}, false, min, size);
    if (yawOnly) {
      ab.deltaQuat2D(anim, {0, 32767}, {0});
      anim->flags |= XANIM_FLAG_DELTA_ROTATION_2D;
    } else {
      ab.deltaQuat(anim, {0, 0, 0, 32767}, {0});
      anim->flags |= XANIM_FLAG_DELTA_ROTATION;
    }
  }
  void step(uint32_t anim, float from, float to) {
    state(anim).oldTime = from;
    state(anim).currentAnimTime = to;
  }
  float rot[4] = {};
  float trans[3] = {};
};

TEST_F(XAnimDeltaTest, AWrappedLoopAddsOneCycleOfTravel) {
  move(anims[LOOP], 100.0f);
  XAnimGetRelDelta(table, LOOP, rot, trans, 0.9f, 0.1f);
  EXPECT_NEAR(trans[0], 20.0f, 1e-3f);
  EXPECT_NEAR(rot[3], 1.0f, 1e-6f);
  play(LOOP);
  step(LOOP, 0.9f, 0.1f);
  XAnimCalcDelta(tree, LOOP, rot, trans, false);
  EXPECT_NEAR(trans[0], 20.0f, 1e-3f);
  float yaw[2];
  XAnimCalcDelta2D(tree, LOOP, yaw, trans, false);
  EXPECT_NEAR(trans[0], 20.0f, 1e-3f) << "the yaw-only form of a full rotation";
}

TEST_F(XAnimDeltaTest, ABlendWeighsItsLeavesTranslations) {
  move(anims[M1], 16.0f);
  move(anims[M2], 32.0f);
  play(M1, 0.25f);
  play(M2, 0.75f);
  step(M1, 0.0f, 0.5f);  // 8 units
  step(M2, 0.0f, 0.5f);  // 16 units
  XAnimCalcDelta(tree, BLEND, rot, trans, false);
  EXPECT_NEAR(trans[0], 14.0f, 1e-4f);
  EXPECT_NEAR(rot[3], 1.0f, 1e-5f);
  // A leaf fading out counts by its goal weight: the other passes alone.
  XAnimClearGoalWeight(tree, M1, 0.5f);
  EXPECT_GT(state(M1).weight, 0.0f);
  XAnimCalcDelta(tree, BLEND, rot, trans, true);
  EXPECT_NEAR(trans[0], 16.0f, 1e-4f) << "one contributor: its delta unchanged";
  XAnimCalcDelta(tree, BLEND, rot, trans, false);
  EXPECT_NEAR(trans[0], 14.0f, 1e-4f);
}

TEST_F(XAnimDeltaTest, ANestedNodeGivesAUnitRotationAndItsAverageScaledByItsWeight) {
  move(anims[M1], 16.0f);
  move(anims[M2], 32.0f);
  move(anims[STOP], 40.0f);
  play(M1, 0.25f);
  play(M2, 0.75f);
  play(STOP, 1.0f);
  XAnimSetGoalWeight(&obj, BLEND, 1.0f, 0.0f, 1.0f, 0, 0, false);
  step(M1, 0.0f, 0.5f);
  step(M2, 0.0f, 0.5f);
  step(STOP, 0.0f, 0.5f);  // 20 units
  XAnimCalcDelta(tree, ROOT, rot, trans, false);
  EXPECT_NEAR(trans[0], (14.0f + 20.0f) / 2.0f, 1e-2f);
  EXPECT_NEAR(rot[3], 2.0f, 2e-3f) << "the top keeps the plain weighted sum";
}

TEST_F(XAnimDeltaTest, AbsoluteDeltasAndTheIdentityAnswers) {
  move(anims[M1], 30.0f);
  XAnimGetAbsDelta(table, M1, rot, trans, 0.5f);
  EXPECT_NEAR(trans[0], 15.0f, 1e-4f);
  XAnimGetAbsDelta(table, BLEND, rot, trans, 0.5f);
  EXPECT_EQ(trans[0], 0.0f);
  EXPECT_EQ(rot[3], 1.0f) << "a node";
  XAnimCalcDelta(tree, M1, rot, trans, false);
  EXPECT_EQ(rot[3], 1.0f) << "no info";
  play(M1);
  state(M1).currentAnimTime = 0.5f;
  XAnimCalcAbsDeltaTree(tree, M1, rot, trans);
  EXPECT_NEAR(trans[0], 15.0f, 1e-4f);
}

TEST_F(XAnimDeltaTest, AYawOnlyResultOfZeroIsTheIdentityAndAnyOtherIsKept) {
  float yaw[2] = {};
  XAnimGetRelDelta2D(table, STOP, yaw, trans, 0.0f, 0.5f);  // no root motion at all
  EXPECT_EQ(yaw[0], 0.0f);
  EXPECT_EQ(yaw[1], 1.0f);
  move(anims[M1], 10.0f, true);
  play(M1, 0.5f);
  play(M2, 0.5f);  // no rotation: adds nothing
  step(M1, 0.0f, 1.0f);
  XAnimCalcDelta2D(tree, BLEND, yaw, trans, false);
  EXPECT_EQ(yaw[0], 0.0f);
  EXPECT_NEAR(yaw[1], 0.5f, 1e-5f) << "z 0 with w not 0 stays as summed";
  EXPECT_NEAR(trans[0], 10.0f, 1e-4f);
}

}  // namespace

namespace {

// A quarter turn of yaw while moving 10 units along x, once as a full
// rotation track and once as a yaw-only one: both forms give the turn and
// the move seen from the end orientation.
TEST_F(XAnimDeltaTest, FullAndYawOnlyTracksAgreeOnATurningMove) {
  const int16_t h = 23170;  // sin 45 degrees x 32767
  const float min[3] = {0, 0, 0}, size[3] = {10, 0, 0};
  XAnim* full = anims[M1];
  ab.deltaTrans(full, {0, 0, 0, 1, 0, 0}, {0, 30}, false, min, size);
  ab.deltaQuat(full, {0, 0, 0, 32767, 0, 0, h, h}, {0, 30});
  full->flags |= XANIM_FLAG_DELTA_ROTATION;
  XAnim* yaw = anims[M2];
  ab.deltaTrans(yaw, {0, 0, 0, 1, 0, 0}, {0, 30}, false, min, size);
  ab.deltaQuat2D(yaw, {0, 32767, h, h}, {0, 30});
  yaw->flags |= XANIM_FLAG_DELTA_ROTATION_2D;

  XAnimGetRelDelta(table, M1, rot, trans, 0.0f, 1.0f);
  EXPECT_NEAR(rot[2], 0.7071f, 1e-3f);
  EXPECT_NEAR(rot[3], 0.7071f, 1e-3f);
  const float fullTrans[3] = {trans[0], trans[1], trans[2]};
  float zw[2];
  XAnimGetRelDelta2D(table, M2, zw, trans, 0.0f, 1.0f);
  EXPECT_NEAR(zw[0], 0.7071f, 1e-3f);
  EXPECT_NEAR(zw[1], 0.7071f, 1e-3f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(trans[i], fullTrans[i], 1e-3f) << i;
  EXPECT_NEAR(trans[0], 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(trans[1]), 10.0f, 1e-3f);
}

}  // namespace
