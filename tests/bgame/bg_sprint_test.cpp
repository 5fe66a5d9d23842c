// The sprint meter, start and stop; the melee charge's launch, friction
// and clearing; the swim move against the floor and under the surface.
#include "bgame/bg_sprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_swim.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "cgame/cg_public.h"
#include "game/g_entity.h"
#include "movement_world.h"

namespace {

constexpr uint32_t RIFLE = 3;

class SprintTest : public MovementWorldTest {
 protected:
  void SetUp() override {
    MovementWorldTest::SetUp();
    // A weapon at full speed whose sprint lasts 4000 ms.
    BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.0f);
    BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_MOVE_SCALE, 1.0f);
    BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_AIM_WALK_MOVE_SCALE, 1.0f);
    ps.weapon = RIFLE;
    ps.heldWeapons[0] = RIFLE;
  }
};

TEST_F(SprintTest, AMeterOf4000SprintedFor1500AndRested500Reads3000) {
  ASSERT_EQ(BG_GetSprintTimeLeft(&ps, ps.commandTime), 4000);
  const auto sprint = UserCmdBuilder().move(127, 0).buttons(BUTTON_SPRINT);
  command(50, sprint);
  ASSERT_TRUE(ps.pmFlags & PMF_SPRINT);
  ASSERT_TRUE(BG_IsSprinting(&ps));
  const int32_t started = ps.sprintStartTime;
  EXPECT_EQ(ps.sprintBudget, 4000);
  while (ps.commandTime < started + 1400) command(50, sprint);
  // The sprint keeps going without the button; letting go of forward ends it.
  command(50, UserCmdBuilder().move(127, 0));
  ASSERT_TRUE(ps.pmFlags & PMF_SPRINT);
  command(50);
  ASSERT_FALSE(ps.pmFlags & PMF_SPRINT);
  EXPECT_EQ(ps.sprintEndTime - started, 1500);
  EXPECT_EQ(BG_GetSprintMeterAtEnd(&ps), 2500);
  for (int i = 0; i < 10; ++i) command(50);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps, ps.commandTime), 3000);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps, ps.commandTime + 5000), 4000) << "never above the limit";
}

