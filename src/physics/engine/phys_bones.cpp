// Physics bones of animated models: the 100 records and their private
// worlds, building a DObj's bodies and joints, the per-update drive, step
// and write-back, and the pushes of bullets and explosions.
#include "physics/engine/phys_bones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "core/print.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/phys_game_hooks.h"
#include "physics/phys_public.h"

// Gives chosen bones of an animated model rigid bodies, using a pool of records whose slot also
// picks a private physics world. Creation turns the models' physics bones into bodies and joints
// and sorts bones into kinematic, dynamic and follower masks. An update drives the kinematic
// bodies towards the skeleton, steps the world to the shared clock, then writes the dynamic bodies
// back into the same matrices. The pool must be initialised and the worlds must exist before
// creation, and the clock must be advanced for an update to step. Impacts and explosions just push
// bodies, so their effect appears in later updates.
static_assert(sizeof(XModelPhysBone) == sizeof(XModelPhysPart));

namespace {

// Player-like client entity types, whose own models take no player proxy.
constexpr uint32_t PROXY_CATEGORY = 0x2000000u;
// Compared with a squared length, so it stands for a half-size vector about 0.001 units long.
constexpr float SMALL_HALF_SIZE_SQ = 1.0000001e-6f;
// Client entities whose DObjs a restart of the records rebuilds.
constexpr int32_t CLIENT_ENTITY_COUNT = 4000;

// The free list runs through the unused records themselves. The time is in milliseconds and shared
// by all records, each of which remembers when it last stepped.
struct BonesGlob {
  DObjPhysBones records[DOBJ_PHYS_RECORD_COUNT];
  DObjPhysBones* freeList;
  bool enabled;
  uint32_t time;
};
BonesGlob g_bones;

// The slot is the record's lasting tie to its world, which is why code that zeroes a record saves
// the slot and puts it back.
PhysWorldId worldOf(const DObjPhysBones* r) { return PHYS_ID_MODEL_FIRST + r->slot; }

// Bone 0 is the top bit of word 0. Bone 33 lands in word 1 as 0x80000000 >> 1 = 0x40000000.
// testBit must use the same order.
void setBit(uint32_t* mask, int32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }
bool testBit(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

XModelPhysBone physBoneOf(const XModel* model, int32_t i) {
  XModelPhysBone b;
  // The stride of 32 bytes must match the size of a physics bone; the bytes are copied out, so the
  // caller works on its own copy.
  std::memcpy(&b, reinterpret_cast<const uint8_t*>(model->physParts) + 32 * i, sizeof(b));
  return b;
}

// ---- quaternions (x, y, z, w) ------------------------------------------------------

void quatMul(const float* a, const float* b, float* out) {
  // The product applies b first and a second. It is built in a local array so that out may be the
  // same memory as a or b.
  const float r[4] = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  std::memcpy(out, r, sizeof(r));
}
void quatConj(const float* q, float* out) {
  // The conjugate undoes the rotation only for a unit quaternion, which is why callers normalise
  // with unitQuatOf first.
  out[0] = -q[0], out[1] = -q[1], out[2] = -q[2], out[3] = q[3];
}
void quatRotate(const float* q, const float* v, float* out) {
  // Computes q * v * conj(q) with v as a quaternion of zero w. A q that is not unit length would
  // also scale the vector.
  const float p[4] = {v[0], v[1], v[2], 0.0f};
  float c[4], t[4], r[4];
  quatConj(q, c);
  quatMul(q, p, t);
  quatMul(t, c, r);
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
}
float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The unit orientation of a bone matrix: its quaternion times sqrt(w / 2).
void unitQuatOf(const DObjAnimMat& m, float* out) {
  // The weight is 2 divided by the squared length, so the root is one over the length. For quat
  // (0, 0, 0, 2) the weight is 0.5, s is 0.5 and the result is (0, 0, 0, 1).
  const float s = std::sqrt(std::max(m.transWeight, 0.0f) * 0.5f);
  for (int i = 0; i < 4; ++i) out[i] = m.quat[i] * s;
}

// The matrix a DObj's bone has now: the frame's skeleton, else the base
// pose, else the identity.
DObjAnimMat boneMatrixOf(const DObj* obj, int32_t model, int32_t localBone, int32_t globalBone) {
  // The frame's skeleton covers the whole DObj and takes the global bone, while a base pose
  // belongs to one model and takes the local one.
  if (obj->skel.mat) return obj->skel.mat[globalBone];
  DObjAnimMat m = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
  if (const DObjAnimMat* base = XModelGetBasePose(obj->models[model])) m = base[localBone];
  return m;
}

// ---- joints ------------------------------------------------------------------------

struct JointWords {
  uint32_t type;
  uint32_t word[9];  // words 0-8; 3-8 are the parameters
};
JointWords jointWordsOf(const void* def) {
  JointWords j;
  // Copies nine words whatever the joint kind, so a definition must be at least 36 bytes long.
  std::memcpy(j.word, def, sizeof(j.word));
  j.type = j.word[2];
  return j;
}
float wordFloat(const JointWords& j, int i) {
  float f;
  std::memcpy(&f, &j.word[i], sizeof(f));
  return f;
}

// Which axis codes a joint kind reads.
bool jointCodesValid(const void* def) {
  // Codes must stay at 5 or below because axisOfCode and frameOfCode split them into two bodies
  // with three axes each. Kinds without a code pass unchecked.
  const JointWords j = jointWordsOf(def);
  switch (j.type) {
    case 1: return j.word[3] <= DOBJ_PHYS_MAX_AXIS_CODE;
    case 2: return j.word[4] <= DOBJ_PHYS_MAX_AXIS_CODE && j.word[6] <= DOBJ_PHYS_MAX_AXIS_CODE;
    case 3: return j.word[4] <= DOBJ_PHYS_MAX_AXIS_CODE;
    default: return true;
  }
}

void axisOfCode(PhysWorldId world, PhysObjHandle body, PhysObjHandle parent, uint32_t code, float* out) {
  float axis[3][3];
  // Codes 0 to 2 take an axis of the body and 3 to 5 one of the parent: code 4 is the parent's
  // axis 1.
  Phys_ObjGetAxis(world, code < 3 ? body : parent, axis);
  std::memcpy(out, axis[code % 3], 3 * sizeof(float));
}

void frameOfCode(PhysWorldId world, PhysObjHandle body, PhysObjHandle parent, uint32_t code, float (*out)[3]) {
  // Each entry is a right-handed set of signed axes whose third row is the axis chosen by code %
  // 3.
  static constexpr float FRAMES[3][3][3] = {
      {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  float axis[3][3];
  Phys_ObjGetAxis(world, code < 3 ? body : parent, axis);
  const float(*f)[3] = FRAMES[code % 3];
  // Expresses the chosen frame in the coordinates of the body's axes. For code 3 the rows become
  // minus the parent's axis 2, its axis 1 and its axis 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = f[r][0] * axis[0][c] + f[r][1] * axis[1][c] + f[r][2] * axis[2][c];
}

PhysJointHandle createJoint(PhysWorldId world, PhysObjHandle parent, PhysObjHandle body, const void* def,
                            const float* anchor) {
  const JointWords j = jointWordsOf(def);
  switch (j.type) {
    case 0: {
      const PhysJointHandle h = Phys_JointCreateSpherical(world, body, parent, anchor);
      // The joint has to exist first because its gravity torque is asked for by handle. Scaling by
      // that torque ties the limit to the load the joint carries.
      if (h) Phys_JointSetMaxTorque(world, h, Phys_JointGravityTorque(world, h) * wordFloat(j, 3));
      return h;
    }
    case 1: {
      float axis[3];
      axisOfCode(world, body, parent, j.word[3], axis);
      const float torque = Phys_GravityTorqueAt(world, body, parent, anchor) * wordFloat(j, 4);
      return Phys_JointCreateRevolute(world, body, parent, anchor, axis, torque, wordFloat(j, 5), wordFloat(j, 6));
    }
    case 2: {
      float frame1[3][3], frame2[3][3];
      frameOfCode(world, body, parent, j.word[6], frame1);
      frameOfCode(world, body, parent, j.word[4], frame2);
      const float torque = Phys_GravityTorqueAt(world, body, parent, anchor) * wordFloat(j, 3);
      const PhysJointHandle h = Phys_JointCreateShoulder(world, body, parent, anchor, frame1, frame2, torque,
                                                         wordFloat(j, 5), wordFloat(j, 7), wordFloat(j, 8));
      // A zero target: the motor holds zero relative spin, a friction
      // limited by the torque.
      static constexpr float ZERO_TARGET[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      if (h) Phys_JointSetShoulderTarget(world, h, ZERO_TARGET);
      return h;
    }
    case 3: {
      float axis[3];
      axisOfCode(world, body, parent, j.word[4], axis);
      float g[3];
      Phys_GetGravity(world, g);
      const float ma = Phys_ObjGetMass(world, body), mb = Phys_ObjGetMass(world, parent);
      // The reduced mass of the pair: masses 2 and 6 give 12 / 8 = 1.5. When one mass is zero the
      // other is used alone, and two zeros give a force limit of 0.
      const float m = (ma > 0.0f && mb > 0.0f) ? ma * mb / (ma + mb) : (ma > 0.0f ? ma : (mb > 0.0f ? mb : 0.0f));
      const float force = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * wordFloat(j, 3) * m;
      const PhysJointHandle h =
          Phys_JointCreatePlane(world, body, parent, anchor, axis, force, wordFloat(j, 5), wordFloat(j, 6));
      if (h) Phys_JointSetPlaneTarget(world, h, 0.0f);
      return h;
    }
    default:
      // An unknown kind gives no joint; the body is still built, and freeRecord skips the zero
      // handle.
      return 0;
  }
}

// ---- building ------------------------------------------------------------------------

// Counts the physics bones and checks what the records would rely on; 0
// and a warning for a DObj that cannot have them.
int32_t checkedBoneCount(const DObj* obj) {
  int32_t total = 0, offset = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    const int32_t n = model->physParts ? model->numPhysParts : 0;
    for (int32_t i = 0; i < n; ++i) {
      const XModelPhysBone b = physBoneOf(model, i);
      const char* why = nullptr;
      // The bone must fit both its model and the whole DObj. A parent must come earlier in the
      // model's list, because creation takes its body handle and driveBodies its shift from
      // entries already handled.
      if (b.bone >= model->numBones || offset + b.bone >= obj->numBones) why = "names a bone the model lacks";
      else if (b.parent != DOBJ_PHYS_NONE && b.parent >= i) why = "names a parent that does not come before it";
      else if (b.joint && !jointCodesValid(b.joint)) why = "has a joint axis code above 5";
      // One bad bone refuses the whole DObj, before a record is taken or a body made.
      if (why) {
        Com_PrintWarning(CON_CHANNEL_SYSTEM, "DObjPhysics: physics bone %d of '%s' %s; the model gets no physics\n",
                         i, XModelGetName(model), why);
        return 0;
      }
    }
    total += n;
    offset += model->numBones;
  }
  if (total > DOBJ_PHYS_MAX_BODIES) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "DObjPhysics: '%s' has %d physics bones, more than %d; it gets no physics\n",
                     DObjGetName(obj), total, DOBJ_PHYS_MAX_BODIES);
    return 0;
  }
  return total;
}

void setBoneMassProperties(PhysWorldId world, PhysObjHandle h, const XModel* model, int32_t bone, float mass) {
  // Stays zero when the model has no bone info, which leads to the tiny-box branch below. The
  // first three floats are the box centre and the next three its half sizes.
  float info[7] = {};
  if (model->boneInfo) std::memcpy(info, model->boneInfo + 28 * bone, sizeof(info));
  const float* c = info;
  const float* hs = info + 3;
  float p[9] = {};
  if (hs[0] * hs[0] + hs[1] * hs[1] + hs[2] * hs[2] < SMALL_HALF_SIZE_SQ) {
    // The moments per unit mass of a cube with half size 1: (1 + 1) / 3. They keep a bone without
    // a usable box from getting zero inertia.
    p[3] = p[4] = p[5] = 2.0f / 3.0f;
  } else {
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
    // Moments per unit mass of a solid box about the bone's origin: the box's own term plus the
    // shift of its centre. Half sizes 1, 2, 3 centred on the bone give (4 + 9) / 3 = 4.33 here; a
    // centre at (0, 0, 2) adds 4.
    p[3] = (hs[1] * hs[1] + hs[2] * hs[2]) / 3.0f + c[1] * c[1] + c[2] * c[2];
    p[4] = (hs[0] * hs[0] + hs[2] * hs[2]) / 3.0f + c[0] * c[0] + c[2] * c[2];
    p[5] = (hs[0] * hs[0] + hs[1] * hs[1]) / 3.0f + c[0] * c[0] + c[1] * c[1];
    // The products of inertia carry a minus sign, and they vanish when the centre lies on a
    // coordinate axis.
    p[6] = -c[0] * c[1];
    p[7] = -c[0] * c[2];
    p[8] = -c[1] * c[2];
  }
  Phys_ObjSetMassProperties(world, h, mass, p);
}

void buildFollowers(const DObj* obj, DObjPhysBones* r) {
  std::memset(r->followerOfBone, DOBJ_PHYS_NONE, sizeof(r->followerOfBone));
  int32_t offset = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    // The parent list starts after the root bones, so roots never become followers, not even those
    // of a second model.
    for (int32_t j = model->numRootBones; j < model->numBones && model->parentList; ++j) {
      const int32_t bone = offset + j;
      // An entry is the distance back to the parent: bone 7 with entry 3 has parent 4.
      int32_t p = bone - model->parentList[j - model->numRootBones];
      if (p < 0 || p >= bone) continue;
      // Parents come first, so a parent's own follower entry is already settled and chains
      // collapse to the dynamic bone: with 4 dynamic, 5 under 4 and 6 under 5, both map to 4. A
      // kinematic parent has no such entry, so bones under it keep their animated pose.
      if (!testBit(r->dynamicMask, p)) p = r->followerOfBone[p];
      if (p < DOBJ_PHYS_NONE && !testBit(r->dynamicMask, bone) && !testBit(r->kinematicMask, bone)) {
        r->followerOfBone[bone] = static_cast<uint8_t>(p);
        setBit(r->followerMask, bone);
      }
    }
    offset += model->numBones;
  }
}

void freeRecord(DObjPhysBones* r) {
  const PhysWorldId world = worldOf(r);
  // Goes from the last body to the first, removing a body's joint before the body. Parents have
  // lower numbers, so a parent goes after the joints that tie its children to it.
  for (int32_t b = r->count - 1; b >= 0; --b) {
    if (r->joint[b]) Phys_JointDestroy(world, r->joint[b]);
    if (r->body[b]) Phys_ObjDestroy(world, r->body[b]);
  }
  // Object 0 of this private world is the player proxy that updatePlayerProxy places.
  Phys_EntityObjDestroy(world, 0);
  if (r->owner) r->owner->physBones = nullptr;
  const int32_t slot = r->slot;
  std::memset(r, 0, sizeof(*r));
  // The slot must survive the wipe, since it names the record's world. The record goes to the head
  // of the list and is the next one handed out.
  r->slot = slot;
  r->nextFree = g_bones.freeList;
  g_bones.freeList = r;
}

void resetPool() {
  g_bones.freeList = nullptr;
  // Counts down so that slot 0 ends up at the head of the list.
  for (int32_t i = DOBJ_PHYS_RECORD_COUNT - 1; i >= 0; --i) {
    DObjPhysBones& r = g_bones.records[i];
    std::memset(&r, 0, sizeof(r));
    r.slot = i;
    r.nextFree = g_bones.freeList;
    g_bones.freeList = &r;
  }
}

// ---- the update ------------------------------------------------------------------------

struct Pose {
  float pos[3];
  float quat[4];
};

// The client game brings the local player's body up to date and says what
// its proxy in this world becomes.
void updatePlayerProxy(const DObj* obj, PhysWorldId world) {
  PhysPlayerProxyState (*ask)(int32_t, PhysPlayerProxy*) = Phys_GetClientGameHooks()->playerProxy;
  // Without a hook the proxy in the world is left as it is.
  if (!ask) return;
  PhysPlayerProxy proxy{};
  switch (ask(static_cast<int32_t>(DObjGetEntNum(obj)) - 1, &proxy)) {
    case PHYS_PLAYER_PROXY_KEEP:
      return;
    case PHYS_PLAYER_PROXY_REMOVE:
      Phys_EntityObjDestroy(world, 0);
      return;
    case PHYS_PLAYER_PROXY_PLACE: {
      static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
      Phys_EntityObjSetStance(world, 0, proxy.origin, ZERO, proxy.stance, 0xFFFFFFFFu, PROXY_CATEGORY);
      return;
    }
  }
}

void driveBodies(DObjPhysBones* r, const DObjAnimMat* mats, const float* origin, bool first, int32_t dt) {
  const PhysWorldId world = worldOf(r);
  // Needs a dt above zero, which DObjPhysics_Update ensures. At 20 ms the factor is 50.
  const float perSecond = 1000.0f / static_cast<float>(dt);
  bool moved[DOBJ_PHYS_MAX_BODIES] = {};
  float shift[DOBJ_PHYS_MAX_BODIES][3] = {};
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < r->count; ++i) {
    const PhysObjHandle h = r->body[i];
    const DObjAnimMat& m = mats[r->boneOfBody[i]];
    Pose want;
    unitQuatOf(m, want.quat);
    // Skeleton positions are relative to origin and bodies live in world space; writeBack
    // subtracts the same origin.
    for (int k = 0; k < 3; ++k) want.pos[k] = m.trans[k] + origin[k];
    Pose cur;
    Phys_ObjGetPositionAndQuat(world, h, cur.pos, cur.quat);
    // A quaternion and its negative are the same orientation. Picking the sign nearer the current
    // one makes the turn below take the short way round.
    if (dot4(want.quat, cur.quat) < 0.0f)
      for (float& x : want.quat) x = -x;
    // The first update places bodies outright and at rest, so the distance from their creation
    // pose does not turn into speed.
    if (first) {
      Phys_ObjSetTransform(world, h, want.pos, want.quat);
      Phys_ObjSetLinearVelocity(world, h, ZERO);
      Phys_ObjSetAngularVelocity(world, h, ZERO);
      continue;
    }
    // A body whose parent body was carried by a clamp moves with it.
    const uint8_t parent = r->parentOfBody[i];
    // A parent has a lower number than its child, so its shift is complete by the time it is read
    // here.
    if (parent < i && moved[parent]) {
      moved[i] = true;
      std::memcpy(shift[i], shift[parent], sizeof(shift[i]));
      for (int k = 0; k < 3; ++k) cur.pos[k] += shift[i][k];
      Phys_ObjSetPosition(world, h, cur.pos);
    }
    // Dynamic bodies get no target, just the carried shift above; the solver moves them from
    // there.
    if (!Phys_ObjIsKinematic(world, h)) continue;
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = want.pos[k] - cur.pos[k];
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A body too far behind is moved until exactly the allowed lag remains. At three times the
    // limit, f is 2/3: two thirds of the way is jumped and the rest is left to the velocity.
    if (len > DOBJ_PHYS_MAX_KINEMATIC_LAG) {
      const float f = (len - DOBJ_PHYS_MAX_KINEMATIC_LAG) / len;
      float s[3];
      for (int k = 0; k < 3; ++k) {
        s[k] = f * d[k];
        cur.pos[k] += s[k];
        d[k] -= s[k];
        // Added to a shift taken over from the parent, so children receive the sum of both.
        shift[i][k] += s[k];
      }
      moved[i] = true;
      Phys_ObjSetPosition(world, h, cur.pos);
    }
    float v[3];
    // The speed that covers the remaining distance in dt: 2 units in 20 ms is 100 units per
    // second.
    for (int k = 0; k < 3; ++k) v[k] = d[k] * perSecond;
    Phys_ObjSetLinearVelocity(world, h, v);
    float inv[4], delta[4];
    quatConj(cur.quat, inv);
    // The turn from the current to the wanted orientation in world axes; its vector part is the
    // axis times the sine of half the angle.
    quatMul(want.quat, inv, delta);
    const float vl = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    float w[3] = {0.0f, 0.0f, 0.0f};
    // With no turn there is no axis to divide by, and the angular velocity stays zero.
    if (vl > 0.0f) {
      // A quarter turn about z in 50 ms gives an angle of 1.571, and times 20 an angular velocity
      // of 31.4 radians per second.
      const float angle = 2.0f * std::atan2(vl, delta[3]);
      for (int k = 0; k < 3; ++k) w[k] = delta[k] / vl * angle * perSecond;
    }
    Phys_ObjSetAngularVelocity(world, h, w);
  }
}

