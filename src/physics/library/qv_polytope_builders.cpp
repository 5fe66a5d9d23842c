// Run-time builders of convex hull data.
#include "physics/library/qv_polytope_builders.h"

#include <cmath>
#include <cstring>

#include "physics/library/qv_diag.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_memory.h"

namespace {

// Angle between the outline points of a cylinder (pi / 8).
constexpr float CYLINDER_STEP = 0.39269909f;

// Box half-edges: twin offset, origin, face, next. Face 0, for example, runs
// 0 -> 20 -> 6 -> 4 through vertices 4, 5, 1, 0, counter-clockwise seen from
// outside.
constexpr qvHalfEdge BOX_HALF_EDGES[24] = {
    {+1, 4, 0, 20}, {-1, 5, 5, 3},  {+1, 7, 3, 5},  {-1, 4, 5, 9},  {+1, 0, 0, 0},  {-1, 4, 3, 15},
    {+1, 1, 0, 4},  {-1, 0, 1, 16}, {+1, 6, 4, 13}, {-1, 7, 5, 23}, {+1, 6, 2, 17}, {-1, 2, 4, 8},
    {+1, 3, 3, 2},  {-1, 7, 4, 19}, {+1, 3, 1, 7},  {-1, 0, 3, 12}, {+1, 1, 1, 18}, {-1, 2, 2, 21},
    {+1, 2, 1, 14}, {-1, 3, 4, 11}, {+1, 5, 0, 6},  {-1, 1, 2, 22}, {+1, 5, 2, 10}, {-1, 6, 5, 1},
};
// Each entry must be a half-edge whose face field names that same face: entry 2 is 10, and
// half-edge 10 belongs to face 2.
constexpr uint8_t BOX_FACE_STARTS[6] = {0, 7, 10, 2, 8, 1};
// Signs of the vertices (x, y, z) in order.
constexpr float BOX_SIGNS[8][3] = {{-1, -1, -1}, {+1, -1, -1}, {+1, -1, +1}, {-1, -1, +1},
                                   {-1, +1, -1}, {+1, +1, -1}, {+1, +1, +1}, {-1, +1, +1}};
// Local outward normals of the faces and the axis each one's offset uses.
constexpr float BOX_NORMALS[6][3] = {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
// Opposite faces share an axis and both use the positive half extent, as the sign is already in
// the normal.
constexpr int32_t BOX_NORMAL_AXIS[6] = {2, 1, 0, 0, 2, 1};

template <class T>
T* heapArray(int32_t count) {
  return static_cast<T*>(qvAlloc(count * static_cast<int32_t>(sizeof(T)), QV_ALIGNMENT));
}

void allocateArrays(qvPolytopeData* d, int32_t vertices, int32_t faces, int32_t halfEdges) {
  d->vertices = heapArray<qvVec>(vertices);
  d->planes = heapArray<qvVec>(faces);
  d->halfEdges = heapArray<qvHalfEdge>(halfEdges);
  d->faceStarts = heapArray<uint8_t>(faces);
  d->vertexCount = vertices;
  d->faceCount = faces;
  d->halfEdgeCount = halfEdges;
}

// The % operator keeps the sign of x, so the remainder is shifted and reduced again. For x = -2
// and m = 24 the result is 22.
int32_t wrap(int32_t x, int32_t m) { return ((x % m) + m) % m; }

}  // namespace

void qvPolytopeData_Init(qvPolytopeData* d) {
  // A fresh record must pass through here before Clear or a Set function, since those free
  // whatever pointers they find in it.
  std::memset(d, 0, sizeof(*d));
  d->tag = -1;
  d->subTag = 0;
}

void qvPolytopeData_Clear(qvPolytopeData* d) {
  qvFree(d->vertices);
  qvFree(d->planes);
  qvFree(d->halfEdges);
  qvFree(d->faceStarts);
  qvPolytopeData_Init(d);
}

void qvPolytopeData_Destroy(qvPolytopeData* d) { qvPolytopeData_Clear(d); }

void qvPolytopeData_SetBox(qvPolytopeData* d, const qvTransform& xf, qvVec halfExtents) {
  qvPolytopeData_Clear(d);
  // The raised extents are used for vertices, planes and mass alike, so a zero or negative extent
  // still gives a box with volume and consistent planes.
  const float e[3] = {std::fmax(qvVec_X(halfExtents), QV_BOX_MIN_HALF_EXTENT),
                      std::fmax(qvVec_Y(halfExtents), QV_BOX_MIN_HALF_EXTENT),
                      std::fmax(qvVec_Z(halfExtents), QV_BOX_MIN_HALF_EXTENT)};
  allocateArrays(d, 8, 6, 24);
  for (int32_t i = 0; i < 8; ++i) {
    const qvVec v = qvVec_Set(BOX_SIGNS[i][0] * e[0], BOX_SIGNS[i][1] * e[1], BOX_SIGNS[i][2] * e[2]);
    d->vertices[i] = qvVec_ClearW(qvTransform_Apply(xf, v));
  }
  for (int32_t f = 0; f < 6; ++f) {
    const qvVec local = qvVec_Set(BOX_NORMALS[f][0], BOX_NORMALS[f][1], BOX_NORMALS[f][2]);
    const qvVec n = qvVec_ClearW(qvQuat_Rotate(xf.q, local));
    // The offset is the half extent plus the shift along the normal. A half extent of 1 moved by 5
    // along x gives 1 + 5 = 6 for the +x face and 1 - 5 = -4 for the -x face.
    d->planes[f] = qvVec_SetW(n, e[BOX_NORMAL_AXIS[f]] + qvVec_Dot3f(n, xf.p));
    d->faceStarts[f] = BOX_FACE_STARTS[f];
  }
  std::memcpy(d->halfEdges, BOX_HALF_EDGES, sizeof(BOX_HALF_EDGES));

  const bool identity = qvVec_X(xf.p) == 0.0f && qvVec_Y(xf.p) == 0.0f && qvVec_Z(xf.p) == 0.0f &&
                        qvVec_X(xf.q) == 0.0f && qvVec_Y(xf.q) == 0.0f && qvVec_Z(xf.q) == 0.0f;
  // The closed formulas below hold only for an unrotated box centred on the origin, because the
  // inertia is taken about the data's origin.
  if (!identity) {
    qvPolytopeData_ComputeMassProperties(d);
    return;
  }
  // Half extents 1, 2, 3 give volume 48, area 8 * (6 + 2 + 3) = 88 and Ixx = 48 * (4 + 9) / 3 =
  // 208.
  const float v = 8.0f * e[0] * e[1] * e[2];
  d->centroid[0] = d->centroid[1] = d->centroid[2] = 0.0f;
  d->volume = v;
  d->surfaceArea = 8.0f * (e[1] * e[2] + e[0] * e[1] + e[0] * e[2]);
  d->inertia[0] = v * (e[1] * e[1] + e[2] * e[2]) / 3.0f;
  d->inertia[1] = v * (e[0] * e[0] + e[2] * e[2]) / 3.0f;
  d->inertia[2] = v * (e[0] * e[0] + e[1] * e[1]) / 3.0f;
  d->inertia[3] = d->inertia[4] = d->inertia[5] = 0.0f;
}

void qvPolytopeData_SetBoxIdentity(qvPolytopeData* d, qvVec halfExtents) {
  qvPolytopeData_SetBox(d, qvTransform_Identity(), halfExtents);
}

void qvPolytopeData_SetCylinder(qvPolytopeData* d, qvVec a, qvVec b, float radius) {
  const qvVec ab = qvVec_ClearW(qvVec_Sub(b, a));
  const qvVec ll = qvVec_Dot3(ab, ab);
  const float length = qvVec_X(qvVec_Sqrt(ll));
  // Tested before the reciprocal root below, which needs a length above zero.
  if (qvVec_X(ll) <= QV_TINY) {
    qvPolytopeData_Clear(d);  // no axis: an empty hull, as a zero-length prism
    return;
  }
  const qvVec u = qvVec_Mul(ab, qvVec_RsqrtNewton(ll));
  const qvVec turn = qvQuat_ShortestArc(qvVec_Set(0, 1, 0), u);
  const qvVec mid = qvVec_Mul(qvVec_Add(a, b), qvVec_Splat(0.5f));
  qvVec ring[QV_CYLINDER_SIDES];
  for (int32_t k = 0; k < QV_CYLINDER_SIDES; ++k) {
    const float theta = static_cast<float>(k) * CYLINDER_STEP;
    // The angle runs from +z towards +x, which is counter-clockwise seen from +y. After the turn
    // it is so seen from the b end, the order SetPrism needs for outward normals. Half the length
    // below the middle puts the ring around a.
    const qvVec p = qvVec_Set(radius * std::sin(theta), -0.5f * length, radius * std::cos(theta));
    ring[k] = qvVec_ClearW(qvVec_Add(qvQuat_Rotate(turn, p), mid));
  }
  qvPolytopeData_SetPrism(d, ring, QV_CYLINDER_SIDES, u, length);
}

void qvPolytopeData_SetPrism(qvPolytopeData* d, const qvVec* points, uint8_t pointCount, qvVec direction,
                             float length) {
  // The old arrays are released before points is read, so points must not refer to this record's
  // own vertices.
  qvPolytopeData_Clear(d);
  const int32_t n = pointCount;
  // Too few points or almost no length leaves the record empty, not partly filled.
  if (n < 3 || 3.0f * length * length <= QV_TINY) return;
  if (n > QV_PRISM_MAX_POINTS) {
    // Its half-edge indices would not fit in 8 bits and the face loops would
    // never close.
    qvLog("qvPolytopeData_SetPrism: %d outline points exceed the limit of %d\n", n, QV_PRISM_MAX_POINTS);
    return;
  }
  // There are n side faces, two caps and 3n edges of two half-edges each. Four points give 8
  // vertices, 6 faces and 24 half-edges, as for a box. The largest half-edge index is 6n - 1.
  allocateArrays(d, 2 * n, n + 2, 6 * n);
  const qvVec u = qvVec_ClearW(direction);
  const qvVec rise = qvVec_Scale(u, length);
  for (int32_t i = 0; i < n; ++i) {
    d->vertices[i] = qvVec_ClearW(points[i]);
    d->vertices[n + i] = qvVec_ClearW(qvVec_Add(points[i], rise));
  }
  const qvVec p0 = d->vertices[0];
  // Only the first three points set the cap normal, so they must not lie on one line. The outline
  // has to run counter-clockwise seen from the end that direction points to, or the normals would
  // face inwards.
  const qvVec capNormal =
      qvVec_Normalize3(qvVec_Cross(qvVec_Sub(d->vertices[1], p0), qvVec_Sub(d->vertices[2], d->vertices[1])));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = (i + 1) % n;
    const qvVec m = qvVec_Normalize3(qvVec_Cross(qvVec_Sub(d->vertices[j], d->vertices[i]), u));
    d->planes[i] = qvVec_SetW(m, qvVec_Dot3f(m, d->vertices[i]));
  }
  // The base cap faces against the rise, so both its normal and its offset are negated.
  d->planes[n] = qvVec_SetW(qvVec_Neg(capNormal), -qvVec_Dot3f(capNormal, p0));
  d->planes[n + 1] = qvVec_SetW(capNormal, qvVec_Dot3f(capNormal, qvVec_Add(p0, rise)));

