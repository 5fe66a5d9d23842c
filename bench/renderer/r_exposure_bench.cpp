// The CPU exposure's measurement over a 160 x 90 mip of packed 11:11:10
// colours, against its 40-microsecond budget.
// Run a Release build: ./q7_renderer_exposure_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/back/post/r_exposure.h"

namespace {

void BM_MeasureLuminance(benchmark::State& state) {
  std::vector<uint32_t> pixels(160 * 90);
  uint32_t seed = 1;
  for (uint32_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = seed & 0xF7BDEF7Bu;  // finite exponents only
  }
  GfxLuminanceStats stats;
  for (auto _ : state) {
    R_MeasureLuminance(&stats, static_cast<uint32_t>(pixels.size()), pixels.data());
    benchmark::DoNotOptimize(stats);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_MeasureLuminance)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
