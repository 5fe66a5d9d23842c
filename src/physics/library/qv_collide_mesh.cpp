// Contacts against mesh triangles: a capsule, a sphere or a convex polytope
// against one triangle handed out by a height field or a tree mesh, in the
// mesh's frame. The triangle is the first shape, so the normal points from
// it towards the other shape; every point carries the triangle's index in
// its key. Also the polygon clipper the polytope contacts share.
#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_collide_support.h"
#include "physics/library/qv_contact_queries.h"
#include "physics/library/qv_math.h"

namespace {

// A normal within about 5 degrees of the face normal is always admissible.
constexpr float ADMISSIBLE_COSINE = 0.99619001f;

// A triangle without area (or with non-finite corners) has no face normal;
// meshes from assets may hold such slivers, and no contact is made with them.
bool hasArea(qvVec cross) { return qvVec_LengthSq3f(cross) > QV_TINY; }

// Loops over pointCount, so it has to run after the step that fills the manifold; with no points
// it changes nothing.
void stampTriangle(qvManifold* m, uint32_t triangleIndex) {
  for (int32_t i = 0; i < m->pointCount; ++i) m->points[i].key.triangle = triangleIndex;
}

uint32_t triangleIndexOf(const qvTriangle* t) { return static_cast<uint32_t>(t->triangleIndex); }

// ---- polytope-triangle helpers ----------------------------------------------

float radius(const qvPolytopeTriangleQuery& q) { return q.radius; }
// The index wraps both ways, so callers can ask for the corner before or after k without a range
// check: -1 gives (-1 + 3) % 3 = 2, and 3 gives 0.
qvVec triVertex(const qvPolytopeTriangleQuery& q, int32_t i) { return q.view.vertices[((i % 3) + 3) % 3]; }
// Plane 0 is the triangle's face and planes 1 to 3 are the clip planes of edges 0 to 2, so a
// cached plane index of 2 means edge 1.
qvVec facePlane(const qvPolytopeTriangleQuery& q, int32_t plane) {
  return plane == 0 ? q.view.face : q.view.edges[plane - 1];
}

// Polytope vertex and direction in the triangle's frame.
qvVec toTriangle(const qvPolytopeTriangleQuery& q, qvVec p) { return qvVec_ClearW(qvFrame_Apply(q.frame, p)); }
// Directions take the rotation alone; adding the translation too would bend normals and edge
// vectors by the polytope's position.
qvVec dirToTriangle(const qvPolytopeTriangleQuery& q, qvVec d) { return qvVec_ClearW(qvFrame_Rotate(q.frame, d)); }
// Relies on q.inverse undoing q.frame. qvCollidePolytopeTriangle sets the two together, and they
// must change together.
qvVec toPolytope(const qvPolytopeTriangleQuery& q, qvVec p) { return qvVec_ClearW(qvFrame_Apply(q.inverse, p)); }
qvVec dirToPolytope(const qvPolytopeTriangleQuery& q, qvVec d) { return qvVec_ClearW(qvFrame_Rotate(q.inverse, d)); }

// Index a belongs to the triangle and b to the polytope, whatever the kind: for a polytope face, a
// is the triangle's support corner and b the face.
void setFeature(qvFeatureQuery* f, float separation, int32_t a, int32_t b, int32_t kind) {
  f->separation = qvVec_Splat(separation);
  f->indexA = a;
  f->indexB = b;
  f->kind = kind;
}

// Indices shrink to one byte here, so a feature index above 255 would name a different feature
// when the cache is read in the next step.
void writeCache(qvSeparationCache* cache, const qvFeatureQuery& f) {
  cache->separation = qvVec_X(f.separation);
  cache->indexA = static_cast<uint8_t>(f.indexA);
  cache->indexB = static_cast<uint8_t>(f.indexB);
  cache->kind = static_cast<uint8_t>(f.kind);
}

// Keeps the clipped points within reach of the reference plane (unit normal
// n, offset d), placed on it; more than four are reduced.
void keepPoints(qvManifold* m, const qvClipVertex* poly, int32_t count, qvVec n, float d, float r) {
  qvManifoldPoint kept[QV_CLIP_MAX_VERTICES];
  int32_t keptCount = 0;
  for (int32_t i = 0; i < count && keptCount < QV_CLIP_MAX_VERTICES; ++i) {
    // sigma is the height of the core point above the reference plane, and r the sum of both
    // skins. With r = 0.5 and sigma = 0.2 the point moves down 0.2 onto the plane and gets
    // separation -0.3; with sigma = 0.6 it is dropped.
    const float sigma = qvVec_Dot3f(n, poly[i].point) - d;
    if (sigma > r) continue;
    qvManifoldPoint& p = kept[keptCount++];
    p.position = qvVec_Sub(poly[i].point, qvVec_Scale(n, sigma));
    p.separation = sigma - r;
    p.normalImpulse = 0.0f;
    p.key = poly[i].key;
    p.isNew = 0;
    p.flags = 0;
  }
  m->normal = n;
  if (keptCount > QV_MANIFOLD_POINTS) {
    qvManifold_Reduce(m, kept, keptCount);
    return;
  }
  for (int32_t i = 0; i < keptCount; ++i) m->points[i] = kept[i];
  m->pointCount = keptCount;
}

}  // namespace

