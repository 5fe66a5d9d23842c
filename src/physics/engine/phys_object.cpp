// Physics objects: creation from presets and descriptions, the engine
// record of each body, queries, changes, forces, interpolation between the
// last two runs of steps, and the entity slots' kinematic proxies.
//
// Every operation on the engine record resolves it through the library,
// which checks world, slot, liveness and generation: a handle whose body
// was destroyed (its slot perhaps reused by a newer body) or a handle of
// another world reaches no record, so it can neither return a record to a
// pool a second time nor change a record that now belongs to someone else.
#include "physics/engine/phys_object.h"

#include <cmath>
#include <cstring>

#include "anim/xmodel.h"
#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_save.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_world.h"

namespace {

// The entity slots of every world, beside the module state: large and
// touched only where entities have proxies.
PhysEntitySlot entitySlots[PHYS_ID_COUNT][PHYS_ENTITY_SLOT_COUNT];

// Every entry point that touches world state starts from this test, because an unmade world has no
// valid library index or body pool behind it.
bool worldExists(PhysWorldId world) { return Phys_WorldIsMade(world); }

// A null velocity means at rest, so callers can leave the argument out.
qvVec vec3OrZero(const float* v) { return v ? Phys_Vec3(v) : qvVec_Zero(); }

// Writes the three rows one after another as nine floats: row 1 lands in out[3] to out[5].
// loadMat33 reads the same layout, so an inertia saved by Phys_ObjDescribe comes back with its
// rows in place.
void storeMat33(const qvMat33& m, float* out) {
  for (int r = 0; r < 3; ++r) Phys_StoreVec3(m.row[r], out + 3 * r);
}

qvMat33 loadMat33(const float* in) {
  return {{Phys_Vec3(in), Phys_Vec3(in + 3), Phys_Vec3(in + 6)}};
}

// The preset alone decides what kind of body results: with one it is dynamic and takes the
// preset's mass and surface values, without one it is kinematic with the default friction and
// contents and a mass of 0. Origin and quat must not be null; velocity may be.
void fillDefaultDesc(PhysObjDesc* desc, const float* origin, const float* quat, const float* velocity,
                     const PhysPreset* preset) {
  // Zeroing leaves the saved-state fields (sweep, inertia, gravity scale) at 0. Such a description
  // therefore only suits creation with restore false; with restore true those zeros would be
  // written into the body.
  std::memset(desc, 0, sizeof(*desc));
  for (int i = 0; i < 3; ++i) {
    desc->origin[i] = origin[i];
    desc->linearVelocity[i] = velocity ? velocity[i] : 0.0f;
  }
  for (int i = 0; i < 4; ++i) desc->quat[i] = quat[i];
  if (preset) {
    desc->kind = PHYS_BODY_DYNAMIC;
    desc->surfaceType = preset->type;
    desc->mass = preset->mass;
    desc->bounce = preset->bounce;
    desc->friction = preset->friction;
    desc->contents = preset->contents;
  } else {
    desc->kind = PHYS_BODY_KINEMATIC;
    desc->friction = PHYS_DEFAULT_FRICTION;
    desc->contents = PHYS_DEFAULT_CONTENTS;
    desc->surfaceType = PHYS_SURFACE_NONE;
  }
  desc->sleepingAllowed = 1;
  desc->active = 1;
}

// The parts of the body record a save carries beyond its definition.
void restoreBodyState(qvHandle h, const PhysObjDesc* desc) {
  // The mass call goes first and the direct field writes follow, so the saved sweep, forces and
  // sleep time stand whatever the call derives for itself.
  qvBody_SetMassData(h, desc->mass, Phys_Vec3(desc->localCenter), loadMat33(desc->localInertia));
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b) return;
  // Fixtures are attached after the body is made, so these two sizes come from the save instead of
  // being worked out from shapes here.
  b->largestFixtureReach = desc->largestFixtureReach;
  b->smallestFixtureRadius = desc->smallestFixtureRadius;
  b->continuousSubSteps = static_cast<uint8_t>(desc->continuousSubSteps & 0xFF);
  b->sweep.c0 = Phys_Vec3(desc->sweepStartCenter);
  b->sweep.q0 = Phys_Quat(desc->sweepStartQuat);
  b->sweep.c = Phys_Vec3(desc->sweepCenter);
  b->sweep.q = Phys_Quat(desc->sweepQuat);
  b->sweep.alpha0 = qvVec_Splat(desc->sweepFraction);
  b->force = Phys_Vec3(desc->force);
  b->torque = Phys_Vec3(desc->torque);
  b->sleepTime = desc->sleepTime;
  b->gravityScale = desc->gravityScale;
}

// Teleports keep the record's previous pose on the body's new one.
void takePoseAsPrevious(PhysBodyUserData* ud, qvHandle h, bool withQuat) {
  // The pose is read back from the library instead of taken from the caller, so the record matches
  // what the body really has. Without this, a body moved from x 100 to x 500 would be drawn at 100
  // + 400 x 0.25 = 200 when the world's fraction is 0.25.
  Phys_StoreVec3(qvBody_GetPosition(h), ud->prevOrigin);
  if (withQuat) Phys_StoreQuat(qvBody_GetOrientation(h), ud->prevQuat);
}