TEST_F(SprintTest, ASprintNeedsMoreThan1000MsLeftAndFullForwardInput) {
  struct Case {
    const char* name;
    int32_t left;
    int8_t forward;
    uint32_t buttons;
    bool starts;
  };
  const Case cases[] = {
      {"1001 left", 1001, 127, BUTTON_SPRINT, true},
      {"1000 left", 1000, 127, BUTTON_SPRINT, false},
      {"forward 106", 4000, 106, BUTTON_SPRINT, true},
      {"forward 105", 4000, 105, BUTTON_SPRINT, false},
      {"no sprint button", 4000, 127, 0, false},
      {"aiming button", 4000, 127, BUTTON_SPRINT | BUTTON_ADS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    ps.weapon = RIFLE;
    // A finished sprint whose meter stands at c.left now.
    ps.sprintStartTime = 1000;
    ps.sprintEndTime = ps.commandTime;
    ps.sprintBudget = c.left + (ps.sprintEndTime - ps.sprintStartTime);
    pm.cmd = UserCmdBuilder().time(ps.commandTime).move(c.forward, 0).buttons(c.buttons);
    ASSERT_EQ(BG_GetSprintTimeLeft(&ps, ps.commandTime), c.left);
    EXPECT_EQ(PM_CanStartSprint(&pm), c.starts);
  }
}

TEST_F(SprintTest, ASprintStopsWhenItsBudgetRunsOutAndWaitsForTheButton) {
  const auto sprint = UserCmdBuilder().move(127, 0).buttons(BUTTON_SPRINT);
  ps.sprintStartTime = 1000;
  ps.sprintEndTime = ps.commandTime;
  ps.sprintBudget = 1200 + (ps.sprintEndTime - ps.sprintStartTime);  // 1200 left
  command(50, sprint);
  ASSERT_TRUE(ps.pmFlags & PMF_SPRINT);
  for (int i = 0; i < 30 && (ps.pmFlags & PMF_SPRINT); ++i) command(50, sprint);
  EXPECT_FALSE(ps.pmFlags & PMF_SPRINT);
  EXPECT_EQ(ps.sprintExhausted, 1u);
  EXPECT_EQ(ps.sprintButtonUpRequired, 1u);
  // The meter recovered through the first slice before the sprint took it.
  EXPECT_EQ(ps.sprintEndTime - ps.sprintStartTime, 1250);
  command(50, sprint);
  EXPECT_FALSE(ps.pmFlags & PMF_SPRINT) << "the button must come up first";
}

TEST_F(SprintTest, AChargeOf60UnitsLaunchesAt379AndLasts316Ms) {
  ps.pmFlags |= PMF_MELEE_CHARGE;
  ps.meleeChargeDist = 60;
  ps.meleeChargeEnt = static_cast<uint16_t>(ENTITYNUM_NONE);
  PM_MeleeChargeLaunch(&pm);
  EXPECT_NEAR(Vec2Length(ps.velocity), std::sqrt(2.0f * 1200.0f * 60.0f), 1e-3f);
  EXPECT_NEAR(Vec2Length(ps.velocity), 379.5f, 0.1f);
  EXPECT_NEAR(ps.velocity[0], 379.47f, 0.01f) << "along the view yaw 0";
  EXPECT_EQ(ps.meleeChargeTime, 316);
  ps.weaponHands[0].weaponDelay = 400;
  PM_MeleeChargeLaunch(&pm);
  EXPECT_EQ(ps.meleeChargeTime, 400) << "the weapon's delay when longer";

  // Its friction takes 1200 units/s a second off the horizontal speed.
  PmoveLocals pml = locals(50);
  ps.velocity[0] = 200.0f;
  ps.velocity[1] = 0.0f;
  PM_MeleeChargeFriction(&pm, &pml);
  EXPECT_NEAR(ps.velocity[0], 140.0f, 1e-3f);
}

TEST_F(SprintTest, AChargeThroughTheFrameRunsItsTimeAndClearsItself) {
  pm.cmd = UserCmdBuilder().time(ps.commandTime).meleeCharge(static_cast<uint16_t>(ENTITYNUM_NONE), 60);
  PmoveLocals pml = locals(50);
  PM_StartMeleeCharge(&pm, &pml);
  ASSERT_TRUE(ps.pmFlags & PMF_MELEE_CHARGE);
  EXPECT_EQ(ps.meleeChargeDist, 60);
  command(50);
  EXPECT_EQ(ps.meleeChargeTime, 316 - 50);
  EXPECT_GT(ps.velocity[0], 200.0f);
  for (int i = 0; i < 7; ++i) command(50);
  EXPECT_FALSE(ps.pmFlags & PMF_MELEE_CHARGE);
  EXPECT_EQ(ps.meleeChargeEnt, ENTITYNUM_NONE);
  EXPECT_EQ(ps.meleeChargeTime, 0);

  // Refused in the air, or without a target or distance.
  lift();
  PM_StartMeleeCharge(&pm, &pml);
  EXPECT_FALSE(ps.pmFlags & PMF_MELEE_CHARGE);
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  pm.cmd.meleeDistance = 0;
  PM_StartMeleeCharge(&pm, &pml);
  EXPECT_FALSE(ps.pmFlags & PMF_MELEE_CHARGE);
}

TEST_F(SprintTest, AChargeAtATargetSteersTowardItAtTheMostAllowedSpeed) {
  // A target 100 ahead and 100 to the left, reached in the weapon's 200 ms
  // delay: far faster than 150 units/s, so the steer gives 150 toward it.
  GameEntity* target = G_InitEntity(5);
  target->eType = ET_ACTOR;
  const float where[3] = {ps.origin[0] + 100.0f, ps.origin[1] + 100.0f, ps.origin[2]};
  std::memcpy(target->currentOrigin, where, sizeof(where));
  ps.weaponHands[0].weaponDelay = 200;
  ps.weaponHands[0].weaponTime = 300;
  pm.cmd = UserCmdBuilder().time(ps.commandTime).meleeCharge(5, 0);
  PmoveLocals pml = locals(50);
  PM_StartMeleeCharge(&pm, &pml);
  ASSERT_TRUE(ps.pmFlags & PMF_MELEE_CHARGE);
  EXPECT_NEAR(PM_MeleeChargeYaw(&pm), 45.0f, 1e-3f);
  PM_UpdateMeleeCharge(&pm, &pml);
  EXPECT_EQ(ps.meleeChargeTime, 300 - 50) << "timed by the weapon";
  EXPECT_NEAR(Vec2Length(ps.velocity), 150.0f, 1e-2f);
  EXPECT_NEAR(ps.velocity[0], ps.velocity[1], 1e-3f);
  EXPECT_GT(ps.velocity[0], 0.0f);

  // Within the ideal end distance of the target the charge's friction stops it.
  ps.origin[0] = where[0] - 0.5f;
  ps.origin[1] = where[1];
  ps.velocity[0] = 1.0f;
  ps.velocity[1] = 0.0f;
  PM_MeleeChargeFriction(&pm, &pml);
  EXPECT_EQ(ps.velocity[0], 0.0f);
}

// A player riding a moving entity charges only a target on the same
// entity; a player on the world charges a target on the world or on
// nothing. The target's ground entity comes from its side's entity record
// (the game entity on the server, the entity state on the client).
TEST_F(SprintTest, AChargedTargetMustStandOnTheEntityThePlayerRides) {
  constexpr int32_t TARGET = 5;
  constexpr uint16_t LIFT = 12;
  GameEntity* target = G_InitEntity(TARGET);
  target->eType = ET_ACTOR;
  ClientEntity* cent = CG_GetEntity(TARGET);
  cent->inUse = 1;
  cent->currentState.eType = ET_ACTOR;
  struct Case {
    int32_t playerOn;
    uint16_t targetOn;
    bool charges;
  };
  const Case cases[] = {
      {LIFT, LIFT, true},
      {LIFT, static_cast<uint16_t>(ENTITYNUM_WORLD), false},
      {LIFT, 13, false},
      {static_cast<int32_t>(ENTITYNUM_WORLD), static_cast<uint16_t>(ENTITYNUM_NONE), true},
      {static_cast<int32_t>(ENTITYNUM_WORLD), LIFT, false},
  };
  for (const uint8_t side : {PMOVE_HANDLER_SERVER, PMOVE_HANDLER_CLIENT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "row " << int(side) << " player on " << c.playerOn << " target on "
                                      << c.targetOn);
      pm.handler = side;
      ps.groundRefEntityNum = static_cast<int16_t>(c.playerOn);
      target->groundEntityNum = cent->currentState.groundEntityNum = c.targetOn;
      pm.cmd = UserCmdBuilder().time(ps.commandTime).meleeCharge(TARGET, 0);
      EXPECT_EQ(PM_CanStartMeleeCharge(&pm), c.charges);
    }
  }
  // A game entity stands on nothing until it moves.
  EXPECT_EQ(G_InitEntity(6)->groundEntityNum, ENTITYNUM_NONE);
}

