// Physics objects: one library body in one engine world with the engine's
// record of what the game cares about (surface kind, friction, bounce, mass,
// contents, the pose before the last run of steps, an owner value and a
// contact callback). Everything outside physics creates, moves, pushes,
// queries and destroys objects only through these operations, naming the
// world first and the object's handle second. Each world also keeps 4,000
// entity slots: kinematic proxies that follow entities so dynamic objects
// collide with them.
//
// Handles: the library's body handle, with 0 meaning "no object". Getters
// given 0 or a stale handle answer the library's fallbacks (zero position,
// identity orientation, zero velocity). Operations on the engine record
// (destroy, owner value, callback, friction, mass, teleports, interpolation)
// first check that the handle names a live body of that world and do
// nothing otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/cm_contents.h"
#include "physics/engine/phys_world.h"

struct PhysPreset;
struct XModel;
struct DObj;
struct PhysCollmap;

using PhysObjHandle = uint64_t;

// Entity slots per world, indexed by entity number.
inline constexpr int32_t PHYS_ENTITY_SLOT_COUNT = 4000;
// Surface kind of an object that makes no impact sound.
inline constexpr int32_t PHYS_SURFACE_NONE = 128;
// What an object made without a preset gets.
inline constexpr float PHYS_DEFAULT_FRICTION = 0.6f;
inline constexpr uint32_t PHYS_DEFAULT_CONTENTS = MASK_PHYSICS;

enum PhysBodyKind : int32_t {
  PHYS_BODY_DYNAMIC = 0,
  PHYS_BODY_KINEMATIC = 1,
  PHYS_BODY_STATIC = 2,
};

// Per-object contact callback: this body and the other (0 for none), the
// point, the normal, this point's |normal impulse| and relative normal
// velocity, the materials of this side and the other, and the context.
using PhysObjContactCallback = void (*)(PhysObjHandle self, PhysObjHandle other, const float* position,
                                        const float* normal, float impulse, float normalVelocity,
                                        uint8_t selfMaterial, uint8_t otherMaterial, void* context);

// The creation record, and whole the per-object save record: its layout is
// a save format.
struct PhysObjDesc {
  int32_t kind;  // PhysBodyKind
  float origin[3];
  float quat[4];  // x, y, z, w
  float linearVelocity[3];
  float angularVelocity[3];
  // Read only when restoring.
  float sweepStartCenter[3];
  float sweepStartQuat[4];
  float sweepCenter[3];  // world centre of mass
  float sweepQuat[4];
  float localCenter[3];
  float sweepFraction;
  float force[3];
  float torque[3];
  float localInertia[9];  // three rows
  float smallestFixtureRadius;
  float largestFixtureReach;
  uint32_t continuousSubSteps;  // low byte
  // Read on creation.
  uint32_t contents;
  float mass;
  float friction;
  float bounce;
  int32_t surfaceType;
  float sleepTime;     // restore only
  float gravityScale;  // restore only
  uint8_t sleepingAllowed;
  uint8_t asleep;
  uint8_t active;
  uint8_t gameContactFlag;
};
static_assert(sizeof(PhysObjDesc) == 232);
static_assert(offsetof(PhysObjDesc, sweepStartCenter) == 56 && offsetof(PhysObjDesc, sweepFraction) == 124);
static_assert(offsetof(PhysObjDesc, localInertia) == 152 && offsetof(PhysObjDesc, continuousSubSteps) == 196);
static_assert(offsetof(PhysObjDesc, contents) == 200 && offsetof(PhysObjDesc, gravityScale) == 224);
static_assert(offsetof(PhysObjDesc, sleepingAllowed) == 228 && offsetof(PhysObjDesc, gameContactFlag) == 231);

// ---- creation and identity -----------------------------------------------------

// A dynamic object with the preset's surface kind, mass, bounce, friction
// and contents, or without one a kinematic object (friction 0.6, contents
// 0x280E491, mass 0, no surface kind). 0 when the world's record pool is
// empty or the library refuses the body.
PhysObjHandle Phys_ObjCreate(PhysWorldId world, const float* origin, const float* quat, const float* velocity,
                             const PhysPreset* preset);
PhysObjHandle Phys_ObjCreateAxis(PhysWorldId world, const float* origin, const float (*axis)[3],
                                 const float* velocity, const PhysPreset* preset);
