// The weapon state machine in the engine as its own start-up leaves it: the
// perk dvars it reads are the registered ones, which the console changes,
// and a held weapon fires through the pass.
#include <gtest/gtest.h>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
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

TEST(WeaponStatesStartup, AHeldWeaponFiresAndTheConsoleSetsTheFireRatePerk) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  ASSERT_NE(Dvar_FindVar("perk_weapRateMultiplier"), nullptr);

  BgTest_SetWeaponIntField(1, 1640, 500);  // fire time
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_AMMO_PER_SHOT, 1);
  PlayerState ps{};
  ps.weapon = 1;
  ps.heldWeapons[0] = 1;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  BG_SetClipAmmoForWeapon(&ps, 1, false, 10, 0);
  BG_SetPerk(&ps, 2);
  Pmove pm{};
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.buttons = BUTTON_ATTACK;
  pm.cmd.weapon = 1;
  // A command after the script hold's end time (0): no hold pose.
  pm.cmd.serverTime = 1000;
  PmoveLocals pml{};
  pml.msec = 1;
  pml.frametime = 0.001f;

  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.events[0].event, EV_FIRE_WEAPON);
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 500);
  pml.msec = 3;
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 500 - 4) << "the default multiplier 0.75: 3 ms count as 4";
  Cmd_ExecuteSingleCommand(0, 0, "set perk_weapRateMultiplier 0");
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.eventSequence, 2) << "the firing state ran out at once and the next shot fired";
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps, 1, false, 0), 8);

  BgTest_ResetWeapons();
  ShimClock_UninstallVirtual();
}

}  // namespace
