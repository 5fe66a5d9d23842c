// The services effect elements use of physics, installed into the effects'
// record at physics start-up: model elements' objects live in the effects'
// world, and their contacts reach the effects' contact records through the
// one callback effects hand over (its user data rides as the object's
// callback context).
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "anim/xmodel.h"
#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"
#include <cstring>

#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_fx_services.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_joint.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"

namespace {

// One slot serves all objects given a contact callback through objSetContactCallback: the function
// stored last is the one their relay calls. The user data is what tells the objects apart. The
// release store pairs with the acquire load in the relay, as contacts may be reported on another
// thread.
std::atomic<FxPhysContactCallback> g_effectsContact{nullptr};
std::atomic<FxPhysContactCallback> g_dynEntContact{nullptr};

// Fits the engine's callback to the effects' one: both handles and the normal velocity are
// dropped, and the context pointer turns back into the integer it was made from. The slot is
// loaded once into a local, so the function tested is the function called even if the slot changes
// meanwhile.
void relayContact(PhysObjHandle, PhysObjHandle, const float* position, const float* normal, float impulse, float,
                  uint8_t selfMaterial, uint8_t otherMaterial, void* context) {
  if (FxPhysContactCallback callback = g_effectsContact.load(std::memory_order_acquire))
    callback(position, normal, impulse, selfMaterial, otherMaterial,
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
}

// The same relay over its own slot, so that dynamic entities and effects can have different
// callbacks at the same time.
void relayDynEntContact(PhysObjHandle, PhysObjHandle, const float* position, const float* normal, float impulse,
                        float, uint8_t selfMaterial, uint8_t otherMaterial, void* context) {
  if (FxPhysContactCallback callback = g_dynEntContact.load(std::memory_order_acquire))
    callback(position, normal, impulse, selfMaterial, otherMaterial,
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
}

uint64_t objCreate(int32_t world, const float* position, const float* quat, const float* velocity,
                   const PhysPreset* preset) {
  return Phys_ObjCreate(world, position, quat, velocity, preset);
}
void objDestroy(int32_t world, uint64_t handle) {
  if (Phys_WorldExists(world)) Phys_ObjDestroy(world, handle);
}
// A non-zero flag becomes the restore argument of the collision builders.
void objSetModelCollision(const XModel* model, int32_t world, uint64_t handle, int32_t flag) {
  Phys_ObjSetModelCollision(world, handle, model, flag != 0);
}
void objSetAngularVelocity(int32_t world, uint64_t handle, const float* velocity) {
  Phys_ObjSetAngularVelocity(world, handle, velocity);
}
// The slot is filled before the relay is attached, so a contact arriving straight afterwards finds
// the new function. A null callback attaches no relay.
void objSetContactCallback(int32_t world, uint64_t handle, FxPhysContactCallback callback, uint64_t userData) {
  g_effectsContact.store(callback, std::memory_order_release);
  Phys_ObjSetContactCallback(world, handle, callback ? relayContact : nullptr,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(userData)));
}
const PhysPreset* modelPhysPreset(const XModel* model) { return model ? XModelGetPhysPreset(model) : nullptr; }
// Effects and glass read their bodies from the workers while the world may
// be stepping on another: the reads take the world's lock.
struct WorldHold {
  // The lock is held for the lifetime of the object, so each return path gives it back.
  explicit WorldHold(int32_t w) : world(w) { Phys_LockWorld(world); }
  ~WorldHold() { Phys_UnlockWorld(world); }
  // A copy would unlock the world a second time when it was destroyed.
  WorldHold(const WorldHold&) = delete;
  WorldHold& operator=(const WorldHold&) = delete;
  int32_t world;
};

// Effects keep drawing a piece where it was last seen once its object is
// gone: the outputs are left as they were.
void objGetInterpolatedState(int32_t world, uint64_t handle, float* position, float* quat) {
  // Taken before the handle is tested, so that the test and the read happen under one hold of the
  // lock.
  const WorldHold hold(world);
  // Null user data stands for an object that is gone.
  if (!Phys_GetUserData(world, handle)) return;
  Phys_ObjGetInterpolatedState(world, handle, position, quat);
}
void objGetLinearVelocity(int32_t world, uint64_t handle, float* velocity) {
  const WorldHold hold(world);
  Phys_ObjGetLinearVelocity(world, handle, velocity);
}
// The effects' world steps only once it was made.
void queueRunToTime(int32_t world, int32_t msec) {
  if (Phys_WorldExists(world)) Phys_QueueEffectsRunToTime(world, msec);
}

// Joint 0 means no joint, which is also what hingeCreate returns when it makes none, so its result
// can be passed here untested.
void jointDestroy(int32_t world, uint64_t joint) {
  if (joint && Phys_WorldExists(world)) Phys_JointDestroy(world, joint);
}

void objSave(int32_t world, uint64_t handle, MemFile* file) { Phys_ObjSave(world, handle, file); }
uint64_t objLoad(int32_t world, MemFile* file) { return Phys_ObjLoad(world, file); }
// The sizes are half extents: centre z 10 with half size 10 spans z 0 to 20.
void objSetBoxCollision(int32_t world, uint64_t handle, const float* center, const float* halfSize, int32_t restore) {
  PhysBounds bounds{{center[0], center[1], center[2]}, {halfSize[0], halfSize[1], halfSize[2]}};
  Phys_ObjSetBoxCollision(world, handle, &bounds, restore);
}

bool objIsAsleep(int32_t world, uint64_t handle) {
  const WorldHold hold(world);
  return Phys_ObjIsAsleep(world, handle);
}
void objGetAngularVelocity(int32_t world, uint64_t handle, float* velocity) {
  const WorldHold hold(world);
  Phys_ObjGetAngularVelocity(world, handle, velocity);
}
void objSetLinearVelocity(int32_t world, uint64_t handle, const float* velocity) {
  Phys_ObjSetLinearVelocity(world, handle, velocity);
}
void objSetGlassShape(int32_t world, uint64_t handle, const GlassSystem* system, uint32_t slot, int32_t restored) {
  Phys_ObjSetGlassShape(world, handle, system, slot, restored);
}
// Passes 0 for the second body and 0.0f for the parameter Phys_HingeCreate ignores. The result is
// 0 when there is no body or no world.
uint64_t hingeCreate(int32_t world, uint64_t body, const float* anchor, const float* axis, float friction,
                     float lower, float upper) {
  if (!body || !Phys_WorldExists(world)) return 0;
  return Phys_HingeCreate(world, body, 0, anchor, axis, 0.0f, friction, lower, upper);
}

// The dynamic entities' services: world 0 may already be gone when a level
// ends, and a call for a world that is not there does nothing.
void objAddImpulse(int32_t world, uint64_t handle, const float* point, const float* impulse) {
  if (handle && Phys_WorldExists(world)) Phys_ObjAddImpulse(world, handle, point, impulse);
}
void objBulletImpact(int32_t world, uint64_t handle, const float* point, const float* direction, float speed,
                     float forceScale) {
  if (handle && Phys_WorldExists(world)) Phys_ObjBulletImpact(world, handle, point, direction, speed, forceScale);
}
// An early return leaves out unwritten, so the caller must give it a value beforehand. The world
// is tested first so that one already gone is not locked.
void objGetCenterOfMass(int32_t world, uint64_t handle, float* out) {
  if (!handle || !Phys_WorldExists(world)) return;
  const WorldHold hold(world);
  Phys_ObjGetCenterOfMass(world, handle, out);
}
void addExplosion(int32_t world, const float* origin, float innerRadius, float outerRadius, float a, float b) {
  if (Phys_WorldExists(world)) Phys_AddExplosion(world, origin, innerRadius, outerRadius, a, b);
}
void objSetCylinderCollision(int32_t world, uint64_t handle, const float* center, const float* halfSize,
                             int32_t restore) {
  PhysBounds bounds{{center[0], center[1], center[2]}, {halfSize[0], halfSize[1], halfSize[2]}};
  Phys_ObjSetCylinderCollision(world, handle, &bounds, restore);
}
// Follows the order of objSetContactCallback, slot first and relay second, but with the dynamic
// entities' slot.
void objSetImpactCallback(int32_t world, uint64_t handle, FxPhysContactCallback callback, uint64_t userData) {
  g_dynEntContact.store(callback, std::memory_order_release);
  Phys_ObjSetContactCallback(world, handle, callback ? relayDynEntContact : nullptr,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(userData)));
}

// Hands on the result, so false tells the caller that no new collision was set, whether for a
// missing object or world or for a record that cannot be used.
bool objSetCollmapCollision(int32_t world, uint64_t handle, uint16_t collmap, const float* centerOfMass,
                            int32_t restore) {
  if (!handle || !Phys_WorldExists(world)) return false;
  return Phys_ObjSetCollmapCollision(world, handle, collmap, centerOfMass, restore != 0);
}

}  // namespace

