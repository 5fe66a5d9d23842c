// Issuing a frame before its end on the recording device: which frames are
// threaded and handed over early, the frame limiter and its settling of
// frames that are never presented (lost device, given up), the present
// times, the command buffers kept across a lost-device reset, and the
// cinematic texture updates of the backend frame. Run under
// ThreadSanitizer with the threaded tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/wait_until.h"

namespace {

constexpr uint32_t WHOLE_FRAME = R_ISSUE_BEGINS_BACKEND_WORK | R_ISSUE_DRAWS_2D;

void addClear() {
  const float color[4] = {0.25f, 0.25f, 0.5f, 1.0f};
  R_AddClearScreenCmd(4, color, 1.0f, 0);
}

void drawFrame() {
  R_BeginFrame();
  addClear();
  R_EndFrame();
}

// Issued frames the limiter still waits to see presented.
int32_t unpresented() {
  const RGpuFrameCounters c = R_GetGpuFrameCounters();
  return int32_t(c.issued - c.presented);
}

class IssueFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_InitRenderThread();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() { TestStopRenderDevice(); }
  void SetUp() override {
    ASSERT_TRUE(R_IsRenderThreadStarted());
    Dvar_SetBoolByName("r_smp_backend", true);
    Sys_DatabaseSyncDone();
    drawFrame();
    R_SyncRenderThread();
    ASSERT_EQ(unpresented(), 0);
  }
};

struct IssueCase {
  const char* name;
  bool smp;
  bool syncDone;
  uint32_t flags;
  bool threaded;
  bool early;
  bool counted;  // by the frame limiter
  uint64_t presents;
};

TEST_F(IssueFrames, WhichFramesAreThreadedHandedOverEarlyCountedAndPresented) {
  const IssueCase cases[] = {
      {"threaded, zone loads applied", true, true, WHOLE_FRAME, true, true, true, 1},
      {"threaded, zone loads pending", true, false, WHOLE_FRAME, true, false, true, 1},
      {"not threaded", false, true, WHOLE_FRAME, false, false, true, 1},
      {"no 2D: not presented, not limited", true, true, R_ISSUE_BEGINS_BACKEND_WORK, true, true, false, 0},
      {"not threaded, no 2D", false, true, R_ISSUE_BEGINS_BACKEND_WORK, false, false, false, 0},
  };
  for (const IssueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dvar_SetBoolByName("r_smp_backend", c.smp);
    if (c.syncDone)
      Sys_DatabaseSyncDone();
    else
      Sys_ClearDatabaseSyncDone();
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    const uint32_t early = R_GetFramesHandedOverEarly();
    const uint32_t executed = R_GetBackendFramesExecuted();
    R_BeginFrame();
    GfxBackEndData* record = R_GetFrameData();
    ASSERT_NE(record, nullptr);
    addClear();
    R_IssueRenderCommands(c.flags);
    EXPECT_TRUE(R_IsFrameIssued());
    EXPECT_EQ(record->flags, c.flags);
    EXPECT_EQ(bool(record->threaded), c.threaded);
    EXPECT_EQ(R_IsFrameSubmittedEarly(), c.early);
    EXPECT_EQ(R_GetFramesHandedOverEarly() - early, c.early ? 1u : 0u);
    EXPECT_EQ(record->issueSequence != 0, c.counted);
    if (c.counted) {
      EXPECT_EQ(record->issueSequence, R_GetGpuFrameCounters().issued);
    }
    R_EndFrame();
    R_SyncRenderThread();
    EXPECT_EQ(R_GetBackendFramesExecuted() - executed, 1u) << "executed once";
    EXPECT_EQ(ShimD3D_PresentedFrameCount() - presented, c.presents);
    EXPECT_EQ(unpresented(), 0) << "every counted frame presented";
  }
  Sys_DatabaseSyncDone();
}

TEST_F(IssueFrames, AFrameEndedWithoutAnIssueIsIssuedWholeAndAnIssueCountsOnce) {
  const uint32_t issued = R_GetGpuFrameCounters().issued;
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  R_BeginFrame();
  R_IssueRenderCommands(WHOLE_FRAME);
  R_IssueRenderCommands(WHOLE_FRAME);
  R_EndFrame();
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(R_GetGpuFrameCounters().issued - issued, 2u) << "once per frame, issued or not";
  EXPECT_EQ(ShimD3D_PresentedFrameCount() - presented, 2u);
  EXPECT_EQ(unpresented(), 0);
}

