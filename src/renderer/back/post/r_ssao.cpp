// Screen-space ambient occlusion: settings, material passes, the library
// path and the random-rotation image.
#include "renderer/back/post/r_ssao.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"

namespace {

// The state shared by every function here. Settings are kept per frame view, the recorder and the
// library context are optional and may be null, and the library context is only borrowed: nothing
// here frees it. randomRotationsMade tells whether the image holds resources to release.
struct SsaoState {
  GfxSsaoSettings views[R_MAX_FRAME_VIEWS];
  GfxAoPassRecorder recorder;
  GfxAoLibraryContext* library;
  GfxImage randomRotations;
  bool randomRotationsMade;
};
SsaoState g_ssao{};

// Each number from 0 to 63 appears exactly once, so the 64 texels built by R_BuildRandomRotations
// get 64 different angles. Repeating or dropping a number would leave a gap in the circle.
constexpr uint8_t ROTATION_K[8][8] = {
    {12, 57, 2, 8, 34, 30, 61, 1},   {26, 7, 28, 56, 19, 11, 41, 33}, {23, 32, 6, 18, 51, 60, 27, 42},
    {9, 21, 15, 14, 10, 47, 58, 38}, {4, 48, 43, 13, 29, 45, 0, 40},  {53, 37, 46, 3, 16, 59, 62, 35},
    {20, 25, 52, 55, 54, 49, 22, 63}, {17, 31, 5, 44, 50, 24, 36, 39},
};

// These readers let settings be built while a variable is still null: the fallback then stands in
// for its value.
float f(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t i(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
bool b(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
bool modified(const dvar* d) { return d && d->modified; }

// Round to nearest even, as the hardware's conversion does.
uint16_t toHalf(float value) {
  uint32_t x;
  std::memcpy(&x, &value, 4);
  // Moves the sign from bit 31 to bit 15, where the half format keeps it.
  const uint32_t sign = (x >> 16) & 0x8000u;
  // Changes the exponent bias from 127 to 15. For 1.0 the stored 127 becomes 15, and the result is
  // 0x3C00.
  const int32_t exponent = int32_t((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = x & 0x7FFFFFu;
  // Zero or a negative exponent means the value is too small for a normal half, so it is stored as
  // a subnormal, without the implied leading one.
  if (exponent <= 0) {
    // Such values are below 2^-25, less than half the smallest subnormal half (2^-24), so they
    // round to a signed zero. This also keeps the shift below at 24 or less.
    if (exponent < -10) return uint16_t(sign);
    // A subnormal has no implied leading one, so the bit must be put in explicitly before the
    // shift.
    mantissa |= 0x800000u;
    const uint32_t shift = uint32_t(14 - exponent);
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t mid = 1u << (shift - 1);
    // Rounds up above the midpoint, and at the midpoint only when the result is odd. For 2^-25 the
    // shift is 24, half is 0 and rest equals mid, so the result stays 0.
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return uint16_t(sign | half);
  }
  if (exponent >= 31) return uint16_t(sign | 0x7C00u);
  uint32_t half = (uint32_t(exponent) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFFu;
  // A carry out of the ten mantissa bits runs into the exponent, which is the right result: a
  // mantissa of all ones becomes zero with the next exponent, and 65520 rounds to infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;
  return uint16_t(sign | half);
}

// Fetched anew by each helper. Its source and device are tested before use, so passes can run, and
// be recorded, without a device.
GfxDrawContext ctx() { return R_GetBatchDrawContext(); }

const Material* builtin(const char* name) {
  return R_FindBuiltinMaterial(name);
}

void setTexture(uint32_t id, GfxImage* image) {
  GfxSourceState* s = ctx().source;
  if (s) R_SetCodeImageTexture(s, id, image, R_CodeTextureDefaultSampler(id));
}
void setTextureTarget(uint32_t id, uint32_t target) { setTexture(id, R_AoTargetImage(target)); }
void setConst(uint32_t id, float x, float y, float z, float w) {
  GfxSourceState* s = ctx().source;
  if (s) R_SetCodeConstant(s, id, x, y, z, w);
}
// Makes a target the destination of the next pass. The open batch surface is ended before the
// viewport and target change, so that its geometry does not mix with the new pass. Without a
// device context the source state is still set up, which is enough for the recorder.
void bind(uint32_t target) {
  GfxDrawContext c = ctx();
  if (!c.source) return;
  R_EndBatchSurface();
  R_SetTargetViewport(c.source, target);
  if (c.device && c.device->context) R_SetRenderTarget(c, target);
  R_SetFullTargetViewRect(c.source);
}
void sourceSize(uint32_t target) {
  GfxSourceState* s = ctx().source;
  if (s) R_SetRenderSourceSize(s, target);
}
// Answers 1 for a missing or zero-sized target, because callers divide by the result.
float width(uint32_t target) {
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  return t && t->width ? float(t->width) : 1.0f;
}
float height(uint32_t target) {
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  return t && t->height ? float(t->height) : 1.0f;
}

// Relies on the target numbers of a chain being consecutive, with the full-size target just before
// level 1.
uint32_t mip(uint32_t base, uint32_t level) { return base + level; }  // level 1..5
// This chain has no full-size member: level 1 is the first target itself, so level 3 is MIP1 + 2.
// Level 0 is not valid here; the full-size depth is R_RENDERTARGET_FLOAT_Z.
uint32_t floatZMip(uint32_t level) { return R_RENDERTARGET_SSAO_FLOATZ_MIP1 + level - 1; }

void downsampleDepth(uint32_t from, uint32_t into) {
  setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, from);
  bind(into);
  R_DrawAoMaterialPass("ssao_zdownsample");
}

// The constants follow the size of the target drawn into, not that of the depth read. Everything
// is set before R_DrawAoMaterialPass, which records and draws with the state as it then stands.
void calcPass(const GfxSsaoSettings& s, uint32_t depth, uint32_t target) {
  GfxSourceState* src = ctx().source;
  if (src) R_SetSsaoCalcConstants(src, s, target);
  setTexture(TEXTURE_SRC_CODE_RANDOM_ROTATIONS, R_GetRandomRotationsImage());
  setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, depth);
  bind(target);
  R_DrawAoMaterialPass(R_SsaoCalcMaterialName(s));
}

// One direction of the depth-aware blur.
void blurPass(GfxSsaoPassParams* p, uint32_t from, uint32_t into, bool vertical) {
  // The step is in texture coordinates of the source image: a blurStep of 2 on a 1080-line source
  // gives stepY = 2 / 1080, about 0.00185. It overwrites the caller's stepX and stepY. The depth
  // texture is not set here, so the caller must have set the depth that matches the source.
  if (vertical) {
    p->stepX = 0.0f;
    p->stepY = p->blurStep / height(from);
  } else {
    p->stepX = p->blurStep / width(from);
    p->stepY = 0.0f;
  }
  GfxSourceState* src = ctx().source;
  if (src) R_SetSsaoBlurConstants(src, p);
  setTextureTarget(TEXTURE_SRC_CODE_SSAO, from);
  sourceSize(from);
  bind(into);
  R_DrawAoMaterialPass("ssao_blur_lq");
}

void modelAoMerge(uint32_t target) {
  setTextureTarget(TEXTURE_SRC_CODE_FEEDBACK, R_RENDERTARGET_MDAO);
  bind(target);
  R_DrawAoMaterialPass("feedbackmin");
}

// Sets what the pass that applies the occlusion reads. The third value is the same horizontal step
// blurPass computes, so imageWidth must be the width of the image left in the SSAO texture slot.
void applyConstants(const GfxSsaoPassParams* p, float imageWidth) {
  setConst(CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP, p->power, p->blurSharpness, p->blurStep / imageWidth, 0.0f);
  setConst(CONST_SRC_CODE_SSAO_COLOR_COEFF, p->colorCoeff[0], p->colorCoeff[1], p->colorCoeff[2], p->strength);
}

}  // namespace

// ---- settings --------------------------------------------------------------

void R_SetupSsaoSettings(GfxSsaoSettings* out, const GfxAoSceneValues& scene, bool targetsWithoutAo) {
  // Built in a local copy and stored only at the end, so the caller's record is never seen half
  // filled.
  GfxSsaoSettings s{};
  const bool aoTweaks = b(rdv.r_aoUseTweaks, false);
  s.diminish = aoTweaks ? f(rdv.r_aoDiminish, scene.diminish) : scene.diminish;
  if (b(rdv.r_ssaoUseTweaks, false)) {
    // The variable of the effect itself wins only once it has been modified; until then the shared
    // r_ao variable rules. Strength and power are decided separately, so one can be overridden
    // alone.
    s.strength = modified(rdv.r_ssaoStrength) ? f(rdv.r_ssaoStrength, 0) : f(rdv.r_aoStrength, 0);
    s.power = modified(rdv.r_ssaoPower) ? f(rdv.r_ssaoPower, 0) : f(rdv.r_aoPower, 0);
    s.hemiStrength = modified(rdv.r_hemiAoStrength) ? f(rdv.r_hemiAoStrength, 0) : f(rdv.r_aoStrength, 0);
    s.hemiPower = modified(rdv.r_hemiAoPower) ? f(rdv.r_hemiAoPower, 0) : f(rdv.r_aoPower, 0);
    s.hemiRejectionFalloff = f(rdv.r_hemiAoRejectionFalloff, 0);
  } else {
    s.strength = scene.ssaoStrength;
    s.power = scene.ssaoPower;
    s.hemiStrength = scene.hemiAoStrength;
    s.hemiPower = scene.hemiAoPower;
    s.hemiRejectionFalloff = scene.hemiAoRejectionFalloff;
  }
  // Applied to scene values and tweaks alike, but not to hemiStrength. As the gate below also
  // tests strength, a script scale of 0 still turns the hemispherical variant off.
  s.strength *= f(rdv.r_ssaoScriptScale, 1.0f);

  const bool hemi = b(rdv.r_hemiAoEnable, false);
  int32_t m = 0;
  if (!targetsWithoutAo) {
    m = i(rdv.r_ssao, 0);
    // Without a library context the library mode becomes the high mode. This comes before the
    // limit, so that r_ssaoLimit can lower the replacement further.
    if (m == R_SSAO_MODE_LIBRARY && !g_ssao.library) m = R_SSAO_MODE_HIGH;
    m = std::min(i(rdv.r_ssaoLimit, 3), m);
    const float gate = hemi ? s.hemiStrength : s.strength;
    // With the hemispherical variant on, both strengths must be above 0. A hemiStrength of 1 with
    // a strength of 0 gives mode 0, and no pass is drawn.
    if (!(gate > 0.0f && s.strength > 0.0f)) m = 0;
  }
  s.mode = uint8_t(std::clamp(m, 0, 3));
  s.method = uint8_t(i(rdv.r_ssaoMethod, 1));
  s.debug = uint8_t(i(rdv.r_ssaoDebug, 0));
  s.debugMip = uint8_t(i(rdv.r_ssaoDebugMip, 0));
  s.sampleCount = uint8_t(i(rdv.r_ssaoSampleCount, R_SSAO_SAMPLES_AUTO));
  // The library path writes the full-size target itself, so the reduced path is ruled out for it.
  s.downsample = s.mode == R_SSAO_MODE_LIBRARY ? 0 : uint8_t(b(rdv.r_ssaoDownsample, true));
  s.multiRes = uint8_t(b(rdv.r_ssaoMultiRes, false));
  // The variable counts pixels of a 720-line screen and is stored as a fraction of the height: the
  // fallback 36 gives 0.05, which is 54 pixels on 1080 lines.
  s.widthScale = f(rdv.r_ssaoWidth, 36.0f) / 720.0f;
  s.depthScale = f(rdv.r_ssaoDepthScale, 0.1f);
  s.depthScaleViewModel = f(rdv.r_ssaoDepthScaleViewModel, 0.0003f);
  s.gapFalloff = f(rdv.r_ssaoGapFalloff, 0.25f);
  s.gradientFalloff = f(rdv.r_ssaoGradientFalloff, 0.05f);
  s.fadeDepth = f(rdv.r_ssaoFadeDepth, 2500.0f);
  s.rejectDepth = f(rdv.r_ssaoRejectDepth, 2500.0f);
  s.minPixelWidth = f(rdv.r_ssaoMinPixelWidth, 1.0f);
  s.blurSharpness = f(rdv.r_aoBlurSharpness, 0.0f);
  s.blurStep = f(rdv.r_aoBlurStep, 0.0f);
  // The condition covers the whole expression: the flag is set only in the low or high mode and
  // with r_hemiAoEnable on. It must follow the choice of s.mode above.
  s.hemiEnable = (s.mode == R_SSAO_MODE_LOW || s.mode == R_SSAO_MODE_HIGH) && hemi ? 1 : 0;
  s.hemiMaxDepthDownsample = i(rdv.r_hemiAoMaxDepthDownsample, 0) != 0 ? 1 : 0;
  s.hemiCombineBeforeBlur = uint8_t(b(rdv.r_hemiAoCombineResolutionsBeforeBlur, true));
  s.hemiCombineWithMul = uint8_t(b(rdv.r_hemiAoCombineResolutionsWithMul, false));
  s.hemiQualityLevel = uint8_t(std::clamp(i(rdv.r_hemiAoQualityLevel, 1), 0, 4));
  // The hierarchy has four levels whatever the variable's range allows.
  s.hemiHierarchyDepth = uint8_t(std::clamp(i(rdv.r_hemiAoHierarchyDepth, 1), 1, 4));
  s.hemiNoiseFilterTolerance = f(rdv.r_hemiAoNoiseFilterTolerance, -4.0f);
  s.hemiBlurTolerance = f(rdv.r_hemiAoBlurTolerance, -3.0f);
  s.hemiUpsampleTolerance = f(rdv.r_hemiAoUpsampleTolerance, -5.0f);
  s.hemiDepthSquash = f(rdv.r_hemiAoDepthSquash, 2048.0f);
  *out = s;
}

// Answers a pointer into the shared state, so writes through it change the view's settings, and
// R_ResetViewSsaoSettings clears what it points to. An index out of range gives null.
GfxSsaoSettings* R_GetViewSsaoSettings(int32_t viewIndex) {
  if (viewIndex < 0 || viewIndex >= R_MAX_FRAME_VIEWS) return nullptr;
  return &g_ssao.views[viewIndex];
}
uint8_t R_GetSsaoMode(int32_t viewIndex) {
  const GfxSsaoSettings* s = R_GetViewSsaoSettings(viewIndex);
  return s ? s->mode : 0;
}
void R_ResetViewSsaoSettings() {
  for (GfxSsaoSettings& s : g_ssao.views) s = GfxSsaoSettings{};
}

// Method 0 has just two materials, chosen by mode. The others go by sample count: 0 to 3 pick a
// row directly, and anything higher lets the settings choose. The high mode adds 1 and a reduced
// or multi-resolution target adds 2, so high with downsampling gives row 3, ssao_calc_16, and low
// at full size gives row 0, ssao_calc_4.
const char* R_SsaoCalcMaterialName(const GfxSsaoSettings& s) {
  if (s.method == 0) return s.mode == R_SSAO_MODE_HIGH ? "ssao_calc_original_hq" : "ssao_calc_original_lq";
  static constexpr const char* BY_COUNT[4] = {"ssao_calc_4", "ssao_calc_7", "ssao_calc_8", "ssao_calc_16"};
  uint32_t index = s.sampleCount;
  if (index > 3) index = (s.mode == R_SSAO_MODE_HIGH ? 1u : 0u) + (s.downsample || s.multiRes ? 2u : 0u);
  return BY_COUNT[index];
}

// ---- constants -------------------------------------------------------------

void R_SetSsaoCalcConstants(GfxSourceState* source, const GfxSsaoSettings& s, uint32_t target) {
  const float w = width(target), h = height(target);
  // The sample width in pixels of this target. On 1920 x 1080 with a widthScale of 0.05 it is 54,
  // and sc / w below is 0.028125 of the width.
  const float sc = h * s.widthScale;
  // The divisions and products are done once here: a gapFalloff of 0.25 gives -4, and a
  // gradientFalloff of 0.05 gives 0.0025. The view-model scale is relative to depthScale, so
  // changing depthScale moves both.
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_FALLOFF_DEPTH_SCALE, -1.0f / s.gapFalloff,
                    s.gradientFalloff * s.gradientFalloff, s.depthScale, s.depthScaleViewModel * s.depthScale);
  // Dividing by 8, the edge of the rotation image, lets one of its texels cover one target pixel:
  // a 1920-wide target spans 240 repeats. The 8 must match R_RANDOM_ROTATION_EDGE.
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_UV_TO_ROT_SCALE_AND_FADE, w / 8.0f, h / 8.0f, s.fadeDepth, 0.0f);
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_SAMPLE_MAT_SCALE, sc / w, sc / w, -s.widthScale, s.widthScale);
  // The last value is one over the nearer of two depths. With sc 54, fadeDepth 2500 and
  // minPixelWidth 1 the first is 135000, so a rejectDepth of 2500 wins and the value is 0.0004.
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_DEPTH_OFFSET_REJECT, 1.0f / w, 1.0f / h, 0.0f,
                    1.0f / std::min(sc * s.fadeDepth / s.minPixelWidth, s.rejectDepth));
}

