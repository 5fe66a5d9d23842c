// Working records of the separating-axis contact generators and their
// steps. The generators of qv_collide.h set a record up on the stack and
// run it; the steps are open so each can be checked on its own.
#pragma once

#include <cstdint>

#include "physics/library/qv_collide.h"

// Kinds of a record's best axis while the search runs.
enum qvBestAxisKind : int32_t {
  QV_BEST_FACE = 0,
  QV_BEST_EDGE = 1,
  QV_BEST_NONE = 2,
};

// ---- polytope against capsule -------------------------------------------------

struct qvPolytopeCapsuleQuery {
  const qvPolytope* polytope;
  qvCapsule capsule;
  qvVec radiusA;
  qvVec radiusB;
  qvVec bestSeparation;  // starts at -FLT_MAX
  int32_t bestIndex;     // face or even half-edge index; starts at -1
  int32_t bestKind;      // qvBestAxisKind; starts at QV_BEST_NONE
};

void qvPolytopeCapsuleQuery_Collide(qvPolytopeCapsuleQuery* query, qvManifold* manifold, qvSimplexCache* cache,
                                    const qvPolytope* polytope, const qvCapsule* capsule);
// Separation of the segment's first end along the cross axis of half-edge
// edge and the segment, turned out of the polytope; -FLT_MAX when parallel.
qvVec qvPolytopeCapsuleQuery_EdgeSeparation(const qvPolytopeCapsuleQuery* query, int32_t edge);
void qvPolytopeCapsuleQuery_FaceContact(const qvPolytopeCapsuleQuery* query, qvManifold* manifold);
void qvPolytopeCapsuleQuery_EdgeContact(const qvPolytopeCapsuleQuery* query, qvManifold* manifold);

// ---- mesh triangle against capsule --------------------------------------------

struct qvTriangleCapsuleQuery {
  qvTriangle triangle;  // copy: vertices, neighbours, flags, index, skin radius
  qvCapsule capsule;
  qvVec radiusA;
  qvVec radiusB;
  qvVec normal;  // unit face normal
  qvVec neighborNormals[3];  // across AB, BC, CA
  qvVec bestSeparation;
  int32_t bestIndex;  // face 0 or edge 0-2
  int32_t bestKind;   // qvBestAxisKind
};

void qvTriangleCapsuleQuery_Collide(qvTriangleCapsuleQuery* query, qvManifold* manifold, qvSimplexCache* cache,
                                    const qvTriangle* triangle, const qvCapsule* capsule);
// True when the clip kept the segment, whether or not points were written.
bool qvTriangleCapsuleQuery_FaceContact(qvTriangleCapsuleQuery* query, qvManifold* manifold);
void qvTriangleCapsuleQuery_EdgeContact(const qvTriangleCapsuleQuery* query, qvManifold* manifold);
// Separation of the segment along edge x segment turned away from the
// opposite vertex (written to *axis); -FLT_MAX when parallel.
qvVec qvTriangleCapsuleQuery_EdgeSeparation(const qvTriangleCapsuleQuery* query, qvVec* axis, int32_t edge);
// Face normals of the neighbours across AB, BC and CA.
void qvTriangle_ComputeNeighborNormals(const qvTriangleCapsuleQuery* query, qvVec out[3]);

// ---- polytope against polytope ------------------------------------------------

struct qvPolytopeQuery {
  qvFrame frameBinA;  // places B's points in A
  qvFrame frameAinB;  // its inverse
  const qvPolytope* polytopeA;
  const qvPolytope* polytopeB;
  qvVec radius;  // rA + rB
  qvFeatureQuery bestFace;
  qvFeatureQuery bestEdge;
};

void qvPolytopeQuery_Collide(qvPolytopeQuery* query, qvManifold* manifold, qvSeparationCache* cache);
void qvPolytopeQuery_FaceSeparationA(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t face);
void qvPolytopeQuery_FaceSeparationB(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t face);
void qvPolytopeQuery_EdgeSeparation(const qvPolytopeQuery* query, qvFeatureQuery* result, int32_t edgeA,
                                    int32_t edgeB);
bool qvPolytopeQuery_IsMinkowskiFace(const qvPolytopeQuery* query, int32_t edgeA, int32_t edgeB);
// False when an edge axis separates the pair (the cache is then written).
bool qvPolytopeQuery_QueryEdges(qvPolytopeQuery* query, qvSeparationCache* cache);
void qvPolytopeQuery_FaceContactA(const qvPolytopeQuery* query, qvManifold* manifold, const qvFeatureQuery* feature);
void qvPolytopeQuery_FaceContactB(const qvPolytopeQuery* query, qvManifold* manifold, const qvFeatureQuery* feature);
// With checkFlag set, a cached edge pair whose segments drifted apart by
// more than twice its separation makes no point.
void qvPolytopeQuery_EdgeContact(const qvPolytopeQuery* query, qvManifold* manifold, const qvFeatureQuery* feature,
                                 bool checkFlag);
// Clips the incident face (its points carried into the reference frame by
// frame) against the side planes of the reference face.
void qvPolytopeQuery_ClipFaces(const qvPolytopeQuery* query, qvManifold* manifold, int32_t referenceFace,
                               const qvPolytope* referencePolytope, int32_t incidentFace,
                               const qvPolytope* incidentPolytope, const qvFrame& frame);

// ---- polytope against mesh triangle -------------------------------------------

struct qvPolytopeTriangleQuery {
  qvFrame frame;    // places the polytope's points in the triangle's frame
  qvFrame inverse;  // the triangle's points in the polytope's frame
  qvTriangleClipView view;
  const qvPolytope* polytope;
  float radius;  // polytope skin + triangle skin
  qvVec radiusSplat;
  uint32_t triangleIndex;
  qvFeatureQuery bestFace;
  qvFeatureQuery bestEdge;
};

// What a contact builder of the polytope-triangle pair reports besides its
// points: failure ends the generator with no contact.
enum qvContactBuild : int32_t {
  QV_BUILD_FAILED = 0,
  QV_BUILD_DONE = 1,  // points, or none, as pointCount says
};

void qvPolytopeTriangleQuery_Collide(qvPolytopeTriangleQuery* query, qvManifold* manifold, qvSeparationCache* cache);
// Clip plane (0 face, 1-3 edges AB, BC, CA) against the polytope.
void qvPolytopeTriangleQuery_TriangleFaceSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result,
                                                    int32_t plane);
void qvPolytopeTriangleQuery_PolytopeFaceSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result,
                                                    int32_t face);
void qvPolytopeTriangleQuery_EdgeSeparation(const qvPolytopeTriangleQuery* query, qvFeatureQuery* result,
                                            int32_t triangleEdge, int32_t polytopeEdge);
bool qvPolytopeTriangleQuery_IsMinkowskiFace(const qvPolytopeTriangleQuery* query, int32_t triangleEdge,
                                             int32_t polytopeEdge);
bool qvPolytopeTriangleQuery_QueryEdges(qvPolytopeTriangleQuery* query, qvSeparationCache* cache);
qvContactBuild qvPolytopeTriangleQuery_EdgeContact(const qvPolytopeTriangleQuery* query, qvManifold* manifold,
                                                   const qvFeatureQuery* feature, const qvSeparationCache* cached);
qvContactBuild qvPolytopeTriangleQuery_FaceContactTriangle(const qvPolytopeTriangleQuery* query, qvManifold* manifold,
                                                           const qvFeatureQuery* feature);
qvContactBuild qvPolytopeTriangleQuery_FaceContactPolytope(const qvPolytopeTriangleQuery* query, qvManifold* manifold,
                                                           const qvFeatureQuery* feature);
