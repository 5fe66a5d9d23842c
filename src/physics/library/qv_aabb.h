// Axis-aligned boxes of the rigid-body library: the four-lane tests the
// broad phase runs on every proxy (union, containment, overlap, area), the
// triangle-box overlap test of the mesh queries, and the boxes that enclose
// a box carried into another frame. Only lanes x, y and z take part in any
// test; w is carried along and ignored.
#pragma once

#include "physics/library/qv_vector.h"

// Lanes x, y, z of a four-lane compare mask, as three bits.
inline constexpr int QV_XYZ_MASK = 0x7;

inline qvAABB qvAABB_Union(const qvAABB& a, const qvAABB& b) {
  return {qvVec_Min(a.lower, b.lower), qvVec_Max(a.upper, b.upper)};
}

// outer.lower <= inner.lower and inner.upper <= outer.upper on x, y, z.
inline bool qvAABB_Contains(const qvAABB& outer, const qvAABB& inner) {
  const qvVec ok = _mm_and_ps(_mm_cmple_ps(outer.lower, inner.lower), _mm_cmple_ps(inner.upper, outer.upper));
  return (_mm_movemask_ps(ok) & QV_XYZ_MASK) == QV_XYZ_MASK;
}

// Overlap on x, y and z; boxes that touch on a face overlap.
inline bool qvAABB_Overlaps(const qvAABB& a, const qvAABB& b) {
  const qvVec apart = _mm_or_ps(_mm_cmplt_ps(a.upper, b.lower), _mm_cmplt_ps(b.upper, a.lower));
  return (_mm_movemask_ps(apart) & QV_XYZ_MASK) == 0;
}

// Half the surface area, xy + yz + zx of the extent, splatted.
inline qvVec qvAABB_HalfArea(const qvAABB& box) {
  const qvVec e = qvVec_Sub(box.upper, box.lower);
  const qvVec eYzx = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 0, 2, 1));
  return qvVec_Dot3(e, eYzx);
}

// The surface area 2 (xy + yz + zx) that the tree's insertion cost uses.
inline float qvAABB_SurfaceArea(const qvAABB& box) {
  const qvVec a = qvAABB_HalfArea(box);
  return qvVec_X(qvVec_Add(a, a));
}

// A box is valid when upper - lower is non-negative on x, y and z and no x,
// y or z component of either corner is infinite or NaN (all exponent bits
// set).
bool qvAABB_IsValid(const qvAABB& box);

// Overlap of a box (centre, half extents) with the triangle (a, b, c), by
// the box axes, the triangle normal and the nine edge cross axes.
bool qvTestTriangleAABB(qvVec center, qvVec halfExtents, qvVec a, qvVec b, qvVec c);

// The box enclosing box placed by a frame or a transform.
void qvAABB_TransformByFrame(qvAABB* out, const qvFrame& frame, const qvAABB& box);
void qvAABB_TransformByTransform(qvAABB* out, const qvTransform& transform, const qvAABB& box);
