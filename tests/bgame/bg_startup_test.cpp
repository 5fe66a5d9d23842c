// The shared game code as the engine's own start-up leaves it: the server
// and client game starts registered the shared dvars (the console sets
// them) and installed both handler rows, through which movement traces.
#include <gtest/gtest.h>

#include "bgame/bg_dvars.h"
#include "bgame/bg_pmove.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"

namespace {

TEST(BgameStartup, TheGameStartsRegisterTheSharedDvarsAndInstallTheHandlerRows) {
  TestInstallFolder install;
  TestConsoleInput console;
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParseSessions();
  Dvar_Init();
  // As the entry does: the recommended settings are chosen for the machine.
  Sys_DetectHardware();
  static char cmdLine[] = "";
  Com_Init(cmdLine);
  ASSERT_TRUE(Com_IsInitDone());

  for (const char* name : {"bg_viewKickScale", "player_moveThreshhold", "bg_shock_movement", "jump_height",
                           "slide_enable", "mechProneeight", "mantle_over_dist_16", "riotshield_deployed_health",
                           "perk_footstepVolumeSelectiveHearingMin", "slide_move_callback_ignore_collision"})
    EXPECT_NE(Dvar_FindVar(name), nullptr) << name;
  EXPECT_EQ(bg_dvars.g_gravity, Dvar_FindVar("g_gravity"));

  // The console sets them like any other dvar.
  Cmd_ExecuteSingleCommand(0, 0, "player_view_pitch_up 70");
  EXPECT_EQ(bg_dvars.player_view_pitch_up->current.value, 70.0f);
  Cmd_ExecuteSingleCommand(0, 0, "set hudOutlineDuringADS 1");
  EXPECT_TRUE(bg_dvars.hudOutlineDuringADS->current.enabled);

  const float start[3] = {0.0f, 0.0f, 64.0f}, end[3] = {0.0f, 0.0f, -64.0f};
  const bounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
  for (uint8_t row : {PMOVE_HANDLER_CLIENT, PMOVE_HANDLER_SERVER, PMOVE_HANDLER_TRACE_ONLY}) {
    TraceResult r;
    BG_GetPmoveHandler(row)->trace(&r, start, end, &shape, 0, 1, nullptr);
    EXPECT_EQ(r.fraction, 1.0f) << "no map: nothing in the way (row " << int(row) << ")";
  }
  ShimClock_UninstallVirtual();
}

}  // namespace
