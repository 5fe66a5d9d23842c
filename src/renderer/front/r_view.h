// The renderer's records of one view: view parameters (matrices) and
// level-of-detail parameters, built from the client game's view description.
#pragma once

#include <cstdint>

#include "core/math/math_types.h"
#include "renderer/back/post/r_hudfx.h"

// The 3D UI panels' texture set-up a view carries: six groups of four.
inline constexpr int32_t R_UI3D_VIEW_PARMS = 24;

struct RLodSettings;  // r_public.h

struct GfxViewParms {
  Mat44 viewMatrix;        // rotation only (rows -left, up, forward as columns); drawing is eye-relative
  Mat44 projectionMatrix;  // infinite far plane, reversed depth, sub-window and jitter applied
  Mat44 viewProjectionMatrix;
  Mat44 inverseViewProjectionMatrix;  // clip space back to world space
  float origin[3];
  float axis[3][3];  // forward, left, up
  float subWindow[4];  // x0, y0, x1, y1 (fractions of the view)
  float tanHalfFovX;
  float tanHalfFovY;
  float zNear;
  float depthHackNear;  // always 0.1
  float viewExtra;      // the view description's last view float, carried through
  float jitterX;        // clip units
  float jitterY;
};

struct GfxLodParms {
  float origin[3];
  float lodScaleRigid;
  float lodBiasRigid;
  float lodScaleSkinned;
  float lodBiasSkinned;
  float ramp;
  float clampedRamp;
};

// The view sub-record of the client game's view description.
struct RefDefView {
  float tanHalfFovX;
  float tanHalfFovY;
  float origin[3];
  float axis[3][3];  // forward, left, up
  float zNear;       // 0 or less: "r_znear"
  float extra;       // carried into the view parameters
};
static_assert(sizeof(RefDefView) == 16 * 4);

// The shadow tweak block of the view description.
struct RefDefShadowTweaks {
  int32_t sunShadowsEnabled;
  int32_t spotShadowLimit;
  int32_t spotShadowQuality;
  float sunShadowScale;
  int32_t sunCascadeCount;
  float sunSampleSizeNear;
  float sunFilterRadius;
  float spotFilterRadius;
  float specularColorScale;
  float diffuseColorScale;
};

// Anti-aliasing modes of the view description.
enum RefDefAntiAliasMode : int32_t {
  REFDEF_AA_NONE = 0,
  REFDEF_AA_SMAA_T2X = 3,
  REFDEF_AA_FILMIC_SMAA_1X = 4,
  REFDEF_AA_FILMIC_SMAA_T2X = 5,
};

struct RefDefAntiAlias {
  int32_t mode;
  float fxaaSubpixel;
  float smaaThreshold[2];
  float smaaFilmicStrength[2];
};

// The post-effect and lighting blocks of the view description, each in the
// order its tweak dvars list the same values (the view-info set-up takes
// either these or the tweaks).
struct RefDefPostBlocks {
  float aoDiminish;
  uint8_t veilOn;
  float veilStrength;
  float veilBackgroundStrength;
  float volumeLightScatter[11];  // on, colour (3), five attenuations, background distance, EV
  float tonemap[22];
  float film[15];                // on, brightness, contrast, desaturation, dark desaturation, invert, tints (9)
  float depthOfField[20];
  float rimLight[12];            // power, diffuse, specular, heading, pitch, colour (3), bias, falloff (3)
  float heroLighting[5];         // diffuse, specular, ambient (3)
  float viewModelLighting[5];
};

// The view's colour grading: the colour table of the client game's active
// slot (the identity table when it has none), the image the blend toward it
// is kept in, the share of the remaining difference to cover this frame,
// and whether grading is in use at all (0 only for the identity table with
// no blend running).
struct GfxColorLutBlendImage {
  uint32_t width, height, depth;
  uint8_t* pixels;  // width x height x depth x 4 bytes
};
struct RefDefColorLut {
  const void* lut;  // a "clut" asset, or the renderer's identity table
  const GfxColorLutBlendImage* blendImage;
  float blendFraction;
  uint8_t inUse;
};

// The ambient-occlusion values a light set gives the view: screen-space AO
// (the reciprocal of the strength's depth range in place of its far depth),
// hemispheric AO and model AO (mdao 2 on, 0 off).
struct RefDefAmbientOcclusion {
  float ssaoStrength;
  float ssaoPower;
  float ssaoMinStrengthDepth;
  float ssaoDepthRangeInverse;
  float ssaoBlurRadius;
  float hemiAoStrength;
  float hemiAoPower;
  float hemiAoRejectionFalloff;
  int32_t mdao;
  float mdaoOccluderCullDistance;
  float mdaoOccluderFadeOutStartDistance;
  float mdaoCapsuleStrength;
  float mdaoVolumeStrength;
};

