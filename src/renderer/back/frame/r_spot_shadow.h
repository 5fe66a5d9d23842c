// Spot-light shadows of a frame: the front end sets up one record per
// shadow-casting spot light of the view (its tile of a shadow map, its
// shadow view and the lookup matrix shaders sample it with), gives it one
// of sixteen cache slots so that the static part of its depth is kept from
// frame to frame, and fills its two draw lists (everything, and with
// caching the static part alone). The shadow-map passes draw them.
//
// Set-up and gathering run on the front end's thread; the records of a
// frame are read by the render thread after the frame is handed over. The
// cache persists across frames until R_InitSpotShadowCache.
#pragma once

#include <cstdint>

#include "renderer/front/r_drawlists.h"

struct GfxBackEndData;
struct GfxImage;
struct GfxViewInfo;

// A view has at most four spot shadows: the four draw lists of each kind,
// the four tiles of the small map and the four remembered light ids.
inline constexpr int32_t R_MAX_VIEW_SPOT_SHADOWS = 4;
// Records below this index use the cache and draw into the large map.
inline constexpr int32_t R_CACHED_SPOT_SHADOWS = 3;
inline constexpr int32_t R_LARGE_SPOT_SHADOW_TILES = 3;
inline constexpr int32_t R_SMALL_SPOT_SHADOW_TILES = 4;
inline constexpr int32_t R_SPOT_SHADOW_CACHE_SLOTS = 16;
// Light ids 0 .. R_SPOT_SHADOW_NO_LIGHT - 1 may own a slot.
inline constexpr uint32_t R_SPOT_SHADOW_NO_LIGHT = 2051;
inline constexpr uint32_t R_SPOT_SHADOW_NO_TARGET = 304;
// Rectangles of a patch: the regions of the cached depth that need new
// depth (dirty static models).
inline constexpr uint32_t R_SPOT_SHADOW_MAX_RECTS = 8;
// The cone's cosine is kept inside this range so that the projection's
// tangent stays finite and positive.
inline constexpr float R_SPOT_SHADOW_MIN_COS = 0.001f;
inline constexpr float R_SPOT_SHADOW_MAX_COS = 0.999f;

// `sm_cacheSpotShadows`.
enum GfxSpotShadowCacheMode : uint32_t {
  R_SPOT_CACHE_DISABLED = 0,
  R_SPOT_CACHE_ENABLED = 1,
  R_SPOT_CACHE_FORCE_FLUSH = 2,
  R_SPOT_CACHE_FORCE_STENCIL_CLEAR = 3,
  R_SPOT_CACHE_FORCE_INVALIDATE = 4,
  R_SPOT_CACHE_NO_STENCIL = 5,
};

// The spot light a shadow is set up for.
struct GfxSpotShadowLight {
  float origin[3];
  float dir[3];    // towards the light (the shadow looks along its negation)
  float axis2[3];  // the light's second axis (its up); may be zero
  float cosHalfAngle;
  float radius;
  float nearOffset;  // added to the near plane of non-primary lights
};

// The shadow view: origin, axes, projection, view-projection (row vectors:
// clip = (x, y, z, 1) * M).
struct GfxSpotShadowView {
  float origin[3];
  float axis[3][3];  // forward, right, up
  float projection[4][4];
  float viewProjection[4][4];
  float tanHalfFov[2];
  float zNear, zFar;
};

struct GfxSpotShadowRect {
  float x0, x1, y0, y1;  // pixels of the tile
};

struct GfxSpotShadowRecord {
  float lookupMatrix[4][4];
  float tileV;         // index / tiles
  uint32_t tileCount;  // 3 or 4
  float fade;
  GfxSpotShadowView view;
  int16_t tile[4];  // x, y, width, height
  uint32_t target;  // R_RENDERTARGET_SHADOWMAP_LARGE or _SMALL
  GfxImage* image;
  float filterScale;
  float tileFilterScale;
  uint32_t clear;
  uint32_t useCache;
  uint32_t redrawCache;
  uint32_t patch;
  uint32_t lightChanged;
  uint32_t cacheSlot;
  uint32_t rectCount;
  GfxSpotShadowRect rects[R_SPOT_SHADOW_MAX_RECTS];
  uint16_t lightIndex;
  GfxSpotShadowLight light;
};

// The frame's spot shadows: the records, their lists (32 + i and the cached
// 36 + i), and what the view decided them by.
struct GfxSpotShadowFrame {
  uint32_t count;
  uint32_t cacheMode;   // the view's: 0 when caching is off
  uint8_t caching;      // the front end's per-frame caching switch
  uint32_t primaryLightCount;
  const uint32_t* noCacheLights;  // the view's no-cache light set (null: none)
  bool anyPrimaryLightMarked;     // the frame's light bit set marks a primary light
  float filterRadius;             // the view's spot-shadow filter radius
  uint16_t largeSize, smallSize;  // tile sizes
  GfxSpotShadowRecord records[R_MAX_VIEW_SPOT_SHADOWS];
  GfxDrawList lists[R_MAX_VIEW_SPOT_SHADOWS];
  GfxDrawList cachedLists[R_MAX_VIEW_SPOT_SHADOWS];
  uint8_t cachedListClosed[R_MAX_VIEW_SPOT_SHADOWS];
  uint32_t refused;  // set-ups refused this frame (a fifth shadow)
};

