// The HUD frame with every step on: the HUD shown, the player in play with
// two user commands of input, a fade, a blur and slow motion running, a
// cinematic playing, a flash element forced each frame, the HUD menus'
// fades and a splash slot to walk; the later HUD parts are still their
// recorders (recording off). Goal: under 50 us a frame.
// Run a Release build: ./cgame_hud_frame_bench
#include <benchmark/benchmark.h>

#include <cstring>

#include "bgame/bg_player_state.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud.h"
#include "core/calllog.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "localchan/lchan.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

int32_t g_fills = 0;
UserCmd g_cmds[2];

const CgHudUiHooks UI = {
    .luiFrame = [](int32_t, int32_t) {},
    .flashEvent = [](int32_t, int32_t, bool) {},
    .paintMenus = [](int32_t) {},
    .finishMenuFrame = [](int32_t) {},
    .showMenu = [](int32_t, const char*) {},
    .hideMenu = [](int32_t, const char*) {},
    .closeMenu = [](int32_t, const char*) {},
    .menuOpenAndVisible = [](int32_t, const char*) { return false; },
    .fillRectPhysical = [](float, float, float, float, const float*) { ++g_fills; },
    .closeHud = [](int32_t) {},
};
const CgHudShellHooks SHELL = {
    .coopActive = [](int32_t) { return false; },
};
const CgCinematicHooks CINEMATIC = {
    .stopPlayback = [] {},
    .isPlaying = [] { return true; },
    .currentFrame = [] { return 0u; },
    .startQueued = [] { return false; },
    .isFinished = [] { return false; },
    .isPending = [] { return false; },
    .drawFullscreen = [] {},
    .drawLetterbox = [](float) {},
};
void BM_Draw2D(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
  ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  CG_RegisterDvars();
  Dvar_SetBool(Dvar_RegisterBool("lui_pausemenu", false, 0), false);
  CallLog_Enable(false);
  CG_SetHudUiHooks(&UI);
  CG_SetHudShellHooks(&SHELL);
  CG_SetCinematicHooks(&CINEMATIC);
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->time = 100000;
  std::memset(&cgs->predictedPlayerState, 0, sizeof(cgs->predictedPlayerState));
  g_cmds[1].buttons = 0x1 | 0x100 | 0x4000;
  g_cmds[1].forwardMove = 100;
  // Ten commands in the local channel, the last two g_cmds.
  LChan_ClearUserCmds(0);
  for (int32_t n = 1; n <= 10; ++n) LChan_QueueUserCmd(0, g_cmds[n == 10 ? 1 : 0]);
  CG_ResetHudFrameState(0);
  CG_ResetMenuState(0);
  CgMenuState* menus = CG_GetMenuState(0);
  menus->splashes[0] = CgSplash{1, cgs->time, 1 << 30, 0};
  CG_StartScreenFade(0, 128, cgs->time, 1 << 30);
  CG_StartScreenBlur(0, 1 << 30, 2.0f, 0, 1);
  CG_StartSlowMotion(0, 1 << 30, 1.0f, 1.0f);
  for (auto _ : state) {
    CG_ForceFlashElement(0, CG_FLASH_AMMO);
    CG_Draw2D(0);
    benchmark::ClobberMemory();
  }
  state.counters["fade_fills"] = g_fills;
  LChan_ClearUserCmds(0);
  CG_SetHudShellHooks(nullptr);
  CG_SetCinematicHooks(nullptr);
  CG_SetHudUiHooks(nullptr);
  CG_ResetHudFrameState(0);
  CG_ResetMenuState(0);
  Com_SetUiTimeScale(1.0f);
}
BENCHMARK(BM_Draw2D)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
