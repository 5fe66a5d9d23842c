// The CPU work of two post passes against their budgets: the film bake of
// the whole colour table (every frame while r_clutCompositeVisionSet is on,
// 200 microseconds) and a rebuild of the three subsurface-scattering kernel
// blocks (on a dvar change, 1 millisecond).
// Run a Release build: ./q7_renderer_post_tables_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/back/post/r_clut.h"
#include "renderer/back/post/r_sss.h"

namespace {

void BM_ClutFilmBake(benchmark::State& state) {
  const Clut* id = R_IdentityClut();
  const GfxClutFilm film{
      {0.9f, 1.2f, -0.4f, 0.35f}, {0.05f, -0.1f, 0.2f, 0.25f}, {0.6f, -0.7f, 1.3f, 0}, {-0.05f, 0.1f, 0.02f, 0}};
  std::vector<uint8_t> out(R_CLUT_BYTES);
  for (auto _ : state) {
    R_WriteClutTexels(id->table, R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, out.data(), R_CLUT_EDGE * 4,
                      R_CLUT_EDGE * R_CLUT_EDGE * 4, &film);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * R_CLUT_TEXELS);
}
BENCHMARK(BM_ClutFilmBake)->Unit(benchmark::kMicrosecond);

void BM_SssKernelRebuild(benchmark::State& state) {
  const GfxSssProfile profile{{1.0f, 0.3f, 0.05f}, {0.25f, 0.08f, 0.02f}, 0.6f};
  GfxSssKernelEntry kernels[R_SSS_KERNEL_ENTRIES];
  for (auto _ : state) {
    for (uint32_t p = 0; p < R_SSS_PRESETS; ++p)
      R_BuildSssKernelBlock(&profile, R_SSS_SAMPLES[p], &kernels[R_SSS_FIRST[p]]);
    benchmark::DoNotOptimize(kernels);
  }
}
BENCHMARK(BM_SssKernelRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
