// The worker threads: many producers and waiters over ordered and free
// queues, a full queue behind a blocked head, the thread enables and an
// error inside a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_workers.h"
#include "script/scr_stringlist.h"

namespace {

void registerWorkerDvars() {
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  Dvar_SetBoolByName("sys_smp_allowed", true);
  // The registry keeps the names it is given.
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES) {
    if (dvar* d = Dvar_FindVar(name))
      Dvar_SetBool(d, true);
    else
      Dvar_RegisterBool(name, true, 0);
    Dvar_ClearModified(Dvar_FindVar(name));
  }
}

// Eight worker threads made as the engine's start-up makes them (suspended).
void startWorkers(bool resume) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  // Once: a registry started again retires its texts, which the threads'
  // synchronisation would then free through script strings this test has
  // not started.
  static const bool dvarsStarted = (Dvar_Init(), true);
  (void)dvarsStarted;
  registerWorkerDvars();
  // The clock's base is set on first use: the engine's start-up reads the
  // clock long before any thread exists.
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  if (!resume) return;
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
}

class WorkerThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    R_ShutdownWorkerThreads();
    for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) R_SetWorkerCmdHandler(type, nullptr);
    Sys_ResetThreadsForTest();
  }
};

TEST_F(WorkerThreads, StartUpMakesEightSuspendedThreadsInSlotsTwoToNine) {
  startWorkers(false);
  EXPECT_EQ(R_GetWorkerThreadCount(), 8);
  for (int32_t slot = THREAD_CONTEXT_WORKER0; slot < THREAD_CONTEXT_WORKER0 + 8; ++slot) {
    ASSERT_NE(Sys_GetThreadHandle(slot), nullptr);
    EXPECT_GT(ShimThread_GetSuspendCount(Sys_GetThreadHandle(slot)), 0);
  }
}

// ---- the stress run ----------------------------------------------------------------

constexpr uint32_t PRODUCERS = 2;  // the main thread and a server-like thread
constexpr uint32_t PER_PRODUCER = 50000;
constexpr uint32_t CHAIN_LENGTH = 8;  // "cell static" commands before each "add bsp"

struct Stress {
  std::unique_ptr<std::atomic<uint8_t>[]> runs{new std::atomic<uint8_t>[PRODUCERS * PER_PRODUCER]};
  std::atomic<uint32_t> chainDone[PRODUCERS][PER_PRODUCER / CHAIN_LENGTH + 1];
  std::atomic<uint32_t> orderFaults{0};
};
Stress* g_stress = nullptr;

struct StressRecord {
  uint32_t producer;
  uint32_t sequence;
  uint32_t chain;
  uint32_t pad;
};

void countRun(const void* data) {
  StressRecord r;
  std::memcpy(&r, data, sizeof(r));
  g_stress->runs[r.producer * PER_PRODUCER + r.sequence].fetch_add(1);
}

void chainLink(const void* data) {
  StressRecord r;
  std::memcpy(&r, data, sizeof(r));
  countRun(data);
  g_stress->chainDone[r.producer][r.chain].fetch_add(1);
}

// "add bsp" ends a chain: every link queued before it must have run.
void chainEnd(const void* value) {
  const auto v = reinterpret_cast<uintptr_t>(value);
  const uint32_t producer = static_cast<uint32_t>(v >> 48);
  const uint32_t chain = static_cast<uint32_t>((v >> 24) & 0xFFFFFF);
  const uint32_t sequence = static_cast<uint32_t>(v & 0xFFFFFF);
  if (g_stress->chainDone[producer][chain].load() != CHAIN_LENGTH) g_stress->orderFaults.fetch_add(1);
  g_stress->runs[producer * PER_PRODUCER + sequence].fetch_add(1);
}