// Common first half of the entity setters: moves the slot's object, or creates a kinematic one on
// first use. Collision is left to the caller, which compares kind and key afterwards. Null means
// there is no such slot or the object could not be made, and nothing may be attached.
PhysEntitySlot* entityObjUpdate(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                const float* velocity, const float* angularVelocity) {
  PhysEntitySlot* slot = Phys_GetEntitySlot(world, entity);
  if (!slot) return nullptr;
  if (slot->obj) {
    Phys_ObjSetTransform(world, slot->obj, origin, quat);
    Phys_ObjSetLinearVelocity(world, slot->obj, velocity);
  } else {
    // No preset is passed, which is what makes the proxy kinematic: it follows the entity's pose
    // and has no mass of its own.
    slot->obj = Phys_ObjCreate(world, origin, quat, velocity, nullptr);
    // A key from an earlier object may still sit in the slot. Resetting the kind makes the next
    // comparison fail whatever the key is, so the new object gets its collision.
    slot->kind = PHYS_ENTITY_NONE;
    if (!slot->obj) return nullptr;
    // Counted only after creation succeeded, since Phys_DestroyEntitySlots trusts a count of 0 to
    // mean that no slot holds an object.
    ++g_phys.entitySlotsInUse[world];
  }
  Phys_ObjSetAngularVelocity(world, slot->obj, angularVelocity);
  Phys_ObjSetAsleep(world, slot->obj, false);
  return slot;
}

// Between the phases of a load the entities rebuild their proxies as the
// save left them: no pair search, no mass update, contacts kept.
bool restoringEntities(PhysWorldId world) { return world == PHYS_ID_SERVER && Phys_IsLoadBetweenPhases(); }

// True when the slot's collision must be rebuilt for the wanted kind and key
// (they are stored then).
bool entityCollisionChanged(PhysEntitySlot* slot, PhysEntityKind kind, uint64_t key) {
  // Kind and key are compared together because keys of different kinds overlap: brush model 5 and
  // model index 5 share the key 5 but need different shapes. The new pair is stored before
  // anything is built, so a caller that gets true must do the rebuild; the next call with the same
  // pair returns false.
  if (slot->kind == kind && slot->key == key) return false;
  slot->kind = kind;
  slot->key = key;
  return true;
}

}  // namespace

// ---- records ---------------------------------------------------------------------

PhysBodyUserData* Phys_GetUserData(PhysWorldId world, PhysObjHandle h) {
  if (!h || !worldExists(world)) return nullptr;
  // The handle itself names a library world, and the lookup below would follow it there. Comparing
  // first keeps a handle of one world from reaching a record that belongs to another world's pool.
  if (qvHandle_World(h) != g_phys.worlds[world].libWorld) return nullptr;
  return static_cast<PhysBodyUserData*>(qvBody_GetUserData(h));
}

// Fixtures point into these copies, so callers destroy the fixtures first. The list ends up empty
// and the head null, which makes a second call do nothing.
void Phys_FreePieceCopies(PhysBodyUserData* ud) {
  while (PhysPieceCopies* c = ud->pieceCopies) {
    // The head moves on before the block is freed, because the next pointer lives inside that
    // block.
    ud->pieceCopies = c->next;
    Phys_Free(c);
  }
}

// Takes no lock and does not test the world, so it must be called while the library world is still
// there. The bodies stay alive, but their fixtures must not be used for collision afterwards, as
// the pieces they shared are gone.
void Phys_ReleaseWorldPieceCopies(PhysWorldId world) {
  const uint16_t lib = g_phys.worlds[world].libWorld;
  for (qvHandle h = qvWorld_GetFirstBody(lib); h != QV_NULL_HANDLE; h = qvWorld_GetNextBody(h))
    if (PhysBodyUserData* ud = static_cast<PhysBodyUserData*>(qvBody_GetUserData(h))) Phys_FreePieceCopies(ud);
}

// Has to run before the steps move the bodies. Run after them, the previous and current poses
// would be equal and interpolation would show no movement between runs.
void Phys_StorePreviousStates(PhysWorldId world) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  const uint16_t lib = g_phys.worlds[world].libWorld;
  for (qvHandle h = qvWorld_GetFirstBody(lib); h != QV_NULL_HANDLE; h = qvWorld_GetNextBody(h))
    if (PhysBodyUserData* ud = static_cast<PhysBodyUserData*>(qvBody_GetUserData(h))) takePoseAsPrevious(ud, h, true);
  Phys_UnlockWorld(world);
}

// ---- creation and identity ---------------------------------------------------------

