// Swept traces through triangle collision: the AABB trees of a leaf, the
// partitions at their leaves (each tested once per trace through the
// thread's stamps), and the ray, capsule, edge, vertex and border tests.
// Triangles are one-sided: their front face is the side their normal
// (A - C) x (A - B) points to.
#include <cmath>

#include "collision/cm_local.h"
#include "core/math/math_vector.h"

namespace {

inline void sub3(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

inline void setWorldHit(TraceResult* result) {
  result->hitType = TRACE_HITTYPE_ENTITY;
  result->hitId = CM_ENTITYNUM_WORLD;
}

enum EdgeResult { EDGE_MISS, EDGE_HIT, EDGE_BEYOND_A, EDGE_BEYOND_OTHER };

// The sphere of centre c (radius r, grown by the contact epsilon) swept
// along the trace's delta against the edge from a to a - e. A contact past
// either end of the edge names that end's vertex instead of hitting.
EdgeResult sphereThroughEdge(const CmSweepState* work, const float* c, const float* a, const float* e, float r,
                             TraceResult* result) {
  const float* delta = work->delta;
  const float rr = r + CM_SURFACE_CLIP_EPSILON;
  const float ee = Vec3Dot(e, e);
  if (!(ee > 0.0f)) return EDGE_MISS;
  float m[3];
  sub3(c, a, m);
  const float me = Vec3Dot(m, e) / ee;
  const float de = Vec3Dot(delta, e) / ee;
  // Start offset and motion perpendicular to the edge line.
  const float mp[3] = {m[0] - me * e[0], m[1] - me * e[1], m[2] - me * e[2]};
  const float dp[3] = {delta[0] - de * e[0], delta[1] - de * e[1], delta[2] - de * e[2]};
  const float qa = Vec3Dot(dp, dp);
  if (!(qa > 0.0f)) return EDGE_MISS;
  const float qb = Vec3Dot(mp, dp);
  const float qc = Vec3Dot(mp, mp) - rr * rr;
  const float disc = qb * qb - qa * qc;
  if (disc < 0.0f) return EDGE_MISS;
  const float root = std::sqrt(disc);
  if ((-qb + root) / qa < 0.0f) return EDGE_MISS;  // leaves the cylinder before the sweep starts
  const float enter = (-qb - root) / qa;
  if (enter >= result->fraction) return EDGE_MISS;
  if (enter < 0.0f) {
    // The sweep starts inside the cylinder.
    if (me >= 0.0f) return EDGE_BEYOND_A;
    if (me <= -1.0f) return EDGE_BEYOND_OTHER;
    if (qb >= 0.0f) return EDGE_MISS;  // moving away from the edge
    const float lenSq = Vec3Dot(mp, mp);
    const float len = std::sqrt(lenSq);
    result->fraction = 0.0f;
    for (int i = 0; i < 3; ++i) result->normal[i] = mp[i] / len;
    if (lenSq < r * r) result->startSolid = 1;
  } else {
    const float t = me + enter * de;
    if (t >= 0.0f) return EDGE_BEYOND_A;
    if (t <= -1.0f) return EDGE_BEYOND_OTHER;
    result->fraction = enter;
    for (int i = 0; i < 3; ++i) result->normal[i] = (mp[i] + enter * dp[i]) / rr;
  }
  setWorldHit(result);
  return EDGE_HIT;
}

// The same sphere swept against a vertex.
void sphereThroughVertex(const CmSweepState* work, const float* c, const float* v, float r, uint8_t walkable,
                         TraceResult* result) {
  const float* delta = work->delta;
  const float rr = r + CM_SURFACE_CLIP_EPSILON;
  float m[3];
  sub3(c, v, m);
  const float qa = Vec3Dot(delta, delta);
  if (!(qa > 0.0f)) return;
  const float qb = Vec3Dot(m, delta);
  const float qc = Vec3Dot(m, m) - rr * rr;
  const float disc = qb * qb - qa * qc;
  if (disc < 0.0f) return;
  const float root = std::sqrt(disc);
  if ((-qb + root) / qa < 0.0f) return;
  const float enter = (-qb - root) / qa;
  if (enter >= result->fraction) return;
  if (enter < 0.0f) {
    if (qb >= 0.0f) return;
    const float lenSq = Vec3Dot(m, m);
    const float len = std::sqrt(lenSq);
    result->fraction = 0.0f;
    for (int i = 0; i < 3; ++i) result->normal[i] = m[i] / len;
    if (lenSq < r * r) result->startSolid = 1;
  } else {
    result->fraction = enter;
    for (int i = 0; i < 3; ++i) result->normal[i] = (m[i] + enter * delta[i]) / rr;
  }
  result->walkable = walkable;
  setWorldHit(result);
}

inline uint8_t edgeWalkableBit(const CollisionGeometry* g, uint32_t triangle, uint32_t edge) {
  const uint32_t bit = 3 * triangle + edge;
  return (g->triangleEdgeWalkable[bit >> 3] >> (bit & 7)) & 1;
}

// The sphere against the edges it passes outside of (in the order AB, AC,
// BC), then against the last vertex an edge test named.
void sphereThroughTriangleEdges(const CmSweepState* work, uint32_t triangle, const float* c, const float* A,
                                const float* B, const float* C, const bool outside[3], TraceResult* result) {
  float eAB[3], eAC[3], eBC[3];
  sub3(A, B, eAB);
  sub3(A, C, eAC);
  sub3(B, C, eBC);
  struct Edge {
    const float* a;
    const float* e;
    const float* other;
    uint32_t bit;  // the edge opposite vertex `bit`
  };
  const Edge edges[3] = {{A, eAB, B, 2}, {A, eAC, C, 1}, {B, eBC, C, 0}};
  const float* vertex = nullptr;
  uint8_t vertexWalkable = 1;
  for (int k = 0; k < 3; ++k) {
    if (!outside[k]) continue;
    const Edge& edge = edges[k];
    const uint8_t walk = edgeWalkableBit(work->geom, triangle, edge.bit);
    switch (sphereThroughEdge(work, c, edge.a, edge.e, work->radius, result)) {
      case EDGE_HIT:
        result->walkable = walk;
        return;
      case EDGE_BEYOND_A:
        vertex = edge.a;
        vertexWalkable &= walk;
        break;
      case EDGE_BEYOND_OTHER:
        vertex = edge.other;
        vertexWalkable &= walk;
        break;
      case EDGE_MISS:
        break;
    }
  }
  if (vertex) sphereThroughVertex(work, c, vertex, work->radius, vertexWalkable, result);
}

// Whether p, projected along the normal, lies inside triangle A B C
// (e1 = A - B, e2 = A - C, n = e2 x e1).
bool projectsInside(const float* p, const float* A, const float* e1, const float* e2, const float* n) {
  float pa[3], x[3];
  sub3(p, A, pa);
  const float nn = Vec3Dot(n, n);
  Vec3Cross(pa, e2, x);
  const float u = Vec3Dot(x, n) / nn;
  Vec3Cross(pa, e1, x);
  const float v = -Vec3Dot(x, n) / nn;
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

// One sphere of the capsule (centre c at the start of the sweep) against a
// triangle: its face, then the edges it passes outside of and their vertices.
// Always inlined: it is the body of the hottest test of the triangle trace,
// where a call with this many arguments costs the upright capsule about a
// tenth of its time in the triangles.
__attribute__((always_inline)) inline void traceSphereThroughTriangle(const CmSweepState* work, uint32_t triangle,
                                                                      const float* A, const float* B, const float* C,
                                                                      const float* c, const float* e1, const float* e2,
                                                                      const float* n, const float* nu, float nLen,
                                                                      float dn, TraceResult* result) {
  const float* delta = work->delta;
  const bool parallel = dn == 0.0f;
  const float r = work->radius;
  const float deepest[3] = {c[0] - r * nu[0], c[1] - r * nu[1], c[2] - r * nu[2]};
  float rel[3];
  sub3(deepest, A, rel);
  const float dist = Vec3Dot(rel, nu);

  float frac;
  bool startsOnPlane = false;
  float contact[3];
  if (dist >= 0.0f) {
    if (parallel) return;
    frac = -(dist - CM_SURFACE_CLIP_EPSILON) * nLen / dn;
    if (frac >= result->fraction) return;
    contact[0] = deepest[0];
    contact[1] = deepest[1];
    contact[2] = deepest[2];
  } else {
    sub3(c, A, rel);
    const float cd = Vec3Dot(rel, nu);
    if (cd * cd >= r * r) return;
    if (parallel) {
      if (projectsInside(c, A, e1, e2, n)) {
        result->startSolid = 1;
        result->walkable = 0;
        result->fraction = 0.0f;
        result->normal[0] = nu[0];
        result->normal[1] = nu[1];
        result->normal[2] = nu[2];
        setWorldHit(result);
        return;
      }
      const bool all[3] = {true, true, true};
      sphereThroughTriangleEdges(work, triangle, c, A, B, C, all, result);
      return;
    }
    frac = 0.0f;
    startsOnPlane = true;
    for (int i = 0; i < 3; ++i) contact[i] = c[i] - cd * nu[i];
  }

  float p[3], q[3];
  sub3(contact, A, p);
  Vec3Cross(delta, p, q);
  const float g1 = Vec3Dot(q, e1);
  const float g2 = Vec3Dot(q, e2);
  const bool outside[3] = {g1 < 0.0f, g2 > 0.0f, dn > g2 - g1};
  if (!outside[0] && !outside[1] && !outside[2]) {
    result->normal[0] = nu[0];
    result->normal[1] = nu[1];
    result->normal[2] = nu[2];
    result->walkable = 0;
    result->fraction = CM_Max(0.0f, frac);
    setWorldHit(result);
    if (startsOnPlane) result->startSolid = 1;
    return;
  }
  sphereThroughTriangleEdges(work, triangle, c, A, B, C, outside, result);
}

// The cylinder between the capsule's sphere centres c0 and c0 + s (radius
// r, grown by the contact epsilon) swept against the edge from q to q + f:
// a contact where both closest points lie within the segments. Contacts
// beyond either end belong to the spheres or to the edge's vertices.
void cylinderThroughEdge(const CmSweepState* work, const float* c0, const float* s, const float* q, const float* f,
                         TraceResult* result) {
  const float* delta = work->delta;
  const float r = work->radius;
  const float rr = r + CM_SURFACE_CLIP_EPSILON;
  float m[3];
  Vec3Cross(s, f, m);
  const float mLen = std::sqrt(Vec3Dot(m, m));
  // Parallel lines: the spheres and the vertices find every contact.
  if (!(mLen > 1e-6f * std::sqrt(Vec3Dot(s, s) * Vec3Dot(f, f)))) return;
  for (int i = 0; i < 3; ++i) m[i] /= mLen;
  float w[3];
  sub3(c0, q, w);
  float k0 = Vec3Dot(w, m);
  float k1 = Vec3Dot(delta, m);
  float side = 1.0f;
  if (k0 < 0.0f) {
    k0 = -k0;
    k1 = -k1;
    side = -1.0f;
  }
  if (!(k1 < 0.0f)) return;  // not closing in on the edge's line
  const float enter = k0 >= rr ? (k0 - rr) / -k1 : 0.0f;
  if (enter >= result->fraction) return;
  // Closest points of the two lines at the contact.
  float wt[3];
  for (int i = 0; i < 3; ++i) wt[i] = w[i] + enter * delta[i];
  const float ss = Vec3Dot(s, s), sf = Vec3Dot(s, f), ff = Vec3Dot(f, f);
  const float ws = Vec3Dot(wt, s), wf = Vec3Dot(wt, f);
  const float den = ss * ff - sf * sf;
  if (!(den > 0.0f)) return;
  const float u = (sf * wf - ff * ws) / den;
  const float v = (ss * wf - sf * ws) / den;
  if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return;
  result->fraction = enter;
  for (int i = 0; i < 3; ++i) result->normal[i] = side * m[i];
  result->walkable = 0;
  if (k0 < r) result->startSolid = 1;
  setWorldHit(result);
}

// A triangle's vertex v against the same cylinder: the vertex moves by
// -delta relative to the capsule.
void cylinderThroughVertex(const CmSweepState* work, const float* c0, const float* s, const float* v,
                           TraceResult* result) {
  const float* delta = work->delta;
  const float r = work->radius;
  const float rr = r + CM_SURFACE_CLIP_EPSILON;
  const float ss = Vec3Dot(s, s);
  if (!(ss > 0.0f)) return;
  float m[3];
  sub3(v, c0, m);
  const float ms = Vec3Dot(m, s) / ss;
  const float ds = -Vec3Dot(delta, s) / ss;
  const float mp[3] = {m[0] - ms * s[0], m[1] - ms * s[1], m[2] - ms * s[2]};
  const float dp[3] = {-delta[0] - ds * s[0], -delta[1] - ds * s[1], -delta[2] - ds * s[2]};
  const float qa = Vec3Dot(dp, dp);
  if (!(qa > 0.0f)) return;
  const float qb = Vec3Dot(mp, dp);
  if (qb >= 0.0f) return;  // the vertex moves away from the axis
  const float qc = Vec3Dot(mp, mp) - rr * rr;
  const float disc = qb * qb - qa * qc;
  if (disc < 0.0f) return;
  float enter = (-qb - std::sqrt(disc)) / qa;
  if (enter < 0.0f) enter = 0.0f;
  if (enter >= result->fraction) return;
  const float t = ms + enter * ds;
  if (t < 0.0f || t > 1.0f) return;
  float x[3];
  for (int i = 0; i < 3; ++i) x[i] = mp[i] + enter * dp[i];
  float len = std::sqrt(Vec3Dot(x, x));
  if (!(len > 0.0f)) len = 1.0f;
  result->fraction = enter;
  for (int i = 0; i < 3; ++i) result->normal[i] = -x[i] / len;
  result->walkable = 0;
  if (Vec3Dot(mp, mp) < r * r) result->startSolid = 1;
  setWorldHit(result);
}

// A triangle's edges, normal (raw and unit), its length and the sweep's
// speed along it; false when the sweep moves away from the face (or along
// it, unless parallel triangles are asked for).
struct TriangleFace {
  float e1[3], e2[3], n[3], nu[3];
  float nLen, dn;
};
__attribute__((always_inline)) inline bool faceOf(const CmSweepState* work, const float* A, const float* B,
                                                   const float* C, const TraceResult* result, TriangleFace* f) {
  sub3(A, B, f->e1);
  sub3(A, C, f->e2);
  Vec3Cross(f->e2, f->e1, f->n);
  f->dn = Vec3Dot(work->delta, f->n);
  if (f->dn > 0.0f || (f->dn == 0.0f && !result->optParallelTriangles)) return false;
  f->nLen = std::sqrt(Vec3Dot(f->n, f->n));
  if (!(f->nLen > 0.0f)) f->nLen = 1.0f;
  for (int i = 0; i < 3; ++i) f->nu[i] = f->n[i] / f->nLen;
  return true;
}

// Turned into a model's frame: the borders of the model stand upright in
// its frame and cannot hold the capsule, so the whole capsule meets the
// triangle: both spheres, then its cylinder against the edges and the
// vertices.
__attribute__((noinline)) void traceTurnedCapsuleThroughTriangle(const CmSweepState* work, uint32_t triangle,
                                                                 const float* A, const float* B, const float* C,
                                                                 TraceResult* result) {
  TriangleFace f;
  if (!faceOf(work, A, B, C, result, &f)) return;
  const float* start = work->extents.start;
  const float* hs = work->halfSegment;
  const float c0[3] = {start[0] - hs[0], start[1] - hs[1], start[2] - hs[2]};
  const float c1[3] = {start[0] + hs[0], start[1] + hs[1], start[2] + hs[2]};
  traceSphereThroughTriangle(work, triangle, A, B, C, c0, f.e1, f.e2, f.n, f.nu, f.nLen, f.dn, result);
  traceSphereThroughTriangle(work, triangle, A, B, C, c1, f.e1, f.e2, f.n, f.nu, f.nLen, f.dn, result);
  const float seg[3] = {2.0f * hs[0], 2.0f * hs[1], 2.0f * hs[2]};
  const float* v[3] = {A, B, C};
  for (int k = 0; k < 3; ++k) {
    const float* p = v[k];
    const float* o = v[(k + 1) % 3];
    const float edge[3] = {o[0] - p[0], o[1] - p[1], o[2] - p[2]};
    cylinderThroughEdge(work, c0, seg, p, edge, result);
    cylinderThroughVertex(work, c0, seg, p, result);
  }
}

void traceCapsuleThroughTriangle(const CmSweepState* work, uint32_t triangle, const float* A, const float* B,
                                 const float* C, TraceResult* result) {
  TriangleFace f;
  if (!faceOf(work, A, B, C, result, &f)) return;
  // Upright: the sphere nearer the face stands for the capsule (borders
  // keep its cylinder from slipping past terrain edges).
  const float* start = work->extents.start;
  const float h = f.nu[2] < 0.0f ? -work->halfSegment[2] : work->halfSegment[2];
  const float c[3] = {start[0], start[1], start[2] - h};
  traceSphereThroughTriangle(work, triangle, A, B, C, c, f.e1, f.e2, f.n, f.nu, f.nLen, f.dn, result);
}

void tracePointThroughTriangle(const CmSweepState* work, const float* A, const float* B, const float* C,
                               TraceResult* result) {
  float e1[3], e2[3], n[3];
  sub3(A, B, e1);
  sub3(A, C, e2);
  Vec3Cross(e2, e1, n);
  const float* delta = work->delta;
  const float dn = Vec3Dot(delta, n);
  if (dn >= 0.0f) return;
  float p[3];
  sub3(A, work->extents.start, p);
  const float pn = Vec3Dot(p, n);
  if (pn > 0.0f || dn * result->fraction >= pn) return;
  float q[3];
  Vec3Cross(delta, p, q);
  if (Vec3Dot(q, e2) < 0.0f || Vec3Dot(q, e1) > 0.0f || Vec3Dot(q, e1) - Vec3Dot(q, e2) < dn) return;
  const float len = std::sqrt(Vec3Dot(n, n));
  result->fraction = pn / dn;
  for (int i = 0; i < 3; ++i) result->normal[i] = n[i] / len;
  result->walkable = 0;
  setWorldHit(result);
}

// ---- borders -------------------------------------------------------------------

// Height of a border's top edge at position s along it.
inline float borderTop(const CmBorderStrip& b, float s) { return b.zBase + b.zSlope * s; }

// The horizontal point at position s along a border.
inline void borderPoint(const CmBorderStrip& b, float s, float* out) {
  const float u = b.start + s;
  out[0] = b.normal[0] * b.dist - b.normal[1] * u;
  out[1] = b.normal[1] * b.dist + b.normal[0] * u;
}

// Whether the capsule's cylinder overlaps the heights of the border's top
// edge over the chord that its grown circle cuts from the border line.
bool capsuleStartsOnBorder(const CmBorderStrip& b, float s, float dist, float startZ, float h, float rr) {
  const float halfChord = std::sqrt(CM_Max(0.0f, rr * rr - dist * dist));
  const float za = borderTop(b, CM_Min(b.length, s + halfChord));
  const float zb = borderTop(b, CM_Max(0.0f, s - halfChord));
  return std::fabs(zb - za) * 0.5f + h > std::fabs((za + zb) * 0.5f - startZ);
}

// A sphere against a border's top edge, then against the edge's end.
void traceBorderEnd(const CmSweepState* work, const CmBorderStrip& b, const float* centre, TraceResult* result) {
  float v0[3], v1[3];
  borderPoint(b, 0.0f, v0);
  v0[2] = borderTop(b, 0.0f);
  borderPoint(b, b.length, v1);
  v1[2] = borderTop(b, b.length);
  float e[3];
  sub3(v1, v0, e);
  switch (sphereThroughEdge(work, centre, v1, e, work->radius, result)) {
    case EDGE_HIT:
      result->walkable = 0;
      break;
    case EDGE_BEYOND_A:
      sphereThroughVertex(work, centre, v1, work->radius, 0, result);
      break;
    case EDGE_BEYOND_OTHER:
      sphereThroughVertex(work, centre, v0, work->radius, 0, result);
      break;
    case EDGE_MISS:
      break;
  }
}

void traceCapsuleThroughBorder(const CmSweepState* work, const CmBorderStrip& b, TraceResult* result) {
  const float* start = work->extents.start;
  const float* delta = work->delta;
  const float r = work->radius;
  const float rr = r + CM_SURFACE_CLIP_EPSILON;
  const float h = work->halfSegment[2];
  const float dn = delta[0] * b.normal[0] + delta[1] * b.normal[1];
  if (dn >= 0.0f) return;
  const float startDist = start[0] * b.normal[0] + start[1] * b.normal[1] - b.dist;
  float frac = (rr - startDist) / dn;
  if (frac >= result->fraction || -rr > frac * work->deltaLen2D) return;

  const float along[2] = {-b.normal[1], b.normal[0]};
  float s = (start[0] + frac * delta[0]) * along[0] + (start[1] + frac * delta[1]) * along[1] - b.start;
  if (s < 0.0f || s > b.length) {
    // Beyond an end: the grown circle against that end's vertical edge.
    const float sEnd = s < 0.0f ? 0.0f : b.length;
    float endPoint[2];
    borderPoint(b, sEnd, endPoint);
    const float m[2] = {start[0] - endPoint[0], start[1] - endPoint[1]};
    const float mm = m[0] * m[0] + m[1] * m[1];
    const float qb = m[0] * delta[0] + m[1] * delta[1];
    const float qc = mm - rr * rr;
    if (qc < 0.0f) {
      if (std::fabs(borderTop(b, sEnd) - start[2]) > h) return;
      const float len = std::sqrt(mm);
      result->fraction = 0.0f;
      if (len > 0.0f) {
        result->normal[0] = m[0] / len;
        result->normal[1] = m[1] / len;
      } else {
        result->normal[0] = b.normal[0];
        result->normal[1] = b.normal[1];
      }
      result->normal[2] = 0.0f;
      result->walkable = 0;
      if (mm < r * r) result->startSolid = 1;
      setWorldHit(result);
      return;
    }
    if (qb >= 0.0f) return;
    const float disc = qb * qb - work->deltaLen2DSq * qc;
    if (disc < 0.0f) return;
    const float enter = (-qb - std::sqrt(disc)) / work->deltaLen2DSq;
    if (enter >= result->fraction) return;
    frac = enter;
    s = sEnd;
  } else if (frac < 0.0f) {
    frac = 0.0f;
    s = start[0] * along[0] + start[1] * along[1] - b.start;
    if (capsuleStartsOnBorder(b, s, startDist, start[2], h, rr)) {
      result->fraction = 0.0f;
      result->walkable = 0;
      result->normal[0] = b.normal[0];
      result->normal[1] = b.normal[1];
      result->normal[2] = 0.0f;
      setWorldHit(result);
      return;
    }
  }

  const float z = start[2] + frac * delta[2];
  const float dz = borderTop(b, s) - z;
  if (dz > h) {
    if (dz >= h + r) return;
    const float top[3] = {start[0], start[1], start[2] + h};
    traceBorderEnd(work, b, top, result);
  } else if (dz < -h) {
    if (dz <= -h - r) return;
    const float bottom[3] = {start[0], start[1], start[2] - h};
    traceBorderEnd(work, b, bottom, result);
  } else {
    result->fraction = frac;
    result->normal[0] = b.normal[0];
    result->normal[1] = b.normal[1];
    result->normal[2] = 0.0f;
    result->walkable = 0;
    setWorldHit(result);
  }
}

// ---- partitions and trees --------------------------------------------------------

struct Range {
  uint32_t first;
  uint32_t count;
};
thread_local Range t_pendingRanges[CM_AABB_STACK_SIZE];

inline bool outsideBox(const float* A, const float* B, const float* C, const float* lo, const float* hi) {
  for (int i = 0; i < 3; ++i) {
    if (A[i] > hi[i] && B[i] > hi[i] && C[i] > hi[i]) return true;
    if (A[i] < lo[i] && B[i] < lo[i] && C[i] < lo[i]) return true;
  }
  return false;
}

enum class Shape { POINT, UPRIGHT, TURNED };

// The triangles of a partition that the sweep's box meets, against one
// shape (chosen once per partition: the tests are the hottest loop).
template <Shape S>
void traceTriangles(const CmSweepState* work, const CmTrianglePartition& part, const float* lo, const float* hi,
                    TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const float(*verts)[3] = g->vertices;
  const size_t bank = size_t(part.vertexBank) * PARTITION_VERTEX_BANK_SIZE;
  const uint16_t* idx = g->triangleIndices + 3 * size_t(part.firstTriangle);
  for (uint32_t t = 0; t < part.triangleCount; ++t, idx += 3) {
    const float* A = verts[bank + idx[0]];
    const float* B = verts[bank + idx[1]];
    const float* C = verts[bank + idx[2]];
    if (outsideBox(A, B, C, lo, hi)) continue;
    if constexpr (S == Shape::POINT)
      tracePointThroughTriangle(work, A, B, C, result);
    else if constexpr (S == Shape::UPRIGHT)
      traceCapsuleThroughTriangle(work, part.firstTriangle + t, A, B, C, result);
    else
      traceTurnedCapsuleThroughTriangle(work, part.firstTriangle + t, A, B, C, result);
  }
}

void traceThroughPartition(const CmSweepState* work, uint32_t partitionIndex, TraceResult* result) {
  if (CM_PartitionAlreadyTested(work, partitionIndex)) return;
  const CmTrianglePartition& part = work->geom->partitions[partitionIndex];
  // Every contact lies within the grown capsule of some point of the sweep:
  // triangles wholly outside the sweep's box (with a unit to spare for
  // rounding) cannot be hit, and most of a partition's triangles are.
  float lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const float reach = work->extents.halfDeltaAbs[i] + work->capsuleBoxHalf[i] + CM_SURFACE_CLIP_EPSILON + 1.0f;
    lo[i] = work->extents.midPoint[i] - reach;
    hi[i] = work->extents.midPoint[i] + reach;
  }
  if (work->isPoint) {
    traceTriangles<Shape::POINT>(work, part, lo, hi, result);
    return;
  }
  // A capsule turned into a model's frame has a half segment off the z axis.
  if (work->halfSegment[0] == 0.0f && work->halfSegment[1] == 0.0f)
    traceTriangles<Shape::UPRIGHT>(work, part, lo, hi, result);
  else
    traceTriangles<Shape::TURNED>(work, part, lo, hi, result);
  if ((work->delta[0] == 0.0f && work->delta[1] == 0.0f) || work->halfSegment[2] == 0.0f) return;
  for (uint32_t k = 0; k < part.borderCount; ++k) traceCapsuleThroughBorder(work, part.borders[k], result);
}

}  // namespace

void CM_TraceThroughAabbTree(const CmSweepState* work, const CmTriangleTreeNode* root, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const CmMaterial& material = g->materials[root->materialIndex];
  if (!(material.contents & work->contents)) return;
  const float oldFraction = result->fraction;

  // Depth first, the children of a node after the rest of its range; the
  // map check bounds how many ranges can wait. The stack is the thread's
  // (the walk never runs inside itself): a frame that large on the call
  // stack costs more than the walk of a small tree.
  Range* pending = t_pendingRanges;
  int32_t top = 0;
  pending[top++] = {uint32_t(root - g->aabbTrees), 1};
  const TraceExtents& e = work->extents;
  while (top > 0) {
    const Range range = pending[--top];
    for (uint32_t n = range.first; n < range.first + range.count; ++n) {
      const CmTriangleTreeNode& node = g->aabbTrees[n];
      float c[3], grown[3];
      bool apart = false;
      for (int i = 0; i < 3; ++i) {
        c[i] = e.midPoint[i] - node.midPoint[i];
        // Grown by the shape's whole reach: the capsule of a low box, or one
        // turned into a model's frame, reaches past the box.
        grown[i] = node.halfSize[i] + work->splitReach[i];
        if (std::fabs(c[i]) > grown[i] + e.halfDeltaAbs[i]) {
          apart = true;
          break;
        }
      }
      if (apart || (!work->tightBox && CM_CrossAxesSeparate(c, e.halfDelta, grown))) continue;
      if (node.childCount)
        pending[top++] = {uint32_t(node.firstChildOrPartition), node.childCount};
      else
        traceThroughPartition(work, uint32_t(node.firstChildOrPartition), result);
    }
  }
  if (result->fraction < oldFraction) {
    result->contents = material.contents;
    result->surfaceFlags = material.surfaceFlags;
  }
}
