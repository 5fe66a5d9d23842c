// The mech suit's answers to the movement code: friction by how the stick
// pushes along the motion, the bob, the stop speed, accelerations, the
// jump, and the normal answers outside the suit.
#include <gtest/gtest.h>

#include "bgame/bg_ground.h"
#include "bgame/bg_landing.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame_test_env.h"
#include "core/dvars/dvar.h"
#include "game/g_mech.h"

namespace {

// Runs the movement code's suit hooks on one hand-built player, without a map or a full movement
// frame. Each test sets PMF_MECH, the speed, the stick or the weapon state directly in ps and pm,
// calls a single hook or movement step, and reads the result back from the same structs. State
// carries over between the steps of a test, so each step must first reset what the one before it
// changed.
class MechTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps.bobSpeedScale = 1.0f;
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    pml = PmoveLocals{};
    // msec and frametime give the same slice in two units and must be changed together; the
    // friction figures below rest on 0.05 s.
    pml.msec = 50;
    pml.frametime = 0.05f;
    pml.walking = 1;
    // The axes of a view at yaw 0, written by hand: forward is +x and right is -y. A positive
    // forwardMove therefore pushes along the +x velocity the tests use, and a negative one
    // straight against it.
    pml.forward[0] = 1.0f;
    pml.right[1] = -1.0f;
  }
  // The speed left after one friction slice at 200 units/s along +x.
  float afterFriction(int8_t forward) {
    // PM_Friction changes the velocity in place, so it is set again on every call; otherwise each
    // case would start from the speed the last one left.
    ps.velocity[0] = 200.0f;
    ps.velocity[1] = ps.velocity[2] = 0.0f;
    pm.cmd.forwardMove = forward;
    PM_Friction(&pm, &pml);
    return ps.velocity[0];
  }

  PlayerState ps;
  Pmove pm;
  PmoveLocals pml;
};

TEST_F(MechTest, TheSuitsFrictionFollowsTheStickAlongTheMotion) {
  struct Case {
    const char* name;
    bool suit;
    int8_t forward;
    float friction;
  };
  // control 200 over 0.05 s: the drop is friction x 10.
  const Case cases[] = {
      {"outside: the normal friction", false, 127, 5.5f},
      {"pushing along the motion: mechFriction", true, 127, 1.0f},
      {"pushing against it: mechStopFriction", true, -127, 5.0f},
      {"no push: mechStopFriction", true, 0, 5.0f},
      {"half a push: between", true, 64, (1.0f - 64.0f / 127.0f) * 5.0f + 64.0f / 127.0f * 1.0f},
  };
  // For the half push, 64 / 127 is about 0.504, so the friction is 0.496 x 5 + 0.504 x 1 = 2.98
  // and the speed falls from 200 to about 170.2. The full push leaves 190, no push 150, and the
  // normal friction 145.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps.pmFlags = c.suit ? PMF_MECH : 0;
    EXPECT_NEAR(afterFriction(c.forward), 200.0f - c.friction * 10.0f, 1e-3f);
  }
  // Crouched in the suit the crouch pair applies; a damaged suit's sprint
  // scales the push.
  ps.pmFlags = PMF_MECH;
  ps.viewHeightTarget = PM_MechCrouchViewHeight(&ps);
  EXPECT_NEAR(afterFriction(127), 200.0f - 3.0f * 10.0f, 1e-3f);
  // Back to the standing height, so that the standing pair 5 and 1 applies again. With the push
  // halved, the friction is 0.5 x 5 + 0.5 x 1 = 3, which happens to equal the crouched result of
  // 170.
  ps.viewHeightTarget = 90;
  ps.pmFlags = PMF_MECH | PMF_SPRINT;
  Dvar_SetIntByName("mechDamageState", 1);
  Dvar_SetFloatByName("mechDamageSprintModifier", 0.5f);
  EXPECT_NEAR(afterFriction(127), 200.0f - (0.5f * 5.0f + 0.5f * 1.0f) * 10.0f, 1e-3f);
}

TEST_F(MechTest, TheSuitStopsOutrightBelow04) {
  pml.walking = 0;  // in the air: no friction drop, only the stop speed
  ps.pmFlags = PMF_MECH;
  ps.velocity[0] = 0.5f;
  PM_Friction(&pm, &pml);
  EXPECT_GT(ps.velocity[0], 0.0f) << "0.5 is above the suit's stop speed";
  // The same 0.5 is under the normal stop speed of 1, so outside the suit the velocity becomes
  // exactly zero.
  ps.pmFlags = 0;
  ps.velocity[0] = 0.5f;
  PM_Friction(&pm, &pml);
  EXPECT_EQ(ps.velocity[0], 0.0f);
}