  const int32_t h = 6 * n;
  auto he = [&](int32_t index, int8_t twin, int32_t origin, int32_t face, int32_t next) {
    d->halfEdges[index] = {twin, static_cast<uint8_t>(origin), static_cast<uint8_t>(face), static_cast<uint8_t>(next)};
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = (i + 1) % n;
    // Side i owns the loop 6i, 6i + 2, 6i + 7, 6i + 4 through vertices n + i, i, j, n + j. The
    // third is the second half-edge of the next side's block, so it names side i - 1 as its face
    // when written there.
    he(6 * i + 0, +1, n + i, i, 6 * i + 2);
    he(6 * i + 1, -1, i, wrap(i - 1, n), wrap(6 * (i - 1) + 4, h));
    he(6 * i + 2, +1, i, i, wrap(6 * i + 7, h));
    // The base loop steps to the previous side, because seen from below the outline must run the
    // other way; the top loop steps forward.
    he(6 * i + 3, -1, j, n, wrap(6 * (i - 1) + 3, h));
    he(6 * i + 4, +1, n + j, i, 6 * i);
    he(6 * i + 5, -1, n + i, n + 1, wrap(6 * i + 11, h));
    d->faceStarts[i] = static_cast<uint8_t>(6 * i);
  }
  // Half-edges 3 and 5 in the block of side 0 lie on the base and the top cap.
  d->faceStarts[n] = 3;
  d->faceStarts[n + 1] = 5;
  qvPolytopeData_ComputeMassProperties(d);
}

// Vertices, links and counts must be filled in first; planes are not read. All results are written
// even when false is returned.
bool qvPolytopeData_ComputeMassProperties(qvPolytopeData* d) {
  const qvHullIntegrals h = qvHull_Integrate(d->vertices, d->halfEdges, d->faceStarts, d->faceCount, d->halfEdgeCount);
  const float* intg = h.integral;
  const float v = intg[0];
  d->surfaceArea = 0.5f * h.crossSum;
  d->volume = v;
  const bool positive = v > 0.0f;
  // Without a positive volume the centroid is set to zero instead of being divided out.
  for (int32_t i = 0; i < 3; ++i) d->centroid[i] = positive ? intg[1 + i] / v : 0.0f;
  d->inertia[0] = intg[5] + intg[6];
  d->inertia[1] = intg[4] + intg[6];
  d->inertia[2] = intg[4] + intg[5];
  d->inertia[3] = -intg[7];
  // The integrals come in the order xy, yz, zx but are stored as Ixy, Ixz, Iyz, so the last two
  // trade places.
  d->inertia[4] = -intg[9];
  d->inertia[5] = -intg[8];
  return positive;
}
