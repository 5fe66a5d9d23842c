// Quaternion arithmetic and conversions.
#include "core/math/math_quat.h"

#include <xmmintrin.h>

#include <cmath>
#include <initializer_list>

#include "core/math/math_angles.h"
#include "core/math/math_poly.h"
#include "core/math/math_vector.h"

// The cross terms are those of b times a, so swapping the arguments reverses their sign. Locals
// hold the result until the end, so out may be a or b.
void QuatMultiply(const float* a, const float* b, float* out) {
  const float x = a[0] * b[3] + a[3] * b[0] + a[2] * b[1] - a[1] * b[2];
  const float y = a[1] * b[3] - a[2] * b[0] + a[3] * b[1] + a[0] * b[2];
  const float z = a[1] * b[0] + a[2] * b[3] - a[0] * b[1] + a[3] * b[2];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x; out[1] = y; out[2] = z; out[3] = w;
}

// Applies the rotation matrix with its identity part split off as the final + v. q must be unit
// length, since nothing here divides by its length. For q = (0, 0, 0.7071, 0.7071), v = (1, 0, 0)
// gives (0, 1, 0).
void QuatTransform(const float* q, const float* v, float* out) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float ox = 2.0f * ((-z * z - y * y) * v[0] + (x * y - w * z) * v[1] + (w * y + x * z) * v[2]) + v[0];
  const float oy = 2.0f * ((x * y + w * z) * v[0] + (-x * x - z * z) * v[1] + (y * z - w * x) * v[2]) + v[1];
  const float oz = 2.0f * ((x * z - w * y) * v[0] + (w * x + y * z) * v[1] + (-x * x - y * y) * v[2]) + v[2];
  out[0] = ox; out[1] = oy; out[2] = oz;
}

void RotatePointAroundPivotByQuat(const float* point, const float* q, const float* pivot, float* out) {
  float d[3];
  Vec3Sub(point, pivot, d);
  float r[3];
  QuatTransform(q, d, r);
  Vec3Add(pivot, r, out);
}

// This is the conjugate, which equals the inverse only for unit q; at length 2, q times the result
// would be 4 rather than 1.
void QuatInverse(const float* q, float* out) {
  out[0] = -q[0]; out[1] = -q[1]; out[2] = -q[2]; out[3] = q[3];
}

// The half angle is used because a quaternion acts on a vector from both sides. axis must be unit
// length for out to be a unit quaternion.
void AxisAngleToQuat(float radians, const float* axis, float* out) {
  const float h = radians * 0.5f;
  const float s = std::sin(h);
  out[0] = s * axis[0];
  out[1] = s * axis[1];
  out[2] = s * axis[2];
  out[3] = std::cos(h);
}

// The vector part has length sin(half angle) and w is its cosine, so their ratio gives the angle
// even when q is not quite unit.
void QuatToAxisAngle(const float* q, float* radians, float* axis) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  if (std::fabs(len) > 1e-6f) {
    *radians = 2.0f * FastAtan2(len, q[3]);
    const float inv = 1.0f / len;
    Vec3Scale(q, inv, axis);
  } else {
    *radians = 0.0f;
    // Without a rotation there is no axis to report, so callers must accept a zero axis here, not
    // a unit one.
    Vec3Clear(axis);
  }
}

// Finds the half-angle quaternion without trigonometry: (sin, 1 + cos) of the full angle points
// the same way as (sin, cos) of half of it. For (2, 0, 0) and (0, 3, 0), the cross product is (0,
// 0, 6) and w is 6, normalised to (0, 0, 0.7071, 0.7071).
void QuatFromTwoVectors(const float* a, const float* b, float* out) {
  float c[3];
  Vec3Cross(a, b, c);
  out[0] = c[0]; out[1] = c[1]; out[2] = c[2];
  out[3] = std::sqrt(Vec3LengthSq(a) * Vec3LengthSq(b)) + Vec3Dot(a, b);
  Vec4Normalize(out);
}

