// The per-frame pose guard. The skin state moves 0 -> 1 by one caller's
// compare-and-swap, then 1 -> 2 (the pose and bounds stored before the
// release store) or 1 -> 4; nobody else writes the pose or the bounds, so a
// caller that reads 2 with acquire order sees both whole.
#include "renderer/back/model/r_model_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/shim/win32/clock.h"
#include "renderer/back/material/r_model_services.h"

namespace {

constexpr int32_t MAX_BONES = R_MODEL_BONE_MASK_WORDS * 32;

struct State {
  float originOffset[3] = {};
};
State g_s;

// Bits run from the top of each word down: bone 0 is 0x80000000 of word 0, and bone 33 is
// 0x40000000 of word 1.
bool maskHas(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// Turns the quaternion in p[0..3] into a matrix whose rows are the images of the bone's axes, with
// p[7] as the factor on the products. For z = w = 0.7071 and p[7] = 2, row 0 is (0, 1, 0), so x
// turns onto y.
void poseRows(const float* p, float rows[3][3]) {
  const float x = p[0], y = p[1], z = p[2], w = p[3], f = p[7];
  const float r[3][3] = {{1.0f - f * (y * y + z * z), f * (x * y + z * w), f * (x * z - y * w)},
                         {f * (x * y - z * w), 1.0f - f * (x * x + z * z), f * (y * z + x * w)},
                         {f * (x * z + y * w), f * (y * z - x * w), 1.0f - f * (x * x + y * y)}};
  std::memcpy(rows, r, sizeof(r));
}

void finish(GfxModelPoseInstance* inst, uint32_t state) { inst->skinState->store(state, std::memory_order_release); }

}  // namespace

void R_SetModelPoseOriginOffset(const float* offset) {
  for (int c = 0; c < 3; ++c) g_s.originOffset[c] = offset ? offset[c] : 0.0f;
}

// Grows the box to enclose another, working per axis relative to the old centre. Centre 0, half 1
// merged with centre 3, half 1 gives lo 0 and hi 3, so centre 1.5, half 2.5, which spans -1 to 4.
// If the starting half size is negative enough, lo and hi both equal d and the result is the added
// box itself.
void R_MergeBoneBox(float* centre, float* halfSize, const float* boxCentre, const float* boxHalfSize) {
  for (int c = 0; c < 3; ++c) {
    const float d = boxCentre[c] - centre[c];
    const float lo = std::min(d, boxHalfSize[c] - halfSize[c]);
    const float hi = std::max(d, halfSize[c] - boxHalfSize[c]);
    centre[c] += (hi + lo) * 0.5f;
    halfSize[c] = (hi - lo) * 0.5f + boxHalfSize[c];
  }
}

// With wait false, only the call that wins the swap can return a pose.
const float* R_PrepareModelPose(GfxModelPoseInstance* inst, DObj** outObj, bool wait) {
  if (outObj) *outObj = nullptr;
  if (!inst || !inst->skinState) return nullptr;
  uint32_t expected = R_SKIN_STATE_NONE;
  if (inst->skinState->compare_exchange_strong(expected, R_SKIN_STATE_POSING, std::memory_order_acq_rel)) {
    // Set before the pose is known, so the winning caller gets the object even on failure and can
    // release it.
    if (outObj) *outObj = inst->obj;
    const RModelServices* sv = R_GetModelServices();
    uint32_t mask[R_MODEL_BONE_MASK_WORDS] = {};
    // Without both services the mask stays zero and the call ends as no pose, so sv and
    // computePose need no check further down.
    if (inst->obj && sv && sv->usedBones && sv->computePose) sv->usedBones(inst->obj, mask);
    bool any = false;
    for (uint32_t w : mask) any |= w != 0;
    if (!any) {
      finish(inst, R_SKIN_STATE_NO_POSE);
      return nullptr;
    }
    if (sv->lockSkeleton) sv->lockSkeleton(inst->obj);
    const float* pose = sv->computePose(inst->obj, mask);
    if (!pose) {
      if (sv->unlockSkeleton) sv->unlockSkeleton(inst->obj);
      finish(inst, R_SKIN_STATE_NO_POSE);
      return nullptr;
    }
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float half[3] = {R_EMPTY_BOX_HALF_EXTENT, R_EMPTY_BOX_HALF_EXTENT, R_EMPTY_BOX_HALF_EXTENT};
    // The clamp keeps the loop within the mask and the boxes array.
    const int32_t bones = sv->boneCount ? std::clamp(sv->boneCount(inst->obj), 0, MAX_BONES) : 0;
    if (bones > 0 && sv->boneBoxes) {
      float boxes[MAX_BONES * 6];
      sv->boneBoxes(inst->obj, boxes);
      for (int32_t b = 0; b < bones; ++b) {
        if (!maskHas(mask, b)) continue;
        const float* p = pose + 8 * b;
        const float* c = boxes + 6 * b;
        const float* e = c + 3;
        float rows[3][3];
        poseRows(p, rows);
        float boxCentre[3], boxHalf[3];
        for (int k = 0; k < 3; ++k) {
          boxCentre[k] = c[0] * rows[0][k] + c[1] * rows[1][k] + c[2] * rows[2][k] + (p[4 + k] + g_s.originOffset[k]);
          // Absolute values keep the extents positive under rotation, giving the axis-aligned box
          // around the turned one.
          boxHalf[k] = e[0] * std::fabs(rows[0][k]) + e[1] * std::fabs(rows[1][k]) + e[2] * std::fabs(rows[2][k]);
        }
        R_MergeBoneBox(centre, half, boxCentre, boxHalf);
      }
    }
    if (sv->unlockSkeleton) sv->unlockSkeleton(inst->obj);
    std::memcpy(inst->boundsCentre, centre, sizeof(centre));
    std::memcpy(inst->boundsHalfSize, half, sizeof(half));
    // Only the pointer is kept, so the pose memory must outlive every reader of this instance.
    inst->pose = pose;
    finish(inst, R_SKIN_STATE_POSED);
    return pose;
  }
  if (!wait) return nullptr;
  for (;;) {
    const uint32_t state = inst->skinState->load(std::memory_order_acquire);
    if (state == R_SKIN_STATE_POSED) {
      if (outObj) *outObj = inst->obj;
      return inst->pose;
    }
    if (state != R_SKIN_STATE_POSING) return nullptr;
    ShimClock_SleepReal(0);
  }
}

void R_PrepareEntityShadowPose(GfxModelPoseInstance* inst, RAddEntityShadowSurfacesFn addSurfaces, void* context) {
  // A pose that is already stored passes this check, so later calls still add their surfaces.
  if (!inst || !inst->skinState || inst->skinState->load(std::memory_order_acquire) >= R_SKIN_STATE_NO_POSE) return;
  DObj* obj = nullptr;
  const float* pose = R_PrepareModelPose(inst, &obj, true);
  const RModelServices* sv = R_GetModelServices();
  if (pose) {
    if (sv && sv->usePose) sv->usePose(obj);
    if (addSurfaces) addSurfaces(context, obj, pose);
  } else if (obj && sv && sv->releasePose) {
    // Reached only by the call that claimed the pose and failed; one that waited on another's
    // failure has a null obj, so the release is not repeated.
    sv->releasePose(obj);
  }
}
