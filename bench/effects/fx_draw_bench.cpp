// The translucent pass over 8,192 visible billboards (2,048 effects of four
// each) on one worker: the walk, the per-element preparation and culls, and
// one quad per element joined into batches, written by a drawer of the
// benchmark's own that does what a sprite drawer does before its quad. The
// aim is under 2 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/fx_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_standin.h"

namespace {

constexpr int32_t ELEMS_PER_EFFECT = 4;

void BM_Translucent8192Billboards(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  system->msecDraw = 500;
  R_FxStandInResetCodeMesh();
  static FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD,
                      FX_ELEM_TYPE_SPRITE_BILLBOARD});
  alignas(16) static unsigned char material[512];
  for (FxElemDef& e : d.elems) e.visual.material = reinterpret_cast<Material*>(material);
  g_fxTestNoteDrawn = false;
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, FxTest_SpriteDrawer);
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, 1);
    e->frameNow = FxSpatialFrame{{0, 0, 0, 1}, {200.0f + float(i % 64), float(i / 64) - 16.0f, 0}};
    for (int32_t k = 0; k < ELEMS_PER_EFFECT; ++k) {
      const uint32_t h = FX_AllocElem(system, e, 0, k, 100 + k);
      std::memcpy(system->elems[h / 12].origin, e->frameNow.origin, sizeof(float) * 3);
    }
  }
  FX_PublishNewEffects(system);
  FxVertsCmd cmd{};
  cmd.system = system;
  for (auto _ : state) {
    // Each pass starts from empty buffers: a full buffer reserves nothing,
    // and the passes after the first would measure only the refusals.
    state.PauseTiming();
    R_FxStandInResetCodeMesh();
    state.ResumeTiming();
    FX_DrawTranslucent(&cmd);
  }
  state.counters["surfaces"] = double(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).surfs.size());
  state.counters["vertices"] = double(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).vertexCount);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, nullptr);
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_Translucent8192Billboards)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
