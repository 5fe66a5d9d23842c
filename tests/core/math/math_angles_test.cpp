/*
 * Pins down the angle conventions and the polynomial sine and cosine through known values, round
 * trips and agreement between related functions. Angles are pitch, yaw and roll in degrees:
 * positive pitch looks down, yaw 90 faces +y and positive roll lowers the right side. AnglesToAxis
 * is compared with AngleVectors, and later tests use it to build input for AxisToAngles and to
 * rebuild an axis from the angles that come back. Where one direction can be written a full turn
 * apart, the comparison goes through AngleDelta. The tests share no state and need no order.
 */
#include "core/math/math_angles.h"

#include <emmintrin.h>

#include <cmath>

#include "core/math/math_matrix.h"
#include "core/math/math_poly.h"
#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

// Comparing bit patterns makes a last-place difference, or a zero of the other sign, fail. All
// four lanes get the same x and lane 0 is the one compared. The range spans about three turns each
// way, so inputs go well outside one period.
TEST(MathPoly, ScalarAndFourLaneFormsAgreeBitForBit) {
  for (float x = -20.0f; x < 20.0f; x += 0.0137f) {
    // _mm_store_ps requires a 16-byte aligned address.
    alignas(16) float c4[4], s4[4];
    _mm_store_ps(c4, mathpoly::PolyCos4(_mm_set1_ps(x)));
    _mm_store_ps(s4, mathpoly::PolySin4(_mm_set1_ps(x)));
    ASSERT_EQ(FloatBits(c4[0]), FloatBits(mathpoly::PolyCos(x))) << x;
    ASSERT_EQ(FloatBits(s4[0]), FloatBits(mathpoly::PolySin(x))) << x;
  }
}

TEST(MathPoly, MatchesLibrarySineToSinglePrecision) {
  for (float x = -7.0f; x < 7.0f; x += 0.01f) {
    EXPECT_NEAR(mathpoly::PolyCos(x), std::cos(x), 2e-6f) << x;
    EXPECT_NEAR(mathpoly::PolySin(x), std::sin(x), 2e-6f) << x;
  }
  EXPECT_NEAR(mathpoly::PolyCos(0.0f), 1.0f, 1e-6f);
}

// The range is [-180, 180), so a half turn has one spelling: 180 - 0 gives -180, not 180. Likewise
// 10 - 350 = -340 becomes 20, the short way round.
TEST(MathAngles, AngleDeltaRangeIsHalfOpen) {
  struct Case {
    float a, b, expected;
  } cases[] = {
      {180, 0, -180}, {-180, 0, -180}, {10, 350, 20}, {350, 10, -20}, {720, 0, 0}, {90, -90, -180}, {179, 0, 179},
  };
  for (const Case& c : cases) EXPECT_NEAR(AngleDelta(c.a, c.b), c.expected, 1e-3f) << c.a << " - " << c.b;
  // Per component: 190 - 0 wraps to -170, while 0 - 90 = -90 and -10 - 10 = -20 are already in
  // range.
  const float a[3] = {190, 0, -10}, b[3] = {0, 90, 10};
  float out[3];
  AnglesSubtract(a, b, out);
  EXPECT_VEC3_NEAR(out, -170.0f, -90.0f, -20.0f, 1e-3f);
}