void R_SetSsaoBlurConstants(GfxSourceState* source, const GfxSsaoPassParams* p) {
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP, p->power, p->blurSharpness, p->stepX,
                    p->stepY);
  R_SetCodeConstant(source, CONST_SRC_CODE_SSAO_COLOR_COEFF, p->colorCoeff[0], p->colorCoeff[1], p->colorCoeff[2],
                    p->strength);
}

// ---- the passes ------------------------------------------------------------

void R_DrawSsao(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params) {
  // The blur passes write their steps into params, so nothing is drawn without it.
  if (s.mode == R_SSAO_MODE_OFF || !params) return;
  if (s.multiRes)
    R_DrawSsaoMultiRes(s, view, params);
  else
    R_DrawSsaoSingleRes(s, view, params);
}

// Occlusion is computed at five reduced sizes, each blurred both ways, then merged from the
// smallest up into the full-size target. The library mode replaces all of this with one call. Both
// ways end with the result in R_RENDERTARGET_SSAO's texture slot.
void R_DrawSsaoMultiRes(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params) {
  if (s.mode == R_SSAO_MODE_LIBRARY) {
    R_DrawHbao(s, view);
  } else {
    // Levels must go in rising order, since each is made from the one before; only level 1 reads
    // the full-size depth.
    for (uint32_t level = 1; level <= 5; ++level)
      downsampleDepth(level == 1 ? uint32_t(R_RENDERTARGET_FLOAT_Z) : floatZMip(level - 1), floatZMip(level));
    for (uint32_t level = 1; level <= 5; ++level) calcPass(s, floatZMip(level), mip(R_RENDERTARGET_SSAO, level));
    if (s.debug != R_SSAO_DEBUG_CALCULATED) {
      for (uint32_t level = 1; level <= 5; ++level) {
        // blurPass leaves the depth slot alone, so each level's own depth is set here for both
        // directions.
        setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, floatZMip(level));
        blurPass(params, mip(R_RENDERTARGET_SSAO, level), mip(R_RENDERTARGET_SSAO_BLURRED, level), true);
        // The second direction writes back into the level's first target, which is where the merge
        // steps below read it.
        blurPass(params, mip(R_RENDERTARGET_SSAO_BLURRED, level), mip(R_RENDERTARGET_SSAO, level), false);
      }
    }
    if (s.debug == 0) {
      struct Step {
        uint32_t from, into, finerDepth;
        float weight;
        bool replace;
      };
      // Order matters: a step reads the target that the step before it has just blended into, so
      // level 5 reaches full size through all the others. The last step replaces, because no
      // occlusion was computed at full size in this path.
      const Step steps[5] = {
          {mip(R_RENDERTARGET_SSAO, 5), mip(R_RENDERTARGET_SSAO, 4), floatZMip(4), 0.5f, false},
          {mip(R_RENDERTARGET_SSAO, 4), mip(R_RENDERTARGET_SSAO, 3), floatZMip(3), 0.67f, false},
          {mip(R_RENDERTARGET_SSAO, 3), mip(R_RENDERTARGET_SSAO, 2), floatZMip(2), 0.75f, false},
          {mip(R_RENDERTARGET_SSAO, 2), mip(R_RENDERTARGET_SSAO, 1), floatZMip(1), 0.875f, false},
          {mip(R_RENDERTARGET_SSAO, 1), R_RENDERTARGET_SSAO, R_RENDERTARGET_FLOAT_Z, 0.875f, true},
      };
      for (uint32_t k = 0; k < 5; ++k) {
        const Step& st = steps[k];
        // Borrows the strength slot of the colour constant for the blend weight. applyConstants at
        // the end of the function puts the real colour and strength back.
        if (!st.replace) setConst(CONST_SRC_CODE_SSAO_COLOR_COEFF, 0.0f, 0.0f, 0.0f, st.weight);
        // The coarser level's depth is the depth of the level it came from.
        const uint32_t coarserLevel = 5 - k;
        setTextureTarget(TEXTURE_SRC_CODE_SSAO, st.from);
        setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, floatZMip(coarserLevel));
        setTextureTarget(TEXTURE_SRC_CODE_FEEDBACK, st.finerDepth);
        bind(st.into);
        sourceSize(st.from);
        R_DrawAoMaterialPass(st.replace ? "ssao_bilateral_upsample_replace" : "ssao_bilateral_upsample_blend");
      }
    }
  }
  if (view.modelAo) modelAoMerge(R_RENDERTARGET_SSAO);
  setTextureTarget(TEXTURE_SRC_CODE_SSAO, R_RENDERTARGET_SSAO);
  applyConstants(params, width(R_RENDERTARGET_SSAO));
}

