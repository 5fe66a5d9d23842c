// Axes, matrices, view and projection.
#include "core/math/math_matrix.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "core/math/math_quat.h"
#include "core/math/math_vector.h"

void AxisIdentity(Axis out) {
  Vec3Set(out[0], 1.0f, 0.0f, 0.0f);
  Vec3Set(out[1], 0.0f, 1.0f, 0.0f);
  Vec3Set(out[2], 0.0f, 0.0f, 1.0f);
}

void AxisCopy(const Axis in, Axis out) { std::memcpy(out, in, sizeof(Axis)); }

// out must not be in: entries below the diagonal would be read after being overwritten.
void MatrixTranspose(const Axis in, Axis out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = in[j][i];
}

// Vectors are rows multiplied from the left, so the product applies a first and then b. Each entry
// is stored as soon as it is computed, so out must be neither a nor b.
void MatrixMultiply(const Axis a, const Axis b, Axis out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Adjugate over determinant. The first three cofactors serve both the determinant and the first
// column of the result. m must be invertible, as a zero determinant is not caught and yields
// infinities or NaNs, and out must not be m, which is still read while out is filled.
void MatrixInverse(const Axis m, Axis out) {
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const float inv = 1.0f / det;
  out[0][0] = c00 * inv;
  out[1][0] = c01 * inv;
  out[2][0] = c02 * inv;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
}


// Dots v with each row, which undoes the row-vector transform when the rows are orthonormal. v is
// read into locals first, so out may be v.
void MatrixTransposeTransformVector(const float* v, const Axis m, float* out) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = x * m[0][0] + y * m[0][1] + z * m[0][2];
  out[1] = x * m[1][0] + y * m[1][1] + z * m[1][2];
  out[2] = x * m[2][0] + y * m[2][1] + z * m[2][2];
}

// Rodrigues' formula for a unit axis, laid out for column vectors: dot the rows with the point, as
// RotatePointAroundVector does. Used with the row-vector functions here, the same matrix turns the
// other way.
void MatrixFromAxisAngle(const float* axis, float radians, Axis out) {
  const float c = std::cos(radians), s = std::sin(radians), t = 1.0f - c;
  const float x = axis[0], y = axis[1], z = axis[2];
  out[0][0] = x * x * t + c;
  out[0][1] = x * y * t - z * s;
  out[0][2] = x * z * t + y * s;
  out[1][0] = x * y * t + z * s;
  out[1][1] = y * y * t + c;
  out[1][2] = y * z * t - x * s;
  out[2][0] = x * z * t - y * s;
  out[2][1] = y * z * t + x * s;
  out[2][2] = z * z * t + c;
}

void RotatePointAroundVector(float* out, const float* axis, const float* point, float degrees) {
  Axis m;
  MatrixFromAxisAngle(axis, degrees * DEG2RAD, m);
  // The copy allows out and point to be the same vector.
  const float p[3] = {point[0], point[1], point[2]};
  out[0] = Vec3Dot(m[0], p);
  out[1] = Vec3Dot(m[1], p);
  out[2] = Vec3Dot(m[2], p);
}

// Reads m in the row-vector layout, so a matrix from MatrixFromAxisAngle comes back with its axis
// reversed. The skew part raw is the axis times twice the sine of the angle and c is the cosine;
// raw fades near 0 and 180 degrees, where the sign of c decides which case applies.
void AxisToAxisAngle(const Axis m, float* axis, float* radians) {
  const float raw[3] = {m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0]};
  const float c = (m[0][0] + m[1][1] + m[2][2] - 1.0f) * 0.5f;
  // Passes when the sine exceeds 0.005, roughly 0.3 degrees away from no turn or a half turn.
  if (Vec3Dot(raw, raw) > 0.0001f) {
    // Rounding can push c just past 1 in size, where acos returns NaN.
    const float cc = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    *radians = std::acos(cc);
    Vec3NormalizeTo(raw, axis);
    return;
  }
  if (c > 0.0f) {
    // No measurable rotation has no axis, so callers get a zero vector here, not a unit one.
    Vec3Clear(axis);
    *radians = 0.0f;
    return;
  }
  // A half turn: the skew part vanishes, so read the axis from the
  // symmetric part through its largest diagonal entry.
  *radians = M_PI_F;
  // For a half turn the matrix is 2 * a * aT - I, so each branch builds the axis times twice its
  // largest component. Choosing that component keeps the vector well away from zero before it is
  // normalised. The sign of the axis is arbitrary, as both directions describe the same turn.
  if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    Vec3Set(axis, (m[0][0] - m[1][1] - m[2][2] + 1.0f) * 0.5f, m[0][1], m[0][2]);
  } else if (m[1][1] > m[2][2]) {
    Vec3Set(axis, m[0][1], (m[1][1] - m[0][0] - m[2][2] + 1.0f) * 0.5f, m[1][2]);
  } else {
    Vec3Set(axis, m[0][2], m[1][2], (m[2][2] - m[0][0] - m[1][1] + 1.0f) * 0.5f);
  }
  Vec3Normalize(axis);
}