TEST(MathAngles, VecToAnglesTable) {
  struct Case {
    float dir[3];
    // The two forms name the same direction: the plain one counts up from 0 to below 360, the
    // signed one goes negative, so 270 pairs with -90 and 315 with -45.
    float pitch, yaw;
    float signedPitch, signedYaw;
  } cases[] = {
      {{0, 0, 1}, 270, 0, -90, 0},     // straight up
      {{0, 0, -1}, 90, 0, 90, 0},      // straight down
      {{0, 0, 0}, 90, 0, 90, 0},       // zero vector
      {{-0.0f, 0, 1}, 270, 0, -90, 0}, // negative zero counts as zero
      {{1, 0, 0}, 0, 0, 0, 0},
      {{0, 1, 0}, 0, 90, 0, 90},
      {{0, -1, 0}, 0, 270, 0, -90},
      {{-1, 0, 0}, 0, 180, 0, 180},
      {{1, 0, -1}, 45, 0, 45, 0},      // positive pitch looks down
      {{1, 0, 1}, 315, 0, -45, 0},
  };
  for (const Case& c : cases) {
    float a[3], s[3];
    VecToAngles(c.dir, a);
    VecToAnglesSigned(c.dir, s);
    EXPECT_NEAR(a[0], c.pitch, 1e-4f) << c.dir[0] << "," << c.dir[1] << "," << c.dir[2];
    EXPECT_NEAR(a[1], c.yaw, 1e-4f);
    // A direction holds no roll, so exactly 0 is expected.
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_NEAR(s[0], c.signedPitch, 1e-4f);
    EXPECT_NEAR(s[1], c.signedYaw, 1e-4f);
    EXPECT_NEAR(VecToPitch(c.dir), c.pitch, 1e-4f);
  }
  // A vertical vector has no heading; yaw is defined as exactly 0 rather than left to the
  // arithmetic.
  const float vertical[3] = {0, 0, 5};
  EXPECT_EQ(VecToYaw(vertical), 0.0f);
  EXPECT_EQ(VecToYawSigned(vertical), 0.0f);
  const float back[3] = {0, -2, 0};
  EXPECT_NEAR(VecToYaw(back), 270.0f, 1e-4f);
  EXPECT_NEAR(VecToYawSigned(back), -90.0f, 1e-4f);
}

TEST(MathAngles, AngleVectorsBasisAndNullOutputs) {
  const float angles[3] = {30, 60, 20};
  float f[3], r[3], u[3];
  AngleVectors(angles, f, r, u);
  EXPECT_NEAR(Vec3Dot(f, r), 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3Dot(f, u), 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3Dot(r, u), 0.0f, 1e-6f);
  // Right-handed with left = -right: forward x left = up.
  float left[3] = {-r[0], -r[1], -r[2]}, c[3];
  Vec3Cross(f, left, c);
  EXPECT_VEC3_NEAR(c, u[0], u[1], u[2], 1e-6f);
  float f2[3];
  AngleVectors(angles, f2, nullptr, nullptr);
  // Zero tolerance: leaving out some outputs must not change the values of the others.
  EXPECT_VEC3_NEAR(f2, f[0], f[1], f[2], 0.0f);
  float onlyUp[3];
  AngleVectors(angles, nullptr, nullptr, onlyUp);
  EXPECT_VEC3_NEAR(onlyUp, u[0], u[1], u[2], 0.0f);
  // Yaw 90 faces +y; positive roll turns the right vector down.
  const float yaw90[3] = {0, 90, 0};
  AngleVectors(yaw90, f, nullptr, nullptr);
  EXPECT_VEC3_NEAR(f, 0.0f, 1.0f, 0.0f, 1e-6f);
  // At roll 30 the right vector's z is -sin(30) = -0.5; the sign is what matters here.
  const float roll[3] = {0, 0, 30};
  AngleVectors(roll, nullptr, r, nullptr);
  EXPECT_LT(r[2], 0.0f);
}

TEST(MathAngles, AnglesToAxisAgreesWithAngleVectors) {
  // Besides ordinary angles, the samples cover both poles and values beyond one turn: {400, -720,
  // 33} is the same orientation as {40, 0, 33}.
  const float samples[][3] = {{0, 0, 0}, {30, 60, 20}, {-45, 170, -90}, {89, -30, 150}, {90, 45, 0}, {-90, 10, 10},
                              {400, -720, 33}};
  for (const auto& a : samples) {
    Axis axis;
    AnglesToAxis(a, axis);
    float f[3], r[3], u[3];
    AngleVectors(a, f, r, u);
    EXPECT_VEC3_NEAR(axis[0], f[0], f[1], f[2], 2e-6f);
    // Row 1 of an axis is left, whereas AngleVectors gives right, hence the negation.
    EXPECT_VEC3_NEAR(axis[1], -r[0], -r[1], -r[2], 2e-6f);
    EXPECT_VEC3_NEAR(axis[2], u[0], u[1], u[2], 2e-6f);
    const float rad[3] = {a[0] * DEG2RAD, a[1] * DEG2RAD, a[2] * DEG2RAD};
    Axis fromRad;
    RadiansToAxis(rad, fromRad);
    ExpectAxisNear(fromRad, axis, 1e-6f);
  }
}

