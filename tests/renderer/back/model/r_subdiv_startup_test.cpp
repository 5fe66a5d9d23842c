// Subdivision compute and drawing through the engine's own start-up: the
// device makes the subdivision constants and the subdomain mapping, every
// frame of the test level resets its compute list and runs it before its
// scene (on a worker into the record's deferred context, with the
// subdivision model's work the front end recorded), and instance
// drawing takes its subdivision levels from the real operations (threads).
#include <gtest/gtest.h>

#include <cmath>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

TEST(SubdivStartup, TheTestLevelsFramesRunTheirComputeListsAndTheDeviceHoldsTheTables) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NE(R_GetSubdivConstantBuffer(), nullptr);
    ASSERT_NE(R_GetSubdivPatchConstantBuffer(), nullptr);
    ASSERT_NE(R_GetSubdomainMapping(), nullptr);
    EXPECT_EQ(R_GetDeviceStateDefaults()->subdomainMapping, R_GetSubdomainMapping());
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 5; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
    }
    R_SyncRenderThread();
    const GfxComputeCmdStats before = R_GetComputeCmdStats();
    const uint32_t framesBefore = R_GetBackendFramesExecuted();
    for (int i = 0; i < 20; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    const GfxComputeCmdStats after = R_GetComputeCmdStats();
    const uint32_t frames = R_GetBackendFramesExecuted() - framesBefore;
    ASSERT_GT(frames, 0u);
    // The engine records on workers: every scene's flush waited for the
    // worker that ran its frame's list (an empty list executes nothing).
    EXPECT_GE(after.workerRuns - before.workerRuns, frames);
    // The level's subdivision model is drawn every frame, so every frame's
    // list holds its work and is executed.
    EXPECT_GE(after.executed - before.executed, frames);
    // The last frame's list lies in its record's compute memory, reset
    // before the front end recorded into it.
    const GfxBackEndData* frame = R_GetExecutingFrameData();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->computeCmds.base, nullptr);
    EXPECT_GE(frame->computeCmds.used.load(), R_COMPUTE_CMD_HEADS_BYTES);
    EXPECT_EQ(frame->computePending.load(), 0u);
    // Its subdivision passes took the camera's view of that frame.
    const GfxViewInfo* view = frame->views[0];
    ASSERT_NE(view, nullptr);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(frame->subdivView.viewProjection[r][c], view->viewParms.viewProjectionMatrix[r][c]) << r << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(frame->subdivView.origin[c], view->viewParms.origin[c]);
    float nonZero = 0.0f;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) nonZero += std::fabs(frame->subdivView.viewProjection[r][c]);
    EXPECT_GT(nonZero, 0.0f) << "a camera's projection, not the record's zeros";
    // Instance drawing's subdivision levels are the real operations.
    const GfxSubdivDrawOps* ops = R_BuiltinSubdivDrawOps();
    GfxSubdivLevelInfo info{};
    EXPECT_FALSE(ops->level(nullptr, 0, &info));
  });
}

}  // namespace
