// The camera's static models ("add staticmodel"): each visible model gets
// a level of detail and a draw mode, models that share a model and
// lighting gather into instance batches, and each batch turns into a
// model record and one keyed entry per surface in its region's bucket.
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_backend.h"

namespace {

// Budget of one region within one draw mode. resetOutput cuts the output's arrays into slices of
// these sizes, and a region with zero stream bytes can take no surfaces: emitCamera drops them
// with a warning.
struct RegionSpace {
  uint32_t streamBytes;
  uint32_t delayed;
};
// Stream bytes and delayed entries a draw mode of each region holds: what
// the backend's static-model draws of a view take at most.
constexpr RegionSpace REGION_SPACE[R_SMODEL_CAMERA_REGIONS] = {
    {8192, 256}, {1024, 128}, {1024, 128}, {1024, 128}, {1024, 256}, {0, 0}, {0, 0}, {0, 0}, {8192, 256}};
// View list that receives a region's streams, indexed like REGION_SPACE. Regions 5 to 7 have
// neither stream space nor a list, and their -1 makes the worker command skip them. Regions 0 and
// 8 split one material region: surfaces of models seen by a sun partition stay in 0, the others
// move to 8.
constexpr int32_t REGION_LIST[R_SMODEL_CAMERA_REGIONS] = {
    R_LIST_CAMERA_SUN, R_LIST_R2, R_LIST_R3, R_LIST_R4, R_LIST_R5, -1, -1, -1, R_LIST_CAMERA};

// Evaluated at compile time for the assert below: 8192 + 4 * 1024 + 8192 = 20480 bytes a draw
// mode.
constexpr uint32_t regionStreamTotal() {
  uint32_t t = 0;
  for (const RegionSpace& r : REGION_SPACE) t += r.streamBytes;
  return t;
}
// Same sum for the delayed entries: 256 + 3 * 128 + 256 + 256 = 1152 a draw mode.
constexpr uint32_t regionDelayedTotal() {
  uint32_t t = 0;
  for (const RegionSpace& r : REGION_SPACE) t += r.delayed;
  return t;
}
// resetOutput hands out slices by running offset with no bounds check, so the table has to add up
// to exactly the size of the output arrays. A changed region size needs the matching array size
// changed too.
static_assert(regionStreamTotal() == sizeof(StaticModelCameraOutput::streams[0]));
static_assert(regionDelayedTotal() == sizeof(StaticModelCameraOutput::delayed[0]) / sizeof(StaticModelDelayedEntry));

// The batch being accumulated: what every model queued shares.
struct BatchKey {
  const XModel* model;
  // Index of the surface whose material may go straight into a group. It is read from the first
  // instance after a model change and is not compared when deciding whether a new batch starts.
  uint8_t leadingSurface;
  uint8_t lighting;
  uint32_t lightField;
  // Depth of the batch's first instance, used for the whole batch; 0 when the model is not flagged
  // as depth sorted or there is no view origin.
  uint16_t depthKey;
};

// Travels through the batch set's context pointer to emitCamera, which reads the key from here and
// not from the batches. The key may therefore change only after the pending batches have been
// emitted.
struct CameraJob {
  const StaticModelCameraArgs* args;
  StaticModelCameraOutput* out;
  BatchKey key;
  // False until the first model gets a level; that model then fills in the whole key.
  bool haveBatch;
};

float distanceTo(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Bits run from the top of a word down: i = 33 tests word 1 with mask 0x40000000. A null bit set
// counts as nothing visible, which is how a view without sun shadows ends up with no sun models.
bool visibleIn(const uint32_t* bits, uint32_t i) { return bits && (bits[i >> 5] & (0x80000000u >> (i & 31))); }

// Returns the record's position in the pool in 4-byte units, or -1 when the pool has no room left.
int32_t writeRecord(CameraJob& job, const StaticModelLodInfo& lod, const StaticModelBatch& batch, bool subdiv) {
  StaticModelCameraOutput* out = job.out;
  return R_WriteStaticModelRecord(out->records, sizeof out->records, &out->recordBytes, lod, batch, subdiv, "camera");
}

// Called by the batch set, either with one bit when a batch fills up or with the bits of the
// pending batches at a key change and at the end. It writes one record a batch, then files an
// entry for each drawable surface in the bucket of its region and mode. The caller resets the
// batch counts afterwards.
void emitCamera(void* context, StaticModelBatchSet* set, uint64_t mask) {
  CameraJob& job = *static_cast<CameraJob*>(context);
  const StaticModelCameraArgs& a = *job.args;
  const BatchKey& bk = job.key;
  // Highest bit first: the lowest position, the finest level.
  for (uint64_t m = mask; m;) {
    // The leading zero count is the position itself, since position 0 owns the top bit. Position
    // 21 decodes to level 2 (21 / 8), mode 2 (21 / 2 % 4) and sun 1 (21 % 2), the reverse of
    // R_CameraBatchPosition.
    const int32_t position = __builtin_clzll(m);
    m &= ~R_StaticModelPositionBit(position);
    const StaticModelBatch& batch = set->batches[position];
    if (batch.count == 0) continue;
    const int32_t level = position / 8;
    int32_t mode = (position / 2) % 4;
    const bool sun = position % 2 != 0;
    StaticModelLodInfo lod{};
    // Without level data there are no surfaces to key, so the batch is left out before a record is
    // spent on it.
    if (!a.source->lodInfo || !a.source->lodInfo(bk.model, level, &lod)) continue;
    // Too few models to be worth instancing fall back to mode 0. With a threshold of 2, a batch
    // holding one model falls back and a batch of two stays in mode 1.
    if (mode == 1 && static_cast<int32_t>(batch.count) < a.instancedThreshold) mode = 0;
    // The record is written once and shared by the batch's surfaces, whichever bucket they land
    // in. When the pool is full the whole batch is dropped, because its entries would have no
    // record to refer to.
    const int32_t unit = writeRecord(job, lod, batch, mode == 2);
    if (unit < 0) continue;
    // Built with material 0, so that each surface can merge its own sorted index into the empty
    // field.
    const StaticModelKey batchKey = R_MakeStaticModelKey(bk.lighting, bk.lightField, 0, bk.depthKey);
    // Surfaces past the per-record limit get no entry; the warning below reports the cut once a
    // frame.
    const int32_t surfaceCount = lod.surfaceCount < static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD)
                                     ? lod.surfaceCount
                                     : static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD);
    if (lod.surfaceCount > surfaceCount) R_WarnOncePerFrame(R_WARN_SMODEL_STREAM);
    // Compared by material and not by surface index, so several surfaces that share the leading
    // material take the direct path as well. An index beyond this level's surfaces gives null,
    // which matches none of them, since surfaces without a material are skipped.
    const RModelSurfaceMaterial* leading =
        bk.leadingSurface < lod.surfaceCount ? lod.surfaces[bk.leadingSurface].material : nullptr;
    for (int32_t s = 0; s < surfaceCount; ++s) {
      const StaticModelLodSurface& surf = lod.surfaces[s];
      if (!surf.material) continue;
      int32_t region = surf.material->cameraRegion;
      // Materials at or above this value have no camera region, so skipping them is normal and
      // gives no warning.
      if (region >= R_CAMERA_REGION_NONE) continue;
      // A surface of region 0 stays there only if its model is visible in a sun partition;
      // otherwise it goes to region 8 and so to the other camera list.
      if (region == 0 && !sun) region = 8;
      if (region >= R_SMODEL_CAMERA_REGIONS) region = R_SMODEL_CAMERA_REGIONS;  // no space: dropped below
      const uint32_t sortedIndex = R_StaticModelMaterialSortedIndex(surf.material);
      uint16_t sortValue = 0;
      // Region 3 orders by the material's sort byte. With thresholds of 10 and 40, a byte of 5
      // gives 0 (first), 40 gives 0xFFFF (last), and 20 takes the batch's depth key. The early
      // test comes first and wins if both thresholds match.
      if (region == 3) {
        const uint8_t sb = surf.material->sortByte;
        sortValue = sb <= a.earlySortThreshold ? 0 : sb >= a.lateSortThreshold ? 0xFFFF : bk.depthKey;
      }
      // Outside region 3 the sort value is 0 whatever the batch's depth key.
      StaticModelKey key = ((static_cast<uint64_t>(sortedIndex) << SMODEL_KEY_MATERIAL_SHIFT) ^
                            (batchKey & ~(0xFFFFull << SMODEL_KEY_SORT_SHIFT))) |
                           (static_cast<uint64_t>(sortValue) << SMODEL_KEY_SORT_SHIFT);
      // The heat map replaces the low 26 bits, lighting and light field, with one fixed pair, so
      // surfaces of differently lit batches can share a group. The warning fires when a key
      // already holds that very pair, as the two kinds could then no longer be told apart.
      if (a.heatMap && surf.heatMapTechnique) {
        if ((key & 0xFF) == SMODEL_HEATMAP_LIGHTING &&
            ((key >> SMODEL_KEY_LIGHT_FIELD_SHIFT) & 0x3FFFF) == SMODEL_HEATMAP_LIGHT_FIELD)
          R_WarnOncePerFrame(R_WARN_SMODEL_HEATMAP);
        key = (key & ~0x3FFFFFFull) | SMODEL_HEATMAP_LIGHTING |
              (static_cast<uint64_t>(SMODEL_HEATMAP_LIGHT_FIELD) << SMODEL_KEY_LIGHT_FIELD_SHIFT);
      }
      // The range test has to come first, because a region clamped to R_SMODEL_CAMERA_REGIONS lies
      // one past the end of REGION_SPACE.
      if (region >= R_SMODEL_CAMERA_REGIONS || REGION_SPACE[region].streamBytes == 0) {
        R_WarnOncePerFrame(R_WARN_SMODEL_STREAM);
        continue;
      }
      // Within a subdivided batch, a surface without subdivision data is drawn in mode 0. It can
      // still use the same record, because the model indices sit at the same offset in both record
      // forms.
      const int32_t surfMode = mode == 2 && !surf.subdiv ? 0 : mode;
      StaticModelBucket* bucket = &job.out->buckets[region][surfMode];
      const uint16_t entry = R_StaticModelEntry(static_cast<uint32_t>(unit), static_cast<uint32_t>(s));
      // Surfaces of the leading material in a batch with no depth key skip the delayed list.
      // Delayed entries of this bucket that order at or before the key are flushed first, so the
      // stream stays in key order and equal keys join one group. Other surfaces wait in the
      // delayed list to be sorted.
      if (surf.material == leading && R_StaticModelKeySortValue(batchKey) == 0) {
        R_FlushDelayedStaticModelSurfs(bucket, 1, key, sortedIndex);
        R_AddStaticModelToGroup(bucket, key, entry);
      } else {
        R_DelayStaticModelSurf(bucket, key, entry);
      }
    }
  }
}

