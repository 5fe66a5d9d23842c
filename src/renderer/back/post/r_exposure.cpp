// The tone map's exposure on the CPU.
#include "renderer/back/post/r_exposure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#include <emmintrin.h>


namespace {

// Turns packed scene pixels into the exposure the tone map uses, and packs the tone curve's
// constants. R_MeasureLuminance reduces the pixels to a logarithmic mean, R_ComputeExposureTarget
// chooses the brightness that mean should reach, and R_ComputeExposureCpu moves the record's
// adapted logarithm towards it and stores the result in the settings. R_FillExposureInfo reads
// that stored exposure and luminance, so it must run after them. The record carries the adaptation
// from one call to the next and needs R_ResetExposureRecord before its first use.
constexpr float INV_GAMMA = 0.45454544f;  // 1 / 2.2

// Without a calibration 0.001 is assumed, the same fallback as in R_ExposureScale; the two must
// agree for R_ExposureEv to invert it.
float calibrated(float a, float calibration) { return calibration > 0.0f ? a / calibration : a * 1000.0f; }

}  // namespace

float R_ExposureKey(float ev) { return R_EXPOSURE_KEY * std::exp2(ev); }
float R_ExposureLum(float ev) { return std::exp2(ev - R_EXPOSURE_EV_OFFSET); }

// A higher EV means a brighter scene and a smaller scale: one more stop halves it.
float R_ExposureScale(float ev, float calibration) {
  const float k = calibration > 0.0f ? calibration : 0.001f;
  return R_EXPOSURE_KEY / (std::exp2(ev - R_EXPOSURE_EV_OFFSET) * k);
}

// Inverts R_ExposureScale, except for the small luminance added to keep the logarithm away from 0
// at very large scales.
float R_ExposureEv(float scale, float calibration) {
  return std::log2(calibrated(R_EXPOSURE_KEY / scale, calibration) + R_EXPOSURE_MIN_LUMINANCE) + R_EXPOSURE_EV_OFFSET;
}

float R_ExposureRatio(float a, float calibration) { return calibrated(a, calibration); }

namespace {

// The bit pattern of a positive float fits a signed integer, whose
// conversion the vector units have (the unsigned one they lack). Inline
// here: the exported function is a call the measuring loop cannot make
// into vector code (a shared library may replace it).
inline float fastLog(float y) {
  // Read as an integer and divided by 2^23, a float's bits give its biased exponent plus its
  // mantissa fraction, close to log2 + 127. For y = 1 that is 127, so the result is 0.0397 instead
  // of 0. Valid for positive y only.
  return (static_cast<float>(std::bit_cast<int32_t>(y)) * (1.0f / 8388608.0f) - 126.942696f) * 0.6931472f;
}

}  // namespace

float R_FastLog(float y) { return fastLog(y); }

void R_ResetExposureRecord(GfxExposureRecord* record) {
  // A logarithm, so a blended exposure starts from e, about 2.72, and not from 1.
  record->adaptedLogExposure = 1.0f;
  record->startMip = 0;
}

uint32_t R_ComputeExposureStartMip(uint32_t width, uint32_t height) {
  uint32_t mip = 0;
  // Halves until both sides fit 160 x 90: 1920 x 1080 passes 960 x 540, 480 x 270 and 240 x 135
  // and stops at 120 x 67, mip 4.
  while ((width > 160 || height > 90) && (width > 1 || height > 1)) {
    width /= 2;
    height /= 2;
    ++mip;
  }
  return mip;
}

namespace {

// The packed colour's channels, as UnpackR11G11B10Float reads them, without
// a call or a branch per pixel (selects on the zero exponents).
inline float channel11(uint32_t f) {
  // Adding 112 moves the exponent from a bias of 15 to 127: 960 has exponent 15 and mantissa 0 and
  // gives 1.0. The top exponent reads as a finite 65536 or more, so no infinity or NaN enters the
  // sums.
  const float v = std::bit_cast<float>((((f >> 6) + 112u) << 23) | ((f & 63u) << 17));
  return f < 64 ? 0.0f : v;
}
inline float channel10(uint32_t f) {
  const float v = std::bit_cast<float>((((f >> 5) + 112u) << 23) | ((f & 31u) << 18));
  return f < 32 ? 0.0f : v;
}

}  // namespace

