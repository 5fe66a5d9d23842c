// Ground, air and friction on the movement course: the ground trace (leaving
// the ground, ground that is never walked on, freeing a player stuck in a
// wall), friction and acceleration per command, the move-input scales and
// the plane projection.
#include "bgame/bg_ground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_stance.h"
#include "core/dvars/dvar.h"
#include "core/math/math_types.h"
#include "movement_world.h"

namespace {

using GroundTest = MovementWorldTest;

// Shock index 1 filled from the shock dvars with movement slowing on or
// off, and made the player's active shock; emptied again at the end.
class ShockScope {
 public:
  ShockScope(bool slows, PlayerState* ps = nullptr) {
    Dvar_SetBoolByName("bg_shock_movement", slows);
    BG_SetShockParamsFromDvars(BG_GetShockParams(SHOCK));
    if (ps) ps->shockIndex = SHOCK;
  }
  ~ShockScope() { *BG_GetShockParams(SHOCK) = ShockParams{}; }
  ShockScope(const ShockScope&) = delete;
  ShockScope& operator=(const ShockScope&) = delete;

  static constexpr uint8_t SHOCK = 1;
};

// ---------------------------------------------------------------------------
// The ground trace
// ---------------------------------------------------------------------------

TEST_F(GroundTest, AFloorIsWalkedOnAndTouched) {
  PmoveLocals pml = groundedLocals(50);
  EXPECT_EQ(pml.walking, 1);
  EXPECT_EQ(pml.groundPlane, 1);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(pm.numTouch, 0) << "the world is never a touch";
  EXPECT_FLOAT_EQ(pml.groundTrace.normal[2], 1.0f);
}

TEST_F(GroundTest, NothingWithinAQuarterUnitBelowIsAir) {
  standOn(LANE_FLOOR, 0.0f, 0.5f);
  PmoveLocals pml = groundedLocals(50);
  EXPECT_EQ(pml.walking, 0);
  EXPECT_EQ(pml.groundPlane, 0);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
}

TEST_F(GroundTest, RisingFasterThan10AlongTheGroundNormalLeavesTheGround) {
  struct Case {
    const char* name;
    MovementLane lane;
    float x;
    float velocity[3];
    bool leaves;
  };
  const Case cases[] = {
      {"floor, 11 up", LANE_FLOOR, 0.0f, {0.0f, 0.0f, 11.0f}, true},
      {"floor, 10 up", LANE_FLOOR, 0.0f, {0.0f, 0.0f, 10.0f}, false},
      {"floor, 200 along and 5 up", LANE_FLOOR, 0.0f, {200.0f, 0.0f, 5.0f}, false},
      // Normal (-0.447, 0, 0.894): 11 up is only 9.8 along it.
      {"slope, 11 up", LANE_SLOPE, 220.0f, {0.0f, 0.0f, 11.0f}, false},
      {"slope, 12 up", LANE_SLOPE, 220.0f, {0.0f, 0.0f, 12.0f}, true},
      {"slope, 30 into it and 1 up", LANE_SLOPE, 220.0f, {30.0f, 0.0f, 1.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(c.lane, c.x, 200.0f);
    dropToGround();
    for (int i = 0; i < 3; ++i) ps.velocity[i] = c.velocity[i];
    PmoveLocals pml = groundedLocals(50);
    EXPECT_EQ(ps.groundEntityNum, c.leaves ? ENTITYNUM_NONE : ENTITYNUM_WORLD);
    EXPECT_EQ(pml.walking, c.leaves ? 0 : 1);
    EXPECT_EQ(pml.groundPlane, c.leaves ? 0 : 1);
  }
}

TEST_F(GroundTest, ASteepSlopeGivesAGroundPlaneButNoGround) {
  standOn(LANE_STEEP_SLOPE, 190.0f, 300.0f);
  dropToGround();
  PmoveLocals pml = groundedLocals(50);
  EXPECT_EQ(pml.groundPlane, 1);
  EXPECT_EQ(pml.walking, 0);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_LT(pml.groundTrace.normal[2], PM_MIN_WALK_NORMAL);
}

TEST_F(GroundTest, ContentsOfExactly0x4000GiveAGroundPlaneButNoWalking) {
  standOn(LANE_CLIP_FLOOR, 0.0f);
  PmoveLocals pml = groundedLocals(50);
  EXPECT_EQ(pml.groundTrace.contents, MOVEMENT_CLIP_CONTENTS);
  EXPECT_EQ(pml.groundPlane, 1);
  EXPECT_EQ(pml.walking, 0);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
}

TEST_F(GroundTest, APlayerHalfAUnitInsideAWallGoesToTheFirstFreeOffsetWithGroundBelow) {
  // The wall's face is at x = 128: a radius of 15 at x = 113.5 reaches 0.5
  // into it. Straight up (the first offset) is still inside; the second,
  // (-1, 0, 1), is free and has the floor 1 unit below.
  standOn(LANE_WALL, MOVEMENT_FEATURE_X - PLAYER_RADIUS + 0.5f);
  const float laneY = ps.origin[1];
  PmoveLocals pml = groundedLocals(50);
  EXPECT_FLOAT_EQ(ps.origin[0], MOVEMENT_FEATURE_X - PLAYER_RADIUS - 0.5f);
  EXPECT_FLOAT_EQ(ps.origin[1], laneY);
  EXPECT_NEAR(ps.origin[2], MOVEMENT_REST_Z, 1e-4f);
  EXPECT_EQ(pml.walking, 1);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(GroundTest, APlayerDeepInsideAWallIsLeftInTheAir) {
  standOn(LANE_WALL, MOVEMENT_FEATURE_X + 16.0f, 60.0f);
  const float before[3] = {ps.origin[0], ps.origin[1], ps.origin[2]};
  PmoveLocals pml = groundedLocals(50);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ps.origin[i], before[i]);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(pml.walking, 0);
  EXPECT_EQ(pml.groundPlane, 0);
}

TEST_F(GroundTest, TheCorrectionTriesTheOffsetsInTheirOrderTimesTheScale) {
  // Scale 16 on the wall: up 16 is inside, (-16, 0, 16) is out. The probe
  // below it only has to start free: it finds no floor within 1.25 and
  // the player is put where it ended.
  standOn(LANE_WALL, MOVEMENT_FEATURE_X - PLAYER_RADIUS + 0.5f);
  PmoveLocals pml = locals(50);
  TraceResult trace;
  ASSERT_TRUE(PM_CorrectAllSolid(&pm, &pml, &trace, 16.0f));
  EXPECT_FLOAT_EQ(ps.origin[0], MOVEMENT_FEATURE_X - PLAYER_RADIUS + 0.5f - 16.0f);
  EXPECT_FLOAT_EQ(ps.origin[2], MOVEMENT_REST_Z + 16.0f - PM_CORRECT_ALL_SOLID_PROBE);
  EXPECT_EQ(trace.fraction, 1.0f);
  EXPECT_EQ(pml.groundTrace.fraction, 1.0f) << "the probe becomes the ground trace";

  // Deep inside, every neighbour is inside too.
  standOn(LANE_WALL, MOVEMENT_FEATURE_X + 16.0f, 60.0f);
  EXPECT_FALSE(PM_CorrectAllSolid(&pm, &pml, &trace, 1.0f));
  EXPECT_FLOAT_EQ(ps.origin[0], MOVEMENT_FEATURE_X + 16.0f);
}

// ---------------------------------------------------------------------------
// Friction and acceleration, one command each
// ---------------------------------------------------------------------------

TEST_F(GroundTest, FrictionStopsSlowPlayersAndTakesAtLeastTheStopSpeedsShare) {
  // One 50 ms command without input on the floor: the drop is
  // max(speed, 100) * 5.5 * 0.05.
  struct Case {
    float speed;
    float after;
  };
  const Case cases[] = {
      {0.9f, 0.0f},       // below 1: stops at once
      {1.0f, 0.0f},       // the drop of 27.5 takes it all
      {50.0f, 22.5f},     // 50 - 100 * 5.5 * 0.05
      {200.0f, 145.0f},   // 200 - 200 * 5.5 * 0.05
      {400.0f, 290.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    standOn(LANE_FLOOR, 0.0f);
    ps.velocity[0] = c.speed;
    command(50);
    EXPECT_FLOAT_EQ(ps.velocity[0], c.after);
    EXPECT_EQ(ps.velocity[1], 0.0f);
    EXPECT_EQ(ps.velocity[2], 0.0f);
    EXPECT_NEAR(ps.origin[0], c.after * 0.05f, 1e-5f) << "moved at the slowed speed";
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
  }
}

TEST_F(GroundTest, LandingCutsTheFrictionAndTheAirHasNone) {
  // Landing: control 100 * 0.3 -> drop 8.25 from 50.
  standOn(LANE_FLOOR, 0.0f);
  ps.pmFlags = PMF_TIME_LAND;
  ps.pmTime = 500;
  ps.velocity[0] = 50.0f;
  command(50);
  EXPECT_FLOAT_EQ(ps.velocity[0], 41.75f);

  // Slick ground: no friction at all.
  standOn(LANE_SLICK, 0.0f);
  ps.velocity[0] = 50.0f;
  command(50);
  EXPECT_FLOAT_EQ(ps.velocity[0], 50.0f);

  // In the air the horizontal speed stays; gravity takes 800 * 0.05.
  standOn(LANE_FLOOR, 0.0f, 300.0f);
  lift();
  ps.velocity[0] = 50.0f;
  command(50);
  EXPECT_FLOAT_EQ(ps.velocity[0], 50.0f);
  EXPECT_FLOAT_EQ(ps.velocity[2], -40.0f);
  EXPECT_FLOAT_EQ(ps.origin[2], 300.0f - 1.0f) << "the slice falls at the mean of its speeds";
}

TEST_F(GroundTest, FullForwardFromRestAcceleratesByStance) {
  // One 50 ms command from rest: the gain is accel * 0.05 * max(wish, 100),
  // at most the wished speed (190 times the stance's factor).
  struct Case {
    const char* name;
    uint32_t pmFlags;
    int32_t eyeHeight;
    uint32_t buttons;
    MovementLane lane;
    float gain;
  };
  const Case cases[] = {
      {"standing", 0, PM_STAND_VIEW_HEIGHT, 0, LANE_FLOOR, 9.0f * 0.05f * 190.0f},
      {"crouched", PMF_DUCKED, PM_CROUCH_VIEW_HEIGHT, BUTTON_CROUCH, LANE_FLOOR, 12.0f * 0.05f * 190.0f * 0.65f},
      // 19 * 0.05 * 100 is more than the wished 28.5: the wish is the limit.
      {"prone", PMF_PRONE, PM_PRONE_VIEW_HEIGHT, BUTTON_PRONE, LANE_FLOOR, 190.0f * 0.15f},
      {"landing", PMF_TIME_LAND, PM_STAND_VIEW_HEIGHT, 0, LANE_FLOOR, 9.0f * 0.25f * 0.05f * 190.0f},
      {"slick", 0, PM_STAND_VIEW_HEIGHT, 0, LANE_SLICK, 1.0f * 0.05f * 190.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(c.lane, 0.0f);
    ps.pmFlags = c.pmFlags;
    ps.pmTime = (c.pmFlags & PMF_TIME_LAND) ? 500 : 0;
    ps.viewHeightTarget = c.eyeHeight;
    ps.viewHeightCurrent = static_cast<float>(c.eyeHeight);
    command(50, UserCmdBuilder().move(127, 0).buttons(c.buttons));
    EXPECT_NEAR(ps.velocity[0], c.gain, 1e-3f);
    EXPECT_NEAR(ps.velocity[1], 0.0f, 1e-4f);
  }
}

TEST_F(GroundTest, AirControlAcceleratesByOneAndStopsWhileSlamming) {
  standOn(LANE_FLOOR, 0.0f, 300.0f);
  lift();
  command(50, UserCmdBuilder().move(127, 0));
  EXPECT_NEAR(ps.velocity[0], 1.0f * 0.05f * 190.0f, 1e-4f);

  // A slam diving at 60 degrees: the input steers nothing and no gravity
  // bends the dive; only the slam's own acceleration (1750 units/s^2) adds.
  standOn(LANE_FLOOR, 0.0f, 300.0f);
  lift();
  ps.highJumpFlags = 0x10;  // slamming
  ps.slamPitch = 60;
  const float dive[3] = {std::cos(60.0f * DEG2RAD), 0.0f, -std::sin(60.0f * DEG2RAD)};
  for (int i = 0; i < 3; ++i) ps.velocity[i] = dive[i] * 500.0f;
  command(50, UserCmdBuilder().move(0, 127));
  const float speed = 500.0f + 1750.0f * 0.05f;
  EXPECT_NEAR(ps.velocity[0], dive[0] * speed, 1e-2f);
  EXPECT_EQ(ps.velocity[1], 0.0f);
  EXPECT_NEAR(ps.velocity[2], dive[2] * speed, 1e-2f) << "a slam's slide runs without gravity";
}

TEST_F(GroundTest, ASprintingStrafeIsCutToTwoThirdsOfItsInputBeforeTheScale) {
  // rightMove 127 while sprinting becomes trunc(127 * 0.667) = 84 beside
  // the full forward input the sprint needs; the wish speed is
  // 190 * 1.4 along (127, -84) (the right vector of yaw 0 is -y), and the
  // gain 9 * 0.05 of it. Uncut, the strafe would take 127 / |(127, 127)|
  // of the gain.
  Dvar_SetBoolByName("player_sprintUnlimited", true);
  // A weapon that moves at full speed and gives the sprint its limit.
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_AIM_WALK_MOVE_SCALE, 1.0f);
  standOn(LANE_FLOOR, 0.0f);
  ps.pmFlags = PMF_SPRINT;
  ps.weapon = 3;
  command(50, UserCmdBuilder().move(127, 127).buttons(BUTTON_SPRINT));
  ASSERT_TRUE(ps.pmFlags & PMF_SPRINT);
  const float total = std::sqrt(127.0f * 127.0f + 84.0f * 84.0f);
  const float gain = 9.0f * 0.05f * 190.0f * 1.4f;
  EXPECT_NEAR(ps.velocity[1], -gain * 84.0f / total, 1e-3f);
  EXPECT_NEAR(ps.velocity[0], gain * 127.0f / total, 1e-3f);
  EXPECT_EQ(pm.cmd.rightMove, 127) << "the command keeps its own input";
}

// ---------------------------------------------------------------------------
// Move-input scales
// ---------------------------------------------------------------------------

TEST_F(GroundTest, TheWalkScaleMultipliesEveryFactor) {
  // The wished speed of a full input on one axis: scale * 127.
  struct Case {
    const char* name;
    int8_t forward, right;
    uint32_t pmFlags;
    int32_t eyeHeight;
    float adsFraction;
    float moveSpeedScale;
    float wish;
  };
  const Case cases[] = {
      {"forward", 127, 0, 0, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f},
      {"backward", -127, 0, 0, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.7f},
      {"backward sprint", -127, 0, PMF_SPRINT, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.7f * 1.4f},
      {"strafe", 0, 127, 0, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.8f},
      {"strafe left", 0, -127, 0, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.8f},
      {"crouched", 127, 0, PMF_DUCKED, PM_CROUCH_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.65f},
      {"prone", 127, 0, PMF_PRONE, PM_PRONE_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.15f},
      {"prone aiming", 127, 0, PMF_PRONE, PM_PRONE_VIEW_HEIGHT, 0.5f, 1.0f, 190.0f * 0.4f * 0.15f},
      {"reduced posture", 127, 0, PMF_PRONE, PM_REDUCED_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.2f},
      {"aim-walking", 127, 0, PMF_AIM_WALK, PM_STAND_VIEW_HEIGHT, 1.0f, 1.0f, 190.0f * 0.4f},
      {"shell-shocked", 127, 0, PMF_SHELLSHOCK, PM_STAND_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 0.4f},
      {"script scale", 127, 0, 0, PM_STAND_VIEW_HEIGHT, 0.0f, 0.5f, 95.0f},
      {"sprint crouched", 127, 0, PMF_SPRINT | PMF_DUCKED, PM_CROUCH_VIEW_HEIGHT, 0.0f, 1.0f, 190.0f * 1.4f * 0.65f},
  };
  // The shell shock's slowing comes from the active shock file: the
  // defaults, which slow.
  ShockScope shock(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    ps.pmFlags = c.pmFlags;
    ps.shockIndex = ShockScope::SHOCK;
    ps.viewHeightTarget = c.eyeHeight;
    ps.adsFraction = c.adsFraction;
    ps.moveSpeedScale = c.moveSpeedScale;
    const UserCmd cmd = UserCmdBuilder().move(c.forward, c.right);
    EXPECT_NEAR(PM_CmdScaleWalk(&pm, &cmd) * 127.0f, c.wish, 1e-3f);
  }
  const UserCmd none = UserCmdBuilder();
  EXPECT_EQ(PM_CmdScaleWalk(&pm, &none), 0.0f);
}

TEST_F(GroundTest, AShellShockSlowsTheWalkOnlyWhenItsShockFileSaysSo) {
  const UserCmd cmd = UserCmdBuilder().move(127, 0);
  for (bool slows : {true, false}) {
    SCOPED_TRACE(slows ? "bg_shock_movement on" : "bg_shock_movement off");
    standOn(LANE_FLOOR, 0.0f);
    ShockScope shock(slows, &ps);
    ps.pmFlags = PMF_SHELLSHOCK;
    EXPECT_EQ(BG_ShockSlowsMovement(&ps), slows);
    EXPECT_NEAR(PM_CmdScaleWalk(&pm, &cmd) * 127.0f, slows ? 190.0f * 0.4f : 190.0f, 1e-3f);
  }
  // Index 0 is never named: its empty record does not slow.
  ps.shockIndex = 0;
  EXPECT_FALSE(BG_ShockSlowsMovement(&ps));
}

TEST_F(GroundTest, TheSprintFactorFollowsItsDvarUnlessSurvivalIsOn) {
  ps.pmFlags = PMF_SPRINT;
  const UserCmd cmd = UserCmdBuilder().move(127, 0);
  Dvar_SetFloatByName("player_sprintSpeedScale", 2.0f);
  EXPECT_NEAR(PM_CmdScaleWalk(&pm, &cmd) * 127.0f, 380.0f, 1e-3f);
  // The survival mode's dvar belongs to the server; its start registers it.
  dvar* survival = Dvar_RegisterBool("so_survival", false, 0x80);
  Dvar_SetBool(survival, true);
  EXPECT_NEAR(PM_CmdScaleWalk(&pm, &cmd) * 127.0f, 190.0f * 1.4f, 1e-3f);
}

TEST_F(GroundTest, TheAirScaleUsesTheLargerInputAndTheMovementType) {
  struct Case {
    int8_t forward, right;
    uint8_t pmType;
    uint32_t pmFlags;
    float wishPerUnit;  // scale * |input|
  };
  const Case cases[] = {
      {127, 0, PM_NORMAL, 0, 190.0f},
      {127, 127, PM_NORMAL, 0, 190.0f},  // the diagonal is no faster
      {-64, 0, PM_NORMAL, 0, 190.0f * 64.0f / 127.0f},
      {127, 0, PM_NORMAL, PMF_AIM_WALK, 190.0f * 0.4f},
      {127, 0, PM_NOCLIP, 0, 190.0f * 3.0f},
      {127, 0, PM_UFO, 0, 190.0f * 6.0f},
  };
  for (const Case& c : cases) {
    ps.pmType = c.pmType;
    ps.pmFlags = c.pmFlags;
    const UserCmd cmd = UserCmdBuilder().move(c.forward, c.right);
    const float length = std::sqrt(float(c.forward) * float(c.forward) + float(c.right) * float(c.right));
    EXPECT_NEAR(PM_CmdScale(&ps, &cmd) * length, c.wishPerUnit, 1e-3f) << int(c.forward) << " " << int(c.right);
  }
  const UserCmd none = UserCmdBuilder();
  EXPECT_EQ(PM_CmdScale(&ps, &none), 0.0f);
  ps.pmType = PM_NOCLIP;
  ps.pmFlags = 0;
  EXPECT_NEAR(PM_CmdScale3D(&ps, 0.0f, 0.0f, 127.0f) * 127.0f, 190.0f * 3.0f, 1e-3f) << "the up input counts alike";
  ps.pmType = PM_NORMAL;
  EXPECT_NEAR(PM_CmdScale3D(&ps, 0.0f, 0.0f, 127.0f) * 127.0f, 190.0f, 1e-3f);
}

TEST_F(GroundTest, TheStanceFactorFollowsTheEyeHeightTransition) {
  struct Case {
    const char* name;
    uint32_t pmFlags;
    uint32_t buttons;
    int32_t lerpTarget;  // 0: no transition
    bool lerpDown;
    int32_t elapsed;     // of the transition's 400 ms
    float scale;
  };
  const Case cases[] = {
      {"sliding", PMF_SLIDE, 0, 0, false, 0, 0.4f},
      {"sliding with prone held", PMF_SLIDE, BUTTON_PRONE, 0, false, 0, 0.15f},
      {"half way down to prone", PMF_DUCKED, 0, PM_PRONE_VIEW_HEIGHT, true, 200, 0.5f * 0.65f + 0.5f * 0.15f},
      {"a quarter up to crouch", PMF_PRONE, 0, PM_CROUCH_VIEW_HEIGHT, false, 100, 0.75f * 0.15f + 0.25f * 0.65f},
      {"a down transition to crouch is no prone one", 0, 0, PM_CROUCH_VIEW_HEIGHT, true, 100, 0.65f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps.pmFlags = c.pmFlags;
    pm.cmd = UserCmdBuilder().buttons(c.buttons);
    ps.viewHeightTarget = c.lerpTarget ? c.lerpTarget : PM_STAND_VIEW_HEIGHT;
    ps.viewHeightLerpTarget = c.lerpTarget;
    ps.viewHeightLerpDown = c.lerpDown ? 1 : 0;
    ps.viewHeightLerpTime = c.lerpTarget ? ps.commandTime - c.elapsed : 0;
    EXPECT_NEAR(PM_StanceSpeedScale(&pm), c.scale, 1e-6f);
  }
}

// ---------------------------------------------------------------------------
// The plane projection
// ---------------------------------------------------------------------------

TEST(GroundProjection, AProjectionOntoTheGroundKeepsTheLength) {
  const float rising[3] = {-0.4472136f, 0.0f, 0.8944272f};   // a slope rising along +x
  const float falling[3] = {0.4472136f, 0.0f, 0.8944272f};   // falling along +x
  const float level[3] = {0.0f, 0.0f, 1.0f};
  const float wall[3] = {-1.0f, 0.0f, 0.0f};
  constexpr float UNWRITTEN = 12345.0f;
  struct Case {
    const char* name;
    float v[3];
    const float* normal;
    bool written;
    float out[3];
  };
  const Case cases[] = {
      {"up a slope", {100.0f, 0.0f, 0.0f}, rising, true, {89.442719f, 0.0f, 44.72136f}},
      {"down a slope", {100.0f, 0.0f, 0.0f}, falling, true, {89.442719f, 0.0f, -44.72136f}},
      {"vertical plane", {100.0f, 0.0f, 5.0f}, wall, true, {100.0f, 0.0f, 5.0f}},
      {"no horizontal part", {0.0f, 0.0f, -30.0f}, rising, true, {0.0f, 0.0f, -30.0f}},
      {"level ground, rising", {100.0f, 0.0f, 50.0f}, level, true, {111.80340f, 0.0f, 0.0f}},
      {"level ground, falling: left alone", {100.0f, 0.0f, -50.0f}, level, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float out[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
    PM_ProjectOnPlane(c.v, c.normal, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.written ? c.out[i] : UNWRITTEN, 1e-3f) << i;
    if (c.written) {
      EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]),
                  std::sqrt(c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]), 1e-3f);
    }
  }
  float v[3] = {100.0f, 0.0f, 0.0f};
  PM_ProjectOnPlane(v, rising, v);
  EXPECT_NEAR(v[2], 44.72136f, 1e-3f) << "in place";
}

}  // namespace
