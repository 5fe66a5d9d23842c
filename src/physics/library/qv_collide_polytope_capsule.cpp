// Contact between a convex polytope (first shape) and a capsule, both in the
// polytope's frame. The distance query with the pair's cache decides the
// near case: two points clipped to a face nearly parallel to the contact
// normal, else one point keyed by the closest features. When the cores
// overlap, or come within half the polytope's skin, a separating-axis search
// over the faces and the edges crossed with the segment picks a face or an
// edge contact.
#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_collide_support.h"
#include "physics/library/qv_contact_queries.h"

namespace {

// The best axis must beat the current one by 0.9 of it plus this margin.
constexpr float EDGE_RELATIVE = 0.9f;


float ra(const qvPolytopeCapsuleQuery& q) { return qvVec_X(q.radiusA); }
float rb(const qvPolytopeCapsuleQuery& q) { return qvVec_X(q.radiusB); }

}  // namespace

qvVec qvPolytopeCapsuleQuery_EdgeSeparation(const qvPolytopeCapsuleQuery* query, int32_t e) {
  // Returns the distance between the cores with no radius subtracted, so callers compare it with
  // the sum of the radii and not with zero.
  const qvPolytopeCapsuleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  const qvVec v0 = qvPolytope_EdgeStart(p, e);
  const qvVec edge = qvVec_Sub(qvPolytope_EdgeEnd(p, e), v0);
  const qvVec d = qvVec_Sub(q.capsule.ends[1], q.capsule.ends[0]);
  qvVec axis = qvVec_Cross(edge, d);
  // An edge parallel to the segment, or a segment of zero length, gives no axis. The lowest float
  // makes it lose every comparison in the search.
  if (qvVec_LengthSq3f(axis) < QV_EPSILON) return qvVec_Splat(-QV_FLT_MAX);
  axis = qvVec_Normalize3(axis);
  // Turned away from the polytope's centroid, so that the normal points from the polytope to the
  // capsule.
  if (qvVec_Dot3f(qvVec_Sub(v0, p->centroid), axis) < 0.0f) axis = qvVec_Neg(axis);
  return qvVec_Dot3(qvVec_Sub(q.capsule.ends[0], v0), axis);
}

// The segment clipped to the side planes of face bestIndex; the ends within
// reach become points on the capsule's surface.
void qvPolytopeCapsuleQuery_FaceContact(const qvPolytopeCapsuleQuery* query, qvManifold* m) {
  const qvPolytopeCapsuleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  const int32_t f = q.bestIndex;
  const qvVec plane = p->planes[f];
  const qvVec n = qvVec_ClearW(plane);
  // Keys start as face against segment end 0 or 1. An end cut off by a side plane gets an edge key
  // instead.
  qvClipVertex clip[2] = {
      {q.capsule.ends[0], 0, qvContactKey_Make(static_cast<uint8_t>(f), 0, QV_FEATURE_FACE, QV_FEATURE_VERTEX)},
      {q.capsule.ends[1], 0, qvContactKey_Make(static_cast<uint8_t>(f), 1, QV_FEATURE_FACE, QV_FEATURE_VERTEX)},
  };
  m->pointCount = 0;

  const int32_t first = p->faceStarts[f];
  int32_t e = first;
  for (int32_t steps = 0; steps < p->halfEdgeCount; ++steps) {
    const int32_t next = p->halfEdges[e].next;
    const qvVec vi = p->vertices[p->halfEdges[e].origin];
    const qvVec vj = p->vertices[p->halfEdges[next].origin];
    qvVec side = qvVec_Cross(qvVec_Sub(vj, vi), n);
    // An edge too short to give a side plane is skipped instead of being normalized.
    if (qvVec_LengthSq3f(side) > QV_TINY) {
      side = qvVec_Normalize3(side);
      const float offset = qvVec_Dot3f(side, vi);
      const float d0 = qvVec_Dot3f(side, clip[0].point) - offset;
      const float d1 = qvVec_Dot3f(side, clip[1].point) - offset;
      qvClipVertex kept[2];
      int32_t count = 0;
      if (d0 <= 0.0f) kept[count++] = clip[0];
      if (d0 * d1 < 0.0f && count < 2) {
        // With d0 = 2 and d1 = -2 the factor is 2 / 4 = 0.5, the middle of what is left of the
        // segment. The product test above guarantees opposite signs and so a nonzero divisor.
        const qvVec x = qvVec_Add(clip[0].point, qvVec_Scale(qvVec_Sub(clip[1].point, clip[0].point), d0 / (d0 - d1)));
        kept[count++] = {x, 0, qvContactKey_Make(static_cast<uint8_t>(e & ~1), 0, QV_FEATURE_EDGE, QV_FEATURE_EDGE)};
      }
      if (d1 <= 0.0f && count < 2) kept[count++] = clip[1];
      // Fewer than two points means that the segment lies outside this side plane or touches it
      // with one end. The manifold stays empty, and the near case in Collide then falls back to a
      // single point.
      if (count != 2) return;
      clip[0] = kept[0];
      clip[1] = kept[1];
    }
    e = next;
    if (e == first) break;
  }

  const float r = ra(q) + rb(q);
  for (const qvClipVertex& c : clip) {
    const float separation = qvVec_Dot3f(n, c.point) - qvVec_W(plane) - r;
    // Each end is judged on its own, so a tilted capsule can leave one point instead of two.
    if (separation > 0.0f) continue;
    qvManifoldPoint& point = m->points[m->pointCount++];
    // Moves from the core down to the capsule's surface, by its own radius and not the combined
    // one.
    point.position = qvVec_Sub(c.point, qvVec_Scale(n, rb(q)));
    point.separation = separation;
    point.key = c.key;
  }
  m->normal = n;
}

