// Ladders: taking one, the climb by the view's pitch, hanging on without
// input, the jump grace and the fall that blocks a new ladder; noclip and
// flying.
#include "bgame/bg_ladder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_pmove.h"
#include "core/math/math_vector.h"
#include "movement_world.h"

namespace {

class LadderTest : public MovementWorldTest {
 protected:
  // Standing just before the ladder face of the ladder lane, facing it.
  void atLadder() {
    standOn(LANE_LADDER, MOVEMENT_FEATURE_X - pm.bounds.halfSize[0] - 2.0f);
    pm.cmd = UserCmdBuilder().time(ps.commandTime + 50);
  }
  // Holding the ladder in the air, the ladder's normal -x.
  void onLadder(float pitch) {
    atLadder();
    lift();
    ps.origin[2] = 100.0f;
    ps.pmFlags |= PMF_LADDER;
    ps.ladderNormal[0] = -1.0f;
    ps.viewAngles[0] = pitch;
  }
};

TEST_F(LadderTest, AWalkerTakesTheLadderOnlyWithForwardInput) {
  atLadder();
  PmoveLocals pml = groundedLocals(50);
  PM_CheckLadder(&pm, &pml);
  EXPECT_FALSE(ps.pmFlags & PMF_LADDER);
  pm.cmd.forwardMove = 127;
  PM_CheckLadder(&pm, &pml);
  ASSERT_TRUE(ps.pmFlags & PMF_LADDER);
  EXPECT_NEAR(ps.ladderNormal[0], -1.0f, 1e-4f);
  EXPECT_TRUE(pml.groundTrace.surfaceFlags & SURF_LADDER);
}

TEST_F(LadderTest, NoLadderSoonAfterAJumpNorAfterLettingGoUntilWalking) {
  atLadder();
  pm.cmd.forwardMove = 127;
  ps.jumpTime = pm.cmd.serverTime - 299;
  PmoveLocals pml = groundedLocals(50);
  PM_CheckLadder(&pm, &pml);
  EXPECT_FALSE(ps.pmFlags & PMF_LADDER) << "299 ms after the jump";
  ps.jumpTime = pm.cmd.serverTime - 300;
  PM_CheckLadder(&pm, &pml);
  EXPECT_TRUE(ps.pmFlags & PMF_LADDER) << "300 ms after";

  // Let go: the fall blocks the ladder in the air, walking clears it.
  ps.pmFlags = (ps.pmFlags & ~PMF_LADDER) | PMF_LADDER_FALL;
  pml.walking = 0;
  PM_CheckLadder(&pm, &pml);
  EXPECT_FALSE(ps.pmFlags & PMF_LADDER);
  EXPECT_TRUE(ps.pmFlags & PMF_LADDER_FALL);
  pml.walking = 1;
  PM_CheckLadder(&pm, &pml);
  EXPECT_TRUE(ps.pmFlags & PMF_LADDER);
  EXPECT_FALSE(ps.pmFlags & PMF_LADDER_FALL);
}

TEST_F(LadderTest, TheClimbFollowsTheViewsPitch) {
  // Forward input climbs at (forward z + 0.25) * 2.5 of 0.5 * 190, reached
  // at 9 * 0.05 of the way in one slice.
  struct Case {
    const char* name;
    float pitch;
    float factor;
  };
  const Case cases[] = {
      {"30 up", -30.0f, 1.0f}, {"level", 0.0f, 0.625f}, {"30 down", 30.0f, -0.625f}, {"60 down", 60.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onLadder(c.pitch);
    pm.cmd.forwardMove = 127;
    PmoveLocals pml = locals(50);
    PM_LadderMove(&pm, &pml);
    EXPECT_NEAR(ps.velocity[2], 0.45f * 0.5f * 190.0f * c.factor, 0.05f);
  }
}

TEST_F(LadderTest, AClimberWithoutInputStopsAtTheRateOfGravityAndHangsOn) {
  onLadder(0.0f);
  ps.velocity[2] = 100.0f;
  const float before = ps.origin[0];
  PmoveLocals pml = locals(50);
  PM_LadderMove(&pm, &pml);
  EXPECT_NEAR(ps.velocity[2], 60.0f, 1e-3f);
  for (int i = 0; i < 3; ++i) {
    pml = locals(50);
    PM_LadderMove(&pm, &pml);
  }
  EXPECT_EQ(ps.velocity[2], 0.0f) << "not past zero";
  EXPECT_GE(ps.origin[0], before) << "held against the ladder";
}

TEST_F(LadderTest, WalkingIntoTheLadderLookingUpClimbsItThroughTheFrame) {
  atLadder();
  for (int i = 0; i < 20; ++i) command(50, UserCmdBuilder().angles(-30.0f, 0.0f).move(127, 0));
  EXPECT_TRUE(ps.pmFlags & PMF_LADDER);
  EXPECT_GT(ps.origin[2], 30.0f) << "climbing at up to 95 units/s";
  EXPECT_LT(ps.origin[0], MOVEMENT_FEATURE_X) << "in front of the face";
  // Letting go of the input: the climber hangs on.
  for (int i = 0; i < 10; ++i) command(50, UserCmdBuilder().angles(-30.0f, 0.0f));
  const float hang = ps.origin[2];
  command(50, UserCmdBuilder().angles(-30.0f, 0.0f));
  EXPECT_TRUE(ps.pmFlags & PMF_LADDER);
  EXPECT_NEAR(ps.origin[2], hang, 1e-3f);
}

TEST_F(LadderTest, NoclipCoastsToAStopButFlyingStopsAtOnce) {
  ps.pmType = PM_NOCLIP;
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = locals(50);
  PM_NoclipMove(&pm, &pml);
  EXPECT_NEAR(ps.velocity[0], 200.0f - 200.0f * 8.25f * 0.05f, 1e-3f);
  EXPECT_NEAR(ps.origin[0], 117.5f * 0.05f, 1e-3f) << "moved without collision";
  for (int i = 0; i < 10; ++i) PM_NoclipMove(&pm, &pml);
  EXPECT_EQ(ps.velocity[0], 0.0f);

  ps.pmType = PM_UFO;
  ps.velocity[0] = 200.0f;
  PM_FlyMove(&pm, &pml);
  EXPECT_EQ(ps.velocity[0], 0.0f);
  // Flying forward stays level whatever the pitch.
  ps.viewAngles[0] = 60.0f;
  pml = locals(50);
  pm.cmd.forwardMove = 127;
  PM_FlyMove(&pm, &pml);
  EXPECT_GT(ps.velocity[0], 0.0f);
  EXPECT_NEAR(ps.velocity[2], 0.0f, 1e-4f);
}

}  // namespace
