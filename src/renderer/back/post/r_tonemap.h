// The tone-map stage: the exposure record's GPU objects, the exposure
// measured on the CPU (a read-back of a small scene mip) or on the GPU
// (three compute reductions of the log luminance), the 64-byte
// exposure-info block every tone-mapping shader reads at constant-buffer
// slot 4, and the final tone-map pass from the current scene target into
// the other one.
//
// Render thread only, but for R_InitToneMap / R_ShutdownToneMap, which the
// device's start and release run. The adapted log exposure persists from
// frame to frame in the one exposure record; R_ResetExposure sets it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/post/r_exposure.h"

struct GfxImage;
struct GfxDeviceState;
struct GfxScenePassView;
struct GfxBackEndData;
struct GfxTonemapSetup;
struct Material;

inline constexpr uint32_t R_TONEMAP_CURVE_WIDTH = 128;
inline constexpr uint32_t R_TONEMAP_CURVE_FORMAT = 41;  // 32-bit float, one channel
inline constexpr uint32_t R_EXPOSURE_INFO_FLOATS = 16;
inline constexpr uint32_t R_EXPOSURE_INFO_BYTES = R_EXPOSURE_INFO_FLOATS * 4;
inline constexpr uint32_t R_EXPOSURE_INFO_SLOT = 4;
inline constexpr uint32_t R_EXPOSURE_REDUCTION_FLOATS = 128;
// The first reduction's groups are 16 x 8 pixels; a later pass folds 128
// partial results into one.
inline constexpr uint32_t R_EXPOSURE_GROUP_WIDTH = 16;
inline constexpr uint32_t R_EXPOSURE_GROUP_HEIGHT = 8;
inline constexpr uint32_t R_EXPOSURE_FOLD = 128;
inline constexpr uint32_t R_TONEMAP_MATERIAL_COUNT = 64;
inline constexpr uint8_t R_TONEMAP_CURVE_SAMPLER = 0x62;

// The GPU reduction's constant layouts.
struct GfxExposureFromTexConstants {
  uint32_t groupsX;
  uint32_t x0, y0, x1, y1;  // inclusive pixel bounds of the region
};
static_assert(sizeof(GfxExposureFromTexConstants) == 20);

struct GfxExposureContinueConstants {
  uint32_t partialCount;
};
static_assert(sizeof(GfxExposureContinueConstants) == 4);

struct GfxExposureFinishConstants {
  float filmic[8];  // a2 .. a9 before the exposure scaling
  float invPixelCount;
  uint32_t fixedAutoTarget;
  float autoTargetEv;
  float calibration;
  uint32_t autoExposure;
  float exposureEv;
  uint32_t blend;
  float adaptSpeed;
  float exposureAdjust;
  float maxExposureEv;
  float curve[8];  // c0 .. c7
  uint32_t partialsLeft;
  float crossover;
  float highlightScale;  // 2^(highlight range / 2)
  float invGamma;
};
static_assert(sizeof(GfxExposureFinishConstants) == 120);
static_assert(offsetof(GfxExposureFinishConstants, invPixelCount) == 32);
static_assert(offsetof(GfxExposureFinishConstants, curve) == 72);
static_assert(offsetof(GfxExposureFinishConstants, partialsLeft) == 104);
static_assert(offsetof(GfxExposureFinishConstants, invGamma) == 116);

// The one exposure record and its objects.
struct GfxToneMapObjects {
  GfxExposureRecord exposure;
  GfxImage* curveImage;
  ID3D11Buffer* infoConstantBuffer;
  ID3D11Buffer* infoStaging;
  ID3D11Buffer* infoBuffer;
  ID3D11UnorderedAccessView* infoUav;
  ID3D11Buffer* fromTexConstants;
  ID3D11Buffer* continueConstants;
  ID3D11Buffer* finishConstants;
  ID3D11Buffer* reductionBuffer;
  ID3D11ShaderResourceView* reductionView;
  ID3D11UnorderedAccessView* reductionUav;
};

// The measurement region inside the mip (16-bit results; empty when a
// size is 0).
struct GfxExposureRegion {
  uint16_t x, y, width, height;
};

// Registers r_tonemapGamma and r_tonemapHighlightRange, makes the objects
// and computes the start mip from the resolved scene's size.
void R_InitToneMap();
void R_ShutdownToneMap();
const GfxToneMapObjects* R_GetToneMapObjects();
uint32_t R_GetExposureStartMip();

// A view's tone-map settings from the front end's block, keeping the
// results the last frame wrote; the back end's copy of view 0..3.
GfxToneMapSettings* R_GetViewToneMapSettings(int32_t viewIndex);
void R_LoadToneMapSettings(GfxToneMapSettings* settings, const GfxTonemapSetup* setup);

// The view's scissor clipped to its scene viewport, scaled from the
// current target's size to the mip's.
GfxExposureRegion R_ExposureRegion(const int16_t* viewport, const int16_t* scissor, uint32_t targetWidth,
                                   uint32_t targetHeight, uint32_t mipWidth, uint32_t mipHeight);

// The block into the constant buffer through the staging copy, under the
// GPU context lock; nothing is written when the map fails.
void R_UploadExposureInfo(const float* block);
// Binds the exposure-info constant buffer at vertex and pixel slot 4 when
// it is not the one last bound on that state.
void R_BindExposureInfo(GfxDeviceState* state);
// Zeroes the block (float 3 = 1.0), the adapted log exposure back to 1.0
// and the start mip to 0.
void R_ResetExposure();

void R_UpdateExposure(GfxScenePassView* view, GfxToneMapSettings* settings);
void R_ComputeExposureGpu(GfxScenePassView* view, const GfxToneMapSettings* settings);
// The table's entry of a mode and the switches: curve kind (linear 0,
// Reinhard 1, perceptual and luminance 2, filmic 4) + 8 veil + 16 dark
// blur + 32 dark colour; the entry's material name (null for none).
uint32_t R_ToneMapVariant(uint32_t mode, bool veil, bool darkBlur, bool darkColor);
const char* R_ToneMapMaterialName(uint32_t variant);
// The tone-map material of a mode and the veil, dark blur and dark colour
// switches (null where the table has no entry).
const Material* R_ToneMapMaterial(uint32_t mode, bool veil, bool darkBlur, bool darkColor);
void R_DrawToneMap(GfxScenePassView* view, const GfxToneMapSettings* settings, uint32_t source,
                   uint32_t destination);
// The stage of the scene order: exposure, veil and dark blur, the tone-map
// pass into the other scene target, and the flip.
void R_ToneMapScene(GfxScenePassView* view, GfxBackEndData* frame);
