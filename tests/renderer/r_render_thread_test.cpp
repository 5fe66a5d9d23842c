// The render thread on its own: a thousand frames handed to it and executed
// into the recording device, with pauses, screen-update pushes and pops and
// frames ended while it keeps the screen alive (those run on the main
// thread) in between; it stops at the renderer's shutdown and leaves no
// device object behind. Run under ThreadSanitizer with the threaded tests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/wait_until.h"

namespace {

void drawFrame(int32_t n) {
  R_BeginFrame();
  const float color[4] = {float(n % 7) / 7.0f, 0.25f, 0.5f, 1.0f};
  R_AddClearScreenCmd(4, color, 1.0f, 0);
  const float white[4] = {1, 1, 1, 1};
  R_AddCmdDrawStretchPic(float(n % 600), 10, 20, 20, 0, 0, 1, 1, white, nullptr);
  R_EndFrame();
}

TEST(RenderThread, AThousandFramesWithPausesAndScreenUpdatesInBetween) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  R_InitRenderThread();
  ASSERT_TRUE(R_IsRenderThreadStarted());
  ASSERT_NE(Sys_GetThreadHandle(THREAD_CONTEXT_BACKEND), nullptr);
  TestStartRenderDevice();
  ASSERT_NE(R_GetDevice(), nullptr);
  const uint32_t executedBefore = R_GetBackendFramesExecuted();
  const uint64_t presentedBefore = ShimD3D_PresentedFrameCount();

  constexpr int32_t FRAMES = 1000;
  int32_t onMain = 0;
  for (int32_t n = 0; n < FRAMES; ++n) {
    if (n % 10 == 3) {
      EXPECT_FALSE(R_PauseRenderThread());
      EXPECT_TRUE(R_IsRenderThreadPaused());
      EXPECT_TRUE(R_HoldsDeviceLock()) << "the paused thread's device is the main thread's";
      R_ResumeRenderThread();
      EXPECT_FALSE(R_IsRenderThreadPaused());
    }
    if (n % 50 == 7) {
      R_PushRenderThreadUpdates(2);
      ASSERT_TRUE(TestWaitUntil([] { return R_IsRenderThreadUpdatingScreen(); })) << "frame " << n;
      if (n % 100 == 7) {
        // Ended while the render thread keeps the screen: executed here.
        drawFrame(n);
        ++onMain;
        ++n;
      }
      EXPECT_EQ(R_PopAllRenderThreadUpdates(), 2);
      EXPECT_EQ(R_GetRenderThreadUpdateNesting(), 0);
      if (!R_IsRenderThreadPaused()) {
        EXPECT_FALSE(R_IsRenderThreadUpdatingScreen()) << "left its loop";
      }
      if (n >= FRAMES) break;
    }
    drawFrame(n);
  }
  R_SyncRenderThread();
  EXPECT_EQ(R_GetBackendFramesExecuted() - executedBefore, uint32_t(FRAMES));
  EXPECT_EQ(ShimD3D_PresentedFrameCount() - presentedBefore, uint64_t(FRAMES));
  EXPECT_GT(onMain, 0);
  ShimD3DFrame last;
  ASSERT_TRUE(ShimD3D_LastFrame(&last));
  EXPECT_EQ(last.draws.size(), 1u);

  TestStopRenderDevice();
  EXPECT_FALSE(R_IsRenderThreadStarted());
  EXPECT_FALSE(R_HoldsDeviceLock());
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
