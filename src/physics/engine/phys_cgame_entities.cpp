// The client game's entity bodies and ragdolls: the client entity walk sits
// below physics, so physics installs the row through which the walk makes a
// body for a physics entity, reads its pose, pushes it, makes a ragdoll for
// a dead character and keeps both across a level save.
//
#include "physics/engine/phys_cgame_entities.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_bones.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"
#include "physics/ragdoll/ragdoll.h"
#include "physics/ragdoll/ragdoll_local.h"

namespace {

// Each body handle handled below belongs to this one world, so handles travel alone through the
// row and the world is supplied here. A handle of 0 means no body.
constexpr PhysWorldId WORLD = PHYS_ID_CLIENT_ENTS;
// Valid entity numbers run from 0 to 3999; createBody and loadBody turn away anything outside with
// 0.
constexpr int32_t ENTITY_COUNT = 4000;
// The ragdoll definition client entities use.
constexpr int32_t ENTITY_RAGDOLL_DEF = 0;

// The client worlds step on the physics worker queue: whatever reads or
// changes their bodies first lets the queued step finish, so a step never
// runs under a write of the calling thread (nor a read under a step).
void settleClientWorlds() { Phys_WaitForWorkerCmds(); }

// Looks only at local client 0 and the DObj's first model, so an entity built from several models
// gets its preset, collision and saved name from model 0. Null when the entity has no DObj, which
// callers must expect.
const XModel* entityModel(int32_t entityNum) {
  const DObj* obj = Com_GetClientDObj(entityNum, 0);
  return obj ? DObjGetModel(obj, 0) : nullptr;
}

// The body exists only if the entity's model has a physics preset; every failure comes back as 0.
// Collision is attached in a second step, once there is a handle to attach it to.
uint64_t createBody(int32_t entityNum, const float* origin, const float* angles) {
  settleClientWorlds();
  if (entityNum < 0 || entityNum >= ENTITY_COUNT) return 0;
  const XModel* model = entityModel(entityNum);
  PhysPreset* preset = model ? XModelGetPhysPreset(model) : nullptr;
  if (!preset) return 0;
  float quat[4];
  AnglesToQuat(angles, quat);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  const PhysObjHandle h = Phys_ObjCreate(WORLD, origin, quat, still, preset);
  if (h == 0) return 0;
  Phys_ObjSetModelCollision(WORLD, h, model, false);
  return h;
}

// With no body it returns false and leaves origin and angles unwritten, so the caller must test
// the result before using them. The rotation goes from quaternion to axis to angles.
bool bodyPose(uint64_t h, float* origin, float* angles) {
  settleClientWorlds();
  if (h == 0) return false;
  float quat[4];
  Phys_ObjGetInterpolatedState(WORLD, h, origin, quat);
  Axis axis;
  UnitQuatToAxis(quat, axis);
  AxisToAngles(axis, angles);
  return true;
}

// The meaning of the two vectors depends on trType. For 9, posDelta is the point hit and angDelta
// is direction times strength; for any other value they are a linear and an angular impulse.
void pushBody(int32_t entityNum, uint64_t h, uint32_t trType, const float* posDelta, const float* angDelta) {
  settleClientWorlds();
  if (h == 0) return;
  if (trType == 9) {
    const XModel* model = entityModel(entityNum);
    const PhysPreset* preset = model ? XModelGetPhysPreset(model) : nullptr;
    // Splits the packed vector into length and unit direction: angDelta (0, 3, 4) gives strength 5
    // and direction (0, 0.6, 0.8). A zero vector has no direction, and the test below keeps it
    // from being divided by zero.
    const float strength = std::sqrt(angDelta[0] * angDelta[0] + angDelta[1] * angDelta[1] + angDelta[2] * angDelta[2]);
    if (strength > 0.0f) {
      const float direction[3] = {angDelta[0] / strength, angDelta[1] / strength, angDelta[2] / strength};
      Phys_ObjBulletImpact(WORLD, h, posDelta, direction, strength, preset ? preset->bulletForceScale : 1.0f);
    }
  } else {
    // The linear impulse is applied at the centre of mass so that it adds no spin of its own;
    // rotation comes only from the angular impulse that follows.
    float centre[3];
    Phys_ObjGetCenterOfMass(WORLD, h, centre);
    Phys_ObjAddImpulse(WORLD, h, centre, posDelta);
    Phys_ObjAddAngularImpulse(WORLD, h, angDelta);
  }
}

void destroyBody(uint64_t h) {
  settleClientWorlds();
  if (h != 0) Phys_ObjDestroy(WORLD, h);
}

// Folds every non-positive result into 0, so callers have a single value for "no ragdoll". The
// bool argument is ignored.
uint32_t createRagdoll(int32_t entityNum, bool) {
  settleClientWorlds();
  const int32_t h = Ragdoll_Create(0, entityNum, ENTITY_RAGDOLL_DEF, true, false, -1, nullptr);
  return h > 0 ? uint32_t(h) : 0;
}

// Gives -1 when the handle resolves to no ragdoll. It reads only the ragdoll's record and no body,
// so it does not wait for the worker.
int32_t ragdollState(uint32_t handle) {
  const Ragdoll* r = Ragdoll_FromHandle(int32_t(handle));
  return r ? r->state : -1;
}

bool ragdollOrigin(uint32_t handle, float* origin) { return Ragdoll_GetPosition(int32_t(handle), origin); }

void freeRagdoll(uint32_t handle) {
  settleClientWorlds();
  Ragdoll_Release(int32_t(handle));
}

// A resting ragdoll has no bodies: its record is its pose (both pose
// buffers, the base-lerp offsets, the centre) and the bones it resolved.
// The save writes those fields one by one; the load checks every count and
// index before it keeps any of them.
template <typename T>
void put(MemFile* file, const T& value) {
  // Copies the raw bytes of the value. T is deduced as the whole array type for array fields, so a
  // float[3] goes out as 12 bytes in one call.
  MemFile_WriteData(file, int32_t(sizeof(T)), &value);
}
template <typename T>
void get(MemFile* file, T& value) {
  MemFile_ReadData(file, int32_t(sizeof(T)), &value);
}

// The order and types of these writes are the format: loadRagdoll must read the same fields in the
// same sequence, so change both together.
void saveRagdoll(uint32_t handle, MemFile* file) {
  Ragdoll empty{};
  const Ragdoll* found = Ragdoll_FromHandle(int32_t(handle));
  // An unresolved handle still writes a full, zeroed record, which keeps whatever follows in the
  // file at the offset the reader expects.
  const Ragdoll& r = found ? *found : empty;
  put(file, r.def);
  put(file, r.boneCount);
  put(file, r.baseLerpBoneCount);
  put(file, r.jointCount);
  put(file, r.stateMsec);
  put(file, r.captureMsec);
  put(file, r.prevCenter);
  put(file, r.center);
  put(file, r.curPose);
  put(file, r.pose);
  put(file, r.baseLerpOffsets);
  // Writes every slot of the array, not just the first boneCount, so the record's size does not
  // depend on the ragdoll. Body handles are left out.
  for (const RagdollBone& b : r.bones) {
    put(file, b.parent);
    put(file, b.skelBone);
    put(file, b.skelBone2);
  }
  for (const RagdollBaseLerpBone& b : r.baseLerpBones) {
    put(file, b.boneIndex);
    put(file, b.skelBone);
  }
  put(file, r.hitLocation);
  put(file, r.impulse);
}

// Reads everything into a local copy first, and creates a ragdoll only once that copy has passed
// the checks, so a rejected record leaves no instance behind.
uint32_t loadRagdoll(int32_t entityNum, bool, MemFile* file) {
  settleClientWorlds();
  Ragdoll in{};
  get(file, in.def);
  get(file, in.boneCount);
  get(file, in.baseLerpBoneCount);
  get(file, in.jointCount);
  get(file, in.stateMsec);
  get(file, in.captureMsec);
  get(file, in.prevCenter);
  get(file, in.center);
  get(file, in.curPose);
  get(file, in.pose);
  get(file, in.baseLerpOffsets);
  for (RagdollBone& b : in.bones) {
    get(file, b.parent);
    get(file, b.skelBone);
    get(file, b.skelBone2);
  }
  for (RagdollBaseLerpBone& b : in.baseLerpBones) {
    get(file, b.boneIndex);
    get(file, b.skelBone);
  }
  get(file, in.hitLocation);
  get(file, in.impulse);
  // One test after all the reads is enough, since nothing read has been used yet.
  if (file->failed) return 0;
  bool valid = in.def >= 0 && in.def < RAGDOLL_DEF_COUNT && in.boneCount >= 0 && in.boneCount <= RAGDOLL_MAX_BONES &&
               in.baseLerpBoneCount >= 0 && in.baseLerpBoneCount <= RAGDOLL_MAX_BASELERP_BONES &&
               in.jointCount >= 0 && in.jointCount <= RAGDOLL_MAX_JOINTS && in.curPose <= 1 &&
               in.hitLocation >= 0 && in.hitLocation < RAGDOLL_HITLOC_COUNT;
  // A parent must come before its child, with -1 for none. Bone 0 can therefore only have -1, and
  // bone 3 may have -1 to 2, which rules out cycles.
  for (int32_t i = 0; valid && i < in.boneCount; ++i) valid = in.bones[i].parent >= -1 && in.bones[i].parent < i;
  if (!valid) return 0;
  const int32_t handle = Ragdoll_Create(0, entityNum, in.def, true, false, -1, nullptr);
  Ragdoll* r = Ragdoll_FromHandle(handle);
  if (!r) return 0;
  // The instance is made again at rest where it lay: no bodies until
  // something wakes it (its bones are then resolved anew).
  Ragdoll_FreePhysics(r);
  r->boneCount = in.boneCount;
  r->baseLerpBoneCount = in.baseLerpBoneCount;
  r->jointCount = in.jointCount;
  // Joint handles do not outlive the physics just freed, so the array is cleared while jointCount
  // keeps its saved value.
  std::memset(r->joints, 0, sizeof(r->joints));
  r->state = RAGDOLL_STATE_REST;
  r->stateMsec = in.stateMsec;
  r->stateUpdates = 0;
  r->captureMsec = in.captureMsec;
  std::memcpy(r->prevCenter, in.prevCenter, sizeof(r->prevCenter));
  std::memcpy(r->center, in.center, sizeof(r->center));
  std::memset(r->displacement, 0, sizeof(r->displacement));
  r->curPose = in.curPose;
  std::memcpy(r->pose, in.pose, sizeof(r->pose));
  std::memcpy(r->baseLerpOffsets, in.baseLerpOffsets, sizeof(r->baseLerpOffsets));
  // Covers all slots, so nothing that Ragdoll_Create put beyond boneCount remains. The body
  // handles become 0 to match the resting state.
  for (int32_t i = 0; i < RAGDOLL_MAX_BONES; ++i) {
    r->bones[i].parent = in.bones[i].parent;
    r->bones[i].skelBone = in.bones[i].skelBone;
    r->bones[i].skelBone2 = in.bones[i].skelBone2;
    r->bones[i].obj = 0;
  }
  std::memcpy(r->baseLerpBones, in.baseLerpBones, sizeof(r->baseLerpBones));
  r->hitLocation = in.hitLocation;
  std::memcpy(r->impulse, in.impulse, sizeof(r->impulse));
  return uint32_t(handle);
}

// The model's name follows the body so that loadBody can tell whether the entity still has the
// same model.
void saveBody(int32_t entityNum, uint64_t h, MemFile* file) {
  settleClientWorlds();
  Phys_ObjSave(WORLD, h, file);
  const XModel* model = entityModel(entityNum);
  MemFile_WriteString(file, model ? XModelGetName(model) : "");
}

uint64_t loadBody(int32_t entityNum, MemFile* file) {
  settleClientWorlds();
  if (entityNum < 0 || entityNum >= ENTITY_COUNT) return 0;
  const PhysObjHandle h = Phys_ObjLoad(WORLD, file);
  // Read before the body is checked, so the name is consumed even when the body could not be
  // loaded.
  const char* name = MemFile_ReadString(file);
  if (h == 0 || file->failed) {
    // The body may have loaded while the name read failed; it is destroyed here because the caller
    // gets 0 and could never release it.
    if (h != 0) Phys_ObjDestroy(WORLD, h);
    return 0;
  }
  // The body takes the collision of the model the save names.
  if (const XModel* model = entityModel(entityNum); model && name && std::strcmp(XModelGetName(model), name) == 0)
    Phys_ObjSetModelCollision(WORLD, h, model, true);
  return h;
}

// A missing model or preset leaves the force unscaled, with a factor of 1.
void bulletImpact(int32_t entityNum, uint64_t h, const float* point, const float* direction, float force) {
  settleClientWorlds();
  if (h == 0) return;
  const XModel* model = entityModel(entityNum);
  const PhysPreset* preset = model ? XModelGetPhysPreset(model) : nullptr;
  Phys_ObjBulletImpact(WORLD, h, point, direction, force, preset ? preset->bulletForceScale : 1.0f);
}

float bodyMass(uint64_t h, float* centre, float* scale) {
  settleClientWorlds();
  Phys_ObjGetCenterOfMass(WORLD, h, centre);
  *scale = 1.0f;
  return Phys_ObjGetMass(WORLD, h);
}

void addImpulse(uint64_t h, const float* point, const float* impulse) {
  settleClientWorlds();
  if (h != 0) Phys_ObjAddImpulse(WORLD, h, point, impulse);
}

// Player bodies are addressed by entity number instead of a handle, so the caller has nothing to
// store and destroyPlayerBody needs only the same number.
void playerBody(int32_t entityNum, const float* origin, const float* velocity, int32_t stance, uint32_t contents) {
  settleClientWorlds();
  Phys_EntityObjSetStance(WORLD, entityNum, origin, velocity, uint32_t(stance), 0xFFFFFFFFu, contents);
}

void destroyPlayerBody(int32_t entityNum) {
  settleClientWorlds();
  Phys_EntityObjDestroy(WORLD, entityNum);
}

}  // namespace

