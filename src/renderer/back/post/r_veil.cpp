// The veil, the dark blur and the scene blur chain.
#include "renderer/back/post/r_veil.h"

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
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/back/post/r_tonemap.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_viewinfo.h"

namespace {

// Divides the blur size at levels blurred in both directions. Variances of successive Gaussians
// add, so two blurs of size / sqrt(2) amount to one of the full size.
constexpr float SQRT2 = 1.41421356f;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

// Filled by R_UpdateVeilWeights and read by both pass builders. Until the first update the scales
// are 0, which makes every blur step 0.
GfxVeilWeights g_weights{};

// A dvar that is not registered reads as 0, which selects the upscale filter and the low Gaussian
// preset for the callers below.
int32_t dvarInt(const dvar* d) { return d ? d->current.integer : 0; }
float dvarFloat(const dvar* d) { return d ? d->current.value : 0.0f; }
void dvarVec3(const dvar* d, float* out, float fallback) {
  for (int32_t i = 0; i < 3; ++i) out[i] = d ? d->current.vector[i] : fallback;
}

// Indexed by GfxVeilMaterial, so the order must follow that enum: R_VEIL_MAT_GAUSS_LOW is 5 and
// names "veil_gaussian_low".
constexpr const char* MATERIAL_NAMES[R_VEIL_MAT_COUNT] = {
    "veil_downsample_linear", "veil_downsample_log",  "veil_downsample_karis", "veil_bilinear",
    "veil_bilinear_add",      "veil_gaussian_low",    "veil_gaussian_med",     "veil_gaussian_high",
    "veil_gaussian_add_low",  "veil_gaussian_add_med", "veil_gaussian_add_high", "ssr_downsample_color"};

// The built-in table's rows never move once filled.
const Material* material(uint32_t which) {
  // An index past the table gives null, and the callers then skip their draw.
  return which < R_VEIL_MAT_COUNT ? R_FindBuiltinMaterial(MATERIAL_NAMES[which]) : nullptr;
}
uint32_t presetGaussian(bool add) {
  const int32_t preset = std::clamp(dvarInt(rdv.r_veilPreset), 0, 2);
  // Relies on low, medium and high being consecutive in the enum: preset 1 with add is 8 + 1,
  // R_VEIL_MAT_GAUSS_ADD_MED.
  return uint32_t((add ? R_VEIL_MAT_GAUSS_ADD_LOW : R_VEIL_MAT_GAUSS_LOW) + preset);
}
// A size of 0 is reported as 1, so paramsPass can divide by the result.
void targetSize(uint32_t target, float* w, float* h) {
  uint16_t tw = 0, th = 0;
  R_GetRenderTargetSize(target, &tw, &th);
  *w = tw ? float(tw) : 1.0f;
  *h = th ? float(th) : 1.0f;
}


float destinationSize(uint32_t target, bool height) {
  float w, h;
  targetSize(target, &w, &h);
  return height ? h : w;
}

// The plain form of a pass, with no added target and no constant; callers overwrite the fields
// they need.
GfxVeilPass makePass(uint32_t source, uint32_t destination, uint32_t material) {
  return GfxVeilPass{source, destination, R_RENDERTARGET_NONE, material, R_VEIL_CONST_NONE, {0, 0, 0, 0}};
}
GfxVeilPass paramsPass(uint32_t source, uint32_t destination, uint32_t material, float stepX, float stepY, float z,
                       float w) {
  GfxVeilPass p = makePass(source, destination, material);
  p.constant = R_VEIL_CONST_PARAMS;
  // Turns a step in destination texels into texture coordinates, then takes a third: a step of 6
  // on a target 200 wide gives 6 / 200 / 3 = 0.01.
  p.value[0] = stepX / destinationSize(destination, false) / 3.0f;
  p.value[1] = stepY / destinationSize(destination, true) / 3.0f;
  // The last two values are weights: 1 and 1 in a plain blur, the incoming and the added level's
  // weight in the upsample's second blur pass.
  p.value[2] = z;
  p.value[3] = w;
  return p;
}

// One pass: the destination bound with its viewport, the source as the
// resolved scene, the full clamp, its constants, then the material over
// the view.
void runPass(const GfxPassView& pv, const GfxVeilPass& p) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  R_SetTargetViewport(c.source, p.destination);
  R_SetRenderTarget(c, p.destination);
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, R_GetRenderTargetImage(p.source),
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_RESOLVED_SCENE));
  R_SetCodeConstant(c.source, CONST_SRC_CODE_TEXCOORD_CLAMP_0, 0.0f, 0.0f, 1.0f, 1.0f);
  // The second input is bound only for passes that sum two levels; the others leave the feedback
  // texture as it was.
  if (p.added != R_RENDERTARGET_NONE) {
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_GetRenderTargetImage(p.added),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
    R_SetCodeConstant(c.source, CONST_SRC_CODE_TEXCOORD_CLAMP_1, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  switch (p.constant) {
    case R_VEIL_CONST_PARAMS:
      R_SetCodeConstantVec(c.source, CONST_SRC_CODE_VEIL_PARAMS, p.value);
      break;
    case R_VEIL_CONST_COLOR:
      R_SetCodeConstantVec(c.source, CONST_SRC_CODE_MATERIAL_COLOR, p.value);
      break;
    case R_VEIL_CONST_SOURCE_SIZE:
      // The size is that of the target being read, not of the one being drawn.
      R_SetRenderSourceSize(c.source, p.source);
      break;
    case R_VEIL_CONST_NONE:
      break;
  }
  // If the material is not found the destination is bound but nothing is drawn to it, and the
  // remaining passes still run.
  if (const Material* m = material(p.material)) R_DrawViewPass(m, &pv);
  // Flushes this pass before the next one rebinds the target and textures, since a later pass
  // often samples what this one wrote.
  R_EndBatchSurface();
}

// Runs the list strictly in order, with one viewport and one 2D setup shared by all the passes.
// The builders depend on that order, as each level reads the result of the one before.
void runPasses(const GfxScenePassView* view, const GfxVeilPass* passes, uint32_t count) {
  const GfxPassView pv = R_ScenePassViewport(view);
  R_Set2DMode(R_GetBatchDrawContext().source);
  for (uint32_t i = 0; i < count; ++i) runPass(pv, passes[i]);
}

}  // namespace

