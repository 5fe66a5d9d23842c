// The GPU context lock, the frame counters and the fences on a started
// recording device: frames are counted by the main thread's frame limiter
// and presented by the backend's present (the render thread is not
// started: another thread plays its part where one is needed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/threads.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

class GpuSync : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    ASSERT_NE(R_GetCreatedContext(), nullptr);
  }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  // A frame's present as the thread that executed it makes it: the swap
  // chain presented, the frame's fence recorded for the limiter.
  static void present() { EXPECT_EQ(R_PresentFrame(R_GetWindowSwapChain(0), nullptr, 0, false), S_OK); }
  // One frame: counted by the main thread's frame limiter, then presented.
  static void runFrame() {
    R_FrameLimiterIssue(nullptr);
    present();
  }
  uint32_t liveBefore = 0;
};

TEST_F(GpuSync, TheLockTakenTwiceAndReleasedTwiceIsFreeAgain) {
  EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
  R_LockGfxContext();
  R_LockGfxContextForThread();
  EXPECT_EQ(R_GetGfxContextOwner(), ShimThread_CurrentId());
  EXPECT_EQ(R_GetGfxContextDepth(), 2u);
  EXPECT_EQ(R_GetGfxContextWaiters(), 2);
  R_UnlockGfxContext();
  EXPECT_EQ(R_GetGfxContextOwner(), ShimThread_CurrentId()) << "one level still held";
  R_UnlockGfxContext();
  EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);
  EXPECT_EQ(R_GetGfxContextWaiters(), 0);
  // A release by a thread that does not hold it changes nothing.
  R_UnlockGfxContext();
  EXPECT_EQ(R_GetGfxContextWaiters(), 0);
}

TEST_F(GpuSync, AnotherThreadWaitsForTheLockAndCountsAsAWaiter) {
  R_LockGfxContext();
  std::atomic<bool> got{false};
  std::thread other([&] {
    R_LockGfxContext();
    got.store(true);
    R_UnlockGfxContext();
  });
  while (R_GetGfxContextWaiters() < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(got.load());
  R_UnlockGfxContext();
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(R_GetGfxContextWaiters(), 0);
  EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
}

// The main thread keeps its window's messages flowing while it waits for
// the lock (the holder may need them answered before it lets go); another
// thread waiting through the same call leaves them queued.
TEST_F(GpuSync, OnlyTheMainThreadPumpsMessagesWhileItWaits) {
  static std::atomic<int32_t> dispatched{0};
  static const ShimWndClass cls{"GpuSyncPumpTest",
                                [](ShimWindow*, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
                                  if (message == SHIM_WM_USER) dispatched.fetch_add(1);
                                  return 0;
                                },
                                0, 0};
  if (!ShimWnd_IsClassRegistered(cls.name)) {
    ASSERT_TRUE(ShimWnd_RegisterClass(&cls));
  }
  ShimWindow* window = ShimWnd_Create(cls.name, "pump", 0, 0, 0, 4, 4);
  ASSERT_NE(window, nullptr);
  ShimWnd_ClearQueue();
  dispatched.store(0);

  std::atomic<bool> held{false};
  std::atomic<bool> answered{false};
  std::thread holder([&] {
    R_LockGfxContext();
    held.store(true);
    ShimWnd_Post(window, SHIM_WM_USER, 0, 0);
    // Lets go only once the waiting main thread dispatched the message.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dispatched.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answered.store(dispatched.load() > 0);
    R_UnlockGfxContext();
  });
  while (!held.load()) std::this_thread::yield();
  R_LockGfxContextForThread();
  EXPECT_EQ(R_GetGfxContextOwner(), ShimThread_CurrentId());
  EXPECT_EQ(R_GetGfxContextDepth(), 1u);
  R_UnlockGfxContext();
  holder.join();
  EXPECT_TRUE(answered.load()) << "the message was dispatched while the lock was held elsewhere";

  R_LockGfxContext();
  ShimWnd_Post(window, SHIM_WM_USER, 0, 0);
  std::thread other([] {
    R_LockGfxContextForThread();
    R_UnlockGfxContext();
  });
  while (R_GetGfxContextWaiters() < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ShimWnd_QueueLength(), 1) << "a thread other than the main one never pumps";
  R_UnlockGfxContext();
  other.join();
  EXPECT_EQ(R_GetGfxContextWaiters(), 0);
  EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
  ShimWnd_ClearQueue();
  ShimWnd_Destroy(window);
}

TEST_F(GpuSync, ThreeFramesNotYetPresentedHoldTheNextUntilOneIsPresented) {
  R_FinishGpuFrames();
  const RGpuFrameCounters start = R_GetGpuFrameCounters();
  for (int i = 0; i < 3; ++i) R_FrameLimiterIssue(nullptr);
  EXPECT_EQ(R_GetGpuFrameCounters().issued - start.issued, 3u);
  EXPECT_FALSE(R_CanIssueFrame());
  // The main thread's limiter waits for the fourth; another thread plays
  // the render thread presenting one of the three.
  std::atomic<bool> issued{false};
  std::atomic<bool> heldUntilPresented{false};
  std::thread renderThread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    heldUntilPresented.store(!issued.load());
    present();
  });
  GfxBackEndData frame{};
  R_FrameLimiterIssue(&frame);
  issued.store(true);
  renderThread.join();
  EXPECT_TRUE(heldUntilPresented.load()) << "a fourth frame waits while three are not presented";
  EXPECT_EQ(frame.issueSequence, R_GetGpuFrameCounters().issued) << "the frame carries its issued count";
  EXPECT_EQ(R_GetGpuFrameCounters().presented - start.presented, 1u);
  EXPECT_NE(R_GetPresentedFence(start.presented), nullptr) << "the present recorded its fence";
  // Draining realigns every counter with issued.
  R_FinishGpuFrames();
  const RGpuFrameCounters after = R_GetGpuFrameCounters();
  EXPECT_EQ(after.presented, after.issued);
  EXPECT_EQ(after.retired, after.issued);
  EXPECT_TRUE(R_CanIssueFrame());
}