// Has to run before any batch is emitted. Within a mode the regions lie back to back: region 1
// starts at byte 8192, region 8 at 12288 and ends at 20480, while its delayed entries start at
// 896.
void resetOutput(StaticModelCameraOutput* out) {
  out->recordBytes = 0;
  for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode) {
    uint32_t streamAt = 0, delayedAt = 0;
    for (int32_t r = 0; r < R_SMODEL_CAMERA_REGIONS; ++r) {
      R_InitStaticModelBucket(&out->buckets[r][mode], out->streams[mode] + streamAt, REGION_SPACE[r].streamBytes,
                              out->delayed[mode] + delayedAt, REGION_SPACE[r].delayed);
      streamAt += REGION_SPACE[r].streamBytes;
      delayedAt += REGION_SPACE[r].delayed;
    }
  }
}

struct ViewLists {
  StaticModelViewList lists[R_VIEW_LIST_COUNT];
};
// One set of lists and job outputs per frame record: the backend draws one
// record's streams and model records while the jobs fill the other's.
ViewLists g_viewLists[2][R_SMODEL_VIEWS];
// Record index last used by a view's jobs, for callers of R_GetStaticModelViewList that don't know
// it themselves.
std::atomic<uint32_t> g_lastRecord[R_SMODEL_VIEWS];
std::atomic<const StaticModelSource*> g_source{nullptr};
// Static because the published lists hold pointers into these streams and records, which have to
// stay alive after the job returns.
StaticModelCameraOutput g_cameraOutput[2][R_SMODEL_VIEWS];
StaticModelShadowOutput g_sunOutput[2][R_SMODEL_VIEWS][R_SUN_PARTITIONS];
// The spot shadows of a frame: one job output a shadow, for whichever of
// its two lists the models go to.
constexpr int32_t SPOT_SHADOWS = R_LIST_SPOT_SHADOW_CACHE - R_LIST_SPOT_SHADOW;
StaticModelShadowOutput g_spotOutput[2][SPOT_SHADOWS];