// ---- clipping and admissible normals ----------------------------------------

int32_t qvClipPolygonByPlane(qvClipVertex* out, const qvClipVertex* in, int32_t count, qvVec normal, float offset,
                             uint32_t clipEdge) {
  // Signed distance to the clip plane, positive on the side that is cut away. It is a true length
  // only for a unit normal, but the clipping needs just signs and ratios.
  auto distance = [&](const qvClipVertex& v) { return qvVec_Dot3f(normal, v.point) - offset; };
  // Linear interpolation from p to c: with dp = -1 and dc = 3 the factor is -1 / -4 = 0.25.
  // Callers make sure that dp and dc have strictly opposite signs, so the divisor can't be zero.
  auto crossing = [&](const qvClipVertex& p, const qvClipVertex& c, float dp, float dc) {
    qvClipVertex v;
    v.point = qvVec_Add(p.point, qvVec_Scale(qvVec_Sub(c.point, p.point), dp / (dp - dc)));
    v.featureWord = p.featureWord;
    // The crossing lies on the clip edge and on the edge leaving p; it
    // belongs to p's triangle, so points of different triangles stay apart.
    v.key = qvContactKey_Make(static_cast<uint8_t>(clipEdge), static_cast<uint8_t>(p.featureWord & 0xFF),
                              QV_FEATURE_EDGE, QV_FEATURE_EDGE, p.key.triangle);
    return v;
  };
  int32_t n = 0;
  // Vertices past the buffer limit are dropped silently, which keeps the output within the
  // caller's fixed arrays.
  auto emit = [&](const qvClipVertex& v) {
    if (n < QV_CLIP_MAX_VERTICES) out[n++] = v;
  };
  if (count <= 0) return 0;
  if (count == 1) {
    if (distance(in[0]) <= 0.0f) emit(in[0]);
    return n;
  }
  // A segment is open, so it is cut once. The polygon loop below would walk it there and back and
  // emit the crossing twice.
  if (count == 2) {
    const float d0 = distance(in[0]), d1 = distance(in[1]);
    if (d0 <= 0.0f) emit(in[0]);
    if (d0 * d1 < 0.0f) emit(crossing(in[0], in[1], d0, d1));
    if (d1 <= 0.0f) emit(in[1]);
    return n;
  }
  // Walks the closed polygon starting from the edge that joins the last vertex to the first. The
  // output may start at another vertex than the input but keeps its winding. in and out must be
  // different arrays, since up to two vertices are written for each one read.
  const qvClipVertex* p = &in[count - 1];
  float dp = distance(*p);
  for (int32_t i = 0; i < count; ++i) {
    const qvClipVertex& c = in[i];
    const float dc = distance(c);
    if (dp <= 0.0f) emit(*p);
    // The strict test keeps a vertex lying exactly on the plane from being emitted a second time
    // as a crossing.
    if (dp * dc < 0.0f) emit(crossing(*p, c, dp, dc));
    p = &c;
    dp = dc;
  }
  return n;
}

