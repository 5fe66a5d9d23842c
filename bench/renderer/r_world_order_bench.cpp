// The world surfaces' preparation over a world of 50,000 surfaces in
// random order (64 materials, a few light indices) with 250,000 cell
// index entries and three optimised light lists: the ordering with its
// renumbering, the keys and masks, the light lists and the surface
// states. Target: under 100 ms. Beside it the block-rotation form on a
// world of 5,000 surfaces and 25,000 entries, whose time grows with the
// square of the surface count.
// Run a Release build: ./q7_renderer_world_order_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <random>

#include "support/renderer/world_order_fixture.h"
#include "support/renderer/world_order_reference.h"

namespace {

void installMaterials() {
  std::vector<WorldOrderFixture::FakeMaterial> m;
  for (uint32_t k = 0; k < 64; ++k) m.push_back({100 + k, uint8_t(k * 37 % 23), (k & 1) != 0});
  WorldOrderFixture::install(m);
}

void BM_PrepareWorldSurfaces(benchmark::State& state) {
  installMaterials();
  std::mt19937 rng(50000);
  const WorldOrderFixture world = WorldOrderFixture::random(rng, 50000, 250000, 64);
  for (auto _ : state) {
    state.PauseTiming();
    WorldOrderFixture w = world;
    w.brushModels = {{0, 50000}};
    GfxWorldSurfaceTables t = w.tables();
    state.ResumeTiming();
    R_SortWorldSurfaces(&t);
    R_BuildWorldSurfaceKeys(&t);
    R_BuildLightSurfaceLists(&t, nullptr);
    for (uint32_t i = 0; i < t.surfaceCount; ++i) t.surfaceStates[i][0] = 0, t.surfaceStates[i][1] = i;
    benchmark::DoNotOptimize(w.cellIndices.data());
  }
  WorldOrderFixture::uninstall();
}
BENCHMARK(BM_PrepareWorldSurfaces)->Unit(benchmark::kMillisecond);

void BM_BlockRotationOrder(benchmark::State& state) {
  installMaterials();
  std::mt19937 rng(5000);
  const WorldOrderFixture world = WorldOrderFixture::random(rng, 5000, 25000, 64);
  for (auto _ : state) {
    state.PauseTiming();
    WorldOrderFixture w = world;
    w.brushModels = {{0, 5000}};
    GfxWorldSurfaceTables t = w.tables();
    state.ResumeTiming();
    world_order_reference::orderRange(&t, 0, 5000, true);
    benchmark::DoNotOptimize(w.cellIndices.data());
  }
  WorldOrderFixture::uninstall();
}
BENCHMARK(BM_BlockRotationOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
