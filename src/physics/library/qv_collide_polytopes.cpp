// Contact between two convex polytopes by a separating-axis search over the
// faces of both and the edge pairs that form faces of their Minkowski
// difference, everything in A's frame. A one-axis cache per pair lets a
// resting contact skip the search while its feature holds; fixed relative
// and absolute margins keep the choice between face and edge contacts from
// flickering.
#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_collide_support.h"
#include "physics/library/qv_contact_queries.h"
#include "physics/library/qv_math.h"

namespace {

// A face of B displaces A's best face only by beating 0.98 of it plus the
// feature margin; an edge must beat 0.9 of the face's value plus the margin.
constexpr float FACE_B_RELATIVE = 0.98f;
constexpr float EDGE_RELATIVE = 0.9f;
// Edges of A precomputed per call (half-edge indices are 8 bits wide).
constexpr int32_t MAX_EDGES = QV_POLYTOPE_MAX_HALF_EDGES / 2;

float radius(const qvPolytopeQuery& q) { return qvVec_X(q.radius); }

// What the indices mean depends on kind: FACE_A holds A's face and B's support vertex, FACE_B
// holds A's support vertex and B's face, EDGES holds one half-edge of each.
void setFeature(qvFeatureQuery* f, float separation, int32_t a, int32_t b, int32_t kind) {
  f->separation = qvVec_Splat(separation);
  f->indexA = a;
  f->indexB = b;
  f->kind = kind;
}

// Indices are narrowed to 8 bits. The -1 of an empty feature would turn into 255, which is why the
// search does not store one.
void writeCache(qvSeparationCache* cache, const qvFeatureQuery& f) {
  cache->separation = qvVec_X(f.separation);
  cache->indexA = static_cast<uint8_t>(f.indexA);
  cache->indexB = static_cast<uint8_t>(f.indexB);
  cache->kind = static_cast<uint8_t>(f.kind);
}

qvVec place(const qvFrame& f, qvVec p) { return qvVec_ClearW(qvFrame_Apply(f, p)); }
qvVec turn(const qvFrame& f, qvVec d) { return qvVec_ClearW(qvFrame_Rotate(f, d)); }

// The Gauss-map arcs of edge A (face normals a, b, direction eA) and of the
// negated edge B (c, d, eB) cross: the pair is a face of A - B.
bool arcsCross(qvVec a, qvVec b, qvVec eA, qvVec c, qvVec d, qvVec eB) {
  // Only signs matter, so eA stands in for the cross product of a and b. c and d must lie on
  // opposite sides of eA, a and b on opposite sides of eB, and the last product rejects arcs on
  // opposite halves of the sphere; its sign allows for c and d being passed unnegated. A zero
  // product rejects the pair.
  const float cba = qvVec_Dot3f(eA, c), dba = qvVec_Dot3f(eA, d);
  const float adc = qvVec_Dot3f(a, eB), bdc = qvVec_Dot3f(b, eB);
  return cba * dba < 0.0f && adc * bdc < 0.0f && bdc * cba < 0.0f;
}

struct EdgeOfB {
  qvVec c, d, eB, start;  // in A's frame
};

EdgeOfB edgeOfB(const qvPolytopeQuery& q, int32_t j) {
  const qvPolytope* b = q.polytopeB;
  return {turn(q.frameBinA, qvVec_ClearW(b->planes[b->halfEdges[j].face])),
          turn(q.frameBinA, qvVec_ClearW(b->planes[qvPolytope_TwinFace(b, j)])),
          turn(q.frameBinA, qvVec_Sub(qvPolytope_EdgeEnd(b, j), qvPolytope_EdgeStart(b, j))),
          place(q.frameBinA, qvPolytope_EdgeStart(b, j))};
}

}  // namespace

// ---- separations ------------------------------------------------------------