// Computes occlusion at one size, full or reduced, and normally blurs it vertically only. The
// horizontal step is handed on through applyConstants, along with whichever image was written
// last.
void R_DrawSsaoSingleRes(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params) {
  uint32_t depth = R_RENDERTARGET_FLOAT_Z;
  uint32_t target = R_RENDERTARGET_SSAO;
  const bool reduced = s.mode != R_SSAO_MODE_LIBRARY && s.downsample;
  if (s.mode == R_SSAO_MODE_LIBRARY) {
    R_DrawHbao(s, view);
  } else {
    if (reduced) {
      if (!view.modelAo) {
        downsampleDepth(R_RENDERTARGET_FLOAT_Z, R_RENDERTARGET_SSAO_FLOATZ_MIP1);
        depth = R_RENDERTARGET_SSAO_FLOATZ_MIP1;
      } else {
        // With model occlusion on, a scaled depth is read from this target instead of being made
        // here, so it must have been filled before this call.
        depth = R_RENDERTARGET_MDAO_FLOATZ_SCALED;
      }
      target = mip(R_RENDERTARGET_SSAO, 1);
    }
    calcPass(s, depth, target);
  }
  // The blur cannot read and write one target, so it needs a second one; the reduced path has its
  // own.
  const uint32_t intermediate = reduced ? uint32_t(R_RENDERTARGET_SSAO_BLURRED_W1H0) : R_RENDERTARGET_SSAO_BLURRED;
  uint32_t applied = target;
  if (s.debug != R_SSAO_DEBUG_CALCULATED) {
    setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, depth);
    blurPass(params, target, intermediate, true);
    applied = intermediate;
    // Only this debug view does the horizontal blur here, into the full-size target.
    if (s.debug == R_SSAO_DEBUG_BLURRED) {
      blurPass(params, intermediate, R_RENDERTARGET_SSAO, false);
      applied = R_RENDERTARGET_SSAO;
    }
  }
  // The reduced path left its smaller depth in the slot; later passes get the full-size depth
  // again.
  if (reduced) setTextureTarget(TEXTURE_SRC_CODE_FLOATZ, R_RENDERTARGET_FLOAT_Z);
  if (view.modelAo) modelAoMerge(target);
  // Must follow the blur, which left its own source in this slot.
  setTextureTarget(TEXTURE_SRC_CODE_SSAO, applied);
  applyConstants(params, width(applied));
}