// Takes the product of the lengths as 1 and saves a square root. Inputs of length 2 at 90 degrees
// would give z = 4, w = 1, a turn of about 152 degrees.
void QuatFromUnitVectors(const float* a, const float* b, float* out) {
  float c[3];
  Vec3Cross(a, b, c);
  out[0] = c[0]; out[1] = c[1]; out[2] = c[2];
  out[3] = Vec3Dot(a, b) + 1.0f;
  Vec4Normalize(out);
}

// q and -q are the same rotation, so a copy of b is negated when needed to take the shorter way.
// The result is not normalised: halfway between unit orientations 90 degrees apart, its length is
// about 0.92.
void QuatLerp(const float* a, const float* b, float t, float* out) {
  float bb[4] = {b[0], b[1], b[2], b[3]};
  if (Vec4Dot(a, b) < 0.0f) {
    for (float& c : bb) c = -c;
  }
  for (int i = 0; i < 4; ++i) out[i] = a[i] + (bb[i] - a[i]) * t;
}

void QuatLerpNormalized(const float* a, const float* b, float t, float* out) {
  const float s = Vec4Dot(a, b) >= 0.0f ? 1.0f : -1.0f;
  const float w0 = 1.0f - t;
  const float w1 = s * t;
  for (int i = 0; i < 4; ++i) out[i] = w0 * a[i] + w1 * b[i];
  Vec4Normalize(out);
}

void QuatSlerp(const float* a, const float* b, float t, float* out) {
  const float d = Vec4Dot(a, b);
  const float sign = d >= 0.0f ? 1.0f : -1.0f;
  const float dp = sign * d;
  float w0, w1;
  // Above 0.95 the arc is under about 18 degrees and linear weights are close enough. The branch
  // also keeps acos away from a dot product rounded above 1, which would give NaN.
  if (dp > 0.95f) {
    w0 = 1.0f - t;
    w1 = t;
  } else {
    // The division by sin(theta) is left out: the final normalisation
    // makes up for it.
    const float theta = std::acos(dp);
    w0 = std::sin(theta - theta * t);
    w1 = std::sin(theta * t);
  }
  // When the inputs have a negative dot product, t = 1 therefore yields -b, the same rotation with
  // opposite signs.
  w1 *= sign;
  for (int i = 0; i < 4; ++i) out[i] = w0 * a[i] + w1 * b[i];
  Vec4Normalize(out);
}

namespace {

// s must be 2 divided by the squared length of q. For q = (0, 0, 1, 1) that is 1, and the first
// row becomes (0, 1, 0).
void quatToAxisScaled(const float* q, float s, Axis out) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  out[0][0] = 1.0f - s * (y * y + z * z);
  out[0][1] = s * (x * y + w * z);
  out[0][2] = s * (x * z - w * y);
  out[1][0] = s * (x * y - w * z);
  out[1][1] = 1.0f - s * (x * x + z * z);
  out[1][2] = s * (y * z + w * x);
  out[2][0] = s * (x * z + w * y);
  out[2][1] = s * (y * z - w * x);
  out[2][2] = 1.0f - s * (x * x + y * y);
}

}  // namespace

// q must not be zero, or s is infinite and the rows become NaN.
void QuatToAxis(const float* q, Axis out) { quatToAxisScaled(q, 2.0f / Vec4Dot(q, q), out); }

void UnitQuatToAxis(const float* q, Axis out) { quatToAxisScaled(q, 2.0f, out); }

// Computes just the first row of UnitQuatToAxis, so q must be unit length here too.
void QuatToForward(const float* q, float* out) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  out[0] = 1.0f - 2.0f * (y * y + z * z);
  out[1] = 2.0f * (x * y + w * z);
  out[2] = 2.0f * (x * z - w * y);
}

void UnitQuatToAngles(const float* q, float* angles) {
  Axis axis;
  UnitQuatToAxis(q, axis);
  AxisToAngles(axis, angles);
}