// ---------------------------------------------------------------------------
// General products. The inner sums run in index order, four terms per step.
// ---------------------------------------------------------------------------

namespace {

// One loop serves the three storage layouts: aAt(i, k) and bAt(k, j) hide how each operand is
// indexed. out is m x p in row order and is written while the operands are still being read, so it
// must not overlap them. With n below 1 the entries are 0.
template <typename AtFn, typename BtFn>
void multiplyMxN(int m, int n, int p, AtFn aAt, BtFn bAt, float* out) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < p; ++j) {
      float sum = 0.0f;
      int k = 0;
      for (; k + 4 <= n; k += 4) {
        sum += aAt(i, k) * bAt(k, j);
        sum += aAt(i, k + 1) * bAt(k + 1, j);
        sum += aAt(i, k + 2) * bAt(k + 2, j);
        sum += aAt(i, k + 3) * bAt(k + 3, j);
      }
      // Takes the terms left over from the steps of four: for n = 6, k = 4 and 5. Both loops add
      // to one running sum, so the rounding matches a plain loop.
      for (; k < n; ++k) sum += aAt(i, k) * bAt(k, j);
      out[i * p + j] = sum;
    }
  }
}

}  // namespace

// a is m x n and b is n x p, both stored row after row.
void MatrixMultiplyMxN(int m, int n, int p, const float* a, const float* b, float* out) {
  if (m < 1) return;
  multiplyMxN(
      m, n, p, [=](int i, int k) { return a[i * n + k]; }, [=](int k, int j) { return b[k * p + j]; }, out);
}

// b is stored as p rows of n, so column j of the factor is read from row j of b.
void MatrixMultiplyMxNTransposeB(int m, int n, int p, const float* a, const float* b, float* out) {
  if (m < 1) return;
  multiplyMxN(
      m, n, p, [=](int i, int k) { return a[i * n + k]; }, [=](int k, int j) { return b[j * n + k]; }, out);
}

// a is stored as n rows of m, so row i of the factor is read from column i of a.
void MatrixMultiplyMxNTransposeA(int m, int n, int p, const float* a, const float* b, float* out) {
  if (m < 1) return;
  multiplyMxN(
      m, n, p, [=](int i, int k) { return a[k * m + i]; }, [=](int k, int j) { return b[k * p + j]; }, out);
}

// ---------------------------------------------------------------------------
// 4x3 transforms
// ---------------------------------------------------------------------------

void MatrixMultiply43(const Mat43 a, const Mat43 b, Mat43 out) {
  // The product of the rotation rows, then a's translation carried through b and shifted by b's
  // own, so a point goes through a and then b. out must be a separate matrix, as MatrixMultiply
  // requires.
  MatrixMultiply(a, b, out);
  MatrixTransformVector(a[3], b, out[3]);
  Vec3Add(out[3], b[3], out[3]);
}


// Removes the translation, then dots with the rows. This inverts the transform only when the rows
// are orthonormal. The difference is held in d, so out may be v.
void MatrixTransposeTransformVector43(const float* v, const Mat43 m, float* out) {
  float d[3];
  Vec3Sub(v, m[3], d);
  out[0] = Vec3Dot(d, m[0]);
  out[1] = Vec3Dot(d, m[1]);
  out[2] = Vec3Dot(d, m[2]);
}

// For orthonormal rows the transpose is the inverse, so no determinant is needed; a scaled matrix
// would come out wrong. in and out must differ because of MatrixTranspose.
void MatrixInverseOrthogonal43(const Mat43 in, Mat43 out) {
  MatrixTranspose(in, out);
  const float negTrans[3] = {-in[3][0], -in[3][1], -in[3][2]};
  // Needs the transposed rows already in out, as the new translation is the negated old one turned
  // by them. With no rotation, (1,2,3) becomes (-1,-2,-3).
  MatrixTransformVector(negTrans, out, out[3]);
}

// ---------------------------------------------------------------------------
// 4x4 matrices. Rows are loaded unaligned: the aligned layout is the callers'
// contract for speed, not for correctness.
// ---------------------------------------------------------------------------

