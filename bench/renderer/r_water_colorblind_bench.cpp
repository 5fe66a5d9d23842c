// A 64 x 64 water rebuild (phases, the 2D transform with its transposes,
// the magnitude bytes and the upload into the image with its mips) on the
// recording device, target under 150 us, and its CPU part alone; and a full refill of the
// 32 x 32 x 32 colour-blindness table, target under 3 ms.
// Run a Release build: ./q7_renderer_water_colorblind_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_colorblind.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_water.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

struct Engine {
  Engine() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    TestStartRenderDevice("320x240");
    Dvar_SetBoolByName("r_loadForRenderer", true);
    ShimD3D_SetFramesKept(0);
    R_InitWaterTables();
  }
};

void BM_WaterRebuild64(benchmark::State& state) {
  static Engine engine;
  constexpr uint32_t N = 64;
  std::vector<float> a(N * N), b(N * N), rate(N * N);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (uint32_t i = 0; i < N * N; ++i) {
    a[i] = u(rng);
    b[i] = u(rng);
    rate[i] = i % 9 ? 1.0f + float(i % 13) : 0.0f;
  }
  GfxImage image{};
  image.name = "bench_water";
  GfxWater water{};
  water.amplitudeA = a.data();
  water.amplitudeB = b.data();
  water.rate = rate.data();
  water.width = water.height = N;
  water.image = &image;
  float time = 0.0f;
  for (auto _ : state) {
    time += 0.016f;
    water.time = time;
    R_UpdateWaterTexture(&water);
  }
  benchmark::DoNotOptimize(image.texture);
  R_ReleaseImageResources(&image);
}
BENCHMARK(BM_WaterRebuild64)->Unit(benchmark::kMicrosecond);

// The CPU part alone: phases, transform and bytes, without the device.
void BM_WaterSpectrumToBytes64(benchmark::State& state) {
  static Engine engine;
  constexpr uint32_t N = 64;
  std::vector<float> a(N * N, 0.5f), b(N * N, -0.25f), rate(N * N), re(N * N), im(N * N);
  std::vector<uint8_t> bytes(N * N);
  for (uint32_t i = 0; i < N * N; ++i) rate[i] = 1.0f + float(i % 13);
  GfxWater water{};
  water.amplitudeA = a.data();
  water.amplitudeB = b.data();
  water.rate = rate.data();
  water.width = water.height = N;
  for (auto _ : state) {
    water.time += 0.016f;
    R_WaterSpectrumAtTime(re.data(), im.data(), &water);
    R_FFT2D(re.data(), im.data(), &water);
    R_WaterMagnitudeToBytes(bytes.data(), re.data(), im.data(), &water);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_WaterSpectrumToBytes64)->Unit(benchmark::kMicrosecond);

void BM_ColorBlindTableRefill(benchmark::State& state) {
  static Engine engine;
  int32_t mode = 0;
  for (auto _ : state) {
    // A new mode each time: the key changes and the whole table is written.
    mode = mode % 3 + 1;
    R_UpdateColorBlindTable(mode, 0, 0.5f);
  }
}
BENCHMARK(BM_ColorBlindTableRefill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
