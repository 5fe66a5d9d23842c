// Shattering a 64 x 64 pane at its centre into shards: the cracks, the
// shards, the splits of those still too large and the compaction, from a
// fresh reset each time (the table cursor moves on, so each shatter is
// another pattern). The aim is under 1 ms a shatter.
#include <benchmark/benchmark.h>

#include "effects/glass/fx_glass.h"
#include "support/effects/glass_map_fixture.h"

namespace {

void BM_ShatterPane64(benchmark::State& state) {
  GlassMapFixture m(1, 512, 16384);
  m.makeRectangle(0, 64.0f, 64.0f);
  m.defs[0].crackRingCount = 3;
  Glass_StartWith(&m.gs, "mp_bench");
  m.gs.time = 1000;  // shards made at glass time 0 are freed at once
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  const float impulse[3] = {0.0f, 0.0f, -10.0f};
  const float view[3] = {0.0f, 0.0f, 100.0f};
  const GlassFrameShatterInfo info{1, 2.0f * 64.0f * 64.0f, view};
  uint64_t shards = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Glass_ResetToInitial();
    state.ResumeTiming();
    Glass_ShatterGlass(0, centre, impulse, &info);
    shards += m.gs.activePieceCount;
  }
  if (m.gs.activePieceCount < 2) state.SkipWithError("the pane did not break");
  state.counters["shards"] = benchmark::Counter(double(shards) / double(state.iterations()));
}
BENCHMARK(BM_ShatterPane64)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