void produce(uint32_t producer) {
  const int32_t freeQueues[] = {WRKCMD_CELL_DYN_BRUSH, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT,
                                WRKCMD_SKIN_MODEL};
  uint32_t chain = 0;
  uint32_t links = 0;
  for (uint32_t seq = 0; seq < PER_PRODUCER; ++seq) {
    StressRecord r{producer, seq, chain, 0};
    if (seq % 4 == 3) {
      if (links < CHAIN_LENGTH) {
        R_AddWorkerCmd(WRKCMD_CELL_STATIC, &r);
        ++links;
      } else {
        const uintptr_t v = (static_cast<uintptr_t>(producer) << 48) | (static_cast<uintptr_t>(chain) << 24) | seq;
        R_AddWorkerCmd(WRKCMD_ADD_BSP, &v);
        links = 0;
        ++chain;
      }
    } else {
      R_AddWorkerCmd(freeQueues[seq % 4 == 0 ? (seq / 4) % 4 : seq % 4 - 1], &r);
    }
    // Waiting on other queues meanwhile, as the engine's threads do.
    if (seq % 997 == 0) {
      if (Sys_IsMainThread())
        R_WaitWorkerCmdQueueMainThread(WRKCMD_SKIN_MODEL);
      else
        R_WaitWorkerCmdQueue(WRKCMD_CELL_DYN_MODEL);
    }
  }
}

TEST_F(WorkerThreads, EveryCommandRunsOnceAndChainsKeepTheirOrderUnderLoad) {
  startWorkers(true);
  auto stress = std::make_unique<Stress>();
  g_stress = stress.get();
  for (int32_t type : {WRKCMD_CELL_DYN_BRUSH, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_SKIN_MODEL})
    R_SetQueuedWorkerCmdHandler(type, countRun, sizeof(StressRecord));
  R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_STATIC, chainLink, sizeof(StressRecord));
  R_SetWorkerCmdHandler(WRKCMD_ADD_BSP, chainEnd);

  std::thread server([] { produce(1); });
  produce(0);
  server.join();
  R_WaitAllWorkerCmds();

  uint32_t wrong = 0;
  for (uint32_t i = 0; i < PRODUCERS * PER_PRODUCER; ++i) {
    wrong += stress->runs[i].load() != 1;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(stress->orderFaults.load(), 0u);
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) EXPECT_EQ(R_GetWorkerCmdQueue(type)->pendingCount.load(), 0);
  g_stress = nullptr;
}

// ---- batches ------------------------------------------------------------------------

constexpr uint32_t BATCH_PRODUCERS = 4;  // the main thread and three others
constexpr uint32_t BATCH_PER_PRODUCER = 20000;

// 24 bytes: the whole record of "cell static", a shorter owner record of
// "skin model" (56), whose remaining bytes must arrive as zeros.
struct BatchRecord {
  uint32_t producer;
  uint32_t sequence;
  uint32_t check[4];
};
static_assert(sizeof(BatchRecord) == 24);

uint32_t batchCheck(uint32_t producer, uint32_t sequence, uint32_t word) {
  return (producer * 0x9E3779B9u) ^ (sequence * 0x85EBCA6Bu) ^ (word * 0xC2B2AE35u);
}

BatchRecord batchRecord(uint32_t producer, uint32_t sequence) {
  BatchRecord r{producer, sequence, {}};
  for (uint32_t w = 0; w < 4; ++w) r.check[w] = batchCheck(producer, sequence, w);
  return r;
}

struct BatchStress {
  std::unique_ptr<std::atomic<uint8_t>[]> runs{new std::atomic<uint8_t>[BATCH_PRODUCERS * BATCH_PER_PRODUCER]};
  std::atomic<uint32_t> torn{0};
  // The order one taker saw: the last sequence it ran per producer.
  std::thread::id taker;
  uint32_t lastTaken[BATCH_PRODUCERS] = {};
  bool anyTaken[BATCH_PRODUCERS] = {};
  std::atomic<uint32_t> outOfOrder{0};
  std::atomic<uint32_t> takenByTaker{0};
};
BatchStress* g_batch = nullptr;