PhysObjHandle Phys_ObjCreate(PhysWorldId world, const float* origin, const float* quat, const float* velocity,
                             const PhysPreset* preset) {
  // Both simple creators end up in Phys_ObjCreateFromDesc, so record setup and failure handling
  // exist in one place.
  PhysObjDesc desc;
  fillDefaultDesc(&desc, origin, quat, velocity, preset);
  return Phys_ObjCreateFromDesc(world, &desc, false);
}

PhysObjHandle Phys_ObjCreateAxis(PhysWorldId world, const float* origin, const float (*axis)[3],
                                 const float* velocity, const PhysPreset* preset) {
  float quat[4];
  AxisToQuat(axis, quat);
  return Phys_ObjCreate(world, origin, quat, velocity, preset);
}

// Takes a record from the world's pool, creates the library body with that record as its user
// pointer, then sets what the definition does not carry. Returns 0 when the world is not made, the
// pool is empty or the library refuses the body. The object has no collision yet; fixtures are
// added by separate calls.
PhysObjHandle Phys_ObjCreateFromDesc(PhysWorldId world, const PhysObjDesc* desc, bool restore) {
  if (!worldExists(world)) return 0;
  Phys_LockWorld(world);
  PhysBodyUserData* ud = static_cast<PhysBodyUserData*>(Pool_Alloc(&g_phys.bodyPools[world]));
  if (!ud) {
    Phys_UnlockWorld(world);
    return 0;
  }
  // A pool record can still hold the data of its last owner. Clearing it matters most for the
  // contact callback and the piece copies list, since stale pointers there would be called or
  // freed later.
  std::memset(ud, 0, sizeof(*ud));
  // The previous pose starts equal to the first pose, so an object drawn before its first step
  // appears in place instead of sliding in from the world origin.
  for (int i = 0; i < 3; ++i) ud->prevOrigin[i] = desc->origin[i];
  for (int i = 0; i < 4; ++i) ud->prevQuat[i] = desc->quat[i];
  ud->surfaceType = desc->surfaceType;
  ud->friction = desc->friction;
  ud->bounce = desc->bounce;
  ud->mass = desc->mass;
  ud->contents = desc->contents;

  qvBodyDef def;
  std::memset(&def, 0, sizeof(def));
  def.position = Phys_Vec3(desc->origin);
  def.orientation = Phys_Quat(desc->quat);
  def.kind = desc->kind;
  // Damping is copied from the settings when the body is made; nothing here applies a later change
  // of the setting to existing bodies.
  def.linearDamping = g_physDvars.dragLinear->current.value;
  def.angularDamping = g_physDvars.dragAngular->current.value;
  def.inertiaScale = 1.0f;
  def.gravityScale = 1.0f;
  def.sleepingAllowed = desc->sleepingAllowed;
  def.asleep = desc->asleep;
  def.active = desc->active;
  def.name = nullptr;
  // This pointer is the only link from body to record. Phys_GetUserData and the walks over a
  // world's bodies find the record through it.
  def.userData = ud;
  def.userFlag = desc->gameContactFlag;
  const qvHandle h = qvBody_Create(g_phys.worlds[world].libWorld, def);
  if (h == QV_NULL_HANDLE) {
    // No fixtures exist at this point, so the record owns no piece copies and can go straight back
    // to its pool.
    Pool_Free(ud, &g_phys.bodyPools[world]);
    Phys_UnlockWorld(world);
    return 0;
  }
  qvBody_SetLinearVelocity(h, Phys_Vec3(desc->linearVelocity));
  qvBody_SetAngularVelocity(h, Phys_Vec3(desc->angularVelocity));
  // Comes after the velocities, so that the saved state is the last thing written to the body.
  if (restore) restoreBodyState(h, desc);
  Phys_UnlockWorld(world);
  return Phys_FromLib(h);
}

// Fills a description from which Phys_ObjCreateFromDesc with restore set can rebuild the body.
// Owner value, contact callback and fixtures are not part of it, so whoever loads the object has
// to set them again. Takes no lock itself.
bool Phys_ObjDescribe(PhysWorldId world, PhysObjHandle h, PhysObjDesc* desc) {
  // Cleared before the handle is checked, so on a false return the caller holds zeros and not
  // leftover data.
  std::memset(desc, 0, sizeof(*desc));
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  qvWorld* w;
  const qvBody* b = ud ? qvBody_Resolve(h, &w) : nullptr;
  if (!b) return false;
  auto vec3 = [](qvVec v, float* out) { Phys_StoreVec3(v, out); };
  desc->kind = qvBody_Kind(b);
  vec3(b->transform.p, desc->origin);
  Phys_StoreQuat(b->transform.q, desc->quat);
  vec3(b->linearVelocity, desc->linearVelocity);
  vec3(b->angularVelocity, desc->angularVelocity);
  vec3(b->sweep.c0, desc->sweepStartCenter);
  Phys_StoreQuat(b->sweep.q0, desc->sweepStartQuat);
  vec3(b->sweep.c, desc->sweepCenter);
  Phys_StoreQuat(b->sweep.q, desc->sweepQuat);
  vec3(b->sweep.localCenter, desc->localCenter);
  desc->sweepFraction = qvVec_X(b->sweep.alpha0);
  vec3(b->force, desc->force);
  vec3(b->torque, desc->torque);
  for (int r = 0; r < 3; ++r) vec3(b->localInertia.row[r], desc->localInertia + 3 * r);
  desc->smallestFixtureRadius = b->smallestFixtureRadius;
  desc->largestFixtureReach = b->largestFixtureReach;
  desc->continuousSubSteps = b->continuousSubSteps;
  // Contents, friction, bounce and surface type come from the engine record, while motion and
  // sweep come from the library body.
  desc->contents = ud->contents;
  // Restore mode gives the library the mass it simulated with.
  desc->mass = desc->kind == PHYS_BODY_DYNAMIC ? b->mass : ud->mass;
  desc->friction = ud->friction;
  desc->bounce = ud->bounce;
  desc->surfaceType = ud->surfaceType;
  desc->sleepTime = b->sleepTime;
  desc->gravityScale = b->gravityScale;
  desc->sleepingAllowed = (b->flags & QV_BODY_SLEEPING_ALLOWED) ? 1 : 0;
  desc->asleep = (b->flags & QV_BODY_ASLEEP) ? 1 : 0;
  desc->active = (b->flags & QV_BODY_ACTIVE) ? 1 : 0;
  desc->gameContactFlag = (b->flags & QV_BODY_USER_FLAG) ? 1 : 0;
  return true;
}

