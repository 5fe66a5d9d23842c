// Ragdoll bodies and joints: one physics object per definition bone in the
// ragdoll world, placed where the owner's base pose has the bone; a hinge
// or swivel between each jointed bone and its parent; the first velocities
// (continuing the animation, or a hit); the pass that pulls bodies out of
// the geometry they start in; and the base-lerp bones, which follow a
// simulated bone from their animated offset to their rest offset.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "core/math/math_vector.h"
#include "physics/phys_game_hooks.h"
#include "collision/cm_public.h"
#include "core/com_dvars.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/ragdoll/ragdoll_local.h"
#include "physics/ragdoll/ragdoll_skel.h"

namespace {

constexpr PhysWorldId WORLD = PHYS_ID_RAGDOLLS;
// A half turn about z, stored as x, y, z, w. Ragdoll_ReadBodies undoes it with the inverse.
constexpr float FLIP_QUAT[4] = {0.0f, 0.0f, 1.0f, 0.0f};
constexpr float HALF_PI = 1.5707964f;

const RagdollDef* defOf(const Ragdoll* r) { return &g_ragdoll.defs[r->def]; }


// A zero quaternion is left as it is, since there is no length to divide by.
void normalizeQuat(float* q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len > 0.0f)
    for (int i = 0; i < 4; ++i) q[i] /= len;
}

// This is the inverse only for a unit quaternion; for other lengths the result is off by a scale,
// which callers remove by normalizing before or after.
void conjugate(const float* q, float* out) {
  out[0] = -q[0];
  out[1] = -q[1];
  out[2] = -q[2];
  out[3] = q[3];
}

// a * b in the Hamilton sense: b's turn first, then a's.
void quatProduct(const float* a, const float* b, float* out) { QuatMultiply(b, a, out); }

// The flip is applied in the bone's own frame, before the bone's turn, so it reverses the body's x
// and y axes wherever the bone points.
void withFlip(const RagdollBoneDef& bone, const float* quat, float* out) {
  if (bone.flip)
    quatProduct(quat, FLIP_QUAT, out);
  else
    std::memcpy(out, quat, sizeof(float) * 4);
}

// A model-space point placed by the entity.
void placePoint(const float* origin, const Axis axis, const float* p, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = origin[i] + p[0] * axis[0][i] + p[1] * axis[1][i] + p[2] * axis[2][i];
}

// Accepts any index, so a parent of -1 or one past the count simply has no body.
bool boneHasBody(const Ragdoll* r, int32_t bone) { return bone >= 0 && bone < r->boneCount && r->bones[bone].obj; }

void setMaskBit(uint32_t* mask, int32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }

// ---- bodies --------------------------------------------------------------------------

