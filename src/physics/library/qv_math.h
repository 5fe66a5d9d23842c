// Numeric routines shared by the rigid-body library's narrow phase, solvers
// and joints: frames and transforms, small inverses and solves, quaternion
// conversions, the approximate arctangent and inertia shifts. Singular input
// never fails: a determinant at or below QV_TINY yields zeros.
#pragma once

#include "physics/library/qv_vector.h"

// ---- frames and rotations ---------------------------------------------------

// Rotation matrix of a unit quaternion, rows = images of the local axes.
qvMat33 qvMat33_FromQuat(qvVec q);
// The frame of a transform: its rotation's axis images and its position.
qvFrame qvFrame_FromTransform(const qvTransform& xf);
// Inverse of a rigid frame: the transposed rotation and the origin -(R^T t).
// The rotation must be orthonormal; nothing checks it.
qvFrame qvTransform_Invert(const qvFrame& frame);

// Unit quaternion (x, y, z, w) of a rotation matrix laid out as above; the
// four components are normalised by the refined reciprocal square root.
qvVec qvQuat_FromMatrix(const qvMat33& m);

// Quaternion product a * b (apply b, then a). Inline: the integration and
// the position solver take one per body and step.
inline qvVec qvQuat_Multiply(qvVec a, qvVec b) {
  const qvVec aw = qvVec_SplatLane<3>(a), bw = qvVec_SplatLane<3>(b);
  const qvVec v = qvVec_Add(qvVec_Add(qvVec_Mul(aw, qvVec_ClearW(b)), qvVec_Mul(bw, qvVec_ClearW(a))),
                            qvVec_Cross(a, b));
  return qvVec_SetW(v, qvVec_W(a) * qvVec_W(b) - qvVec_Dot3f(a, b));
}

// ---- small matrices ---------------------------------------------------------

// Inverse by the adjugate over the determinant; the zero matrix when the
// determinant's magnitude is at or below QV_TINY.
qvMat33 qvMat33_Invert(const qvMat33& a);
// Inverse of the symmetric 2x2 block (a00, a01; a01, a11) of a, as a 3x3
// matrix whose third row and column are zero.
qvMat33 qvMat22_InvertSymmetric(const qvMat33& a);
// x with a x = b by Cramer's rule, (x, y, z, 0); zero when a is singular.
qvVec qvMat33_Solve(const qvMat33& a, qvVec b);
// x with the symmetric 2x2 system of qvMat22_InvertSymmetric, (x, y, 0, 0).
qvVec qvMat22_Solve(const qvMat33& a, qvVec b);

// The products and sums below are in the solvers' inner loops: inline.

// a v with a's rows as rows: (row0 . v, row1 . v, row2 . v, 0).
inline qvVec qvMat33_MulVec(const qvMat33& a, qvVec v) {
  return qvVec_Set(qvVec_Dot3f(a.row[0], v), qvVec_Dot3f(a.row[1], v), qvVec_Dot3f(a.row[2], v));
}
// a^T v = sum v_i row_i (how a rotation in the axis layout maps a vector).
inline qvVec qvMat33_MulTransposeVec(const qvMat33& a, qvVec v) {
  return qvVec_Add(qvVec_Add(qvVec_Mul(qvVec_SplatLane<0>(v), a.row[0]), qvVec_Mul(qvVec_SplatLane<1>(v), a.row[1])),
                   qvVec_Mul(qvVec_SplatLane<2>(v), a.row[2]));
}
inline qvMat33 qvMat33_Multiply(const qvMat33& a, const qvMat33& b) {
  qvMat33 r;
  for (int i = 0; i < 3; ++i) r.row[i] = qvMat33_MulTransposeVec(b, a.row[i]);
  return r;
}
inline qvMat33 qvMat33_Add(const qvMat33& a, const qvMat33& b) {
  return {{qvVec_Add(a.row[0], b.row[0]), qvVec_Add(a.row[1], b.row[1]), qvVec_Add(a.row[2], b.row[2])}};
}
qvMat33 qvMat33_Transpose(const qvMat33& a);

// A^T B A, with both given as rows; carries inertia tensors between frames
// (for a rotation R in the axis layout this is R B R^T in column terms).
qvMat33 qvMat33_TransformTensor(const qvMat33& a, const qvMat33& b);

// Parallel-axis shift of inertia rows i by mass m and offset c: diagonal
// terms gain m (sum of the squares of the other two components of c),
// off-diagonal ones lose m ci cj. Built from the upper triangle of i; the
// result is symmetric with zero w lanes.
qvMat33 qvInertia_Translate(const qvMat33& i, qvVec c, float m);

// ---- point sets -------------------------------------------------------------

// Index of the point farthest along direction (x, y, z): the first of equal
// maxima, 0 for an empty set. Four points per step.
int32_t qvSupportIndex(const qvVec* points, int32_t count, qvVec direction);

// ---- angles -----------------------------------------------------------------

// Arctangent of y/x by the rational approximation a = z / (1 + 0.28 z^2)
// (|z| < 1) or pi/2 - z / (z^2 + 0.28) (|z| >= 1), quadrant-corrected.
float qvAtan2Approx(float y, float x);

// Unit quaternion turning unit vector u onto unit vector v; a half turn about
// a perpendicular axis when they are opposite.
qvVec qvQuat_ShortestArc(qvVec u, qvVec v);
