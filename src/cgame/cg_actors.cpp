// Actor entities on the client, the head-look controller and overhead icons.
#include "cgame/cg_actors.h"
#include "renderer/front/r_reactive_motion.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_ik.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_posing.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tags.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_public.h"
#include "game/ai/corpse.h"
#include "game/g_client_services.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

// Updates and submits one actor per CG_Actor call, and keeps a shared pool of head-look records
// that outlive the call. The entity's origin changes in stages (height smoothing, then a ragdoll's
// origin) and the head look, scene and reactive-motion steps read the result, so their order
// matters. CG_ActorUpdateHeadLook claims a record, reads the bones under the model's lock, sets
// world target angles and lets CG_ActorHeadLookApply spread the turn over the bones and eyes. When
// the look ends, the same path turns the bones back to rest and then frees the record.
const CgHeadLookLimits cg_headLookLimits[CG_HEAD_LOOK_BONES] = {
    {{15.0f, 15.0f, 10.0f}, {0.3f, 0.2f, 0.1f}},
    {{20.0f, 20.0f, 10.0f}, {0.42f, 0.6f, 0.1f}},
    {{15.0f, 25.0f, 30.0f}, {0.4f, 0.7f, 0.1f}},
    {{10.0f, 35.0f, 30.0f}, {0.7f, 0.9f, 0.1f}},
};

namespace {

constexpr uint8_t ACTOR_TYPE = 13;
constexpr uint8_t ACTOR_CORPSE_TYPE = 15;
constexpr uint16_t NO_ENTITY = 3999;
constexpr uint8_t BONE_UNKNOWN = 254;
// The order must match the rows of cg_headLookLimits and run from the spine up to the head,
// because a bone's turn is worked out relative to the entry before it.
constexpr const char* BONE_NAMES[CG_HEAD_LOOK_BONES] = {"j_spinelower", "j_spineupper", "j_neck", "j_head"};

// Turn speeds (radians per second, times the update's seconds): minimum,
// maximum, deceleration and acceleration steps.
struct TurnSpeeds {
  float min, max, decel, accel;
};
constexpr TurnSpeeds LOOKING_SPEEDS = {0.10471976f, 2.6179938f, 0.010471975f, 0.031415924f};
constexpr TurnSpeeds RELEASING_SPEEDS = {0.31415927f, 7.8539815f, 0.17453292f, 0.17453292f};
constexpr float EYE_PITCH_LIMIT = 8.0f;
constexpr float EYE_YAW_LIMIT = 20.0f;
constexpr float SETTLED_DEGREES = 0.5f;
constexpr float FRESH_EYE_HEIGHT = 72.0f;
constexpr float DEFAULT_LIGHTING_RAISE = 32.0f;

// One pool and one highlight setting serve all local clients; an entity refers to its record by
// index through actorSlot.
struct Actors {
  CgHeadLook slots[CG_HEAD_LOOK_SLOTS];
  bool highlight;
  int32_t highlightColor;
};
Actors actors;

// Valid only for a pointer into the array that CG_GetEntity(0) starts, since the number is the
// distance from it.
int32_t entityNumOf(const ClientEntity* cent) { return int32_t(cent - CG_GetEntity(0)); }

// The client game's time (ms of server time).
int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}

// The field is a u16 inside a byte array, so it is copied out rather than read through a cast
// pointer, which could break alignment and aliasing rules.
uint16_t lookAtOf(const EntityState& s) {
  uint16_t v;
  std::memcpy(&v, s.typeData + CG_ACTOR_LOOK_AT_OFFSET, sizeof(v));
  return v;
}
void setLookAt(EntityState& s, uint16_t v) { std::memcpy(s.typeData + CG_ACTOR_LOOK_AT_OFFSET, &v, sizeof(v)); }

// Returns 0 while the string table is not up; callers treat 0 as "no such bone" and skip the
// lookup.
ScrString boneName(const char* text) { return ScrString_IsInitialized() ? ScrString_Find(text) : 0; }

bool findBone(DObj* obj, const char* name, uint8_t* cache) {
  const ScrString s = boneName(name);
  return s && DObjGetBoneIndex(obj, s, cache);
}

void normalizeQuat(float* q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A zero-length quaternion has no direction to keep, so it becomes the identity instead of a
  // division by zero.
  if (len > 0.0f)
    for (int32_t i = 0; i < 4; ++i) q[i] /= len;
  else
    q[0] = q[1] = q[2] = 0.0f, q[3] = 1.0f;
}