void qvPolytopeQuery_FaceSeparationA(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t face) {
  // Signed distance of B's support vertex from A's face plane. The search direction goes into B's
  // frame and the vertex comes back to A's; the plane offset in w and both radii are then
  // subtracted. A height of 9.5 over an offset of 10 with a radius sum of 0.2 gives -0.7.
  const qvPolytopeQuery& q = *query;
  const qvVec plane = q.polytopeA->planes[face];
  const qvVec n = qvVec_ClearW(plane);
  qvVec support;
  const int32_t v = qvPolytope_GetSupport(q.polytopeB, &support, turn(q.frameAinB, qvVec_Neg(n)));
  const float s = qvVec_Dot3f(n, place(q.frameBinA, support)) - qvVec_W(plane) - radius(q);
  setFeature(result, s, face, v, QV_SEPARATION_FACE_A);
}

// Measured in B's frame, but A's index still comes first in the result, so the face goes into
// indexB.
void qvPolytopeQuery_FaceSeparationB(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t face) {
  const qvPolytopeQuery& q = *query;
  const qvVec plane = q.polytopeB->planes[face];
  const qvVec n = qvVec_ClearW(plane);
  qvVec support;
  const int32_t v = qvPolytope_GetSupport(q.polytopeA, &support, turn(q.frameBinA, qvVec_Neg(n)));
  const float s = qvVec_Dot3f(n, place(q.frameAinB, support)) - qvVec_W(plane) - radius(q);
  setFeature(result, s, v, face, QV_SEPARATION_FACE_B);
}

// Used to recheck a cached edge pair: once the shapes have turned, the edges may no longer form a
// face of the difference, and the distance along their cross product then says nothing about the
// shapes' separation.
bool qvPolytopeQuery_IsMinkowskiFace(const qvPolytopeQuery* query, int32_t i, int32_t j) {
  const qvPolytopeQuery& q = *query;
  const qvPolytope* a = q.polytopeA;
  const EdgeOfB eb = edgeOfB(q, j);
  return arcsCross(qvVec_ClearW(a->planes[a->halfEdges[i].face]), qvVec_ClearW(a->planes[qvPolytope_TwinFace(a, i)]),
                   qvVec_Sub(qvPolytope_EdgeEnd(a, i), qvPolytope_EdgeStart(a, i)), eb.c, eb.d, eb.eB);
}

void qvPolytopeQuery_EdgeSeparation(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t i, int32_t j) {
  const qvPolytopeQuery& q = *query;
  const qvPolytope* a = q.polytopeA;
  const qvVec pA = qvPolytope_EdgeStart(a, i);
  const EdgeOfB eb = edgeOfB(q, j);
  qvVec axis = qvVec_Cross(qvVec_Sub(qvPolytope_EdgeEnd(a, i), pA), eb.eB);
  // Parallel edges span no axis. The huge negative value cannot match a cached separation, so the
  // caller goes on to the full search.
  if (qvVec_LengthSq3f(axis) <= QV_TINY) {
    setFeature(result, -QV_FLT_MAX, i, j, QV_SEPARATION_EDGES);
    return;
  }
  axis = qvVec_Normalize3(axis);
  // The cross product's sign depends on how the half-edges run. Without turning the axis out of A,
  // an overlap could read as a gap.
  if (qvVec_Dot3f(qvVec_Sub(pA, a->centroid), axis) < 0.0f) axis = qvVec_Neg(axis);
  setFeature(result, qvVec_Dot3f(qvVec_Sub(eb.start, pA), axis) - radius(q), i, j, QV_SEPARATION_EDGES);
}