void qvPolytopeCapsuleQuery_EdgeContact(const qvPolytopeCapsuleQuery* query, qvManifold* m) {
  const qvPolytopeCapsuleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  const int32_t i = q.bestIndex;
  const qvVec v0 = qvPolytope_EdgeStart(p, i), v1 = qvPolytope_EdgeEnd(p, i);
  const qvCapsule edge = qvCoreSegment(v0, v1);
  const qvCapsule segment = qvCoreSegment(q.capsule.ends[0], q.capsule.ends[1]);
  qvVec cA, cB;
  // The distance returned is not used: it has no sign, while the separation below is projected on
  // the axis and turns negative when the cores have crossed.
  qvSegmentClosestPoints(&cA, &cB, &edge, &segment);
  m->pointCount = 0;
  qvVec axis = qvVec_Cross(qvVec_Sub(v1, v0), qvVec_Sub(q.capsule.ends[1], q.capsule.ends[0]));
  if (qvVec_LengthSq3f(axis) < QV_EPSILON) return;
  axis = qvVec_Normalize3(axis);
  // Has to orient the axis exactly as EdgeSeparation does, or the separation would change sign
  // between search and contact.
  if (qvVec_Dot3f(qvVec_Sub(v0, p->centroid), axis) < 0.0f) axis = qvVec_Neg(axis);
  m->normal = axis;
  m->points[0].position = qvVec_Scale(qvVec_Add(cA, cB), 0.5f);
  m->points[0].separation = qvVec_Dot3f(qvVec_Sub(cB, cA), axis) - (ra(q) + rb(q));
  m->points[0].key = qvContactKey_Make(static_cast<uint8_t>(i), 0, QV_FEATURE_EDGE, QV_FEATURE_EDGE);
  m->pointCount = 1;
}

namespace {

// The polytope feature named by the final simplex's vertices on A.
void polytopeFeature(const qvPolytope* p, const qvSimplexCache& cache, int32_t count, uint8_t* index, uint8_t* kind) {
  // Looks for a second, different vertex. A simplex can repeat one vertex of A against several of
  // B, and that still means a vertex contact.
  int32_t other = -1;
  for (int32_t i = 1; i < count; ++i)
    if (cache.indexA[i] != cache.indexA[0]) {
      other = i;
      break;
    }
  if (other < 0) {
    *index = cache.indexA[0];
    *kind = QV_FEATURE_VERTEX;
    return;
  }
  const uint32_t edge = qvPolytope_FindEdge(p, cache.indexA[0], cache.indexA[other]);
  // Two vertices without a common edge, such as opposite corners of a face, name no single
  // feature.
  if (edge == 0xFFFFFFFFu) {
    *index = 0;
    *kind = QV_FEATURE_NONE;
  } else {
    *index = static_cast<uint8_t>(edge);
    *kind = QV_FEATURE_EDGE;
  }
}

}  // namespace

