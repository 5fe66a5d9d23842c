// A dynamic light's static models: the models the light's sphere query kept
// get levels and batches as in the camera job, and each batch's surfaces
// are keyed under the light's single-light value into the light's lit
// streams; a spot light with a shadow map this frame also gets its caster
// surfaces in a shadow group of the same form as the shadow jobs'.
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

constexpr uint64_t SHADOW_BIT6 = 1ull << 25;  // the template's copies of material flag bits 6 and 7
constexpr uint64_t SHADOW_BIT7 = 1ull << 26;
// Indices into the output's two bucket groups, each with its own streams and delayed entries.
constexpr int32_t LIT = 0;
constexpr int32_t SHADOW = 1;

// Batch state that emitLight reads through the context pointer. The light field is missing here
// because it is one value for the whole job and comes from args. A null model means no batch has
// started; consider rejects null models, so the first accepted one always differs.
struct LightJob {
  const StaticModelLightArgs* args;
  StaticModelLightOutput* out;
  const XModel* model;
  uint8_t leadingSurface;
  uint8_t lighting;
  uint16_t depthKey;
};

float distanceTo(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Writes one record a batch and files its surfaces in the lit group, the shadow group or both,
// depending on what the light asks for. Both groups refer to the same record, so a surface has the
// same entry in each.
void emitLight(void* context, StaticModelBatchSet* set, uint64_t mask) {
  LightJob& job = *static_cast<LightJob*>(context);
  const StaticModelLightArgs& a = *job.args;
  StaticModelLightOutput* out = job.out;
  // Material 0 leaves the field empty, so that a sorted index can be merged in with a plain OR.
  const StaticModelKey batchKey = R_MakeStaticModelKey(job.lighting, a.lightField, 0, job.depthKey);
  for (uint64_t m = mask; m;) {
    const int32_t position = __builtin_clzll(m);
    m &= ~R_StaticModelPositionBit(position);
    const StaticModelBatch& batch = set->batches[position];
    if (batch.count == 0) continue;
    // Positions hold no sun bit here, so there is room for 16 levels of 4 modes: position 9 is
    // level 2, mode 1.
    const int32_t level = position / 4;
    int32_t mode = position % 4;
    // What the lit group holds back that orders before this batch goes
    // out first, so that the streams stay in key order.
    if (a.lit) R_FlushDelayedStaticModelSurfs(out->buckets[LIT], R_SMODEL_DRAW_MODES, batchKey,
                                              a.defaultMaterialSortedIndex);
    StaticModelLodInfo lod{};
    if (!a.source->lodInfo || !a.source->lodInfo(job.model, level, &lod)) continue;
    // As for the camera, a batch below the threshold is drawn in mode 0; this has to be settled
    // before the record is written and the buckets are chosen.
    if (mode == 1 && static_cast<int32_t>(batch.count) < a.instancedThreshold) mode = 0;
    const int32_t unit =
        R_WriteStaticModelRecord(out->records, sizeof out->records, &out->recordBytes, lod, batch, mode == 2, "dynlight");
    // With no room for the record, the batch loses its lit and its shadow surfaces alike.
    if (unit < 0) continue;
    const int32_t surfaceCount = lod.surfaceCount < static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD)
                                     ? lod.surfaceCount
                                     : static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD);
    const RModelSurfaceMaterial* leading =
        job.leadingSurface < lod.surfaceCount ? lod.surfaces[job.leadingSurface].material : nullptr;
    for (int32_t s = 0; s < surfaceCount; ++s) {
      const StaticModelLodSurface& surf = lod.surfaces[s];
      if (!surf.material) continue;
      // Chosen per surface, so one batch can feed two modes: a surface without subdivision data
      // leaves mode 2 for mode 0.
      const int32_t surfMode = mode == 2 && !surf.subdiv ? 0 : mode;
      const uint16_t entry = R_StaticModelEntry(static_cast<uint32_t>(unit), static_cast<uint32_t>(s));
      const uint32_t sortedIndex = R_StaticModelMaterialSortedIndex(surf.material);
      if (a.lit) {
        StaticModelBucket* bucket = &out->buckets[LIT][surfMode];
        const StaticModelKey key = (static_cast<uint64_t>(sortedIndex) << SMODEL_KEY_MATERIAL_SHIFT) | batchKey;
        // Direct path for the leading material when the batch has no depth key. Delayed entries
        // that order at or before this key go out first, then the surface joins or opens a group;
        // other surfaces wait to be sorted.
        if (surf.material == leading && R_StaticModelKeySortValue(batchKey) == 0) {
          R_FlushDelayedStaticModelSurfs(bucket, 1, key, sortedIndex);
          R_AddStaticModelToGroup(bucket, key, entry);
        } else {
          R_DelayStaticModelSurf(bucket, key, entry);
        }
      }
      const uint64_t fields = surf.material->drawTemplate.fields;
      // A material with neither bit casts no shadow. The test stands after the lit part, so such a
      // surface is still lit.
      if (!a.shadow || !(fields & (SHADOW_BIT6 | SHADOW_BIT7))) continue;
      StaticModelBucket* bucket = &out->buckets[SHADOW][surfMode];
      // Bit 6 wins when both bits are set, so only materials with bit 7 alone take the delayed
      // path.
      if (fields & SHADOW_BIT6) {
        // Opaque casters share the default material's groups under the
        // batch's own lighting, light field and depth key.
        const StaticModelKey key =
            (static_cast<uint64_t>(a.defaultMaterialSortedIndex & 0x1FFFu) << SMODEL_KEY_MATERIAL_SHIFT) | batchKey;
        R_FlushDelayedStaticModelSurfs(bucket, 1, key, a.defaultMaterialSortedIndex);
        R_AddStaticModelToGroup(bucket, key, entry);
      } else {
        // Keyed by the surface's own material under fixed lighting, with light field and sort
        // value 0. Entries of different batches thus get equal keys and merge into one group once
        // sorted.
        R_DelayStaticModelSurf(bucket, R_MakeStaticModelKey(SMODEL_HEATMAP_LIGHTING, 0, sortedIndex, 0), entry);
      }
    }
  }
}

