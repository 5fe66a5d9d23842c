// The renderer's view of animated model instances: the bones a pose needs
// (every bone not hidden), the bones' hit boxes as their local boxes, the
// skeleton's lock around a pose computation, the pose (the skeleton's
// model-space matrices, 8 floats a bone), the pose a caller computed
// already, the hold of an instance's pose while a shadow pass uses it, a
// level of detail's surfaces and the hidden-part bits.
#include "anim/dobj_render_services.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_trace.h"
#include "renderer/back/material/r_model_services.h"

static_assert(R_MODEL_BONE_MASK_WORDS == DOBJ_BONE_MASK_WORDS);
static_assert(sizeof(DObjAnimMat) == R_MODEL_POSE_FLOATS * sizeof(float));

namespace {

void usedBones(const DObj* obj, uint32_t* out) {
  std::memset(out, 0, sizeof(uint32_t) * DOBJ_BONE_MASK_WORDS);
  if (!obj) return;
  const int32_t count = DObjGetNumBones(obj);
  for (int32_t b = 0; b < count && b < DOBJ_BONE_MASK_WORDS * 32; ++b) out[b >> 5] |= 0x80000000u >> (b & 31);
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, hidden);
  for (int32_t w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) out[w] &= ~hidden[w];
}

int32_t boneCount(const DObj* obj) { return obj ? DObjGetNumBones(obj) : 0; }

void boneBoxes(const DObj* obj, float* out) {
  const int32_t count = boneCount(obj);
  if (count <= 0) return;
  const XBoneInfo* infos[DOBJ_BONE_MASK_WORDS * 32];
  DObjGetBoneInfos(obj, infos);
  for (int32_t b = 0; b < count; ++b) {
    float* box = out + 6 * b;
    if (infos[b]) {
      std::memcpy(box, infos[b]->offset, 3 * sizeof(float));
      std::memcpy(box + 3, infos[b]->halfSize, 3 * sizeof(float));
    } else {
      std::memset(box, 0, 6 * sizeof(float));
    }
  }
}

const float* computePose(DObj* obj, uint32_t* mask) {
  if (!obj) return nullptr;
  // A client model is posed lazily: its skeleton memory of this frame is
  // taken when the first caller asks for it, the renderer as any other.
  const DObjSkelHooks hooks = DObjGetSkelHooks();
  const bool client = !(obj->flags & DOBJ_FLAG_SERVER);
  if (hooks.frameSkeleton && client) hooks.frameSkeleton(obj);
  if (!DObjGetBoneMatrices(obj)) return nullptr;
  // A client model a bone controller drives is posed by the client game,
  // from the values it kept when it added the model to the scene.
  if (hooks.clientPose && client)
    if (const DObjAnimMat* pose = hooks.clientPose(obj, mask)) return reinterpret_cast<const float*>(pose);
  DObjCalcSkel(obj, mask);
  return reinterpret_cast<const float*>(DObjGetBoneMatrices(obj));
}

const float* computedPose(const DObj* obj, const uint32_t* mask) {
  const DObjAnimMat* pose = obj ? DObjGetBoneMatrices(obj) : nullptr;
  return pose && DObjSkelAreBonesUpToDate(obj, mask) ? reinterpret_cast<const float*>(pose) : nullptr;
}

constexpr RModelServices SERVICES{usedBones,        boneCount,    boneBoxes,   DObjLock,
                                  DObjUnlock,       computePose,  computedPose, DObjLock,
                                  DObjUnlock,       XModelGetLodSurfaces, DObjGetHidePartBits,
                                  DObjSkelGetPlacementOffset};

}  // namespace

void DObj_InstallRenderServices() { R_SetModelServices(&SERVICES); }
