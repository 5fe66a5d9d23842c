/*
 * Covers the scalar helpers, the 2D, 3D and 4D vector functions, and the bank of 128-bit
 * constants. Much of it fixes what happens at the edges: zero vectors, negative zero, ties between
 * axes, boxes that only touch, and arguments outside a function's domain. The geometric cases
 * check properties such as unit length and right angles where more than one answer would be valid,
 * and exact values elsewhere.
 */
#include "core/math/math_vector.h"

#include <cmath>
#include <limits>

#include "core/math/math_test_util.h"
#include "core/math/math_vecconst.h"

TEST(MathScalar, PowIntTable) {
  // A negative power is the reciprocal of the positive one, so 0.5^-3 is 8, and 0^0 counts as 1.
  // The smallest int is included because its negation does not fit in an int.
  struct Case {
    float x;
    int n;
    float expected;
  } cases[] = {
      {2.0f, 0, 1.0f}, {2.0f, 1, 2.0f}, {2.0f, 10, 1024.0f}, {-3.0f, 3, -27.0f},
      {2.0f, -2, 0.25f}, {0.5f, -3, 8.0f}, {0.0f, 0, 1.0f}, {1.0f, std::numeric_limits<int>::min(), 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PowInt(c.x, c.n), c.expected) << c.x << "^" << c.n;
}

TEST(MathScalar, AcosClampedPassesNanAndKeepsRange) {
  EXPECT_FLOAT_EQ(AcosClamped(-1.0f), 3.1415927f);
  EXPECT_FLOAT_EQ(AcosClamped(1.0f), 0.0f);
  EXPECT_TRUE(std::isnan(AcosClamped(2.0f)));  // the argument is not clamped
}

TEST(MathScalar, FastAtan2IsCloseToAtan2InEveryQuadrant) {
  // The sweep stops short of pi on both sides, where the angle jumps between pi and -pi and a tiny
  // error would look like a full turn.
  for (float a = -3.1f; a < 3.1f; a += 0.05f) {
    const float y = std::sin(a), x = std::cos(a);
    EXPECT_NEAR(FastAtan2(y, x), std::atan2(y, x), 0.011f) << a;
  }
  EXPECT_NEAR(FastAtan2(0.0f, 1.0f), 0.0f, 1e-5f);
}

TEST(MathVector, NormalizeZeroAndNegativeZeroStayZero) {
  float z[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(Vec3Normalize(z), 0.0f);
  EXPECT_FALSE(Vec3IsNonZero(z));
  // Negative zero equals zero but has its sign bit set, so a test of the bits alone would miss it
  // and divide by zero.
  float nz[3] = {-0.0f, -0.0f, -0.0f};
  EXPECT_EQ(Vec3Normalize(nz), 0.0f);
  EXPECT_FALSE(Vec3IsNonZero(nz));
  // Starting from 5 shows that the output is really written for a zero input.
  float out[3] = {5, 5, 5};
  EXPECT_EQ(Vec3NormalizeTo(z, out), 0.0f);
  EXPECT_FALSE(Vec3IsNonZero(out));
  float v2[2] = {0.0f, 0.0f};
  EXPECT_EQ(Vec2Normalize(v2), 0.0f);
  EXPECT_EQ(v2[0], 0.0f);
  float v4[4] = {0, 0, 0, 0};
  EXPECT_EQ(Vec4Normalize(v4), 0.0f);
  EXPECT_EQ(v4[3], 0.0f);
}

TEST(MathVector, NormalizeReturnsLength) {
  float v[3] = {3.0f, 0.0f, 4.0f};
  EXPECT_FLOAT_EQ(Vec3Normalize(v), 5.0f);
  EXPECT_VEC3_NEAR(v, 0.6f, 0.0f, 0.8f, 1e-7f);
  float q[4] = {1, 1, 1, 1};
  EXPECT_FLOAT_EQ(Vec4Normalize(q), 2.0f);
  EXPECT_FLOAT_EQ(q[2], 0.5f);
}

TEST(MathVector, ColorNormalize) {
  const float black[3] = {0, 0, 0};
  float out[3];
  EXPECT_EQ(ColorNormalize(black, out), 0.0f);
  // Black has no largest component to divide by, so the result is white while the returned scale
  // is 0.
  EXPECT_VEC3_NEAR(out, 1.0f, 1.0f, 1.0f, 0.0f);
  const float c[3] = {0.5f, 2.0f, 1.0f};
  // The divisor is the largest component, not the length: 2.0 here, which turns 0.5 into 0.25.
  EXPECT_EQ(ColorNormalize(c, out), 2.0f);
  EXPECT_VEC3_NEAR(out, 0.25f, 1.0f, 0.5f, 0.0f);
}

TEST(MathVector, PerpendicularVectorIsUnitAndPerpendicular) {
  const float dirs[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.577350f, 0.577350f, 0.577350f}, {0.6f, -0.8f, 0}};
  for (const auto& d : dirs) {
    float p[3];
    PerpendicularVector(d, p);
    // Many vectors are perpendicular to d, so the test checks the properties and not one
    // particular answer.
    EXPECT_NEAR(Vec3Dot(p, d), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3Length(p), 1.0f, 1e-6f);
    float up[3], right[3];
    MakeNormalVectors(d, up, right);
    EXPECT_NEAR(Vec3Dot(up, d), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3Dot(up, right), 0.0f, 1e-6f);
    float upF[3], rightF[3];
    MakeNormalVectorsFlipped(d, upF, rightF);
    EXPECT_VEC3_NEAR(upF, -up[0], -up[1], -up[2], 1e-6f);
  }
}

TEST(MathVector, ProjectionAxesKeepWinding) {
  // The axis with the largest absolute component is dropped. The other two are ordered so that
  // axis i cross axis j points along the normal's side: +z gives x, y and -z gives y, x.
  struct Case {
    float n[3];
    int i, j;
  } cases[] = {
      {{0, 0, 1}, 0, 1},  {{0, 0, -1}, 1, 0}, {{0, 1, 0}, 2, 0}, {{0, -1, 0}, 0, 2},
      {{1, 0, 0}, 1, 2},  {{-1, 0, 0}, 2, 1}, {{1, 1, 1}, 0, 1},  // ties go to z
      {{1, 1, 0}, 2, 0},                                        // then y
  };
  for (const Case& c : cases) {
    int i = -1, j = -1;
    ProjectionAxesForNormal(c.n, &i, &j);
    EXPECT_EQ(i, c.i) << c.n[0] << "," << c.n[1] << "," << c.n[2];
    EXPECT_EQ(j, c.j);
  }
}

TEST(MathVector, Vec2RotateAndBounds) {
  const float v[2] = {1.0f, 0.0f};
  float out[2];
  Vec2Rotate(v, 1.5707964f, out);
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1], 1.0f, 1e-6f);
  float w[2] = {0.0f, 2.0f};
  Vec2RotateDegrees(w, 90.0f);
  // A positive angle turns counterclockwise, which takes (0, 2) to (-2, 0). This form works in
  // place.
  EXPECT_NEAR(w[0], -2.0f, 1e-6f);
  EXPECT_NEAR(w[1], 0.0f, 1e-5f);
  float mins[2] = {0, 0}, maxs[2] = {1, 1};
  const float p[2] = {-1, 3};
  // The box grows to cover the point: mins becomes (-1, 0) and maxs (1, 3).
  AddPointToBounds2D(p, mins, maxs);
  EXPECT_EQ(mins[0], -1.0f);
  EXPECT_EQ(maxs[1], 3.0f);
  const float om[2] = {-5, 0.5f}, oM[2] = {0, 7};
  // Only the sides that lie further out move, so mins[1] stays 0 and maxs[0] stays 1.
  ExpandBounds2D(om, oM, mins, maxs);
  EXPECT_EQ(mins[0], -5.0f);
  EXPECT_EQ(mins[1], 0.0f);
  EXPECT_EQ(maxs[0], 1.0f);
  EXPECT_EQ(maxs[1], 7.0f);
  const float a[2] = {0, 0}, b[2] = {3, 4};
  EXPECT_FLOAT_EQ(Vec2Distance(a, b), 5.0f);
  EXPECT_FLOAT_EQ(Vec2DistanceSq(a, b), 25.0f);
}

