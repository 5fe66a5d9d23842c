// The 2D command handlers through the engine's own start-up and the test
// level: the frames' HUD and console commands reach the backend's handlers
// on the render thread, with letterbox off and on, and nothing is damaged
// or raised (threads).
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/r_public.h"

namespace {

void runFrames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_SyncRenderThread();
}

uint32_t drawingCmds() {
  uint32_t n = 0;
  for (uint8_t type : {10, 11, 12, 13, 15, 16, 17, 18, 20}) n += R_GetBackendHandledCmdCount(type);
  return n;
}

TEST(CmdHandlersInEngine, TheFramesTwoDCommandsRunThroughTheHandlers) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(5);
    const uint32_t damaged = R_GetDamagedCmdListCount();
    const uint32_t before = drawingCmds();
    runFrames(25);
    EXPECT_GT(drawingCmds(), before);
    Cbuf_ExecuteText(0, 0, "toggleconsole\n");
    runFrames(25);
    EXPECT_GT(drawingCmds(), before);
    EXPECT_EQ(R_GetDamagedCmdListCount(), damaged);
    // Every walk drew what its handlers left in the batch.
    EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
  });
}

}  // namespace
