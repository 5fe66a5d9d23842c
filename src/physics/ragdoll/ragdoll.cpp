// Ragdoll instances: 64 records, each moving through six states.
//
//   0 idle      no physics; the record is cleared (its reference count, owner
//               client and shared flag kept)
//   1 pending   waiting for the owner's model to have every bone named
//   2 capture   two poses of the animated skeleton, one update apart
//   3 settle    bodies exist; pulled out of the geometry they start in
//   4 simulate  the bodies move freely and are read back into the pose
//   5 rest      the bodies are gone, the last pose stays
//
// Each state may have an enter, an exit and an update routine. An update
// runs the current state's routine again while it changes the state, so one
// frame can carry an instance through several states. Instances simulate in
// states 3 and 4; "ragdoll_max_simulating" bounds how many do.
#include "physics/ragdoll/ragdoll.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_random.h"
#include "physics/engine/phys_world.h"
#include "physics/phys_public.h"
#include "physics/ragdoll/ragdoll_local.h"
#include "physics/ragdoll/ragdoll_skel.h"

// The one table that both ragdoll source files work on: the definitions, the instances, the
// world's clock and the bit mask of initialized clients. A slot whose refCount is 0 is free, and
// the loops below skip it whatever else it holds.
RagdollGlob g_ragdoll;