TEST(MathAngles, AxisToAnglesRollCases) {
  // Rolls beyond 90 degrees either way tip the up row below the horizon, so the result must pick
  // the correct quadrant and not just the correct slope.
  struct Case {
    float roll;
  } cases[] = {{150}, {-150}, {30}, {-30}, {0}, {179}, {-179}};
  for (const Case& c : cases) {
    const float a[3] = {0, 0, c.roll};
    Axis axis;
    AnglesToAxis(a, axis);
    float out[3];
    AxisToAngles(axis, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-3f);
    // A yaw just under 360 is as good as 0, so the wrapped difference is compared.
    EXPECT_NEAR(AngleDelta(out[1], 0), 0.0f, 1e-3f);
    EXPECT_NEAR(out[2], c.roll, 1e-3f) << c.roll;
  }
}

// With roll at 90 degrees the left row has no horizontal part, so a plain ratio of its height to
// its y component would divide by zero.
TEST(MathAngles, AxisToAnglesLeftAlongUpGivesNinety) {
  // Forward along x with the left row along +z after the (zero) turns:
  // roll 90 (left raised); along -z: roll -90.
  const Axis up = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  float out[3];
  AxisToAngles(up, out);
  EXPECT_FLOAT_EQ(out[2], 90.0f);
  const Axis down = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  AxisToAngles(down, out);
  EXPECT_FLOAT_EQ(out[2], -90.0f);
}

TEST(MathAngles, AxisToAnglesGimbalCasesRebuildTheSameAxis) {
  // Straight up or down the yaw and roll share one degree of freedom: the
  // angles need not come back, but the axis they describe must.
  const float samples[][3] = {{90, 0, 0}, {90, 45, 0}, {90, 30, 60}, {-90, 0, 0}, {-90, 120, -40}, {89.9f, 10, 5}};
  for (const auto& a : samples) {
    Axis axis;
    AnglesToAxis(a, axis);
    float out[3];
    AxisToAngles(axis, out);
    Axis back;
    AnglesToAxis(out, back);
    ExpectAxisNear(back, axis, 2e-3f);
    // The signed form must keep pitch within a quarter turn of level and still describe the same
    // axis.
    float signedOut[3];
    AxisToSignedAngles(axis, signedOut);
    EXPECT_GE(signedOut[0], -90.0f);
    EXPECT_LE(signedOut[0], 90.0f);
    AnglesToAxis(signedOut, back);
    ExpectAxisNear(back, axis, 2e-3f);
  }
}

TEST(MathAngles, AxisToAnglesRoundTripsGeneralAngles) {
  // Pitch stops at 80 degrees either way to stay clear of the poles, where yaw and roll could not
  // be recovered separately.
  for (float p = -80; p <= 80; p += 40)
    for (float y = 0; y < 360; y += 70)
      for (float r = -170; r <= 170; r += 85) {
        const float a[3] = {p, y, r};
        Axis axis;
        AnglesToAxis(a, axis);
        float out[3];
        AxisToAngles(axis, out);
        // AngleDelta accepts either spelling of an angle, for example 320 for a pitch of -40.
        // Roll's own range is checked directly below.
        EXPECT_NEAR(AngleDelta(out[0], p), 0.0f, 2e-3f);
        EXPECT_NEAR(AngleDelta(out[1], y), 0.0f, 2e-3f);
        EXPECT_NEAR(AngleDelta(out[2], r), 0.0f, 2e-3f);
        EXPECT_GE(out[2], -180.0f);
        EXPECT_LT(out[2], 180.0f);
      }
}

TEST(MathAngles, YawForms) {
  float f[3], r[3];
  YawVectors(90, f, r);
  EXPECT_VEC3_NEAR(f, 0.0f, 1.0f, 0.0f, 1e-6f);
  EXPECT_VEC3_NEAR(r, 1.0f, 0.0f, 0.0f, 1e-6f);
  YawVectors(90, nullptr, r);
  float f2[2], r2[2];
  // At yaw 180 forward is (-1, 0) and right is (0, 1).
  YawVectors2D(180, f2, r2);
  EXPECT_NEAR(f2[0], -1.0f, 1e-6f);
  EXPECT_NEAR(r2[1], 1.0f, 1e-6f);
  Axis ax, rot;
  YawToAxis(30, ax);
  // This function takes its output first. Its matrix must be the exact transpose of the one from
  // YawToAxis, hence the zero tolerance below.
  YawToRotationMatrix(rot, 30);
  Axis t;
  MatrixTranspose(ax, t);
  ExpectAxisNear(t, rot, 0.0f);
  const float yawOnly[3] = {0, 30, 0};
  Axis full;
  AnglesToAxis(yawOnly, full);
  ExpectAxisNear(ax, full, 2e-6f);
}

