// Frame pacing on the recording device under the virtual clock: the
// remaining time from its inputs, the deadline wait that runs worker
// commands, the backlog wait that does not charge the budget (a helper
// thread plays the presenting render thread) and the lost device that
// returns at once after its recovery (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/com_clock.h"
#include "core/com_frame.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/device/r_pacing.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

std::atomic<int32_t> g_ran{0};
std::atomic<uint32_t> g_advanceMs{0};

void advancingJob(const void*) {
  g_ran.fetch_add(1);
  ShimClock_AdvanceMs(g_advanceMs.load());
}

int32_t now() { return int32_t(Sys_Milliseconds()); }

// The backend's present of a frame: the swap chain presented and the
// frame's fence recorded for the limiter.
void present() { EXPECT_EQ(R_PresentFrame(R_GetWindowSwapChain(0), nullptr, 0, false), S_OK); }

// A new common frame that leaves `budget` ms for the pacing.
void newFrameWithBudget(int32_t budget) {
  Com_TakeFrameMsec(0);
  Com_NextFrameSlot();
  Com_TakeFrameMsec(budget);
  ASSERT_EQ(Com_GetFrameBudgetRemaining(), budget);
}

class Pacing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    ShimClock_InstallVirtual(5000);
    TestStartRenderDevice();
    ASSERT_TRUE(R_CheckDeviceUsable());
    R_InitWorkerCmdQueues();
    R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, advancingJob);
    Com_InitFrameState();
    R_ResetPacing();
    R_FinishGpuFrames();
    g_ran.store(0);
    g_advanceMs.store(0);
  }
  void TearDown() override {
    R_ProcessWorkerCmdsUntil(nullptr, 0);
    R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, nullptr);
    R_FinishGpuFrames();
    TestStopRenderDevice();
    ShimClock_UninstallVirtual();
  }
  static void queue(int32_t count) {
    unsigned char record[R_WORKER_CMD_LARGEST_RECORD]{};
    for (int32_t i = 0; i < count; ++i) R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, record);
  }
};