namespace {

constexpr PhysWorldId WORLD = PHYS_ID_RAGDOLLS;
// An update that keeps changing states stops after this many routines (six
// states: more would mean the states chase each other).
constexpr int32_t MAX_ROUTINES_PER_UPDATE = 2 * RAGDOLL_STATE_COUNT;

// r->def is a plain index into the definitions. Clearing a record sets it to 0, so Ragdoll_Create
// stores the index again before it leaves the idle state.
const RagdollDef* defOf(const Ragdoll* r) { return &g_ragdoll.defs[r->def]; }
int32_t ownerEntity(const Ragdoll* r) { return static_cast<int32_t>(r->ownerEntity); }
int32_t ownerClient(const Ragdoll* r) { return static_cast<int32_t>(r->ownerClient); }
// Tests the reference count as well as the state, so a free slot does not use up part of the
// "ragdoll_max_simulating" allowance.
bool isSimulating(const Ragdoll* r) {
  return r->refCount && (r->state == RAGDOLL_STATE_SETTLE || r->state == RAGDOLL_STATE_SIMULATE);
}

// The ragdoll world steps on the physics worker queue: its bodies are read,
// pushed, made or dropped here only once the queued step has finished.
void settleWorld() {
  if (Phys_WorldExists(WORLD)) Phys_WaitForWorkerCmds();
}

// Bones are numbered from the highest bit down: bone 0 is 0x80000000 of word 0, and bone 33 is
// 0x40000000 of word 1. maskHas must read them in the same order.
void setMaskBit(uint32_t* mask, int32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }
bool maskHas(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// ---- state routines ------------------------------------------------------------------

bool enterIdle(Ragdoll* r) {
  // The handles live in the record, so the bodies and joints must be destroyed before the memset
  // below wipes them; afterwards nothing could find them.
  Ragdoll_FreePhysics(r);
  const int32_t refCount = r->refCount;
  const uint32_t client = r->ownerClient;
  const uint8_t shared = r->shared;
  // Zeroing also sets the state to idle and clears the owner entity, definition, hit location and
  // previous center. A caller that restarts an instance has to fill these in again, as
  // Ragdoll_Create does.
  std::memset(r, 0, sizeof(*r));
  r->refCount = refCount;
  r->ownerClient = client;
  r->shared = shared;
  return true;
}

// Copies the counts out of the definition when the instance leaves idle. Later steps loop over
// these copies, and Ragdoll_ResolveBones checks them against the definition again in case it has
// shrunk since.
bool exitIdle(Ragdoll* r, int32_t) {
  const RagdollDef* def = defOf(r);
  r->boneCount = def->boneCount;
  r->baseLerpBoneCount = def->baseLerpBoneCount;
  r->jointCount = def->jointCount;
  return true;
}

// Going back to idle is allowed without a model. Going forward needs every bone index, and the
// offsets are worked out second because they read the indices that Ragdoll_ResolveBones stores. A
// refusal leaves the instance pending, and the next update tries again.
bool exitPending(Ragdoll* r, int32_t next) {
  if (next < RAGDOLL_STATE_CAPTURE) return true;
  if (!Ragdoll_ResolveBones(r)) return false;
  return Ragdoll_CalcBaseLerpOffsets(r);
}

void updatePending(Ragdoll* r) {
  // A refused move to capture does not reset stateUpdates, so the counter keeps rising over failed
  // attempts and an owner whose model never fits is given up here.
  if (r->stateUpdates > RAGDOLL_MAX_PENDING_UPDATES) {
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return;
  }
  Ragdoll_SetState(r, RAGDOLL_STATE_CAPTURE);
}

void updateCapture(Ragdoll* r) {
  // Flips between the two pose buffers, so the pose taken by the previous update survives in the
  // other one. Ragdoll_SetInitialVelocities takes the difference of the two.
  r->curPose ^= 1;
  if (r->stateUpdates == 0) {
    Ragdoll_CapturePose(r);
    return;
  }
  // The time between the two poses: the first capture update added its milliseconds to stateMsec,
  // so after one frame of 16 ms this is 16. It is stored before the move to settle, whose enter
  // routine reads it.
  r->captureMsec = r->stateMsec;
  if (Ragdoll_CapturePose(r)) Ragdoll_SetState(r, RAGDOLL_STATE_SETTLE);
}

bool enterSettle(Ragdoll* r) {
  // Bodies and joints are built in the model's base pose, and only then are the bodies moved to
  // the captured pose. The two steps must stay in this order, because the joints take their
  // anchors and axes from the bodies as they stand when created.
  if (!Ragdoll_CreatePhysics(r)) {
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return false;
  }
  Ragdoll_SetBodiesFromPose(r);
  // A stored hit replaces the velocities carried over from the animation; the two are not added.
  // Location 0 means no hit.
  if (r->hitLocation)
    Ragdoll_ApplyHitImpulse(r);
  else
    Ragdoll_SetInitialVelocities(r);
  if (!Ragdoll_BlendBaseLerpBones(r)) return false;  // it went idle
  if (!Ragdoll_CalcCenter(r)) return false;
  if (Ragdoll_IsStuck(r)) {
    // The flag has to be set before the instance goes idle, since that clears the owner entity
    // from the record.
    Ragdoll_GetSkelHooks()->addEntityFlags(ownerClient(r), ownerEntity(r), RAGDOLL_ENTITY_FLAG_STUCK);
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return false;
  }
  return true;
}

// Reading the bodies also blends the base-lerp bones, which can send the instance to idle and wipe
// it. The state is tested again here, and the callers test it once more after this returns.
void readAndCenter(Ragdoll* r) {
  Ragdoll_ReadBodies(r);
  if (r->state != RAGDOLL_STATE_SETTLE && r->state != RAGDOLL_STATE_SIMULATE) return;
  Ragdoll_CalcCenter(r);
}

void updateSettle(Ragdoll* r) {
  if (Ragdoll_IsDone(r)) {
    Ragdoll_SetState(r, RAGDOLL_STATE_REST);
    return;
  }
  const float none[3] = {0.0f, 0.0f, 0.0f};
  // Starts at the root with no pull of its own; the recursion finds the blocked links and pulls on
  // the bodies below them. True means that no link was found blocked, which is what ends the
  // settle state.
  const bool clear = Ragdoll_ResolvePenetration(r, 0, none, 0.0f, false);
  readAndCenter(r);
  if (r->state == RAGDOLL_STATE_SETTLE && clear) Ragdoll_SetState(r, RAGDOLL_STATE_SIMULATE);
}

bool enterSimulate(Ragdoll*) { return true; }

void updateSimulate(Ragdoll* r) {
  if (Ragdoll_IsDone(r)) {
    Ragdoll_SetState(r, RAGDOLL_STATE_REST);
    return;
  }
  readAndCenter(r);
  // The instance may have gone idle while it was read, and its centers would then be zeros.
  if (r->state != RAGDOLL_STATE_SIMULATE) return;
  for (int i = 0; i < 3; ++i) r->displacement[i] = r->center[i] - r->prevCenter[i];
}

bool enterRest(Ragdoll* r) {
  Ragdoll_FreePhysics(r);
  return true;
}

// Waking a resting ragdoll rebuilds what enterRest destroyed. This instance is still in the rest
// state while it asks, so it is not in the count it is compared with. Any refusal keeps it at rest
// with its last pose.
bool exitRest(Ragdoll* r, int32_t next) {
  if (next < RAGDOLL_STATE_CAPTURE) return true;
  if (!Ragdoll_ResolveBones(r)) return false;
  if (Ragdoll_CountSimulating() >= g_ragdollDvars.maxSimulating->current.integer) return false;
  if (!Ragdoll_CreatePhysics(r)) return false;
  Ragdoll_SetBodiesFromPose(r);
  return true;
}

struct StateRoutines {
  bool (*enter)(Ragdoll*);
  bool (*exit)(Ragdoll*, int32_t next);
  void (*update)(Ragdoll*);
};
// Indexed by state number, so the rows must stay in the order of the state constants. A null enter
// or exit lets the change through, and a null update ends Ragdoll_Update's loop, which is how idle
// and rest instances cost next to nothing.
constexpr StateRoutines STATES[RAGDOLL_STATE_COUNT] = {
    {enterIdle, exitIdle, nullptr},
    {nullptr, exitPending, updatePending},
    {nullptr, nullptr, updateCapture},
    {enterSettle, nullptr, updateSettle},
    {enterSimulate, nullptr, updateSimulate},
    {enterRest, exitRest, nullptr},
};

float squaredLength(const float* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

}  // namespace

// ---- the state machine -------------------------------------------------------------------

Ragdoll* Ragdoll_FromHandle(int32_t handle) {
  // Valid handles run from 1 to RAGDOLL_MAX_INSTANCES; handle 1 is instance 0. This checks the
  // range only, so callers must still look at refCount.
  if (handle < 1 || handle > RAGDOLL_MAX_INSTANCES) return nullptr;
  return &g_ragdoll.instances[handle - 1];
}

bool Ragdoll_SetState(Ragdoll* r, int32_t state) {
  // Asking for the current state succeeds without running any routine and leaves the timers alone;
  // a number outside the table fails.
  if (state < 0 || state >= RAGDOLL_STATE_COUNT || r->state == state) return state == r->state;
  const int32_t old = r->state;
  // The exit routine runs while the old state is still in force and may veto the change, in which
  // case the state and its timers stay as they were.
  if (STATES[old].exit && !STATES[old].exit(r, state)) return false;
  // Stored before the enter routine runs, because that routine may change state itself. When
  // enterSettle cannot make bodies, its nested call moves 3 to 0; the outer call then finds 0
  // instead of 3, keeps it and returns false.
  r->state = state;
  if (STATES[state].enter && !STATES[state].enter(r)) {
    // An enter routine that moved the instance on itself keeps that state.
    if (r->state == state) r->state = old;
    return false;
  }
  // Reset only after a complete change, so an enter routine still sees the old state's timers.
  r->stateMsec = 0;
  r->stateUpdates = 0;
  return true;
}

// Runs update routines until one leaves the state unchanged. A second capture can thus lead to
// settle and, when no link is blocked, on to simulate within one call. The counters are raised
// last, so a state entered in this call begins the next one with stateUpdates at 1.
void Ragdoll_Update(int32_t msec, Ragdoll* r) {
  r->displacement[0] = r->displacement[1] = r->displacement[2] = 0.0f;
  for (int32_t n = 0; n < MAX_ROUTINES_PER_UPDATE; ++n) {
    const int32_t state = r->state;
    if (!STATES[state].update) break;
    STATES[state].update(r);
    if (r->state == state) break;
  }
  ++r->stateUpdates;
  r->stateMsec += msec;
}

bool Ragdoll_IsDone(const Ragdoll* r) {
  // The previous center is all zeros until Ragdoll_Frame has stored a real one, so an instance
  // whose bodies were made in this frame cannot count as done yet.
  if (r->prevCenter[0] == 0.0f && r->prevCenter[1] == 0.0f && r->prevCenter[2] == 0.0f) return false;
  if (squaredLength(r->displacement) >= g_ragdollDvars.idleMinVelSq->current.value) return false;
  // Too old or without bones is done at once; otherwise a single body that is still awake keeps
  // the ragdoll going.
  if (r->stateMsec > g_ragdollDvars.maxLife->current.integer || r->boneCount == 0) return true;
  for (int32_t i = 0; i < r->boneCount; ++i)
    if (r->bones[i].obj && !Phys_ObjIsAsleep(WORLD, r->bones[i].obj)) return false;
  return true;
}

// Pending and capturing instances are not counted, although they may ask for bodies later.
int32_t Ragdoll_CountSimulating() {
  int32_t n = 0;
  for (const Ragdoll& r : g_ragdoll.instances) n += isSimulating(&r);
  return n;
}

// Turns the definition's bone names into indices of the owner's current model. It can fail halfway
// with some entries already written, so the indices may be used only after it returned true.
// Calling it again simply overwrites them.
bool Ragdoll_ResolveBones(Ragdoll* r) {
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  DObj* obj = skel->getDObj(ownerEntity(r), ownerClient(r));
  if (!obj) return false;
  const RagdollDef* def = defOf(r);
  // The loops below index the definition by the instance's own counts, so a definition rebuilt
  // with fewer bones has to be refused here.
  if (r->boneCount > def->boneCount || r->baseLerpBoneCount > def->baseLerpBoneCount) return false;
  for (int32_t i = 0; i < r->boneCount; ++i) {
    const RagdollBoneDef& bd = def->bones[i];
    uint8_t bone = DOBJ_BONE_NOT_FOUND;
    if (!bd.nameString || !skel->getBoneIndex(obj, bd.nameString, &bone) || bone >= DOBJ_BONE_NOT_FOUND)
      return false;
    r->bones[i].skelBone = bone;
    // Index 0 stands for no second bone.
    r->bones[i].skelBone2 = 0;
    r->bones[i].parent = bd.parent;
    if (bd.secondNameString) {
      if (!skel->getBoneIndex(obj, bd.secondNameString, &bone) || bone >= DOBJ_BONE_NOT_FOUND) return false;
      r->bones[i].skelBone2 = bone;
    }
  }
  for (int32_t j = 0; j < r->baseLerpBoneCount; ++j) {
    const RagdollBaseLerpBoneDef& lerp = def->baseLerpBones[j];
    uint8_t bone = DOBJ_BONE_NOT_FOUND;
    // boneIndex counts the ragdoll's bones, not the model's. It is checked here because the
    // base-lerp code later uses it as an array index without asking.
    if (lerp.boneIndex < 0 || lerp.boneIndex >= r->boneCount) return false;
    if (!lerp.nameString || !skel->getBoneIndex(obj, lerp.nameString, &bone) || bone >= DOBJ_BONE_NOT_FOUND)
      return false;
    r->baseLerpBones[j].boneIndex = lerp.boneIndex;
    r->baseLerpBones[j].skelBone = bone;
  }
  return true;
}

// Asks the skeleton for just the bones the ragdoll drives and stores them in the current pose
// buffer. Without a model or matrices the instance goes idle, so after a false result the record
// has been cleared.
bool Ragdoll_CapturePose(Ragdoll* r) {
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  DObj* obj = skel->getDObj(ownerEntity(r), ownerClient(r));
  const DObjAnimMat* mats = nullptr;
  if (obj) {
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    for (int32_t i = 0; i < r->boneCount; ++i) setMaskBit(mask, r->bones[i].skelBone);
    skel->lock(obj);
    mats = skel->calcSkel(ownerClient(r), ownerEntity(r), obj, mask);
    skel->unlock(obj);
  }
  if (!mats) {
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return false;
  }
  float skelOrigin[3];
  skel->getSkelOrigin(skelOrigin);
  RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int32_t i = 0; i < r->boneCount; ++i) {
    const DObjAnimMat& m = mats[r->bones[i].skelBone];
    // The matrices are relative to the skeleton origin; adding it gives the world positions that
    // the bodies are placed with.
    for (int a = 0; a < 3; ++a) pose[i].origin[a] = m.trans[a] + skelOrigin[a];
    std::memcpy(pose[i].quat, m.quat, sizeof(pose[i].quat));
  }
  return true;
}

void Ragdoll_ReadBodies(Ragdoll* r) {
  if (r->state != RAGDOLL_STATE_SETTLE && r->state != RAGDOLL_STATE_SIMULATE) return;
  // The inverse of the half turn that the body code applies when it places a flipped bone. The two
  // constants must be changed together, or flipped bones would come back turned.
  static constexpr float FLIP_BACK[4] = {0.0f, 0.0f, -1.0f, 0.0f};
  const RagdollDef* def = defOf(r);
  RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int32_t i = 0; i < r->boneCount; ++i) {
    float quat[4];
    Phys_ObjGetInterpolatedState(WORLD, r->bones[i].obj, pose[i].origin, quat);
    if (def->bones[i].flip)
      QuatMultiply(FLIP_BACK, quat, pose[i].quat);  // quat * flip^-1: the flip's turn undone first
    else
      std::memcpy(pose[i].quat, quat, sizeof(quat));
  }
  // Must follow the loop, since each base-lerp bone is placed from the pose entry just read for
  // its simulated bone.
  Ragdoll_BlendBaseLerpBones(r);
}

