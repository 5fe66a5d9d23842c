// What the vehicle code's own files share: the module state.
#pragma once

#include "core/math/graph_file.h"
#include "core/math/math_types.h"
#include "vehicle/veh_public.h"

struct VehicleModule {
  Vehicle vehicles[VEH_MAX_VEHICLES];
  VehicleDef* defs[VEH_MAX_DEFS];
  GraphFloat defGraphs[VEH_MAX_DEFS];
  GraphFloat steeringGraphs[VEH_MAX_STEERING_GRAPHS];
  int32_t steeringGraphCount;
};
extern VehicleModule veh_module;

// A vehicle entity thinks every server frame.
inline constexpr int32_t VEH_THINK_INTERVAL_MS = 50;

// The game's rows the vehicles' damage code and save code answer
// (GVehicleDamageHooks, GVehicleSaveHooks); the start-up installs them.
void VEH_InstallDamageHooks();
void VEH_InstallSaveHooks();

// Adds an entity event with its parameter.
void VEH_AddEvent(GameEntity* ent, uint8_t event, uint32_t parm);
// World axis (rows forward, left, up) and origin of a bone of the entity's
// model at its current placement; false without the model or the bone.
bool VEH_GetBoneWorldAxis(const GameEntity* ent, int32_t bone, Axis axes, float* origin);
// The bone's parent in its model, -1 for a root bone or a missing one.
int32_t VEH_GetParentBone(const GameEntity* ent, int32_t bone);
// The entity plays a script-driven animation.
bool VEH_EntAnimScripted(const GameEntity* ent);
