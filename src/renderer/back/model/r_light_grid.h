// The map's light grid as the renderer samples it: lighting stored at the
// corners of a regular grid (cells of 32 x 32 x 64 units over -131072 ..
// 131072), each corner naming a lighting entry (nine colour coefficients)
// and the set of primary lights that reach it. Models take blended
// coefficients and a light-set factor (and queue a request that the model
// lighting cache completes); effects take one colour plus the list of
// primary lights at the point, through a small cache of looked-up cells.
// The grid log records every grid point sampled while "r_vc_makelog" is
// non-zero, and is written to "<world>.grid" at renderer shutdown; at 2 a
// map load first reads the file an earlier run wrote.
#pragma once

#include <cstddef>
#include <cstdint>

struct GfxPrimaryLight;
struct LightGridTree;

// ---- grid geometry ----------------------------------------------------------

inline constexpr float R_LIGHT_GRID_HALF_RANGE = 131072.0f;
inline constexpr int32_t R_LIGHT_GRID_OFFSET = 131072;
inline constexpr int32_t R_LIGHT_GRID_CELL_XY_SHIFT = 5;  // 32 units
inline constexpr int32_t R_LIGHT_GRID_CELL_Z_SHIFT = 6;   // 64 units
// Largest grid coordinates the log holds: a corner of the last cell.
inline constexpr uint32_t R_LIGHT_GRID_MAX_XY = 8193;
inline constexpr uint32_t R_LIGHT_GRID_MAX_Z = 4097;

// Light ids below this are primary lights (set 0 and id 0 are none).
inline constexpr uint32_t R_LIGHT_GRID_LIGHT_IDS = 2048;
inline constexpr uint32_t R_LIGHT_GRID_FIRST_UNUSED_ID = 2041;
inline constexpr uint32_t R_LIGHT_GRID_NO_SET = 0xFFFFFFFFu;
inline constexpr uint16_t R_LIGHTING_NO_ID = 65535;
// A request's position that was not given.
inline constexpr float R_LIGHTING_NO_POSITION = 3.4028235e38f;

inline constexpr int32_t R_LIGHT_GRID_COEFFS = 9;

// A decoded lighting entry: nine colour coefficients. Coefficient 0 is the
// ambient colour; 1-3 the linear terms along y, z and x; 4-8 the quadratic
// terms xy, yz, 3z^2 - 1, xz and x^2 - y^2.
// Where each spherical-harmonics coefficient (1, x, y, z, zx, zy, yx,
// 3z^2 - 1, x^2 - y^2) sits in an entry.
inline constexpr int32_t R_LIGHT_GRID_FROM_SH[R_LIGHT_GRID_COEFFS] = {0, 3, 1, 2, 7, 5, 4, 6, 8};

struct GfxLightGridEntry {
  float coeffs[R_LIGHT_GRID_COEFFS][3];
};

// What the grid holds for one grid point: its lighting entry (0: none),
// its primary-light set (the tree's sub-entry) and its flags: bit 0 the
// lower half of the point's cell is lit from it, bit 1 the upper half.
struct GfxLightGridPoint {
  uint16_t x, y, z;
  uint16_t lightSet;
  uint32_t entry;  // 0: no entry
  uint8_t flags;
  uint8_t pad[3];
};
static_assert(sizeof(GfxLightGridPoint) == 16);

// A set of up to four primary lights.
struct GfxPrimaryLightSet {
  uint16_t ids[4];
  uint8_t count;  // 0 .. 4
  uint8_t pad;
};

// The influence volume of a primary light, an axis-aligned box; an empty
// box (mins above maxs) limits nothing.
struct GfxLightGridVolume {
  float mins[3];
  float maxs[3];
};

struct GfxLightGrid {
  uint8_t hasDefaultSet;  // a point of set 0 takes the caller's default set
  uint32_t axisFlag;      // swaps the x and y corner bits of the grid log
  uint16_t defaultSet;
  float defaultColor[3];  // used outside the grid
  uint32_t defaultEntry;  // used where no corner applies
  uint32_t entryCount;
  GfxLightGridEntry* entries;  // entryCount; entry 1 can be overridden by the lighting state
  // The map's compressed trees, one per lighting layer (layer 0 first);
  // every grid point is looked up through them.
  const LightGridTree* trees;
  uint32_t treeCount;
  uint32_t layer;  // the current lighting layer
  uint8_t belowRangeLit;  // 0: points at or under lowestZ are out of range
  uint32_t lowestZ;
  const GfxPrimaryLightSet* sets;
  uint32_t setCount;
  uint32_t reservedLightCount;     // the N highest ids below 2048 are light volumes
  const GfxPrimaryLight* lights;   // indexed by id, lightCount of them
  uint32_t lightCount;
  const GfxLightGridVolume* volumes;  // per light id, or null
  // Set for the loaded world: the lookups take the renderer's current
  // lighting state as the layer (falling back to layer 0) instead of layer.
  uint8_t followsLightingState;
};

