// The tone map's exposure on the CPU against a double-precision evaluation
// of the same formulas: luminance over mip texels (flat grey, a gradient,
// one bright spot), the target curve, adaptation, the linear mode, the
// exposure-info block and the filmic coefficients; a target curve whose
// points coincide keeps the previous exposure.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "renderer/back/post/r_exposure.h"

namespace {

// An 11:11:10 float colour of equal channels (rounded to what the format
// holds).
uint32_t packGrey(float v) {
  auto f11 = [](float x) -> uint32_t {
    if (x <= 0.0f) return 0;
    int e;
    const float m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
    const int biased = e - 1 + 15;
    if (biased <= 0) return 0;
    if (biased >= 31) return (30u << 6) | 63u;
    const uint32_t mant = static_cast<uint32_t>((m * 2.0f - 1.0f) * 64.0f);
    return (static_cast<uint32_t>(biased) << 6) | (mant & 63u);
  };
  const uint32_t r = f11(v), g = f11(v), b = f11(v) >> 1;  // 5-bit mantissa for blue
  return r | (g << 11) | (b << 22);
}
double unpackChannel11(uint32_t bits) {
  const uint32_t e = bits >> 6, m = bits & 63u;
  return e == 0 ? m / 64.0 * std::ldexp(1.0, -14) : (1.0 + m / 64.0) * std::ldexp(1.0, int(e) - 15);
}
double unpackBlue(uint32_t bits) {
  const uint32_t e = bits >> 5, m = bits & 31u;
  return e == 0 ? m / 32.0 * std::ldexp(1.0, -14) : (1.0 + m / 32.0) * std::ldexp(1.0, int(e) - 15);
}
double luminance(uint32_t p) {
  const double y = 0.2126 * unpackChannel11(p & 0x7FF) + 0.7152 * unpackChannel11((p >> 11) & 0x7FF) +
                   0.0722 * unpackBlue(p >> 22);
  return std::fmin(std::fmax(y, 6.1e-5), 65504.0);
}

GfxToneMapSettings defaults() {
  GfxToneMapSettings v{};
  v.mode = R_TONEMAP_FILMIC;
  v.autoExposure = true;
  v.blend = true;
  v.fixedAutoTarget = false;
  v.maxExposureEv = -10.0f;
  v.exposureEv = 10.0f;
  v.adaptSpeed = 0.02f;
  v.black = 0.0f, v.white = 512.0f, v.crossover = 2.0f;
  v.shoulder = 0.95f, v.toe = 0.2f;
  const float curve[8] = {2.84f, 7.823f, 12.81f, -3.17f, -0.0651f, 1.47f, -3.17f, 2.3f};
  for (int i = 0; i < 8; ++i) v.curve[i] = curve[i];
  v.gamma = 1.0f;
  v.highlightRange = 16.0f;
  v.calibration = 1.0f;
  return v;
}

// The formulas in double precision.
double key(double ev) { return 0.18 * std::exp2(ev); }
double lum(double ev) { return std::exp2(ev - 2.84); }
double scaleOf(double ev, double k) { return 0.18 / (std::exp2(ev - 2.84) * (k > 0 ? k : 0.001)); }
double evOf(double s, double k) { return std::log2((k > 0 ? 0.18 / s / k : 0.18 / s * 1000) + 6.1e-5) + 2.84; }
double curveAt(const float* c, double x) {
  const double L0 = std::log(lum(c[0])), M = lum(c[1]), L2 = std::log(lum(c[2]));
  const double y0 = std::pow(key(c[3]), 1 / 2.2), y1 = std::pow(key(c[4]), 1 / 2.2), y2 = std::pow(key(c[5]), 1 / 2.2);
  const double lo = key(c[6]), hi = key(c[7]);
  const double g = std::log((y1 - y0) / (y2 - y0)) / std::log((std::log(M) - L0) / (L2 - L0));
  const double t = (std::log(x) - L0) / (L2 - L0);
  double y = std::pow(std::fmax(t, 0.0), g) * (y2 - y0) + y0;
  y = std::pow(std::fmax(y, 0.0), 2.2);
  return y <= lo ? lo : std::fmin(y, hi);
}

TEST(Exposure, TheFastLogarithmIsWithinATenthOfAPercent) {
  for (float y : {6.1e-5f, 0.01f, 0.18f, 1.0f, 3.7f, 100.0f, 65504.0f}) {
    const double exact = std::log(double(y));
    EXPECT_NEAR(R_FastLog(y), exact, std::fmax(std::fabs(exact) * 1e-3, 0.06)) << y;
  }
}

TEST(Exposure, MeasuredMipsMatchTheFormulas) {
  struct Mip {
    const char* name;
    std::vector<uint32_t> pixels;
  };
  std::vector<uint32_t> flat(160 * 90, packGrey(0.18f)), gradient, spot(160 * 90, packGrey(0.05f));
  for (int i = 0; i < 160 * 90; ++i) gradient.push_back(packGrey(0.001f + 4.0f * i / (160 * 90)));
  spot[77] = packGrey(2000.0f);
  const Mip mips[] = {{"flat grey", flat}, {"gradient", gradient}, {"one bright spot", spot}};
  for (const Mip& m : mips) {
    SCOPED_TRACE(m.name);
    double sum = 0, hi = 0, lo = 1e30;
    for (uint32_t p : m.pixels) {
      const double y = luminance(p);
      sum += std::log(y);
      hi = std::fmax(hi, y);
      lo = std::fmin(lo, y);
    }
    const double mean = std::exp(sum / m.pixels.size());
    GfxLuminanceStats stats;
    R_MeasureLuminance(&stats, uint32_t(m.pixels.size()), m.pixels.data());
    EXPECT_NEAR(stats.maximum, hi, hi * 1e-6);
    EXPECT_NEAR(stats.minimum, lo, lo * 1e-6);
    // The mean through the fast logarithm, within 0.1 % of ln's... on ln Y,
    // so within a few percent of the mean itself.
    EXPECT_NEAR(stats.average, sum / m.pixels.size(), std::fabs(sum / m.pixels.size()) * 1e-3 + 0.06);

    // The exposure of one frame without blend, against the formulas run on
    // the measured mean.
    GfxToneMapSettings v = defaults();
    v.blend = false;
    GfxExposureRecord record;
    R_ResetExposureRecord(&record);
    R_ComputeExposureCpu(&v, &record, uint32_t(m.pixels.size()), m.pixels.data());
    const double g = stats.mean;
    const double target = curveAt(v.curve, g / v.calibration);
    const double e = evOf(std::fmax(target / g, 6.1e-5), v.calibration) - v.exposureAdjust;
    EXPECT_NEAR(v.measuredLuminance, g, g * 1e-5);
    EXPECT_NEAR(v.exposureTarget, target, target * 1e-4);
    EXPECT_NEAR(v.exposure, scaleOf(e, v.calibration), scaleOf(e, v.calibration) * 1e-3);
    EXPECT_NEAR(record.adaptedLogExposure, std::log(std::fmax(target / g, 6.1e-5)), 1e-3);
    (void)mean;
  }
}

// Any texels, any count: the vector lanes and the tail give what one pass
// of single-precision arithmetic per pixel gives (the same maximum and
// minimum, the same sum but for the order of its additions).
TEST(Exposure, AnyTexelsAndAnyCountMeasureAsOnePixelAtATime) {
  uint32_t state = 12345;
  std::vector<uint32_t> pixels(160 * 90 + 7);
  for (uint32_t& p : pixels) {
    state = state * 1664525u + 1013904223u;
    p = state;
  }
  pixels[3] = 0;             // black
  pixels[5] = 0xFFFFFFFFu;   // every exponent at its top
  pixels[9] = 0x003F003Fu;   // zero exponents with mantissas
  auto channel = [](uint32_t f, int mantissaBits) {
    const uint32_t e = f >> mantissaBits, m = f & ((1u << mantissaBits) - 1);
    return e == 0 ? 0.0f : std::ldexp(1.0f + float(m) / float(1u << mantissaBits), int(e) - 15);
  };
  for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 160u * 90u + 7u}) {
    SCOPED_TRACE(count);
    float hi = 0.0f, lo = 3.4028235e38f;
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t p = pixels[i];
      float y = 0.2126f * channel(p & 0x7FF, 6) + 0.7152f * channel((p >> 11) & 0x7FF, 6) + 0.0722f * channel(p >> 22, 5);
      y = std::fmin(std::fmax(y, 6.1e-5f), 65504.0f);
      hi = std::fmax(hi, y);
      lo = std::fmin(lo, y);
      sum += R_FastLog(y);
    }
    GfxLuminanceStats stats;
    R_MeasureLuminance(&stats, count, pixels.data());
    EXPECT_EQ(stats.maximum, hi);
    EXPECT_EQ(stats.minimum, lo);
    EXPECT_NEAR(stats.average, count ? sum / count : 0.0, 1e-4);
  }
}

