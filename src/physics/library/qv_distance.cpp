// Distance query between convex point sets (simplex iteration over the
// Minkowski difference B - A).
//
// Reciprocals are the estimate refined as r (2 - x r); the normal's
// reciprocal square root as y + y (0.5 - 0.5 x y^2).
#include "physics/library/qv_distance.h"

#include "physics/library/qv_capsule.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_sphere.h"
#include "physics/library/qv_triangle.h"

namespace {

// A weight divisor at or below QV_TINY marks the simplex as degenerate: its
// reciprocal would overflow and poison the closest point.
bool degenerateSum(float sum) { return sum <= QV_TINY; }

// Works on all lanes and takes the first. Callers rule out divisors at or below QV_TINY
// beforehand.
float recip(float x) { return qvVec_X(qvVec_RcpNewton(qvVec_Splat(x))); }

// Keeps the survivors (vertex numbers in ascending order) with their
// weights. A survivor already in a slot below the new count stays there; the
// vacated slots below the count take the others in ascending order.
void reduce(qvSimplex* s, const int32_t* survivors, const float* weights, int32_t k) {
  // Slots are overwritten while later survivors are still to be read, so the vertices are copied
  // first.
  qvSimplexVertex old[4];
  for (uint32_t i = 0; i < s->count; ++i) old[i] = s->v[i];
  bool occupied[4] = {false, false, false, false};
  bool placed[4] = {false, false, false, false};
  // First pass: survivors whose slot remains in range only receive their new weight. With
  // survivors {1, 3} and k = 2, vertex 1 stays in slot 1.
  for (int32_t i = 0; i < k; ++i)
    if (survivors[i] < k) {
      s->v[survivors[i]] = old[survivors[i]];
      s->v[survivors[i]].weight = qvVec_Splat(weights[i]);
      occupied[survivors[i]] = placed[i] = true;
    }
  int32_t slot = 0;
  // Second pass: the rest fill the gaps, so vertex 3 of that example moves to slot 0. There are k
  // survivors for k slots, so the search for a free one always ends in range. Weights travel with
  // their vertices, not with the slot order.
  for (int32_t i = 0; i < k; ++i) {
    if (placed[i]) continue;
    while (occupied[slot]) ++slot;
    s->v[slot] = old[survivors[i]];
    s->v[slot].weight = qvVec_Splat(weights[i]);
    occupied[slot] = true;
  }
  s->count = static_cast<uint32_t>(k);
}

// The closest point is the vertex itself, so the next search direction is simply its negation,
// which points at the origin.
void keepVertex(qvSimplex* s, int32_t i, qvVec* direction) {
  const float one = 1.0f;
  reduce(s, &i, &one, 1);
  *direction = qvVec_Neg(s->v[0].w);
}

// Segment region of vertices i < j: weights d_1, d_2 over their sum.
bool keepEdge(qvSimplex* s, int32_t i, int32_t j, float d1, float d2, qvVec* direction) {
  // d1 weights vertex i and d2 vertex j; their sum is the squared edge length. For wi = (-1, 1, 0)
  // and wj = (3, 1, 0), d1 = 12 and d2 = 4 give weights 0.75 and 0.25, hence the closest point (0,
  // 1, 0).
  const float sum = d1 + d2;
  if (degenerateSum(sum)) return false;
  const float inv = recip(sum);
  // Read before reduce, which may move other vertices into slots i and j. The double cross product
  // below is perpendicular to the edge and points towards the origin: (0, -32, 0) for the example
  // above. Its length carries no meaning.
  const qvVec wi = s->v[i].w, wj = s->v[j].w;
  const qvVec e = qvVec_Sub(wj, wi);
  const int32_t survivors[2] = {i, j};
  const float weights[2] = {d1 * inv, d2 * inv};
  reduce(s, survivors, weights, 2);
  *direction = qvVec_Cross(qvVec_Cross(qvVec_Add(wi, wj), e), e);
  return true;
}

// Face coordinates of the triangle (i, j, k) and its normal e_ij x e_ik.
struct FaceCoords {
  // Each value is positive when the origin's projection lies on the inner side of the edge
  // opposite that vertex, and zero or negative on or beyond that edge.
  float f[3];  // for i, j, k
  qvVec n;
};

// The three cross products add up to n, so the coordinates add up to n . n and become weights when
// divided by their sum. For (-1, -1, 1), (3, -1, 1), (-1, 3, 1) they are 128, 64 and 64, giving
// weights 0.5, 0.25 and 0.25 and the closest point (0, 0, 1).
FaceCoords faceCoords(qvVec wi, qvVec wj, qvVec wk) {
  FaceCoords c;
  c.n = qvVec_Cross(qvVec_Sub(wj, wi), qvVec_Sub(wk, wi));
  c.f[0] = qvVec_Dot3f(qvVec_Cross(wj, wk), c.n);
  c.f[1] = qvVec_Dot3f(qvVec_Cross(wk, wi), c.n);
  c.f[2] = qvVec_Dot3f(qvVec_Cross(wi, wj), c.n);
  return c;
}

bool keepFace(qvSimplex* s, int32_t i, int32_t j, int32_t k, const FaceCoords& c, qvVec* direction) {
  const float sum = c.f[0] + c.f[1] + c.f[2];
  // The sum is the squared normal length, which vanishes for collinear vertices; the solve then
  // fails and leaves the simplex untouched.
  if (sum <= 0.0f || degenerateSum(sum)) return false;
  const float inv = recip(sum);
  // Three times the centroid, taken before reduce rearranges the slots. Only the sign of its
  // product with n matters: it selects the side of the face on which the origin lies.
  const qvVec centre = qvVec_Add(qvVec_Add(s->v[i].w, s->v[j].w), s->v[k].w);
  const int32_t survivors[3] = {i, j, k};
  const float weights[3] = {c.f[0] * inv, c.f[1] * inv, c.f[2] * inv};
  reduce(s, survivors, weights, 3);
  *direction = qvVec_Dot3f(centre, c.n) < 0.0f ? c.n : qvVec_Neg(c.n);
  return true;
}

// Segment quantities of vertices i, j: d_1 = wj . e, d_2 = -wi . e.
struct EdgeCoords {
  // d1 at or below zero puts the origin's projection at or beyond j, d2 at or below zero puts it
  // at or before i. Both are positive only when it falls strictly between the two.
  float d1;
  float d2;
};

EdgeCoords edgeCoords(qvVec wi, qvVec wj) {
  const qvVec e = qvVec_Sub(wj, wi);
  return {qvVec_Dot3f(wj, e), -qvVec_Dot3f(wi, e)};
}

float det3(qvVec a, qvVec b, qvVec c) { return qvVec_Dot3f(qvVec_Cross(a, b), c); }

// A size that needs no square root: squared length for an edge, squared double area for a
// triangle, signed sixfold volume for a tetrahedron. A single vertex has no size and yields 0.
float simplexMetric(const qvSimplexVertex* v, uint32_t count) {
  switch (count) {
    case 2:
      return qvVec_LengthSq3f(qvVec_Sub(v[1].w, v[0].w));
    case 3:
      return qvVec_LengthSq3f(qvVec_Cross(qvVec_Sub(v[1].w, v[0].w), qvVec_Sub(v[2].w, v[0].w)));
    case 4:
      return qvVec_Dot3f(qvVec_Cross(qvVec_Sub(v[1].w, v[0].w), qvVec_Sub(v[2].w, v[0].w)), qvVec_Sub(v[3].w, v[0].w));
    default:
      return 0.0f;
  }
}

// The two rotations in the axis layout (R v = sum v_i row_i) and their
// transposes (R^T d likewise from the transposed rows).
struct Supports {
  const qvDistanceInput* in;
  qvMat33 ra;
  qvMat33 rb;
  // With these, a search direction is rotated once into each shape's own space, instead of every
  // vertex being rotated into the world.
  qvMat33 raT;
  qvMat33 rbT;