// The sampled corner of a cell.
struct GfxLightGridCorner {
  uint32_t entry;  // 0: none
  uint16_t lightSet;
  uint8_t weightByte;  // fraction of 255
  uint8_t visibilityMask;  // 1 << k when the corner may be used
};

// A lighting request the model lighting cache completes later.
inline constexpr uint32_t R_MAX_LIGHTING_REQUESTS = 4096;
struct GfxLightingRequest {
  uint16_t id;
  uint8_t count;
  uint32_t entries[8];
  float setFactor;
  float weights[8];
  float weightScale;
  float position[3];
  float ambientOffset[3];
  float forcedOffset[3];
  uint8_t hasAmbientOffset, hasForcedOffset;
};

inline constexpr uint32_t R_FX_LIGHT_LIST_MAX = 32;
struct GfxFxLightList {
  uint32_t count;
  const GfxPrimaryLight* lights[R_FX_LIGHT_LIST_MAX];
  float weights[R_FX_LIGHT_LIST_MAX];
};

// Packed coefficients: nine (r, g, b, 0) half-float quads; the fourth half
// of the first quad is the light-set factor.
struct GfxPackedLighting {
  uint16_t halves[R_LIGHT_GRID_COEFFS][4];
};

// ---- entries from coefficient blocks ----------------------------------------

struct ShBlockThresholds;
// The most lighting entries a world's grid holds.
inline constexpr uint32_t R_MAX_LIGHT_GRID_ENTRIES = 1u << 20;
// Decodes count coefficient blocks (block e at offsets[e] in data) into
// entries, each coefficient moved to its place in the entry. False, with
// *badEntry set, when a block starts or ends past size bytes; out is then
// only partly written.
bool R_LightGridEntriesFromShBlocks(const ShBlockThresholds& thresholds, const uint32_t* offsets, uint32_t count,
                                    const uint8_t* data, uint32_t size, GfxLightGridEntry* out, uint32_t* badEntry);

// ---- warnings -------------------------------------------------------------

inline constexpr int32_t R_WARN_MODEL_LIGHT_CACHE = 6;
inline constexpr int32_t R_WARN_LIGHT_GRID_LOG_FULL = 71;
inline constexpr int32_t R_WARN_LIGHTING_REQUESTS = 103;

// ---- the grid in use --------------------------------------------------------

// The loaded world's grid (null: none); the lookups below take it.
void R_SetLightGrid(GfxLightGrid* grid);
GfxLightGrid* R_GetLightGrid();

// ---- weights ----------------------------------------------------------------

void R_LightGridCellOf(const float* point, bool clamp, int32_t* cell);
// Clamps the point to the grid's range, computes its cell and the corner
// weights.
void R_LightGridPointWeights(const float* point, float* weights);
// Corner weights for a known cell (no clamping); returns fz.
float R_LightGridCellWeights(const float* point, const int32_t* cell, float* weights);

bool R_PrimaryLightSetsOverlap(const GfxLightGrid* grid, uint32_t a, uint32_t b);
bool R_IsReservedLightSet(const GfxLightGrid* grid, uint32_t set);

// ---- model lookups ----------------------------------------------------------

// Lighting of a model from the grid at point (ambient and forced offsets
// optional). Writes (ambient r, g, b, light-set factor) as half floats to
// halfOut when given, queues a request for id unless it is 65535, and
// returns the point's primary-light set. fallback: an entry to use where a
// corner has none (0: none).
uint32_t R_GetModelLightGridLighting(GfxLightGrid* grid, const float* point, uint32_t defaultSet, uint16_t id,
                                     const float* ambientOffset, const float* forcedOffset, uint16_t* halfOut,
                                     uint32_t fallback);
// As above at pointB with the id, then at pointA without one, unless the
// two are closer than 0.001 units: then once at pointA with the id.
uint32_t R_GetModelLighting(GfxLightGrid* grid, const float* pointA, const float* pointB, uint32_t defaultSet,
                            uint16_t id, const float* ambientOffset, const float* forcedOffset, uint16_t* halfOut,
                            uint32_t fallback);
// Nine coefficients blended from entries by weights x scale.
void R_BlendLightGridEntries(const GfxLightGrid* grid, const uint32_t* entries, const float* weights, uint32_t count,
                             float scale, float (*coeffs)[3]);
