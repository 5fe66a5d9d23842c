// The portal walk: from the cell that holds the eye, outward through the
// portals the view sees, nearest first, narrowing the planes at every
// portal. Every cell reached is marked in the view's cell bits and its
// culling jobs are queued with the planes it is seen through. Main thread
// only; one walk at a time.
#pragma once

#include <cstdint>

#include "renderer/front/r_frustum.h"

struct GfxCell;
struct GfxPortal;
struct GfxViewParms;

inline constexpr int32_t R_PORTAL_QUEUE_SIZE = 256;
inline constexpr int32_t R_PORTAL_HULL_BLOCKS = 256;
inline constexpr int32_t R_PORTAL_HULL_POINTS = 64;
inline constexpr int32_t R_PORTAL_PLANE_POOL = 2048;
inline constexpr int32_t R_PORTAL_CLIP_POINTS = 128;
inline constexpr int32_t R_WARN_PORTAL_PLANES_FULL = 11;

// The records of the cell jobs activation queues.
struct GfxCellStaticCmd {
  const DpvsPlane* planes;
  const void* treeRoot;  // the cell's bounding-box tree
  uint8_t planeCount;
  uint8_t skipCount;
  uint16_t viewKind;
  uint32_t cell;  // the cell itself (diagnostics)
};
static_assert(sizeof(GfxCellStaticCmd) == 24);
struct GfxCellDynCmd {
  const DpvsPlane* planes;
  uint32_t cell;
  uint8_t planeCount;
  uint8_t skipCount;
  uint16_t viewKind;
};
static_assert(sizeof(GfxCellDynCmd) == 16);
struct GfxCellGlassCmd {
  const DpvsPlane* planes;
  uint16_t planeCount;
  uint16_t cell;
  float eye[3];
  const void* fxSystem;
};
static_assert(sizeof(GfxCellGlassCmd) == 32);

// The per-view entry: the walk from the eye of viewParams.
void R_ComputeWorldVisibility(const GfxViewParms* viewParams, int32_t viewIndex, int32_t localClientNum);
void R_WalkCellsFromView(const float* origin, int32_t viewIndex);
void R_PortalWalk(int32_t startCell, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount);
// The walk along the sun from one cell (the walk planes' eye must be the
// sun's orthographic eye): every cell reached is set in rowBits (high bit
// first); no job is queued, no walk limit applies.
void R_SunPortalWalk(int32_t startCell, uint32_t* rowBits);
bool R_IsPortalCulled(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount);
bool R_IsPortalOutsidePlanes(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount);
// The portal's polygon clipped by extraPlane (none when null), the far
// plane when one is active, then planes in order, alternating between the
// two buffers; *out is the result (the portal's own vertices when nothing
// was cut). Answers its point count, 0 when nothing remains.
int32_t R_ClipPortalToPlanes(const GfxPortal* portal, const DpvsPlane* extraPlane, const DpvsPlane* planes,
                             int32_t planeCount, float (*buffers)[R_PORTAL_CLIP_POINTS][3], const float (**out)[3]);
// Clips polygon points (count in/out) by one plane into out (128 points);
// answers the result's points (points itself when nothing was cut).
const float (*R_ClipPolygonToPlane(const float (*points)[3], int32_t* count, const DpvsPlane* plane,
                                   float (*out)[3]))[3];
void R_AddCellToView(int32_t viewKind, int32_t cell, const DpvsPlane* planes, int32_t planeCount, int32_t skipCount);

// The view's cell bits (1024, high bit first), the cell its last walk
// started in (-1: outside every cell or no walk).
const uint32_t* R_GetViewCellBits(int32_t viewIndex);
int32_t R_GetLastWalkStartCell(int32_t viewIndex);
// The LOD scale the portal tests use (the frame's clamped LOD ramp).
void R_SetPortalLodScale(float scale);
// How many planes a register the portal tests judge at once: 8 where the
// processor can (the default there), else 4; both give the same bits.
// Answers the width now in use.
int32_t R_SetPortalLaneWidth(int32_t planes);
// Planes the walk wrote into its pool this walk, and flushes so far.
int32_t R_GetPortalPlanePoolOffset();
uint32_t R_GetPortalPlaneFlushCount();
const DpvsPlane* R_GetPortalPlanePool();
// Portals expanded by the last walk.
int32_t R_GetPortalWalkExpandedCount();
// Forgets the walks (a new world).
void R_ClearPortalWalkState();
// Activation's observer (tests): called for each activated cell.
void R_SetCellActivationTrace(void (*trace)(int32_t viewKind, int32_t cell, const DpvsPlane* planes,
                                            int32_t planeCount, int32_t skipCount));

// The backend's visibility-log writer ("r_vc_makelog"): the eye and the
// view's frustum planes.
void R_WriteVisibilityLog(const float* eye, const DpvsPlane* planes, int32_t planeCount);
