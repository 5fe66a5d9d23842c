// The render thread's protocol with the main thread on the recording
// device: the two-acknowledgement pop, a yield during screen updates, a
// pause with a record pending, the non-threaded path and back, a frame
// handed over early and given up by error recovery, errors thrown on the
// render thread, and ten thousand frames with all of these at random. Run
// under ThreadSanitizer with the threaded tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/wait_until.h"

namespace {

// Records one frame holding a single full-colour clear, so a test can count frames without needing
// a scene. The red channel steps through sevenths with the frame number (n = 9 gives 2/7), which
// keeps neighbouring frames' commands different. With threading on, the call may return before the
// frame has been executed; callers that read counters synchronise first.
void drawFrame(int32_t n) {
  R_BeginFrame();
  const float color[4] = {float(n % 7) / 7.0f, 0.25f, 0.5f, 1.0f};
  R_AddClearScreenCmd(4, color, 1.0f, 0);
  R_EndFrame();
}

// The loading screen's update on the render thread: it may block until the
// test lets it go, and may throw the error unwind once.
std::atomic<bool> g_holdUpdate{false};
// True from the moment the update begins until its hold ends. A test that stores the hold first
// and then sees this flag knows the render thread is parked inside the update, not merely on its
// way there.
std::atomic<bool> g_inUpdate{false};
std::atomic<int32_t> g_throwsLeft{0};
std::atomic<int32_t> g_thrown{0};
// Written before the in-update flag and before any throw, so a test that clears it to zero can
// wait for a nonzero value and know that it comes from an update of its own.
std::atomic<uint32_t> g_updateAllowedFlags{0};
void loadingScreen() {
  g_updateAllowedFlags.store(Dvar_GetAllowedFlags());
  g_inUpdate.store(true);
  while (g_holdUpdate.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  g_inUpdate.store(false);
  // The exchange takes one throw only if the count is still what was just read. If a test stores
  // zero in between, the exchange fails and nothing is thrown, so a reset never turns into a
  // negative count.
  int32_t left = g_throwsLeft.load();
  if (left > 0 && g_throwsLeft.compare_exchange_strong(left, left - 1)) {
    // Counted before the throw, because nothing after the throw runs; waiting tests watch this
    // number grow.
    g_thrown.fetch_add(1);
    throw ComErrorUnwind{ERR_DROP};
  }
}

class RenderThreadProtocol : public ::testing::Test {
 protected:
  // Order matters: critical sections and the main-thread registration come before the string and
  // setting tables, and the render thread exists before the device is started. The hooks go in
  // last, so the screen update is first called with everything in place.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_InitRenderThread();
    TestStartRenderDevice();
    const RBackendScreenHooks hooks{loadingScreen, nullptr};
    R_SetBackendScreenHooks(&hooks);
  }
  static void TearDownTestSuite() {
    // The hook is taken out before the device stops, so no update of this test reaches a device
    // that is being shut down.
    R_SetBackendScreenHooks(nullptr);
    TestStopRenderDevice();
  }
  void SetUp() override {
    ASSERT_TRUE(R_IsRenderThreadStarted());
    Dvar_SetBoolByName("r_smp_backend", true);
    g_holdUpdate.store(false);
    g_throwsLeft.store(0);
    // One frame run to its end gives each test the same start: a frame's start resumes a render
    // thread that an earlier test left paused, and the sync leaves nothing pending that could
    // disturb the counters read next.
    drawFrame(0);
    R_SyncRenderThread();
  }
};

TEST_F(RenderThreadProtocol, PoppingNoNestingReturnsAtOnceAndThreeLevelsAfterTheLoopIsLeft) {
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 0);
  R_PushRenderThreadUpdates(3);
  EXPECT_EQ(R_GetRenderThreadUpdateNesting(), 3);
  // Without this wait the pop could come before the render thread had entered its loop, and the
  // check that it left the loop would prove nothing.
  ASSERT_TRUE(TestWaitUntil([] { return R_IsRenderThreadUpdatingScreen(); }));
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 3);
  EXPECT_EQ(R_GetRenderThreadUpdateNesting(), 0);
  EXPECT_FALSE(R_IsRenderThreadUpdatingScreen()) << "the render thread left its loop before the pop returned";
  EXPECT_FALSE(R_GetUpdateAck()) << "both answers were taken";
}

TEST_F(RenderThreadProtocol, TheRenderThreadMayChangeEverySettingButThoseDeniedToTheBackend) {
  // Cleared first, since an update run for an earlier test has left its own nonzero flags here.
  g_updateAllowedFlags.store(0);
  R_PushRenderThreadUpdates(1);
  ASSERT_TRUE(TestWaitUntil([] { return g_updateAllowedFlags.load() != 0; }));
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 1);
  EXPECT_EQ(g_updateAllowedFlags.load(), ~DVAR_RENDER_BACKEND_DENIED);
}