// d is expected to be of unit length, as the first test compares its dot product with a cosine. A
// direction farther from the face normal is first assigned to the edge it points across, seen from
// above the triangle, and then tested against that edge's clip plane alone.
bool qvTriangle_IsNormalAdmissible(const qvTriangleClipView* view, qvVec d) {
  const qvVec n = qvVec_ClearW(view->face);
  if (qvVec_Dot3f(d, n) > ADMISSIBLE_COSINE) return true;
  const qvVec a = view->vertices[0], b = view->vertices[1], c = view->vertices[2];
  const qvVec g = view->centroid;
  // Each value tells on which side of the corner, turning about the centroid, d lies. With the
  // centroid at the origin, a = (-1, -1), b = (1, -1), n = +z and d = (0, -1, 0), sA is 1 and sB
  // is -1, so d leaves between a and b, through edge 0.
  const float sA = qvVec_Dot3f(qvVec_Cross(qvVec_Sub(a, g), d), n);
  const float sB = qvVec_Dot3f(qvVec_Cross(qvVec_Sub(b, g), d), n);
  const float sC = qvVec_Dot3f(qvVec_Cross(qvVec_Sub(c, g), d), n);
  // Measures the turn from d to the edge plane's normal about the edge itself. Zero is allowed, so
  // a direction lying exactly along the plane normal passes.
  auto allowed = [&](int32_t edge, qvVec from, qvVec to) {
    return qvVec_Dot3f(qvVec_Cross(d, qvVec_ClearW(view->edges[edge])), qvVec_Sub(to, from)) >= 0.0f;
  };
  if (sA >= 0.0f && sB < 0.0f) return allowed(0, a, b);
  if (sB >= 0.0f && sC < 0.0f) return allowed(1, b, c);
  // Edge CA also takes the directions that matched neither test above, including one straight
  // along the negative face normal, for which all three values are zero.
  return allowed(2, c, a);
}

// ---- capsule and sphere -----------------------------------------------------

void qvCollideCapsuleTriangle(qvManifold* manifold, qvSimplexCache* cache, const qvTriangle* triangle,
                              const qvCapsule* capsule) {
  // Works on a copy of the triangle, because its type and radius are overwritten for the query and
  // the caller's triangle is const.
  qvTriangleCapsuleQuery q;
  q.triangle = *triangle;
  q.triangle.type = QV_SHAPE_TRIANGLE;
  q.triangle.radius = QV_MESH_TRIANGLE_RADIUS;
  q.capsule = *capsule;
  // Starting at the lowest float lets the first axis measured replace it.
  q.bestSeparation = qvVec_Splat(-QV_FLT_MAX);
  q.bestIndex = -1;
  q.bestKind = QV_BEST_NONE;
  qvTriangleCapsuleQuery_Collide(&q, manifold, cache, &q.triangle, capsule);
  stampTriangle(manifold, triangleIndexOf(triangle));
}

void qvCollideSphereTriangle(qvManifold* manifold, qvSimplexCache* cache, const qvTriangle* triangle,
                             const qvSphere* sphere) {
  // Cleared before the early returns, so a rejected pair doesn't keep the points of an earlier
  // step.
  manifold->pointCount = 0;
  const qvVec* v = triangle->vertices;
  const qvVec cross = qvVec_Cross(qvVec_Sub(v[1], v[0]), qvVec_Sub(v[2], v[0]));
  if (!hasArea(cross)) return;
  const qvVec n = qvVec_Normalize3(cross);
  // One-sided test on the sphere's centre: a centre exactly in the plane still collides, one
  // behind it gets no contact even where the sphere reaches through the triangle.
  if (qvVec_Dot3f(qvVec_Sub(sphere->center, v[0]), n) < 0.0f) return;

  // The triangle as a two-faced polytope: face 0 runs 0 -> 1 -> 2 through
  // half-edges 0, 2, 4; face 1 runs 1 -> 0 -> 2 through 1, 5, 3.
  qvVec vertices[3] = {v[0], v[1], v[2]};
  qvVec planes[2];
  // Twins sit side by side as 0/1, 2/3 and 4/5, the layout the edge loops in this file rely on
  // when they step by two. Both faces share the three edges and wind in opposite directions.
  qvHalfEdge halfEdges[6] = {
      {1, 0, 0, 2}, {-1, 1, 1, 5}, {1, 1, 0, 4}, {-1, 2, 1, 1}, {1, 2, 0, 0}, {-1, 0, 1, 3},
  };
  uint8_t faceStarts[2] = {0, 1};
  qvPolytope polytope;
  qvPolytope_SetAsTriangle(&polytope, vertices, planes, halfEdges, faceStarts);
  polytope.radius = triangle->radius;
  qvCollidePolytopeSphere(manifold, cache, &polytope, sphere);
  stampTriangle(manifold, triangleIndexOf(triangle));
}