// The device is lost while the frame is built: the issue neither counts it
// nor hands it over; the render thread drops it and the main thread's next
// check recovers; a frame ended on the main thread recovers at its end.
// The frames after it are presented.
TEST_F(IssueFrames, ALostDeviceNeitherLimitsNorHandsOverEarly) {
  for (const bool smp : {true, false}) {
    SCOPED_TRACE(smp ? "threaded" : "not threaded");
    Dvar_SetBoolByName("r_smp_backend", smp);
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    const uint32_t early = R_GetFramesHandedOverEarly();
    R_BeginFrame();
    GfxBackEndData* record = R_GetFrameData();
    ASSERT_NE(record, nullptr);
    addClear();
    R_MarkDeviceLost();
    R_IssueRenderCommands(WHOLE_FRAME);
    EXPECT_EQ(record->issueSequence, 0u) << "the limiter did not run";
    EXPECT_FALSE(R_IsFrameSubmittedEarly());
    EXPECT_EQ(R_GetFramesHandedOverEarly(), early);
    R_EndFrame();
    R_SyncRenderThread();
    EXPECT_EQ(Sys_GetPendingRenderFrames(), 0) << "the dropped frame is reported done";
    EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented) << "dropped";
    if (smp) {
      EXPECT_FALSE(R_CheckDeviceUsable()) << "the main thread recovers";
    }
    EXPECT_TRUE(R_CheckDeviceUsable());
    drawFrame();
    R_SyncRenderThread();
    EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
    EXPECT_EQ(unpresented(), 0);
  }
}

// Counted, then lost before the render thread executes it: the dropped
// frame is settled with the limiter, which would otherwise hold the fourth
// frame after three such losses for ever.
TEST_F(IssueFrames, FramesCountedAndThenDroppedAreSettledWithTheLimiter) {
  for (int32_t n = 0; n < 4; ++n) {
    R_BeginFrame();
    addClear();
    R_IssueRenderCommands(WHOLE_FRAME);
    ASSERT_NE(R_GetFrameData()->issueSequence, 0u);
    R_MarkDeviceLost();
    R_EndFrame();
    R_SyncRenderThread();
    EXPECT_EQ(unpresented(), 0) << "frame " << n;
    EXPECT_FALSE(R_CheckDeviceUsable());
  }
  EXPECT_TRUE(R_CheckDeviceUsable());
}

TEST_F(IssueFrames, AFrameHandedOverEarlyAndGivenUpIsSettledWithTheLimiter) {
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  R_BeginFrame();
  R_IssueRenderCommands(WHOLE_FRAME);
  ASSERT_TRUE(R_IsFrameSubmittedEarly());
  ASSERT_TRUE(TestWaitUntil([] { return Sys_RenderCommandsTaken(); }));
  R_ClearRenderPauseRequests();
  ASSERT_TRUE(TestWaitUntil([] { return Sys_GetPendingRenderFrames() == 0; }));
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented) << "not presented";
  EXPECT_EQ(unpresented(), 0) << "yet not waited for";
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
}

