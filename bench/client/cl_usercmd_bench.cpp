// The build of one user command from held keys and a moving mouse, with a
// player state in a vehicle seat and both guns in the hands, so that every
// reader of the state (buttons, stance keys, movement, mouse steering) runs.
// Run a Release build: ./q7_client_usercmd_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include "bgame/bg_player_state.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_input_buttons.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void setUp() {
  static const bool once = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    Dvar_SetBoolByName("sv_running", true);
    Dvar_RegisterBool("cl_freelook", true, 0);
    Dvar_RegisterBool("cl_accessibilityAkimboEnabled", true, 64);
    CL_StandInReset();
    CL_ClearClientActive(0);
    IN_ResetButtons(0);
    PlayerState ps{};
    ps.eFlags = EF_VEHICLE_SEAT;
    ps.otherFlags = POF_MOUSE_STEERS_VEHICLE;
    ps.dualWieldActive = 1;
    CL_SetPlayerState(0, &ps);
    IN_KeyDown(IN_GetButton(0, KB_FORWARD), 'w', 0);
    IN_KeyDown(IN_GetButton(0, KB_ATTACK_AKIMBO), 'f', 0);
    return true;
  }();
  (void)once;
}

void BM_CreateCmd(benchmark::State& state) {
  setUp();
  CL_SetCommandFrameTime(0, 16);
  int32_t dx = 1;
  uint32_t now = 0;
  for (auto _ : state) {
    IN_SetFrameTiming(16, now += 16);
    CL_MouseEvent(0, 0, dx, -dx);
    dx = -dx;
    UserCmd cmd;
    CL_CreateCmd(&cmd, 0);
    benchmark::DoNotOptimize(cmd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateCmd);

}  // namespace

BENCHMARK_MAIN();
