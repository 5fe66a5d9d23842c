// The vehicle entity's code fields, the global vehicle script functions
// and vehicle spawners. Speeds cross the script boundary in miles per hour.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"
#include "script/scr_value.h"

struct GameEntity;
struct Vehicle;

// The eight fields ("veh_speed", "veh_pathspeed", "veh_transmission",
// "veh_pathdir", "veh_pathtype", "veh_topspeed", "veh_brake",
// "veh_throttle") registered with the entity class under the vehicle
// selector (0x8000 + row), each under the canonical number canonicalOf
// gives (null: the open script load's).
void VEH_AddScriptFields(uint32_t (*canonicalOf)(const char* text) = nullptr);
// Pushes / stores (argument 0) the row's field of a vehicle; a refused
// value is a script error without text.
void VEH_GetScriptField(Vehicle* veh, uint32_t row);
void VEH_SetScriptField(Vehicle* veh, uint32_t row);
// The game's field table of the vehicle selector and its registrar.
void VEH_InstallFieldTable();
void VEH_RemoveFieldTable();

// A "script_vehicle" entity that stands for vehicles to come: not solid,
// not sent, no spawn yet, the definition loaded.
void VEH_InitSpawner(GameEntity* ent, const char* defName);
// A new vehicle from the spawner's fields and script variables, with this
// targetname and owner, and the notify "spawned" on the spawner; null when
// the spawner already spawned at this level time.
GameEntity* VEH_SpawnFromSpawner(GameEntity* spawner, ScrString targetname, GameEntity* owner);

// Method 0x822a on a spawner: [targetname], [owner player].
void VehScr_SpawnFromSpawner(ScrEntRef self, uint32_t);
// Functions 0x1c2 (spawners), 0x1ea (count), 0x1eb (precache), 0x1ec
// (spawn), 0x1ed (vehicles).
void GScr_VehGetSpawnerArray(ScrEntRef, uint32_t);
void GScr_VehGetCount(ScrEntRef, uint32_t);
void GScr_VehPrecache(ScrEntRef, uint32_t);
void GScr_VehSpawn(ScrEntRef, uint32_t);
void GScr_VehGetArray(ScrEntRef, uint32_t);
