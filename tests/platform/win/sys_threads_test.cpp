// Thread contexts, affinity, handshakes, critical sections and the fatal
// path's parking.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "platform/shim/win32/process.h"
#include "platform_test_env.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/event.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"

namespace {

class SysThreads : public ::testing::Test {
 protected:
  PlatformTestEnv env_;

  void SetUp() override {
    ShimThread_SetAffinityPinning(false);
    Sys_InitMainThread();
    Sys_ResetThreadsForTest();
  }
  void TearDown() override {
    ShimClock_UninstallVirtual();
    ShimProcess_SetAffinityMaskForTest(0);
    ShimThread_SetAffinityPinning(true);
    Sys_ClearThreadsSuspendedForTest();
    Sys_ResetThreadsForTest();
  }
  void useMask(uint64_t mask) {
    ShimProcess_SetAffinityMaskForTest(mask);
    Sys_InitProcessorMasks();
  }
};

// Threads spawned by the affinity and priority tests wait here.
ShimEvent* g_release = nullptr;
std::atomic<int32_t> g_entered{0};
void resetRelease() {
  if (!g_release) g_release = ShimEvent_Create(true, false);
  ShimEvent_Reset(g_release);
}
std::atomic<int32_t> g_slotSeen[THREAD_CONTEXT_COUNT];
void waitingEntry(uint32_t slot) {
  g_slotSeen[slot].store(Sys_GetCurrentThreadSlot() == static_cast<int32_t>(slot) &&
                                 Com_GetThreadBufferIndex() == static_cast<int32_t>(slot)
                             ? 1
                             : -1);
  ++g_entered;
  ShimEvent_Wait(g_release, SHIM_INFINITE);
}

struct MaskCase {
  uint64_t processMask;
  int32_t cpuCount;
  std::vector<uint32_t> masks;
};

TEST_F(SysThreads, ProcessorMasksPutTheHighestProcessorSecond) {
  const MaskCase cases[] = {
      {0b1011, 3, {0x1, 0x8, 0x2}},
      {0xFF, 8, {0x1, 0x80, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40}},
      {0x1, 1, {0xFFFFFFFFu}},
      {uint64_t{1} << 40, 1, {0xFFFFFFFFu}},  // nothing usable in the low half
      {0x3FFFF, 16, {0x1, 0x20000, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800,
                     0x1000, 0x2000, 0x4000}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.processMask);
    useMask(c.processMask);
    EXPECT_EQ(Sys_GetCpuCount(), c.cpuCount);
    for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(Sys_GetCpuMask(static_cast<int32_t>(i)), c.masks[i]) << i;
  }
}

TEST_F(SysThreads, LockThreadsAllFollowsTheSlotOrderForThreeProcessors) {
  useMask(0b1011);
  resetRelease();
  g_entered = 0;
  ASSERT_TRUE(Sys_SpawnServerThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnRenderThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnDatabaseThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnCinematicThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnWorkerThread(waitingEntry, 0));
  ASSERT_TRUE(Sys_SpawnWorkerThread(waitingEntry, 1));

  fakes::setDvar("sys_lockThreads", AFFINITY_ALL);
  Sys_ApplyLockThreads();
  auto affinity = [](int32_t slot) { return ShimThread_GetAffinity(Sys_GetThreadHandle(slot)); };
  EXPECT_EQ(affinity(THREAD_CONTEXT_MAIN), 0x1u);
  EXPECT_EQ(affinity(THREAD_CONTEXT_BACKEND), 0x8u);    // the highest processor
  EXPECT_EQ(affinity(THREAD_CONTEXT_SERVER), 0x2u);     // index 2
  EXPECT_EQ(affinity(THREAD_CONTEXT_DATABASE), 0x2u);   // index 2 with 3 processors
  EXPECT_EQ(affinity(THREAD_CONTEXT_CINEMATIC), 0x2u);  // the last index, 2
  EXPECT_EQ(affinity(THREAD_CONTEXT_WORKER0), 0x2u);    // worker 0 -> index 2
  EXPECT_EQ(affinity(THREAD_CONTEXT_WORKER0 + 1), 0u);  // needs a fourth processor
  int32_t cpu = -1;
  EXPECT_TRUE(Sys_GetThreadCpu(THREAD_CONTEXT_SERVER, &cpu));
  EXPECT_EQ(cpu, 2);
  EXPECT_FALSE(Sys_GetThreadCpu(THREAD_CONTEXT_STREAM, &cpu));  // no thread, left alone
  EXPECT_EQ(Sys_GetAffinityMode(), AFFINITY_ALL);

  // "minimal" keeps main and backend locked and gives the rest the process mask.
  fakes::setDvar("sys_lockThreads", AFFINITY_MINIMAL);
  Sys_ApplyLockThreads();
  EXPECT_EQ(affinity(THREAD_CONTEXT_MAIN), 0x1u);
  EXPECT_EQ(affinity(THREAD_CONTEXT_BACKEND), 0x8u);
  EXPECT_EQ(affinity(THREAD_CONTEXT_SERVER), 0b1011u);
  EXPECT_FALSE(Sys_GetThreadCpu(THREAD_CONTEXT_SERVER, &cpu));

  // The worker threads stay suspended until the renderer resumes them.
  while (g_entered.load() < 4) std::this_thread::yield();
  EXPECT_EQ(ShimThread_GetSuspendCount(Sys_GetThreadHandle(THREAD_CONTEXT_WORKER0)), 1);
  Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0);
  Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + 1);
  while (g_entered.load() < 6) std::this_thread::yield();
  for (int32_t slot : {1, 2, 3, 10, 11, 12}) EXPECT_EQ(g_slotSeen[slot].load(), 1) << slot;

  ShimEvent_Set(g_release);
  for (int32_t slot : {1, 2, 3, 10, 11, 12}) ShimThread_Join(Sys_GetThreadHandle(slot));
}