void R_RegisterDarkBlurDvars() {
  Dvar_RegisterBool("r_darkBlur", false, R_DARK_BLUR_DVAR_FLAGS);
  Dvar_RegisterFloat("r_darkBlurRadius", 0.6f, 0.33f, 8.0f, R_DARK_BLUR_DVAR_FLAGS);
  Dvar_RegisterFloat("r_darkBlurPower", 10.0f, 0.001f, 1000.0f, R_DARK_BLUR_DVAR_FLAGS);
  Dvar_RegisterBool("r_darkColor", false, R_DARK_BLUR_DVAR_FLAGS);
  Dvar_RegisterFloat("r_darkColorPower", 25.0f, 0.001f, 1000.0f, R_DARK_BLUR_DVAR_FLAGS);
}

// Must run before the passes are built for changed dvars to show, because the builders read the
// stored weights and not the dvars.
void R_UpdateVeilWeights() {
  float w[R_VEIL_LEVELS], s[R_VEIL_LEVELS];
  // The six levels come from two three-component dvars: the first fills levels 0 to 2, the second
  // levels 3 to 5.
  dvarVec3(rdv.r_veilFalloffWeight1, w, 0.0f);
  dvarVec3(rdv.r_veilFalloffWeight2, w + 3, 0.0f);
  dvarVec3(rdv.r_veilFalloffScale1, s, 1.0f);
  dvarVec3(rdv.r_veilFalloffScale2, s + 3, 1.0f);
  float sum = 0.0f;
  for (float x : w) sum += x;
  for (uint32_t i = 0; i < R_VEIL_LEVELS; ++i) {
    // Normalising keeps the veil's total brightness independent of the weights' magnitude: a
    // weight of 1 in a sum of 4 becomes 0.25. A sum of 0 or less is left alone, which also avoids
    // dividing by zero.
    g_weights.weights[i] = sum > 0.0f ? w[i] / sum : w[i];
    g_weights.scales[i] = s[i];
  }
}

