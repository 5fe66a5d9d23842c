// Effect spawning at its limit: 2,048 requests pushed from four threads
// (512 each, through the play entry point) and turned into effects with
// their sprite element by one processing pass. The aim is under 1 ms for
// the whole. The four threads live across passes (a pass starts them with
// a signal and waits until all four pushed), as the engine's threads do;
// the kill and reclaim that empty the system again are not timed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"

namespace {

constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void BM_Push2048FromFourThreadsAndCreate(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  FxElemDef elem{};
  elem.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
  elem.visualCount = 1;
  elem.spawn = {1, 0};
  elem.lifeSpanMsec = {1000, 0};
  // As after an update built the camera: elements spawn.
  system->camera.isValid = 1;
  FxEffectDef def{};
  def.name = "bench";
  def.elemDefCountOneShot = 1;
  def.elemDefs = &elem;
  constexpr int32_t THREADS = 4;
  constexpr int32_t PER_THREAD = FX_SPAWN_REQUEST_LIMIT / THREADS;
  int64_t created = 0;
  std::atomic<uint32_t> round{0};
  std::atomic<int32_t> finished{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pushers;
  for (int32_t t = 0; t < THREADS; ++t)
    pushers.emplace_back([&, t] {
      uint32_t seen = 0;
      for (;;) {
        uint32_t now;
        while ((now = round.load(std::memory_order_acquire)) == seen && !stop.load(std::memory_order_relaxed))
          std::this_thread::yield();
        if (stop.load()) return;
        seen = now;
        for (int32_t i = 0; i < PER_THREAD; ++i) {
          const float origin[3] = {static_cast<float>(i), static_cast<float>(t), 0};
          FX_PlayOrientedEffect(0, &def, 0, origin, IDENTITY);
        }
        finished.fetch_add(1, std::memory_order_release);
      }
    });
  // The two halves apart: the pushes until the last thread is done, and
  // the pass that turns the requests into effects.
  double pushSeconds = 0.0;
  double passSeconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    finished.store(0);
    round.fetch_add(1, std::memory_order_release);
    while (finished.load(std::memory_order_acquire) != THREADS) std::this_thread::yield();
    const auto pushed = std::chrono::steady_clock::now();
    FX_WriteLock(system->lockWord);
    FX_ProcessSpawnRequests(system, 1, nullptr, 0, nullptr);
    FX_WriteUnlock(system->lockWord);
    const auto processed = std::chrono::steady_clock::now();
    pushSeconds += std::chrono::duration<double>(pushed - begin).count();
    passSeconds += std::chrono::duration<double>(processed - pushed).count();
    created += FX_LiveEffectCount(system);
    state.PauseTiming();
    FX_FreeActiveEffects(0);
    state.ResumeTiming();
  }
  stop.store(true);
  for (std::thread& t : pushers) t.join();
  const double rounds = static_cast<double>(state.iterations());
  state.counters["effects per pass"] = static_cast<double>(created) / rounds;
  state.counters["push us"] = pushSeconds * 1e6 / rounds;
  state.counters["pass us"] = passSeconds * 1e6 / rounds;
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_Push2048FromFourThreadsAndCreate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same work from one thread: what the pushes and the pass cost without
// the hand-over between threads.
void BM_Push2048AndCreate(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  FxElemDef elem{};
  elem.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
  elem.visualCount = 1;
  elem.spawn = {1, 0};
  elem.lifeSpanMsec = {1000, 0};
  // As after an update built the camera: elements spawn.
  system->camera.isValid = 1;
  FxEffectDef def{};
  def.name = "bench";
  def.elemDefCountOneShot = 1;
  def.elemDefs = &elem;
  for (auto _ : state) {
    for (int32_t i = 0; i < FX_SPAWN_REQUEST_LIMIT; ++i) {
      const float origin[3] = {static_cast<float>(i), 0, 0};
      FX_PlayOrientedEffect(0, &def, 0, origin, IDENTITY);
    }
    FX_WriteLock(system->lockWord);
    FX_ProcessSpawnRequests(system, 1, nullptr, 0, nullptr);
    FX_WriteUnlock(system->lockWord);
    state.PauseTiming();
    FX_FreeActiveEffects(0);
    state.ResumeTiming();
  }
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_Push2048AndCreate)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
