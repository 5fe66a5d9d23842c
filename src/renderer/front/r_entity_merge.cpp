// Merged scene-entity visibility, closest use and draw records
// (r_entity_merge.h).
#include "renderer/front/r_entity_merge.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/memory/static_state.h"
#include "renderer/back/model/r_model_surface_records.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

constexpr int32_t WARN_SCENE_SURFS = 9;
constexpr int32_t CAMERA_RECORDS = 4;  // view kinds 0-3: the view's culling records

// Shared by the merge, the closest-use functions and the dynamic lists. The visibility tables are
// indexed by view kind first, so a getter can hand out one kind's row as a plain byte array, while
// a merge step fills one entity's column across the rows. The closest tables hold running minimums
// and need FLT_MAX from R_ResetClosestUse before the first note: an entry left at 0 would reject
// every positive distance.
struct MergeState {
  uint8_t dobjVis[R_SCENE_VIS_VIEWS][R_MAX_SCENE_DOBJS];
  uint8_t brushVis[R_SCENE_VIS_VIEWS][R_MAX_SCENE_BRUSHES];
  float xmodelClosest[R_CLOSEST_USE_XMODELS];
  float brushClosest[R_MAX_BRUSH_MODELS];
  float effectClosest[R_CLOSEST_USE_XMODELS];
  GfxDynModelDrawEntry dynModels[R_MAX_DYN_MODEL_DRAWS];
  GfxDynBrushDrawEntry dynBrushes[R_MAX_DYN_BRUSH_DRAWS];
};
constinit StaticState<MergeState> g_merge;

// Jobs of other ranges and views lower the same entries.
void lowerTo(float* slot, float value) {
  // A failed exchange reloads cur, so the loop retries only while value is still smaller. With the
  // slot at 50 and two threads bringing 30 and 40, it ends at 30 in either order. Relaxed order is
  // enough because no other data is published through the slot.
  std::atomic_ref<float> a(*slot);
  float cur = a.load(std::memory_order_relaxed);
  while (value < cur && !a.compare_exchange_weak(cur, value, std::memory_order_relaxed)) {
  }
}

uint8_t loadByte(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_RELAXED); }

float distanceTo(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Fetched once per merge and passed to each entity step, so all of them work from the same planes,
// marks and LOD parameters. The LOD parameters are a copy; the marks are pointers to live bytes,
// which is why entityByte loads them atomically.
struct MergeContext {
  const CullFrustum* records[CAMERA_RECORDS];
  const uint8_t* entityVis[R_SCENE_VIS_VIEWS];
  uint32_t entityCount;
  uint32_t noEntity;
  int32_t client;
  GfxLodParms lod;
};

MergeContext makeContext(const GfxViewInfo* view) {
  MergeContext c{};
  // A view index outside the culling slots leaves the camera records null, and excluded() then
  // rejects nothing.
  const bool slot = view->viewIndex >= 0 && view->viewIndex < CULL_VIEW_SLOTS;
  for (int32_t k = 0; k < CAMERA_RECORDS; ++k) c.records[k] = slot ? R_GetCullFrustum(view->viewIndex, k) : nullptr;
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) c.entityVis[k] = R_GetSceneEntVisBytes(k);
  c.entityCount = uint32_t(R_GetSceneBufferParms().entityCount);
  c.noEntity = uint32_t(R_GetSceneBufferParms().noEntityNum);
  c.client = R_GetSceneLocalClient();
  c.lod = *R_GetClientFrameLodParms();
  return c;
}

uint8_t entityByte(const MergeContext& c, int32_t k, uint32_t e) {
  // An entity number past the buffer, or a view kind without a byte array, reads as unmarked.
  // mergeModel relies on this for effect models, whose number may be out of range, in the view
  // kinds after the camera records.
  return e < c.entityCount && c.entityVis[k] ? loadByte(&c.entityVis[k][e]) : 0;
}