// The mean of the bodies' centers weighted by the definition's masses: a mass of 3 at x = 0 and
// one of 1 at x = 8 give x = 2. With no body, or no mass to divide by, the instance goes idle and
// false is returned.
bool Ragdoll_CalcCenter(Ragdoll* r) {
  const RagdollDef* def = defOf(r);
  float sum[3] = {0.0f, 0.0f, 0.0f};
  float mass = 0.0f;
  for (int32_t i = 0; i < r->boneCount; ++i) {
    if (!r->bones[i].obj) continue;
    float c[3];
    Phys_ObjGetCenterOfMass(WORLD, r->bones[i].obj, c);
    const float m = def->bones[i].mass;
    for (int a = 0; a < 3; ++a) sum[a] += c[a] * m;
    mass += m;
  }
  if (mass <= 1e-6f) {
    Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
    return false;
  }
  for (int a = 0; a < 3; ++a) r->center[a] = sum[a] / mass;
  return true;
}

void Ragdoll_ResetInstancesOfDefs() {
  for (Ragdoll& r : g_ragdoll.instances) {
    // Idle and pending instances have no bodies and no bone indices yet, so they have nothing to
    // throw away.
    if (!r.refCount || r.state < RAGDOLL_STATE_CAPTURE) continue;
    Ragdoll_SetState(&r, RAGDOLL_STATE_PENDING);
    // No routine on the way back frees the bodies, and the settle state
    // makes new ones over the handles.
    Ragdoll_FreePhysics(&r);
  }
}

