// Narrow-phase contact generators of the rigid-body library. Each takes the
// manifold first, then the pair's cache where it keeps one, then both shapes
// expressed in the first shape's frame; it writes the points, the normal
// (from the first shape towards the second) and the point count. Generators
// keep no state besides the caller's cache and allocate nothing.
//
// Mesh triangles are always the first shape of their pair, are one-sided (a
// shape whose centre lies behind the plane gets no contact) and stamp their
// index in the mesh into every point's key.
#pragma once

#include <cstdint>

#include "physics/library/qv_capsule.h"
#include "physics/library/qv_distance.h"
#include "physics/library/qv_manifold.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_sphere.h"
#include "physics/library/qv_triangle.h"

// Slop of contact generation (0.5 cm): a cached feature whose separation
// moved by less is trusted; twice the margin by which faces and edges must
// beat each other.
inline constexpr float QV_LINEAR_SLOP = 0.196850389f;
inline constexpr float QV_FEATURE_MARGIN = 0.5f * QV_LINEAR_SLOP;
// cos 5 degrees: a contact direction this close to a face normal makes a
// face contact.
inline constexpr float QV_FACE_COSINE = 0.99619472f;
// Clip polygons and kept points of the face contacts.
inline constexpr int32_t QV_CLIP_MAX_VERTICES = 32;

// ---- round shapes -----------------------------------------------------------

void qvCollideSpheres(qvManifold* manifold, const qvSphere* sphereA, const qvSphere* sphereB);
void qvCollideCapsuleSphere(qvManifold* manifold, const qvCapsule* capsuleA, const qvSphere* sphereB);
void qvCollideCapsules(qvManifold* manifold, const qvCapsule* capsuleA, const qvCapsule* capsuleB);
void qvCollidePolytopeSphere(qvManifold* manifold, qvSimplexCache* cache, const qvPolytope* polytopeA,
                             const qvSphere* sphereB);

// Closest points and distance between two spheres' surfaces (0 when they
// overlap, both points then the middle of the overlap).
float qvSphereDistance(qvVec* outA, qvVec* outB, const qvSphere* sphereA, const qvSphere* sphereB);
// The same between two capsules (segments with radii) and between a capsule
// and a sphere. The generators pass radius-0 copies to measure cores.
float qvSegmentClosestPoints(qvVec* outA, qvVec* outB, const qvCapsule* capsuleA, const qvCapsule* capsuleB);
float qvSegmentPointClosest(qvVec* outA, qvVec* outB, const qvCapsule* capsule, const qvSphere* sphere);

// ---- polytopes ---------------------------------------------------------------

void qvCollidePolytopeCapsule(qvManifold* manifold, qvSimplexCache* cache, const qvPolytope* polytope,
                              const qvCapsule* capsule);

// The separating axis a polytope pair (or a polytope-triangle pair) keeps
// between steps.
enum qvSeparationKind : uint8_t {
  QV_SEPARATION_EMPTY = 0,
  QV_SEPARATION_FACE_A = 1,  // a face of A (of the triangle: a clip plane)
  QV_SEPARATION_FACE_B = 2,  // a face of B (of the polytope)
  QV_SEPARATION_EDGES = 3,
};

struct qvSeparationCache {
  float separation;
  uint8_t indexA;
  uint8_t indexB;
  uint8_t kind;  // qvSeparationKind; any other value means empty
  uint8_t pad;
};
static_assert(sizeof(qvSeparationCache) == 8);

// One candidate axis of a search: for a face of A, indexA the face and
// indexB B's support vertex; for a face of B the reverse; for an edge pair
// the two even half-edge indices.
struct qvFeatureQuery {
  qvVec separation;  // splatted
  int32_t indexA;
  int32_t indexB;
  int32_t kind;  // qvSeparationKind
};

// transformBinA places B in A's frame.
void qvCollidePolytopes(qvManifold* manifold, qvSeparationCache* cache, const qvPolytope* polytopeA,
                        const qvPolytope* polytopeB, const qvTransform& transformBinA);

// ---- mesh triangles ----------------------------------------------------------

// The triangle's skin in contact generation.
inline constexpr float QV_MESH_TRIANGLE_RADIUS = QV_CM_1;

void qvCollideCapsuleTriangle(qvManifold* manifold, qvSimplexCache* cache, const qvTriangle* triangle,
                              const qvCapsule* capsule);
void qvCollideSphereTriangle(qvManifold* manifold, qvSimplexCache* cache, const qvTriangle* triangle,
                             const qvSphere* sphere);
// polytopeInTriangle places the polytope in the triangle's (mesh's) frame.
void qvCollidePolytopeTriangle(qvManifold* manifold, qvSeparationCache* cache, const qvTriangle* triangle,
                               const qvPolytope* polytope, const qvTransform& polytopeInTriangle);

// Face normals of the neighbours across edges AB, BC and CA.
void qvTriangle_ComputeNeighborNormals(const qvTriangle* triangle, qvVec out[3]);

// ---- polygon clipping ---------------------------------------------------------

struct qvClipVertex {
  qvVec point;
  // Polytope vertices: the half-edge pair leaving them; triangle vertices:
  // the vertex number.
  uint32_t featureWord;
  qvContactKey key;
};

// Keeps the part of a polygon (or a segment, or a point) where
// normal . p - offset <= 0. Each crossing point gets the key {clipEdge, low
// byte of the feature word of the vertex the crossing edge starts from, 1,
// 1}, that vertex's feature word and its triangle index. Returns the new
// count, at most QV_CLIP_MAX_VERTICES.
int32_t qvClipPolygonByPlane(qvClipVertex* out, const qvClipVertex* in, int32_t count, qvVec normal, float offset,
                             uint32_t clipEdge);

// Whether a contact normal leaving the triangle through direction may be
// used: near the face normal, or inside the region the clip plane of the
// edge it leaves through allows.
bool qvTriangle_IsNormalAdmissible(const qvTriangleClipView* view, qvVec direction);