TEST(Exposure, TheEdgeCasesOfTheTargetAndTheAdaptation) {
  // A fixed auto target ignores the scene.
  GfxToneMapSettings v = defaults();
  v.fixedAutoTarget = true;
  v.autoTargetEv = 1.5f;
  EXPECT_FLOAT_EQ(R_ComputeExposureTarget(&v, 0.01f), R_ComputeExposureTarget(&v, 100.0f));
  EXPECT_FLOAT_EQ(R_ComputeExposureTarget(&v, 1.0f), float(key(1.5)));
  // The curve gives lo for every low value, even when lo is above hi.
  float curve[8];
  for (int i = 0; i < 8; ++i) curve[i] = v.curve[i];
  curve[6] = 3.0f;
  curve[7] = -3.0f;
  for (float x : {1e-4f, 0.5f, 50.0f}) EXPECT_FLOAT_EQ(R_EvalExposureTargetCurve(curve, x), float(key(3.0))) << x;
  // A mean at or below 6.1e-5 with blend on leaves the adapted value (a
  // black mip).
  v = defaults();
  GfxExposureRecord record;
  R_ResetExposureRecord(&record);
  record.adaptedLogExposure = 0.25f;
  const std::vector<uint32_t> black(64, 0u);
  R_ComputeExposureCpu(&v, &record, uint32_t(black.size()), black.data());
  EXPECT_EQ(record.adaptedLogExposure, 0.25f);
  // Blend moves by the adapt speed per frame.
  const std::vector<uint32_t> grey(64, packGrey(0.18f));
  R_ComputeExposureCpu(&v, &record, uint32_t(grey.size()), grey.data());
  const double l = std::log(std::fmax(v.exposureTarget / v.measuredLuminance, 6.1e-5));
  EXPECT_NEAR(record.adaptedLogExposure, 0.25 + (l - 0.25) * 0.02, 1e-5);
  // The linear mode: 1.0 at an EV of -10 or below.
  v.mode = R_TONEMAP_LINEAR;
  v.exposureEv = -10.0f;
  EXPECT_EQ(R_LinearModeExposure(&v), 1.0f);
  v.exposureEv = 4.0f;
  EXPECT_FLOAT_EQ(R_LinearModeExposure(&v), float(scaleOf(4.0, 1.0)));
  EXPECT_FALSE(R_IsExposureOnGpu(&v)) << "the linear mode is never measured on the GPU";
  v.mode = R_TONEMAP_FILMIC;
  v.gpuExposure = true;
  EXPECT_TRUE(R_IsExposureOnGpu(&v));
}

