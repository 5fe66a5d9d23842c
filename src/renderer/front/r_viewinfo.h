// The view's render record before the workers fill its lists: everything
// the backend needs of a view besides geometry. Most parameter blocks come
// either from the client game's view description or, while the block's
// "UseTweaks" switch is on, from the block's tweak dvars; the derived
// values (sun-shadow sizes, colour grading, rim light, the tessellation
// cut-off, the frame alternation) are computed here once per view.
#pragma once

#include <cstdint>

#include "renderer/device/r_mdao.h"
#include "renderer/front/r_view.h"

struct GfxViewInfo;
struct GfxSceneDef;
struct GfxViewParms;
struct RefDefAntiAlias;

inline constexpr int32_t R_VIEW_TIME_SLOTS = 15;
inline constexpr int32_t R_VIEW_DRAW_TECHNIQUE_SLOTS = 7;
inline constexpr int32_t R_VIEW_DEFAULT_TECHNIQUE = 4;
inline constexpr int32_t R_VIEW_FIXED_TECHNIQUE = 304;

// View flags set here beyond those of the frame (bits 0-3: r_scene.h).
inline constexpr uint8_t GFX_VIEW_BALANCED_OPAQUE_LISTS = 0x10;
inline constexpr uint8_t GFX_VIEW_SSS_DEBUG = 0x20;
inline constexpr uint8_t GFX_VIEW_SSS = 0x40;
inline constexpr uint8_t GFX_VIEW_FLOAT_Z_COPY = 0x80;

// The sun-shadow block and what is derived from it.
struct GfxSunShadowSetup {
  float block[8];  // enable, spot limit, spot quality, scale, cascades, near sample size, sun and spot filter radius
  float scale;     // the scale in use, 0.25 to 1
  int32_t mapSize;
  int32_t effectiveSize;  // 2 * ceil(mapSize * scale / 2)
  int32_t partitions;
  int32_t mapSlots[2];
  float texel[5];
  float scaledNearSampleSize;
};

struct GfxHudOutlineSetup {
  int32_t mode;  // 1 is drawn as 0
  float when;
  uint8_t enabled;
  float values[14];
};

struct GfxDepthOfFieldSetup {
  float values[20];
  int32_t bokehPreset;
  uint8_t depthHackActive;
};

struct GfxTessellationSetup {
  float factor, lodBias, heightScale, hybrid, subdomainLimit, cutoffStart, cutoffScale, eyeScale;
};

struct GfxFilmSetup {
  float values[15];  // on, brightness, contrast, desaturation, dark desaturation, invert, tints
  uint8_t altShader;
  float grading[16];  // three rows, the fourth terms, the offset row
};

struct GfxRimLightSetup {
  float power;
  float diffuse[3];
  float specular[3];
  float direction[4];  // view space
  float bias;
  float falloffStart, falloffRange, falloffScale, minIntensity;
};

struct GfxTonemapSetup {
  float values[22];
  float gamma, highlightRange, useComputeShader;
  float curve[16];
};

struct GfxVeilSetup {
  uint8_t on;
  float strength, backgroundStrength;
};

struct GfxDarkBlurSetup {
  uint8_t on;
  float radius, power, color, colorPower;
};

struct GfxLightingBlockSetup {
  float diffuse, specular, ambient[3];
};

struct GfxFrameAlternation {
  float frameCount;
  float parity;
  float parityWhenStable;
  float applied;
};

// Velocity and motion blur.
struct GfxMotionBlurSetup {
  uint8_t velocityInPrepass;
  uint8_t blendedCamera;  // the camera's own motion is scaled by the influences
  float prevViewProjection[4][4];
  float eyeTerms[2][4];   // current and previous: near plane at 0.984375, half sizes, offsets
  float staticVelocityScale;
  float velocityScale;
  float velocityLimit;
  float blendedOrigin[3];
  float blendedAxis[3][3];
};

// The per-view shader inputs.
struct GfxViewShaderInputs {
  float emblem[4];
  float thermal[4];
  float thermalFadeColor[4];
  float thermalFade[4];
  float eye[4];
  float rimColor[4];
  float rimTint[4];
  float gunSight[4];
  float gunSightUnscaled[4];  // with the entity flag last
};

