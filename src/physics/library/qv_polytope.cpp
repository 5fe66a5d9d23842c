// Convex polytope shape.
#include "physics/library/qv_polytope.h"

#include <cmath>
#include <cstring>

#include "physics/library/qv_diag.h"
#include "physics/library/qv_distance.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_memory.h"

namespace {

// Calls f(i0, ia, ib) for the fan triangles of a face: the origin of its
// first half-edge with each following pair of its loop. The walk is bounded
// by the half-edge count so broken loaded data cannot loop forever.
template <class F>
void forEachFanTriangle(const qvHalfEdge* he, const uint8_t* faceStarts, int32_t halfEdgeCount, int32_t face, F f) {
  // faceStarts may name whichever half-edge of the loop; the walk begins from there. A quad whose
  // loop visits corners 0, 1, 2, 3 yields the triangles (0, 1, 2) and (0, 2, 3), with the loop's
  // winding kept. A loop of one or two half-edges yields nothing.
  const int32_t first = faceStarts[face];
  const int32_t i0 = he[first].origin;
  int32_t e = he[first].next;
  for (int32_t steps = 0; he[e].next != first && steps < halfEdgeCount; ++steps) {
    f(i0, he[e].origin, he[he[e].next].origin);
    e = he[e].next;
  }
}

// Calls f(vertex) for every vertex of a face's loop, in loop order.
template <class F>
void forEachLoopVertex(const qvHalfEdge* he, const uint8_t* faceStarts, int32_t halfEdgeCount, int32_t face, F f) {
  const int32_t first = faceStarts[face];
  int32_t e = first;
  int32_t steps = 0;
  // The body runs before the test because e equals first at the start; testing first would visit
  // nothing.
  do {
    f(he[e].origin);
    e = he[e].next;
  } while (e != first && ++steps < halfEdgeCount);
}

// Per-coordinate terms of the surface integrals, for one coordinate w of a triangle's corners. f1,
// f2 and f3 sum all products of degree 1, 2 and 3; g0 to g2 weight the second coordinate in mixed
// products. For w = 1, 2, 3: f1 = 6, temp2 = 7, f2 = 7 + 3 * 6 = 25, f3 = 1 + 14 + 75 = 90 and g0
// = 25 + 1 * 7 = 32.
void subexpressions(float w0, float w1, float w2, float& f1, float& f2, float& f3, float& g0, float& g1, float& g2) {
  const float temp0 = w0 + w1;
  f1 = temp0 + w2;
  const float temp1 = w0 * w0;
  const float temp2 = temp1 + w1 * temp0;
  f2 = temp2 + w2 * f1;
  f3 = w0 * temp1 + w1 * temp2 + w2 * f2;
  g0 = f2 + w0 * (f1 + w0);
  g1 = f2 + w1 * (f1 + w1);
  g2 = f2 + w2 * (f1 + w2);
}

// The comparisons are exact, so even a tiny offset leads to a transformed copy. The rotation's w
// needs no test: a unit quaternion with zero x, y, z has w = 1 or -1, and both mean no rotation.
bool isIdentityPlacement(const qvTransform& xf, float scale) {
  return qvVec_X(xf.p) == 0.0f && qvVec_Y(xf.p) == 0.0f && qvVec_Z(xf.p) == 0.0f && qvVec_X(xf.q) == 0.0f &&
         qvVec_Y(xf.q) == 0.0f && qvVec_Z(xf.q) == 0.0f && scale == 1.0f;
}

bool isAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// An empty array becomes null, which giveArray skips again. Whichever source is picked here must
// also be picked on release, so the polytope remembers its allocator.
void* takeArray(qvBlockAllocator* allocator, int32_t bytes) {
  if (bytes <= 0) return nullptr;
  if (allocator) return qvBlockAllocator_Alloc(allocator, bytes, true);
  return qvAlloc(bytes, QV_ALIGNMENT);
}

// bytes must equal the size passed to takeArray, because the block allocator is handed it back on
// free.
void giveArray(qvBlockAllocator* allocator, void* p, int32_t bytes) {
  if (!p) return;
  if (allocator)
    qvBlockAllocator_Free(allocator, p, bytes, true);
  else
    qvFree(p);
}

// Releases the arrays the polytope owns and forgets all four.
void releaseArrays(qvPolytope* p) {
  // The sizes are worked out again from the current counts (16 bytes per vector, 4 per half-edge,
  // 1 per face start), so this has to run before a setter overwrites the counts or the allocator.
  if (!p->borrowed && !p->shared) {
    giveArray(p->allocator, p->vertices, p->vertexCount * 16);
    giveArray(p->allocator, p->planes, p->faceCount * 16);
    giveArray(p->allocator, p->faceStarts, p->faceCount);
    giveArray(p->allocator, p->halfEdges, p->halfEdgeCount * 4);
  }
  // The pointers are cleared for shared and borrowed arrays too, so a later release finds nothing
  // to free. The counts keep their old values; a setter must replace them before the shape is used
  // again.
  p->vertices = p->planes = nullptr;
  p->faceStarts = nullptr;
  p->halfEdges = nullptr;
  p->shared = nullptr;
  p->borrowed = 0;
  p->allocator = nullptr;
}

}  // namespace

