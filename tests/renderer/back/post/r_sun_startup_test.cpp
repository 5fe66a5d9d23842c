// The sun through the engine's own start-up on the test level: the world's
// sun settings take the level's sun light, every frame's scene runs the
// "OccQueries" and "Sun" steps inside the occlusion step and "SunPost"
// after the emissive list, the light shafts run between them when the
// view turns them on, the sun holds its reserved query, and the sprite's
// quad is centred on the projection of the sun direction (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/back/post/r_sun_post.h"
#include "core/dvars/dvar.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_world.h"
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

constexpr float RAD2DEG_F = 57.29578f;

TEST(SunStartup, TheTestLevelsSunRunsItsStepsEachFrameAndTheSpriteSitsOnItsDirection) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(5);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_GT(world->sunLightCount, 0u) << "the test level has a sun";
    GfxSunSettings sun;
    ASSERT_TRUE(R_CopyWorldSunSettings(&sun));
    EXPECT_EQ(sun.valid, 1);
    const float* light = world->primaryLights[1].dir;
    const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(sun.direction[i], light[i] / len, 1e-5f) << i;
    EXPECT_TRUE(R_SunDrawEnabled());
    EXPECT_TRUE(R_IsSunQueryAllocated());
    EXPECT_EQ(R_GetSunState().queryIndex, R_SUN_OCCLUSION_QUERY);

    // The client game turns the sun to a little above and left of where
    // the player looks, so that the sprite is drawn off the centre.
    const float* f = R_GetFrontEndViewForward();
    const float angles[3] = {-std::asin(std::clamp(f[2], -1.0f, 1.0f)) * RAD2DEG_F - 6.0f,
                             std::atan2(f[1], f[0]) * RAD2DEG_F + 9.0f, 0.0f};
    R_SetSunDirectionFromAngles(angles);
    // The light shafts of the tweak dvars, on for the traced frames.
    Dvar_SetFromStringByName("r_volumeLightScatterUseTweaks", "1");
    Dvar_SetFromStringByName("r_volumeLightScatter", "1");
    runFrames(3);
    const uint32_t scattersBefore = R_GetVolumeLightScatterCount();
    const GfxSunDrawCounts before = R_GetSunDrawCounts();
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(20);
    R_TraceScenePasses(false);
    const std::vector<std::string> trace = R_ScenePassTrace();
    R_ClearScenePassTrace();

    // Each scene: the two steps inside the occlusion step, before the
    // phase-3 wait, and "SunPost" after the emissive list.
    const std::vector<std::string> order = {"R_DrawSceneView",
                                            "R_DrawOcclusionQueriesAndSun",
                                            "OccQueries",
                                            "Sun",
                                            "R_DrawVolumeLightScatter",
                                            "R_UnmapDynamicBuffers 2 8",
                                            "R_DrawSunPost",
                                            R_DrawListMarker(R_DRAWLIST_POST_RESOLVE_LIT),
                                            R_DrawListMarker(R_DRAWLIST_EMISSIVE),
                                            "SunPost",
                                            "R_ToneMapScene"};
    const int32_t scenes = int32_t(std::count(trace.begin(), trace.end(), std::string("R_DrawSceneView")));
    EXPECT_GE(scenes, 20);
    auto at = trace.begin();
    for (int32_t s = 0; s < scenes; ++s) {
      for (const std::string& step : order) {
        const auto found = std::find(at, trace.end(), step);
        ASSERT_NE(found, trace.end()) << "scene " << s << " lacks " << step;
        const auto next = std::find(at + 1, trace.end(), std::string("R_DrawSceneView"));
        ASSERT_TRUE(step == "R_DrawSceneView" || found < next) << "scene " << s << " lacks " << step;
        at = found;
      }
    }
    EXPECT_GE(R_GetVolumeLightScatterCount() - scattersBefore, 20u) << "the sun is on screen: shafts every frame";
    Dvar_SetFromStringByName("r_volumeLightScatter", "0");
    Dvar_SetFromStringByName("r_volumeLightScatterUseTweaks", "0");
    const GfxSunDrawCounts after = R_GetSunDrawCounts();
    EXPECT_GE(after.sprites - before.sprites, 20u) << "a sprite every frame";

    // The sprite's centre is the sun direction through the view's matrix.
    GfxBatchVertex quad[4];
    ASSERT_TRUE(R_GetLastSunSpriteQuad(quad));
    const GfxViewParms* parms = R_GetPreviousViewParms(0);
    ASSERT_NE(parms, nullptr);
    ASSERT_TRUE(R_CopyWorldSunSettings(&sun));
    float clip[4];
    for (int32_t j = 0; j < 4; ++j)
      clip[j] = sun.direction[0] * parms->viewProjectionMatrix[0][j] +
                sun.direction[1] * parms->viewProjectionMatrix[1][j] +
                sun.direction[2] * parms->viewProjectionMatrix[2][j];
    ASSERT_GT(clip[3], 0.0f);
    const float cx = (quad[0].xyzw[0] + quad[1].xyzw[0] + quad[2].xyzw[0] + quad[3].xyzw[0]) * 0.25f;
    const float cy = (quad[0].xyzw[1] + quad[1].xyzw[1] + quad[2].xyzw[1] + quad[3].xyzw[1]) * 0.25f;
    EXPECT_NEAR(cx, clip[0] / clip[3], 1e-3f);
    EXPECT_NEAR(cy, clip[1] / clip[3], 1e-3f);
    EXPECT_GT(std::fabs(cx) + std::fabs(cy), 0.05f) << "off the centre, as turned";
    EXPECT_GT(quad[0].xyzw[0], quad[2].xyzw[0]);
    EXPECT_GT(quad[0].xyzw[1], quad[2].xyzw[1]);
    // The query's measure is a fraction, and the client game's sun value.
    const float visibility = R_GetSunState().visibility;
    EXPECT_GE(visibility, 0.0f);
    EXPECT_LE(visibility, 1.0f);
  });
}

}  // namespace
