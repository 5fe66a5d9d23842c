// The blur's pass lists: a radius of the UI blur (two axes of a few passes)
// and the largest ones (sigma 40, five passes of up to 16 taps), against
// the 2-microsecond budget of a pass-list build.
// Run a Release build: ./q7_renderer_blur_bench
#include <benchmark/benchmark.h>

#include "renderer/back/post/r_blur.h"

namespace {

void BM_BuildGaussianPasses(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(0));
  GfxBlurPass passes[R_BLUR_MAX_PASSES];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        R_BuildGaussianPasses(sigma, sigma * 0.75f, 1280, 720, 1280, 720, R_BLUR_MAX_PASSES, 1, 0, passes));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildGaussianPasses)->Arg(4)->Arg(12)->Arg(40);

void BM_BuildGaussianPassesResize(benchmark::State& state) {
  GfxBlurPass passes[R_BLUR_MAX_PASSES];
  for (auto _ : state) {
    benchmark::DoNotOptimize(R_BuildGaussianPasses(8.0f, 8.0f, 1280, 720, 640, 360, R_BLUR_MAX_PASSES, 1, 0, passes));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildGaussianPassesResize);

}  // namespace

BENCHMARK_MAIN();