// ---- integrals --------------------------------------------------------------

qvHullIntegrals qvHull_Integrate(const qvVec* v, const qvHalfEdge* he, const uint8_t* faceStarts, int32_t faceCount,
                                 int32_t halfEdgeCount) {
  // Turns volume integrals into sums over surface triangles by the divergence theorem. That holds
  // only for a closed surface with loops counter-clockwise seen from outside; reversed loops would
  // give a negative volume.
  qvHullIntegrals r;
  float* intg = r.integral;
  for (float& f : r.integral) f = 0.0f;
  r.crossSum = 0.0f;
  for (int32_t face = 0; face < faceCount; ++face) {
    forEachFanTriangle(he, faceStarts, halfEdgeCount, face, [&](int32_t i0, int32_t ia, int32_t ib) {
      const qvVec p0 = v[i0], pa = v[ia], pb = v[ib];
      const qvVec n = qvVec_Cross(qvVec_Sub(pa, p0), qvVec_Sub(pb, p0));
      // The cross product's length is twice the triangle's area; the halving is left to whoever
      // reads crossSum.
      r.crossSum += qvVec_X(qvVec_Length3(n));
      const float x0 = qvVec_X(p0), y0 = qvVec_Y(p0), z0 = qvVec_Z(p0);
      const float x1 = qvVec_X(pa), y1 = qvVec_Y(pa), z1 = qvVec_Z(pa);
      const float x2 = qvVec_X(pb), y2 = qvVec_Y(pb), z2 = qvVec_Z(pb);
      float f1x, f2x, f3x, g0x, g1x, g2x;
      float f1y, f2y, f3y, g0y, g1y, g2y;
      float f1z, f2z, f3z, g0z, g1z, g2z;
      subexpressions(x0, x1, x2, f1x, f2x, f3x, g0x, g1x, g2x);
      subexpressions(y0, y1, y2, f1y, f2y, f3y, g0y, g1y, g2y);
      subexpressions(z0, z1, z2, f1z, f2z, f3z, g0z, g1z, g2z);
      const float dx = qvVec_X(n), dy = qvVec_Y(n), dz = qvVec_Z(n);
      // Only the x component is needed for the volume. For the tetrahedron with corners at the
      // origin and the three unit axis points, just the slanted face counts: dx = 1 and f1x = 1,
      // so the volume is 1/6 after scaling.
      intg[0] += dx * f1x;
      intg[1] += dx * f2x;
      intg[2] += dy * f2y;
      intg[3] += dz * f2z;
      intg[4] += dx * f3x;
      intg[5] += dy * f3y;
      intg[6] += dz * f3z;
      intg[7] += dx * (y0 * g0x + y1 * g1x + y2 * g2x);
      intg[8] += dy * (z0 * g0y + z1 * g1y + z2 * g2y);
      intg[9] += dz * (x0 * g0z + x1 * g1z + x2 * g2z);
    });
  }
  // The constant factors are common to all triangles, so they are applied once after the summing.
  intg[0] *= 1.0f / 6.0f;
  for (int32_t i = 1; i <= 3; ++i) intg[i] *= 1.0f / 24.0f;
  for (int32_t i = 4; i <= 6; ++i) intg[i] *= 1.0f / 60.0f;
  for (int32_t i = 7; i <= 9; ++i) intg[i] *= 1.0f / 120.0f;
  return r;
}