void R_SetSsaoApplyConstants(const GfxSsaoSettings&, const GfxSsaoPassParams* params) {
  if (params) applyConstants(params, width(R_RENDERTARGET_SSAO));
}

// ---- the library path ------------------------------------------------------

void R_SetAoLibraryContext(GfxAoLibraryContext* context) { g_ssao.library = context; }
// Null when no library is installed. R_SetupSsaoSettings then picks another mode, and R_DrawHbao
// stops after clearing.
GfxAoLibraryContext* R_GetAoLibraryContext() { return g_ssao.library; }

void R_BuildHbaoParams(float viewStrength, GfxHbaoParams* out) {
  // Blends between the view's scaled strength (0) and a fixed one (1). With a view strength of
  // 0.8, both scales at 1 and a blend of 0.25 the result is 0.8 * 0.75 + 0.25 = 0.85, and a detail
  // factor of 0.5 makes w[2] 0.425.
  const float blend = f(rdv.r_hbaoStrengthBlend, 0.0f);
  const float strength =
      viewStrength * f(rdv.r_hbaoStrengthScale, 1.0f) * (1.0f - blend) + blend * f(rdv.r_hbaoStrengthFixed, 1.0f);
  // The block is an array of 32-bit words that mixes floats and integers, so floats are stored by
  // their bit pattern. A plain conversion would turn 1.1 into the integer 1.
  auto fw = [](float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
  };
  GfxHbaoParams p{};
  uint32_t* w = p.words;
  w[0] = fw(f(rdv.r_hbaoRadius, 1.1f));
  w[1] = fw(f(rdv.r_hbaoBias, 0.2f));
  w[2] = fw(strength * f(rdv.r_hbaoDetailAO, 0.5f));
  w[3] = fw(strength * f(rdv.r_hbaoCoarseAO, 1.0f));
  w[4] = fw(f(rdv.r_hbaoPowerExponent, 1.1f));
  w[5] = 0;
  w[6] = 0;
  w[7] = 0;
  w[8] = fw(100.0f);
  w[9] = b(rdv.r_hbaoBlurEnable, true) ? 1u : 0u;
  w[10] = 2;
  w[11] = fw(f(rdv.r_hbaoBlurSharpness, 8.0f));
  w[12] = 0;
  w[13] = fw(4.0f);
  w[14] = fw(0.0f);
  w[15] = fw(1.0f);
  // Inverted: the word is 0 while r_hbaoDebug is on and 1 otherwise.
  w[16] = b(rdv.r_hbaoDebug, false) ? 0u : 1u;
  w[17] = 0;  // left to the library; zero is accepted
  *out = p;
}

