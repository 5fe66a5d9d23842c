// Four-lane single-precision vectors of the rigid-body library: points and
// directions use lanes x, y, z (w is carried along and ignored); a scalar
// handed around as a vector holds the same value in all four lanes.
// Reciprocals and reciprocal square roots are the processor's estimates
// refined by one Newton step; the library uses the refinement forms below
// in different places and each form rounds differently, so callers pick the
// one their routine is defined with.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

using qvVec = __m128;

// Squared lengths, determinants and effective masses at or below this count
// as zero (bit pattern 0x057A0000).
inline constexpr float QV_TINY = 1.17549435e-35f;
// Single-precision epsilon, the looser threshold some tests use.
inline constexpr float QV_EPSILON = 1.1920929e-07f;
inline constexpr float QV_FLT_MAX = 3.40282347e+38f;
inline constexpr float QV_PI = 3.1415927f;
inline constexpr float QV_HALF_PI = 1.5707964f;
inline constexpr float QV_TWO_PI = 6.2831855f;

// Round centimetre values in the engine's length unit (inches).
inline constexpr float QV_CM_1 = 0.39370078f;
inline constexpr float QV_CM_HALF = 0.19685039f;
inline constexpr float QV_CM_2 = 0.78740156f;

// ---- construction and lanes -------------------------------------------------

inline qvVec qvVec_Set(float x, float y, float z, float w = 0.0f) { return _mm_setr_ps(x, y, z, w); }
inline qvVec qvVec_Splat(float f) { return _mm_set1_ps(f); }
inline qvVec qvVec_Zero() { return _mm_setzero_ps(); }

template <int LANE>
inline qvVec qvVec_SplatLane(qvVec v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(LANE, LANE, LANE, LANE));
}
inline float qvVec_X(qvVec v) { return _mm_cvtss_f32(v); }
inline float qvVec_Y(qvVec v) { return _mm_cvtss_f32(qvVec_SplatLane<1>(v)); }
inline float qvVec_Z(qvVec v) { return _mm_cvtss_f32(qvVec_SplatLane<2>(v)); }
inline float qvVec_W(qvVec v) { return _mm_cvtss_f32(qvVec_SplatLane<3>(v)); }
inline float qvVec_Lane(qvVec v, int lane) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return f[lane];
}

// x, y, z of v with w cleared.
inline qvVec qvVec_ClearW(qvVec v) {
  const qvVec mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return _mm_and_ps(v, mask);
}
// x, y, z of v with w replaced by w of s.
inline qvVec qvVec_SetW(qvVec v, float w) {
  const qvVec t = _mm_shuffle_ps(v, _mm_set_ss(w), _MM_SHUFFLE(0, 0, 2, 2));  // (z, z, w', w')
  return _mm_shuffle_ps(v, t, _MM_SHUFFLE(2, 0, 1, 0));                        // (x, y, z, w')
}

// ---- arithmetic -------------------------------------------------------------

inline qvVec qvVec_Add(qvVec a, qvVec b) { return _mm_add_ps(a, b); }
inline qvVec qvVec_Sub(qvVec a, qvVec b) { return _mm_sub_ps(a, b); }
inline qvVec qvVec_Mul(qvVec a, qvVec b) { return _mm_mul_ps(a, b); }
inline qvVec qvVec_Scale(qvVec a, float s) { return _mm_mul_ps(a, _mm_set1_ps(s)); }
inline qvVec qvVec_Neg(qvVec a) { return _mm_sub_ps(_mm_setzero_ps(), a); }
inline qvVec qvVec_Min(qvVec a, qvVec b) { return _mm_min_ps(a, b); }
inline qvVec qvVec_Max(qvVec a, qvVec b) { return _mm_max_ps(a, b); }
inline qvVec qvVec_Abs(qvVec a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
// a + b * s
inline qvVec qvVec_MulAdd(qvVec a, qvVec b, qvVec s) { return _mm_add_ps(a, _mm_mul_ps(b, s)); }

// Dot product of x, y, z, splatted: (ax bx + ay by) + az bz.
inline qvVec qvVec_Dot3(qvVec a, qvVec b) {
  const qvVec m = _mm_mul_ps(a, b);
  return _mm_add_ps(_mm_add_ps(qvVec_SplatLane<0>(m), qvVec_SplatLane<1>(m)), qvVec_SplatLane<2>(m));
}
inline float qvVec_Dot3f(qvVec a, qvVec b) { return qvVec_X(qvVec_Dot3(a, b)); }
// Dot product of all four lanes, splatted.
inline qvVec qvVec_Dot4(qvVec a, qvVec b) {
  const qvVec m = _mm_mul_ps(a, b);
  return _mm_add_ps(_mm_add_ps(qvVec_SplatLane<0>(m), qvVec_SplatLane<1>(m)),
                    _mm_add_ps(qvVec_SplatLane<2>(m), qvVec_SplatLane<3>(m)));
}

// Cross product of x, y, z; w is 0 for finite input.
inline qvVec qvVec_Cross(qvVec a, qvVec b) {
  const qvVec aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const qvVec bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  const qvVec c = _mm_sub_ps(_mm_mul_ps(a, bYzx), _mm_mul_ps(aYzx, b));
  return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

inline qvVec qvVec_LengthSq3(qvVec a) { return qvVec_Dot3(a, a); }
inline float qvVec_LengthSq3f(qvVec a) { return qvVec_Dot3f(a, a); }
// Exact length (square root instruction), splatted.
inline qvVec qvVec_Length3(qvVec a) { return _mm_sqrt_ps(qvVec_Dot3(a, a)); }
inline qvVec qvVec_Sqrt(qvVec a) { return _mm_sqrt_ps(a); }

// ---- refined estimates ------------------------------------------------------

// 1/x as r (2 - x r) from the estimate r.
inline qvVec qvVec_RcpNewton(qvVec x) {
  const qvVec r = _mm_rcp_ps(x);
  return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r)));
}
// 1/x as 2r - x r^2 from the estimate r.
inline qvVec qvVec_RcpNewtonExpanded(qvVec x) {
  const qvVec r = _mm_rcp_ps(x);
  return _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(x, _mm_mul_ps(r, r)));
}
// 1/sqrt(x) as y (1.5 - 0.5 x y^2) from the estimate y.
inline qvVec qvVec_RsqrtNewton(qvVec x) {
  const qvVec y = _mm_rsqrt_ps(x);
  const qvVec halfXyy = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), x), _mm_mul_ps(y, y));
  return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), halfXyy));
}
// 1/sqrt(x) as y + y (0.5 - 0.5 x y^2) from the estimate y.
inline qvVec qvVec_RsqrtNewtonIncrement(qvVec x) {
  const qvVec y = _mm_rsqrt_ps(x);
  const qvVec halfXyy = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), x), _mm_mul_ps(y, y));
  return _mm_add_ps(y, _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(0.5f), halfXyy)));
}

