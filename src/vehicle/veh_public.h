// Vehicles: the vehicle entities of the server game. Start-up installs the
// vehicles' rows into the game and physics (VEH_Init); the game then spawns,
// runs and releases vehicles through them.
#pragma once

#include <cstdint>

#include "vehicle/veh_occupants.h"
#include "vehicle/veh_record.h"

struct EntityHandler;
struct GameEntity;
struct GraphFloat;
struct MemFile;
struct SpawnVars;
struct VehicleDef;

// ---- start-up ------------------------------------------------------------------

// Registers the vehicle dvars and installs the vehicles' rows into the game
// (their entities' life, damage, save and track rows, each from the file
// that answers it) and their contact handler into the server physics
// world. Safe to call again.
void VEH_Init();
// The game's rows alone (tests that run the game without the engine).
void VEH_InstallGameHooks();
// Takes the rows out again and forgets every vehicle.
void VEH_Shutdown();

// ---- the level save -------------------------------------------------------------

struct SaveField;
// The vehicle section of the level save: for each of the 64 slots a 4-byte
// in-use word; for a slot in use its record through the vehicle field list
// (WriteField), its definition name (a save string of at most 256 bytes),
// a physics flag byte and, when set, the physics vehicle's PhysVeh_Save
// data. No vehicle: 64 zero words and nothing else.
void VEH_SaveVehicles(MemFile* save);
// The definition table rebuilt from the vehicle configstrings (indices 1 to
// 63), each loaded as VEH_LoadVehicleDef loads it; an empty one is null.
void VEH_RestoreDefs();
// Lays the saved records over the vehicles of the level the load spawned
// afresh (the definitions rebuilt first), the physics vehicles through
// PhysVeh_Load on each one's own body, then registers the vehicle contact
// handler again. A value of a record the frame would use as an index or a
// count (drive mode, definition, entity numbers, node indices, track
// sector, helicopter and speed modes, bones, steering graph) out of range,
// or a definition name that is empty or names no definition, is the save
// error code 1; a short section the save error code 0. A saved slot whose
// vehicle the spawned level lacks is passed over. Each restored vehicle's
// entity takes the saved pose and the think of every frame, due at the
// next frame. Over a server world restored from the save
// (between its two phases) every physics vehicle builds its collision on
// the restored body its record names, and a vehicle of the spawned level
// whose slot the save holds empty is freed.
void VEH_RestoreVehicles(MemFile* save);
// The converted fields of the saved record.
const SaveField* VEH_SaveFieldList();

// ---- look-ups ------------------------------------------------------------------

// The definition of an index, null when not loaded (or out of range).
VehicleDef* VEH_GetVehicleDef(int32_t defIndex);
// The record of a slot (0 .. VEH_MAX_VEHICLES - 1), null outside.
Vehicle* VEH_GetVehicle(int32_t slot);
// The per-definition graph (physics vehicles) of a definition index.
GraphFloat* VEH_GetDefGraph(int32_t defIndex);
// The definition's shared steering graph, null when it has none.
GraphFloat* VEH_GetSteeringGraph(int32_t defIndex);
int32_t VEH_GetSteeringGraphCount();
// The definition of a vehicle record.
VehicleDef* VEH_DefOf(const Vehicle* veh);
int32_t VEH_SlotOf(const Vehicle* veh);

// ---- the per-type update table ---------------------------------------------------

using VehicleUpdateFunc = void (*)(Vehicle* veh);
// A type's row: slots 1..6 for modes 1..6, slot 7 for mode 0. A null slot
// runs nothing.
struct VehicleTypeFuncRow {
  VehicleUpdateFunc funcs[VEH_MODE_COUNT];
};
const VehicleTypeFuncRow* VEH_GetTypeFuncs(int32_t type);
// The function a mode runs for the type: modes 1..5 slots 1..5, mode 6
// slot 6, anything else slot 7; null when the slot is empty or the type is
// outside 0..15.
VehicleUpdateFunc VEH_GetUpdateFunc(int32_t type, uint32_t mode);