void quatToAngles(const float* q, float* angles) {
  float axis[3][3];
  QuatToAxis(q, axis);
  AxisToSignedAngles(axis, angles);
}

// The world position of a bone of the entity's model.
bool boneWorldPos(const ClientEntity* cent, DObj* obj, uint8_t bone, float* out) {
  CgModelPose pose;
  std::memcpy(pose.origin, cent->lerpOrigin, sizeof(pose.origin));
  AnglesToAxis(cent->lerpAngles, pose.axis);
  return CG_DObjGetBoneWorldPos(&pose, obj, bone, out);
}

// Looks up the model of local client 0. On false the caller must supply its own position, as both
// callers do by falling back to the entity's origin.
bool tagWorldPos(int32_t entityNum, const char* tag, float* out) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  DObj* obj = cent ? Com_GetClientDObj(entityNum, 0) : nullptr;
  if (!obj) return false;
  uint8_t bone = BONE_UNKNOWN;
  // The query takes the model's lock itself.
  return findBone(obj, tag, &bone) && boneWorldPos(cent, obj, bone, out);
}

// The bone's rest rotation and position relative to its parent, from the
// model as it stands.
// (Both rotations are unit quaternions.)
void boneRest(const DObjAnimMat& b, const DObjAnimMat& p, float* rotation, float* position) {
  float inv[4];
  QuatInverse(p.quat, inv);
  QuatMultiply(b.quat, inv, rotation);
  // The offset is turned by the parent's inverse rotation so that it is expressed in the parent's
  // own frame, not the model's.
  float d[3];
  Vec3Sub(b.trans, p.trans, d);
  QuatTransform(inv, d, position);
}

// The distinct bones an update reads and their matrices.
struct BoneSet {
  // Room for the four bones, their parents, the root and the eye tag: 2 * 4 + 2 = 10, so an update
  // that shares no bones still fits.
  static constexpr int32_t MAX = 2 * CG_HEAD_LOOK_BONES + 2;
  uint8_t bone[MAX];
  DObjAnimMat mat[MAX];
  int32_t count = 0;
  void add(uint8_t b) {
    for (int32_t i = 0; i < count; ++i)
      if (bone[i] == b) return;
    if (count < MAX) bone[count++] = b;
  }
  const DObjAnimMat* get(uint8_t b) const {
    for (int32_t i = 0; i < count; ++i)
      if (bone[i] == b) return &mat[i];
    // A bone that was never added yields the first matrix, so callers must add a bone before they
    // ask for it.
    return &mat[0];
  }
};

// The bone names' canonical strings, looked up once a frame (and again
// after the slots were cleared at a map start, when the strings may have
// been made anew).
struct HeadLookNames {
  int32_t time = -1;
  bool valid = false;
  ScrString bones[CG_HEAD_LOOK_BONES];
  ScrString eyes[2];
  ScrString root;
  ScrString tagEye;
};
HeadLookNames headNames;

// The cache is keyed on the client's time, so actors updated in the same frame share one set of
// string lookups. A name that is not found is stored as 0 and tried again when the time changes.
const HeadLookNames& headLookNames(int32_t lc) {
  const int32_t now = clientTime(lc);
  if (headNames.valid && headNames.time == now) return headNames;
  for (int32_t i = 0; i < CG_HEAD_LOOK_BONES; ++i) headNames.bones[i] = boneName(BONE_NAMES[i]);
  headNames.eyes[0] = boneName("j_eyeball_le");
  headNames.eyes[1] = boneName("j_eyeball_ri");
  headNames.root = boneName("j_mainroot");
  headNames.tagEye = boneName("tag_eye");
  headNames.time = now;
  headNames.valid = true;
  return headNames;
}

// Works from a matrix that is already computed, so the eye position needs no further bone query
// while the caller holds the model's lock. The translation is in model space and is turned by the
// entity's angles.
void matWorldPos(const ClientEntity* cent, const DObjAnimMat& mat, float* out) {
  float axis[3][3];
  AnglesToAxis(cent->lerpAngles, axis);
  for (int32_t i = 0; i < 3; ++i)
    out[i] = cent->lerpOrigin[i] + mat.trans[0] * axis[0][i] + mat.trans[1] * axis[1][i] + mat.trans[2] * axis[2][i];
}