// The client game's description of one view, as far as the view set-up
// reads it. Viewports are in window pixels.
struct RefDef {
  int16_t x, y, width, height;
  uint32_t time;  // milliseconds
  int32_t tonemapAdaptation;  // 0 stops the exposure adaptation for this view
  RefDefView view;
  float timeValues[6];  // passed through to the view info's time block
  int32_t viewInfoValue;
  uint8_t viewInfoFlag;
  uint8_t noDynamicLights;
  float sceneBlur;  // greater than 0 turns the sample jitter off
  uint8_t sceneFlag;
  uint8_t waitForStaticWorld;
  RefDefShadowTweaks shadowTweaks;
  int32_t viewInfoValue2;
  int16_t secondRect[4];
  int16_t altViewport[4];
  uint8_t altViewportUsed;
  RefDefAntiAlias antiAlias;
  int32_t ragdollLocalClient;
  float sunIntensityOverride;  // used when greater than 0
  RefDefPostBlocks post;
  RefDefAmbientOcclusion ambientOcclusion;
  RefDefColorLut colorLut;
  HudFxState hudFx;        // the client HUD's effects, copied whole
  float ui3dParms[R_UI3D_VIEW_PARMS];  // the 3D UI panels' texture set-up, six groups of four
};

// The view's lighting record: which primary light is the sun (0: none).
struct GfxSceneLighting {
  uint8_t sunPrimaryLightIndex;
};

// The renderer's working copy of a view description, viewports in render
// pixels.
struct GfxSceneDef {
  uint32_t time;
  int32_t tonemapAdaptation;
  RefDefView view;
  float timeValues[6];
  int32_t viewInfoValue;
  uint8_t viewInfoFlag;
  uint8_t noDynamicLights;
  float sceneBlur;
  uint8_t sceneFlag;
  uint8_t waitForStaticWorld;
  RefDefShadowTweaks shadowTweaks;
  int32_t viewInfoValue2;
  RefDefAntiAlias antiAlias;
  int32_t ragdollLocalClient;
  float sunIntensityOverride;
  int16_t viewport[4];             // render pixels
  int16_t viewportUnconverted[4];  // window pixels
  int16_t altViewport[4];          // render pixels; the main viewport when the alternate is unused
  int16_t secondRect[4];           // render pixels
  uint32_t primaryLightCount;      // of the loaded world, 0 without one
  int32_t extraValue;              // R_RenderScene's extra value
  GfxSceneLighting lighting;
  float sunFlareValue;
  RefDefPostBlocks post;
  RefDefAmbientOcclusion ambientOcclusion;
  RefDefColorLut colorLut;
  HudFxState hudFx;
  float ui3dParms[R_UI3D_VIEW_PARMS];
};

// What the client frame leaves for the view info's time block.
struct GfxFrameTimeBlock {
  uint32_t timeMs;
  float timeSeconds;
  float values[6];
};

// (x, y, w, h) in window pixels to render pixels. The far corner is
// converted on its own so that adjacent rectangles stay seamless.
void R_ConvertRectToRenderPixels(const int16_t* rectIn, int32_t renderWidth, int32_t renderHeight,
                                 int32_t windowWidth, int32_t windowHeight, int16_t* rectOut);
void R_BuildViewParms(const RefDef* refdef, GfxViewParms* out);
void R_BuildSceneDef(const RefDef* refdef, uint32_t primaryLightCount, GfxSceneDef* out);
void R_SetLodParms(const RefDefView* view, GfxLodParms* out, float lodScale);
// Once per client frame, before the client game adds entities.
void R_SetClientFrameView(const RefDef* refdef, float lodScale);
const GfxLodParms* R_GetClientFrameLodParms();
// R_GetLodSettings (r_public.h) answers from the client-frame parameters;
// this replaces the answer until the next client frame or view-state clear.
void R_OverrideLodSettings(const RLodSettings& settings);
// The culling view frozen while "r_lockPvs" is on.
const GfxViewParms* R_GetLockedViewParms();
const GfxFrameTimeBlock* R_GetFrameTimeBlock();
// Chooses the view's sun from its lighting record, applies the overrides
// and publishes the sun direction in the frame; without a sun the frame's
// sun flags and direction are cleared and the client game forgets its sun.
void R_SetSunLight(int32_t localClientNum, GfxSceneDef* sceneDef, GfxSceneLighting* lighting);
// The frame's sun flags.
inline constexpr uint32_t GFX_SUN_DYNAMIC = 0x1;     // shadow maps on, a dynamic direction override
inline constexpr uint32_t GFX_SUN_OVERRIDDEN = 0x2;  // a dynamic direction override is set
// Applies "r_lightMap" to the world's lightmap slots when the wanted pair
// of override images changed.
void R_UpdateLightmapOverride();
// Writes the view description's tweak blocks (shadows and colour scales)
// from their dvars' registered defaults.
void R_ResetRefDefTweaks(RefDef* refdef);
// The remembered pair: image names, null where a lightmap keeps its own.
void R_GetLightmapOverride(const char** primary, const char** secondary);
// Forgets the locked view, the client-frame LOD, the time block and the
// lightmap override pair.
void R_ClearViewState();
