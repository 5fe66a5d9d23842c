// Blend-shape weights: the channel curves of leaf animations summed into the
// DObj's weight slots during the pose calculation, and the models' driver
// records that turn the normalised weights into target weights.
#include <cstring>

#include "anim/xanim.h"
#include "anim/xanim_data.h"
#include "anim/xanim_pose.h"
#include "anim/xmodel.h"
#include "core/memory/immutable_pool.h"

namespace {

// The number of the m interior frames that are at most frame (bisection).
uint32_t framesAtOrBefore(const uint16_t* frames, uint32_t m, uint32_t frame) {
  uint32_t lo = 0, hi = m;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (frames[mid] <= frame) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

XModelBlendShapeDriver driverAt(const XModel* model, uint32_t i) {
  XModelBlendShapeDriver d;
  std::memcpy(&d, model->entries260 + size_t{i} * sizeof(d), sizeof(d));
  return d;
}

}  // namespace

void XAnimBlendShapeLeaf(const XAnimInfo* info, const XAnim* anim, float fraction, float time,
                         const XAnimCalcContext* context) {
  XAnimCalcBuffer* buffer = context->buffer;
  const DObj* obj = context->obj;
  const float fade = 1.0f - fraction;
  buffer->blendShapeWeightSum *= fade;
  for (uint32_t i = 0; i < obj->blendShapeWeightCount; ++i) buffer->blendShapeWeights[i] *= fade;
  if (anim->entryCount == 0 || obj->skel.blendShapesDone) return;
  const uint16_t* map = static_cast<const uint16_t*>(ImmutablePool_GetEntry(info->blendShapeMapHandle));
  if (map == nullptr) return;
  buffer->blendShapeWeightSum += fraction;
  XAnimEvalBlendShapeCurves(time, fraction, anim, map, buffer->blendShapeWeights);
}

void XAnimEvalBlendShapeCurves(float time, float fraction, const XAnim* anim, const uint16_t* map, float* weights) {
  const float framePos = float(anim->numframes) * time;
  // Times outside 0 .. 1 (a damaged save) search from the nearer end.
  const uint32_t frame =
      framePos > 0.0f ? (framePos < float(anim->numframes) ? uint32_t(framePos) : anim->numframes) : 0u;
  const uint32_t channels = map[0] < anim->entryCount ? map[0] : anim->entryCount;
  const uint16_t* frames = anim->entryIndices;  // interior key frames, channel after channel
  const uint16_t* keys = anim->entryIndicesB;   // m + 2 packed values per channel
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t m = anim->entryCounts[c];
    const float sv = XAnimDecodeBlendShapeScale(anim->entryBytes[3 * c]);
    const float sb = XAnimDecodeBlendShapeScale(anim->entryBytes[3 * c + 1]);
    const float se = XAnimDecodeBlendShapeScale(anim->entryBytes[3 * c + 2]);
    uint32_t j = 0;
    float u = time;
    if (m != 0) {
      j = framesAtOrBefore(frames, m, frame);
      const float f0 = j == 0 ? 0.0f : float(frames[j - 1]);
      const float f1 = j == m ? float(anim->numframes) : float(frames[j]);
      u = (framePos - f0) / (f1 - f0);
    }
    const XAnimBlendShapeDigits ka = XAnimUnpackBlendShapeKey(keys[j]);
    const XAnimBlendShapeDigits kb = XAnimUnpackBlendShapeKey(keys[j + 1]);
    const float v0 = float(ka.value) * sv / 173.0f;
    const float v1 = float(kb.value) * sv / 173.0f;
    const float a = float(2 * ka.ease + 1) * se / 15.0f - se;
    const float b = 3.0f * (float(2 * ka.bend + 1) * sb / 25.0f - sb);
    // Runs from v0 at u = 0 to v1 at u = 1; b bends the curve, a eases it.
    const float p = v0 + (v1 - v0 - b + 5.0f * a) * u + (b - 15.0f * a) * u * u + 10.0f * a * u * u * u;
    const uint32_t slot = map[1 + c];
    if (slot < uint32_t(XANIM_CALC_BLEND_SHAPE_SLOTS)) weights[slot] += 2.0f * fraction * p;
    frames += m;
    keys += m + 2;
  }
}

void XAnimMapBlendShapeTargets(DObj* obj, const float* weights) {
  float* targets = reinterpret_cast<float*>(obj->skel.mat + obj->numBones);
  std::memset(targets, 0, sizeof(float) * obj->blendShapeTargetCount);
  uint32_t weightBase = 0, targetBase = 0;
  for (int32_t mi = 0; mi < obj->numModels; ++mi) {
    const XModel* model = obj->models[mi];
    const uint32_t numWeights = model->numScriptStrings;
    const uint32_t numTargets = XModelGetBlendShapeTargetCount(model);
    const uint32_t count = model->entries260 ? model->numEntries260 : 0;
    // Only records inside the model's own windows (and the DObj's) are read.
    auto target = [&](const XModelBlendShapeDriver& d) -> float* {
      const uint32_t t = uint32_t(uint16_t(d.targetIndex));
      if (t >= numTargets || targetBase + t >= obj->blendShapeTargetCount) return nullptr;
      return targets + targetBase + t;
    };
    uint32_t i = 0;
    while (i < count) {
      const XModelBlendShapeDriver first = driverAt(model, i);
      uint32_t end = i + 1;
      while (end < count && driverAt(model, end).weightIndex == first.weightIndex) ++end;
      const uint32_t w = uint32_t(uint16_t(first.weightIndex));
      if (w < numWeights && weightBase + w < obj->blendShapeWeightCount) {
        const float x = weights[weightBase + w];
        if (first.threshold >= x) {
          // A first threshold of 0 (with a weight of 0) would divide 0 by 0.
          if (float* t = target(first)) *t = first.threshold != 0.0f ? x / first.threshold : 0.0f;
        } else {
          uint32_t p = i;
          while (p + 1 < end && x > driverAt(model, p + 1).threshold) ++p;
          const XModelBlendShapeDriver dp = driverAt(model, p);
          if (p + 1 == end) {
            if (float* t = target(dp)) *t = 1.0f;
          } else {
            const XModelBlendShapeDriver dq = driverAt(model, p + 1);
            const float q = (x - dp.threshold) / (dq.threshold - dp.threshold);
            if (float* t = target(dq)) *t = q;
            if (float* t = target(dp)) *t = 1.0f - q;
          }
        }
      }
      i = end;
    }
    weightBase += numWeights;
    targetBase += numTargets;
  }
}