// Returns false at the first pair that separates the shapes, with that pair in the cache.
// Otherwise returns true with the least overlapping pair in q.bestEdge, which stays as it was if
// no pair qualifies.
bool qvPolytopeQuery_QueryEdges(qvPolytopeQuery* query, qvSeparationCache* cache) {
  qvPolytopeQuery& q = *query;
  const qvPolytope* a = q.polytopeA;
  const qvPolytope* b = q.polytopeB;
  struct EdgeOfA {
    qvVec a, b, eA;
  };
  EdgeOfA edges[MAX_EDGES];
  // The clamp keeps writes inside the fixed array. Stepping by two relies on twins being stored
  // side by side, so that each edge is tested once.
  const int32_t edgeCount = (a->halfEdgeCount / 2) < MAX_EDGES ? a->halfEdgeCount / 2 : MAX_EDGES;
  for (int32_t k = 0; k < edgeCount; ++k) {
    const int32_t i = 2 * k;
    edges[k] = {qvVec_ClearW(a->planes[a->halfEdges[i].face]), qvVec_ClearW(a->planes[qvPolytope_TwinFace(a, i)]),
                qvVec_Sub(qvPolytope_EdgeEnd(a, i), qvPolytope_EdgeStart(a, i))};
  }
  const qvVec centroidB = place(q.frameBinA, b->centroid);
  for (int32_t j = 0; j + 1 < b->halfEdgeCount; j += 2) {
    const EdgeOfB eb = edgeOfB(q, j);
    for (int32_t k = 0; k < edgeCount; ++k) {
      const EdgeOfA& ea = edges[k];
      if (!arcsCross(ea.a, ea.b, ea.eA, eb.c, eb.d, eb.eB)) continue;
      qvVec axis = qvVec_Cross(ea.eA, eb.eB);
      if (qvVec_LengthSq3f(axis) <= QV_TINY) continue;
      axis = qvVec_Normalize3(axis);
      const int32_t i = 2 * k;
      const qvVec pA = qvPolytope_EdgeStart(a, i);
      // The axis must point from A to B: A's edge lies ahead of A's centroid, B's edge behind B's.
      // The larger offset decides, as the sign of one near zero is unreliable. With oA = 0.01 and
      // oB = 0.4 the second rule applies and flips the axis.
      const float oA = qvVec_Dot3f(qvVec_Sub(pA, a->centroid), axis);
      const float oB = qvVec_Dot3f(qvVec_Sub(eb.start, centroidB), axis);
      const bool flip = std::fabs(oB) < std::fabs(oA) ? oA < 0.0f : oB > 0.0f;
      if (flip) axis = qvVec_Neg(axis);
      const float s = qvVec_Dot3f(qvVec_Sub(eb.start, pA), axis) - radius(q);
      qvFeatureQuery f;
      setFeature(&f, s, i, j, QV_SEPARATION_EDGES);
      if (s > 0.0f) {
        writeCache(cache, f);
        return false;
      }
      if (s > qvVec_X(q.bestEdge.separation)) q.bestEdge = f;
    }
  }
  return true;
}

// ---- contacts ---------------------------------------------------------------

