// The bone controllers of client models and the base-pose skeleton of the
// impact marks.
#include "cgame/cg_controllers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_entity_types.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_vehicle_hooks.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "physics/ragdoll/ragdoll.h"

namespace {

constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};

bool isBone(uint8_t bone) { return bone < CG_NO_BONE; }

// Claims the bone and writes its local pose; false when it was not free.
bool setControl(DObj* obj, const uint32_t* mask, uint8_t bone, const float* angles, const float* trans = ZERO) {
  if (!isBone(bone) || bone >= DObjGetNumBones(obj)) return false;
  return DObjSetLocalBoneAngles(obj, mask, bone, trans, angles);
}

float angleNormalize180(float a) {
  a = std::fmod(a, 360.0f);
  if (a >= 180.0f) a -= 360.0f;
  if (a < -180.0f) a += 360.0f;
  return a;
}

// A model-space offset turned into the frame of the bone's parent as the
// base pose has it (a root bone's parent frame is the model's).
void parentSpace(const DObj* obj, int32_t bone, const float* offset, float* out) {
  std::memcpy(out, offset, 3 * sizeof(float));
  const XModel* model = DObjGetFirstModel(obj);
  const DObjAnimMat* base = model ? XModelGetBasePose(model) : nullptr;
  if (!base || !model->parentList || bone < model->numRootBones || bone >= model->numBones) return;
  const int32_t parent = bone - int32_t(model->parentList[bone - model->numRootBones]);
  if (parent < 0 || parent >= bone) return;
  const float* q = base[parent].quat;
  const float lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (lengthSq < 1e-12f) return;  // a base pose without rotations
  const float inv = 1.0f / std::sqrt(lengthSq);
  const float unit[4] = {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv};
  float inverse[4];
  QuatInverse(unit, inverse);
  QuatTransform(inverse, offset, out);
}

bool inMask(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

}  // namespace

void CG_TurretController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask) {
  const CgTurretControl& t = ent->turret;
  float pitch;
  float yaw;
  float offset;
  if (t.followReference && t.referenceAngles) {
    // The reference's axis relative to the entity's.
    Axis r;
    Axis b;
    AnglesToAxis(ent->angles, r);
    AnglesToAxis(t.referenceAngles, b);
    Axis rel;
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) rel[i][j] = b[i][0] * r[j][0] + b[i][1] * r[j][1] + b[i][2] * r[j][2];
    float angles[3];
    AxisToAngles(rel, angles);
    pitch = angles[0];
    yaw = angles[1];
    offset = 0.0f;
  } else {
    pitch = t.aimAngles[0] - t.pitchOffset;
    yaw = t.aimAngles[1];
    offset = t.pitchOffset;
  }
  // Without a yaw bone the pitch bones carry the yaw too.
  if (t.yawBone != CG_NO_BONE_AT_ALL) {
    const float yawAngles[3] = {0.0f, yaw, 0.0f};
    setControl(obj, mask, t.yawBone, yawAngles);
    yaw = 0.0f;
  }
  const float pitchAngles[3] = {pitch, yaw, 0.0f};
  setControl(obj, mask, t.pitchBoneA, pitchAngles);
  setControl(obj, mask, t.pitchBoneB, pitchAngles);
  const float offsetAngles[3] = {offset, 0.0f, 0.0f};
  setControl(obj, mask, t.offsetBone, offsetAngles);
  const float rollAngles[3] = {0.0f, 0.0f, t.barrelRoll};
  setControl(obj, mask, t.rollBone, rollAngles);
}

