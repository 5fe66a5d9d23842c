// Linking 4000 moving entities into the client's sector tree, every one
// moved each frame (most within their nodes, some across splits).
// Goal: under 300 us a frame.
// Run a Release build: ./cgame_sector_tree_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "cgame/cg_sector_tree.h"

namespace {

void BM_LinkMovingEntities(benchmark::State& state) {
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  const float half[3] = {16384.0f, 16384.0f, 2048.0f};
  CG_ClearSectorTreeOver(0, centre, half);
  float x[CG_SECTOR_LINK_COUNT];
  float y[CG_SECTOR_LINK_COUNT];
  uint32_t seed = 1;
  for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) {
    seed = seed * 1664525u + 1013904223u;
    x[e] = float(int32_t(seed >> 8) % 30000 - 15000);
    seed = seed * 1664525u + 1013904223u;
    y[e] = float(int32_t(seed >> 8) % 30000 - 15000);
    CG_LinkEntityToSectors(0, e, x[e], y[e], 16.0f, 16.0f);
  }
  // Walking speed: a few units a frame, round in circles of 60 units (the
  // circle's points made once, outside the timing).
  constexpr int32_t STEPS = 128;
  float dx[STEPS];
  float dy[STEPS];
  for (int32_t i = 0; i < STEPS; ++i) {
    dx[i] = 60.0f * std::cos(float(i) * 0.05f);
    dy[i] = 60.0f * std::sin(float(i) * 0.05f);
  }
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) {
      const int32_t k = (frame + e) & (STEPS - 1);
      CG_LinkEntityToSectors(0, e, x[e] + dx[k], y[e] + dy[k], 16.0f, 16.0f);
    }
  }
  state.SetItemsProcessed(state.iterations() * CG_SECTOR_LINK_COUNT);
}
BENCHMARK(BM_LinkMovingEntities)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
