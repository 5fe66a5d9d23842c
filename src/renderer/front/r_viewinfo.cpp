// The view-info set-up: the view's render record filled in a fixed order
// on the main thread before the view's worker jobs are queued. The blocks
// are tables of dvars so that "scene or tweaks" is one rule for all of
// them; only the derived values have code of their own.
#include "renderer/front/r_viewinfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_sss.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// One value of a block: a dvar (and its component for vectors and
// colours) with the value used while the dvar does not exist.
struct BlockDvar {
  // The lookup record is passed by address on every read, so the tables that hold these entries
  // cannot be const.
  DvarKeptLookup lookup;
  // Selects the element for vector and colour dvars and is ignored for scalars. A negative value
  // reads element 0.
  int8_t component;
  // Also the answer when the dvar exists but its type is none of those readDvar converts.
  float fallback;
};

// Turns a dvar of any supported type into one float, so a block can mix switches, integers, floats
// and vector components in a single table. Integers beyond 2^24 lose their low bits on the way.
float readDvar(BlockDvar& d) {
  const dvar* record = Dvar_FindVarKept(&d.lookup);
  if (!record) return d.fallback;
  const int32_t c = d.component < 0 ? 0 : d.component;
  switch (record->type) {
    case DVAR_TYPE_BOOL:
      // Only the low byte of the word holds the bool, so the upper bytes are masked off before the
      // test.
      return (Dvar_LoadWord(record->current) & 0xFF) != 0 ? 1.0f : 0.0f;
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
      // The word goes through int32_t first so that negative values keep their sign: 0xFFFFFFFF
      // becomes -1.0 rather than about 4.29 billion.
      return static_cast<float>(static_cast<int32_t>(Dvar_LoadWord(record->current)));
    case DVAR_TYPE_FLOAT: {
      // The word holds the float's bit pattern, so it is copied bit for bit and not converted:
      // 0x3F800000 comes back as 1.0.
      const uint32_t word = Dvar_LoadWord(record->current);
      float f;
      std::memcpy(&f, &word, sizeof(f));
      return f;
    }
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4:
    case DVAR_TYPE_COLOR_VEC3:
      return record->current.vector[std::min(c, record->type == DVAR_TYPE_VEC2 ? 1 : 3)];
    case DVAR_TYPE_COLOR:
      // Colour elements are scaled from 0..255 to 0..1, so a stored 51 reads as 0.2.
      return record->current.color[std::min(c, 3)] / 255.0f;
    default:
      return d.fallback;
  }
}

// Anything but zero counts as on, including negative and fractional values.
bool readBool(BlockDvar& d) { return readDvar(d) != 0.0f; }
// Truncates toward zero, so a float dvar of 2.9 reads as 2. Small integer and enum values pass
// through the float unchanged.
int32_t readInt(BlockDvar& d) { return static_cast<int32_t>(readDvar(d)); }

// The count comes from the table's own size, not from the destination: out must have room for N
// floats, and position i in the table is position i in the block.
template <size_t N>
void readBlock(BlockDvar (&table)[N], float* out) {
  for (size_t i = 0; i < N; ++i) out[i] = readDvar(table[i]);
}

#define BD(name, fallback) BlockDvar{DvarKeptLookup{name}, 0, fallback}
#define BDC(name, component, fallback) BlockDvar{DvarKeptLookup{name}, component, fallback}

// ---- dvars read one at a time ------------------------------------------------

BlockDvar d_depthPrepass = BD("r_depthPrepass", 0);
BlockDvar d_balanceLists = BD("r_balanceLightmapOpaqueLists", 0);
BlockDvar d_floatZCopy = BD("r_floatZCopy", 0);
BlockDvar d_aoUseTweaks = BD("r_aoUseTweaks", 0);
BlockDvar d_aoDiminish = BD("r_aoDiminish", 0);
BlockDvar d_useShadowGeomOpt = BD("r_useShadowGeomOpt", 0);
BlockDvar d_ssaaSamples = BD("r_ssaaSamples", 1);
BlockDvar d_colorScaleUseTweaks = BD("r_colorScaleUseTweaks", 0);
BlockDvar d_diffuseColorScale = BD("r_diffuseColorScale", 1);
BlockDvar d_specularColorScale = BD("r_specularColorScale", 1);
BlockDvar d_combinePostOpaqueFx = BD("r_combinePostOpaqueFx", 0);
BlockDvar d_mbFastPreset = BD("r_mbFastPreset", 0);
BlockDvar d_mbLimit = BD("r_mbLimit", 2);
BlockDvar d_mbEnable = BD("r_mbEnable", 0);
BlockDvar d_postAA = BD("r_postAA", 0);
BlockDvar d_velocityPrepass = BD("r_velocityPrepass", 0);
BlockDvar d_mbStaticVelocity = BD("r_mbDebugStaticVelocityScalar", 0);
BlockDvar d_mbVelocityScalar = BD("r_mbVelocityScalar", 1);
BlockDvar d_mbRotationInfluence = BD("r_mbCameraRotationInfluence", 1);
BlockDvar d_mbTranslationInfluence = BD("r_mbCameraTranslationInfluence", 1);
BlockDvar d_ssrPositionCorrection = BD("r_ssrPositionCorrection", 0);
BlockDvar d_multiGPU = BD("r_multiGPU", 0);
BlockDvar d_cacheSpotShadows = BD("sm_cacheSpotShadows", 0);
BlockDvar d_cacheSunShadow = BD("sm_cacheSunShadow", 0);
BlockDvar d_sunBoundsOverride = BD("sm_sunShadowBoundsOverride", 0);
BlockDvar d_fxaaSubpixel = BD("r_fxaaSubpixel", 0);
// Vector dvars take one entry per component, each with its own lookup of the same name.
BlockDvar d_smaaThreshold[2] = {BDC("r_smaaThreshold", 0, 0), BDC("r_smaaThreshold", 1, 0)};
BlockDvar d_smaaFilmic[2] = {BDC("r_smaaFilmicStrength", 0, 0), BDC("r_smaaFilmicStrength", 1, 0)};

// ---- sun shadows -------------------------------------------------------------

BlockDvar d_shadowUseTweaks = BD("sm_shadowUseTweaks", 0);
// The order must match the array R_SetupSunShadowParams builds from the view description. That
// function reads the block by position: 2 is the spot shadow quality, 3 the scale, 5 the near
// sample size and 6 the sun filter radius.
BlockDvar d_sunBlock[8] = {BD("sm_sunEnable", 1),          BD("sm_spotLimit", 4),
                           BD("sm_qualitySpotShadow", 1),  BD("sm_sunShadowScale", 1),
                           BD("sm_usedSunCascadeCount", 2), BD("sm_sunSampleSizeNear", 0.25f),
                           BD("sm_sunFilterRadius", 4),    BD("sm_spotFilterRadius", 4)};
BlockDvar d_sunScaleLocked = BD("sm_sunShadowScaleLocked", 0);

// ---- the tables of the blocks ------------------------------------------------

BlockDvar d_vlsUseTweaks = BD("r_volumeLightScatterUseTweaks", 0);
// Same order as the view description's volumeLightScatter array, since either one fills the same
// destination.
BlockDvar d_vls[11] = {BD("r_volumeLightScatter", 0),
                       BDC("r_volumeLightScatterColor", 0, 1),
                       BDC("r_volumeLightScatterColor", 1, 1),
                       BDC("r_volumeLightScatterColor", 2, 1),
                       BD("r_volumeLightScatterLinearAtten", 0),
                       BD("r_volumeLightScatterQuadraticAtten", 0),
                       BD("r_volumeLightScatterAngularAtten", 0),
                       BD("r_volumeLightScatterDepthAttenNear", 0),
                       BD("r_volumeLightScatterDepthAttenFar", 0),
                       BD("r_volumeLightScatterBackgroundDistance", 0),
                       BD("r_volumeLightScatterEv", 0)};

