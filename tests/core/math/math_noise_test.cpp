/*
 * Checks PerlinNoise3D for its range, its period and its values, then uses it as the yardstick for
 * the sums and the vector form built on it. The fractal and vector tests compare against direct
 * PerlinNoise3D calls, so only the other tests can tell whether the noise itself is right. The
 * cases share no state and can run in any order.
 */
#include "core/math/math_noise.h"

#include <cmath>
#include <limits>

#include "core/math/math_test_util.h"

TEST(MathNoise, ZeroAtLatticePointsAndBounded) {
  for (int x = -3; x <= 3; ++x)
    for (int y = -3; y <= 3; ++y) EXPECT_EQ(PerlinNoise3D(static_cast<float>(x), static_cast<float>(y), 7.0f), 0.0f);
  float lo = 0, hi = 0;
  // The steps do not divide 1 evenly, so the samples fall at many different offsets inside the
  // cells.
  for (float x = -5; x < 5; x += 0.173f)
    for (float y = -5; y < 5; y += 0.31f) {
      const float n = PerlinNoise3D(x, y, 0.37f);
      ASSERT_GE(n, -1.1f);
      ASSERT_LE(n, 1.1f);
      lo = std::fmin(lo, n);
      hi = std::fmax(hi, n);
    }
  // Without these two limits a function that returned 0 everywhere would pass.
  EXPECT_LT(lo, -0.2f);
  EXPECT_GT(hi, 0.2f);
}

TEST(MathNoise, PeriodicOver256AndContinuous) {
  // 1.25 and 257.25 are both exact floats, so the two results can be compared for equality.
  EXPECT_EQ(PerlinNoise3D(1.25f, 2.5f, 3.75f), PerlinNoise3D(1.25f + 256.0f, 2.5f, 3.75f));
  EXPECT_EQ(PerlinNoise3D(-1.25f, 2.5f, 3.75f), PerlinNoise3D(-1.25f + 256.0f, 2.5f, 3.75f));
  // The two points lie on either side of the cell border at x = 1.
  EXPECT_NEAR(PerlinNoise3D(0.999999f, 0.5f, 0.5f), PerlinNoise3D(1.000001f, 0.5f, 0.5f), 1e-4f);
}

TEST(MathNoise, ValuesOfTheReferenceAlgorithm) {
  // Computed in double precision with the reference algorithm and its
  // doubled 512-entry table.
  struct Case {
    float x, y, z;
    double expected;
  } cases[] = {
      {0.5f, 0.5f, 0.5f, -0.25},
      {3.14f, 42.0f, 7.0f, 0.13691995878400012},
      {-1.25f, 2.5f, 3.75f, 0.39238739013671875},
      {10.1f, -20.7f, 0.3f, 0.009476641735832673},
      {255.5f, 0.25f, 128.75f, 0.021860599517822266},
  };
  for (const Case& c : cases) EXPECT_NEAR(PerlinNoise3D(c.x, c.y, c.z), c.expected, 2e-5) << c.x << "," << c.y;
}

// Huge and non-finite coordinates still give a noise value: finite and
// within the noise's range, with a non-finite coordinate counting as 0.
TEST(MathNoise, NonFiniteInputDoesNotCrash) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, z;
  } cases[] = {
      {inf, 0.5f, 1e30f}, {nan, 0.0f, 0.0f}, {-inf, 0.25f, 0.75f}, {0.3f, nan, inf},
      {1e30f, -1e30f, 3.4e38f}, {0.3f, 0.7f, 1.1f},
  };
  for (const Case& c : cases) {
    const float v = PerlinNoise3D(c.x, c.y, c.z);
    EXPECT_TRUE(std::isfinite(v)) << c.x << " " << c.y << " " << c.z;
    EXPECT_LE(std::fabs(v), 1.0f) << c.x << " " << c.y << " " << c.z;
  }
  EXPECT_EQ(PerlinNoise3D(nan, 0.25f, 0.75f), PerlinNoise3D(0.0f, 0.25f, 0.75f));
}

TEST(MathNoise, FractalSums) {
  EXPECT_EQ(PerlinFbm2D(0.3f, 0.7f, 0, 2.0f, 0.5f), 0.0f);
  // A single octave already carries the gain of 0.5, and the 2D form samples the plane z = 50.
  EXPECT_EQ(PerlinFbm2D(0.3f, 0.7f, 1, 2.0f, 0.5f), PerlinNoise3D(0.3f, 0.7f, 50.0f) * 0.5f);
  EXPECT_FLOAT_EQ(PerlinFbm2D(0.3f, 0.7f, 2, 2.0f, 0.5f),
                  PerlinNoise3D(0.3f, 0.7f, 50.0f) * 0.5f + PerlinNoise3D(0.6f, 1.4f, 50.0f) * 0.25f);
  const float p[3] = {0.3f, 0.7f, 1.1f};
  EXPECT_EQ(PerlinFbm3D(p, -1, 2.0f, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(PerlinFbm3D(p, 2, 3.0f, 0.5f),
                  PerlinNoise3D(0.3f, 0.7f, 1.1f) * 0.5f + PerlinNoise3D(0.9f, 2.1f, 3.3000002f) * 0.25f);
  float out[3];
  PerlinNoiseVec3(p, out);
  // The inputs rotate and 50 is added to a different one each time: (x + 50, y, z), (y, z + 50,
  // x), (z, x, y + 50).
  EXPECT_EQ(out[0], PerlinNoise3D(50.3f, 0.7f, 1.1f));
  EXPECT_EQ(out[1], PerlinNoise3D(0.7f, 51.1f, 0.3f));
  EXPECT_EQ(out[2], PerlinNoise3D(1.1f, 0.3f, 50.7f));
}