void R_AdjustLightGridLighting(const GfxLightGrid* grid, uint32_t firstEntry, float (*coeffs)[3],
                               const float* position, const float* ambientOffset, const float* forcedOffset);
void R_PackLightGridCoeffs(const float (*coeffs)[3], float setFactor, GfxPackedLighting* out);
void R_ComputeRequestLighting(const GfxLightingRequest* request, GfxPackedLighting* out);
void R_LightingFromGridEntries(const GfxLightGrid* grid, const uint32_t* entries, const float* weights,
                               uint32_t count, float setFactor, float scale, const float* position,
                               const float* ambientOffset, const float* forcedOffset, GfxPackedLighting* packedOut,
                               uint16_t* halfOut);
// Queues a request when the model lighting cache accepts them; false when
// closed or the frame's 4096 are taken (warning 103).
bool R_QueueLightingRequest(const uint32_t* entries, const float* weights, uint32_t count, float setFactor,
                            float scale, uint16_t id, const float* position, const float* ambientOffset,
                            const float* forcedOffset);
// The requests queued since the last take, and their number; the count
// goes back to 0.
uint32_t R_TakeLightingRequests(const GfxLightingRequest** out);
uint32_t R_GetLightingRequestCount();
void R_SetLightingRequestsOpen(bool open);

// ---- effects lookups ----------------------------------------------------------

void R_GetFxLighting(const float* point, bool useCache, float scale, float* outColor);
void R_GetFxLightGridLighting(const float* point, bool useCache, float scale, float* outColor,
                              GfxFxLightList* outList);
void R_AddFxLightList(const float* point, const GfxFxLightList* list, float scale, float* color);
void R_AddFxLightListExceptStrongest(const float* point, const GfxFxLightList* list, float scale, float* color,
                                     uint32_t* outStrongest);
void R_FxLightContribution(const GfxPrimaryLight* light, const float* point, float scale, float* outColor,
                           float* outDir);
// Attenuation 0 .. 1 of a light at a point (normal and direction out
// optional).
float R_PrimaryLightFalloff(const GfxPrimaryLight* light, const float* point, const float* normal, float* outDir);
void R_EnableLightGridCache();
void R_DisableLightGridCache();
bool R_LightGridCacheEnabled();

bool R_PrimaryLightReachesPoint(const float* point);
bool R_LightGridCornerVisible(int32_t corner, const int32_t* cell, const float* point);

// ---- the cell cache -----------------------------------------------------------

inline constexpr uint32_t R_LIGHT_GRID_CACHE_RECORDS = 4096;
inline constexpr uint32_t R_LIGHT_GRID_CACHE_BUCKETS = 65536;
inline constexpr uint32_t R_LIGHT_GRID_CACHE_NONE = 0xFFFFFFFFu;

struct GfxLightGridCellData {
  float colours[8][3];
  uint32_t sets[8];
  uint8_t weightBytes[8];
  uint8_t visibleMask;
  uint8_t missingMask;
};

uint32_t R_LightGridCellHash(uint32_t x, uint32_t y, uint32_t z);
void R_ResetLightGridCache();
bool R_FindLightGridCell(const uint32_t* cell, GfxLightGridCellData* out);
void R_CacheLightGridCell(const uint32_t* cell, const GfxLightGridCellData* data);
void R_EvictLightGridCacheRecord();
uint32_t R_GetLightGridCacheCount();
// Cells from most to least recently used (at most max of them); their
// number.
uint32_t R_GetLightGridCacheOrder(uint32_t (*cells)[3], uint32_t max);

// ---- sampling -----------------------------------------------------------------

// The eight corners of the point's cell with weights and visibility, the
// chosen light set as the result. fallback: the entry a corner without one
// takes (0: none). traceFree: nothing traced, best corner by weight.
uint16_t R_LightGridSamplePoint(const GfxLightGrid* grid, const float* point, uint32_t fallback, float* weights,
                                GfxLightGridCorner* corners, uint16_t* inRange, uint32_t traceFree);
// The grid point's record through the grid's trees (with the layer
// fallback); false, and a zeroed record, when it has no entry.
// The layer the grid's lookups start from (see followsLightingState).
uint32_t R_LightGridLayer(const GfxLightGrid* grid);
bool R_LightGridFindPoint(const GfxLightGrid* grid, uint32_t x, uint32_t y, uint32_t z, GfxLightGridPoint* out);
// The sight trace the corner test uses; the engine installs SightTraceHit.
using RLightGridTraceFn = uint32_t (*)(uint32_t hint, const float* start, const float* end, const void* bounds,
                                       uint32_t modelIndex, uint32_t contentsMask);