BlockDvar d_tonemapUseTweaks = BD("r_tonemapUseTweaks", 0);
// Position matters beyond the copy: setupTonemapCurve reads 0 as the mode, 6 and 7 as the exposure
// pair and 9 to 13 as the filmic curve's inputs, while R_SetupViewInfo may zero entry 8.
BlockDvar d_tonemap[22] = {
    BD("r_tonemap", 0),           BD("r_tonemapAuto", 0),
    BD("r_tonemapBlend", 0),      BD("r_tonemapLockAutoExposureAdjust", 0),
    BD("r_tonemapAutoExposureAdjust", 0), BD("r_tonemapMaxExposure", 0),
    BD("r_tonemapExposure", 0),   BD("r_tonemapExposureAdjust", 0),
    BD("r_tonemapAdaptSpeed", 0), BD("r_tonemapBlack", 0),
    BD("r_tonemapWhite", 0),      BD("r_tonemapCrossover", 0),
    BD("r_tonemapShoulder", 0),   BD("r_tonemapToe", 0),
    BD("r_tonemapDarkEv", 0),     BD("r_tonemapMidEv", 0),
    BD("r_tonemapLightEv", 0),    BD("r_tonemapDarkExposureAdjust", 0),
    BD("r_tonemapMidExposureAdjust", 0), BD("r_tonemapLightExposureAdjust", 0),
    BD("r_tonemapMinExposureAdjust", 0), BD("r_tonemapMaxExposureAdjust", 0)};
constexpr int32_t TONEMAP_MODE = 0;
constexpr int32_t TONEMAP_ADAPT_SPEED = 8;
BlockDvar d_tonemapGamma = BD("r_tonemapGamma", 2.2f);
BlockDvar d_tonemapHighlightRange = BD("r_tonemapHighlightRange", 0);
BlockDvar d_tonemapUseCS = BD("r_tonemapUseCS", 0);

BlockDvar d_veilUseTweaks = BD("r_veilUseTweaks", 0);
BlockDvar d_veil = BD("r_veil", 0);
BlockDvar d_veilStrength = BD("r_veilStrength", 0);
BlockDvar d_veilBackground = BD("r_veilBackgroundStrength", 1);
BlockDvar d_postfxEnable = BD("r_postfx_enable", 1);

BlockDvar d_darkBlur = BD("r_darkBlur", 0);
BlockDvar d_darkBlurRadius = BD("r_darkBlurRadius", 0);
BlockDvar d_darkBlurPower = BD("r_darkBlurPower", 0);
BlockDvar d_darkColor = BD("r_darkColor", 0);
BlockDvar d_darkColorPower = BD("r_darkColorPower", 0);

BlockDvar d_filmUseTweaks = BD("r_filmUseTweaks", 0);
// setupFilm depends on these positions: 0 switches the block, 1 to 5 are scalars, and the dark,
// medium and light tints start at 6, 9 and 12.
BlockDvar d_film[15] = {BD("r_filmTweakEnable", 0),        BD("r_filmTweakBrightness", 0),
                        BD("r_filmTweakContrast", 1),      BD("r_filmTweakDesaturation", 0),
                        BD("r_filmTweakDesaturationDark", 0), BD("r_filmTweakInvert", 0),
                        BDC("r_filmTweakDarkTint", 0, 1),  BDC("r_filmTweakDarkTint", 1, 1),
                        BDC("r_filmTweakDarkTint", 2, 1),  BDC("r_filmTweakMediumTint", 0, 1),
                        BDC("r_filmTweakMediumTint", 1, 1), BDC("r_filmTweakMediumTint", 2, 1),
                        BDC("r_filmTweakLightTint", 0, 1), BDC("r_filmTweakLightTint", 1, 1),
                        BDC("r_filmTweakLightTint", 2, 1)};
BlockDvar d_desaturation = BD("r_desaturation", 0);
BlockDvar d_contrast = BD("r_contrast", 1);
BlockDvar d_brightness = BD("r_brightness", 0);
BlockDvar d_filmAltShader = BD("r_filmAltShader", 0);
BlockDvar d_blackLevel = BD("r_blacklevel", 0);
BlockDvar d_colorGradingEnable = BD("r_colorGradingEnable", 0);

BlockDvar d_dofTweak = BD("r_dof_tweak", 0);
BlockDvar d_dofEnable = BD("r_dof_enable", 1);
BlockDvar d_dofLimit = BD("r_dof_limit", 2);
BlockDvar d_dofBokehPreset = BD("r_dof_physical_bokehPreset", 0);
// Same order as the view description's depthOfField array. R_SetupViewInfo picks entries 0 to 7,
// 15 and 16 out by position for its depth-of-field test.
BlockDvar d_dof[20] = {BD("r_dof_viewModelStart", 0),
                       BD("r_dof_viewModelEnd", 0),
                       BD("r_dof_nearStart", 0),
                       BD("r_dof_nearEnd", 0),
                       BD("r_dof_farStart", 0),
                       BD("r_dof_farEnd", 0),
                       BD("r_dof_nearBlur", 0),
                       BD("r_dof_farBlur", 0),
                       BD("r_dof_physical_enable", 0),
                       BD("r_dof_physical_bokehEnable", 0),
                       BD("r_dof_physical_bokehRotation", 0),
                       BD("r_dof_physical_bokehSharpness", 0),
                       BD("r_dof_physical_filmDiagonal", 0),
                       BD("r_dof_physical_minFocusDistance", 0),
                       BD("r_dof_physical_maxCocDiameter", 0),
                       BD("r_dof_physical_fstop", 0),
                       BD("r_dof_physical_focusDistance", 0),
                       BD("", 1.0f),  // the constant 1.0 of the block
                       BD("r_dof_physical_viewModelFstop", 0),
                       BD("r_dof_physical_viewModelFocusDistance", 0)};

BlockDvar d_rimUseTweaks = BD("r_rimLightUseTweaks", 0);
// setupRimLight reads this by position: power, two intensities, heading and pitch in degrees,
// colour at 5 to 7, bias at 8, then the falloff.
BlockDvar d_rim[12] = {BD("r_rimLightPower", 1),
                       BD("r_rimLightDiffuseIntensity", 0),
                       BD("r_rimLightSpecIntensity", 0),
                       BD("r_rimLight0Heading", 0),
                       BD("r_rimLight0Pitch", 0),
                       BDC("r_rimLight0Color", 0, 1),
                       BDC("r_rimLight0Color", 1, 1),
                       BDC("r_rimLight0Color", 2, 1),
                       BD("r_rimLightBias", 0),
                       BD("r_rimLightFalloffMinDistance", 0),
                       BD("r_rimLightFalloffMaxDistance", 0),
                       BD("r_rimLightFalloffMinIntensity", 0)};

BlockDvar d_heroLighting = BD("r_heroLighting", 0);
BlockDvar d_primaryLightUseTweaks = BD("r_primaryLightUseTweaks", 0);
// Diffuse strength, specular strength, then three ambient components: the order
// GfxLightingBlockSetup is filled in. The view-model table follows the same layout.
BlockDvar d_hero[5] = {BD("r_primaryLightTweakDiffuseStrength", 1), BD("r_primaryLightTweakSpecularStrength", 1),
                       BDC("r_charLightAmbient", 0, 0), BDC("r_charLightAmbient", 1, 0),
                       BDC("r_charLightAmbient", 2, 0)};