// ---- construction and setting -----------------------------------------------

qvPolytope::qvPolytope()
    : qvShape(QV_SHAPE_POLYTOPE, QV_POLYTOPE_RADIUS),
      centroid(qvVec_Zero()),
      vertices(nullptr),
      planes(nullptr),
      faceStarts(nullptr),
      halfEdges(nullptr),
      vertexCount(0),
      faceCount(0),
      halfEdgeCount(0),
      volume(0.0f),
      surfaceArea(0.0f),
      allocator(nullptr),
      shared(nullptr),
      tag(0),
      subTag(0),
      borrowed(0) {}

qvPolytope::~qvPolytope() { releaseArrays(this); }

void qvPolytope_Set(qvPolytope* p, const qvPolytopeData* data, const qvTransform& xf, float s,
                    qvBlockAllocator* allocator, bool shallow) {
  // This must come first, while the old counts and allocator still describe the old arrays. It
  // drops the pointer to a shared record but leaves the record alone, so data may be the very
  // record this polytope was sharing, as in Scale.
  releaseArrays(p);
  const qvVec dataCentroid = qvVec_Set(data->centroid[0], data->centroid[1], data->centroid[2]);
  p->centroid = qvVec_ClearW(qvTransform_Apply(xf, qvVec_Scale(dataCentroid, s)));
  p->vertexCount = data->vertexCount;
  p->faceCount = data->faceCount;
  p->halfEdgeCount = data->halfEdgeCount;
  p->tag = data->tag;
  p->subTag = data->subTag;
  // Volume grows with the cube of the scale and area with its square: s = 2 gives 8 and 4 times
  // the stored values.
  p->volume = s * s * s * data->volume;
  p->surfaceArea = s * s * data->surfaceArea;

  const bool identity = isIdentityPlacement(xf, s);
  const bool aligned = isAligned(data->vertices) && isAligned(data->planes);
  if (shallow) {
    if (identity && aligned) {
      // A non-null shared pointer keeps releaseArrays from freeing these arrays. The record and
      // its arrays must outlive this polytope or its next setting, and the allocator argument goes
      // unused.
      p->shared = data;
      p->vertices = data->vertices;
      p->planes = data->planes;
      p->faceStarts = data->faceStarts;
      p->halfEdges = data->halfEdges;
      return;
    }
    qvWarning(
        "Shallow copy failed because either transform was not identity: %s AND/OR polytope vertex and plane data "
        "was not aligned: %s",
        identity ? "NO" : "YES", aligned ? "NO" : "YES");
  }

  // Stored so that releaseArrays returns the arrays to the same place; null selects the heap.
  p->allocator = allocator;
  p->vertices = static_cast<qvVec*>(takeArray(allocator, p->vertexCount * 16));
  p->planes = static_cast<qvVec*>(takeArray(allocator, p->faceCount * 16));
  p->faceStarts = static_cast<uint8_t*>(takeArray(allocator, p->faceCount));
  p->halfEdges = static_cast<qvHalfEdge*>(takeArray(allocator, p->halfEdgeCount * 4));
  // The source may be unaligned (that is one reason not to share it).
  const float* sourceVertices = reinterpret_cast<const float*>(data->vertices);
  const float* sourcePlanes = reinterpret_cast<const float*>(data->planes);
  const qvVec scale = qvVec_Splat(s);
  for (int32_t i = 0; i < p->vertexCount; ++i) {
    const qvVec v = _mm_loadu_ps(sourceVertices + 4 * i);
    p->vertices[i] = qvVec_ClearW(qvTransform_Apply(xf, qvVec_Mul(v, scale)));
  }
  for (int32_t i = 0; i < p->faceCount; ++i) {
    const qvVec plane = _mm_loadu_ps(sourcePlanes + 4 * i);
    const qvVec n = qvVec_ClearW(qvQuat_Rotate(xf.q, qvVec_ClearW(plane)));
    // A point x moves to s * R * x + t, so the offset becomes s * d + n . t with the rotated
    // normal n. With d = 1, s = 2 and n . t = 3 the new offset is 5. The normal is not scaled and
    // stays unit length.
    p->planes[i] = qvVec_SetW(n, s * qvVec_W(plane) + qvVec_Dot3f(n, xf.p));
  }
  // The links are plain indices, so placement and scale leave them unchanged. The size checks keep
  // memcpy from being called with the null pointers of empty arrays.
  if (p->faceCount > 0) std::memcpy(p->faceStarts, data->faceStarts, static_cast<size_t>(p->faceCount));
  if (p->halfEdgeCount > 0)
    std::memcpy(p->halfEdges, data->halfEdges, sizeof(qvHalfEdge) * static_cast<size_t>(p->halfEdgeCount));
}

