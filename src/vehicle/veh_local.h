// What the vehicle code's own files share: the module state.
#pragma once

#include "core/math/graph_file.h"
#include "vehicle/veh_public.h"

struct VehicleModule {
  Vehicle vehicles[VEH_MAX_VEHICLES];
  VehicleDef* defs[VEH_MAX_DEFS];
  GraphFloat defGraphs[VEH_MAX_DEFS];
  GraphFloat steeringGraphs[VEH_MAX_STEERING_GRAPHS];
  int32_t steeringGraphCount;
};
extern VehicleModule veh_module;

// Adds an entity event with its parameter.
void VEH_AddEvent(GameEntity* ent, uint8_t event, uint32_t parm);
// The entity plays a script-driven animation.
bool VEH_EntAnimScripted(const GameEntity* ent);
