// What effect elements use of physics, which sits above effects: physics
// objects in a world for model elements (created with the model's preset,
// given the model's collision, spun, told where to report contacts) and
// destroyed again with their element. The physics engine installs the
// record in its start-up; a member left null answers "no object".
#pragma once

#include <cstdint>

struct GlassSystem;
struct MemFile;
struct PhysPreset;
struct XModel;

// A contact of an object: position, normal, impact strength, the contact
// byte and the surface type the library reports, and the user data given
// with the callback.
using FxPhysContactCallback = void (*)(const float* position, const float* normal, float strength, uint8_t contact,
                                       uint8_t surfaceType, uint64_t userData);

struct FxPhysicsHooks {
  // A dynamic object; 0 when none could be made.
  uint64_t (*objCreate)(int32_t world, const float* position, const float* quat, const float* velocity,
                        const PhysPreset* preset);
  void (*objDestroy)(int32_t world, uint64_t handle);
  // The model's physics collision map, else a box of its bounds; flag 1
  // for an object being restored.
  void (*objSetModelCollision)(const XModel* model, int32_t world, uint64_t handle, int32_t flag);
  // Radians per second.
  void (*objSetAngularVelocity)(int32_t world, uint64_t handle, const float* velocity);
  void (*objSetContactCallback)(int32_t world, uint64_t handle, FxPhysContactCallback callback, uint64_t userData);
  // The model's physics preset, or null.
  const PhysPreset* (*modelPhysPreset)(const XModel* model);
  // The object's interpolated position and orientation for drawing, and
  // its linear velocity (units per second).
  void (*objGetInterpolatedState)(int32_t world, uint64_t handle, float* outPosition, float* outQuat);
  void (*objGetLinearVelocity)(int32_t world, uint64_t handle, float* outVelocity);
  // Queues the world's step to msec on the physics worker queue.
  void (*queueRunToTime)(int32_t world, int32_t msec);
  // Removes a joint (a glass piece's hinge) from the world.
  void (*jointDestroy)(int32_t world, uint64_t joint);
  // A save game's object description (written by the physics engine), and
  // an object made again from one read back (0: refused).
  void (*objSave)(int32_t world, uint64_t handle, MemFile* file);
  uint64_t (*objLoad)(int32_t world, MemFile* file);
  // A box collision about center with those half sizes in the object's own
  // frame; restore 1 for an object being restored.
  void (*objSetBoxCollision)(int32_t world, uint64_t handle, const float* center, const float* halfSize,
                             int32_t restore);
  // What glass pieces use besides: whether the body came to rest, its
  // angular velocity (radians per second), a new linear velocity, and a
  // hinge of the body to the world about axis through anchor with its
  // friction and angle limits (radians); 0 when none could be made.
  bool (*objIsAsleep)(int32_t world, uint64_t handle);
  void (*objGetAngularVelocity)(int32_t world, uint64_t handle, float* outVelocity);
  void (*objSetLinearVelocity)(int32_t world, uint64_t handle, const float* velocity);
  uint64_t (*hingeCreate)(int32_t world, uint64_t body, const float* anchor, const float* axis, float friction,
                          float lower, float upper);
  // The body's collision replaced by a slab of the convex hull of the glass
  // slot's outline, as thick as the slot's definition says; restored is 1
  // for a piece being restored.
  void (*objSetGlassShape)(int32_t world, uint64_t handle, const GlassSystem* system, uint32_t slot,
                           int32_t restored);
  // What the client's dynamic entities use besides: an impulse at a point
  // (ignored unless both are finite), a bullet's push (point, direction,
  // speed and the preset's force scale), the centre of mass, an explosion
  // queued for the world's bodies (the two further values handed on
  // unchanged), a cylinder collision about center with those half sizes,
  // and the contact report of their objects (kept apart from the one effect
  // elements use).
  void (*objAddImpulse)(int32_t world, uint64_t handle, const float* point, const float* impulse);
  void (*objBulletImpact)(int32_t world, uint64_t handle, const float* point, const float* direction, float speed,
                          float forceScale);
  void (*objGetCenterOfMass)(int32_t world, uint64_t handle, float* out);
  void (*addExplosion)(int32_t world, const float* origin, float innerRadius, float outerRadius, float a, float b);
  void (*objSetCylinderCollision)(int32_t world, uint64_t handle, const float* center, const float* halfSize,
                                  int32_t restore);
  void (*objSetImpactCallback)(int32_t world, uint64_t handle, FxPhysContactCallback callback, uint64_t userData);
  // One of the map's physics collision maps (by its index, 0 naming none)
  // with the centre of mass moved to centerOfMass in the object's frame;
  // restore 1 for an object being restored. False, the collision left as it
  // was, when the map has no such collision map.
  bool (*objSetCollmapCollision)(int32_t world, uint64_t handle, uint16_t collmap, const float* centerOfMass,
                                 int32_t restore);
};

// Installs the record (copied; null: none).
void FX_SetPhysicsHooks(const FxPhysicsHooks* hooks);
const FxPhysicsHooks& FX_GetPhysicsHooks();
// The world effect models and glass pieces live in.
inline constexpr int32_t FX_PHYSICS_WORLD = 1;