TEST(MathAngles, ProjectOntoPlaneAndPitchForYaw) {
  // Projecting onto the ground plane drops the upward tilt and keeps the heading: pitch -30
  // becomes 0, yaw stays 45.
  const float in[3] = {-30, 45, 0};
  const float n[3] = {0, 0, 1};
  float out[3];
  AnglesProjectOntoPlane(in, n, out);
  EXPECT_NEAR(out[0], 0.0f, 1e-3f);
  EXPECT_NEAR(out[1], 45.0f, 1e-3f);
  // A horizontal normal means a vertical wall. Facing straight into it, no finite slope lies in
  // the plane, and the defined answer is 270, straight up.
  const float horizontal[3] = {1, 0, 0};
  EXPECT_EQ(PitchForYawOnNormal(0, horizontal), 270.0f);
  // Heading +x on this slope runs downhill along (1, 0, -1), which is perpendicular to the normal:
  // pitch 45.
  const float slope[3] = {0.70710677f, 0, 0.70710677f};
  EXPECT_NEAR(PitchForYawOnNormal(0, slope), 45.0f, 1e-3f);
}

TEST(MathAngles, AngularVelocityFromRates) {
  const float angles[3] = {0, 0, 0};
  // Rates are in degrees per second and the result is in radians per second: a yaw rate of 90
  // gives pi/2 about z.
  const float rates[3] = {0, 90, 0};
  float out[3];
  AngleRatesToAngularVelocity(rates, angles, out);
  EXPECT_VEC3_NEAR(out, 0.0f, 0.0f, 1.5707964f, 1e-6f);
  const float rollRate[3] = {0, 0, 180};
  const float yawed[3] = {0, 90, 0};
  AngleRatesToAngularVelocity(rollRate, yawed, out);
  EXPECT_VEC3_NEAR(out, 0.0f, 3.1415927f, 0.0f, 1e-5f);  // about the forward (+y) axis
}

// Arguments are target, current value, rate and time step. The plain form covers the fraction rate
// * step of the gap, the linear form a fixed amount: from 0 to 10, a rate of 0.5 gives 5 and a
// linear rate of 3 gives 3.
TEST(MathAngles, ApproachTable) {
  // Snapping: a gap of 0.001 or less, or a step past the target.
  EXPECT_EQ(ApproachValue(10.0f, 9.9995f, 0.1f, 1.0f), 10.0f);
  EXPECT_EQ(ApproachValue(10.0f, 0.0f, 2.0f, 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(ApproachValue(10.0f, 0.0f, 0.5f, 1.0f), 5.0f);
  EXPECT_FLOAT_EQ(ApproachValueLinear(10.0f, 0.0f, 3.0f, 1.0f), 3.0f);
  EXPECT_FLOAT_EQ(ApproachValueLinear(-10.0f, 0.0f, 3.0f, 1.0f), -3.0f);
  EXPECT_EQ(ApproachValueLinear(1.0f, 0.0f, 3.0f, 1.0f), 1.0f);
  // 350 -> 10 goes forward through 360 and wraps.
  EXPECT_NEAR(ApproachAngle(10.0f, 350.0f, 0.5f, 1.0f), 0.0f, 1e-3f);
  // 350 plus 5 is 355, returned as -5.
  EXPECT_NEAR(ApproachAngleLinear(10.0f, 350.0f, 5.0f, 1.0f), -5.0f, 1e-3f);
  // Rate times step is 2, more than the whole gap, so the result is the target and not a point
  // past it.
  const float snapped = ApproachAngle(10.0f, 350.0f, 1.0f, 2.0f);
  EXPECT_NEAR(snapped, 10.0f, 1e-3f);
  EXPECT_GE(ApproachAngle(-170.0f, 170.0f, 0.25f, 1.0f), -180.0f);
  EXPECT_LT(ApproachAngle(-170.0f, 170.0f, 0.25f, 1.0f), 180.0f);
  // Huge gaps still terminate and land in range.
  const float far = ApproachAngle(1e9f, 0.0f, 0.0f, 1.0f);
  // Floats near 1e9 are 64 degrees apart, so a precise angle would mean little; the range is what
  // is checked.
  EXPECT_GE(far, -180.0f);
  EXPECT_LT(far, 180.0f);
}
