// Contact between a mesh triangle (first shape, one-sided, with what it
// knows of its neighbours) and a capsule, both in the triangle's frame. The
// contact must behave as if the mesh were one smooth surface: normals that
// point into a neighbour's region are refused (that neighbour provides the
// contact), points clipped at a flat seam are dropped, and edge axes are
// used only at convex ridges.
#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_collide_support.h"
#include "physics/library/qv_contact_queries.h"
#include "physics/library/qv_math.h"

namespace {

// A neighbour within about 2 degrees of the triangle's plane makes a seam,
// not an edge: points clipped there are dropped.
constexpr float SEAM_COSINE = 0.999390841f;
// An edge axis is used only where the surface folds down by more than 2
// degrees (a convex ridge).
constexpr float RIDGE_ANGLE = -0.0349065885f;
constexpr float EDGE_RELATIVE = 0.9f;
constexpr float EDGE_ABSOLUTE = 0.098425195f;
constexpr float FACE_COSINE = 0.9961947f;

qvVec vertex(const qvTriangleCapsuleQuery& q, int32_t i) { return q.triangle.vertices[((i % 3) + 3) % 3]; }
float ra(const qvTriangleCapsuleQuery& q) { return qvVec_X(q.radiusA); }
float rb(const qvTriangleCapsuleQuery& q) { return qvVec_X(q.radiusB); }
bool hasNeighbor(const qvTriangleCapsuleQuery& q, int32_t edge) { return q.triangle.edgeFlags[edge] != 0; }

// True when the contact direction m, leaving through edge `edge`, points
// into the region of the neighbour across it.
bool intoNeighbor(const qvTriangleCapsuleQuery& q, qvVec m, int32_t edge) {
  const qvVec along = qvVec_Sub(vertex(q, edge + 1), vertex(q, edge));
  return qvVec_Dot3f(qvVec_Cross(m, q.neighborNormals[edge]), along) < 0.0f;
}

}  // namespace

void qvTriangle_ComputeNeighborNormals(const qvTriangleCapsuleQuery* query, qvVec out[3]) {
  for (int32_t e = 0; e < 3; ++e) {
    const qvVec p = vertex(*query, e), q = vertex(*query, e + 1);
    const qvVec n = query->triangle.neighbors[e];
    out[e] = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(q, n), qvVec_Sub(p, n)));
  }
}

qvVec qvTriangleCapsuleQuery_EdgeSeparation(const qvTriangleCapsuleQuery* query, qvVec* outAxis, int32_t edge) {
  const qvTriangleCapsuleQuery& q = *query;
  const qvVec vi = vertex(q, edge);
  const qvVec d = qvVec_Sub(q.capsule.ends[1], q.capsule.ends[0]);
  qvVec axis = qvVec_Cross(d, qvVec_Sub(vertex(q, edge + 1), vi));
  *outAxis = qvVec_Zero();
  if (qvVec_LengthSq3f(axis) <= QV_TINY) return qvVec_Splat(-QV_FLT_MAX);
  axis = qvVec_Normalize3(axis);
  if (qvVec_Dot3f(qvVec_Sub(vi, vertex(q, edge + 2)), axis) < 0.0f) axis = qvVec_Neg(axis);
  *outAxis = axis;
  return qvVec_Dot3(qvVec_Sub(q.capsule.ends[0], vi), axis);
}