void R_SetLightGridTrace(RLightGridTraceFn trace);
uint32_t R_LightGridTrace(uint32_t hint, const float* start, const float* end, const void* bounds,
                          uint32_t modelIndex, uint32_t contentsMask);
inline constexpr uint32_t R_LIGHT_GRID_TRACE_MASK = 8193;
// The corner visibility cache of sampled cells.
void R_ClearLightGridVisCache();

// ---- the grid log ----------------------------------------------------------------

inline constexpr size_t R_LIGHT_GRID_LOG_BYTES = 0x3000000;
inline constexpr uint32_t R_LIGHT_GRID_LOG_MAX = 0x800000;
inline constexpr size_t R_LIGHT_GRID_LOG_NAME_MAX = 64;

struct GfxLightGridLogEntry {
  uint16_t x, y, z;
};
static_assert(sizeof(GfxLightGridLogEntry) == 6);
static_assert(R_LIGHT_GRID_LOG_BYTES / sizeof(GfxLightGridLogEntry) == R_LIGHT_GRID_LOG_MAX);

// "<world>.grid" for a world name: false when the name is too long (the
// error is raised by the callers) or would leave the game folder.
bool R_LightGridLogName(const char* worldName, char* out, size_t outSize, bool* tooLong);
// At map load: no log while "r_vc_makelog" is 0, an empty one at 1, at 2
// the world's ".grid" file when it exists.
void R_LoadLightGridLog(const char* worldName);
// Loads a log from file bytes: empty unless the size is a multiple of 6
// and the points strictly ascend. The log must be allocated.
void R_LoadLightGridLogBytes(const uint8_t* bytes, size_t size);
bool R_LogLightGridPoint(uint16_t x, uint16_t y, uint16_t z, uint32_t index);
void R_LightGridLogCorners(const GfxLightGrid* grid, const int32_t* cell);
void R_WriteLightGridLog();
uint32_t R_ShowLightGridLog(const float* viewOrigin, const float (*planes)[4], int32_t planeCount);
// The log as it is now (null when none) and its count.
const GfxLightGridLogEntry* R_GetLightGridLog(uint32_t* count);
// Allocates an empty log (the load does when "r_vc_makelog" is on).
void R_StartLightGridLog();
void R_FreeLightGridLog();
// The world name the log is written under at shutdown.
void R_SetLightGridLogWorld(const char* worldName);
const char* R_GetLightGridLogWorld();

// ---- model lighting blocks -------------------------------------------------------

inline constexpr int32_t R_LIGHTING_BLOCK_TRIPLES = 56;
// The source triple of block texel (x, y, z).
uint8_t R_ModelLightingBlockTriple(int32_t x, int32_t y, int32_t z);
void R_SetModelLightingPitch(uint32_t rowPitch, uint32_t slicePitch);
void R_WriteModelLightingBlock(const uint16_t (*triples)[3], float alpha, uint8_t* dest);
// The 56 triples of a packed lighting record.
void R_LightingBlockTriples(const GfxPackedLighting* packed, uint16_t (*triples)[3]);

void R_LightGridLightPoint(GfxLightGrid* grid, uint32_t entry, float alpha, int16_t primaryLight,
                           GfxPackedLighting* out, uint16_t* outColor);
uint32_t R_LightGridLightModel(GfxLightGrid* grid, const float* pointA, const float* pointB, uint32_t defaultSet,
                               uint16_t id, const float* ambientOffset, const float* forcedOffset,
                               uint16_t* halfOut, uint32_t fallback);

// ---- lighting state -------------------------------------------------------------

struct GfxLightingState {
  uint32_t kind;  // 0: no override
  float point[3];
  float color[3];
};
static_assert(sizeof(GfxLightingState) == 28);

struct GfxFxLightingLookup {
  uint8_t mask;
  uint8_t light;
  uint32_t entry;
  float color[3];
};

bool R_LightingStateChanged(const GfxLightingState* state);
void R_SetLightingState(const GfxLightingState* state);
void R_ApplyLightingState(const GfxLightingState* state);
void R_ApplyLightingColor(const float* point, const float* color);
void R_SaveGridOutdoorEntry();
void R_UpdateFxLightingLookup();
const GfxFxLightingLookup* R_GetFxLightingLookup();
const GfxLightingState* R_GetCurrentLightingState();
const GfxLightingState* R_GetPendingLightingState();
uint8_t R_GetOutdoorLightByte();
// Whether the lighting state changed since the last model-lighting frame.
bool R_LightingStateChangedThisFrame();
void R_ClearLightingStateChangedFlag();

// Start-up and shutdown of the grid's module state (the cache, the log,
// the lighting state).
void R_InitLightGrid();
void R_ShutdownLightGrid();