void qvPolytope_SetAsTriangle(qvPolytope* p, qvVec* vertices, qvVec* planes, qvHalfEdge* halfEdges,
                              uint8_t* faceStarts) {
  // Arrays owned from an earlier setting are freed before the caller's pointers replace them.
  releaseArrays(p);
  p->vertexCount = 3;
  p->faceCount = 2;
  p->halfEdgeCount = 6;
  p->vertices = vertices;
  p->planes = planes;
  p->halfEdges = halfEdges;
  p->faceStarts = faceStarts;
  // Makes releaseArrays leave the caller's arrays alone; they must stay valid for as long as this
  // polytope uses them.
  p->borrowed = 1;
  const qvVec a = vertices[0], b = vertices[1], c = vertices[2];
  // The order a, b, c decides the front: plane 0 faces the side from which the corners run
  // counter-clockwise, and plane 1 the opposite side.
  const qvVec cross = qvVec_Cross(qvVec_Sub(b, a), qvVec_Sub(c, a));
  p->volume = 0.0f;
  p->surfaceArea = 0.5f * qvVec_X(qvVec_Length3(cross));
  const qvVec n = qvVec_Normalize3(cross);
  const qvVec g = qvVec_Mul(qvVec_Add(qvVec_Add(a, b), c), qvVec_Splat(1.0f / 3.0f));
  // Both planes contain the triangle, so normal and offset change sign together. A triangle at z =
  // 2 facing up gets (0, 0, 1) with offset 2 and (0, 0, -1) with offset -2.
  planes[0] = qvVec_SetW(n, qvVec_Dot3f(n, g));
  planes[1] = qvVec_SetW(qvVec_Neg(n), -qvVec_Dot3f(n, g));
  p->centroid = qvVec_ClearW(g);
}

// ---- queries ----------------------------------------------------------------

int32_t qvPolytope_GetSupport(const qvPolytope* p, qvVec* out, qvVec direction) {
  // For an empty hull the index must not be used to read vertices, so a zero vector is written
  // instead.
  const int32_t best = qvSupportIndex(p->vertices, p->vertexCount, direction);
  *out = p->vertexCount > 0 ? p->vertices[best] : qvVec_Zero();
  return best;
}

int32_t qvPolytope_GetSupportFace(const qvPolytope* p, qvVec direction, int32_t vertex) {
  int32_t best = -1;
  float bestDot = 0.0f;
  if (p->faceCount == 0) return -1;
  // Scans all half-edges instead of walking around the vertex through twins. In a closed hull each
  // face touching the vertex has one half-edge leaving it, so no such face is missed.
  for (int32_t e = 0; e < p->halfEdgeCount; ++e) {
    if (p->halfEdges[e].origin != vertex) continue;
    const int32_t face = p->halfEdges[e].face;
    const float dot = qvVec_Dot3f(p->planes[face], direction);
    // The test of best lets the first face in even when its dot product is negative. The strict
    // comparison keeps the earliest face on a tie.
    if (best < 0 || dot > bestDot) {
      best = face;
      bestDot = dot;
    }
  }
  return best;
}