bool qvTriangleCapsuleQuery_FaceContact(qvTriangleCapsuleQuery* query, qvManifold* m) {
  qvTriangleCapsuleQuery& q = *query;
  const qvVec n = q.normal;
  // Clipping a segment by a plane keeps two points (both ends, or one end
  // and the crossing) or loses it.
  qvClipVertex clip[2] = {
      {q.capsule.ends[0], 0, qvContactKey_Make(0, 0, QV_FEATURE_FACE, QV_FEATURE_VERTEX)},
      {q.capsule.ends[1], 0, qvContactKey_Make(0, 1, QV_FEATURE_FACE, QV_FEATURE_VERTEX)},
  };
  m->pointCount = 0;

  for (int32_t i = 0; i < 3; ++i) {
    const qvVec vi = vertex(q, i);
    const qvVec side = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(vertex(q, i + 1), vi), n));
    const float offset = qvVec_Dot3f(side, vi) + ra(q);
    const float d0 = qvVec_Dot3f(side, clip[0].point) - offset;
    const float d1 = qvVec_Dot3f(side, clip[1].point) - offset;
    qvClipVertex kept[2];
    int32_t k = 0;
    if (d0 <= 0.0f) kept[k++] = clip[0];
    if (d0 * d1 < 0.0f) {
      const qvVec x = qvVec_Add(clip[0].point, qvVec_Scale(qvVec_Sub(clip[1].point, clip[0].point), d0 / (d0 - d1)));
      kept[k++] = {x, 0, qvContactKey_Make(static_cast<uint8_t>(i), 0, QV_FEATURE_EDGE, QV_FEATURE_EDGE)};
    }
    if (d1 <= 0.0f && k < 2) kept[k++] = clip[1];
    if (k < 2) return false;
    clip[0] = kept[0];
    clip[1] = kept[1];
  }

  qvTriangle_ComputeNeighborNormals(&q, q.neighborNormals);
  const float r = ra(q) + rb(q);
  for (const qvClipVertex& c : clip) {
    // A point made at a seam with a flat neighbour belongs to the surface
    // as a whole; the neighbour's own clip would drop its twin the same way.
    if (c.key.feature.kindA == QV_FEATURE_EDGE &&
        qvVec_Dot3f(q.neighborNormals[c.key.feature.indexA], n) > SEAM_COSINE)
      continue;
    const float t = qvVec_Dot3f(qvVec_Sub(c.point, vertex(q, 0)), n);
    if (t > r) continue;
    qvManifoldPoint& point = m->points[m->pointCount++];
    point.position = qvVec_Sub(c.point, qvVec_Scale(n, rb(q)));
    point.separation = t - r;
    point.key = c.key;
  }
  m->normal = n;
  return true;
}

void qvTriangleCapsuleQuery_EdgeContact(const qvTriangleCapsuleQuery* query, qvManifold* m) {
  const qvTriangleCapsuleQuery& q = *query;
  const int32_t i = q.bestIndex;
  const qvVec vi = vertex(q, i), vj = vertex(q, i + 1);
  const qvVec p1 = q.capsule.ends[0], p2 = q.capsule.ends[1];
  const qvCapsule edge = qvCoreSegment(vi, vj);
  const qvCapsule segment = qvCoreSegment(p1, p2);
  qvVec cA, cB;
  qvSegmentClosestPoints(&cA, &cB, &edge, &segment);
  m->pointCount = 0;
  qvVec axis = qvVec_Cross(qvVec_Sub(vj, vi), qvVec_Sub(p2, p1));
  if (qvVec_LengthSq3f(axis) <= QV_TINY) return;
  axis = qvVec_Normalize3(axis);
  if (qvVec_Dot3f(qvVec_Sub(vi, vertex(q, i + 2)), axis) < 0.0f) axis = qvVec_Neg(axis);
  const float separation = qvVec_Dot3f(qvVec_Sub(cB, cA), axis) - (ra(q) + rb(q));
  if (separation > 0.0f) return;
  m->normal = axis;
  m->points[0].position = qvVec_Sub(cB, qvVec_Scale(axis, rb(q)));
  m->points[0].separation = separation;
  m->points[0].key = qvContactKey_Make(static_cast<uint8_t>(i), 0, QV_FEATURE_EDGE, QV_FEATURE_EDGE);
  m->pointCount = 1;
}

