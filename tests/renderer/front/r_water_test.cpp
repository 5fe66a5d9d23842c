// Procedural water textures: the spectrum at a time, the picmip reduction,
// the two-dimensional transform and its transposes, the magnitude bytes,
// the records whose size cannot be built, and rebuilds on a started
// recording device whose mip 0 is read back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_water.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// A water record and the arrays it points at.
struct Water {
  // The record points into these arrays and at the image beside it, so an object has to stay where
  // it was built: a copy's record would still lead to the first object's data.
  std::vector<float> a, b, rate;
  GfxImage image{};
  GfxWater rec{};
  // The generator is seeded, so a given size and seed yield the same amplitudes on each run.
  Water(uint32_t w, uint32_t h, uint32_t seed = 1) : a(size_t(w) * h), b(size_t(w) * h), rate(size_t(w) * h) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = u(rng);
      b[i] = u(rng);
      // Rates run from 0.5 to 6.5 and none is zero, so each texel is active until a test changes
      // its rate.
      rate[i] = 0.5f + float(i % 7);
    }
    image.name = "water_test";
    rec.amplitudeA = a.data();
    rec.amplitudeB = b.data();
    rec.rate = rate.data();
    rec.width = w;
    rec.height = h;
    rec.image = &image;
  }
};

std::vector<std::string> g_prints;
void capture(int32_t, const char* text) { g_prints.emplace_back(text); }

// There is no tear-down: the dvars stay registered between tests, hence the check before
// Dvar_Init, and a test that changes the picmip sets it back to 0 itself.
class WaterMath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    Dvar_RegisterInt("r_picmip_water", 0, 0, 1, 0);
    R_InitWaterTables();
  }
};

TEST_F(WaterMath, AZeroRateTexelContributesNothingWhateverItsAmplitudes) {
  Water w(8, 8);
  w.rate[3] = 0.0f;
  w.rate[20] = 0.0f;
  w.a[20] = 1e6f;
  w.b[20] = -1e6f;
  w.rec.time = 1.7f;
  // Filled with 99 so that a zero found later was written by the call and not left over.
  std::vector<float> re(64, 99.0f), im(64, 99.0f);
  R_WaterSpectrumAtTime(re.data(), im.data(), &w.rec);
  for (const int i : {3, 20}) {
    EXPECT_EQ(re[i], 0.0f) << i;
    EXPECT_EQ(im[i], 0.0f) << i;
  }
  // A negative zero is not zero bits: the texel is active.
  w.rate[5] = -0.0f;
  // The phase is still step 0 here, as -0.0 times the time truncates to 0, so the real part is the
  // first amplitude times the sine of step 255, which is not zero.
  R_WaterSpectrumAtTime(re.data(), im.data(), &w.rec);
  EXPECT_NE(re[5], 0.0f);
}

TEST_F(WaterMath, AtTimeZeroEveryActiveTexelIsItsFirstAmplitudeTimesSine255) {
  Water w(16, 16);
  w.rec.time = 0.0f;
  std::vector<float> re(256), im(256);
  R_WaterSpectrumAtTime(re.data(), im.data(), &w.rec);
  // Step 255 of 1024 is one short of a quarter turn, so this is about 0.99998 and not 1. The
  // imaginary part takes the sine of step 0, which is exactly 0.
  const float s255 = float(std::sin(255.0 * 2.0 * M_PI / 1024.0));
  for (size_t i = 0; i < re.size(); ++i) {
    EXPECT_FLOAT_EQ(re[i], s255 * w.a[i]) << i;
    EXPECT_EQ(im[i], 0.0f) << i;
  }
}

TEST_F(WaterMath, ThePhaseGrowsWithTimeTimesRateAndWraps) {
  Water w(4, 4);
  struct Case {
    float time, rate;
    uint32_t k;
  };
  // k = truncate(time x 162.97466 x rate) AND 1023.
  const Case cases[] = {{1.0f, 1.0f, 162}, {2.0f, 3.0f, 977}, {10.0f, 1.0f, 1629 & 1023}, {0.5f, 0.5f, 40}};
  // Worked through: 2 x 162.97466 x 3 = 977.8 gives 977, and 10 x 162.97466 = 1629.7 gives 1629,
  // which wraps to 605.
  for (const Case& c : cases) {
    for (float& r : w.rate) r = c.rate;
    w.rec.time = c.time;
    std::vector<float> re(16), im(16);
    R_WaterSpectrumAtTime(re.data(), im.data(), &w.rec);
    EXPECT_NEAR(im[0], float(std::sin(c.k * 2.0 * M_PI / 1024.0)) * w.b[0], 1e-3f) << c.time << " " << c.rate;
    // The real part reads 255 steps ahead and has to wrap as well: for k = 977 the step is 1232
    // AND 1023 = 208.
    EXPECT_NEAR(re[0], float(std::sin(((c.k + 255) & 1023) * 2.0 * M_PI / 1024.0)) * w.a[0], 1e-3f) << c.time;
  }
}