// A handle that resolves to no record is ignored, so destroying an object twice does no harm. The
// record is fetched before the body goes, because it cannot be reached through the handle
// afterwards.
void Phys_ObjDestroy(PhysWorldId world, PhysObjHandle h) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (ud) {
    qvBody_Destroy(h);
    // The library refuses while the world steps: the record then stays
    // with its body.
    if (!qvBody_GetUserData(h)) {
      // Copies go before the record, which holds the head of their list, and after the body, whose
      // fixtures pointed into them.
      Phys_FreePieceCopies(ud);
      Pool_Free(ud, &g_phys.bodyPools[world]);
    }
  }
  Phys_UnlockWorld(world);
}

// Turns a bare slot number back into a full handle for the body living there now. If the slot was
// reused, this is the newer body, so an index identifies an object only while that object lives.
PhysObjHandle Phys_ObjHandleFromIndex(PhysWorldId world, uint32_t slot) {
  if (!worldExists(world)) return 0;
  const qvWorld* w = qvWorld_Get(g_phys.worlds[world].libWorld);
  if (!w) return 0;
  const qvIndexPool* pool = &w->pools[QV_POOL_BODIES];
  const int32_t index = static_cast<int32_t>(slot);
  if (!qvIndexPool_IsLive(pool, index)) return 0;
  return Phys_FromLib(qvBody_GetHandle(w, qvIndexPool_Get<qvBody>(pool, index)));
}

// All bits set stands for no object, because 0 can be a real slot number.
uint32_t Phys_ObjIndexFromHandle(PhysWorldId, PhysObjHandle h) { return h ? qvHandle_Slot(h) : 0xFFFFFFFFu; }

// ---- queries -------------------------------------------------------------------------

void Phys_ObjGetPosition(PhysWorldId, PhysObjHandle h, float* out) {
  Phys_StoreVec3(qvBody_GetPosition(Phys_ToLib(h)), out);
}

void Phys_ObjGetAxis(PhysWorldId, PhysObjHandle h, float (*out)[3]) {
  float q[4];
  Phys_StoreQuat(qvBody_GetOrientation(Phys_ToLib(h)), q);
  QuatToAxis(q, out);
}

void Phys_ObjGetPositionAndAxis(PhysWorldId world, PhysObjHandle h, float* position, float (*axis)[3]) {
  Phys_ObjGetPosition(world, h, position);
  Phys_ObjGetAxis(world, h, axis);
}

void Phys_ObjGetPositionAndQuat(PhysWorldId, PhysObjHandle h, float* position, float* quat) {
  Phys_StoreVec3(qvBody_GetPosition(Phys_ToLib(h)), position);
  Phys_StoreQuat(qvBody_GetOrientation(Phys_ToLib(h)), quat);
}

// Gives the pose for drawing, between the one stored before the last run of steps and the current
// one. With a previous x of 10, a current x of 14 and a fraction of 0.25 the result is 10 + 4 x
// 0.25 = 11. Positions used for game logic should come from the plain getters.
void Phys_ObjGetInterpolatedState(PhysWorldId world, PhysObjHandle h, float* position, float* quat) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (!ud) {
    position[0] = position[1] = position[2] = 0.0f;
    quat[0] = quat[1] = quat[2] = 0.0f;
    // The identity rotation, since four zeros would not be a usable quaternion for a caller that
    // builds axes from it.
    quat[3] = 1.0f;
    return;
  }
  const float f = g_phys.worlds[world].frac;
  float cur[3], curQuat[4];
  Phys_ObjGetPositionAndQuat(world, h, cur, curQuat);
  for (int i = 0; i < 3; ++i) position[i] = ud->prevOrigin[i] + (cur[i] - ud->prevOrigin[i]) * f;
  QuatLerp(ud->prevQuat, curQuat, f, quat);
  // A straight blend of two unit quaternions comes out shorter than one, and axes built from it
  // would be scaled, so the length is restored.
  Vec4Normalize(quat);
}