const GfxVeilWeights* R_GetVeilWeights() { return &g_weights; }

void R_GetVeilBlurSize(float* width, float* height) {
  const VidConfig* vid = R_GetVidConfig();
  // Before a display is set (no device) the sizes are the virtual 640 x 480.
  const float displayHeight = vid && vid->displayHeight > 0 ? float(vid->displayHeight) : 480.0f;
  // Falls back to square pixels, so the division below cannot be by zero.
  const float aspect = vid && vid->pixelAspect > 0.0f ? vid->pixelAspect : 1.0f;
  // Scales the radius with the display: a radius of 2 at a height of 1080 gives 4.5 pixels.
  const float h = displayHeight * dvarFloat(rdv.r_veilRadius) / 480.0f;
  *height = h;
  *width = h / aspect;
}

uint32_t R_VeilDownsampleLevels(uint32_t startMip, uint32_t sceneMips) {
  const int32_t mips = int32_t(std::min(sceneMips, R_SCENE_MIP_LEVELS_MAX));
  // The subtraction is signed so that a start mip of 0 gives -2 and not a huge count. With start
  // mip 7 and 6 mips the result is max(5, 4) = 5 levels, enough to reach MIP7.
  const int32_t count = std::max(int32_t(startMip) - 2, mips - 2);
  // Levels write MIP3 .. MIP8: a start mip past the chain cannot run more.
  return uint32_t(std::clamp(count, 0, int32_t(R_VEIL_LEVELS)));
}

uint32_t R_VeilUpsampleLevels(uint32_t sceneMips) {
  const int32_t mips = int32_t(std::min(sceneMips, R_SCENE_MIP_LEVELS_MAX));
  // One or two mips give 0 levels, so the upsample then has no passes.
  return uint32_t(std::max(mips - 2, 0));
}

bool R_VeilDownLevelBlurred(int32_t filter, uint32_t level, float* divisor) {
  *divisor = 1.0f;
  switch (filter) {
    case R_VEIL_FILTER_UPSCALE:
      return false;
    case R_VEIL_FILTER_DOWNSCALE:
      return true;
    // Pairs with the same case in R_VeilUpLevelBlurred. With six levels, down blurs 0, 2 and 4
    // while up blurs the levels matching 5, 3, 1 and 0. Only level 0 is blurred both ways, hence
    // its divisor.
    case R_VEIL_FILTER_HYBRID_FAST:
      if (level == 0) {
        *divisor = SQRT2;
        return true;
      }
      return level % 2 == 0;
    // The reference filter and any unknown value blur each level in both directions, so both
    // directions use the divisor.
    default:
      *divisor = SQRT2;
      return true;
  }
}

bool R_VeilUpLevelBlurred(int32_t filter, uint32_t level, uint32_t count, float* divisor) {
  *divisor = 1.0f;
  switch (filter) {
    case R_VEIL_FILTER_UPSCALE:
      return true;
    case R_VEIL_FILTER_DOWNSCALE:
      return false;
    case R_VEIL_FILTER_HYBRID_FAST:
      // The last step up handles the same level as step 0 on the way down, the one blurred twice.
      // Steps here count from the smallest mip, so level 0 of this function is the deepest one.
      if (level + 1 == count) {
        *divisor = SQRT2;
        return true;
      }
      return level % 2 == 0;
    default:
      *divisor = SQRT2;
      return true;
  }
}

const char* R_VeilMaterialName(uint32_t which) { return which < R_VEIL_MAT_COUNT ? MATERIAL_NAMES[which] : nullptr; }