bool excluded(const MergeContext& c, int32_t k, uint32_t flags) {
  // Both the record and the entity must carry the same one of the two exclusion bits. Flags 0x1002
  // against mask 0x1000 are excluded; flags 0x0002 against mask 0x0002 are not, since that bit
  // lies outside 0x1040.
  return c.records[k] && (c.records[k]->exclusionMask & flags & R_SHADOW_EXCLUSION_BITS) != 0;
}

// A camera record's byte of an entity: the mark of the cell jobs, and for
// an entity no cell holds (or a special one) visible unless marked outside.
uint8_t cameraByte(const MergeContext& c, int32_t k, uint32_t e, bool byDefault) {
  const uint8_t b = entityByte(c, k, e);
  // Only an untouched byte takes the default. With byDefault set, 0 becomes 1, but a nonzero byte
  // without bit 0, say 2, is returned as it is and still counts as not visible.
  return b == 0 && byDefault ? R_SCENE_VIS_BIT : b;
}

void noteDObjModels(const MergeContext& c, const GfxSceneEntity& ent) {
  const RSceneDObjHooks& h = R_GetSceneDObjHooks();
  if (!h.numModels || !h.model) return;
  // One distance, from the eye to the entity's origin, serves all of its models; only the radius
  // differs. At distance 100, a model of radius 20 with ramp 1.5 is noted at 120. The value is
  // negative when the eye is inside the radius, which simply makes it the closest.
  const float distance = distanceTo(c.lod.origin, ent.origin);
  const int32_t n = std::min(h.numModels(ent.obj), R_SCENE_DOBJ_MODELS);
  for (int32_t j = 0; j < n; ++j) {
    const XModel* model = h.model(ent.obj, j);
    if (!model) continue;
    const float radius = h.modelRadius ? h.modelRadius(model) : 0.0f;
    R_NoteXModelClosestUse(model, (distance - radius) * c.lod.ramp);
  }
}

void mergeDObj(const MergeContext& c, uint32_t i) {
  MergeState& s = g_merge.value;
  // Cleared before any early return, so an entry that drops out below cannot keep the bytes of an
  // earlier merge.
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) s.dobjVis[k][i] = 0;
  const GfxSceneEntity& ent = R_GetSceneDObjs()[i];
  std::atomic<uint32_t>* word = R_GetSceneDObjStateWord(i);
  uint32_t state = word ? word->load(std::memory_order_acquire) : R_DOBJ_STATE_NONE;
  // Not posed at all, or described with nothing to draw.
  if (!ent.obj || state == R_DOBJ_STATE_NONE || state == R_DOBJ_STATE_DESCRIBED) return;
  const uint32_t e = R_SceneEntityNum(ent.packed);
  const uint32_t flags = ent.renderFlags;
  const bool linked = R_IsEntityLinked(c.client, int32_t(e));
  // Special flags matter even for a linked entity: they turn on the visible default, and they send
  // it through the describe step below, because no cell job need have reached it.
  const bool special = (flags & R_SPECIAL_VIS_BITS) != 0;
  uint8_t any = 0;
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) {
    uint8_t b;
    if (k < CAMERA_RECORDS)
      b = excluded(c, k, flags) ? 0 : cameraByte(c, k, e, !linked || special);
    else
      b = entityByte(c, k, e);
    s.dobjVis[k][i] = b;
    any |= b;
  }
  // Bytes with other bits but not bit 0 do not count as seen. They stay in the table, so readers
  // have to mask with R_SCENE_VIS_BIT as R_IsSceneDObjVisible does.
  if (!(any & R_SCENE_VIS_BIT)) return;
  // A linked entity was described by the cell job that marked it.
  if (linked && !special) {
    noteDObjModels(c, ent);
    return;
  }
  // Unlinked and special entities can become visible by default without a cell job having posed
  // them, so that work is done here on demand. A state already past DESCRIBED is used as it
  // stands.
  if (state < R_DOBJ_STATE_DESCRIBED) state = R_PoseAndDescribeSceneDObj(i);
  if (state > R_DOBJ_STATE_DESCRIBED) {
    noteDObjModels(c, ent);
    return;
  }
  // Describing left nothing to draw, so the bytes stored above are withdrawn in every view kind.
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) s.dobjVis[k][i] = 0;
}

