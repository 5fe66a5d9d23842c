// The tree-mesh shape: a static triangle mesh over a bounding-volume tree
// whose node boxes are stored as 16-bit integers. It answers box queries and
// ray casts and hands out triangles as qvTriangle records. The mesh data is
// prepared outside the library (loaded with the map's physics data) and
// referenced, never copied; the shape adds a per-axis scale.
//
// Spaces: vertices and node boxes are stored in tree space; a tree-space
// point v is the local point (v + offset) * scale, a local point p the
// tree-space point p * inverseScale - offset.
//
// Data from assets must pass qvTreeMesh_Validate before a shape is set from
// it: the shape's queries trust the vertex indices of the triangles and the
// tree's shape. They never read outside the node and triangle arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/library/qv_shape.h"

// Box queries refuse trees this deep or deeper.
inline constexpr uint32_t QV_TREE_MESH_MAX_DEPTH = 128;
// The traversal stacks: room for a tree of twice the queryable depth; ray
// casts over deeper trees leave out what does not fit.
inline constexpr int32_t QV_TREE_MESH_STACK = 2 * QV_TREE_MESH_MAX_DEPTH;
// Triangles per leaf fit the node word's 4-bit count.
inline constexpr uint32_t QV_TREE_MESH_LEAF_MAX = 15;
// Neighbour index of an edge without a neighbour.
inline constexpr int32_t QV_TREE_MESH_NO_NEIGHBOR = -1;

// Node word: bits 0-1 split axis, bits 2-5 triangle count (0 inner node),
// bits 6-31 a leaf's first triangle or an inner node's distance in nodes to
// its second child (the first child is the next node).
struct qvTreeMeshNode {
  int16_t lower[3];  // times the quantisation step
  int16_t upper[3];
  uint32_t word;
};
static_assert(sizeof(qvTreeMeshNode) == 16);

inline uint32_t qvTreeMeshNode_Axis(const qvTreeMeshNode& n) { return n.word & 0x3u; }
inline uint32_t qvTreeMeshNode_Count(const qvTreeMeshNode& n) { return (n.word >> 2) & 0xFu; }
inline uint32_t qvTreeMeshNode_Payload(const qvTreeMeshNode& n) { return n.word >> 6; }
inline uint32_t qvTreeMeshNode_Word(uint32_t axis, uint32_t count, uint32_t payload) {
  return (axis & 0x3u) | ((count & 0xFu) << 2) | (payload << 6);
}

struct qvTreeMeshTriangle {
  int32_t vertices[3];
  // The far vertex of the triangle across edge 01, 12, 20, or -1.
  int32_t neighbors[3];
  uint16_t material;
  uint16_t attribute;
  uint32_t flags;  // tested against a ray's mask
};
static_assert(sizeof(qvTreeMeshTriangle) == 32);

// The mesh record of the map's physics data; 80 bytes, the last word the
// filter category the engine side gives the mesh's fixture.
struct qvTreeMeshDesc {
  const qvTreeMeshNode* nodes;
  const qvVec* vertices;
  const qvTreeMeshTriangle* triangles;
  float offset[3];
  float halfExtents[3];
  float quantisation[3];
  int32_t reservedCount;  // carried, never read by the shape
  int32_t nodeCount;
  int32_t triangleCount;
  uint32_t depth;
  uint32_t category;
};
static_assert(sizeof(qvTreeMeshDesc) == 80);
static_assert(offsetof(qvTreeMeshDesc, offset) == 24);
static_assert(offsetof(qvTreeMeshDesc, reservedCount) == 60);
static_assert(offsetof(qvTreeMeshDesc, depth) == 72);

class qvTreeMesh : public qvMesh {
 public:
  qvTreeMesh();

  // Without nodes the fixed box (-1, -1, -1)-(1, 1, 1).
  qvAABB ComputeBounds(const qvFrame& frame) const override;
  qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const override;
  // The nearest triangle hit whose flags share a bit with the ray's mask;
  // writes the visited inner-node and leaf counts whether or not it hits.
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;
  void Scale(qvVec scale) override;

  bool IsTriangleEnabled(int32_t triangle) const override;
  // Local vertices, attribute and flags.
  void GetTriangle(qvTriangle* out, int32_t triangle) const override;
  void GetWorldTriangle(qvTriangle* out, int32_t triangle, const qvTransform& xf) const override;
  // An edge without a neighbour gets the triangle's own opposite vertex and
  // flag 0.
  void GetTriangleWithAdjacency(qvTriangle* out, int32_t triangle) const override;
  uint16_t GetTriangleMaterial(int32_t triangle) const override;
  // The triangles of the leaves under the box that overlap it, in tree
  // order; nothing for a tree of depth QV_TREE_MESH_MAX_DEPTH or more.
  void QueryAABB(qvIndexList* out, const qvAABB& box) const override;

  qvVec offset;
  qvVec halfExtents;
  qvVec quantisation;
  qvVec scale;
  qvVec inverseScale;
  const qvTreeMeshNode* nodes;
  const qvVec* vertices;
  const qvTreeMeshTriangle* triangles;
  int32_t reservedCount;
  int32_t nodeCount;
  uint32_t depth;

  // Local position of tree-space vertex index v.
  qvVec LocalVertex(int32_t v) const;
};

// Copies the description, stores scale and its inverse (0 on an axis whose
// scale is at or below QV_TINY in magnitude).
void qvTreeMesh_Set(qvTreeMesh* mesh, const qvTreeMeshDesc& desc, qvVec scale);

// Checks a description against the vertex count of its data: counts, the
// tree (every node reached once from the root, children and leaf ranges in
// bounds, no deeper than its stated depth), every vertex and neighbour
// index, and that the placement and every vertex are finite. Logs the first
// fault and returns false.
bool qvTreeMesh_Validate(const qvTreeMeshDesc& desc, int32_t vertexCount);