void batchJob(const void* data, uint32_t recordSize) {
  BatchRecord r;
  std::memcpy(&r, data, sizeof(r));
  bool whole = r.producer < BATCH_PRODUCERS && r.sequence < BATCH_PER_PRODUCER;
  for (uint32_t w = 0; whole && w < 4; ++w) whole = r.check[w] == batchCheck(r.producer, r.sequence, w);
  for (uint32_t b = sizeof(BatchRecord); whole && b < recordSize; ++b)
    whole = static_cast<const uint8_t*>(data)[b] == 0;
  if (!whole) {
    g_batch->torn.fetch_add(1);
    return;
  }
  g_batch->runs[r.producer * BATCH_PER_PRODUCER + r.sequence].fetch_add(1);
  if (std::this_thread::get_id() != g_batch->taker) return;
  // Only the taker writes these.
  if (g_batch->anyTaken[r.producer] && r.sequence <= g_batch->lastTaken[r.producer]) g_batch->outOfOrder.fetch_add(1);
  g_batch->anyTaken[r.producer] = true;
  g_batch->lastTaken[r.producer] = r.sequence;
  g_batch->takenByTaker.fetch_add(1);
}

// Batches of 1 to 37 records and single adds in turn; the sizes cross the
// rings' ends and the queues' room at every offset.
void produceBatches(uint32_t producer, int32_t type, bool waits) {
  BatchRecord records[37];
  uint32_t seq = 0;
  for (uint32_t round = 0; seq < BATCH_PER_PRODUCER; ++round) {
    const uint32_t n = std::min(1 + (round * 7 + producer) % 37, BATCH_PER_PRODUCER - seq);
    for (uint32_t i = 0; i < n; ++i) records[i] = batchRecord(producer, seq + i);
    if (round % 3 == 2) {
      for (uint32_t i = 0; i < n; ++i) R_AddWorkerCmd(type, &records[i]);
    } else {
      R_AddWorkerCmds(type, records, n, sizeof(BatchRecord));
    }
    seq += n;
    if (waits && round % 211 == 0) R_WaitWorkerCmdQueue(type);
  }
}

void expectEveryBatchRecordRanOnce(const BatchStress& stress) {
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < BATCH_PRODUCERS * BATCH_PER_PRODUCER; ++i) wrong += stress.runs[i].load() != 1;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(stress.torn.load(), 0u);
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) EXPECT_EQ(R_GetWorkerCmdQueue(type)->pendingCount.load(), 0);
}

// Producers add batches and single records to a queue without a blocked
// test and to one with, while every worker takes: each record runs once,
// whole.
TEST_F(WorkerThreads, BatchesAndSinglesFromManyProducersEachRunOnceWhole) {
  startWorkers(true);
  auto stress = std::make_unique<BatchStress>();
  g_batch = stress.get();
  R_SetQueuedWorkerCmdHandler(WRKCMD_SKIN_MODEL, [](const void* d) { batchJob(d, 56); }, sizeof(BatchRecord));
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, [](const void* d) { batchJob(d, 24); });
  std::vector<std::thread> producers;
  for (uint32_t p = 1; p < BATCH_PRODUCERS; ++p)
    producers.emplace_back([p] { produceBatches(p, p % 2 ? WRKCMD_SKIN_MODEL : WRKCMD_CELL_STATIC, true); });
  produceBatches(0, WRKCMD_CELL_STATIC, true);
  for (std::thread& t : producers) t.join();
  R_WaitAllWorkerCmds();
  expectEveryBatchRecordRanOnce(*stress);
  g_batch = nullptr;
}

