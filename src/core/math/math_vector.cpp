// Scalar helpers and vector operations.
#include "core/math/math_vector.h"

#include <cmath>
#include <cstdlib>

// Computes powers, angles, unit vectors, 2D boxes and axis choices on bare float arrays, which the
// caller must make long enough. The normalisers hand back the old length, so one call yields both
// direction and distance. A basis takes two steps: PerpendicularVector finds one side vector, then
// Vec3Cross from the header derives the other.
float PowInt(float x, int n) {
  // Magnitude as unsigned so that INT_MIN does not overflow.
  unsigned e = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  float result = 1.0f;
  float base = x;
  while (e != 0) {
    // For n = 5 (binary 101) the set bits pick x * x^4.
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  return n < 0 ? 1.0f / result : result;
}

float AcosClamped(float x) {
  const float r = std::acos(x);
  if (r > M_PI_F || r < -M_PI_F) return M_PI_F;
  return r;
}

float FastAtan2(float y, float x) {
  // The tiny addend keeps both divisors above zero, so y = x = 0 gives r = -1 and about 1.5708
  // instead of NaN.
  const float a = std::fabs(y) + 1e-10f;
  float r;
  float base;
  if (x >= 0.0f) {
    r = (x - a) / (x + a);
    base = 0.7853982f;
  } else {
    r = (x + a) / (a - x);
    base = 2.3561945f;
  }
  const float angle = base + (0.1963f * r * r - 0.9817f) * r;
  return y < 0.0f ? -angle : angle;
}

float Vec3Normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // True only for length zero (-0.0f >= 0.0f holds), where a factor of 1 avoids the division.
  const float inv = (-len >= 0.0f) ? 1.0f : 1.0f / len;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
  return len;
}

float Vec3NormalizeTo(const float* in, float* out) {
  const float len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  const float inv = (-len >= 0.0f) ? 1.0f : 1.0f / len;
  out[0] = in[0] * inv;
  out[1] = in[1] * inv;
  out[2] = in[2] * inv;
  return len;
}

float Vec2Normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  const float inv = (-len >= 0.0f) ? 1.0f : 1.0f / len;
  v[0] *= inv;
  v[1] *= inv;
  return len;
}

float Vec2NormalizeTo(const float* in, float* out) {
  const float len = std::sqrt(in[0] * in[0] + in[1] * in[1]);
  const float inv = (-len >= 0.0f) ? 1.0f : 1.0f / len;
  out[0] = in[0] * inv;
  out[1] = in[1] * inv;
  return len;
}

float Vec4Normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  if (len != 0.0f) {
    const float inv = 1.0f / len;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    v[3] *= inv;
  }
  return len;
}

bool Vec3IsNonZero(const float* v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; }

float Vec2DistanceSq(const float* a, const float* b) {
  const float dx = b[0] - a[0];
  const float dy = b[1] - a[1];
  return dx * dx + dy * dy;
}

float Vec2Distance(const float* a, const float* b) { return std::sqrt(Vec2DistanceSq(a, b)); }

void Vec2Rotate(const float* v, float radians, float* out) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // Both inputs are saved before the first write because Vec2RotateDegrees passes one array as v
  // and out.
  const float x = v[0];
  const float y = v[1];
  out[0] = c * x - s * y;
  out[1] = s * x + c * y;
}

void Vec2RotateDegrees(float* v, float degrees) { Vec2Rotate(v, degrees * DEG2RAD, v); }

float ColorNormalize(const float* in, float* out) {
  float m = in[0];
  if (in[1] > m) m = in[1];
  if (in[2] > m) m = in[2];
  if (m == 0.0f) {
    out[0] = out[1] = out[2] = 1.0f;
    return 0.0f;
  }
  const float inv = 1.0f / m;
  out[0] = in[0] * inv;
  out[1] = in[1] * inv;
  out[2] = in[2] * inv;
  return m;
}

void AddPointToBounds2D(const float* p, float* mins, float* maxs) {
  for (int i = 0; i < 2; ++i) {
    // Two separate tests, not an else: the first point put into an inverted box (mins above maxs)
    // must set both sides.
    if (p[i] < mins[i]) mins[i] = p[i];
    if (p[i] > maxs[i]) maxs[i] = p[i];
  }
}

void ExpandBounds2D(const float* otherMins, const float* otherMaxs, float* mins, float* maxs) {
  for (int i = 0; i < 2; ++i) {
    if (otherMins[i] < mins[i]) mins[i] = otherMins[i];
    if (otherMaxs[i] > maxs[i]) maxs[i] = otherMaxs[i];
  }
}

bool Bounds2DOverlap(const float* minsA, const float* maxsA, const float* minsB, const float* maxsB) {
  for (int i = 0; i < 2; ++i)
    if (minsA[i] > maxsB[i] || minsB[i] > maxsA[i]) return false;
  return true;
}

// Takes the axis on which in is smallest and removes its part along in. For a unit vector that
// component's square is at most 1/3, so the remainder stays well away from zero length. For (0, 0,
// 1) the first axis wins the tie and the result is (1, 0, 0).
void PerpendicularVector(const float* in, float* out) {
  int k = 0;
  float best = in[0] * in[0];
  for (int i = 1; i < 3; ++i) {
    const float sq = in[i] * in[i];
    if (sq < best) {
      best = sq;
      k = i;
    }
  }
  const float scale = -in[k];
  out[0] = scale * in[0];
  out[1] = scale * in[1];
  out[2] = scale * in[2];
  out[k] += 1.0f;
  Vec3Normalize(out);
}

// right must not share storage with forward, which is read again for the cross product. Forward
// (0, 0, 1) gives up (0, -1, 0); the flipped variant gives (0, 1, 0).
void MakeNormalVectors(const float* forward, float* up, float* right) {
  PerpendicularVector(forward, right);
  Vec3Cross(right, forward, up);
}

void MakeNormalVectorsFlipped(const float* forward, float* up, float* right) {
  PerpendicularVector(forward, right);
  Vec3Cross(forward, right, up);
}

// Drops the axis of the largest component; z wins ties, then y. The sign swaps the pair: (0, 0, 1)
// gives 0, 1 and (0, 0, -1) gives 1, 0.
void ProjectionAxesForNormal(const float* n, int* i, int* j) {
  const float x2 = n[0] * n[0];
  const float y2 = n[1] * n[1];
  const float z2 = n[2] * n[2];
  if (z2 >= x2 && z2 >= y2) {
    if (n[2] > 0.0f) { *i = 0; *j = 1; } else { *i = 1; *j = 0; }
  } else if (y2 >= x2) {
    if (n[1] > 0.0f) { *i = 2; *j = 0; } else { *i = 0; *j = 2; }
  } else {
    if (n[0] > 0.0f) { *i = 1; *j = 2; } else { *i = 2; *j = 1; }
  }
}