BlockDvar d_viewModelUseTweaks = BD("r_viewModelPrimaryLightUseTweaks", 0);
BlockDvar d_viewModel[5] = {BD("r_viewModelPrimaryLightTweakDiffuseStrength", 1),
                            BD("r_viewModelPrimaryLightTweakSpecularStrength", 1),
                            BDC("r_viewModelLightAmbient", 0, 0), BDC("r_viewModelLightAmbient", 1, 0),
                            BDC("r_viewModelLightAmbient", 2, 0)};

BlockDvar d_hudOutlinePostMode = BD("r_hudOutlinePostMode", 0);
BlockDvar d_hudOutlineEnable = BD("r_hudOutlineEnable", 0);
// Indexed by the position setupHudOutline derives from the outline mode, not by the mode number
// itself.
BlockDvar d_hudOutlineWhen[4] = {BD("r_hudOutlineWhen", 0), BD("r_hudOutlineHaloWhen", 0),
                                 BD("r_hudOutlineCurvyWhen", 0), BD("r_hudOutlineCloakWhen", 0)};
BlockDvar d_hudOutline[14] = {BD("r_hudOutlineWidth", 0),           BD("r_hudOutlineAlpha0", 0),
                              BD("r_hudOutlineAlpha1", 0),          BD("r_hudOutlineHaloBlurRadius", 0),
                              BD("r_hudOutlineHaloLumScale", 0),    BD("r_hudOutlineHaloDarkenScale", 0),
                              BD("r_hudOutlineCurvyBlurRadius", 0), BD("r_hudOutlineCurvyWidth", 0),
                              BD("r_hudOutlineCurvyDepth", 0),      BD("r_hudOutlineCurvyLumScale", 0),
                              BD("r_hudOutlineCurvyDarkenScale", 0), BD("r_hudOutlineCloakBlurRadius", 0),
                              BD("r_hudOutlineCloakLumScale", 0),   BD("r_hudOutlineCloakDarkenScale", 0)};

BlockDvar d_tessellation = BD("r_tessellation", 0);
BlockDvar d_tessFactor = BD("r_tessellationFactor", 1);
BlockDvar d_tessLodBias = BD("r_tessellationLodBias", 0);
BlockDvar d_tessHeightScale = BD("r_tessellationHeightScale", 1);
BlockDvar d_tessHeightAuto = BD("r_tessellationHeightAuto", 0);
BlockDvar d_tessHybrid = BD("r_tessellationHybrid", 0);
BlockDvar d_subdomainLimit = BD("r_subdomainLimit", 0);
BlockDvar d_tessCutoffDistance = BD("r_tessellationCutoffDistance", 0);
BlockDvar d_tessCutoffFalloff = BD("r_tessellationCutoffFalloff", 0);
BlockDvar d_tessEyeScale = BD("r_tessellationEyeScale", 1);

BlockDvar d_emblemBrightness = BD("r_emblemBrightnessScale", 1);
BlockDvar d_thermal[3] = {BD("r_thermalColorOffset", 0), BD("r_thermalColorScale", 1), BD("r_thermalDetailScale", 1)};
BlockDvar d_thermalFadeColor[4] = {BDC("r_thermalFadeColor", 0, 0), BDC("r_thermalFadeColor", 1, 0),
                                   BDC("r_thermalFadeColor", 2, 0), BDC("r_thermalFadeColor", 3, 0)};
BlockDvar d_thermalFadeMin = BD("r_thermalFadeMin", 0);
BlockDvar d_thermalFadeMax = BD("r_thermalFadeMax", 0);
BlockDvar d_thermalFadeControl = BD("r_thermalFadeControl", 0);
BlockDvar d_eye[3] = {BD("r_eyeWetness", 0), BD("r_eyePupil", 0), BD("r_eyeRedness", 0)};
BlockDvar d_mpRimColor[3] = {BDC("r_mpRimColor", 0, 0), BDC("r_mpRimColor", 1, 0), BDC("r_mpRimColor", 2, 0)};
BlockDvar d_mpRimStrength = BD("r_mpRimStrength", 0);
BlockDvar d_mpRimTint[3] = {BDC("r_mpRimDiffuseTint", 0, 0), BDC("r_mpRimDiffuseTint", 1, 0),
                            BDC("r_mpRimDiffuseTint", 2, 0)};
BlockDvar d_gunSightEntityScale = BD("r_gunSightColorEntityScale", 1);
BlockDvar d_gunSightNoneScale = BD("r_gunSightColorNoneScale", 1);

#undef BD
#undef BDC

// ---- frame alternation -------------------------------------------------------

float defaultMedianFps() { return 60.0f; }
float defaultJitterMs() { return 0.0f; }
// These defaults pass the stability test (60 is at least 31, 0 is at most 3), so without another
// source the first decision comes out stable.
constexpr RFrameRateStats DEFAULT_STATS{defaultMedianFps, defaultJitterMs};
// Holds a pointer and not a copy, so an installed source has to stay alive for as long as it is
// set.
std::atomic<const RFrameRateStats*> g_stats{&DEFAULT_STATS};

// The last stable decision and when it changed; the alternation is read
// on the main thread only.
struct Alternation {
  // False until the first measurement, which is accepted at once without the hold time.
  bool decided = false;
  bool stable = false;
  // Time of the last accepted decision in microseconds; the hold is counted from here.
  uint64_t changedUs = 0;
};
Alternation g_alternation;
// Just over three seconds. A decision taken at 1,000,000 can be reversed at 4,000,001 at the
// earliest.
constexpr uint64_t ALTERNATION_HOLD_US = 3000001;

// The first size serves the usual layout, the second the one used while a spot shadow is in view.
int32_t g_sunMapSize[2] = {2048, 4096};

bool temporalMode(int32_t mode) { return mode >= 3 && mode <= 5; }

// ---- the derived values ------------------------------------------------------

void setupFilm(GfxFilmSetup& film, const GfxSceneDef* sceneDef, bool useTweaks) {
  // The adjustments below are made in place, so the setup keeps the adjusted values and not the
  // raw block.
  float* v = film.values;
  if (useTweaks)
    readBlock(d_film, v);
  else
    std::memcpy(v, sceneDef->post.film, sizeof(film.values));
  film.altShader = readBool(d_filmAltShader) ? 1 : 0;
  if (v[0] != 0.0f) {
    // Pulls both desaturation values by the global dvar. With a value of 0.5, r_desaturation 0
    // gives 0.25 and 1 gives 0.5 back; inputs of 0 and 1 are unchanged whatever the dvar says.
    for (int32_t i : {3, 4}) v[i] = ((1.0f - v[i]) * readDvar(d_desaturation) + v[i]) * v[i];
    v[2] *= readDvar(d_contrast);
    v[1] += readDvar(d_brightness);
  } else {
    // With film off, neutral values replace the block: contrast 1, white tints and no inversion.
    // The desaturation, contrast and brightness dvars then have no influence, but the black level
    // below still does.
    v[1] = 0.0f;
    v[2] = 1.0f;
    v[3] = v[4] = v[5] = 0.0f;
    for (int32_t i = 6; i < 15; ++i) v[i] = 1.0f;
  }
  // The colour grading matrix.
  const float b = readBool(d_colorGradingEnable) ? readDvar(d_blackLevel) : 0.0f;
  // Stretches the range above the black level back to full: a level of 0.1 gives 1 / 0.9, about
  // 1.11. The 0.01 floor caps the gain at 100 and keeps a level of 1 from dividing by zero.
  const float k = 1.0f / std::max(0.01f, 1.0f - b);
  // The floor keeps the reciprocal in the last matrix entry finite: a desaturation of 0 gives 4095
  // there.
  const float des = std::max(v[3], 1.0f / 4096.0f);
  const float brightness = v[1], contrast = v[2];
  float c = (film.altShader ? contrast : contrast * des) * k;
  // Contrast pivots around 0.5. With contrast 2, brightness 0 and no black level the offset is
  // -0.5, so a gain of 2 maps 0.5 onto itself.
  float o = brightness + 0.5f - contrast * 0.5f - k * b;
  // Inversion turns c * x + o into 1 + o - c * x. With c = 1 and o = 0 that is 1 - x. It has to
  // happen before the tints are multiplied in, because each of them uses c.
  if (v[5] != 0.0f) {
    c = -c;
    o += 1.0f;
  }
  const float* dark = v + 6;
  const float* medium = v + 9;
  const float* light = v + 12;
  float* g = film.grading;
  // Entries the chosen branch does not write must read as zero, such as 8 to 10 without the
  // alternate shader.
  std::memset(g, 0, sizeof(film.grading));
  for (int32_t i = 0; i < 3; ++i) {
    g[i] = c * dark[i];
    if (film.altShader) {
      // These are the linear and quadratic coefficients of a curve that starts at the dark tint
      // and ends at the light one, with the medium tint bending it: at one half it gives a quarter
      // dark, half medium and a quarter light. A medium halfway between the other two makes the
      // quadratic term vanish.
      g[4 + i] = 2.0f * c * (medium[i] - dark[i]);
      g[8 + i] = c * (dark[i] - 2.0f * medium[i] + light[i]);
    } else {
      // Without the alternate shader the tint runs straight from dark to light and the medium tint
      // is not used.
      g[4 + i] = c * (light[i] - dark[i]);
    }
  }
  if (film.altShader) {
    // Base and slope of the desaturation: the dark value at 0, and the sum of the two, which is
    // the general value, at 1.
    g[3] = v[4];
    g[7] = v[3] - v[4];
  }
  g[12] = g[13] = g[14] = o;
  // Undoes the desaturation factor in c: des * (1 + (1 / des - 1)) is 1. A desaturation of 0.25
  // gives 3 here.
  g[15] = 1.0f / des - 1.0f;
}