void qvPolytopeQuery_ClipFaces(const qvPolytopeQuery* query, qvManifold* m, int32_t referenceFace,
                               const qvPolytope* reference, int32_t incidentFace, const qvPolytope* incident,
                               const qvFrame& frame) {
  // Works in the reference polytope's frame, into which frame takes the incident one. The incident
  // face is cut by the side planes of the reference face, and what remains close to or below the
  // reference plane becomes contact points.
  const float r = radius(*query);
  const qvVec plane = reference->planes[referenceFace];
  const qvVec n = qvVec_ClearW(plane);
  m->pointCount = 0;
  m->normal = n;

  qvClipVertex polyA[QV_CLIP_MAX_VERTICES], polyB[QV_CLIP_MAX_VERTICES];
  int32_t count = 0;
  const int32_t incidentFirst = incident->faceStarts[incidentFace];
  int32_t e = incidentFirst;
  do {
    const uint8_t vertex = incident->halfEdges[e].origin;
    // Clearing the low bit gives both halves of an edge one id: 6 and 7 both yield 6.
    polyA[count++] = {place(frame, incident->vertices[vertex]), static_cast<uint32_t>(e & ~1),
                      qvContactKey_Make(static_cast<uint8_t>(referenceFace), vertex, QV_FEATURE_FACE,
                                        QV_FEATURE_VERTEX)};
    e = incident->halfEdges[e].next;
  } while (e != incidentFirst && count < QV_CLIP_MAX_VERTICES);

  qvClipVertex* in = polyA;
  qvClipVertex* out = polyB;
  const int32_t first = reference->faceStarts[referenceFace];
  e = first;
  // The step limit ends the walk even if the next links fail to lead back to the first edge.
  for (int32_t steps = 0; steps < reference->halfEdgeCount && count > 0; ++steps) {
    const int32_t next = reference->halfEdges[e].next;
    const qvVec vi = reference->vertices[reference->halfEdges[e].origin];
    const qvVec vj = reference->vertices[reference->halfEdges[next].origin];
    // For a face wound counter-clockwise about n, edge cross n points out of the face. The offset
    // grows by r so that vertices slightly beyond the edge, yet within the combined rounding, are
    // kept.
    const qvVec side = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(vj, vi), n));
    count = qvClipPolygonByPlane(out, in, count, side, qvVec_Dot3f(side, vi) + r, static_cast<uint32_t>(e & ~1));
    qvClipVertex* t = in;
    in = out;
    out = t;
    e = next;
    if (e == first) break;
  }

  qvManifoldPoint kept[QV_CLIP_MAX_VERTICES];
  int32_t keptCount = 0;
  for (int32_t i = 0; i < count && keptCount < QV_CLIP_MAX_VERTICES; ++i) {
    // Height above the unrounded plane; the rounded surfaces touch at t = r. With r = 0.2 a vertex
    // at 0.3 is dropped, while one at 0.1 stays with separation -0.1 and is moved along n onto the
    // plane.
    const float t = qvVec_Dot3f(n, in[i].point) - qvVec_W(plane);
    if (t > r) continue;
    qvManifoldPoint& p = kept[keptCount++];
    p.position = qvVec_Sub(in[i].point, qvVec_Scale(n, t));
    p.separation = t - r;
    p.normalImpulse = 0.0f;
    p.key = in[i].key;
    p.isNew = 0;
    p.flags = 0;
  }
  if (keptCount > QV_MANIFOLD_POINTS) {
    qvManifold_Reduce(m, kept, keptCount);
    return;
  }
  for (int32_t i = 0; i < keptCount; ++i) m->points[i] = kept[i];
  m->pointCount = keptCount;
}

void qvPolytopeQuery_FaceContactA(const qvPolytopeQuery* query, qvManifold* m, const qvFeatureQuery* feature) {
  const qvPolytopeQuery& q = *query;
  const qvVec n = qvVec_ClearW(q.polytopeA->planes[feature->indexA]);
  const int32_t incident = qvPolytope_GetSupportFace(q.polytopeB, turn(q.frameAinB, qvVec_Neg(n)), feature->indexB);
  m->pointCount = 0;
  // With the manifold left empty, a cached contact falls back to the full search.
  if (incident < 0) return;
  qvPolytopeQuery_ClipFaces(&q, m, feature->indexA, q.polytopeA, incident, q.polytopeB, q.frameBinA);
}

void qvPolytopeQuery_FaceContactB(const qvPolytopeQuery* query, qvManifold* m, const qvFeatureQuery* feature) {
  const qvPolytopeQuery& q = *query;
  const qvVec n = qvVec_ClearW(q.polytopeB->planes[feature->indexB]);
  const int32_t incident = qvPolytope_GetSupportFace(q.polytopeA, turn(q.frameBinA, qvVec_Neg(n)), feature->indexA);
  m->pointCount = 0;
  if (incident < 0) return;
  qvPolytopeQuery_ClipFaces(&q, m, feature->indexB, q.polytopeB, incident, q.polytopeA, q.frameAinB);
  // Back to A's frame, the normal from A towards B, keys seen from A.
  m->normal = qvVec_Neg(turn(q.frameBinA, m->normal));
  // Separations stay as they are, since a rigid motion does not change lengths.
  for (int32_t i = 0; i < m->pointCount; ++i) {
    m->points[i].position = place(q.frameBinA, m->points[i].position);
    m->points[i].key = qvContactKey_Swap(m->points[i].key);
  }
}