void Phys_InstallEffectsHooks() {
  // The record is filled by position, so this order must match the fields of FxPhysicsHooks.
  // Several entries share a signature, such as the linear and angular velocity setters or the box
  // and cylinder builders, and swapping two of those would still compile.
  const FxPhysicsHooks hooks{objCreate, objDestroy, objSetModelCollision, objSetAngularVelocity,
                             objSetContactCallback, modelPhysPreset, objGetInterpolatedState,
                             objGetLinearVelocity, queueRunToTime, jointDestroy, objSave, objLoad,
                             objSetBoxCollision,   objIsAsleep,         objGetAngularVelocity,
                             objSetLinearVelocity, hingeCreate,           objSetGlassShape,
                             objAddImpulse,        objBulletImpact,       objGetCenterOfMass,
                             addExplosion,         objSetCylinderCollision, objSetImpactCallback,
                             objSetCollmapCollision};
  FX_SetPhysicsHooks(&hooks);
}

// The old fixtures go first, since the builder only adds and the object would otherwise keep both
// shapes.
void Phys_ObjSetBoxCollision(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, int32_t restore) {
  Phys_ObjRemoveCollision(world, h);
  Phys_ObjAddBox(world, h, bounds, restore != 0);
}

// Unpacks the piece's outline, tries a convex slab of it and falls back to a box. A slot without
// an outline still ends up with a small box.
void Phys_ObjSetGlassShape(PhysWorldId world, PhysObjHandle h, const GlassSystem* system, uint32_t slot,
                           int32_t restored) {
  const uint32_t* packed = Glass_PieceOutline(system, slot);
  const GlassPieceState* state = packed ? &system->states[slot] : nullptr;
  // The definition is used only if the table exists and the index lies inside it; otherwise the
  // least thickness applies.
  const GlassPieceDef* def =
      state && system->defs && state->defIndex < system->defCount ? &system->defs[state->defIndex] : nullptr;
  // At least 1/32 unit, so a definition of 0.01 gives 0.03125 and the shape never becomes flat.
  const float half = def ? std::max(def->halfThickness, PHYS_SHARD_VERTEX_SCALE) : PHYS_SHARD_VERTEX_SCALE;
  float outline[256][2];
  float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
  const int32_t n = state ? state->outlineCount : 0;
  for (int32_t i = 0; i < n; ++i) {
    // Packed coordinates count in 1/32 units: 64 becomes 2.0.
    outline[i][0] = float(Glass_PointX(packed[i])) * PHYS_SHARD_VERTEX_SCALE;
    outline[i][1] = float(Glass_PointY(packed[i])) * PHYS_SHARD_VERTEX_SCALE;
    for (int k = 0; k < 2; ++k) {
      // The first point sets both limits instead of being compared with the initial zeros. An
      // outline from 10 to 14 therefore gives 10 and 14, not 0 and 14.
      lo[k] = i ? std::min(lo[k], outline[i][k]) : outline[i][k];
      hi[k] = i ? std::max(hi[k], outline[i][k]) : outline[i][k];
    }
  }
  Phys_ObjRemoveCollision(world, h);
  // A failed slab adds nothing, so the box below is then the only fixture.
  if (Phys_ObjAddConvexSlab(world, h, outline, n, half, restored != 0)) return;
  // No slab to make: a thin box over the outline's extent keeps the body
  // solid.
  PhysBounds box{};
  // An extent from 2 to 6 gives centre 4 and half size 2. An outline with no width on an axis gets
  // 1/32 there, and with no points at all the box sits at the body's origin. The z centre stays 0,
  // as the slab too lies evenly about z = 0.
  for (int k = 0; k < 2; ++k) {
    box.center[k] = 0.5f * (lo[k] + hi[k]);
    box.halfSize[k] = std::max(0.5f * (hi[k] - lo[k]), PHYS_SHARD_VERTEX_SCALE);
  }
  box.halfSize[2] = half;
  Phys_ObjAddBox(world, h, &box, restored != 0);
}

