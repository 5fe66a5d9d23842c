// Through the engine's real start-up: while "map test_level" holds the main
// thread in the level's zone loads, the render thread draws the loading
// screen by itself through the client's loading-screen update, which the
// client's start-up installs in the render thread's screen hooks; the
// recording device presents those frames. (How many fall in the loading
// state itself follows the machine's load: the clock moves only with the
// load's own waits.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/cl_screen.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/r_public.h"

namespace {

// The frame clears its back buffer to opaque black, as the loading screen
// of the stand-in interface shows, and is presented black.
bool clearsToBlack(const ShimD3DFrame& frame) {
  bool cleared = false;
  for (const ShimD3DCallRecord& call : frame.calls)
    if (call.op == SHIM_D3D_OP_CLEAR_RENDER_TARGET && call.f[0] == 0.0f && call.f[1] == 0.0f && call.f[2] == 0.0f &&
        call.f[3] == 1.0f)
      cleared = true;
  return cleared && frame.color.size() >= 4 && frame.color[0] == 0 && frame.color[1] == 0 && frame.color[2] == 0 &&
         frame.color[3] == 255;
}

TEST(LoadingScreenInEngine, TheRenderThreadDrawsTheLoadingScreenWhileAMapLoads) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const HookRecordRegistration* row = Hook_FindRecord("RBackendScreenHooks");
    ASSERT_NE(row, nullptr);
    for (uint32_t i = 0; i < row->members.count; ++i)
      EXPECT_FALSE(Hook_IsMemberEmpty(row, row->members.members[i])) << row->members.members[i].name;

    // The first presents of a start-up ask the window for its full-screen
    // state, which the main thread's next frames give; from then on frames
    // are presented.
    for (int i = 0; i < 200 && R_GetPresentCounts().presents == 0; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_SyncRenderThread();
    }
    ASSERT_GT(R_GetPresentCounts().presents, 0u);
    ShimD3D_SetFramesKept(256);
    ShimD3D_ClearFrames();
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    const int32_t updates = SCR_GetLoadingScreenUpdateCount();
    const int32_t refreshes = SCR_GetRefreshCount();
    const uint32_t onMain = R_GetBackendFramesExecutedOffThread();
    // The load starts past the loading state's least time between updates.
    ShimClock_AdvanceMs(50);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    R_SyncRenderThread();

    // The main thread refreshed nothing and executed no frame while it
    // loaded: every frame presented meanwhile is the render thread's own.
    ASSERT_EQ(SCR_GetRefreshCount(), refreshes);
    EXPECT_EQ(R_GetBackendFramesExecutedOffThread(), onMain);
    const int32_t drawn = SCR_GetLoadingScreenUpdateCount() - updates;
    EXPECT_GE(drawn, 1) << "the render thread's screen-update loop drew the loading screen";
    EXPECT_EQ(ShimD3D_PresentedFrameCount() - presented, uint64_t(drawn)) << "each update presents its frame";
    const std::vector<ShimD3DFrame> frames = ShimD3D_RecentFrames();
    ASSERT_EQ(frames.size(), size_t(drawn));
    for (const ShimD3DFrame& frame : frames) EXPECT_TRUE(clearsToBlack(frame)) << "frame " << frame.number;
    ShimD3D_SetFramesKept(4);
  });
}

}  // namespace
