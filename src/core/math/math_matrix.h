// 3x3 axes, general M x N products, 4x3 rigid transforms, 4x4 matrices and the
// view and projection matrices. Row vectors multiply from the left
// (v' = v * M); a * b applies a first, then b. Outputs must not alias inputs.
// The hottest transforms are inline at the end of this header.
#pragma once

#include <xmmintrin.h>

#include "core/math/math_types.h"

void AxisIdentity(Axis out);
void AxisCopy(const Axis in, Axis out);
void MatrixTranspose(const Axis in, Axis out);
void MatrixMultiply(const Axis a, const Axis b, Axis out);
// Cofactor inverse; a singular matrix is not detected.
void MatrixInverse(const Axis in, Axis out);
void MatrixTransposeTransformVector(const float* v, const Axis m, float* out);
// Rodrigues rotation about a unit axis, stored for column use.
void MatrixFromAxisAngle(const float* axis, float radians, Axis out);
void RotatePointAroundVector(float* out, const float* axis, const float* point, float degrees);
void AxisToAxisAngle(const Axis in, float* axis, float* radians);

// Row-major general products; m < 1 writes nothing.
void MatrixMultiplyMxN(int m, int n, int p, const float* a, const float* b, float* out);
void MatrixMultiplyMxNTransposeB(int m, int n, int p, const float* a, const float* b, float* out);
void MatrixMultiplyMxNTransposeA(int m, int n, int p, const float* a, const float* b, float* out);

void MatrixMultiply43(const Mat43 a, const Mat43 b, Mat43 out);
void MatrixTransposeTransformVector43(const float* v, const Mat43 m, float* out);
void MatrixInverseOrthogonal43(const Mat43 in, Mat43 out);

// 4x4 forms (SIMD on whole rows).
void MatrixIdentity44(Mat44 out);
void MatrixSet44(Mat44 out, const float* origin, const Axis axis, float scale);
void MatrixTranspose44(const Mat44 in, Mat44 out);
// Cofactor inverse; 1/det is the hardware estimate plus one Newton step.
void MatrixInverse44(const Mat44 in, Mat44 out);
void MatrixToQuat44(const Mat44 m, float* out);

// View space: x right, y up, z forward; depth 1 at the near plane.
void MatrixForViewer(const float* origin, const Axis axis, Mat44 out);
void MatrixForViewerRotation(const Axis axis, Mat44 out);
void InfinitePerspectiveMatrix(float tanHalfFovX, float tanHalfFovY, float zNear, Mat44 out);
void PerspectiveMatrix(float tanHalfFovX, float tanHalfFovY, float zNear, float zFar, Mat44 out);
// The field of view is the horizontal angle of a 4:3 screen.
void CalcTanHalfFov(float fovDegrees, float aspect, float* tanHalfFovX, float* tanHalfFovY);

// ---------------------------------------------------------------------------
// Hot transforms, inline so that loops over many points pay no call and
// keep the matrix rows in registers where the compiler can.
// ---------------------------------------------------------------------------

// out = v * m.
inline void MatrixTransformVector(const float* v, const Axis m, float* out) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
  out[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
  out[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
}

// out = v * m.rot + m.trans.
inline void MatrixTransformVector43(const float* v, const Mat43 m, float* out) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
  out[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
  out[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
}

// out = a * b (each row of out a combination of the rows of b).
inline void MatrixMultiply44(const Mat44 a, const Mat44 b, Mat44 out) {
  const __m128 b0 = _mm_loadu_ps(b[0]);
  const __m128 b1 = _mm_loadu_ps(b[1]);
  const __m128 b2 = _mm_loadu_ps(b[2]);
  const __m128 b3 = _mm_loadu_ps(b[3]);
  // Every input row is read before any output row is written: out may be a
  // or b, and the four rows then compute independently of the stores.
  __m128 rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = _mm_loadu_ps(a[i]);
  for (int i = 0; i < 4; ++i) {
    const __m128 row = rows[i];
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0)), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1)), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2)), b2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(3, 3, 3, 3)), b3));
    rows[i] = r;
  }
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(out[i], rows[i]);
}

// out = v * m for a 4-vector.
inline void MatrixTransformVector44(const float* v, const Mat44 m, float* out) {
  __m128 r = _mm_mul_ps(_mm_set1_ps(v[0]), _mm_loadu_ps(m[0]));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[1]), _mm_loadu_ps(m[1])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[2]), _mm_loadu_ps(m[2])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[3]), _mm_loadu_ps(m[3])));
  _mm_storeu_ps(out, r);
}