// The record a view's jobs write: the one its frame is built into.
uint32_t recordOf(const GfxViewInfo* view) {
  // A view without a frame falls back to record 0; the mask keeps the index within the two
  // records.
  const uint32_t record = view->frame ? view->frame->recordIndex & 1 : 0;
  // Relaxed order passes on the index alone. It does not make the lists' contents visible to
  // another thread; that ordering has to come from how the jobs are waited for.
  g_lastRecord[view->viewIndex].store(record, std::memory_order_relaxed);
  return record;
}
std::atomic<uint32_t> g_defaultMaterial{0};

// The scene's LOD settings (the view's origin and no scaling without them).
void lodSettings(const GfxViewInfo* view, float* origin, float* scale, float* bias, float* ramp, float* clamped) {
  // The camera, sun and spot jobs of a view all read their settings here, so a model's distance is
  // measured from the same origin in each of them.
  const GfxLodParms* lod = R_GetClientFrameLodParms();
  const float* from = lod ? lod->origin : view->viewParms.origin;
  for (int32_t k = 0; k < 3; ++k) origin[k] = from[k];
  *scale = lod ? lod->lodScaleRigid : 1.0f;
  *bias = lod ? lod->lodBiasRigid : 0.0f;
  *ramp = lod ? lod->ramp : 1.0f;
  *clamped = lod ? lod->clampedRamp : 1.0f;
}
// A dvar that is not registered counts as off here, and as a threshold of 2 below.
bool instancedOn() { return rdv.r_smodelInstancedRenderer && rdv.r_smodelInstancedRenderer->current.enabled; }
int32_t instancedThreshold() {
  return rdv.r_smodelInstancedThreshold ? rdv.r_smodelInstancedThreshold->current.integer : 2;
}

}  // namespace

