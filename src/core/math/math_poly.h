// The engine's polynomial sine and cosine, in a scalar and a four-lane form
// that perform the same IEEE operations in the same order and so agree bit
// for bit. Angle-to-axis and angle-to-quaternion conversions use these (not
// the C library) so that every caller gets identical results.
#pragma once

#include <emmintrin.h>

#include <cmath>

namespace mathpoly {

inline constexpr float INV_TWO_PI = 0.15915494f;
inline constexpr float ROUND_BIAS = 0.49999988f;
inline constexpr float SIN_SHIFT = 4.712389f;  // 3*pi/2: sin(x) = cos(x + 3*pi/2)
inline constexpr float C1 = 6.283185f;
inline constexpr float C3 = -41.341675f;
inline constexpr float C5 = 81.60223f;
inline constexpr float C7 = -76.57496f;
inline constexpr float C9 = 39.71066f;

// cos(x), x in radians. s is folded into [-0.25, 0.25] turns, then
// P(s) ~ sin(2*pi*s).
inline float PolyCos(float x) {
  const float t = -std::fabs(x) * INV_TWO_PI;
  // Round to nearest, ties to even (the SSE conversion under default MXCSR).
  const float n = static_cast<float>(_mm_cvtss_si32(_mm_set_ss(t + ROUND_BIAS)));
  const float s = std::fabs(n - t - 0.5f) - 0.25f;
  const float s2 = s * s;
  return ((((C9 * s2 + C7) * s2 + C5) * s2 + C3) * s2 + C1) * s;
}

inline float PolySin(float x) { return PolyCos(x + SIN_SHIFT); }

inline __m128 PolyCos4(__m128 x) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // |x| * -c equals -(|x| * c) exactly, one operation shorter.
  const __m128 t = _mm_mul_ps(_mm_and_ps(x, absMask), _mm_set1_ps(-INV_TWO_PI));
  const __m128 n = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_add_ps(t, _mm_set1_ps(ROUND_BIAS))));
  const __m128 s = _mm_sub_ps(_mm_and_ps(_mm_sub_ps(_mm_sub_ps(n, t), _mm_set1_ps(0.5f)), absMask), _mm_set1_ps(0.25f));
  const __m128 s2 = _mm_mul_ps(s, s);
  __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(C9), s2), _mm_set1_ps(C7));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(C5));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(C3));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(C1));
  return _mm_mul_ps(p, s);
}

inline __m128 PolySin4(__m128 x) { return PolyCos4(_mm_add_ps(x, _mm_set1_ps(SIN_SHIFT))); }

}  // namespace mathpoly