TEST_F(SysThreads, OneProcessorNeverChangesAffinityAndReadsAsAll) {
  useMask(0x4);
  ShimThread* main = Sys_GetThreadHandle(THREAD_CONTEXT_MAIN);
  ShimThread_SetAffinity(main, 0x1234);
  fakes::setDvar("sys_lockThreads", AFFINITY_MINIMAL);
  Sys_ApplyLockThreads();
  EXPECT_EQ(Sys_GetCpuCount(), 1);
  EXPECT_EQ(Sys_GetCpuMask(0), 0xFFFFFFFFu);
  EXPECT_EQ(Sys_GetAffinityMode(), AFFINITY_ALL);
  EXPECT_EQ(ShimThread_GetAffinity(main), 0x1234u);
  Sys_ApplyThreadAffinity(AFFINITY_NONE);
  EXPECT_EQ(ShimThread_GetAffinity(main), 0x1234u);
}

TEST_F(SysThreads, RoleCreatorsSetThePrioritiesAndNames) {
  resetRelease();
  g_entered = 0;
  ASSERT_TRUE(Sys_SpawnRenderThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnServerThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnCinematicThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnDatabaseThread(waitingEntry));
  ASSERT_TRUE(Sys_SpawnStreamThread(waitingEntry));
  Sys_SpawnSoundMixThread(waitingEntry);
  Sys_SpawnSoundDecodeThread(waitingEntry);
  ShimThread* decode = Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_DECODE);
  Sys_SpawnSoundDecodeThread(waitingEntry);  // only once
  EXPECT_EQ(Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_DECODE), decode);
  ASSERT_TRUE(Sys_SpawnWorkerThread(waitingEntry, 7));

  const struct {
    int32_t slot;
    int32_t priority;
    const char* name;
  } expected[] = {
      {1, 2, "Backend"}, {10, 1, "Server"},  {11, 1, "Cinematic"},           {12, -1, "Database"},
      {13, 2, "Stream"}, {15, 15, "Sound mix thread"}, {16, 1, "Sound decode thread"}, {9, 0, "Worker7"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(ShimThread_GetPriority(Sys_GetThreadHandle(e.slot)), e.priority) << e.name;
    EXPECT_STREQ(Sys_GetThreadName(e.slot), e.name);
  }
  EXPECT_STREQ(Sys_GetThreadName(14), "StreamPacket");
  EXPECT_STREQ(Sys_GetThreadName(17), "StatsWrite");
  EXPECT_TRUE(Sys_IsStreamThreadRunning());
  while (g_entered.load() < 7) std::this_thread::yield();
  ShimEvent_Set(g_release);
  Sys_ResumeThreadSlot(9);
  for (int32_t slot : {1, 9, 10, 11, 12, 13, 15, 16}) ShimThread_Join(Sys_GetThreadHandle(slot));
  Sys_ForgetSoundMixThread();
  EXPECT_EQ(Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_MIX), nullptr);
}