uint32_t R_StaticModelRegionStreamBytes(int32_t region) {
  return region >= 0 && region < R_SMODEL_CAMERA_REGIONS ? REGION_SPACE[region].streamBytes : 0;
}
uint32_t R_StaticModelRegionDelayedCapacity(int32_t region) {
  return region >= 0 && region < R_SMODEL_CAMERA_REGIONS ? REGION_SPACE[region].delayed : 0;
}
int32_t R_StaticModelRegionList(int32_t region) {
  return region >= 0 && region < R_SMODEL_CAMERA_REGIONS ? REGION_LIST[region] : -1;
}

// Walks the visible bits in index order, gives each model a level and mode, queues it by position
// and emits whenever the key changes. It relies on models with the same key lying next to each
// other in the instance array: a key that returns later starts new batches. It also edits
// a.visible in place.
void R_AddStaticModelsCameraArgs(const StaticModelCameraArgs& a, StaticModelCameraOutput* out) {
  resetOutput(out);
  CameraJob job{&a, out, {}, false};
  // The batches live with the job, on its stack (64 positions of 128
  // models, about 25 KB): thread-local storage would be carved out of every
  // thread's stack, the small ones too.
  StaticModelBatchSet set;
  R_InitStaticModelBatchSet(&set, emitCamera, &job);
  const StaticModelSource* src = a.source;
  // Rounds up to whole words: 40 models take 2 words, the second only partly used.
  const uint32_t words = (a.count + 31) / 32;
  const XModel* lastModel = nullptr;
  uint32_t lastModelFlags = 0;
  for (uint32_t w = 0; src && src->chooseLod && w < words; ++w) {
    for (uint32_t bits = a.visible[w]; bits;) {
      const uint32_t bit = static_cast<uint32_t>(__builtin_clz(bits));
      bits &= ~(0x80000000u >> bit);
      const uint32_t i = w * 32 + bit;
      // Bits come out in rising index order, so the first index past the count means the rest of
      // the last word is unused too.
      if (i >= a.count) break;
      const GfxStaticModelDrawInst& inst = a.insts[i];
      // Clears the model in the caller's visibility bits, so later readers of them see only models
      // that got through. The loop runs on the local copy in bits and is not disturbed.
      const auto drop = [&] { a.visible[w] &= ~(0x80000000u >> bit); };
      // The flags are looked up once per run of equal models.
      if (inst.model != lastModel) {
        lastModel = inst.model;
        lastModelFlags = src->modelFlags ? src->modelFlags(inst.model) : 0;
      }
      if (!inst.model || (lastModelFlags & XMODEL_FLAG_HIDDEN)) {
        drop();
        continue;
      }
      const float d = distanceTo(a.lodOrigin, inst.origin);
      // Level choice divides by the instance's factor and scale, culling does not. At a scaled
      // distance of 1000 with factor 1 and scale 2, the level is chosen for 500 while the cull
      // distance is still compared with 1000. A scale of zero or less counts as 1, which also
      // avoids a division by zero.
      const float scaled = d * a.lodScaleRigid + a.lodBiasRigid;
      const float factor = R_StaticModelDistanceFactor(inst.flags) * (inst.scale > 0.0f ? inst.scale : 1.0f);
      const float D = scaled / factor;
      // A cull distance of 0 means the model is not culled by distance.
      if (inst.cullDist != 0 && scaled * a.clampedRamp >= static_cast<float>(inst.cullDist)) {
        drop();
        continue;
      }
      const int32_t level = src->chooseLod(inst.model, D * a.ramp, D * a.clampedRamp);
      // The 64 batch positions hold 8 levels of 8 positions each, so a higher level would index
      // past the set.
      if (level < 0 || level >= 8) {
        drop();
        continue;
      }
      const uint32_t lightField = inst.lightSet;
      if (!job.haveBatch || inst.model != job.key.model || inst.lightingByte != job.key.lighting ||
          lightField != job.key.lightField) {
        // Must happen before job.key is touched: emitCamera reads the key from the job, and the
        // queued models would otherwise be drawn with the next batch's model and lighting.
        R_EmitAllStaticModelBatches(&set);
        const bool depthSorted = (lastModelFlags & XMODEL_FLAG_DEPTH_SORTED) != 0;
        job.key.lighting = inst.lightingByte;
        job.key.lightField = lightField;
        job.key.depthKey =
            depthSorted && a.viewOrigin ? static_cast<uint16_t>(R_CalcDepthSortKey(inst.origin, a.viewOrigin, 0)) : 0;
        // A change of lighting alone keeps the leading surface of the model's first instance.
        if (inst.model != job.key.model || !job.haveBatch) {
          job.key.model = inst.model;
          job.key.leadingSurface = inst.leadingSurface;
        }
        job.haveBatch = true;
      }
      const GfxStaticModelLighting* lighting = a.lighting ? &a.lighting[i] : nullptr;
      const uint8_t subdiv = src->subdivCount ? src->subdivCount(inst.model, level, inst, lighting) : 0;
      // The entry is taken only for instances flagged for it, and only after the level tests, so
      // that culled models use none up. A failed take drops the model with a warning.
      if ((inst.flags & (SMODEL_FLAG_LIGHTING_A | SMODEL_FLAG_LIGHTING_B)) && src->takeLightingEntry &&
          !src->takeLightingEntry(i)) {
        R_WarnOncePerFrame(R_WARN_SMODEL_LIGHTING);
        drop();
        continue;
      }
      bool sun = false;
      // One partition is enough to count as sun; unset partition pointers count as not visible.
      for (const uint32_t* p : a.partitionVisible) sun = sun || visibleIn(p, i);
      StaticModelLodInfo lod{};
      const bool lodSubdiv = src->lodInfo && src->lodInfo(inst.model, level, &lod) && (lod.flags & 1);
      const bool canInstance = R_CanInstanceStaticModel({a.instancedRenderer, level, lodSubdiv, &inst, lighting});
      const int32_t mode = R_StaticModelDrawMode(subdiv, canInstance);
      // May call emitCamera at once if this model fills its batch, so the job's key has to be
      // final by now.
      R_QueueStaticModelInstance(&set, R_CameraBatchPosition(level, mode, sun), static_cast<uint16_t>(i), subdiv);
    }
  }
  // The last key has no successor to push it out. Only after this are the delayed lists complete
  // and recordBytes final, and both are needed by the loop below.
  R_EmitAllStaticModelBatches(&set);
  for (int32_t r = 0; r < R_SMODEL_CAMERA_REGIONS; ++r) {
    // Has to come before the streams are finished, since flushing still appends groups.
    R_FlushAllDelayedStaticModelSurfs(out->buckets[r], R_SMODEL_DRAW_MODES);
    for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode) {
      StaticModelBucket* b = &out->buckets[r][mode];
      out->lists[r].modes[mode] =
          StaticModelStreamDesc{R_FinishStaticModelStream(b), b->streamStart, out->records, out->recordBytes};
    }
  }
}