void CG_VehicleController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask) {
  const CgVehicleControl& v = ent->vehicle;
  constexpr float k = CG_SHORT_ANGLE_TO_DEGREES;
  const float body[3] = {float(v.bodyPitch) * k, 0.0f, float(v.bodyRoll) * k};
  const float turret[3] = {0.0f, float(v.turretYaw) * k, 0.0f};
  const float barrel[3] = {float(v.barrelPitch) * k, 0.0f, 0.0f};
  setControl(obj, mask, v.bodyBone, body);
  setControl(obj, mask, v.turretBone, turret);
  setControl(obj, mask, v.barrelBone, barrel);
  const float h = v.suspensionHeight;
  if (h == CG_VEHICLE_NO_SUSPENSION) return;
  // The tilt bone keeps the body upright within its limits.
  const float tilt[3] = {
      std::clamp(angleNormalize180(-ent->angles[0]), -CG_VEHICLE_TILT_PITCH_MAX, CG_VEHICLE_TILT_PITCH_MAX), 0.0f,
      std::clamp(angleNormalize180(-ent->angles[2]), -CG_VEHICLE_TILT_ROLL_MAX, CG_VEHICLE_TILT_ROLL_MAX)};
  setControl(obj, mask, v.tiltBone, tilt);
  // The body's up axis in model space: the wheels travel along it.
  Axis bodyAxis;
  AnglesToAxis(body, bodyAxis);
  float wheelTrans[CG_VEHICLE_WHEELS][3] = {};
  const int32_t bones = DObjGetNumBones(obj);
  for (int32_t w = 0; w < CG_VEHICLE_WHEELS; ++w) {
    const uint8_t bone = v.wheelBones[w];
    if (!isBone(bone) || bone >= bones || !DObjSkelBoneNeedsPose(obj, mask, bone)) continue;
    const float travel =
        std::max(float(v.wheelCompression[w]) / 65535.0f * (h + CG_VEHICLE_WHEEL_REST), CG_VEHICLE_WHEEL_REST - h);
    const float shift = CG_VEHICLE_WHEEL_REST - travel;
    float moved[3];
    for (int32_t i = 0; i < 3; ++i) moved[i] = bodyAxis[2][i] * shift;
    // A local translation is in the parent bone's frame.
    parentSpace(obj, bone, moved, wheelTrans[w]);
    const float steer[3] = {0.0f, float(v.steeringYaw) * k, 0.0f};
    const bool steers = w < 2 && v.steeringYaw != 0;
    setControl(obj, mask, bone, steers ? steer : nullptr, wheelTrans[w]);
  }
  for (int32_t w = 0; w < CG_VEHICLE_WHEELS; ++w) {
    const uint8_t a = v.linkBones[0][w], b = v.linkBones[1][w], c = v.linkBones[2][w];
    if (!isBone(a) || !isBone(b) || !isBone(c) || a >= bones || b >= bones || c >= bones) continue;
    if (!DObjSkelBoneNeedsPose(obj, mask, a) || !DObjSkelBoneNeedsPose(obj, mask, b) ||
        !DObjSkelBoneNeedsPose(obj, mask, c))
      continue;
    const float first[3] = {float(v.linkAnglesA[w]) * k, 0.0f, 0.0f};
    const float second[3] = {float(v.linkAnglesB[w]) * k, 0.0f, 0.0f};
    const float third[3] = {-float(v.linkAnglesB[w]) * k, 0.0f, 0.0f};
    setControl(obj, mask, a, first, wheelTrans[w]);
    setControl(obj, mask, b, second, wheelTrans[w]);
    setControl(obj, mask, c, third, wheelTrans[w]);
  }
}

void CG_RotatingModelController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask) {
  const CgRotatingControl& r = ent->rotating;
  DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (!r.mode || !mats || !DObjClaimBone(obj, mask, 0)) return;
  const float a = r.angle1 * 3.14159265358979f / 360.0f;
  const float b = r.angle2 * 3.14159265358979f / 360.0f;
  float* q = mats[0].quat;
  if (r.mode == 2) {
    q[0] = std::sin(b) * std::cos(a);
    q[1] = std::cos(b) * std::sin(a);
    q[2] = -std::sin(b) * std::sin(a);
    q[3] = std::cos(b) * std::cos(a);
  } else {
    q[0] = 0.0f;
    q[1] = std::sin(a);
    q[2] = 0.0f;
    q[3] = std::cos(a);
  }
  const float trans[3] = {0.0f, 0.0f, r.height};
  MatSetTranslation(&mats[0], trans);
}