// ---- shared services --------------------------------------------------------------

// The six wheel tags counted in record order, stopping at the first missing.
int32_t VEH_CountWheelTags(const GameEntity* ent);
// Model-space position of a wheel's tag; a missing tag is the common error
// code 1 "Script vehicle [%s] needs [%s]\n".
void VEH_GetWheelTagPos(const GameEntity* ent, int32_t wheel, float* out);
// Writes the pose into the entity; an unchanged pose leaves it (and its
// link) alone.
void VEH_UpdateEntityPose(GameEntity* ent, const float* origin, const float* velocity, const float* angles);
// Bone index of a tag of the entity's model, -1 when missing.
int32_t VEH_GetBoneIndex(const GameEntity* ent, const char* tagName);
// World position of a bone of the entity's model at its current placement.
bool VEH_GetBoneWorldPos(const GameEntity* ent, int32_t bone, float* out);
extern const char* const VEH_WHEEL_TAG_NAMES[VEH_WHEEL_COUNT];

// Occupant queries of the player code.
GameEntity* VEH_GetOccupiedVehicleEnt(const GameEntity* player);
GameEntity* VEH_GetUsableVehicleEnt(const GameEntity* player);
bool VEH_CanPlayerUse(const GameEntity* vehicleEnt, const GameEntity* player);
bool VEH_IsNotType11(const Vehicle* veh);
// The occupant of a vehicle entity (its owner), or null.
GameEntity* VEH_GetOccupant(const GameEntity* vehicleEnt);

// ---- definitions, spawn, set-up and release ----------------------------------------

int32_t VEH_GetDefIndex(const char* name);
VehicleDef* VEH_LoadVehicleDef(const char* name, int32_t defIndex);
void VEH_ClearDefs();
void VEH_SpawnScriptVehicle(GameEntity* ent, const SpawnVars* vars);
void VEH_SpawnCollmap(GameEntity* ent, const SpawnVars* vars);
void VEH_InitEntity(GameEntity* ent, const char* defName, GameEntity* owner, int32_t deferCollmap);
Vehicle* VEH_AllocVehicle();
void VEH_CheckModelTags(GameEntity* ent, int32_t defIndex);
void VEH_InitTags(Vehicle* veh);
void VEH_InitPose(Vehicle* veh);
void VEH_CreatePhysicsVehicle(Vehicle* veh);
void VEH_AttachCollmap(GameEntity* ent);
GameEntity* VEH_FindCollmapEntity(ScrString modelName);
void VEH_AttachAllCollmaps();
void VEH_FreeVehicle(GameEntity* ent);
void VEH_EntityFreed(GameEntity* ent);
void VEH_InitLevel();
void VEH_ShutdownLevel();
// The spawn key naming a "script_vehicle"'s definition.
inline constexpr const char* VEH_SPAWN_KEY_DEFINITION = "vehicletype";

// ---- the frame ------------------------------------------------------------------

void VEH_RunVehicles();
void VEH_StepPhysics(float dt);
void VEH_FirstThink(GameEntity* ent);
void VEH_Think(GameEntity* ent);
void VEH_UpdateAnimScripted(Vehicle* veh);
void VEH_UpdatePathDrive(Vehicle* veh);
void VEH_UpdatePathFollow(Vehicle* veh);
void VEH_UpdateGoalDrive(Vehicle* veh);
void VEH_UpdatePlayerDrive(Vehicle* veh);
void VEH_UpdateIdle(Vehicle* veh);
void VEH_DeriveVelocities(Vehicle* veh);
bool VEH_AnimScriptedActive(const Vehicle* veh);
void VEH_StopDriving(GameEntity* vehicleEnt);
void VEH_RotateByYawDelta(const float* anglesA, const float* anglesB, const float* in, float* out);