void Phys_ObjGetLinearVelocity(PhysWorldId, PhysObjHandle h, float* out) {
  Phys_StoreVec3(qvBody_GetLinearVelocity(Phys_ToLib(h)), out);
}

void Phys_ObjGetAngularVelocity(PhysWorldId, PhysObjHandle h, float* out) {
  Phys_StoreVec3(qvBody_GetAngularVelocity(Phys_ToLib(h)), out);
}

void Phys_ObjGetCenterOfMass(PhysWorldId, PhysObjHandle h, float* out) {
  Phys_StoreVec3(qvBody_GetWorldCenter(Phys_ToLib(h)), out);
}

float Phys_ObjGetMass(PhysWorldId, PhysObjHandle h) { return qvBody_GetMass(Phys_ToLib(h)); }

void Phys_ObjGetInertia(PhysWorldId, PhysObjHandle h, float* out) {
  storeMat33(qvBody_GetInertia(Phys_ToLib(h)), out);
}

bool Phys_ObjIsAsleep(PhysWorldId, PhysObjHandle h) { return qvBody_IsAsleep(Phys_ToLib(h)); }

bool Phys_ObjIsKinematic(PhysWorldId, PhysObjHandle h) {
  return qvBody_GetType(Phys_ToLib(h)) == static_cast<uint32_t>(PHYS_BODY_KINEMATIC);
}

// Asks the library for a first fixture, so it is also false between creation and the first
// collision call.
bool Phys_ObjHasCollision(PhysWorldId, PhysObjHandle h) { return qvBody_GetFirstFixture(Phys_ToLib(h)) != QV_NULL_HANDLE; }

uint32_t Phys_ObjGetOwnerValue(PhysWorldId world, PhysObjHandle h) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  return ud ? ud->ownerValue : 0;
}

int32_t Phys_ObjGetSurfaceType(PhysWorldId world, PhysObjHandle h) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  return ud ? ud->surfaceType : 0;
}

float Phys_ObjGetFriction(PhysWorldId world, PhysObjHandle h) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  return ud ? ud->friction : 0.0f;
}

uint32_t Phys_ObjGetContents(PhysWorldId world, PhysObjHandle h) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  return ud ? ud->contents : 0;
}

// ---- changes ---------------------------------------------------------------------------

void Phys_ObjSetPosition(PhysWorldId world, PhysObjHandle h, const float* position) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) {
    qvBody_SetPosition(h, Phys_Vec3(position));
    // Only the origin is reset. The previous rotation stays, so a turn in progress still
    // interpolates smoothly across the move.
    takePoseAsPrevious(ud, h, false);
  }
  Phys_UnlockWorld(world);
}

void Phys_ObjSetTransform(PhysWorldId world, PhysObjHandle h, const float* position, const float* quat) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) {
    qvBody_SetTransform(h, qvTransform{Phys_Quat(quat), Phys_Vec3(position)});
    // Both halves are reset here, so neither movement nor rotation is blended across the jump.
    takePoseAsPrevious(ud, h, true);
  }
  Phys_UnlockWorld(world);
}

void Phys_ObjSetTransformAxis(PhysWorldId world, PhysObjHandle h, const float* position, const float (*axis)[3]) {
  float quat[4];
  AxisToQuat(axis, quat);
  Phys_ObjSetTransform(world, h, position, quat);
}

void Phys_ObjSetLinearVelocity(PhysWorldId, PhysObjHandle h, const float* velocity) {
  qvBody_SetLinearVelocity(Phys_ToLib(h), vec3OrZero(velocity));
}

void Phys_ObjSetAngularVelocity(PhysWorldId, PhysObjHandle h, const float* velocity) {
  qvBody_SetAngularVelocity(Phys_ToLib(h), vec3OrZero(velocity));
}

void Phys_ObjSetAsleep(PhysWorldId, PhysObjHandle h, bool asleep) { qvBody_SetAwake(Phys_ToLib(h), asleep ? 1 : 0); }

void Phys_ObjDisableSleep(PhysWorldId, PhysObjHandle h) { qvBody_SetSleepingAllowed(Phys_ToLib(h), 0); }

void Phys_ObjSetKinematic(PhysWorldId, PhysObjHandle h) { qvBody_SetType(Phys_ToLib(h), PHYS_BODY_KINEMATIC); }

void Phys_ObjSetGameContactFlag(PhysWorldId, PhysObjHandle h) { qvBody_SetUserFlag(Phys_ToLib(h), 1); }

void Phys_ObjSetMaxLinearSpeed(PhysWorldId, PhysObjHandle h, float speed) {
  qvBody_SetMaxLinearSpeed(Phys_ToLib(h), speed);
}