TEST_F(WaterMath, PicmipKeepsEveryStepthEntryDownToFour) {
  struct Case {
    int32_t picmip;
    uint32_t size, expected;
  };
  const Case cases[] = {{1, 64, 32}, {1, 4, 4}, {1, 8, 4}, {1, 16, 8}, {0, 64, 64}};
  for (const Case& c : cases) {
    Dvar_SetIntByName("r_picmip_water", c.picmip);
    Water w(c.size, c.size);
    // Each entry holds its own index, so a value found after the reduction tells which texel it
    // came from.
    for (size_t i = 0; i < w.a.size(); ++i) w.a[i] = w.b[i] = w.rate[i] = float(i);
    R_ApplyWaterPicmip(&w.rec);
    ASSERT_EQ(w.rec.width, c.expected) << c.size;
    ASSERT_EQ(w.rec.height, c.expected) << c.size;
    const uint32_t step = c.size / c.expected;
    for (uint32_t r = 0; r < c.expected; ++r)
      for (uint32_t col = 0; col < c.expected; ++col) {
        // For size 8 reduced to 4 the step is 2: row 1, column 2 comes from 1 x 2 x 8 + 2 x 2 = 20
        // and now lies at index 6, because the kept rows are packed at the new width.
        const float want = float(r * step * c.size + col * step);
        EXPECT_EQ(w.a[r * c.expected + col], want) << c.size << " " << r << " " << col;
        EXPECT_EQ(w.b[r * c.expected + col], want);
        EXPECT_EQ(w.rate[r * c.expected + col], want);
      }
  }
  Dvar_SetIntByName("r_picmip_water", 0);
}

TEST_F(WaterMath, ASizeThatCannotBeBuiltIsWarnedAboutAndLeftAlone) {
  struct Case {
    uint32_t w, h;
  };
  const Case bad[] = {{8, 16}, {12, 12}, {2, 2}, {128, 128}, {0, 0}, {64, 32}};
  // With picmip 1 a buildable 128 would be halved, so an unchanged size shows that the record was
  // refused.
  Dvar_SetIntByName("r_picmip_water", 1);
  Com_SetPrintSink(capture);
  for (const Case& c : bad) {
    g_prints.clear();
    // At least one texel is allocated, so the 0 x 0 case still has valid array pointers; the
    // record gets the size under test afterwards.
    Water w(c.w ? c.w : 1, c.h ? c.h : 1);
    w.rec.width = c.w;
    w.rec.height = c.h;
    const std::vector<float> before = w.a;
    R_ApplyWaterPicmip(&w.rec);
    EXPECT_EQ(w.rec.width, c.w);
    EXPECT_EQ(w.rec.height, c.h);
    EXPECT_EQ(w.a, before);
    ASSERT_EQ(g_prints.size(), 1u) << c.w << "x" << c.h;
    EXPECT_NE(g_prints[0].find("water_test"), std::string::npos) << g_prints[0];
    // A rebuild of such a record does nothing (no device needed to see it:
    // the image gets no texture).
    R_UpdateWaterTexture(&w.rec);
    EXPECT_EQ(w.image.texture, nullptr);
  }
  Com_SetPrintSink(nullptr);
  Dvar_SetIntByName("r_picmip_water", 0);
}

TEST_F(WaterMath, TransposeSwapsRowsAndColumnsOfEverySquareSize) {
  for (const uint32_t n : {4u, 8u, 16u, 64u}) {
    std::vector<float> d(size_t(n) * n);
    for (size_t i = 0; i < d.size(); ++i) d[i] = float(i);
    R_TransposeSquare(d.data(), n);
    // With n = 4, index 6 (row 1, column 2) must now hold 9, the old index of row 2, column 1.
    for (uint32_t r = 0; r < n; ++r)
      for (uint32_t c = 0; c < n; ++c) ASSERT_EQ(d[r * n + c], float(c * n + r)) << n << " " << r << " " << c;
  }
}

