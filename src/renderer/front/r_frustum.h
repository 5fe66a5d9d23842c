// Culling planes of the world walk: the view's own frustum, the frustum
// through a portal's clipped outline, the edge planes of a portal seen along
// the sun, the 2D hull that reduces a clipped portal to its outline, and the
// far clip distance. Main thread only (one walk at a time).
#pragma once

#include <cstdint>

#include "core/math/math_types.h"

struct GfxViewParms;

// A plane; a point p is inside when dot(p, normal) + dist >= 0 (each user
// says whether 0 counts as inside).
struct DpvsPlane {
  float normal[3];
  float dist;
};
static_assert(sizeof(DpvsPlane) == 16);

inline constexpr int32_t CULL_FRUSTUM_MAX_PLANES = 14;
inline constexpr int32_t CULL_FRUSTUMS_PER_VIEW = 4;  // the view's own, then three sun partitions
inline constexpr int32_t CULL_VIEW_SLOTS = 4;
// Render-flag bits of scene entities the sun-partition records do not see.
inline constexpr uint32_t CULL_PARTITION_EXCLUSION_MASK = 0x1040;
// Largest portal hull: more points than this gives bevels only.
inline constexpr int32_t PORTAL_SMALL_HULL_POINTS = 10;
inline constexpr int32_t CONVEX_HULL_MAX_POINTS = 64;
// 4 bevels + 10 edges + near + far.
inline constexpr int32_t PORTAL_MAX_PLANES = 16;

struct CullFrustum {
  uint32_t exclusionMask;
  DpvsPlane planes[CULL_FRUSTUM_MAX_PLANES];
  uint32_t planeCount;
  float viewAxis[3][3];  // forward first; filled for the sun-partition records
};

// What R_GetPartitionFrustums hands the backend: records 1-3 with every
// plane's distance negated.
struct CullPartitionFrustum {
  uint32_t planeCount;
  DpvsPlane planes[CULL_FRUSTUM_MAX_PLANES];
  float viewAxis[3][3];
};

// The walker's eye and near/far planes. For a perspective view eye is
// (origin, 1); for the sun walk it is (-light direction, 0) with the
// orthographic flag set.
struct DpvsWalkPlanes {
  float eye[4];
  bool orthographic;
  DpvsPlane nearPlane;
  DpvsPlane farPlane;
  const DpvsPlane* farPlanePtr;       // null: no far plane
  const DpvsPlane* currentNearPlane;  // the near plane of the walk in progress
  const DpvsPlane* currentViewPlanes; // the frustum planes of the walk in progress
};

// The matrices of the view being set up: world points to clip space, and
// clip space back to world space.
struct DpvsCullMatrices {
  Mat44 culling;
  Mat44 inverse;
};

DpvsWalkPlanes* R_GetWalkPlanes();
const DpvsCullMatrices* R_GetCullMatrices();
// Record `frustum` of view slot `viewIndex`.
const CullFrustum* R_GetCullFrustum(int32_t viewIndex, int32_t frustum);
// Forgets the view slots, the walk planes and the map's far distance.
void R_ClearFrustums();

// Record 0 of the view slot and the culling matrices.
void R_SetupViewFrustum(const GfxViewParms* viewParams, int32_t viewIndex);
// Eye vector, near plane and far plane of a camera view.
void R_SetupViewPlanes(const GfxViewParms* viewParams);
// out[k] = planes[k] carried through matrix (row i dotted with the plane),
// divided by the length of its normal. in and out may be the same array.
void R_TransformPlanes(const Mat44 matrix, const DpvsPlane* planesIn, int32_t count, DpvsPlane* planesOut);

void R_SetMapFarPlaneDist(float distance);
float R_GetMapFarPlaneDist();
// "r_zfar" when it is non-zero, else the map's distance (0: none).
float R_GetFarPlaneDist();

// Quickhull of at most 64 points (moved in place to be relative to the first
// one); writes the hull clockwise from the lowest point and returns its count,
// 0 when the points are collinear within 0.001.
int32_t ConvexHull2D(float (*points)[2], int32_t count, float (*hullOut)[2]);

// The planes through the eye and the portal hull (clockwise as ConvexHull2D
// lists it), the bevels, the near plane moved up to the hull and the far
// plane. *walkOnOut is 0 when the portal covers too little of the screen for
// the precise walk to go on through it.
int32_t R_PortalFrustumPlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3],
                              int32_t* walkOnOut);
// The settings the portal frustum reads ("r_portalBevels",
// "r_portalBevelsOnly", "r_portalMinClipArea"), as they are now: a walk
// reads them once and builds every portal's planes with them.
struct PortalFrustumSettings {
  float bevelDot;
  bool bevelsOnly;
  float minClipArea;
};
PortalFrustumSettings R_GetPortalFrustumSettings();
int32_t R_PortalFrustumPlanesWith(const PortalFrustumSettings& settings, DpvsPlane* planesOut, int32_t hullCount,
                                  const float (*hullPoints)[3], int32_t* walkOnOut);
// Edge planes of a portal hull seen along the sun (orthographic eye); no
// planes for more than 10 points.
int32_t R_PortalSidePlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3]);
// Smallest dot(p, normal) + dist over a convex polygon.
float R_PolygonMinPlaneDist(const float (*points)[3], int32_t count, const DpvsPlane* plane);

// Sun partition 0-2 of the view: record partition + 1.
void R_SetPartitionFrustum(const GfxViewParms* viewParams, const DpvsPlane* planes, int32_t planeCount,
                           int32_t partition, int32_t viewIndex);
void R_GetPartitionFrustums(int32_t viewIndex, CullPartitionFrustum* out);
// The four side planes of record 0.
void R_CopyViewSidePlanes(DpvsPlane* sidePlanesOut, int32_t viewIndex);
// All view slots, for the effects system.
void R_CopyViewFrustums(CullFrustum (*out)[CULL_FRUSTUMS_PER_VIEW]);
