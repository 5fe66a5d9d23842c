// Triangle shape.
#include "physics/library/qv_triangle.h"

#include "physics/library/qv_distance.h"

namespace {

// Neighbour rising more than this above the face plane makes a concave edge.
constexpr float CONCAVE_TOLERANCE = 1.1920929e-06f;

// A point x lies dot(normal, x) - w in front of the plane: normal (0, 1, 0) through (3, 2, 5)
// stores w = 2. The normal must be unit length for that to be a distance.
qvVec planeOf(qvVec normal, qvVec point) { return qvVec_SetW(normal, qvVec_Dot3f(normal, point)); }

}  // namespace

qvTriangle::qvTriangle()
    : qvShape(QV_SHAPE_TRIANGLE, QV_TRIANGLE_RADIUS),
      vertices{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()},
      neighbors{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()},
      vertexIds{-1, -1, -1, -1, -1, -1},
      edgeFlags{0, 0, 0},
      triangleIndex(-1),
      material(0),
      attribute(0),
      flags(0) {}

// Transforms the corners themselves, which gives a tighter box than transforming a local box
// would.
qvAABB qvTriangle::ComputeBounds(const qvFrame& frame) const {
  const qvVec a = qvFrame_Apply(frame, vertices[0]);
  const qvVec b = qvFrame_Apply(frame, vertices[1]);
  const qvVec c = qvFrame_Apply(frame, vertices[2]);
  return {qvVec_Min(qvVec_Min(a, b), c), qvVec_Max(qvVec_Max(a, b), c)};
}

qvAABB qvTriangle::ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const {
  const qvAABB a = ComputeBounds(start);
  const qvAABB b = ComputeBounds(end);
  return {qvVec_Min(a.lower, b.lower), qvVec_Max(a.upper, b.upper)};
}

bool qvRayCastTriangle(const qvTriangle* tri, qvRayCastOutput* out, qvVec p, qvVec q, qvVec maxFraction) {
  // The three products below are the corner weights scaled by den. For A (0, 0, 0), B (1, 0, 0), C
  // (0, 1, 0) and a ray from (0.25, 0.25, 1) to (0.25, 0.25, -1) they are 1, 0.5 and 0.5. Zero is
  // accepted, so a ray through a shared edge is not lost between two triangles.
  const qvVec A = tri->vertices[0], B = tri->vertices[1], C = tri->vertices[2];
  const qvVec d = qvVec_Sub(q, p);
  const qvVec a = qvVec_Sub(A, p), b = qvVec_Sub(B, p), c = qvVec_Sub(C, p);
  // The line p -> q must pass through the triangle or its boundary.
  if (qvVec_Dot3f(qvVec_Cross(c, b), d) < 0.0f) return false;
  if (qvVec_Dot3f(qvVec_Cross(a, c), d) < 0.0f) return false;
  if (qvVec_Dot3f(qvVec_Cross(b, a), d) < 0.0f) return false;
  // Left unnormalised, as its length cancels in num / den. In the example above num is 1 and den
  // is 2, giving fraction 0.5. A triangle without area has a zero normal and fails the den test.
  const qvVec n = qvVec_Cross(qvVec_Sub(B, A), qvVec_Sub(C, A));
  const float den = -qvVec_Dot3f(n, d);
  const float num = qvVec_Dot3f(n, qvVec_Sub(p, A));
  // Parallel rays and rays from the back never hit; only the front face can.
  if (den < QV_EPSILON || num < 0.0f || num > qvVec_X(maxFraction) * den) return false;
  // The division waits until the hit is certain; the range test above compares num with
  // maxFraction * den instead. On a miss the output is left unwritten.
  out->fraction = qvVec_Mul(qvVec_Splat(num), qvVec_RcpNewtonExpanded(qvVec_Splat(den)));
  out->normal = qvVec_Normalize3(n);
  return true;
}

bool qvTriangle::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  const qvVec p1 = qvTransform_ApplyInverse(xf, in.p1);
  const qvVec p2 = qvTransform_ApplyInverse(xf, in.p2);
  if (!qvRayCastTriangle(this, out, p1, p2, in.maxFraction)) return false;
  // The cast ran in the local frame, so the normal must be turned back to world; the fraction
  // needs no change under a rigid transform.
  out->normal = qvQuat_Rotate(xf.q, out->normal);
  return true;
}

qvVec qvTriangle::GetCentroid() const {
  return qvVec_Mul(qvVec_Add(qvVec_Add(vertices[0], vertices[1]), vertices[2]), qvVec_Splat(1.0f / 3.0f));
}

bool qvTriangle::TestPoint(qvVec center, float queryRadius) const {
  const qvVec point[1] = {qvVec_ClearW(center)};
  qvDistanceInput in;
  // The triangle's proxy has radius 0, so its skin does not widen the test; the query radius sits
  // entirely on the point.
  in.proxyA = {vertices, 3, qvVec_Zero()};
  in.proxyB = {point, 1, qvVec_Splat(queryRadius)};
  in.transformA = qvTransform_Identity();
  in.transformB = qvTransform_Identity();
  in.cache = qvSimplexCache_Empty();
  in.useRadii = 1;
  qvDistanceOutput out;
  qvDistance(&out, in);
  // Relies on the distance query reporting exactly 0, in all four lanes, once the point is within
  // the radius.
  return _mm_movemask_ps(_mm_cmpeq_ps(out.distance, qvVec_Zero())) == 0xF;
}

int32_t qvTriangle_GetSupport(const qvVec v[3], qvVec* out, qvVec direction) {
  int32_t best = 0;
  float bestDot = qvVec_Dot3f(v[0], direction);
  for (int32_t i = 1; i < 3; ++i) {
    // Only the order of the products matters, so direction need not be unit length.
    const float dot = qvVec_Dot3f(v[i], direction);
    if (dot > bestDot) {
      bestDot = dot;
      best = i;
    }
  }
  *out = v[best];
  return best;
}

void qvTriangle_BuildClipPlanes(qvTriangleClipView* out, const qvTriangle* tri) {
  const qvVec* v = tri->vertices;
  const qvVec n = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(v[1], v[0]), qvVec_Sub(v[2], v[1])));
  for (int32_t i = 0; i < 3; ++i) out->vertices[i] = v[i];
  out->face = planeOf(n, v[0]);
  for (int32_t e = 0; e < 3; ++e) {
    const qvVec p = v[e];            // edge start
    const qvVec q = v[(e + 1) % 3];  // edge end
    qvVec normal;
    if (!tri->edgeFlags[e]) {
      normal = qvVec_Neg(n);
    } else {
      const qvVec nb = tri->neighbors[e];
      // This winding makes a coplanar neighbour's normal equal n: edge (0, 0, 0) to (1, 0, 0) with
      // neighbour vertex (0, -1, 0) gives +z. Lowering that vertex to z = -1 tilts it to (0, -1,
      // 1) / sqrt(2), while raising it to z = 1 makes the edge concave and n is used.
      const qvVec m = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(nb, p), qvVec_Sub(q, p)));
      normal = qvVec_Dot3f(qvVec_Sub(nb, p), n) > CONCAVE_TOLERANCE ? n : m;
    }
    // Whichever normal was chosen, the plane passes through the edge's start corner.
    out->edges[e] = planeOf(normal, p);
  }
  out->centroid = qvVec_Mul(qvVec_Add(qvVec_Add(v[0], v[1]), v[2]), qvVec_Splat(1.0f / 3.0f));
  out->planeCount = 4;
}
