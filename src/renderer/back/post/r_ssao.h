// Screen-space ambient occlusion of a scene view: the per-view settings
// block rebuilt every frame from the variables and the scene's values, the
// choice between the material-pass SSAO (one resolution, or a five-level
// pyramid), the ambient-occlusion library and the compute-shader path, the
// material passes themselves (depth downsampling, calculation, depth-aware
// blur, pyramid upsampling, the model-AO merge) and the constants that the
// post-opaque composite reads; the 8 x 8 random-rotation texture.
//
// Every pass is a full-screen material pass on the render thread, inside a
// state scope of the caller (the batch's draw context). Each pass is also
// handed to an optional recorder, so that the sequence can be checked
// without shaders.
#pragma once

#include <cstdint>

struct GfxImage;
struct GfxSourceState;
struct GfxScenePassView;
struct GfxAoLibraryContext;
struct dvar;

// ---- the settings block ----

struct GfxSsaoSettings {
  float diminish;
  float strength;
  float power;
  uint8_t mode;  // 0 off, 1 low, 2 high, 3 library
  uint8_t method;
  uint8_t debug;
  uint8_t debugMip;
  uint8_t sampleCount;
  uint8_t downsample;
  uint8_t multiRes;
  float widthScale;
  float depthScale;
  float depthScaleViewModel;
  float gapFalloff;
  float gradientFalloff;
  float fadeDepth;
  float rejectDepth;
  float minPixelWidth;
  float blurSharpness;
  float blurStep;
  uint8_t hemiEnable;
  uint8_t hemiMaxDepthDownsample;
  uint8_t hemiCombineBeforeBlur;
  uint8_t hemiCombineWithMul;
  uint8_t hemiQualityLevel;
  uint8_t hemiHierarchyDepth;  // 1..4
  float hemiNoiseFilterTolerance;
  float hemiBlurTolerance;
  float hemiUpsampleTolerance;
  float hemiRejectionFalloff;
  float hemiDepthSquash;
  float hemiStrength;
  float hemiPower;
};

inline constexpr uint8_t R_SSAO_MODE_OFF = 0;
inline constexpr uint8_t R_SSAO_MODE_LOW = 1;
inline constexpr uint8_t R_SSAO_MODE_HIGH = 2;
inline constexpr uint8_t R_SSAO_MODE_LIBRARY = 3;
inline constexpr uint8_t R_SSAO_DEBUG_CALCULATED = 1;
inline constexpr uint8_t R_SSAO_DEBUG_BLURRED = 2;
inline constexpr uint8_t R_SSAO_SAMPLES_AUTO = 4;

// The scene's own AO values (the vision set's), used without tweaks.
struct GfxAoSceneValues {
  float ssaoStrength;
  float ssaoPower;
  float hemiAoStrength;
  float hemiAoPower;
  float hemiAoRejectionFalloff;
  float diminish;
};

// Power, blur step in pixels, blur sharpness, the two steps in texels,
// colour coefficients red, green, blue, strength.
struct GfxSsaoPassParams {
  float power;
  float blurStep;
  float blurSharpness;
  float stepX;
  float stepY;
  float colorCoeff[3];
  float strength;
};
static_assert(sizeof(GfxSsaoPassParams) == 36);

// What a view tells the AO passes beyond its settings.
struct GfxSsaoView {
  int32_t viewIndex;
  bool modelAo;              // the view's model-AO flag
  float projection[4][4];    // the view's projection matrix
  int16_t viewport[4];       // render pixels
};

// Fills the settings (the mode rule included). `targetsWithoutAo`: the
// render-target set was made without the AO targets.
void R_SetupSsaoSettings(GfxSsaoSettings* out, const GfxAoSceneValues& scene, bool targetsWithoutAo);
// The mode byte of view index 0..3's settings (0 for a bad index).
uint8_t R_GetSsaoMode(int32_t viewIndex);
// The settings block of view index 0..3 (null for a bad index).
GfxSsaoSettings* R_GetViewSsaoSettings(int32_t viewIndex);
// Clears the view settings blocks.
void R_ResetViewSsaoSettings();

