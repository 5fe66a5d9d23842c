// The view-model bolt lists, posing client models on demand and the tag
// queries on them.
#include "cgame/cg_tags.h"
#include "cgame/cg_controllers.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_types.h"
#include "effects/fx_public.h"
#include "script/scr_stringlist.h"

namespace {

// Answers where a bone or tag of a client model stands in the world, posing its skeleton in
// per-frame scratch memory when asked. A tag name goes through tagBone to a bone index, boneMatrix
// has that bone posed and reads its matrix, and CG_PlaceBoneMatrix sets it in the world with the
// pose from CG_GetSkelPlacement. Skeleton memory comes through skelHooks, so the pose queries fail
// until CG_SetSkelHooks installs a row. Posing runs under the model's lock. The bolted-effect
// functions share the tag lookup, and CG_PlayBoltedEffectOnTag also records its pairs for the
// view-model hands.
struct HandBolts {
  CgViewModelBolt pairs[CG_VIEW_MODEL_BOLTS_PER_HAND];
  int32_t count;
};
HandBolts hands[CG_VIEW_MODEL_HANDS];

}  // namespace

// Local client 0 gets 4000 for hand 0 and 4001 for hand 1.
int32_t CG_ViewModelHandEntity(int32_t localClientNum, int32_t hand) { return (localClientNum + 2000) * 2 + hand; }

void CG_RecordViewModelBolt(int32_t localClientNum, const FxEffectDef* effect, int32_t entityNum, uint32_t bone) {
  if (localClientNum != 0) return;
  // A cheap range test before the loop. For client 0 just 4000 and 4001 match a hand; the rest of
  // the range falls out of the loop unrecorded.
  if (entityNum < CG_VIEW_MODEL_BOLT_FIRST_ENTITY || entityNum > CG_VIEW_MODEL_BOLT_LAST_ENTITY) return;
  for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) {
    if (CG_ViewModelHandEntity(localClientNum, hand) != entityNum) continue;
    HandBolts& list = hands[hand];
    // A duplicate is the same effect on the same bone; the same effect on another bone takes its
    // own entry.
    for (int32_t i = 0; i < list.count; ++i)
      if (list.pairs[i].effect == effect && list.pairs[i].bone == bone) return;
    // A full list drops the new pair silently. The caller gets no sign of it and still plays the
    // effect.
    if (list.count >= CG_VIEW_MODEL_BOLTS_PER_HAND) return;
    list.pairs[list.count++] = {effect, bone};
    return;
  }
}

int32_t CG_GetViewModelBolts(int32_t localClientNum, int32_t hand, const CgViewModelBolt** out) {
  if (localClientNum != 0 || hand < 0 || hand >= CG_VIEW_MODEL_HANDS) {
    if (out) *out = nullptr;
    return 0;
  }
  // The caller gets a pointer into the live list, not a copy: a later clear or record changes what
  // it sees, so copy the pairs before clearing the hand.
  if (out) *out = hands[hand].pairs;
  return hands[hand].count;
}

void CG_ClearViewModelBolts(int32_t localClientNum, int32_t hand) {
  // Resetting the count is enough: the old pairs stay in the array but lie beyond the count, and
  // new ones overwrite them.
  if (localClientNum == 0 && hand >= 0 && hand < CG_VIEW_MODEL_HANDS) hands[hand].count = 0;
}

// ---- posing on demand -----------------------------------------------------------------

namespace {

// A copy of the installed row, with null members until then; users test the members they call.
CgSkelHooks skelHooks{};

// The bone of a tag name in the model, looked up afresh; false without it.
bool tagBone(const DObj* obj, const char* tagName, uint8_t* out) {
  if (!obj || !tagName || !tagName[0] || !ScrString_IsInitialized()) return false;
  const ScrString name = ScrString_Find(tagName);
  if (!name) return false;
  // The cache starts empty on each call, so a bone index found on another model is never reused
  // here. The output is written on success alone.
  uint8_t cache = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, name, &cache)) return false;
  *out = cache;
  return true;
}

// Memory for this frame's skeleton; false when the model has none and none
// can be had (no hooks).
bool prepare(DObj* obj, int32_t bone, bool* outPosed) {
  *outPosed = false;
  // Both hooks are needed: the stamp tells whether the model's skeleton belongs to this frame, and
  // the allocation supplies one when it does not.
  if (!skelHooks.timeStamp || !skelHooks.alloc) return false;
  // Read once, so that the test for an existing skeleton and the stamp put on a new one agree.
  const uint32_t stamp = skelHooks.timeStamp();
  if (DObjSkelExists(obj, stamp)) {
    *outPosed = DObjSkelIsBoneUpToDate(obj, bone);
    return true;
  }
  void* memory = skelHooks.alloc(uint32_t(DObjGetSkelAllocSize(obj)));
  if (!memory) Sys_Error("TOO MANY ANIMATED BONES - check if the total game bone count can be reduced");
  // A new skeleton has no bones posed yet, so outPosed stays false and the caller knows that it
  // must pose.
  DObjSetSkel(obj, static_cast<DObjAnimMat*>(memory), stamp);
  return true;
}