class SwimTest : public MovementWorldTest {
 protected:
  void SetUp() override {
    MovementWorldTest::SetUp();
    ps.pmFlags |= PMF_SWIM;
  }
};

TEST_F(SwimTest, SwimmingIntoTheFloorAt30DegreesScalesTheVelocity) {
  // Looking 60 degrees down: the wish direction is 30 degrees off the
  // floor's inward normal.
  ps.origin[2] = 200.0f;
  lift();
  ps.viewAngles[0] = 60.0f;
  pm.cmd = UserCmdBuilder().move(127, 0);
  for (bool onFloor : {false, true}) {
    SCOPED_TRACE(onFloor ? "with a ground plane" : "in open water");
    Vec3Clear(ps.velocity);
    ps.origin[2] = 200.0f;
    PmoveLocals pml = locals(50);
    pml.groundPlane = onFloor ? 1 : 0;
    pml.groundTrace.normal[2] = 1.0f;
    PM_SwimMove(&pm, &pml);
    // 100 units/s^2 along the view for 50 ms.
    const float expected = 5.0f * (onFloor ? std::max(0.5f, 30.0f / 45.0f) : 1.0f);
    EXPECT_NEAR(Vec3Length(ps.velocity), expected, 1e-3f);
  }
}

TEST_F(SwimTest, AShellShockCutsTheSwimSpeedOnlyWhenItsShockFileSaysSo) {
  // 60 units/s forward plus 5 from the stroke: under the swim speed of 80,
  // above the shocked limit of 80 * 0.4.
  for (bool slows : {true, false}) {
    SCOPED_TRACE(slows ? "bg_shock_movement on" : "bg_shock_movement off");
    Dvar_SetBoolByName("bg_shock_movement", slows);
    BG_SetShockParamsFromDvars(BG_GetShockParams(1));
    ps.shockIndex = 1;
    ps.pmFlags |= PMF_SHELLSHOCK;
    ps.origin[2] = 200.0f;
    lift();
    ps.viewAngles[0] = 0.0f;
    Vec3Clear(ps.velocity);
    ps.velocity[0] = 60.0f;
    pm.cmd = UserCmdBuilder().move(127, 0);
    PmoveLocals pml = locals(50);
    PM_SwimMove(&pm, &pml);
    if (slows) {
      EXPECT_LE(Vec3Length(ps.velocity), 80.0f * 0.4f + 1e-3f);
    } else {
      EXPECT_NEAR(Vec3Length(ps.velocity), 65.0f, 1e-3f);
    }
  }
  *BG_GetShockParams(1) = ShockParams{};
}