void qvPolytopeQuery_EdgeContact(const qvPolytopeQuery* query, qvManifold* m, const qvFeatureQuery* feature,
                                 bool checkFlag) {
  const qvPolytopeQuery& q = *query;
  const qvPolytope* a = q.polytopeA;
  const int32_t i = feature->indexA, j = feature->indexB;
  m->pointCount = 0;
  const qvVec pA = qvPolytope_EdgeStart(a, i), qA = qvPolytope_EdgeEnd(a, i);
  const qvVec pB = place(q.frameBinA, qvPolytope_EdgeStart(q.polytopeB, j));
  const qvVec qB = place(q.frameBinA, qvPolytope_EdgeEnd(q.polytopeB, j));
  const qvCapsule edgeA = qvCoreSegment(pA, qA), edgeB = qvCoreSegment(pB, qB);
  qvVec cA, cB;
  const float dist = qvSegmentClosestPoints(&cA, &cB, &edgeA, &edgeB);
  // For a cached pair only. Radius plus separation is the core distance along the axis; when it is
  // under half the closest distance, the axis no longer describes how the edges meet. Radius 0.1,
  // separation -0.15 and dist 0.2 give 0.05 < 0.1: no point is made and the full search runs.
  if (checkFlag && std::fabs(radius(q) + qvVec_X(feature->separation)) < 0.5f * dist) return;
  qvVec axis = qvVec_Cross(qvVec_Sub(qA, pA), qvVec_Sub(qB, pB));
  if (qvVec_LengthSq3f(axis) <= QV_TINY) return;
  axis = qvVec_Normalize3(axis);
  if (qvVec_Dot3f(qvVec_Sub(pA, a->centroid), axis) < 0.0f) axis = qvVec_Neg(axis);
  m->normal = axis;
  m->points[0].position = qvVec_Scale(qvVec_Add(cA, cB), 0.5f);
  m->points[0].separation = qvVec_Dot3f(qvVec_Sub(cB, cA), axis) - radius(q);
  m->points[0].normalImpulse = 0.0f;
  m->points[0].key = qvContactKey_Make(static_cast<uint8_t>(i), static_cast<uint8_t>(j), QV_FEATURE_EDGE, QV_FEATURE_EDGE);
  m->points[0].isNew = 0;
  m->points[0].flags = 0;
  m->pointCount = 1;
}

// ---- the search -------------------------------------------------------------