void writeBack(const DObj* obj, DObjPhysBones* r, DObjAnimMat* mats, const float* origin) {
  const PhysWorldId world = worldOf(r);
  const int32_t boneCount = std::min<int32_t>(obj->numBones, 254);
  for (int32_t i = 0; i < r->count; ++i) {
    const PhysObjHandle h = r->body[i];
    // Kinematic bones keep the animation's matrix, since their bodies follow it and not the other
    // way round.
    if (Phys_ObjIsKinematic(world, h)) continue;
    const int32_t bone = r->boneOfBody[i];
    DObjAnimMat& m = mats[bone];
    // The animated pose has to be saved before the matrix is overwritten, because followers are
    // placed by their offset from it.
    Pose old;
    unitQuatOf(m, old.quat);
    std::memcpy(old.pos, m.trans, sizeof(old.pos));
    Pose now;
    Phys_ObjGetInterpolatedState(world, h, now.pos, now.quat);
    const float lenSq = dot4(now.quat, now.quat);
    // A quaternion near zero length has no orientation and would divide by zero below, so identity
    // takes its place.
    if (lenSq <= 1e-6f) {
      now.quat[0] = now.quat[1] = now.quat[2] = 0.0f;
      now.quat[3] = 1.0f;
      m.transWeight = 2.0f;
    } else {
      // Keeps the rule unitQuatOf relies on. For a squared length of 0.5 the weight is 4, whose
      // scale sqrt(4 / 2) brings the length back to 1.
      m.transWeight = 2.0f / lenSq;
    }
    std::memcpy(m.quat, now.quat, sizeof(m.quat));
    for (int k = 0; k < 3; ++k) m.trans[k] = now.pos[k] - origin[k];
    // The ordinary bones hanging from this one follow it rigidly.
    float unitNow[4], inv[4], delta[4];
    unitQuatOf(m, unitNow);
    quatConj(old.quat, inv);
    // The turn from the animated to the simulated orientation, applied below to each follower's
    // orientation and offset.
    quatMul(unitNow, inv, delta);
    for (int32_t b = bone + 1; b < boneCount; ++b) {
      if (r->followerOfBone[b] != bone) continue;
      DObjAnimMat& f = mats[b];
      float q[4], rel[3], turned[3];
      // delta has unit length, so the follower's quaternion keeps its length and its transWeight
      // stays right.
      quatMul(delta, f.quat, q);
      std::memcpy(f.quat, q, sizeof(q));
      // Both positions are still in skeleton space. A follower 10 units along x from the bone ends
      // up 10 units along y after a quarter turn about z.
      for (int k = 0; k < 3; ++k) rel[k] = f.trans[k] - old.pos[k];
      quatRotate(delta, rel, turned);
      for (int k = 0; k < 3; ++k) f.trans[k] = m.trans[k] + turned[k];
    }
  }
}

}  // namespace