void qvPolytopeCapsuleQuery_Collide(qvPolytopeCapsuleQuery* q, qvManifold* m, qvSimplexCache* cache,
                                    const qvPolytope* p, const qvCapsule* capsule) {
  // The distance between the cores picks one of two routes. Clearly separated cores use the
  // closest points; touching, crossing or nearly touching ones need the axis search, because their
  // gap vector gives no dependable direction.
  q->polytope = p;
  q->capsule = *capsule;
  m->pointCount = 0;
  qvDistanceOutput out;
  qvRunDistance(&out, p, &q->capsule, cache);
  const float r = ra(*q) + rb(*q);
  const float distance = qvVec_X(out.distance);
  // The cores are farther apart than both radii together. An exact touch goes on and gives a point
  // with separation 0.
  if (r < distance) return;

  const qvVec gap = qvVec_Sub(out.pointB, out.pointA);
  const int32_t simplexCount = qvSimplexCache_Count(*cache);
  // A simplex of four vertices encloses the origin, which means that the cores overlap.
  const bool deep = qvVec_LengthSq3f(gap) <= QV_TINY || distance < 0.5f * ra(*q) || simplexCount == 4;
  if (!deep) {
    const qvVec n = qvVec_Normalize3(gap);
    int32_t bestFace = -1;
    float bestDot = -QV_FLT_MAX;
    for (int32_t k = 0; k < p->faceCount; ++k) {
      const float dot = qvVec_Dot3f(p->planes[k], n);
      if (dot > bestDot) {
        bestDot = dot;
        bestFace = k;
      }
    }
    // A face almost square to the normal can carry the capsule on two points, which keeps it from
    // rocking as it would on one. If clipping leaves nothing, the single point below is used.
    if (bestDot > QV_FACE_COSINE) {
      q->bestIndex = bestFace;
      q->bestKind = QV_BEST_FACE;
      qvPolytopeCapsuleQuery_FaceContact(q, m);
      if (m->pointCount > 0) return;
    }

    uint8_t indexA, kindA, indexB, kindB;
    polytopeFeature(p, *cache, simplexCount, &indexA, &kindA);
    // If all simplex entries name the same end of the segment, that end is the feature; otherwise
    // it is the segment's inside.
    bool sameB = true;
    for (int32_t i = 1; i < simplexCount; ++i)
      if (cache->indexB[i] != cache->indexB[0]) sameB = false;
    if (sameB) {
      indexB = cache->indexB[0];
      kindB = QV_FEATURE_VERTEX;
    } else {
      indexB = 0;
      kindB = QV_FEATURE_EDGE;
    }
    m->normal = n;
    m->points[0].position = qvVec_Sub(out.pointB, qvVec_Scale(n, rb(*q)));
    m->points[0].separation = distance - r;
    m->points[0].key = qvContactKey_Make(indexA, indexB, kindA, kindB);
    m->pointCount = 1;
    return;
  }

  const qvVec p1 = q->capsule.ends[0], p2 = q->capsule.ends[1];
  for (int32_t k = 0; k < p->faceCount; ++k) {
    const qvVec plane = p->planes[k];
    // The distance to a plane varies linearly along the segment, so the nearer end gives the
    // minimum.
    const float s = std::fmin(qvVec_Dot3f(plane, p1), qvVec_Dot3f(plane, p2)) - qvVec_W(plane);
    if (s > r) return;
    if (s > qvVec_X(q->bestSeparation)) {
      q->bestSeparation = qvVec_Splat(s);
      q->bestIndex = k;
      q->bestKind = QV_BEST_FACE;
    }
  }
  const qvVec d = qvVec_Sub(p2, p1);
  for (int32_t e = 0; e + 1 < p->halfEdgeCount; e += 2) {
    const qvVec nA = p->planes[p->halfEdges[e].face];
    const qvVec nB = p->planes[qvPolytope_TwinFace(p, e)];
    // The edge can matter only if the segment's direction lies between its two faces, that is, if
    // their normals have dot products of opposite sign with d.
    if (qvVec_Dot3f(nA, d) * qvVec_Dot3f(nB, d) >= 0.0f) continue;
    const float s = qvVec_X(qvPolytopeCapsuleQuery_EdgeSeparation(q, e));
    if (s > r) return;
    // Favours what was found first, faces before edges. With the best at -1.0 an edge must exceed
    // -0.9 + 0.098 = -0.802 to replace it.
    if (s > qvVec_X(q->bestSeparation) * EDGE_RELATIVE + QV_FEATURE_MARGIN) {
      q->bestSeparation = qvVec_Splat(s);
      q->bestIndex = e;
      q->bestKind = QV_BEST_EDGE;
    }
  }
  if (q->bestKind == QV_BEST_FACE)
    qvPolytopeCapsuleQuery_FaceContact(q, m);
  else if (q->bestKind == QV_BEST_EDGE)
    qvPolytopeCapsuleQuery_EdgeContact(q, m);
}

void qvCollidePolytopeCapsule(qvManifold* manifold, qvSimplexCache* cache, const qvPolytope* polytope,
                              const qvCapsule* capsule) {
  // The query starts with no best axis, so the first face measured in the deep search is taken.
  qvPolytopeCapsuleQuery q{polytope, *capsule, qvVec_Splat(polytope->radius), qvVec_Splat(capsule->radius),
                           qvVec_Splat(-QV_FLT_MAX), -1, QV_BEST_NONE};
  qvPolytopeCapsuleQuery_Collide(&q, manifold, cache, polytope, capsule);
}