void Phys_ObjSetMaxAngularSpeed(PhysWorldId, PhysObjHandle h, float speed) {
  qvBody_SetMaxAngularSpeed(Phys_ToLib(h), speed);
}

void Phys_ObjConditionJointChain(PhysWorldId, PhysObjHandle h, float inertiaFactor, float massRatio) {
  qvBody_ConditionJointChain(Phys_ToLib(h), inertiaFactor, massRatio);
}

// Inertia is proportional to mass for a fixed shape, so it is scaled by the same ratio: going from
// 10 to 25 multiplies each row by 2.5. The centre of mass stays where it is, and a factor set
// earlier by Phys_ObjScaleInertia survives because the current inertia is what gets scaled.
void Phys_ObjSetMass(PhysWorldId world, PhysObjHandle h, float mass) {
  PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (!ud) return;
  const float old = qvBody_GetMass(h);
  if (mass == old) return;
  const float scale = mass / old;
  qvMat33 inertia = qvBody_GetInertia(h);
  for (qvVec& row : inertia.row) row = qvVec_Scale(row, scale);
  qvBody_SetMassData(h, mass, qvBody_GetLocalCenter(h), inertia);
  ud->mass = mass;
}

// The nine floats of p are the centre of mass (0 to 2), the diagonal of the inertia (3 to 5) and
// its xy, xz and yz terms (6 to 8). The off-diagonal terms are tensor entries with their sign
// already in them.
void Phys_ObjSetMassProperties(PhysWorldId world, PhysObjHandle h, float mass, const float* p) {
  PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (!ud) return;
  const float c[3] = {p[0], p[1], p[2]};
  // Per-unit-mass inertia about the origin, then moved to the centre.
  float i[3][3] = {{p[3], p[6], p[7]}, {p[6], p[4], p[8]}, {p[7], p[8], p[5]}};
  // Must precede the shift below, whose terms already contain the mass.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) i[r][k] *= mass;
  // Parallel axis theorem, taken backwards from the origin to the centre. With mass 2, centre (3,
  // 0, 0) and a stored yy of 10, the scaled value is 20 and the result 20 - 2 x 9 = 2.
  i[0][0] -= mass * (c[1] * c[1] + c[2] * c[2]);
  i[1][1] -= mass * (c[0] * c[0] + c[2] * c[2]);
  i[2][2] -= mass * (c[0] * c[0] + c[1] * c[1]);
  // Off the diagonal the shift has the opposite sign: with mass 2 and centre (1, 2, 0), the xy
  // term grows by 2 x 1 x 2 = 4. Both halves get the same amount, so the matrix stays symmetric.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      if (r != k) i[r][k] += mass * c[r] * c[k];
  const qvMat33 inertia = {{Phys_Vec3(i[0]), Phys_Vec3(i[1]), Phys_Vec3(i[2])}};
  qvBody_SetMassData(h, mass, Phys_Vec3(c), inertia);
  ud->mass = mass;
}

void Phys_ObjSetFriction(PhysWorldId world, PhysObjHandle h, float friction) {
  PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (!ud || ud->friction == friction) return;
  // The record keeps the value for Phys_ObjGetFriction and for saves, and the loop carries it to
  // the fixtures that exist now.
  ud->friction = friction;
  for (qvHandle f = qvBody_GetFirstFixture(h); f != QV_NULL_HANDLE; f = qvFixture_GetNext(f))
    qvFixture_SetFriction(f, friction);
}

void Phys_ObjSetFilter(PhysWorldId, PhysObjHandle h, uint32_t mask, uint32_t category, bool keep) {
  // The library's filter lists category before mask, the reverse of this function's parameters.
  const qvFilter filter = {category, mask, 0};
  for (qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(h)); f != QV_NULL_HANDLE; f = qvFixture_GetNext(f))
    qvFixture_SetFilter(f, filter, keep ? 0 : 1);
}

// Here contents act as the category and the clip mask as the mask. The record's copy is updated
// under the same lock, so Phys_ObjGetContents agrees with the fixtures.
void Phys_ObjSetContents(PhysWorldId world, PhysObjHandle h, uint32_t contents, uint32_t clipMask, bool keep) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) {
    Phys_ObjSetFilter(world, h, clipMask, contents, keep);
    ud->contents = contents;
  }
  Phys_UnlockWorld(world);
}

// Changes how hard the body is to spin without touching its mass or centre. Calls add up: scaling
// by 2 twice gives 4 times the starting inertia.
void Phys_ObjScaleInertia(PhysWorldId world, PhysObjHandle h, float k) {
  if (!Phys_GetUserData(world, h)) return;
  const qvHandle b = Phys_ToLib(h);
  qvMat33 inertia = qvBody_GetInertia(b);
  for (qvVec& row : inertia.row) row = qvVec_Scale(row, k);
  qvBody_SetMassData(b, qvBody_GetMass(b), qvBody_GetLocalCenter(b), inertia);
}

void Phys_ObjSetOwnerValue(PhysWorldId world, PhysObjHandle h, uint32_t value) {
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) ud->ownerValue = value;
}