void MatrixIdentity44(Mat44 out) {
  _mm_storeu_ps(out[0], _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
  _mm_storeu_ps(out[1], _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
  _mm_storeu_ps(out[2], _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
  _mm_storeu_ps(out[3], _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

// The scale multiplies the axis rows but not the origin, so an object grows about its own origin
// and stays in place.
void MatrixSet44(Mat44 out, const float* origin, const Axis axis, float scale) {
  for (int i = 0; i < 3; ++i) {
    out[i][0] = axis[i][0] * scale;
    out[i][1] = axis[i][1] * scale;
    out[i][2] = axis[i][2] * scale;
    out[i][3] = 0.0f;
  }
  out[3][0] = origin[0];
  out[3][1] = origin[1];
  out[3][2] = origin[2];
  out[3][3] = 1.0f;
}


// All four rows are in registers before the first store, so in and out may be the same matrix.
void MatrixTranspose44(const Mat44 in, Mat44 out) {
  __m128 r0 = _mm_loadu_ps(in[0]);
  __m128 r1 = _mm_loadu_ps(in[1]);
  __m128 r2 = _mm_loadu_ps(in[2]);
  __m128 r3 = _mm_loadu_ps(in[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(out[0], r0);
  _mm_storeu_ps(out[1], r1);
  _mm_storeu_ps(out[2], r2);
  _mm_storeu_ps(out[3], r3);
}


// Full inverse by cofactors, making no assumption about the fourth column or orthogonality. The
// cofactors go to the local inv and the determinant is taken before out is written, so out may be
// in. The matrix must be invertible: a determinant of 0 turns the scale into NaN.
void MatrixInverse44(const Mat44 in, Mat44 out) {
  const float* m = &in[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row of m; inv is already transposed, so the matching cofactors sit in
  // its first column.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Reciprocal estimate refined by one Newton step: r' = 2r - d*r^2.
  const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(det)));
  // For det = 4 and an estimate of 0.2499 this gives 0.4998 - 0.24980004 = 0.24999996. The result
  // is close to 1 / det but not correctly rounded, and the hardware estimate can differ between
  // processors.
  const float rr = 2.0f * r - det * r * r;
  const __m128 scale = _mm_set1_ps(rr);
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(out[i], _mm_mul_ps(_mm_loadu_ps(&inv[i * 4]), scale));
}

void MatrixToQuat44(const Mat44 m, float* out) {
  // Copied because rows of a Mat44 are four floats apart and those of an Axis three. Translation
  // and the fourth column are dropped.
  const Axis a = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
  AxisToQuat(a, out);
}

// ---------------------------------------------------------------------------
// View and projection
// ---------------------------------------------------------------------------

void MatrixForViewerRotation(const Axis axis, Mat44 out) {
  for (int r = 0; r < 3; ++r) {
    // Fills columns, so a world row vector comes out as x right, y up, z forward; the left axis is
    // negated to point right. For an identity axis, world (1,0,0) becomes (0,0,1) and world
    // (0,1,0) becomes (-1,0,0).
    out[r][0] = -axis[1][r];
    out[r][1] = axis[2][r];
    out[r][2] = axis[0][r];
    out[r][3] = 0.0f;
  }
  out[3][0] = 0.0f;
  out[3][1] = 0.0f;
  out[3][2] = 0.0f;
  out[3][3] = 1.0f;
}

void MatrixForViewer(const float* origin, const Axis axis, Mat44 out) {
  MatrixForViewerRotation(axis, out);
  for (int c = 0; c < 3; ++c) {
    // Built from the rotation already in out, so that the viewer's origin maps to zero.
    out[3][c] = -(origin[0] * out[0][c] + origin[1] * out[1][c] + origin[2] * out[2][c]);
  }
}

// Depth is reversed: after the divide by w, which is the view z, it equals zNear / z. With zNear =
// 4 it is 1 at z = 4, 0.5 at z = 8, and tends to 0 with distance.
void InfinitePerspectiveMatrix(float tanHalfFovX, float tanHalfFovY, float zNear, Mat44 out) {
  std::memset(out, 0, sizeof(Mat44));
  out[0][0] = 1.0f / tanHalfFovX;
  out[1][1] = 1.0f / tanHalfFovY;
  out[2][3] = 1.0f;
  out[3][2] = zNear;
}

void PerspectiveMatrix(float tanHalfFovX, float tanHalfFovY, float zNear, float zFar, Mat44 out) {
  std::memset(out, 0, sizeof(Mat44));
  out[0][0] = 1.0f / tanHalfFovX;
  out[1][1] = 1.0f / tanHalfFovY;
  // Together with out[3][2] this gives depth 1 at zNear and 0 at zFar, the same reversed order as
  // InfinitePerspectiveMatrix, whose values it approaches as zFar grows. The two distances must
  // differ.
  out[2][2] = -zNear / (zFar - zNear);
  out[2][3] = 1.0f;
  out[3][2] = zNear * zFar / (zFar - zNear);
}

void CalcTanHalfFov(float fovDegrees, float aspect, float* tanHalfFovX, float* tanHalfFovY) {
  // fovDegrees is the horizontal angle of a 4:3 picture; 0.75 converts it to the vertical tangent,
  // which does not depend on aspect. A wider picture therefore shows more at the sides: 90 degrees
  // at 16:9 gives 0.75 vertically and 1.333 horizontally.
  const float y = std::tan(fovDegrees * DEG2RAD * 0.5f) * 0.75f;
  *tanHalfFovY = y;
  *tanHalfFovX = y * aspect;
}
