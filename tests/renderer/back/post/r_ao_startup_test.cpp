// Ambient occlusion and the post-opaque composite through the engine's own
// start-up and the test level: the fog comes as the game sends it (the
// level script's SetExpFog, or the game's fog command), a fog
// server command the client game turns into its fog records, so the view's
// own fog constants carry it to the composite. With r_ssao "2_High" and far
// fog every frame draws the SSAO passes and then one composite with the
// material of high AO and far fog; dense sun-direction fog picks its own
// variant; with r_hemiAoEnable the compute path prepares the depth and its
// final pass replaces the composite's material (threads). Either way the
// opaque scene is drawn into the ping-pong target and the composite brings
// it back into the scene target, where the rest of the frame finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "game/g_public.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_materials;
std::vector<uint32_t> g_targets;
std::vector<std::string> g_dispatches;
void recordPass(const GfxAoPassRecord& r) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_materials.push_back(r.material ? r.material : "");
  g_targets.push_back(r.target);
}
void recordDispatch(const GfxAoDispatchRecord& r) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_dispatches.push_back(r.shader ? r.shader : "");
}

constexpr float LN2 = 0.69314718f;
constexpr float FAR_FOG_START = TEST_LEVEL_FOG_START;
constexpr float FAR_FOG_HALF_DISTANCE = TEST_LEVEL_FOG_HALF_DISTANCE;

// The game's exponential fog command to every client (no transition):
// start, density, colour, intensity (-8: as authored), opacity, ms, the
// sun flag, then the sun's colour, intensity, direction, fade angles and
// scale when it is set, then the sky fog and the height fog.
void sendFarFog() {
  G_SendFogCommand(FOG_KIND_EXPONENTIAL, -1,
                   va("%g %g 0.5 0.5 0.5 -8 1 0 0 0 0 90 0 %g", FAR_FOG_START, LN2 / FAR_FOG_HALF_DISTANCE,
                      LN2 / 100000.0f));
}
// Dense fog from the start, toward the sun: ln 2 / density = 500.
void sendDenseSunFog() {
  G_SendFogCommand(FOG_KIND_EXPONENTIAL, -1,
                   va("0 %g 0.5 0.5 0.5 -8 1 0 1 1 0.9 0.7 -8 0.6 0 0.8 10 60 1 0 0 90 0 %g", LN2 / 500.0f,
                      LN2 / 100000.0f));
}

void runFrames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_SyncRenderThread();
}

#if ENGINE_CASE == 1
TEST(AoInEngine, TheTestLevelDrawsSsaoThenOneCompositeEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(5);
    Dvar_SetFromStringByName("r_ssao", "2_High");
    Dvar_SetBoolByName("r_ssaoUseTweaks", true);
    Dvar_SetFloatByName("r_ssaoStrength", 2.0f);
    Dvar_SetBoolByName("r_hemiAoEnable", false);
    Dvar_SetBoolByName("r_ssaoMultiRes", false);
    Dvar_SetBoolByName("r_ssaoDownsample", true);
    // The level script gives the level its fog (SetExpFog) when asked.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_SET_FOG_DVAR + " 1\n").c_str());
    for (int i = 0; i < 20 && std::string(Dvar_GetStringByName(TEST_LEVEL_SET_FOG_DVAR)) == "1"; ++i) runFrames(1);
    ASSERT_EQ(std::string(Dvar_GetStringByName(TEST_LEVEL_SET_FOG_DVAR)), "0") << "the level script took the request";
    runFrames(5);
    // The view's own fog constants carry the client's fog.
    const GfxAoFogInputs* viewFog = R_GetViewAoFog(0);
    ASSERT_NE(viewFog, nullptr);
    EXPECT_NEAR(viewFog->density, LN2 / FAR_FOG_HALF_DISTANCE, 1e-9f);
    EXPECT_NEAR(viewFog->start, FAR_FOG_START, 1.0f);
    EXPECT_FALSE(viewFog->sunFog);
    R_SetAoPassRecorder(recordPass);
    const uint32_t scenes = R_GetSceneViewsDrawn();
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(30);
    R_TraceScenePasses(false);
    R_SetAoPassRecorder(nullptr);
    const uint32_t scenesRun = R_GetSceneViewsDrawn() - scenes;
    const std::vector<std::string> trace = R_ScenePassTrace();
    R_ClearScenePassTrace();
    std::vector<std::string> materials;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      materials = g_materials;
    }
    EXPECT_GE(scenesRun, 30u);
    const auto composites = uint32_t(std::count(trace.begin(), trace.end(), "R_DrawPostOpaqueComposite"));
    EXPECT_EQ(composites, scenesRun) << "one composite a frame";
    // Each frame: the depth downsample, the calculation, the vertical
    // blur, then the composite of high AO and fog.
    const std::vector<std::string> frame = {"ssao_zdownsample", "ssao_calc_16", "ssao_blur_lq",
                                            "postopaquefx_ssaohq_fog"};
    ASSERT_EQ(materials.size(), frame.size() * scenesRun);
    for (size_t i = 0; i < materials.size(); ++i) ASSERT_EQ(materials[i], frame[i % frame.size()]) << i;
    // The view's opaque scene was drawn into the ping-pong target, which
    // the front end chose as it set the view up; the composite wrote the
    // scene target, so the rest of the frame ran as a plain frame does: no
    // copy, the tone map's output in the scene target's partner, every
    // frame composed to the frame buffer.
    std::vector<uint32_t> targets;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      targets = g_targets;
    }
    for (size_t i = frame.size() - 1; i < targets.size(); i += frame.size())
      ASSERT_EQ(targets[i], uint32_t(R_RENDERTARGET_SCENE_NODEPTH)) << i;
    const GfxScenePassView* view = R_GetScenePassView(0);
    EXPECT_EQ(view->firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
    EXPECT_EQ(view->sceneTarget, uint32_t(R_RENDERTARGET_SCENE));
    ASSERT_NE(view->info, nullptr);
    EXPECT_EQ(view->info->setup.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "R_CopySceneToSceneTarget"), 0);
    EXPECT_EQ(view->finalSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
    EXPECT_EQ(uint32_t(std::count(trace.begin(), trace.end(), "R_SetupCompositePostEffects")), scenesRun);

    // Dense fog toward the sun: the sun-direction variant, dense, and no
    // start-distance variant (that belongs to the normal fog only).
    sendDenseSunFog();
    runFrames(5);
    EXPECT_TRUE(R_GetViewAoFog(0)->sunFog);
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_materials.clear();
    }
    R_SetAoPassRecorder(recordPass);
    runFrames(10);
    R_SetAoPassRecorder(nullptr);
    std::vector<std::string> sunMaterials;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      sunMaterials = g_materials;
    }
    const auto sunComposites = std::count(sunMaterials.begin(), sunMaterials.end(), "postopaquefx_ssaohq_dfog_hf");
    EXPECT_GE(sunComposites, 10);
    EXPECT_EQ(std::count_if(sunMaterials.begin(), sunMaterials.end(),
                            [](const std::string& m) { return m.rfind("postopaquefx", 0) == 0; }),
              sunComposites)
        << "no other composite";
  });
}
#endif