// Turns the twelve-value block, from either the tweaks or the scene, into shading terms. The view
// matrix must already be built, because the light direction is stored in view space.
void setupRimLight(GfxRimLightSetup& rim, const float* block, const GfxViewParms* parms) {
  const float p = std::max(block[0], 0.001f);
  rim.power = p;
  // The divisor is 8 pi, the usual normalisation of a Blinn-Phong lobe, so a higher power gives a
  // brighter highlight as it narrows. Power 8 gives about 0.64, and diffuse and specular are both
  // scaled by it.
  const float n = (p + 8.0f) / 25.132742f;
  for (int32_t i = 0; i < 3; ++i) {
    rim.diffuse[i] = block[5 + i] * n * block[1];
    rim.specular[i] = block[5 + i] * n * block[2];
  }
  const float h = block[3] * (3.14159265f / 180.0f);
  const float q = block[4] * (3.14159265f / 180.0f);
  // Heading 0 and pitch 0 point along +z, heading 90 along +x, and a positive pitch lowers y.
  const float dir[4] = {std::sin(h) * std::cos(q), -std::sin(q), std::cos(h) * std::cos(q), 1.0f};
  // The transpose of the view matrix takes the world direction into view space.
  for (int32_t row = 0; row < 4; ++row) {
    float sum = 0.0f;
    for (int32_t col = 0; col < 4; ++col) sum += parms->viewMatrix[col][row] * dir[col];
    rim.direction[row] = sum;
  }
  rim.bias = block[8];
  rim.falloffStart = block[9];
  // A maximum distance below the minimum gives a range of 0 instead of a negative one. With
  // distances 100 and 400 and a minimum intensity of 0.25, the start is 100, the range 300 and the
  // scale 0.75.
  rim.falloffRange = std::max(0.0f, block[10] - block[9]);
  rim.falloffScale = 1.0f - block[11];
  rim.minIntensity = block[11];
}

// Reads the mode, exposures, gamma, highlight range and compute switch from the same setup, so all
// of them must be filled in first.
void setupTonemapCurve(GfxTonemapSetup& t) {
  std::memset(t.curve, 0, sizeof(t.curve));
  const int32_t mode = static_cast<int32_t>(t.values[TONEMAP_MODE]);
  // With the compute path on, the curve stays zero except in mode 3, which goes on to the plain
  // constants at the end.
  if (t.useComputeShader != 0.0f && mode != 3) return;
  const float e1 = t.values[6], e2 = t.values[7];
  // A gamma of 0 gives an exponent of 1 instead of a division by zero.
  const float invGamma = t.gamma != 0.0f ? 1.0f / t.gamma : 1.0f;
  if (mode == 2) {
    const GfxTonemapValues values{t.values[9], t.values[10], t.values[11], t.values[12], t.values[13]};
    R_ComputeFilmicCurve(&values, e1, t.curve);
    // Written after the curve is computed, so that these two entries hold the inverse gamma and
    // the exposure whatever the call left in them.
    t.curve[8] = invGamma;
    t.curve[9] = e1;
    return;
  }
  // The third entry raises the exposure product by half the highlight range in powers of two: a
  // range of 2 doubles it and a range of 0 leaves it as it is.
  const float c[16] = {e1, e2, std::exp2(t.highlightRange * 0.5f) * e1 * e2, invGamma, 0, 0.5f, 0, 0,
                       1, 0, 0, 1, 1, 0, 0, 1};
  std::memcpy(t.curve, c, sizeof(c));
}

// Chooses among three sources for the block: tweak 1 takes the dvars, 0 takes the scene if depth
// of field is enabled and not limited to 0, and everything else clears it.
void setupDepthOfField(GfxDepthOfFieldSetup& dof, const GfxSceneDef* sceneDef) {
  const int32_t tweak = readInt(d_dofTweak);
  const int32_t limit = readInt(d_dofLimit);
  if (tweak == 1) {
    // The tweak path checks neither r_dof_enable nor r_dof_limit; the limit still caps the bokeh
    // preset below.
    readBlock(d_dof, dof.values);
  } else if (tweak == 0 && readBool(d_dofEnable) && limit != 0) {
    std::memcpy(dof.values, sceneDef->post.depthOfField, sizeof(dof.values));
  } else {
    std::memset(dof.values, 0, sizeof(dof.values));
  }
  int32_t preset = readInt(d_dofBokehPreset);
  // A limit of 1 allows presets up to 0, 2 up to 1 and 3 up to 2. Limits outside 1 to 3 do not cap
  // the preset.
  if (limit >= 1 && limit <= 3) preset = std::min(preset, limit - 1);
  dof.bokehPreset = preset;
}

void setupHudOutline(GfxHudOutlineSetup& h) {
  int32_t mode = readInt(d_hudOutlinePostMode);
  // Mode 1 is folded into mode 0, so the stored mode is never 1.
  if (mode == 1) mode = 0;
  h.mode = mode;
  // Modes 0, 2 and 3 map to the first three entries, and every other mode falls to the last one,
  // which keeps the index inside the table.
  const int32_t whenIndex = mode == 0 ? 0 : mode == 2 ? 1 : mode == 3 ? 2 : 3;
  h.when = readDvar(d_hudOutlineWhen[whenIndex]);
  h.enabled = readBool(d_hudOutlineEnable) ? 1 : 0;
  readBlock(d_hudOutline, h.values);
}

