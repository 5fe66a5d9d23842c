// The cells that can cast the sun's shadow: for every cell of the world,
// the cells reached from it through portals along each directional light
// (built once per world load), the cells that hold a sun-lit surface, and
// the per-frame activation of the sun partitions' cells from them.
#pragma once

#include <cstdint>

struct CullFrustum;
struct DpvsPlane;

// The table for the current world: row c lists the cells reached from c
// along the sun (high bit first). With the world's shadow-geometry flag
// and "r_useShadowGeomOpt" the rows are the cells connected through any
// portal; otherwise a portal walk with the sun's orthographic eye. Uses
// the walk's globals: only while no view is being walked.
void R_BuildSunVisibility();
// Bit c: cell c's tree lists a surface lit by a directional primary light.
void R_BuildSunLitCells();
// Both tables empty (a world goes).
void R_ClearSunVisibility();

uint32_t R_GetSunVisibilityRowWords();
// Row c, null past the cells or before a build.
const uint32_t* R_GetSunVisibilityRow(uint32_t cell);
const uint32_t* R_GetSunLitCells();

// Sun-shadow mode 1: forced on; 2: forced off; otherwise on when the sun
// casts a shadow and a cell of the camera view's walk is sun-lit.
bool R_IsSunShadowNeeded(int32_t sunShadowMode, bool sunCastsShadow, int32_t viewIndex);

// True when the box (centre, half size) is outside the plane.
bool R_BoxOutsidePlane(const float* centre, const float* halfSize, const DpvsPlane& plane);
// The cells of one partition record (index 1-3, also the view kind) not
// outside any of its planes, activated for the partition. With
// "sm_strictCull" only cells in the union of the rows of the cells the
// camera view (viewIndex) reached are considered.
void R_AddSunPartitionCells(const CullFrustum* record, int32_t recordIndex, int32_t viewIndex);
// The same with the camera's cell bits given.
void R_AddSunPartitionCellsFrom(const CullFrustum* record, int32_t recordIndex, const uint32_t* cameraCells);
// A "cell static" job for every cell not outside one of the four planes.
void R_AddCellsInsideVolume(const DpvsPlane* planes, int32_t viewKind);
