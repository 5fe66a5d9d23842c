// Spherical-harmonics lighting of one model: a coefficient block decoded
// and evaluated into the 56-direction table (target under 2 us), and the
// block's encode.
// Run a Release build: ./q7_renderer_sh_lighting_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "renderer/front/r_sh_lighting.h"

namespace {

// Encoder and decoder must be handed the same pair: a block is decoded under the thresholds it was
// written with.
constexpr ShBlockThresholds THRESHOLDS{2, 7};

// Blocks sit at a fixed stride of R_SH_MAX_BLOCK_BYTES whatever size the encoder returns, so block
// i is found by multiplication alone. The fixed seed gives the same coefficients on each run.
std::vector<uint8_t> blocks(size_t count) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> v(-4.0f, 40.0f);
  std::vector<uint8_t> out(count * R_SH_MAX_BLOCK_BYTES);
  for (size_t i = 0; i < count; ++i) {
    ShCoefficients c{};
    for (auto& row : c.c)
      for (int ch = 0; ch < 3; ++ch) row[ch] = v(rng);
    R_EncodeShBlock(THRESHOLDS, c, &out[i * R_SH_MAX_BLOCK_BYTES]);
  }
  return out;
}

void BM_DecodeBlockAndDirectionTable(benchmark::State& state) {
  R_InitShDirections();
  constexpr size_t COUNT = 64;
  const std::vector<uint8_t> data = blocks(COUNT);
  uint16_t table[R_SH_DIRECTIONS][3];
  size_t i = 0;
  for (auto _ : state) {
    ShCoefficients c;
    // The index wraps at COUNT, so call 64 reads block 0 again and the loop can run any number of
    // iterations over varied input.
    R_DecodeShBlock(THRESHOLDS, &data[(i++ % COUNT) * R_SH_MAX_BLOCK_BYTES], &c);
    R_ShToDirectionTable(c, table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_DecodeBlockAndDirectionTable);

void BM_EncodeBlock(benchmark::State& state) {
  ShCoefficients c{};
  // The values climb by 1 from -7.5, so both signs get encoded: k = 2, ch = 1 gives -0.5 and the
  // next channel 0.5.
  for (int k = 0; k < R_SH_COEFFS; ++k)
    for (int ch = 0; ch < 3; ++ch) c.c[k][ch] = float(k * 3 + ch) - 7.5f;
  uint8_t block[R_SH_MAX_BLOCK_BYTES];
  for (auto _ : state) {
    benchmark::DoNotOptimize(R_EncodeShBlock(THRESHOLDS, c, block));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeBlock);

}  // namespace

BENCHMARK_MAIN();