TEST_F(SysThreads, FailedCreationAnswersFalse) {
  const struct {
    bool (*spawn)(ThreadEntry);
    int32_t slot;
  } cases[] = {
      {Sys_SpawnServerThread, THREAD_CONTEXT_SERVER},
      {Sys_SpawnStreamThread, THREAD_CONTEXT_STREAM},
      {Sys_SpawnDatabaseThread, THREAD_CONTEXT_DATABASE},
  };
  for (const auto& c : cases) {
    ShimThread_FailNextCreate();
    EXPECT_FALSE(c.spawn(waitingEntry)) << Sys_GetThreadName(c.slot);
    EXPECT_EQ(Sys_GetThreadHandle(c.slot), nullptr) << Sys_GetThreadName(c.slot);
  }
}

TEST_F(SysThreads, TheDecodeThreadComesWithTwoAutoResetEvents) {
  static std::atomic<int32_t> woken{0};
  woken = 0;
  Sys_SpawnSoundDecodeThread([](uint32_t) {
    Sys_SoundDecodeWait();
    ++woken;
  });
  ShimEvent* wake = Sys_GetSoundDecodeEvent(0);
  ShimEvent* second = Sys_GetSoundDecodeEvent(1);
  ASSERT_NE(wake, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(wake, second);
  EXPECT_EQ(Sys_GetSoundDecodeEvent(2), nullptr);
  EXPECT_FALSE(ShimEvent_IsSet(second)) << "made clear";
  // Auto-reset: one wait lets one waiter through and clears it.
  ShimEvent_Set(second);
  EXPECT_TRUE(ShimEvent_Wait(second, 0));
  EXPECT_FALSE(ShimEvent_Wait(second, 0));
  // The first is the one the decode thread waits on.
  Sys_WakeSoundDecode();
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_DECODE));
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(ShimEvent_IsSet(wake)) << "taken by the one wait";
  Sys_ForgetThreadSlot(THREAD_CONTEXT_SOUND_DECODE);
}

TEST_F(SysThreads, RunAsThreadSlotGivesThreadIdentityAndOwnValues) {
  int a = 0, b = 0;
  Sys_SetThreadValue(THREAD_VALUE_RECOVERY, &a);
  bool server = false, main = true;
  void* seen = &a;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    server = Sys_IsServerThread();
    main = Sys_IsMainThread();
    seen = Sys_GetThreadValue(THREAD_VALUE_RECOVERY);
    Sys_SetThreadValue(THREAD_VALUE_RECOVERY, &b);
  });
  EXPECT_TRUE(server);
  EXPECT_FALSE(main);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(Sys_GetThreadValue(THREAD_VALUE_RECOVERY), &a);
  EXPECT_TRUE(Sys_IsMainThread());
  EXPECT_FALSE(Sys_IsServerThread());
  struct Thrown {};
  EXPECT_THROW(Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] { throw Thrown{}; }), Thrown);
  bool database = false;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] { database = Sys_IsDatabaseThread(); });
  EXPECT_TRUE(database);
}

TEST_F(SysThreads, TempPriorityRaisesOnlyBelowNormal) {
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] {
    ShimThread* self = ShimThread_Current();
    ShimThread_SetPriority(self, SHIM_THREAD_PRIORITY_BELOW_NORMAL);
    TempPriority r;
    Sys_TempPriorityBegin(&r);
    EXPECT_EQ(ShimThread_GetPriority(self), SHIM_THREAD_PRIORITY_NORMAL);
    Sys_TempPriorityEnd(&r);
    EXPECT_EQ(ShimThread_GetPriority(self), SHIM_THREAD_PRIORITY_BELOW_NORMAL);
    ShimThread_SetPriority(self, SHIM_THREAD_PRIORITY_HIGHEST);
    Sys_TempPriorityBegin(&r);
    ShimThread_SetPriority(self, SHIM_THREAD_PRIORITY_ABOVE_NORMAL);
    Sys_TempPriorityEnd(&r);  // was not below normal: left as it is
    EXPECT_EQ(ShimThread_GetPriority(self), SHIM_THREAD_PRIORITY_ABOVE_NORMAL);
  });
}

// ---------------------------------------------------------------------------
// Server handshake under the virtual clock
// ---------------------------------------------------------------------------

