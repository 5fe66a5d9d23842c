// Spot-shadow set-up and caching (see the header).
//
// The cache is a doubly linked list of sixteen slots, most recently used at
// the head, with a map from light id to slot: a light that keeps its slot
// keeps its static depth; a light without one takes the tail slot and
// redraws. A slot remembers the shadow-map target its depth was drawn for,
// since a shadow that moves between the large and the small map needs new
// depth at the other tile size.
#include "renderer/back/frame/r_spot_shadow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"
#include "core/memory/static_state.h"
#include "core/print.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "core/math/math_geom.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Tile sizes when no device gave any (tests without targets).
constexpr uint16_t DEFAULT_LARGE_SIZE = 1024;
constexpr uint16_t DEFAULT_SMALL_SIZE = 512;
// A second axis this close to the direction gives no usable up vector.
constexpr float PARALLEL_COS = 0.99f;

// The slots form the list through their prev and next indices, and slotOfLight is the reverse of
// each slot's lightId; both have to change together. lastLight remembers which light each shadow
// index had at its previous cache use.
struct SpotCache {
  GfxSpotShadowCacheSlot slots[R_SPOT_SHADOW_CACHE_SLOTS];
  int32_t head, tail;
  int8_t slotOfLight[R_SPOT_SHADOW_NO_LIGHT + 1];  // -1: none
  uint32_t lastLight[R_MAX_VIEW_SPOT_SHADOWS];
  bool initialised;
};
constinit StaticState<SpotCache> g_cache;
// Two frame records, picked by the low bit of the back-end record index, so one can be filled
// while the other is still in use.
constinit StaticState<GfxSpotShadowFrame> g_frames[2];
constinit std::atomic<uint32_t> g_cacheInits{0};
// Per frame record and shadow: a byte a static model of the world.
std::vector<uint8_t> g_staticModelMaps[2][R_MAX_VIEW_SPOT_SHADOWS];

// A frame structure that is not the second record, including one owned by a caller, shares the
// static model maps of slot 0.
int32_t frameSlot(const GfxSpotShadowFrame* s) { return s == &g_frames[1].value ? 1 : 0; }

// The light's sphere test of the marking pass: the bounds reach the
// light's radius.
bool sphereReachesLight(const GfxSpotShadowLight& l, const float* centre, float radius) {
  float d[3];
  Vec3Sub(centre, l.origin, d);
  const float reach = l.radius + radius;
  // Compares squares to save a root. Touching spheres do not count: radii 100 and 20 at a distance
  // of exactly 120 fail.
  return Vec3Dot(d, d) < reach * reach;
}

float halfDiagonal(const float* half) { return std::sqrt(Vec3Dot(half, half)); }

// The sphere a scene entity's bounds fit in; false when it has none.
bool entitySphere(uint16_t kind, uint32_t index, float* centre, float* radius, uint32_t* entityNum) {
  // Called when the casters are queued and again inside each job, so both steps derive the same
  // sphere. The index is checked against the scene's count and the array capacity, and entities
  // with an excluded render flag give no sphere.
  switch (kind) {
    case R_SPOT_CASTER_DOBJ: {
      if (index >= R_GetSceneDObjCount() || index >= R_MAX_SCENE_DOBJS) return false;
      const GfxSceneEntity& e = R_GetSceneDObjs()[index];
      if (!e.obj || (e.renderFlags & CULL_PARTITION_EXCLUSION_MASK)) return false;
      std::memcpy(centre, e.cullCentre, 12);
      *radius = halfDiagonal(e.cullHalfSize);
      *entityNum = R_SceneEntityNum(e.packed);
      return true;
    }
    case R_SPOT_CASTER_MODEL: {
      if (index >= R_GetSceneModelCount() || index >= R_MAX_SCENE_MODELS) return false;
      const GfxSceneModel& m = R_GetSceneModels()[index];
      if (!m.model || (m.renderFlags & CULL_PARTITION_EXCLUSION_MASK)) return false;
      std::memcpy(centre, m.origin, 12);
      *radius = m.radius;
      *entityNum = R_SceneEntityNum(m.packed);
      return true;
    }
    case R_SPOT_CASTER_BRUSH: {
      if (index >= R_GetSceneBrushCount() || index >= R_MAX_SCENE_BRUSHES) return false;
      const GfxSceneBrush& b = R_GetSceneBrushes()[index];
      if (!b.bmodel || (b.renderFlags & CULL_PARTITION_EXCLUSION_MASK)) return false;
      float half[3];
      for (int32_t k = 0; k < 3; ++k) {
        // Brush bounds come as a minimum and a maximum, so the centre and half size are worked out
        // first: 10 to 30 gives centre 20 and half size 10.
        centre[k] = 0.5f * (b.bmodel->worldMins[k] + b.bmodel->worldMaxs[k]);
        half[k] = 0.5f * (b.bmodel->worldMaxs[k] - b.bmodel->worldMins[k]);
      }
      *radius = halfDiagonal(half);
      *entityNum = b.entityNum;
      return true;
    }
    default:
      return false;
  }
}

bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
int32_t dvarInt(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

SpotCache& cache() {
  // Zeroed state would map every light to slot 0, so the first access must build the list and fill
  // the maps.
  SpotCache& c = g_cache.value;
  if (!c.initialised) R_InitSpotShadowCache();
  return c;
}

// Takes a slot out of the list in constant time. A missing neighbour means that the slot was the
// head or the tail, and that end moves on to the remaining neighbour.
void unlink(SpotCache& c, int32_t s) {
  GfxSpotShadowCacheSlot& slot = c.slots[s];
  if (slot.prev >= 0) c.slots[slot.prev].next = slot.next; else c.head = slot.next;
  if (slot.next >= 0) c.slots[slot.next].prev = slot.prev; else c.tail = slot.prev;
  slot.prev = slot.next = -1;
}

// The slot must have been unlinked first, or its old neighbours would still point at it. In an
// empty list it becomes the tail as well.
void pushHead(SpotCache& c, int32_t s) {
  GfxSpotShadowCacheSlot& slot = c.slots[s];
  slot.prev = -1;
  slot.next = c.head;
  if (c.head >= 0) c.slots[c.head].prev = s;
  c.head = s;
  if (c.tail < 0) c.tail = s;
}

// Bit (L mod 32) of word L / 32, counted from the most significant bit.
bool lightBitSet(const uint32_t* bits, uint32_t light) {
  // Light 35 is word 1 with mask 0x80000000 >> 3 = 0x10000000. A null mask excludes no light.
  return bits && (bits[light >> 5] & (0x80000000u >> (light & 31))) != 0;
}

void normalise3(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of being divided by 0; R_SpotShadowSphereInCone relies on
  // that to recognise a light without a direction.
  if (len > 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

// The output must not be one of the inputs, since its rows are written while both are still being
// read.
void mul44(const float (*a)[4], const float (*b)[4], float (*out)[4]) {
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      float s = 0.0f;
      for (int32_t k = 0; k < 4; ++k) s += a[r][k] * b[k][c];
      out[r][c] = s;
    }
}

// Gives a list its header once its surfaces have been added. The origin is that of the shadow's
// view, while viewInfo stays that of the viewer's view.
void closeList(GfxDrawList* list, const GfxViewInfo* view, const GfxSpotShadowRecord& record) {
  list->header.viewInfo = view;
  std::memcpy(list->header.origin, record.view.origin, sizeof(list->header.origin));
  list->header.one = 1;
  list->header.index = -1;
  list->initialised = 1;
}

}  // namespace

GfxSpotShadowFrame* R_GetSpotShadowFrame(const GfxBackEndData* frame) {
  return frame ? &g_frames[frame->recordIndex & 1].value : nullptr;
}

// Must come before the frame's first R_SetupSpotShadow call. The old records are not wiped: the
// zero count hides them, and set-up overwrites each one it hands out.
void R_BeginSpotShadows(GfxViewInfo* view) {
  if (!view) return;
  GfxSpotShadowFrame* s = R_GetSpotShadowFrame(view->frame);
  if (!s) return;
  s->count = 0;
  s->refused = 0;
  const bool multiGpu = dvarOn(rdv.r_multiGPU, false);
  const int32_t mode = dvarInt(rdv.sm_cacheSpotShadows, 0);
  // Cache modes outside 0..5, a multi-GPU set-up or a missing cached shadow service all turn the
  // cache off for this frame.
  s->cacheMode = multiGpu || !R_CachedSpotShadowsAvailable() || mode < 0 || mode > 5 ? 0u : uint32_t(mode);
  s->caching = view->setup.cachedSpotShadows;
  s->primaryLightCount = R_GetWorldPrimaryLightCount();
  // A mask of lights barred from the cache has to be set after this call and before the set-ups,
  // which read it.
  s->noCacheLights = nullptr;
  // The frame's shadow-casting set marks a primary light past the sun's bit.
  s->anyPrimaryLightMarked = false;
  if (view->frame) {
    for (int32_t w = 0; w < 8; ++w) {
      uint32_t bits = view->frame->shadowCastingLights[w];
      if (w == 0) bits &= ~1u;
      s->anyPrimaryLightMarked = s->anyPrimaryLightMarked || bits != 0;
    }
  }
  s->filterRadius = dvarOn(rdv.sm_shadowUseTweaks, false) ? dvarFloat(rdv.sm_spotFilterRadius, 4.0f)
                                                          : view->setup.sun.block[7];
  GfxRenderTargetSettings rt{};
  R_GetRenderTargetSettings(&rt);
  // A size of 0 would make the filter scales divide by zero, so the default stands in.
  s->largeSize = rt.largeShadowSize ? rt.largeShadowSize : DEFAULT_LARGE_SIZE;
  s->smallSize = rt.smallShadowSize ? rt.smallShadowSize : DEFAULT_SMALL_SIZE;
}

void R_SetupSpotShadowView(GfxSpotShadowView* out, const GfxSpotShadowLight* light, bool primary) {
  *out = GfxSpotShadowView{};
  float* forward = out->axis[0];
  float* right = out->axis[1];
  float* up = out->axis[2];
  // The light's dir points against the view: a dir of (0, 0, 1) gives a shadow view that looks
  // along (0, 0, -1).
  for (int32_t i = 0; i < 3; ++i) forward[i] = -light->dir[i];
  normalise3(forward);
  float second[3] = {light->axis2[0], light->axis2[1], light->axis2[2]};
  const float len = std::sqrt(Vec3Dot(second, second));
  // The length test comes first, so the division is not reached for a zero axis. The second axis
  // is rejected when it lies within about 8 degrees of the view direction, in either sense.
  if (len <= 0.0f || std::fabs(Vec3Dot(second, forward)) / len > PARALLEL_COS) {
    PerpendicularVector(forward, right);
    normalise3(right);
    Vec3Cross(forward, right, up);
  } else {
    Vec3Cross(second, forward, up);
    normalise3(up);
    Vec3Cross(forward, up, right);
  }
  std::memcpy(out->origin, light->origin, sizeof(out->origin));
  const float c = std::clamp(light->cosHalfAngle, R_SPOT_SHADOW_MIN_COS, R_SPOT_SHADOW_MAX_COS);
  // Turns the cosine of the half angle into its tangent: 0.8 gives sqrt(1 - 0.64) / 0.8 = 0.75.
  // The clamp before it bounds the cosine.
  const float t = std::sqrt(1.0f - c * c) / c;
  out->tanHalfFov[0] = out->tanHalfFov[1] = t;
  // A primary light ignores its near offset and starts at 1; a dynamic light with offset 4 starts
  // at 5. The far plane is kept at least 1 beyond, so the depth range cannot collapse for a tiny
  // radius.
  out->zNear = 1.0f + (primary ? 0.0f : light->nearOffset);
  out->zFar = std::max(light->radius, out->zNear + 1.0f);
  // The viewer's axes are forward, left, up.
  const Axis viewerAxis = {{forward[0], forward[1], forward[2]},
                           {-right[0], -right[1], -right[2]},
                           {up[0], up[1], up[2]}};
  Mat44 viewMatrix;
  MatrixForViewer(out->origin, viewerAxis, viewMatrix);
  PerspectiveMatrix(t, t, out->zNear, out->zFar, out->projection);
  mul44(viewMatrix, out->projection, out->viewProjection);
}

// Appends a step from clip space to the tile's texture coordinates. With 4 tiles and index 2, y =
// 1 maps to -0.125 + 0.625 = 0.5 and y = -1 to 0.75, which is exactly the third tile. The offsets
// sit in the last row and are scaled by w, so they hold after the perspective divide.
void R_SpotShadowLookupMatrix(const GfxSpotShadowView* view, uint32_t tiles, uint32_t index, float (*out)[4]) {
  const float n = float(tiles ? tiles : 1);
  float toTile[4][4] = {};
  toTile[0][0] = 0.5f;
  toTile[3][0] = 0.5f;
  toTile[1][1] = -0.5f / n;
  toTile[3][1] = (float(index) + 0.5f) / n;
  toTile[2][2] = 1.0f;
  toTile[3][3] = 1.0f;
  mul44(view->viewProjection, toTile, out);
}

// Decides whether the shadow can reuse stored static depth. The record's light index and target
// must be set before the call. The later checks can only raise redrawCache again after a hit has
// cleared it.
void R_UseSpotShadowCacheSlot(GfxSpotShadowFrame* shadows, GfxSpotShadowRecord* record, int32_t index) {
  SpotCache& c = cache();
  // Ids from R_SPOT_SHADOW_NO_LIGHT - 1 upwards share one entry, which keeps the index inside
  // slotOfLight and apart from the empty-slot marker.
  const uint32_t light = std::min<uint32_t>(record->lightIndex, R_SPOT_SHADOW_NO_LIGHT - 1);
  const int32_t i = std::clamp(index, 0, R_MAX_VIEW_SPOT_SHADOWS - 1);
  record->lightChanged = c.lastLight[i] != light ? 1 : 0;
  record->useCache = 1;
  c.lastLight[i] = light;
  int32_t s = c.slotOfLight[light];
  if (s >= 0) {
    unlink(c, s);
    pushHead(c, s);
    record->redrawCache = 0;
  } else {
    // The least recently used slot is taken over. With sixteen slots and at most four shadows
    // between two R_BeginSpotShadows calls, that is not a slot another of those shadows has just
    // been given.
    s = c.tail;
    GfxSpotShadowCacheSlot& slot = c.slots[s];
    // The previous owner loses its entry, or it would later hit a slot that holds another light's
    // depth. A slot never used has no owner to clear.
    if (slot.lightId < R_SPOT_SHADOW_NO_LIGHT) c.slotOfLight[slot.lightId] = -1;
    slot.lightId = light;
    c.slotOfLight[light] = int8_t(s);
    unlink(c, s);
    pushHead(c, s);
    record->redrawCache = 1;
  }
  GfxSpotShadowCacheSlot& slot = c.slots[s];
  // A fresh slot has no target, so it passes through here as well on its first use.
  if (slot.target != record->target) {
    record->redrawCache = 1;
    record->lightChanged = 1;
    slot.target = record->target;
  }
  const bool primary = light < shadows->primaryLightCount;
  if (primary && !lightBitSet(shadows->noCacheLights, light)) {
    // The slot was last used by a light that may not rely on it, so its depth is redrawn once and
    // trusted from then on.
    if (slot.invalid) {
      record->redrawCache = 1;
      slot.invalid = 0;
    }
  } else {
    // Dynamic lights and lights in the mask still occupy a slot, but nothing is reused: the depth
    // is redrawn each time, and the slot is marked so that a later cacheable use redraws too.
    record->useCache = 0;
    record->redrawCache = 1;
    record->lightChanged = 1;
    slot.invalid = 1;
  }
  record->cacheSlot = slot.index;
}

void R_InitSpotShadowCache() {
  // Works on the global directly. Going through cache() would recurse, because the flag that stops
  // it is set only at the end here.
  SpotCache& c = g_cache.value;
  std::memset(c.slotOfLight, -1, sizeof(c.slotOfLight));
  for (int32_t s = 0; s < R_SPOT_SHADOW_CACHE_SLOTS; ++s) {
    GfxSpotShadowCacheSlot& slot = c.slots[s];
    slot.index = uint32_t(s);
    slot.lightId = R_SPOT_SHADOW_NO_LIGHT;
    slot.target = R_SPOT_SHADOW_NO_TARGET;
    slot.invalid = 0;
    // Links the slots in index order, 0 at the head and 15 at the tail, so the first light to miss
    // receives slot 15.
    slot.prev = s - 1;
    slot.next = s + 1 < R_SPOT_SHADOW_CACHE_SLOTS ? s + 1 : -1;
  }
  c.head = 0;
  c.tail = R_SPOT_SHADOW_CACHE_SLOTS - 1;
  for (uint32_t& l : c.lastLight) l = R_SPOT_SHADOW_NO_LIGHT;
  c.initialised = true;
  g_cacheInits.fetch_add(1, std::memory_order_relaxed);
}

// No light keeps a slot afterwards, so the next cached use of each one misses and redraws.
void R_ResetSpotShadowCache() { R_InitSpotShadowCache(); }

uint32_t R_GetSpotShadowCacheInitCount() { return g_cacheInits.load(std::memory_order_relaxed); }

bool R_SetupSpotShadowIn(GfxSpotShadowFrame* s, const GfxViewInfo* view, const GfxSpotShadowLight* light,
                         uint16_t lightIndex, float fade) {
  if (!s || !light) return false;
  // 1. The index. A fifth record would clear the first cached list and
  // place its tile below the small map: refused.
  if (s->count >= uint32_t(R_MAX_VIEW_SPOT_SHADOWS)) {
    // The refusals are counted, but only the first after R_BeginSpotShadows prints, so a crowded
    // frame gives one warning.
    if (s->refused++ == 0)
      Com_PrintWarning(8, "spot shadow limit (%d) exceeded - not drawing the shadow of light %u\n",
                       R_MAX_VIEW_SPOT_SHADOWS, unsigned(lightIndex));
    return false;
  }
  // The count is raised before the record is filled, since R_MarkSpotShadowCasters rejects an
  // index that is not below it.
  const uint32_t i = s->count++;
  GfxSpotShadowRecord& r = s->records[i];
  r = GfxSpotShadowRecord{};
  r.fade = fade;
  r.lightIndex = lightIndex;
  r.light = *light;
  // 2. The map and tile.
  const bool cached = s->caching && i < uint32_t(R_CACHED_SPOT_SHADOWS);
  const uint16_t size = cached ? s->largeSize : s->smallSize;
  r.tileCount = cached ? R_LARGE_SPOT_SHADOW_TILES : R_SMALL_SPOT_SHADOW_TILES;
  r.target = cached ? R_RENDERTARGET_SHADOWMAP_LARGE : R_RENDERTARGET_SHADOWMAP_SMALL;
  if (const GfxRenderTarget* t = R_GetRenderTarget(r.target)) r.image = t->image;
  r.tile[0] = 0;
  // Tiles are stacked downwards and keep the shadow's own index in either map: index 2 at size
  // 1024 starts at 2048, and index 3 in the small map at size 512 starts at 1536.
  r.tile[1] = int16_t(size * i);
  r.tile[2] = int16_t(size);
  r.tile[3] = int16_t(size);
  // 3. Clear flag: the first shadow of each map clears it.
  if (!s->caching)
    r.clear = i == 0 ? 1 : 0;
  else
    r.clear = i == 0 || (i == 3 && !s->anyPrimaryLightMarked) ? 1 : 0;
  // 4. Filter scales.
  r.filterScale = s->filterRadius / float(size);
  // The map is tileCount tiles tall, so the vertical scale is smaller by that factor: radius 4
  // with size 1024 and, say, 4 tiles gives 4 / 4096.
  r.tileFilterScale = s->filterRadius / float(r.tileCount * size);
  // 5, 6. Shadow view and lookup matrix.
  const bool primary = lightIndex < s->primaryLightCount;
  // The lookup matrix is built from the view's viewProjection, so the view has to be set up first.
  R_SetupSpotShadowView(&r.view, light, primary);
  R_SpotShadowLookupMatrix(&r.view, r.tileCount, i, r.lookupMatrix);
  r.tileV = float(i) / float(r.tileCount);
  // 7. The cache.
  if (s->cacheMode != R_SPOT_CACHE_DISABLED) {
    R_UseSpotShadowCacheSlot(s, &r, int32_t(i));
    // The forced modes still claim a slot and keep the list order; they only insist on new depth.
    if (s->cacheMode == R_SPOT_CACHE_FORCE_FLUSH || s->cacheMode == R_SPOT_CACHE_FORCE_INVALIDATE) r.redrawCache = 1;
    R_ClearSurfaceList(&s->cachedLists[i]);
  } else {
    r.useCache = r.redrawCache = r.lightChanged = r.cacheSlot = 0;
  }
  // Raised in R_AddSpotShadowSurfacesIn once the cached list has its header, which happens only
  // for a shadow whose cache is redrawn.
  s->cachedListClosed[i] = 0;
  // 8. The list of every caster.
  R_ClearSurfaceList(&s->lists[i]);
  (void)view;
  // 9. A primary light's casters are found now; a dynamic light's list is
  // filled by the light's own entity collection.
  g_staticModelMaps[frameSlot(s)][i].clear();
  if (primary) R_MarkSpotShadowCasters(s, i);
  return true;
}

bool R_SetupSpotShadow(GfxViewInfo* view, const GfxSpotShadowLight* light, uint16_t lightIndex, float fade) {
  return view && R_SetupSpotShadowIn(R_GetSpotShadowFrame(view->frame), view, light, lightIndex, fade);
}

bool R_SpotShadowSphereInCone(const GfxSpotShadowLight* light, const float* centre, float radius) {
  // Written as a negated comparison so that a NaN radius is refused along with a negative one.
  if (!light || !centre || !(radius >= 0.0f)) return false;
  if (!sphereReachesLight(*light, centre, radius)) return false;
  float axis[3] = {light->dir[0], light->dir[1], light->dir[2]};
  normalise3(axis);
  if (Vec3Dot(axis, axis) <= 0.0f) return true;  // no direction: the whole sphere
  // A sphere around the apex always meets the cone.
  float rel[3];
  Vec3Sub(centre, light->origin, rel);
  if (Vec3Dot(rel, rel) <= radius * radius) return true;
  const float c = std::clamp(light->cosHalfAngle, R_SPOT_SHADOW_MIN_COS, R_SPOT_SHADOW_MAX_COS);
  // The callee reports a sphere that lies outside the cone, hence the negation.
  return !CullSphereFromCone(light->origin, axis, c, centre, radius);
}

// First of two passes over the casters. Here a cheap sphere test picks the entities worth a job,
// and R_SpotShadowEntityJob then does the cone test and sets the mark. The result is the number of
// jobs queued, not of casters found.
uint32_t R_MarkSpotShadowCasters(GfxSpotShadowFrame* s, uint32_t shadow) {
  if (!s || shadow >= s->count || shadow >= uint32_t(R_MAX_VIEW_SPOT_SHADOWS)) return 0;
  const GfxSpotShadowLight& light = s->records[shadow].light;
  uint32_t queued = 0;
  // The casting marks of this shadow view start clear.
  const uint32_t entityCount = uint32_t(std::max(R_GetSceneBufferParms().entityCount, 0));
  if (uint8_t* vis = R_GetSceneEntVisBytes(int32_t(shadow) + 4)) {
    // All marks are cleared before the first job is queued; otherwise a quick job's mark could be
    // wiped again.
    for (uint32_t e = 0; e < entityCount; ++e) __atomic_store_n(&vis[e], uint8_t{0}, __ATOMIC_RELAXED);
    const uint32_t counts[3] = {std::min<uint32_t>(R_GetSceneDObjCount(), R_MAX_SCENE_DOBJS),
                                std::min<uint32_t>(R_GetSceneModelCount(), R_MAX_SCENE_MODELS),
                                std::min<uint32_t>(R_GetSceneBrushCount(), R_MAX_SCENE_BRUSHES)};
    // The loop counter doubles as the caster kind, so the order of counts must match the
    // R_SPOT_CASTER_* values that entitySphere switches on.
    for (uint16_t kind = 0; kind < 3; ++kind) {
      for (uint32_t i = 0; i < counts[kind] && i <= 0xFFFF; ++i) {
        float centre[3], radius = 0.0f;
        uint32_t entityNum = 0;
        if (!entitySphere(kind, i, centre, &radius, &entityNum) || entityNum >= entityCount) continue;
        if (!sphereReachesLight(light, centre, radius)) continue;
        // The command carries a pointer to the frame record, which must therefore stay in place
        // until the jobs have been waited for.
        const GfxSpotShadowEntCmd cmd{kind, uint16_t(i), shadow, s};
        R_AddWorkerCmd(WRKCMD_SPOT_SHADOW_ENT, &cmd);
        ++queued;
      }
    }
  }
  // The world's static models that reach the light.
  std::vector<uint8_t>& map = g_staticModelMaps[frameSlot(s)][shadow];
  map.clear();
  const GfxWorldFront* w = R_GetWorld();
  if (w && w->statics.staticModelBounds && w->statics.staticModelCount) {
    // One byte per static model, 0 or 1. Models get the sphere test alone here, so the map can
    // include some that lie beside the cone.
    map.assign(w->statics.staticModelCount, 0);
    for (uint32_t m = 0; m < w->statics.staticModelCount; ++m) {
      const GfxStaticModelBounds& b = w->statics.staticModelBounds[m];
      if (sphereReachesLight(light, b.centre, halfDiagonal(b.halfSize))) map[m] = 1;
    }
  }
  return queued;
}

void R_SpotShadowEntityJob(const void* record) {
  if (!record) return;
  GfxSpotShadowEntCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  // The command is checked again in full, because the job runs later than the code that queued it.
  if (!cmd.shadows || cmd.shadow >= uint32_t(R_MAX_VIEW_SPOT_SHADOWS) || cmd.shadow >= cmd.shadows->count) return;
  float centre[3], radius = 0.0f;
  uint32_t entityNum = 0;
  if (!entitySphere(cmd.kind, cmd.index, centre, &radius, &entityNum)) return;
  const uint32_t entityCount = uint32_t(std::max(R_GetSceneBufferParms().entityCount, 0));
  uint8_t* vis = R_GetSceneEntVisBytes(int32_t(cmd.shadow) + 4);
  if (!vis || entityNum >= entityCount) return;
  // A job only ever sets a mark, so several casters of one entity can finish in any order. The
  // relaxed store orders nothing by itself; readers wait for the queue first.
  if (R_SpotShadowSphereInCone(&cmd.shadows->records[cmd.shadow].light, centre, radius))
    __atomic_store_n(&vis[entityNum], uint8_t{1}, __ATOMIC_RELAXED);
}

const uint8_t* R_GetSpotShadowStaticModelMap(const GfxSpotShadowFrame* s, uint32_t shadow, uint32_t* outCount) {
  if (outCount) *outCount = 0;
  if (!s || shadow >= uint32_t(R_MAX_VIEW_SPOT_SHADOWS)) return nullptr;
  const std::vector<uint8_t>& map = g_staticModelMaps[frameSlot(s)][shadow];
  // An empty map, as left by a dynamic light or a world without static models, gives null and a
  // count of 0. The pointer holds until this shadow index is set up or marked again in the same
  // record.
  if (map.empty()) return nullptr;
  if (outCount) *outCount = uint32_t(map.size());
  return map.data();
}

namespace {
// The world surfaces of a primary light's shadow that lie in its cone.
uint32_t addWorldCasters(const GfxSpotShadowRecord& r, DrawSurf* out, uint32_t capacity) {
  const GfxWorldFront* w = R_GetWorld();
  const GfxLightSurfaceList* list = R_GetPrimaryLightSurfaces(r.lightIndex);
  if (!w || !list || !list->surfaces || !w->drawSurfs || !w->bounds) return 0;
  uint32_t n = 0;
  // Stops when the output is full and drops the remaining surfaces.
  for (uint32_t k = 0; k < list->count && n < capacity; ++k) {
    const uint32_t surface = list->surfaces[k];
    if (surface >= w->surfaceCount) continue;
    const GfxSurfaceBounds& b = w->bounds[surface];
    if (R_SpotShadowSphereInCone(&r.light, b.centre, float(b.radius))) out[n++] = w->drawSurfs[surface];
  }
  return n;
}

// Buffers allocated once per thread and reused. World surfaces come first in the larger one, with
// the entity surfaces right behind them.
struct SpotScratch {
  std::unique_ptr<DrawSurf[]> all;
  std::unique_ptr<DrawSurf[]> statics;
};
}  // namespace

// Does not wait for the entity jobs itself, so a direct caller must make sure they are done.
void R_AddSpotShadowSurfacesIn(GfxSpotShadowFrame* s, const GfxViewInfo* view) {
  if (!s) return;
  const bool entityShadows = dvarOn(rdv.r_spotLightShadows, true) && dvarOn(rdv.r_spotLightEntityShadows, true);
  thread_local std::unique_ptr<SpotScratch> scratch;
  if (!scratch) {
    scratch = std::make_unique<SpotScratch>();
    scratch->all = std::make_unique<DrawSurf[]>(R_SPOT_SHADOW_WORLD_SURFS + R_SPOT_SHADOW_ENTITY_SURFS);
    scratch->statics = std::make_unique<DrawSurf[]>(R_SPOT_SHADOW_WORLD_SURFS);
  }
  for (uint32_t i = 0; i < s->count; ++i) {
    const GfxSpotShadowRecord& r = s->records[i];
    const bool primary = r.lightIndex < s->primaryLightCount;
    uint32_t count = 0;
    // The static world: with the cache in use it is the cached depth's,
    // else it is drawn with everything else.
    if (primary) {
      if (s->cacheMode != R_SPOT_CACHE_DISABLED && r.useCache) {
        // The surfaces go into the cached list even when the stored depth is kept; the list is
        // closed only for a redraw.
        const uint32_t n = addWorldCasters(r, scratch->statics.get(), R_SPOT_SHADOW_WORLD_SURFS);
        if (n) R_AddDrawSurfsToList(scratch->statics.get(), n, &s->cachedLists[i]);
      } else {
        count = addWorldCasters(r, scratch->all.get(), R_SPOT_SHADOW_WORLD_SURFS);
      }
    }
    // The static models that reach a primary light go where its static
    // world goes; the list of the models the light's mark found is the
    // job's walk.
    if (view) {
      thread_local std::vector<uint16_t> models;
      models.clear();
      uint32_t mapCount = 0;
      const uint8_t* map = primary ? R_GetSpotShadowStaticModelMap(s, i, &mapCount) : nullptr;
      for (uint32_t m = 0; map && m < mapCount && m <= 0xFFFF; ++m)
        if (map[m]) models.push_back(uint16_t(m));
      // Called with an empty list too, as for a dynamic light. The last argument sends the models
      // to the same side, cached or not, as the static world above.
      R_AddStaticModelsSpotShadow(view, int32_t(i), models.data(), uint32_t(models.size()),
                                  s->cacheMode != R_SPOT_CACHE_DISABLED && r.useCache);
    }
    // Scene entities move: they go to the list of every caster, never to
    // the cached one.
    if (view && entityShadows) {
      // Entities are appended after the world surfaces. Those number at most
      // R_SPOT_SHADOW_WORLD_SURFS, so the full entity capacity still fits in the buffer.
      RShadowCasterList casters{scratch->all.get() + count, R_SPOT_SHADOW_ENTITY_SURFS, 0};
      R_AddSpotShadowCasters(int32_t(i), r.lightIndex, &casters, nullptr);
      count += casters.count;
    }
    if (count) R_AddDrawSurfsToList(scratch->all.get(), count, &s->lists[i]);
    // The list is closed even when nothing was added, so a shadow without casters still has a
    // valid header.
    closeList(&s->lists[i], view, r);
    if (r.redrawCache && s->cacheMode != R_SPOT_CACHE_DISABLED) {
      closeList(&s->cachedLists[i], view, r);
      s->cachedListClosed[i] = 1;
    }
  }
}

void R_AddSpotShadowSurfaces(GfxViewInfo* view) {
  if (!view) return;
  // The entity jobs of the shadows' casters finish before their marks are
  // read.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_SPOT_SHADOW_ENT);
  R_AddSpotShadowSurfacesIn(R_GetSpotShadowFrame(view->frame), view);
}

bool R_SpotShadowInView(const GfxViewInfo* view) {
  const GfxSpotShadowFrame* s = view ? R_GetSpotShadowFrame(view->frame) : nullptr;
  return s && s->count > 0;
}

const GfxSpotShadowCacheSlot* R_GetSpotShadowCacheSlot(int32_t slot) {
  return slot >= 0 && slot < R_SPOT_SHADOW_CACHE_SLOTS ? &cache().slots[slot] : nullptr;
}

void R_GetSpotShadowCacheOrder(int32_t* out) {
  const SpotCache& c = cache();
  int32_t n = 0;
  // Expects room for R_SPOT_SHADOW_CACHE_SLOTS entries, written from most to least recently used.
  // The count also bounds the walk, so the array cannot be overrun.
  for (int32_t s = c.head; s >= 0 && n < R_SPOT_SHADOW_CACHE_SLOTS; s = c.slots[s].next) out[n++] = s;
  while (n < R_SPOT_SHADOW_CACHE_SLOTS) out[n++] = -1;
}

int32_t R_SpotShadowSlotOfLight(uint32_t lightId) {
  // Gives -1 for a light without a slot and for an id out of range. Asking does not move the slot
  // in the list.
  return lightId < R_SPOT_SHADOW_NO_LIGHT ? cache().slotOfLight[lightId] : -1;
}