// Called from R_SetupViewInfo and again from R_SetViewShaderInputs; it reads nothing but dvars, so
// the later call simply refreshes the values.
void setupTessellation(GfxTessellationSetup& t) {
  t.factor = std::max(readDvar(d_tessFactor), 1e-5f);
  t.lodBias = readDvar(d_tessLodBias);
  t.heightScale = readDvar(d_tessHeightScale);
  // The factor is -1/256, so automatic mode also flips the sign: a height scale of 2 becomes
  // -0.0078125.
  if (readBool(d_tessHeightAuto)) t.heightScale *= -0.00390625f;
  t.hybrid = readDvar(d_tessHybrid);
  t.subdomainLimit = readDvar(d_subdomainLimit);
  if (readInt(d_tessellation) == 1) {
    const float falloff = readDvar(d_tessCutoffFalloff);
    // A cutoff of 1000 with a falloff of 200 gives a start of 800 and a scale of 0.005, so
    // (distance - start) * scale runs from 0 at 800 to 1 at 1000.
    t.cutoffStart = readDvar(d_tessCutoffDistance) - falloff;
    // A falloff of 0.001 or less gives a scale of 0, which avoids dividing by a vanishing or
    // negative width.
    t.cutoffScale = falloff > 0.001f ? 1.0f / falloff : 0.0f;
  } else {
    t.cutoffStart = 0.0f;
    t.cutoffScale = 0.0f;
  }
  t.eyeScale = readDvar(d_tessEyeScale);
}

// The near distance is reduced by 1/64 of itself, as for the emblem input in
// R_SetViewShaderInputs: a near plane of 4 gives 3.9375.
void viewToClipTerms(const GfxViewParms& p, float* out) {
  out[0] = p.zNear * 0.984375f;
  out[1] = p.tanHalfFovX;
  out[2] = p.tanHalfFovY;
  out[3] = 0.0f;
}

// Needs the anti-aliasing mode and both the current and previous view parameters in place, so
// R_SetupViewInfo calls it only after those steps.
void setupMotionBlur(GfxViewSetup& s, const GfxViewInfo* v) {
  // A bit set: 2 means the anti-aliasing mode wants velocities, and 1, added below, means motion
  // blur does. With both, the value is 3.
  s.velocityNeeded = temporalMode(s.antiAliasMode) ? 2 : 0;
  const int32_t limit = readInt(d_mbLimit);
  int32_t preset = readInt(d_mbFastPreset);
  // The limit caps the preset at one less than itself: 1 allows up to 0, 2 up to 1, 3 up to 2.
  // Lower presets, negative ones included, pass unchanged.
  if (limit == 1)
    preset = preset <= 0 ? preset : 0;
  else if (limit == 2)
    preset = std::min(preset, 1);
  else if (limit == 3)
    preset = std::min(preset, 2);
  s.motionBlurPreset = preset;
  // A limit of 0 turns motion blur off even when it is enabled, without touching the anti-aliasing
  // bit.
  if (limit != 0 && readInt(d_mbEnable) != 0) s.velocityNeeded |= 1;
  GfxMotionBlurSetup& mb = s.motionBlur;
  // Cleared before the early returns, so values from an earlier set-up cannot remain in a block
  // that is only partly filled.
  mb = GfxMotionBlurSetup{};
  if (!s.velocityNeeded) return;
  // The prepass can supply velocities only when it covers everything, which is setting 2.
  mb.velocityInPrepass = readBool(d_velocityPrepass) && readInt(d_depthPrepass) == 2 ? 1 : 0;
  // Without a previous view this is the current view's matrix, so the camera contributes no
  // motion.
  std::memcpy(mb.prevViewProjection, v->prevViewParms.viewProjectionMatrix, sizeof(mb.prevViewProjection));
  viewToClipTerms(v->viewParms, mb.eyeTerms[0]);
  viewToClipTerms(v->prevViewParms, mb.eyeTerms[1]);
  mb.staticVelocityScale = readDvar(d_mbStaticVelocity);
  // Anti-aliasing alone needs the matrices and the static scale above; the rest is for blur.
  if (!(s.velocityNeeded & 1)) return;
  mb.velocityScale = readDvar(d_mbVelocityScalar);
  mb.velocityLimit = 15.0f;
  const float rotation = readDvar(d_mbRotationInfluence);
  const float translation = readDvar(d_mbTranslationInfluence);
  // With both influences at exactly 1 the real previous camera is already the right one, so the
  // quaternion work is skipped and blendedCamera stays 0.
  if (rotation == 1.0f && translation == 1.0f) return;
  // A previous camera part of the way from this one: only that share of
  // the camera's own motion blurs.
  mb.blendedCamera = 1;
  float current[4], previous[4], blended[4];
  AxisToQuat(v->viewParms.axis, current);
  AxisToQuat(v->prevViewParms.axis, previous);
  QuatSlerp(current, previous, rotation, blended);
  UnitQuatToAxis(blended, mb.blendedAxis);
  // The share is measured from the current origin: if the previous camera was 8 units away, an
  // influence of 0.25 places the blended one 2 units away, and 0 leaves it at the current origin.
  for (int32_t i = 0; i < 3; ++i)
    mb.blendedOrigin[i] =
        v->viewParms.origin[i] + (v->prevViewParms.origin[i] - v->viewParms.origin[i]) * translation;
}

}  // namespace

// ---- the set-up --------------------------------------------------------------

void R_SetupSunShadowParams(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, bool sunShadowsActive,
                            const GfxViewParms*) {
  // Picks the shadow block from tweaks or scene, then derives the map layout from it.
  // spotShadowInView is an input here and must be settled before the call.
  GfxSunShadowSetup& sun = viewInfo->setup.sun;
  if (readBool(d_shadowUseTweaks)) {
    readBlock(d_sunBlock, sun.block);
  } else {
    const RefDefShadowTweaks& t = sceneDef->shadowTweaks;
    // Written in the order of d_sunBlock, because the code below indexes the block without knowing
    // its source.
    const float b[8] = {float(t.sunShadowsEnabled), float(t.spotShadowLimit), float(t.spotShadowQuality),
                        t.sunShadowScale,          float(t.sunCascadeCount), t.sunSampleSizeNear,
                        t.sunFilterRadius,         t.spotFilterRadius};
    std::memcpy(sun.block, b, sizeof(b));
  }
  viewInfo->sunShadowActive = sunShadowsActive ? 1 : 0;
  // Reduced to a switch: any quality other than 0 counts as 1.
  viewInfo->spotShadowQuality = sun.block[2] != 0.0f ? 1 : 0;
  viewInfo->setup.sunShadowsActive = viewInfo->sunShadowActive;
  int32_t s = g_sunMapSize[0];
  sun.partitions = 3;
  // Slots, partition count and map size belong together; the branch below replaces all of them at
  // once for the larger layout.
  sun.mapSlots[0] = 26;
  sun.mapSlots[1] = 28;
  // Done before the layout is chosen, so inactive sun shadows always get the three-partition
  // layout.
  if (!sunShadowsActive) viewInfo->setup.spotShadowInView = 0;
  float scale = readBool(d_sunScaleLocked) ? 1.0f : sun.block[3];
  scale = std::clamp(scale, 0.25f, 1.0f);
  if (viewInfo->setup.spotShadowInView) {
    // The scale is doubled along with the switch to the second map size, then capped: 0.4 becomes
    // 0.8, and everything from 0.5 up becomes 1.
    scale = std::min(scale * 2.0f, 1.0f);
    s = g_sunMapSize[1];
    sun.partitions = 4;
    sun.mapSlots[0] = 27;
    sun.mapSlots[1] = 29;
  }
  sun.scale = scale;
  sun.mapSize = s;
  // Rounds up to an even texel count: 2048 at a scale of 0.3 is 614.4, half of that rounds up to
  // 308, and the result is 616.
  sun.effectiveSize = 2 * static_cast<int32_t>(std::ceil(static_cast<float>(s) * scale * 0.5f));
  const float filter = sun.block[6];
  const float parts = static_cast<float>(sun.partitions);
  // The filter radius as a fraction of the whole partitioned axis. A radius of 4 with three
  // partitions of 2048 gives 4 / 6144, about 0.00065.
  const float texel = filter / (parts * static_cast<float>(s));
  sun.texel[0] = texel;
  sun.texel[1] = filter / static_cast<float>(s);
  // The last three entries are partition borders moved by the filter radius, so a filtered sample
  // stays within its own partition: with three partitions they lie just below 2/3, just above 1/3
  // and just below 1/3.
  sun.texel[2] = 2.0f / parts - texel;
  sun.texel[3] = 1.0f / parts + texel;
  sun.texel[4] = 1.0f / parts - texel;
  // Keeps the sample size in proportion to the map: with sizes 2048 and 4096, a value of 0.25
  // stays 0.25 on the first and becomes 0.125 on the second.
  sun.scaledNearSampleSize = static_cast<float>(g_sunMapSize[0]) * sun.block[5] / static_cast<float>(s);
}