// Returns null for an index out of range. A valid index gives a list that is empty if its job did
// not fill it.
const StaticModelViewList* R_GetFrameStaticModelViewList(uint32_t recordIndex, int32_t viewIndex, int32_t list) {
  if (viewIndex < 0 || viewIndex >= R_SMODEL_VIEWS || list < 0 || list >= R_VIEW_LIST_COUNT) return nullptr;
  return &g_viewLists[recordIndex & 1][viewIndex].lists[list];
}

const StaticModelViewList* R_GetStaticModelViewList(int32_t viewIndex, int32_t list) {
  if (viewIndex < 0 || viewIndex >= R_SMODEL_VIEWS) return nullptr;
  return R_GetFrameStaticModelViewList(g_lastRecord[viewIndex].load(std::memory_order_relaxed), viewIndex, list);
}

// Empties both frame records of the view, so neither getter can return an earlier list.
void R_ClearStaticModelViewLists(int32_t viewIndex) {
  if (viewIndex < 0 || viewIndex >= R_SMODEL_VIEWS) return;
  for (auto& record : g_viewLists) record[viewIndex] = ViewLists{};
}

// The two optional members have a fallback where they are used: without subdivCount models count
// as not subdivided, and without takeLightingEntry no entry is claimed.
const HookRecordRegistration R_STATIC_MODEL_SOURCE_RECORD{
    "StaticModelSource", [] { return hookRecord(g_source.load()); },
    HOOK_MEMBERS(StaticModelSource, HOOK_NEEDED(chooseLod), HOOK_NEEDED(modelFlags), HOOK_NEEDED(lodInfo),
                 HOOK_OPTIONAL(subdivCount), HOOK_OPTIONAL(takeLightingEntry), HOOK_NEEDED(prepareWorld))};