void R_DrawHbao(const GfxSsaoSettings& s, const GfxSsaoView& view) {
  GfxDrawContext c = ctx();
  bind(R_RENDERTARGET_SSAO);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // White stays in the target when no library is installed, so an older picture is not taken for
  // this frame's occlusion.
  if (c.device && c.device->context) R_ClearBoundTargets(c.device, R_CLEAR_COLOR, white, 1.0f, 0);
  GfxAoPassRecord record{};
  record.material = "hbao";
  record.target = R_RENDERTARGET_SSAO;
  // Recorded before the library is tested, so the pass shows in the record even when nothing but
  // the clear happens.
  if (g_ssao.recorder) g_ssao.recorder(record);
  GfxAoLibraryContext* library = g_ssao.library;
  if (!library) return;
  // The rectangle starts at the origin and reaches the view's far edges: a view at 100, 50 of 800
  // x 600 gives 900 x 650. A negative sum is raised to 0, as it would turn into a huge unsigned
  // size.
  GfxHbaoViewport viewport{0, 0, uint32_t(std::max(0, view.viewport[0] + view.viewport[2])),
                           uint32_t(std::max(0, view.viewport[1] + view.viewport[3])), 0.0f, 1.0f};
  GfxHbaoInput input{};
  input.depthKind = 0;
  input.projection = &view.projection[0][0];
  input.projectionLayout = 0;
  input.metersToViewUnits = f(rdv.r_hbaoSceneScale, 16.0f);
  const GfxRenderTarget* floatZ = R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z);
  input.depthView = floatZ && floatZ->image ? static_cast<void*>(floatZ->image->view) : nullptr;
  input.viewport = &viewport;
  input.subBlock[0] = 1.0f;
  GfxHbaoParams params;
  R_BuildHbaoParams(s.strength, &params);
  const GfxRenderTarget* ssao = R_GetRenderTarget(R_RENDERTARGET_SSAO);
  library->RenderAO(c.device ? static_cast<void*>(c.device->context) : nullptr, &input, &params,
                    ssao ? static_cast<void*>(ssao->colourView) : nullptr, 3);
  // The library changed the device's state behind the cache.
  if (c.device) R_ResetDeviceState(c.device);
}

