// Shadow-cache invalidation by static models: cached sun tiles and cached
// spot shadows keep the level of detail each static caster was drawn
// with; a caster whose level changes (or that is culled by distance)
// turns into a dirty rectangle, so only those regions are redrawn.
#pragma once

#include <cstdint>

struct GfxStaticModelDrawInst;

inline constexpr uint32_t R_SPOT_SHADOW_MAX_DIRTY_RECTS = 1024;
inline constexpr uint32_t GFX_MAX_SMODEL_PER_CACHE_CELL = 4096;
inline constexpr int32_t R_WARN_SMODEL_CACHE_CELL = 20;
inline constexpr uint8_t R_SPOT_CASTER_CULLED = 255;  // stored level: culled or no level
inline constexpr uint16_t R_SUN_CASTER_NOT_DRAWN = 15;

// A model's box (centre and half extents), as the model record holds it.
struct StaticModelBox {
  float midPoint[3];
  float halfSize[3];
};

// A rectangle in shadow-map pixels.
struct ShadowRect {
  float left, right, top, bottom;
};

// What a shadow view's projection needs.
struct ShadowViewProjection {
  float origin[3];
  float matrix[4][4];  // row vector times matrix, relative to origin
  float width, height;
};

struct SpotShadowDirtyView {
  bool dirty;
  bool fullRefresh;
  uint32_t rectCount;
  ShadowRect rects[R_SPOT_SHADOW_MAX_DIRTY_RECTS];
};

// The model's box, scaled and placed by the static model's axis, origin
// and scale, through the view's matrix as a pixel rectangle clamped to
// the view. A box that reaches behind the projection covers the view.
void R_ProjectStaticModelRect(const GfxStaticModelDrawInst& inst, const StaticModelBox& bounds,
                              const ShadowViewProjection& view, ShadowRect* out);
// Overlap on both axes, as open intervals.
bool R_ShadowRectsOverlap(const ShadowRect& a, const ShadowRect& b);
// True when rect overlaps one of the view's dirty rectangles; false with none.
bool R_RectTouchesDirtyRects(const ShadowRect& rect, const SpotShadowDirtyView& dirty);
bool R_StaticModelTouchesDirtyRects(const GfxStaticModelDrawInst& inst, const StaticModelBox& bounds,
                                    const ShadowViewProjection& view, const SpotShadowDirtyView& dirty);

// The level of a caster at the LOD origin: the world's models and the LOD
// choice of the animation module come in through this record.
struct StaticCasterSource {
  const GfxStaticModelDrawInst* insts;
  uint32_t instCount;
  // The model's level for (d / scale) x lodScale + lodBias and
  // (d / scale) x clamped ramp; negative: no level.
  int32_t (*chooseLod)(const void* model, float dist, float clampedDist);
  // Bit 1 of a model's flags word: never drawn.
  bool (*modelHidden)(const void* model);
  // Bounds of a model for the rectangles.
  void (*modelBounds)(const void* model, StaticModelBox* out);
  float lodOrigin[3];
  float lodScaleRigid, lodBiasRigid, clampedRamp;
};
// Culled by distance; else the level (negative: none).
bool R_StaticCasterCulled(const StaticCasterSource& src, uint16_t smodel);
int32_t R_StaticCasterLevel(const StaticCasterSource& src, uint16_t smodel);

// A cached spot light's update: for each caster of the light's list whose
// level changed since it was last drawn, a dirty rectangle; the 1025th
// change turns the view to full refresh.
void R_UpdateSpotShadowCasters(const StaticCasterSource& src, const uint16_t* casters, uint32_t casterCount,
                               uint8_t* cache, const ShadowViewProjection& view, SpotShadowDirtyView* dirty);

// ---- cached sun tiles ------------------------------------------------------

struct SunTileCaster {
  uint16_t smodel;
  uint16_t levelLeft;   // bits 12-15 level last drawn (15: not drawn), 0-11 left
  uint16_t rightFlags;  // bits 0-14 right, bit 15 changed this frame
  uint16_t top;
  uint16_t bottom;
};
static_assert(sizeof(SunTileCaster) == 10);
struct SunTileChange {
  uint16_t left, right, top, bottom;
};
struct SunTileCasterList {
  uint16_t count;
  SunTileCaster casters[GFX_MAX_SMODEL_PER_CACHE_CELL];
  uint32_t changeCount;
  SunTileChange changes[GFX_MAX_SMODEL_PER_CACHE_CELL];
};

struct SunTileBuildParms {
  const uint32_t* tileVisible;  // the tile's static-model set, high bit first
  uint32_t wordCount;
  uint8_t cascadeBit;           // 0: no cascade test
  const ShadowViewProjection* tile;  // width and height: half the sun map each way
};
// Rebuilds a tile's casters, each at level 15 (warning 20 past 4096).
void R_BuildSunTileCasters(const StaticCasterSource& src, const SunTileBuildParms& parms, SunTileCasterList* list);
// The casters visible in the partition whose level changed: their
// rectangles into the change list, the new level stored.
void R_UpdateSunTileCasters(const StaticCasterSource& src, const uint32_t* partitionVisible,
                            SunTileCasterList* list);

// ---- the cached spot shadow's casters -------------------------------------

struct StaticModelShadowArgs;
struct StaticModelShadowOutput;
struct SpotShadowCacheParms {
  bool needsRefresh;  // the light's cache must be redrawn (in part or whole)
  const SpotShadowDirtyView* dirty;
  const ShadowViewProjection* view;
  void (*modelBounds)(const void* model, StaticModelBox* out);
};
// Models drawn every frame (flag 0x400) into perFrame; the others into
// refresh while the cache needs refresh, and outside full refresh only
// those that touch a dirty rectangle. args.filter is the job's own.
void R_AddStaticModelsSpotShadowCachedArgs(const StaticModelShadowArgs& args, const SpotShadowCacheParms& cache,
                                           StaticModelShadowOutput* perFrame, StaticModelShadowOutput* refresh);
