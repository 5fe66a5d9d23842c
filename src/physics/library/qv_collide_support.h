// Small routines shared by the contact generators' sources; not part of the
// library's interface.
#pragma once

#include "physics/library/qv_collide.h"

// 1/x by the refined estimate 2y - x y^2.
inline float qvRecip(float x) { return qvVec_X(qvVec_RcpNewtonExpanded(qvVec_Splat(x))); }

// The distance query between the cores of two shapes given in one frame
// (identity transforms, radii not applied), started from and written back
// to the pair's cache.
inline void qvRunDistance(qvDistanceOutput* out, const qvShape* a, const qvShape* b, qvSimplexCache* cache) {
  qvDistanceInput in;
  qvDistanceProxy_Set(&in.proxyA, a);
  qvDistanceProxy_Set(&in.proxyB, b);
  in.transformA = qvTransform_Identity();
  in.transformB = qvTransform_Identity();
  in.cache = *cache;
  in.useRadii = 0;
  qvDistance(out, in);
  *cache = out->cache;
}

// Number of leading used entries of a simplex cache.
inline int32_t qvSimplexCache_Count(const qvSimplexCache& cache) {
  int32_t n = 0;
  while (n < 4 && cache.indexA[n] != QV_CACHE_UNUSED) ++n;
  return n;
}

// The rotation part of a frame applied to a direction.
inline qvVec qvFrame_Rotate(const qvFrame& f, qvVec v) {
  return qvVec_Add(qvVec_Add(qvVec_Mul(qvVec_SplatLane<0>(v), f.axis[0]), qvVec_Mul(qvVec_SplatLane<1>(v), f.axis[1])),
                   qvVec_Mul(qvVec_SplatLane<2>(v), f.axis[2]));
}

// A capsule of radius 0 between two points, for closest-point routines.
inline qvCapsule qvCoreSegment(qvVec a, qvVec b) {
  qvCapsule c;
  qvCapsule_Set(&c, a, b, 0.0f);
  return c;
}

// The polytope's vertex at the origin of half-edge e and at its twin's.
inline qvVec qvPolytope_EdgeStart(const qvPolytope* p, int32_t e) { return p->vertices[p->halfEdges[e].origin]; }
inline qvVec qvPolytope_EdgeEnd(const qvPolytope* p, int32_t e) {
  return p->vertices[p->halfEdges[e + p->halfEdges[e].twin].origin];
}
inline int32_t qvPolytope_TwinFace(const qvPolytope* p, int32_t e) { return p->halfEdges[e + p->halfEdges[e].twin].face; }