TEST_F(MechTest, StandingStillResetsTheBobCycleAndAimingScalesTheBob) {
  ps.pmFlags = PMF_MECH;
  ps.bobCycle = 1234;
  PM_UpdateFootsteps(&pm, &pml);
  EXPECT_EQ(ps.bobCycle, 0);

  // Walking forward at 100: the bob advances; aimed, in the suit, by 0.6.
  auto advance = [&](float aim) {
    ps.adsFraction = aim;
    // Starting from 0 makes the returned cycle the advance of this one slice. The suit flag is
    // left to the caller, which lets the same lambda serve both sides of the comparison.
    ps.bobCycle = 0;
    ps.velocity[0] = 100.0f;
    pm.cmd.forwardMove = 127;
    PM_UpdateFootsteps(&pm, &pml);
    return ps.bobCycle;
  };
  const int32_t hip = advance(0.0f);
  const int32_t aimed = advance(0.5f);
  // The cycle is an integer, so the scaled value is compared within 1. An advance above 100 keeps
  // that tolerance far smaller than the 40 percent the aim takes off.
  ASSERT_GT(hip, 100);
  EXPECT_NEAR(static_cast<float>(aimed), static_cast<float>(hip) * 0.6f, 1.0f);
  ps.pmFlags = 0;
  EXPECT_EQ(advance(0.5f), hip) << "outside the suit the aim does not scale the bob";
}

TEST_F(MechTest, OutsideTheSuitEveryHookAnswersTheNormalValue) {
  EXPECT_EQ(PM_MechStandViewHeight(&ps), 60);
  EXPECT_EQ(PM_MechCrouchViewHeight(&ps), 40);
  EXPECT_EQ(PM_MechProneViewHeight(&ps), 11);
  EXPECT_EQ(PM_MechStopSpeed(&ps), 1.0f);
  // One value goes through both acceleration hooks; 9 is neither hook's own answer, so a write by
  // either would show.
  float accel = 9.0f;
  PM_MechAcceleration(&ps, &accel);
  PM_MechAirAcceleration(&ps, &accel);
  EXPECT_EQ(accel, 9.0f);
  float velocity[3] = {100.0f, 50.0f, 10.0f};
  PM_MechJumpVelocity(&ps, velocity);
  EXPECT_EQ(velocity[0], 100.0f);
  EXPECT_EQ(velocity[2], 10.0f);
  // Seeded with 7 to show that a hook answering false also leaves its output alone.
  uint32_t weapon = 7;
  EXPECT_FALSE(PM_MechViewWeapon(&ps, &weapon));
  EXPECT_EQ(weapon, 7u);
  EXPECT_TRUE(PM_MechOffhandButton(&pm));
  EXPECT_TRUE(PM_MechOffhandAllowed(&ps, false));
  EXPECT_FALSE(PM_MechStartOffhand(&pm));
  bool unlimited = false;
  PM_MechSprintUnlimited(&ps, &unlimited);
  EXPECT_FALSE(unlimited);
  EXPECT_TRUE(G_MechCanSelfDamage(&ps));
}

