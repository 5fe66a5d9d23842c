// The render-target memory estimate against the recording device: for a
// table of video configurations it equals the texture bytes the creation
// leaves alive, each exclusion bit takes off exactly what its rows made,
// multi-GPU drops the cached shadow targets, and the estimate creates and
// changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_rt_estimate.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// The sum covers textures alone and is a total for the whole device, so a caller that wants the
// cost of one step has to subtract a reading taken before it.
uint64_t liveTextureBytes() {
  uint64_t bytes = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
    if (o.kind == SHIM_D3D_KIND_TEXTURE2D) bytes += o.bytes;
  return bytes;
}

class RenderTargetEstimate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // The 640x480 window has to agree with the display size in settings() and with the back buffer
  // size that created() adds by hand.
  void SetUp() override { TestStartRenderDevice("640x480"); }
  void TearDown() override { TestStopRenderDevice(); }
  // Fields not set here stay zero, which means no shadow caches, no exclusions and a single GPU.
  // Tests start from this and switch on just what they examine.
  static GfxRenderTargetSettings settings(uint16_t w, uint16_t h) {
    GfxRenderTargetSettings s{};
    s.renderWidth = w, s.renderHeight = h;
    s.displayWidth = 640, s.displayHeight = 480;  // the window's back buffer
    s.auxWidth = w, s.auxHeight = h;
    s.largeShadowSize = 256, s.smallShadowSize = 128;
    return s;
  }
  // The texture bytes the creation leaves alive, the back buffer included.
  static uint64_t created(const GfxRenderTargetSettings& s) {
    // The targets of the device start or of an earlier call must be gone before the base is read.
    // Otherwise they would be counted in the base and the difference would come out too small.
    R_ShutdownRenderTargets();
    const uint64_t base = liveTextureBytes();
    R_InitRenderTargetsFrom(s, R_GetCreatedDevice(), R_GetWindowSwapChain(0));
    // The back buffer belongs to the swap chain and outlives the shutdown, so the subtraction
    // cancels it. It is added back with the same size function the estimate is measured in: 640 x
    // 480 at four bytes a texel is 1,228,800 bytes.
    return liveTextureBytes() - base + R_EstimateTextureSize(DXGI_FORMAT_R8G8B8A8_UNORM, 640, 480, 1, 1, 1);
  }
};

// The sizes keep every one-byte-per-texel level a whole number of 4-byte
// words: the size function rounds a level up to that, the recording device
// counts texels exactly.
TEST_F(RenderTargetEstimate, EqualsTheCreatedTexturesForSixConfigurations) {
  struct Case {
    const char* name;
    GfxRenderTargetSettings s;
  };
  // The settings come in by value, so each change works on its own copy and no row can affect
  // another.
  auto with = [](GfxRenderTargetSettings s, auto change) {
    change(s);
    return s;
  };
  const Case cases[] = {
      {"640 x 480, no caches", settings(640, 480)},
      {"1280 x 720 with both shadow caches", with(settings(1280, 720),
                                                  [](auto& s) {
                                                    s.cacheSpotShadows = 1;
                                                    s.cacheSunShadow = 1;
                                                    s.largeShadowSize = 512;
                                                  })},
      {"spot cache without stencil", with(settings(960, 540), [](auto& s) { s.cacheSpotShadows = 5; })},
      {"letterbox", with(settings(640, 360), [](auto& s) { s.letterbox = true; })},
      {"temporal anti-aliasing on an NVIDIA GPU", with(settings(1024, 576),
                                                       [](auto& s) {
                                                         s.postAA = 4;
                                                         s.nvidiaGpu = true;
                                                       })},
      {"every exclusion, multi-GPU with caches asked", with(settings(320, 200),
                                                             [](auto& s) {
                                                               // 0x1FE is bits 1 to 8 together, the same bits the
                                                               // next test sets one at a time.
                                                               s.exclusionFlags = 0x1FE;
                                                               s.multiGpu = true;
                                                               s.cacheSpotShadows = 1;
                                                               s.cacheSunShadow = 1;
                                                             })},
  };
  // The two arguments may be evaluated in either order. That does no harm, because the estimate
  // leaves the live targets alone and created() starts by shutting down those of the previous row.
  for (const Case& c : cases) EXPECT_EQ(R_EstimateRenderTargetMemory(c.s), created(c.s)) << c.name;
}

TEST_F(RenderTargetEstimate, EachExclusionBitLowersItByExactlyItsTargets) {
  const GfxRenderTargetSettings all = settings(640, 480);
  const uint64_t estimateAll = R_EstimateRenderTargetMemory(all);
  const uint64_t createdAll = created(all);
  // Each pass sets one bit on a fresh copy, from 0x002 up to 0x100, so the savings never add up
  // across bits.
  for (uint32_t bit = 1; bit <= 8; ++bit) {
    GfxRenderTargetSettings s = all;
    s.exclusionFlags = 1u << bit;
    const uint64_t estimate = R_EstimateRenderTargetMemory(s);
    // Without this check a bit that both sides ignore would pass below as 0 == 0. It also shows
    // that the unsigned subtraction does not wrap.
    EXPECT_LT(estimate, estimateAll) << bit;
    EXPECT_EQ(estimateAll - estimate, createdAll - created(s)) << bit;
  }
}

TEST_F(RenderTargetEstimate, MultiGpuDropsTheCachedShadowTargets) {
  GfxRenderTargetSettings s = settings(640, 480);
  s.multiGpu = true;
  // The reference is taken with multi-GPU already on, so the cache requests are the only
  // difference in the first comparison.
  const uint64_t none = R_EstimateRenderTargetMemory(s);
  s.cacheSpotShadows = 1;
  s.cacheSunShadow = 1;
  EXPECT_EQ(R_EstimateRenderTargetMemory(s), none);
  s.multiGpu = false;
  // The same requests on a single GPU must cost more. This shows that the equality above comes
  // from multi-GPU and not from cache fields that have no effect.
  EXPECT_GT(R_EstimateRenderTargetMemory(s), none);
}

TEST_F(RenderTargetEstimate, TheEstimateCreatesAndChangesNothing) {
  // Object count, mip count and a copy of the whole target table are taken before the first
  // estimate and compared after the last, so a change made by any of the three ways of asking
  // shows up.
  const uint32_t objects = ShimD3D_LiveObjectCount();
  const uint32_t mips = R_GetSceneMipCount();
  auto table = std::make_unique<GfxRenderTarget[]>(R_RENDERTARGET_COUNT);
  for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) table[id] = *R_GetRenderTarget(id);
  GfxRenderTargetSettings s = settings(320, 16);  // fewer scene mip levels than the live ones
  s.cacheSpotShadows = 1;
  EXPECT_GT(R_EstimateRenderTargetMemory(s), 0u);
  GfxVideoOptionValues options{};
  options.renderWidth = 1280;
  options.renderHeight = 720;
  GfxRenderTargetSettings chosen;
  R_VideoOptionSettings(&options, &chosen);
  // The width set in the options must arrive in the settings, so the estimate that follows is for
  // 1280 and not for the live 640.
  EXPECT_EQ(chosen.renderWidth, 1280);
  EXPECT_GT(R_EstimateRenderTargetMemory(chosen), 0u);
  EXPECT_GT(R_EstimateRenderTargetMemoryForOptions(), 0u);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), objects);
  EXPECT_EQ(R_GetSceneMipCount(), mips);
  for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id)
    EXPECT_EQ(std::memcmp(&table[id], R_GetRenderTarget(id), sizeof(GfxRenderTarget)), 0) << id;
}

}  // namespace
