// The bounds of a DObj as it stands now, over the hit volumes of its bones
// (physics gives an animated model without a collmap this box).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "anim/xmodel_trace.h"

namespace {

bool boneHidden(const uint32_t* hidden, int32_t bone) { return (hidden[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// The bone's model-space matrix now: the skeleton's when the frame
// computed the bone (read back from the world when its roots were placed
// there), else the base pose.
DObjAnimMat currentMatrix(const DObj* obj, int32_t bone) {
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (mats && DObjSkelIsBoneUpToDate(obj, bone)) {
    DObjAnimMat m;
    DObjSkelBoneToModel(obj, &mats[bone], &m);
    return m;
  }
  DObjAnimMat base;
  DObjGetBaseBoneMatrix(obj, bone, &base);
  return base;
}

}  // namespace

void DObjGetPoseBounds(const DObj* obj, float* outBounds) {
  float mins[3] = {0.0f, 0.0f, 0.0f}, maxs[3] = {0.0f, 0.0f, 0.0f};
  bool any = false;
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, hidden);
  int32_t bone = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    const auto* infos = reinterpret_cast<const XBoneInfo*>(model->boneInfo);
    for (int32_t b = 0; b < model->numBones; ++b, ++bone) {
      if (!infos || boneHidden(hidden, bone)) continue;
      XBoneInfo info;
      std::memcpy(&info, infos + b, sizeof(info));
      if (info.halfSize[0] == 0.0f || info.halfSize[1] == 0.0f || info.halfSize[2] == 0.0f) continue;
      const DObjAnimMat m = currentMatrix(obj, bone);
      float axes[3][3];
      DObjAnimMatAxes(m.quat, m.transWeight, axes);
      for (int i = 0; i < 3; ++i) {
        const float center =
            m.trans[i] + axes[0][i] * info.offset[0] + axes[1][i] * info.offset[1] + axes[2][i] * info.offset[2];
        const float half = std::fabs(axes[0][i]) * info.halfSize[0] + std::fabs(axes[1][i]) * info.halfSize[1] +
                           std::fabs(axes[2][i]) * info.halfSize[2];
        mins[i] = any ? std::min(mins[i], center - half) : center - half;
        maxs[i] = any ? std::max(maxs[i], center + half) : center + half;
      }
      any = true;
    }
  }
  // No volume: all zero, which physics answers with its fallback box.
  for (int i = 0; i < 3; ++i) {
    outBounds[i] = any ? (mins[i] + maxs[i]) * 0.5f : 0.0f;
    outBounds[3 + i] = any ? (maxs[i] - mins[i]) * 0.5f : 0.0f;
  }
}