  // A's support against -d and B's support along d.
  void make(qvSimplexVertex* v, qvVec d, uint32_t indexA, uint32_t indexB, bool search) const {
    // The two searches run in opposite directions because w is B minus A: the pair found is the
    // one whose difference reaches farthest along d. Without a search the caller's indices are
    // used as given.
    if (search) {
      indexA = static_cast<uint32_t>(qvDistanceProxy_GetSupport(&in->proxyA, qvMat33_MulTransposeVec(raT, qvVec_Neg(d))));
      indexB = static_cast<uint32_t>(qvDistanceProxy_GetSupport(&in->proxyB, qvMat33_MulTransposeVec(rbT, d)));
    }
    v->indexA = indexA;
    v->indexB = indexB;
    v->wA = qvVec_ClearW(qvVec_Add(qvMat33_MulTransposeVec(ra, in->proxyA.vertices[indexA]), in->transformA.p));
    v->wB = qvVec_ClearW(qvVec_Add(qvMat33_MulTransposeVec(rb, in->proxyB.vertices[indexB]), in->transformB.p));
    v->w = qvVec_Sub(v->wB, v->wA);
    // Correct as it stands only for a lone vertex; a larger simplex must go through a solve before
    // its points are blended.
    v->weight = qvVec_Splat(1.0f);
  }
};

// Reads the cache into s; false when it is empty, refers to vertices the
// proxies do not have, or its size changed too much to be trusted.
bool readCache(qvSimplex* s, const qvDistanceInput& in, const Supports& sup) {
  uint32_t count = 0;
  while (count < 4 && in.cache.indexA[count] != QV_CACHE_UNUSED) ++count;
  if (count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The shapes may have changed since the cache was filled, so the numbers are checked before
    // any vertex is read. A rejection may leave s partly written; startFresh then sets the first
    // vertex and the count again.
    if (in.cache.indexA[i] >= in.proxyA.count || in.cache.indexB[i] >= in.proxyB.count) return false;
    sup.make(&s->v[i], qvVec_Zero(), in.cache.indexA[i], in.cache.indexB[i], false);
  }
  s->count = count;
  if (count >= 2) {
    const float old = in.cache.metric;
    const float now = simplexMetric(s->v, count);
    // A cached size of 8 accepts present sizes from 2 to 32. A simplex that has collapsed below
    // QV_EPSILON is refused whatever its old size was.
    if (old * 0.25f > now || now > old * 4.0f || now < QV_EPSILON) return false;
  }
  return true;
}

void startFresh(qvSimplex* s, const Supports& sup) {
  // Any vertex pair will do as a start, since the iteration walks from there towards the origin.
  sup.make(&s->v[0], qvVec_Zero(), 0, 0, false);
  s->count = 1;
}

qvVec closestPoint(const qvSimplex& s) {
  if (s.count == 1) return s.v[0].w;
  qvVec p = qvVec_Mul(s.v[0].weight, s.v[0].w);
  for (uint32_t i = 1; i < s.count; ++i) p = qvVec_Add(p, qvVec_Mul(s.v[i].weight, s.v[i].w));
  return p;
}

}  // namespace