TEST_F(MechTest, InTheSuitTheHooksAnswerTheSuitsValues) {
  ps.pmFlags = PMF_MECH;
  EXPECT_EQ(PM_MechStandViewHeight(&ps), 90);
  EXPECT_EQ(PM_MechCrouchViewHeight(&ps), 80);
  EXPECT_EQ(PM_MechProneViewHeight(&ps), 70);
  float accel = 9.0f;
  PM_MechAcceleration(&ps, &accel);
  EXPECT_EQ(accel, 5.0f);
  float velocity[3] = {100.0f, 50.0f, 10.0f};
  PM_MechJumpVelocity(&ps, velocity);
  // The horizontal parts are scaled by 0.4 (100 to 40, 50 to 20), while the vertical part comes
  // out at 250 whatever share of the old 10 that is.
  EXPECT_FLOAT_EQ(velocity[0], 40.0f);
  EXPECT_FLOAT_EQ(velocity[1], 20.0f);
  EXPECT_EQ(velocity[2], 250.0f);
  PM_MechMoveSpeed(&ps);
  EXPECT_EQ(ps.speed, 450);
  ps.weapon = 5;
  uint32_t weapon = 0;
  EXPECT_TRUE(PM_MechViewWeapon(&ps, &weapon));
  EXPECT_EQ(weapon, 5u);
  // Offhands start only from ready or 6 and above, melee excepted.
  struct StateCase {
    uint32_t state;
    bool allowed;
  };
  for (const StateCase& c : {StateCase{WS_READY, true}, StateCase{WS_RAISING, false}, StateCase{WS_FIRING, true},
                             StateCase{WS_MELEE, false}, StateCase{WS_SPRINT_LOOP, true}}) {
    ps.weaponHands[0].weaponState = c.state;
    EXPECT_EQ(PM_MechOffhandAllowed(&ps, false), c.allowed) << c.state;
  }
  ps.offhandPrimary = 11;
  ps.offhandSecondary = 12;
  int32_t slot = 0;
  pm.cmd.buttons = BUTTON_OFFHAND_SECONDARY;
  EXPECT_TRUE(PM_MechOffhandSelect(&pm, &slot, &weapon));
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(weapon, 12u);
  // With both buttons down the primary wins: slot 1, not 2.
  pm.cmd.buttons = BUTTON_OFFHAND_PRIMARY | BUTTON_OFFHAND_SECONDARY;
  EXPECT_TRUE(PM_MechOffhandSelect(&pm, &slot, &weapon));
  EXPECT_EQ(slot, 1);
  ps.weaponHands[0].weaponState = WS_OFFHAND_PREPARE;
  // The toggle bit is no part of the animation's number: 18 with the bit set still counts as not
  // busy, while 19 in the same weapon state does.
  ps.weaponHands[0].weaponAnim = 18 | WEAPON_ANIM_TOGGLE;
  EXPECT_FALSE(PM_MechWeaponBusy(&ps, 0));
  ps.weaponHands[0].weaponAnim = 19;
  EXPECT_TRUE(PM_MechWeaponBusy(&ps, 0));
  EXPECT_TRUE(PM_MechStartOffhand(&pm));
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_READY);
  EXPECT_EQ(ps.weaponHands[0].weaponAnim & 1u, 1u);
  EXPECT_FALSE(G_MechCanSelfDamage(&ps));
  // The suit alone does not block self damage; with this dvar off, a player still in the suit can
  // be hurt again.
  Dvar_SetBoolByName("mechStopSelfDamage", false);
  EXPECT_TRUE(G_MechCanSelfDamage(&ps));
}

// Firing in the suit points the barrel-spin slot at the scripted view-model
// animation mechBarrelSpinAnim names; outside the suit the slot is left.
TEST_F(MechTest, FiringInTheSuitPointsTheBarrelSpinSlotAtItsAnimation) {
  Dvar_SetBool(bg_dvars.use_new_sva_system, true);
  // Static storage keeps the animations and their names valid for as long as the registry may
  // refer to them.
  static uint8_t blend[8] = {};
  static XAnim door{}, spin{};
  door.name = "vm_door";
  spin.name = "playermech_barrel_spin";
  door.scriptedViewmodel = spin.scriptedViewmodel = blend;
  // Registration order matters: the slot takes a number counted from 1, so the second animation
  // registered is the 2 expected below, and 0 means that no registered name matched.
  BG_RegisterScriptedAnimParts(&door);
  BG_RegisterScriptedAnimParts(&spin);
  // 9 matches neither registered animation, so it survives only if the slot is not written.
  ps.barrelSpinAnim = 9;
  PM_Weapon_StartFiring(&ps, false, 0, 0);
  EXPECT_EQ(ps.barrelSpinAnim, 9) << "outside the suit";
  ps.pmFlags = PMF_MECH;
  PM_Weapon_StartFiring(&ps, false, 0, 0);
  EXPECT_EQ(ps.barrelSpinAnim, 2);
  Dvar_SetString(mech_dvars.mechBarrelSpinAnim, "no_such_anim");
  PM_MechSetBarrelSpinAnim(&ps);
  EXPECT_EQ(ps.barrelSpinAnim, 0);
  // Empties the registry shared by the tests; entries left behind would shift the numbers of
  // animations registered later.
  BG_ResetScriptedViewmodelAnims();
}

}  // namespace
