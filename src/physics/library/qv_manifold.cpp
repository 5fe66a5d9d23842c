// Reduction of candidate contact points to a manifold of four.
#include "physics/library/qv_manifold.h"

#include <cmath>

namespace {

// A later candidate displaces the current choice only when better by this
// factor, so equal candidates keep the first.
constexpr float PREFERENCE = 0.99f;

float signedArea(qvVec a, qvVec b, qvVec c, qvVec n) {
  return qvVec_Dot3f(qvVec_Cross(qvVec_Sub(b, a), qvVec_Sub(c, a)), n);
}

}  // namespace

void qvManifold_Reduce(qvManifold* m, const qvManifoldPoint* p, int32_t count) {
  const qvVec n = m->normal;
  int32_t chosen[QV_MANIFOLD_POINTS];

  // The deepest.
  int32_t first = 0;
  float best = QV_FLT_MAX;
  for (int32_t i = 0; i < count; ++i)
    if (best > p[i].separation * PREFERENCE) {
      best = p[i].separation;
      first = i;
    }
  chosen[0] = first;
  int32_t kept = 1;
  const qvVec x1 = p[first].position;

  // The farthest from it.
  int32_t second = 0;
  best = -QV_FLT_MAX;
  for (int32_t i = 0; i < count; ++i) {
    const float d = qvVec_LengthSq3f(qvVec_Sub(p[i].position, x1));
    if (d * PREFERENCE > best) {
      best = d;
      second = i;
    }
  }
  if (best >= QV_MANIFOLD_REDUCE_MIN) {
    chosen[kept++] = second;
    const qvVec x2 = p[second].position;

    // The one spanning the largest triangle with the two.
    int32_t third = 0;
    best = -QV_FLT_MAX;
    for (int32_t i = 0; i < count; ++i) {
      const float a = std::fabs(signedArea(x1, x2, p[i].position, n));
      if (a * PREFERENCE > best) {
        best = a;
        third = i;
      }
    }
    if (best >= QV_MANIFOLD_REDUCE_MIN) {
      chosen[kept++] = third;
      const qvVec x3 = p[third].position;

      // The one most outside that triangle: the smallest barycentric
      // coordinate in the triangle projected on the normal.
      const float area = signedArea(x1, x2, x3, n);
      int32_t fourth = 0;
      best = QV_FLT_MAX;
      for (int32_t i = 0; i < count; ++i) {
        const qvVec x = p[i].position;
        const float u = signedArea(x, x2, x3, n) / area;
        const float v = signedArea(x1, x, x3, n) / area;
        const float w = signedArea(x1, x2, x, n) / area;
        const float smallest = u < v ? (u < w ? u : w) : (v < w ? v : w);
        if (best > smallest * PREFERENCE) {
          best = smallest;
          fourth = i;
        }
      }
      if (best <= 0.0f && std::fabs(area * best) >= QV_MANIFOLD_REDUCE_MIN) chosen[kept++] = fourth;
    }
  }

  for (int32_t i = 0; i < kept; ++i) m->points[i] = p[chosen[i]];
  m->pointCount = kept;
}
