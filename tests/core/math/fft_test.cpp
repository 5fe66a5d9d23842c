/*
 * Tests FFT_Transform on separate real and imaginary arrays for sizes 4 to 256. The fixture builds
 * the bit-reversal and twiddle tables before each test, and the transform overwrites its input.
 * Results are compared with an impulse's flat spectrum and with a direct double-precision sum.
 */
#include "core/math/fft.h"

#include <cmath>
#include <complex>

#include "core/math/math_test_engine.h"
#include "core/math/math_test_util.h"

namespace {

class FftTest : public ::testing::Test {
 protected:
  void SetUp() override { FFT_InitTables(bitReverse_, twiddles_); }
  uint32_t bitReverse_[256];
  float twiddles_[256][2];
  alignas(16) float re_[256];
  alignas(16) float im_[256];
};

}  // namespace

TEST_F(FftTest, Tables) {
  EXPECT_EQ(bitReverse_[0], 0u);
  // Indexes are reversed over 8 bits: 00000001 becomes 10000000, which is 128.
  EXPECT_EQ(bitReverse_[1], 128u);
  EXPECT_EQ(bitReverse_[3], 192u);
  EXPECT_EQ(bitReverse_[255], 255u);
  EXPECT_EQ(bitReverse_[0x0F], 0xF0u);
  EXPECT_EQ(twiddles_[0][0], 1.0f);
  // Entry k holds the cosine and sine of 2*pi*k/256, so entry 64 is a quarter turn.
  EXPECT_NEAR(twiddles_[64][0], 0.0f, 1e-6f);
  EXPECT_NEAR(twiddles_[64][1], 1.0f, 1e-6f);
  EXPECT_NEAR(twiddles_[128][0], -1.0f, 1e-6f);
}

TEST_F(FftTest, UnitImpulseGivesFlatSpectrum) {
  for (uint32_t log2n = 2; log2n <= 8; ++log2n) {
    const int n = 1 << log2n;
    for (int i = 0; i < n; ++i) re_[i] = im_[i] = 0.0f;
    re_[0] = 1.0f;
    FFT_Transform(re_, im_, log2n, bitReverse_, &twiddles_[0][0]);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(re_[i], 1.0f) << n << " " << i;
      ASSERT_EQ(im_[i], 0.0f) << n << " " << i;
    }
  }
}

TEST_F(FftTest, MatchesDirectSumWithPositiveExponent) {
  for (uint32_t log2n = 2; log2n <= 8; ++log2n) {
    const int n = 1 << log2n;
    std::complex<double> in[256];
    for (int i = 0; i < n; ++i) {
      re_[i] = std::sin(0.37f * i) + 0.1f * i;
      im_[i] = std::cos(1.3f * i) - 0.5f;
      // Saved before the transform, which replaces re_ and im_ with the spectrum.
      in[i] = {re_[i], im_[i]};
    }
    FFT_Transform(re_, im_, log2n, bitReverse_, &twiddles_[0][0]);
    for (int j = 0; j < n; ++j) {
      std::complex<double> sum = 0;
      for (int k = 0; k < n; ++k) sum += in[k] * std::polar(1.0, 2.0 * M_PI * j * k / n);
      ASSERT_NEAR(re_[j], sum.real(), 1e-3 * n) << "n " << n << " bin " << j;
      ASSERT_NEAR(im_[j], sum.imag(), 1e-3 * n) << "n " << n << " bin " << j;
    }
  }
}

TEST_F(FftTest, SizeOutsideTheTablesIsAnError) {
  // 2^9 is 512 points, more than the 256-entry tables cover.
  EXPECT_COM_ERROR(FFT_Transform(re_, im_, 9, bitReverse_, &twiddles_[0][0]));
  EXPECT_COM_ERROR(FFT_Transform(re_, im_, 1, bitReverse_, &twiddles_[0][0]));
  EXPECT_EQ(MathTest_LastError().code, ERR_DROP);
}
