// Pass set-up through the engine's own start-up: loading the test level
// makes the input layouts of its pass material's declaration for the
// vertex formats its inputs fit (8 and 9) and no other, the loaded argument
// records pass the check, a draw routine runs that pass's set-up, layout
// and uploads on a deferred context, and the quit releases every layout
// (threads).
#include <gtest/gtest.h>

#include <cstring>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

struct PassRun {
  const GfxTechnique* technique;
  const Material* material;
  bool setUp = false;
  uint32_t layout = 0;
};

void drawPass(const void* argument, GfxDrawContext c) {
  auto* run = static_cast<PassRun*>(const_cast<void*>(argument));
  c.device->material = run->material;
  c.device->technique = run->technique;
  c.device->techniqueType = TEST_LEVEL_PASS_TECHNIQUE;
  c.device->vertexFormat = 9;
  run->setUp = R_SetupPass(c, 0);
  if (!run->setUp) return;
  R_SetVertexShaderAndLayout(c.device);
  run->layout = ShimD3D_ObjectId(c.device->inputLayout);
  R_UploadStableArgs(c);
  R_UploadPerObjectArgs(c);
  R_UploadPerPrimArgs(c);
}

TEST(PassesInEngine, TheTestLevelsDeclarationGetsItsLayoutsAtLoad) {
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    for (int i = 0; i < 5; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    const Material* material = R_RegisterMaterial(TEST_LEVEL_PASS_MATERIAL, 0);
    ASSERT_NE(material, nullptr);
    const GfxMaterialRecord* m = R_MaterialRecord(material);
    ASSERT_NE(m->techniqueSet, nullptr);
    GfxTechnique* technique = m->techniqueSet->techniques[TEST_LEVEL_PASS_TECHNIQUE];
    ASSERT_NE(technique, nullptr);
    ASSERT_EQ(technique->passCount, 1);
    GfxTechniquePass pass;
    std::memcpy(&pass, &technique->passes[0], sizeof(pass));
    ASSERT_NE(pass.vertexDecl, nullptr);
    GfxVertexDeclRecord decl;
    std::memcpy(&decl, pass.vertexDecl, sizeof(decl));
    EXPECT_STREQ(decl.name, TEST_LEVEL_PASS_DECL);
    for (uint32_t k = 0; k < R_VERTEX_FORMAT_COUNT; ++k)
      EXPECT_EQ(decl.layouts[k] != nullptr, k == 8 || k == 9) << "format " << k;
    EXPECT_STREQ(R_ShaderName(pass.vertexShader), TEST_LEVEL_PASS_VS);
    EXPECT_TRUE(R_PassArgumentsInRange(&pass));
    // A draw routine on a deferred context: the set-up takes the loaded
    // pass, whose state-bits record names the level zone's render-state
    // table (two depth-stencil objects, one blend object).
    ID3D11DeviceContext* deferred = nullptr;
    ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
    GfxSourceState* source = new GfxSourceState{};
    R_InitSourceState(source, R_GetCodeInputTemplate(), false);
    PassRun run{technique, material};
    R_RunWithDrawContext(drawPass, &run, source, nullptr, nullptr, nullptr, deferred);
    EXPECT_EQ(technique->passes[0].argCheck, R_PASS_VALID);
    EXPECT_EQ(technique->passes[0].stateBitsCheck, R_STATE_BITS_VALID);
    EXPECT_TRUE(run.setUp);
    EXPECT_NE(run.layout, 0u);
    EXPECT_EQ(run.layout, ShimD3D_ObjectId(decl.layouts[9]));
    ID3D11CommandList* list = nullptr;
    if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
    list = nullptr;

    // A lost device: the main thread's next frame recovers it, and the
    // declaration's layouts are made again for the same formats (new
    // objects), so the pass still sets up and binds the new one.
    const uint32_t recoveries = R_GetDeviceRecoveryCount();
    const uint32_t oldLayout = ShimD3D_ObjectId(decl.layouts[9]);
    R_MarkDeviceLost();
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    EXPECT_GT(R_GetDeviceRecoveryCount(), recoveries);
    EXPECT_FALSE(R_IsDeviceLost());
    std::memcpy(&decl, pass.vertexDecl, sizeof(decl));
    for (uint32_t k = 0; k < R_VERTEX_FORMAT_COUNT; ++k)
      EXPECT_EQ(decl.layouts[k] != nullptr, k == 8 || k == 9) << "format " << k << " after the reset";
    EXPECT_NE(ShimD3D_ObjectId(decl.layouts[9]), oldLayout);
    PassRun again{technique, material};
    R_RunWithDrawContext(drawPass, &again, source, nullptr, nullptr, nullptr, deferred);
    EXPECT_TRUE(again.setUp);
    EXPECT_EQ(again.layout, ShimD3D_ObjectId(decl.layouts[9]));
    if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
    deferred->Release();
    delete source;
  });
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
