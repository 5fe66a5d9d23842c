// Light-grid lookups on the hand-made grid of the tests: 10,000 model
// lookups with a warm visibility cache (target under 5 ms) and 10,000
// effect lookups with a warm cell cache (target under 1 ms).
// Run a Release build: ./q7_renderer_light_grid_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "renderer/back/model/light_grid_fixture.h"
#include "renderer/back/model/r_light_grid.h"

namespace {

constexpr int LOOKUPS = 10000;

std::vector<std::array<float, 3>> Points() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> xy(0.0f, 95.9f), z(0.0f, 127.9f);
  std::vector<std::array<float, 3>> p(LOOKUPS);
  for (auto& q : p) q = {xy(rng), xy(rng), z(rng)};
  return p;
}

void BM_ModelLookups10000(benchmark::State& state) {
  R_InitLightGrid();
  LightGridFixture fixture;
  const auto points = Points();
  uint16_t halves[4];
  for (const auto& p : points)  // warms the visibility cache
    R_GetModelLightGridLighting(&fixture.grid, p.data(), R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, nullptr, nullptr,
                                halves, 0);
  for (auto _ : state) {
    for (const auto& p : points)
      benchmark::DoNotOptimize(R_GetModelLightGridLighting(&fixture.grid, p.data(), R_LIGHT_GRID_NO_SET,
                                                           R_LIGHTING_NO_ID, nullptr, nullptr, halves, 0));
    benchmark::ClobberMemory();
  }
  R_ShutdownLightGrid();
}
BENCHMARK(BM_ModelLookups10000)->Unit(benchmark::kMillisecond);

void BM_EffectLookups10000(benchmark::State& state) {
  R_InitLightGrid();
  LightGridFixture fixture;
  const auto points = Points();
  float color[3];
  GfxFxLightList list;
  R_EnableLightGridCache();
  for (const auto& p : points) R_GetFxLightGridLighting(p.data(), true, 1.0f, color, &list);
  for (auto _ : state) {
    for (const auto& p : points) {
      R_GetFxLightGridLighting(p.data(), true, 1.0f, color, &list);
      benchmark::DoNotOptimize(color);
    }
    benchmark::ClobberMemory();
  }
  R_DisableLightGridCache();
  R_ShutdownLightGrid();
}
BENCHMARK(BM_EffectLookups10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
