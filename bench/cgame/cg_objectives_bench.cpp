// 32 current objectives of 8 positions each shown in all four places in
// one frame: the compass icons with their guide lines, the tickertape with
// its markers, distance texts and rings, the distance item, and the follow
// markers of the 3D view with their texts, on a 1280 x 720 display.
// Goal: under 200 us for the four.
// Run a Release build: ./cgame_objectives_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_compass_objectives.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_material.h"
#include "ui/ui_legacy_menus.h"

namespace {

// Prepares the client game once, then paints all four objective displays per iteration into one
// renderer command list. Objectives enter as configstrings and go through the parser, so the
// drawing code reads them in parsed form. Three displays are painted through the owner-draw entry
// point, told apart by item number, and the fourth by the waypoint pass. All iterations share a
// single begin/end pair of frame data, which is why the command list is rewound by hand each time
// round.
void BM_ObjectivesInAllFourPlaces(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
  ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  CG_RegisterDvars();
  CallLog_Enable(false);
  ScrPlace_Init();
  *CL_GetDisplayConfig() = ClDisplayConfig{1280, 720, 16.0f / 9.0f, 1.0f};
  ScrPlace_SetupPlacements();
  CL_InstallClientGameHandOffHooks();
  UI_InstallHudHooks();
  for (const char* name : {"cg_drawHUD", "hud_drawHUD", "cg_drawpaused", "compass"})
    Dvar_SetBool(Dvar_FindVar(name), true);
  Dvar_SetFloat(cg_hudDvars.hud_fade_compass, 0.0f);
  CG_ResetHudFrameState(0);
  CG_ResetOwnerDraws(0);
  CG_ResetMenuState(0);

  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->time = 100000;
  cgs->frameTime = 16;
  cgs->refdef.width = 1280;
  cgs->refdef.height = 720;
  cgs->refdef.tanHalfFovX = 1.0f;
  // 0.5625 is 720 / 1280, so with a horizontal tangent of 1 (90 degrees) the view has the
  // display's aspect and the projection is not stretched.
  cgs->refdef.tanHalfFovY = 0.5625f;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(cgs->refdef.axis, axis, sizeof(axis));
  // Positions spread around the player out to 4000 units, rings running.
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    char info[1024];
    // Builds a backslash-separated key and value string, with used as the running write offset.
    // The longest result stays under 350 characters, so the remaining size passed to snprintf
    // cannot go negative.
    int32_t used = std::snprintf(info, sizeof(info), "\\state\\4\\str\\OBJ_%d", n);
    for (int32_t i = 0; i < CG_OBJECTIVE_POSITIONS; ++i) {
      const float a = float(n * 8 + i) * 0.7f;
      // n * 8 + i numbers the positions across all objectives, so the 8 has to match
      // CG_OBJECTIVE_POSITIONS. Index 0 lies 100 units out and index 255 lies 100 + 255 * 15 =
      // 3925.
      const float r = 100.0f + float((n * 8 + i) * 15);
      used += std::snprintf(info + used, sizeof(info) - size_t(used), "\\org%d\\%f %f %f", i, r * std::cos(a),
                            r * std::sin(a), float(i * 10));
    }
    CG_SetConfigstring(CG_CS_OBJECTIVES + n, info);
    CG_ParseObjective(0, CG_CS_OBJECTIVES + n);
    // Set after the parse, so that nothing the parse stores there can replace it; the change then
    // lies 1000 ms before the current time.
    CG_GetObjective(0, n)->changeTime = cgs->time - 1000;
  }

  Glyph glyphs[FONT_DIRECT_GLYPHS]{};
  for (Glyph& g : glyphs) g.dx = 8;
  TestMaterial picture{nullptr};
  Font font{"bench_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(picture.material()), nullptr, glyphs};
  const float color[4] = {1, 1, 1, 1};
  const CgOwnerDrawRectDef compass{40, 360, 100, 100, 0, 0};
  const CgOwnerDrawRectDef tape{220, 20, 200, 30, 0, 0};
  const CgOwnerDrawRectDef distance{300, 60, 40, 20, 0, 0};
  auto draw = [&](const CgOwnerDrawRectDef& r, int32_t number) {
    CG_OwnerDraw(0, &r, r.x, r.y, r.w, r.h, 0, 0, 0, 0, number, 0, 0, &font, 0.3f, color, picture.material(), 0, 0);
  };
  R_BeginFrameData();
  for (auto _ : state) {
    // Rewinds the list so that each iteration records from the start instead of piling up
    // commands. lastCmd is cleared too, since it would otherwise refer to a command about to be
    // overwritten.
    if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
    draw(compass, 152);
    draw(tape, 145);
    draw(distance, 164);
    CG_DrawObjectiveWaypoints(0);
    cgs->time += 16;
    benchmark::ClobberMemory();
  }
  // Read before the final rewind, so the counter holds the bytes of the last iteration alone.
  if (GfxCmdList* list = R_GetCommandList()) state.counters["cmd_bytes"] = double(list->used);
  if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  R_EndFrameData();
  CG_ClearObjectives(0);
}
BENCHMARK(BM_ObjectivesInAllFourPlaces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
