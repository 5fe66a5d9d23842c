// The tone map through the engine's own start-up and the test level: the
// device's start makes the exposure record's objects and registers its
// settings; the level's frames measure the scene on the GPU (the finish
// pass's constants are written) and, with the compute path off, on the
// CPU from the read-back mip, whose block reaches the shaders' buffer
// (threads); each frame's tone-map pass draws its material.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_tonemap.h"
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

std::vector<float> floatsOf(ID3D11Buffer* buffer) {
  std::vector<uint8_t> bytes;
  R_LockGfxContext();
  const bool read = ShimD3D_ReadTexels(buffer, 0, &bytes);
  R_UnlockGfxContext();
  EXPECT_TRUE(read);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(ToneMapInEngine, TheTestLevelMeasuresItsSceneOnTheGpuAndOnTheCpu) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const GfxToneMapObjects* o = R_GetToneMapObjects();
    ASSERT_NE(o->infoConstantBuffer, nullptr);
    ASSERT_NE(o->curveImage, nullptr);
    ASSERT_NE(Dvar_FindVar("r_tonemapHighlightRange"), nullptr);
    ASSERT_NE(Dvar_FindVar("r_darkColorPower"), nullptr);
    Dvar_SetBoolByName("r_tonemapUseTweaks", true);
    Dvar_SetIntByName("r_tonemap", 2);  // filmic: measured, not linear
    Dvar_SetBoolByName("r_tonemapUseCS", true);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(10);
    std::vector<float> finish = floatsOf(o->finishConstants);
    uint32_t partialsLeft = 0;
    std::memcpy(&partialsLeft, &finish[26], 4);
    EXPECT_GT(partialsLeft, 0u) << "the finish pass ran";
    EXPECT_GT(finish[8], 0.0f) << "over a region of pixels";

    Dvar_SetBoolByName("r_tonemapUseCS", false);
    R_ClearScenePassTrace();
    R_TraceScenePasses(true);
    runFrames(5);
    R_TraceScenePasses(false);
    // Every frame's tone-map pass drew the filmic material into the other
    // scene target.
    const std::vector<std::string> trace = R_ScenePassTrace();
    int32_t toneMapped = 0;
    for (const std::string& t : trace) toneMapped += t.rfind("post tonemap_filmic into R_RENDERTARGET_SCENE", 0) == 0;
    EXPECT_GE(toneMapped, 4) << "a pass a frame";
    const GfxToneMapSettings* s = R_GetViewToneMapSettings(0);
    EXPECT_GT(s->measuredLuminance, 0.0f);
    const std::vector<float> block = floatsOf(o->infoConstantBuffer);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_FLOAT_EQ(block[15], s->measuredLuminance) << "the CPU block reached the shaders' buffer";
    Dvar_SetBoolByName("r_tonemapUseTweaks", false);
  });
}

}  // namespace