// ---- the random-rotation image ---------------------------------------------

void R_BuildRandomRotations(uint16_t texels[R_RANDOM_ROTATION_EDGE * R_RANDOM_ROTATION_EDGE][2]) {
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t c = 0; c < 8; ++c) {
      // 64 steps of 5.625 degrees make a full circle, and the offset keeps every angle between 0
      // and 360. The first texel holds 12, so its angle is 3.90625 + 67.5 = 71.40625 degrees.
      const double degrees = 3.90625 + 5.625 * ROTATION_K[r][c];
      const double a = degrees * 3.14159265358979323846 / 180.0;
      texels[r * 8 + c][0] = toHalf(float(std::cos(a)));
      texels[r * 8 + c][1] = toHalf(float(std::sin(a)));
    }
  }
}

void R_InitSsaoImages() {
  // Releases an image from an earlier call first, so repeated calls do not leak. If there is no
  // device, the state is left empty.
  R_ShutdownSsaoImages();
  if (!R_GetCreatedDevice()) return;
  uint16_t texels[64][2];
  R_BuildRandomRotations(texels);
  GfxImage& image = g_ssao.randomRotations;
  image = GfxImage{};
  image.name = "$random_rotations";
  image.width = 8;
  image.height = 8;
  image.depth = 1;
  image.arraySize = 1;
  image.mipCount = 1;
  image.format = DXGI_FORMAT_R16G16_FLOAT;
  // 32 is the row pitch in bytes: 8 texels of two 2-byte halves.
  const D3D11_SUBRESOURCE_DATA data{texels, 32, 0};
  // Picmip is ruled out because R_SetSsaoCalcConstants counts on an edge of 8 texels.
  Create2DTexture(&image, 8, 8, 1, IMG_CREATE_NO_PICMIP, DXGI_FORMAT_R16G16_FLOAT, &data);
  g_ssao.randomRotationsMade = true;
}

