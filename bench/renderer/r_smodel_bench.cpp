// The camera's static-model job over 5,000 visible static models of 50
// models with three surfaces each (target under 1 ms a view; no pool may
// overflow, or the figure measures dropped work).
// Run a Release build: ./q7_renderer_smodel_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"

namespace {

struct Model {
  std::vector<StaticModelLodSurface> surfaces;
};

const StaticModelSource* source() {
  static StaticModelSource src{};
  src.chooseLod = [](const XModel*, float dist, float) -> int32_t {
    const int32_t lod = static_cast<int32_t>(dist / 1000.0f);
    return lod > 3 ? 3 : lod;
  };
  src.modelFlags = [](const XModel*) { return 0u; };
  src.lodInfo = [](const XModel* m, int32_t, StaticModelLodInfo* out) {
    const Model* model = reinterpret_cast<const Model*>(m);
    out->surfaces = model->surfaces.data();
    out->surfaceCount = static_cast<int32_t>(model->surfaces.size());
    out->flags = 0;
    out->surfacesRecord = model;
    return true;
  };
  return &src;
}

void BM_StaticModelsCamera(benchmark::State& state) {
  constexpr uint32_t COUNT = 5000, MODELS = 50;
  std::vector<RModelSurfaceMaterial> materials(3 * MODELS);
  for (uint32_t i = 0; i < materials.size(); ++i) {
    materials[i].drawTemplate = R_BuildMaterialDrawSurf(i + 1, 5, 0, 3);
    // A few models carry a decal surface (region 1), held back until the end.
    materials[i].cameraRegion = static_cast<uint8_t>(i % 3 == 2 && (i / 3) % 10 == 0 ? 1 : 0);
  }
  std::vector<Model> models(MODELS);
  for (uint32_t m = 0; m < MODELS; ++m)
    for (uint32_t s = 0; s < 3; ++s) models[m].surfaces.push_back({&materials[3 * m + s], false, false});
  std::mt19937 rng(5000);
  std::vector<GfxStaticModelDrawInst> insts(COUNT);
  for (uint32_t i = 0; i < COUNT; ++i) {
    insts[i].model = reinterpret_cast<const XModel*>(&models[i * MODELS / COUNT]);
    insts[i].scale = 1.0f;
    insts[i].flags = 6;
    insts[i].lightSet = 1;
    insts[i].lightingByte = static_cast<uint8_t>((i * MODELS / COUNT) % 2);  // one lighting a model, as maps group them
    for (float& c : insts[i].origin) c = static_cast<float>(rng() % 4000);
  }
  std::vector<uint32_t> all((COUNT + 31) / 32, 0xFFFFFFFFu), visible(all.size()), sun(all.size());
  for (uint32_t w = 0; w < sun.size(); ++w) sun[w] = static_cast<uint32_t>(rng());
  auto out = std::make_unique<StaticModelCameraOutput>();
  StaticModelCameraArgs a{};
  a.insts = insts.data();
  a.count = COUNT;
  a.visible = visible.data();
  a.partitionVisible[0] = sun.data();
  a.lodScaleRigid = 1.0f;
  a.ramp = a.clampedRamp = 1.0f;
  a.instancedRenderer = true;
  a.instancedThreshold = 2;
  a.earlySortThreshold = 4;
  a.lateSortThreshold = 40;
  a.source = source();
  for (auto _ : state) {
    visible = all;
    R_AddStaticModelsCameraArgs(a, out.get());
    benchmark::DoNotOptimize(out->lists[0].modes[1].bytes);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_StaticModelsCamera)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