// ---- proxies ----------------------------------------------------------------

void qvDistanceProxy_Set(qvDistanceProxy* proxy, const qvShape* shape) {
  // The proxy borrows the shape's own vertex storage, so the shape must outlive it and stay in
  // place. A sphere's centre serves as an array of one. Types not listed leave vertices and count
  // as the caller had them.
  switch (shape->type) {
    case QV_SHAPE_SPHERE:
      proxy->vertices = &static_cast<const qvSphere*>(shape)->center;
      proxy->count = 1;
      break;
    case QV_SHAPE_CAPSULE:
      proxy->vertices = static_cast<const qvCapsule*>(shape)->ends;
      proxy->count = 2;
      break;
    case QV_SHAPE_TRIANGLE:
      proxy->vertices = static_cast<const qvTriangle*>(shape)->vertices;
      proxy->count = 3;
      break;
    case QV_SHAPE_POLYTOPE: {
      const auto* p = static_cast<const qvPolytope*>(shape);
      proxy->vertices = p->vertices;
      proxy->count = p->vertexCount;
      break;
    }
    default:
      break;
  }
  // The vertices describe only the core of a rounded shape; qvDistance applies the radius at the
  // end, and only on request.
  proxy->radius = qvVec_Splat(shape->radius);
}

int32_t qvDistanceProxy_GetSupport(const qvDistanceProxy* proxy, qvVec direction) {
  return qvSupportIndex(proxy->vertices, proxy->count, direction);
}

// ---- solvers ----------------------------------------------------------------