// Needs the model's lock held, a skeleton attached by prepare, and a mask that already includes
// the bones the wanted ones depend on. CG_DObjCalcSkel completes its mask for this, and
// CG_DObjCalcBone builds one from the hierarchy.
void calcSkel(DObj* obj, uint32_t* mask) {
  // The controllers claim their bones before the animation poses the rest.
  CG_DoEntityControllers(obj, mask);
  DObjCalcSkel(obj, mask);
}

// The bone's matrix posed for this frame; null without a skeleton. With
// outPlace, the pose that puts the matrix in the world: the model's pose,
// or for a skeleton placed against an offset that offset, unturned.
const DObjAnimMat* boneMatrix(const CgModelPose* pose, DObj* obj, int32_t bone, CgModelPose* outPlace = nullptr) {
  if (!obj || bone < 0 || bone >= DObjGetNumBones(obj)) return nullptr;
  // Called before the lock is taken below, because it takes and releases that lock itself.
  CG_DObjCalcBone(pose, obj, bone);
  if (!skelHooks.timeStamp) return nullptr;
  // The renderer's pose of the same model sets other bones' bits under the
  // model's lock: the bone's own are read under it too.
  DObjLock(obj);
  // CG_DObjCalcBone reports no failure, so the result is checked here. Without the stamp test, a
  // model that got no memory this frame could hand out matrices from an earlier frame's scratch.
  const bool upToDate = DObjSkelIsValid(obj, skelHooks.timeStamp()) && DObjSkelIsBoneUpToDate(obj, bone);
  const DObjAnimMat* mats = upToDate ? DObjGetBoneMatrices(obj) : nullptr;
  // Read under the same lock as the matrices, so that the placement belongs to the skeleton the
  // matrix came from.
  if (mats && outPlace) CG_GetSkelPlacement(pose, obj, outPlace);
  DObjUnlock(obj);
  // The pointer leads into the frame's scratch memory and outlives the lock, so use it within the
  // frame and do not keep it.
  return mats ? &mats[bone] : nullptr;
}

}  // namespace

namespace {
bool frameSkeleton(DObj* obj) {
  bool posed = false;
  // Bone 0 merely fills the argument: the caller wants the memory, and whether that bone is posed
  // is ignored. No lock is taken here, since the callers hold it.
  return prepare(obj, 0, &posed);
}
}  // namespace

void CG_SetSkelHooks(const CgSkelHooks* hooks) {
  // The row is copied, so the caller's struct need not outlive the call. Null puts back an empty
  // row, after which prepare fails.
  skelHooks = hooks ? *hooks : CgSkelHooks{};
  // A new scratch numbers its frames afresh.
  CG_ClearSceneControls();
  // The animation code's pose callers (the renderer's scene poses) take
  // the same frame memory; they hold the model's lock already.
  DObjSkelHooks anim = DObjGetSkelHooks();
  // The current row was read first and is written back whole, so its other members survive; just
  // these two are set or cleared.
  anim.frameSkeleton = hooks ? frameSkeleton : nullptr;
  // A controlled model without a tree is posed by them from what the client
  // game kept when it went to the scene.
  anim.clientPose = hooks ? CG_ScenePose : nullptr;
  DObjSetSkelHooks(&anim);
}

void CG_AdvanceSkelFrame() {
  if (skelHooks.advanceFrame) skelHooks.advanceFrame();
}

namespace {
const HookRecordRegistration CG_SKEL_HOOKS_RECORD{
    "CgSkelHooks", [] { return hookRecord(&skelHooks); },
    HOOK_MEMBERS(CgSkelHooks,
                 HOOK_NEEDED(timeStamp),
                 HOOK_NEEDED(alloc),
                 HOOK_NEEDED(advanceFrame))};
}  // namespace

void CG_ModelPoseFromAngles(const float* origin, const float* angles, CgModelPose* out) {
  std::memcpy(out->origin, origin, sizeof(out->origin));
  AnglesToAxis(angles, out->axis);
}

