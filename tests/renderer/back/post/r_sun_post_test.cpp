// The volume light scatter's plan against its formulas (the sun behind,
// at the side or off screen; the edge fade and its guard; the distance,
// calibration and depth-attenuation guards; the linear colour; the scene
// and blur rectangles), and the sun post step's order with and without
// post effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_sun_post.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// A view along +x (rows as vectors: X = -S.y / S.x, Y = S.z / S.x).
GfxLightScatterInputs inputs(float sx, float sy, float sz) {
  // Everything not set below stays zero, so a test that needs another field has to set it itself.
  GfxLightScatterInputs in{};
  in.sunDirection[0] = sx;
  in.sunDirection[1] = sy;
  in.sunDirection[2] = sz;
  in.forward[0] = 1.0f;
  // The rows give clip x = -S.y, clip y = S.z and w = S.x. A sun at (1, -0.75, 0) therefore lands
  // at X = 0.75, which is u = (1 + 0.75) / 2 = 0.875.
  in.viewProjection[1][0] = -1.0f;
  in.viewProjection[2][1] = 1.0f;
  in.viewProjection[0][3] = 1.0f;
  // The origin stays at 0, so the viewport covers the whole scene target; the blur target is half
  // of it in both directions.
  in.viewport[2] = 640;
  in.viewport[3] = 480;
  in.sceneSize[0] = 640;
  in.sceneSize[1] = 480;
  in.blurSize[0] = 320;
  in.blurSize[1] = 240;
  in.calibration = 1.0f;
  // The values are positional and must keep the order of the R_SCATTER_ index constants. An index
  // added without a value here would silently read 0.
  const float settings[R_SCATTER_VALUE_COUNT] = {1, 1, 1, 1, 1, 0, 0.25f, 0, 0, 100000, 15};
  std::copy(std::begin(settings), std::end(settings), in.settings);
  return in;
}

// The screen bounds are inclusive: (1, -1, 1) projects to X = 1, Y = 1 and is still drawn, while
// (1, -1.01, 0) gives X = 1.01 and is refused. At the side S.x is 0, so w is 0 and there is no
// projection to divide out.
TEST(VolumeLightScatter, ASunBehindAtTheSideOrOffScreenDrawsNothing) {
  struct Case {
    const char* name;
    float s[3];
    bool drawn;
  } cases[] = {
      {"ahead", {1, 0, 0}, true},
      {"at the side", {0, 1, 0}, false},
      {"behind", {-1, 0, 0}, false},
      {"off the right", {1, -1.01f, 0}, false},
      {"off the top", {1, 0, 1.5f}, false},
      {"on the corner", {1, -1, 1}, true},
  };
  for (const Case& c : cases) {
    GfxLightScatterInputs in = inputs(c.s[0], c.s[1], c.s[2]);
    GfxLightScatterPlan plan;
    EXPECT_EQ(R_PlanVolumeLightScatter(&in, &plan), c.drawn) << c.name;
  }
}