TEST_F(SysThreads, ServerFramesAreFiftyMillisecondsOfGameTime) {
  ShimClock_InstallVirtual(1000);
  EXPECT_TRUE(Sys_ServerDeadlinePassed());  // nothing scheduled
  EXPECT_EQ(Sys_GetServerDeadline(), 0u);
  auto dueTimes = [] {
    std::vector<uint32_t> times;
    for (int32_t ms = 0; ms < 1000; ++ms) {
      if (Sys_ServerDeadlinePassed()) times.push_back(Sys_Milliseconds());
      ShimClock_AdvanceMs(1);
    }
    return times;
  };
  const uint32_t scheduled = Sys_Milliseconds();
  Sys_SetServerDeadline(50);
  std::vector<uint32_t> times = dueTimes();
  ASSERT_EQ(times.size(), 19u);  // the first is due 50 ms after scheduling
  EXPECT_EQ(times[0], scheduled + 50);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 50u);

  // At double speed the same real second holds twice the frames.
  Dvar_SetFloat(com_dvars.timescale, 2.0f);
  ASSERT_FLOAT_EQ(Com_GetTimeScaleProduct(), 2.0f);
  Sys_SetServerDeadline(0);
  Sys_SetServerDeadline(50);
  times = dueTimes();
  ASSERT_EQ(times.size(), 39u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 25u);
}

TEST_F(SysThreads, ScheduleKeepsAnEarlierDeadlineThatIsAhead) {
  ShimClock_InstallVirtual(5000);
  const uint32_t now = Sys_Milliseconds();  // the engine's clock
  Sys_SetServerDeadline(20);
  EXPECT_EQ(Sys_GetServerDeadline(), now + 20);
  Sys_SetServerDeadline(100);  // later: the earlier one stays
  EXPECT_EQ(Sys_GetServerDeadline(), now + 20);
  Sys_SetServerDeadline(10);  // earlier: taken
  EXPECT_EQ(Sys_GetServerDeadline(), now + 10);
  ShimClock_AdvanceMs(30);  // passed: replaced
  Sys_SetServerDeadline(40);
  EXPECT_EQ(Sys_GetServerDeadline(), now + 70);
}

TEST_F(SysThreads, ServerEnterFrameHandshake) {
  ShimClock_InstallVirtual(0);
  Sys_ResetServerThreadSync();
  EXPECT_TRUE(Sys_IsServerPublishEventSet());
  EXPECT_TRUE(Sys_IsSnapshotTakenEventSet());
  EXPECT_FALSE(Sys_IsSnapshotReadyEventSet());
  EXPECT_FALSE(Sys_TryBeginServerWork(0));  // stop requested at start

  Sys_ReleaseServer();
  EXPECT_TRUE(Sys_TryBeginServerWork(0));
  EXPECT_EQ(Sys_GetServerClaim(), 1);
  EXPECT_FALSE(Sys_TryHoldServer());  // the server is inside its frame
  Sys_EndServerWork();
  EXPECT_EQ(Sys_GetServerClaim(), 0);

  EXPECT_TRUE(Sys_TryHoldServer());
  EXPECT_EQ(Sys_GetServerClaim(), 2);
  const uint32_t before = ShimClock_Milliseconds();
  EXPECT_FALSE(Sys_TryBeginServerWork(100));  // times out on the virtual clock
  EXPECT_GE(ShimClock_Milliseconds() - before, 100u);
  EXPECT_EQ(Sys_GetServerClaim(), 2);
  Sys_ReleaseServer();
  EXPECT_EQ(Sys_GetServerClaim(), 0);

  // While the main thread handles an error the server stays out.
  try {
    Com_Error(ERR_DROP, "handled on the main thread");
  } catch (const ComErrorUnwind&) {
  }
  ASSERT_TRUE(Com_IsHandlingError());
  EXPECT_FALSE(Sys_TryBeginServerWork(0));
  EXPECT_EQ(Sys_GetServerClaim(), 0);
  Com_ResetErrorState();

  Sys_DatabaseCompleted(true);
  EXPECT_TRUE(Sys_DatabaseWantsServerStopped());
  EXPECT_FALSE(Sys_TryBeginServerWork(0));
  Sys_DatabaseSyncDone();
  EXPECT_TRUE(Sys_IsDatabaseSyncDone());
  EXPECT_TRUE(Sys_TryBeginServerWork(0));
  Sys_EndServerWork();
}

TEST_F(SysThreads, ServerThreadRunsFramesTheMainThreadLetsThrough) {
  static std::atomic<int32_t> frames{0};
  static std::atomic<bool> stop{false};
  frames = 0;
  stop = false;
  ASSERT_TRUE(Sys_SpawnServerThread([](uint32_t) {
    Sys_ResetServerThreadSync();
    while (!stop.load()) {
      if (Sys_TryBeginServerWork(5)) {
        ++frames;
        Sys_EndServerWork();
      }
    }
  }));
  while (Sys_GetServerDeadline() != 0 || !Sys_IsServerPublishEventSet()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(frames.load(), 0);  // held by the stop request of Sys_ResetServerThreadSync
  Sys_ReleaseServer();
  while (frames.load() < 3) std::this_thread::yield();
  // Holding waits out the frame in progress and then keeps the server out.
  while (!Sys_TryHoldServer()) {
  }
  const int32_t held = frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(frames.load(), held);
  Sys_ReleaseServer();
  stop = true;
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_SERVER));
}