// Rotates the bone's axis and offset by the model's axis, then adds the model's origin. For a
// model at (100, 0, 0) turned 90 degrees in yaw, axis[0] is (0, 1, 0), so a bone at (10, 0, 0) in
// model space lands at (100, 10, 0).
void CG_PlaceBoneMatrix(const CgModelPose* pose, const DObjAnimMat* mat, float (*outAxis)[3], float* outOrigin) {
  float local[3][3];
  CG_BoneMatrixToAxis(mat, local);
  if (outAxis) {
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c)
        outAxis[r][c] = local[r][0] * pose->axis[0][c] + local[r][1] * pose->axis[1][c] + local[r][2] * pose->axis[2][c];
  }
  if (outOrigin) {
    for (int32_t i = 0; i < 3; ++i)
      outOrigin[i] = pose->origin[i] + mat->trans[0] * pose->axis[0][i] + mat->trans[1] * pose->axis[1][i] +
                     mat->trans[2] * pose->axis[2][i];
  }
}

void CG_GetSkelPlacement(const CgModelPose* pose, const DObj* obj, CgModelPose* out) {
  float offset[3];
  // Such bones are already turned as in the world and lack just the offset, so the axis becomes
  // the identity. With an offset of (500, 0, 60), a bone at (3, 0, 0) lands at (503, 0, 60);
  // applying the model's own axis would turn it twice.
  if (obj && DObjSkelGetPlacementOffset(obj, offset)) {
    std::memcpy(out->origin, offset, sizeof(out->origin));
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) out->axis[r][c] = r == c ? 1.0f : 0.0f;
  } else if (out != pose) {
    *out = *pose;
  }
}

bool CG_GetSkelTimeStamp(uint32_t* out) {
  if (!out || !skelHooks.timeStamp) return false;
  *out = skelHooks.timeStamp();
  return true;
}

bool CG_GetEntityModelPose(int32_t localClientNum, int32_t entityNum, CgModelPose* out) {
  if (localClientNum != 0 || !out) return false;
  if (entityNum >= 0 && entityNum < int32_t(MAX_GENTITIES)) {
    const ClientEntity* cent = CG_GetEntity(entityNum);
    if (!cent) return false;
    CG_ModelPoseFromAngles(cent->lerpOrigin, cent->lerpAngles, out);
    return true;
  }
  // A hand's view model has its own origin and angles, so its pose comes from the view-model
  // record and not from a client entity.
  for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) {
    if (CG_ViewModelHandEntity(localClientNum, hand) != entityNum) continue;
    const CgViewModelPose* p = CG_GetViewModelPose(localClientNum, hand);
    if (!p) return false;
    CG_ModelPoseFromAngles(p->origin, p->angles, out);
    return true;
  }
  return false;
}

bool CG_DObjPrepareBone(DObj* obj, int32_t bone) {
  if (!obj) return false;
  bool posed = false;
  DObjLock(obj);
  const bool prepared = prepare(obj, bone, &posed);
  DObjUnlock(obj);
  // False covers two cases that the caller cannot tell apart: no skeleton memory, or memory in
  // which the bone is not posed yet.
  return prepared && posed;
}

// The pose argument is unused, because bones are computed without the model's place in the world;
// CG_DObjCalcSkelLocked passes null for it.
DObjAnimMat* CG_DObjCalcSkel(const CgModelPose*, DObj* obj, uint32_t* boneMask) {
  if (!obj || !boneMask) return nullptr;
  DObjLock(obj);
  bool posed = false;
  // Here too bone 0 is a filler; the whole mask is tested below.
  if (!prepare(obj, 0, &posed)) {
    DObjUnlock(obj);
    return nullptr;
  }
  // Tested before the mask is completed, so when the bones are already posed the caller's mask
  // comes back unchanged.
  if (!DObjSkelAreBonesUpToDate(obj, boneMask)) {
    // A bone's matrix builds on its parents, so they are added to the caller's mask in place
    // before posing.
    DObjCompleteHierarchyBits(obj, boneMask);
    calcSkel(obj, boneMask);
  }
  DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  DObjUnlock(obj);
  return mats;
}

DObjAnimMat* CG_DObjCalcSkelLocked(DObj* obj, uint32_t skelTimeStamp, uint32_t* boneMask) {
  uint32_t stamp = 0;
  // The stamps must be equal, not merely close: the caller's stamp names the one frame whose
  // memory it expects to read.
  if (!obj || !boneMask || !CG_GetSkelTimeStamp(&stamp) || stamp != skelTimeStamp) return nullptr;
  return CG_DObjCalcSkel(nullptr, obj, boneMask);
}

