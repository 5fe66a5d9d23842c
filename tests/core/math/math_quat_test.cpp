/*
 * Checks the quaternion functions against each other and against the axis matrices. Quaternions
 * are stored as x, y, z, w, and the rows of an Axis are the images of the unit axes. Because q and
 * -q are the same rotation, most conversions are judged by the matrix or the rotated vector they
 * give, not by their four components. Components are compared directly where the sign is fixed, as
 * with the half turns and the interpolations.
 */
#include "core/math/math_quat.h"

#include <cmath>

#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

namespace {

// Compares component by component, so -q does not pass for q. An eps of 0 demands equal values,
// though 0 and -0 still match.
void expectQuatNear(const float* q, float x, float y, float z, float w, float eps) {
  EXPECT_NEAR(q[0], x, eps);
  EXPECT_NEAR(q[1], y, eps);
  EXPECT_NEAR(q[2], z, eps);
  EXPECT_NEAR(q[3], w, eps);
}

}  // namespace

// The identity and the three half turns each leave a single component that is not zero, so each
// one needs a different component as the divisor. A half turn has trace -1 and therefore w = 0,
// where dividing by w would fail.
TEST(MathQuat, AxisToQuatCandidates) {
  float q[4];
  Axis id;
  AxisIdentity(id);
  AxisToQuat(id, q);
  expectQuatNear(q, 0, 0, 0, 1, 0.0f);
  const Axis halfX = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  AxisToQuat(halfX, q);
  expectQuatNear(q, 1, 0, 0, 0, 0.0f);
  const Axis halfY = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  AxisToQuat(halfY, q);
  expectQuatNear(q, 0, 1, 0, 0, 0.0f);
  const Axis halfZ = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  AxisToQuat(halfZ, q);
  expectQuatNear(q, 0, 0, 1, 0, 0.0f);
}

TEST(MathQuat, AxisAndQuatAgreeBothWays) {
  // The samples include the identity, a half turn with w near 0, and a first angle of 90 degrees,
  // where angles are no longer unique. Comparing matrices avoids that ambiguity.
  const float samples[][3] = {{0, 0, 0}, {30, 60, 20}, {-80, 200, 170}, {90, 0, 0}, {10, 179, -179}, {0, 180, 0}};
  for (const auto& a : samples) {
    Axis axis;
    AnglesToAxis(a, axis);
    float q[4];
    AxisToQuat(axis, q);
    EXPECT_NEAR(Vec4Dot(q, q), 1.0f, 1e-5f);
    Axis back;
    UnitQuatToAxis(q, back);
    ExpectAxisNear(back, axis, 1e-5f);
    Axis fromNonUnit;
    // QuatToAxis must cancel the length itself; here the squared length is 9.
    const float q2[4] = {q[0] * 3, q[1] * 3, q[2] * 3, q[3] * 3};
    QuatToAxis(q2, fromNonUnit);
    ExpectAxisNear(fromNonUnit, axis, 1e-5f);
    float f[3];
    QuatToForward(q, f);
    EXPECT_VEC3_NEAR(f, axis[0][0], axis[0][1], axis[0][2], 5e-6f);
    // Rotating the unit axes reproduces the rows.
    for (int row = 0; row < 3; ++row) {
      float e[3] = {0, 0, 0}, r[3];
      e[row] = 1;
      QuatTransform(q, e, r);
      EXPECT_VEC3_NEAR(r, axis[row][0], axis[row][1], axis[row][2], 1e-5f);
    }
  }
}

TEST(MathQuat, AnglesToQuatMatchesAxisPath) {
  const float a[3] = {25, -70, 40};
  float q[4], qn[4];
  AnglesToQuat(a, q);
  AnglesToQuatNormalized(a, qn);
  EXPECT_NEAR(Vec4Dot(qn, qn), 1.0f, 1e-6f);
  Axis fromQuat, direct;
  UnitQuatToAxis(q, fromQuat);
  AnglesToAxis(a, direct);
  // The tolerance is 0, so the path through the quaternion has to give the very same floats as the
  // direct one.
  ExpectAxisNear(fromQuat, direct, 0.0f);
  float angles[3];
  UnitQuatToAngles(q, angles);
  EXPECT_NEAR(angles[0], 25.0f, 1e-3f);
  // Angles come back in the positive range: -70 + 360 = 290.
  EXPECT_NEAR(angles[1], 290.0f, 1e-3f);
  EXPECT_NEAR(angles[2], 40.0f, 1e-3f);
}

TEST(MathQuat, MultiplyComposesFirstAThenB) {
  const float za[3] = {0, 0, 1}, xa[3] = {1, 0, 0};
  float a[4], b[4], ab[4];
  AxisAngleToQuat(0.7f, za, a);
  AxisAngleToQuat(-1.1f, xa, b);
  // The product applies its first argument first. Swapping a and b would give another rotation,
  // since the two turn about different axes.
  QuatMultiply(a, b, ab);
  const float v[3] = {1, 2, 3};
  float step[3], twice[3], once[3];
  QuatTransform(a, v, step);
  QuatTransform(b, step, twice);
  QuatTransform(ab, v, once);
  EXPECT_VEC3_NEAR(once, twice[0], twice[1], twice[2], 1e-5f);
  float inv[4], idq[4];
  QuatInverse(a, inv);
  QuatMultiply(a, inv, idq);
  expectQuatNear(idq, 0, 0, 0, 1, 1e-6f);
  // The point lies at (1, 0, 0) from the pivot; a quarter turn about z makes that (0, 1, 0), and
  // adding the pivot gives (1, 2, 0).
  const float pivot[3] = {1, 1, 0}, p[3] = {2, 1, 0};
  float out[3];
  float quarter[4];
  AxisAngleToQuat(1.5707964f, za, quarter);
  RotatePointAroundPivotByQuat(p, quarter, pivot, out);
  EXPECT_VEC3_NEAR(out, 1.0f, 2.0f, 0.0f, 1e-6f);
}