void R_SetStaticModelSource(const StaticModelSource* source) { g_source.store(source); }

void R_PrepareStaticModelSource(const GfxStaticModelDrawInst* insts, uint32_t count) {
  const StaticModelSource* source = g_source.load();
  if (source && source->prepareWorld) source->prepareWorld(insts, count);
}

void R_AddStaticModelsCameraWorkerCmd(const void* viewInfo) {
  const auto* view = static_cast<const GfxViewInfo*>(viewInfo);
  if (!view || view->viewIndex < 0 || view->viewIndex >= R_SMODEL_VIEWS) return;
  const uint32_t record = recordOf(view);
  ViewLists& lists = g_viewLists[record][view->viewIndex];
  // Only the camera's lists: the sun job may already have written its own.
  for (int32_t r = 0; r < R_SMODEL_CAMERA_REGIONS; ++r)
    if (REGION_LIST[r] >= 0) lists.lists[REGION_LIST[r]] = StaticModelViewList{};
  const GfxWorldFront* world = R_GetWorld();
  const StaticModelSource* source = g_source.load();
  if (!world || !source || !world->statics.staticModelInsts || world->statics.staticModelCount == 0) return;
  // Set 0 holds the camera's bits, sets 1 and up the sun partitions'. The camera job clears
  // dropped models in set 0 and only reads the others.
  uint32_t* visible = R_GetStaticModelVisBits(0);
  if (!visible) return;
  StaticModelCameraArgs a{};
  a.insts = world->statics.staticModelInsts;
  a.lighting = world->statics.staticModelLighting;
  a.count = world->statics.staticModelCount;
  a.visible = visible;
  if (view->sunShadowActive)
    for (int32_t p = 0; p < R_SUN_PARTITIONS; ++p) a.partitionVisible[p] = R_GetStaticModelVisBits(1 + p);
  lodSettings(view, a.lodOrigin, &a.lodScaleRigid, &a.lodBiasRigid, &a.ramp, &a.clampedRamp);
  a.viewOrigin = view->viewParms.origin;
  a.instancedRenderer = instancedOn();
  a.instancedThreshold = instancedThreshold();
  a.earlySortThreshold = world->earlySortThreshold;
  a.lateSortThreshold = world->lateSortThreshold;
  a.source = source;
  StaticModelCameraOutput* out = &g_cameraOutput[record][view->viewIndex];
  R_AddStaticModelsCameraArgs(a, out);
  for (int32_t r = 0; r < R_SMODEL_CAMERA_REGIONS; ++r)
    if (REGION_LIST[r] >= 0) lists.lists[REGION_LIST[r]] = out->lists[r];
}

void R_SetStaticModelDefaultMaterial(uint32_t sortedIndex) { g_defaultMaterial.store(sortedIndex); }