// Writes up to R_VEIL_MAX_PASSES entries, 2 + 2 x 6 = 14, without checking the array, so the
// caller must provide that many.
uint32_t R_BuildVeilDownsamplePasses(uint32_t source, uint32_t startMip, uint32_t sceneMips, GfxVeilPass* passes) {
  uint32_t n = 0;
  const int32_t aa = std::clamp(dvarInt(rdv.r_veilAntialiasing), 0, 2);
  // The antialiasing setting picks the linear, log or Karis material, which are consecutive in the
  // enum. It affects this first pass alone; the later plain downsamples are linear.
  passes[n++] = makePass(source, R_RENDERTARGET_SCENE_MIP1, uint32_t(R_VEIL_MAT_DOWN_LINEAR + aa));
  GfxVeilPass second = makePass(R_RENDERTARGET_SCENE_MIP1, R_RENDERTARGET_SCENE_MIP1 + 1, R_VEIL_MAT_DOWN_LINEAR);
  second.constant = R_VEIL_CONST_SOURCE_SIZE;
  passes[n++] = second;
  float w, h;
  R_GetVeilBlurSize(&w, &h);
  const int32_t filter = dvarInt(rdv.r_veilFilter);
  const uint32_t count = R_VeilDownsampleLevels(startMip, sceneMips);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t t = R_RENDERTARGET_SCENE_MIP1 + 2 + i;  // MIP3 + i
    float divisor;
    if (R_VeilDownLevelBlurred(filter, i, &divisor)) {
      // The size in texels differs between levels only by the scale, so the blur covers more of
      // the picture as the destination gets smaller.
      const float wi = w / 8.0f * g_weights.scales[i] / divisor, hi = h / 8.0f * g_weights.scales[i] / divisor;
      const uint32_t pingPong = R_RENDERTARGET_SCENE_MIP1_PINGPONG + 1 + i;  // MIP2_PINGPONG + i
      // The separable blur goes through a ping-pong target, because a pass cannot sample the
      // target it draws to. The vertical pass also does the step down from the previous mip, and
      // the horizontal one writes the final level.
      passes[n++] = paramsPass(t - 1, pingPong, presetGaussian(false), 0.0f, hi, 1.0f, 1.0f);
      passes[n++] = paramsPass(pingPong, t, presetGaussian(false), wi, 0.0f, 1.0f, 1.0f);
    } else {
      GfxVeilPass p = makePass(t - 1, t, R_VEIL_MAT_DOWN_LINEAR);
      p.constant = R_VEIL_CONST_SOURCE_SIZE;
      passes[n++] = p;
    }
  }
  return n;
}

// Walks from the smallest mip to R_RENDERTARGET_VEIL_MIP2, adding one scene mip per step except
// the last. With 4 mips there are two steps: scene MIP4 plus MIP3 goes into veil MIP3, then veil
// MIP3 goes into veil MIP2 with nothing added.
uint32_t R_BuildVeilUpsamplePasses(uint32_t sceneMips, GfxVeilPass* passes) {
  uint32_t n = 0;
  float w, h;
  R_GetVeilBlurSize(&w, &h);
  const int32_t filter = dvarInt(rdv.r_veilFilter);
  const uint32_t count = R_VeilUpsampleLevels(sceneMips);
  for (uint32_t i = 0; i < count; ++i) {
    // k picks the targets of this step and m the falloff level, which is the index the downsample
    // used for the scene mip being read.
    const uint32_t k = count - i, m = k - 1;
    const bool last = i + 1 == count;
    // Only the first step reads the scene chain; the later ones read the veil sum that the step
    // before wrote.
    const uint32_t source = i == 0 ? R_RENDERTARGET_SCENE_MIP1 + 1 + k : R_RENDERTARGET_VEIL_MIP1 + 1 + k;
    const uint32_t destination = R_RENDERTARGET_VEIL_MIP1 + k;
    const uint32_t added = last ? R_RENDERTARGET_NONE : R_RENDERTARGET_SCENE_MIP1 + k;
    const uint32_t pingPong = R_RENDERTARGET_SCENE_MIP1_PINGPONG + k;
    // Each level's weight is applied once, when its scene mip enters the sum. The sum carried
    // upwards then passes with weight 1. In the two-step example the first step uses weights[1]
    // for its source and weights[0] for the added mip.
    const float wIn = i == 0 ? g_weights.weights[m] : 1.0f;
    const float wAdd = last ? 1.0f : g_weights.weights[m - 1];
    float divisor;
    if (R_VeilUpLevelBlurred(filter, i, count, &divisor)) {
      const float wi = w / 4.0f * g_weights.scales[m] / divisor, hi = h / 4.0f * g_weights.scales[m] / divisor;
      passes[n++] = paramsPass(source, pingPong, presetGaussian(false), wi, 0.0f, 1.0f, 1.0f);
      // The added mip joins in the second pass only, so this step's blur affects the incoming sum
      // and not the mip being added.
      GfxVeilPass v = paramsPass(pingPong, destination, presetGaussian(added != R_RENDERTARGET_NONE), 0.0f, hi, wIn,
                                 wAdd);
      v.added = added;
      passes[n++] = v;
    } else {
      GfxVeilPass p = makePass(source, destination,
                               added != R_RENDERTARGET_NONE ? R_VEIL_MAT_BILINEAR_ADD : R_VEIL_MAT_BILINEAR);
      p.added = added;
      p.constant = R_VEIL_CONST_COLOR;
      // The bilinear material takes the weights as a colour: RGB scales the source and alpha holds
      // the added level's weight.
      p.value[0] = p.value[1] = p.value[2] = wIn;
      p.value[3] = wAdd;
      passes[n++] = p;
    }
  }
  return n;
}

