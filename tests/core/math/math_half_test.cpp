/*
 * Checks conversion between 32-bit floats and 16-bit halves against exact bit patterns, then by a
 * round trip over the whole 16-bit range. Going to half can round, overflow or underflow, while
 * going back is exact, so the two directions are tested differently.
 */
#include "core/math/math_half.h"

#include <cmath>
#include <limits>

#include "core/math/math_test_util.h"

// Ties round away from zero, not to even: 1.00048828125 lies midway between 0x3C00 and 0x3C01 and
// gives 0x3C01. The same rule takes 2047.5 to 2048 (0x6800), whose mantissa overflows into the
// exponent, and 65520 to infinity. The sign is kept even when the value shrinks to zero.
TEST(MathHalf, FloatToHalfTable) {
  struct Case {
    float f;
    uint16_t h;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {65504.0f, 0x7BFF},                  // largest half
      {65520.0f, 0x7C00},                  // rounds up to infinity
      {1e6f, 0x7C00},                      // overflow
      {-1e6f, 0xFC00},
      {std::ldexp(1.0f, -14), 0x0400},     // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},     // smallest subnormal
      {6e-8f, 0x0001},                     // just above it
      {std::ldexp(1.0f, -25), 0x0001},     // half of it rounds up
      {std::ldexp(1.0f, -26), 0x0000},
      {-std::ldexp(1.0f, -25), 0x8001},
      {std::ldexp(1023.0f, -24), 0x03FF},  // largest subnormal
      {1e-10f, 0x0000},
      {-1e-10f, 0x8000},
      {std::numeric_limits<float>::denorm_min(), 0x0000},  // float subnormal: signed zero
      {-std::numeric_limits<float>::denorm_min(), 0x8000},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {1.0009765625f, 0x3C01},             // exact
      {1.00048828125f, 0x3C01},            // first dropped bit set: half up
      {1.000244140625f, 0x3C00},
      {2047.5f, 0x6800},                   // carry into the exponent
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.f), c.h) << c.f;
}

// Sign and payload are dropped, so differing NaNs become one pattern, which has its sign bit set.
TEST(MathHalf, NaNAlwaysGivesFE00) {
  EXPECT_EQ(FloatToHalf(std::numeric_limits<float>::quiet_NaN()), 0xFE00);
  EXPECT_EQ(FloatToHalf(-std::numeric_limits<float>::quiet_NaN()), 0xFE00);
  EXPECT_EQ(FloatToHalf(std::bit_cast<float>(0x7F800001u)), 0xFE00);  // signalling payload
  EXPECT_EQ(FloatToHalf(std::bit_cast<float>(0xFFC00000u)), 0xFE00);
}

TEST(MathHalf, HalfToFloatIsExact) {
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
  EXPECT_EQ(HalfToFloat(0x0200), std::ldexp(1.0f, -15));
  EXPECT_EQ(HalfToFloat(0x8001), -std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
  // The mantissa 0x201 shifts up by 13 bits to 0x402000. The bits are compared because NaN equals
  // nothing, itself included.
  EXPECT_EQ(FloatBits(HalfToFloat(0x7E01)), 0x7FC02000u);  // mantissa kept
  // -0.0 == 0.0 holds, so a plain comparison would miss a lost sign.
  EXPECT_EQ(FloatBits(HalfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
}

TEST(MathHalf, EveryFiniteHalfRoundTrips) {
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 before reaching the
  // limit.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    // An exponent of all ones with a zero mantissa is infinity, which does round-trip and stays in
    // the test.
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) continue;  // NaNs collapse to FE00
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

TEST(MathHalf, PackVec3) {
  // Each component is converted by itself: the last one overflows to infinity without affecting
  // the others.
  const float v[3] = {1.0f, -0.5f, 65520.0f};
  uint16_t out[3];
  Vec3PackHalf(v, out);
  EXPECT_EQ(out[0], 0x3C00);
  EXPECT_EQ(out[1], 0xB800);
  EXPECT_EQ(out[2], 0x7C00);
}