TEST_F(SwimTest, ASwimmerRisesNoHigherThan6BelowTheSurface) {
  Dvar_SetBoolByName("player_swimWaterSurfaceEnabled", true);
  Dvar_SetFloatByName("player_swimWaterSurface", 100.0f);
  ps.origin[2] = 80.0f;
  lift();
  for (int i = 0; i < 10; ++i) command(50, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_FLOAT_EQ(ps.origin[2], 94.0f);
}

TEST_F(SwimTest, ASwimmerAlongTheFloorStepsUpAStep) {
  standOn(LANE_STEP_18, MOVEMENT_FEATURE_X - 20.0f);
  ps.pmFlags |= PMF_SWIM;
  for (int i = 0; i < 20; ++i) command(50, UserCmdBuilder().move(127, 0));
  EXPECT_GT(ps.origin[0], MOVEMENT_FEATURE_X + 10.0f) << "past the step's edge";
  EXPECT_NEAR(ps.origin[2], MOVEMENT_STEP_18 + MOVEMENT_REST_Z, 0.5f) << "on top of it";
}

TEST_F(SwimTest, WithoutInputTheWaterSlowsBothWays) {
  ps.origin[2] = 200.0f;
  lift();
  ps.velocity[0] = 60.0f;
  ps.velocity[2] = 80.0f;
  PmoveLocals pml = locals(50);
  PM_SwimFriction(&pm, &pml);
  const float speed = 100.0f;
  EXPECT_NEAR(ps.velocity[0], 60.0f * (speed - 1.5f) / speed, 1e-4f);
  EXPECT_NEAR(ps.velocity[2], 80.0f * (speed - 2.0f) / speed, 1e-4f);
}

}  // namespace
