// The post passes through the engine's own start-up on the test level,
// with FXAA, motion blur and the halo HUD outline on: each frame runs
// motion blur at its place in the scene, the outline's fill and apply when
// the scene target is finished, the composite and then FXAA when the view
// is finished into the frame buffer, each with its materials and targets
// (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_rendertargets.h"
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

std::string into(const char* material, uint32_t target) {
  return std::string("post ") + material + " into " + R_RenderTargetName(target);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(PostFxInEngine, TheTestLevelsFramesRunTheirPostPassesInOrder) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    Dvar_SetIntByName("r_mbEnable", 2);
    Dvar_SetBoolByName("r_hudOutlineEnable", true);
    Dvar_SetIntByName("r_hudOutlinePostMode", 2);
    runFrames(10);
    ASSERT_EQ(Dvar_GetInt(Dvar_FindVar("r_postAA")), 1) << "FXAA";
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(30);
    R_TraceScenePasses(false);
    const std::vector<std::string> trace = R_ScenePassTrace();
    R_ClearScenePassTrace();

    // The steps of one frame, each either a name or the start of one.
    const std::vector<std::string> steps = {
        "R_DrawSceneView",
        "R_DrawMotionBlur",
        into("mblur_tile_downsample_0", R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG),
        into("mblur_tile_downsample_1", R_RENDERTARGET_SCENE_VELOCITY_TILE0),
        into("mblur_tile_neighbor", R_RENDERTARGET_SCENE_VELOCITY_TILE1),
        "post mblur_old into ",
        "R_FinishSceneTarget",
        "R_DrawHudOutline",
        into("hud_outline_stencil_fill", R_RENDERTARGET_POST_EFFECT_0),
        "post hud_outline_stencil_fill_apply into ",
        "R_SetupCompositePostEffects",
        "post postfx",
        "R_DrawPostAA",
        "post fxaa into ",
    };
    const uint32_t scenes = uint32_t(std::count(trace.begin(), trace.end(), std::string("R_DrawSceneView")));
    ASSERT_GE(scenes, 20u);
    size_t at = 0;
    uint32_t complete = 0;
    for (uint32_t s = 0; s + 1 < scenes; ++s) {
      size_t i = at;
      bool all = true;
      for (const std::string& step : steps) {
        while (i < trace.size() && !startsWith(trace[i], step)) ++i;
        if (i == trace.size()) {
          all = false;
          break;
        }
        // The composite draws into the anti-aliasing output, FXAA reads it.
        if (step == "post postfx") {
          EXPECT_EQ(trace[i].substr(trace[i].rfind(' ') + 1),
                    R_RenderTargetName(R_RENDERTARGET_LDR_SCENE_PINGPONG_1)) << trace[i];
        }
        ++i;
      }
      ASSERT_TRUE(all) << "scene " << s << " lacks a post pass";
      complete += 1;
      at = size_t(std::find(trace.begin() + long(at) + 1, trace.end(), std::string("R_DrawSceneView")) - trace.begin());
    }
    EXPECT_GE(complete, 19u);
    Dvar_SetIntByName("r_mbEnable", 0);
    Dvar_SetBoolByName("r_hudOutlineEnable", false);
  });
}

}  // namespace