void mergeModel(const MergeContext& c, uint32_t i) {
  GfxSceneModel& m = R_GetSceneModels()[i];
  const uint32_t e = R_SceneEntityNum(m.packed);
  const uint32_t flags = m.renderFlags;
  // Effect models carry no entity: their camera bytes are the view tests
  // they were added with.
  const bool effect = e == c.noEntity || e >= c.entityCount;
  const bool linked = !effect && R_IsEntityLinked(c.client, int32_t(e));
  const bool special = (flags & R_SPECIAL_VIS_BITS) != 0;
  // For effect models viewVisible is input as well as output, so results collect here and are
  // stored only at the end. That also lets the LOD check below drop the model in all view kinds at
  // once.
  uint8_t merged[R_SCENE_VIS_VIEWS];
  uint8_t any = 0;
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) {
    uint8_t b;
    if (k >= CAMERA_RECORDS) b = entityByte(c, k, e);
    else if (excluded(c, k, flags)) b = 0;
    else if (effect) b = loadByte(&m.viewVisible[k]);
    else b = cameraByte(c, k, e, !linked || special);
    merged[k] = b;
    any |= b;
  }
  if ((any & R_SCENE_VIS_BIT) && m.model) {
    const RSceneDObjHooks& h = R_GetSceneDObjHooks();
    const float scale = m.scale > 0.0f ? m.scale : 1.0f;
    const float radius = h.modelRadius ? h.modelRadius(m.model) : m.radius;
    // The radius is that of the unscaled model, so the distance is divided by the scale to match:
    // 200 units away at scale 2 with radius 30 gives 70, times the ramp. This is noted before the
    // LOD check, so a model too far away to have a LOD still reports its distance.
    R_NoteXModelClosestUse(m.model, (distanceTo(c.lod.origin, m.origin) / scale - radius) * c.lod.ramp);
  }
  // The draw record was built with the LOD the model was added with.
  if ((any & R_SCENE_VIS_BIT) && (!m.model || m.lod < 0)) std::memset(merged, 0, sizeof(merged));
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) __atomic_store_n(&m.viewVisible[k], merged[k], __ATOMIC_RELAXED);
}

void setCulled(uint32_t e) {
  uint32_t* bits = R_GetSceneEntCulledBits();
  // Bits count from the least significant here, unlike the cell rows, which go from the most
  // significant: entity 70 is bit 6 of word 2. The atomic OR keeps the bits that other threads set
  // in the same word. The entity number must lie within the bit array.
  if (bits) __atomic_fetch_or(&bits[e / 32], 1u << (e % 32), __ATOMIC_RELAXED);
}