// ---------------------------------------------------------------------------
// Database, stream and render hand-over
// ---------------------------------------------------------------------------

TEST_F(SysThreads, WaitDatabaseReadyLetsTheRenderLockGoWhileWaiting) {
  Sys_ClearDatabaseDone();
  EXPECT_FALSE(Sys_IsDatabaseReady());
  Sys_AcquireRenderLock();
  std::atomic<bool> lockWasFree{false};
  std::thread db([&] {
    while (!Sys_TryEnterCriticalSection(CRITSECT_RENDER_LOCK)) std::this_thread::yield();
    lockWasFree = true;
    Sys_LeaveCriticalSection(CRITSECT_RENDER_LOCK);
    Sys_DatabaseCompleted(false);
  });
  Sys_WaitDatabaseReady();
  db.join();
  EXPECT_TRUE(lockWasFree.load());
  EXPECT_TRUE(Sys_IsDatabaseReady());
  EXPECT_TRUE(fakes::hasCall("R_AcquireDeviceLock"));
  EXPECT_FALSE(Sys_HoldsRenderLock());
}

TEST_F(SysThreads, StreamRequestsAreTakenRoundRobin) {
  for (int32_t kind : {3, 1, 5}) Sys_RequestStream(kind);
  EXPECT_EQ(Sys_StreamWaitRequest(), 1);
  EXPECT_EQ(Sys_StreamWaitRequest(), 3);
  Sys_RequestStream(0);
  Sys_RequestStream(2);
  EXPECT_EQ(Sys_StreamWaitRequest(), 5);
  EXPECT_EQ(Sys_StreamWaitRequest(), 0);  // wraps after the last one taken
  EXPECT_EQ(Sys_StreamWaitRequest(), 2);
}

TEST_F(SysThreads, StreamSyncWaitsForTheStreamThreadToLookAgain) {
  static std::atomic<int32_t> served{0};
  served = 0;
  ASSERT_TRUE(Sys_SpawnStreamThread([](uint32_t) {
    for (;;) {
      const int32_t kind = Sys_StreamWaitRequest();
      if (kind == STREAM_REQUEST_KINDS - 1) return;
      ++served;
    }
  }));
  Sys_RequestStream(4);
  while (served.load() < 1) std::this_thread::yield();
  for (int32_t kind : {1, 2, 3}) Sys_RequestStream(kind);
  Sys_StreamSync(true);  // drops the three and returns once the thread looked
  Sys_RequestStream(STREAM_REQUEST_KINDS - 1);
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_STREAM));
  EXPECT_LE(served.load(), 4);
  Sys_RequestStream(-1);  // out of range: ignored
  Sys_RequestStream(STREAM_REQUEST_KINDS);
}

TEST_F(SysThreads, AtMostTwoRenderFramesInFlight) {
  int list1 = 0, list2 = 0;
  EXPECT_TRUE(Sys_HasNoPendingRenderCommands());
  Sys_SubmitRenderCommands(&list1);
  EXPECT_TRUE(Sys_CanSubmitRenderFrame());
  Sys_SubmitRenderCommands(&list2);
  EXPECT_FALSE(Sys_CanSubmitRenderFrame());
  EXPECT_EQ(Sys_TakeRenderCommands(), &list2);
  EXPECT_EQ(Sys_TakeRenderCommands(), nullptr);
  Sys_RenderFrameDone();
  EXPECT_TRUE(Sys_CanSubmitRenderFrame());
  EXPECT_TRUE(Sys_WaitForWorkerWake());  // submitting woke the workers
}

