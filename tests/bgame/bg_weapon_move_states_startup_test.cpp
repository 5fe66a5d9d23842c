// The movement-driven and melee weapon states in the engine as its own
// start-up leaves it: the game's start has put the modules into the state
// machine, and the console's melee dvar changes how a swing ends.
#include <gtest/gtest.h>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_states.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "weapon_def_builder.h"
#include "q7sp/test_engine.h"

namespace {

// Plays a sprint and a forced alternate melee on weapon 1 in a fully started engine, to show that
// start-up itself installed the weapon modules. This helper runs one weapon pass, keeping clock
// and last command in statics so that presses and times carry over between calls. The engine must
// be started before weapon fields are written or a pass is run.
void pass(PlayerState* ps, uint32_t buttons, int32_t msec) {
  static int32_t time = 1000;
  static UserCmd last{};
  Pmove pm{};
  pm.ps = ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.oldcmd = last;
  pm.cmd.buttons = buttons;
  pm.cmd.weapon = ps->weapon;
  pm.cmd.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
  time += msec;
  pm.cmd.serverTime = time;
  PmoveLocals pml{};
  pml.msec = msec;
  pml.frametime = static_cast<float>(msec) * 0.001f;
  PM_Weapon(&pm, &pml);
  last = pm.cmd;
}

TEST(MoveWeaponStatesStartup, TheSprintPoseAndTheMeleeRunThroughTheStartedEngine) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  // These checks come before any pass, so a missing module stops the test here instead of showing
  // up as a wrong state later.
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  ASSERT_NE(hooks.steps[WSTEP_SPRINT], nullptr);
  ASSERT_NE(hooks.steps[WSTEP_MELEE], nullptr);
  ASSERT_NE(hooks.finish[WS_MELEE], nullptr);

  BgTest_SetWeaponIntField(1, 1772, 300);  // sprint in
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_MELEE_DAMAGE, 100);
  BgTest_SetWeaponIntField(1, 1668, 100);  // melee swing
  BgTest_SetWeaponIntField(1, 1752, 150);  // quick raise
  PlayerState ps{};
  ps.weapon = 1;
  ps.heldWeapons[0] = 1;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.viewHeightTarget = 60;
  ps.pmFlags = PMF_SPRINT;
  pass(&ps, 0, 50);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_SPRINT_RAISE);
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 300);
  EXPECT_EQ(ps.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, WANIM_SPRINT_IN);

  ps.pmFlags = 0;
  // Drops the sprint pose together with its 300 ms, so the melee press meets a ready hand.
  ps.weaponHands[0] = WeaponHandState{};
  // Goes through the console's command path rather than setting the dvar directly.
  Cmd_ExecuteSingleCommand(0, 0, "set player_meleeForceAlternate 1");
  const int32_t before = ps.eventSequence;
  pass(&ps, BUTTON_MELEE, 50);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_MELEE);
  ASSERT_EQ(ps.eventSequence, before + 1);
  EXPECT_EQ(ps.events[before & (PS_EVENT_COUNT - 1)].event, EV_FIRE_MELEE_SWIPE);
  // The swing was set to 100 ms by the first pass, so one pass of 100 ends it and the quick raise
  // starts with its full 150.
  pass(&ps, BUTTON_MELEE, 100);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_MELEE_RECOVER) << "the console's forced alternate melee";
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 150);

  BgTest_ResetWeapons();
  ShimClock_UninstallVirtual();
}

}  // namespace