// With one thread taking, the records a producer queued run in the order it
// added them, batch or single (those a full queue ran at once on the
// producer aside).
TEST_F(WorkerThreads, OneTakerRunsEachProducersRecordsInTheOrderTheyWereAdded) {
  startWorkers(false);  // threads exist, none runs
  auto stress = std::make_unique<BatchStress>();
  g_batch = stress.get();
  stress->taker = std::this_thread::get_id();
  R_SetQueuedWorkerCmdHandler(WRKCMD_SKIN_MODEL, [](const void* d) { batchJob(d, 56); }, sizeof(BatchRecord));
  std::atomic<uint32_t> done{0};
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < BATCH_PRODUCERS; ++p)
    producers.emplace_back([p, &done] {
      produceBatches(p, WRKCMD_SKIN_MODEL, false);
      done.fetch_add(1);
    });
  while (done.load() < BATCH_PRODUCERS || R_GetWorkerCmdQueue(WRKCMD_SKIN_MODEL)->pendingCount.load() > 0)
    if (!R_TakeWorkerCmds(WRKCMD_SKIN_MODEL, 1)) std::this_thread::yield();
  for (std::thread& t : producers) t.join();
  expectEveryBatchRecordRanOnce(*stress);
  EXPECT_EQ(stress->outOfOrder.load(), 0u);
  EXPECT_GT(stress->takenByTaker.load(), 0u);
  g_batch = nullptr;
}

// ---- waking -----------------------------------------------------------------------------

std::atomic<int32_t> g_burstRuns{0};
std::mutex g_burstLock;
std::set<std::thread::id>* g_burstThreads = nullptr;

// A wake lets one sleeper out and each thread that takes a command with more
// ready behind it lets out the next: a burst queued while every worker sleeps
// is spread over the workers, though its producer helps with none of it.
TEST_F(WorkerThreads, ABurstQueuedWhileEveryWorkerSleepsIsSpreadOverTheWorkers) {
  startWorkers(true);
  std::set<std::thread::id> threads;
  g_burstThreads = &threads;
  g_burstRuns.store(0);
  R_SetQueuedWorkerCmdHandler(WRKCMD_SKIN_MODEL, [](const void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard<std::mutex> hold(g_burstLock);
      g_burstThreads->insert(std::this_thread::get_id());
    }
    g_burstRuns.fetch_add(1);
  }, 16);
  // Nothing queued since they started: past their short poll, they sleep in
  // the system now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const unsigned char record[16] = {};
  constexpr int32_t BURST = 64;
  for (int32_t i = 0; i < BURST; ++i) R_AddWorkerCmd(WRKCMD_SKIN_MODEL, record);
  // Well inside the idle workers' own time-out, which would let them all out.
  const auto doneBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (g_burstRuns.load() < BURST && std::chrono::steady_clock::now() < doneBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_burstRuns.load(), BURST);
  {
    std::lock_guard<std::mutex> hold(g_burstLock);
    EXPECT_GE(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  }
  R_WaitAllWorkerCmds();
  g_burstThreads = nullptr;
}

// ---- lone commands ----------------------------------------------------------------------

std::atomic<uint32_t> g_loneRuns{0};
std::atomic<uint32_t> g_loneRunsOffWorkers{0};
std::atomic<uint32_t> g_loneLast{0};

// A worker that takes a lone record pauses before it takes again, so that a
// chased queue fills into batches: a producer that queues one command at a
// time and only watches must still see each run on a worker, whether the
// workers are awake (pausing after the last lone take) or asleep in the
// system (queued after a rest past their short poll).
TEST_F(WorkerThreads, LoneCommandsQueuedOneAtATimeEachRunOnAWorkerWhileTheProducerOnlyWatches) {
  startWorkers(true);
  g_loneRuns.store(0);
  g_loneRunsOffWorkers.store(0);
  g_loneLast.store(0);
  R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, [](const void* data) {
    uint32_t n;
    std::memcpy(&n, data, sizeof(n));
    g_loneLast.store(n);
    if (Sys_IsMainThread()) g_loneRunsOffWorkers.fetch_add(1);
    g_loneRuns.fetch_add(1);
  }, 16);
  constexpr uint32_t COMMANDS = 300;
  uint32_t late = 0;
  for (uint32_t i = 1; i <= COMMANDS; ++i) {
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unsigned char record[16] = {};
    std::memcpy(record, &i, sizeof(i));
    R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
    // Far beyond any pause or poll of the workers, well inside the idle
    // workers' own time-out.
    const auto doneBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (g_loneRuns.load() < i && std::chrono::steady_clock::now() < doneBy) std::this_thread::yield();
    if (g_loneRuns.load() < i) {
      ++late;
      R_WaitAllWorkerCmds();
    }
    ASSERT_EQ(g_loneLast.load(), i);
  }
  EXPECT_EQ(late, 0u);
  EXPECT_EQ(g_loneRuns.load(), COMMANDS);
  EXPECT_EQ(g_loneRunsOffWorkers.load(), 0u);
}