// An idle worker's wait: a wake offered after the worker counted itself
// idle ends it even when the wake event was reset meanwhile; the wake event
// alone (a command run or finished, the render hand-overs) does not; a wake
// is offered only while a worker is counted idle, one at a time, and each
// ends exactly one wait; with none the wait runs out and is counted.
TEST_F(SysThreads, AnIdleWorkersWaitEndsOnlyByAWakeOfferedAfterItCountedItself) {
  Sys_ResetWorkerWake();
  const uint32_t taken = Sys_GetTakenWorkerWakeCount();
  Sys_BeginWorkerIdle();
  Sys_WakeAnotherWorker();
  Sys_ResetWorkerWake();  // another thread's pass of the queues
  EXPECT_TRUE(Sys_WaitForQueuedWorkerCmds(500));
  EXPECT_EQ(Sys_GetIdleWorkerCount(), 0);
  EXPECT_EQ(Sys_GetTakenWorkerWakeCount(), taken + 1);

  // The event is for the threads that wait on it, not for idle workers.
  const uint32_t empty = Sys_GetEmptyWorkerWaitCount();
  Sys_BeginWorkerIdle();
  Sys_WakeWorkers();
  int list = 0;
  Sys_SubmitRenderCommands(&list);
  EXPECT_FALSE(Sys_WaitForQueuedWorkerCmds(2));
  EXPECT_EQ(Sys_GetEmptyWorkerWaitCount(), empty + 1);
  Sys_TakeRenderCommands();
  Sys_RenderFrameDone();
  Sys_ResetWorkerWake();

  // No worker idle: nothing is offered, and nothing is kept for later.
  Sys_WakeAnotherWorker();
  Sys_BeginWorkerIdle();
  EXPECT_FALSE(Sys_WaitForQueuedWorkerCmds(2));

  // Two idle, three offers: the worker that takes the one outstanding looks
  // at the queues for all three; the other waits on.
  Sys_BeginWorkerIdle();
  Sys_BeginWorkerIdle();
  for (int i = 0; i < 3; ++i) Sys_WakeAnotherWorker();
  EXPECT_TRUE(Sys_WaitForQueuedWorkerCmds(500));
  EXPECT_FALSE(Sys_WaitForQueuedWorkerCmds(2));
  // Taken, a wake may be offered again.
  Sys_BeginWorkerIdle();
  Sys_WakeAnotherWorker();
  EXPECT_TRUE(Sys_WaitForQueuedWorkerCmds(500));

  // Woken from another thread, whenever the waiter got to its wait.
  Sys_BeginWorkerIdle();
  bool woken = false;
  std::thread worker([&] { woken = Sys_WaitForQueuedWorkerCmds(5000); });
  Sys_WakeAnotherWorker();
  worker.join();
  EXPECT_TRUE(woken);

  // A worker that leaves without its wait takes the wake offered to it.
  Sys_BeginWorkerIdle();
  Sys_WakeAnotherWorker();
  Sys_EndWorkerIdle();
  Sys_BeginWorkerIdle();
  EXPECT_FALSE(Sys_WaitForQueuedWorkerCmds(2));
  EXPECT_EQ(Sys_GetIdleWorkerCount(), 0);

  // The short wait that runs out counts only on a worker thread's slot.
  const uint32_t emptyNow = Sys_GetEmptyWorkerWaitCount();
  EXPECT_FALSE(Sys_WaitForWorkerWake());
  EXPECT_EQ(Sys_GetEmptyWorkerWaitCount(), emptyNow);
}

// Each offered wake lets out one of the waiting workers, not all of them:
// of four asleep, one offer ends one wait; the fatal path's release (and the
// threads' exit) ends the others.
TEST_F(SysThreads, AnOfferedWakeEndsTheWaitOfOneOfTheSleepingWorkers) {
  constexpr int32_t SLEEPERS = 4;
  std::atomic<int32_t> woken{0};
  std::atomic<int32_t> returned{0};
  std::vector<std::thread> workers;
  for (int32_t i = 0; i < SLEEPERS; ++i) Sys_BeginWorkerIdle();
  for (int32_t i = 0; i < SLEEPERS; ++i)
    workers.emplace_back([&] {
      if (Sys_WaitForQueuedWorkerCmds(60000)) woken.fetch_add(1);
      returned.fetch_add(1);
    });
  Sys_WakeAnotherWorker();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (returned.load() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Time for any other sleeper a broadcast would have let out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned.load(), 1);
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(Sys_GetIdleWorkerCount(), SLEEPERS - 1);
  Sys_WakeAllWorkers();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(returned.load(), SLEEPERS);
  EXPECT_EQ(Sys_GetIdleWorkerCount(), 0);
  Sys_ResetWorkerWake();
}