void CG_PlaceRootBones(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask, const uint32_t* posedBefore,
                       const float* viewOrigin) {
  const int32_t bones = DObjGetNumBones(obj);
  bool all = true;
  for (int32_t i = 0; i < bones && all; ++i) all = inMask(posedBefore, i);
  DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (all || !mats) return;
  float q[4];
  AnglesToQuatScalar(q, ent->angles);
  // A skeleton is relative to one view origin for the whole frame: a later
  // pass of the frame (other bones asked for, another thread) places
  // against the origin the first recorded, whatever view it was given.
  float view[3];
  if (!DObjSkelGetPlacementOffset(obj, view)) std::memcpy(view, viewOrigin, sizeof(view));
  float offset[3];
  for (int32_t i = 0; i < 3; ++i) offset[i] = ent->origin[i] - view[i];
  bool placedAny = false;
  // Only the bones that hang from nothing take the entity's placement: the
  // roots of the first model and of any later model attached to no bone.
  // Every other bone's local pose is relative to its parent and is carried
  // by the roots (placing it too would stack the placement once per level).
  // A duplicate takes its whole matrix from the bone it duplicates.
  int32_t base = 0;
  for (int32_t slot = 0; slot < DObjGetNumModels(obj); ++slot) {
    const XModel* model = DObjGetModel(obj, slot);
    if (!model) break;
    const int32_t first = base;
    base += model->numBones;
    if (slot > 0 && DObjGetModelExtra(obj, slot) != DOBJ_NO_ATTACH) continue;
    const int32_t rootEnd = std::min(first + int32_t(model->numRootBones), bones);
    for (int32_t i = first; i < rootEnd; ++i) {
      if (inMask(posedBefore, i) || DObjIsDuplicateBone(obj, i)) continue;
      DObjAnimMat& m = mats[i];
      if (DObjClaimBone(obj, mask, i)) {
        std::memcpy(m.quat, q, sizeof(q));
        MatSetTranslation(&m, offset);
        placedAny = true;
      } else if (DObjSkelIsBonePosed(obj, i)) {
        // A controller posed it: carried by the entity's placement.
        float own[4];
        std::memcpy(own, m.quat, sizeof(own));
        QuatMultiply(own, q, m.quat);
        float turned[3];
        QuatTransform(q, m.trans, turned);
        for (int32_t k = 0; k < 3; ++k) turned[k] += offset[k];
        MatSetTranslation(&m, turned);
        placedAny = true;
      }
    }
  }
  // The skeleton's readers place its bones by this offset instead of the
  // entity's pose.
  if (placedAny && !DObjSkelGetPlacementOffset(obj, nullptr)) DObjSkelSetPlacement(obj, view, q, ent->origin);
}

void CG_DoControllers(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask, const float* viewOrigin) {
  if (!ent || !obj || !mask) return;
  uint32_t posedBefore[DOBJ_BONE_MASK_WORDS];
  DObjGetPosedBits(obj, posedBefore);
  switch (ent->type) {
    case CG_CONTROLLED_TURRET:
      CG_TurretController(ent, obj, mask);
      break;
    case CG_CONTROLLED_VEHICLE:
    case CG_CONTROLLED_VEHICLE_CORPSE:
      CG_VehicleController(ent, obj, mask);
      break;
    case CG_CONTROLLED_ROTATING:
    case CG_CONTROLLED_ROTATING_ALT:
      CG_RotatingModelController(ent, obj, mask);
      break;
    default:
      break;
  }
  if (viewOrigin) CG_PlaceRootBones(ent, obj, mask, posedBefore, viewOrigin);
  if (ent->ragdoll && ent->ragdollHandle) {
    if (viewOrigin)
      Ragdoll_PoseClientEntity(int32_t(ent->ragdollHandle), obj, mask, viewOrigin, nullptr);
    else
      Ragdoll_PoseClientEntity(int32_t(ent->ragdollHandle), obj, mask, ent->origin, ent->angles);
  }
}

namespace {

// CG_DObjCalcBaseSkel with the model's lock held and its frame memory
// taken.
DObjAnimMat* baseSkelLocked(const CgControlledEntity* ent, DObj* obj, uint32_t* mask, const float* viewOrigin) {
  DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (!mats || DObjSkelAreBonesUpToDate(obj, mask)) return mats;
  if (obj->tree) return nullptr;
  DObjCompleteHierarchyBits(obj, mask);
  CG_DoControllers(ent, obj, mask, viewOrigin);
  DObjCalcBaseSkel(obj, mask);
  return mats;
}

}  // namespace