bool createBody(Ragdoll* r, int32_t i) {
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  const RagdollBoneDef& bd = defOf(r)->bones[i];
  RagdollBone& rb = r->bones[i];
  DObj* obj = skel->getDObj(static_cast<int32_t>(r->ownerEntity), static_cast<int32_t>(r->ownerClient));
  if (!obj) return false;
  uint8_t bone1 = DOBJ_BONE_NOT_FOUND;
  if (!bd.nameString || !skel->getBoneIndex(obj, bd.nameString, &bone1) || bone1 >= DOBJ_BONE_NOT_FOUND)
    return false;
  uint8_t bone2 = 0;
  if (bd.secondNameString &&
      (!skel->getBoneIndex(obj, bd.secondNameString, &bone2) || bone2 >= DOBJ_BONE_NOT_FOUND))
    return false;

  float origin[3], angles[3];
  if (!skel->getEntityPlacement(static_cast<int32_t>(r->ownerClient), static_cast<int32_t>(r->ownerEntity),
                                origin, angles))
    return false;
  Axis axis;
  AnglesToAxis(angles, axis);
  float entityQuat[4];
  AxisToQuat(axis, entityQuat);

  DObjAnimMat base;
  // The base matrix is relative to the model. The entity's axes and origin carry it into the
  // world, with the bone's turn applied first and the entity's second.
  skel->getBaseBoneMatrix(obj, bone1, &base);
  float position[3], quat[4], turned[4];
  placePoint(origin, axis, base.trans, position);
  quatProduct(entityQuat, base.quat, quat);
  withFlip(bd, quat, turned);
  normalizeQuat(turned);

  float farPoint[3];
  if (bone2) {
    DObjAnimMat farBase;
    skel->getBaseBoneMatrix(obj, bone2, &farBase);
    placePoint(origin, axis, farBase.trans, farPoint);
  } else {
    // Without a second bone the far point equals the position, so a length left to be measured
    // comes out as 0.
    std::memcpy(farPoint, position, sizeof(position));
  }

  PhysPreset preset;
  std::memset(&preset, 0, sizeof(preset));
  preset.name = "ragdoll_bone";
  preset.type = RAGDOLL_SURFACE_TYPE;
  preset.mass = bd.mass;
  preset.friction = bd.friction;
  preset.bounce = 0.0f;
  preset.contents = PHYS_DEFAULT_CONTENTS;
  preset.bulletForceScale = 1.0f;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const PhysObjHandle h = Phys_ObjCreate(WORLD, position, turned, zero, &preset);
  if (!h) return false;
  // Stored as soon as the object exists, so that the clean-up after a later bone's failure finds
  // it. The parent index is needed by the joints, which are made after all bodies.
  rb.obj = h;
  rb.parent = bd.parent;

  float length = bd.length;
  // A negative length means measured from the model: a bone at z = 40 whose second bone is at z =
  // 28 gets 12. Zero or more is used as given.
  if (length < 0.0f) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = farPoint[k] - position[k];
    length = std::sqrt(Vec3Dot(d, d));
  }
  const float center[3] = {length * bd.centerFraction, bd.sideOffset, 0.0f};
  switch (bd.shape) {
    case RAGDOLL_SHAPE_BOX: {
      // The box runs along x from the bone to its full length: for a length of 12 the middle is at
      // 6 and the half size is 6. It does not use the center fraction or side offset that place
      // the other shapes.
      const PhysBounds b = {{length * 0.5f, 0.0f, 0.0f}, {length * 0.5f, bd.radius, bd.radius}};
      Phys_ObjAddBox(WORLD, h, &b, false);
      break;
    }
    case RAGDOLL_SHAPE_CYLINDER:
      Phys_ObjAddCylinder(WORLD, h, bd.axisIndex, bd.radius, length * 0.5f, center, false);
      break;
    case RAGDOLL_SHAPE_CAPSULE:
      Phys_ObjAddCapsule(WORLD, h, bd.axisIndex, bd.radius, length * 0.5f, center, false);
      break;
    default:
      break;  // a body without collision
  }
  // Ragdoll_ResolvePenetration takes this filter away from a body it is pulling free and later
  // restores the same pair from the definition.
  Phys_ObjSetFilter(WORLD, h, bd.mask, bd.category, false);
  return true;
}

void destroyBodies(Ragdoll* r) {
  // Walks the whole array and not just boneCount, because the count may have been changed since
  // the bodies were made. Zeroing each handle makes a second call harmless.
  for (RagdollBone& b : r->bones) {
    if (b.obj) Phys_ObjDestroy(WORLD, b.obj);
    b.obj = 0;
  }
}

void destroyJoints(Ragdoll* r) {
  for (PhysJointHandle& j : r->joints) {
    if (j) Phys_JointDestroy(WORLD, j);
    j = 0;
  }
}

// All or nothing: when one bone fails, the bodies made before it are destroyed too.
bool createBodies(Ragdoll* r) {
  for (int32_t i = 0; i < r->boneCount; ++i) {
    if (!createBody(r, i)) {
      destroyBodies(r);
      return false;
    }
  }
  return true;
}

// ---- joints --------------------------------------------------------------------------

void toWorld(const float (*axis)[3], const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * axis[0][i] + v[1] * axis[1][i] + v[2] * axis[2][i];
}