// AngleDelta for the small differences of the turn (a loop of at most a
// step or two), the library's wrap for anything larger.
float wrapDelta(float a, float b) {
  float d = a - b;
  // The negated comparison also sends NaN to the library, and infinities go there too, where the
  // loops below would never end. Results of the loops lie in [-180, 180): 190 gives -170 and 180
  // gives -180.
  if (!(std::fabs(d) < 1080.0f)) return AngleDelta(a, b);
  while (d >= 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return d;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The stopping distance of a speed stepped down to the minimum.
float stoppingDistance(float speed, float min, float decel) {
  if (!(speed > min) || !(decel > 0.0f)) return speed > 0.0f ? speed : 0.0f;
  const float n = std::ceil((speed - min) / decel);
  return n * speed - decel * n * (n - 1.0f) * 0.5f;
}

void turnBone(CgHeadLookBone& b, const float* targetQuat, const TurnSpeeds& s, float seconds) {
  float dot = 0.0f;
  for (int32_t i = 0; i < 4; ++i) dot += b.quat[i] * targetQuat[i];
  // The absolute value is taken because q and -q are the same rotation, which gives the shorter
  // angle. The clamp keeps a dot product rounded just above 1 from making acos return NaN.
  const float remaining = 2.0f * std::acos(clampf(std::fabs(dot), 0.0f, 1.0f));
  const float min = s.min * seconds;
  const float max = s.max * seconds;
  const float decel = s.decel * seconds;
  const float accel = s.accel * seconds;
  // Brakes once the distance needed to slow down exceeds the angle left, and speeds up otherwise.
  // Braking never goes below min, so the bone cannot stall short of its target.
  if (stoppingDistance(b.speed, min, decel) > remaining)
    b.speed = std::fmax(b.speed - decel, min);
  else
    b.speed = std::fmin(b.speed + accel, max);
  // Copying the target here avoids an overshoot, and it also catches a remaining angle of 0, which
  // would otherwise be a divisor in the slerp below.
  if (b.speed >= remaining) {
    std::memcpy(b.quat, targetQuat, sizeof(b.quat));
  } else {
    float out[4];
    QuatSlerp(b.quat, targetQuat, b.speed / remaining, out);
    normalizeQuat(out);
    std::memcpy(b.quat, out, sizeof(b.quat));
  }
}

void freeSlot(ClientEntity* cent, CgHeadLook& look) {
  // The empty record has state 0, which is CG_HEAD_LOOK_FREE, so clearing it is what returns the
  // slot to the pool.
  look = CgHeadLook{};
  if (cent) cent->actorSlot = CG_HEAD_LOOK_NO_SLOT;
}

// The point the actor looks at, in the world.
void lookTarget(int32_t lc, int32_t target, float* out) {
  const ClientEntity* t = CG_GetEntity(target);
  // The origin is the fallback: it stays in place for other entity types and when the bone lookup
  // further down fails. The caller has already checked that the target entity exists.
  Vec3Copy(t->lerpOrigin, out);
  const uint8_t type = t->nextState.eType;
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (cgs && target == cgs->clientNum) {
    // The local player's own entity comes with the predicted state.
    Vec3Copy(cgs->predictedPlayerState.origin, out);
    out[2] += cgs->predictedPlayerState.viewHeightCurrent;
  } else if (type == ACTOR_TYPE || type == ACTOR_CORPSE_TYPE) {
    // An actor that is neither looking at something nor still holding a record is looked at by its
    // eye tag; otherwise the neck is used.
    const bool idle = lookAtOf(t->nextState) == NO_ENTITY && t->actorSlot == CG_HEAD_LOOK_NO_SLOT;
    float p[3];
    if (tagWorldPos(target, idle ? "tag_eye" : "j_neck", p)) Vec3Copy(p, out);
  }
}

void updateTargetAngles(int32_t lc, const ClientEntity* cent, CgHeadLook& look, uint16_t target) {
  float eye[3];
  // No eye position has been stored on a record's first update, so one is estimated above the
  // origin. Later updates use the eye position stored by an earlier one.
  if (look.fresh) {
    Vec3Copy(cent->lerpOrigin, eye);
    eye[2] += FRESH_EYE_HEIGHT;
  } else {
    Vec3Copy(look.lastEye, eye);
  }
  float point[3];
  lookTarget(lc, target, point);
  float dir[3];
  Vec3Sub(point, eye, dir);
  Vec3Normalize(dir);
  float f[3];
  float right[3];
  YawVectors2D(cent->lerpAngles[1], f, right);
  const float h[3] = {dir[0], dir[1], 0.0f};
  const float hLen = Vec3Length(h);
  // The two thresholds keep a target near the edge from flickering in and out. It counts as behind
  // beyond 120 degrees from the facing (cosine -0.5), and once given up it must return to within
  // about 100 degrees (cosine -0.17).
  const float limit = look.behind ? -0.17f : -0.5f;
  // Both sides scale with the horizontal length, so no division is needed. A target straight above
  // or below compares 0 < 0 and counts as in front.
  if (f[0] * h[0] + f[1] * h[1] < limit * hLen) {
    if (look.keep > 0) {
      // The stored target angles stay as they were while this counts down from 30. A new record
      // starts with 0, so a target that is behind from the start gets no such delay.
      --look.keep;
    } else {
      // Aiming at the actor's own angles brings the look back to the front. As keep is now 0, this
      // is repeated on later updates and follows the actor as it turns, until the target comes
      // back into view.
      Vec3Copy(cent->lerpAngles, look.targetAngles);
      look.behind = 1;
    }
  } else {
    look.keep = CG_HEAD_LOOK_KEEP_UPDATES;
    look.behind = 0;
    VecToAnglesSigned(dir, look.targetAngles);
    look.targetAngles[2] = 0.0f;
  }
}

}  // namespace

void CG_ActorHeadLookApply(CgHeadLook* look, const float* actorAngles, float elapsedMs) {
  float facing[3];
  // The animation's turn of the root is added to the entity's angles, so the bones are asked only
  // for the part of the turn that the body has not already made.
  for (int32_t a = 0; a < 3; ++a) facing[a] = actorAngles[a] + look->rootAngles[a];
  actorAngles = facing;
  const bool releasing = look->state == CG_HEAD_LOOK_RELEASING;
  const TurnSpeeds& speeds = releasing ? RELEASING_SPEEDS : LOOKING_SPEEDS;
  const float seconds = elapsedMs * 0.001f;
  // The target relative to the actor's facing; a release turns back to rest.
  float target[3] = {0.0f, 0.0f, 0.0f};
  if (!releasing)
    for (int32_t a = 0; a < 2; ++a) target[a] = wrapDelta(look->targetAngles[a], actorAngles[a]);
  const bool yawSign = target[1] >= 0.0f;
  float desired[3] = {0.0f, 0.0f, 0.0f};
  // With target yaw 40 and the bones at 0, the lower spine goes to 40 * 0.2 = 8. The upper spine
  // goes to 40 * 0.6 = 24, the neck to 28 and the head to 36. Each lies within its limit of the
  // bone before it, so the local yaws are 8, 16, 4 and 8, and the eyes take the last 4.
  for (int32_t i = 0; i < CG_HEAD_LOOK_BONES; ++i) {
    CgHeadLookBone& b = look->bones[i];
    const CgHeadLookLimits& lim = cg_headLookLimits[i];
    float out[3];
    for (int32_t a = 0; a < 3; ++a) {
      const float cur = b.angles[a];
      if (releasing) {
        out[a] = 0.0f;
        continue;
      }
      float d = wrapDelta(target[a], cur) * lim.share[a];
      // Wrapping can pick the way round behind the back. A yaw step against the target's side is
      // sent the other way round when it exceeds 135 degrees; if it still points the wrong way,
      // the bone keeps its yaw for this update.
      if (a == 1 && d != 0.0f && (d >= 0.0f) != yawSign) {
        if (d > 135.0f) d -= 360.0f;
        else if (d < -135.0f) d += 360.0f;
        if ((d >= 0.0f) != yawSign) {
          out[a] = cur;
          continue;
        }
      }
      // Inside the range the step stays within it; outside, only a step
      // back toward it is taken, and it stops at the range's edge (a step
      // across would leave the bone beyond the far limit).
      const float off = wrapDelta(cur, desired[a]);
      const float l = lim.limit[a];
      const bool inside = std::fabs(off) <= l;
      // With limit 15 and the bone at 30, a step of -20 gives 10 and a step of -5 stops at 15,
      // while a step of +5 leaves it at 30.
      const bool back = d != 0.0f && (off > 0.0f) != (d > 0.0f);
      out[a] = inside || back ? desired[a] + clampf(off + d, -l, l) : cur;
    }
    float local[3];
    // Output angles are relative to the actor's facing, but a bone turns on top of its parent, so
    // the previous bone's share is taken off.
    for (int32_t a = 0; a < 3; ++a) local[a] = wrapDelta(out[a], i ? look->bones[i - 1].angles[a] : 0.0f);
    // (the previous bone's stored angles are already this update's output)
    float q[4];
    AnglesToQuatScalar(q, local);
    turnBone(b, q, speeds, seconds);
    // The angles take the full output at once, while the quaternion lags behind at the turn speed;
    // next update's step starts from these angles, not from the visible turn.
    std::memcpy(b.angles, out, sizeof(out));
    std::memcpy(desired, out, sizeof(out));
  }
  const float* head = look->bones[CG_HEAD_LOOK_BONES - 1].angles;
  // The eyes cover what the head leaves of the target, within their own limits. With target yaw 40
  // and the head at 15 the rest is 25, which is cut to 20.
  look->eyeAngles[0] = clampf(wrapDelta(target[0], head[0]), -EYE_PITCH_LIMIT, EYE_PITCH_LIMIT);
  look->eyeAngles[1] = clampf(wrapDelta(target[1], head[1]), -EYE_YAW_LIMIT, EYE_YAW_LIMIT);
}

void CG_ActorUpdateHeadLook(int32_t lc, ClientEntity* cent) {
  EntityState& s = cent->nextState;
  const uint16_t target = lookAtOf(s);
  if (target != NO_ENTITY) {
    const ClientEntity* t = CG_GetEntity(target);
    const uint8_t type = t ? t->nextState.eType : 0;
    // A missing entity, or an actor or corpse without a model, ends the look by overwriting the
    // entity's own state. Other entity types may lack a model, since lookTarget uses only their
    // origin.
    if (!t || ((type == ACTOR_TYPE || type == ACTOR_CORPSE_TYPE) && !Com_GetClientDObj(target, lc)))
      setLookAt(s, NO_ENTITY);
  }
  const bool looking = lookAtOf(s) != NO_ENTITY;
  if (cent->actorSlot < CG_HEAD_LOOK_SLOTS) {
    // A look that resumes during a release keeps its record, so the bones carry on from their
    // current turn instead of starting again from rest.
    actors.slots[cent->actorSlot].state = looking ? CG_HEAD_LOOK_LOOKING : CG_HEAD_LOOK_RELEASING;
  } else if (looking) {
    for (int32_t i = 0; i < CG_HEAD_LOOK_SLOTS; ++i) {
      CgHeadLook& look = actors.slots[i];
      // If no record is free the actor stays without a slot and tries again on its next update.
      if (look.state != CG_HEAD_LOOK_FREE) continue;
      look = CgHeadLook{};
      look.state = CG_HEAD_LOOK_LOOKING;
      look.fresh = 1;
      look.entityNum = entityNumOf(cent);
      for (CgHeadLookBone& b : look.bones) b.bone = BONE_UNKNOWN;
      cent->actorSlot = uint8_t(i);
      break;
    }
  }
  if (cent->actorSlot >= CG_HEAD_LOOK_SLOTS) return;
  CgHeadLook& look = actors.slots[cent->actorSlot];
  DObj* obj = Com_GetClientDObj(entityNumOf(cent), lc);
  // Returning here or on a missing bone leaves fresh set, so the setup below still happens on the
  // first update that finds the model and the four bones.
  if (!obj) return;
  const HeadLookNames& names = headLookNames(lc);
  // The lock is held from here on, so each return below must release it first.
  DObjLock(obj);
  bool bones = true;
  for (int32_t i = 0; i < CG_HEAD_LOOK_BONES && bones; ++i)
    bones = names.bones[i] && DObjGetBoneIndex(obj, names.bones[i], &look.bones[i].bone);
  if (!bones) {
    DObjUnlock(obj);
    return;
  }
  for (int32_t e = 0; e < 2; ++e)
    if (names.eyes[e]) DObjGetBoneIndex(obj, names.eyes[e], &cent->eyeBones[e]);
  uint8_t root = BONE_UNKNOWN;
  const bool hasRoot = names.root && DObjGetBoneIndex(obj, names.root, &root);
  uint8_t eyeTag = BONE_UNKNOWN;
  const bool hasEyeTag = names.tagEye && DObjGetBoneIndex(obj, names.tagEye, &eyeTag);
  const int32_t now = clientTime(lc);
  float factor = 1.0f;
  if (look.state == CG_HEAD_LOOK_LOOKING) {
    if (look.fresh) {
      look.bones[0].parent = hasRoot ? root : 0;
      for (int32_t i = 1; i < CG_HEAD_LOOK_BONES; ++i) look.bones[i].parent = DObjGetParentBone(obj, look.bones[i].bone);
      // Backdating makes the first elapsed time 17 ms; the cleared record's time of 0 would count
      // the whole game time as one step.
      look.lastUpdateTime = now - CG_HEAD_LOOK_FIRST_ELAPSED_MS;
      for (CgHeadLookBone& b : look.bones) {
        b.quat[0] = b.quat[1] = b.quat[2] = 0.0f;
        b.quat[3] = 1.0f;
        b.speed = 0.0f;
      }
    }
  } else {
    // The look ended before the first full update, so no bone was turned and the record can go at
    // once.
    if (look.fresh) {
      DObjUnlock(obj);
      freeSlot(cent, look);
      return;
    }
    // During a release the stored bone positions move a tenth of the way to the current ones per
    // update; while looking, the factor 1 follows them directly.
    factor = 0.1f;
  }
  // Every matrix this update reads, in one skeleton pass.
  BoneSet set;
  if (hasRoot) set.add(root);
  if (hasEyeTag) set.add(eyeTag);
  for (const CgHeadLookBone& b : look.bones) {
    set.add(b.bone);
    set.add(b.parent);
  }
  const bool posed = DObjCalcBoneMatrices(obj, set.bone, set.count, set.mat);
  for (int32_t i = 0; posed && i < set.count; ++i) normalizeQuat(set.mat[i].quat);
  // The root's turn away from its rest pose (the animation's turn of the
  // whole body) is already part of where the spine faces.
  std::memset(look.rootAngles, 0, sizeof(look.rootAngles));
  if (posed && hasRoot) {
    const DObjAnimMat& rootPose = *set.get(root);
    DObjAnimMat rest{};
    DObjGetBaseBoneMatrix(obj, root, &rest);
    // boneRest and the inverse below need unit rotations, so the rest pose is normalized like the
    // posed matrices above.
    normalizeQuat(rest.quat);
    float inv[4];
    QuatInverse(rest.quat, inv);
    float rel[4];
    QuatMultiply(rootPose.quat, inv, rel);
    quatToAngles(rel, look.rootAngles);
  }
  for (CgHeadLookBone& b : look.bones) {
    float position[3];
    if (!posed) break;
    boneRest(*set.get(b.bone), *set.get(b.parent), b.restQuat, position);
    if (look.fresh) Vec3Copy(position, b.position);
    for (int32_t a = 0; a < 3; ++a) b.position[a] += (position[a] - b.position[a]) * factor;
  }
  if (look.state == CG_HEAD_LOOK_LOOKING) updateTargetAngles(lc, cent, look, lookAtOf(s));
  const int32_t elapsed = now - look.lastUpdateTime;
  look.lastUpdateTime = now;
  look.lastElapsed = elapsed;
  CG_ActorHeadLookApply(&look, cent->lerpAngles, float(elapsed));
  look.fresh = 0;
  if (look.state == CG_HEAD_LOOK_RELEASING) {
    float angles[3];
    // The head is the last of the chain and stands for all four bones here. What is left of the
    // turn, under half a degree per axis, is dropped with the record.
    quatToAngles(look.bones[CG_HEAD_LOOK_BONES - 1].quat, angles);
    if (std::fabs(angles[0]) < SETTLED_DEGREES && std::fabs(angles[1]) < SETTLED_DEGREES &&
        std::fabs(angles[2]) < SETTLED_DEGREES) {
      DObjUnlock(obj);
      freeSlot(cent, look);
      return;
    }
  }
  // Stored for the next update: this one's target angles were already computed from the earlier
  // eye position.
  if (posed && hasEyeTag) matWorldPos(cent, *set.get(eyeTag), look.lastEye);
  DObjUnlock(obj);
}

// Clears the records for all local clients, whatever number is passed, and does not touch the
// entities' actorSlot fields.
void CG_ClearActorHeadLooks(int32_t) {
  std::memset(actors.slots, 0, sizeof(actors.slots));
  headNames.valid = false;
}

void CG_FreeHeadLookSlot(int32_t entityNum, uint8_t slot) {
  // The check also covers CG_HEAD_LOOK_NO_SLOT (255), so an entity without a record can be passed.
  if (slot >= CG_HEAD_LOOK_SLOTS) return;
  freeSlot(CG_GetEntity(entityNum), actors.slots[slot]);
}

const CgHeadLook* CG_GetHeadLook(int32_t slot) {
  return slot >= 0 && slot < CG_HEAD_LOOK_SLOTS ? &actors.slots[slot] : nullptr;
}

void CG_SetActorHighlight(bool on, int32_t colorIndex) {
  actors.highlight = on;
  actors.highlightColor = colorIndex;
}

void CG_ActorUpdateFade(int32_t entityNum) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return;
  // The game's plant record of the actor or corpse: its timer, then the
  // body's height (the record's scale), pitch and roll.
  PlantRecord plant;
  // The body counts as planted if the timer runs, the hold flag is set or the record is active;
  // otherwise mode 0 turns the effect off.
  if (!G_GetActorFade(entityNum, &plant) ||
      (!BG_FadeTimerIsOn(&plant.fade, clientTime(0)) && !plant.fade.holdFlags[0] && !plant.fade.active)) {
    cent->actorFadeMode = 0;
    return;
  }
  const float fraction = BG_FadeTimerFraction(&plant.fade, clientTime(0));
  if (plant.fade.holdFlags[0]) {
    cent->actorFadeMode = 2;
    const ClientGameState* cgs = CG_GetClientGameState(0);
    const float values[3] = {plant.height, plant.pitch, plant.roll};
    CG_HudFadeColorStep(values, cgs ? cgs->frameInterpolation : 0.0f, fraction, cent->actorFade);
  } else {
    cent->actorFadeMode = 1;
    // Only the height follows the timer in this mode: a fraction of 0.5 and a height of 40 give
    // 20. The middle value keeps what it held.
    cent->actorFade[0] = fraction * plant.height;
    cent->actorFade[2] = 0.0f;
  }
}