void qvPolytopeQuery_Collide(qvPolytopeQuery* query, qvManifold* m, qvSeparationCache* cache) {
  // bestFace and bestEdge must come in empty at -QV_FLT_MAX, because the loops replace them only
  // by comparison with what they hold.
  qvPolytopeQuery& q = *query;
  const qvPolytope* a = q.polytopeA;
  const qvPolytope* b = q.polytopeB;
  m->pointCount = 0;

  // The cached axis alone, while its separation holds.
  qvFeatureQuery cached;
  bool haveCached = false;
  if (cache->kind == QV_SEPARATION_FACE_A && cache->indexA < a->faceCount) {
    qvPolytopeQuery_FaceSeparationA(&q, &cached, cache->indexA);
    haveCached = true;
  } else if (cache->kind == QV_SEPARATION_FACE_B && cache->indexB < b->faceCount) {
    qvPolytopeQuery_FaceSeparationB(&q, &cached, cache->indexB);
    haveCached = true;
  } else if (cache->kind == QV_SEPARATION_EDGES && cache->indexA + 1 < a->halfEdgeCount &&
             cache->indexB + 1 < b->halfEdgeCount && qvPolytopeQuery_IsMinkowskiFace(&q, cache->indexA, cache->indexB)) {
    qvPolytopeQuery_EdgeSeparation(&q, &cached, cache->indexA, cache->indexB);
    haveCached = true;
  }
  if (haveCached) {
    const float s = qvVec_X(cached.separation);
    if (s > 0.0f) return;
    // This path does not rewrite the cache, so drift is measured from the separation stored by the
    // last search. Slow movement therefore adds up until it passes the slop and forces a new
    // search.
    if (std::fabs(s - cache->separation) < QV_LINEAR_SLOP) {
      if (cached.kind == QV_SEPARATION_FACE_A)
        qvPolytopeQuery_FaceContactA(&q, m, &cached);
      else if (cached.kind == QV_SEPARATION_FACE_B)
        qvPolytopeQuery_FaceContactB(&q, m, &cached);
      else
        qvPolytopeQuery_EdgeContact(&q, m, &cached, true);
      if (m->pointCount > 0) return;
    }
  }

  for (int32_t k = 0; k < a->faceCount; ++k) {
    qvFeatureQuery f;
    qvPolytopeQuery_FaceSeparationA(&q, &f, k);
    const float s = qvVec_X(f.separation);
    if (s > 0.0f) {
      writeCache(cache, f);
      return;
    }
    if (s > qvVec_X(q.bestFace.separation)) q.bestFace = f;
  }
  for (int32_t k = 0; k < b->faceCount; ++k) {
    qvFeatureQuery f;
    qvPolytopeQuery_FaceSeparationB(&q, &f, k);
    const float s = qvVec_X(f.separation);
    if (s > 0.0f) {
      writeCache(cache, f);
      return;
    }
    // bestFace may already be a face of B, so later faces of B must beat it by the same rule.
    if (s > qvVec_X(q.bestFace.separation) * FACE_B_RELATIVE + QV_FEATURE_MARGIN) q.bestFace = f;
  }
  if (!qvPolytopeQuery_QueryEdges(&q, cache)) return;

  // Points are made before the edge is judged, because the edge competes with the deepest point
  // produced.
  if (q.bestFace.kind == QV_SEPARATION_FACE_A)
    qvPolytopeQuery_FaceContactA(&q, m, &q.bestFace);
  else if (q.bestFace.kind == QV_SEPARATION_FACE_B)
    qvPolytopeQuery_FaceContactB(&q, m, &q.bestFace);

  const qvFeatureQuery* kept = &q.bestFace;
  if (q.bestEdge.kind == QV_SEPARATION_EDGES) {
    float deepest = 0.0f;
    for (int32_t i = 0; i < m->pointCount; ++i) deepest = std::fmin(deepest, m->points[i].separation);
    const float edge = qvVec_X(q.bestEdge.separation);
    // With fewer than two points the face's own separation counts too. Take a face at -2.0, its
    // one point at -0.5 and an edge at -1.0: the first test needs more than -0.45 plus the margin
    // and fails, the second more than -1.8 plus the margin and passes if the margin is below 0.8.
    const bool edgeWins = deepest * EDGE_RELATIVE + QV_FEATURE_MARGIN < edge ||
                          (m->pointCount < 2 && qvVec_X(q.bestFace.separation) * EDGE_RELATIVE + QV_FEATURE_MARGIN < edge);
    if (edgeWins) {
      m->pointCount = 0;
      qvPolytopeQuery_EdgeContact(&q, m, &q.bestEdge, false);
      kept = &q.bestEdge;
    }
  }
  if (kept->kind != QV_SEPARATION_EMPTY) writeCache(cache, *kept);
}

void qvCollidePolytopes(qvManifold* manifold, qvSeparationCache* cache, const qvPolytope* polytopeA,
                        const qvPolytope* polytopeB, const qvTransform& transformBinA) {
  qvPolytopeQuery q;
  q.frameBinA = qvFrame_FromTransform(transformBinA);
  // Both directions are kept because either polytope can supply the reference face.
  q.frameAinB = qvTransform_Invert(q.frameBinA);
  q.polytopeA = polytopeA;
  q.polytopeB = polytopeB;
  q.radius = qvVec_Splat(polytopeA->radius + polytopeB->radius);
  q.bestFace = {qvVec_Splat(-QV_FLT_MAX), -1, -1, QV_SEPARATION_EMPTY};
  q.bestEdge = q.bestFace;
  manifold->pointCount = 0;
  // A hull without faces yields no contact here and leaves the cache untouched.
  if (polytopeA->faceCount <= 0 || polytopeB->faceCount <= 0) return;
  qvPolytopeQuery_Collide(&q, manifold, cache);
}