bool createJoint(Ragdoll* r, int32_t j) {
  // A copy, because the default limits filled in below must not end up in the shared definition.
  RagdollJointDef joint = defOf(r)->joints[j];
  r->joints[j] = 0;
  const int32_t bone = joint.bone;
  if (!boneHasBody(r, bone)) return false;
  const int32_t parent = r->bones[bone].parent;
  // A root bone has no parent body to join: no joint, and no failure.
  if (parent < 0) return true;
  if (!boneHasBody(r, parent)) return false;
  const PhysObjHandle body = r->bones[bone].obj, parentBody = r->bones[parent].obj;

  float anchor[3], axis[3][3];
  // The joint turns about the bone's own position, and the limit axes are given in the bone's
  // frame, so both come from the body as it now stands.
  Phys_ObjGetPositionAndAxis(WORLD, body, anchor, axis);
  // Without limits the joint turns about the bone's z axis, a quarter turn either way and without
  // friction.
  if (joint.limitCount == 0) {
    joint.limitCount = 1;
    joint.limitAxis[0][0] = 0.0f;
    joint.limitAxis[0][1] = 0.0f;
    joint.limitAxis[0][2] = 1.0f;
    joint.limitFriction[0] = 0.0f;
    joint.minAngle[0] = -HALF_PI;
    joint.maxAngle[0] = HALF_PI;
  }
  float worldAxis[RAGDOLL_MAX_LIMITS][3] = {};
  for (uint32_t l = 0; l < joint.limitCount && l < RAGDOLL_MAX_LIMITS; ++l)
    toWorld(axis, joint.limitAxis[l], worldAxis[l]);
  // Friction is scaled by the torque that gravity exerts at the joint, so the same fraction in a
  // definition suits light and heavy limbs alike. Only the first limit's friction is used.
  const float torque = Phys_GravityTorqueAt(WORLD, body, parentBody, anchor) * joint.limitFriction[0] *
                       RAGDOLL_JOINT_FRICTION_SCALE;

  if (joint.kind == RAGDOLL_JOINT_HINGE) {
    r->joints[j] = Phys_JointCreateRevolute(WORLD, body, parentBody, anchor, worldAxis[0], torque,
                                            joint.minAngle[0], joint.maxAngle[0]);
  } else if (joint.kind == RAGDOLL_JOINT_SWIVEL) {
    // The middles of the two swing ranges. The joint takes a symmetric cone, so an uneven range is
    // handled by tilting the cone's frame: -0.2 to 0.6 becomes a tilt of 0.2 with 0.4 to each
    // side.
    const float m1 = (joint.minAngle[1] + joint.maxAngle[1]) * 0.5f;
    const float m2 = (joint.minAngle[2] + joint.maxAngle[2]) * 0.5f;
    const float c1 = std::cos(m1), s1 = std::sin(m1), c2 = std::cos(m2), s2 = std::sin(m2);
    // With both middles at 0 this is the identity, and the two frames passed to the joint are
    // equal.
    const Axis rot = {{c2 * c1, s2 * c1, -s1}, {-s2, c2, 0.0f}, {c2 * s1, s2 * s1, c1}};
    Axis frame;
    for (int i = 0; i < 3; ++i) {
      frame[0][i] = -worldAxis[2][i];
      frame[1][i] = worldAxis[1][i];
      frame[2][i] = worldAxis[0][i];
    }
    Axis frame2;
    MatrixMultiply(rot, frame, frame2);
    // One cone angle has to serve both swings, so the wider half range wins: halves of 0.3 and 0.5
    // give 0.5. The twist keeps its own minimum and maximum, those of limit 0.
    const float cone = std::max(std::fabs(joint.maxAngle[1] - joint.minAngle[1]) * 0.5f,
                                std::fabs(joint.maxAngle[2] - joint.minAngle[2]) * 0.5f);
    r->joints[j] = Phys_JointCreateShoulder(WORLD, body, parentBody, anchor, frame, frame2, torque, cone,
                                            joint.minAngle[0], joint.maxAngle[0]);
    if (r->joints[j]) {
      const float still[3] = {0.0f, 0.0f, 0.0f};
      Phys_JointSetShoulderSpeed(WORLD, r->joints[j], still);
    }
  }
  return true;
}

bool createJoints(Ragdoll* r) {
  for (int32_t j = 0; j < r->jointCount; ++j) {
    if (!createJoint(r, j)) {
      // Joints go before the bodies they connect. Both are freed here, so a false result leaves
      // the instance without physics.
      destroyJoints(r);
      destroyBodies(r);
      return false;
    }
  }
  return true;
}

// ---- traces --------------------------------------------------------------------------

bool glassPieceIntact(uint16_t piece) {
  bool (*intact)(uint16_t) = Phys_GetClientGameHooks()->isGlassPieceIntact;
  // Without a hook from the client game, a glass piece counts as not intact.
  return intact && intact(piece);
}

void worldTrace(TraceResult* result, const float* start, const float* end) {
  // An empty box makes this a line trace, and a point test when start and end are the same.
  static constexpr CmBounds POINT = {{0, 0, 0}, {0, 0, 0}};
  static constexpr CmTraceHooks HOOKS = {glassPieceIntact};
  CM_BoxTrace(result, start, end, &POINT, RAGDOLL_BONE_MASK, &HOOKS);
}

// ---- poses ---------------------------------------------------------------------------