TEST(PacingRemaining, FromItsInputs) {
  struct Case {
    const char* what;
    RPacingTimes t;
    int32_t remaining;
  };
  const RRenderFrameTimes idle{0, 0, 0, false};
  const Case cases[] = {
      {"no budget", {0, 100, 100, -1, -1, false, idle}, 0},
      {"16 ms budget, 5 ms spent", {16, 100, 105, -1, -1, false, idle}, 11},
      {"spent more than the budget", {16, 100, 130, -1, -1, false, idle}, 0},
      {"the backlog wait is not charged", {16, 100, 107, 100, 107, false, idle}, 16},
      {"part of the time was the wait", {16, 100, 110, 102, 107, false, idle}, 11},
      // Render period 10 ms (end 90, t0 100), the running frame started 3 ms
      // before t1: at least 7 ms more.
      {"a running render frame's period", {0, 100, 100, -1, -1, true, {90, 80, 97, true}}, 7},
      {"the previous period when none runs", {0, 100, 100, -1, -1, true, {95, 92, 97, false}}, 5},
      {"the period is capped at 12 ms", {0, 100, 100, -1, -1, true, {70, 60, 99, true}}, 11},
      {"the budget when it is longer", {16, 100, 100, -1, -1, true, {90, 80, 97, true}}, 16},
      {"no frames in flight: no period", {0, 100, 100, -1, -1, false, {90, 80, 97, true}}, 0},
      {"across the clock's wrap", {16, int32_t(0x7FFFFFFE), int32_t(0x80000003), -1, -1, false, idle}, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(R_PacingRemaining(c.t), c.remaining) << c.what;
}

TEST_F(Pacing, WithNoBudgetAndAnIdleRenderThreadItReturnsWithoutWaiting) {
  newFrameWithBudget(0);
  queue(3);
  const int32_t t0 = now();
  R_PaceFrame();
  EXPECT_EQ(R_GetPacingState().deadline, t0);
  EXPECT_EQ(now(), t0) << "no time passed";
  EXPECT_LE(g_ran.load(), 3) << "at most one pass of the queued commands";
}

TEST_F(Pacing, TheBudgetIsWaitedOutByRunningWorkerCommands) {
  newFrameWithBudget(16);
  // The only way for the virtual clock to reach the deadline is a command
  // that the wait runs.
  g_advanceMs.store(20);
  queue(1);
  const int32_t t0 = now();
  R_PaceFrame();
  EXPECT_EQ(R_GetPacingState().deadline, t0 + 16);
  EXPECT_EQ(g_ran.load(), 1);
  EXPECT_GE(now() - R_GetPacingState().deadline, 0);
  // The budget is taken once per common frame.
  const uint32_t paced = R_GetPacingState().paceCount;
  R_PaceFrame();
  EXPECT_EQ(R_GetPacingState().paceCount, paced + 1);
  EXPECT_EQ(R_GetPacingState().deadline, now());
}

TEST_F(Pacing, TheDeadlineWaitSleepsOnlyOnceTheQueuedCommandsHaveRun) {
  newFrameWithBudget(16);
  queue(3);
  const int32_t t0 = now();
  const RPacingState before = R_GetPacingState();
  R_PaceFrame();
  const RPacingState after = R_GetPacingState();
  EXPECT_EQ(g_ran.load(), 3) << "every queued command ran before any sleep";
  EXPECT_EQ(after.deadline, t0 + 16);
  EXPECT_GE(now() - after.deadline, 0);
  EXPECT_GE(after.sleeps - before.sleeps, 1u);
  EXPECT_EQ(after.pendingPolls, before.pendingPolls) << "no sleep with a command queued";
}

// The scene's deferred sound update runs in the pacing only when the frame
// has time to wait; otherwise the view driver takes it later.
TEST_F(Pacing, TheDeferredSoundUpdateRunsWhenThereIsTimeToWait) {
  static std::atomic<int32_t> updates{0};
  static std::atomic<int32_t> flag{-1};
  RClientGameHooks hooks{};
  hooks.updateSound = [](int32_t f) {
    updates.fetch_add(1);
    flag.store(f);
  };
  R_SetClientGameHooks(&hooks);
  struct Case {
    const char* what;
    int32_t budget;
    bool runs;
  };
  const Case cases[] = {{"no budget, an idle render thread", 0, false}, {"a 16 ms budget", 16, true}};
  for (const Case& c : cases) {
    updates.store(0);
    flag.store(-1);
    newFrameWithBudget(c.budget);
    R_SetSoundUpdateRequest(true);
    R_PaceFrame();
    EXPECT_EQ(updates.load(), c.runs ? 1 : 0) << c.what;
    if (c.runs) {
      EXPECT_EQ(flag.load(), 0) << c.what;
    }
    EXPECT_EQ(R_TakeSceneSoundUpdateRequest(), !c.runs) << c.what << ": the request is taken once";
  }
  R_SetClientGameHooks(nullptr);
}

TEST_F(Pacing, WaitingForThePresentationOfOneOfTwoFramesDoesNotChargeTheBudget) {
  newFrameWithBudget(16);
  // Two frames counted by the limiter, neither presented yet.
  R_FrameLimiterIssue(nullptr);
  R_FrameLimiterIssue(nullptr);
  const int32_t t0 = now();
  const uint32_t paced = R_GetPacingState().paceCount;
  std::atomic<bool> done{false};
  // The render thread's part: 7 ms later it presents one of the two; once
  // the deadline is set it lets time pass until the pacing returns.
  std::thread render([&] {
    while (R_GetPacingState().waitStart < 0) std::this_thread::yield();
    ShimClock_AdvanceMs(7);
    present();
    while (R_GetPacingState().paceCount == paced) std::this_thread::yield();
    while (!done.load()) {
      ShimClock_AdvanceMs(1);
      std::this_thread::yield();
    }
  });
  R_PaceFrame();
  done.store(true);
  render.join();
  const RPacingState s = R_GetPacingState();
  EXPECT_EQ(s.waitStart, t0);
  EXPECT_EQ(s.lastPoll, t0 + 7);
  EXPECT_EQ(s.deadline, t0 + 7 + 16) << "the whole budget is left after the wait";
  EXPECT_GE(now() - s.deadline, 0);
  present();
}

TEST_F(Pacing, ALostDeviceIsRecoveredAndTheFrameDoesNotWait) {
  newFrameWithBudget(16);
  IDXGISwapChain* before = R_GetWindowSwapChain(0);
  const uint32_t beforeId = ShimD3D_ObjectId(before);
  const uint32_t recoveries = R_GetDeviceRecoveryCount();
  const uint32_t paced = R_GetPacingState().paceCount;
  R_MarkDeviceLost();
  const int32_t t0 = now();
  R_PaceFrame();
  EXPECT_EQ(now(), t0) << "no wait";
  EXPECT_EQ(R_GetPacingState().paceCount, paced);
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
  EXPECT_FALSE(R_IsDeviceLost());
  EXPECT_TRUE(R_CheckDeviceUsable());
  ASSERT_NE(R_GetWindowSwapChain(0), nullptr);
  EXPECT_NE(ShimD3D_ObjectId(R_GetWindowSwapChain(0)), beforeId) << "a new swap chain";
  EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
}

}  // namespace
