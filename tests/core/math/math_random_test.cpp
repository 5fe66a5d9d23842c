/*
 * Checks two separate generators and the helpers built on them: the engine seed, reached through
 * RandomGetSeedPtr, and the runtime style generator seeded by Rand_CrtSeed. RandWithSeed is a
 * third one that keeps its state with the caller. The fixture puts the first two in a known state
 * before each case, which the exact sequences below depend on.
 */
#include "core/math/math_random.h"

#include <cmath>

#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

namespace {

// Restores the shared engine seed after each case.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *RandomGetSeedPtr();
    *RandomGetSeedPtr() = RANDOM_ENGINE_SEED_INITIAL;
    // The runtime generator is set to a known seed here but, unlike the engine seed, is not
    // restored afterwards.
    Rand_CrtSeed(1);
  }
  void TearDown() override { *RandomGetSeedPtr() = saved_; }
  uint32_t saved_ = 0;
};

// A second copy of the engine's step, so the tests do not rely on the code they check. The
// unsigned product wraps at 32 bits, as the sequence requires.
uint32_t lcg(uint32_t s) { return s * 214013u + 2531011u; }

}  // namespace

TEST_F(RandomTest, EngineSeedSequenceFromInitialSeed) {
  uint32_t expected = RANDOM_ENGINE_SEED_INITIAL;
  for (int i = 0; i < 20; ++i) {
    expected = lcg(expected);
    const int r = RandomIntRange(0, 32768);  // (r * 32768) >> 15 == r
    EXPECT_EQ(static_cast<uint32_t>(r), expected >> 17) << i;
    EXPECT_EQ(*RandomGetSeedPtr(), expected);
  }
  *RandomGetSeedPtr() = RANDOM_ENGINE_SEED_INITIAL;
  RandomIntRange(0, 1);
  // The seed is spelled out as a number here, so a change to the constant itself is noticed.
  EXPECT_EQ(*RandomGetSeedPtr(), 0x89ABCDEFu * 214013u + 2531011u);
}

TEST_F(RandomTest, IntRangeEdges) {
  const uint32_t before = *RandomGetSeedPtr();
  EXPECT_EQ(RandomIntRange(5, 5), 5);
  EXPECT_NE(*RandomGetSeedPtr(), before);  // still advances
  // The lower bound can be returned and the upper bound cannot, for negative ranges too.
  for (int i = 0; i < 2000; ++i) {
    const int r = RandomIntRange(0, 10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    const int n = RandomIntRange(-7, -2);
    ASSERT_GE(n, -7);
    ASSERT_LT(n, -2);
  }
  // A span wider than 31 bits does not overflow.
  const int wide = RandomIntRange(-2000000000, 2000000000);
  EXPECT_GE(wide, -2000000000);
  EXPECT_LT(wide, 2000000000);
}

TEST_F(RandomTest, FloatRangeUsesTheSameSeed) {
  const uint32_t next = lcg(RANDOM_ENGINE_SEED_INITIAL);
  const float r = RandomFloatRange(2.0f, 4.0f);
  // The comparison is by bits, so the order of the operations matters. The largest draw is 32767,
  // and 32767 / 32768 stays below 1, which keeps the upper bound out of reach.
  EXPECT_EQ(FloatBits(r), FloatBits(static_cast<float>(next >> 17) * 2.0f * (1.0f / 32768.0f) + 2.0f));
  for (int i = 0; i < 2000; ++i) {
    const float f = RandomFloatRange(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LT(f, 1.0f);
  }
}

TEST_F(RandomTest, RuntimeGeneratorSequenceAndRanges) {
  // The runtime library's documented sequence from seed 1.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(Rand_Crt(), e);
  // The loop above used up eight values, so the seed is set again to make 41 and 18467 the next
  // two.
  Rand_CrtSeed(1);
  EXPECT_FLOAT_EQ(RandomFloat(), 41.0f / 32768.0f);
  EXPECT_FLOAT_EQ(RandomSignedFloat(), 18467.0f / 32768.0f * 2.0f - 1.0f);
  const uint32_t engine = *RandomGetSeedPtr();
  for (int i = 0; i < 1000; ++i) {
    const float f = RandomFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    const float s = RandomSignedFloat();
    ASSERT_GE(s, -1.0f);
    ASSERT_LT(s, 1.0f);
  }
  EXPECT_EQ(*RandomGetSeedPtr(), engine);  // independent of the engine seed
}

TEST_F(RandomTest, RandWithSeed) {
  uint32_t seed = 0;
  EXPECT_EQ(RandWithSeed(&seed), 0);
  EXPECT_EQ(seed, 12345u);
  // Next step: 12345 * 1103515245 + 12345 = 0x5CFD6B8A... taken as signed.
  const uint32_t next = 12345u * 1103515245u + 12345u;
  EXPECT_EQ(RandWithSeed(&seed), (static_cast<int32_t>(next) / 65536) & 0x7FFF);
  // A negative state divides toward zero (differs from a shift).
  uint32_t neg = 0;
  // Finds the first seed whose next state is negative and has low bits set, since only then do
  // division and shift differ. That is seed 2: the state 0x838CCD13 shifts to -31860 but divides
  // to -31859, giving 908 and 909 after the mask.
  for (uint32_t s = 1;; ++s) {
    if (static_cast<int32_t>(s * 1103515245u + 12345u) < 0 && ((s * 1103515245u + 12345u) & 0xFFFF) != 0) {
      neg = s;
      break;
    }
  }
  const uint32_t state = neg * 1103515245u + 12345u;
  const int viaShift = (static_cast<int32_t>(state) >> 16) & 0x7FFF;
  EXPECT_EQ(RandWithSeed(&neg), ((static_cast<int32_t>(state) >> 16) + 1) & 0x7FFF);
  EXPECT_NE(((static_cast<int32_t>(state) >> 16) + 1) & 0x7FFF, viaShift);
}

TEST_F(RandomTest, PerpendicularVectorsAreOrthonormal) {
  // The list holds axis directions, a diagonal and its opposite, so different components are the
  // largest or zero.
  const float dirs[][3] = {{1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.57735026f, 0.57735026f, -0.57735026f},
                           {-0.57735026f, -0.57735026f, 0.57735026f}};
  for (const auto& d : dirs) {
    // The pair is turned at random about d, so several draws are tried for each direction.
    for (int i = 0; i < 8; ++i) {
      float a[3], b[3];
      RandomPerpendicularVectors(d, a, b);
      EXPECT_NEAR(Vec3Length(a), 1.0f, 1e-5f) << d[0] << "," << d[1] << "," << d[2];
      EXPECT_NEAR(Vec3Length(b), 1.0f, 1e-5f);
      EXPECT_NEAR(Vec3Dot(a, d), 0.0f, 1e-5f);
      EXPECT_NEAR(Vec3Dot(b, d), 0.0f, 1e-5f);
      EXPECT_NEAR(Vec3Dot(a, b), 0.0f, 1e-5f);
    }
  }
}
