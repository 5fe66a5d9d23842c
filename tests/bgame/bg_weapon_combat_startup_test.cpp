// The weapon spread, kick and bullet queries in the engine as its own
// start-up leaves it: the server game's start registered its bullet dvar
// and the shared dvars the queries read, and the console changes them.
#include <gtest/gtest.h>

#include "bgame/bg_dvars.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_spread.h"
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

TEST(WeaponCombatStartup, TheGamesStartRegistersTheDvarsTheWeaponQueriesRead) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  const dvar* penetration = Dvar_FindVar("g_disableBulletPenetration");
  ASSERT_NE(penetration, nullptr);
  EXPECT_EQ(penetration->type, DVAR_TYPE_BOOL);
  EXPECT_FALSE(penetration->current.enabled);

  // A bullet weapon of the table penetrates until the console turns it off.
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_PENETRATE_TYPE, 1);
  const uint32_t gun = 1;
  EXPECT_TRUE(BG_WeaponCanPenetrate(gun, false));
  Cmd_ExecuteSingleCommand(0, 0, "set g_disableBulletPenetration 1");
  EXPECT_FALSE(BG_WeaponCanPenetrate(gun, false));

  // The melee and spread dvars are the registered ones.
  Cmd_ExecuteSingleCommand(0, 0, "set player_meleeRange 80");
  EXPECT_EQ(BG_GetMeleeRange(ENTITYNUM_NONE, gun, false), 80.0f);
  Cmd_ExecuteSingleCommand(0, 0, "set perk_weapSpreadMultiplier 0.25");
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_HIP_SPREAD_STAND_MIN, 4.0f);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_HIP_SPREAD_STAND_MAX, 8.0f);
  PlayerState ps{};
  ps.viewHeightCurrent = 60.0f;
  ps.weapon = gun;
  BG_SetPerk(&ps, PERK_SPREAD);
  float min = 0.0f, max = 0.0f;
  BG_GetSpreadForWeapon(&ps, gun, &min, &max);
  EXPECT_FLOAT_EQ(min, 1.0f);
  EXPECT_FLOAT_EQ(max, 2.0f);

  BgTest_ResetWeapons();
  ShimClock_UninstallVirtual();
}

}  // namespace
