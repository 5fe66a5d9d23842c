// Aiming and placement in the engine as its own start-up leaves it: the
// sentry placement dvars are registered with the shared ones, the aiming
// steps are in the weapon pass, and the console's turret_adsTime paces a
// mounted player's aim.
#include <gtest/gtest.h>

#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_states.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

TEST(PlacementStartup, TheDvarsAndTheAimingStepsAreInPlace) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  const dvar* dist = Dvar_FindVar("sentry_placement_trace_dist");
  ASSERT_NE(dist, nullptr);
  EXPECT_EQ(dist->current.value, 42.0f);
  const dvar* offset = Dvar_FindVar("sentry_placement_feet_offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->current.vector[1], 20.0f);
  ASSERT_NE(Dvar_FindVar("sentry_placement_trace_parallel"), nullptr);
  EXPECT_NE(BG_GetWeaponStateHooks().steps[WSTEP_ADS_FRACTION], nullptr);

  Cmd_ExecuteSingleCommand(0, 0, "set turret_adsTime 500");
  PlayerState ps{};
  ps.eFlags = 0x1000;  // on a turret
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  Pmove pm{};
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.buttons = BUTTON_ADS;
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;
  PM_Weapon_UpdateAdsFlag(&pm);
  PM_Weapon(&pm, &pml);
  EXPECT_TRUE(ps.pmFlags & PMF_ADS);
  EXPECT_NEAR(ps.adsFraction, 0.1f, 1e-6f);

  ShimClock_UninstallVirtual();
}

}  // namespace