// Half sizes of 3, 5 and 8 make an upright cylinder of radius 5 and half-length 8.
void Phys_ObjSetCylinderCollision(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, int32_t restore) {
  Phys_ObjRemoveCollision(world, h);
  Phys_ObjAddCylinderFromBounds(world, h, bounds, restore != 0);
}

// The unnamed float is accepted but has no effect on the joint.
PhysJointHandle Phys_HingeCreate(PhysWorldId world, PhysObjHandle body, PhysObjHandle second, const float* anchor,
                                 const float* axis, float, float friction, float lower, float upper) {
  return Phys_JointCreateRevolute(world, body, second, anchor, axis, friction, lower, upper);
}

namespace {
// Reads a field by its byte offset in the preset, so the offsets below must follow any change to
// that layout. Copying the bytes avoids reading through a pointer of another type. A null preset
// gives zero.
template <typename T>
T presetField(const PhysPreset* preset, size_t offset) {
  T value{};
  if (preset) std::memcpy(&value, reinterpret_cast<const uint8_t*>(preset) + offset, sizeof(value));
  return value;
}
}  // namespace

// Without a preset this scale is 0, not 1, and so are the two explosion scales.
float Phys_PresetBulletForceScale(const PhysPreset* preset) { return presetField<float>(preset, 24); }
float Phys_PresetExplosionForceScale(const PhysPreset* preset) { return presetField<float>(preset, 28); }
float Phys_PresetExplosionSpreadScale(const PhysPreset* preset) { return presetField<float>(preset, 32); }
// One byte, where any non-zero value counts as true; a null preset gives false.
bool Phys_PresetUsesCylinder(const PhysPreset* preset) { return presetField<uint8_t>(preset, 88) != 0; }