TEST(VolumeLightScatter, TheEdgeFadeFallsFromTheCentreUnlessTheAttenuationIsHalf) {
  struct Case {
    const char* name;
    float s[3];
    float angular;
    // Texture coordinates with v running downwards: the top edge, Y = 1, is v = 0. At u = 0.875
    // the sun is 0.125 from the edge, half of the 0.25 attenuation, hence the fade of 0.5.
    float u, v, fade;
  } cases[] = {
      {"the centre", {1, 0, 0}, 0.25f, 0.5f, 0.5f, 1.0f},
      {"the right edge", {1, -1, 0}, 0.25f, 1.0f, 0.5f, 0.0f},
      {"the top edge", {1, 0, 1}, 0.25f, 0.5f, 0.0f, 0.0f},
      {"half way to the edge: t = 0.5", {1, -0.75f, 0}, 0.25f, 0.875f, 0.5f, 0.5f},
      {"attenuation 0.5 at the centre", {1, 0, 0}, 0.5f, 0.5f, 0.5f, 1.0f},
      {"attenuation 0.5 at the edge", {1, -1, 0}, 0.5f, 1.0f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GfxLightScatterInputs in = inputs(c.s[0], c.s[1], c.s[2]);
    // An attenuation of 0.5 is the special case: it reaches from the edge to the centre and leaves
    // no range to fade over, so the fade is expected to stay 1 even on the edge itself.
    in.settings[R_SCATTER_ANGULAR_ATTEN] = c.angular;
    GfxLightScatterPlan plan;
    // The plan has no initialiser here, so its fields are read only after the planner has returned
    // true.
    ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
    EXPECT_FLOAT_EQ(plan.sunTexCoord[0], c.u);
    EXPECT_FLOAT_EQ(plan.sunTexCoord[1], c.v);
    EXPECT_FLOAT_EQ(plan.fade, c.fade);
    // scatter1 packs several results: the sun's coordinates in the first two elements, the inverse
    // distance in the third and the linear attenuation in the fourth, as the tests below check.
    EXPECT_FLOAT_EQ(plan.scatter1[0], c.u);
    EXPECT_FLOAT_EQ(plan.scatter1[1], c.v);
  }
}

// One set of inputs serves the whole test, so each change stays in force for the blocks after it.
TEST(VolumeLightScatter, TheGuardsOfDistanceCalibrationAndDepthRange) {
  GfxLightScatterInputs in = inputs(1, 0, 0);
  GfxLightScatterPlan plan;
  in.settings[R_SCATTER_BACKGROUND_DISTANCE] = 0.0f;
  ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
  // A distance of 0 is replaced by the float epsilon, 2^-23, so the reciprocal is large (about
  // 8388608) but finite.
  EXPECT_FLOAT_EQ(plan.invDistance, 1.0f / 1.1920929e-7f);
  EXPECT_FLOAT_EQ(plan.scatter1[2], plan.invDistance);
  in.settings[R_SCATTER_BACKGROUND_DISTANCE] = 1000.0f;
  ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
  EXPECT_FLOAT_EQ(plan.invDistance, 0.001f);

  // Intensity 2^(EV - 2.84) x calibration, 0.001 when not above 0.
  struct Calibration {
    float k, scale;
  } calibrations[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.0f, 0.001f}, {-3.0f, 0.001f}};
  for (const Calibration& c : calibrations) {
    in.calibration = c.k;
    // 4.84 - 2.84 = 2, so the intensity before calibration is 2^2 = 4; a calibration of 0 or -3
    // then gives 4 x 0.001 = 0.004.
    in.settings[R_SCATTER_EV] = 4.84f;
    ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
    // The tolerance scales with the expected value, so the small 0.004 results are held to the
    // same relative accuracy as the large ones.
    EXPECT_NEAR(plan.strength, 4.0f * c.scale, 4e-6f * c.scale) << c.k;
    EXPECT_NEAR(plan.applyColor[0], plan.strength, 1e-6f) << "white stays white";
  }

  // The attenuation is off when both distances are 0 or when far lies before near. Equal distances
  // keep it on, with a range of 0.0001 in place of 0, hence the reciprocal 10000; 50 to 150 gives
  // 1 / 100.
  struct Depth {
    float nearD, farD;
    bool atten;
    float reciprocal;
  } depths[] = {
      {0, 0, false, 0}, {100, 100, true, 10000}, {200, 100, false, 0}, {0, 100, true, 0.01f}, {50, 150, true, 0.01f},
  };
  for (const Depth& d : depths) {
    in.settings[R_SCATTER_DEPTH_NEAR] = d.nearD;
    in.settings[R_SCATTER_DEPTH_FAR] = d.farD;
    ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
    EXPECT_EQ(plan.depthAttenuation, d.atten) << d.nearD << " " << d.farD;
    if (d.atten) {
      EXPECT_FLOAT_EQ(plan.scatter3[0], d.nearD);
      EXPECT_FLOAT_EQ(plan.scatter3[1], d.reciprocal);
    }
  }
}