// v scaled to unit length by the refined reciprocal square root of its
// squared length; the caller has checked that the length is not degenerate.
inline qvVec qvVec_Normalize3(qvVec v) { return _mm_mul_ps(v, qvVec_RsqrtNewton(qvVec_Dot3(v, v))); }

// ---- finiteness ---------------------------------------------------------------

// Lanes whose exponent bits are all set (infinities and NaNs), as a 4-bit
// mask.
inline int qvVec_NonFiniteMask(qvVec v) {
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  const __m128i bits = _mm_and_si128(_mm_castps_si128(v), exponent);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, exponent)));
}
// None of x, y, z is an infinity or a NaN (w is not looked at).
inline bool qvVec_IsFinite3(qvVec v) { return (qvVec_NonFiniteMask(v) & 0x7) == 0; }
inline bool qvVec_IsFinite4(qvVec v) { return qvVec_NonFiniteMask(v) == 0; }
inline bool qvFloat_IsFinite(float f) { return (qvVec_NonFiniteMask(_mm_set_ss(f)) & 0x1) == 0; }

// ---- records ----------------------------------------------------------------

// Rigid placement: rotation quaternion (x, y, z, w), then position. A point p
// of the local frame lies at R(q) p + position.
struct qvTransform {
  qvVec q;
  qvVec p;
};

// A 3x3 matrix as three row vectors. Rotation matrices are stored with the
// images of the local x, y and z axes as rows 0, 1 and 2 (the layout of the
// axes of a frame), so a rotation R maps v to sum v_i row_i.
struct qvMat33 {
  qvVec row[3];
};

// A rigid frame: the images of the local x, y and z axes, then the origin; a
// local point p maps to p.x X + p.y Y + p.z Z + O.
struct qvFrame {
  qvVec axis[3];
  qvVec origin;
};

// Axis-aligned box: lower and upper corner.
struct qvAABB {
  qvVec lower;
  qvVec upper;
};

inline qvTransform qvTransform_Identity() { return {qvVec_Set(0, 0, 0, 1), qvVec_Zero()}; }

// Rotation of v by the unit quaternion q:
// v + 2 (q.w (q.xyz x v) + q.xyz x (q.xyz x v)).
inline qvVec qvQuat_Rotate(qvVec q, qvVec v) {
  const qvVec qv = qvVec_ClearW(q);
  const qvVec c1 = qvVec_Cross(qv, v);
  const qvVec c2 = qvVec_Cross(qv, c1);
  const qvVec t = _mm_add_ps(_mm_mul_ps(qvVec_SplatLane<3>(q), c1), c2);
  return _mm_add_ps(v, _mm_add_ps(t, t));
}
// Rotation of v by the conjugate of q (the inverse rotation).
inline qvVec qvQuat_RotateInverse(qvVec q, qvVec v) {
  const qvVec qv = qvVec_ClearW(q);
  const qvVec c1 = qvVec_Cross(qv, v);
  const qvVec c2 = qvVec_Cross(qv, c1);
  const qvVec t = _mm_sub_ps(c2, _mm_mul_ps(qvVec_SplatLane<3>(q), c1));
  return _mm_add_ps(v, _mm_add_ps(t, t));
}

inline qvVec qvTransform_Apply(const qvTransform& xf, qvVec p) { return _mm_add_ps(qvQuat_Rotate(xf.q, p), xf.p); }
inline qvVec qvTransform_ApplyInverse(const qvTransform& xf, qvVec p) {
  return qvQuat_RotateInverse(xf.q, _mm_sub_ps(p, xf.p));
}

// p.x X + p.y Y + p.z Z + O.
inline qvVec qvFrame_Apply(const qvFrame& f, qvVec p) {
  const qvVec r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qvVec_SplatLane<0>(p), f.axis[0]),
                                        _mm_mul_ps(qvVec_SplatLane<1>(p), f.axis[1])),
                             _mm_mul_ps(qvVec_SplatLane<2>(p), f.axis[2]));
  return _mm_add_ps(r, f.origin);
}