TEST_F(RenderThreadProtocol, AYieldWhileNestingLeavesTheDeviceWithTheRenderThread) {
  R_PushRenderThreadUpdates(1);
  // A yield answers 0 when it gave nothing up, which is the case while nesting is active: the
  // render thread needs the device for the updates it is drawing.
  EXPECT_EQ(R_YieldDeviceOwnership(), 0);
  EXPECT_FALSE(R_IsRenderThreadPaused());
  EXPECT_FALSE(R_HoldsDeviceLock());
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 1);
  // Without nesting the yield pauses the render thread and holds nothing.
  EXPECT_EQ(R_YieldDeviceOwnership(), 1);
  EXPECT_TRUE(R_IsRenderThreadPaused());
  EXPECT_FALSE(R_HoldsDeviceLock());
  // The lock is taken back before the resume, undoing the yield in reverse: a yield leaves the
  // thread paused and the lock free.
  R_AcquireDeviceLock();
  R_ResumeRenderThread();
  EXPECT_FALSE(R_IsRenderThreadPaused());
}

TEST_F(RenderThreadProtocol, ARecordPendingAtAPauseIsExecutedBeforeThePauseIsAcknowledged) {
  // The render thread is held inside its screen-update loop while a record
  // is handed to it.
  g_holdUpdate.store(true);
  R_PushRenderThreadUpdates(1);
  ASSERT_TRUE(TestWaitUntil([] { return g_inUpdate.load(); }));
  const uint32_t executed = R_GetBackendFramesExecuted();
  // Static, so that the record and its list outlive the test body even if a later assertion
  // returns early while the render thread still holds the pointer.
  static GfxBackEndData record{};
  record.flags = R_FRAME_BEGINS_BACKEND_WORK;
  record.complete.store(1);
  record.frameCount = R_GetFrameCount();
  static GfxCmdList list{};
  record.cmdList = &list;
  ASSERT_TRUE(Sys_CanSubmitRenderFrame());
  Sys_SubmitRenderCommands(&record);
  // The hold is lifted before the pause is asked for. The pause waits for the render thread's
  // acknowledgement, which cannot come from inside the held update.
  g_holdUpdate.store(false);
  EXPECT_FALSE(R_PauseRenderThread());
  EXPECT_EQ(R_GetBackendFramesExecuted(), executed + 1) << "executed before the pause returned";
  EXPECT_EQ(Sys_GetPendingRenderFrames(), 0);
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 1) << "a paused render thread is not waited for";
  R_ResumeRenderThread();
  ASSERT_TRUE(TestWaitUntil([] { return !R_IsRenderThreadUpdatingScreen(); }));
}

TEST_F(RenderThreadProtocol, WithoutTheSmpBackendFramesRunOnTheMainThreadAndGoBack) {
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  const int32_t away = R_GetDeviceAwayCount();
  Dvar_SetBoolByName("r_smp_backend", false);
  for (int32_t n = 0; n < 3; ++n) {
    drawFrame(n);
    EXPECT_TRUE(R_IsRenderThreadPaused()) << "the main thread holds the device";
    EXPECT_TRUE(R_HoldsDeviceLock());
    EXPECT_FALSE(R_IsMainExecutingFrame());
    // Compared with the same number on each of the three frames: the main thread keeps the device
    // between them, so the count goes up once and not once per frame.
    EXPECT_EQ(R_GetDeviceAwayCount(), away + 1) << "the paused render thread counts as away";
  }
  EXPECT_EQ(ShimD3D_PresentedFrameCount() - presented, 3u) << "presented by the main thread itself";
  Dvar_SetBoolByName("r_smp_backend", true);
  R_BeginFrame();
  EXPECT_FALSE(R_IsRenderThreadPaused()) << "the next frame's start resumes the render thread";
  R_EndFrame();
  R_SyncRenderThread();
  EXPECT_FALSE(R_HoldsDeviceLock());
  EXPECT_EQ(ShimD3D_PresentedFrameCount() - presented, 4u);
  EXPECT_EQ(R_GetDeviceAwayCount(), away);
}

TEST_F(RenderThreadProtocol, FramesEndedDuringTheUpdateLoopAreNotThreaded) {
  R_PushRenderThreadUpdates(1);
  ASSERT_TRUE(TestWaitUntil([] { return R_IsRenderThreadUpdatingScreen(); }));
  R_BeginFrame();
  // The record is fetched while the frame is open; the pointer is kept to see what the end of the
  // frame decided about threading.
  GfxBackEndData* record = R_GetFrameData();
  ASSERT_NE(record, nullptr);
  R_EndFrame();
  EXPECT_FALSE(record->threaded);
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 1);
}