void CG_Actor(int32_t lc, ClientEntity* cent, bool addToScene) {
  const int32_t num = entityNumOf(cent);
  DObj* obj = Com_GetClientDObj(num, lc);
  if (!obj) return;
  const EntityState& s = cent->nextState;
  CG_ActorUpdateFade(num);
  // Ground sampling uses the origin before smoothing and before any ragdoll moves it.
  if (obj->ikInfo) {
    DObjIkPlacement placement{};
    Vec3Copy(cent->lerpOrigin, placement.origin);
    placement.yaw = cent->lerpAngles[1];
    Vec3Copy(cent->lerpOrigin, placement.referenceOrigin);
    DObjIkSampleGroundAll(obj, placement);
  }
  if (s.typeData[CG_ACTOR_SMOOTH_BYTE]) {
    // Steps between 1 and 11 units are eased: from 100 to 105 the height becomes 0.8 * 100 + 0.2 *
    // 105 = 101. Smaller or larger changes are taken at once, so a long drop or teleport does not
    // lag.
    const float diff = std::fabs(cent->lerpOrigin[2] - cent->smoothedHeight);
    if (diff > 1.0f && diff < 11.0f) cent->lerpOrigin[2] = 0.8f * cent->smoothedHeight + 0.2f * cent->lerpOrigin[2];
    cent->smoothedHeight = cent->lerpOrigin[2];
  }
  float lighting[3];
  Vec3Copy(cent->lerpOrigin, lighting);
  const bool space = bg_dvars.player_spaceEnabled && bg_dvars.player_spaceEnabled->current.enabled;
  lighting[2] += space && bg_dvars.actor_spaceLightingOffset ? bg_dvars.actor_spaceLightingOffset->current.value
                                                             : DEFAULT_LIGHTING_RAISE;
  // A running ragdoll carries the entity (the lighting keeps the origin
  // from before).
  const CgEntityPhysicsHooks& physics = CG_GetEntityPhysicsHooks();
  if (cent->ragdollHandle && physics.ragdollState && physics.ragdollOrigin &&
      physics.ragdollState(cent->ragdollHandle) >= CG_RAGDOLL_STATE_RUNNING) {
    float origin[3];
    if (physics.ragdollOrigin(cent->ragdollHandle, origin)) Vec3Copy(origin, cent->lerpOrigin);
  }
  // Must follow the ragdoll step, since the eye position and the direction to the target are
  // measured from the final origin.
  CG_ActorUpdateHeadLook(lc, cent);
  uint32_t flags = CG_GetRenderFlagsForEntity(num, obj, s.eFlags, s.renderOptions) | 0x2100u;
  if (s.eType == ACTOR_CORPSE_TYPE) flags &= ~0x400u;
  // This can take back the 0x100 bit that was set two lines above, so it has to come after it.
  if (flags & 0x1u) flags &= ~0x100u;
  if (actors.highlight && s.eType == ACTOR_TYPE) {
    int32_t sentient = -1;
    int32_t team = 0;
    // The colour lands in bits 1 to 3: index 0 gives 2, index 1 gives 4, index 6 gives 14, and
    // index 7 wraps to 0.
    if (CG_GetActorTeam(num, &sentient, &team) && (team == 1 || team == 3))
      flags |= 0x4000u | uint32_t((actors.highlightColor * 2 + 2) & 14);
  }
  if (addToScene) {
    // A planted body's turn is posed, or its values kept for the
    // renderer's pose, here where they live.
    CG_PoseControlledModel(lc, num);
    CG_AddModelToScene(lc, num, flags, lighting);
  }
  if (s.eFlags & EF_LASER) CG_RegisterEntityLaser(lc, num);
  if (s.eType == ACTOR_TYPE) CG_HudUpdateActorMarker(lc, num);
  if (addToScene) {
    const ClientGameState* cgs = CG_GetClientGameState(lc);
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    // Without both snapshots the actor is still added below, with zero velocity.
    if (cgs && cgs->snap && cgs->prevSnap) {
      const int32_t nextTime = int32_t(cgs->snap->serverTime);
      const int32_t curTime = int32_t(cgs->prevSnap->serverTime);
      // Two snapshots of one time give no motion (not a division by zero).
      if (nextTime != curTime) {
        float a[3];
        float b[3];
        BG_EvaluateTrajectory(&s.pos, nextTime, b);
        BG_EvaluateTrajectory(&cent->currentState.pos, curTime, a);
        const float seconds = float(nextTime - curTime) * 0.001f;
        // Movement of 10 units between snapshots 50 ms apart gives 10 / 0.05 = 200 units per
        // second.
        for (int32_t i = 0; i < 3; ++i) velocity[i] = (b[i] - a[i]) / seconds;
      }
    }
    R_AddReactiveActor(cent->lerpOrigin, velocity, static_cast<uint32_t>(num));
  }
}