void Phys_ObjSetContactCallback(PhysWorldId world, PhysObjHandle h, PhysObjContactCallback callback,
                                void* context) {
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) {
    // The context is kept as a bare pointer, so its owner must keep it alive for as long as the
    // callback is set.
    ud->contactCallback = callback;
    ud->contactContext = context;
  }
}

void Phys_ObjRemoveCollision(PhysWorldId world, PhysObjHandle h) {
  if (!worldExists(world)) return;
  Phys_LockWorld(world);
  if (PhysBodyUserData* ud = Phys_GetUserData(world, h)) {
    for (qvHandle f = qvBody_GetFirstFixture(h); f != QV_NULL_HANDLE;) {
      // Always takes the head of the list and asks for the head again, because a destroyed fixture
      // can no longer lead to its neighbour.
      qvBody_DestroyFixture(h, f);
      const qvHandle next = qvBody_GetFirstFixture(h);
      if (next == f) break;  // refused: the world steps
      f = next;
    }
    // If the library refused, the remaining fixtures still use the pieces, so the copies are freed
    // only when none are left.
    if (qvBody_GetFirstFixture(h) == QV_NULL_HANDLE) Phys_FreePieceCopies(ud);
  }
  Phys_UnlockWorld(world);
}

// ---- forces ----------------------------------------------------------------------------

void Phys_ObjAddImpulse(PhysWorldId, PhysObjHandle h, const float* point, const float* impulse) {
  // A non-finite push (a division by a zero distance upstream) would poison
  // the body and, through its contacts, its island.
  for (int32_t k = 0; k < 3; ++k)
    if (!std::isfinite(point[k]) || !std::isfinite(impulse[k])) return;
  // The vector comes before the point in the library call, the other way round from this
  // function's parameters.
  qvBody_ApplyLinearImpulse(Phys_ToLib(h), Phys_Vec3(impulse), Phys_Vec3(point), 0);
}

void Phys_ObjAddAngularImpulse(PhysWorldId, PhysObjHandle h, const float* impulse) {
  qvBody_ApplyAngularImpulse(Phys_ToLib(h), Phys_Vec3(impulse), 0);
}

void Phys_ObjAddLocalAngularImpulse(PhysWorldId, PhysObjHandle h, const float* impulse) {
  const qvHandle lib = Phys_ToLib(h);
  // The caller gives the impulse in the body's own axes and the library call takes world axes, so
  // it is turned by the current orientation first.
  qvBody_ApplyAngularImpulse(lib, qvQuat_Rotate(qvBody_GetOrientation(lib), Phys_Vec3(impulse)), 0);
}

void Phys_ObjFreeze(PhysWorldId world, PhysObjHandle h) {
  const float still[3] = {0.0f, 0.0f, 0.0f};
  Phys_ObjSetLinearVelocity(world, h, still);
  Phys_ObjSetAngularVelocity(world, h, still);
  Phys_ObjSetAsleep(world, h, true);
}

void Phys_ObjAddForce(PhysWorldId, PhysObjHandle h, const float* point, const float* force) {
  qvBody_ApplyForce(Phys_ToLib(h), Phys_Vec3(force), Phys_Vec3(point), 0);
}

void Phys_ObjAddLocalTorque(PhysWorldId, PhysObjHandle h, const float* torque) {
  const qvHandle lib = Phys_ToLib(h);
  // Same turn from body axes to world axes as for the local angular impulse.
  qvBody_ApplyTorque(lib, qvQuat_Rotate(qvBody_GetOrientation(lib), Phys_Vec3(torque)), 0);
}

// ---- entity slots ------------------------------------------------------------------------

PhysEntitySlot* Phys_GetEntitySlot(PhysWorldId world, int32_t entity) {
  // Checks ranges only. A slot is returned for a world that is not made too, so callers look at
  // obj before using it.
  if (!Phys_IsValidWorldId(world) || entity < 0 || entity >= PHYS_ENTITY_SLOT_COUNT) return nullptr;
  return &entitySlots[world][entity];
}

// Forgets the handles without destroying their objects, so it belongs after the objects are gone
// or where none can exist.
void Phys_ClearEntitySlots(PhysWorldId world) {
  std::memset(entitySlots[world], 0, sizeof(entitySlots[world]));
  g_phys.entitySlotsInUse[world] = 0;
}

void Phys_DestroyEntitySlots(PhysWorldId world) {
  // The count spares a walk over the whole slot array in worlds that never made a proxy.
  if (g_phys.entitySlotsInUse[world] == 0) return;
  for (int32_t e = 0; e < PHYS_ENTITY_SLOT_COUNT; ++e)
    if (entitySlots[world][e].obj) Phys_EntityObjDestroy(world, e);
  Phys_ClearEntitySlots(world);
}

