// Worker threads and the waits: the scan every taking thread runs, the
// worker threads' bodies, the waits through which any thread runs queued
// commands, and the thread enables.

#include <chrono>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_workers_local.h"
#include "renderer/r_backend.h"

namespace {

using Test = uint32_t (*)();

// The queue the calling thread waits for, read by its wait's test (the
// shared priorityQueue only steers the scans).
thread_local int32_t t_waitQueue __attribute__((tls_model("initial-exec"))) = -1;
thread_local std::atomic<uint32_t>* t_drawListWord = nullptr;

std::atomic<bool> g_stopWorkers{false};
std::atomic<bool> g_threadsStarted{false};

// Pacing of lone takes. A worker that has just taken a single record from a
// queue without a blocked test is chasing its producer: the queue held no
// batch's worth. Every thread that chases one queue takes its records one by
// one, and each such take writes the lines the producer publishes through,
// so eight chasers made each command cost several cache misses on both
// sides (measured: 100,000 commands on three queues took seven times longer
// than with this pacing, which has most of them taken in tens). Such a
// worker lets the queue fill before it takes again: its take and the job
// together last at least LONE_TAKE_SPACING, the rest spent pausing in place
// without touching a shared line (a job that ran that long pauses not at
// all). Records gather meanwhile and the next take is a batch. Not while a
// waiter needs the queue drained (the priority queue), nor when another
// queue holds a batch's worth (the scan goes on to it once this one runs
// dry), nor on a thread inside a wait: it helps with its own condition at
// stake. The spacing is far below the millisecond an idle thread may wait.
constexpr auto LONE_TAKE_SPACING = std::chrono::microseconds(24);
thread_local bool t_pacesLoneTakes __attribute__((tls_model("initial-exec"))) = false;

// A wait, even one inside a job on a worker, takes without pacing.
struct UnpacedTakes {
  bool outer = t_pacesLoneTakes;
  UnpacedTakes() { t_pacesLoneTakes = false; }
  ~UnpacedTakes() { t_pacesLoneTakes = outer; }
  UnpacedTakes(const UnpacedTakes&) = delete;
  UnpacedTakes& operator=(const UnpacedTakes&) = delete;
};

bool takeCmds(int32_t type) {
  if (!t_pacesLoneTakes || !R_WorkerQueueTakesBatches(type)) return R_TakeWorkerCmds(type, 1) != 0;
  const uint32_t before = R_GetThreadTakenWorkerCmds();
  const auto start = std::chrono::steady_clock::now();
  if (!R_TakeWorkerCmds(type, 1)) return false;
  if (R_GetThreadTakenWorkerCmds() - before != 1 || R_WorkerPriorityQueue().load() == type ||
      R_AnyOtherWorkerBatchReady(type))
    return true;
  const auto until = start + LONE_TAKE_SPACING;
  while (std::chrono::steady_clock::now() < until)
    for (int32_t i = 0; i < 16; ++i) __builtin_ia32_pause();
  return true;
}

// One pass over the queues (the priority queue first, then upward from the
// hint, then from 0). True when the test passed (its answer in *answer);
// false once a scan from queue 0 found nothing to run.
bool scanQueues(Test test, uint32_t* answer) {
  auto passed = [&] { return test && (*answer = test()) != 0; };
  for (;;) {
    // The queue a waiter needs drained first.
    const int32_t pq = R_WorkerPriorityQueue().load();
    if (pq >= 0 && pq < R_WORKER_CMD_TYPES && R_WorkerQueueReady(pq)) {
      bool ran = false;
      while (takeCmds(pq)) {
        ran = true;
        if (passed()) return true;
      }
      if (ran) {
        R_ResetFirstBusyQueue(pq);
        continue;
      }
    }
    const int32_t hint = R_GetWorkerFirstBusyQueue();
    int32_t start = hint < R_WORKER_CMD_TYPES ? hint : 0;
    bool restart = false;
    for (;;) {
      for (int32_t type = start; type < R_WORKER_CMD_TYPES && !restart; ++type) {
        if (!R_WorkerQueueReady(type)) {
          // The hint names a queue that yields nothing: reset, or every
          // take from a queue above it would break off to scan up to it
          // again (a wait whose test passed on that queue's last record
          // returns without looking at it once more).
          if (type == hint) R_ResetFirstBusyQueue(type);
          continue;
        }
        bool stayed = false;
        while (takeCmds(type)) {
          stayed = true;
          if (passed()) return true;
          if (R_GetWorkerFirstBusyQueue() < type) break;
        }
        R_ResetFirstBusyQueue(type);
        if (stayed) restart = true;
      }
      if (restart || start == 0) break;
      // A scan from the hint found nothing: look at the queues below it.
      start = 0;
    }
    if (!restart) return false;
  }
}

bool anyPending() {
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type)
    if (R_WorkerQueuePending(type)) return true;
  return false;
}