DObjAnimMat* CG_DObjCalcBaseSkel(const CgControlledEntity* ent, DObj* obj, uint32_t* mask, const float* viewOrigin) {
  if (!obj || !mask) return nullptr;
  // The frame's skeleton memory, as every skeleton pass of the frame takes it.
  CG_DObjPrepareBone(obj, 0);
  DObjLock(obj);
  DObjAnimMat* mats = baseSkelLocked(ent, obj, mask, viewOrigin);
  DObjUnlock(obj);
  return mats;
}

bool CG_GetControlledEntity(int32_t entityNum, CgControlledEntity* out) {
  if (!out) return false;
  *out = CgControlledEntity{};
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return false;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return false;
  CgControlledEntity& ent = *out;
  std::memcpy(ent.origin, cent->lerpOrigin, sizeof(ent.origin));
  std::memcpy(ent.angles, cent->lerpAngles, sizeof(ent.angles));
  ent.ragdoll = cent->ragdoll;
  ent.ragdollHandle = cent->ragdollHandle;
  const uint8_t type = cent->nextState.eType;
  switch (type) {
    case CG_CONTROLLED_TURRET: {
      // A turret aims by its interpolated angles with the five bones its
      // pose update looked up (aim, animated aim, pivot, flash, barrel).
      ent.type = type;
      CgTurretControl& t = ent.turret;
      t.aimAngles[0] = cent->turretAngles[0];
      t.aimAngles[1] = cent->turretAngles[1];
      t.pitchBoneA = cent->turretBones[0];
      t.pitchBoneB = cent->turretBones[1];
      t.yawBone = cent->turretBones[2];
      t.offsetBone = cent->turretBones[3];
      t.rollBone = cent->turretBones[4];
      t.barrelRoll = CG_GetTurretBarrelAngle(entityNum);
      break;
    }
    case CG_CONTROLLED_VEHICLE:
    case CG_CONTROLLED_VEHICLE_CORPSE: {
      // The vehicles keep what their last update derived (part angles, bone
      // caches, ground contact, leg angles).
      const CgVehicleHooks* vehicles = CG_GetVehicleHooks();
      if (vehicles && vehicles->pose && vehicles->pose(0, cent, &ent.vehicle)) ent.type = type;
      break;
    }
    case CG_CONTROLLED_ROTATING:
    case CG_CONTROLLED_ROTATING_ALT:
      // A planted body (a corpse on a slope, a dog) turns its root by the
      // plant's pitch and roll and sinks by its height.
      if (cent->actorFadeMode) {
        ent.type = type;
        ent.rotating.mode = cent->actorFadeMode;
        ent.rotating.height = cent->actorFade[0];
        ent.rotating.angle1 = cent->actorFade[1];
        ent.rotating.angle2 = cent->actorFade[2];
      }
      break;
    default:
      break;
  }
  const bool ragdoll = ent.ragdoll && ent.ragdollHandle;
  // Only a model without a tree is placed: one with a tree has every root
  // it asks for posed by its animation first (the pose step writes every
  // bone of the request), so under the controllers' order it would never
  // be placed, and its skeleton stays in model space.
  if (ent.type != 0 && !ragdoll) {
    const DObj* obj = Com_GetClientDObj(entityNum, 0);
    const ClientGameState* cgs = CG_GetClientGameState(0);
    if (obj && !obj->tree && cgs) {
      ent.placeRoots = 1;
      std::memcpy(ent.viewOrigin, cgs->refdef.origin, sizeof(ent.viewOrigin));
    }
  }
  return ent.type != 0 || ragdoll;
}

void CG_DoEntityControllers(DObj* obj, const uint32_t* mask) {
  if (!obj || !mask) return;
  CgControlledEntity ent;
  if (CG_GetControlledEntity(int32_t(DObjGetEntNum(obj)) - 1, &ent))
    CG_DoControllers(&ent, obj, mask, CG_ControlledViewOrigin(&ent));
}