void R_PrepareViewInfo(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                       const GfxViewParms* prevParms, bool sunShadowsActive) {
  R_ClearShadowedSpotLights();
  // Must be set before R_SetupViewInfo, which copies it into each of the draw technique slots.
  viewInfo->setup.defaultTechnique = R_VIEW_DEFAULT_TECHNIQUE;
  R_SetupViewInfo(viewInfo, sceneDef, frameParms, prevParms, sunShadowsActive);
}

void R_SetupViewInfo(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                     const GfxViewParms* prevParms, bool sunShadowsActive) {
  // The caller fills in viewIndex, viewFlags, frame and localClientNum beforehand. frameParms is
  // dereferenced unconditionally, while prevParms may be null.
  GfxViewSetup& s = viewInfo->setup;
  // 1. Ambient occlusion and the no-dynamic-lights byte.
  s.aoDiminish = readBool(d_aoUseTweaks) ? readDvar(d_aoDiminish) : sceneDef->post.aoDiminish;
  s.noDynamicLights = sceneDef->noDynamicLights;
  R_ComputeMdaoSettings(&s.mdao, sceneDef->ambientOcclusion);
  s.ambientOcclusion = sceneDef->ambientOcclusion;
  // The first view of a frame starts its occluder gathering.
  if (viewInfo->viewIndex == 0) {
    // Occluder records alternate between 0 and 1 with the frame record; a view without a frame
    // uses 0.
    const uint32_t record = viewInfo->frame ? viewInfo->frame->recordIndex & 1u : 0u;
    R_BeginMdaoFrame(record, *frameParms, s.mdao);
  }
  // 2. View flags, time block, view parameters.
  const int32_t depthPrepass = readInt(d_depthPrepass);  // None, Near, All
  const bool viewModelPrepass = (viewInfo->viewFlags & GFX_VIEW_VIEWMODEL_PREPASS) != 0;
  // Only these two flags survive from the caller. The others are rebuilt from the current
  // settings, so a stale one cannot carry over.
  uint8_t flags = viewInfo->viewFlags & (GFX_VIEW_VIEWMODEL_PREPASS | GFX_VIEW_LISTS_ON_WORKERS);
  if (depthPrepass == 0 && !viewModelPrepass) flags |= GFX_VIEW_NO_DEPTH_PREPASS;
  if (depthPrepass < 2) flags |= GFX_VIEW_NEAR_DEPTH_PREPASS;
  if (readBool(d_balanceLists)) flags |= GFX_VIEW_BALANCED_OPAQUE_LISTS;
  if (R_SssDebugMaterial()) flags |= GFX_VIEW_SSS_DEBUG;
  if (R_SssAvailable()) flags |= GFX_VIEW_SSS;
  if (readBool(d_floatZCopy)) flags |= GFX_VIEW_FLOAT_Z_COPY;
  viewInfo->viewFlags = flags;
  s.timeBlock[0] = sceneDef->time;
  // Milliseconds to seconds: 2500 becomes 2.5.
  s.timeBlock[1] = sceneDef->time * 0.001;
  for (int32_t i = 0; i < 6; ++i) s.timeBlock[2 + i] = sceneDef->timeValues[i];
  // Copied early because the viewport constants, motion blur and later steps read the parameters
  // from the view info.
  viewInfo->viewParms = *frameParms;
  // 3. The previous view (the current one when there is none).
  viewInfo->prevViewParms = prevParms ? *prevParms : *frameParms;
  // 4. Flags, the fixed technique slots, shadow geometry, the sun byte.
  s.sunShadowsActive = sunShadowsActive ? 1 : 0;
  s.sceneFlags[0] = sceneDef->sceneFlag;
  s.sceneFlags[1] = sceneDef->viewInfoFlag;
  for (int32_t& t : s.fixedTechniques) t = R_VIEW_FIXED_TECHNIQUE;
  // Needs a world with primary lights as well as the dvar.
  s.shadowGeometry = readBool(d_useShadowGeomOpt) && R_GetWorldPrimaryLightCount() != 0 ? 1 : 0;
  // A scene flag of 1 is dropped to 0 when no primary light was chosen as the sun; other values
  // pass through. The scene's lighting record must therefore be final before this point.
  s.sunSelection = sceneDef->sceneFlag == 1 && sceneDef->lighting.sunPrimaryLightIndex == 0 ? 0 : sceneDef->sceneFlag;
  // 5. Viewport and reflection constants.
  const VidConfig* vid = R_GetVidConfig();
  // Without a video configuration both sizes are 0, which the callee takes as a sign to skip the
  // rectangle constants.
  R_SetViewportConstants(viewInfo, sceneDef, vid ? vid->renderWidth : 0, vid ? vid->renderHeight : 0);
  // 6. Super-sampling and the scene's anti-aliasing block.
  s.ssaaSamples = readInt(d_ssaaSamples);
  // Set before the motion blur and frame alternation steps, both of which branch on it.
  s.antiAliasMode = sceneDef->antiAlias.mode;
  // 7. Motion blur.
  setupMotionBlur(s, viewInfo);
  // 8. Colour scales.
  if (readBool(d_colorScaleUseTweaks)) {
    s.colorScale[0] = readDvar(d_diffuseColorScale);
    s.colorScale[1] = readDvar(d_specularColorScale);
  } else {
    s.colorScale[0] = sceneDef->shadowTweaks.diffuseColorScale;
    s.colorScale[1] = sceneDef->shadowTweaks.specularColorScale;
  }
  // 9. Volume light scatter, tonemap, veil and dark blur.
  if (readBool(d_vlsUseTweaks))
    readBlock(d_vls, s.volumeLightScatter);
  else
    std::memcpy(s.volumeLightScatter, sceneDef->post.volumeLightScatter, sizeof(s.volumeLightScatter));
  if (readBool(d_tonemapUseTweaks)) {
    readBlock(d_tonemap, s.tonemap.values);
  } else {
    std::memcpy(s.tonemap.values, sceneDef->post.tonemap, sizeof(s.tonemap.values));
  }
  // Applied after the block is chosen, so a view that stops adaptation does so for tweaked values
  // too.
  if (sceneDef->tonemapAdaptation == 0) s.tonemap.values[TONEMAP_ADAPT_SPEED] = 0.0f;
  s.tonemap.gamma = readDvar(d_tonemapGamma);
  s.tonemap.highlightRange = readDvar(d_tonemapHighlightRange);
  s.tonemap.useComputeShader = readDvar(d_tonemapUseCS);
  const bool postfx = readBool(d_postfxEnable);
  if (readBool(d_veilUseTweaks)) {
    s.veil.strength = readDvar(d_veilStrength);
    s.veil.backgroundStrength = readDvar(d_veilBackground);
    // Strength 0 with a background strength of 1 has no visible share to add, so the veil is off
    // then even if requested.
    s.veil.on = readBool(d_veil) && postfx && (s.veil.strength > 0.0f || s.veil.backgroundStrength < 1.0f);
  } else {
    s.veil.strength = sceneDef->post.veilStrength;
    s.veil.backgroundStrength = sceneDef->post.veilBackgroundStrength;
    s.veil.on = sceneDef->post.veilOn && postfx && (s.veil.strength > 0.0f || s.veil.backgroundStrength < 1.0f);
  }
  s.darkBlur.radius = readDvar(d_darkBlurRadius);
  s.darkBlur.on = readBool(d_darkBlur) && s.darkBlur.radius > 0.0f;
  s.darkBlur.power = readDvar(d_darkBlurPower);
  s.darkBlur.color = readDvar(d_darkColor);
  s.darkBlur.colorPower = readDvar(d_darkColorPower);
  // 10. Light usage: the lighting value, the counts, and the frame's six
  // bit sets cleared.
  s.lightingValue[0] = sceneDef->sunFlareValue * 1000.0f;
  s.lightingValue[1] = 16.0f;
  s.lightingValue[2] = 0.0f;
  s.lightingValue[3] = 0.0f;
  s.primaryLightCount = sceneDef->primaryLightCount;
  R_ClearLightUsageBits();
  s.lightSetCount = 0;
  // 11. "r_combinePostOpaqueFx".
  s.combinePostOpaqueFx = readBool(d_combinePostOpaqueFx) ? 1 : 0;
  // 12. The inverse-projection terms.
  const Mat44& m = frameParms->projectionMatrix;
  // Note the order: the vertical reciprocal comes first, then the horizontal one. The last two
  // terms carry the off-centre shift of a sub-window or jitter: with m[0][0] = 2 and m[2][0] = 0.1
  // they give 0.5 and -0.05. Zero entries give 0 instead of dividing.
  s.inverseProjection[0] = m[1][1] != 0.0f ? 1.0f / m[1][1] : 0.0f;
  s.inverseProjection[1] = m[0][0] != 0.0f ? 1.0f / m[0][0] : 0.0f;
  s.inverseProjection[2] = m[0][0] != 0.0f ? -m[2][0] / m[0][0] : 0.0f;
  s.inverseProjection[3] = m[1][1] != 0.0f ? -m[2][1] / m[1][1] : 0.0f;
  // 13. Cached shadows: never across several GPUs, and the sun's only
  // while its bounds are not overridden.
  const bool multiGpu = readBool(d_multiGPU);
  s.cachedSpotShadows = !multiGpu && readBool(d_cacheSpotShadows) ? 1 : 0;
  s.cachedSunShadow = !multiGpu && !readBool(d_sunBoundsOverride) && readBool(d_cacheSunShadow) ? 1 : 0;
  // 14. Rim light and depth of field.
  float rim[12];
  if (readBool(d_rimUseTweaks))
    readBlock(d_rim, rim);
  else
    std::memcpy(rim, sceneDef->post.rimLight, sizeof(rim));
  setupRimLight(s.rimLight, rim, frameParms);
  setupDepthOfField(s.dof, sceneDef);
  const float* dv = s.dof.values;
  // The last two arguments are out of table order on purpose of the structure they fill: entry 16,
  // the focus distance, goes before entry 15, the f-stop.
  const GfxDepthOfField dof{dv[0], dv[1], dv[2], dv[3], dv[4], dv[5], dv[6], dv[7], dv[16], dv[15]};
  s.dof.depthHackActive = R_DofNeeded(&dof) && sceneDef->viewInfoFlag != 0 ? 1 : 0;
  // 15. Film, colour grading and the tonemap curve.
  setupFilm(s.film, sceneDef, readBool(d_filmUseTweaks));
  // Runs only now because it needs the tonemap values, gamma, highlight range and compute switch
  // stored in step 9.
  setupTonemapCurve(s.tonemap);
  // The colour table the final composite grades through.
  s.colorLut = sceneDef->colorLut;
  // 16. Hero and view-model lighting.
  if (!readBool(d_heroLighting)) {
    // With hero lighting off, both the tweaks and the scene's values are ignored in favour of unit
    // strengths and no ambient.
    s.heroLighting = GfxLightingBlockSetup{1.0f, 1.0f, {0, 0, 0}};
  } else {
    float v[5];
    if (readBool(d_primaryLightUseTweaks))
      readBlock(d_hero, v);
    else
      std::memcpy(v, sceneDef->post.heroLighting, sizeof(v));
    s.heroLighting = GfxLightingBlockSetup{v[0], v[1], {v[2], v[3], v[4]}};
  }
  {
    float v[5];
    if (readBool(d_viewModelUseTweaks))
      readBlock(d_viewModel, v);
    else
      std::memcpy(v, sceneDef->post.viewModelLighting, sizeof(v));
    s.viewModelLighting = GfxLightingBlockSetup{v[0], v[1], {v[2], v[3], v[4]}};
  }
  // 18. The seven pass technique slots; the fourth is 4 or 5 by the
  // backend's three tests (none hold without a backend that asks).
  for (int32_t& t : s.drawTechniques) t = s.defaultTechnique;
  // 19. HUD outline and the backend's post effects.
  setupHudOutline(s.hudOutline);
  R_SetupPostEffects(viewInfo, sceneDef);
  // 20. Frame alternation.
  R_SetupFrameAlternation(&s.alternation, R_GetFrameCount(), s.antiAliasMode, Sys_Microseconds());
  setupTessellation(s.tessellation);
  // 21. Two cleared words and six constants of 1.0.
  for (int32_t i = 0; i < 8; ++i) s.trailingConstants[i] = i < 2 ? 0.0f : 1.0f;
  // 22. The view's fog constants, and with them and the AO values the
  // target its opaque scene is drawn into.
  R_PrepareViewFogConstants(viewInfo);
  s.firstSceneTarget = R_ViewFirstSceneTarget(viewInfo);
  // The shell shock's screen effects join the view as it is set up.
  const RClientGameHooks hooks = R_GetClientGameHooks();
  // The hook is optional, and it runs last so that it sees a view whose set-up is complete.
  if (hooks.shellShockScreenStep) hooks.shellShockScreenStep(viewInfo->localClientNum);
}

