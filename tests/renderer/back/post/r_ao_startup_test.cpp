// Ambient occlusion and the post-opaque composite through the engine's own
// start-up and the test level: with r_ssao "2_High" and the view's fog
// constants set, every frame draws the SSAO passes and then one composite
// with the material of high AO and far fog (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_materials;
void recordPass(const GfxAoPassRecord& r) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_materials.push_back(r.material ? r.material : "");
}

void runFrames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_SyncRenderThread();
}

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
    // Far, thin fog: (0, 1 - opacity, -density, density x start).
    const float density = 0.69314718f / 200000.0f;
    float* fog = R_GetCodeInputTemplate()->consts[CONST_SRC_CODE_FOG];
    fog[0] = 0.0f;
    fog[1] = 1.0f;
    fog[2] = -density;
    fog[3] = density * 20000.0f;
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
    fog[2] = 0.0f;
    fog[3] = 0.0f;
  });
}

}  // namespace