// ---- interface ----------------------------------------------------------------------------

void DObjPhysics_Init(bool buildExisting) {
  // The owners' pointers must go first: DObjPhysics_Create returns early for a DObj that still has
  // one, so the rebuild below would skip it.
  for (DObjPhysBones& r : g_bones.records)
    if (r.owner) r.owner->physBones = nullptr;
  resetPool();
  g_bones.time = 0;
  g_bones.enabled = true;
  if (!buildExisting) return;
  for (int32_t e = 0; e < CLIENT_ENTITY_COUNT; ++e)
    if (DObj* obj = Com_GetClientDObj(e, 0)) DObjPhysics_Create(obj);
}

void DObjPhysics_Shutdown() {
  for (DObjPhysBones& r : g_bones.records)
    if (r.owner) freeRecord(&r);
  g_bones.enabled = false;
}

bool DObjPhysics_IsEnabled() { return g_bones.enabled; }

void DObjPhysics_Create(DObj* obj) {
  if (!obj || !g_bones.enabled || obj->physBones) return;
  // Checked before a record leaves the free list, so a refused DObj has nothing to give back.
  const int32_t total = checkedBoneCount(obj);
  if (total == 0 || !g_bones.freeList) return;
  DObjPhysBones* r = g_bones.freeList;
  const PhysWorldId world = worldOf(r);
  if (!Phys_WorldExists(world)) return;
  g_bones.freeList = r->nextFree;
  const int32_t slot = r->slot;
  std::memset(r, 0, sizeof(*r));
  r->slot = slot;
  r->owner = obj;
  // Marks a record that has never stepped; DObjPhysics_Update then places the bodies instead of
  // driving them.
  r->lastTime = 0xFFFFFFFFu;
  // Linked in both directions before any body exists, so that freeRecord can undo a half-built
  // record.
  obj->physBones = r;

  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  int32_t b = 0, offset = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    const int32_t n = model->physParts ? model->numPhysParts : 0;
    for (int32_t k = 0; k < n; ++k, ++b) {
      const XModelPhysBone pb = physBoneOf(model, k);
      const int32_t bone = offset + pb.bone;
      r->boneOfBody[b] = static_cast<uint8_t>(bone);
      r->parentOfBody[b] = DOBJ_PHYS_NONE;
      // Raised before the body is created, so a failure part way frees the bodies and joints made
      // so far and passes over the zero handle.
      r->count = b + 1;
      const DObjAnimMat mat = boneMatrixOf(obj, m, pb.bone, bone);
      float quat[4];
      unitQuatOf(mat, quat);
      const PhysObjHandle h = Phys_ObjCreate(world, mat.trans, quat, ZERO, pb.preset);
      r->body[b] = h;
      r->preset[b] = pb.preset;
      if (!h) {
        freeRecord(r);
        return;
      }
      // The weight must lie above the threshold; a bone exactly at it is dynamic.
      const bool kinematic = pb.kinematicWeight > DOBJ_PHYS_KINEMATIC_WEIGHT;
      if (kinematic) {
        setBit(r->kinematicMask, bone);
        Phys_ObjSetKinematic(world, h);
      } else {
        setBit(r->dynamicMask, bone);
      }
      Phys_ObjDisableSleep(world, h);
      if (pb.collmap) {
        Phys_ObjAddCollmap(world, h, static_cast<const PhysCollmap*>(pb.collmap), 1.0f, false);
      } else if (!kinematic) {
        setBoneMassProperties(world, h, model, pb.bone, pb.preset ? pb.preset->mass : 0.0f);
      }
      // b - k is the model's first body, which turns the parent's place in the model into a
      // record-wide one: with b = 8, k = 3 and parent 1 the result is 6.
      if (pb.parent != DOBJ_PHYS_NONE) r->parentOfBody[b] = static_cast<uint8_t>(b - k + pb.parent);
      if (pb.joint) {
        const PhysObjHandle parent = pb.parent != DOBJ_PHYS_NONE ? r->body[r->parentOfBody[b]] : 0;
        // The joint is anchored at the bone's own origin. A bone without a parent passes 0 as the
        // parent body.
        r->joint[b] = createJoint(world, parent, h, pb.joint, mat.trans);
      }
    }
    offset += model->numBones;
  }
  // Needs the finished dynamic and kinematic masks of all models.
  buildFollowers(obj, r);
  for (int32_t i = 0; i < r->count; ++i)
    if (testBit(r->kinematicMask, r->boneOfBody[i])) Phys_ObjConditionJointChain(world, r->body[i], 1.0f, 1.0f);
}

