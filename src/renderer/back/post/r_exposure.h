// The tone map's exposure on the CPU: the photometric conversions, the
// luminance measured over a small mip of the scene (packed 11:11:10
// colours, a bit-pattern logarithm instead of a library call per pixel),
// the exposure target curve, the adaptation and the 64-byte exposure-info
// block the tone-mapping shaders read, with the filmic curve's
// coefficients.
//
// Render thread only. The record keeps the adapted log exposure from frame
// to frame; R_ResetExposureRecord sets it back.
#pragma once

#include <cstdint>

// EV is a base-2 exposure value; 0.18 the key grey, 2.84 the EV offset.
inline constexpr float R_EXPOSURE_KEY = 0.18f;
inline constexpr float R_EXPOSURE_EV_OFFSET = 2.84f;
inline constexpr float R_EXPOSURE_MIN_LUMINANCE = 6.1e-5f;
inline constexpr float R_EXPOSURE_MAX_LUMINANCE = 65504.0f;

enum GfxToneMapMode : uint32_t {
  R_TONEMAP_PERCEPTUAL = 0,
  R_TONEMAP_REINHARD = 1,
  R_TONEMAP_FILMIC = 2,
  R_TONEMAP_LINEAR = 3,
  R_TONEMAP_LUMINANCE = 4,
};

// A view's tone-map settings (the front end fills them from the tone-map
// tweaks or the scene) and the results written back.
struct GfxToneMapSettings {
  uint32_t mode;
  bool autoExposure;
  bool blend;
  bool fixedAutoTarget;
  float autoTargetEv;
  float maxExposureEv;
  float exposureEv;
  float exposureAdjust;
  float adaptSpeed;
  float black, white, crossover;
  float shoulder, toe;
  float curve[8];  // dark, mid, light EV; dark, mid, light adjust; min, max adjust
  bool gpuExposure;
  float gamma;
  float highlightRange;
  float calibration;
  // Results.
  float exposureTarget;
  float exposure;
  float measuredLuminance;
};

struct GfxExposureRecord {
  float adaptedLogExposure;  // 1.0 after a reset
  uint32_t startMip;
};

struct GfxLuminanceStats {
  float maximum;
  float minimum;
  float average;  // of ln Y
  float mean;     // e^average
};

float R_ExposureKey(float ev);
float R_ExposureLum(float ev);
float R_ExposureScale(float ev, float calibration);
float R_ExposureEv(float scale, float calibration);
float R_ExposureRatio(float a, float calibration);
// ln y of a positive y through the float's bit pattern (within 0.1 % of
// the library's).
float R_FastLog(float y);

void R_ResetExposureRecord(GfxExposureRecord* record);
// Halvings of the resolved scene's size until it is at most 160 x 90.
uint32_t R_ComputeExposureStartMip(uint32_t width, uint32_t height);
void R_MeasureLuminance(GfxLuminanceStats* stats, uint32_t count, const uint32_t* pixels);
float R_EvalExposureTargetCurve(const float* c, float x);
float R_ComputeExposureTarget(const GfxToneMapSettings* view, float measured);
// Measures, adapts and writes the view's results. An exposure that is not
// finite (a target curve whose points coincide) keeps the previous adapted
// value and exposure for that frame.
void R_ComputeExposureCpu(GfxToneMapSettings* view, GfxExposureRecord* record, uint32_t count,
                          const uint32_t* pixels);
// The linear mode's exposure: 1.0 at an EV of -10 or below.
float R_LinearModeExposure(const GfxToneMapSettings* view);
// a2 .. a9 of the filmic curve before the exposure scaling.
void R_ComputeFilmicCoefficients(const GfxToneMapSettings* view, float* f);
// a0 .. a9 of the filmic curve for an exposure.
void R_ComputeFilmicCurve(const GfxToneMapSettings* view, float exposure, float* a);
// The 16 floats the shaders read at constant-buffer slot 4.
void R_FillExposureInfo(const GfxToneMapSettings* view, float* block);
bool R_IsExposureOnGpu(const GfxToneMapSettings* view);
