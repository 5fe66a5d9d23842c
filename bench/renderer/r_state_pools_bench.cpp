// Depth-stencil pool lookups: 256 distinct keys already in the pool, looked
// up round-robin on a started recording device. Target: under 50 ns a
// lookup.
// Run a Release build: ./q7_renderer_state_pools_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_state_objects.h"
#include "support/renderer/test_render_device.h"

namespace {

struct Key {
  uint32_t word;
  uint8_t front, back;
};

std::vector<Key> poolKeys() {
  std::vector<Key> keys;
  for (uint32_t i = 0; i < uint32_t(R_DEPTH_STENCIL_POOL_SIZE); ++i)
    keys.push_back({0x41u | (i & 7) << 1 | (i & 0x30) << 2, uint8_t(i * 37), uint8_t(i >> 3)});
  return keys;
}

void BM_DepthStencilLookup(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  const std::vector<Key> keys = poolKeys();
  for (const Key& k : keys) R_GetDepthStencilStateIndex(k.word, k.front, k.back);
  size_t i = 0;
  for (auto _ : state) {
    const Key& k = keys[i++ & (keys.size() - 1)];
    benchmark::DoNotOptimize(R_GetDepthStencilStateIndex(k.word, k.front, k.back));
  }
  state.counters["pool"] = double(R_GetDepthStencilPoolCount());
  state.SetItemsProcessed(int64_t(state.iterations()));
  TestStopRenderDevice();
}
BENCHMARK(BM_DepthStencilLookup);

}  // namespace

BENCHMARK_MAIN();