// A wait for a condition of the workers' commands: a completion after the
// waiter read the count ends it even when idle threads have reset the wake
// event meanwhile (the event alone was lost to such resets, and the waiter
// slept out its slice); a completion noted from another thread while it
// waits, with another thread resetting the event all along, ends it too;
// with neither completion nor wake it runs out.
TEST_F(SysThreads, AConditionWaitEndsAtTheNextCompletionAfterItsCount) {
  Sys_ResetWorkerWake();
  uint32_t done = Sys_GetWorkerCmdsDoneCount();
  Sys_WakeWorkers();  // a finished command's wake...
  Sys_ResetWorkerWake();  // ...taken back by an idle worker's pass
  Sys_NoteWorkerCmdsDone();
  EXPECT_TRUE(Sys_WaitForWorkerWakeOrDone(done));

  Sys_ResetWorkerWake();
  done = Sys_GetWorkerCmdsDoneCount();
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    while (!stop.load()) Sys_ResetWorkerWake();
  });
  bool woken = false;
  std::thread waiter([&] { woken = Sys_WaitForWorkerWakeOrDone(done); });
  Sys_NoteWorkerCmdsDone();
  waiter.join();
  stop.store(true);
  resetter.join();
  EXPECT_TRUE(woken);

  Sys_ResetWorkerWake();
  EXPECT_FALSE(Sys_WaitForWorkerWakeOrDone(Sys_GetWorkerCmdsDoneCount()));
  // A wake of the workers still ends it (it may bring work to help with).
  done = Sys_GetWorkerCmdsDoneCount();
  Sys_WakeWorkers();
  EXPECT_TRUE(Sys_WaitForWorkerWakeOrDone(done));
  Sys_ResetWorkerWake();
}

// The fatal path ends an idle worker's wait at once, so that the worker
// parks instead of sleeping on through the fatal message.
TEST_F(SysThreads, SuspendingTheThreadsEndsAnIdleWorkersWait) {
  Sys_ResetWorkerWake();
  const uint32_t empty = Sys_GetEmptyWorkerWaitCount();
  std::atomic<bool> returned{false};
  Sys_BeginWorkerIdle();
  std::thread worker([&] {
    Sys_WaitForQueuedWorkerCmds(500);  // parks inside once woken
    returned = true;
  });
  Sys_SuspendOtherThreads();
  // Longer than the wait's own time-out: a wait the fatal path did not end
  // would have run out (and been counted) before it parked.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(Sys_GetEmptyWorkerWaitCount(), empty);
  Sys_ClearThreadsSuspendedForTest();
  worker.join();
  EXPECT_TRUE(returned.load());
  Sys_LeaveCriticalSection(CRITSECT_SUSPEND_THREADS);
}

TEST_F(SysThreads, PauseRenderThreadWaitsForTheRelease) {
  Sys_ResumeRenderThread();
  std::thread render([] {
    Sys_RenderWaitForWork();  // woken by the pause request
    if (Sys_RenderIsPaused()) Sys_RenderRelease();
  });
  Sys_PauseRenderThread();
  render.join();
  EXPECT_TRUE(Sys_RenderIsPaused());
  Sys_RenderSetActive();
  Sys_ResumeRenderThread();
  EXPECT_TRUE(Sys_RenderMayRun());
}

TEST_F(SysThreads, APollTakesOneWakeAndARunWaitHoldsThePausedRenderThreadUntilTheResume) {
  Sys_ResumeRenderThread();
  while (Sys_RenderPollWake()) {
  }
  EXPECT_FALSE(Sys_RenderPollWake()) << "nothing to take";
  Sys_WakeRenderThread();
  EXPECT_TRUE(Sys_RenderPollWake());
  EXPECT_FALSE(Sys_RenderPollWake()) << "the wake was taken";
  Sys_RenderCheckSuspended();  // not suspended: returns at once
  Sys_RenderWaitRun();         // running: returns at once

  std::atomic<bool> ranAgain{false};
  Sys_RenderSetActive();
  std::thread render([&ranAgain] {
    Sys_RenderWaitForWork();  // woken by the pause request
    ASSERT_TRUE(Sys_RenderIsPaused());
    Sys_RenderRelease();
    Sys_RenderWaitRun();
    ranAgain.store(true);
  });
  Sys_PauseRenderThread();
  EXPECT_FALSE(Sys_RenderMayRun());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ranAgain.load()) << "a paused render thread waits for the resume";
  Sys_ResumeRenderThread();
  render.join();
  EXPECT_TRUE(ranAgain.load());
  EXPECT_TRUE(Sys_RenderMayRun());
}

TEST_F(SysThreads, TransientPauseNeedsARequestAndAParkedParty) {
  EXPECT_FALSE(Sys_IsTransientPauseReady());
  Sys_EnterTransientPause();
  EXPECT_FALSE(Sys_IsTransientPauseReady());
  Sys_SetTransientPause(1);
  EXPECT_TRUE(Sys_IsTransientPauseReady());
  Sys_LeaveTransientPause();
  EXPECT_FALSE(Sys_IsTransientPauseReady());
  EXPECT_TRUE(Sys_IsTransientPauseRequested());
}

