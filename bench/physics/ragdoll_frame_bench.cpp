// The ragdoll frame: 32 ragdolls of 17 bodies (chains of capsules joined by
// hinges) made at once over a floor, captured, settled and simulated for
// two seconds of 60 Hz client frames, the ragdoll world stepped each frame;
// and the same falling with no floor. Reports client frames per second. Run a Release
// build:
//   ./bench/physics/q7_physics_ragdoll_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <string>

#include "platform/shim/win32/console.h"
#include "ragdoll_test_env.h"

namespace {

constexpr int32_t RAGDOLLS = 32;
constexpr int32_t BONES = 17;
constexpr int32_t FRAMES = 120;  // 2 s at 60 Hz
constexpr uint32_t FRAME_MSEC = 16;

void BM_RagdollFrames(benchmark::State& state) {
  RagdollEnv env;
  env.start();
  ShimConsole_SetOutputSinkForTest([](const char*) {});
  // Argument 1: over a floor, where they land and settle; 0: falling
  // freely, every body awake the whole time.
  if (state.range(0)) RagdollEnv::floorAt(0.0f);
  RagdollEnv::chainDef(0, BONES);
  // They keep simulating however still they lie.
  RagdollEnv::setFloat("ragdoll_idle_min_velsq", 0.0f);
  for (int32_t i = 0; i < RAGDOLLS; ++i) {
    const float origin[3] = {static_cast<float>(i % 8) * 220.0f, static_cast<float>(i / 8) * 120.0f, 60.0f};
    env.owner(100 + i, BONES, origin);
  }
  int64_t frames = 0;
  int64_t simulatingFrames = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < RAGDOLLS; ++i) Ragdoll_Create(0, 100 + i, 0, true, false, 0, nullptr);
    for (int32_t f = 0; f < FRAMES; ++f) {
      RagdollEnv::frame(FRAME_MSEC);
      simulatingFrames += Ragdoll_CountSimulating() == RAGDOLLS;
    }
    frames += FRAMES;
    state.PauseTiming();
    for (int32_t h = 1; h <= RAGDOLLS; ++h) Ragdoll_Release(h);
    state.ResumeTiming();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["bodies"] = RAGDOLLS * BONES;
  state.counters["all_simulating"] =
      static_cast<double>(simulatingFrames) / static_cast<double>(frames > 0 ? frames : 1);
  env.stop();
}
BENCHMARK(BM_RagdollFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