bool qvSimplex_Solve2(qvSimplex* s, qvVec* direction) {
  const qvVec w1 = s->v[0].w, w2 = s->v[1].w;
  const qvVec e12 = qvVec_Sub(w2, w1);
  const float d12_2 = -qvVec_Dot3f(w1, e12);
  // The origin lies at or before the first vertex. For a segment from (1, 0, 0) to (3, 0, 0),
  // d12_2 is -2, so vertex 0 survives and the direction is (-1, 0, 0).
  if (d12_2 <= 0.0f) {
    keepVertex(s, 0, direction);
    return true;
  }
  const float d12_1 = qvVec_Dot3f(w2, e12);
  if (d12_1 <= 0.0f) {
    keepVertex(s, 1, direction);
    return true;
  }
  const float sum = d12_1 + d12_2;
  if (sum <= 0.0f) return false;
  // A tiny sum gives zero weights here, where keepEdge reports a failure; either way no infinite
  // reciprocal reaches the closest point.
  const float inv = (sum < 0.0f ? -sum : sum) <= QV_TINY ? 0.0f : recip(sum);
  s->v[0].weight = qvVec_Splat(d12_1 * inv);
  s->v[1].weight = qvVec_Splat(d12_2 * inv);
  s->count = 2;
  *direction = qvVec_Cross(qvVec_Cross(qvVec_Add(w1, w2), e12), e12);
  return true;
}

bool qvSimplex_Solve3(qvSimplex* s, qvVec* direction) {
  const qvVec w1 = s->v[0].w, w2 = s->v[1].w, w3 = s->v[2].w;
  const EdgeCoords e12 = edgeCoords(w1, w2), e13 = edgeCoords(w1, w3), e23 = edgeCoords(w2, w3);
  const FaceCoords f = faceCoords(w1, w2, w3);

  // Regions are tested from vertices to edges to the face. A vertex wins when the origin projects
  // at or before it on both edges that meet there.
  if (e12.d2 <= 0.0f && e13.d2 <= 0.0f) return keepVertex(s, 0, direction), true;
  if (e12.d1 <= 0.0f && e23.d2 <= 0.0f) return keepVertex(s, 1, direction), true;
  if (e13.d1 <= 0.0f && e23.d1 <= 0.0f) return keepVertex(s, 2, direction), true;

  // The origin projects inside the edge, and the face coordinate of the third vertex says it lies
  // on or outside that edge. The index of f is thus the vertex left out.
  if (e12.d1 > 0.0f && e12.d2 > 0.0f && f.f[2] <= 0.0f) return keepEdge(s, 0, 1, e12.d1, e12.d2, direction);
  if (e13.d1 > 0.0f && e13.d2 > 0.0f && f.f[1] <= 0.0f) return keepEdge(s, 0, 2, e13.d1, e13.d2, direction);
  if (e23.d1 > 0.0f && e23.d2 > 0.0f && f.f[0] <= 0.0f) return keepEdge(s, 1, 2, e23.d1, e23.d2, direction);

  // No vertex or edge claimed the origin, so it lies above or below the interior of the face.
  return keepFace(s, 0, 1, 2, f, direction);
}

