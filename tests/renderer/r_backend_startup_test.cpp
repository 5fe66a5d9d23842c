// The render backend through the engine's own start-up: Com_Init starts the
// render thread and the recording device, the common frames' screen
// refreshes reach the device as presented frames, and the quit stops the
// thread and leaves no device object alive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"

namespace {

TEST(BackendInEngine, StartUpStartsTheRenderThreadAndQuitStopsIt) {
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_TRUE(R_IsRenderThreadStarted());
    EXPECT_NE(Sys_GetThreadHandle(THREAD_CONTEXT_BACKEND), nullptr);
    EXPECT_NE(R_GetDevice(), nullptr);
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    const uint32_t executed = R_GetBackendFramesExecuted();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ShimD3D_PresentedFrameCount() < presented + 3 && std::chrono::steady_clock::now() < until) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(ShimD3D_PresentedFrameCount(), presented + 3) << "screen refreshes are presented";
    EXPECT_GT(R_GetBackendFramesExecuted(), executed);
    // The backend's count never runs ahead of the renderer's frames, and a
    // frame that ended is done with by the next one's start: a cinematic
    // buffer shown in it may be written again.
    R_SyncRenderThread();
    const uint32_t shown = R_GetFrameCount();
    EXPECT_LE(int32_t(RB_GetBackendFrameCount() - shown), 0);
    ShimClock_AdvanceMs(50);
    Com_Frame();
    EXPECT_GE(int32_t(RB_GetBackendFrameCount() - shown), 0);
    EXPECT_LE(int32_t(RB_GetBackendFrameCount() - R_GetFrameCount()), 0);
    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    EXPECT_FALSE(frame.calls.empty()) << "the refresh clears the screen at least";
  });
  EXPECT_FALSE(R_IsRenderThreadStarted());
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