// ---- start-up ----------------------------------------------------------------------------

void Ragdoll_Register() {
  Ragdoll_RegisterDvars();
  Ragdoll_AddCommands();
  // Cleared before the script below is run; the commands its lines use have been added by then.
  std::memset(g_ragdoll.instances, 0, sizeof(g_ragdoll.instances));
  Cmd_ExecuteSingleCommand(0, 0, "exec ragdoll_quillon.cfg");
}

void Ragdoll_Init(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= 32) return;
  const uint32_t bit = 1u << localClientNum;
  if (g_ragdoll.initializedClients & bit) return;
  g_ragdoll.initializedClients |= bit;
  // Clears the whole table, whichever client asks, so the bit test above matters: a repeated call
  // for the same client must not wipe running instances.
  std::memset(g_ragdoll.instances, 0, sizeof(g_ragdoll.instances));
  for (RagdollDef& def : g_ragdoll.defs) {
    def.reserved = 0;
    def.bound = 0;
  }
}

void Ragdoll_Shutdown(int32_t localClientNum) {
  // The definitions are shared by the clients, so every one gives up its strings whatever client
  // number is passed. Clearing the client's bit lets Ragdoll_Init run again.
  for (int32_t d = 0; d < RAGDOLL_DEF_COUNT; ++d) {
    Ragdoll_ReleaseDefStrings(d);
    // The names must be made again before the next ragdoll of it.
    g_ragdoll.defs[d].bound = 0;
  }
  if (localClientNum >= 0 && localClientNum < 32) g_ragdoll.initializedClients &= ~(1u << localClientNum);
}

