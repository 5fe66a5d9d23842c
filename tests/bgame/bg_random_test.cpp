// Seeded random numbers.
#include "bgame/bg_random.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Zero as the old seed leaves just the added constant 2531011, and 2531011 >> 17 is 19, so the
// draw is taken from the top bits of the new seed.
TEST(RandomTest, FromSeedZeroTheFirstDrawIs19) {
  uint32_t seed = 0;
  EXPECT_EQ(BG_Random(&seed), 19);
  EXPECT_EQ(seed, 2531011u);
}

// One copy steps by four draws and the other by a single call. The starts include zero, the top
// bit and all ones, so products that wrap at 32 bits are compared too.
TEST(RandomTest, AdvancingTheSeedEqualsFourDraws) {
  for (uint32_t start : {0u, 1u, 2531011u, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
    uint32_t a = start, b = start;
    for (int i = 0; i < 4; ++i) BG_Random(&a);
    BG_AdvanceRandomSeed(&b);
    EXPECT_EQ(a, b) << start;
  }
}

// One seed runs through all four kinds of draw. BG_Random may reach its maximum, but the float and
// range forms exclude their upper end.
TEST(RandomTest, DrawsStayInTheirRanges) {
  uint32_t seed = 7;
  for (int i = 0; i < 10000; ++i) {
    const int32_t r = BG_Random(&seed);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, BG_RANDOM_MAX);
    const float f = BG_RandomFloat(&seed);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    const float g = BG_RandomFloatRange(-3.0f, 5.0f, &seed);
    EXPECT_GE(g, -3.0f);
    EXPECT_LT(g, 5.0f);
    const int32_t n = BG_RandomIntRange(-4, 9, &seed);
    EXPECT_GE(n, -4);
    EXPECT_LT(n, 9);
  }
}

TEST(RandomTest, TheRangesScaleOneDraw) {
  uint32_t seed = 0;
  // 19 * 10 is 190, and 190 >> 15 is 0, so this small draw gives the low end, 10.
  EXPECT_EQ(BG_RandomIntRange(10, 20, &seed), 10 + ((19 * 10) >> 15));
  seed = 0;
  EXPECT_EQ(BG_RandomFloatRange(1.0f, 3.0f, &seed), 1.0f + 2.0f * 19.0f / 32768.0f);
  // A span that does not fit 32 bits.
  constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // The span is 2^32 - 1, so the product needs 64 bits. The copy yields the same draw without
  // moving the seed under test.
  seed = 0xFFFFFFFFu;
  uint32_t copy = seed;
  const int64_t draw = BG_Random(&copy);
  EXPECT_EQ(BG_RandomIntRange(lo, hi, &seed), static_cast<int32_t>(lo + ((draw * (int64_t{hi} - lo)) >> 15)));
}

TEST(RandomTest, PackedBitsComeFromTwoDraws) {
  uint32_t seed = 0, copy = 0;
  const uint32_t first = static_cast<uint32_t>(BG_Random(&copy));
  const uint32_t second = static_cast<uint32_t>(BG_Random(&copy));
  // The low three bits of the second draw land in bits 1 to 3, the low four of the first in bits 4
  // to 7, and bit 0 is set for the argument 1.
  EXPECT_EQ(BG_PackRandomBits(&seed, 1), ((((second & 7) | ((first & 15) << 3)) << 1) | 1));
  EXPECT_EQ(seed, copy);
}

}  // namespace