void Phys_EntityObjSetBrushModel(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                 const float* velocity, const float* angularVelocity, uint16_t brushModel,
                                 uint32_t mask, uint32_t category) {
  // Pose and velocities are updated on each call; collision and filter are redone only when kind
  // or key changed. A new mask or category with the same brush model therefore takes effect only
  // at the next rebuild.
  PhysEntitySlot* slot = entityObjUpdate(world, entity, origin, quat, velocity, angularVelocity);
  if (!slot || !entityCollisionChanged(slot, PHYS_ENTITY_BRUSH_MODEL, brushModel)) return;
  const bool restore = restoringEntities(world);
  Phys_ObjSetBrushModelCollision(world, slot->obj, brushModel, 0, restore);
  // The filter goes on after the fixtures, because Phys_ObjSetFilter reaches only those that
  // already exist.
  Phys_ObjSetFilter(world, slot->obj, mask, category, restore);
}

void Phys_EntityObjSetModelIndex(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                 const float* velocity, const float* angularVelocity, uint16_t modelIndex,
                                 uint32_t mask, uint32_t category) {
  PhysEntitySlot* slot = entityObjUpdate(world, entity, origin, quat, velocity, angularVelocity);
  if (!slot || !entityCollisionChanged(slot, PHYS_ENTITY_MODEL_INDEX, modelIndex)) return;
  const bool restore = restoringEntities(world);
  Phys_ObjSetModelIndexCollision(world, slot->obj, modelIndex, 1.0f, restore);
  Phys_ObjSetFilter(world, slot->obj, mask, category, restore);
}

void Phys_EntityObjSetModel(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                            const float* velocity, const float* angularVelocity, const XModel* model,
                            uint32_t mask, uint32_t category) {
  PhysEntitySlot* slot = entityObjUpdate(world, entity, origin, quat, velocity, angularVelocity);
  // The model's address is the key, so the comparison costs no look into the model.
  if (!slot || !entityCollisionChanged(slot, PHYS_ENTITY_MODEL, reinterpret_cast<uintptr_t>(model))) return;
  const bool restore = restoringEntities(world);
  Phys_ObjSetModelCollision(world, slot->obj, model, restore);
  Phys_ObjSetFilter(world, slot->obj, mask, category, restore);
}

void Phys_EntityObjSetStance(PhysWorldId world, int32_t entity, const float* origin, const float* velocity,
                             uint32_t stance, uint32_t mask, uint32_t category) {
  static constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  // A fixed rotation and zero spin: the capsule follows the entity's position but never its
  // turning.
  PhysEntitySlot* slot = entityObjUpdate(world, entity, origin, IDENTITY, velocity, ZERO);
  if (!slot || !entityCollisionChanged(slot, PHYS_ENTITY_STANCE, stance)) return;
  const bool restore = restoringEntities(world);
  Phys_ObjSetStanceCapsuleEx(world, slot->obj, stance, restore);
  Phys_ObjSetFilter(world, slot->obj, mask, category, restore);
}

void Phys_EntityObjDestroy(PhysWorldId world, int32_t entity) {
  PhysEntitySlot* slot = Phys_GetEntitySlot(world, entity);
  if (!slot || !slot->obj) return;
  Phys_ObjDestroy(world, slot->obj);
  slot->obj = 0;
  // The key may stay behind, because an empty kind matches none of the kinds the setters ask for.
  slot->kind = PHYS_ENTITY_NONE;
  --g_phys.entitySlotsInUse[world];
}

PhysObjHandle Phys_EntityObjGet(PhysWorldId world, int32_t entity) {
  const PhysEntitySlot* slot = Phys_GetEntitySlot(world, entity);
  return slot ? slot->obj : 0;
}

// ---- sizes of objects made from models -------------------------------------------------

void Phys_GetCollmapBounds(const PhysCollmap* collmap, float* mins, float* maxs) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = collmap->mins[i];
    maxs[i] = collmap->maxs[i];
  }
}

// The collmap's bounds win because they describe the collision shape. A model without one falls
// back to its own box, stored as middle and half size: a middle of 10 and a half size of 4 give 6
// to 14.
void Phys_GetModelPhysBounds(const XModel* model, float* mins, float* maxs) {
  if (const PhysCollmap* collmap = XModelGetPhysCollmap(model)) {
    Phys_GetCollmapBounds(collmap, mins, maxs);
    return;
  }
  XModelBounds b;
  XModelGetBounds(model, &b);
  for (int i = 0; i < 3; ++i) {
    mins[i] = b.midPoint[i] - b.halfSize[i];
    maxs[i] = b.midPoint[i] + b.halfSize[i];
  }
}

// Makes the same choice as Phys_GetModelPhysBounds, but the collmap's stored centre need not be
// the middle of its bounds.
void Phys_GetModelPhysCenter(const XModel* model, float* out) {
  if (const PhysCollmap* collmap = XModelGetPhysCollmap(model)) {
    for (int i = 0; i < 3; ++i) out[i] = collmap->center[i];
    return;
  }
  XModelBounds b;
  XModelGetBounds(model, &b);
  for (int i = 0; i < 3; ++i) out[i] = b.midPoint[i];
}
