// The visibility merge of one view over a full scene: 512 scene DObjs
// (posed, linked and seen), 1536 scene models and 512 brushes (unlinked,
// visible by default, each given its draw record of five surfaces), target
// under 150 us.
// Run a Release build: ./q7_renderer_entity_merge_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"
#include "scene_dobj_bench_hooks.h"
#include "test_world.h"

namespace {

// The placement, quaternion and cell callbacks do next to no work, so the timed merge spends
// little of its time in its hooks.
void installHooks() {
  RSceneDObjHooks d = BenchSceneDObjHooks();
  d.modelIndex = [](const XModel*) -> uint32_t { return 3; };
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  // Each entity sits on the x axis at its number modulo 64, current and previous placement alike:
  // entity 130 lands at x = 2 with zero angles. Nothing appears to have moved since the last
  // frame.
  c.placement = [](const void*, int32_t e, float* o, float* a, float* po, float* pa) {
    for (int i = 0; i < 3; ++i) o[i] = po[i] = a[i] = pa[i] = 0.0f;
    o[0] = po[0] = float(e % 64);
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
}

void BM_MergeSceneEntVisibility(benchmark::State& state) {
  TestWorldShape shape;
  shape.brushModelBoxes.push_back({-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 8.0f});
  TestWorld world(shape);
  R_SetWorld(world.front());
  R_SetBrushModels(world.brushModels().data(), uint32_t(world.brushModels().size()));
  R_InitSceneBuffers(nullptr);
  installHooks();
  R_BeginScene(0);
  R_ClearScene();
  // The flag decides which scene array an entity fills: the animated object goes to the 512 scene
  // DObjs and the rigid one to the 1,536 scene models, which the count check below confirms.
  const BenchFakeDObj animated{true}, rigid{false};
  const float lighting[3] = {0, 0, 0}, origin[3] = {16, 0, 0};
  const float box[6] = {0, 0, 4, 4, 4, 4};
  for (int32_t i = 0; i < 512; ++i) {
    R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&animated), nullptr, i, 0, lighting, 0.0f, 0);
    R_LinkEntityBox(0, i, box);
    // The visibility byte is set by hand, because no culling pass runs here to mark these linked
    // entities as seen.
    R_GetSceneEntVisBytes(0)[i] = 1;
  }
  for (int32_t i = 0; i < 1536; ++i)
    R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&rigid), nullptr, 512 + i, 0, lighting, 0.0f, 0);
  // Entity numbers do not overlap: DObjs use 0 to 511, models 512 to 2047 and brushes 2048 to
  // 2559.
  for (int32_t i = 0; i < 512; ++i) R_AddBrushModelToScene(1, origin, nullptr, nullptr, nullptr, 2048 + i, 0);
  if (R_GetSceneDObjCount() != 512 || R_GetSceneModelCount() != 1536 || R_GetSceneBrushCount() != 512)
    state.SkipWithError("the scene arrays did not fill");
  GfxViewInfo view{};
  // The record's counts must match what was added above, since they tell the merge how much of
  // each scene array to cover.
  GfxSceneEntRecord record{};
  record.viewInfo = &view;
  record.dobjCount = 512;
  record.modelCount = 1536;
  record.brushCount = 512;
  uint32_t frame = 1;
  for (auto _ : state) {
    // A new frame: the arenas empty and the DObjs posed again.
    state.PauseTiming();
    // The number is raised before use, so the first measured frame is 2 and no iteration repeats
    // one. The claim comes before the posed mark for each DObj.
    R_BeginDObjSurfaceFrame(++frame);
    for (uint32_t i = 0; i < 512; ++i) {
      R_ClaimSceneDObjPose(i);
      R_MarkSceneDObjPosed(i);
    }
    state.ResumeTiming();
    R_MergeSceneEntVisibility(0, &record);
    benchmark::ClobberMemory();
  }
  if (!R_IsSceneBrushVisible(511, 0) || !R_IsSceneDObjVisible(511, 0)) state.SkipWithError("not merged visible");
  R_ResetSceneEntities();
  R_FreeSceneBuffers();
  // The brush models and the world belong to the local TestWorld, so both registrations are
  // dropped before it goes out of scope.
  R_SetBrushModels(nullptr, 0);
  R_SetWorld(nullptr);
}
BENCHMARK(BM_MergeSceneEntVisibility)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
