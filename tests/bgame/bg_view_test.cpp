// View angles: the pitch range held through deltaAngles, the wrap of the
// command's angles, the prone body turning behind the view and its limits,
// the ladder and linked clamps, dead and locked players.
#include "bgame/bg_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "core/math/math_angles.h"
#include "movement_world.h"

namespace {

// Command angles come in steps of 360 / 65536 degrees.
constexpr float CMD_ANGLE_STEP = 0.01f;

class ViewTest : public MovementWorldTest {
 protected:
  void view(UserCmdBuilder cmd, float msec = 50.0f) {
    pm.cmd = cmd;
    PM_UpdateViewAngles(&pm, &ps, msec, &pm.cmd, pm.handler);
  }
  // A prone player whose body faces yaw 0.
  void goProne() {
    ps.pmFlags |= PMF_PRONE;
    ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
    ps.viewHeightCurrent = PM_PRONE_VIEW_HEIGHT;
    ps.proneDirection = 0.0f;
  }
};

TEST_F(ViewTest, APitchPastTheLimitIsHeldThroughTheDelta) {
  view(UserCmdBuilder().angles(90.0f, 0.0f));
  EXPECT_FLOAT_EQ(ps.viewAngles[0], 85.0f);
  EXPECT_NEAR(ps.deltaAngles[0], -5.0f, 1e-4f);
  view(UserCmdBuilder().angles(90.0f, 0.0f));
  EXPECT_FLOAT_EQ(ps.viewAngles[0], 85.0f);
  EXPECT_NEAR(ps.deltaAngles[0], -5.0f, 1e-4f) << "the same command changes the delta no further";
  // Looking up the other limit counts from the negative side.
  ps.deltaAngles[0] = 0.0f;
  view(UserCmdBuilder().angles(-89.0f, 0.0f));
  EXPECT_FLOAT_EQ(ps.viewAngles[0], -85.0f);
  EXPECT_NEAR(AngleDelta(ps.deltaAngles[0], 4.0f), 0.0f, 1e-2f);
}

TEST_F(ViewTest, HalfATurnOfYawIsMinus180AndTheDeltaAdds) {
  UserCmd cmd = UserCmdBuilder();
  cmd.angles[1] = 32768;
  view(UserCmdBuilder(cmd));
  EXPECT_EQ(ps.viewAngles[1], -180.0f);
  ps.deltaAngles[1] = 30.0f;
  view(UserCmdBuilder().angles(0.0f, 170.0f));
  EXPECT_NEAR(ps.viewAngles[1], -160.0f, CMD_ANGLE_STEP);
}

TEST_F(ViewTest, TheProneBodyTurnsBehindTheViewAndHoldsIt85DegreesOff) {
  goProne();
  view(UserCmdBuilder().angles(0.0f, 90.0f), 50.0f);
  EXPECT_NEAR(ps.proneDirection, 2.75f, 1e-4f) << "55 degrees a second for 50 ms";
  EXPECT_NEAR(ps.viewAngles[1], 2.75f + 85.0f, CMD_ANGLE_STEP);
  EXPECT_NEAR(ps.deltaAngles[1], -2.25f, CMD_ANGLE_STEP);

  // 30 degrees off, no input, no prone button: the body stays.
  goProne();
  ps.deltaAngles[1] = 0.0f;
  view(UserCmdBuilder().angles(0.0f, 30.0f), 50.0f);
  EXPECT_EQ(ps.proneDirection, 0.0f);
  EXPECT_NEAR(ps.viewAngles[1], 30.0f, CMD_ANGLE_STEP);
  // With move input it turns toward the view.
  view(UserCmdBuilder().angles(0.0f, 30.0f).move(50, 0), 50.0f);
  EXPECT_NEAR(ps.proneDirection, 2.75f, 1e-4f);
}

TEST_F(ViewTest, AProneViewStaysWithin45DegreesOfTheGroundPitch) {
  goProne();
  ps.proneViewPitch = 10.0f;
  view(UserCmdBuilder().angles(70.0f, 0.0f));
  EXPECT_NEAR(ps.viewAngles[0], 55.0f, CMD_ANGLE_STEP);
  EXPECT_NEAR(ps.deltaAngles[0], -15.0f, CMD_ANGLE_STEP);
  ps.deltaAngles[0] = 0.0f;
  view(UserCmdBuilder().angles(-60.0f, 0.0f));
  EXPECT_NEAR(ps.viewAngles[0], -35.0f, CMD_ANGLE_STEP);
}

TEST_F(ViewTest, AnAirborneClimberLooksAtMost100DegreesAwayFromTheLadder) {
  ps.pmFlags |= PMF_LADDER;
  lift();
  ps.ladderNormal[0] = -1.0f;  // the ladder faces -x: the climber faces +x (yaw 0)
  view(UserCmdBuilder().angles(0.0f, 150.0f));
  EXPECT_NEAR(ps.viewAngles[1], 100.0f, CMD_ANGLE_STEP);
  EXPECT_NEAR(ps.deltaAngles[1], -50.0f, CMD_ANGLE_STEP);
  // On the ground the ladder holds nothing.
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.deltaAngles[1] = 0.0f;
  view(UserCmdBuilder().angles(0.0f, 150.0f));
  EXPECT_NEAR(ps.viewAngles[1], 150.0f, CMD_ANGLE_STEP);
}

TEST_F(ViewTest, ALinkedViewStaysInItsArcsMeasuredThroughTheOldYaw) {
  ps.pmType = PM_NORMAL_LINKED;
  ps.linkViewCenter[0] = 0.0f;
  ps.linkViewCenter[1] = 90.0f;
  ps.linkViewClamp[0] = 180.0f;  // pitch free
  ps.linkViewClamp[1] = 30.0f;
  ps.viewAngles[1] = 100.0f;
  view(UserCmdBuilder().angles(80.0f, 170.0f));
  EXPECT_NEAR(ps.viewAngles[1], 120.0f, CMD_ANGLE_STEP);
  EXPECT_NEAR(ps.deltaAngles[1], -50.0f, CMD_ANGLE_STEP);
  EXPECT_NEAR(ps.viewAngles[0], 80.0f, CMD_ANGLE_STEP) << "a clamp of 180 leaves the axis alone";
}

TEST_F(ViewTest, DeadPlayersIgnoreTheCommandAndLockedOnesFollowItUnclamped) {
  ps.pmType = PM_DEAD;
  ps.viewAngles[0] = 12.0f;
  ps.viewAngles[1] = 34.0f;
  view(UserCmdBuilder().angles(90.0f, 90.0f));
  EXPECT_EQ(ps.viewAngles[0], 12.0f);
  EXPECT_EQ(ps.viewAngles[1], 34.0f);
  EXPECT_EQ(ps.deltaAngles[0], 0.0f);

  for (bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "lock-view button" : "controls locked");
    ps.pmType = PM_NORMAL;
    ps.pmFlags = byButton ? 0 : PMF_CONTROLS_LOCKED;
    view(UserCmdBuilder().angles(89.0f, 0.0f).buttons(byButton ? BUTTON_LOCK_VIEW : 0));
    EXPECT_NEAR(ps.viewAngles[0], 89.0f, 1e-2f);
    EXPECT_EQ(ps.deltaAngles[0], 0.0f);
  }
}

}  // namespace
