// The hud elements' three passes over a full table of 256 elements of
// mixed kinds (labelled values, texts, timers, materials, clocks, world
// texts and pinned waypoints, a tenth of them in each of the foreground and
// low-res background passes), the 2D commands written into a frame of the
// bench's own and emptied each pass. Goal: under 150 us for the three.
// Run a Release build: ./cgame_hudelem_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "cgame/cg_dvars.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "ui/ui_legacy_menus.h"

namespace {

HudElem makeElem(int32_t i) {
  HudElem e{};
  e.targetEntNum = HE_TARGET_NONE;
  e.targetTag = HE_TAG_NONE;
  e.fontScale = 1.0f + float(i % 3) * 0.25f;
  std::memset(e.color, 255, sizeof(e.color));
  e.sort = float((i * 37) % 101);
  e.x = float((i * 13) % 600);
  e.y = float((i * 29) % 440);
  e.alignOrg = (i % 3) << 2 | (i % 3);
  e.alignScreen = ((1 + i % 3) << 4) | (1 + i % 3);
  e.font = i % 9;
  switch (i % 8) {
    case 0: e.type = HE_TYPE_VALUE, e.label = 1, e.value = float(i); break;
    case 1: e.type = HE_TYPE_TEXT, e.text = 2; break;
    case 2: e.type = HE_TYPE_TIMER_DOWN, e.time = 200000; break;
    case 3: e.type = HE_TYPE_TENTHS_TIMER_UP, e.time = 1000; break;
    case 4: e.type = HE_TYPE_MATERIAL, e.materialIndex = 1, e.width = 32, e.height = 32, e.rotation = float(i); break;
    case 5: e.type = HE_TYPE_CLOCK_DOWN, e.materialIndex = 1, e.width = 24, e.height = 24, e.time = 90000; break;
    case 6:
      e.type = HE_TYPE_TEXT, e.text = 2, e.flags = HE_FLAG_POSITION_IN_WORLD;
      e.x = 200.0f, e.y = float(i - 128), e.z = 10.0f;
      break;
    default:
      e.type = HE_TYPE_WAYPOINT, e.materialIndex = 1, e.flags = HE_FLAG_WAYPOINT_PIN_TO_EDGE;
      e.x = float(i % 2 ? -300 : 300), e.y = float(i * 7 - 900), e.z = float(i % 5) * 40.0f;
      break;
  }
  if (i % 10 == 3) e.flags |= HE_FLAG_FOREGROUND;
  if (i % 10 == 7) e.flags |= HE_FLAG_LOWRES_BACKGROUND;
  return e;
}

void BM_HudElemPasses(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
  ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  CG_RegisterDvars();
  CallLog_Enable(false);
  ScrPlace_Init();
  *CL_GetDisplayConfig() = ClDisplayConfig{1920, 1080, 16.0f / 9.0f, 1.0f};
  ScrPlace_SetupPlacements();
  CL_InstallClientGameHandOffHooks();
  UI_InstallHudHooks();
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "Remaining: &&1 left");
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 2, "Objective text");
  CG_SetConfigstring(CS_HUDELEM_MATERIALS + 1, "hud_icon");
  auto snap = std::make_unique<ServerSnapshot>();
  for (int32_t i = 0; i < MAX_HUDELEMS; ++i) snap->hudElems[i] = makeElem(i);
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->snap = snap.get();
  cgs->time = 100000;
  std::memset(&cgs->predictedPlayerState, 0, sizeof(cgs->predictedPlayerState));
  cgs->refdef = ViewDefinition{};
  cgs->refdef.tanHalfFovX = 1.0f;
  cgs->refdef.tanHalfFovY = 0.5625f;
  cgs->refdef.axis[0][0] = cgs->refdef.axis[1][1] = cgs->refdef.axis[2][2] = 1.0f;
  // A frame record of the bench's own; its list is emptied before each run
  // and before the record ends, so the backend never draws it.
  R_BeginFrameData();
  uint32_t bytes = 0;
  for (auto _ : state) {
    GfxCmdList* list = R_GetCommandList();
    if (list) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
    for (int32_t pass = 0; pass < 3; ++pass) CG_DrawHudElems(0, pass, 1);
    if (list) bytes = list->used;
    benchmark::ClobberMemory();
  }
  if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  R_EndFrameData();
  state.counters["list_bytes"] = double(bytes);
  cgs->snap = nullptr;
  CG_SetHudElemUiHooks(nullptr);
  CG_SetHudUiHooks(nullptr);
  CL_RemoveClientGameHandOffHooks();
  ScrPlace_Shutdown();
}
BENCHMARK(BM_HudElemPasses)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
