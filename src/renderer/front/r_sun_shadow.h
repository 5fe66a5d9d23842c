// The sun's shadow partitions: up to three cascades sharing one
// sun-aligned orthographic frame, partition i with texels 4^i times those
// of partition 0. Per frame and view: texel-snapped origins (no shimmer
// while the view moves), views and projections, up to ten caster culling
// planes, scissor rectangles and the constants the shaders pick and blend
// partitions with; and a cache of world-aligned tiles whose static casters
// are drawn again only when the sun moves or a tile comes into range.
#pragma once

#include <cstdint>

#include "core/math/math_types.h"
#include "renderer/front/r_frustum.h"

struct GfxViewInfo;

inline constexpr int32_t R_SUN_MAX_PARTITIONS = 3;
inline constexpr int32_t R_SUN_PARTITION_PLANES = 10;
inline constexpr int32_t R_SUN_TILES_PER_PARTITION = 9;
inline constexpr int32_t R_SUN_TILE_RING_SIZES[R_SUN_MAX_PARTITIONS] = {25, 25, 30};

// What the set-up reads of a view and its dvars.
struct SunShadowInputs {
  int32_t partitions;  // P, 1 to 3
  int32_t mapSize;     // R, texels of a partition's width
  int32_t rows;        // partition rows of the map (3, or 4 with a spot shadow in view)
  int32_t usedSize;    // U, even
  int32_t border;      // (R - U) / 2
  float scale;         // S, 0.25 to 1
  float nearSampleSize;  // q
  float depthNear, depthFar;  // the world along the negated sun direction
  float sunDir[3];            // D, towards the sun
  float eye[3];
  float axis[3][3];  // forward, left, up
  float tanHalfFovX, tanHalfFovY, zNear;
  float cameraOffset;
  float centre[3];
  bool centreMode;
  float shadowDistance;   // the frame's sun shadow distance
  float frameSampleSize;  // the frame's sample size for P partitions
};

struct SunShadowPartition {
  float texelSize;
  float origin[2];  // sun-plane coordinates
  float covered;    // e(i)
  uint16_t scissor[4];  // x, y, width, height
  Mat44 view, projection, viewProjection, inverseViewProjection;
  uint32_t planeCount, basePlaneCount;
  DpvsPlane planes[R_SUN_PARTITION_PLANES];
  bool boundaryPlane;
  float segment[2][2];  // the boundary plane's segment ends (p0 of A, p1 of B)
};

inline constexpr int32_t R_SUN_LOOKUP_CONSTANTS = 4 * (R_SUN_MAX_PARTITIONS - 1) + 13;
struct SunShadowSetup {
  float axes[3][3];  // X, Y, D
  float r0, g;
  float focus[3];
  float eyeSun[2];
  float cx, cy, kx, ky;
  float cornerDirs[4][3];
  float cornerSun[4][2];
  float lo[2], hi[2];
  float turning[4];
  int32_t cornerA, cornerB;  // -1: none (no silhouette)
  bool blending;
  int32_t partitions;
  SunShadowPartition part[R_SUN_MAX_PARTITIONS];
  float constants[R_SUN_LOOKUP_CONSTANTS];  // partition records, then the thirteen floats (P last, as bits)
  float depthPlane[4];
  Mat44 lookup;
};

// The orthonormal sun frame of a direction towards the sun.
void R_SunShadowAxes(const float* direction, float (*axesOut)[3]);
// The four normalised corner directions of a view (cyclic order).
void R_FrustumCornerDirs(const float* forward, const float* left, const float* up, float tanX, float tanY,
                         float (*cornersOut)[3]);
// The world's extent along a direction ("sm_sunShadowBoundsMin"/"Max"
// when "sm_sunShadowBoundsOverride" is set).
void R_SunSpaceDepthRange(const float* direction, float* minOut, float* maxOut);
// A 2D ray's parameter where it leaves the union of rectangles (x0, y0, x1,
// y1) it starts in; false when it starts in none.
bool R_Clip2DRayToRects(const float* start, const float* dir, const float (*rects)[4], int32_t count, float* tOut);
// Every point of the segment a-b lies in one of the rectangles.
bool R_Ray2DCoveredByRects(const float* a, const float* b, const float (*rects)[4], int32_t count);

// The whole per-frame computation from its inputs.
void R_ComputeSunShadowPartitions(const SunShadowInputs& in, SunShadowSetup* out);
// The view's inputs from its set-up, the frame's sun and the dvars.
bool R_GetSunShadowInputs(const GfxViewInfo* viewInfo, SunShadowInputs* out);
// The frame's set-up of the view: the partitions computed and their planes
// handed to the view's culling records (the view's list set-up empties
// their lists).
bool R_SetupSunShadowPartitions(GfxViewInfo* viewInfo);
// The view has no partitions this frame.
void R_ClearSunShadowPartitions(int32_t viewIndex);
// Partitions 1 to P activate their cells.
void R_QueueSunPartitionCells(int32_t viewIndex);
const SunShadowSetup* R_GetSunShadowSetup(int32_t viewIndex);
// The view's partitions are in use this frame.
int32_t R_GetSunShadowPartitionCount(int32_t viewIndex);
// The view's partitions, once its set-up has decided them, become what the
// effects are told (R_GetSunShadowCascadeCount; the main view only).
void R_PublishSunShadowCascades(int32_t viewIndex);
// Tests: the cascade count the effects are answered whatever the views set
// up (-1 ends the override).
void R_SetSunShadowCascadesForTest(int32_t cascades);

// ---- cached tiles ----------------------------------------------------------

struct SunTileKey {
  float dir[3];
  int32_t x, y;
  float size;
};
struct SunTileRecord {
  SunTileKey key;
  uint8_t inUse;
  uint8_t valid;
  int16_t prev, next;
  Mat44 view, projection, viewProjection, inverseViewProjection;
  DpvsPlane planes[4];
};
struct SunTileInUse {
  uint16_t viewport[4];
  const SunTileRecord* record;
  bool rebuilt;
};
// The rings linked and every record invalid (a world load, a changed
// polygon offset).
void R_InitSunShadowCache();
// How many times the cache was reset since start-up.
uint32_t R_GetSunShadowCacheInitCount();
// The tiles of the view's partitions this frame (cached sun shadows only).
void R_GatherCachedSunTiles(GfxViewInfo* viewInfo, bool allowCache);
uint32_t R_GetSunTilesInUse(int32_t partition, const SunTileInUse** out);
// Records of a ring from most to least recently used (tests).
int32_t R_GetSunTileRingOrder(int32_t partition, const SunTileRecord** out, int32_t max);