// Decides whether per-frame alternation may be used. Modes 3 and 5 always alternate; otherwise it
// depends on a steady frame rate, with a hold so the answer does not flicker.
void R_SetupFrameAlternation(GfxFrameAlternation* out, uint32_t frameCounter, int32_t antiAliasMode, uint64_t nowUs) {
  out->frameCount = static_cast<float>(frameCounter);
  // Taken from the integer counter, because the float copy above is exact only up to 2^24.
  out->parity = static_cast<float>(frameCounter & 1);
  // Returns before the shared state is touched, so time spent in these modes neither decides nor
  // resets the hold.
  if (antiAliasMode == 3 || antiAliasMode == 5) {
    out->parityWhenStable = out->parity;
    out->applied = 0.0f;
    return;
  }
  // Loaded once so that both figures come from the same source even if another is installed
  // meanwhile. The acquire pairs with the release in R_SetFrameRateStatsSource.
  const RFrameRateStats* stats = g_stats.load(std::memory_order_acquire);
  const bool stable = stats->medianFps() >= 31.0f && stats->jitterMs() <= 3.0f;
  Alternation& a = g_alternation;
  if (!a.decided) {
    a.decided = true;
    a.stable = stable;
    a.changedUs = nowUs;
  } else if (stable != a.stable && nowUs - a.changedUs >= ALTERNATION_HOLD_US) {
    // The hold counts from the last change and not from when the new condition began. After a long
    // steady stretch a single unsteady reading switches at once, and switching back then takes at
    // least the hold time.
    a.stable = stable;
    a.changedUs = nowUs;
  }
  out->parityWhenStable = a.stable ? out->parity : 0.0f;
  out->applied = 1.0f;
}

