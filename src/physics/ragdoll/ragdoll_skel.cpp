// The engine's table of what ragdolls ask of models and of the client game.
//
// The skeleton computation is the one place still standing in: until the
// client game computes its models' skeletons, calcSkel answers every asked
// bone's base pose placed by the entity's origin and angles (so a ragdoll
// starts from the model's rest pose where the entity stands).
#include "physics/ragdoll/ragdoll_skel.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "physics/phys_game_hooks.h"

namespace {

bool boneInMask(const uint32_t* mask, int32_t bone) {
  return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0;
}

void baseBoneMatrix(const DObj* obj, int32_t bone, DObjAnimMat* out) {
  std::memset(out, 0, sizeof(*out));
  out->quat[3] = 1.0f;
  out->transWeight = 2.0f;
  int32_t first = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    const int32_t count = XModelNumBones(model);
    if (bone < first + count) {
      if (const DObjAnimMat* pose = XModelGetBasePose(model)) *out = pose[bone - first];
      return;
    }
    first += count;
  }
}

// What the client game says of its entities (nothing before it installs
// its row: no entity, origins at zero).
bool entityPlacement(int32_t, int32_t entityNum, float* origin, float* angles) {
  bool (*placement)(int32_t, float*, float*) = Ragdoll_GetEntityHooks()->placement;
  return placement && placement(entityNum, origin, angles);
}

void clientSkelOrigin(float* out) {
  if (void (*origin)(float*) = Ragdoll_GetEntityHooks()->skelOrigin) {
    origin(out);
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
}

void clientBoneMatrixOrigin(float* out) {
  if (void (*origin)(float*) = Ragdoll_GetEntityHooks()->boneMatrixOrigin) {
    origin(out);
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
}

// The stand-in skeleton: base poses placed at the entity, less the
// skeleton origin.
DObjAnimMat placedSkeleton[DOBJ_MAX_BONES];

const DObjAnimMat* calcSkel(int32_t localClientNum, int32_t entityNum, DObj* obj, const uint32_t* mask) {
  float origin[3], angles[3], skelOrigin[3];
  if (!obj || !entityPlacement(localClientNum, entityNum, origin, angles)) return nullptr;
  clientSkelOrigin(skelOrigin);
  Axis axis;
  AnglesToAxis(angles, axis);
  float entityQuat[4];
  AxisToQuat(axis, entityQuat);
  for (int32_t b = 0; b < obj->numBones; ++b) {
    if (!boneInMask(mask, b)) continue;
    DObjAnimMat base;
    baseBoneMatrix(obj, b, &base);
    DObjAnimMat& m = placedSkeleton[b];
    for (int i = 0; i < 3; ++i)
      m.trans[i] = origin[i] - skelOrigin[i] + base.trans[0] * axis[0][i] + base.trans[1] * axis[1][i] +
                   base.trans[2] * axis[2][i];
    QuatMultiply(base.quat, entityQuat, m.quat);  // the bone's turn, then the entity's
    m.transWeight = base.transWeight;
  }
  return placedSkeleton;
}

bool claimBone(DObj* obj, const uint32_t* mask, int32_t bone) {
  if (!boneInMask(mask, bone)) return true;
  uint32_t& word = obj->skel.computedBits[bone >> 5];
  const uint32_t bit = 0x80000000u >> (bone & 31);
  if (word & bit) return false;
  word |= bit;
  return true;
}

void addEntityFlags(int32_t, int32_t entityNum, uint32_t flags) {
  if (void (*add)(int32_t, uint32_t) = Ragdoll_GetEntityHooks()->addFlags) add(entityNum, flags);
}

bool getBoneIndex(const DObj* obj, ScrString name, uint8_t* outBone) {
  *outBone = DOBJ_BONE_NONE;
  return DObjGetBoneIndex(obj, name, outBone);
}

constexpr RagdollSkelHooks DEFAULT_HOOKS = {
    .getDObj = Com_GetClientDObj,
    .lock = DObjLock,
    .unlock = DObjUnlock,
    .getBoneIndex = getBoneIndex,
    .getBaseBoneMatrix = baseBoneMatrix,
    .calcSkel = calcSkel,
    .claimBone = claimBone,
    .getEntityPlacement = entityPlacement,
    .addEntityFlags = addEntityFlags,
    .getSkelOrigin = clientSkelOrigin,
    .getBoneMatrixOrigin = clientBoneMatrixOrigin,
};

const RagdollSkelHooks* current = &DEFAULT_HOOKS;

}  // namespace

const RagdollSkelHooks* Ragdoll_GetDefaultSkelHooks() { return &DEFAULT_HOOKS; }
void Ragdoll_SetSkelHooks(const RagdollSkelHooks* hooks) { current = hooks ? hooks : &DEFAULT_HOOKS; }

namespace {
const HookRecordRegistration RAGDOLL_SKEL_HOOKS_RECORD{
    "RagdollSkelHooks", [] { return hookRecord(current); },
    HOOK_MEMBERS(RagdollSkelHooks,
                 HOOK_SEAM(getDObj),
                 HOOK_SEAM(lock),
                 HOOK_SEAM(unlock),
                 HOOK_SEAM(getBoneIndex),
                 HOOK_SEAM(getBaseBoneMatrix),
                 HOOK_SEAM(calcSkel),
                 HOOK_SEAM(claimBone),
                 HOOK_SEAM(getEntityPlacement),
                 HOOK_SEAM(addEntityFlags),
                 HOOK_SEAM(getSkelOrigin),
                 HOOK_SEAM(getBoneMatrixOrigin))};
}  // namespace
const RagdollSkelHooks* Ragdoll_GetSkelHooks() { return current; }
