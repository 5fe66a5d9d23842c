// Shadow-cache invalidation by static models: caster levels, rectangles,
// dirty lists and the cached sun tiles' caster lists.
#include "renderer/front/r_smodel_shadow_cache.h"

#include <algorithm>
#include <cmath>

#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_warnings.h"

namespace {

// Keeps cached shadow maps in step with the static models drawn into them, by comparing a caster's
// present level of detail with the stored one. For spot lights, R_UpdateSpotShadowCasters stores
// new levels and appends the changed casters' rectangles to the dirty view;
// R_AddStaticModelsSpotShadowCachedArgs reads that view to pick the models to redraw, so the
// update has to come first. For sun tiles, R_BuildSunTileCasters lists casters with packed
// rectangles, and R_UpdateSunTileCasters reports level changes from that list without projecting
// again. Both paths share the projection, the distance cull and the level choice.
bool bitSet(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

float distanceTo(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Takes the extremes of the box's eight projected corners. The final clamp matters to the overlap
// test: a box wholly beside the view collapses to zero width or height on the view's edge and so
// touches no rectangle inside it.
void R_ProjectStaticModelRect(const GfxStaticModelDrawInst& inst, const StaticModelBox& bounds,
                              const ShadowViewProjection& view, ShadowRect* out) {
  float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  bool behind = false;
  for (int32_t c = 0; c < 8; ++c) {
    float local[3];
    // Bit k of c picks the side on axis k: c = 5 (binary 101) is the corner at +x, -y, +z.
    for (int32_t k = 0; k < 3; ++k)
      local[k] = (bounds.midPoint[k] + ((c >> k) & 1 ? bounds.halfSize[k] : -bounds.halfSize[k])) * inst.scale;
    float p[3];
    for (int32_t k = 0; k < 3; ++k)
      p[k] = inst.origin[k] + local[0] * inst.axis[0][k] + local[1] * inst.axis[1][k] + local[2] * inst.axis[2][k] -
             view.origin[k];
    float clip[4];
    for (int32_t j = 0; j < 4; ++j)
      clip[j] = p[0] * view.matrix[0][j] + p[1] * view.matrix[1][j] + p[2] * view.matrix[2][j] + view.matrix[3][j];
    // Dividing by a w of zero or less would mirror the corner or send it to infinity, so one such
    // corner gives up the exact rectangle. The negated test catches a NaN as well.
    if (!(clip[3] > 0.0f)) {
      behind = true;
      break;
    }
    // Clip x from -1 to 1 maps to 0 to width; y is flipped, so clip y = 1 is row 0.
    const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * view.width;
    const float y = (0.5f - clip[1] / clip[3] * 0.5f) * view.height;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  if (behind) {
    *out = ShadowRect{0.0f, view.width, 0.0f, view.height};
    return;
  }
  *out = ShadowRect{std::clamp(minX, 0.0f, view.width), std::clamp(maxX, 0.0f, view.width),
                    std::clamp(minY, 0.0f, view.height), std::clamp(maxY, 0.0f, view.height)};
}

bool R_ShadowRectsOverlap(const ShadowRect& a, const ShadowRect& b) {
  // With strict comparisons, spans 0-10 and 10-20 that share only an edge do not overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Looks at the rectangles alone: fullRefresh is not read here, so a caller has to test it first,
// as keepForRefresh does.
bool R_RectTouchesDirtyRects(const ShadowRect& rect, const SpotShadowDirtyView& dirty) {
  for (uint32_t i = 0; i < dirty.rectCount; ++i)
    if (R_ShadowRectsOverlap(rect, dirty.rects[i])) return true;
  return false;
}

bool R_StaticModelTouchesDirtyRects(const GfxStaticModelDrawInst& inst, const StaticModelBox& bounds,
                                    const ShadowViewProjection& view, const SpotShadowDirtyView& dirty) {
  if (dirty.rectCount == 0) return false;
  ShadowRect rect;
  R_ProjectStaticModelRect(inst, bounds, view, &rect);
  return R_RectTouchesDirtyRects(rect, dirty);
}

// The distance is not divided by the model's scale, unlike in R_StaticCasterLevel. With cullDist
// 1000 and a clamped ramp of 0.5 the model is culled from 2000 units on; cullDist 0 turns the test
// off. smodel must already be below instCount.
bool R_StaticCasterCulled(const StaticCasterSource& src, uint16_t smodel) {
  const GfxStaticModelDrawInst& inst = src.insts[smodel];
  if (inst.cullDist == 0) return false;
  return distanceTo(src.lodOrigin, inst.origin) * src.clampedRamp >= static_cast<float>(inst.cullDist);
}

int32_t R_StaticCasterLevel(const StaticCasterSource& src, uint16_t smodel) {
  const GfxStaticModelDrawInst& inst = src.insts[smodel];
  const float scale = inst.scale > 0.0f ? inst.scale : 1.0f;
  // A model at scale 2 and 600 units away is judged as if it stood at 300. A zero or negative
  // scale counts as 1, which keeps the division valid.
  const float d = distanceTo(src.lodOrigin, inst.origin) / scale;
  return src.chooseLod(inst.model, d * src.lodScaleRigid + src.lodBiasRigid, d * src.clampedRamp);
}

// cache runs parallel to casters: cache[i] belongs to casters[i], not to model i, so the list must
// keep its order between calls. Rectangles are appended to those already in the view; neither
// rectCount nor fullRefresh is reset here.
void R_UpdateSpotShadowCasters(const StaticCasterSource& src, const uint16_t* casters, uint32_t casterCount,
                               uint8_t* cache, const ShadowViewProjection& view, SpotShadowDirtyView* dirty) {
  dirty->dirty = false;
  for (uint32_t i = 0; i < casterCount; ++i) {
    const uint16_t smodel = casters[i];
    if (smodel >= src.instCount) continue;
    const GfxStaticModelDrawInst& inst = src.insts[smodel];
    // Always-shadow models are drawn by the perFrame group instead, so their levels are not
    // tracked.
    if (inst.flags & (SMODEL_FLAG_NO_SUN_SHADOW | SMODEL_FLAG_ALWAYS_SHADOW)) continue;
    if (src.modelHidden && src.modelHidden(inst.model)) continue;
    // A culled caster keeps 255: choosing a level for it again would flip
    // the stored byte every frame and redraw its rectangle each time.
    uint8_t level = R_SPOT_CASTER_CULLED;
    if (!R_StaticCasterCulled(src, smodel)) {
      const int32_t lod = R_StaticCasterLevel(src, smodel);
      // A level of 300 would wrap to 44 in the byte, so levels from 255 up are stored as no level.
      level = lod < 0 || lod >= R_SPOT_CASTER_CULLED ? R_SPOT_CASTER_CULLED : static_cast<uint8_t>(lod);
    }
    if (level == cache[i]) continue;
    // Stored before the full-refresh test: a caster that gets no rectangle must still have its new
    // level recorded, or it would count as changed again on the next call.
    cache[i] = level;
    if (dirty->fullRefresh) continue;
    if (dirty->rectCount >= R_SPOT_SHADOW_MAX_DIRTY_RECTS) {
      dirty->fullRefresh = true;
      dirty->dirty = false;
      // The loop goes on past the limit because the remaining casters still need their levels
      // stored.
      continue;
    }
    StaticModelBox bounds{};
    if (src.modelBounds) src.modelBounds(inst.model, &bounds);
    R_ProjectStaticModelRect(inst, bounds, view, &dirty->rects[dirty->rectCount++]);
    dirty->dirty = true;
  }
}

void R_BuildSunTileCasters(const StaticCasterSource& src, const SunTileBuildParms& parms, SunTileCasterList* list) {
  list->count = 0;
  list->changeCount = 0;
  const uint32_t limit = std::min(parms.wordCount * 32u, src.instCount);
  for (uint32_t w = 0; w < parms.wordCount; ++w) {
    // Takes set bits from the highest down, so indices ascend: in word 1, 0x40000000 gives clz 1
    // and model 33. The loop condition keeps __builtin_clz away from zero, where its result is
    // undefined.
    for (uint32_t bits = parms.tileVisible[w]; bits; bits &= ~(0x80000000u >> __builtin_clz(bits))) {
      const uint32_t smodel = w * 32 + static_cast<uint32_t>(__builtin_clz(bits));
      // Indices only grow, so no later bit can be in range either.
      if (smodel >= limit) return;
      const GfxStaticModelDrawInst& inst = src.insts[smodel];
      if (inst.flags & (SMODEL_FLAG_NO_SUN_SHADOW | SMODEL_FLAG_ALWAYS_SHADOW)) continue;
      if (parms.cascadeBit && !(inst.cascadeMask & parms.cascadeBit)) continue;
      if (inst.lightSet == 0) continue;
      if (src.modelHidden && src.modelHidden(inst.model)) continue;
      if (list->count >= GFX_MAX_SMODEL_PER_CACHE_CELL) {
        R_WarnOncePerFrame(R_WARN_SMODEL_CACHE_CELL);
        return;
      }
      StaticModelBox bounds{};
      if (src.modelBounds) src.modelBounds(inst.model, &bounds);
      ShadowRect r;
      R_ProjectStaticModelRect(inst, bounds, *parms.tile, &r);
      // Rounded outwards: a pixel the caster touches is inside its rectangle.
      const auto lo = [](float v) { return static_cast<uint16_t>(std::floor(v)); };
      const auto hi = [](float v) { return static_cast<uint16_t>(std::ceil(v)); };
      SunTileCaster& c = list->casters[list->count++];
      c.smodel = static_cast<uint16_t>(smodel);
      // Level 15 makes the first drawable level count as a change in R_UpdateSunTileCasters. With
      // left 300 (0x12C) the word is 0xF12C; the 12 bits hold a left of up to 4095.
      c.levelLeft = static_cast<uint16_t>((R_SUN_CASTER_NOT_DRAWN << 12) | (lo(r.left) & 0xFFF));
      c.rightFlags = static_cast<uint16_t>(hi(r.right) & 0x7FFF);
      c.top = lo(r.top);
      c.bottom = hi(r.bottom);
    }
  }
}

// Casters outside the partition keep their stored level, so a change is noticed once they are
// visible again. A caster adds at most one change per call, so changes, being as long as casters,
// cannot overflow.
void R_UpdateSunTileCasters(const StaticCasterSource& src, const uint32_t* partitionVisible,
                            SunTileCasterList* list) {
  list->changeCount = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    SunTileCaster& c = list->casters[i];
    // Cleared before the visibility test, so that the mark of the previous call does not linger on
    // a caster now out of sight.
    c.rightFlags &= 0x7FFF;
    if (!bitSet(partitionVisible, c.smodel)) continue;
    uint16_t level = R_SUN_CASTER_NOT_DRAWN;
    if (!R_StaticCasterCulled(src, c.smodel)) {
      const int32_t lod = R_StaticCasterLevel(src, c.smodel);
      if (lod >= 0 && lod < R_SUN_CASTER_NOT_DRAWN) level = static_cast<uint16_t>(lod);
    }
    // A caster that has just been culled differs here too: its level goes from, say, 2 to 15 and
    // its rectangle is reported.
    if (level == (c.levelLeft >> 12)) continue;
    list->changes[list->changeCount++] = SunTileChange{static_cast<uint16_t>(c.levelLeft & 0xFFF),
                                                       static_cast<uint16_t>(c.rightFlags & 0x7FFF), c.top, c.bottom};
    c.levelLeft = static_cast<uint16_t>((level << 12) | (c.levelLeft & 0xFFF));
    c.rightFlags |= 0x8000;
  }
}

namespace {

// Context for the two keep callbacks. It points at the arguments of the running call and lives on
// that call's stack, so it must not be used after the call returns.
struct CachedKeep {
  const StaticModelShadowArgs* args;
  const SpotShadowCacheParms* cache;
};

bool keepEveryFrame(void* ctx, uint32_t smodel) {
  const auto* k = static_cast<const CachedKeep*>(ctx);
  return (k->args->insts[smodel].flags & SMODEL_FLAG_ALWAYS_SHADOW) != 0;
}

// Refuses always-shadow models so that no model lands in both groups. dirty and view are
// dereferenced unchecked, so this filter may be chosen only when both are set.
bool keepForRefresh(void* ctx, uint32_t smodel) {
  const auto* k = static_cast<const CachedKeep*>(ctx);
  const GfxStaticModelDrawInst& inst = k->args->insts[smodel];
  if (inst.flags & SMODEL_FLAG_ALWAYS_SHADOW) return false;
  if (k->cache->dirty->fullRefresh) return true;
  StaticModelBox bounds{};
  if (k->cache->modelBounds) k->cache->modelBounds(inst.model, &bounds);
  return R_StaticModelTouchesDirtyRects(inst, bounds, *k->cache->view, *k->cache->dirty);
}

}  // namespace

// Runs the same walk twice over one copy of the arguments, changing only the keep function in
// between; a filter set by the caller is discarded.
void R_AddStaticModelsSpotShadowCachedArgs(const StaticModelShadowArgs& args, const SpotShadowCacheParms& cache,
                                           StaticModelShadowOutput* perFrame, StaticModelShadowOutput* refresh) {
  CachedKeep keep{&args, &cache};
  StaticModelShadowArgs a = args;
  a.filter = StaticModelShadowFilter{};
  a.filter.cullByDistance = true;
  a.filter.keep = keepEveryFrame;
  a.filter.keepContext = &keep;
  R_AddStaticModelsShadowArgs(a, perFrame);
  // Without a refresh the group is empty: its walk keeps nothing.
  a.filter.keep = cache.needsRefresh && cache.dirty && cache.view ? keepForRefresh
                                                                   : [](void*, uint32_t) { return false; };
  R_AddStaticModelsShadowArgs(a, refresh);
}
