// The draw-surface sort on 65,536 surfaces of random keys beside std::sort
// of the same keys in the same run (target: within 1.3 times), and the
// lit technique table of a view of 2,000 static light sets and two dynamic
// lights (target: under 0.5 ms).
// Run a Release build: ./q7_renderer_sort_drawsurfs_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "renderer/back/draw/r_sort_drawsurfs.h"
#include "renderer/back/draw/r_technique_select.h"

namespace {

constexpr int32_t SURFACES = 65536;

// Built on the first call and shared by both sort benchmarks, so they order identical keys.
// Callers must copy it, as the sorts work in place.
const std::vector<DrawSurf>& randomSurfaces() {
  static const std::vector<DrawSurf> surfs = [] {
    std::mt19937_64 random(65536);
    std::vector<DrawSurf> s(SURFACES);
    for (DrawSurf& d : s) d = DrawSurf{random(), random()};
    return s;
  }();
  return surfs;
}

void BM_SortDrawSurfs(benchmark::State& state) {
  std::vector<DrawSurf> work(SURFACES);
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the shuffled order before each sort; without it, every iteration after the first
    // would time already sorted input. The copy runs with the clock paused, and so does the
    // building of the shared list on first use.
    work = randomSurfaces();
    state.ResumeTiming();
    R_SortDrawSurfs(work.data(), SURFACES);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * SURFACES);
}
BENCHMARK(BM_SortDrawSurfs)->Unit(benchmark::kMicrosecond);

void BM_StdSortSameKeys(benchmark::State& state) {
  std::vector<DrawSurf> work(SURFACES);
  for (auto _ : state) {
    state.PauseTiming();
    work = randomSurfaces();
    state.ResumeTiming();
    // The fields break ties between equal sort keys, so only surfaces equal in both words are left
    // in unspecified order by std::sort.
    std::sort(work.begin(), work.end(), [](const DrawSurf& a, const DrawSurf& b) {
      return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.fields < b.fields;
    });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * SURFACES);
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMicrosecond);

void BM_BuildLitTechniqueTable(benchmark::State& state) {
  constexpr uint32_t STATIC_SETS = 2000;
  std::mt19937 random(2000);
  std::vector<GfxPrimaryLight> lights(64);
  for (size_t i = 0; i < lights.size(); ++i) {
    lights[i] = GfxPrimaryLight{};
    // Types cycle through 1, 2 and 3: light 0 gets 1, light 2 gets 3 and light 3 gets 1 again.
    lights[i].type = uint8_t(1 + i % 3);
  }
  std::vector<GfxLightSetRecord> sets(STATIC_SETS);
  for (GfxLightSetRecord& s : sets) {
    s = GfxLightSetRecord{};
    // A set holds 0 to 4 lights, so empty sets are part of the load. The draws are independent, so
    // a set may name one light twice, but each number stays below the 64 lights that exist.
    s.count = uint8_t(random() % 5);
    for (uint8_t k = 0; k < s.count; ++k) s.lights[k] = uint16_t(random() % lights.size());
  }
  GfxLightingWorld world{};
  // The world and the frame lights only point at the local vectors, which therefore must not be
  // resized before the loop ends.
  world.staticSets = sets.data();
  world.staticSetCount = STATIC_SETS;
  GfxFrameLights frame{};
  frame.lights = lights.data();
  frame.lightCount = uint32_t(lights.size());
  for (uint32_t i = 0; i < 64; i += 5) frame.shadowCasting[0] |= 1u << (i % 32);
  GfxLightingView view{};
  view.world = &world;
  view.frame = &frame;
  view.litTable = R_GetLitTechniqueTable(nullptr);
  view.dynamicLightCount = 2;
  view.dynamicLights[0] = 2;
  view.dynamicLights[1] = 7;
  view.lightSetCount = STATIC_SETS;
  view.shadowsOn = true;
  for (auto _ : state) {
    // Each iteration refills the same table from an unchanged view, so the figure covers a
    // complete rebuild without the set-up above.
    R_BuildLitTechniqueTable(view.litTable, &view);
    // Reads the last static set's entry, number 1,999, so the table has to reach at least that
    // far.
    benchmark::DoNotOptimize(view.litTable->entries[STATIC_SETS - 1]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildLitTechniqueTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