void DObjPhysics_Free(DObj* obj) {
  if (!obj || !obj->physBones) return;
  freeRecord(obj->physBones);
}

bool DObj_HasPhysicsObjects(const DObj* obj) { return obj && obj->physBones; }

void DObjPhysics_AdvanceTime(int32_t msec) {
  if (g_bones.enabled && msec > 0) g_bones.time += static_cast<uint32_t>(msec);
}

uint32_t DObjPhysics_GetTime() { return g_bones.time; }

bool DObjPhysics_GetBoneMask(const DObj* obj, uint32_t* out) {
  // Cleared before the test, so a DObj without physics leaves an empty mask and not the caller's
  // old bits.
  std::memset(out, 0, DOBJ_PHYS_MASK_WORDS * sizeof(uint32_t));
  if (!obj || !obj->physBones) return false;
  const DObjPhysBones* r = obj->physBones;
  for (int32_t i = 0; i < DOBJ_PHYS_MASK_WORDS; ++i) out[i] = r->dynamicMask[i] | r->kinematicMask[i] | r->followerMask[i];
  return true;
}

void DObjPhysics_Update(DObj* obj) {
  // The skeleton is both input and output, so it must have been built for this frame before the
  // call.
  if (!obj || !obj->physBones || !obj->skel.mat) return;
  DObjPhysBones* r = obj->physBones;
  const PhysWorldId world = worldOf(r);
  const uint32_t t = g_bones.time;
  float origin[3] = {0.0f, 0.0f, 0.0f};
  // A skeleton whose roots a controller placed in the world is relative to
  // the offset recorded with it rather than to the render origin.
  if (obj->skel.placed)
    std::memcpy(origin, obj->skel.placementOffset, sizeof(origin));
  else if (void (*renderOrigin)(float*) = Phys_GetClientGameHooks()->renderOrigin)
    renderOrigin(origin);
  const bool first = r->lastTime == 0xFFFFFFFFu;
  int32_t dt = DOBJ_PHYS_FIRST_STEP_MSEC;
  if (first) {
    // Sets the world's clock one first step back, so the run to t below covers the same time span
    // that driveBodies is given.
    Phys_ResetTime(world, static_cast<int32_t>(t) - DOBJ_PHYS_FIRST_STEP_MSEC);
  } else {
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
    dt = static_cast<int32_t>(t - r->lastTime);
  }
  if (first || dt > 0) {
    // Velocities and the proxy must be set before the world runs, as the step acts on them.
    driveBodies(r, obj->skel.mat, origin, first, dt);
    updatePlayerProxy(obj, world);
    Phys_RunToTimeNow(world, static_cast<int32_t>(t));
    r->lastTime = t;
  }
  // Runs even when the clock has not moved, so a skeleton rebuilt at the same time still gets the
  // bodies' poses.
  writeBack(obj, r, obj->skel.mat, origin);
}