// ---- instances -----------------------------------------------------------------------------

int32_t Ragdoll_Create(int32_t localClientNum, int32_t entityNum, int32_t def, bool reset, bool share,
                       int32_t hitLocation, const float* impulse) {
  if (!Ragdoll_BindDef(def)) return 0;
  if (Ragdoll_CountSimulating() >= g_ragdollDvars.maxSimulating->current.integer) return 0;
  Ragdoll* r = nullptr;
  if (share) {
    for (Ragdoll& i : g_ragdoll.instances) {
      // Sharing goes by entity number alone, and the first match wins.
      if (i.refCount && i.ownerEntity == static_cast<uint32_t>(entityNum)) {
        ++i.refCount;
        i.shared = 1;
        r = &i;
        break;
      }
    }
  }
  if (!r) {
    for (Ragdoll& i : g_ragdoll.instances) {
      if (i.refCount) continue;
      std::memset(&i, 0, sizeof(i));
      i.state = RAGDOLL_STATE_IDLE;
      i.refCount = 1;
      r = &i;
      break;
    }
  }
  if (!r) return 0;
  const int32_t handle = static_cast<int32_t>(r - g_ragdoll.instances) + 1;
  // Going idle keeps the reference count and the shared flag, so the other holders of a shared
  // handle stay valid while the ragdoll starts over.
  if (reset) Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
  // A shared instance already under way is returned as it is; the definition, hit location and
  // impulse of this call are ignored.
  if (r->state != RAGDOLL_STATE_IDLE) return handle;
  r->ownerEntity = static_cast<uint32_t>(entityNum);
  r->ownerClient = static_cast<uint32_t>(localClientNum);
  r->def = def;
  // A hit location outside the table maps to no bone.
  const bool mapped = hitLocation > 0 && hitLocation < RAGDOLL_HITLOC_COUNT && impulse &&
                      g_ragdoll.defs[def].hitLocMap[hitLocation] >= 0;
  if (mapped) {
    r->hitLocation = hitLocation;
    std::memcpy(r->impulse, impulse, sizeof(r->impulse));
  } else {
    r->hitLocation = 0;
  }
  // No body is made here. The instance moves on when Ragdoll_Frame next updates this client, so
  // Ragdoll_GetPosition returns false right after creation.
  Ragdoll_SetState(r, RAGDOLL_STATE_PENDING);
  return handle;
}

