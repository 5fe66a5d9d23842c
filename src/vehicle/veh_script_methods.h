// The vehicle script methods scripts call on a vehicle entity by numeric
// id: self resolution and the methods that set how a vehicle drives
// (drive modes, paths, goals, speeds, teleports, velocities, timed moves).
// Speeds cross the script boundary in miles per hour.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct GameEntity;
struct Vehicle;

// Self of a vehicle method: a game entity that is no spawner and whose
// classname is "script_vehicle"; anything else is a script error (null).
GameEntity* VehScr_GetVehicleEnt(ScrEntRef self);

// Registers every built method routine by its id (each link).
void VehScr_RegisterMethods();
// The number of method rows registered.
int32_t VehScr_MethodCount();