// ---- polytope ---------------------------------------------------------------

void qvPolytopeTriangleQuery_TriangleFaceSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result,
                                                    int32_t plane) {
  // Measures how far the polytope's deepest vertex lies in front of one triangle plane, less the
  // combined skin; a positive value separates the pair. The search direction goes into the
  // polytope's frame so that a single support vertex has to be transformed instead of all of them.
  const qvPolytopeTriangleQuery& q = *query;
  const qvVec p = facePlane(q, plane);
  const qvVec n = qvVec_ClearW(p);
  qvVec support;
  const int32_t v = qvPolytope_GetSupport(q.polytope, &support, dirToPolytope(q, qvVec_Neg(n)));
  const float sigma = qvVec_Dot3f(n, toTriangle(q, support)) - qvVec_W(p) - radius(q);
  setFeature(result, sigma, plane, v, QV_SEPARATION_FACE_A);
}

void qvPolytopeTriangleQuery_PolytopeFaceSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result,
                                                    int32_t face) {
  // The mirror case, worked in the polytope's frame because the face plane is stored there: the
  // three corners are brought over and the deepest one against the plane is measured.
  const qvPolytopeTriangleQuery& q = *query;
  const qvVec plane = q.polytope->planes[face];
  const qvVec local[3] = {toPolytope(q, triVertex(q, 0)), toPolytope(q, triVertex(q, 1)), toPolytope(q, triVertex(q, 2))};
  qvVec support;
  const int32_t v = qvTriangle_GetSupport(local, &support, qvVec_Neg(qvVec_ClearW(plane)));
  const float sigma = qvVec_Dot3f(plane, support) - qvVec_W(plane) - radius(q);
  setFeature(result, sigma, v, face, QV_SEPARATION_FACE_B);
}

bool qvPolytopeTriangleQuery_IsMinkowskiFace(const qvPolytopeTriangleQuery* query, int32_t k, int32_t e) {
  // Tells whether edge e of the polytope and edge k of the triangle can form a face of the
  // Minkowski difference. Pairs that can't are no candidates for the best axis, so skipping them
  // saves the cross product and keeps false axes out of the search.
  const qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  // The polytope edge's arc runs between its two face normals; the triangle
  // edge's arc from the face normal to the edge plane's normal, tested
  // negated as the other shape of a Minkowski difference.
  const qvVec a = dirToTriangle(q, qvVec_ClearW(p->planes[p->halfEdges[e].face]));
  const qvVec b = dirToTriangle(q, qvVec_ClearW(p->planes[qvPolytope_TwinFace(p, e)]));
  // An edge is perpendicular to the normals of both faces that meet in it, so its direction serves
  // as the pole of the arc's plane and no cross product of normals is needed.
  const qvVec eA = dirToTriangle(q, qvVec_Sub(qvPolytope_EdgeEnd(p, e), qvPolytope_EdgeStart(p, e)));
  const qvVec c = qvVec_ClearW(q.view.face);
  const qvVec d = qvVec_ClearW(q.view.edges[k]);
  const qvVec eB = qvVec_Sub(triVertex(q, k + 1), triVertex(q, k));
  const float cba = qvVec_Dot3f(eA, c), dba = qvVec_Dot3f(eA, d);
  const float adc = qvVec_Dot3f(a, eB), bdc = qvVec_Dot3f(b, eB);
  // The first two products ask that each arc's ends lie on opposite sides of the other arc's
  // plane; the third rules out arcs that cross only on opposite sides of the sphere. The tests are
  // strict, so arcs that merely touch don't count.
  return cba * dba < 0.0f && adc * bdc < 0.0f && bdc * cba < 0.0f;
}

