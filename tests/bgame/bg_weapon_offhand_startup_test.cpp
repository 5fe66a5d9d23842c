// Offhand weapons in the engine as its own start-up leaves it: the weapon
// pass the movement frame runs takes an offhand press, throws the grenade
// and takes its round.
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

TEST(WeaponOffhandStartup, AnOffhandPressThrowsTheGrenadeThroughTheInstalledPass) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  // Checks that start-up filled the offhand step before the pass runs, so an empty hook ends the
  // test here instead of showing up later as a throw that did not happen.
  ASSERT_NE(BG_GetWeaponStateHooks().steps[WSTEP_OFFHAND], nullptr);

  // Weapon 1: a grenade offhand; nothing is current.
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_GRENADE);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_OFFHAND_CLASS, 1);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 4);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_FUSE_TIME, 3000);
  BgTest_SetWeaponIntField(1, 1656, 100);  // prepare
  BgTest_SetWeaponIntField(1, 1640, 200);  // throw
  BgTest_SetWeaponIntField(1, 1624, 50);   // its action point
  PlayerState ps{};
  ps.heldWeapons[0] = 1;
  ps.offhandPrimary = 1;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  // Two rounds go in so that a single throw can be told from an emptied clip: 2 - 1 leaves the 1
  // expected at the end.
  BG_SetClipAmmoForWeapon(&ps, 1, false, 2, 0);
  Pmove pm{};
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.buttons = BUTTON_OFFHAND_PRIMARY;
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;

  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_OFFHAND_PREPARE) << "with empty hands the offhand comes up at once";
  EXPECT_EQ(ps.events[0].event, EV_SWITCH_OFFHAND);
  bool used = false;
  // Carrying the command over lets the pass see the next one as a release of the button.
  pm.oldcmd = pm.cmd;
  pm.cmd.buttons = 0;
  // Ten 50 ms commands with the button up cover 500 ms, more than the 100 ms prepare plus the 200
  // ms throw, whose action point lies 50 ms in.
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t before = ps.eventSequence;
    PM_Weapon(&pm, &pml);
    pm.oldcmd = pm.cmd;
    // The index is masked to four entries, so the events are read after each command, before later
    // ones can overwrite them.
    for (int32_t seq = before; seq < ps.eventSequence; ++seq) used = used || ps.events[seq & 3].event == EV_USE_OFFHAND;
  }
  EXPECT_TRUE(used);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps, 1, false, 0), 1);

  BgTest_ResetWeapons();
  ShimClock_UninstallVirtual();
}

}  // namespace