// Filters one model of the light's list and queues it. Unlike the camera job it clears no
// visibility bits, takes no lighting entry and starts a new batch only when the model changes, so
// lighting and depth key come from the first instance of a run.
void consider(LightJob& job, StaticModelBatchSet* set, uint32_t i) {
  const StaticModelLightArgs& a = *job.args;
  // The indices come from the caller's list, so they are checked before the instance array is
  // read. A count of 0 rejects them all.
  if (i >= a.count) return;
  const GfxStaticModelDrawInst& inst = a.insts[i];
  const StaticModelSource* src = a.source;
  if (!inst.model) return;
  const uint32_t flags = src->modelFlags ? src->modelFlags(inst.model) : 0;
  if (flags & XMODEL_FLAG_HIDDEN) return;
  const float scaled = distanceTo(a.lodOrigin, inst.origin) * a.lodScaleRigid + a.lodBiasRigid;
  // Culling uses the distance before the instance's factor and scale are applied, as in the camera
  // job, so a model is cut at the same distance for both.
  if (inst.cullDist != 0 && scaled * a.clampedRamp >= static_cast<float>(inst.cullDist)) return;
  const float D = scaled / (R_StaticModelDistanceFactor(inst.flags) * (inst.scale > 0.0f ? inst.scale : 1.0f));
  const int32_t level = src->chooseLod(inst.model, D * a.ramp, D * a.clampedRamp);
  // 16 levels of 4 modes fill the 64 positions; a higher level would run past the set.
  if (level < 0 || level >= 16) return;
  if (inst.model != job.model) {
    // Goes before the assignments, because emitLight takes the model, lighting and depth key of
    // the queued batches from the job.
    R_EmitAllStaticModelBatches(set);
    job.model = inst.model;
    job.leadingSurface = inst.leadingSurface;
    job.lighting = inst.lightingByte;
    job.depthKey = (flags & XMODEL_FLAG_DEPTH_SORTED) && a.viewOrigin
                       ? static_cast<uint16_t>(R_CalcDepthSortKey(inst.origin, a.viewOrigin, 0))
                       : 0;
  }
  const GfxStaticModelLighting* lighting = a.lighting ? &a.lighting[i] : nullptr;
  const uint8_t subdiv = src->subdivCount ? src->subdivCount(inst.model, level, inst, lighting) : 0;
  StaticModelLodInfo lod{};
  const bool lodSubdiv = src->lodInfo && src->lodInfo(inst.model, level, &lod) && (lod.flags & 1);
  const bool canInstance = R_CanInstanceStaticModel({a.instancedRenderer, level, lodSubdiv, &inst, lighting});
  // Queueing can emit the batch at once when it becomes full, so the job's fields must already
  // describe this model.
  R_QueueStaticModelInstance(set, R_LightBatchPosition(level, R_StaticModelDrawMode(subdiv, canInstance)),
                             static_cast<uint16_t>(i), subdiv);
}

// One output a light slot, static because the lists returned by R_GetStaticModelLightList point
// into it. A new call for the slot overwrites the earlier contents.
StaticModelLightOutput g_lightOutput[R_MAX_LIGHT_SLOTS];

}  // namespace

