// The instance matrix of one instance, and 100,000 instances (1,000 lists
// of 100) drawn through the per-instance code-constant path.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_surface_kinds.h"

namespace {

// Times the build of one instance matrix, then the drawing of whole instance lists. The first
// benchmark cycles through 1,024 random transforms. The second lays its lists out by hand in one
// word buffer, has draw surfaces refer to them by word position, and hands the surfaces over as a
// run whose current pointer moves on with the calls. An untimed pass counts the draws before the
// timed passes repeat them on the same source and device state.
void BM_InstanceMatrix(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> q(-1, 1);
  std::vector<GfxInstanceTransform> ts(1024);
  for (auto& t : ts) t = {{q(rng), q(rng), q(rng), q(rng)}, {int32_t(rng() % 100000), 5, -7}};
  const float scale[4] = {1.5f, 1.5f, 1.5f, 1.5f}, eye[4] = {10.25f, -3.5f, 7.0f, -1.0f};
  float m[4][4];
  size_t i = 0;
  for (auto _ : state) {
    R_BuildInstanceMatrix(m, ts[i++ & 1023], scale, eye);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_InstanceMatrix);

void BM_PerInstancePath(benchmark::State& state) {
  // Draw surfaces name lists by 16-bit word position (256 KB of scene
  // surface data), so the 1,000 draw surfaces share 64 stored lists.
  constexpr uint32_t LISTS = 1000, PER_LIST = 100, STORED = 64;
  const uint32_t listWords = uint32_t((sizeof(GfxModelInstanceList) + PER_LIST * sizeof(GfxModelInstance)) / 4);
  std::vector<uint64_t> storage(size_t(listWords) * STORED / 2 + 2);
  auto* words = reinterpret_cast<uint32_t*>(storage.data());
  GfxXSurfaceHead surface{};
  surface.triCount = 200;
  std::vector<DrawSurf> surfs;
  for (uint32_t l = 0; l < STORED; ++l) {
    auto* list = reinterpret_cast<GfxModelInstanceList*>(words + size_t(l) * listWords);
    *list = GfxModelInstanceList{};
    // The header counts down from its empty value, so 100 below it means 100 instances.
    list->header = R_INSTANCE_LIST_EMPTY_HEADER - PER_LIST;
    list->prevTransformIndex = 0xFFFF;
    list->surface = reinterpret_cast<const XSurface*>(&surface);
    list->scale = 1.0f;
    auto* inst = reinterpret_cast<GfxModelInstance*>(list + 1);
    for (uint32_t k = 0; k < PER_LIST; ++k) inst[k] = GfxModelInstance{{0, 0, 0, 1}, {int32_t(k) * 4096, 0, 0}, 0xFFFF, 0};
  }
  // Surface 65 names list 65 % 64 = 1, at word listWords. The last list starts at 63 * listWords,
  // which has to fit 16 bits, so a list may take at most 1,040 words.
  for (uint32_t l = 0; l < LISTS; ++l) surfs.push_back({(uint64_t(5) << 30) | ((l % STORED) * listWords), 9u << 1});
  GfxMergeFrame frame{};
  frame.surfaceData = words;
  frame.surfaceDataWords = uint32_t(storage.size() * 2);
  GfxMergeEnv env{};
  env.frame = &frame;
  auto source = std::make_unique<GfxSourceState>();
  auto device = std::make_unique<GfxDeviceState>();
  GfxTechniquePass pass{};
  device->pass = &pass;
  source->eyeOrigin[3] = -1;
  static uint32_t drawn;
  // The library may enter this function several times, and a static keeps its value between
  // entries.
  drawn = 0;
  R_SetRoutineDrawTrace([](const GfxRoutineDraw&) { ++drawn; });
  {
    GfxDrawSurfRun run{surfs.data(), surfs.data() + surfs.size(), &env};
    while (run.current < run.end) R_DrawStaticModelInstances({source.get(), device.get()}, &run);
  }
  R_SetRoutineDrawTrace(nullptr);
  state.counters["draws"] = double(drawn);
  for (auto _ : state) {
    // A new run for each iteration, because the last one was used up to its end.
    GfxDrawSurfRun run{surfs.data(), surfs.data() + surfs.size(), &env};
    while (run.current < run.end) R_DrawStaticModelInstances({source.get(), device.get()}, &run);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(LISTS) * PER_LIST);
}
BENCHMARK(BM_PerInstancePath)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
