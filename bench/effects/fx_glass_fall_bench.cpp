// The glass's per-frame work for 512 moving pieces: the frame update of
// pieces on the simple path (ballistic step, ground-check ticks, spin,
// relinking), then their draw list (lighting lookups, the far-to-near
// sort) and thick-pane meshes written into the renderer's glass buffers.
// The aim is under 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/dvars/dvar.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_glass.h"
#include "support/effects/glass_map_fixture.h"

namespace {

constexpr uint32_t PIECES = 512;

alignas(16) GfxMaterialRecord g_material[1];
uint32_t sortedIndexOf(const Material*) { return 0; }

void BM_FrameUpdateAndDrawList512(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  RCodeMeshTestControls controls{};
  controls.sortedIndexOf = sortedIndexOf;
  R_SetCodeMeshTestControls(&controls);
  GlassMapFixture m(1, 1024, 16384);
  m.defs[0].material = m.defs[0].damagedMaterial = reinterpret_cast<const Material*>(g_material);
  Glass_StartWith(&m.gs, "mp_bench");
  m.gs.lightingHandles[0] = 1;
  int32_t now = 1000;
  m.gs.time = uint32_t(now);
  // Five-sided shards flying apart from 64 units up, spinning.
  for (uint32_t i = 0; i < PIECES; ++i) {
    const uint32_t slot = Glass_AllocPiece(5, 0, 0, 0);
    m.gs.places[slot] = GlassPiecePlace{{0, 0, 0, 1}, {float(i % 32) * 8.0f, float(i / 32) * 8.0f, 64.0f}, 3.0f};
    GlassPieceState& s = m.gs.states[slot];
    s.flags = GLASS_PIECE_BROKEN;
    s.area = 40.0f;
    m.gs.halfThickness[slot] = 0.25f;
    const int32_t pts[5][2] = {{-64, -64}, {-80, 16}, {0, 80}, {80, 16}, {64, -64}};
    for (uint32_t k = 0; k < 5; ++k) m.gs.geoData[s.geoDataStart + k] = Glass_PackPoint(pts[k][0], pts[k][1]);
    const float v[3] = {float(i % 7) - 3.0f, float(i % 5) - 2.0f, 50.0f}, w[3] = {0.5f, 1.5f, float(i % 3)};
    Glass_StartFall(&m.gs, slot, v, w);
  }
  FxSystem* fx = FX_GetSystem(0);
  const float view[3] = {128.0f, -200.0f, 80.0f};
  GlassDrawList* list = Glass_GetDrawList();
  uint64_t surfaces = 0;
  for (auto _ : state) {
    now += 16;
    fx->msecNow = now;
    // Pieces near their end start again, so 512 keep moving.
    for (uint32_t slot = 1; slot <= PIECES; ++slot) {
      GlassPieceMotion& mo = m.gs.motions[slot];
      if (int32_t(mo.fallTime) < now - 1000) {
        mo.fallTime = uint32_t(now);
        m.gs.places[slot].origin[2] = 64.0f;
      }
    }
    Glass_FrameUpdate(0);
    for (uint32_t slot = 1; slot <= PIECES; ++slot) m.gs.visState[slot] = 3;
    R_ClearGlassSurfaces();
    Glass_BuildDrawList(view, list);
    Glass_DrawList(list, view);
    surfaces += R_GetGlassSurfCount(0) + R_GetGlassSurfCount(1);
  }
  if (m.gs.activePieceCount < PIECES) state.SkipWithError("pieces ended");
  state.counters["surfaces"] = benchmark::Counter(double(surfaces) / double(state.iterations()));
  Glass_Shutdown();
  R_SetCodeMeshTestControls(nullptr);
  Dvar_Shutdown();
}
BENCHMARK(BM_FrameUpdateAndDrawList512)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