uint32_t qvPolytope_FindEdge(const qvPolytope* p, int32_t i, int32_t j) {
  // A half-edge ends where its twin starts, so the two origins of a pair are the edge's ends.
  // Either order matches: asking for (4, 5) or (5, 4) returns the same even index, and the
  // half-edge there may start at j.
  for (int32_t e = 0; e + 1 < p->halfEdgeCount; e += 2) {
    const int32_t a = p->halfEdges[e].origin, b = p->halfEdges[e + 1].origin;
    if ((a == i && b == j) || (a == j && b == i)) return static_cast<uint32_t>(e);
  }
  return 0xFFFFFFFFu;
}

float qvPolytope_GetMaxVertexDistance(const qvPolytope* p) {
  float best = 0.0f;
  // Squared lengths are compared so that a single root is enough; an empty hull gives 0.
  for (int32_t i = 0; i < p->vertexCount; ++i) best = std::fmax(best, qvVec_LengthSq3f(p->vertices[i]));
  return std::sqrt(best);
}

float qvPolytope_GetMinFaceDistance(const qvPolytope* p) {
  // This value is returned unchanged when there are no faces.
  float best = QV_FLT_MAX;
  for (int32_t f = 0; f < p->faceCount; ++f)
    best = std::fmin(best, qvVec_W(p->planes[f]) - qvVec_Dot3f(p->planes[f], p->centroid));
  return best;
}

// ---- shape operations -------------------------------------------------------

qvAABB qvPolytope::ComputeBounds(const qvFrame& frame) const {
  // Starting inverted lets the first vertex set both corners. With no vertices the box stays
  // inverted.
  qvVec lo = qvVec_Splat(QV_FLT_MAX), hi = qvVec_Splat(-QV_FLT_MAX);
  for (int32_t i = 0; i < vertexCount; ++i) {
    const qvVec v = qvFrame_Apply(frame, vertices[i]);
    lo = qvVec_Min(lo, v);
    hi = qvVec_Max(hi, v);
  }
  // The skin radius widens the box equally on all sides, after rotation, so it does not depend on
  // the orientation.
  const qvVec r = qvVec_Splat(radius);
  return {qvVec_Sub(lo, r), qvVec_Add(hi, r)};
}

qvAABB qvPolytope::ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const {
  qvVec lo = qvVec_Splat(QV_FLT_MAX), hi = qvVec_Splat(-QV_FLT_MAX);
  for (int32_t i = 0; i < vertexCount; ++i) {
    // Taking both positions of a vertex is enough for the straight path between them, since a box
    // is convex.
    const qvVec a = qvFrame_Apply(start, vertices[i]);
    const qvVec b = qvFrame_Apply(end, vertices[i]);
    lo = qvVec_Min(lo, qvVec_Min(a, b));
    hi = qvVec_Max(hi, qvVec_Max(a, b));
  }
  const qvVec r = qvVec_Splat(radius);
  return {qvVec_Sub(lo, r), qvVec_Add(hi, r)};
}

bool qvPolytope::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  // The ray is brought into the hull's space so that the stored planes can be used as they are.
  // Fractions along the segment are not changed by this.
  const qvVec p = qvTransform_ApplyInverse(xf, in.p1);
  const qvVec q = qvTransform_ApplyInverse(xf, in.p2);
  const qvVec d = qvVec_Sub(q, p);
  const float rayRadius = qvVec_X(in.radius);
  // The part of the ray still inside all planes handled so far is [lower, upper]. Entering planes
  // raise lower, leaving planes reduce upper, and the ray misses once the interval is empty.
  float lower = 0.0f, upper = qvVec_X(in.maxFraction);
  int32_t best = -1;
  for (int32_t f = 0; f < faceCount; ++f) {
    const qvVec plane = planes[f];
    // Adding the ray radius pushes each plane outwards. A negative num means the start lies
    // outside the pushed plane.
    const float num = qvVec_W(plane) + rayRadius - qvVec_Dot3f(plane, p);
    const float den = qvVec_Dot3f(plane, d);
    if (den * den > QV_TINY) {
      const float t = qvVec_X(qvVec_Mul(qvVec_Splat(num), qvVec_RcpNewtonExpanded(qvVec_Splat(den))));
      // Compares num / den with the bound without dividing; multiplying by a negative den turns
      // the comparison round. With num = -2, den = -4 and lower = 0, -2 < 0 holds and lower
      // becomes 0.5. The last face to raise lower is the one hit.
      if (den < 0.0f && num < lower * den) {
        lower = t;
        best = f;
      } else if (den > 0.0f && num < upper * den) {
        upper = t;
      }
    } else if (num < 0.0f) {
      return false;  // parallel to the face and outside it
    }
    if (upper < lower) return false;
  }
  if (best < 0) return false;  // the ray starts inside
  out->fraction = qvVec_Splat(lower);
  out->featureIndex = best;
  out->normal = qvQuat_Rotate(xf.q, qvVec_ClearW(planes[best]));
  return true;
}