// ---- wakes and the workers that come out for them --------------------------------------

std::atomic<uint32_t> g_wakeRuns{0};
std::atomic<uint32_t> g_wakeRunsOffWorkers{0};

void countWakeRun(const void*) {
  if (!Sys_IsMainThread()) {
    g_wakeRuns.fetch_add(1);
    return;
  }
  g_wakeRunsOffWorkers.fetch_add(1);
  g_wakeRuns.fetch_add(1);
}

// Waits (yielding, never helping) until pred holds or ms of real time pass.
template <class Pred>
bool waitFor(uint32_t ms, Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    std::this_thread::yield();
  }
  return true;
}

// A command queued while every worker sleeps lets one worker out, not all
// eight: the others stay in their waits. Counted, not timed: each wake a
// worker takes was offered for a command.
TEST_F(WorkerThreads, OneCommandQueuedWhileEveryWorkerSleepsWakesOneOfThem) {
  startWorkers(true);
  g_wakeRuns.store(0);
  R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, countWakeRun, 16);
  const unsigned char record[16] = {};
  ASSERT_TRUE(waitFor(10000, [] { return Sys_GetIdleWorkerCount() == R_WORKER_THREAD_COUNT; }));
  const uint32_t takenBefore = Sys_GetTakenWorkerWakeCount();
  constexpr uint32_t COMMANDS = 20;
  for (uint32_t i = 1; i <= COMMANDS; ++i) {
    // Every worker back in its wait and the wake offered for the last
    // command taken (a worker still looking may have run the command
    // itself, and a wake still offered is not offered again).
    ASSERT_TRUE(waitFor(10000, [i, takenBefore] {
      return Sys_GetIdleWorkerCount() == R_WORKER_THREAD_COUNT &&
             Sys_GetTakenWorkerWakeCount() - takenBefore >= i - 1;
    })) << i;
    ASSERT_EQ(Sys_GetTakenWorkerWakeCount() - takenBefore, i - 1);
    R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
    ASSERT_TRUE(waitFor(10000, [i] { return g_wakeRuns.load() == i; })) << i;
  }
  EXPECT_TRUE(waitFor(10000, [takenBefore] { return Sys_GetTakenWorkerWakeCount() - takenBefore >= COMMANDS; }));
  // Time for any other worker a broadcast would have let out.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Sys_GetTakenWorkerWakeCount() - takenBefore, COMMANDS);
}

// A wait for a queue whose one command is running lets no idle worker out
// and sets no wake event: there is nothing for anyone to take, and the wait
// asks again after each of its own wakes (an event set by its own test
// ended its wait at once). Each form of the wait, counted through the wakes
// the idle workers took and the settings of the event.
std::atomic<bool> g_heldJobStarted{false};
std::atomic<bool> g_heldJobRelease{false};

