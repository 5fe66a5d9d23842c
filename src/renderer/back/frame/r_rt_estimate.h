// The video options' estimate of render-target memory: the bytes the
// render targets would take under a set of video settings, counted along
// the steps of the targets' creation without creating anything.
#pragma once

#include <cstdint>

struct GfxRenderTargetSettings;

// Every texture the creation would make for these settings, sized by the
// device's texture-size function: mip-chained targets with their whole
// chain, the back buffer once (RGBA8 of the display size), the shared scene
// depth-stencil once, aliases and views of another texture nothing.
uint64_t R_EstimateRenderTargetMemory(const GfxRenderTargetSettings& settings);

// The options screen's values as a settings record: the current video
// settings with what the "ui_r_" values choose in place of theirs (sizes of
// 0 keep the current ones).
struct GfxVideoOptionValues {
  uint16_t renderWidth, renderHeight;
  uint16_t displayWidth, displayHeight;
  uint32_t exclusionFlags;
  uint16_t largeShadowSize, smallShadowSize;
  int32_t cacheSpotShadows, cacheSunShadow;
};
void R_VideoOptionSettings(const GfxVideoOptionValues* values, GfxRenderTargetSettings* out);
// The settings from the "ui_r_" dvars that exist ("ui_r_renderWidth",
// "ui_r_renderHeight", "ui_r_displayWidth", "ui_r_displayHeight",
// "ui_r_omitMask", "ui_r_shadowSizeLarge", "ui_r_shadowSizeSmall",
// "ui_r_cacheSpotShadows", "ui_r_cacheSunShadow"); the current value for
// any that does not.
uint64_t R_EstimateRenderTargetMemoryForOptions();