// a's pose combined with an offset given in a's frame.
void combine(const RagdollPoseEntry& a, const RagdollPoseEntry& offset, RagdollPoseEntry* out) {
  float turned[3];
  QuatTransform(a.quat, offset.origin, turned);
  for (int i = 0; i < 3; ++i) out->origin[i] = a.origin[i] + turned[i];
  quatProduct(a.quat, offset.quat, out->quat);
}

// b relative to a: a^-1 * b.
void relative(const float* aPos, const float* aQuat, const float* bPos, const float* bQuat,
              RagdollPoseEntry* out) {
  float qa[4], qb[4], inv[4], d[3];
  std::memcpy(qa, aQuat, sizeof(qa));
  std::memcpy(qb, bQuat, sizeof(qb));
  // Works on normalized copies, because the conjugate is the inverse only at unit length and the
  // caller's matrices must not change.
  normalizeQuat(qa);
  normalizeQuat(qb);
  conjugate(qa, inv);
  for (int i = 0; i < 3; ++i) d[i] = bPos[i] - aPos[i];
  QuatTransform(inv, d, out->origin);
  quatProduct(inv, qb, out->quat);
}

}  // namespace

// ---- bodies and joints -----------------------------------------------------------------

bool Ragdoll_CreatePhysics(Ragdoll* r) {
  if (!createBodies(r)) return false;
  return createJoints(r);
}

void Ragdoll_FreePhysics(Ragdoll* r) {
  destroyJoints(r);
  destroyBodies(r);
}

void Ragdoll_SetBodiesFromPose(Ragdoll* r) {
  const RagdollDef* def = defOf(r);
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int32_t i = 0; i < r->boneCount; ++i) {
    if (!r->bones[i].obj) continue;
    float quat[4];
    // The pose holds the bone's own turn, so the flip is put on again here, just as
    // Ragdoll_ReadBodies takes it off.
    withFlip(def->bones[i], pose[i].quat, quat);
    Phys_ObjSetTransform(WORLD, r->bones[i].obj, pose[i].origin, quat);
  }
}

void Ragdoll_SetInitialVelocities(Ragdoll* r) {
  // With no time between the poses there is no speed to work out, and the division below would
  // fail; the bodies keep the velocities they have.
  if (r->captureMsec == 0) return;
  // Turns a difference between the poses into a rate per second: at 50 ms this is 20, so a bone
  // that moved 2 units gets a speed of 40.
  const float k = 1000.0f / static_cast<float>(r->captureMsec);
  const float rotScale = g_ragdollDvars.rotVelScale->current.value;
  const RagdollPoseEntry* cur = r->pose[r->curPose];
  const RagdollPoseEntry* prev = r->pose[r->curPose ^ 1];
  for (int32_t i = 0; i < r->boneCount; ++i) {
    if (!r->bones[i].obj) continue;
    float linear[3], angular[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < 3; ++a) linear[a] = (cur[i].origin[a] - prev[i].origin[a]) * k;
    float before[4];
    std::memcpy(before, prev[i].quat, sizeof(before));
    const float d = before[0] * cur[i].quat[0] + before[1] * cur[i].quat[1] + before[2] * cur[i].quat[2] +
                    before[3] * cur[i].quat[3];
    // A quaternion and its negative are the same turn. Flipping the sign when the dot product is
    // negative picks the short way round, without which a small turn could read as nearly a full
    // one.
    if (d < 0.0f)
      for (float& v : before) v = -v;
    float inv[4], rel[4];
    conjugate(before, inv);
    quatProduct(cur[i].quat, inv, rel);
    normalizeQuat(rel);
    // rel[3] is the cosine of half the angle. Rounding can push it just past 1, where acos would
    // return NaN, hence the clamp.
    const float half = std::acos(std::clamp(rel[3], -1.0f, 1.0f));
    const float s = std::sin(half);
    if (std::fabs(s) > 1e-6f)
      for (int a = 0; a < 3; ++a) angular[a] = rel[a] * 2.0f * half / s * k * rotScale;
    Phys_ObjSetLinearVelocity(WORLD, r->bones[i].obj, linear);
    Phys_ObjSetAngularVelocity(WORLD, r->bones[i].obj, angular);
  }
}

