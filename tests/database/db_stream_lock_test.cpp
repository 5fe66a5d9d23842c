// The stream lock and the stream critical section across threads: the
// lock excludes other threads while one thread may take it again and
// again, a queued tabulation's flag holds it until the worker clears it, a
// thread waiting for the section holds the pause counter up for the one
// inside, and the update step gives way to a lock held elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"

namespace {

TEST(StreamLock, OneThreadAtATimeAndTheHolderMayTakeItAgain) {
  int64_t counter = 0;  // plain: only the lock orders the writes
  constexpr int32_t ROUNDS = 20000;
  auto work = [&counter] {
    for (int32_t i = 0; i < ROUNDS; ++i) {
      DB_StreamLock();
      DB_StreamLock();  // again on the same thread: no wait
      ++counter;
      DB_StreamUnlock();
      EXPECT_TRUE(DB_StreamOwnsLock());
      ++counter;
      DB_StreamUnlock();
    }
    EXPECT_FALSE(DB_StreamOwnsLock());
  };
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 2 * ROUNDS);
  // Free again for anyone.
  EXPECT_TRUE(DB_StreamTryLock());
  DB_StreamUnlock();
}

TEST(StreamLock, AStartedTabulationHoldsTheLockUntilItsWorkerClearsTheFlag) {
  std::atomic<uint32_t>* flag = DB_StreamLockForWorker();
  ASSERT_NE(flag, nullptr);
  // Handed over free: the worker queue takes it as the command starts.
  EXPECT_EQ(flag->load(), 0u);
  EXPECT_TRUE(DB_StreamTryLock());
  DB_StreamUnlock();
  uint32_t free = 0;
  ASSERT_TRUE(flag->compare_exchange_strong(free, 1));
  std::atomic<bool> tookIt{false};
  std::atomic<bool> tried{false};
  std::thread database([&] {
    const bool early = DB_StreamTryLock();
    EXPECT_FALSE(early);
    if (early) DB_StreamUnlock();
    tried.store(true);
    DB_StreamLock();  // waits for the worker
    tookIt.store(true);
    DB_StreamUnlock();
  });
  std::thread worker([&] {
    while (!tried.load()) std::this_thread::yield();
    // The tabulation ends: the request's flag is cleared.
    flag->store(0);
  });
  worker.join();
  database.join();
  EXPECT_TRUE(tookIt.load());
  // A thread that holds the lock itself hands no flag to a worker, nor
  // does one while another thread holds it (the frame does not wait).
  DB_StreamLock();
  EXPECT_EQ(DB_StreamLockForWorker(), nullptr);
  std::thread([] { EXPECT_EQ(DB_StreamLockForWorker(), nullptr); }).join();
  DB_StreamUnlock();
}

TEST(StreamLock, AThreadWaitingForTheSectionHoldsThePauseUpForTheOneInside) {
  ASSERT_EQ(DB_StreamGetPauseCount(), 0);
  int32_t shared = 0;  // written inside the section only
  std::atomic<bool> inside{false};
  std::thread database([&] {
    DB_StreamEnterCriticalSection();
    EXPECT_TRUE(DB_StreamOwnsCriticalSection());
    inside.store(true);
    // A batch in flight sees the other thread's wish and gives way.
    while (DB_StreamGetPauseCount() == 0) std::this_thread::yield();
    shared = 1;
    DB_StreamLeaveCriticalSection();
    EXPECT_FALSE(DB_StreamOwnsCriticalSection());
  });
  while (!inside.load()) std::this_thread::yield();
  EXPECT_FALSE(DB_StreamOwnsCriticalSection());
  DB_StreamEnterCriticalSection();
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(DB_StreamGetPauseCount(), 0);
  EXPECT_TRUE(DB_StreamOwnsCriticalSection());
  DB_StreamLeaveCriticalSectionIfOwner();
  EXPECT_FALSE(DB_StreamOwnsCriticalSection());
  database.join();
}

TEST(StreamLock, TheUpdateGivesWayToALockHeldElsewhereAndKeepsItsWork) {
  DB_StreamInit();
  DB_StreamInitReads();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread tabulation([&] {
    DB_StreamLock();
    held.store(true);
    while (!release.load()) std::this_thread::yield();
    DB_StreamUnlock();
  });
  while (!held.load()) std::this_thread::yield();
  DB_StreamClearPendingUpdates();
  DB_StreamRequestUpdate();
  DB_StreamUpdate();
  // Nothing was quantised and the update stays pending for the next wake.
  EXPECT_EQ(DB_StreamGetPendingUpdates(), 2);
  EXPECT_FALSE(DB_StreamOwnsCriticalSection());
  release.store(true);
  tabulation.join();
  DB_StreamUpdate();
  EXPECT_EQ(DB_StreamGetPendingUpdates(), 0);
}

// A device reset stops the streaming and waits until it is idle: with a
// batch inside the section, the wait lasts until the batch has left it, and
// the pause stays up afterwards until it is lowered.
TEST(StreamLock, PausingForAResetWaitsForTheBatchInFlight) {
  std::atomic<bool> inside{false};
  std::atomic<bool> left{false};
  std::thread database([&] {
    DB_StreamEnterCriticalSection();
    inside.store(true);
    // The batch gives up once it sees the pause.
    while (DB_StreamGetPauseCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left.store(true);
    DB_StreamLeaveCriticalSection();
  });
  while (!inside.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int32_t before = DB_StreamGetPauseCount();
  DB_StreamPauseAndWaitIdle();
  EXPECT_TRUE(left.load()) << "returned with a batch in flight";
  EXPECT_EQ(DB_StreamGetPauseCount(), before + 1);
  database.join();
  DB_StreamLowerPause();
  EXPECT_EQ(DB_StreamGetPauseCount(), before);
}

}  // namespace