TEST_F(GpuSync, RetiringFollowsThePresentedFramesOnly) {
  R_FinishGpuFrames();
  const RGpuFrameCounters start = R_GetGpuFrameCounters();
  runFrame();
  R_FrameLimiterIssue(nullptr);
  R_RetireFrames();
  RGpuFrameCounters now = R_GetGpuFrameCounters();
  EXPECT_EQ(now.issued - start.issued, 2u);
  EXPECT_EQ(now.retired - start.retired, 1u) << "the unpresented frame stays in flight";
  EXPECT_TRUE(R_CanIssueFrame());
  R_FrameLimiterIssue(nullptr);
  EXPECT_FALSE(R_CanIssueFrame()) << "two in flight close the gate";
  R_FinishGpuFrames();
}

TEST_F(GpuSync, AClearFenceFlagReturnsAtOnceWithoutTheLock) {
  ID3D11Query* fence = nullptr;
  R_IssueGpuFence(&fence);
  bool armed = false;
  R_LockGfxContext();
  // Another thread holds the lock: a clear flag must not wait for it.
  bool waited = true;
  std::thread other([&] { waited = R_WaitGpuFence(&armed, &fence); });
  other.join();
  R_UnlockGfxContext();
  EXPECT_FALSE(waited);
  // Armed: the wait runs until the GPU passed the fence and clears the flag.
  armed = true;
  R_WaitGpuFence(&armed, &fence);
  EXPECT_FALSE(armed);
  armed = true;
  EXPECT_FALSE(R_WaitGpuFence(&armed, &fence)) << "a passed fence needs no wait";
}

TEST_F(GpuSync, TheThirtyThirdFenceReusesTheFirstQuery) {
  ID3D11Query* fences[R_FENCE_RING + 1] = {};
  // The ring's position is wherever earlier work left it: find the next.
  for (ID3D11Query*& f : fences) R_IssueGpuFence(&f);
  EXPECT_EQ(fences[R_FENCE_RING], fences[0]);
  for (int i = 1; i < R_FENCE_RING; ++i) EXPECT_NE(fences[i], fences[0]) << i;
  // The reuse waited until the first use had completed: it is ended again,
  // so it reads "not ready" once and then done.
  int32_t result = 0;
  R_LockGfxContext();
  EXPECT_EQ(R_GetCreatedContext()->GetData(fences[0], &result, sizeof(result), 0), S_FALSE);
  EXPECT_EQ(R_GetCreatedContext()->GetData(fences[0], &result, sizeof(result), 0), S_OK);
  R_UnlockGfxContext();
  EXPECT_EQ(ShimD3D_LastError(), std::string()) << "no refused query call";
}

TEST_F(GpuSync, RenderFrameTimesMarkStartAndEnd) {
  R_MarkRenderFrameStart();
  EXPECT_TRUE(R_GetRenderFrameTimes().running);
  R_MarkRenderFrameEnd();
  const int32_t firstEnd = R_GetRenderFrameTimes().latestEnd;
  R_MarkRenderFrameStart();
  R_MarkRenderFrameEnd();
  const RRenderFrameTimes t = R_GetRenderFrameTimes();
  EXPECT_FALSE(t.running);
  EXPECT_EQ(t.previousEnd, firstEnd);
  EXPECT_GE(t.latestEnd, t.start);
}

TEST_F(GpuSync, AbortingWithoutAFrameBeingBuiltOnlyResetsTheHudLighting) {
  static int resets = 0;
  resets = 0;
  const RGpuSyncClientHooks hooks{[] { ++resets; }};
  R_SetGpuSyncClientHooks(&hooks);
  R_FrameLimiterIssue(nullptr);
  const RGpuFrameCounters before = R_GetGpuFrameCounters();
  R_AbortFrameForError(false);
  EXPECT_EQ(resets, 1);
  EXPECT_NE(R_GetGpuFrameCounters().retired, before.issued) << "not forced, no frame: nothing drained";
  R_AbortFrameForError(true);
  EXPECT_EQ(resets, 2);
  const RGpuFrameCounters after = R_GetGpuFrameCounters();
  EXPECT_EQ(after.retired, after.issued) << "forced: the GPU is drained";
  R_SetGpuSyncClientHooks(nullptr);
}

}  // namespace