void CG_DObjCalcBone(const CgModelPose*, DObj* obj, int32_t bone) {
  if (!obj || bone < 0 || bone >= DObjGetNumBones(obj)) return;
  DObjLock(obj);
  bool posed = false;
  // Posing runs when memory is there and the bone is not posed yet, so asking again in the same
  // frame costs little more than the lock.
  if (prepare(obj, bone, &posed) && !posed) {
    uint32_t mask[DOBJ_BONE_MASK_WORDS];
    DObjGetHierarchyBits(obj, bone, mask);
    calcSkel(obj, mask);
  }
  DObjUnlock(obj);
}

void CG_BoneMatrixToAxis(const DObjAnimMat* mat, float (*out)[3]) {
  const float x = mat->quat[0], y = mat->quat[1], z = mat->quat[2], w = mat->quat[3];
  const float lengthSq = x * x + y * y + z * z + w * w;
  // Dividing by the squared length spares normalizing the quaternion. For (0, 0, 2, 2) the squared
  // length is 8 and s is 0.25, which gives rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), a 90 degree turn
  // about z. An all-zero quaternion gets s = 0 and so the identity instead of a division by zero.
  const float s = lengthSq > 0.0f ? 2.0f / lengthSq : 0.0f;
  const float xs = x * s, ys = y * s, zs = z * s;
  out[0][0] = 1.0f - (y * ys + z * zs);
  out[0][1] = x * ys + w * zs;
  out[0][2] = x * zs - w * ys;
  out[1][0] = x * ys - w * zs;
  out[1][1] = 1.0f - (x * xs + z * zs);
  out[1][2] = y * zs + w * xs;
  out[2][0] = x * zs + w * ys;
  out[2][1] = y * zs - w * xs;
  out[2][2] = 1.0f - (x * xs + y * ys);
}

const DObjAnimMat* CG_DObjGetTagMatrixLocal(const CgModelPose* pose, DObj* obj, const char* tagName) {
  uint8_t bone = 0;
  if (!tagBone(obj, tagName, &bone)) return nullptr;
  return boneMatrix(pose, obj, bone);
}

bool CG_DObjGetBoneWorldMatrix(const CgModelPose* pose, DObj* obj, int32_t bone, float (*outAxis)[3],
                               float* outOrigin) {
  CgModelPose place;
  // A null pose is refused here because the placement is copied from it. Whenever a matrix comes
  // back, boneMatrix has filled place as well.
  const DObjAnimMat* mat = pose ? boneMatrix(pose, obj, bone, &place) : nullptr;
  if (!mat) return false;
  CG_PlaceBoneMatrix(&place, mat, outAxis, outOrigin);
  return true;
}

bool CG_DObjGetBoneWorldPos(const CgModelPose* pose, DObj* obj, int32_t bone, float* outOrigin) {
  return CG_DObjGetBoneWorldMatrix(pose, obj, bone, nullptr, outOrigin);
}

bool CG_DObjGetWorldTagMatrix(const CgModelPose* pose, DObj* obj, const char* tagName, float (*outAxis)[3],
                              float* outOrigin) {
  uint8_t bone = 0;
  return tagBone(obj, tagName, &bone) && CG_DObjGetBoneWorldMatrix(pose, obj, bone, outAxis, outOrigin);
}

bool CG_DObjGetWorldTagPos(const CgModelPose* pose, DObj* obj, const char* tagName, float* outOrigin) {
  return CG_DObjGetWorldTagMatrix(pose, obj, tagName, nullptr, outOrigin);
}

bool CG_DObjGetTagQuat(const CgModelPose* pose, DObj* obj, const char* tagName, float* outQuat) {
  Axis axis;
  if (!CG_DObjGetWorldTagMatrix(pose, obj, tagName, axis, nullptr)) return false;
  // Goes through the world axis and not the bone's own quaternion, so that the model's turn is
  // included. On failure outQuat is left as it was.
  AxisToQuat(axis, outQuat);
  return true;
}

bool CG_GetEntityTagMatrix(int32_t localClientNum, int32_t entityNum, const char* tagName, float (*outAxis)[3],
                           float* outOrigin) {
  CgModelPose pose;
  if (!CG_GetEntityModelPose(localClientNum, entityNum, &pose)) return false;
  DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  return obj && CG_DObjGetWorldTagMatrix(&pose, obj, tagName, outAxis, outOrigin);
}

bool CG_GetEntityTagPos(int32_t localClientNum, int32_t entityNum, const char* tagName, float* outOrigin) {
  return CG_GetEntityTagMatrix(localClientNum, entityNum, tagName, nullptr, outOrigin);
}