void Ragdoll_Release(int32_t handle) {
  Ragdoll* r = Ragdoll_FromHandle(handle);
  if (!r || !r->refCount) return;
  if (r->refCount != 1) {
    --r->refCount;
    return;
  }
  // Destroying bodies while the queued step is still running would pull them from under the
  // worker.
  settleWorld();
  Ragdoll_SetState(r, RAGDOLL_STATE_IDLE);
  // Does nothing when the change to idle has already freed the bodies, since the handles are then
  // 0. The memset that follows sets refCount to 0 and so gives the slot back.
  Ragdoll_FreePhysics(r);
  std::memset(r, 0, sizeof(*r));
}

bool Ragdoll_GetPosition(int32_t handle, float* out) {
  const Ragdoll* r = Ragdoll_FromHandle(handle);
  // A resting ragdoll still answers, because its last pose outlives its bodies.
  if (!r || !r->refCount || r->state < RAGDOLL_STATE_SETTLE) return false;
  std::memcpy(out, r->pose[r->curPose][0].origin, sizeof(float) * 3);
  return true;
}

// ---- the frame -----------------------------------------------------------------------------

void Ragdoll_SetFrameMsec(uint32_t msec) { g_ragdoll.frameMsec = msec; }

void Ragdoll_Frame(int32_t localClientNum) {
  const bool paused = com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0;
  if (g_ragdollDvars.enable && g_ragdollDvars.enable->current.enabled && !paused) {
    bool any = false;
    for (const Ragdoll& r : g_ragdoll.instances) any |= r.refCount != 0;
    // Bodies are read and moved below: the ragdoll world's last step must
    // have finished on its worker first.
    if (any && Phys_WorldExists(WORLD)) Phys_WaitForWorkerCmds();
    const int32_t msec = static_cast<int32_t>(g_ragdoll.frameMsec);
    for (Ragdoll& r : g_ragdoll.instances)
      if (r.refCount && r.ownerClient == static_cast<uint32_t>(localClientNum)) Ragdoll_Update(msec, &r);
    // The world runs to an absolute time that grows only here. Paused or disabled frames add
    // nothing, so there is no backlog to catch up on afterwards.
    g_ragdoll.worldTime += msec;
    if (Phys_WorldExists(WORLD)) Phys_QueueRunToTime(WORLD, g_ragdoll.worldTime);
  }
  // Runs after the updates, which compare the new center with this one, and also while paused or
  // disabled.
  for (Ragdoll& r : g_ragdoll.instances)
    if (r.refCount) std::memcpy(r.prevCenter, r.center, sizeof(r.center));
}

// ---- pushes --------------------------------------------------------------------------------