void R_VeilDownsample(GfxScenePassView* view, uint32_t source) {
  GfxVeilPass passes[R_VEIL_MAX_PASSES];
  // The exposure's start mip can ask for more levels than the veil itself needs, so it takes part
  // in the level count.
  const uint32_t n = R_BuildVeilDownsamplePasses(source, R_GetExposureStartMip(), R_GetSceneMipCount(), passes);
  runPasses(view, passes, n);
}

void R_VeilUpsample(GfxScenePassView* view) {
  GfxVeilPass passes[R_VEIL_MAX_PASSES];
  const uint32_t n = R_BuildVeilUpsamplePasses(R_GetSceneMipCount(), passes);
  runPasses(view, passes, n);
}

void R_SetPerceptualParms(GfxScenePassView* view) {
  const GfxViewInfo* info = view->info;
  R_SetCodeConstant(R_GetBatchDrawContext().source, CONST_SRC_CODE_PERCEPTUAL_PARMS,
                    info ? info->setup.veil.strength : 0.0f, info ? info->setup.veil.backgroundStrength : 1.0f,
                    info ? info->setup.darkBlur.power : 0.0f, info ? info->setup.darkBlur.colorPower : 0.0f);
}

void R_ApplyVeilAndDarkBlur(GfxScenePassView* view) {
  // The upsample reads scene MIP3 and above, so it needs R_VeilDownsample to have filled them
  // already.
  if (R_ViewVeilOn(view)) R_VeilUpsample(view);
  if (R_ViewDarkBlurOn(view)) {
    uint16_t tw = 0, th = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &tw, &th);
    GfxBlurView bv{};
    bv.pass = R_ScenePassViewport(view);
    bv.targetWidth = tw;
    bv.targetHeight = th;
    // Replaces what the veil's first downsample pass left in SCENE_MIP1, so that chain must be
    // finished with it by now. The view's info is known to be set, because R_ViewDarkBlurOn has
    // tested it.
    R_BlurTargetEx(view->info->setup.darkBlur.radius, R_RENDERTARGET_SCENE, R_RENDERTARGET_SCENE_MIP1, &bv, 0);
  }
  // Runs even when both effects are off, so the constants do not keep an earlier view's values.
  R_SetPerceptualParms(view);
}

