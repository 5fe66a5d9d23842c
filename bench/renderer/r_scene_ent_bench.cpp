// Scene entity submission and entity cell links: 512 scene DObjs, 1536
// scene models and 512 brushes added through the deferred path (the
// flushes run on the calling thread without worker threads), target under
// 400 us a frame; 2000 box links into an 8 x 8 cell world, target under
// 200 us.
// Run a Release build: ./q7_renderer_scene_ent_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "scene_dobj_bench_hooks.h"
#include "test_world.h"

namespace {

void installHooks() {
  RSceneDObjHooks d = BenchSceneDObjHooks();
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  c.placement = [](const void*, int32_t e, float* o, float* a, float* po, float* pa) {
    for (int i = 0; i < 3; ++i) o[i] = po[i] = a[i] = pa[i] = float(e);
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
}

void BM_DeferredSceneAdds(benchmark::State& state) {
  R_InitSceneBuffers(nullptr);
  installHooks();
  // The world's brush models the adds name, each with one surface (one
  // without any is not added).
  std::vector<GfxBrushModel> brushes(256);
  for (GfxBrushModel& b : brushes) b.surfaceCount = 1;
  R_SetBrushModels(brushes.data(), uint32_t(brushes.size()));
  const BenchFakeDObj animated{true}, rigid{false};
  const float lighting[3] = {0, 0, 0};
  for (auto _ : state) {
    R_BeginScene(0);
    R_ClearScene();
    R_BeginDeferredSceneAdds();
    for (int32_t i = 0; i < 512; ++i)
      R_AddDObjToScene(reinterpret_cast<const DObj*>(&animated), nullptr, i, 0, lighting, 0.0f, 0);
    for (int32_t i = 0; i < 1536; ++i)
      R_AddDObjToScene(reinterpret_cast<const DObj*>(&rigid), nullptr, 512 + i, 0, lighting, 0.0f, 0);
    for (int32_t i = 0; i < 512; ++i) R_AddBrushModelToScene(uint32_t(i & 255), lighting, lighting, nullptr, nullptr, i, 0);
    R_QueueDeferredSceneAdds();
    R_EndDeferredSceneAdds();
    benchmark::DoNotOptimize(R_GetSceneModelCount());
  }
  if (R_GetSceneDObjCount() != 512 || R_GetSceneModelCount() != 1536 || R_GetSceneBrushCount() != 512)
    state.SkipWithError("the scene arrays did not fill");
  R_ResetSceneEntities();
  R_SetBrushModels(nullptr, 0);
  R_FreeSceneBuffers();
}
BENCHMARK(BM_DeferredSceneAdds)->Unit(benchmark::kMicrosecond);

void BM_LinkEntityBoxes(benchmark::State& state) {
  TestWorldShape shape;
  shape.cellsX = 8;
  shape.cellsY = 8;
  shape.origin[0] = shape.origin[1] = -1024.0f;
  TestWorld world(shape);
  R_InitSceneBuffers(nullptr);
  R_SetWorld(world.front());
  std::vector<float> boxes(2000 * 6);
  for (int32_t i = 0; i < 2000; ++i) {
    float* b = &boxes[size_t(i) * 6];
    b[0] = -1000.0f + float((i * 37) % 2000);
    b[1] = -1000.0f + float((i * 91) % 2000);
    b[2] = 64.0f;
    b[3] = b[4] = 40.0f;
    b[5] = 30.0f;
  }
  for (auto _ : state) {
    for (int32_t i = 0; i < 2000; ++i) R_LinkEntityBox(0, i, &boxes[size_t(i) * 6]);
    benchmark::ClobberMemory();
  }
  R_SetWorld(nullptr);
  R_FreeSceneBuffers();
}
BENCHMARK(BM_LinkEntityBoxes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