// Records published and not taken: after a pass that found nothing, heads
// that their blocked tests refused.
bool anyReady() {
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type)
    if (R_WorkerQueueReady(type)) return true;
  return false;
}

// How long an idle worker waits for a wake with no record queued anywhere.
// No wake can be lost to it: a worker counts itself idle before its last
// look at the queues, and a command queued after that look offers it one.
// Half a second keeps an idle engine's eight workers to 16 wake-ups a second.
constexpr uint32_t IDLE_WORKER_WAIT_MS = 500;
// With a record queued that its blocked test refused, the worker looks
// again after at most this: what unblocks it (another queue running dry,
// the render thread taking its list) offers no wake.
constexpr uint32_t BLOCKED_WORKER_WAIT_MS = 1;

// The worker's pass after a wake-up. The thread counts itself idle before
// the last look at the queues: a command queued after that look offers it a
// wake.
void workerProcessCmds() {
  uint32_t unused = 0;
  // Without a test a scan returns only once a scan from queue 0 found
  // nothing.
  scanQueues(nullptr, &unused);
  R_ResetWorkerWake();
  Sys_BeginWorkerIdle();
  scanQueues(nullptr, &unused);
}

void workerThread(uint32_t) {
  try {
    ComErrorRecoveryPoint recovery;
    R_MarkWorkerThread();
    t_pacesLoneTakes = true;
    for (;;) {
      // A first pass at once: commands may have been queued before the
      // thread ran.
      workerProcessCmds();
      if (g_stopWorkers.load()) break;
      R_WorkerSleepingThreadCount().fetch_add(1);
      // Woken only for a command queued while no wake was offered (one
      // worker at a time); a record held back by its blocked test keeps the
      // short polls.
      Sys_WaitForQueuedWorkerCmds(anyReady() ? BLOCKED_WORKER_WAIT_MS : IDLE_WORKER_WAIT_MS);
      R_WorkerSleepingThreadCount().fetch_sub(1);
    }
    Sys_EndWorkerIdle();
  } catch (const ComErrorUnwind&) {
    // A job has no caller on a worker that could recover from its error.
    Com_ErrorAbort();
  }
}

bool queueIdle(int32_t type) { return !R_WorkerQueuePending(type); }

// The lowest queue in [first, last] with pending commands, steered to; 1
// when there is none.
uint32_t noPendingIn(int32_t first, int32_t last) {
  for (int32_t type = first; type <= last; ++type) {
    if (!R_WorkerQueuePending(type)) continue;
    R_WorkerPriorityQueue().store(type);
    R_LowerFirstBusyQueue(type);
    R_WakeSleepingWorkers(type);
    return 0;
  }
  return 1;
}

uint32_t waitedQueueIdle() { return queueIdle(t_waitQueue) ? 1u : 0u; }
uint32_t allIdle() { return noPendingIn(0, R_WORKER_CMD_TYPES - 1); }
uint32_t frontEndIdle() { return noPendingIn(WRKCMD_CELL_DYN_BRUSH, WRKCMD_FX_VERTS); }
uint32_t drawListDone() { return t_drawListWord->load() == 0 ? 1u : 0u; }

