// Static models into shadow views: the sun partitions, cached sun tiles and
// spot shadows walk their casters with the same levels and batches as the
// camera and key every caster surface for the depth-only pass.
#include <cmath>
#include <cstring>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_warnings.h"

namespace {

// emitShadow tests this bit first, so a material with both bits set is keyed as a bit-6 caster and
// gets one entry, not two.
constexpr uint64_t SHADOW_BIT6 = 1ull << 25;  // the template's copies of material flag bits 6 and 7
constexpr uint64_t SHADOW_BIT7 = 1ull << 26;

// Context handed to the emit callback. A batch holds only static-model indices, so model names the
// one XModel that all queued batches belong to.
struct ShadowJob {
  const StaticModelShadowArgs* args;
  StaticModelShadowOutput* out;
  const XModel* model;
};

float distanceTo(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t writeRecord(StaticModelShadowOutput* out, const StaticModelLodInfo& lod, const StaticModelBatch& batch,
                    bool subdiv) {
  return R_WriteStaticModelRecord(out->records, sizeof out->records, &out->recordBytes, lod, batch, subdiv, "shadow");
}

void emitShadow(void* context, StaticModelBatchSet* set, uint64_t mask) {
  ShadowJob& job = *static_cast<ShadowJob*>(context);
  const StaticModelShadowArgs& a = *job.args;
  for (uint64_t m = mask; m;) {
    // Position p is bit 63 - p, so counting leading zeros yields the lowest position first.
    // Position 9 is level 2, mode 1.
    const int32_t position = __builtin_clzll(m);
    m &= ~R_StaticModelPositionBit(position);
    const StaticModelBatch& batch = set->batches[position];
    if (batch.count == 0) continue;
    const int32_t level = position / 4;
    int32_t mode = position % 4;
    StaticModelLodInfo lod{};
    if (!a.source->lodInfo || !a.source->lodInfo(job.model, level, &lod)) continue;
    // Too small a batch falls back to plain drawing: with a threshold of 4, three instanced models
    // go out in mode 0. This has to precede the choice of bucket below.
    if (mode == 1 && static_cast<int32_t>(batch.count) < a.instancedThreshold) mode = 0;
    // One record serves all surfaces of the batch, and each entry refers back to it by unit. A
    // full pool gives -1 and the batch is dropped.
    const int32_t unit = writeRecord(job.out, lod, batch, mode == 2);
    if (unit < 0) continue;
    // An entry has four bits for the surface index, so surface 16 would wrap round to 0.
    const int32_t surfaceCount = lod.surfaceCount < static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD)
                                     ? lod.surfaceCount
                                     : static_cast<int32_t>(R_SMODEL_SURFS_PER_RECORD);
    for (int32_t s = 0; s < surfaceCount; ++s) {
      const StaticModelLodSurface& surf = lod.surfaces[s];
      if (!surf.material) continue;
      const uint64_t fields = surf.material->drawTemplate.fields;
      if (!(fields & (SHADOW_BIT6 | SHADOW_BIT7))) continue;
      // In a subdivision batch, surfaces without subdivision go to the plain stream but still
      // point at the mode 2 record.
      const int32_t surfMode = mode == 2 && !surf.subdiv ? 0 : mode;
      StaticModelBucket* bucket = &job.out->buckets[surfMode];
      const uint16_t entry = R_StaticModelEntry(static_cast<uint32_t>(unit), static_cast<uint32_t>(s));
      if (fields & SHADOW_BIT6) {
        const StaticModelKey key = R_MakeStaticModelKey(SMODEL_HEATMAP_LIGHTING, 0, a.defaultMaterialSortedIndex, 0);
        // These keys differ only in material index. With a default index of 40, delayed entries
        // for 12 and 40 are written first, while 75 waits for a later flush, which keeps the
        // stream ascending.
        R_FlushDelayedStaticModelSurfs(bucket, 1, key, a.defaultMaterialSortedIndex);
        R_AddStaticModelToGroup(bucket, key, entry);
      } else {
        const StaticModelKey key =
            R_MakeStaticModelKey(SMODEL_HEATMAP_LIGHTING, 0, R_StaticModelMaterialSortedIndex(surf.material), 0);
        // Material indices come in surface order, not sorted, so the entry waits in the delayed
        // list.
        R_DelayStaticModelSurf(bucket, key, entry);
      }
    }
  }
}

void consider(ShadowJob& job, StaticModelBatchSet* set, uint32_t i) {
  const StaticModelShadowArgs& a = *job.args;
  if (i >= a.count) return;
  const GfxStaticModelDrawInst& inst = a.insts[i];
  const StaticModelShadowFilter& f = a.filter;
  const StaticModelSource* src = a.source;
  // This flag test stands outside the sun branch, so it drops models from spot views too.
  if (!inst.model || (inst.flags & SMODEL_FLAG_NO_SUN_SHADOW)) return;
  if (f.sun) {
    if (inst.lightSet == 0) return;
    if (f.sunCacheMode && !(inst.flags & SMODEL_FLAG_ALWAYS_SHADOW)) return;
    if (f.cascadeBit && !(inst.cascadeMask & f.cascadeBit)) return;
  }
  if (src->modelFlags && (src->modelFlags(inst.model) & XMODEL_FLAG_HIDDEN)) return;
  const float d = distanceTo(a.lodOrigin, inst.origin);
  const float scaled = d * a.lodScaleRigid + a.lodBiasRigid;
  // Compares the distance before the model's own factor and scale are divided out.
  if (f.cullByDistance && inst.cullDist != 0 && scaled * a.clampedRamp >= static_cast<float>(inst.cullDist)) return;
  if (f.keep && !f.keep(f.keepContext, i)) return;
  // A model of scale 2 at scaled distance 1000 and factor 1 picks its level as if at 500. A scale
  // of zero or less counts as 1.
  const float D = scaled / (R_StaticModelDistanceFactor(inst.flags) * (inst.scale > 0.0f ? inst.scale : 1.0f));
  const int32_t level = src->chooseLod(inst.model, D * a.ramp, D * a.clampedRamp);
  // Level 15 with mode 3 is position 63, the last in the 64-bit mask.
  if (level < 0 || level >= 16) return;
  // Must emit before model changes, since emitShadow looks up surfaces through job.model.
  if (inst.model != job.model) {
    R_EmitAllStaticModelBatches(set);
    job.model = inst.model;
  }
  const GfxStaticModelLighting* lighting = a.lighting ? &a.lighting[i] : nullptr;
  const uint8_t subdiv = src->subdivCount ? src->subdivCount(inst.model, level, inst, lighting) : 0;
  StaticModelLodInfo lod{};
  const bool lodSubdiv = src->lodInfo && src->lodInfo(inst.model, level, &lod) && (lod.flags & 1);
  const bool canInstance = R_CanInstanceStaticModel({a.instancedRenderer, level, lodSubdiv, &inst, lighting});
  // The 128th model of a batch runs emitShadow inside this call.
  R_QueueStaticModelInstance(set, R_LightBatchPosition(level, R_StaticModelDrawMode(subdiv, canInstance)),
                             static_cast<uint16_t>(i), subdiv);
}

}  // namespace

