// Collision shapes of the rigid-body library. Every fixture carries one
// qvShape: a kind number, a rounding radius and the virtual operations the
// broad phase, the bodies, the narrow phase and the engine side call without
// knowing the concrete kind. qvMesh adds the triangle access of the two mesh
// kinds, which never collide as a whole but hand out qvTriangle records.
//
// Conventions of all shape code: ray casts take the ray in world space and
// carry it into the shape's frame; a ray that starts inside a solid shape
// reports no hit. Mass properties report the inertia about the shape origin.
// A submerged volume is the part below a world plane (normal pointing out of
// the fluid; points with normal . p < offset are below the surface).
#pragma once

#include <cstdint>

#include "physics/library/qv_vector.h"

enum qvShapeType : uint32_t {
  QV_SHAPE_SPHERE = 0,
  QV_SHAPE_CAPSULE = 1,
  QV_SHAPE_TRIANGLE = 2,  // made on the fly from meshes, never owned by a fixture
  QV_SHAPE_POLYTOPE = 3,
  QV_SHAPE_MESH = 4,  // height field or tree mesh, told apart by qvMeshType
};

enum qvMeshType : uint32_t {
  QV_MESH_TREE = 0,
  QV_MESH_HEIGHT_FIELD = 1,
};

// Inertia (about the shape's own origin, not the centre of mass), centre of
// mass and mass.
struct qvMassData {
  qvMat33 inertia;
  qvVec center;
  float mass;
};

struct qvRayCastInput {
  qvVec p1;           // start
  qvVec p2;           // end
  qvVec maxFraction;  // splatted
  qvVec radius;       // splatted; the ray is a swept sphere where the shape honours it
  uint32_t triangleMask;  // tested against the flag word of tree-mesh triangles
};

struct qvRayCastOutput {
  qvVec normal;  // world frame, unit
  int32_t featureIndex;  // polytope face, mesh triangle
  uint16_t material;     // mesh triangles
  qvVec fraction;        // along p1 -> p2, splatted
  int32_t innerNodes;    // written by the tree mesh only
  int32_t leaves;
};

class qvTriangle;

class qvShape {
 public:
  virtual ~qvShape() = default;

  // The box around the shape placed by frame, grown by the radius.
  virtual qvAABB ComputeBounds(const qvFrame& frame) const = 0;
  // A box covering the shape at both placements; the base gives the zero box.
  virtual qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const;
  virtual bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const = 0;
  // The base has no mass: all zero.
  virtual qvMassData ComputeMass(float density) const;
  // Local centroid; the base gives zero.
  virtual qvVec GetCentroid() const;
  // Splatted scalars; the base gives zero.
  virtual qvVec GetSurfaceArea() const;
  virtual qvVec GetVolume() const;
  virtual qvVec GetProjectedArea(qvVec direction) const;
  // Volume (splatted) below the world plane and, in *centroid, its world
  // centroid; the base gives zeros.
  virtual qvVec ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const;
  // Overlap with a query sphere given in the shape's frame.
  virtual bool TestPoint(qvVec center, float radius) const = 0;
  // Scales by per-axis factors; the base does nothing.
  virtual void Scale(qvVec scale);

  uint32_t type;
  float radius;

 protected:
  qvShape(uint32_t shapeType, float shapeRadius) : type(shapeType), radius(shapeRadius) {}
  qvShape(const qvShape&) = default;
  qvShape& operator=(const qvShape&) = default;
};

// ---- candidate lists of mesh queries ----------------------------------------

// Room for this many indices before the list moves to the heap.
inline constexpr int32_t QV_INDEX_LIST_INLINE = 128;

// A growable u32 array with inline room. When full, the capacity doubles in a
// block from the library heap; the previous block goes back unless it is the
// inline room. The destructor releases a heap block.
struct qvIndexList {
  uint32_t* data;
  int32_t capacity;
  int32_t count;
  uint32_t inlineRoom[QV_INDEX_LIST_INLINE];

  qvIndexList() : data(inlineRoom), capacity(QV_INDEX_LIST_INLINE), count(0) {}
  ~qvIndexList();
  qvIndexList(const qvIndexList&) = delete;
  qvIndexList& operator=(const qvIndexList&) = delete;
};

void qvIndexList_Push(qvIndexList* list, uint32_t value);
// Returns a heap block and goes back to the empty inline list.
void qvIndexList_Release(qvIndexList* list);

// ---- meshes -----------------------------------------------------------------

class qvMesh : public qvShape {
 public:
  virtual bool IsTriangleEnabled(int32_t triangle) const = 0;
  // Local vertices and attributes.
  virtual void GetTriangle(qvTriangle* out, int32_t triangle) const = 0;
  // As GetTriangle, then the vertices placed by xf.
  virtual void GetWorldTriangle(qvTriangle* out, int32_t triangle, const qvTransform& xf) const = 0;
  // Vertices, neighbouring vertices, vertex ids, edge flags, index, attributes.
  virtual void GetTriangleWithAdjacency(qvTriangle* out, int32_t triangle) const = 0;
  virtual uint16_t GetTriangleMaterial(int32_t triangle) const = 0;
  // Appends the indices of candidate triangles for a local box.
  virtual void QueryAABB(qvIndexList* out, const qvAABB& box) const = 0;

  // The overlap test of both mesh kinds: candidates from QueryAABB around
  // the query sphere, each tested as a triangle in list order.
  bool TestPoint(qvVec center, float radius) const override;

  uint32_t meshType;
  int32_t triangleCount;

 protected:
  qvMesh(uint32_t kind, float shapeRadius) : qvShape(QV_SHAPE_MESH, shapeRadius), meshType(kind), triangleCount(0) {}
};

// ---- the operations by their library names ----------------------------------

inline qvAABB qvShape_ComputeBounds(const qvShape* s, const qvFrame& f) { return s->ComputeBounds(f); }
inline qvAABB qvShape_ComputeSweptBounds(const qvShape* s, const qvFrame& a, const qvFrame& b) {
  return s->ComputeSweptBounds(a, b);
}
inline bool qvShape_RayCast(const qvShape* s, qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) {
  return s->RayCast(out, in, xf);
}
inline qvMassData qvShape_ComputeMass(const qvShape* s, float density) { return s->ComputeMass(density); }
inline qvVec qvShape_GetCentroid(const qvShape* s) { return s->GetCentroid(); }
inline qvVec qvShape_GetSurfaceArea(const qvShape* s) { return s->GetSurfaceArea(); }
inline qvVec qvShape_GetVolume(const qvShape* s) { return s->GetVolume(); }
inline qvVec qvShape_GetProjectedArea(const qvShape* s, qvVec d) { return s->GetProjectedArea(d); }
inline qvVec qvShape_ComputeSubmergedVolume(const qvShape* s, qvVec* centroid, const qvTransform& xf, qvVec n,
                                            qvVec offset) {
  return s->ComputeSubmergedVolume(centroid, xf, n, offset);
}
inline bool qvShape_TestPoint(const qvShape* s, qvVec center, float r) { return s->TestPoint(center, r); }
inline void qvShape_Scale(qvShape* s, qvVec scale) { s->Scale(scale); }