// The spot shadows of a frame record (null for null).
GfxSpotShadowFrame* R_GetSpotShadowFrame(const GfxBackEndData* frame);
// A view's shadows start: the count restarts and the view's cache mode,
// caching switch, filter radius and tile sizes are read (dvars, the render
// targets' settings, the view).
void R_BeginSpotShadows(GfxViewInfo* view);

// Fills the next record for the light; false (and one warning) when the
// view already has four.
bool R_SetupSpotShadow(GfxViewInfo* view, const GfxSpotShadowLight* light, uint16_t lightIndex, float fade);
// The same on a given frame's records (tests, and the call above).
bool R_SetupSpotShadowIn(GfxSpotShadowFrame* shadows, const GfxViewInfo* view, const GfxSpotShadowLight* light,
                         uint16_t lightIndex, float fade);
void R_SetupSpotShadowView(GfxSpotShadowView* out, const GfxSpotShadowLight* light, bool primary);
void R_SpotShadowLookupMatrix(const GfxSpotShadowView* view, uint32_t tiles, uint32_t index, float (*out)[4]);
// The record's slot: LRU order, the light-to-slot map, target changes, the
// no-cache light set and the invalid flag.
void R_UseSpotShadowCacheSlot(GfxSpotShadowFrame* shadows, GfxSpotShadowRecord* record, int32_t index);
// Every slot free and in order 0 (most recent) .. 15 (least recent); no
// light remembered at any index.
void R_InitSpotShadowCache();
// (R_ResetSpotShadowCache, r_public.h, is the database's name for it.)
// Cache resets since the process started.
uint32_t R_GetSpotShadowCacheInitCount();

// After every shadow of the view is set up: the scene entities that cast
// into each shadow view go to its list of every caster (when
// r_spotLightShadows and r_spotLightEntityShadows are on), and the lists
// are closed for drawing; the cached list only when its depth is redrawn.
void R_AddSpotShadowSurfaces(GfxViewInfo* view);
void R_AddSpotShadowSurfacesIn(GfxSpotShadowFrame* shadows, const GfxViewInfo* view);

// Worker command 6: one scene entity against one spot shadow of a frame.
enum GfxSpotShadowEntKind : uint16_t {
  R_SPOT_CASTER_DOBJ = 0,
  R_SPOT_CASTER_MODEL = 1,
  R_SPOT_CASTER_BRUSH = 2,
};
struct GfxSpotShadowEntCmd {
  uint16_t kind;   // GfxSpotShadowEntKind
  uint16_t index;  // in the scene's array of that kind
  uint32_t shadow; // the record's index
  const GfxSpotShadowFrame* shadows;
};
static_assert(sizeof(GfxSpotShadowEntCmd) == 16);

// Queues worker command 6 for every scene entity that is neither hidden
// nor excluded and whose bounds reach the light of record `shadow`, and
// marks the world's static models that reach it in the record's
// static-model map. Answers the commands queued.
uint32_t R_MarkSpotShadowCasters(GfxSpotShadowFrame* shadows, uint32_t shadow);
// The job: an entity whose bounds lie inside the light's cone is marked as
// casting into the record's shadow view (view kind shadow + 4), from which
// the gathering takes its surfaces.
void R_SpotShadowEntityJob(const void* cmd);
// Whether a sphere reaches the light's cone (origin, direction towards the
// light, cosine) and its radius.
bool R_SpotShadowSphereInCone(const GfxSpotShadowLight* light, const float* centre, float radius);
// The record's static-model map (a byte a static model of the world, 1:
// reaches the light) and its size; null when none was marked.
const uint8_t* R_GetSpotShadowStaticModelMap(const GfxSpotShadowFrame* shadows, uint32_t shadow, uint32_t* outCount);
// World surfaces a record's lists take at most.
inline constexpr uint32_t R_SPOT_SHADOW_WORLD_SURFS = 4096;

// The cache as it stands (tests and diagnostics).
struct GfxSpotShadowCacheSlot {
  uint32_t index;
  uint32_t lightId;
  uint32_t target;
  uint32_t invalid;
  int32_t prev, next;  // -1 ends the list
};
const GfxSpotShadowCacheSlot* R_GetSpotShadowCacheSlot(int32_t slot);
// The slots from most to least recently used.
void R_GetSpotShadowCacheOrder(int32_t* out);
int32_t R_SpotShadowSlotOfLight(uint32_t lightId);
// (R_SpotShadowInView, r_scene_services.h: the view's frame has a spot
// shadow.)
// Entity casters a shadow list takes at most.
inline constexpr uint32_t R_SPOT_SHADOW_ENTITY_SURFS = 512;
