// Switching and reloading in the engine as its own start-up leaves it: the
// game's start installs the modules' hooks, and a weapon selected by the
// command is put away and the new one raised, then reloaded, through the
// weapon pass.
#include <gtest/gtest.h>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_states.h"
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

TEST(WeaponSwitchStartup, TheGamesStartInstallsSwitchAndReloadAndTheyRunInThePass) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  EXPECT_NE(hooks.steps[WSTEP_SWITCH], nullptr);
  EXPECT_NE(hooks.steps[WSTEP_RELOAD], nullptr);
  EXPECT_NE(hooks.steps[WSTEP_VIEWMODEL_CHECK], nullptr);
  EXPECT_NE(hooks.finish[WS_DROPPING], nullptr);
  EXPECT_NE(hooks.beginReload, nullptr);

  for (uint32_t index : {1u, 2u}) {
    BgTest_SetWeaponIntField(index, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponIntField(index, WEAPON_FIELD_CLIP_SIZE, 10);
    BgTest_SetWeaponIntField(index, 1732, 100);  // drop
    BgTest_SetWeaponIntField(index, 1756, 200);  // first raise
    BgTest_SetWeaponIntField(index, 1676, 300);  // reload
  }
  PlayerState ps{};
  ps.weapon = 1;
  ps.heldWeapons[0] = 1;
  ps.heldWeapons[1] = 2;
  ps.heldWeaponStates[0].raisedBefore = 1;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  BG_SetClipAmmoForWeapon(&ps, 1, false, 10, 0);
  BG_SetClipAmmoForWeapon(&ps, 2, false, 4, 0);
  BG_SetAmmoForWeapon(&ps, 2, false, 20);
  Pmove pm{};
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.weapon = 2;
  pm.cmd.serverTime = 1000;  // past the script hold's end time of 0
  PmoveLocals pml{};
  pml.msec = 100;
  pml.frametime = 0.1f;

  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_DROPPING);
  EXPECT_EQ(ps.events[1].event, EV_PUTAWAY_WEAPON);
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weapon, 2u);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_RAISING);
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 200);
  EXPECT_EQ(ps.events[2].event, EV_FIRST_RAISE_WEAPON);
  PM_Weapon(&pm, &pml);
  PM_Weapon(&pm, &pml);
  pm.cmd.buttons = BUTTON_RELOAD;
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_RELOADING);
  pm.cmd.buttons = 0;
  for (int32_t i = 0; i < 3; ++i) PM_Weapon(&pm, &pml);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps, 2, false, 0), 10);

  BgTest_ResetWeapons();
  ShimClock_UninstallVirtual();
}

}  // namespace