// The calculation material of the settings (by its built-in name).
const char* R_SsaoCalcMaterialName(const GfxSsaoSettings& s);

// ---- the passes ----

void R_DrawSsao(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params);
void R_DrawSsaoMultiRes(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params);
void R_DrawSsaoSingleRes(const GfxSsaoSettings& s, const GfxSsaoView& view, GfxSsaoPassParams* params);
void R_SetSsaoApplyConstants(const GfxSsaoSettings& s, const GfxSsaoPassParams* params);
void R_DrawHbao(const GfxSsaoSettings& s, const GfxSsaoView& view);
void R_SetSsaoCalcConstants(GfxSourceState* source, const GfxSsaoSettings& s, uint32_t target);
void R_SetSsaoBlurConstants(GfxSourceState* source, const GfxSsaoPassParams* params);

// ---- the library path ----

// The library's input block as it is handed over.
struct GfxHbaoViewport {
  uint32_t left, top, width, height;
  float minDepth, maxDepth;
};
struct GfxHbaoInput {
  uint32_t depthKind;               // 0
  const float* projection;          // 4 x 4
  uint32_t projectionLayout;        // 0
  float metersToViewUnits;
  void* depthView;                  // shader view of the linear depth
  const GfxHbaoViewport* viewport;
  float subBlock[8];                // zero but for one 1.0
};
// The parameter block in the library's order (23 words; word 17 is left
// to the library and given 0).
struct GfxHbaoParams {
  uint32_t words[23];
};
struct GfxAoLibraryContext {
  virtual void slot0() = 0;
  virtual void slot1() = 0;
  virtual int32_t RenderAO(void* deviceContext, const GfxHbaoInput* input, const GfxHbaoParams* params,
                           void* renderTargetView, uint32_t renderMask) = 0;
};
// The library context the device code created (null: no library).
void R_SetAoLibraryContext(GfxAoLibraryContext* context);
GfxAoLibraryContext* R_GetAoLibraryContext();
// The parameter block for a strength.
void R_BuildHbaoParams(float viewStrength, GfxHbaoParams* out);

// ---- the random-rotation image ----

inline constexpr uint32_t R_RANDOM_ROTATION_EDGE = 8;
// The texels, (cos, sin) half-float pairs, rows of 8.
void R_BuildRandomRotations(uint16_t texels[R_RANDOM_ROTATION_EDGE * R_RANDOM_ROTATION_EDGE][2]);
void R_InitSsaoImages();
void R_ShutdownSsaoImages();
GfxImage* R_GetRandomRotationsImage();

// ---- the pass record ----

// What a pass drew: its material's name, the target bound, the code
// textures it read and the constants it set.
struct GfxAoPassRecord {
  const char* material;
  uint32_t target;
  const GfxImage* ssao;
  const GfxImage* floatZ;
  const GfxImage* feedback;
  const GfxImage* randomRotations;
  float powerStep[4];    // CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP
  float colorCoeff[4];   // CONST_SRC_CODE_SSAO_COLOR_COEFF
  float calc[4][4];      // FALLOFF_DEPTH_SCALE, UV_TO_ROT_SCALE_AND_FADE, SAMPLE_MAT_SCALE, DEPTH_OFFSET_REJECT
  float sourceSize[4];   // CONST_SRC_CODE_RENDER_SOURCE_SIZE
};
using GfxAoPassRecorder = void (*)(const GfxAoPassRecord& record);
void R_SetAoPassRecorder(GfxAoPassRecorder recorder);
// Records (when a recorder is set) and draws a full-screen pass of the
// built-in material of that name into the bound target.
void R_DrawAoMaterialPass(const char* material);
// The image of a render target (null when not made).
GfxImage* R_AoTargetImage(uint32_t target);
