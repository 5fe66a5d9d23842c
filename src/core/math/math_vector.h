// Scalar helpers, 2D/3D/4D vector operations and the shared bank of 128-bit
// vector constants. Pure functions on caller memory, callable from any thread.
#pragma once

#include <cmath>

#include "core/math/math_types.h"

// ---------------------------------------------------------------------------
// Scalars
// ---------------------------------------------------------------------------

// x to the integer power n by repeated squaring; n < 0 gives 1 / x^|n|.
float PowInt(float x, int n);
// Arc cosine; results outside [-pi, pi] become pi (NaN passes through).
float AcosClamped(float x);
// Cheap atan2 approximation in radians (error up to about 0.01).
float FastAtan2(float y, float x);

// ---------------------------------------------------------------------------
// Inline vector arithmetic (hot accessors)
// ---------------------------------------------------------------------------

inline float Vec2Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }
inline float Vec3Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Vec4Dot(const float* a, const float* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
inline float Vec3LengthSq(const float* v) { return Vec3Dot(v, v); }
inline float Vec3Length(const float* v) { return std::sqrt(Vec3Dot(v, v)); }
inline float Vec2LengthSq(const float* v) { return Vec2Dot(v, v); }
inline float Vec2Length(const float* v) { return std::sqrt(Vec2Dot(v, v)); }
inline void Vec2Copy(const float* in, float* out) { out[0] = in[0]; out[1] = in[1]; }
inline void Vec3Copy(const float* in, float* out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; }
inline void Vec4Copy(const float* in, float* out) {
  out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = in[3];
}
inline void Vec3Set(float* out, float x, float y, float z) { out[0] = x; out[1] = y; out[2] = z; }
inline void Vec3Clear(float* out) { out[0] = 0.0f; out[1] = 0.0f; out[2] = 0.0f; }
inline void Vec3Add(const float* a, const float* b, float* out) {
  out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void Vec3Sub(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void Vec3Scale(const float* v, float s, float* out) {
  out[0] = v[0] * s; out[1] = v[1] * s; out[2] = v[2] * s;
}
inline void Vec3Negate(const float* v, float* out) { out[0] = -v[0]; out[1] = -v[1]; out[2] = -v[2]; }
// out = a + s * b
inline void Vec3Mad(const float* a, float s, const float* b, float* out) {
  out[0] = a[0] + s * b[0]; out[1] = a[1] + s * b[1]; out[2] = a[2] + s * b[2];
}
// out = a + (b - a) * t
inline void Vec3Lerp(const float* a, const float* b, float t, float* out) {
  out[0] = a[0] + (b[0] - a[0]) * t;
  out[1] = a[1] + (b[1] - a[1]) * t;
  out[2] = a[2] + (b[2] - a[2]) * t;
}
// out = a x b; out may be a or b.
inline void Vec3Cross(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline float Vec3DistanceSq(const float* a, const float* b) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return Vec3Dot(d, d);
}
inline float Vec3Distance(const float* a, const float* b) { return std::sqrt(Vec3DistanceSq(a, b)); }
inline bool Vec3Equal(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

// Normalises in place and returns the old length; a zero vector stays zero.
float Vec3Normalize(float* v);
float Vec3NormalizeTo(const float* in, float* out);
float Vec2Normalize(float* v);
float Vec2NormalizeTo(const float* in, float* out);
// Normalises over four components; a vector of length exactly 0 is unchanged.
float Vec4Normalize(float* v);
bool Vec3IsNonZero(const float* v);
float Vec2Distance(const float* a, const float* b);
float Vec2DistanceSq(const float* a, const float* b);
void Vec2Rotate(const float* v, float radians, float* out);
void Vec2RotateDegrees(float* v, float degrees);
// Rotates the 2D vector v in place by yaw degrees (counter-clockwise).
inline void Vec2RotateByYaw(float* v, float yaw) { Vec2RotateDegrees(v, yaw); }
// out = in / largest channel; a black colour gives (1, 1, 1) and returns 0.
float ColorNormalize(const float* in, float* out);
void AddPointToBounds2D(const float* p, float* mins, float* maxs);
void ExpandBounds2D(const float* otherMins, const float* otherMaxs, float* mins, float* maxs);
// True when the two boxes share a point (boxes that only touch overlap).
bool Bounds2DOverlap(const float* minsA, const float* maxsA, const float* minsB, const float* maxsB);
// A unit vector perpendicular to the unit vector in.
void PerpendicularVector(const float* in, float* out);
void MakeNormalVectors(const float* forward, float* up, float* right);
void MakeNormalVectorsFlipped(const float* forward, float* up, float* right);
// The two axes of the coordinate plane most nearly perpendicular to n, ordered
// to keep the winding seen along n.
void ProjectionAxesForNormal(const float* n, int* i, int* j);
