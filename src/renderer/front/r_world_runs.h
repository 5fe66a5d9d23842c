// World surface runs: each view list gets runs of consecutive world
// surfaces that draw with one indexed draw (same masked key, vertex base
// and lighting bytes, index ranges that follow each other), written into
// the frame's shared run-word and depth-word pools. One builder walks any
// surface source under any material filter; the camera builder splits its
// runs between two outputs and orders the translucent range by depth.
#pragma once

#include <atomic>
#include <cstdint>

struct GfxWorldFront;
struct GfxSurface;

struct WorldSurfRunList {
  uint32_t wordCount;  // terminator included; 0: no runs
  uint32_t* runs;
  uint16_t* depthWords;
};

inline constexpr uint32_t R_WORLD_RUN_POOL_WORDS = 513024;
inline constexpr uint32_t R_RUN_END = 0xFFFFFFFFu;
inline constexpr uint32_t R_RUN_STATE_CHANGE = 0x10000u;
inline constexpr uint32_t R_RUN_COUNT_MASK = 0xFFFFu;
inline constexpr int32_t R_WARN_SURF_LIST_FULL = 23;

// List numbers of a view.
inline constexpr int32_t R_LIST_CAMERA_SUN = 0;     // R1, lit by the sun's partitions too
inline constexpr int32_t R_LIST_CAMERA = 1;         // R1, the rest
inline constexpr int32_t R_LIST_R2 = 14;
inline constexpr int32_t R_LIST_R3 = 15;
inline constexpr int32_t R_LIST_R4 = 16;
inline constexpr int32_t R_LIST_SUN_PARTITION = 25;  // + partition 0-2
inline constexpr int32_t R_LIST_R5 = 28;
inline constexpr int32_t R_LIST_SPOT_SHADOW = 32;    // + slot
inline constexpr int32_t R_LIST_SPOT_SHADOW_CACHE = 36;
inline constexpr int32_t R_LIST_SUN_TILE = 40;       // + 9 partition + tile
inline constexpr int32_t R_VIEW_LIST_COUNT = 67;
inline constexpr int32_t R_SUN_PARTITIONS = 3;
inline constexpr int32_t R_SUN_TILES = 9;
inline constexpr int32_t R_SPOT_SHADOW_SLOTS = 4;

inline constexpr int32_t R_CAPACITY_R1 = 13312;
inline constexpr int32_t R_CAPACITY_R2 = 1024;
inline constexpr int32_t R_CAPACITY_R3 = 4096;
inline constexpr int32_t R_CAPACITY_R4 = 4096;
inline constexpr int32_t R_CAPACITY_R5 = 1024;
inline constexpr int32_t R_CAPACITY_SPOT_SHADOW = 1536;
inline constexpr int32_t R_CAPACITY_SUN[R_SUN_PARTITIONS] = {6144, 12288, 24576};

struct WorldRunPool {
  uint32_t words[R_WORLD_RUN_POOL_WORDS];
  uint16_t depthWords[R_WORLD_RUN_POOL_WORDS];
  std::atomic<uint32_t> used;
};
// The pool of the frame record being built.
WorldRunPool* R_GetWorldRunPool();
// At the frame's first view: the pool of the frame record being built (the
// first without one) becomes current and starts empty again; the other
// record's pool and view lists stay as they were for the backend.
void R_ResetWorldRunPool();

struct WorldRunCapacity {
  int32_t capacity;  // words
  WorldSurfRunList* out;
};

// A view's list records: two run lists each.
struct GfxWorldViewLists {
  WorldSurfRunList lists[R_VIEW_LIST_COUNT][2];
};
// The lists of the frame record being built.
GfxWorldViewLists* R_GetWorldViewLists(int32_t viewIndex);
void R_ClearWorldViewLists(int32_t viewIndex);
// The lists a frame record was given, as the backend draws them (null for
// a view past the four kept).
const GfxWorldViewLists* R_GetFrameWorldViewLists(uint32_t recordIndex, int32_t viewIndex);

// The visibility bit sets of world surfaces (high bit first): set 0 the
// camera's, 1-3 the sun partitions', 4 + 9p + c the cached sun tiles'. They
// are sized at the world's load.
inline constexpr int32_t R_SURFACE_VIS_SETS = 4 + R_SUN_PARTITIONS * R_SUN_TILES;
uint32_t* R_GetSurfaceVisBits(int32_t set);
uint32_t R_GetSurfaceVisWordCount();
// Sized (and cleared) for a world of surfaceCount surfaces.
void R_SizeSurfaceVisBits(uint32_t surfaceCount);
void R_ClearSurfaceVisBits();
// The sun caster bit set in use (low bit first); null for none.
void R_SetSunCasterBits(const uint32_t* bits);