TEST_F(WaterMath, TheTwoDimensionalTransformMatchesADirectSum) {
  for (const uint32_t n : {4u, 8u, 16u}) {
    Water w(n, n, n);
    // The transform works in place, so it gets copies; w.a and w.b stay as the input of the direct
    // sum.
    std::vector<float> re(w.a), im(w.b);
    R_FFT2D(re.data(), im.data(), &w.rec);
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v = 0; v < n; ++v) {
        // Row u goes with y and column v with x, so a result left transposed would fail. The sum
        // costs n to the fourth power terms, 65536 at n = 16, which is why larger sizes are left
        // out. The tolerance grows with the magnitude, as the transform works in floats.
        std::complex<double> sum = 0;
        for (uint32_t y = 0; y < n; ++y)
          for (uint32_t x = 0; x < n; ++x)
            sum += std::complex<double>(w.a[y * n + x], w.b[y * n + x]) *
                   std::polar(1.0, 2.0 * M_PI * double(u * y + v * x) / double(n));
        // Only the magnitude is used: either direction of the transform.
        EXPECT_NEAR(std::hypot(re[u * n + v], im[u * n + v]), std::abs(sum), 1e-2 * (1.0 + std::abs(sum)))
            << n << " " << u << " " << v;
      }
  }
}

TEST_F(WaterMath, MagnitudesMapToBytesOverTheTexelCount) {
  Water w(8, 8);
  const float n = 64.0f;
  struct Case {
    float re, im;
    uint8_t byte;
  };
  // The byte is magnitude / 64 x 255, truncated and capped at 255: n / 2 gives 127.5 and so 127,
  // while 10 n is capped. The pairs 0.6 / 0.8 and 0.3 / 0.4 have magnitudes 1 and 0.5 times n, so
  // both parts must count.
  const Case cases[] = {{n, 0, 255}, {10 * n, 0, 255}, {0, 0, 0}, {0, -n, 255}, {n / 2, 0, 127}, {0.6f * n, 0.8f * n, 255},
                        {0.3f * n, 0.4f * n, 127}};
  for (const Case& c : cases) {
    std::vector<float> re(64, c.re), im(64, c.im);
    // 7 is none of the expected bytes, so a texel that was not written shows.
    std::vector<uint8_t> out(64, 7);
    R_WaterMagnitudeToBytes(out.data(), re.data(), im.data(), &w.rec);
    EXPECT_EQ(out[0], c.byte) << c.re << " " << c.im;
    EXPECT_EQ(out[63], c.byte);
  }
}

class WaterTexture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
  }
  void TearDown() override { TestStopRenderDevice(); }
  // EXPECT is used because gtest's ASSERT macros need a void function; after a failed read the
  // caller still gets a vector to compare.
  static std::vector<uint8_t> mip0(const GfxImage& image) {
    std::vector<uint8_t> t;
    EXPECT_TRUE(ShimD3D_ReadTexels(image.texture, 0, &t));
    return t;
  }
};

TEST_F(WaterTexture, ARebuildUploadsTheMagnitudesIntoMipZeroAndFollowsTheTime) {
  for (const uint32_t n : {4u, 32u, 64u}) {
    Water w(n, n, n);
    w.rec.time = 0.25f;
    R_UpdateWaterTexture(&w.rec);
    ASSERT_NE(w.image.texture, nullptr) << n;
    EXPECT_EQ(w.image.width, n);
    EXPECT_EQ(w.rec.bytesPerRow, n);
    EXPECT_EQ(w.rec.rowCount, n);
    // The expected picture is built by the same three steps while the record still holds time
    // 0.25; it has to be done before the time changes below.
    std::vector<float> re(size_t(n) * n), im(size_t(n) * n);
    std::vector<uint8_t> want(size_t(n) * n);
    R_WaterSpectrumAtTime(re.data(), im.data(), &w.rec);
    R_FFT2D(re.data(), im.data(), &w.rec);
    R_WaterMagnitudeToBytes(want.data(), re.data(), im.data(), &w.rec);
    const std::vector<uint8_t> first = mip0(w.image);
    EXPECT_EQ(first, want) << n;
    w.rec.time = 1.5f;
    R_UpdateWaterTexture(&w.rec);
    EXPECT_NE(mip0(w.image), first) << "a new time gives a new picture";
    // The mip chain was generated from it: the last level exists.
    std::vector<uint8_t> last;
    EXPECT_TRUE(ShimD3D_ReadTexels(w.image.texture, w.image.mipCount - 1, &last));
    // The last level is 1 x 1 at one byte per texel.
    EXPECT_EQ(last.size(), 1u);
    // The image lives inside w, so its texture is released before w ends with this pass and before
    // the device is stopped.
    R_ReleaseImageResources(&w.image);
  }
}

}  // namespace