// ---------------------------------------------------------------------------
// Critical sections
// ---------------------------------------------------------------------------

TEST_F(SysThreads, CriticalSectionsAreRecursiveWithTryEnter) {
  Sys_EnterCriticalSection(CRITSECT_ERROR);
  Sys_EnterCriticalSection(CRITSECT_ERROR);  // the error path re-enters
  EXPECT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_ERROR));
  bool otherGot = true;
  std::thread([&] { otherGot = Sys_TryEnterCriticalSection(CRITSECT_ERROR); }).join();
  EXPECT_FALSE(otherGot);
  Sys_LeaveCriticalSection(CRITSECT_ERROR);
  Sys_LeaveCriticalSection(CRITSECT_ERROR);
  std::thread([&] { otherGot = Sys_TryEnterCriticalSection(CRITSECT_ERROR); }).join();
  EXPECT_FALSE(otherGot);  // still held once
  Sys_LeaveCriticalSection(CRITSECT_ERROR);
  std::thread([&] {
    otherGot = Sys_TryEnterCriticalSection(CRITSECT_ERROR);
    if (otherGot) Sys_LeaveCriticalSection(CRITSECT_ERROR);
  }).join();
  EXPECT_TRUE(otherGot);
  // Sections 0 and 153 are the ends of the table; 154 is none.
  EXPECT_TRUE(Sys_TryEnterCriticalSection(0));
  Sys_LeaveCriticalSection(0);
  EXPECT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_COUNT - 1));
  Sys_LeaveCriticalSection(CRITSECT_COUNT - 1);
  // The fatal path: the process would end with the message.
  EXPECT_THROW(Sys_EnterCriticalSection(CRITSECT_COUNT), ShimProcessExit);
  EXPECT_STREQ(Sys_GetFatalMessage(), "Bad critical section number 154");
}

// ---------------------------------------------------------------------------
// Fatal path: threads park instead of being stopped from outside
// ---------------------------------------------------------------------------

TEST_F(SysThreads, SuspendedThreadsParkAndGiveTheRenderLockBack) {
  static std::atomic<bool> renderHolds{false}, renderDone{false}, dbDone{false}, letGo{false};
  renderHolds = renderDone = dbDone = letGo = false;
  ASSERT_TRUE(Sys_SpawnRenderThread([](uint32_t) {
    Sys_AcquireRenderLock();
    renderHolds = true;
    while (!letGo.load()) Sys_RenderWaitForWork();  // parks here once the threads are suspended
    renderDone = true;
  }));
  ASSERT_TRUE(Sys_SpawnDatabaseThread([](uint32_t) {
    Sys_DatabaseWaitStart();  // no time-out: woken by the fatal path, then parks
    dbDone = true;
  }));
  while (!renderHolds.load()) std::this_thread::yield();

  Sys_SuspendOtherThreads();
  EXPECT_TRUE(Sys_AreThreadsSuspended());
  EXPECT_TRUE(fakes::hasCall("CIN_StopBackgroundIO"));
  // The fatal path can take the render lock: the backend parked and let it go.
  while (!Sys_TryEnterCriticalSection(CRITSECT_RENDER_LOCK)) std::this_thread::yield();
  Sys_LeaveCriticalSection(CRITSECT_RENDER_LOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(renderDone.load());
  EXPECT_FALSE(dbDone.load());

  letGo = true;
  Sys_ClearThreadsSuspendedForTest();
  Sys_WakeRenderThread();
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_BACKEND));
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_DATABASE));
  EXPECT_TRUE(renderDone.load());
  EXPECT_TRUE(dbDone.load());
  Sys_LeaveCriticalSection(CRITSECT_SUSPEND_THREADS);
}

// A fatal error on the database thread wakes whoever waits for it; the
// waiter must not take that wake for a finished load and go on while the
// process exits under it.
TEST_F(SysThreads, AWaiterWokenByTheFatalPathParksInsteadOfGoingOn) {
  static std::atomic<bool> passed{false};
  passed = false;
  Sys_ClearDatabaseDone();
  Sys_SuspendOtherThreads();
  // The waiter looks only after the wake, as a main thread between two
  // checks does.
  std::thread waiter([] {
    while (!Sys_IsDatabaseReady()) Sys_WaitDatabaseReady();
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(passed.load());

  Sys_ClearThreadsSuspendedForTest();
  waiter.join();
  EXPECT_TRUE(passed.load());
  Sys_LeaveCriticalSection(CRITSECT_SUSPEND_THREADS);
}

}  // namespace
