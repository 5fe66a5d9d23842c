// A source state initialised from a view's copied code input, as every
// draw list of every view does it: the record cleared, the 6368-byte input
// copied and the 348 vectors marked by their update class.
// Target under 2 us per initialisation.
// Run a Release build: ./q7_renderer_draw_context_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>

#include "renderer/back/draw/r_draw_context.h"

namespace {

void BM_InitSourceStateFromViewInput(benchmark::State& state) {
  R_InitCodeInputs();
  auto input = std::make_unique<GfxCodeInput>(*R_GetCodeInputTemplate());
  for (uint32_t id = 0; id < R_CODE_VECTOR_COUNT; ++id)
    for (float& f : input->consts[id]) f = float(id);
  auto source = std::make_unique<GfxSourceState>();
  for (auto _ : state) {
    R_InitSourceState(source.get(), input.get(), true);
    benchmark::DoNotOptimize(source->constVersions[CONST_SRC_CODE_FOG]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(GfxSourceState)));
}
BENCHMARK(BM_InitSourceStateFromViewInput);

}  // namespace

BENCHMARK_MAIN();
