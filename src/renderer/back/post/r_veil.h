// Blurred copies of the scene built at the tone-map stage: the veil (a wide
// glare summed back up the scene mip chain with falloff weights, added by
// the tone-map pass from R_RENDERTARGET_VEIL_MIP2), the dark blur (a
// Gaussian of the scene into R_RENDERTARGET_SCENE_MIP1 the pass blends in)
// and the scene blur chain the interface samples behind blurred 2D
// elements. They write only scene and veil mip targets and code constants
// and keep no state between frames.
//
// Render thread only, with the GPU context lock held.
#pragma once

#include <cstdint>

struct GfxScenePassView;

inline constexpr uint32_t R_VEIL_LEVELS = 6;
inline constexpr uint32_t R_DARK_BLUR_DVAR_FLAGS = 0x44;

enum GfxVeilFilter : int32_t {
  R_VEIL_FILTER_UPSCALE = 0,
  R_VEIL_FILTER_DOWNSCALE = 1,
  R_VEIL_FILTER_HYBRID_FAST = 2,
  R_VEIL_FILTER_HYBRID_REFERENCE = 3,
};

// The falloff weights (normalised when their sum is above 0) and scales.
struct GfxVeilWeights {
  float weights[R_VEIL_LEVELS];
  float scales[R_VEIL_LEVELS];
};

void R_RegisterDarkBlurDvars();
void R_UpdateVeilWeights();
const GfxVeilWeights* R_GetVeilWeights();
// The veil's blur size in pixels: h = display height x r_veilRadius / 480,
// w = h / pixel aspect.
void R_GetVeilBlurSize(float* width, float* height);
// Levels run down (at least the start mip less 2) and up.
uint32_t R_VeilDownsampleLevels(uint32_t startMip, uint32_t sceneMips);
uint32_t R_VeilUpsampleLevels(uint32_t sceneMips);
// Whether level i of count is blurred on the way down or up, and by how
// much its size is divided.
bool R_VeilDownLevelBlurred(int32_t filter, uint32_t level, float* divisor);
bool R_VeilUpLevelBlurred(int32_t filter, uint32_t level, uint32_t count, float* divisor);

// The passes' materials, found by name in the built-in table.
enum GfxVeilMaterial : uint32_t {
  R_VEIL_MAT_DOWN_LINEAR,
  R_VEIL_MAT_DOWN_LOG,
  R_VEIL_MAT_DOWN_KARIS,
  R_VEIL_MAT_BILINEAR,
  R_VEIL_MAT_BILINEAR_ADD,
  R_VEIL_MAT_GAUSS_LOW,
  R_VEIL_MAT_GAUSS_MED,
  R_VEIL_MAT_GAUSS_HIGH,
  R_VEIL_MAT_GAUSS_ADD_LOW,
  R_VEIL_MAT_GAUSS_ADD_MED,
  R_VEIL_MAT_GAUSS_ADD_HIGH,
  R_VEIL_MAT_SSR_DOWNSAMPLE,
  R_VEIL_MAT_COUNT
};
const char* R_VeilMaterialName(uint32_t material);

// What a pass sets besides the source: the veil parameters, the material
// colour, or the source-size constants of its source.
enum GfxVeilConstant : uint8_t {
  R_VEIL_CONST_NONE,
  R_VEIL_CONST_PARAMS,
  R_VEIL_CONST_COLOR,
  R_VEIL_CONST_SOURCE_SIZE,
};
struct GfxVeilPass {
  uint32_t source;
  uint32_t destination;
  uint32_t added;  // the feedback texture's target, R_RENDERTARGET_NONE for none
  uint32_t material;
  GfxVeilConstant constant;
  float value[4];  // of R_VEIL_CONST_PARAMS / _COLOR
};
// Two fixed passes and two a level down, two a level up.
inline constexpr uint32_t R_VEIL_MAX_PASSES = 2 + 2 * R_VEIL_LEVELS;
// The pass lists of the two directions (the counts); the parameters' steps
// are in texels of the destination divided by 3.
uint32_t R_BuildVeilDownsamplePasses(uint32_t source, uint32_t startMip, uint32_t sceneMips, GfxVeilPass* passes);
uint32_t R_BuildVeilUpsamplePasses(uint32_t sceneMips, GfxVeilPass* passes);

void R_VeilDownsample(GfxScenePassView* view, uint32_t source);
void R_VeilUpsample(GfxScenePassView* view);
// The veil's upsample and the dark blur when on; then the perceptual
// parameters (veil strength, background strength, dark blur power, dark
// colour power).
void R_ApplyVeilAndDarkBlur(GfxScenePassView* view);
void R_SetPerceptualParms(GfxScenePassView* view);
// The scene blur chain by the interface's blur mode: level 0 from the
// scene, then five levels each from the one before; the level
// r_blurdstGaussianBlurLevel names is blurred after it is drawn.
inline constexpr uint32_t R_SCENE_BLUR_CHAIN_LEVELS = 6;
struct GfxSceneBlurLevel {
  uint32_t destination;
  uint32_t source;
  uint32_t blurred;  // the target blurred after the level, R_RENDERTARGET_NONE for none
};
struct GfxSceneBlurChain {
  GfxSceneBlurLevel levels[R_SCENE_BLUR_CHAIN_LEVELS];
  uint32_t material;  // GfxVeilMaterial
  uint32_t slot;      // the code texture the sources are read through
  bool wholeTargetRect;
};
void R_BuildSceneBlurChain(int32_t mode, uint32_t currentTarget, int32_t blurLevel, GfxSceneBlurChain* chain);
void R_DrawSceneBlurChain(GfxScenePassView* view);

bool R_ViewVeilOn(const GfxScenePassView* view);
bool R_ViewDarkBlurOn(const GfxScenePassView* view);
bool R_ViewDarkColorOn(const GfxScenePassView* view);