// Sets velocities directly, so the masses play no part. It relies on Ragdoll_Create having stored
// only a hit location that maps to a bone.
void Ragdoll_ApplyHitImpulse(Ragdoll* r) {
  const int32_t n = r->boneCount;
  const int32_t hitBone = defOf(r)->hitLocMap[r->hitLocation];
  // The others' share is spread over the bones that were not hit; a ragdoll
  // of one bone has no such bones, and that bone takes the whole share.
  const float otherShare = RAGDOLL_OTHER_BONES_SHARE / static_cast<float>(n > 1 ? n - 1 : 1);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) {
    if (!r->bones[i].obj) continue;
    const float share = i == hitBone ? RAGDOLL_HIT_BONE_SHARE : otherShare;
    const float v[3] = {r->impulse[0] * share, r->impulse[1] * share, r->impulse[2] * share};
    Phys_ObjSetAngularVelocity(WORLD, r->bones[i].obj, still);
    Phys_ObjSetLinearVelocity(WORLD, r->bones[i].obj, v);
  }
}

bool Ragdoll_IsStuck(const Ragdoll* r) {
  // Without a root body there is nothing to test, and the ragdoll counts as not stuck.
  if (!boneHasBody(r, 0)) return false;
  float center[3];
  Phys_ObjGetCenterOfMass(WORLD, r->bones[0].obj, center);
  TraceResult trace;
  worldTrace(&trace, center, center);
  return trace.startSolid != 0;
}

// Walks the skeleton from bone b down. A body on a free link gets its normal filter back, while
// one beyond a blocked link stops colliding and is pulled by a force until a later call finds the
// link free. The result is true when no link traced in b's subtree was blocked.
bool Ragdoll_ResolvePenetration(Ragdoll* r, int32_t b, const float* direction, float weight, bool resolve) {
  const RagdollDef* def = defOf(r);
  const PhysObjHandle obj = r->bones[b].obj;
  if (obj) {
    if (resolve) {
      Phys_ObjSetFilter(WORLD, obj, 0, 0, false);
      const float gravity = std::fabs(g_physDvars.gravityRagdoll->current.value);
      const float timeScale = (com_dvars.timescale ? com_dvars.timescale->current.value : 1.0f) *
                              (com_dvars.com_timescale ? com_dvars.com_timescale->current.value : 1.0f);
      // Weight times mass and gravity, so the pull accelerates heavy and light bodies alike and
      // stays in proportion to the gravity it works against.
      const float scale = timeScale * weight *
                          g_ragdollDvars.resolvePenetrationBias->current.value * gravity *
                          Phys_ObjGetMass(WORLD, obj);
      float center[3];
      Phys_ObjGetCenterOfMass(WORLD, obj, center);
      const float force[3] = {direction[0] * scale, direction[1] * scale, direction[2] * scale};
      Phys_ObjAddForce(WORLD, obj, center, force);
    } else {
      Phys_ObjSetFilter(WORLD, obj, def->bones[b].mask, def->bones[b].category, false);
    }
  }
  bool clear = true;
  // Only higher indices are searched, so a parent must come before its children in the definition.
  // This also guarantees that the recursion ends.
  for (int32_t c = b + 1; c < r->boneCount; ++c) {
    if (r->bones[c].parent != b) continue;
    float childDir[3] = {0.0f, 0.0f, 0.0f};
    float childWeight = 0.0f;
    bool childResolve = false;
    // Everything below a blocked link is drawn the same way at full weight without traces of its
    // own, so the limb moves as one.
    if (resolve) {
      std::memcpy(childDir, direction, sizeof(childDir));
      childWeight = 1.0f;
      childResolve = true;
    } else if (obj && r->bones[c].obj) {
      float from[3], to[3];
      Phys_ObjGetCenterOfMass(WORLD, obj, from);
      Phys_ObjGetCenterOfMass(WORLD, r->bones[c].obj, to);
      TraceResult forward, back;
      worldTrace(&forward, from, to);
      bool linkClear = !forward.startSolid && forward.fraction == 1.0f;
      if (!linkClear) {
        // The way back is traced only when the way out was not free. The link still counts as free
        // if just the parent's center starts in solid, or if the return trace meets nothing.
        worldTrace(&back, to, from);
        linkClear = (forward.startSolid && !back.startSolid) ||
                    (!forward.startSolid && !back.startSolid && back.fraction == 1.0f);
      }
      if (!linkClear) {
        clear = false;
        childResolve = true;
        // Getting here with the outward trace starting in solid means that both centers do, and no
        // surface normal is of use; the child is pulled straight towards its parent.
        if (forward.startSolid) {
          float len = 0.0f;
          for (int i = 0; i < 3; ++i) {
            childDir[i] = from[i] - to[i];
            len += childDir[i] * childDir[i];
          }
          len = std::sqrt(len);
          if (len > 0.0f)
            for (float& v : childDir) v /= len;
          childWeight = 1.0f;
        } else {
          std::memcpy(childDir, forward.normal, sizeof(childDir));
          // Along the surface normal, weighted by how much of the link lies beyond the hit: a hit
          // at 0.75 of the way gives 0.25.
          childWeight = 1.0f - forward.fraction;
        }
      }
    }
    if (!Ragdoll_ResolvePenetration(r, c, childDir, childWeight, childResolve)) clear = false;
  }
  return clear;
}

