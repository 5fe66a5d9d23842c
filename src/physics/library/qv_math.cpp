// Numeric routines of the rigid-body library.
#include "physics/library/qv_math.h"

#include <cmath>

namespace {

// Refined reciprocal of a determinant, 0 unless |det| > QV_TINY.
qvVec guardedReciprocal(qvVec det) {
  // The reciprocal is computed for every lane and then masked, so a lane near zero, or NaN, yields
  // 0 instead of an infinity. Inverses and solutions of singular matrices therefore come out as
  // zero. The sign of the determinant is kept.
  const qvVec mask = _mm_cmpgt_ps(qvVec_Abs(det), qvVec_Splat(QV_TINY));
  return _mm_and_ps(mask, qvVec_RcpNewton(det));
}

qvMat33 transposeRows(qvVec r0, qvVec r1, qvVec r2) {
  // The macro rewrites its arguments in place, which is why the rows are taken by value. The zero
  // fourth row fills the w lanes of the results, and the inputs' own w lanes end up in r3 and are
  // dropped.
  qvVec r3 = qvVec_Zero();
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return {{qvVec_ClearW(r0), qvVec_ClearW(r1), qvVec_ClearW(r2)}};
}

}  // namespace

// ---- frames and rotations ---------------------------------------------------

qvMat33 qvMat33_FromQuat(qvVec q) {
  // Row i is the image of axis i, that is, column i of the usual rotation matrix; q must be unit
  // length. A quarter turn about z has z = w = 0.7071, so row 0 is (0, 1, 0): x turns to y.
  const float x = qvVec_X(q), y = qvVec_Y(q), z = qvVec_Z(q), w = qvVec_W(q);
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z;
  const float wx = w * x, wy = w * y, wz = w * z;
  qvMat33 m;
  m.row[0] = qvVec_Set(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy));
  m.row[1] = qvVec_Set(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx));
  m.row[2] = qvVec_Set(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
  return m;
}

qvFrame qvFrame_FromTransform(const qvTransform& xf) {
  const qvMat33 r = qvMat33_FromQuat(xf.q);
  return {{r.row[0], r.row[1], r.row[2]}, qvVec_ClearW(xf.p)};
}

qvFrame qvTransform_Invert(const qvFrame& frame) {
  // The transpose is the inverse only while the axes are orthonormal; a scaled or skewed frame
  // would come out wrong.
  const qvMat33 t = transposeRows(frame.axis[0], frame.axis[1], frame.axis[2]);
  const qvVec o = frame.origin;
  // The new origin is the old one negated and expressed along the old axes. For a quarter turn
  // about z with origin (5, 0, 0) it is (0, 5, 0).
  const qvVec inv = qvVec_Set(-qvVec_Dot3f(frame.axis[0], o), -qvVec_Dot3f(frame.axis[1], o),
                              -qvVec_Dot3f(frame.axis[2], o));
  return {{t.row[0], t.row[1], t.row[2]}, inv};
}

qvVec qvQuat_FromMatrix(const qvMat33& m) {
  // In the axis layout element (i, j) of the column-convention matrix is
  // row j, component i.
  auto at = [&](int i, int j) { return qvVec_Lane(m.row[j], i); };
  const float m00 = at(0, 0), m11 = at(1, 1), m22 = at(2, 2);
  float x, y, z, w;
  // The test amounts to a trace of at least 0. Each branch builds the quaternion times four times
  // one of its components, picking a component that is not small so the scale cannot vanish. A
  // half turn about x has diagonal (1, -1, -1), goes to the x branch and gives (4, 0, 0, 0).
  if (m00 + m11 + m22 + 1.0f >= 1.0f) {
    w = m00 + m11 + m22 + 1.0f;
    x = at(2, 1) - at(1, 2);
    y = at(0, 2) - at(2, 0);
    z = at(1, 0) - at(0, 1);
  } else if (m00 > m11 && m00 > m22) {
    x = m00 - m11 - m22 + 1.0f;
    y = at(0, 1) + at(1, 0);
    z = at(0, 2) + at(2, 0);
    w = at(2, 1) - at(1, 2);
  } else if (m11 > m22) {
    y = m11 - m00 - m22 + 1.0f;
    x = at(0, 1) + at(1, 0);
    z = at(1, 2) + at(2, 1);
    w = at(0, 2) - at(2, 0);
  } else {
    z = m22 - m00 - m11 + 1.0f;
    x = at(0, 2) + at(2, 0);
    y = at(1, 2) + at(2, 1);
    w = at(1, 0) - at(0, 1);
  }
  const qvVec q = qvVec_Set(x, y, z, w);
  // Normalising removes the common scale left by the branch, so no branch needs a square root of
  // its own.
  return qvVec_Mul(q, qvVec_RsqrtNewton(qvVec_Dot4(q, q)));
}

// ---- small matrices ---------------------------------------------------------