// The groups of the view's render record this set-up fills.
struct GfxViewSetup {
  uint8_t noDynamicLights;
  uint8_t sunShadowsActive;
  uint8_t thermal;
  uint8_t thermalSecond;
  uint8_t sceneFlags[2];
  uint8_t shadowGeometry;
  uint8_t sunSelection;
  double timeBlock[R_VIEW_TIME_SLOTS];
  int32_t fixedTechniques[3];
  int32_t defaultTechnique;
  int32_t drawTechniques[R_VIEW_DRAW_TECHNIQUE_SLOTS];
  float inverseProjection[4];
  uint32_t primaryLightCount;
  uint32_t lightSetCount;
  float colorScale[2];  // diffuse, specular
  float aoDiminish;
  int32_t antiAliasMode;
  uint8_t combinePostOpaqueFx;
  uint8_t velocityNeeded;  // bit 0 motion blur, bit 1 a temporal anti-aliasing mode
  int32_t motionBlurPreset;
  GfxMotionBlurSetup motionBlur;
  int32_t ssaaSamples;
  GfxSunShadowSetup sun;
  float volumeLightScatter[11];
  GfxTonemapSetup tonemap;
  GfxVeilSetup veil;
  GfxDarkBlurSetup darkBlur;
  GfxFilmSetup film;
  RefDefColorLut colorLut;
  GfxDepthOfFieldSetup dof;
  GfxRimLightSetup rimLight;
  GfxLightingBlockSetup heroLighting;
  GfxLightingBlockSetup viewModelLighting;
  GfxHudOutlineSetup hudOutline;
  GfxTessellationSetup tessellation;
  GfxFrameAlternation alternation;
  GfxViewShaderInputs shaderInputs;
  uint8_t spotShadowInView;
  uint8_t altTechnique;  // the view draws its alternate post-opaque technique
  uint8_t cachedSpotShadows;
  uint8_t cachedSunShadow;
  // Fog: the view draws without it; the eighteen fog code constants as the
  // view's set-up left them (render thread: copied into its code input).
  uint8_t fogOff;
  uint8_t sunDirFog;  // the fog is drawn as sun-direction fog
  float fogConstants[18][4];
  // Viewport and reflection constants.
  float ssrCorrection[4];       // origin change times the factor, and the factor
  float viewportToTexture[4];   // scale x, y and offset x, y
  float altTextureRect[4];      // texel-centre rectangle of the alternate viewport
  float secondRectTransform[4]; // scale x, y and offset x, -y
  float mipLevelScale;
  float lightingValue[4];       // the lighting record's value times 1000, 16, 0, 0
  float trailingConstants[8];   // two cleared words and six of 1.0
  // The backend's colour-correction mode of the view (1: the final colours
  // go through the colour-blindness table).
  int32_t colorCorrectionMode;
  // The view's model ambient-occlusion parameters.
  MdaoSettings mdao;
  // The scene's ambient-occlusion values, for the backend's AO settings.
  RefDefAmbientOcclusion ambientOcclusion;
  // The render target the view's opaque scene is drawn into: the scene
  // ping-pong target when the post-opaque composite runs (it then writes
  // the scene target), else the scene target. Decided once the fog and AO
  // values are known, before the view's lists are queued.
  uint32_t firstSceneTarget;
};

// The per-view start: the scene's primary lights into the frame, the
// shadowed-spot count cleared, the default technique, then the set-up.
void R_PrepareViewInfo(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                       const GfxViewParms* prevParms, bool sunShadowsActive);
void R_SetupViewInfo(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                     const GfxViewParms* prevParms, bool sunShadowsActive);
void R_SetupSunShadowParams(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, bool sunShadowsActive,
                            const GfxViewParms* frameParms);
// The viewport and reflection constants from the render size (W, H).
void R_SetViewportConstants(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, int32_t renderWidth,
                            int32_t renderHeight);
// The client game's anti-aliasing block from the dvars (mode 0 when off).
void R_SetPostAASettings(RefDefAntiAlias* antiAlias, bool enabled);
// The per-view shader inputs (emblem, thermal, eye, rim colours, gun sight)
// and the tessellation block.
void R_SetViewShaderInputs(GfxViewInfo* viewInfo, const float* crosshairColor, bool crosshairOnEntity);

// The frame-rate statistics the frame alternation reads (until the client
// game publishes its own): frames per second by the median of the last 32
// frames and the mean absolute deviation of their times in milliseconds.
struct RFrameRateStats {
  float (*medianFps)();
  float (*jitterMs)();
};
void R_SetFrameRateStatsSource(const RFrameRateStats* source);
// Forgets the alternation's last decision (renderer start-up and tests).
void R_ResetFrameAlternation();
// The frame alternation of one view at time `nowUs` (exposed for tests).
void R_SetupFrameAlternation(GfxFrameAlternation* out, uint32_t frameCounter, int32_t antiAliasMode, uint64_t nowUs);

// The sizes of the backend's sun shadow maps (first and second map).
void R_SetSunShadowMapSizes(int32_t first, int32_t second);