// The frame's primary lights in view (high bit first, 2048 bits).
inline constexpr uint32_t R_PRIMARY_LIGHT_WORDS = 64;
const uint32_t* R_GetPrimaryLightsInView();
void R_ClearPrimaryLightsInView();

// Per image number, the nearest distance a visible surface wants it at.
inline constexpr uint32_t R_STREAM_IMAGE_SLOTS = 4096;
float R_GetImageMinDistance(uint32_t image);
void R_ResetImageMinDistances();

// The family: walk a source from first to end-1.
void R_BuildWorldSurfRunsBits(const uint32_t* visible, uint32_t first, uint32_t end, const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsPtrs(const GfxSurface* const* list, uint32_t first, uint32_t end, const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsIndices(const uint32_t* list, uint32_t first, uint32_t end, const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsIndicesDynamic(const uint32_t* list, uint32_t first, uint32_t end,
                                        const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsIndicesStatic(const uint32_t* list, uint32_t first, uint32_t end,
                                       const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSunCasters(const uint32_t* visible, uint32_t first, uint32_t end,
                                    const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSunCastersDynamic(const uint32_t* visible, uint32_t first, uint32_t end,
                                           const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSunCastersStatic(const uint32_t* visible, uint32_t first, uint32_t end,
                                          const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSun(const uint32_t* visible, uint32_t first, uint32_t end, const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSunDynamic(const uint32_t* visible, uint32_t first, uint32_t end,
                                    const WorldRunCapacity& cap);
void R_BuildWorldSurfRunsSunStatic(const uint32_t* visible, uint32_t first, uint32_t end,
                                   const WorldRunCapacity& cap);

struct WorldCameraArgs {
  const uint32_t* visible;
  const uint32_t* partitionVisible[R_SUN_PARTITIONS];  // null: partition not in use
  float lodOrigin[3];
  float streamScale;  // the scene's LOD ramp / 16384
  const float* viewOrigin;
};
void R_BuildCameraWorldSurfRuns(const WorldCameraArgs& args, uint32_t first, uint32_t end,
                                const WorldRunCapacity& sunLit, const WorldRunCapacity& rest);
void R_TouchWorldSurfaceImages(const WorldCameraArgs& args, uint32_t surface, const struct DrawSurf& drawSurf);

// "add bsp": the camera's runs of R1-R4 into lists 0/1, 14, 15, 16.
void R_AddWorldSurfacesCamera(int32_t viewIndex, const float* viewOrigin, float lodRamp, int32_t sunPartitions);
// The worker command "add bsp": its record is the view info.
void R_AddWorldSurfacesCameraWorkerCmd(const void* viewInfo);
// The sun shadow views' state for "add bsp sun".
struct WorldSunRunsParms {
  int32_t partitionCount;
  bool cached;                                      // the view caches sun shadows and partition 0 has tiles
  int32_t tileCount[R_SUN_PARTITIONS];
  bool tileRefresh[R_SUN_PARTITIONS][R_SUN_TILES];
  bool casterTestOverride;                          // a moved sun: no caster sets
};
void R_AddWorldSurfacesSun(int32_t viewIndex, const WorldSunRunsParms& parms);
// The runs of a range in surface order from the camera bits.
void R_AddWorldSurfacesInOrder(uint32_t first, uint32_t end, const WorldRunCapacity& cap);
// A spot light's caster list: count, then surface numbers.
struct WorldSpotShadowParms {
  const uint32_t* surfaces;
  uint16_t count;
  bool cacheOn;       // the view caches spot shadows and the light's cache is on
  bool needsRefresh;  // the light's cache must be refreshed
};
void R_AddWorldSurfacesSpotShadow(int32_t viewIndex, int32_t slot, const WorldSpotShadowParms& parms);
// The light lists: the list is sorted (by address, then by depth).
void R_AddWorldSurfacesLight(const GfxSurface** list, int32_t count, const WorldRunCapacity& cap);
void R_AddWorldSurfacesLightDepthSorted(const GfxSurface** list, int32_t count, const WorldRunCapacity& cap,
                                        const float* viewOrigin);

// The backend's cursor over a run list.
struct WorldRunCursor {
  const uint32_t* run;
  const uint32_t* end;
  const uint16_t* depthWord;
};
// Advances over the runs that share the current run's material state and
// answers how many runs the group holds.
int32_t R_NextWorldRunGroup(WorldRunCursor* cursor);