qvMat33 qvMat33_Invert(const qvMat33& a) {
  const qvVec c0 = qvVec_Cross(a.row[1], a.row[2]);
  const qvVec c1 = qvVec_Cross(a.row[2], a.row[0]);
  const qvVec c2 = qvVec_Cross(a.row[0], a.row[1]);
  const qvVec inv = guardedReciprocal(qvVec_Dot3(a.row[0], c0));
  // c0, c1, c2 are the columns of the adjugate.
  return transposeRows(qvVec_Mul(c0, inv), qvVec_Mul(c1, inv), qvVec_Mul(c2, inv));
}

qvMat33 qvMat22_InvertSymmetric(const qvMat33& a) {
  // Only the upper triangle is read; the lower off-diagonal element is taken to equal a01.
  const float a00 = qvVec_X(a.row[0]), a01 = qvVec_Y(a.row[0]), a11 = qvVec_Y(a.row[1]);
  const qvVec inv = guardedReciprocal(qvVec_Splat(a00 * a11 - a01 * a01));
  qvMat33 r;
  r.row[0] = qvVec_Mul(qvVec_Set(a11, -a01, 0, 0), inv);
  r.row[1] = qvVec_Mul(qvVec_Set(-a01, a00, 0, 0), inv);
  r.row[2] = qvVec_Zero();
  return r;
}

qvVec qvMat33_Solve(const qvMat33& a, qvVec b) {
  // Cramer's rule works on columns, hence the transpose. Each unknown is the determinant with b in
  // place of its column, over the determinant of a, so a need not be symmetric.
  const qvMat33 c = transposeRows(a.row[0], a.row[1], a.row[2]);  // columns
  const qvVec c12 = qvVec_Cross(c.row[1], c.row[2]);
  const qvVec inv = guardedReciprocal(qvVec_Dot3(c.row[0], c12));
  const float x = qvVec_Dot3f(b, c12);
  const float y = qvVec_Dot3f(c.row[0], qvVec_Cross(b, c.row[2]));
  const float z = qvVec_Dot3f(c.row[0], qvVec_Cross(c.row[1], b));
  return qvVec_Mul(qvVec_Set(x, y, z, 0), inv);
}

qvVec qvMat22_Solve(const qvMat33& a, qvVec b) {
  const float a00 = qvVec_X(a.row[0]), a01 = qvVec_Y(a.row[0]), a11 = qvVec_Y(a.row[1]);
  const float b0 = qvVec_X(b), b1 = qvVec_Y(b);
  const qvVec inv = guardedReciprocal(qvVec_Splat(a00 * a11 - a01 * a01));
  // For rows (2, 1) and (1, 2) with b = (3, 3), the determinant is 3 and both numerators are 3,
  // giving (1, 1).
  return qvVec_Mul(qvVec_Set(a11 * b0 - a01 * b1, a00 * b1 - a01 * b0, 0, 0), inv);
}

qvMat33 qvMat33_Transpose(const qvMat33& a) { return transposeRows(a.row[0], a.row[1], a.row[2]); }

qvMat33 qvMat33_TransformTensor(const qvMat33& a, const qvMat33& b) {
  qvMat33 ba;
  // Forms b a row by row, then multiplies by the transpose of a on the left, so the result is a^T
  // b a. With axis rows from qvMat33_FromQuat as a, this takes a local tensor to world axes.
  for (int k = 0; k < 3; ++k) ba.row[k] = qvMat33_MulTransposeVec(a, b.row[k]);
  const qvMat33 at = qvMat33_Transpose(a);
  qvMat33 r;
  for (int i = 0; i < 3; ++i) r.row[i] = qvVec_ClearW(qvMat33_MulTransposeVec(ba, at.row[i]));
  return r;
}

qvMat33 qvInertia_Translate(const qvMat33& i, qvVec c, float m) {
  const float i00 = qvVec_X(i.row[0]), i01 = qvVec_Y(i.row[0]), i02 = qvVec_Z(i.row[0]);
  const float i11 = qvVec_Y(i.row[1]), i12 = qvVec_Z(i.row[1]), i22 = qvVec_Z(i.row[2]);
  const float cx = qvVec_X(c), cy = qvVec_Y(c), cz = qvVec_Z(c);
  // The parallel axis theorem: i is about the centre of mass and c is the offset from it. With m =
  // 2 and c = (3, 0, 0), yy and zz grow by 18 and xx is unchanged. Only the upper triangle of i is
  // read.
  const float xx = i00 + m * (cy * cy + cz * cz);
  const float yy = i11 + m * (cx * cx + cz * cz);
  const float zz = i22 + m * (cx * cx + cy * cy);
  const float xy = i01 - m * cx * cy;
  const float xz = i02 - m * cx * cz;
  const float yz = i12 - m * cy * cz;
  return {{qvVec_Set(xx, xy, xz), qvVec_Set(xy, yy, yz), qvVec_Set(xz, yz, zz)}};
}

// ---- point sets -------------------------------------------------------------