void mergeBrush(const MergeContext& c, uint32_t i) {
  MergeState& s = g_merge.value;
  // All view kinds are cleared but only the camera records are filled below, so a brush's later
  // kinds remain 0.
  for (int32_t k = 0; k < R_SCENE_VIS_VIEWS; ++k) s.brushVis[k][i] = 0;
  GfxSceneBrush& b = R_GetSceneBrushes()[i];
  if (!b.bmodel) return;
  const uint32_t e = b.entityNum;
  const bool byDefault = !R_IsEntityLinked(c.client, int32_t(e)) || (b.renderFlags & R_SPECIAL_VIS_BITS) != 0;
  uint8_t any = 0;
  for (int32_t k = 0; k < CAMERA_RECORDS; ++k) {
    s.brushVis[k][i] = cameraByte(c, k, e, byDefault);
    any |= s.brushVis[k][i];
  }
  if (!(any & R_SCENE_VIS_BIT)) return;
  // A brush index past the table only goes untracked; the brush is still drawn.
  if (b.brushIndex < R_MAX_BRUSH_MODELS)
    lowerTo(&s.brushClosest[b.brushIndex], (distanceTo(c.lod.origin, b.origin) - b.bmodel->radius) * c.lod.ramp);
  GfxBrushDrawPose pose, previous;
  std::memcpy(pose.quat, b.quat, sizeof(pose.quat));
  std::memcpy(pose.origin, b.origin, sizeof(pose.origin));
  std::memcpy(previous.quat, b.prevQuat, sizeof(previous.quat));
  std::memcpy(previous.origin, b.prevOrigin, sizeof(previous.origin));
  const bool blur = (b.renderFlags & RF_MOTION_BLUR) != 0;
  // Success leaves the bytes as merged. On failure there is no record to draw from, so the entity
  // is flagged culled and its camera bytes are cleared; otherwise a visible byte would lead to a
  // surface offset that was not written in this call.
  if (R_AddBrushDrawRecord(&b.firstSurfaceRecord, b.bmodel, &pose, blur ? &previous : nullptr)) return;
  setCulled(e);
  for (int32_t k = 0; k < CAMERA_RECORDS; ++k) s.brushVis[k][i] = 0;
}

void clearDynBytes(uint8_t* const* vis, int32_t kinds, uint32_t index) {
  for (int32_t k = 0; k < kinds; ++k)
    if (vis[k]) __atomic_store_n(&vis[k][index], uint8_t{0}, __ATOMIC_RELAXED);
}

uint8_t orDynBytes(uint8_t* const* vis, int32_t kinds, uint32_t index) {
  uint8_t v = 0;
  for (int32_t k = 0; k < kinds; ++k)
    if (vis[k]) v |= loadByte(&vis[k][index]);
  return v;
}

}  // namespace

// ---- merged visibility ----

uint8_t* R_GetSceneDObjVis(int32_t viewKind) {
  return viewKind >= 0 && viewKind < R_SCENE_VIS_VIEWS ? g_merge.value.dobjVis[viewKind] : nullptr;
}
uint8_t* R_GetSceneBrushVis(int32_t viewKind) {
  return viewKind >= 0 && viewKind < R_SCENE_VIS_VIEWS ? g_merge.value.brushVis[viewKind] : nullptr;
}
bool R_IsSceneDObjVisible(uint32_t index, int32_t viewKind) {
  const uint8_t* v = R_GetSceneDObjVis(viewKind);
  return v && index < R_MAX_SCENE_DOBJS && (loadByte(&v[index]) & R_SCENE_VIS_BIT);
}
bool R_IsSceneModelVisible(uint32_t index, int32_t viewKind) {
  if (index >= R_MAX_SCENE_MODELS || viewKind < 0 || viewKind >= R_SCENE_VIS_VIEWS) return false;
  return (loadByte(&R_GetSceneModels()[index].viewVisible[viewKind]) & R_SCENE_VIS_BIT) != 0;
}
bool R_IsSceneBrushVisible(uint32_t index, int32_t viewKind) {
  const uint8_t* v = R_GetSceneBrushVis(viewKind);
  return v && index < R_MAX_SCENE_BRUSHES && (loadByte(&v[index]) & R_SCENE_VIS_BIT);
}

void R_MergeSceneEntVisibility(int32_t localClientNum, GfxSceneEntRecord* record) {
  if (!record) return;
  // The main pass tells the client game which of its entities were drawn.
  if (!record->lateModels) R_StandInReportSceneEntities(localClientNum);
  // The drawn-entity report above does not depend on the view, so it runs even when the record has
  // none.
  if (!record->viewInfo || !R_SceneBuffersReady()) return;
  const MergeContext c = makeContext(record->viewInfo);
  // Counts in the record are capped by the current scene counts, so no index goes past the live
  // entries. DObjs and brushes start at 0, while models start at firstModel, leaving earlier ones
  // as they are.
  const uint32_t dobjs = std::min(record->dobjCount, R_GetSceneDObjCount());
  for (uint32_t i = 0; i < dobjs; ++i) mergeDObj(c, i);
  const uint32_t models = std::min(record->modelCount, R_GetSceneModelCount());
  for (uint32_t i = record->firstModel; i < models; ++i) mergeModel(c, i);
  const uint32_t brushes = std::min(record->brushCount, R_GetSceneBrushCount());
  for (uint32_t i = 0; i < brushes; ++i) mergeBrush(c, i);
}