// Resets both groups, queues the listed models, emits what is left and publishes the streams. With
// no source or list nothing is queued, and the requested groups end up with streams of zero bytes.
void R_AddStaticModelsLightArgs(const StaticModelLightArgs& a, StaticModelLightOutput* out) {
  out->recordBytes = 0;
  for (int32_t g = 0; g < 2; ++g)
    for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode)
      R_InitStaticModelBucket(&out->buckets[g][mode], out->streams[g][mode], R_SMODEL_LIGHT_STREAM_BYTES,
                              out->delayed[g][mode], R_SMODEL_LIGHT_DELAYED);
  out->lit = StaticModelViewList{};
  out->shadow = StaticModelViewList{};
  LightJob job{&a, out, nullptr, 0, 0, 0};
  // On the job's stack, as the camera job's batches.
  StaticModelBatchSet set;
  R_InitStaticModelBatchSet(&set, emitLight, &job);
  if (a.source && a.source->chooseLod && a.list)
    for (uint32_t k = 0; k < a.listCount; ++k) consider(job, &set, a.list[k]);
  // Emits the last model's batches, which no model change has pushed out. The descriptors below
  // copy recordBytes, so no record may be written after this.
  R_EmitAllStaticModelBatches(&set);
  // A group that was not asked for keeps the empty list set above. In a requested group the
  // delayed surfaces go out before the streams are finished, since finishing closes the last group
  // and measures the length.
  if (a.lit) {
    R_FlushAllDelayedStaticModelSurfs(out->buckets[LIT], R_SMODEL_DRAW_MODES);
    for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode)
      out->lit.modes[mode] = StaticModelStreamDesc{R_FinishStaticModelStream(&out->buckets[LIT][mode]),
                                                   out->streams[LIT][mode], out->records, out->recordBytes};
  }
  if (a.shadow) {
    R_FlushAllDelayedStaticModelSurfs(out->buckets[SHADOW], R_SMODEL_DRAW_MODES);
    for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode)
      out->shadow.modes[mode] = StaticModelStreamDesc{R_FinishStaticModelStream(&out->buckets[SHADOW][mode]),
                                                      out->streams[SHADOW][mode], out->records, out->recordBytes};
  }
}

// Gathers a light's arguments from the view, the world and the dvars. The slot's lists are emptied
// first, so each later early return leaves no lists from a previous light.
void R_AddStaticModelsLight(const GfxViewInfo* viewInfo, int32_t slot, const uint16_t* models, uint32_t count) {
  if (slot < 0 || slot >= R_MAX_LIGHT_SLOTS) return;
  StaticModelLightOutput* out = &g_lightOutput[slot];
  out->lit = StaticModelViewList{};
  out->shadow = StaticModelViewList{};
  if (!viewInfo) return;
  const GfxViewLights* v = R_GetViewLights(viewInfo->viewIndex);
  const GfxLightSlot* s = R_GetLightSlot(slot);
  const GfxWorldFront* world = R_GetWorld();
  const StaticModelSource* source = R_GetStaticModelSource();
  // A slot at or past the view's dynamic light count has no light this frame and keeps its empty
  // lists.
  if (!v || !s || static_cast<uint32_t>(slot) >= v->dynamicCount || !world || !source) return;
  const SceneLight& light = v->dynamic[slot];
  StaticModelLightArgs a{};
  a.insts = world->statics.staticModelInsts;
  a.lighting = world->statics.staticModelLighting;
  // Without an instance array the count becomes 0, and consider then rejects each index before
  // touching the array.
  a.count = a.insts ? world->statics.staticModelCount : 0;
  a.list = models;
  a.listCount = models ? count : 0;
  const GfxLodParms* lod = R_GetClientFrameLodParms();
  const float* from = lod ? lod->origin : viewInfo->viewParms.origin;
  std::memcpy(a.lodOrigin, from, sizeof(a.lodOrigin));
  a.lodScaleRigid = lod ? lod->lodScaleRigid : 1.0f;
  a.lodBiasRigid = lod ? lod->lodBiasRigid : 0.0f;
  a.ramp = lod ? lod->ramp : 1.0f;
  a.clampedRamp = lod ? lod->clampedRamp : 1.0f;
  a.viewOrigin = viewInfo->viewParms.origin;
  a.instancedRenderer = rdv.r_smodelInstancedRenderer && rdv.r_smodelInstancedRenderer->current.enabled;
  a.instancedThreshold = rdv.r_smodelInstancedThreshold ? rdv.r_smodelInstancedThreshold->current.integer : 2;
  a.defaultMaterialSortedIndex = R_GetStaticModelDefaultMaterial();
  // The light's own value among the view's lights: behind the static ones.
  a.lightField = (v->staticCount + static_cast<uint32_t>(slot)) & 0xFFFFu;
  a.lit = light.dopl == 0;
  // Needs both a spot light and a shadow view assigned to the slot; other lights skip the shadow
  // group entirely.
  a.shadow = light.type == R_LIGHT_SPOT && s->shadowView != nullptr;
  a.source = source;
  R_AddStaticModelsLightArgs(a, out);
}

// Null only for a slot out of range; a valid slot without surfaces gives an empty list.
const StaticModelViewList* R_GetStaticModelLightList(int32_t slot, bool shadow) {
  if (slot < 0 || slot >= R_MAX_LIGHT_SLOTS) return nullptr;
  return shadow ? &g_lightOutput[slot].shadow : &g_lightOutput[slot].lit;
}