namespace {

// One frame's copies: the frame's stamp (0 while the half is being
// cleared), then per entity its copy's slot + 1 (0: none).
struct SceneControlCopy {
  const DObj* obj;
  CgControlledEntity ent;
  float referenceAngles[3];  // what ent.turret.referenceAngles names, copied
};
struct SceneControlFrame {
  std::atomic<uint32_t> stamp{0};
  int32_t count = 0;
  uint16_t slotOf[MAX_GENTITIES] = {};
  SceneControlCopy copies[CG_SCENE_CONTROL_COPIES] = {};
};
SceneControlFrame g_sceneControls[2];
int32_t g_sceneControlFrame = 0;  // main thread

// The half of this frame's copies, cleared when the stamp moved on.
SceneControlFrame& keepFrame(uint32_t stamp) {
  if (g_sceneControls[g_sceneControlFrame].stamp.load(std::memory_order_relaxed) == stamp)
    return g_sceneControls[g_sceneControlFrame];
  g_sceneControlFrame ^= 1;
  SceneControlFrame& f = g_sceneControls[g_sceneControlFrame];
  f.stamp.store(0, std::memory_order_release);
  f.count = 0;
  std::memset(f.slotOf, 0, sizeof(f.slotOf));
  f.stamp.store(stamp, std::memory_order_release);
  return f;
}

void poseWhole(DObj* obj) {
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
  const int32_t bones = std::min<int32_t>(DObjGetNumBones(obj), DOBJ_BONE_MASK_WORDS * 32);
  for (int32_t bone = 0; bone < bones; ++bone) all[bone >> 5] |= 0x80000000u >> (bone & 31);
  CG_DObjCalcSkel(nullptr, obj, all);
}

}  // namespace

void CG_ClearSceneControls() {
  for (SceneControlFrame& f : g_sceneControls) {
    f.stamp.store(0, std::memory_order_release);
    f.count = 0;
    std::memset(f.slotOf, 0, sizeof(f.slotOf));
  }
  g_sceneControlFrame = 0;
}

bool CG_KeepSceneControls(int32_t localClientNum, int32_t entityNum) {
  uint32_t stamp = 0;
  CgControlledEntity ent;
  if (!CG_GetSkelTimeStamp(&stamp) || !CG_GetControlledEntity(entityNum, &ent)) return false;
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  if (!obj) return false;
  SceneControlFrame& f = keepFrame(stamp);
  int32_t slot = int32_t(f.slotOf[entityNum]) - 1;
  if (slot < 0) {
    if (f.count >= CG_SCENE_CONTROL_COPIES) return false;
    slot = f.count++;
  }
  SceneControlCopy& copy = f.copies[slot];
  copy.obj = obj;
  copy.ent = ent;
  // The followed reference lives in another entity: its angles go with the
  // copy.
  if (ent.turret.referenceAngles) {
    std::memcpy(copy.referenceAngles, ent.turret.referenceAngles, sizeof(copy.referenceAngles));
    copy.ent.turret.referenceAngles = copy.referenceAngles;
  }
  f.slotOf[entityNum] = uint16_t(slot + 1);
  return true;
}

bool CG_GetSceneControls(const DObj* obj, uint32_t skelTimeStamp, CgControlledEntity* out) {
  if (!obj || !out || skelTimeStamp == 0) return false;
  const int32_t entityNum = int32_t(DObjGetEntNum(obj)) - 1;
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return false;
  for (const SceneControlFrame& f : g_sceneControls) {
    if (f.stamp.load(std::memory_order_acquire) != skelTimeStamp) continue;
    const int32_t slot = int32_t(f.slotOf[entityNum]) - 1;
    if (slot < 0 || f.copies[slot].obj != obj) return false;
    *out = f.copies[slot].ent;
    return true;
  }
  return false;
}

DObjAnimMat* CG_ScenePose(DObj* obj, uint32_t* mask) {
  CgControlledEntity ent;
  if (!obj || !mask || obj->tree || !CG_GetSceneControls(obj, obj->skel.timeStamp, &ent)) return nullptr;
  // Placed against the view origin the copy was kept with.
  return baseSkelLocked(&ent, obj, mask, CG_ControlledViewOrigin(&ent));
}

void CG_PoseControlledModel(int32_t localClientNum, int32_t entityNum) {
  CgControlledEntity ent;
  if (!CG_GetControlledEntity(entityNum, &ent) || ent.type == 0) return;
  DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  if (!obj) return;
  // Without a tree the renderer poses the model from the copy; a ragdoll's
  // bodies are read here, where physics hands them over.
  const bool ragdoll = ent.ragdoll && ent.ragdollHandle;
  if (!obj->tree && !ragdoll && CG_KeepSceneControls(localClientNum, entityNum)) return;
  poseWhole(obj);
}
