// The frame's dynamic lights on the test level's world (four cells of 128
// units in a row, nine static models on each floor): 32 omni lights and 2
// spot lights across it selected within the budget of 8, then their world
// runs, static models and light views built: target under 300 us a view.
// Run a Release build: ./q7_renderer_dlights_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

// Every static model answers the same level: two surfaces, one an opaque
// shadow caster, so that each light's static-model job batches, keys and
// streams them as the level's models would be.
RModelSurfaceMaterial g_materials[2];
StaticModelLodSurface g_surfaces[2] = {{&g_materials[0], false, false}, {&g_materials[1], false, false}};
const StaticModelSource* benchSource() {
  static StaticModelSource src{};
  g_materials[0].drawTemplate = R_BuildMaterialDrawSurf(10, 5, 0x40, 3);
  g_materials[1].drawTemplate = R_BuildMaterialDrawSurf(20, 5, 0x00, 3);
  src.chooseLod = [](const XModel*, float, float) -> int32_t { return 0; };
  src.lodInfo = [](const XModel*, int32_t, StaticModelLodInfo* out) {
    *out = StaticModelLodInfo{g_surfaces, 2, 0, g_surfaces};
    return true;
  };
  return &src;
}

void BM_DynamicLightsOnTheTestWorld(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  R_RegisterDvars();
  Dvar_SetBoolByName("sm_dynlightAllSModels", true);
  TestWorldShape shape;
  shape.cellsX = 4;
  shape.cellsY = 1;
  shape.cellSize = 128.0f;
  shape.height = 128.0f;
  shape.origin[0] = shape.origin[1] = -64.0f;
  shape.origin[2] = 0.0f;
  shape.staticModelsPerCell = 9;
  TestWorld world(shape);
  char error[160];
  if (!R_CheckWorld(world.front(), error, sizeof(error))) {
    state.SkipWithError(error);
    return;
  }
  // The models' draw records where their bounds stand, all one model.
  GfxWorldFront* front = world.front();
  std::vector<GfxStaticModelDrawInst> insts(front->statics.staticModelCount);
  static const int benchModel = 0;
  for (uint32_t i = 0; i < insts.size(); ++i) {
    insts[i].model = reinterpret_cast<const XModel*>(&benchModel);
    for (int32_t k = 0; k < 3; ++k) insts[i].origin[k] = front->statics.staticModelBounds[i].centre[k];
    insts[i].scale = 1.0f;
    insts[i].flags = 6;
  }
  front->statics.staticModelInsts = insts.data();
  R_SetWorld(front);
  R_SetStaticModelSource(benchSource());
  R_SetLightSurfaceSource(R_GetSceneLightSurfaceSource());
  std::mt19937 rng(163);
  std::uniform_real_distribution<float> x(-60.0f, 440.0f), y(-60.0f, 60.0f), z(8.0f, 120.0f), r(20.0f, 120.0f);
  GfxViewInfo view{};
  const float eye[3] = {0.0f, 0.0f, 60.0f};
  uint64_t kept = 0, runWords = 0, modelBytes = 0;
  for (auto _ : state) {
    R_ResetWorldRunPool();
    R_ResetFrameDrawSurfPool();
    R_ClearSceneLights();
    GfxSceneLights* lights = R_GetSceneLights();
    for (int32_t i = 0; i < R_MAX_ADDED_OMNI_LIGHTS; ++i) {
      SceneLight& l = lights->omni[lights->omniCount.fetch_add(1)];
      l = SceneLight{};
      l.type = R_LIGHT_OMNI;
      l.origin[0] = x(rng), l.origin[1] = y(rng), l.origin[2] = z(rng);
      l.radius = r(rng);
    }
    for (int32_t i = 0; i < R_MAX_ADDED_SPOT_LIGHTS; ++i) {
      SceneLight& l = lights->spot[lights->spotCount.fetch_add(1)];
      l = SceneLight{};
      l.type = R_LIGHT_SPOT;
      l.origin[0] = x(rng), l.origin[1] = y(rng), l.origin[2] = 120.0f;
      l.dir[2] = 1.0f;
      l.radius = 200.0f;
      l.cosOuter = std::cos(0.7f);
      l.cosInner = std::cos(0.3f);
      l.nearDist = 4.0f;
      l.farLength = 196.0f;
    }
    R_BeginViewLights(0, 0);
    R_AppendVisibleSpotLights(0);
    const int32_t n = R_SelectDynamicLightsFrom(&view, eye);
    R_BuildDynamicLightLists(&view);
    R_AddLightSceneEntities(&view);
    R_SetupLightViews(&view, eye);
    kept += uint64_t(n);
    for (int32_t s = 0; s < n; ++s) {
      runWords += R_GetLightSlot(s)->view.worldRuns.wordCount;
      for (const StaticModelStreamDesc& d : R_GetStaticModelLightList(s, false)->modes) modelBytes += d.bytes;
    }
    benchmark::DoNotOptimize(runWords);
  }
  state.counters["lights"] = benchmark::Counter(double(kept), benchmark::Counter::kAvgIterations);
  state.counters["runWords"] = benchmark::Counter(double(runWords), benchmark::Counter::kAvgIterations);
  state.counters["modelStreamBytes"] = benchmark::Counter(double(modelBytes), benchmark::Counter::kAvgIterations);
  R_SetLightSurfaceSource(nullptr);
  R_SetStaticModelSource(nullptr);
  R_SetWorld(nullptr);
  Dvar_Shutdown();
}
BENCHMARK(BM_DynamicLightsOnTheTestWorld)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