qvMassData qvPolytope::ComputeMass(float density) const {
  qvMassData m;
  if (shared) {
    const float* in = shared->inertia;  // Ixx, Iyy, Izz, Ixy, Ixz, Iyz
    // Sharing requires the identity placement, so the record's stored values are already in this
    // polytope's space and only need the density; no integration is done.
    m.mass = density * shared->volume;
    m.center = qvVec_Set(shared->centroid[0], shared->centroid[1], shared->centroid[2]);
    m.inertia.row[0] = qvVec_Scale(qvVec_Set(in[0], in[3], in[4]), density);
    m.inertia.row[1] = qvVec_Scale(qvVec_Set(in[3], in[1], in[5]), density);
    m.inertia.row[2] = qvVec_Scale(qvVec_Set(in[4], in[5], in[2]), density);
    return m;
  }
  const qvHullIntegrals h = qvHull_Integrate(vertices, halfEdges, faceStarts, faceCount, halfEdgeCount);
  const float* intg = h.integral;
  const float vol = intg[0];
  m.mass = density * vol;
  // A flat hull, such as a triangle seen from both sides, has no volume to divide by, so its
  // centre falls back to the origin.
  m.center = vol > 0.0f ? qvVec_Scale(qvVec_Set(intg[1], intg[2], intg[3]), 1.0f / vol) : qvVec_Zero();
  // A moment about one axis is the sum of the other two squared integrals, so Ixx takes y^2 and
  // z^2. The tensor is about the local origin, not the centre of mass.
  const float xx = intg[5] + intg[6], yy = intg[4] + intg[6], zz = intg[4] + intg[5];
  const float xy = -intg[7], yz = -intg[8], xz = -intg[9];
  m.inertia.row[0] = qvVec_Scale(qvVec_Set(xx, xy, xz), density);
  m.inertia.row[1] = qvVec_Scale(qvVec_Set(xy, yy, yz), density);
  m.inertia.row[2] = qvVec_Scale(qvVec_Set(xz, yz, zz), density);
  return m;
}

qvVec qvPolytope::GetCentroid() const { return centroid; }
qvVec qvPolytope::GetSurfaceArea() const { return qvVec_Splat(surfaceArea); }
qvVec qvPolytope::GetVolume() const { return qvVec_Splat(volume); }

qvVec qvPolytope::GetProjectedArea(qvVec direction) const {
  float sum = 0.0f;
  for (int32_t f = 0; f < faceCount; ++f)
    forEachFanTriangle(halfEdges, faceStarts, halfEdgeCount, f, [&](int32_t i0, int32_t ia, int32_t ib) {
      const qvVec p0 = vertices[i0];
      const qvVec n = qvVec_Cross(qvVec_Sub(vertices[ia], p0), qvVec_Sub(vertices[ib], p0));
      // Each term is twice the triangle's area times the cosine to direction, so direction should
      // be unit length. For a unit cube seen along x, the two triangles of one face add 1 each and
      // the result is 0.5 * 2 = 1.
      sum += std::fmax(0.0f, qvVec_Dot3f(n, direction));
    });
  return qvVec_Splat(0.5f * sum);
}

