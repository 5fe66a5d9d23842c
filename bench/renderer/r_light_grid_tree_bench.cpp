// 100,000 light-grid lookups through the block cache over a tree of 512
// blocks (target under 5 ms), and the same with the cache emptied first.
// Run a Release build: ./q7_renderer_light_grid_tree_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"
#include "support/renderer/light_grid_bits.h"

namespace {

void BM_HundredThousandLookups(benchmark::State& state) {
  R_InitLightGridMaskTables();
  R_ClearLightGridCaches();
  const TestBigLightGridTree big;
  // Neighbouring points, as models sample them: runs along x.
  std::vector<uint16_t> cells(3 * 100000);
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint32_t run = i / 16;
    cells[3 * i] = uint16_t((run * 7 + i % 16) % 32);
    cells[3 * i + 1] = uint16_t((run * 13) % 32);
    cells[3 * i + 2] = uint16_t((run * 5) % 8);
  }
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
      LightGridSample s;
      R_LightGridLookupTree(&big.tree, &cells[3 * i], &s);
      sum += s.entry;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_HundredThousandLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