uint32_t CG_GetEntityBoneName(int32_t localClientNum, int32_t entityNum, int32_t bone) {
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  if (!obj || bone < 0 || bone >= DObjGetNumBones(obj)) return 0;
  return DObjGetBoneNameIndex(obj, bone);
}

bool CG_GetEntityTagBoneIndex(int32_t localClientNum, int32_t entityNum, const char* tagName, uint8_t* outIndex) {
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  return outIndex && tagBone(obj, tagName, outIndex);
}

bool CG_GetDObjBoneOrientation(int32_t localClientNum, DObj* obj, int32_t bone, float (*outAxis)[3],
                               float* outOrigin) {
  // The model stores its entity number plus one, with 0 for no entity: an entnum of 4001 means
  // entity 4000, the view model of hand 0.
  if (!obj || obj->entnum == 0) return false;
  CgModelPose pose;
  if (!CG_GetEntityModelPose(localClientNum, int32_t(obj->entnum) - 1, &pose)) return false;
  return CG_DObjGetBoneWorldMatrix(&pose, obj, bone, outAxis, outOrigin);
}

bool CG_GetEntityTagWorldMatrix(int32_t localClientNum, int32_t entityNum, const char* tagName,
                                float (*outMatrix)[3]) {
  uint8_t bone = 0;
  if (!outMatrix || !CG_GetEntityTagBoneIndex(localClientNum, entityNum, tagName, &bone)) return false;
  // The origin goes into a fourth row, so outMatrix must have room for four rows of three floats.
  return FX_GetBoneWorldMatrix(localClientNum, entityNum, bone, outMatrix, outMatrix[3]);
}

// ---- effects bolted to tags -----------------------------------------------------------

namespace {

// Bolted effects always play for the first local client.
constexpr int32_t BOLT_CLIENT = 0;

int32_t boltTime() {
  const ClientGameState* cgs = CG_GetClientGameState(BOLT_CLIENT);
  // Without client game state the effect is timed at 0.
  return cgs ? cgs->time : 0;
}

// The bone of the tag on the entity's model; false without either.
bool entityTagBone(int32_t entityNum, const char* tagName, uint8_t* out) {
  return tagBone(Com_GetClientDObj(entityNum, BOLT_CLIENT), tagName, out);
}

}  // namespace

void CG_PlayBoltedEffectOnTag(int32_t, const FxEffectDef* def, int32_t entityNum, const char* tagName) {
  uint8_t bone = 0;
  if (!entityTagBone(entityNum, tagName, &bone)) return;
  // Recorded whether or not the effect then plays. Entities other than a view-model hand are
  // filtered out by the call itself.
  CG_RecordViewModelBolt(BOLT_CLIENT, def, entityNum, bone);
  FX_PlayBoltedEffect(BOLT_CLIENT, def, boltTime(), entityNum, bone, 0);
}

void CG_PlayBoltedEffectOnTagForMask(int32_t, const FxEffectDef* def, int32_t entityNum, const char* tagName) {
  uint8_t bone = 0;
  if (entityTagBone(entityNum, tagName, &bone)) FX_PlayBoltedEffect(BOLT_CLIENT, def, boltTime(), entityNum, bone, 0);
}

void CG_PlayBoltedEffectOnSecondTag(int32_t, const FxEffectDef* def, int32_t entityNum, const char* tagName) {
  const DObj* obj = Com_GetClientDObj(entityNum, BOLT_CLIENT);
  uint8_t first = 0;
  if (!tagBone(obj, tagName, &first)) return;
  // The search resumes after the first match. The name is known to exist by now, because tagBone
  // has just found it.
  const uint8_t second = DObjGetBoneIndexAfter(obj, ScrString_Find(tagName), first);
  if (second == DOBJ_BONE_NOT_FOUND) return;
  FX_PlayBoltedEffect(BOLT_CLIENT, def, boltTime(), entityNum, second, 0);
}

void CG_StopBoltedEffectOnTag(int32_t, const FxEffectDef* def, int32_t entityNum, const char* tagName) {
  uint8_t bone = 0;
  // Stopping or killing an effect leaves its recorded pair in the hand's list;
  // CG_ClearViewModelBolts is what empties that list.
  if (entityTagBone(entityNum, tagName, &bone)) FX_StopBoltedEffect(BOLT_CLIENT, def, entityNum, bone);
}

void CG_KillBoltedEffectOnTag(int32_t, const FxEffectDef* def, int32_t entityNum, const char* tagName) {
  uint8_t bone = 0;
  if (entityTagBone(entityNum, tagName, &bone)) FX_KillBoltedEffect(BOLT_CLIENT, def, entityNum, bone);
}