// Waits for the queue through the caller's thread-local record, so that a
// wait inside a job keeps its outer wait's queue.
void waitForQueue(int32_t type) {
  const int32_t outer = t_waitQueue;
  t_waitQueue = type;
  R_ProcessWorkerCmdsUntil(waitedQueueIdle, 1);
  t_waitQueue = outer;
}

void joinWorkers() {
  g_stopWorkers.store(true);
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    const int32_t slot = THREAD_CONTEXT_WORKER0 + i;
    ShimThread* thread = Sys_GetThreadHandle(slot);
    if (!thread) continue;
    Sys_ResumeThreadSlot(slot);
    Sys_WakeAllWorkers();
    ShimThread_Join(thread);
    ShimThread_Close(thread);
    Sys_ForgetThreadSlot(slot);
  }
  R_WorkerThreadCountValue().store(0);
  g_stopWorkers.store(false);
  g_threadsStarted.store(false);
}

// The threads that outlive the test or the process's main: stopped before
// the statics they use go.
struct StopAtExit {
  ~StopAtExit() {
    if (g_threadsStarted.load() && !Sys_AreThreadsSuspended()) joinWorkers();
  }
};
StopAtExit g_stopAtExit;

}  // namespace

uint32_t R_ProcessWorkerCmdsUntil(uint32_t (*test)(), uint32_t mayWait) {
  uint32_t answer = test ? test() : 0;
  if (answer) return answer;
  const UnpacedTakes unpaced;
  for (;;) {
    if (scanQueues(test, &answer)) return answer;
    if (test && (answer = test())) return answer;
    // Nothing was runnable: a producer may have published after the scan
    // looked, so reset the wake event and look once more. The completions
    // counted before that look end the wait below: the condition may hold
    // after any of them, and a wake event set for one may be reset by an
    // idle worker before this thread sees it.
    R_ResetWorkerWake();
    const uint32_t done = Sys_GetWorkerCmdsDoneCount();
    if (scanQueues(test, &answer)) return answer;
    if (test && (answer = test())) return answer;
    if (!mayWait) return 0;
    if (R_HoldsDeviceLock() && R_DeviceLockHasWaiters()) {
      R_ReleaseDeviceLock();
      ShimClock_SleepReal(1);
      R_AcquireDeviceLock();
    }
    R_WorkerSleepingThreadCount().fetch_add(1);
    if (test) Sys_WaitForWorkerWakeOrDone(done);
    else Sys_WaitForWorkerWake();
    answer = test ? test() : 0;
    R_WorkerSleepingThreadCount().fetch_sub(1);
    if (answer) return answer;
    if (Sys_IsMainThread()) Sys_PumpMessages();
    if (test && (answer = test())) return answer;
  }
}

bool R_AnyWorkerCmdPending() { return anyPending(); }

void R_WaitForWorkerCmdsFor(uint32_t ms) {
  R_WorkerSleepingThreadCount().fetch_add(1);
  const uint32_t wakeCount = Sys_GetWorkerWakeCount();
  if (anyPending())
    Sys_Sleep(1);
  else
    Sys_WaitForWorkerWakeFor(wakeCount, ms);
  R_WorkerSleepingThreadCount().fetch_sub(1);
}

void R_WaitWorkerCmdQueue(int32_t type) {
  if (type < 0 || type >= R_WORKER_CMD_TYPES || queueIdle(type)) return;
  R_WorkerPriorityQueue().store(type);
  R_LowerFirstBusyQueue(type);
  R_WakeSleepingWorkers(type);
  waitForQueue(type);
  R_WorkerPriorityQueue().store(-1);
}

void R_WaitWorkerCmdQueueMainThread(int32_t type) {
  if (type < 0 || type >= R_WORKER_CMD_TYPES) return;
  R_WorkerMainThreadWaitQueue().store(type);
  if (!queueIdle(type)) {
    R_LowerFirstBusyQueue(type);
    R_WakeSleepingWorkers(type);
    waitForQueue(type);
  }
  R_WorkerMainThreadWaitQueue().store(-1);
}