void R_MeasureLuminance(GfxLuminanceStats* stats, uint32_t count, const uint32_t* pixels) {
  // Eight pixels a round in two sets of four vector lanes: the channels are
  // unpacked with integer shifts and masks (a zero exponent masks the value
  // to 0.0, as the scalar unpack's select), min and max clamp without a
  // branch, and eight running sums keep the additions out of one chain of
  // dependent adds.
  const __m128i mask11 = _mm_set1_epi32(0x7FF), mask10 = _mm_set1_epi32(0x3FF);
  const __m128i man11 = _mm_set1_epi32(63), man10 = _mm_set1_epi32(31);
  const __m128i bias = _mm_set1_epi32(112);
  const __m128 wr = _mm_set1_ps(0.2126f), wg = _mm_set1_ps(0.7152f), wb = _mm_set1_ps(0.0722f);
  const __m128 lo = _mm_set1_ps(R_EXPOSURE_MIN_LUMINANCE), hi = _mm_set1_ps(R_EXPOSURE_MAX_LUMINANCE);
  const __m128 toUnit = _mm_set1_ps(1.0f / 8388608.0f), logBias = _mm_set1_ps(126.942696f);
  const __m128 ln2 = _mm_set1_ps(0.6931472f);
  auto channel11v = [&](__m128i f) {
    const __m128i bits = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(_mm_srli_epi32(f, 6), bias), 23),
                                      _mm_slli_epi32(_mm_and_si128(f, man11), 17));
    return _mm_castsi128_ps(_mm_and_si128(bits, _mm_cmpgt_epi32(f, man11)));
  };
  auto channel10v = [&](__m128i f) {
    const __m128i bits = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(_mm_srli_epi32(f, 5), bias), 23),
                                      _mm_slli_epi32(_mm_and_si128(f, man10), 18));
    return _mm_castsi128_ps(_mm_and_si128(bits, _mm_cmpgt_epi32(f, man10)));
  };
  auto luminance4 = [&](const uint32_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128 r = channel11v(_mm_and_si128(v, mask11));
    const __m128 g = channel11v(_mm_and_si128(_mm_srli_epi32(v, 11), mask11));
    const __m128 b = channel10v(_mm_and_si128(_mm_srli_epi32(v, 22), mask10));
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, r), _mm_mul_ps(wg, g)), _mm_mul_ps(wb, b));
    // The floor keeps every value positive, which the logarithm's bit trick needs.
    return _mm_min_ps(_mm_max_ps(y, lo), hi);
  };
  auto log4 = [&](__m128 y) {
    return _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(y)), toUnit), logBias), ln2);
  };
  __m128 max0 = _mm_setzero_ps(), max1 = max0, sum0 = max0, sum1 = max0;
  // The largest float and zero are neutral starts: a lane that receives no pixel cannot win the
  // final minimum or maximum.
  __m128 min0 = _mm_set1_ps(std::numeric_limits<float>::max()), min1 = min0;
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128 y0 = luminance4(pixels + i), y1 = luminance4(pixels + i + 4);
    max0 = _mm_max_ps(max0, y0);
    max1 = _mm_max_ps(max1, y1);
    min0 = _mm_min_ps(min0, y0);
    min1 = _mm_min_ps(min1, y1);
    sum0 = _mm_add_ps(sum0, log4(y0));
    sum1 = _mm_add_ps(sum1, log4(y1));
  }
  alignas(16) float maximum[8], minimum[8], sum[8];
  _mm_store_ps(maximum, max0);
  _mm_store_ps(maximum + 4, max1);
  _mm_store_ps(minimum, min0);
  _mm_store_ps(minimum + 4, min1);
  _mm_store_ps(sum, sum0);
  _mm_store_ps(sum + 4, sum1);
  // Up to 7 pixels remain and go to lane 0 with the same weights, clamp and logarithm. With 20
  // pixels, two rounds take 16 and this loop takes 4.
  for (; i < count; ++i) {
    const uint32_t p = pixels[i];
    const float y = std::min(std::max(0.2126f * channel11(p & 0x7FFu) + 0.7152f * channel11((p >> 11) & 0x7FFu) +
                                          0.0722f * channel10(p >> 22),
                                      R_EXPOSURE_MIN_LUMINANCE),
                             R_EXPOSURE_MAX_LUMINANCE);
    maximum[0] = std::max(maximum[0], y);
    minimum[0] = std::min(minimum[0], y);
    sum[0] += fastLog(y);
  }
  float total = 0.0f;
  stats->maximum = 0.0f;
  stats->minimum = std::numeric_limits<float>::max();
  for (uint32_t l = 0; l < 8; ++l) {
    stats->maximum = std::max(stats->maximum, maximum[l]);
    stats->minimum = std::min(stats->minimum, minimum[l]);
    total += sum[l];
  }
  // No pixels give an average of 0 and thus a mean of 1, with the minimum left at the largest
  // float.
  stats->average = count ? total / static_cast<float>(count) : 0.0f;
  // The mean is geometric, so small bright spots weigh little: luminances 1 and 4 give about 2,
  // not 2.5.
  stats->mean = std::exp(stats->average);
}