void R_BuildSceneBlurChain(int32_t mode, uint32_t currentTarget, int32_t blurLevel, GfxSceneBlurChain* chain) {
  const bool sceneHq = mode == 3;
  const uint32_t level0 = sceneHq ? R_RENDERTARGET_SCENE_MIPMAP : R_RENDERTARGET_BLUR_DISTORTION_MIPMAP;
  const uint32_t base = sceneHq ? R_RENDERTARGET_SCENE_MIP1 : R_RENDERTARGET_BLUR_DISTORTION_MIP0;
  chain->material = mode >= 2 ? R_VEIL_MAT_DOWN_KARIS : R_VEIL_MAT_SSR_DOWNSAMPLE;
  // Modes 2 and 3 read their source as the resolved scene, 0 and 1 as the
  // feedback texture; modes 0 to 2 draw with the whole target's camera.
  chain->slot = mode >= 2 ? TEXTURE_SRC_CODE_RESOLVED_SCENE : TEXTURE_SRC_CODE_FEEDBACK;
  chain->wholeTargetRect = !sceneHq;
  // Only mode 3 reads the current scene target; the other modes read the resolved post-sun image
  // and ignore currentTarget.
  chain->levels[0] = {level0, sceneHq ? currentTarget : uint32_t(R_RENDERTARGET_RESOLVED_POST_SUN),
                      blurLevel == 0 ? base : uint32_t(R_RENDERTARGET_NONE)};
  // Each level reads the one before: in mode 3 with blurLevel 2, level 2 draws MIP2 into MIP3 and
  // then names MIP3 for the blur. A blurLevel outside 0..5 matches no level, so nothing is
  // blurred.
  for (uint32_t j = 1; j < R_SCENE_BLUR_CHAIN_LEVELS; ++j)
    chain->levels[j] = {base + j, base + j - 1, blurLevel == int32_t(j) ? base + j : uint32_t(R_RENDERTARGET_NONE)};
}

void R_DrawSceneBlurChain(GfxScenePassView* view) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  GfxSceneBlurChain chain;
  R_BuildSceneBlurChain(dvarInt(rdv.r_uiBlurDstMode), R_CurrentSceneTarget(view),
                        dvarInt(rdv.r_blurdstGaussianBlurLevel), &chain);
  const Material* m = material(chain.material);
  const uint8_t sampler = R_CodeTextureDefaultSampler(chain.slot);
  for (const GfxSceneBlurLevel& level : chain.levels) {
    R_SetTargetViewport(c.source, level.destination);
    R_SetRenderTarget(c, level.destination);
    R_SetCodeImageTexture(c.source, chain.slot, R_GetRenderTargetImage(level.source), sampler);
    // Set again for each level, since the source changes size along the chain.
    R_SetRenderSourceSize(c.source, level.source);
    R_SetCodeConstant(c.source, CONST_SRC_CODE_TEXCOORD_CLAMP_0, 0.0f, 0.0f, 1.0f, 1.0f);
    // Comes before the 2D mode is set; in mode 3 the view rectangle already in the source is kept.
    if (chain.wholeTargetRect) R_SetFullTargetViewRect(c.source);
    R_Set2DMode(c.source);
    if (m) R_DrawFullTargetQuad(m, WHITE);
    // The level has to be in its target before the blur below or the next level reads it.
    R_EndBatchSurface();
    // Blurring here, before the next level is drawn, means the smaller levels are made from the
    // blurred image.
    if (level.blurred != R_RENDERTARGET_NONE) {
      // The interface's Gaussian (it acts in modes 2 and 3 only).
      uint16_t tw = 0, th = 0;
      R_GetRenderTargetSize(level.blurred, &tw, &th);
      const int16_t rect[4] = {0, 0, int16_t(tw), int16_t(th)};
      R_DrawUiBlur(rect, tw, th, level.blurred);
    }
  }
}

// The three tests accept a null view or null info and answer false, so callers can use the info
// without a check of their own after a true result.
bool R_ViewVeilOn(const GfxScenePassView* view) { return view && view->info && view->info->setup.veil.on; }
bool R_ViewDarkBlurOn(const GfxScenePassView* view) { return view && view->info && view->info->setup.darkBlur.on; }
bool R_ViewDarkColorOn(const GfxScenePassView* view) {
  // Any colour value other than 0 counts, whether or not the dark blur itself is on.
  return view && view->info && view->info->setup.darkBlur.color != 0.0f;
}