void qvPolytope_ClipTriangleVolume(qvVec r, qvVec a, qvVec b, qvVec c, float da, float db, float dc, float* volume,
                                   qvVec* weighted) {
  // The part of the triangle at or below the plane, in loop order.
  const qvVec in[3] = {a, b, c};
  const float d[3] = {da, db, dc};
  // Cutting one corner off a triangle leaves a quad, so four points are the most that can remain.
  qvVec poly[4];
  int32_t n = 0;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t j = (i + 1) % 3;
    // A corner exactly on the plane is kept here, and the strict product test below then adds no
    // second point for it.
    if (d[i] <= 0.0f && n < 4) poly[n++] = in[i];
    if (d[i] * d[j] < 0.0f && n < 4) {
      // The depth varies linearly along the edge. Depths -1 and 3 give t = -1 / -4 = 0.25, a
      // quarter of the way to the next corner.
      const float t = d[i] / (d[i] - d[j]);
      poly[n++] = qvVec_Add(in[i], qvVec_Scale(qvVec_Sub(in[j], in[i]), t));
    }
  }
  float v = 0.0f;
  qvVec w = qvVec_Zero();
  for (int32_t k = 1; k + 1 < n; ++k) {
    const qvVec x0 = poly[0], xa = poly[k], xb = poly[k + 1];
    // The cross product is taken in reverse order so that an outward-facing triangle counts
    // positive when r is on its inner side. Negative tetrahedra are needed too: they cancel volume
    // counted outside the hull.
    const float tv = qvVec_Dot3f(qvVec_Cross(qvVec_Sub(xb, x0), qvVec_Sub(xa, x0)), qvVec_Sub(r, x0)) / 6.0f;
    const qvVec centre = qvVec_Scale(qvVec_Add(qvVec_Add(r, x0), qvVec_Add(xa, xb)), 0.25f);
    v += tv;
    w = qvVec_Add(w, qvVec_Scale(centre, tv));
  }
  *volume = v;
  *weighted = w;
}

qvVec qvPolytope::ComputeSubmergedVolume(qvVec* outCentroid, const qvTransform& xf, qvVec normal, qvVec offset) const {
  // The plane is moved into local space once, instead of moving every vertex to world space.
  const qvVec nl = qvVec_ClearW(qvQuat_RotateInverse(xf.q, normal));
  const float ol = qvVec_X(offset) - qvVec_Dot3f(normal, xf.p);
  float depth[QV_POLYTOPE_MAX_VERTICES];
  const int32_t count = vertexCount < QV_POLYTOPE_MAX_VERTICES ? vertexCount : QV_POLYTOPE_MAX_VERTICES;
  int32_t lastSubmerged = -1;
  for (int32_t i = 0; i < count; ++i) {
    depth[i] = qvVec_Dot3f(nl, vertices[i]) - ol;
    // A hull that merely touches the plane within the tolerance counts as dry. Whichever vertex is
    // found last will do, as it is only used to project a point onto the plane.
    if (depth[i] < -QV_EPSILON) lastSubmerged = i;
  }
  *outCentroid = qvVec_Zero();
  if (lastSubmerged < 0) return qvVec_Zero();
  // Reference apex on the plane: every fan triangle forms a tetrahedron with it.
  const qvVec r = qvVec_Sub(vertices[lastSubmerged], qvVec_Scale(nl, depth[lastSubmerged]));

  float total = 0.0f;
  qvVec weighted = qvVec_Zero();
  for (int32_t f = 0; f < faceCount; ++f)
    forEachFanTriangle(halfEdges, faceStarts, halfEdgeCount, f, [&](int32_t i0, int32_t ia, int32_t ib) {
      // Vertices past the depth table have no depth, so triangles naming them are skipped.
      if (i0 >= count || ia >= count || ib >= count) return;
      const float d0 = depth[i0], da = depth[ia], db = depth[ib];
      const qvVec p0 = vertices[i0], pa = vertices[ia], pb = vertices[ib];
      float v = 0.0f;
      qvVec w = qvVec_Zero();
      // A negative product means the edge crosses the plane. The three calls pass the corners
      // rotated but in the same cyclic order, because reversing it would flip the sign of the
      // volume.
      if (da * d0 < 0.0f)
        qvPolytope_ClipTriangleVolume(r, p0, pa, pb, d0, da, db, &v, &w);
      else if (db * d0 < 0.0f)
        qvPolytope_ClipTriangleVolume(r, pb, p0, pa, db, d0, da, &v, &w);
      else if (db * da < 0.0f)
        qvPolytope_ClipTriangleVolume(r, pa, pb, p0, da, db, d0, &v, &w);
      else if (d0 < 0.0f || da < 0.0f || db < 0.0f) {
        // No edge crosses here, so one negative depth means the whole triangle is at or below the
        // plane and needs no clipping.
        v = qvVec_Dot3f(qvVec_Cross(qvVec_Sub(pb, p0), qvVec_Sub(pa, p0)), qvVec_Sub(r, p0)) / 6.0f;
        w = qvVec_Scale(qvVec_Scale(qvVec_Add(qvVec_Add(r, p0), qvVec_Add(pa, pb)), 0.25f), v);
      }
      // The cut surface itself is never added: it lies in the same plane as r, so its tetrahedra
      // would have zero volume.
      total += v;
      weighted = qvVec_Add(weighted, w);
    });
  // Stops before dividing by a vanishing volume; the centroid written earlier stays zero.
  if (total < QV_EPSILON) return qvVec_Zero();
  *outCentroid = qvVec_ClearW(qvTransform_Apply(xf, qvVec_Scale(weighted, 1.0f / total)));
  return qvVec_Splat(total);
}