void heldJob(const void*) {
  g_heldJobStarted.store(true);
  while (!g_heldJobRelease.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST_F(WorkerThreads, AWaitForAQueueWhoseCommandsAllRunWakesNoIdleWorker) {
  struct Case {
    const char* name;
    void (*wait)();
  };
  const Case cases[] = {
      {"the queue", [] { R_WaitWorkerCmdQueue(WRKCMD_CELL_DYN_BRUSH); }},
      {"the queue, on the main thread", [] { R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_DYN_BRUSH); }},
      {"every queue", R_WaitAllWorkerCmds},
      {"the front end's queues", R_WaitFrontEndWorkerCmds},
  };
  startWorkers(true);
  R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, heldJob, 16);
  const unsigned char record[16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_heldJobStarted.store(false);
    g_heldJobRelease.store(false);
    R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
    ASSERT_TRUE(waitFor(10000, [] {
      return g_heldJobStarted.load() && Sys_GetIdleWorkerCount() == R_WORKER_THREAD_COUNT - 1;
    }));
    // Settled: the wake offered for the command taken, the others asleep.
    uint32_t takenBefore = Sys_GetTakenWorkerWakeCount();
    for (int32_t tries = 0; tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const uint32_t now = Sys_GetTakenWorkerWakeCount();
      if (now == takenBefore && Sys_GetIdleWorkerCount() == R_WORKER_THREAD_COUNT - 1) break;
      takenBefore = now;
    }
    // The waiter looks many times while the command runs.
    const uint32_t wakesBefore = Sys_GetWorkerWakeCount();
    uint32_t wakesWhileHeld = 0;
    std::thread releaser([&wakesWhileHeld, wakesBefore] {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      wakesWhileHeld = Sys_GetWorkerWakeCount() - wakesBefore;
      g_heldJobRelease.store(true);
    });
    c.wait();
    releaser.join();
    EXPECT_FALSE(R_AnyWorkerCmdPending());
    EXPECT_EQ(Sys_GetTakenWorkerWakeCount(), takenBefore);
    EXPECT_EQ(wakesWhileHeld, 0u);
  }
}

// A command queued at any moment of a worker's way to sleep is run by a
// worker without the producer's help, well inside the idle workers' own
// time-out (a lost wake would leave it queued until then): right after the
// last command ran, while the worker is between its last look at the queues
// and its wait; at random moments around its short poll; once it sleeps in
// the system; and in bursts over eight workers. With one worker running
// there is no other to take a wake that went astray.
TEST_F(WorkerThreads, CommandsQueuedAsTheWorkersGoToSleepEachRunWithoutTheProducersHelp) {
  struct Case {
    const char* name;
    int32_t workers;
    uint32_t rounds;
    uint32_t maxBurst;
    uint32_t minGapUs, maxGapUs;
  };
  const Case cases[] = {
      {"one worker, queued the moment the last ran", 1, 200, 1, 0, 0},
      {"one worker, queued around its short poll", 1, 200, 1, 0, 60},
      {"one worker, queued while it sleeps", 1, 40, 1, 3000, 3000},
      {"eight workers, bursts", 8, 100, 12, 0, 2000},
  };
  std::mt19937 random(228);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startWorkers(false);
    for (int32_t i = 0; i < c.workers; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
    g_wakeRuns.store(0);
    g_wakeRunsOffWorkers.store(0);
    R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, countWakeRun, 16);
    const unsigned char record[16] = {};
    uint32_t queued = 0;
    uint32_t late = 0;
    for (uint32_t round = 0; round < c.rounds; ++round) {
      const uint32_t gapUs = c.minGapUs + (c.maxGapUs > c.minGapUs ? random() % (c.maxGapUs - c.minGapUs + 1) : 0);
      if (gapUs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(gapUs);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
      }
      const uint32_t burst = 1 + random() % c.maxBurst;
      for (uint32_t i = 0; i < burst; ++i) R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
      queued += burst;
      if (!waitFor(300, [queued] { return g_wakeRuns.load() == queued; })) {
        ++late;
        R_WaitAllWorkerCmds();
      }
    }
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(g_wakeRuns.load(), queued);
    EXPECT_EQ(g_wakeRunsOffWorkers.load(), 0u);
    R_ShutdownWorkerThreads();
    EXPECT_EQ(Sys_GetIdleWorkerCount(), 0);
  }
}