const PhysClientEntityRow* Phys_GetClientEntityRow() {
  // The table is filled once, on the first call, and lives until the program ends, so the returned
  // pointer stays valid.
  static const PhysClientEntityRow row = [] {
    PhysClientEntityRow h{};
    h.createBody = createBody;
    h.bodyPose = bodyPose;
    h.pushBody = pushBody;
    h.createRagdoll = createRagdoll;
    h.ragdollState = ragdollState;
    h.ragdollOrigin = ragdollOrigin;
    h.freeRagdoll = freeRagdoll;
    h.saveBody = saveBody;
    h.loadBody = loadBody;
    h.destroyBody = destroyBody;
    h.saveRagdoll = saveRagdoll;
    h.loadRagdoll = loadRagdoll;
    h.bulletImpact = bulletImpact;
    h.bodyMass = bodyMass;
    h.addImpulse = addImpulse;
    h.playerBody = playerBody;
    h.destroyPlayerBody = destroyPlayerBody;
    // A lambda adapts the signature: it waits for the queued step and passes a fixed false as the
    // second argument.
    h.ragdollExplosion = [](int32_t localClientNum, const float* origin, float inner, float outer,
                            const float* direction, float scale, bool small) {
      settleClientWorlds();
      Ragdoll_ExplosionEvent(localClientNum, false, origin, inner, outer, direction, scale, small);
    };
    h.modelBulletImpact = DObjPhysics_BulletImpact;
    h.modelExplosion = DObjPhysics_Explosion;
    return h;
  }();
  // Evaluated on every call, unlike the table, so the result can change between null and the row
  // as the client worlds come and go.
  return Phys_ClientWorldsExist() ? &row : nullptr;
}
