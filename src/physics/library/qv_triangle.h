// The triangle shape through which anything collides with a mesh. Meshes
// hand out triangles one at a time as short-lived records, together with
// what they know of the neighbourhood (the vertex across each edge and
// whether that neighbour exists), so contacts can tell real edges from
// seams between adjacent triangles.
#pragma once

#include "physics/library/qv_shape.h"

class qvTriangle : public qvShape {
 public:
  // The state every mesh fills from: skin radius, zero neighbours, ids and
  // index -1, no edge flags, zero material, attribute and flags.
  qvTriangle();
  void Reset() { *this = qvTriangle(); }

  // Bounds and swept bounds do not include the skin radius.
  qvAABB ComputeBounds(const qvFrame& frame) const override;
  qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const override;
  // Front face only; the ray radius is not used.
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;
  qvVec GetCentroid() const override;
  // Overlap when the query centre lies within the query radius of the
  // triangle (the distance query on the two point sets).
  bool TestPoint(qvVec center, float radius) const override;

  // A, B, C in the mesh's local frame; the front face is the side of
  // (B - A) x (C - A). Contiguous, so distance queries read them as a set.
  qvVec vertices[3];
  // The far vertex of the neighbour across AB, BC, CA; without a neighbour
  // the triangle's own vertex opposite that edge (C, A, B).
  qvVec neighbors[3];
  int32_t vertexIds[6];  // A, B, C, then the three neighbours; -1 when not set
  uint8_t edgeFlags[3];  // 1 when edge AB, BC, CA has a neighbour
  int32_t triangleIndex;
  uint16_t material;
  uint16_t attribute;  // second attribute of tree-mesh triangles (0xFFFF from height fields)
  uint32_t flags;      // flag word of tree-mesh triangles, matched against ray masks
};

// Skin of mesh triangles used by contact generation.
inline constexpr float QV_TRIANGLE_RADIUS = QV_CM_1;

// The core of every mesh ray cast: local start and end, front face only. On
// a hit writes the unit normal and the fraction; feature and material are the
// caller's.
bool qvRayCastTriangle(const qvTriangle* triangle, qvRayCastOutput* out, qvVec start, qvVec end, qvVec maxFraction);

// Index 0, 1 or 2 of the vertex farthest along direction (first of equal
// maxima); writes it to *out.
int32_t qvTriangle_GetSupport(const qvVec vertices[3], qvVec* out, qvVec direction);

// Clip planes of a triangle (unit normal in x, y, z, offset in w).
struct qvTriangleClipView {
  qvVec vertices[3];
  qvVec face;
  qvVec edges[3];  // AB, BC, CA
  qvVec centroid;
  int32_t planeCount;  // always 4
};

// An edge without neighbour gets the reversed face normal; a concave edge
// (neighbour rising above the face plane) the face normal; otherwise the
// neighbouring triangle's normal.
void qvTriangle_BuildClipPlanes(qvTriangleClipView* out, const qvTriangle* triangle);
