// Render targets and code inputs through the engine's own start-up: after
// Com_Init the recording device holds the targets of the default video
// settings under their names, the code-texture template points at their
// images and at the built-in images, the test level draws with them, and
// the quit leaves no device object alive (threads).
#include <gtest/gtest.h>

#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

// W >> k, replaced by 1 below 2.
uint16_t shifted(int32_t size, int k) {
  const int32_t v = size >> k;
  return uint16_t(v < 2 ? 1 : v);
}

TEST(RenderTargetsInEngine, DeviceStartMakesTheTargetsOfTheDefaultSettings) {
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const VidConfig* v = R_GetVidConfig();
    const int32_t w = v->renderWidth, h = v->renderHeight;
    ASSERT_GT(w, 0);
    struct Case {
      uint32_t id;
      uint16_t width, height;
      DXGI_FORMAT format;
    } cases[] = {
        {R_RENDERTARGET_SCENE, uint16_t(w), uint16_t(h), DXGI_FORMAT_R11G11B10_FLOAT},
        {R_RENDERTARGET_RESOLVED_SCENE, uint16_t(w), uint16_t(h), DXGI_FORMAT_R11G11B10_FLOAT},
        {R_RENDERTARGET_FLOAT_Z, uint16_t(w), uint16_t(h), DXGI_FORMAT_R32_FLOAT},
        {R_RENDERTARGET_SHADOWMAP_LARGE, v->largeShadowTileSize, uint16_t(3 * v->largeShadowTileSize),
         DXGI_FORMAT_D32_FLOAT},
        {R_RENDERTARGET_SHADOWMAP_SMALL, v->shadowTileSize, uint16_t(4 * v->shadowTileSize), DXGI_FORMAT_D32_FLOAT},
        {R_RENDERTARGET_SAVED_SCREEN, uint16_t(v->displayWidth), uint16_t(v->displayHeight),
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {R_RENDERTARGET_POST_EFFECT_0, shifted(w, 2), shifted(h, 2), DXGI_FORMAT_R8G8B8A8_UNORM},
        {R_RENDERTARGET_DEPTH_BLUR_1, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM},
        {R_RENDERTARGET_UI3D, 2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM},
        {R_RENDERTARGET_BLUR_DISTORTION_MIPMAP, 256, 256, DXGI_FORMAT_R11G11B10_FLOAT},
        {R_RENDERTARGET_SCENE_MIPMAP, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R11G11B10_FLOAT},
    };
    for (const Case& c : cases) {
      const GfxRenderTarget* r = R_GetRenderTarget(c.id);
      ASSERT_NE(r->image, nullptr) << R_RenderTargetName(c.id);
      ASSERT_NE(r->image->texture, nullptr) << R_RenderTargetName(c.id);
      EXPECT_STREQ(ShimD3D_ObjectName(r->image->texture), R_RenderTargetName(c.id));
      EXPECT_EQ(r->width, c.width) << R_RenderTargetName(c.id);
      EXPECT_EQ(r->height, c.height) << R_RenderTargetName(c.id);
      EXPECT_EQ(r->format, uint32_t(c.format)) << R_RenderTargetName(c.id);
    }
    // The exclusion bits of the settings decide the optional rows.
    const bool dof = !(v->omitMask & R_RT_EXCLUDE_DOF);
    EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_DOF_FLOATZ)->image != nullptr, dof);
    const bool ssao = !(v->omitMask & R_RT_EXCLUDE_SSAO);
    EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SSAO_BLURRED_W3H0)->image != nullptr, ssao);
    EXPECT_EQ(R_CachedSpotShadowsAvailable(), Dvar_GetIntByName("sm_cacheSpotShadows") != 0);
    // The code-texture template names the targets' images and the
    // built-in ones found with the images.
    const GfxCodeInput* t = R_GetCodeInputTemplate();
    EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_POST_EFFECT_0], R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_0)->image);
    EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_FLOATZ], R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z)->image);
    EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_UI3D], R_GetRenderTarget(R_RENDERTARGET_UI3D)->image);
    EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_BLACK], R_GetBuiltinImage(R_BUILTIN_BLACK));
    EXPECT_EQ(t->codeImages[TEXTURES_SRC_CODE_DEFAULT_DEPTH], R_GetDefaultDepthImage());
    EXPECT_NE(t->codeImages[TEXTURES_SRC_CODE_DEFAULT_DEPTH], nullptr);
    EXPECT_EQ(t->codeSamplers[TEXTURE_SRC_CODE_SHADOWMAP_SUN], 0x65);
    // The backend's start made the sampler objects: the border sampler and
    // each filter row, none for the bytes without a row.
    EXPECT_NE(R_GetSamplerState(R_SAMPLER_BORDER), nullptr);
    EXPECT_NE(R_GetSamplerState(0x62), nullptr);
    EXPECT_EQ(R_GetSamplerState(31), nullptr);
    // The test level's frames draw with them and keep them; no call is
    // refused.
    GfxImage* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
    const uint64_t errors = ShimD3D_ErrorCount();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    for (int i = 0; i < 5; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
    EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SCENE)->image, scene);
    EXPECT_NE(scene->texture, nullptr);
  });
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SCENE)->image, nullptr) << "released at the quit";
  for (uint32_t id : {uint32_t(TEXTURE_SRC_CODE_BLACK), uint32_t(TEXTURE_SRC_CODE_POST_EFFECT_0)})
    EXPECT_EQ(R_GetCodeInputTemplate()->codeImages[id], nullptr) << "no image outlives the device: " << id;
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