// Three issued frames not yet presented hold the fourth issue until one is
// presented; the present count never passes the issued count.
TEST_F(IssueFrames, TheLimiterHoldsAFourthFrameUntilOneIsPresented) {
  static GfxBackEndData records[4]{};
  for (int32_t i = 0; i < 3; ++i) R_FrameLimiterIssue(&records[i]);
  EXPECT_EQ(unpresented(), 3);
  EXPECT_EQ(records[2].issueSequence, records[0].issueSequence + 2);
  std::atomic<bool> issued{false};
  std::thread fourth([&] {
    R_FrameLimiterIssue(&records[3]);
    issued.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(issued.load()) << "held while three are in flight";
  R_RecordPresentFence(nullptr);
  EXPECT_TRUE(TestWaitUntil([&] { return issued.load(); }));
  fourth.join();
  EXPECT_EQ(records[3].issueSequence, records[0].issueSequence + 3);
  for (int32_t i = 0; i < 5; ++i) R_RecordPresentFence(nullptr);
  EXPECT_EQ(unpresented(), 0) << "clamped at the issued count";
}

TEST_F(IssueFrames, EachPresentIsTimed) {
  const RPresentTimes before = R_GetPresentTimes();
  drawFrame();
  R_SyncRenderThread();
  const RPresentTimes after = R_GetPresentTimes();
  EXPECT_EQ(after.count - before.count, 1u);
  EXPECT_TRUE(after.done);
  EXPECT_EQ(after.previousStart, before.start) << "the previous start is kept";
  EXPECT_GE(after.start, before.end);
  EXPECT_LE(after.start, after.end);
  // A frame that is not presented is not timed.
  R_BeginFrame();
  R_IssueRenderCommands(R_ISSUE_BEGINS_BACKEND_WORK);
  R_EndFrame();
  R_SyncRenderThread();
  EXPECT_EQ(R_GetPresentTimes().count, after.count);
}

TEST_F(IssueFrames, TheCommandBuffersAreMadeOnceAndKeptAcrossALostDeviceReset) {
  const uint8_t* first = R_GetRenderCommandBuffer(0);
  const uint8_t* second = R_GetRenderCommandBuffer(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(R_GetRenderCommandBuffer(2), nullptr);
  R_BeginFrame();
  ASSERT_NE(R_GetCommandList(), nullptr);
  EXPECT_EQ(R_GetCommandList()->capacity, 0x30000u);
  EXPECT_EQ(R_GetCommandList()->base, R_GetRenderCommandBuffer(R_GetCommandListIndex()));
  R_EndFrame();
  R_SyncRenderThread();
  R_MarkDeviceLost();
  EXPECT_FALSE(R_CheckDeviceUsable());
  EXPECT_TRUE(R_CheckDeviceUsable());
  R_InitRenderCommands();
  EXPECT_EQ(R_GetRenderCommandBuffer(0), first) << "not made again";
  EXPECT_EQ(R_GetRenderCommandBuffer(1), second);
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
}

// A shutdown that keeps the window pauses the render thread and takes its
// leave to run; it is not ended, and the next start hands it the device
// again.
TEST_F(IssueFrames, AShutdownKeepingTheWindowParksTheRenderThreadUntilTheNextStart) {
  R_Shutdown(false);
  EXPECT_TRUE(R_IsRenderThreadStarted()) << "not ended";
  EXPECT_TRUE(R_IsRenderThreadPaused());
  EXPECT_TRUE(R_HoldsDeviceLock()) << "the main thread holds the device";
  R_PushRenderThreadUpdates(1);
  EXPECT_EQ(R_GetRenderThreadUpdateNesting(), 0) << "no loading screen from a renderer that is shut down";
  EXPECT_EQ(R_YieldDeviceOwnership(), 1);
  R_AcquireDeviceLock();
  TestStartRenderDevice();
  EXPECT_FALSE(R_IsRenderThreadPaused());
  EXPECT_FALSE(R_HoldsDeviceLock());
  const uint32_t offThread = R_GetBackendFramesExecutedOffThread();
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
  EXPECT_EQ(R_GetBackendFramesExecutedOffThread(), offThread) << "on the render thread again";
}

// The player's steps as the backend frame runs them: its per-frame update
// at the start of a frame that begins new work, on the thread that
// executes the frame and with the device held, binding what that same
// frame's views then sample; the synchronous start's wait in the scene
// step, with the device let go and the executing thread counted away
// meanwhile.
std::atomic<int32_t> g_updates{0};
std::atomic<int32_t> g_updatesOffRenderThread{0};
std::atomic<int32_t> g_updatesWithoutDevice{0};
std::atomic<GfxTexture*> g_bound{nullptr};
std::atomic<int32_t> g_syncs{0};
std::atomic<int32_t> g_syncsHoldingDevice{0};
std::atomic<int32_t> g_syncsOffRenderThread{0};
std::atomic<int32_t> g_syncAway{0};
void cinematicUpdate(int32_t) {
  g_updates.fetch_add(1);
  if (!Sys_IsRenderThread()) g_updatesOffRenderThread.fetch_add(1);
  if (!R_HoldsDeviceLock()) g_updatesWithoutDevice.fetch_add(1);
  R_SetCinematicImage(R_CINEMATIC_IMAGE_Y, g_bound.load());
}
void cinematicSync() {
  g_syncs.fetch_add(1);
  if (R_HoldsDeviceLock()) g_syncsHoldingDevice.fetch_add(1);
  if (!Sys_IsRenderThread()) g_syncsOffRenderThread.fetch_add(1);
  g_syncAway.store(R_GetDeviceAwayCount());
}

// The cinematic Y image the last executed frame's 2D step drew with.
const GfxImage* drawnCinematicY() {
  const GfxSourceState* source = R_GetBackend2DSourceState();
  return source ? source->input.codeImages[TEXTURE_SRC_CODE_CINEMATIC_Y] : nullptr;
}

TEST_F(IssueFrames, TheBackendFrameUpdatesTheCinematicTexturesForItsOwnViewsAndWaitsOutASyncStartUnlocked) {
  Dvar_SetBoolByName("r_loadForRenderer", true);
  GfxTexture* plane = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, "#cinematic plane");
  ASSERT_NE(plane, nullptr);
  const GfxImage* planeImage = R_GetCinematicTextureImage(plane);
  const GfxImage* black = R_GetCodeInputTemplate()->codeImages[TEXTURE_SRC_CODE_CINEMATIC_Y];
  ASSERT_NE(black, planeImage);
  static const RCinematicHooks HOOKS{cinematicUpdate, nullptr, nullptr, nullptr, cinematicSync};
  R_SetCinematicHooks(&HOOKS);
  g_bound = plane;
  const int32_t away = R_GetDeviceAwayCount();
  const uint32_t counted = R_GetCinematicTextureUpdateCount();
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(g_updates.load(), 1) << "once per frame";
  EXPECT_EQ(R_GetCinematicTextureUpdateCount() - counted, 1u);
  EXPECT_EQ(g_updatesOffRenderThread.load(), 0);
  EXPECT_EQ(g_updatesWithoutDevice.load(), 0) << "the update keeps the device";
  EXPECT_EQ(drawnCinematicY(), planeImage) << "the frame's own views draw what its update bound";
  EXPECT_EQ(g_syncs.load(), 1);
  EXPECT_EQ(g_syncsOffRenderThread.load(), 0);
  EXPECT_EQ(g_syncsHoldingDevice.load(), 0) << "the wait lets the device go";
  EXPECT_EQ(g_syncAway.load(), away + 1) << "counted away meanwhile";
  EXPECT_EQ(R_GetDeviceAwayCount(), away);
  // A frame that begins no new backend work does not update the player.
  R_BeginFrame();
  R_IssueRenderCommands(R_ISSUE_DRAWS_2D);
  R_EndFrame();
  R_SyncRenderThread();
  EXPECT_EQ(g_updates.load(), 1);
  // The main thread's own frames run the same step, and the slot it empties
  // leaves the views the table's black in that frame.
  g_bound = nullptr;
  Dvar_SetBoolByName("r_smp_backend", false);
  drawFrame();
  EXPECT_EQ(g_updates.load(), 2);
  EXPECT_EQ(g_updatesOffRenderThread.load(), 1);
  EXPECT_EQ(g_updatesWithoutDevice.load(), 0);
  EXPECT_EQ(drawnCinematicY(), black);
  Dvar_SetBoolByName("r_smp_backend", true);
  // A texture the views sampled and then released goes with the frames
  // that may still draw it, not at once.
  g_bound = plane;
  drawFrame();
  R_SyncRenderThread();
  ASSERT_EQ(drawnCinematicY(), planeImage);
  g_bound = nullptr;
  const int32_t textures = R_GetCinematicTextureCount();
  const uint32_t live = ShimD3D_LiveObjectCount();
  R_ReleaseTexture2D(plane);
  EXPECT_EQ(R_GetCinematicTextureCount(), textures - 1);
  // The next frame hands the views black; it and the one after may still
  // be drawing (or recording) with the texture.
  for (int32_t frame = 0; frame < 2; ++frame) {
    drawFrame();
    R_SyncRenderThread();
    EXPECT_EQ(drawnCinematicY(), black) << frame;
    EXPECT_EQ(ShimD3D_LiveObjectCount(), live) << frame << ": kept while a frame may draw it";
  }
  drawFrame();
  R_SyncRenderThread();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), live - 2) << "the texture and its view go";
  R_SetCinematicHooks(nullptr);
}

}  // namespace
