// Shim threads, events, critical sections and atomics.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/shim/win32/atomics.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/critsec.h"
#include "platform/shim/win32/event.h"
#include "platform/shim/win32/threads.h"

namespace {

std::atomic<int32_t> g_runs{0};
uint32_t countingEntry(void* arg) {
  g_runs.fetch_add(*static_cast<int32_t*>(arg));
  return 0;
}

TEST(ShimThreads, SuspendedThreadsStartOnResume) {
  g_runs = 0;
  int32_t by = 5;
  ShimThread* t = ShimThread_Create(countingEntry, &by, true);
  ASSERT_NE(t, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_FALSE(ShimThread_HasEnded(t));
  EXPECT_EQ(ShimThread_Resume(t), 1);
  ShimThread_Join(t);
  EXPECT_EQ(g_runs.load(), 5);
  EXPECT_TRUE(ShimThread_HasEnded(t));
  EXPECT_NE(ShimThread_Id(t), ShimThread_CurrentId());
}

size_t g_stackSize = 0;
uint32_t stackSizeEntry(void*) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &g_stackSize);
    pthread_attr_destroy(&attr);
  }
  return 0;
}

TEST(ShimThreads, ThreadsGetAtLeastTheMinimumStackUnderASmallDefault) {
  pthread_attr_t small, old;
  ASSERT_EQ(pthread_getattr_default_np(&old), 0);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 64 * 1024);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  ShimThread* t = ShimThread_Create(stackSizeEntry, nullptr, false);
  ASSERT_NE(t, nullptr);
  ShimThread_Join(t);
  ShimThread_Close(t);
  pthread_setattr_default_np(&old);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&old);
  EXPECT_GE(g_stackSize, SHIM_THREAD_MIN_STACK_SIZE);
}

TEST(ShimThreads, SuspendTakesEffectAtTheNextCheckPoint) {
  static std::atomic<int32_t> passes{0};
  static std::atomic<bool> stop{false};
  passes = 0;
  stop = false;
  ShimThread* t = ShimThread_Create(
      [](void*) -> uint32_t {
        while (!stop.load()) {
          ShimThread_CheckPoint();
          ++passes;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return 0;
      },
      nullptr, false);
  while (passes.load() < 3) std::this_thread::yield();
  ShimThread_Suspend(t);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int32_t held = passes.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(passes.load(), held + 1);  // at most the pass under way
  stop = true;
  ShimThread_Resume(t);
  ShimThread_Join(t);
}

TEST(ShimThreads, PriorityAffinityAndFailureAreRecorded) {
  ShimThread* self = ShimThread_Current();
  EXPECT_EQ(ShimThread_Current(), self);
  ShimThread_SetPriority(self, SHIM_THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(ShimThread_GetPriority(self), SHIM_THREAD_PRIORITY_TIME_CRITICAL);
  ShimThread_SetPriority(self, SHIM_THREAD_PRIORITY_NORMAL);

  ShimThread_SetAffinityPinning(false);
  ShimThread_SetAffinity(self, 0b1011);
  EXPECT_EQ(ShimThread_GetAffinity(self), 0b1011u);
  ShimThread_SetAffinityPinning(true);
  // Pinning to the processors the process may use changes nothing real.
  ShimThread_SetAffinity(self, ShimProcess_GetAffinityMask());
  EXPECT_NE(ShimProcess_GetAffinityMask(), 0u);
  ShimProcess_SetAffinityMaskForTest(0xF0);
  EXPECT_EQ(ShimProcess_GetAffinityMask(), 0xF0u);
  ShimProcess_SetAffinityMaskForTest(0);

  ShimThread_FailNextCreate();
  int32_t by = 1;
  EXPECT_EQ(ShimThread_Create(countingEntry, &by, false), nullptr);
}

TEST(ShimThreads, TlsSlotsArePerThread) {
  const int32_t slot = ShimTls_Alloc();
  ASSERT_GE(slot, 0);
  int here = 0;
  ShimTls_Set(slot, &here);
  void* there = &here;
  std::thread([&] { there = ShimTls_Get(slot); }).join();
  EXPECT_EQ(there, nullptr);
  EXPECT_EQ(ShimTls_Get(slot), &here);
  ShimTls_Free(slot);
  EXPECT_EQ(ShimTls_Get(-1), nullptr);
  EXPECT_EQ(ShimTls_Get(SHIM_TLS_SLOTS), nullptr);
}

TEST(ShimEvents, ManualStaysSetAutoLetsOneThrough) {
  ShimEvent* manual = ShimEvent_Create(true, false);
  ShimEvent* autoReset = ShimEvent_Create(false, true);
  EXPECT_FALSE(ShimEvent_Wait(manual, 0));
  ShimEvent_Set(manual);
  EXPECT_TRUE(ShimEvent_Wait(manual, 0));
  EXPECT_TRUE(ShimEvent_Wait(manual, SHIM_INFINITE));
  ShimEvent_Reset(manual);
  EXPECT_FALSE(ShimEvent_IsSet(manual));

  EXPECT_TRUE(ShimEvent_IsSet(autoReset));  // looking does not take it
  EXPECT_TRUE(ShimEvent_Wait(autoReset, 0));
  EXPECT_FALSE(ShimEvent_Wait(autoReset, 0));
  ShimEvent_Destroy(manual);
  ShimEvent_Destroy(autoReset);
}

TEST(ShimEvents, TimedWaitsRunOutAndWakeOnASet) {
  ShimEvent* e = ShimEvent_Create(false, false);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ShimEvent_Wait(e, 20));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(19));

  std::thread setter([e] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ShimEvent_Set(e);
  });
  EXPECT_TRUE(ShimEvent_Wait(e, 5000));
  setter.join();
  EXPECT_FALSE(ShimEvent_IsSet(e));  // taken by the waiter
  ShimEvent_Destroy(e);
}