bool qvSimplex_Solve4(qvSimplex* s, qvVec* direction) {
  {
    const qvVec w1 = s->v[0].w, w2 = s->v[1].w, w3 = s->v[2].w, w4 = s->v[3].w;
    // The sign tests further down need one fixed orientation. For the origin and the unit points
    // on x, y and z this product is -1, so the second and third vertices trade places. Whole
    // vertices are swapped, which keeps indices, points and weights together.
    if (qvVec_Dot3f(qvVec_Cross(qvVec_Sub(w2, w1), qvVec_Sub(w3, w1)), qvVec_Sub(w1, w4)) < 0.0f) {
      const qvSimplexVertex t = s->v[1];
      s->v[1] = s->v[2];
      s->v[2] = t;
    }
  }
  // Read again, because the swap may have changed the second and third vertices.
  const qvVec w1 = s->v[0].w, w2 = s->v[1].w, w3 = s->v[2].w, w4 = s->v[3].w;
  const EdgeCoords e12 = edgeCoords(w1, w2), e13 = edgeCoords(w1, w3), e14 = edgeCoords(w1, w4);
  const EdgeCoords e23 = edgeCoords(w2, w3), e24 = edgeCoords(w2, w4), e34 = edgeCoords(w3, w4);
  const FaceCoords f123 = faceCoords(w1, w2, w3), f124 = faceCoords(w1, w2, w4);
  const FaceCoords f134 = faceCoords(w1, w3, w4), f234 = faceCoords(w2, w3, w4);
  // Barycentric coordinates of the origin times six times the volume; the
  // orientation fixed above makes their sum positive.
  const float v1 = -det3(w2, w3, w4);
  const float v2 = det3(w1, w3, w4);
  const float v3 = -det3(w1, w2, w4);
  const float v4 = det3(w1, w2, w3);

  // In a tetrahedron three edges meet at each vertex, and all three must place the origin at or
  // before it.
  if (e12.d2 <= 0.0f && e13.d2 <= 0.0f && e14.d2 <= 0.0f) return keepVertex(s, 0, direction), true;
  if (e12.d1 <= 0.0f && e23.d2 <= 0.0f && e24.d2 <= 0.0f) return keepVertex(s, 1, direction), true;
  if (e13.d1 <= 0.0f && e23.d1 <= 0.0f && e34.d2 <= 0.0f) return keepVertex(s, 2, direction), true;
  if (e14.d1 <= 0.0f && e24.d1 <= 0.0f && e34.d1 <= 0.0f) return keepVertex(s, 3, direction), true;

  // Two faces share each edge. fa and fb are the coordinates of their remaining vertices, so the
  // origin must be on or outside the edge as seen in both faces. For edge 1-3 these are vertex 2
  // in f123 and vertex 4 in f134.
  auto edgeRegion = [](const EdgeCoords& e, float fa, float fb) { return e.d1 > 0.0f && e.d2 > 0.0f && fa <= 0.0f && fb <= 0.0f; };
  if (edgeRegion(e12, f123.f[2], f124.f[2])) return keepEdge(s, 0, 1, e12.d1, e12.d2, direction);
  if (edgeRegion(e13, f123.f[1], f134.f[2])) return keepEdge(s, 0, 2, e13.d1, e13.d2, direction);
  if (edgeRegion(e14, f124.f[1], f134.f[1])) return keepEdge(s, 0, 3, e14.d1, e14.d2, direction);
  if (edgeRegion(e23, f123.f[0], f234.f[2])) return keepEdge(s, 1, 2, e23.d1, e23.d2, direction);
  if (edgeRegion(e24, f124.f[0], f234.f[1])) return keepEdge(s, 1, 3, e24.d1, e24.d2, direction);
  if (edgeRegion(e34, f134.f[0], f234.f[0])) return keepEdge(s, 2, 3, e34.d1, e34.d2, direction);

  // opposite is the volume coordinate of the vertex not in the face; zero or less means the origin
  // is on that face's plane or on its far side from the vertex.
  auto faceRegion = [](float opposite, const FaceCoords& f) {
    return opposite <= 0.0f && f.f[0] > 0.0f && f.f[1] > 0.0f && f.f[2] > 0.0f;
  };
  if (faceRegion(v1, f234)) return keepFace(s, 1, 2, 3, f234, direction);
  if (faceRegion(v2, f134)) return keepFace(s, 0, 2, 3, f134, direction);
  if (faceRegion(v3, f124)) return keepFace(s, 0, 1, 3, f124, direction);
  if (faceRegion(v4, f123)) return keepFace(s, 0, 1, 2, f123, direction);

  // What remains is an origin inside the tetrahedron, or a shape so flat that rounding let no
  // region match; the volume sum separates the two.
  const float sum = v1 + v2 + v3 + v4;
  if (sum <= 0.0f || degenerateSum(sum)) return false;
  const float inv = recip(sum);
  // All four vertices keep their slots, so reduce is not needed. The zero direction set below is
  // never searched along, because qvDistance stops at four vertices first.
  s->v[0].weight = qvVec_Splat(v1 * inv);
  s->v[1].weight = qvVec_Splat(v2 * inv);
  s->v[2].weight = qvVec_Splat(v3 * inv);
  s->v[3].weight = qvVec_Splat(v4 * inv);
  s->count = 4;
  *direction = qvVec_Zero();
  return true;
}