// ---- closest use ----

void R_ResetClosestUse() {
  MergeState& s = g_merge.value;
  std::fill(std::begin(s.xmodelClosest), std::end(s.xmodelClosest), FLT_MAX);
  std::fill(std::begin(s.brushClosest), std::end(s.brushClosest), FLT_MAX);
  std::fill(std::begin(s.effectClosest), std::end(s.effectClosest), FLT_MAX);
}

float R_GetXModelClosestUse(uint32_t index) {
  return index < R_CLOSEST_USE_XMODELS ? std::atomic_ref<float>(g_merge.value.xmodelClosest[index]).load() : FLT_MAX;
}
float R_GetBrushModelClosestUse(uint32_t index) {
  return index < R_MAX_BRUSH_MODELS ? std::atomic_ref<float>(g_merge.value.brushClosest[index]).load() : FLT_MAX;
}
float R_GetEffectModelClosestUse(uint32_t index) {
  return index < R_CLOSEST_USE_XMODELS ? std::atomic_ref<float>(g_merge.value.effectClosest[index]).load() : FLT_MAX;
}

uint32_t xmodelIndex(const XModel* model) {
  const RSceneDObjHooks& h = R_GetSceneDObjHooks();
  // A null model or missing hook yields the table size, one past the last index, which the range
  // checks in both note functions turn into no action.
  return model && h.modelIndex ? h.modelIndex(model) : R_CLOSEST_USE_XMODELS;
}

void R_NoteXModelClosestUse(const XModel* model, float distance) {
  const uint32_t index = xmodelIndex(model);
  if (index < R_CLOSEST_USE_XMODELS) lowerTo(&g_merge.value.xmodelClosest[index], distance);
}

void R_NoteEffectModelClosestUse(const XModel* model, float distance) {
  const uint32_t index = xmodelIndex(model);
  if (index < R_CLOSEST_USE_XMODELS) lowerTo(&g_merge.value.effectClosest[index], distance);
}

// ---- draw records ----

bool R_AddBrushDrawRecord(uint16_t* outOffset, const GfxBrushModel* brush, const GfxBrushDrawPose* pose,
                          const GfxBrushDrawPose* previousPose) {
  uint32_t count = 0;
  const GfxSurface* surfaces = R_GetBrushModelSurfaces(brush, &count);
  // Checked before any space is reserved, so a brush without surfaces costs no buffer bytes and
  // raises no warning.
  if (!outOffset || !pose || !surfaces || count == 0) return false;
  // The surface records hold pointers: the pose goes 4 bytes before an
  // 8-byte boundary, whatever the buffer's cursor was.
  const uint32_t size = R_BRUSH_POSE_BYTES + R_BRUSH_SURFACE_RECORD_BYTES * count + 7;
  uint32_t start = 0;
  unsigned char* block = R_ReserveSceneSurfaceBytes(size, &start);
  if (!block) {
    R_WarnOncePerFrame(WARN_SCENE_SURFS);
    return false;
  }
  // Example: start 5 gives shift 7, so the pose sits at 12 and the records at 12 + 28 = 40, a
  // multiple of 8, stored as offset 10. The shift is at most 7, which is the slack added to size.
  // Offsets are relative to the buffer, so its base must itself be 8-byte aligned.
  const uint32_t shift = (4u + 8u - start % 8u) % 8u;
  auto* at = reinterpret_cast<GfxBrushDrawPose*>(block + shift);
  std::memcpy(at, pose, sizeof(*at));
  const GfxBrushDrawPose* previous = nullptr;
  if (previousPose) {
    const uint32_t offset = R_AddMotionBlurSurfaces(previousPose, sizeof(*previousPose));
    if (offset != 0xFFFFFFFFu)
      previous = reinterpret_cast<const GfxBrushDrawPose*>(R_GetMotionBlurSurfaceBuffer() + offset);
  }
  auto* records = reinterpret_cast<GfxBrushDrawSurface*>(block + shift + R_BRUSH_POSE_BYTES);
  for (uint32_t k = 0; k < count; ++k) records[k] = GfxBrushDrawSurface{at, surfaces + k, previous};
  *outOffset = uint16_t((start + shift + R_BRUSH_POSE_BYTES) / 4);
  return true;
}