void CG_DrawActorOverheadIcons(int32_t) {
  const uint16_t* list = CG_GetActorList();
  if (!list) return;
  for (int32_t i = 0; i < 128; ++i) {
    const uint16_t n = list[i];
    if (n == CG_ACTOR_SLOT_EMPTY) continue;
    const ClientEntity* cent = CG_GetEntity(n);
    if (!cent) continue;
    const uint8_t icon = cent->nextState.typeData[CG_ACTOR_ICON_BYTE];
    if (!icon || cent->nextState.typeData[CG_ACTOR_ICON_MODE_BYTE] != CG_ACTOR_ICON_SHOWN) continue;
    // The index is 8 bits; the configstrings end before 5359 + 255.
    const int32_t cs = CS_ACTOR_ICONS + icon;
    if (cs >= CG_MAX_CONFIGSTRINGS) continue;
    const char* name = CG_GetConfigString(cs);
    if (!name || !name[0]) continue;
    Material* material = R_RegisterMaterial(name, 0);
    if (!material) continue;
    FxSprite sprite{};
    sprite.material = material;
    // The head position gets a small raise; without a model or head bone the larger raise starts
    // from the entity's origin.
    if (tagWorldPos(n, "j_head", sprite.position)) {
      sprite.position[2] += 21.0f;
    } else {
      Vec3Copy(cent->lerpOrigin, sprite.position);
      sprite.position[2] += 82.0f;
    }
    // A missing dvar counts as 0, leaving a size of 10, which the constant-size mode below scales
    // to 0.043.
    sprite.size = (cg_dvars.cg_scriptIconSize ? cg_dvars.cg_scriptIconSize->current.value : 0.0f) + 10.0f;
    if (cg_dvars.cg_constantSizeHeadIcons && cg_dvars.cg_constantSizeHeadIcons->current.enabled) {
      sprite.size *= 0.0043f;
      sprite.mode = 3;
    }
    for (float& c : sprite.color) c = 1.0f;
    sprite.minScreenRadius =
        cg_dvars.cg_headIconMinScreenRadius ? cg_dvars.cg_headIconMinScreenRadius->current.value : 0.0f;
    FX_DrawSprite(&sprite);
  }
}