TEST(ShimEvents, TimedWaitsUnderTheVirtualClockCostNoRealTime) {
  ShimClock_InstallVirtual(100);
  ShimEvent* e = ShimEvent_Create(true, false);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ShimEvent_Wait(e, 60000));  // a minute of virtual time
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(ShimClock_Milliseconds(), 60100u);
  ShimEvent_Set(e);
  EXPECT_TRUE(ShimEvent_Wait(e, 10));
  EXPECT_EQ(ShimClock_Milliseconds(), 60100u);  // no time passes for a set event
  ShimEvent_Destroy(e);
  ShimClock_UninstallVirtual();
}

// Setting takes no lock while nobody blocks: a set that races a waiter on
// its way into the wait must still end that wait. Ping-pong through two
// auto-reset events with waits of no time-out: a lost wake-up hangs the
// run (the test's time-out), a doubled one lets a side run ahead, which the
// shared count shows.
TEST(ShimEvents, HandOversThroughAutoResetEventsLoseAndDoubleNothing) {
  ShimEvent* ping = ShimEvent_Create(false, false);
  ShimEvent* pong = ShimEvent_Create(false, false);
  constexpr int32_t ROUNDS = 20000;
  std::atomic<int32_t> turn{0};
  std::atomic<bool> outOfTurn{false};
  std::thread other([&] {
    for (int32_t i = 0; i < ROUNDS; ++i) {
      ASSERT_TRUE(ShimEvent_Wait(ping, SHIM_INFINITE));
      if (turn.load() != 2 * i + 1) outOfTurn.store(true);
      turn.store(2 * i + 2);
      ShimEvent_Set(pong);
    }
  });
  for (int32_t i = 0; i < ROUNDS; ++i) {
    turn.store(2 * i + 1);
    ShimEvent_Set(ping);
    ASSERT_TRUE(ShimEvent_Wait(pong, i % 2 ? SHIM_INFINITE : 60000));
    if (turn.load() != 2 * i + 2) outOfTurn.store(true);
  }
  other.join();
  EXPECT_FALSE(outOfTurn.load());
  EXPECT_FALSE(ShimEvent_IsSet(ping));
  EXPECT_FALSE(ShimEvent_IsSet(pong));
  ShimEvent_Destroy(ping);
  ShimEvent_Destroy(pong);
}

