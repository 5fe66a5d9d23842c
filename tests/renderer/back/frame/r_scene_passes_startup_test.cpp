// The scene's passes through the engine's own start-up and the test level:
// over a hundred frames the main view's scene runs once a frame in the
// fixed order of its steps, and every list a worker recorded is executed
// once at its place (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/r_backend.h"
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

// The steps every scene runs, whatever the view, in their order.
const std::vector<std::string> FIXED_STEPS = {
    "R_DrawSceneView",
    "R_UpdateLightGridVolumes",
    "R_FlushComputeCmds",
    "R_UnmapDynamicBuffers 3 4 5",
    "R_ClearSceneTarget",
    "R_UnmapDynamicBuffers 1 6 7",
    "R_UpdateModelLightingCache",
    R_DrawListMarker(18),
    R_DrawListMarker(67),
    R_DrawListMarker(68),
    R_DrawListMarker(80),
    R_DrawListMarker(82),
    R_DrawListMarker(83),
    R_DrawListMarker(0),
    R_DrawListMarker(1),
    R_DrawListMarker(12),
    R_DrawListMarker(13),
    R_DrawListMarker(23),
    R_DrawListMarker(15),
    "R_DrawSubsurfaceScattering",
    R_DrawListMarker(16),
    "R_DrawOcclusionQueriesAndSun",
    "R_UnmapDynamicBuffers 2 8",
    "R_DrawSunPost",
    R_DrawListMarker(24),
    R_DrawListMarker(28),
    "SunPost",
    R_DrawListMarker(17),
    "R_DrawHudFx",
    "R_ToneMapScene",
    "R_FinishSceneTarget",
};

TEST(ScenePassesInEngine, TheTestLevelsScenesRunInOrderAndEveryRecordingOnce) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(10);
    const uint32_t scenes = R_GetSceneViewsDrawn();
    const uint32_t frames = R_GetBackendFramesExecuted();
    const uint32_t recorded = R_GetDrawListsRecorded();
    const uint32_t executed = R_GetDrawListsExecuted();
    const uint32_t leftOver = R_GetDrawListsReleasedUnexecuted();
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(100);
    R_TraceScenePasses(false);
    const std::vector<std::string> trace = R_ScenePassTrace();
    R_ClearScenePassTrace();

    const uint32_t scenesRun = R_GetSceneViewsDrawn() - scenes;
    EXPECT_GE(scenesRun, 100u);
    EXPECT_EQ(scenesRun, R_GetBackendFramesExecuted() - frames) << "one scene a frame";
    EXPECT_EQ(uint32_t(std::count(trace.begin(), trace.end(), std::string("R_DrawSceneView"))), scenesRun);
    // Each scene holds the fixed steps in their order.
    size_t at = 0;
    for (uint32_t s = 0; s < scenesRun; ++s) {
      for (const std::string& step : FIXED_STEPS) {
        const auto found = std::find(trace.begin() + long(at), trace.end(), step);
        ASSERT_NE(found, trace.end()) << "scene " << s << " lacks " << step;
        const auto nextScene = std::find(trace.begin() + long(at) + 1, trace.end(), std::string("R_DrawSceneView"));
        ASSERT_TRUE(step == "R_DrawSceneView" || found < nextScene) << "scene " << s << " lacks " << step;
        at = size_t(found - trace.begin());
      }
    }
    // The level's lists were recorded on workers and each joined once.
    const uint32_t recordedNow = R_GetDrawListsRecorded() - recorded;
    EXPECT_GT(recordedNow, 0u);
    EXPECT_EQ(R_GetDrawListsExecuted() - executed + (R_GetDrawListsReleasedUnexecuted() - leftOver), recordedNow);
    EXPECT_EQ(R_GetDrawListsReleasedUnexecuted() - leftOver, 0u);
  });
}

}  // namespace