// ---- base-lerp bones -------------------------------------------------------------------

bool Ragdoll_CalcBaseLerpOffsets(Ragdoll* r) {
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  DObj* obj = skel->getDObj(static_cast<int32_t>(r->ownerEntity), static_cast<int32_t>(r->ownerClient));
  if (!obj) return false;
  for (int32_t j = 0; j < r->baseLerpBoneCount; ++j) {
    const RagdollBaseLerpBone& lerp = r->baseLerpBones[j];
    DObjAnimMat from, to;
    skel->getBaseBoneMatrix(obj, r->bones[lerp.boneIndex].skelBone, &from);
    skel->getBaseBoneMatrix(obj, lerp.skelBone, &to);
    relative(from.trans, from.quat, to.trans, to.quat, &r->baseLerpOffsets[j]);
  }
  return true;
}

bool Ragdoll_BlendBaseLerpBones(Ragdoll* r) {
  // Nothing to blend counts as success, and the owner's model is not needed at all.
  if (r->baseLerpBoneCount == 0) return true;
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  DObj* obj = skel->getDObj(static_cast<int32_t>(r->ownerEntity), static_cast<int32_t>(r->ownerClient));
  const DObjAnimMat* mats = nullptr;
  if (obj) {
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    for (int32_t i = 0; i < r->boneCount; ++i) setMaskBit(mask, r->bones[i].skelBone);
    for (int32_t j = 0; j < r->baseLerpBoneCount; ++j) setMaskBit(mask, r->baseLerpBones[j].skelBone);
    skel->lock(obj);
    mats = skel->calcSkel(static_cast<int32_t>(r->ownerClient), static_cast<int32_t>(r->ownerEntity), obj, mask);
    skel->unlock(obj);
  }
  if (!mats) {
    // This clears the record, so callers must stop using the instance when they get false.
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return false;
  }
  const RagdollDef* def = defOf(r);
  RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int32_t j = 0; j < r->baseLerpBoneCount; ++j) {
    const RagdollBaseLerpBone& lerp = r->baseLerpBones[j];
    const float lerpMsec = static_cast<float>(def->baseLerpBones[j].lerpMsec);
    // Goes from 0 to 1 over lerpMsec, measured by the time in the current state: 100 ms into 400
    // gives 0.25. A time of 0 or less uses the rest offset at once.
    const float t = std::clamp(lerpMsec > 0.0f ? static_cast<float>(r->stateMsec) / lerpMsec : 1.0f, 0.0f, 1.0f);
    const DObjAnimMat& from = mats[r->bones[lerp.boneIndex].skelBone];
    const DObjAnimMat& to = mats[lerp.skelBone];
    RagdollPoseEntry animated, offset;
    // Both matrices come from the same skeleton, so its origin cancels out and need not be added
    // here.
    relative(from.trans, from.quat, to.trans, to.quat, &animated);
    const RagdollPoseEntry& rest = r->baseLerpOffsets[j];
    // An animated offset this long is not blended from; the bone takes its rest offset straight
    // away.
    if (Vec3Dot(animated.origin, animated.origin) > RAGDOLL_MAX_BASELERP_OFFSET * RAGDOLL_MAX_BASELERP_OFFSET) {
      offset = rest;
    } else {
      for (int i = 0; i < 3; ++i) offset.origin[i] = animated.origin[i] + (rest.origin[i] - animated.origin[i]) * t;
      QuatLerp(animated.quat, rest.quat, t, offset.quat);
      // The blend of two unit quaternions is generally shorter than one, so it is brought back to
      // unit length before use.
      normalizeQuat(offset.quat);
    }
    // Reads the simulated bone's entry in the current pose, which must therefore be up to date:
    // captured before settle is entered, or just read from the bodies.
    combine(pose[lerp.boneIndex], offset, &pose[RAGDOLL_MAX_BONES + j]);
  }
  return true;
}