void qvPolytopeTriangleQuery_EdgeSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result, int32_t k,
                                            int32_t e) {
  // Distance between the two edge lines along their common normal, less the combined skin.
  const qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  const qvVec vk = triVertex(q, k);
  const qvVec start = toTriangle(q, qvPolytope_EdgeStart(p, e));
  const qvVec polyEdge = dirToTriangle(q, qvVec_Sub(qvPolytope_EdgeEnd(p, e), qvPolytope_EdgeStart(p, e)));
  qvVec axis = qvVec_Cross(qvVec_Sub(triVertex(q, k + 1), vk), polyEdge);
  // Near-parallel edges have no usable common normal. The lowest float marks them, and QueryEdges
  // skips that exact value.
  if (qvVec_LengthSq3f(axis) <= QV_TINY) {
    setFeature(result, -QV_FLT_MAX, k, e, QV_SEPARATION_EDGES);
    return;
  }
  axis = qvVec_Normalize3(axis);
  // The axis should run from the triangle to the polytope. Then the triangle's edge lies ahead of
  // its centroid (oT >= 0) and the polytope's edge behind its own (oP <= 0).
  const float oT = qvVec_Dot3f(qvVec_Sub(vk, q.view.centroid), axis);
  const float oP = qvVec_Dot3f(qvVec_Sub(start, toTriangle(q, q.polytope->centroid)), axis);
  // The larger offset decides, since a value near zero has an unreliable sign. With oT = 0.01 and
  // oP = 3 the polytope decides, and the axis is flipped.
  const bool flip = std::fabs(oP) < std::fabs(oT) ? oT < 0.0f : oP > 0.0f;
  if (flip) axis = qvVec_Neg(axis);
  setFeature(result, qvVec_Dot3f(axis, qvVec_Sub(start, vk)) - radius(q), k, e, QV_SEPARATION_EDGES);
}

bool qvPolytopeTriangleQuery_QueryEdges(qvPolytopeTriangleQuery* query, qvSeparationCache* cache) {
  qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  // Half-edges are stored as twin pairs, so a step of two visits each edge once.
  for (int32_t e = 0; e + 1 < p->halfEdgeCount; e += 2) {
    for (int32_t k = 0; k < 3; ++k) {
      if (!qvPolytopeTriangleQuery_IsMinkowskiFace(&q, k, e)) continue;
      qvFeatureQuery f;
      qvPolytopeTriangleQuery_EdgeSeparation(&q, &f, k, e);
      const float sigma = qvVec_X(f.separation);
      if (sigma == -QV_FLT_MAX) continue;  // parallel edges
      if (sigma > 0.0f) {
        // Storing the separating axis lets the next step test it first and, if it still separates,
        // skip the whole search. False tells the caller that the shapes are apart and the cache is
        // already written.
        writeCache(cache, f);
        return false;
      }
      if (sigma > qvVec_X(q.bestEdge.separation)) q.bestEdge = f;
    }
  }
  return true;
}

qvContactBuild qvPolytopeTriangleQuery_EdgeContact(const qvPolytopeTriangleQuery* query, qvManifold* m,
                                                   const qvFeatureQuery* feature, const qvSeparationCache* cached) {
  // Builds one point between the closest points of the two edges. FAILED means that this pair of
  // edges has no usable normal; DONE with no points means that a cached pair is no longer the
  // closest feature. The caller treats the two differently.
  const qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  const int32_t k = feature->indexA, e = feature->indexB;
  m->pointCount = 0;
  const qvVec vk = triVertex(q, k), vk1 = triVertex(q, k + 1);
  const qvVec start = toTriangle(q, qvPolytope_EdgeStart(p, e));
  const qvVec end = toTriangle(q, qvPolytope_EdgeEnd(p, e));
  qvVec axis = qvVec_Cross(qvVec_Sub(vk1, vk), qvVec_Sub(end, start));
  if (qvVec_LengthSq3f(axis) <= QV_TINY) return QV_BUILD_FAILED;
  axis = qvVec_Normalize3(axis);
  if (qvVec_Dot3f(qvVec_Sub(vk, q.view.centroid), axis) < 0.0f) axis = qvVec_Neg(axis);
  if (!qvTriangle_IsNormalAdmissible(&q.view, axis)) return QV_BUILD_FAILED;

  // Core segments leave the skins out of the closest-point search; the combined radius is
  // subtracted once, in the separation below.
  const qvCapsule triEdge = qvCoreSegment(vk, vk1);
  const qvCapsule polyEdge = qvCoreSegment(start, end);
  qvVec cT, cP;
  const float dist = qvSegmentClosestPoints(&cT, &cP, &triEdge, &polyEdge);
  // Adding the radius back gives the stored distance between the edge lines. If the segments are
  // more than twice as far apart, their closest points are no longer where the lines cross. With
  // separation -0.9, radius 1 and dist 0.5, 0.1 is below 0.25, so no point is made and the caller
  // searches again.
  if (cached && std::fabs(cached->separation + radius(q)) < 0.5f * dist) return QV_BUILD_DONE;
  m->normal = axis;
  m->points[0].position = qvVec_Scale(qvVec_Add(cT, cP), 0.5f);
  // Projected on the axis rather than taken from dist, which can't be negative: once the cores
  // have passed through each other the projection turns negative and the depth is kept.
  m->points[0].separation = qvVec_Dot3f(qvVec_Sub(cP, cT), axis) - radius(q);
  m->points[0].normalImpulse = 0.0f;
  m->points[0].key = qvContactKey_Make(static_cast<uint8_t>(k), static_cast<uint8_t>(e), QV_FEATURE_EDGE,
                                       QV_FEATURE_EDGE, q.triangleIndex);
  m->points[0].isNew = 0;
  m->points[0].flags = 0;
  m->pointCount = 1;
  return QV_BUILD_DONE;
}

