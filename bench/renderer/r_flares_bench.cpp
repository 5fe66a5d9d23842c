// A view's 1,024 flare elements of 100 materials grouped by material.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "renderer/front/r_flares.h"

namespace {

const Material* mat(uintptr_t n) { return reinterpret_cast<const Material*>(0x1000 + 16 * n); }
uint32_t sortedIndexOf(const Material* m) { return uint32_t(reinterpret_cast<uintptr_t>(m) >> 4) * 2654435761u >> 20; }

void BM_GroupFlareElements(benchmark::State& state) {
  std::vector<GfxFlareElement> in;
  // Effects submit runs of a few sprites of one material, interleaved.
  for (uint32_t i = 0; i < R_MAX_PENDING_FLARE_ELEMENTS; ++i) in.push_back({mat((i / 3 * 7) % 100), 0, i, 2, 0});
  std::vector<GfxFlareElement> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(R_GroupFlareElementsByMaterial(in.data(), uint32_t(in.size()), out.data(), sortedIndexOf));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GroupFlareElements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
