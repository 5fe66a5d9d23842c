// The render-target memory estimate: the creation's steps, counted.
#include "renderer/back/frame/r_rt_estimate.h"

#include <algorithm>

#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image.h"

namespace {

// The creation's size halving: never below 1.
uint16_t shifted(uint16_t size, uint32_t k) {
  const uint32_t v = uint32_t(size) >> k;
  // Sizes 0 and 1 both come out as 1, so a target halved this way is still counted at tiny sizes:
  // 1080 shifted by 2 gives 270, while 5 shifted by 3 gives 0 and becomes 1.
  return uint16_t(v < 2 ? 1 : v);
}

// Running total for one estimate. The sum is 64-bit because the shadow caches and full-size
// targets together can pass 4 GiB.
struct Count {
  uint64_t bytes = 0;
  // A texture of that size and format; a zero size makes none.
  void add(uint32_t w, uint32_t h, DXGI_FORMAT format) {
    if (w == 0 || h == 0) return;
    bytes += R_EstimateTextureSize(format, w, h, 1, 1, 1);
  }
  // The whole chain, level by level: the size function's own chain for a
  // many-level texture may round the odd levels otherwise than the device.
  void mipped(uint32_t w, uint32_t h, DXGI_FORMAT format) {
    if (w == 0 || h == 0) return;
    const uint32_t levels = R_MipCount(0, w, h, 0);
    // The shorter side stays at 1 while the longer one goes on halving, as in 8x2, 4x1, 2x1, 1x1.
    // Without the clamp, add would see a zero side and drop the last levels.
    for (uint32_t l = 0; l < levels; ++l) add(std::max(w >> l, 1u), std::max(h >> l, 1u), format);
  }
};

bool excluded(const GfxRenderTargetSettings& s, uint32_t bit) { return (s.exclusionFlags & bit) != 0; }

void shadowCache(const GfxRenderTargetSettings& s, Count& c) {
  // With several GPUs neither cache is counted, whatever the two cache settings say.
  if (s.multiGpu) return;
  const uint16_t sl = s.largeShadowSize;
  if (s.cacheSpotShadows != R_SHADOW_CACHE_DISABLED) {
    // The stencil-free format takes 32 bits a texel and the other 64, so value 5 halves the spot
    // cache. Every other nonzero value counts with stencil.
    const DXGI_FORMAT f = s.cacheSpotShadows == R_SPOT_SHADOW_CACHE_NO_STENCIL ? DXGI_FORMAT_R32_TYPELESS
                                                                              : DXGI_FORMAT_R32G8X24_TYPELESS;
    // The range runs over both spot groups, ids 110 to 141, so 32 textures are counted. It relies
    // on the ids staying contiguous.
    for (uint32_t id = R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0; id < R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0; ++id)
      c.add(sl, sl, f);
  }
  if (s.cacheSunShadow != R_SHADOW_CACHE_DISABLED) {
    // Sun cache textures have half the large shadow size on each side, and there are 160 of them
    // (ids 142 to 301). At a large size of 1024 each is 512x512 with 4 bytes a texel, 1 MiB before
    // any padding.
    const uint16_t half = uint16_t(sl >> 1);
    for (uint32_t id = R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0; id < R_RENDERTARGET_DEPTH_HACK_DOF; ++id)
      c.add(half, half, DXGI_FORMAT_R32_TYPELESS);
  }
}

void sceneMips(const GfxRenderTargetSettings& s, Count& c) {
  const uint16_t w = s.renderWidth, h = s.renderHeight;
  c.mipped(shifted(w, 1), shifted(h, 1), R_SCENE_COLOUR_FORMAT);
  // The level count kept here, not in the renderer's record.
  for (uint32_t i = 0; i < R_SCENE_MIP_LEVELS_MAX; ++i) {
    // A plain shift, not shifted(), so a side can reach 0 and end the loop. At 1920x1080 all eight
    // levels run, from 960x540 down to 7x4.
    const uint16_t mw = uint16_t(w >> (i + 1)), mh = uint16_t(h >> (i + 1));
    if (mw == 0 || mh == 0) break;
    // Level 0 adds no texture beyond the mip chain counted above. Each later level adds one of its
    // own size and one of half the height: for i = 1 at 1920x1080, 480x270 and 480x135.
    if (i > 0) {
      c.add(mw, mh, R_SCENE_COLOUR_FORMAT);
      c.add(mw, uint16_t(std::max(mh / 2, 1)), R_SCENE_COLOUR_FORMAT);
    }
  }
}

void sceneTargets(const GfxRenderTargetSettings& s, Count& c) {
  // The frame buffer: the back buffer once, as RGBA8 of the display size;
  // targets in the back buffer's format are counted as RGBA8 too.
  const DXGI_FORMAT back = DXGI_FORMAT_R8G8B8A8_UNORM;
  c.add(s.displayWidth, s.displayHeight, back);
  if (s.letterbox) c.add(s.displayWidth, s.displayHeight, back);
  const uint16_t w = s.renderWidth, h = s.renderHeight;
  c.add(w, h, R_SCENE_COLOUR_FORMAT);
  c.add(w, h, DXGI_FORMAT_R32G8X24_TYPELESS);  // the shared scene depth-stencil
  // Reduced mode ends here, after the frame buffer, the optional letterbox target, the scene
  // colour and the scene depth-stencil.
  if (s.reducedMode) return;
  c.add(w, h, R_SCENE_COLOUR_FORMAT);  // resolved scene
  const uint16_t sl = s.largeShadowSize, ss = s.smallShadowSize;
  if (!excluded(s, R_RT_EXCLUDE_VELOCITY)) {
    // Modes 3 to 5 store velocity in two 16-bit channels instead of two 8-bit ones, doubling this
    // target.
    const bool temporal = s.postAA >= 3 && s.postAA <= 5;
    c.add(w, h, temporal ? DXGI_FORMAT_R16G16_SNORM : DXGI_FORMAT_R8G8_SNORM);
    c.add(w, h, DXGI_FORMAT_R10G10B10A2_UNORM);
    // Plain division, so a side below 20 gives 0 and add counts nothing. 1920x1080 gives 96x1080
    // here, then 96x54 twice.
    c.add(w / 20, h, DXGI_FORMAT_R8G8B8A8_UNORM);
    c.add(w / 20, h / 20, DXGI_FORMAT_R8G8B8A8_UNORM);
    c.add(w / 20, h / 20, DXGI_FORMAT_R8G8B8A8_UNORM);
  }
  if (!excluded(s, R_RT_EXCLUDE_DOF)) {
    const uint16_t hw = shifted(w, 1), hh = shifted(h, 1);
    c.add(w, h, DXGI_FORMAT_R32_FLOAT);
    for (int32_t k = 0; k < 3; ++k) c.add(hw, hh, DXGI_FORMAT_R11G11B10_FLOAT);
    for (int32_t k = 0; k < 2; ++k) c.add(hw, hh, DXGI_FORMAT_R8_UNORM);
    // These tiles follow the aux size, not the render size. 1920x1080 gives 120x1080, 120x540 and
    // two of 120x67.
    const uint16_t tw = uint16_t(s.auxWidth / 16);
    c.add(tw, s.auxHeight, DXGI_FORMAT_R16G16B16A16_FLOAT);
    c.add(tw, s.auxHeight / 2, DXGI_FORMAT_R16G16B16A16_FLOAT);
    c.add(tw, s.auxHeight / 16, DXGI_FORMAT_R16G16B16A16_FLOAT);
    c.add(tw, s.auxHeight / 16, DXGI_FORMAT_R16G16B16A16_FLOAT);
  }
  // The shadow maps are stacked vertically, three large and four small: a large size of 1024 gives
  // 1024x3072. The cast matches the 16-bit height R_CreateRenderTarget takes, which holds for
  // large sizes up to 21845 and small ones up to 16383.
  c.add(sl, uint32_t(uint16_t(3 * sl)), DXGI_FORMAT_R32_TYPELESS);
  c.add(ss, uint32_t(uint16_t(4 * ss)), DXGI_FORMAT_R32_TYPELESS);
  // The depth-read images, the depth hack and the post-sun resolve share
  // other targets' textures.
  c.add(w, h, R_FLOAT_Z_FORMAT);
  if (!excluded(s, R_RT_EXCLUDE_FLOAT_Z_COPY)) c.add(w, h, R_FLOAT_Z_FORMAT);
  c.add(s.displayWidth, s.displayHeight, back);  // saved screen
  c.add(sl, uint32_t(uint16_t(3 * sl)), DXGI_FORMAT_A8_UNORM);
  c.add(ss, uint32_t(uint16_t(4 * ss)), DXGI_FORMAT_A8_UNORM);
  if (!excluded(s, R_RT_EXCLUDE_MDAO)) {
    c.add(shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM);
    c.add(shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R32_FLOAT);
  }
  if (!excluded(s, R_RT_EXCLUDE_SSAO)) {
    c.add(w, h, DXGI_FORMAT_R8_UNORM);
    c.add(w, h, DXGI_FORMAT_R8_UNORM);
    // With the two full-size textures above, this makes six sizes for each of the two SSAO id
    // ranges, 32 to 37 and 38 to 43. At 1920x1080 the smallest is 60x33.
    for (uint32_t k = 1; k <= 5; ++k) {
      c.add(shifted(w, k), shifted(h, k), DXGI_FORMAT_R8_UNORM);
      c.add(shifted(w, k), shifted(h, k), DXGI_FORMAT_R8_UNORM);
    }
    for (uint32_t k = 1; k <= 5; ++k) c.add(shifted(w, k), shifted(h, k), DXGI_FORMAT_R32_FLOAT);
    // Width is halved one step ahead of height in these three: 960x1080, 480x540 and 240x270 for a
    // 1920x1080 scene.
    c.add(shifted(w, 1), h, DXGI_FORMAT_R8_UNORM);
    c.add(shifted(w, 2), shifted(h, 1), DXGI_FORMAT_R8_UNORM);
    c.add(shifted(w, 3), shifted(h, 2), DXGI_FORMAT_R8_UNORM);
  }
  if (!excluded(s, R_RT_EXCLUDE_HIGHLIGHTDIR)) {
    c.add(w, h, DXGI_FORMAT_R11G11B10_FLOAT);
    c.add(shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R11G11B10_FLOAT);
  }
  const uint16_t qw = shifted(w, 2), qh = shifted(h, 2);
  for (int32_t k = 0; k < 4; ++k) c.add(qw, qh, back);
  c.add(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
  c.add(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
  if (!excluded(s, R_RT_EXCLUDE_SMAA)) {
    c.add(w, h, s.nvidiaGpu ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R8G8_UNORM);
    c.add(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Ids 16 to 21, six full-size textures: the temporal group and the two filmic ones after it.
    for (uint32_t id = R_RENDERTARGET_SMAA_TEMPORAL_0; id <= R_RENDERTARGET_SMAA_FILMIC_0 + 1; ++id)
      c.add(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
    for (int32_t k = 0; k < 3; ++k) c.add(qw, qh, DXGI_FORMAT_R16G16B16A16_FLOAT);
    c.add(w, h, DXGI_FORMAT_R11G11B10_FLOAT);
  }
  c.add(shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM);
  c.add(shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM);
  // Fixed size, independent of every setting: 4 MiB each before any padding.
  c.add(2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM);
  c.add(2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM);
  sceneMips(s, c);
  if (!excluded(s, R_RT_EXCLUDE_SSS)) {
    c.add(w, h, DXGI_FORMAT_R11G11B10_FLOAT);
    c.add(w, h, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  }
  c.mipped(256, 256, DXGI_FORMAT_R11G11B10_FLOAT);
}

uint16_t dvarSize(const char* name, uint16_t current) {
  // The value is read as an integer, so the named dvar must be of an integer kind. Zero, negative
  // or missing falls back to the current size, and the cap stops the 16-bit cast from wrapping,
  // which would turn 70000 into 4464.
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.integer > 0 ? uint16_t(std::min(d->current.integer, 65535)) : current;
}

}  // namespace

uint64_t R_EstimateRenderTargetMemory(const GfxRenderTargetSettings& s) {
  Count c;
  shadowCache(s, c);
  sceneTargets(s, c);
  return c.bytes;
}

void R_VideoOptionSettings(const GfxVideoOptionValues* v, GfxRenderTargetSettings* out) {
  // Starting from the current settings fills the fields the options don't carry, such as
  // letterbox, postAA and the GPU flags. With null values the result is just those settings.
  R_GetRenderTargetSettings(out);
  if (!v) return;
  auto pick = [](uint16_t chosen, uint16_t current) { return chosen ? chosen : current; };
  out->renderWidth = pick(v->renderWidth, out->renderWidth);
  out->renderHeight = pick(v->renderHeight, out->renderHeight);
  out->displayWidth = pick(v->displayWidth, out->displayWidth);
  out->displayHeight = pick(v->displayHeight, out->displayHeight);
  // Must follow the render size picks above, so that the depth-of-field tiles scale with the
  // chosen resolution.
  out->auxWidth = out->renderWidth;
  out->auxHeight = out->renderHeight;
  // Taken without the zero fallback, since 0 is a real choice that excludes nothing. The cache
  // values below work likewise, 0 meaning disabled, so a caller must fill all three.
  out->exclusionFlags = v->exclusionFlags;
  out->largeShadowSize = pick(v->largeShadowSize, out->largeShadowSize);
  out->smallShadowSize = pick(v->smallShadowSize, out->smallShadowSize);
  out->cacheSpotShadows = v->cacheSpotShadows;
  out->cacheSunShadow = v->cacheSunShadow;
}

uint64_t R_EstimateRenderTargetMemoryForOptions() {
  GfxRenderTargetSettings current;
  R_GetRenderTargetSettings(&current);
  GfxVideoOptionValues v{};
  v.renderWidth = dvarSize("ui_r_renderWidth", current.renderWidth);
  v.renderHeight = dvarSize("ui_r_renderHeight", current.renderHeight);
  v.displayWidth = dvarSize("ui_r_displayWidth", current.displayWidth);
  v.displayHeight = dvarSize("ui_r_displayHeight", current.displayHeight);
  const dvar* omit = Dvar_FindVar("ui_r_omitMask");
  v.exclusionFlags = omit ? uint32_t(omit->current.integer) : current.exclusionFlags;
  v.largeShadowSize = dvarSize("ui_r_shadowSizeLarge", current.largeShadowSize);
  v.smallShadowSize = dvarSize("ui_r_shadowSizeSmall", current.smallShadowSize);
  const dvar* spot = Dvar_FindVar("ui_r_cacheSpotShadows");
  const dvar* sun = Dvar_FindVar("ui_r_cacheSunShadow");
  // A dvar holding 0 is used as it stands and turns the cache off; only a missing dvar falls back
  // to the current value.
  v.cacheSpotShadows = spot ? spot->current.integer : current.cacheSpotShadows;
  v.cacheSunShadow = sun ? sun->current.integer : current.cacheSunShadow;
  GfxRenderTargetSettings s;
  R_VideoOptionSettings(&v, &s);
  return R_EstimateRenderTargetMemory(s);
}
