// A source state initialised from a view's copied code input, as every
// draw list of every view does it: the record cleared, the 6368-byte input
// copied and the 348 vectors marked by their update class.
// Target under 2 us per initialisation.
// Device records as every scope resets or copies them (no context: the
// record's work alone), with none or all of the pass-buffer entries in use.
// Run a Release build: ./q7_renderer_draw_context_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_state_scope.h"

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

void markEntriesInUse(GfxDeviceState* d, int64_t count) {
  static const char passes[R_PASS_BUFFER_CACHE_SIZE] = {};
  for (int64_t i = 0; i < count && i < int64_t(R_PASS_BUFFER_CACHE_SIZE); ++i) d->passBuffers[i].pass = &passes[i];
}

void BM_ResetDeviceRecord(benchmark::State& state) {
  auto device = std::make_unique<GfxDeviceState>();
  for (auto _ : state) {
    markEntriesInUse(device.get(), state.range(0));
    R_ResetDeviceState(device.get());
    benchmark::DoNotOptimize(device->categories[0].cacheKeys[0]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResetDeviceRecord)->Arg(0)->Arg(8);

// A scope taking the shared record in and giving it back.
void BM_CopiedScopeRecord(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  R_InitCodeInputs();
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  auto device = std::make_unique<GfxDeviceState>();
  GfxDeviceState* shared = R_GetImmediateDeviceState();
  R_ResetDeviceState(shared);
  markEntriesInUse(shared, state.range(0));
  for (auto _ : state) {
    R_RunInStateScope([](const void*, GfxDrawContext) {}, nullptr, source.get(), device.get(), nullptr);
    benchmark::DoNotOptimize(shared->categories[0].cacheKeys[0]);
    benchmark::ClobberMemory();
  }
  R_ResetDeviceState(shared);
}
BENCHMARK(BM_CopiedScopeRecord)->Arg(0)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
