// The backend resets and unbinds on the recording device: the reset leaves
// every target suite of the template none and the frame buffer bound with
// the back buffer's view rectangle, "$white" goes on every default slot,
// the texture unbind does nothing while the device is lost, and each stage
// unbind clears its cache.
#include <gtest/gtest.h>

#include <string>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_backend_reset.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// "$white" as the zones would give it: a copy of a render target's image.
GfxImage g_white{};
GfxImage* findWhite(const char* name) { return std::string(name) == "$white" ? &g_white : nullptr; }
void makeWhite() {
  g_white = *R_GetRenderTarget(R_RENDERTARGET_RESOLVED_SCENE)->image;
  static const RImageSource source{findWhite, nullptr, nullptr, nullptr};
  R_SetImageSource(&source);
  R_FindBuiltinImages();
}

class BackendReset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice("640x480");
    makeWhite();
  }
  static void TearDownTestSuite() {
    R_SetImageSource(nullptr);
    TestStopRenderDevice();
  }
  // The render thread stays away from the immediate context meanwhile.
  void SetUp() override { R_SyncRenderThread(); }
  static GfxDeviceState* immediate() { return R_GetImmediateDeviceState(); }
};

TEST_F(BackendReset, AfterTheResetEverySuiteIsNoneAndTheFrameBufferIsBound) {
  GfxCodeInput* t = R_GetCodeInputTemplate();
  t->renderTargetSuites[3][1] = R_RENDERTARGET_FLOAT_Z;
  immediate()->renderTarget = R_RENDERTARGET_NONE;
  R_ResetBackendState();
  for (uint32_t s = 0; s < R_RENDER_TARGET_SUITES; ++s)
    for (uint32_t k = 0; k < R_RENDER_TARGETS_PER_SUITE; ++k)
      EXPECT_EQ(t->renderTargetSuites[s][k], uint32_t(R_RENDERTARGET_NONE)) << s << " " << k;
  EXPECT_EQ(immediate()->renderTarget, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  EXPECT_EQ(immediate()->context, R_GetCreatedContext());
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  EXPECT_EQ(w, 640);
  const GfxSourceState* s = R_GetBackendSourceState();
  EXPECT_EQ(s->viewport[0], 0);
  EXPECT_EQ(s->viewport[1], 0);
  EXPECT_EQ(s->viewport[2], int16_t(w));
  EXPECT_EQ(s->viewport[3], int16_t(h));
  // The code textures come back with their defaults.
  R_InitCodeTexturesAndDefaults();
  EXPECT_EQ(t->codeImages[1], R_GetBuiltinImage(R_BUILTIN_WHITE));
}

TEST_F(BackendReset, WhiteGoesOnEveryDefaultSlotAndTheUnbindClearsThemUnlessTheDeviceIsLost) {
  R_SetDefaultShaderTextures();
  GfxDeviceState* d = immediate();
  ID3D11ShaderResourceView* white = d->psTextures[0];
  ASSERT_NE(white, nullptr);
  for (uint32_t i = 0; i < R_VS_TEXTURE_SLOTS; ++i) EXPECT_EQ(d->vsTextures[i], white) << i;
  for (uint32_t i = 0; i < R_DS_TEXTURE_SLOTS; ++i) EXPECT_EQ(d->dsTextures[i], white) << i;
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(d->psTextures[i], white) << i;
    EXPECT_EQ(d->psSamplers[i], 1) << i;
  }
  EXPECT_EQ(d->psTextures[16], nullptr);
  EXPECT_GT(d->psTextureDirty.first, d->psTextureDirty.last) << "sent";

  R_MarkDeviceLost();
  R_UnbindShaderTextures();
  EXPECT_EQ(d->psTextures[3], white) << "a lost device is left alone";
  R_ClearDeviceLost();

  R_UnbindShaderTextures();
  for (uint32_t i = 0; i < R_VS_TEXTURE_SLOTS; ++i) EXPECT_EQ(d->vsTextures[i], nullptr) << i;
  for (uint32_t i = 0; i < R_DS_TEXTURE_SLOTS; ++i) EXPECT_EQ(d->dsTextures[i], nullptr) << i;
  for (uint32_t i = 0; i < R_PS_TEXTURE_SLOTS; ++i) EXPECT_EQ(d->psTextures[i], nullptr) << i;
  EXPECT_GT(d->psTextureDirty.first, d->psTextureDirty.last) << "sent";
}

TEST_F(BackendReset, TheStageUnbindsClearTheirCaches) {
  GfxDeviceState* d = immediate();
  int marker = 0;
  d->vertexShader = &marker;
  d->hullShader = &marker;
  d->domainShader = &marker;
  d->pixelShader = &marker;
  d->inputLayout = reinterpret_cast<ID3D11InputLayout*>(&marker);
  R_LockGfxContext();
  R_UnbindVertexShader();
  EXPECT_EQ(d->vertexShader, nullptr);
  EXPECT_NE(d->hullShader, nullptr);
  R_UnbindHullShader();
  R_UnbindDomainShader();
  R_UnbindPixelShader();
  R_UnbindInputLayout();
  R_UnlockGfxContext();
  EXPECT_EQ(d->hullShader, nullptr);
  EXPECT_EQ(d->domainShader, nullptr);
  EXPECT_EQ(d->pixelShader, nullptr);
  EXPECT_EQ(d->inputLayout, nullptr);
  // The asset path runs all of them after the texture unbind.
  R_SetDefaultShaderTextures();
  d->vertexShader = &marker;
  R_BackendUnbindUnderLock();
  EXPECT_EQ(d->vertexShader, nullptr);
  EXPECT_EQ(d->psTextures[0], nullptr);
}

}  // namespace