TEST(MathQuat, AxisAngleRoundTrip) {
  const float axis[3] = {0, 0.6f, 0.8f};
  float q[4], angle, outAxis[3];
  AxisAngleToQuat(1.0f, axis, q);
  QuatToAxisAngle(q, &angle, outAxis);
  EXPECT_NEAR(angle, 1.0f, 0.02f);  // twice the FastAtan2 error
  EXPECT_VEC3_NEAR(outAxis, 0.0f, 0.6f, 0.8f, 1e-6f);
  // The identity has no axis to report, so the angle and the axis are both zero.
  const float identity[4] = {0, 0, 0, 1};
  QuatToAxisAngle(identity, &angle, outAxis);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_FALSE(Vec3IsNonZero(outAxis));
}

TEST(MathQuat, FromVectors) {
  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  float q[4], r[3];
  QuatFromUnitVectors(a, b, q);
  QuatTransform(q, a, r);
  EXPECT_VEC3_NEAR(r, 0.0f, 1.0f, 0.0f, 1e-6f);
  // Lengths 3 and 0.5 show that this form accepts vectors that are not unit length.
  const float a2[3] = {3, 0, 0}, b2[3] = {0, 0, 0.5f};
  QuatFromTwoVectors(a2, b2, q);
  QuatTransform(q, a, r);
  EXPECT_VEC3_NEAR(r, 0.0f, 0.0f, 1.0f, 1e-6f);
  // Opposite vectors: the zero quaternion, left zero by the normalisation.
  const float na[3] = {-1, 0, 0};
  QuatFromUnitVectors(a, na, q);
  expectQuatNear(q, 0, 0, 0, 0, 0.0f);
}

TEST(MathQuat, SlerpEndsAndSignFlip) {
  const float za[3] = {0, 0, 1};
  float a[4], b[4], out[4];
  AxisAngleToQuat(0.2f, za, a);
  AxisAngleToQuat(2.0f, za, b);
  QuatSlerp(a, b, 0.0f, out);
  expectQuatNear(out, a[0], a[1], a[2], a[3], 1e-6f);
  QuatSlerp(a, b, 1.0f, out);
  expectQuatNear(out, b[0], b[1], b[2], b[3], 1e-6f);
  // Halfway between 0.2 and 2.0 radians about the same axis is 1.1 radians.
  QuatSlerp(a, b, 0.5f, out);
  float mid[4];
  AxisAngleToQuat(1.1f, za, mid);
  expectQuatNear(out, mid[0], mid[1], mid[2], mid[3], 1e-5f);
  // a.b slightly negative: interpolates toward -b (the short way).
  const float p[4] = {0, 0, 0, 1};
  // The dot product with p is just w, -0.01, which is enough to choose the other sign.
  const float q[4] = {0, 0, 0.99995f, -0.0100f};
  ASSERT_LT(Vec4Dot(p, q), 0.0f);
  QuatSlerp(p, q, 1.0f, out);
  float nq[4] = {-q[0], -q[1], -q[2], -q[3]};
  Vec4Normalize(nq);
  expectQuatNear(out, nq[0], nq[1], nq[2], nq[3], 1e-5f);
  // Nearly equal inputs take the linear branch.
  float c[4];
  AxisAngleToQuat(0.21f, za, c);
  // A straight line between two unit quaternions cuts inside the sphere, so the length is what
  // this branch could get wrong.
  QuatSlerp(a, c, 0.5f, out);
  EXPECT_NEAR(Vec4Dot(out, out), 1.0f, 1e-6f);
}

TEST(MathQuat, LerpForms) {
  const float a[4] = {0, 0, 0, 1};
  const float b[4] = {0, 0, -1, -0.0f};  // a.b = 0: no flip
  float out[4];
  QuatLerp(a, b, 0.5f, out);
  // The halfway point has length of about 0.707. A flipped b would have given z = +0.5.
  expectQuatNear(out, 0, 0, -0.5f, 0.5f, 0.0f);  // not normalised
  const float negB[4] = {0, 0, 0.6f, -0.8f};   // a.b < 0: flipped first
  QuatLerp(a, negB, 1.0f, out);
  expectQuatNear(out, 0, 0, -0.6f, 0.8f, 1e-7f);
  QuatLerpNormalized(a, negB, 1.0f, out);
  expectQuatNear(out, 0, 0, -0.6f, 0.8f, 1e-6f);
  QuatLerpNormalized(a, b, 0.5f, out);
  EXPECT_NEAR(Vec4Dot(out, out), 1.0f, 1e-6f);
}

TEST(MathQuat, YawQuatToAngle) {
  const float za[3] = {0, 0, 1};
  float q[4];
  AxisAngleToQuat(60.0f * DEG2RAD, za, q);
  // The function takes only the z and w components, which are enough for a turn about z.
  const float zw[2] = {q[2], q[3]};
  EXPECT_NEAR(YawQuatToAngle(zw), 60.0f, 1e-4f);
  // Doubling both components keeps their ratio, so the angle stays the same.
  const float scaled[2] = {q[2] * 2, q[3] * 2};
  EXPECT_NEAR(YawQuatToAngle(scaled), 60.0f, 1e-4f);
}