void qvSimplex_GetWitnessPoints(const qvSimplex* s, qvVec* pointA, qvVec* pointB) {
  if (s->count == 1) {
    *pointA = s->v[0].wA;
    *pointB = s->v[0].wB;
    return;
  }
  // The same weights blend A's and B's points, so b - a equals the closest point of the
  // difference, and its length is the distance.
  qvVec a = qvVec_Mul(s->v[0].weight, s->v[0].wA);
  qvVec b = qvVec_Mul(s->v[0].weight, s->v[0].wB);
  for (uint32_t i = 1; i < s->count; ++i) {
    a = qvVec_Add(a, qvVec_Mul(s->v[i].weight, s->v[i].wA));
    b = qvVec_Add(b, qvVec_Mul(s->v[i].weight, s->v[i].wB));
  }
  *pointA = a;
  // Inside the tetrahedron both points are the same point of A.
  *pointB = s->count == 4 ? a : b;
}

// ---- the query --------------------------------------------------------------

void qvDistance(qvDistanceOutput* out, const qvDistanceInput& in) {
  // Checked first because even a fresh start reads vertex 0 of both proxies.
  if (in.proxyA.count <= 0 || in.proxyB.count <= 0 || !in.proxyA.vertices || !in.proxyB.vertices) {
    // Nothing to measure: a zero result that names no simplex.
    out->pointA = out->pointB = out->normal = out->distance = qvVec_Zero();
    out->cache = qvSimplexCache_Empty();
    out->iterations = 0;
    out->termination = QV_DISTANCE_DEGENERATE_DIRECTION;
    return;
  }
  const qvMat33 ra = qvMat33_FromQuat(in.transformA.q), rb = qvMat33_FromQuat(in.transformB.q);
  const Supports sup{&in, ra, rb, qvMat33_Transpose(ra), qvMat33_Transpose(rb)};

  qvSimplex simplex;
  bool fromCache = readCache(&simplex, in, sup);
  if (!fromCache) startFresh(&simplex, sup);

  qvSimplex saved;
  float sq = 0.0f;
  uint32_t iterations = 0;
  uint32_t termination = QV_DISTANCE_MAX_ITERATIONS_REACHED;
  qvVec normal = qvVec_Zero();
  bool normalSet = false;

  // Runs at most twice: the second round happens only after a rejected cached start, and fromCache
  // is false by then.
  for (;;) {
    // Gives a failure in the very first pass something to restore.
    saved = simplex;
    // The largest float lets the first pass count as progress for any smaller squared distance.
    float prevSq = QV_FLT_MAX;
    sq = 0.0f;
    iterations = 0;
    normal = qvVec_Zero();
    normalSet = false;
    for (;;) {
      const uint32_t count = simplex.count;
      // Recorded before the solve, which may drop or move vertices. The repeat test below thus
      // also catches a pair that this pass has just discarded, which could otherwise be added and
      // dropped in turn forever.
      uint32_t seenA[4], seenB[4];
      for (uint32_t i = 0; i < count; ++i) {
        seenA[i] = simplex.v[i].indexA;
        seenB[i] = simplex.v[i].indexB;
      }
      qvVec d = qvVec_Zero();
      bool ok = true;
      switch (count) {
        case 1:
          d = qvVec_Neg(simplex.v[0].w);
          simplex.v[0].weight = qvVec_Splat(1.0f);
          break;
        case 2:
          ok = qvSimplex_Solve2(&simplex, &d);
          break;
        case 3:
          ok = qvSimplex_Solve3(&simplex, &d);
          break;
        default:
          ok = qvSimplex_Solve4(&simplex, &d);
          break;
      }
      if (!ok) {
        termination = QV_DISTANCE_DEGENERATE_SIMPLEX;
        break;
      }
      sq = qvVec_LengthSq3f(closestPoint(simplex));
      // Each pass must bring the closest point strictly nearer. An equal distance stops the loop
      // too, as rounding would otherwise keep it going without gain.
      if (prevSq <= sq) {
        termination = QV_DISTANCE_NO_PROGRESS;
        break;
      }
      prevSq = sq;
      // Only the interior case of the tetrahedron solve leaves four vertices, so the origin is
      // enclosed and the cores overlap.
      if (simplex.count == 4) {
        termination = QV_DISTANCE_OVERLAP;
        break;
      }
      // The origin practically lies on the simplex, so the direction is too short to guide a
      // support search.
      if (qvVec_LengthSq3f(d) <= QV_TINY) {
        termination = QV_DISTANCE_DEGENERATE_DIRECTION;
        break;
      }
      // d leads from the closest point of B - A to the origin, so its negation points from A
      // towards B. If a later pass stops before this line, the previous pass's normal remains.
      normal = qvVec_Neg(d);
      normalSet = true;
      // At most three vertices are left here, so the slot after them is free. The new vertex does
      // not belong to the simplex until the count is raised at the end of the pass.
      qvSimplexVertex& added = simplex.v[simplex.count];
      sup.make(&added, d, 0, 0, true);
      ++iterations;
      bool repeated = false;
      for (uint32_t i = 0; i < count; ++i)
        if (seenA[i] == added.indexA && seenB[i] == added.indexB) repeated = true;
      // No vertex pair reaches farther towards the origin than one already examined, so the solved
      // simplex is the answer. The count was not raised, which leaves the repeated vertex out.
      if (repeated) {
        termination = QV_DISTANCE_REPEATED_SUPPORT;
        break;
      }
      if (iterations == QV_DISTANCE_MAX_ITERATIONS) {
        termination = QV_DISTANCE_MAX_ITERATIONS_REACHED;
        break;
      }
      // Saved before the count is raised: the copy holds the vertices and weights of this pass's
      // solve without the unsolved newcomer.
      saved = simplex;
      ++simplex.count;
    }
    const bool restores = termination == QV_DISTANCE_DEGENERATE_DIRECTION || termination == QV_DISTANCE_NO_PROGRESS ||
                          termination == QV_DISTANCE_DEGENERATE_SIMPLEX;
    // A cached simplex is read without weights; if the very first pass ends
    // by restoring it, its witness points would come from weights no solve
    // ever gave it. Start again from the first vertex of each proxy instead.
    if (restores && fromCache && iterations == 0 && saved.count >= 2) {
      fromCache = false;
      startFresh(&simplex, sup);
      continue;
    }
    if (restores) simplex = saved;
    break;
  }

  // Overlapping cores have no separating direction, so both distance and normal are reported as
  // zero.
  if (termination == QV_DISTANCE_OVERLAP) {
    sq = 0.0f;
    normalSet = false;
  }
  qvSimplex_GetWitnessPoints(&simplex, &out->pointA, &out->pointB);
  float distance = qvVec_X(qvVec_Sqrt(qvVec_Splat(sq)));

  // Slots beyond the simplex stay empty, which is how readCache finds the count. Vertex numbers
  // are stored as single bytes, so they must fit in one and differ from QV_CACHE_UNUSED.
  out->cache = qvSimplexCache_Empty();
  for (uint32_t i = 0; i < simplex.count; ++i) {
    out->cache.indexA[i] = static_cast<uint8_t>(simplex.v[i].indexA);
    out->cache.indexB[i] = static_cast<uint8_t>(simplex.v[i].indexB);
  }
  out->cache.metric = simplexMetric(simplex.v, simplex.count);

  // Search directions are not unit length, so the last one is normalised here; one too short for
  // that gives a zero normal.
  const qvVec nn = qvVec_Dot3(normal, normal);
  out->normal = normalSet && qvVec_X(nn) > QV_TINY ? qvVec_ClearW(qvVec_Mul(normal, qvVec_RsqrtNewtonIncrement(nn)))
                                                  : qvVec_Zero();

  if (in.useRadii) {
    const float ra = qvVec_X(in.proxyA.radius), rb = qvVec_X(in.proxyB.radius);
    // With a core distance of 5 and radii 1 and 2, the result is 2: A's point moves 1 along the
    // normal and B's point 2 against it, onto the rounded surfaces. When the radii meet or
    // overlap, the distance is 0 and both points become A's core point, while the normal is kept.
    if (distance > ra + rb && distance > QV_EPSILON) {
      distance -= ra + rb;
      out->pointA = qvVec_Add(out->pointA, qvVec_Scale(out->normal, ra));
      out->pointB = qvVec_Sub(out->pointB, qvVec_Scale(out->normal, rb));
    } else {
      distance = 0.0f;
      out->pointB = out->pointA;
    }
  }
  out->distance = qvVec_Splat(distance);
  out->iterations = iterations;
  out->termination = termination;
}