// ---- a full queue behind a blocked head ---------------------------------------------

std::atomic<int32_t> g_bspRuns{0};

TEST_F(WorkerThreads, AFullQueueWithABlockedHeadSleepsAndWarnsOncePerWindow) {
  startWorkers(false);  // threads exist, none runs
  g_bspRuns.store(0);
  R_SetWorkerCmdHandler(WRKCMD_ADD_BSP, [](const void*) { g_bspRuns.fetch_add(1); });
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, [](const void*) {});
  const uint32_t warningsBefore = R_GetWorkerQueueFullWarningCount();
  const uint32_t cell[6] = {};
  R_AddWorkerCmd(WRKCMD_CELL_STATIC, cell);
  const uintptr_t first = 1;
  R_AddWorkerCmd(WRKCMD_ADD_BSP, &first);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    const uintptr_t second = 2;
    R_AddWorkerCmd(WRKCMD_ADD_BSP, &second);
    returned.store(true);
  });
  // Many 1 ms retries, one warning.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(g_bspRuns.load(), 0);
  EXPECT_EQ(R_GetWorkerQueueFullWarningCount(), warningsBefore + 1);
  // Once the head may start the producer runs its command itself.
  R_WaitWorkerCmdQueue(WRKCMD_CELL_STATIC);
  producer.join();
  EXPECT_EQ(g_bspRuns.load(), 1);
  R_WaitAllWorkerCmds();
  EXPECT_EQ(g_bspRuns.load(), 2);
  EXPECT_EQ(R_GetWorkerQueueFullWarningCount(), warningsBefore + 1);
}

// ---- thread enables -------------------------------------------------------------------

std::atomic<int32_t> g_slowRuns{0};

TEST_F(WorkerThreads, ClearingAThreadsDvarSuspendsItAtTheFrameEndAfterAllCommands) {
  startWorkers(true);
  g_slowRuns.store(0);
  R_SetWorkerCmdHandler(WRKCMD_SKIN_MODEL, [](const void*) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    g_slowRuns.fetch_add(1);
  });
  const unsigned char record[56] = {};
  for (int i = 0; i < 64; ++i) R_AddWorkerCmd(WRKCMD_SKIN_MODEL, record);
  Dvar_SetBoolByName("r_smp_worker_thread3", false);
  R_UpdateWorkerThreadEnables();
  EXPECT_EQ(g_slowRuns.load(), 64);
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ShimThread_GetSuspendCount(Sys_GetThreadHandle(THREAD_CONTEXT_WORKER0 + i)) > 0, i == 3);
  }
  // Nothing changed: nothing happens.
  R_UpdateWorkerThreadEnables();
  EXPECT_GT(ShimThread_GetSuspendCount(Sys_GetThreadHandle(THREAD_CONTEXT_WORKER0 + 3)), 0);
  Dvar_SetBoolByName("r_smp_worker_thread3", true);
  R_UpdateWorkerThreadEnables();
  EXPECT_EQ(ShimThread_GetSuspendCount(Sys_GetThreadHandle(THREAD_CONTEXT_WORKER0 + 3)), 0);
}

// ---- an error inside a job ----------------------------------------------------------

using WorkerThreadsDeathTest = WorkerThreads;

TEST_F(WorkerThreadsDeathTest, AnErrorInAJobOnAWorkerEndsTheProgramWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ScrString_Init();  // the error path keeps its text in dvars
        startWorkers(true);
        Sys_SetUnattended();
        R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, [](const void*) {
          // One error only: the first job that runs on a worker raises it.
          static std::atomic<bool> raised{false};
          if (Sys_GetCurrentThreadSlot() >= THREAD_CONTEXT_WORKER0 && !raised.exchange(true))
            Com_Error(ERR_DROP, "the job broke its world");
        });
        const unsigned char record[16] = {};
        // Keep handing the job to the workers until one of them runs it.
        for (;;) {
          R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      "the job broke its world");
}

}  // namespace