// The atan2 arguments are the sine and cosine of the yaw. Dividing by the squared length means the
// pair need not be unit: (1, 1) gives s = 1 and 90 degrees.
float YawQuatToAngle(const float* zw) {
  const float z = zw[0], w = zw[1];
  const float s = 2.0f / (z * z + w * w);
  return std::atan2(z * w * s, 1.0f - s * z * z) * RAD2DEG;
}

// Each candidate is the same quaternion scaled by four times one of its components, so its squared
// length tells how large that component is. The identity gives cw = (0, 0, 0, 4), normalised to
// (0, 0, 0, 1).
void AxisToQuat(const Axis m, float* out) {
  const float cw[4] = {m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], 1.0f + m[0][0] + m[1][1] + m[2][2]};
  const float cz[4] = {m[0][2] + m[2][0], m[1][2] + m[2][1], 1.0f + m[2][2] - m[0][0] - m[1][1], m[0][1] - m[1][0]};
  const float cx[4] = {1.0f + m[0][0] - m[1][1] - m[2][2], m[1][0] + m[0][1], m[0][2] + m[2][0], m[1][2] - m[2][1]};
  const float cy[4] = {m[1][0] + m[0][1], 1.0f + m[1][1] - m[0][0] - m[2][2], m[2][1] + m[1][2], m[2][0] - m[0][2]};
  // Take the first candidate whose leading component is large enough for a
  // well-conditioned division.
  const float* c = cy;
  // cy needs no test: if w, z and x are all below 1/4 in size, a rotation's y must be above 0.9.
  float len2 = Vec4Dot(cy, cy);
  for (const float* cand : {cw, cz, cx}) {
    const float l2 = Vec4Dot(cand, cand);
    if (l2 >= 1.0f) {
      c = cand;
      len2 = l2;
      break;
    }
  }
  const float inv = 1.0f / std::sqrt(len2);
  for (int i = 0; i < 4; ++i) out[i] = c[i] * inv;
}

namespace {

// Half angles in lanes (pitch, roll, yaw, 0); one pass of the polynomial
// gives all three sines, one all three cosines.
void halfAnglesToQuat(__m128 half, float* out) {
  // _mm_store_ps requires 16-byte alignment, so the alignas must stay.
  alignas(16) float s[4];
  alignas(16) float c[4];
  _mm_store_ps(s, mathpoly::PolySin4(half));
  _mm_store_ps(c, mathpoly::PolyCos4(half));
  const float sp = s[0], sr = s[1], sy = s[2];
  const float cp = c[0], cr = c[1], cy = c[2];
  // Expanded product that applies roll first, then pitch, then yaw. A yaw of 90 degrees alone
  // gives (0, 0, 0.7071, 0.7071).
  out[0] = cp * sr * cy - sp * cr * sy;
  out[1] = sp * cr * cy + cp * sr * sy;
  out[2] = cp * cr * sy - sp * sr * cy;
  out[3] = cp * cr * cy + sp * sr * sy;
}

}  // namespace

void AnglesToQuat(const float* angles, float* out) {
  // Indices 2 and 1 are swapped on purpose: angles come as pitch, yaw, roll, but the lanes are
  // pitch, roll, yaw.
  const __m128 deg = _mm_setr_ps(angles[0], angles[2], angles[1], 0.0f);
  halfAnglesToQuat(_mm_mul_ps(_mm_mul_ps(deg, _mm_set1_ps(DEG2RAD)), _mm_set1_ps(0.5f)), out);
}

void RadiansToQuat(const float* radians, float* out) {
  const __m128 rad = _mm_setr_ps(radians[0], radians[2], radians[1], 0.0f);
  halfAnglesToQuat(_mm_mul_ps(rad, _mm_set1_ps(0.5f)), out);
}

// Removes the small length error left by the polynomial sine and cosine, for uses that assume a
// unit quaternion.
void AnglesToQuatNormalized(const float* angles, float* out) {
  AnglesToQuat(angles, out);
  const float inv = 1.0f / std::sqrt(Vec4Dot(out, out));
  for (int i = 0; i < 4; ++i) out[i] *= inv;
}
