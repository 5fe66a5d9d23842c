// Box utilities.
#include "physics/library/qv_aabb.h"

#include <cmath>

#include "physics/library/qv_math.h"

namespace {

// A lane is finite unless all its exponent bits are set.
qvVec finiteMask(qvVec v) {
  // Infinities and NaNs both have all eight exponent bits set, so one integer compare catches
  // either; the XOR with all ones inverts the result, leaving a full mask in finite lanes and zero
  // in the rest.
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  const __m128i bits = _mm_and_si128(_mm_castps_si128(v), exponent);
  return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(bits, exponent), _mm_set1_epi32(-1)));
}

// Projection interval of a triangle on an axis against the box radius r.
bool separatedOnAxis(float p0, float p1, float r) {
  const float lo = p0 < p1 ? p0 : p1;
  const float hi = p0 < p1 ? p1 : p0;
  // Both comparisons are strict, so an interval that just reaches r or -r still counts as
  // touching.
  return lo > r || hi < -r;
}

void transformBox(qvAABB* out, const qvVec axes[3], qvVec origin, const qvAABB& box) {
  const qvVec half = qvVec_Splat(0.5f);
  const qvVec m = qvVec_Mul(qvVec_Add(box.lower, box.upper), half);
  const qvVec e = qvVec_Mul(qvVec_Sub(box.upper, box.lower), half);
  // The centre is carried like a point: its x, y and z weigh the three axes, then the origin is
  // added.
  const qvVec centre =
      qvVec_Add(qvVec_Add(qvVec_Add(qvVec_Mul(qvVec_SplatLane<0>(m), axes[0]), qvVec_Mul(qvVec_SplatLane<1>(m), axes[1])),
                          qvVec_Mul(qvVec_SplatLane<2>(m), axes[2])),
                origin);
  // Absolute axis components give the largest reach of any corner without visiting all eight. Half
  // extents (1, 2, 3) turned a quarter about z, with axes (0, 1, 0), (-1, 0, 0) and (0, 0, 1),
  // become (2, 1, 3).
  const qvVec extent = qvVec_Add(qvVec_Add(qvVec_Mul(qvVec_SplatLane<0>(e), qvVec_Abs(axes[0])),
                                           qvVec_Mul(qvVec_SplatLane<1>(e), qvVec_Abs(axes[1]))),
                                 qvVec_Mul(qvVec_SplatLane<2>(e), qvVec_Abs(axes[2])));
  // The input box is no longer read from here on, so out may be the same object as box.
  out->lower = qvVec_Sub(centre, extent);
  out->upper = qvVec_Add(centre, extent);
}

}  // namespace

bool qvAABB_IsValid(const qvAABB& box) {
  // A box of zero size passes, as its difference is 0. A NaN difference compares false and fails.
  const qvVec ordered = _mm_cmpge_ps(qvVec_Sub(box.upper, box.lower), qvVec_Zero());
  const qvVec ok = _mm_and_ps(ordered, _mm_and_ps(finiteMask(box.lower), finiteMask(box.upper)));
  return (_mm_movemask_ps(ok) & QV_XYZ_MASK) == QV_XYZ_MASK;
}

bool qvTestTriangleAABB(qvVec center, qvVec halfExtents, qvVec va, qvVec vb, qvVec vc) {
  // With the box centre moved to the origin, the box projects on any axis as the interval from -r
  // to r, which every later test relies on.
  const qvVec a = qvVec_Sub(va, center), b = qvVec_Sub(vb, center), c = qvVec_Sub(vc, center);
  const qvVec h = qvVec_ClearW(halfExtents);

  // Box axes.
  const qvVec lo = qvVec_Min(qvVec_Min(a, b), c);
  const qvVec hi = qvVec_Max(qvVec_Max(a, b), c);
  const qvVec outside = _mm_or_ps(_mm_cmplt_ps(hi, qvVec_Neg(h)), _mm_cmpgt_ps(lo, h));
  if (_mm_movemask_ps(outside) & QV_XYZ_MASK) return false;

  // Triangle plane.
  const qvVec e0 = qvVec_Sub(b, a), e1 = qvVec_Sub(a, c), e2 = qvVec_Sub(c, b);
  const qvVec n = qvVec_Cross(e0, e1);
  // The whole triangle has the single projection n·a on its normal. A triangle of no area has n =
  // 0, so 0 < 0 is false and the decision falls to the other axes.
  if (qvVec_Dot3f(qvVec_Abs(n), h) < std::fabs(qvVec_Dot3f(n, a))) return false;

  // Cross axes: each edge with the unit axes x, y, z; the projections are of
  // one vertex of the edge and the vertex opposite it.
  const qvVec edges[3] = {e0, e1, e2};
  // Both ends of an edge project alike on an axis perpendicular to it, so two values span the
  // triangle. For e0 = b - a these are a and c; the three arrays must keep matching order.
  const qvVec first[3] = {a, b, a};
  const qvVec second[3] = {c, c, c};
  const qvVec units[3] = {qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0), qvVec_Set(0, 0, 1)};
  for (int32_t e = 0; e < 3; ++e) {
    for (int32_t u = 0; u < 3; ++u) {
      const qvVec axis = qvVec_Cross(units[u], edges[e]);
      // An edge parallel to the unit axis gives a cross product of about zero, which cannot
      // separate anything.
      if (qvVec_LengthSq3f(axis) <= QV_TINY) continue;
      const float r = qvVec_Dot3f(qvVec_Abs(axis), h);
      if (separatedOnAxis(qvVec_Dot3f(axis, first[e]), qvVec_Dot3f(axis, second[e]), r)) return false;
    }
  }
  return true;
}

void qvAABB_TransformByFrame(qvAABB* out, const qvFrame& frame, const qvAABB& box) {
  transformBox(out, frame.axis, frame.origin, box);
}

void qvAABB_TransformByTransform(qvAABB* out, const qvTransform& transform, const qvAABB& box) {
  const qvMat33 r = qvMat33_FromQuat(transform.q);
  transformBox(out, r.row, qvVec_ClearW(transform.p), box);
}