#if ENGINE_CASE == 2
TEST(AoInEngine, TheComputePathPreparesTheDepthAndWritesTheSceneItself) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(5);
    Dvar_SetFromStringByName("r_ssao", "2_High");
    Dvar_SetBoolByName("r_ssaoUseTweaks", true);
    Dvar_SetFloatByName("r_ssaoStrength", 2.0f);
    Dvar_SetFloatByName("r_hemiAoStrength", 1.0f);
    Dvar_SetBoolByName("r_hemiAoEnable", true);
    Dvar_SetIntByName("r_hemiAoHierarchyDepth", 2);
    Dvar_SetIntByName("r_hemiAoQualityLevel", 4);
    Dvar_SetBoolByName("r_hemiAoCombineResolutionsBeforeBlur", true);
    Dvar_SetBoolByName("r_hemiAoCombineResolutionsWithMul", false);
    sendFarFog();
    runFrames(5);
    R_SetAoPassRecorder(recordPass);
    R_SetAoDispatchRecorder(recordDispatch);
    const uint32_t scenes = R_GetSceneViewsDrawn();
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(20);
    R_TraceScenePasses(false);
    R_SetAoPassRecorder(nullptr);
    R_SetAoDispatchRecorder(nullptr);
    const uint32_t scenesRun = R_GetSceneViewsDrawn() - scenes;
    const std::vector<std::string> trace = R_ScenePassTrace();
    R_ClearScenePassTrace();
    std::vector<std::string> materials, dispatches;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      materials = g_materials;
      dispatches = g_dispatches;
    }
    EXPECT_GE(scenesRun, 20u);
    EXPECT_EQ(uint32_t(std::count(trace.begin(), trace.end(), "R_HemiAoPrepareDepth")), scenesRun);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "$floatz_resolve"), 0);
    EXPECT_TRUE(materials.empty()) << "no material pass: the compute path writes the scene";
    // Each frame: the depth, levels 2 and 1 each with its high-quality
    // render, one blur-upsample, the final pass of high AO and fog.
    const std::vector<std::string> frame = {
        "cs_hemi_ao_prepare_depth_buffers1/main", "cs_hemi_ao_render1/main", "cs_hemi_ao_render2/main",
        "cs_hemi_ao_render1/main", "cs_hemi_ao_render2/main", "cs_hemi_ao_blur_upsample_pre_min_blend_out/main",
        "cs_hemi_ao_blur_upsample_lower_pre_ssao_fog/main"};
    ASSERT_EQ(dispatches.size(), frame.size() * scenesRun);
    for (size_t i = 0; i < dispatches.size(); ++i) ASSERT_EQ(dispatches[i], frame[i % frame.size()]) << i;
    // The final pass read the ping-pong target the opaque scene was drawn
    // into and wrote the scene target: nothing is copied after it.
    EXPECT_EQ(R_GetScenePassView(0)->firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "R_CopySceneToSceneTarget"), 0);
    EXPECT_EQ(R_GetScenePassView(0)->finalSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
    Dvar_SetBoolByName("r_hemiAoEnable", false);
  });
}
#endif

}  // namespace