TEST(Exposure, ACurveThatGivesNoNumberKeepsThePreviousExposure) {
  GfxToneMapSettings v = defaults();
  GfxExposureRecord record;
  R_ResetExposureRecord(&record);
  const std::vector<uint32_t> bright(64, packGrey(20.0f));
  R_ComputeExposureCpu(&v, &record, uint32_t(bright.size()), bright.data());
  const float adapted = record.adaptedLogExposure, exposure = v.exposure;
  ASSERT_TRUE(std::isfinite(exposure));
  // Dark and light adjusts equal: the curve's exponent is infinite, and a
  // scene between the dark and light points gives infinity times zero.
  GfxToneMapSettings broken = v;
  broken.curve[5] = broken.curve[3];
  ASSERT_TRUE(std::isnan(R_EvalExposureTargetCurve(broken.curve, 20.0f)));
  R_ComputeExposureCpu(&broken, &record, uint32_t(bright.size()), bright.data());
  EXPECT_EQ(record.adaptedLogExposure, adapted);
  EXPECT_EQ(broken.exposure, exposure);
  // The next good frame adapts from where it was.
  R_ComputeExposureCpu(&v, &record, uint32_t(bright.size()), bright.data());
  EXPECT_TRUE(std::isfinite(record.adaptedLogExposure));
  EXPECT_NE(record.adaptedLogExposure, adapted);
}

TEST(Exposure, TheInfoBlockByMode) {
  GfxToneMapSettings v = defaults();
  v.exposure = 0.5f;
  v.measuredLuminance = 0.2f;
  v.gamma = 2.0f;
  float block[16];
  v.mode = R_TONEMAP_REINHARD;
  R_FillExposureInfo(&v, block);
  const float other[16] = {0, 0.5f, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f, float(std::exp2(8.0) * 0.2 * 0.5), 0.5f, 0.2f};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(block[i], other[i]) << i;
  v.mode = R_TONEMAP_FILMIC;
  R_FillExposureInfo(&v, block);
  float a[10];
  R_ComputeFilmicCurve(&v, 0.5f, a);
  EXPECT_EQ(block[0], a[0]);
  EXPECT_EQ(block[1], a[1]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[4 + i], a[2 + i]);
  EXPECT_EQ(block[12], 0.0f);
  EXPECT_EQ(block[14], 0.5f);
  EXPECT_EQ(block[15], 0.2f);
  // The filmic coefficients in double precision.
  const double A = 0, B = 512, C = 2, D = std::pow(0.95, 0.25), E2 = 0.04;
  const double k = (C - A) * (1 - E2) / ((B - C) * (1 - D) + (C - A) * (1 - E2));
  const double s = 0.5 / 0.18;
  const double a2 = (k * D - k + 1) * s, a3 = D * s, a4 = k * B * (1 - D) - C, a5 = (1 - D) * B - C;
  const double a0 = C / s;
  EXPECT_NEAR(a[0], a0, 1e-6);
  EXPECT_NEAR(a[2], a2, 1e-5);
  EXPECT_NEAR(a[6], (k - k * E2) * s, 1e-5);
  EXPECT_NEAR(a[7], -E2 * s, 1e-6);
  EXPECT_NEAR(a[1], (a0 * a2 + a4) / (a0 * a3 + a5), 1e-4);
}

TEST(Exposure, TheStartMipHalvesTo160By90) {
  EXPECT_EQ(R_ComputeExposureStartMip(160, 90), 0u);
  EXPECT_EQ(R_ComputeExposureStartMip(1280, 720), 3u);
  EXPECT_EQ(R_ComputeExposureStartMip(1920, 1080), 4u);
  EXPECT_EQ(R_ComputeExposureStartMip(161, 10), 1u);
}

}  // namespace