// From a description; restore also sets the mass data, sweep, force and
// sleep state the description carries.
PhysObjHandle Phys_ObjCreateFromDesc(PhysWorldId world, const PhysObjDesc* desc, bool restore);
void Phys_ObjDestroy(PhysWorldId world, PhysObjHandle h);
// Fills a description from which restore mode re-creates the object as it
// stands; false (desc zeroed) for a handle naming no live object.
bool Phys_ObjDescribe(PhysWorldId world, PhysObjHandle h, PhysObjDesc* desc);
// The handle of the world's body in a pool slot (its current generation),
// or 0.
PhysObjHandle Phys_ObjHandleFromIndex(PhysWorldId world, uint32_t slot);
// The slot part of the handle; 0xFFFFFFFF for 0.
uint32_t Phys_ObjIndexFromHandle(PhysWorldId world, PhysObjHandle h);
// The number a save keeps for a body (its slot), and the restored body's
// handle from it (0 when no body lives in that slot).
inline uint32_t Phys_ObjGetSaveNumber(PhysWorldId world, PhysObjHandle h) { return Phys_ObjIndexFromHandle(world, h); }
inline PhysObjHandle Phys_ObjFromSaveNumber(PhysWorldId world, uint32_t number) {
  return Phys_ObjHandleFromIndex(world, number);
}

// ---- queries (no lock) ---------------------------------------------------------

void Phys_ObjGetPosition(PhysWorldId world, PhysObjHandle h, float* out);
void Phys_ObjGetAxis(PhysWorldId world, PhysObjHandle h, float (*out)[3]);
void Phys_ObjGetPositionAndAxis(PhysWorldId world, PhysObjHandle h, float* position, float (*axis)[3]);
void Phys_ObjGetPositionAndQuat(PhysWorldId world, PhysObjHandle h, float* position, float* quat);
// The pose blended between the one before the last run of steps and the
// current one by the world's fraction; the identity at the origin for a
// handle that names no live object.
void Phys_ObjGetInterpolatedState(PhysWorldId world, PhysObjHandle h, float* position, float* quat);
void Phys_ObjGetLinearVelocity(PhysWorldId world, PhysObjHandle h, float* out);
void Phys_ObjGetAngularVelocity(PhysWorldId world, PhysObjHandle h, float* out);
void Phys_ObjGetCenterOfMass(PhysWorldId world, PhysObjHandle h, float* out);
float Phys_ObjGetMass(PhysWorldId world, PhysObjHandle h);
// Local inertia, nine floats row by row.
void Phys_ObjGetInertia(PhysWorldId world, PhysObjHandle h, float* out);
bool Phys_ObjIsAsleep(PhysWorldId world, PhysObjHandle h);
bool Phys_ObjIsKinematic(PhysWorldId world, PhysObjHandle h);
// Whether the body has any fixture (a body a load re-created has none
// until its owner builds its collision again).
bool Phys_ObjHasCollision(PhysWorldId world, PhysObjHandle h);
uint32_t Phys_ObjGetOwnerValue(PhysWorldId world, PhysObjHandle h);
// The engine record's values (0 for a handle naming no live object).
int32_t Phys_ObjGetSurfaceType(PhysWorldId world, PhysObjHandle h);
float Phys_ObjGetFriction(PhysWorldId world, PhysObjHandle h);
uint32_t Phys_ObjGetContents(PhysWorldId world, PhysObjHandle h);

// ---- changes -------------------------------------------------------------------