TEST_F(RenderThreadProtocol, AFrameHandedOverEarlyAndGivenUpRunsItsSceneOnlyAndIsDone) {
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  R_RecordBackendSteps(true);
  R_ClearBackendSteps();
  Sys_DatabaseSyncDone();
  R_BeginFrame();
  EXPECT_TRUE(R_IsFrameOpen());
  R_IssueRenderCommands(R_ISSUE_BEGINS_BACKEND_WORK | R_ISSUE_DRAWS_2D);
  GfxBackEndData* record = R_GetFrameData();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->threaded);
  // Taken by the render thread, which waits inside the frame.
  ASSERT_TRUE(TestWaitUntil([] { return R_GetExecutingFrameData() != nullptr && Sys_RenderCommandsTaken(); }));
  // The main thread's error recovery gives the frame up.
  R_ClearRenderPauseRequests();
  EXPECT_FALSE(R_IsFrameOpen());
  EXPECT_EQ(record->aborted.load(), 1u);
  ASSERT_TRUE(TestWaitUntil([] { return Sys_GetPendingRenderFrames() == 0; })) << "frame done is still signalled";
  R_SyncRenderThread();
  R_RecordBackendSteps(false);
  // The names are read only after the sync and after recording has stopped, so the render thread
  // no longer adds to them.
  const std::vector<std::string> steps = R_BackendStepNames();
  EXPECT_NE(std::find(steps.begin(), steps.end(), "R_ExecuteFrameScene"), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "R_DrawSceneView"), steps.end());
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "R_WalkRenderCmds"), steps.end()) << "no 2D commands";
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented) << "not presented";
  // The next frame starts over on the other record.
  drawFrame(1);
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
}

TEST_F(RenderThreadProtocol, AnErrorOnTheRenderThreadLeavesItsLoopAndItGoesOn) {
  g_throwsLeft.store(1);
  // Other tests of the suite may have thrown already, so the wait is for growth over this count
  // and not for a fixed value.
  const int32_t thrownBefore = g_thrown.load();
  R_PushRenderThreadUpdates(1);
  ASSERT_TRUE(TestWaitUntil([thrownBefore] { return g_thrown.load() > thrownBefore; }));
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 1);
  EXPECT_FALSE(R_IsRenderThreadUpdatingScreen());
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  drawFrame(2);
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1) << "the thread runs frames after its recovery";
}

TEST_F(RenderThreadProtocol, TenThousandFramesWithRandomPausesYieldsNestingAndErrors) {
  // A fixed seed makes the sequence of operations repeat from run to run; the interleaving of the
  // two threads still varies.
  std::mt19937 random(183);
  const uint32_t executedBefore = R_GetBackendFramesExecuted();
  const uint64_t presentedBefore = ShimD3D_PresentedFrameCount();
  constexpr int32_t FRAMES = 10000;
  for (int32_t n = 0; n < FRAMES; ++n) {
    switch (random() % 64) {
      case 0:
        R_PauseRenderThread();
        R_ResumeRenderThread();
        break;
      case 1:
        // No nesting is active here, so the yield pauses the thread. There is no resume: the next
        // frame's start does it, with the lock already held again.
        if (R_YieldDeviceOwnership()) R_AcquireDeviceLock();
        break;
      case 2: {
        R_PushRenderThreadUpdates(1 + int32_t(random() % 3));
        // If no update runs before the pop, the armed throw stays and is taken by an update of a
        // later nesting.
        if (random() % 2) g_throwsLeft.store(1);
        // Drawing with n++ uses up this loop number, so the frame drawn after the switch takes the
        // next one. Each number from 0 to 9999 is drawn exactly once, whichever cases come up.
        if (random() % 2) drawFrame(n++);
        R_PopAllRenderThreadUpdates();
        break;
      }
      case 3:
        Dvar_SetBoolByName("r_smp_backend", false);
        drawFrame(n++);
        Dvar_SetBoolByName("r_smp_backend", true);
        break;
      default:
        break;
    }
    // A case that drew frame 9999 has already moved n to 10000; without this test one frame too
    // many would be drawn.
    if (n < FRAMES) drawFrame(n);
  }
  // One more frame with threading on, in case the last round left the device with the main thread.
  // It is the extra one in the 10001 expected below.
  R_BeginFrame();
  R_EndFrame();
  R_SyncRenderThread();
  EXPECT_EQ(R_GetRenderThreadUpdateNesting(), 0);
  EXPECT_EQ(Sys_GetPendingRenderFrames(), 0) << "every frame reported done once";
  const uint32_t executed = R_GetBackendFramesExecuted() - executedBefore;
  EXPECT_EQ(executed, uint32_t(FRAMES) + 1u) << "each record executed once";
  EXPECT_EQ(ShimD3D_PresentedFrameCount() - presentedBefore, uint64_t(executed)) << "each executed frame presented";
}

}  // namespace
