// The world's clear while an image-stream tabulation is in flight: the
// tabulation reads the world through its view query on a worker, so the
// clear waits for it, whether it already runs on a worker or still waits in
// its queue for the stream lock, and the job finds the world whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "test_world.h"

namespace {

// The tabulation's record as the database queues it: its second field the
// stream lock's word that the job takes as it starts (or null).
struct TabulationRecord {
  uint64_t tag;
  std::atomic<uint32_t>* lockWord;
  uint64_t pad;
};

struct InFlight {
  float point[3];
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  std::atomic<int32_t> cellSeen{-2};
};
InFlight* g_flight = nullptr;

void tabulationJob(const void* data) {
  TabulationRecord r;
  std::memcpy(&r, data, sizeof(r));
  InFlight& f = *g_flight;
  f.started.store(true);
  // Held until the test lets go (real time bounds it).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!f.release.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // What the view query reads: the world's cell tree.
  f.cellSeen.store(R_CellForPoint(f.point));
  if (r.lockWord) r.lockWord->store(0);
  f.done.store(true);
}

void startWorkers() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  R_RegisterWarningDvars();
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES) Dvar_RegisterBool(name, true, 0);
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
}

TEST(WorldClearThreads, TheClearWaitsForATabulationInFlightWhichFindsTheWorldWhole) {
  startWorkers();
  R_SetQueuedWorkerCmdHandler(WRKCMD_STREAM_TABULATION, tabulationJob, sizeof(TabulationRecord));
  struct Case {
    const char* what;
    bool queuedBehindTheLock;  // else already running on a worker
  };
  for (const Case& c : {Case{"running on a worker", false}, Case{"queued while the stream lock is held", true}}) {
    TestWorld world;
    R_SetWorld(world.front());
    InFlight flight;
    const auto centre = world.cellCentre(2);
    std::copy(centre.begin(), centre.end(), flight.point);
    g_flight = &flight;
    ASSERT_EQ(R_CellForPoint(flight.point), 2) << c.what;

    std::atomic<uint32_t> lockWord{c.queuedBehindTheLock ? 1u : 0u};
    TabulationRecord record{1, c.queuedBehindTheLock ? &lockWord : nullptr, 0};
    // Queued behind the lock the job runs through once it may start.
    flight.release.store(c.queuedBehindTheLock);
    R_AddWorkerCmd(WRKCMD_STREAM_TABULATION, &record);
    if (!c.queuedBehindTheLock)
      while (!flight.started.load()) std::this_thread::yield();

    // Another thread lets the job go (or frees the lock) after a while;
    // until then the clear must not have returned.
    std::atomic<bool> clearReturned{false};
    std::atomic<bool> returnedEarly{false};
    std::thread letGo([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      returnedEarly.store(clearReturned.load());
      if (c.queuedBehindTheLock)
        lockWord.store(0);
      else
        flight.release.store(true);
    });
    R_ClearWorld();
    clearReturned.store(true);
    letGo.join();
    EXPECT_FALSE(returnedEarly.load()) << c.what << ": the clear waits for the tabulation";
    EXPECT_TRUE(flight.done.load()) << c.what;
    EXPECT_EQ(flight.cellSeen.load(), 2) << c.what << ": the job read the world before it went";
    EXPECT_EQ(R_GetWorld(), nullptr) << c.what;
    EXPECT_EQ(R_CellForPoint(flight.point), -1) << c.what;
    g_flight = nullptr;
  }
  R_ShutdownWorkerThreads();
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) R_SetWorkerCmdHandler(type, nullptr);
  Sys_ResetThreadsForTest();
}

}  // namespace