// The first three values are luminance points in EV, the next three the keys wanted there, and the
// last two the limits of the result. It interpolates gamma-encoded keys over the logarithm of
// luminance.
float R_EvalExposureTargetCurve(const float* c, float x) {
  const float l0 = std::log(R_ExposureLum(c[0]));
  const float m = R_ExposureLum(c[1]);
  const float l2 = std::log(R_ExposureLum(c[2]));
  const float y0 = std::pow(R_ExposureKey(c[3]), INV_GAMMA);
  const float y1 = std::pow(R_ExposureKey(c[4]), INV_GAMMA);
  const float y2 = std::pow(R_ExposureKey(c[5]), INV_GAMMA);
  const float lo = R_ExposureKey(c[6]), hi = R_ExposureKey(c[7]);
  // The power that bends the line through the middle point: if that point lies at 0.5 of the way
  // and 0.25 of the height, it is log 0.25 / log 0.5 = 2.
  const float gamma = std::log((y1 - y0) / (y2 - y0)) / std::log((std::log(m) - l0) / (l2 - l0));
  const float t = (std::log(x) - l0) / (l2 - l0);
  // Luminance below the first point is held at its key; above the last point the curve runs on
  // until the upper limit stops it.
  float y = std::pow(std::max(t, 0.0f), gamma) * (y2 - y0) + y0;
  y = std::pow(std::max(y, 0.0f), 2.2f);
  if (y <= lo) return lo;
  // A NaN passes both limits and reaches the caller; R_ComputeExposureCpu tests for it.
  return std::min(y, hi);
}

float R_ComputeExposureTarget(const GfxToneMapSettings* view, float measured) {
  if (view->fixedAutoTarget) return R_ExposureKey(view->autoTargetEv);
  return R_EvalExposureTargetCurve(view->curve, R_ExposureRatio(measured, view->calibration));
}

void R_ComputeExposureCpu(GfxToneMapSettings* view, GfxExposureRecord* record, uint32_t count,
                          const uint32_t* pixels) {
  GfxLuminanceStats stats;
  R_MeasureLuminance(&stats, count, pixels);
  const float g = stats.mean;
  const float target = R_ComputeExposureTarget(view, g);
  // The automatic scale brings the measured mean onto the target: a mean of 0.5 and a target of
  // 0.18 give 0.36.
  float v = view->autoExposure ? target / g : R_ExposureScale(view->exposureEv, view->calibration);
  const float l = std::log(std::max(v, R_EXPOSURE_MIN_LUMINANCE));
  float adapted = record->adaptedLogExposure;
  if (view->blend) {
    // A black mip measures a mean a little above the floor (the fast
    // logarithm reads high there): it is held too, by its maximum.
    const bool dark = g <= R_EXPOSURE_MIN_LUMINANCE || stats.maximum <= R_EXPOSURE_MIN_LUMINANCE;
    // Blending logarithms makes equal ratios take equal time: from scale 1 towards 4 at speed 0.5,
    // one step gives 2.
    if (!dark) adapted += (l - adapted) * view->adaptSpeed;
    v = std::exp(adapted);
  } else {
    adapted = l;
  }
  // Subtracting EV raises the scale, so an adjustment of 1 about doubles the exposure. It is
  // applied after the adaptation and never enters the record.
  const float e = R_ExposureEv(v, view->calibration) - view->exposureAdjust;
  const float s = R_ExposureScale(e, view->calibration);
  const float m = R_ExposureScale(view->maxExposureEv, view->calibration);
  // The scale falls as EV rises, so maxExposureEv sets a ceiling on it. A NaN scale also ends as
  // m, which is why the adapted value is tested as well.
  const float exposure = s <= m ? s : m;
  // A target curve whose points coincide divides by zero or takes the
  // logarithm of 0: kept out of the adapted value, which would carry it
  // into every later frame.
  if (!std::isfinite(adapted) || !std::isfinite(exposure)) return;
  // Record and settings are written together, so a rejected frame leaves both at their previous
  // values.
  record->adaptedLogExposure = adapted;
  view->exposureTarget = target;
  view->measuredLuminance = g;
  view->exposure = exposure;
}

