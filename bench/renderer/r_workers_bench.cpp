// 100,000 16-byte commands through the worker queues: on queues without a
// blocked test (taken in batches of ten), and as ordered chains whose last
// command waits for the others. Eight worker threads and the queuing thread
// run them. The target for the free queues is under 10 ms per 100,000.
// Run a Release build: ./q7_renderer_workers_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_workers.h"

namespace {

constexpr uint32_t COMMANDS = 100000;
// Runs are counted per thread, each count on a line of its own: one count
// that every thread adds to would be the busiest line of the case and would
// measure itself rather than the queues.
struct alignas(64) RunCount {
  std::atomic<uint32_t> value{0};
};
constexpr int32_t COUNTED_THREADS = 16;
RunCount g_runs[COUNTED_THREADS];
std::atomic<int32_t> g_countedThreads{0};
thread_local RunCount* t_runs = nullptr;
// Commands the queuing thread ran itself (a full queue, or the final wait's
// help), reported per 100,000: the workers are meant to run nearly all.
thread_local bool t_queuingThread = false;
uint64_t g_queuingThreadRuns = 0;

void countJob(const void*) {
  if (!t_runs) t_runs = &g_runs[g_countedThreads.fetch_add(1) % COUNTED_THREADS];
  t_runs->value.fetch_add(1, std::memory_order_relaxed);
  if (t_queuingThread) ++g_queuingThreadRuns;
}

void resetRuns() {
  for (RunCount& c : g_runs) c.value.store(0);
}

uint32_t totalRuns() {
  uint32_t total = 0;
  for (const RunCount& c : g_runs) total += c.value.load();
  return total;
}

void startWorkers() {
  static bool started = false;
  if (started) return;
  started = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  Dvar_RegisterBool("sys_smp_allowed", true, 0);
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
  for (int32_t type : {WRKCMD_CELL_DYN_BRUSH, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_STATIC})
    R_SetQueuedWorkerCmdHandler(type, countJob, 16);
  R_SetWorkerCmdHandler(WRKCMD_ADD_BSP, countJob);
}

void BM_FreeQueues(benchmark::State& state) {
  startWorkers();
  t_queuingThread = true;
  g_queuingThreadRuns = 0;
  const int32_t queues[] = {WRKCMD_CELL_DYN_BRUSH, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT};
  unsigned char record[16] = {};
  for (auto _ : state) {
    resetRuns();
    for (uint32_t i = 0; i < COMMANDS; ++i) {
      std::memcpy(record, &i, sizeof(i));
      R_AddWorkerCmd(queues[i % 3], record);
    }
    R_WaitAllWorkerCmds();
    if (totalRuns() != COMMANDS) state.SkipWithError("commands lost");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
  state.counters["queuing_thread_runs"] =
      static_cast<double>(g_queuingThreadRuns) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FreeQueues)->Unit(benchmark::kMillisecond)->UseRealTime();

// Chains of nine "cell static" commands closed by one "add bsp", which may
// start only once the chain's queue is empty: the ordered case. "add bsp"
// holds one command, so a closing command that finds the previous chain's
// one still waiting makes the producer sleep a millisecond before it tries
// again (the full queue's retry while its head is blocked): the case costs
// about a millisecond of sleep per chain, 10 to 15 s in all, and shows the
// retry rather than the queues.
void BM_BlockedChains(benchmark::State& state) {
  startWorkers();
  t_queuingThread = true;
  g_queuingThreadRuns = 0;
  unsigned char record[24] = {};
  for (auto _ : state) {
    resetRuns();
    for (uint32_t i = 0; i < COMMANDS; ++i) {
      if (i % 10 == 9) {
        const uintptr_t v = i;
        R_AddWorkerCmd(WRKCMD_ADD_BSP, &v);
      } else {
        R_AddWorkerCmd(WRKCMD_CELL_STATIC, record);
      }
    }
    R_WaitAllWorkerCmds();
    if (totalRuns() != COMMANDS) state.SkipWithError("commands lost");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
  state.counters["queuing_thread_runs"] =
      static_cast<double>(g_queuingThreadRuns) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BlockedChains)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