int32_t qvSupportIndex(const qvVec* points, int32_t count, qvVec direction) {
  // An empty set also returns 0, without reading a point, so the caller must not take the result
  // as proof that a point exists.
  if (count <= 1) return 0;
  const qvVec dx = qvVec_SplatLane<0>(direction);
  const qvVec dy = qvVec_SplatLane<1>(direction);
  const qvVec dz = qvVec_SplatLane<2>(direction);
  // Each lane keeps the first maximum of every fourth point; dots are summed
  // in the order of qvVec_Dot3, so ties compare exactly as one by one.
  qvVec bestDot = qvVec_Splat(-QV_FLT_MAX);
  __m128i bestIndex = _mm_setzero_si128();
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  bool any = false;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    qvVec x = points[i], y = points[i + 1], z = points[i + 2], w = points[i + 3];
    // Turns four points into one vector per coordinate, so a single pass yields four dot products.
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const qvVec dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, dx), _mm_mul_ps(y, dy)), _mm_mul_ps(z, dz));
    // The first batch is accepted whole through an all-ones mask, so each lane holds a real point.
    // After that the strict comparison keeps the earlier index on a tie.
    const qvVec better = any ? _mm_cmpgt_ps(dot, bestDot) : _mm_castsi128_ps(_mm_set1_epi32(-1));
    bestDot = _mm_or_ps(_mm_and_ps(better, dot), _mm_andnot_ps(better, bestDot));
    const __m128i b = _mm_castps_si128(better);
    bestIndex = _mm_or_si128(_mm_and_si128(b, index), _mm_andnot_si128(b, bestIndex));
    index = _mm_add_epi32(index, four);
    any = true;
  }
  int32_t best = 0;
  float bestValue = 0.0f;
  if (any) {
    alignas(16) float dots[4];
    alignas(16) int32_t indices[4];
    _mm_store_ps(dots, bestDot);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices), bestIndex);
    best = indices[0];
    bestValue = dots[0];
    // Lanes hold interleaved indices, so a tie between them must be settled by index. If lane 0
    // has its best at point 4 and lane 1 an equal one at point 1, point 1 wins.
    for (int32_t lane = 1; lane < 4; ++lane)
      if (dots[lane] > bestValue || (dots[lane] == bestValue && indices[lane] < best)) {
        best = indices[lane];
        bestValue = dots[lane];
      }
  } else {
    // Fewer than four points: point 0 seeds the search and the loop below starts at 1.
    bestValue = qvVec_Dot3f(points[0], direction);
    i = 1;
  }
  // Handles the points left after the last full batch. Their indices are higher than those already
  // seen, so a strict comparison is enough to keep the first maximum.
  for (; i < count; ++i) {
    const float dot = qvVec_Dot3f(points[i], direction);
    if (dot > bestValue) {
      bestValue = dot;
      best = i;
    }
  }
  return best;
}

// ---- angles -----------------------------------------------------------------

float qvAtan2Approx(float y, float x) {
  // Handled apart because the quotient below would divide by zero. Both arguments zero gives 0.
  if (x == 0.0f) {
    if (y > 0.0f) return QV_HALF_PI;
    if (y == 0.0f) return 0.0f;
    return -QV_HALF_PI;
  }
  const float z = y / x;
  // Below 1 in magnitude the quotient is used directly; otherwise the complement to a quarter turn
  // keeps the approximation in its good range. At y = x = 1 it gives about 0.7896 against a true
  // 0.7854. The shifts by pi place the result in the right quadrant.
  if (std::fabs(z) < 1.0f) {
    const float a = z / (1.0f + 0.28f * z * z);
    if (x < 0.0f) return y < 0.0f ? a - QV_PI : a + QV_PI;
    return a;
  }
  const float a = QV_HALF_PI - z / (z * z + 0.28f);
  return y < 0.0f ? a - QV_PI : a;
}

qvVec qvQuat_ShortestArc(qvVec u, qvVec v) {
  // With unit u and v at angle t, the cross and dot products with the half sum are cos(t/2) times
  // the sine and cosine of t/2, so normalising gives the rotation. For u = x and v = y, q is (0,
  // 0, 0.5, 0.5) before and (0, 0, 0.7071, 0.7071) after.
  const qvVec h = qvVec_Mul(qvVec_Add(u, v), qvVec_Splat(0.5f));
  const qvVec q = qvVec_SetW(qvVec_Cross(u, h), qvVec_Dot3f(u, h));
  const qvVec lenSq = qvVec_Dot4(q, q);
  if (qvVec_X(lenSq) > QV_TINY) return qvVec_Mul(q, qvVec_RsqrtNewton(lenSq));
  // Opposite vectors: a half turn about an axis perpendicular to u.
  const float ux = qvVec_X(u), uy = qvVec_Y(u), uz = qvVec_Z(u);
  // The choice keeps the axis well away from zero length: the first form contains ux, above 0.5 in
  // magnitude, and the second is used only when uy and uz hold at least three quarters of the
  // squared length.
  const qvVec axis = std::fabs(ux) > 0.5f ? qvVec_Set(uy, -ux, 0, 0) : qvVec_Set(0, uz, -uy, 0);
  return qvVec_Normalize3(axis);
}