bool qvPolytope::TestPoint(qvVec center, float queryRadius) const {
  const qvVec point[1] = {qvVec_ClearW(center)};
  qvDistanceInput in;
  // The hull is given radius zero here, not its own skin radius, so the skin does not widen the
  // test. Both transforms are the identity, so center must be in the hull's local space.
  in.proxyA = {vertices, vertexCount, qvVec_Zero()};
  in.proxyB = {point, 1, qvVec_Splat(queryRadius)};
  in.transformA = qvTransform_Identity();
  in.transformB = qvTransform_Identity();
  in.cache = qvSimplexCache_Empty();
  in.useRadii = 1;
  qvDistanceOutput out;
  qvDistance(&out, in);
  return _mm_movemask_ps(_mm_cmpeq_ps(out.distance, qvVec_Zero())) == 0xF;
}

void qvPolytope::Scale(qvVec s) {
  if (shared) {
    qvWarning(
        "Trying to apply scale on a shallow copy of the qvPolytopeData, so now creating a deep copy of polytopeData "
        "to apply scale.");
    // Without this copy the scaling below would write into the record's arrays, which other
    // polytopes may be using. The shared pointer is passed by value, so it survives Set clearing
    // the member.
    qvPolytope_Set(this, shared, qvTransform_Identity(), 1.0f, nullptr, false);
  }
  // For a polytope set as a triangle, this writes to the caller's arrays.
  for (int32_t i = 0; i < vertexCount; ++i) vertices[i] = qvVec_ClearW(qvVec_Mul(vertices[i], s));
  for (int32_t f = 0; f < faceCount; ++f) {
    qvVec vsum = qvVec_Zero(), nsum = qvVec_Zero();
    int32_t loopCount = 0;
    int32_t prev = -1, first = -1;
    forEachLoopVertex(halfEdges, faceStarts, halfEdgeCount, f, [&](int32_t i) {
      vsum = qvVec_Add(vsum, vertices[i]);
      // Summing the cross products of consecutive corners gives a vector along the face normal,
      // twice the face's area long. All corners take part, so three corners in a line do no harm.
      if (prev >= 0) nsum = qvVec_Add(nsum, qvVec_Cross(vertices[prev], vertices[i]));
      if (first < 0) first = i;
      prev = i;
      ++loopCount;
    });
    // The closing edge from the last corner to the first completes the sum; without it the result
    // would depend on where the origin lies.
    if (loopCount > 0) nsum = qvVec_Add(nsum, qvVec_Cross(vertices[prev], vertices[first]));
    const qvVec nn = qvVec_Dot3(nsum, nsum);
    if (qvVec_X(nn) <= QV_TINY) continue;  // degenerate: keep the old plane
    const qvVec n = qvVec_ClearW(qvVec_Mul(nsum, qvVec_RsqrtNewton(nn)));
    const qvVec mean = qvVec_Scale(vsum, 1.0f / static_cast<float>(loopCount));
    // The offset uses the mean of the corners, which spreads rounding error over the loop instead
    // of favouring one corner.
    planes[f] = qvVec_SetW(n, qvVec_Dot3f(mean, n));
  }
}