// Clears the partition lists before testing for an active sun shadow, so that turning the shadow
// off also empties them. Each partition is a separate run with its own bits, stream size and
// output.
void R_AddStaticModelsSunWorkerCmd(const void* viewInfo) {
  const auto* view = static_cast<const GfxViewInfo*>(viewInfo);
  if (!view || view->viewIndex < 0 || view->viewIndex >= R_SMODEL_VIEWS) return;
  const uint32_t record = recordOf(view);
  ViewLists& lists = g_viewLists[record][view->viewIndex];
  for (int32_t p = 0; p < R_SUN_PARTITIONS; ++p) lists.lists[R_LIST_SUN_PARTITION + p] = StaticModelViewList{};
  if (!view->sunShadowActive) return;
  const GfxWorldFront* world = R_GetWorld();
  const StaticModelSource* source = g_source.load();
  if (!world || !source || !world->statics.staticModelInsts || world->statics.staticModelCount == 0) return;
  for (int32_t p = 0; p < R_SUN_PARTITIONS; ++p) {
    const uint32_t* visible = R_GetStaticModelVisBits(1 + p);
    if (!visible) continue;
    StaticModelShadowArgs a{};
    a.insts = world->statics.staticModelInsts;
    a.lighting = world->statics.staticModelLighting;
    a.count = world->statics.staticModelCount;
    a.visible = visible;
    lodSettings(view, a.lodOrigin, &a.lodScaleRigid, &a.lodBiasRigid, &a.ramp, &a.clampedRamp);
    a.instancedRenderer = instancedOn();
    a.instancedThreshold = instancedThreshold();
    a.defaultMaterialSortedIndex = g_defaultMaterial.load();
    a.streamBytes = R_StaticModelSunStreamBytes(p);
    a.filter.sun = true;
    a.source = source;
    StaticModelShadowOutput* out = &g_sunOutput[record][view->viewIndex][p];
    R_AddStaticModelsShadowArgs(a, out);
    lists.lists[R_LIST_SUN_PARTITION + p] = out->list;
  }
}

// Takes an explicit model list where the sun job takes visibility bits. Both lists of the shadow
// are cleared and only the one chosen by cached is filled, so a shadow that switches between them
// leaves nothing behind in the other.
void R_AddStaticModelsSpotShadow(const GfxViewInfo* view, int32_t shadow, const uint16_t* models, uint32_t count,
                                 bool cached) {
  if (!view || view->viewIndex < 0 || view->viewIndex >= R_SMODEL_VIEWS || shadow < 0 || shadow >= SPOT_SHADOWS)
    return;
  const uint32_t record = recordOf(view);
  ViewLists& lists = g_viewLists[record][view->viewIndex];
  lists.lists[R_LIST_SPOT_SHADOW + shadow] = StaticModelViewList{};
  lists.lists[R_LIST_SPOT_SHADOW_CACHE + shadow] = StaticModelViewList{};
  const GfxWorldFront* world = R_GetWorld();
  const StaticModelSource* source = g_source.load();
  if (!models || count == 0 || !world || !source || !world->statics.staticModelInsts ||
      world->statics.staticModelCount == 0)
    return;
  StaticModelShadowArgs a{};
  a.insts = world->statics.staticModelInsts;
  a.lighting = world->statics.staticModelLighting;
  a.count = world->statics.staticModelCount;
  a.list = models;
  a.listCount = count;
  lodSettings(view, a.lodOrigin, &a.lodScaleRigid, &a.lodBiasRigid, &a.ramp, &a.clampedRamp);
  a.instancedRenderer = instancedOn();
  a.instancedThreshold = instancedThreshold();
  a.defaultMaterialSortedIndex = g_defaultMaterial.load();
  a.streamBytes = R_SMODEL_SPOT_STREAM_BYTES;
  a.filter.cullByDistance = true;
  a.source = source;
  // Indexed by record and shadow but not by view: a second call with the same pair refills the
  // storage that the first call's list points into.
  StaticModelShadowOutput* out = &g_spotOutput[record][shadow];
  R_AddStaticModelsShadowArgs(a, out);
  lists.lists[(cached ? R_LIST_SPOT_SHADOW_CACHE : R_LIST_SPOT_SHADOW) + shadow] = out->list;
}

const StaticModelSource* R_GetStaticModelSource() { return g_source.load(); }
uint32_t R_GetStaticModelDefaultMaterial() { return g_defaultMaterial.load(); }