void DObjPhysics_BulletImpact(DObj* obj, int32_t model, int32_t bone, const float* point, const float* direction,
                              float speed) {
  if (!obj || !obj->physBones || model < 0 || model >= obj->numModels) return;
  const DObjPhysBones* r = obj->physBones;
  // Turns the model's bone into one of the DObj: behind models of 30 and 12 bones, bone 5 becomes
  // 47.
  int32_t global = bone;
  for (int32_t m = 0; m < model; ++m) global += obj->models[m]->numBones;
  const uint8_t* end = r->boneOfBody + r->count;
  // A binary search, so the bodies must be stored by rising bone number, which means a model lists
  // its physics bones in bone order.
  const uint8_t* it = std::lower_bound(r->boneOfBody, end, global, [](uint8_t a, int32_t b) { return a < b; });
  // A hit on a bone without a body of its own is ignored, even if that bone follows a dynamic one.
  if (it == end || *it != global) return;
  const int32_t i = static_cast<int32_t>(it - r->boneOfBody);
  Phys_ObjBulletImpact(worldOf(r), r->body[i], point, direction, speed,
                       r->preset[i] ? r->preset[i]->bulletForceScale : 0.0f);
}

void DObjPhysics_Explosion(DObj* obj, bool flat, const float* origin, float innerRadius, float outerRadius,
                           const float* direction, float strength, float scale, float upBias, float spread,
                           float minimum) {
  if (!obj || !obj->physBones) return;
  const DObjPhysBones* r = obj->physBones;
  const PhysWorldId world = worldOf(r);
  // Negative, so that the strength falls off linearly between the radii: with 100 and 300, a
  // distance of 200 gives (200 - 300) * -0.005 = 0.5.
  const float k = outerRadius > innerRadius ? 1.0f / (innerRadius - outerRadius) : 0.0f;
  const bool given = direction[0] != 0.0f || direction[1] != 0.0f || direction[2] != 0.0f;
  // Seeded from the clock, so the same explosion at the same time scatters its impulses alike.
  uint32_t seed = g_bones.time;
  for (int32_t i = 0; i < r->count; ++i) {
    float p[3];
    Phys_ObjGetPosition(world, r->body[i], p);
    // A flat explosion ignores height both in the distance and in the direction of the push.
    float d[3] = {p[0] - origin[0], p[1] - origin[1], flat ? 0.0f : p[2] - origin[2]};
    const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (dist >= outerRadius) continue;
    float s = dist <= innerRadius ? 1.0f : std::max((dist - outerRadius) * k, 0.0f);
    float presetScale = 0.0f, mass = 0.0f;
    if (const PhysPreset* pr = r->preset[i]) {
      std::memcpy(&presetScale, reinterpret_cast<const uint8_t*>(pr) + 28, sizeof(float));
      mass = pr->mass;
    }
    // The body's mass is a factor of the impulse, so light and heavy bodies gain a like speed.
    // Without a preset the product is 0 and the body is skipped below.
    s *= strength * presetScale * scale * mass;
    float dir[3];
    if (given) {
      std::memcpy(dir, direction, sizeof(dir));
    } else {
      // The minimum applies to pushes away from the origin; a given direction bypasses it.
      if (s < minimum) continue;
      float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int j = 0; j < 3; ++j) dir[j] = len > 0.0f ? d[j] / len : 0.0f;
      // Tilts the push upwards before it is made unit length again: (1, 0, 0) with a bias of 1
      // becomes (0.707, 0, 0.707). A body exactly at the origin has no direction of its own and
      // gets just the bias.
      dir[2] += upBias;
      len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      if (len > 0.0f)
        for (float& x : dir) x /= len;
    }
    // Written as a negated comparison so that a NaN strength is skipped as well.
    if (!(s > 0.0f)) continue;
    float at[3], impulse[3];
    Phys_ObjGetCenterOfMass(world, r->body[i], at);
    for (int j = 0; j < 3; ++j) {
      // Moves the point of impact off the centre of mass by up to spread on each axis, which makes
      // the body spin as well as fly.
      at[j] += Phys_RandomFloatRange(-1.0f, 1.0f, &seed) * spread;
      impulse[j] = dir[j] * s;
    }
    Phys_ObjAddImpulse(world, r->body[i], at, impulse);
  }
}

// The DObj pool's calls.
void DObjPhysicsCreate(DObj* obj) { DObjPhysics_Create(obj); }
void DObjPhysicsFree(DObj* obj) { DObjPhysics_Free(obj); }
