// A frame's compute commands recorded by eight threads (and by one, the
// uncontended cost): 20,000 records of
// 16-byte data over the 27 kinds into one list, the time from the threads'
// start signal until the last command is in (threads kept alive between
// frames and taking jobs of 100 commands, as the renderer's workers do).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "renderer/back/model/r_subdiv_compute.h"

namespace {

constexpr uint32_t COMMANDS = 20000;
constexpr uint32_t BATCH = 100;

void BM_RecordComputeCmds(benchmark::State& state) {
  const int32_t THREADS = int32_t(state.range(0));
  const uint32_t bytes = 108 + COMMANDS * 32 + 4096;
  std::unique_ptr<uint8_t[]> memory(new uint8_t[bytes]);
  GfxComputeCmdList list;
  R_InitComputeCmdList(&list, memory.get(), bytes);
  std::atomic<uint32_t> generation{0}, done{0}, next{0}, recorded{0};
  std::atomic<bool> quit{false};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seen = 0;
      for (;;) {
        uint32_t g;
        while ((g = generation.load(std::memory_order_acquire)) == seen && !quit.load(std::memory_order_relaxed))
          std::this_thread::yield();
        if (quit.load()) return;
        seen = g;
        // Jobs of 100 commands taken as the renderer's workers take
        // commands: a thread the system holds back leaves its share to the
        // others.
        for (uint32_t first; (first = next.fetch_add(BATCH)) < COMMANDS;) {
          const uint32_t end = std::min(first + BATCH, COMMANDS);
          for (uint32_t i = first; i < end; ++i) {
            void* data = R_AllocComputeCmdDataAligned(&list, 16, 8);
            if (data) R_AddComputeCmd(&list, i % R_COMPUTE_CMD_KINDS, data);
          }
          recorded.fetch_add(end - first, std::memory_order_acq_rel);
        }
        done.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  }
  for (auto _ : state) {
    R_ResetComputeCmdList(&list);
    done.store(0);
    next.store(0);
    recorded.store(0);
    const auto start = std::chrono::steady_clock::now();
    generation.fetch_add(1, std::memory_order_release);
    // The frame's commands are recorded once the last of them is in; a
    // thread that found nothing left still checks in before the next frame.
    while (recorded.load(std::memory_order_acquire) < COMMANDS) std::this_thread::yield();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    while (done.load(std::memory_order_acquire) < uint32_t(THREADS)) std::this_thread::yield();
  }
  quit.store(true);
  for (std::thread& t : threads) t.join();
  state.SetItemsProcessed(int64_t(state.iterations()) * COMMANDS);
}
BENCHMARK(BM_RecordComputeCmds)->Arg(8)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