// Teleports (under the lock); the previous pose becomes the new one, so the
// interpolated state is the new pose at any fraction.
void Phys_ObjSetPosition(PhysWorldId world, PhysObjHandle h, const float* position);
void Phys_ObjSetTransform(PhysWorldId world, PhysObjHandle h, const float* position, const float* quat);
void Phys_ObjSetTransformAxis(PhysWorldId world, PhysObjHandle h, const float* position, const float (*axis)[3]);
void Phys_ObjSetLinearVelocity(PhysWorldId world, PhysObjHandle h, const float* velocity);
void Phys_ObjSetAngularVelocity(PhysWorldId world, PhysObjHandle h, const float* velocity);
void Phys_ObjSetAsleep(PhysWorldId world, PhysObjHandle h, bool asleep);
// Wakes the body (true) or puts it to sleep (false).
inline void Phys_ObjSetAwake(PhysWorldId world, PhysObjHandle h, bool awake) { Phys_ObjSetAsleep(world, h, !awake); }
// Puts the body to rest: no linear or angular velocity, asleep.
void Phys_ObjFreeze(PhysWorldId world, PhysObjHandle h);
inline void Phys_ObjSetPositionAndAxis(PhysWorldId world, PhysObjHandle h, const float* position,
                                       const float (*axis)[3]) {
  Phys_ObjSetTransformAxis(world, h, position, axis);
}
void Phys_ObjDisableSleep(PhysWorldId world, PhysObjHandle h);
void Phys_ObjSetKinematic(PhysWorldId world, PhysObjHandle h);
// Enables the server game's contact callback for this object.
void Phys_ObjSetGameContactFlag(PhysWorldId world, PhysObjHandle h);
void Phys_ObjSetMaxLinearSpeed(PhysWorldId world, PhysObjHandle h, float speed);
void Phys_ObjSetMaxAngularSpeed(PhysWorldId world, PhysObjHandle h, float speed);
void Phys_ObjConditionJointChain(PhysWorldId world, PhysObjHandle h, float inertiaFactor, float massRatio);
// Scales the local inertia by new / old mass, keeping the centre; nothing
// when the mass equals the library's.
void Phys_ObjSetMass(PhysWorldId world, PhysObjHandle h, float mass);
// Multiplies the local inertia by k, keeping the mass and the centre.
void Phys_ObjScaleInertia(PhysWorldId world, PhysObjHandle h, float k);
// p[0..2] the local centre of mass, p[3..8] the per-unit-mass inertia about
// the body origin (rows (p3, p6, p7), (p6, p4, p8), (p7, p8, p5)).
void Phys_ObjSetMassProperties(PhysWorldId world, PhysObjHandle h, float mass, const float* p);
// Also sets the friction of every fixture; nothing when unchanged.
void Phys_ObjSetFriction(PhysWorldId world, PhysObjHandle h, float friction);
// Every fixture's filter becomes {category, mask, group 0}; contacts the new
// filter forbids are dropped, new pairs sought unless keep.
void Phys_ObjSetFilter(PhysWorldId world, PhysObjHandle h, uint32_t mask, uint32_t category, bool keep);
// Contents (the fixtures' category and the object's recorded contents) and
// clip mask (the fixtures' mask) of every fixture, under the world's lock;
// keep as for Phys_ObjSetFilter.
void Phys_ObjSetContents(PhysWorldId world, PhysObjHandle h, uint32_t contents, uint32_t clipMask, bool keep);
void Phys_ObjSetOwnerValue(PhysWorldId world, PhysObjHandle h, uint32_t value);
void Phys_ObjSetContactCallback(PhysWorldId world, PhysObjHandle h, PhysObjContactCallback callback,
                                void* context);
// Destroys every fixture (under the lock).
void Phys_ObjRemoveCollision(PhysWorldId world, PhysObjHandle h);

// ---- forces (no lock; each wakes the body) -------------------------------------

void Phys_ObjAddImpulse(PhysWorldId world, PhysObjHandle h, const float* point, const float* impulse);
void Phys_ObjAddAngularImpulse(PhysWorldId world, PhysObjHandle h, const float* impulse);
// An angular impulse given in the body's own axes.
void Phys_ObjAddLocalAngularImpulse(PhysWorldId world, PhysObjHandle h, const float* impulse);
void Phys_ObjAddForce(PhysWorldId world, PhysObjHandle h, const float* point, const float* force);
// The torque is given in the body's frame.
void Phys_ObjAddLocalTorque(PhysWorldId world, PhysObjHandle h, const float* torque);

// ---- entity slots --------------------------------------------------------------

// Each moves the entity's proxy (creating it as a kinematic object) and
// rebuilds its collision only when what it is built from changed.
void Phys_EntityObjSetBrushModel(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                 const float* velocity, const float* angularVelocity, uint16_t brushModel,
                                 uint32_t mask, uint32_t category);
void Phys_EntityObjSetModelIndex(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                 const float* velocity, const float* angularVelocity, uint16_t modelIndex,
                                 uint32_t mask, uint32_t category);
void Phys_EntityObjSetModel(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                            const float* velocity, const float* angularVelocity, const XModel* model,
                            uint32_t mask, uint32_t category);
// A player-like capsule by stance (identity orientation, no spin).
void Phys_EntityObjSetStance(PhysWorldId world, int32_t entity, const float* origin, const float* velocity,
                             uint32_t stance, uint32_t mask, uint32_t category);
void Phys_EntityObjDestroy(PhysWorldId world, int32_t entity);
// Creates or moves the entity's proxy with the collision of a model index,
// its contents and clip mask.
inline void Phys_EntityObjUpdate(PhysWorldId world, int32_t entity, const float* origin, const float* quat,
                                 const float* velocity, const float* angularVelocity, uint16_t modelIndex,
                                 uint32_t contents, uint32_t clipMask) {
  Phys_EntityObjSetModelIndex(world, entity, origin, quat, velocity, angularVelocity, modelIndex, clipMask, contents);
}
// The entity's proxy, or 0.
PhysObjHandle Phys_EntityObjGet(PhysWorldId world, int32_t entity);

// ---- sizes of objects made from models -----------------------------------------

// The model's phys collmap bounds, or else the model's own.
void Phys_GetModelPhysBounds(const XModel* model, float* mins, float* maxs);
void Phys_GetCollmapBounds(const PhysCollmap* collmap, float* mins, float* maxs);
// The collmap's centre, or the centre of the model's bounds.
void Phys_GetModelPhysCenter(const XModel* model, float* out);