float R_LinearModeExposure(const GfxToneMapSettings* view) {
  // An EV of -10 or less means no exposure: the scale is 1.
  return view->exposureEv > -10.0f ? R_ExposureScale(view->exposureEv, view->calibration) : 1.0f;
}

void R_ComputeFilmicCoefficients(const GfxToneMapSettings* view, float* f) {
  const float A = view->black, B = view->white, C = view->crossover;
  const float D = std::pow(view->shoulder, 0.25f), E2 = view->toe * view->toe;
  // Both pieces of the curve reach k at the crossover C, so they join without a jump. The lower
  // piece is 0 at A and the upper one 1 at B.
  const float k = (C - A) * (1.0f - E2) / ((B - C) * (1.0f - D) + (C - A) * (1.0f - E2));
  f[0] = k * D - k + 1.0f;
  f[1] = D;
  f[2] = k * B * (1.0f - D) - C;
  f[3] = (1.0f - D) * B - C;
  f[4] = k - k * E2;
  f[5] = -E2;
  f[6] = k * A * (E2 - 1.0f);
  f[7] = C - (1.0f - E2) * A;
}

void R_ComputeFilmicCurve(const GfxToneMapSettings* view, float exposure, float* a) {
  R_ComputeFilmicCoefficients(view, a + 2);
  // Only the factors of the input are multiplied by s, which equals exposing the input first. The
  // crossover is divided by s to match.
  const float s = exposure / R_EXPOSURE_KEY;
  a[0] = view->crossover / s;
  a[6] *= s;
  a[7] *= s;
  a[2] *= s;
  a[3] *= s;
  // The upper piece evaluated at the crossover. It uses the scaled factors, so it must come after
  // them.
  a[1] = (a[0] * a[2] + a[4]) / (a[0] * a[3] + a[5]);
}

void R_FillExposureInfo(const GfxToneMapSettings* view, float* block) {
  std::fill(block, block + 16, 0.0f);
  const float invGamma = view->gamma > 0.0f ? 1.0f / view->gamma : 1.0f;
  if (view->mode == R_TONEMAP_FILMIC) {
    float a[10];
    R_ComputeFilmicCurve(view, view->exposure, a);
    block[0] = a[0];
    block[1] = a[1];
    for (int32_t i = 0; i < 8; ++i) block[4 + i] = a[2 + i];
  } else {
    // Both pieces become (1x + 0) / (0x + 1), which returns x unchanged. The exposure travels in
    // block[12] here, while the filmic branch has it inside the coefficients.
    block[1] = 0.5f;
    block[4] = 1.0f, block[7] = 1.0f;
    block[8] = 1.0f, block[11] = 1.0f;
    block[12] = view->exposure;
    // Half of the highlight range, in stops, above the exposed mean: a range of 2 doubles it.
    block[13] = std::exp2(view->highlightRange * 0.5f) * view->measuredLuminance * view->exposure;
  }
  block[14] = invGamma;
  block[15] = view->measuredLuminance;
}

bool R_IsExposureOnGpu(const GfxToneMapSettings* view) {
  return view->gpuExposure && view->mode != R_TONEMAP_LINEAR;
}