qvContactBuild qvPolytopeTriangleQuery_FaceContactTriangle(const qvPolytopeTriangleQuery* query, qvManifold* m,
                                                           const qvFeatureQuery* feature) {
  const qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  m->pointCount = 0;
  if (feature->indexA != 0) return QV_BUILD_FAILED;  // an edge plane is no face to clip against
  const qvVec n = qvVec_ClearW(q.view.face);
  // The incident face is the polytope face turned most against the triangle. The support vertex
  // found with the separation is passed along for that search.
  const int32_t incident = qvPolytope_GetSupportFace(p, dirToPolytope(q, qvVec_Neg(n)), feature->indexB);
  if (incident < 0) return QV_BUILD_FAILED;

  qvClipVertex polyA[QV_CLIP_MAX_VERTICES], polyB[QV_CLIP_MAX_VERTICES];
  int32_t count = 0;
  const int32_t first = p->faceStarts[incident];
  int32_t e = first;
  do {
    // Each corner carries its vertex number in the key and the even index of its half-edge pair as
    // feature word, so that a crossing can name the edge it was cut from.
    const uint8_t vertex = p->halfEdges[e].origin;
    polyA[count++] = {toTriangle(q, p->vertices[vertex]), static_cast<uint32_t>(e & ~1),
                      qvContactKey_Make(0, vertex, QV_FEATURE_FACE, QV_FEATURE_VERTEX, q.triangleIndex)};
    e = p->halfEdges[e].next;
  } while (e != first && count < QV_CLIP_MAX_VERTICES);

  // The clipper can't work in place, so two buffers swap roles after every plane; after the swap,
  // in holds the latest polygon.
  qvClipVertex* in = polyA;
  qvClipVertex* out = polyB;
  for (int32_t k = 0; k < 3 && count > 0; ++k) {
    // The first pass cuts along the edge from corner 2 to corner 0, which is edge 2: (0 + 2) % 3 =
    // 2.
    const qvVec from = triVertex(q, k - 1), to = triVertex(q, k);
    const qvVec side = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(to, from), n));
    // The side plane is pushed out by the combined skin, so points slightly beyond the triangle's
    // border survive.
    count = qvClipPolygonByPlane(out, in, count, side, qvVec_Dot3f(side, from) + radius(q),
                                 static_cast<uint32_t>((k + 2) % 3));
    qvClipVertex* t = in;
    in = out;
    out = t;
  }
  keepPoints(m, in, count, n, qvVec_W(q.view.face), radius(q));
  return QV_BUILD_DONE;
}