const GfxBrushDrawSurface* R_GetBrushDrawSurfaces(uint16_t offset) {
  const uint32_t at = uint32_t(offset) * 4;
  // Rejects offsets that leave no room for a pose before the record or for one whole record after
  // it, and those off the 8-byte boundary. Only the first record is checked: the caller must take
  // the count from the brush's surfaces.
  if (at < R_BRUSH_POSE_BYTES || at + R_BRUSH_SURFACE_RECORD_BYTES > R_MAX_SCENE_SURFS_SIZE || at % 8) return nullptr;
  return reinterpret_cast<const GfxBrushDrawSurface*>(R_GetSceneSurfaceBuffer() + at);
}

// ---- dynamic entities ----

void R_BuildDynEntDrawLists(GfxViewInfo* viewInfo, GfxSceneEntRecord* out) {
  *out = GfxSceneEntRecord{};
  // Set after the whole record is zeroed, so a return without a view or world leaves empty ranges.
  out->viewInfo = viewInfo;
  const GfxWorldFront* w = R_GetWorld();
  if (!viewInfo || !w) return;
  MergeState& s = g_merge.value;
  // The camera and the sun partitions it casts into.
  const int32_t kinds = viewInfo->sunShadowActive ? CAMERA_RECORDS : 1;
  uint8_t* modelVis[CAMERA_RECORDS] = {};
  uint8_t* brushVis[CAMERA_RECORDS] = {};
  // Kinds not in use keep null pointers, and the byte helpers skip null arrays. The camera's
  // array, kind 0, is required: both loops below do nothing without it.
  for (int32_t k = 0; k < kinds; ++k) {
    modelVis[k] = R_GetDynModelVisBytes(k);
    brushVis[k] = R_GetDynBrushVisBytes(k);
  }
  const RDynEntSource& source = R_GetDynEntSource();
  const GfxLodParms& lod = *R_GetClientFrameLodParms();
  uint32_t* modelCount = R_GetDynModelDrawCount();
  // The counters carry on from earlier calls, so this view's entries are appended. Going from 10
  // to 14 gives a first index of 10 and a count of 4 in the record.
  const uint32_t firstModel = *modelCount;
  for (uint32_t d = 0; d < w->statics.dynModelCount && modelVis[0]; ++d) {
    if (!(orDynBytes(modelVis, kinds, d) & R_SCENE_VIS_BIT)) continue;
    float sphere[4];
    // The sphere serves only as a test that the model has one; its values are not used here. An
    // entity that gets no entry has its bytes cleared, so that nothing visible lacks a draw entry.
    if (*modelCount >= R_MAX_DYN_MODEL_DRAWS || !source.modelSphere || !source.modelSphere(d, sphere)) {
      clearDynBytes(modelVis, kinds, d);
      continue;
    }
    GfxDynModelDrawEntry entry{};
    entry.dynModel = uint16_t(d);
    const XModel* model = nullptr;
    float origin[3], quat[4];
    // Without a placement the entry is still added, with its record left at zero.
    if (source.modelPlacement && source.modelPlacement(d, &model, origin, quat) && model) {
      const RSceneDObjHooks& h = R_GetSceneDObjHooks();
      // Scale and bias apply before the radius is subtracted. At 100 units with scale 1.5 and bias
      // 10 this is 160; with radius 20 and ramp 2, the closest use is 280, while the LOD choice
      // gets 320, without the radius.
      const float distance = distanceTo(lod.origin, origin) * lod.lodScaleRigid + lod.lodBiasRigid;
      const float radius = h.modelRadius ? h.modelRadius(model) : 0.0f;
      R_NoteXModelClosestUse(model, (distance - radius) * lod.ramp);
      const int32_t level = h.modelLod ? h.modelLod(model, distance * lod.ramp, distance * lod.clampedRamp) : 0;
      // Beyond its last level of detail it is not drawn.
      if (level < 0) {
        clearDynBytes(modelVis, kinds, d);
        continue;
      }
      // The level's surface records, as a scene model's: the entry keeps
      // their header. A model whose records do not fit is not drawn.
      GfxModelPlacement placement{};
      std::memcpy(placement.quat, quat, sizeof(placement.quat));
      std::memcpy(placement.origin, origin, sizeof(placement.origin));
      GfxModelSurfaceHeader header{};
      if (!R_BuildModelSurfaceRecords(&header, model, nullptr, placement, 1.0f, placement, 0, false, 0, level)) {
        clearDynBytes(modelVis, kinds, d);
        continue;
      }
      static_assert(sizeof(header) == sizeof(entry.record));
      std::memcpy(entry.record, &header, sizeof(header));
    }
    s.dynModels[(*modelCount)++] = entry;
  }
  uint32_t* brushCount = R_GetDynBrushDrawCount();
  const uint32_t firstBrush = *brushCount;
  for (uint32_t b = 0; b < w->statics.dynBrushCount && brushVis[0]; ++b) {
    if (!(orDynBytes(brushVis, kinds, b) & R_SCENE_VIS_BIT)) continue;
    const int32_t index = source.brushModel ? source.brushModel(b) : -1;
    const GfxBrushModel* brush = index >= 0 ? R_GetBrushModel(uint32_t(index)) : nullptr;
    if (!brush || brush->surfaceCount == 0) continue;
    lowerTo(&s.brushClosest[index], (distanceTo(lod.origin, brush->origin) - brush->radius) * lod.ramp);
    GfxBrushDrawPose pose;
    std::memcpy(pose.quat, brush->quat, sizeof(pose.quat));
    std::memcpy(pose.origin, brush->origin, sizeof(pose.origin));
    GfxDynBrushDrawEntry entry{0, uint16_t(b)};
    // The list's capacity is tested first, so a full list does not also claim surface buffer space
    // for a record no entry would refer to.
    if (*brushCount < R_MAX_DYN_BRUSH_DRAWS && R_AddBrushDrawRecord(&entry.surfaceOffset, brush, &pose, nullptr)) {
      s.dynBrushes[(*brushCount)++] = entry;
    } else {
      clearDynBytes(brushVis, kinds, b);
    }
  }
  out->firstDynModel = firstModel;
  out->firstDynBrush = firstBrush;
  out->dynModelCount = *modelCount - firstModel;
  out->dynBrushCount = *brushCount - firstBrush;
}

const GfxDynModelDrawEntry* R_GetDynModelDrawList() { return g_merge.value.dynModels; }
const GfxDynBrushDrawEntry* R_GetDynBrushDrawList() { return g_merge.value.dynBrushes; }

void R_ResetSceneEntMerge() {
  MergeState& s = g_merge.value;
  // Only the visibility tables and closest-use values are reset. The dynamic lists keep their old
  // contents, which matter only up to the separately held counts.
  std::memset(s.dobjVis, 0, sizeof(s.dobjVis));
  std::memset(s.brushVis, 0, sizeof(s.brushVis));
  R_ResetClosestUse();
}