// One set of an auto-reset event lets exactly one of several blocked
// waiters through; a manual-reset event lets all of them through.
TEST(ShimEvents, OneSetWakesOneAutoWaiterAndEveryManualWaiter) {
  for (const bool manual : {false, true}) {
    ShimEvent* e = ShimEvent_Create(manual, false);
    std::atomic<int32_t> through{0};
    std::vector<std::thread> waiters;
    for (int32_t i = 0; i < 4; ++i)
      waiters.emplace_back([&] {
        if (ShimEvent_Wait(e, 2000)) through.fetch_add(1);
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ShimEvent_Set(e);
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(through.load(), manual ? 4 : 1) << (manual ? "manual" : "auto");
    EXPECT_EQ(ShimEvent_IsSet(e), manual);
    ShimEvent_Destroy(e);
  }
}

// Voluntary context switches of the calling thread so far.
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Times the calling thread was taken off its processor so far.
long preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

void busyFor(std::chrono::nanoseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// A section held for a few microseconds is waited out by spinning: the
// waiter, arriving each round while the section is held, does not go to
// sleep for each hand-over. A hold the scheduler stretches (the holder taken
// off its processor on a loaded machine) may send the waiter to sleep, so
// those are allowed for.
TEST(ShimCritSec, ShortHoldsAreWaitedOutWithoutSleeping) {
  constexpr int32_t ROUNDS = 1000;
  ShimCriticalSection cs;
  std::atomic<int32_t> held{-1}, taken{-1};
  std::atomic<long> holderPreempted{0};
  std::thread holder([&] {
    const long first = preemptions();
    for (int32_t i = 0; i < ROUNDS; ++i) {
      ShimCritSec_Enter(&cs);
      held = i;
      busyFor(std::chrono::microseconds(5));
      ShimCritSec_Leave(&cs);
      while (taken.load() != i) {
      }
    }
    holderPreempted = preemptions() - first;
  });
  int64_t shared = 0;
  const long before = voluntarySwitches();
  for (int32_t i = 0; i < ROUNDS; ++i) {
    while (held.load() != i) {
    }
    ShimCritSec_Enter(&cs);  // held by the other thread for a few more microseconds
    ++shared;
    ShimCritSec_Leave(&cs);
    taken = i;
  }
  const long slept = voluntarySwitches() - before;
  holder.join();
  EXPECT_EQ(shared, ROUNDS);
  EXPECT_LT(slept, ROUNDS / 10 + holderPreempted.load()) << holderPreempted.load() << " holder preemptions";
}

// Many threads entering and leaving the same section: every increment made
// under it survives, recursion included, and nobody is left asleep.
TEST(ShimCritSec, ContendedSectionKeepsEveryUpdate) {
  constexpr int32_t THREADS = 8;
  constexpr int32_t ROUNDS = 20000;
  ShimCriticalSection cs;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < ROUNDS; ++i) {
        ShimCritSec_Enter(&cs);
        if ((i + t) % 7 == 0) {
          ShimCritSec_Enter(&cs);
          ++counter;
          ShimCritSec_Leave(&cs);
        } else {
          ++counter;
        }
        // Now and then a long hold sends the others to sleep.
        if (i % 4096 == 0) busyFor(std::chrono::milliseconds(1));
        ShimCritSec_Leave(&cs);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{THREADS} * ROUNDS);
  EXPECT_TRUE(ShimCritSec_TryEnter(&cs));
  ShimCritSec_Leave(&cs);
}

TEST(ShimCritSec, RecursiveWithTryEnter) {
  ShimCriticalSection cs;
  ShimCritSec_Enter(&cs);
  EXPECT_TRUE(ShimCritSec_TryEnter(&cs));
  bool other = true;
  std::thread([&] { other = ShimCritSec_TryEnter(&cs); }).join();
  EXPECT_FALSE(other);
  ShimCritSec_Leave(&cs);
  ShimCritSec_Leave(&cs);
  std::thread([&] {
    other = ShimCritSec_TryEnter(&cs);
    if (other) ShimCritSec_Leave(&cs);
  }).join();
  EXPECT_TRUE(other);
}

TEST(ShimAtomics, AnswerLikeTheInterlockedCalls) {
  volatile int32_t v = 5;
  EXPECT_EQ(ShimAtomic_Increment(&v), 6);
  EXPECT_EQ(ShimAtomic_Decrement(&v), 5);
  EXPECT_EQ(ShimAtomic_Add(&v, 3), 5);
  EXPECT_EQ(ShimAtomic_Exchange(&v, 1), 8);
  EXPECT_EQ(ShimAtomic_CompareExchange(&v, 2, 0), 1);  // no match: unchanged
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ShimAtomic_CompareExchange(&v, 2, 1), 1);
  EXPECT_EQ(v, 2);
  int a = 0, b = 0;
  void* volatile p = &a;
  EXPECT_EQ(ShimAtomic_ExchangePointer(&p, &b), &a);
  EXPECT_EQ(p, &b);

  volatile int32_t counter = 0;
  std::thread workers[4];
  for (auto& w : workers)
    w = std::thread([&] {
      for (int i = 0; i < 10000; ++i) ShimAtomic_Increment(&counter);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
