// The convex polytope shape: a hull given by its vertices, face planes and a
// half-edge structure linking them. Its geometry comes from a qvPolytopeData
// record (built at run time or loaded with the map's physics data) that the
// polytope either shares (a shallow copy: only with the identity placement
// and 16-byte aligned arrays) or copies, transformed, into arrays it owns.
//
// Half-edge indices are 8 bits wide: at most 256 vertices, 256 faces and 256
// half-edges per hull. Twins sit in adjacent pairs 2k, 2k + 1. A plane holds
// the outward unit normal in x, y, z and the offset d in w; p is outside a
// face when normal . p > d.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/library/qv_shape.h"

struct qvBlockAllocator;

inline constexpr int32_t QV_POLYTOPE_MAX_VERTICES = 256;
inline constexpr int32_t QV_POLYTOPE_MAX_FACES = 256;
inline constexpr int32_t QV_POLYTOPE_MAX_HALF_EDGES = 256;
// Skin around triangles and polytopes used by contact generation.
inline constexpr float QV_POLYTOPE_RADIUS = QV_CM_1;

struct qvHalfEdge {
  int8_t twin;     // +1 for an even index, -1 for an odd one
  uint8_t origin;  // origin vertex
  uint8_t face;
  uint8_t next;  // next half-edge around the same face
};
static_assert(sizeof(qvHalfEdge) == 4);

// Hull data, also the layout of the convex pieces of loaded physics maps.
struct qvPolytopeData {
  qvVec* vertices;  // 16-byte stride
  qvVec* planes;    // one per face
  // Surface materials of loaded pieces (first byte of each 2-byte entry);
  // null in hulls built at run time; read only by contact effects.
  uint16_t* faceMaterials;
  uint16_t* vertexMaterials;
  qvHalfEdge* halfEdges;
  uint8_t* faceStarts;  // first half-edge of each face
  float centroid[3];
  int32_t vertexCount;
  int32_t faceCount;
  int32_t halfEdgeCount;
  float volume;
  float surfaceArea;
  // Unit-density inertia about the data's origin: Ixx, Iyy, Izz, Ixy, Ixz,
  // Iyz, the products already negated (Ixy = -integral of xy).
  float inertia[6];
  int32_t tag;      // -1 when empty; copied into polytopes
  uint16_t subTag;  // copied into polytopes
};
static_assert(sizeof(qvPolytopeData) == 112);
static_assert(offsetof(qvPolytopeData, faceStarts) == 40);
static_assert(offsetof(qvPolytopeData, centroid) == 48);
static_assert(offsetof(qvPolytopeData, vertexCount) == 60);
static_assert(offsetof(qvPolytopeData, volume) == 72);
static_assert(offsetof(qvPolytopeData, inertia) == 80);
static_assert(offsetof(qvPolytopeData, tag) == 104);
static_assert(offsetof(qvPolytopeData, subTag) == 108);

class qvPolytope : public qvShape {
 public:
  qvPolytope();
  // Owned arrays go back to the allocator that gave them, or to the heap.
  ~qvPolytope() override;
  qvPolytope(const qvPolytope&) = delete;
  qvPolytope& operator=(const qvPolytope&) = delete;

  qvAABB ComputeBounds(const qvFrame& frame) const override;
  qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const override;
  // The polytope's own radius is not added; the ray radius is.
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;
  qvMassData ComputeMass(float density) const override;
  qvVec GetCentroid() const override;
  qvVec GetSurfaceArea() const override;
  qvVec GetVolume() const override;
  // Area of the faces turned towards direction, seen along it.
  qvVec GetProjectedArea(qvVec direction) const override;
  qvVec ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const override;
  // Overlap when the distance between the hull and the query centre is
  // within the query radius.
  bool TestPoint(qvVec center, float radius) const override;
  // Scales vertices per axis and rebuilds the face planes; a shallow copy
  // first becomes a heap-owned deep copy. Centroid, volume and area stay.
  void Scale(qvVec scale) override;

  qvVec centroid;  // local
  qvVec* vertices;
  qvVec* planes;
  uint8_t* faceStarts;
  qvHalfEdge* halfEdges;
  int32_t vertexCount;
  int32_t faceCount;
  int32_t halfEdgeCount;
  float volume;
  float surfaceArea;
  qvBlockAllocator* allocator;     // owner of the arrays, or null
  const qvPolytopeData* shared;    // non-null for a shallow copy
  int32_t tag;
  uint16_t subTag;
  uint8_t borrowed;  // arrays belong to someone else (qvPolytope_SetAsTriangle)
};

// Sets the polytope from data placed by xf and scaled uniformly by s. With
// shallow set, the identity placement and aligned data, the arrays are
// shared; otherwise (after a warning when shallow was asked) they are copied
// from allocator, or from the library heap when allocator is null.
void qvPolytope_Set(qvPolytope* polytope, const qvPolytopeData* data, const qvTransform& xf, float scale,
                    qvBlockAllocator* allocator, bool shallow);

// A two-faced view over arrays the caller owns: 3 vertices, 2 planes, 6
// half-edges and 2 face starts (the caller fills the half-edges and starts).
void qvPolytope_SetAsTriangle(qvPolytope* polytope, qvVec* vertices, qvVec* planes, qvHalfEdge* halfEdges,
                              uint8_t* faceStarts);

// Index of the vertex farthest along direction (first of equal maxima; 0 when
// there is at most one vertex); writes the vertex to *out.
int32_t qvPolytope_GetSupport(const qvPolytope* polytope, qvVec* out, qvVec direction);
// Among the faces with a half-edge leaving vertex, the one whose normal is
// farthest along direction; -1 when none.
int32_t qvPolytope_GetSupportFace(const qvPolytope* polytope, qvVec direction, int32_t vertex);
// Even index of the half-edge pair running between vertices i and j (the
// half-edge from i, its twin from j); all ones when there is none.
uint32_t qvPolytope_FindEdge(const qvPolytope* polytope, int32_t i, int32_t j);
// sqrt(max |v|^2): the extent from the body origin.
float qvPolytope_GetMaxVertexDistance(const qvPolytope* polytope);
// min over faces of (d - normal . centroid): the inner radius.
float qvPolytope_GetMinFaceDistance(const qvPolytope* polytope);

// Face integrals of a closed hull over the fan triangles of its faces: the
// integrals of 1, x, y, z, x^2, y^2, z^2, xy, yz, zx (already scaled by 1/6,
// 1/24, 1/60 and 1/120) and the sum of the fan triangles' |cross products|.
struct qvHullIntegrals {
  float integral[10];
  float crossSum;
};
qvHullIntegrals qvHull_Integrate(const qvVec* vertices, const qvHalfEdge* halfEdges, const uint8_t* faceStarts,
                                 int32_t faceCount, int32_t halfEdgeCount);

// Volume and weighted centroid (volume times centroid) of the part of the
// triangle (a, b, c) below a plane, as tetrahedra with the reference point r
// on the plane; da, db, dc are the vertices' depths (negative below).
void qvPolytope_ClipTriangleVolume(qvVec r, qvVec a, qvVec b, qvVec c, float da, float db, float dc, float* volume,
                                   qvVec* weighted);