void R_WaitAllWorkerCmds() {
  R_ProcessWorkerCmdsUntil(allIdle, 1);
  R_WorkerPriorityQueue().store(-1);
}

void R_WaitFrontEndWorkerCmds() {
  R_ProcessWorkerCmdsUntil(frontEndIdle, 1);
  R_WorkerPriorityQueue().store(-1);
}

void R_DrainWorkerCmdQueue(int32_t type) {
  if (type < 0 || type >= R_WORKER_CMD_TYPES) return;
  if (!queueIdle(type)) {
    R_LowerFirstBusyQueue(type);
    R_WakeSleepingWorkers(type);
  }
  while (!queueIdle(type)) {
    if (R_WorkerQueueReady(type)) {
      while (R_TakeWorkerCmds(type, 1)) {
      }
      continue;
    }
    R_WorkerSleepingThreadCount().fetch_add(1);
    Sys_WaitForWorkerWake();
    R_WorkerSleepingThreadCount().fetch_sub(1);
  }
}

void R_WaitDrawListWorkerCmds(std::atomic<uint32_t>* progressWords, int32_t listIndex) {
  if (!progressWords || listIndex < 0) return;
  std::atomic<uint32_t>* const outer = t_drawListWord;
  t_drawListWord = &progressWords[listIndex];
  R_ProcessWorkerCmdsUntil(drawListDone, 1);
  t_drawListWord = outer;
}

void R_InitWorkerThreads() {
  // Threads a previous start made keep their queues.
  if (g_threadsStarted.load()) return;
  R_InitWorkerCmdQueues();
  R_ResetWorkerQueueFullWarning();
  if (!Dvar_GetBoolByName("sys_smp_allowed")) return;
  g_threadsStarted.store(true);
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    if (!Sys_SpawnWorkerThread(workerThread, i)) Com_Error(ERR_FATAL, "Failed to create thread");
    R_WorkerThreadCountValue().fetch_add(1);
  }
}

bool R_AreWorkerThreadsStarted() { return g_threadsStarted.load(); }

void R_ShutdownWorkerThreads() {
  if (g_threadsStarted.load()) {
    R_WaitAllWorkerCmds();
    joinWorkers();
  }
  R_InitWorkerCmdQueues();
}

void R_UpdateWorkerThreadEnables() {
  // Read every frame: kept lookups, so that a frame finds the records without
  // a search and a re-registered dvar system is searched again.
  static DvarKeptLookup lookups[R_WORKER_THREAD_COUNT] = {
      {"r_smp_worker_thread0"}, {"r_smp_worker_thread1"}, {"r_smp_worker_thread2"}, {"r_smp_worker_thread3"},
      {"r_smp_worker_thread4"}, {"r_smp_worker_thread5"}, {"r_smp_worker_thread6"}, {"r_smp_worker_thread7"}};
  static_assert(R_WORKER_THREAD_COUNT == 8);
  dvar* enables[R_WORKER_THREAD_COUNT] = {};
  bool anyModified = false;
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    enables[i] = Dvar_FindVarKept(&lookups[i]);
    anyModified |= enables[i] && enables[i]->modified;
  }
  if (!anyModified) return;
  // No worker may be inside a job when it is suspended.
  Com_SyncThreads();
  R_WaitAllWorkerCmds();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    dvar* d = enables[i];
    if (!d || !d->modified) continue;
    Dvar_ClearModified(d);
    const int32_t slot = THREAD_CONTEXT_WORKER0 + i;
    if (!Sys_GetThreadHandle(slot)) continue;
    if (d->current.enabled)
      Sys_ResumeThreadSlot(slot);
    else
      Sys_SuspendThreadSlot(slot);
  }
  // The synchronisation took the device from the render thread.
  R_ResumeRenderThread();
}
