// The server game's simulated entities: each has a dynamic body in the
// server's world with its model's preset and collision; the game reads its
// pose after every frame's steps, and a level load gives the entity its
// restored body back, whose collision the owner builds between the phases.
#include "physics/engine/phys_game_objects.h"

#include "anim/xmodel.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"

namespace {

constexpr PhysWorldId WORLD = PHYS_ID_SERVER;

// Whether the handle names a body the world holds now (a handle of a world
// since destroyed or restored over names none, or another body's slot).
bool live(uint64_t body) {
  return body && Phys_WorldExists(WORLD) &&
         Phys_ObjFromSaveNumber(WORLD, Phys_ObjGetSaveNumber(WORLD, body)) == body;
}

}  // namespace

uint64_t Phys_GameObjCreate(const XModel* model, const float* origin, const float* angles) {
  const PhysPreset* preset = model ? XModelGetPhysPreset(model) : nullptr;
  if (!preset || !Phys_WorldExists(WORLD)) return 0;
  float quat[4];
  AnglesToQuat(angles, quat);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  const PhysObjHandle h = Phys_ObjCreate(WORLD, origin, quat, still, preset);
  if (h) Phys_ObjSetModelCollision(WORLD, h, model, false);
  return h;
}

void Phys_GameObjDestroy(uint64_t body) {
  if (live(body)) Phys_ObjDestroy(WORLD, body);
}

bool Phys_GameObjPose(uint64_t body, float* origin, float* angles) {
  if (!live(body)) return false;
  float quat[4];
  Phys_ObjGetPositionAndQuat(WORLD, body, origin, quat);
  Axis axis;
  UnitQuatToAxis(quat, axis);
  AxisToAngles(axis, angles);
  return true;
}

uint32_t Phys_GameObjSaveNumber(uint64_t body) { return Phys_ObjGetSaveNumber(WORLD, body); }

// Only a body of a world just restored from the save, that no other owner
// has claimed (an entity slot's proxy is kinematic; a vehicle's body has
// its collision back before the entities' turn) and that is dynamic.
uint64_t Phys_GameObjRestore(uint32_t number, const XModel* model) {
  if (!model || !Phys_IsLoadBetweenPhases()) return 0;
  const PhysObjHandle h = Phys_ObjFromSaveNumber(WORLD, number);
  if (!h || Phys_ObjIsKinematic(WORLD, h) || Phys_ObjHasCollision(WORLD, h)) return 0;
  Phys_ObjSetModelCollision(WORLD, h, model, true);
  return h;
}