qvContactBuild qvPolytopeTriangleQuery_FaceContactPolytope(const qvPolytopeTriangleQuery* query, qvManifold* m,
                                                           const qvFeatureQuery* feature) {
  // Here the polytope's face is the reference and the triangle is the polygon being clipped. The
  // work is done in the polytope's frame, and the result is moved back at the end.
  const qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;
  m->pointCount = 0;
  const int32_t face = feature->indexB;
  const qvVec plane = p->planes[face];
  const qvVec faceNormal = qvVec_ClearW(plane);
  // The face normal points out of the polytope, towards the triangle, so it is negated to run from
  // the triangle outwards.
  const qvVec normal = dirToTriangle(q, qvVec_Neg(faceNormal));
  if (!qvTriangle_IsNormalAdmissible(&q.view, normal)) return QV_BUILD_FAILED;

  qvClipVertex polyA[QV_CLIP_MAX_VERTICES], polyB[QV_CLIP_MAX_VERTICES];
  int32_t count = 3;
  for (int32_t i = 0; i < 3; ++i)
    polyA[i] = {toPolytope(q, triVertex(q, i)), static_cast<uint32_t>(i),
                qvContactKey_Make(static_cast<uint8_t>(face), static_cast<uint8_t>(i), QV_FEATURE_FACE,
                                  QV_FEATURE_VERTEX, q.triangleIndex)};
  qvClipVertex* in = polyA;
  qvClipVertex* out = polyB;
  const int32_t first = p->faceStarts[face];
  int32_t e = first;
  // The step limit ends the walk even if the face's ring of half-edges doesn't lead back to its
  // start.
  for (int32_t steps = 0; steps < p->halfEdgeCount && count > 0; ++steps) {
    const int32_t next = p->halfEdges[e].next;
    const qvVec from = p->vertices[p->halfEdges[e].origin];
    const qvVec to = p->vertices[p->halfEdges[next].origin];
    const qvVec side = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(to, from), faceNormal));
    count = qvClipPolygonByPlane(out, in, count, side, qvVec_Dot3f(side, from) + radius(q),
                                 static_cast<uint32_t>(e & ~1));
    qvClipVertex* t = in;
    in = out;
    out = t;
    e = next;
    if (e == first) break;
  }
  keepPoints(m, in, count, faceNormal, qvVec_W(plane), radius(q));
  // Back into the triangle's frame, keys seen from the triangle.
  for (int32_t i = 0; i < m->pointCount; ++i) {
    m->points[i].position = toTriangle(q, m->points[i].position);
    m->points[i].key = qvContactKey_Swap(m->points[i].key);
  }
  // Has to come after keepPoints, which stored the face normal in the polytope's frame.
  m->normal = normal;
  return QV_BUILD_DONE;
}