void qvTriangleCapsuleQuery_Collide(qvTriangleCapsuleQuery* query, qvManifold* m, qvSimplexCache* cache,
                                    const qvTriangle* triangle, const qvCapsule* capsule) {
  qvTriangleCapsuleQuery& q = *query;
  const qvVec p1 = capsule->ends[0], p2 = capsule->ends[1];
  const qvVec d = qvVec_Sub(p2, p1);
  // Every exit leaves a written manifold, also for a capsule without a
  // segment, which the caller may otherwise append with a stale count.
  m->pointCount = 0;
  if (qvVec_LengthSq3f(d) <= QV_TINY) return;

  const qvVec* v = triangle->vertices;
  const qvVec cross = qvVec_Cross(qvVec_Sub(v[1], v[0]), qvVec_Sub(v[2], v[0]));
  // A triangle without area has no face to push along.
  if (!(qvVec_LengthSq3f(cross) > QV_TINY)) return;
  const qvVec n = qvVec_Normalize3(cross);
  // One-sided: a capsule centred behind the plane belongs to the far side.
  const qvVec centre = qvVec_Scale(qvVec_Add(p1, p2), 0.5f);
  if (qvVec_Dot3f(qvVec_Sub(centre, v[0]), n) < 0.0f) return;

  qvDistanceOutput out;
  qvRunDistance(&out, triangle, capsule, cache);
  q.triangle = *triangle;
  q.capsule = *capsule;
  q.normal = n;
  q.radiusA = qvVec_Splat(triangle->radius);
  q.radiusB = qvVec_Splat(capsule->radius);
  const float r = ra(q) + rb(q);
  const float distance = qvVec_X(out.distance);
  if (r < distance) return;
  qvTriangle_ComputeNeighborNormals(&q, q.neighborNormals);

  const qvVec gap = qvVec_Sub(out.pointB, out.pointA);
  const int32_t simplexCount = qvSimplexCache_Count(*cache);
  const bool deep = qvVec_LengthSq3f(gap) <= QV_TINY || distance < 0.5f * ra(q) || simplexCount == 4;
  if (!deep) {
    const qvVec mm = qvVec_Normalize3(gap);
    if (qvVec_Dot3f(mm, n) > FACE_COSINE) {
      q.bestIndex = 0;
      q.bestKind = QV_BEST_FACE;
      if (qvTriangleCapsuleQuery_FaceContact(&q, m)) return;
    }

    // Distinct triangle vertices of the final simplex.
    bool seen[3] = {false, false, false};
    for (int32_t i = 0; i < simplexCount; ++i)
      if (cache->indexA[i] < 3) seen[cache->indexA[i]] = true;
    const int32_t distinct = seen[0] + seen[1] + seen[2];
    uint8_t indexA, kindA;
    if (distinct == 1) {
      const int32_t u = seen[0] ? 0 : (seen[1] ? 1 : 2);
      const int32_t before = (u + 2) % 3;  // edge from V[u-1] to V[u]
      if (hasNeighbor(q, before) && intoNeighbor(q, mm, before)) return;
      if (hasNeighbor(q, u) && intoNeighbor(q, mm, u)) return;
      indexA = static_cast<uint8_t>(u);
      kindA = QV_FEATURE_VERTEX;
    } else if (distinct == 2) {
      const int32_t i = !seen[2] ? 0 : (!seen[0] ? 1 : 2);
      if (hasNeighbor(q, i) && intoNeighbor(q, mm, i)) return;
      indexA = static_cast<uint8_t>(i);
      kindA = QV_FEATURE_EDGE;
    } else {
      return;
    }
    bool ends[2] = {false, false};
    for (int32_t i = 0; i < simplexCount; ++i)
      if (cache->indexB[i] < 2) ends[cache->indexB[i]] = true;
    uint8_t indexB, kindB;
    if (ends[0] && ends[1]) {
      indexB = 0;
      kindB = QV_FEATURE_EDGE;
    } else {
      indexB = ends[1] ? 1 : 0;
      kindB = QV_FEATURE_VERTEX;
    }
    m->normal = mm;
    m->points[0].position = qvVec_Sub(out.pointB, qvVec_Scale(mm, rb(q)));
    m->points[0].separation = distance - r;
    m->points[0].key = qvContactKey_Make(indexA, indexB, kindA, kindB);
    m->pointCount = 1;
    return;
  }

  // Deep: the face against the three edges.
  const float s = std::fmin(qvVec_Dot3f(qvVec_Sub(p1, v[0]), n), qvVec_Dot3f(qvVec_Sub(p2, v[0]), n));
  if (s > qvVec_X(q.bestSeparation)) {
    q.bestSeparation = qvVec_Splat(s);
    q.bestIndex = 0;
    q.bestKind = QV_BEST_FACE;
  }
  for (int32_t i = 0; i < 3; ++i) {
    qvVec axis;
    const float e = qvVec_X(qvTriangleCapsuleQuery_EdgeSeparation(&q, &axis, i));
    if (!(e > qvVec_X(q.bestSeparation) * EDGE_RELATIVE + EDGE_ABSOLUTE)) continue;
    if (hasNeighbor(q, i)) {
      const qvVec ni = q.neighborNormals[i];
      const qvVec u = qvVec_Normalize3(qvVec_Sub(vertex(q, i + 1), vertex(q, i)));
      const float theta = qvAtan2Approx(qvVec_Dot3f(qvVec_Cross(ni, n), u), qvVec_Dot3f(n, ni));
      if (theta >= RIDGE_ANGLE) continue;
      if (!(qvVec_Dot3f(ni, d) * qvVec_Dot3f(n, d) < 0.0f)) continue;
    }
    q.bestSeparation = qvVec_Splat(e);
    q.bestIndex = i;
    q.bestKind = QV_BEST_EDGE;
  }
  if (q.bestKind == QV_BEST_FACE)
    qvTriangleCapsuleQuery_FaceContact(&q, m);
  else if (q.bestKind == QV_BEST_EDGE)
    qvTriangleCapsuleQuery_EdgeContact(&q, m);
}
