// The surface batch through the engine's own start-up and the test level:
// the 2D builders find their built-in materials, every backend frame starts
// with an empty batch and no current pair, and the database answers the
// builders' streaming question (threads).
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/material/r_material.h"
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

TEST(BatchInEngine, TheBuildersMaterialsAndTheFrameStartReset) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(5);
    const GfxPrimMaterials m = R_GetPrimMaterials();
    const Material* white = R_FindMaterial("white");
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(m.border, white);
    EXPECT_EQ(m.debug2D, white);
    EXPECT_EQ(m.stretch, R_FindMaterial("feedbackreplace"));
    EXPECT_EQ(m.debugDepth, R_FindMaterial("$line"));
    EXPECT_EQ(m.debugOverlay, R_FindMaterial("$line_nodepth"));
    // The level's materials are resident: the builders draw them.
    EXPECT_FALSE(R_MaterialWaitsForStreaming(white));
    // Left-over batch state from before a frame goes at its start.
    GfxBatchSurface* batch = R_GetBatchSurface();
    batch->vertexCount = 3;
    batch->indexCount = 0;
    // (A material no 2D command of the frame draws: the frame's own
    // commands make their pairs current after the reset.)
    const Material* planted = R_FindMaterial("$line");
    R_GetImmediateDeviceState()->material = planted;
    R_GetImmediateDeviceState()->techniqueType = R_TECHNIQUE_2D;
    runFrames(1);
    EXPECT_EQ(batch->vertexCount, 0u);
    EXPECT_NE(R_GetImmediateDeviceState()->material, planted);
  });
}

}  // namespace