void qvPolytopeTriangleQuery_Collide(qvPolytopeTriangleQuery* query, qvManifold* m, qvSeparationCache* cache) {
  // Tries the axis of the previous step first, and searches all of them only when that one can't
  // decide. The order is cheap to costly: triangle planes, polytope faces, edge pairs. The first
  // positive separation ends the search.
  qvPolytopeTriangleQuery& q = *query;
  const qvPolytope* p = q.polytope;

  // Cached axis, trusted while its separation moves by less than the slop.
  qvFeatureQuery cached;
  bool haveCached = false;
  // Cached indices are checked against the current shape before use. An unknown kind or an index
  // out of range falls through to the full search.
  if (cache->kind == QV_SEPARATION_FACE_A && cache->indexA < 4) {
    qvPolytopeTriangleQuery_TriangleFaceSeparation(&q, &cached, cache->indexA);
    haveCached = true;
  } else if (cache->kind == QV_SEPARATION_FACE_B && cache->indexB < p->faceCount) {
    qvPolytopeTriangleQuery_PolytopeFaceSeparation(&q, &cached, cache->indexB);
    haveCached = true;
  } else if (cache->kind == QV_SEPARATION_EDGES && cache->indexA < 3 && cache->indexB + 1 < p->halfEdgeCount &&
             qvPolytopeTriangleQuery_IsMinkowskiFace(&q, cache->indexA, cache->indexB)) {
    qvPolytopeTriangleQuery_EdgeSeparation(&q, &cached, cache->indexA, cache->indexB);
    haveCached = true;
  }
  if (haveCached) {
    const float sigma = qvVec_X(cached.separation);
    // Still apart on the cached axis. The cache stays as it is, so the same axis is tried first
    // again.
    if (sigma > 0.0f) return;
    // A reused axis doesn't refresh the stored separation, so small changes add up against the
    // last full search. From -0.30 to -0.20 is a change of 0.10 and the axis is kept; at -0.05 the
    // change of 0.25 exceeds the slop.
    if (std::fabs(sigma - cache->separation) < QV_LINEAR_SLOP) {
      qvContactBuild built = QV_BUILD_DONE;
      if (cached.kind == QV_SEPARATION_FACE_A)
        built = qvPolytopeTriangleQuery_FaceContactTriangle(&q, m, &cached);
      else if (cached.kind == QV_SEPARATION_FACE_B)
        built = qvPolytopeTriangleQuery_FaceContactPolytope(&q, m, &cached);
      else
        built = qvPolytopeTriangleQuery_EdgeContact(&q, m, &cached, cache);
      // FAILED ends this step without contact. DONE without points goes on to the full search.
      if (built == QV_BUILD_FAILED || m->pointCount > 0) return;
    }
  }

  // Full search: the triangle's planes, the polytope's faces, edge pairs.
  for (int32_t k = 0; k < 4; ++k) {
    qvFeatureQuery f;
    qvPolytopeTriangleQuery_TriangleFaceSeparation(&q, &f, k);
    const float sigma = qvVec_X(f.separation);
    if (sigma > 0.0f) {
      writeCache(cache, f);
      return;
    }
    // Plane 0 is taken unconditionally, and later planes must win by the margin. This favours the
    // triangle's face and stops the choice from flickering between nearly equal axes.
    if (k == 0 || sigma > qvVec_X(q.bestFace.separation) + QV_FEATURE_MARGIN) q.bestFace = f;
  }
  for (int32_t j = 0; j < p->faceCount; ++j) {
    qvFeatureQuery f;
    qvPolytopeTriangleQuery_PolytopeFaceSeparation(&q, &f, j);
    const float sigma = qvVec_X(f.separation);
    if (sigma > 0.0f) {
      writeCache(cache, f);
      return;
    }
    if (sigma > qvVec_X(q.bestFace.separation) + QV_FEATURE_MARGIN) q.bestFace = f;
  }
  if (!qvPolytopeTriangleQuery_QueryEdges(&q, cache)) return;

  // An edge pair has to beat the best face by the full slop, as a face can give several points and
  // an edge pair gives one. With the face at -0.50, an edge at -0.40 loses and one at -0.25 wins.
  if (q.bestEdge.kind == QV_SEPARATION_EDGES &&
      qvVec_X(q.bestEdge.separation) > qvVec_X(q.bestFace.separation) + QV_LINEAR_SLOP) {
    qvPolytopeTriangleQuery_EdgeContact(&q, m, &q.bestEdge, nullptr);
    writeCache(cache, q.bestEdge);
    return;
  }
  if (q.bestFace.kind == QV_SEPARATION_FACE_A)
    qvPolytopeTriangleQuery_FaceContactTriangle(&q, m, &q.bestFace);
  else
    qvPolytopeTriangleQuery_FaceContactPolytope(&q, m, &q.bestFace);
  // Stored even when the contact builder kept no point.
  writeCache(cache, q.bestFace);
}

void qvCollidePolytopeTriangle(qvManifold* manifold, qvSeparationCache* cache, const qvTriangle* triangle,
                               const qvPolytope* polytope, const qvTransform& polytopeInTriangle) {
  manifold->pointCount = 0;
  if (polytope->vertexCount <= 0 || polytope->faceCount <= 0) return;
  const qvVec* v = triangle->vertices;
  // One-sided: judged by the polytope's centroid.
  const qvVec centroid = qvTransform_Apply(polytopeInTriangle, qvShape_GetCentroid(polytope));
  // Left unnormalized, as the area test and the sign of the dot product below need no unit length.
  const qvVec n = qvVec_Cross(qvVec_Sub(v[1], v[0]), qvVec_Sub(v[2], v[1]));
  if (!hasArea(n)) return;
  if (qvVec_Dot3f(qvVec_Sub(centroid, v[0]), n) < 0.0f) return;

  qvPolytopeTriangleQuery q;
  q.frame = qvFrame_FromTransform(polytopeInTriangle);
  q.inverse = qvTransform_Invert(q.frame);
  qvTriangle_BuildClipPlanes(&q.view, triangle);
  q.polytope = polytope;
  q.radius = polytope->radius + QV_MESH_TRIANGLE_RADIUS;
  q.radiusSplat = qvVec_Splat(q.radius);
  q.triangleIndex = triangleIndexOf(triangle);
  // The best edge keeps this empty kind if no edge pair qualifies, and the final choice checks the
  // kind before using it.
  q.bestFace = {qvVec_Splat(-QV_FLT_MAX), -1, -1, QV_SEPARATION_EMPTY};
  q.bestEdge = q.bestFace;
  qvPolytopeTriangleQuery_Collide(&q, manifold, cache);
  // Every point, clipped or not, carries the triangle's index.
  stampTriangle(manifold, q.triangleIndex);
}