// Reads both view parameter sets from the view info, so they must be copied there first. The
// rectangles are in render pixels and come out as fractions of the render target.
void R_SetViewportConstants(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, int32_t renderWidth,
                            int32_t renderHeight) {
  GfxViewSetup& s = viewInfo->setup;
  const float factor = readDvar(d_ssrPositionCorrection);
  // The camera's movement since the previous view, scaled by the dvar; it is zero when the
  // previous view is a copy of the current one.
  for (int32_t i = 0; i < 3; ++i)
    s.ssrCorrection[i] = (viewInfo->viewParms.origin[i] - viewInfo->prevViewParms.origin[i]) * factor;
  s.ssrCorrection[3] = factor;
  const uint32_t mips = R_GetRenderTargetMipCount();
  // The index of the last mip level: 11 levels give 10, and 0 or 1 level gives 0.
  s.mipLevelScale = mips > 1 ? static_cast<float>(mips - 1) : 0.0f;
  // The correction and mip scale above are already stored; the rectangle constants keep their
  // previous contents.
  if (renderWidth <= 0 || renderHeight <= 0) return;  // no render target yet
  const float W = static_cast<float>(renderWidth), H = static_cast<float>(renderHeight);
  const int16_t* vp = sceneDef->viewport;
  // Scale and offset from clip space to texture space. A viewport 960 wide at x = 960 on a 1920
  // target gives 0.25 and 0.75, so clip -1 lands on 0.5 and +1 on 1.0. The vertical scale is
  // negative because clip y points up and texture y down.
  s.viewportToTexture[0] = 0.5f * vp[2] / W;
  s.viewportToTexture[1] = -0.5f * vp[3] / H;
  s.viewportToTexture[2] = vp[0] / W + 0.5f * vp[2] / W;
  s.viewportToTexture[3] = vp[1] / H + 0.5f * vp[3] / H;
  const int16_t* alt = sceneDef->altViewport;
  // Moved in by half a pixel to the centres of the outermost pixels, so filtering at the edge does
  // not reach outside the rectangle.
  s.altTextureRect[0] = (alt[0] + 0.5f) / W;
  s.altTextureRect[1] = (alt[1] + 0.5f) / H;
  s.altTextureRect[2] = (alt[0] + alt[2] - 0.5f) / W;
  s.altTextureRect[3] = (alt[1] + alt[3] - 0.5f) / H;
  // From the viewport's texture mapping to the second rectangle (or the
  // alternate viewport while the second rectangle has no size).
  const int16_t* target = sceneDef->secondRect[2] > 0 && sceneDef->secondRect[3] > 0 ? sceneDef->secondRect : alt;
  // An empty viewport gives a scale of 1 instead of a division by zero.
  const float sx = vp[2] > 0 ? static_cast<float>(target[2]) / vp[2] : 1.0f;
  const float sy = vp[3] > 0 ? static_cast<float>(target[3]) / vp[3] : 1.0f;
  s.secondRectTransform[0] = sx;
  s.secondRectTransform[1] = sy;
  // The offset that makes the corners meet. With a viewport at x = 40, a scale of 0.5 and a target
  // at 100 it is 80 pixels: 40 * 0.5 + 80 = 100.
  s.secondRectTransform[2] = (target[0] - vp[0] * sx) / W;
  s.secondRectTransform[3] = -((target[1] - vp[1] * sy) / H);
}

// The next call that measures then takes its reading at once, without waiting for the hold.
void R_ResetFrameAlternation() { g_alternation = Alternation{}; }

void R_SetFrameRateStatsSource(const RFrameRateStats* source) {
  // A null source, or one lacking either function, restores the defaults, so the reader can call
  // both without checking.
  g_stats.store(source && source->medianFps && source->jitterMs ? source : &DEFAULT_STATS,
                std::memory_order_release);
}

// Sizes of 0 or less select the defaults, which keeps the divisions in R_SetupSunShadowParams
// valid.
void R_SetSunShadowMapSizes(int32_t first, int32_t second) {
  g_sunMapSize[0] = first > 0 ? first : 2048;
  g_sunMapSize[1] = second > 0 ? second : 4096;
}

void R_SetPostAASettings(RefDefAntiAlias* antiAlias, bool enabled) {
  if (!antiAlias) return;
  // Being disabled is expressed as mode 0, and the early return then leaves the remaining fields
  // as they were.
  antiAlias->mode = enabled ? readInt(d_postAA) : 0;
  if (antiAlias->mode == 0) return;
  antiAlias->fxaaSubpixel = readDvar(d_fxaaSubpixel);
  for (int32_t i = 0; i < 2; ++i) {
    antiAlias->smaaThreshold[i] = readDvar(d_smaaThreshold[i]);
    antiAlias->smaaFilmicStrength[i] = readDvar(d_smaaFilmic[i]);
  }
}

// Call it after the view parameters are in the view info, because the near plane is read from
// there. crosshairColor may be null; otherwise it points to four floats.
void R_SetViewShaderInputs(GfxViewInfo* viewInfo, const float* crosshairColor, bool crosshairOnEntity) {
  GfxViewShaderInputs& in = viewInfo->setup.shaderInputs;
  in = GfxViewShaderInputs{};
  const float zNear = viewInfo->viewParms.zNear;
  in.emblem[0] = zNear * 0.984375f;
  in.emblem[1] = readDvar(d_emblemBrightness);
  for (int32_t i = 0; i < 3; ++i) in.thermal[i] = readDvar(d_thermal[i]);
  for (int32_t i = 0; i < 4; ++i) in.thermalFadeColor[i] = readDvar(d_thermalFadeColor[i]);
  const float fmin = readDvar(d_thermalFadeMin), fmax = readDvar(d_thermalFadeMax);
  // Scale and offset of a linear fade: limits of 100 and 300 give 0.005 and -0.5, so 100 maps to 0
  // and 300 to 1.
  if (fmax > fmin) {
    in.thermalFade[0] = 1.0f / (fmax - fmin);
    in.thermalFade[1] = -fmin / (fmax - fmin);
  } else {
    // Equal or reversed limits fall back to a slope of 1 starting at the minimum, which avoids
    // dividing by zero.
    in.thermalFade[0] = 1.0f;
    in.thermalFade[1] = -fmin;
  }
  in.thermalFade[2] = readDvar(d_thermalFadeControl);
  for (int32_t i = 0; i < 3; ++i) {
    in.eye[i] = readDvar(d_eye[i]);
    in.rimColor[i] = readDvar(d_mpRimColor[i]);
    in.rimTint[i] = readDvar(d_mpRimTint[i]);
  }
  in.rimColor[3] = readDvar(d_mpRimStrength);
  static constexpr float WHITE[4] = {1, 1, 1, 1};
  const float* colour = crosshairColor ? crosshairColor : WHITE;
  const float scale = crosshairOnEntity ? readDvar(d_gunSightEntityScale) : readDvar(d_gunSightNoneScale);
  for (int32_t i = 0; i < 4; ++i) {
    in.gunSight[i] = colour[i] * scale;
    in.gunSightUnscaled[i] = colour[i];
    // The view info keeps its own copy of the scaled colour, fourth component included.
    viewInfo->gunSightColor[i] = in.gunSight[i];
  }
  // Replaces the fourth component the loop has just written with an on-entity flag, so it must
  // stay after the loop.
  in.gunSightUnscaled[3] = crosshairOnEntity ? 1.0f : 0.0f;
  setupTessellation(viewInfo->setup.tessellation);
}