TEST(VolumeLightScatter, TheColourIsLinearAndTheRectanglesFitTheirTargets) {
  // 0.03 lies on the straight part of the sRGB curve near black, where the conversion is a plain
  // division by 12.92; the next two values lie on the power part.
  EXPECT_FLOAT_EQ(R_SrgbToLinear(0.03f), 0.03f * 0.07739938f);
  EXPECT_NEAR(R_SrgbToLinear(0.5f), 0.21404f, 1e-4f);
  EXPECT_NEAR(R_SrgbToLinear(1.0f), 1.0f, 1e-5f);
  GfxLightScatterInputs in = inputs(1, 0, 0);
  in.settings[R_SCATTER_COLOR] = 0.5f;
  in.settings[R_SCATTER_COLOR + 1] = 0.03f;
  in.settings[R_SCATTER_COLOR + 2] = 0.0f;
  in.settings[R_SCATTER_QUADRATIC_ATTEN] = 3.0f;
  in.settings[R_SCATTER_LINEAR_ATTEN] = 2.0f;
  in.viewport[0] = 10;
  in.viewport[1] = 20;
  in.viewport[2] = 300;
  in.viewport[3] = 200;
  GfxLightScatterPlan plan;
  ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
  EXPECT_NEAR(plan.applyColor[0], R_SrgbToLinear(0.5f) * plan.strength, 1e-6f);
  EXPECT_NEAR(plan.applyColor[1], R_SrgbToLinear(0.03f) * plan.strength, 1e-6f);
  EXPECT_EQ(plan.applyColor[2], 0.0f);
  // The fourth element carries the quadratic attenuation as it is, not multiplied by the strength
  // like the three colours.
  EXPECT_EQ(plan.applyColor[3], 3.0f);
  EXPECT_EQ(plan.scatter1[3], 2.0f);
  // The rectangles run between pixel centres: from 10 + 0.5 to 10 + 300 - 0.5 = 309.5 across, and
  // from 20.5 to 20 + 200 - 0.5 = 219.5 down.
  const float scene[4] = {10.5f / 640, 20.5f / 480, 309.5f / 640, 219.5f / 480};
  const float blur[4] = {5.5f / 320, 10.5f / 240, 154.5f / 320, 109.5f / 240};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(plan.sceneRect[i], scene[i]) << i;
    EXPECT_FLOAT_EQ(plan.blurRect[i], blur[i]) << i;
  }
  // Whole pixels of the blur target, by integer division: 3 x 333 / 640 = 1.
  in.viewport[0] = 3;
  in.viewport[2] = 333;
  ASSERT_TRUE(R_PlanVolumeLightScatter(&in, &plan));
  EXPECT_FLOAT_EQ(plan.blurRect[0], 1.5f / 320);
  // The far edge is scaled from the sum: 336 x 320 / 640 = 168, so the last centre is 167.5.
  // Scaling the width alone would give 166, and with the left edge at 1 the rectangle would end
  // one pixel short.
  EXPECT_FLOAT_EQ(plan.blurRect[2], ((3 + 333) * 320 / 640 - 0.5f) / 320);
}

class SunPostOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // The string table and the dvars belong to the process, so they are set up only if an earlier
    // suite has not done so.
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
  }
  // Runs the step once with tracing on and returns the markers it left, in order. The view and the
  // lists are zeroed, so the markers show which steps were reached, not that anything was drawn.
  std::vector<std::string> run() {
    GfxScenePassView view{};
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
    GfxDrawListView lists{};
    // The trace is shared by the process; without the clear, the second run of a test would still
    // hold the markers of the first.
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    R_DrawSunPost(nullptr, &view, &lists);
    R_TraceScenePasses(false);
    return R_ScenePassTrace();
  }
};

TEST_F(SunPostOrder, TheListsAreDrawnWithoutPostEffectsButTheSunsStepIsNot) {
  const std::string list24 = R_DrawListMarker(R_DRAWLIST_POST_RESOLVE_LIT);
  const std::string list28 = R_DrawListMarker(R_DRAWLIST_EMISSIVE);
  Dvar_SetFromStringByName("r_postfx_enable", "1");
  EXPECT_EQ(run(), (std::vector<std::string>{"R_DrawSunPost", list24, list28, "SunPost"}));
  Dvar_SetFromStringByName("r_postfx_enable", "0");
  EXPECT_EQ(run(), (std::vector<std::string>{"R_DrawSunPost", list24, list28}));
  // Dvars outlive the test, so the post effects are turned back on for whatever runs next.
  Dvar_SetFromStringByName("r_postfx_enable", "1");
}

}  // namespace