// Can be called repeatedly or before any image was made: the flag guards the release, and both it
// and the record are cleared afterwards.
void R_ShutdownSsaoImages() {
  if (g_ssao.randomRotationsMade) R_ReleaseImageResources(&g_ssao.randomRotations);
  g_ssao.randomRotations = GfxImage{};
  g_ssao.randomRotationsMade = false;
}

GfxImage* R_GetRandomRotationsImage() { return g_ssao.randomRotationsMade ? &g_ssao.randomRotations : nullptr; }

// ---- the pass record -------------------------------------------------------

void R_SetAoPassRecorder(GfxAoPassRecorder recorder) { g_ssao.recorder = recorder; }

GfxImage* R_AoTargetImage(uint32_t target) {
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  return t ? t->image : nullptr;
}

void R_DrawAoMaterialPass(const char* material) {
  GfxDrawContext c = ctx();
  // The record is taken from the source state as the pass would see it, before the material is
  // looked up, so a missing material or device does not hide the pass. Callers must therefore have
  // set textures, constants and target already.
  if (g_ssao.recorder) {
    GfxAoPassRecord r{};
    r.material = material;
    // The target comes from the device state that bind changed, not from a parameter, so a wrong
    // or forgotten bind shows in the record.
    r.target = c.device ? c.device->renderTarget : uint32_t(R_RENDERTARGET_NONE);
    if (c.source) {
      r.ssao = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_SSAO, nullptr);
      r.floatZ = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, nullptr);
      r.feedback = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, nullptr);
      r.randomRotations = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_RANDOM_ROTATIONS, nullptr);
      const auto& k = c.source->input.consts;
      // Each constant is four floats, hence 16 bytes.
      std::memcpy(r.powerStep, k[CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP], 16);
      std::memcpy(r.colorCoeff, k[CONST_SRC_CODE_SSAO_COLOR_COEFF], 16);
      std::memcpy(r.calc[0], k[CONST_SRC_CODE_SSAO_FALLOFF_DEPTH_SCALE], 16);
      std::memcpy(r.calc[1], k[CONST_SRC_CODE_SSAO_UV_TO_ROT_SCALE_AND_FADE], 16);
      std::memcpy(r.calc[2], k[CONST_SRC_CODE_SSAO_SAMPLE_MAT_SCALE], 16);
      std::memcpy(r.calc[3], k[CONST_SRC_CODE_SSAO_DEPTH_OFFSET_REJECT], 16);
      std::memcpy(r.sourceSize, k[CONST_SRC_CODE_RENDER_SOURCE_SIZE], 16);
    }
    g_ssao.recorder(r);
  }
  const Material* m = builtin(material);
  // A missing material, source state or device context skips the draw silently, and the target
  // keeps what it held.
  if (m && c.source && c.device && c.device->context) R_DrawFullScreenPass(m);
}