// Box B against the unit box A: apart on either axis, touching at an edge
// or a corner (which counts), crossing, inside.
TEST(MathVector, Bounds2DOverlapCountsTouching) {
  const float minsA[2] = {0, 0}, maxsA[2] = {1, 1};
  const struct {
    float mins[2], maxs[2];
    bool overlap;
  } cases[] = {
      {{2, 0}, {3, 1}, false},        {{0, -3}, {1, -0.5f}, false}, {{1, 0}, {2, 1}, true},
      {{1, 1}, {2, 2}, true},         {{-1, 0.5f}, {0.5f, 3}, true}, {{0.25f, 0.25f}, {0.5f, 0.5f}, true},
      {{1.0001f, 1}, {2, 2}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bounds2DOverlap(minsA, maxsA, c.mins, c.maxs), c.overlap) << c.mins[0] << "," << c.mins[1];
    // The boxes are swapped because overlap must not depend on which one comes first.
    EXPECT_EQ(Bounds2DOverlap(c.mins, c.maxs, minsA, maxsA), c.overlap) << "either order";
  }
}

TEST(MathVecConst, BankValuesAndPermuteSemantics) {
  EXPECT_EQ(g_signMask.u[2], 0x80000000u);
  EXPECT_EQ(g_absMask.u[0], 0x7FFFFFFFu);
  EXPECT_EQ(g_maskXZW.u[1], 0u);
  EXPECT_EQ(g_maskXZW.u[3], 0xFFFFFFFFu);
  EXPECT_EQ(g_byteSplat0F.b[7], 0x0F);
  // Bits 20 to 29, where the z field of a packed 10-bit normal sits.
  EXPECT_EQ(g_mask1010102.u[2], 0x3FF00000u);
  EXPECT_EQ(FloatBits(3.0f), g_float333_0.u[1]);
  EXPECT_EQ(g_int000_12.u[3], 12u);
  // x, y, z of the first source and x of the second.
  VecConst128 a = {}, b = {};
  // Each word gets its own value, so the result shows which source and which lane it came from.
  for (int i = 0; i < 4; ++i) {
    a.u[i] = 0x10 + i;
    b.u[i] = 0x20 + i;
  }
  VecConst128 out = {};
  VecConst_Permute(a.b, b.b, g_permXYZA, out.b);
  EXPECT_EQ(out.u[0], 0x10u);
  EXPECT_EQ(out.u[2], 0x12u);
  EXPECT_EQ(out.u[3], 0x20u);
  VecConst_Permute(a.b, b.b, g_permXYZ0, out.b);
  EXPECT_EQ(out.u[3], 0u);
  // _mm_store_ps requires a 16-byte aligned address.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, VecConst_Load(g_float333_0));
  // Lane 0 in memory is the first element of the constant, so the three 3s come before the 0.
  EXPECT_EQ(lanes[0], 3.0f);
  EXPECT_EQ(lanes[3], 0.0f);
}