// Walks the casters through consider into batches, which emitShadow turns into records and stream
// entries.
void R_AddStaticModelsShadowArgs(const StaticModelShadowArgs& a, StaticModelShadowOutput* out) {
  out->recordBytes = 0;
  const uint32_t bytes = a.streamBytes < R_SMODEL_SHADOW_STREAM_MAX ? a.streamBytes : R_SMODEL_SHADOW_STREAM_MAX;
  for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode)
    R_InitStaticModelBucket(&out->buckets[mode], out->streams[mode], bytes, out->delayed[mode],
                            R_SMODEL_SHADOW_DELAYED);
  ShadowJob job{&a, out, nullptr};
  StaticModelBatchSet set;  // on the job's stack, as the camera job's
  R_InitStaticModelBatchSet(&set, emitShadow, &job);
  // consider calls chooseLod without testing it.
  if (a.source && a.source->chooseLod) {
    if (a.list) {
      for (uint32_t k = 0; k < a.listCount; ++k) consider(job, &set, a.list[k]);
    } else if (a.visible) {
      const uint32_t words = (a.count + 31) / 32;
      for (uint32_t w = 0; w < words; ++w)
        for (uint32_t bits = a.visible[w]; bits;) {
          // High bit first: leading-zero count 3 in word 1 is model 35.
          const uint32_t bit = static_cast<uint32_t>(__builtin_clz(bits));
          bits &= ~(0x80000000u >> bit);
          consider(job, &set, w * 32 + bit);
        }
    }
  }
  // Order matters: emitting the last model's batches can still add delayed entries, which must be
  // flushed before the streams are closed and measured.
  R_EmitAllStaticModelBatches(&set);
  R_FlushAllDelayedStaticModelSurfs(out->buckets, R_SMODEL_DRAW_MODES);
  for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode)
    out->list.modes[mode] =
        StaticModelStreamDesc{R_FinishStaticModelStream(&out->buckets[mode]), out->streams[mode], out->records,
                              out->recordBytes};
}
