// Model elements simulated as physics objects: a rigid body in the effects'
// physics world with the model's preset and collision, spun as the
// definition's angular velocity says, and a contact record the physics
// library reports into when the element dies on contact or starts an impact
// effect.
#include <atomic>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_physics_hooks.h"

namespace {
// Turns one model element into a simulated body and brings its contacts back to the effect system.
// The spawn derives place, axis and velocity from the effect, the definition and the seed, creates
// the body, then gives it collision, spin and, where needed, a contact slot. The element keeps the
// body's handle and the slot's index. Later the callback finds the slot from its user data alone
// and overwrites it with the newest contact.
constexpr float MS_RADIANS_TO_DEGREES_PER_SECOND = 57295.777f;
constexpr float RADIANS_TO_DEGREES = 57.295776f;
}  // namespace

bool FX_SpawnPhysicsElement(FxSystem* system, FxEffect* effect, const FxElemDef* elemDef, FxElem* elem,
                            int32_t seed) {
  const int32_t localClientNum = static_cast<int32_t>(system->localClientNum);
  const FxClientGameHooks& client = FX_GetClientGameHooks();
  if (client.isBeforePreviousFrameTime && client.isBeforePreviousFrameTime(localClientNum, elem->msecBegin))
    return false;
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (!phys.objCreate || !phys.modelPhysPreset) return false;
  // FX_RestorePhysicsElems picks the visual again from a recomputed seed, so the choice must
  // depend on the definition and seed alone.
  const FxVisual* visual = FX_GetElemVisual(elemDef, seed);
  if (!visual || !visual->model) return false;
  const PhysPreset* preset = phys.modelPhysPreset(visual->model);
  if (!preset) return false;

  FxOrientation orient;
  FX_GetElementOrientation(elemDef, effect, &effect->frameNow, seed, &orient, &system->camera);
  float position[3];
  FX_OrientationTransformPoint(&orient, elem->origin, position);
  float angles[3];
  Axis axis;
  FX_GetElementAxis(elemDef, seed, &orient, 0, angles, axis);
  float quat[4];
  AxisToQuat(axis, quat);
  float velocity[3];
  FX_GetElementVelocity(elemDef, seed, FX_ElemLifeSpan(elemDef, seed), 0, &orient, elem->velocity, velocity);

  const uint64_t handle = phys.objCreate(FX_PHYSICS_WORLD, position, quat, velocity, preset);
  // Stored before the test, so a failed creation leaves 0, which saving treats as no object.
  elem->physObject = handle;
  if (!handle) return false;
  float rates[3], degrees[3], local[3], spin[3];
  for (int32_t k = 0; k < 3; ++k) {
    const FxFloatRange& r = elemDef->angularVelocity[k];
    // Radians per millisecond become degrees per second: base 0.001, amplitude 0.002 and a random
    // value of 0.5 give 0.002, about 114.6 degrees per second.
    rates[k] = (r.base + r.amplitude * FX_RandomValue(seed, FX_RAND_ANGULAR_VELOCITY + k)) *
               MS_RADIANS_TO_DEGREES_PER_SECOND;
    degrees[k] = angles[k] * RADIANS_TO_DEGREES;
  }
  AngleRatesToAngularVelocity(rates, degrees, local);
  // The spin is turned by the orientation's axes, not by the element's own axis.
  MatrixTransformVector(local, orient.axis, spin);
  if (phys.objSetModelCollision) phys.objSetModelCollision(visual->model, FX_PHYSICS_WORLD, handle, 0);
  if (phys.objSetAngularVelocity) phys.objSetAngularVelocity(FX_PHYSICS_WORLD, handle, spin);

  if ((elemDef->flags & FX_ELEM_DIE_ON_TOUCH) || elemDef->linkedEffects[FX_LINKED_EFFECT_ON_IMPACT]) {
    const uint32_t index = FX_PoolPop(&system->firstFreePhysicsContact, system->physicsContacts,
                                      sizeof(FxPhysicsContact), FX_PHYSICS_CONTACT_LIMIT);
    // With no slot free the element still spawns, only without contact reports.
    if (index != FX_HANDLE_NONE) {
      FxPhysicsContact& contact = system->physicsContacts[index];
      std::memset(&contact, 0, sizeof(contact));
      // -1 marks a slot without a contact, since 0 could be a time. It is set before the callback
      // is installed, so no report is wiped.
      contact.msec = -1;
      elem->physContact = index;
      if (phys.objSetContactCallback)
        phys.objSetContactCallback(FX_PHYSICS_WORLD, handle, FX_RecordPhysicsContact,
                                   static_cast<uint32_t>(localClientNum) | (uint64_t{index} << 32));
    }
  }
  return true;
}

void FX_RecordPhysicsContact(const float* position, const float* normal, float strength, uint8_t contactByte,
                             uint8_t surfaceType, uint64_t userData) {
  FxSystem* system = FX_GetSystem(static_cast<int32_t>(userData & 0xFFFFFFFFu));
  const uint32_t index = static_cast<uint32_t>(userData >> 32);
  if (!system || !system->physicsContacts || index >= static_cast<uint32_t>(FX_PHYSICS_CONTACT_LIMIT)) return;
  FxPhysicsContact& contact = system->physicsContacts[index];
  std::memcpy(contact.position, position, sizeof(contact.position));
  std::memcpy(contact.normal, normal, sizeof(contact.normal));
  contact.strength = strength;
  // Relaxed is enough to read the time whole; it orders no other data.
  contact.msec = std::atomic_ref<int32_t>(system->msecNow).load(std::memory_order_relaxed);
  contact.contact = contactByte;
  contact.surfaceType = surfaceType;
}