void Ragdoll_ExplosionEvent(int32_t localClientNum, bool horizontal, const float* origin, float innerRadius,
                            float outerRadius, const float* direction, float scale, bool explodingBullet) {
  if (localClientNum != 0) return;
  if (innerRadius > outerRadius || innerRadius < 0.0f || outerRadius == 0.0f) return;
  const float inner2 = innerRadius * innerRadius, outer2 = outerRadius * outerRadius;
  // Scales the falloff, which is linear in squared distance: with inner 100 and outer 200, a body
  // at 150 gets (40000 - 22500) / 30000, about 0.58 of the scale. Equal radii would divide by
  // zero; 0 will do there, as every body in reach is then inside inner.
  const float f = outer2 > inner2 ? 1.0f / (outer2 - inner2) : 0.0f;
  const float force = (explodingBullet ? g_ragdollDvars.explodingBulletForce : g_ragdollDvars.explodeForce)
                          ->current.value;
  const float upBias = (explodingBullet ? g_ragdollDvars.explodingBulletUpBias : g_ragdollDvars.explodeUpBias)
                           ->current.value;
  const float dirLength = direction ? std::sqrt(squaredLength(direction)) : 0.0f;
  settleWorld();

  for (Ragdoll& r : g_ragdoll.instances) {
    if (!r.refCount || r.state < RAGDOLL_STATE_SIMULATE) continue;
    const float* root = r.pose[r.curPose][0].origin;
    float d[3] = {root[0] - origin[0], root[1] - origin[1], horizontal ? 0.0f : root[2] - origin[2]};
    if (squaredLength(d) > outer2) continue;
    // A resting ragdoll has to get its bodies back before it can be pushed; if that is refused, it
    // is left lying.
    if (r.state == RAGDOLL_STATE_REST && !Ragdoll_SetState(&r, RAGDOLL_STATE_SIMULATE)) continue;
    r.stateMsec = 0;
    for (int32_t i = 0; i < r.boneCount; ++i) {
      const PhysObjHandle obj = r.bones[i].obj;
      if (!obj) continue;
      float p[3];
      Phys_ObjGetPosition(WORLD, obj, p);
      // The point is shifted by up to one unit on each axis, and the impulse is applied at this
      // shifted point, so equal blasts do not push in exactly the same way.
      for (float& v : p) v += RandomFloatRange(-1.0f, 1.0f);
      float toBody[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
      const float dist2 = squaredLength(toBody);
      if (dist2 >= outer2) continue;
      float magnitude = dist2 < inner2 ? scale : (outer2 - dist2) * f * scale;
      float dir[3];
      if (dirLength != 0.0f) {
        std::memcpy(dir, direction, sizeof(dir));
        // A given direction counts with its length too: a vector of length 2 pushes twice as hard.
        magnitude *= dirLength;
      } else {
        std::memcpy(dir, toBody, sizeof(dir));
        if (horizontal) dir[2] = 0.0f;
      }
      float len = std::sqrt(squaredLength(dir));
      if (len > 0.0f)
        for (float& v : dir) v /= len;
      // The bias is added to a unit vector, which is then made unit length again, so it tilts the
      // push without strengthening it: (1, 0, 0) with a bias of 0.5 becomes about (0.89, 0, 0.45).
      dir[2] += upBias;
      len = std::sqrt(squaredLength(dir));
      if (len > 0.0f)
        for (float& v : dir) v /= len;
      // Divided by the bone count, so a ragdoll of many bones does not take a larger total push
      // than one of few.
      const float k = magnitude * force / static_cast<float>(r.boneCount);
      const float impulse[3] = {dir[0] * k, dir[1] * k, dir[2] * k};
      Phys_ObjAddImpulse(WORLD, obj, p, impulse);
    }
  }
}

void Ragdoll_WakeNear(const float* point, float radius) {
  if (radius == 0.0f) return;
  const float reach = radius + RAGDOLL_WAKE_MARGIN;
  // A resting ragdoll woken here gets its bodies back.
  settleWorld();
  for (Ragdoll& r : g_ragdoll.instances) {
    if (!r.refCount || r.state < RAGDOLL_STATE_SIMULATE) continue;
    const float* root = r.pose[r.curPose][0].origin;
    const float d[3] = {root[0] - point[0], root[1] - point[1], root[2] - point[2]};
    if (squaredLength(d) > reach * reach) continue;
    if (r.state == RAGDOLL_STATE_REST) {
      if (Ragdoll_SetState(&r, RAGDOLL_STATE_SIMULATE)) r.stateMsec = 0;
    } else {
      // Restarting the timer gives a ragdoll that is already moving its full lifetime again.
      r.stateMsec = 0;
    }
  }
}

// ---- the owner's model ----------------------------------------------------------------------

void Ragdoll_GetBoneMatrices(int32_t handle, DObj* obj, const uint32_t* requestedMask, DObjAnimMat* out) {
  const Ragdoll* r = Ragdoll_FromHandle(handle);
  if (!r || !r->refCount || !obj || !DObjGetEntNum(obj) || r->state < RAGDOLL_STATE_SETTLE) return;
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  float origin[3];
  skel->getBoneMatrixOrigin(origin);
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  // The claim comes after the range and mask tests, so that only a bone that will really be
  // written is claimed.
  const auto write = [&](int32_t bone, const RagdollPoseEntry& entry) {
    if (bone >= DObjGetNumBones(obj) || !maskHas(requestedMask, bone)) return;
    if (!skel->claimBone(obj, requestedMask, bone)) return;
    DObjAnimMat& m = out[bone];
    std::memcpy(m.quat, entry.quat, sizeof(m.quat));
    for (int a = 0; a < 3; ++a) m.trans[a] = entry.origin[a] - origin[a];
    const float q2 = entry.quat[0] * entry.quat[0] + entry.quat[1] * entry.quat[1] +
                     entry.quat[2] * entry.quat[2] + entry.quat[3] * entry.quat[3];
    // 2 / |q|^2 lets the matrix be used with a quaternion that is not unit length: 2 for a unit
    // one, 0.5 when |q|^2 is 4. A zero quaternion falls back to 2 instead of dividing by zero.
    m.transWeight = q2 > 1e-6f ? 2.0f / q2 : 2.0f;
  };
  for (int32_t i = 0; i < r->boneCount; ++i) write(r->bones[i].skelBone, pose[i]);
  for (int32_t j = 0; j < r->baseLerpBoneCount; ++j)
    write(r->baseLerpBones[j].skelBone, pose[RAGDOLL_MAX_BONES + j]);
}

void Ragdoll_PoseClientEntity(int32_t handle, DObj* obj, const uint32_t* requestedMask, const float* frameOrigin,
                              const float* frameAngles) {
  const Ragdoll* r = Ragdoll_FromHandle(handle);
  if (!r || !r->refCount || !obj || !requestedMask || r->state < RAGDOLL_STATE_SETTLE) return;
  DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (!mats) return;
  const RagdollSkelHooks* skel = Ragdoll_GetSkelHooks();
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float* origin = frameOrigin ? frameOrigin : zero;
  // Identity axes, used when no angles are given; the positions are then only shifted by the
  // origin.
  Axis axis = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  if (frameAngles) AnglesToAxis(frameAngles, axis);
  float frameQuat[4];
  AxisToQuat(axis, frameQuat);
  float toFrame[4];
  QuatInverse(frameQuat, toFrame);
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  const auto write = [&](int32_t bone, const RagdollPoseEntry& entry) {
    if (bone < 0 || bone >= DObjGetNumBones(obj) || !maskHas(requestedMask, bone)) return;
    if (!skel->claimBone(obj, requestedMask, bone)) return;
    // Posed as well, so the animation's pose step leaves the matrix alone.
    DObjClaimBone(obj, requestedMask, bone);
    DObjAnimMat& m = mats[bone];
    QuatMultiply(entry.quat, toFrame, m.quat);  // the body's turn, then back out of the frame
    const float d[3] = {entry.origin[0] - origin[0], entry.origin[1] - origin[1], entry.origin[2] - origin[2]};
    // The dot products with the frame's axes undo its turn: with axis[0] = (0, 1, 0), an offset of
    // (0, 5, 0) becomes 5 along the frame's own x.
    for (int a = 0; a < 3; ++a) m.trans[a] = d[0] * axis[a][0] + d[1] * axis[a][1] + d[2] * axis[a][2];
    const float q2 = m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3];
    m.transWeight = q2 > 1e-6f ? 2.0f / q2 : 2.0f;
  };
  for (int32_t i = 0; i < r->boneCount; ++i) write(r->bones[i].skelBone, pose[i]);
  for (int32_t j = 0; j < r->baseLerpBoneCount; ++j)
    write(r->baseLerpBones[j].skelBone, pose[RAGDOLL_MAX_BONES + j]);
}

void Ragdoll_RecreateAll() {
  for (Ragdoll& r : g_ragdoll.instances) {
    if (!isSimulating(&r)) continue;
    // Tested before anything is freed, so an instance whose model cannot be resolved keeps the
    // bodies it has.
    if (!Ragdoll_ResolveBones(&r)) continue;
    const RagdollDef* def = defOf(&r);
    r.boneCount = def->boneCount;
    r.baseLerpBoneCount = def->baseLerpBoneCount;
    r.jointCount = def->jointCount;
    // New handles are written over the old ones, so the old bodies and joints must go first. This
    // works although the counts have already changed, because freeing walks the whole arrays.
    Ragdoll_FreePhysics(&r);
    if (!Ragdoll_CreatePhysics(&r)) {
      Ragdoll_FreePhysics(&r);
      continue;
    }
    // Repeated with the refreshed counts, so that bones the definition has gained get their
    // indices before the offsets are worked out from them.
    Ragdoll_ResolveBones(&r);
    Ragdoll_CalcBaseLerpOffsets(&r);
  }
}
