// The vehicles' start-up: their dvars, and the rows they install into the
// game (frame, spawns, release, level, track references), the game's entity
// handler rows of vehicle entities, and the server physics world's vehicle
// contact handler.
#include "game/ai/actor_move.h"
#include "game/builtins/g_vehicle_builtins.h"
#include "game/g_scr_classes.h"
#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "game/g_vehicle_hooks.h"
#include "physics/engine/phys_world.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_plane.h"
#include "vehicle/veh_script_fields.h"
#include "vehicle/veh_script_methods.h"
#include "vehicle/veh_track.h"

namespace {

void levelStart() {
  VEH_ClearDefs();
  VEH_InitLevel();
  VehicleNode_ResetCount();
  VehTrack_InitLevel();
}

// The map's nodes are linked before anything puts a vehicle on a path.
void levelSpawned() {
  VehicleNode_LinkAll();
  VEH_AttachAllCollmaps();
}

// The level's vehicles end with it: each is released before the game lets
// go of its entities.
void levelEnd() {
  for (Vehicle& veh : veh_module.vehicles)
    if (veh.ent) VEH_FreeVehicle(veh.ent);
  VEH_ShutdownLevel();
  VehicleNode_FreeAll();
  VehTrack_ShutdownLevel();
}

constexpr GVehicleHooks GAME_ROW = {
    .runVehicles = VEH_RunVehicles,
    .stepPhysics = VEH_StepPhysics,
    .spawnVehicle = VEH_SpawnScriptVehicle,
    .spawnCollmap = VEH_SpawnCollmap,
    .spawnVehicleNode = VehicleNode_SpawnFromVars,
    .freeVehicle = VEH_FreeVehicle,
    .entityFreed = VEH_EntityFreed,
    .levelStart = levelStart,
    .levelSpawned = levelSpawned,
    .levelEnd = levelEnd,
    .occupiedVehicle = VEH_GetOccupiedVehicleEnt,
};

EntityHandler thinkRow(void (*think)(GameEntity*)) {
  EntityHandler row{};
  row.think = think;
  row.touch = VEH_Touch;
  row.use = VEH_UseHandler;
  row.pain = VEH_Pain;
  row.die = VEH_Die;
  row.controller = VEH_BoneControllers;
  return row;
}

}  // namespace

void VEH_InstallGameHooks() {
  G_SetVehicleHooks(&GAME_ROW);
  VEH_InstallDamageHooks();
  VEH_InstallSaveHooks();
  VehTrack_InstallGameHooks();
  const EntityHandler newVehicle = thinkRow(VEH_FirstThink);
  const EntityHandler vehicle = thinkRow(VEH_Think);
  G_SetEntityHandler(ENT_HANDLER_VEHICLE_NEW, &newVehicle);
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, &vehicle);
  G_SetEntityHandler(ENT_HANDLER_VEHICLE_FREED, nullptr);
  VehicleNode_InstallFieldRow();
  VehTrack_InstallFieldRow();
  VEH_InstallFieldTable();
}

void VEH_Init() {
  VEH_RegisterDvars();
  VEH_DiveboatInitTables();
  VEH_InstallGameHooks();
  Phys_SetServerVehicleContactHandler(VEH_PhysicsCollision);
  // Actors may not stand on vehicles of the kind whose definition says so.
  ActorPhys_SetStandOnTest([](const GameEntity* ent) {
    return ent->eType != ET_VEHICLE || !ent->vehicle || VEH_IsNotType11(ent->vehicle);
  });
  static const GScrVehicleBuiltins builtins{GScr_VehNodeGetVehicleNode, GScr_VehNodeGetVehicleNodeArray,
                                            GScr_VehNodeGetAllVehicleNodes,
                                            VehScr_RegisterMethods,
                                            GScr_VehTrackGetSegment,
                                            GScr_VehTrackGetSegmentArray,
                                            GScr_VehTrackGetAllSegments,
                                            GScr_VehGetSpawnerArray,
                                            GScr_VehGetCount,
                                            GScr_VehPrecache,
                                            GScr_VehSpawn,
                                            GScr_VehGetArray,
                                            VehScr_UseVehicle,
                                            VehScr_LeaveVehicle};
  GScr_SetVehicleBuiltins(&builtins);
  CG_VehicleInstallClientHooks();
}

void VEH_Shutdown() {
  G_SetVehicleHooks(nullptr);
  G_SetVehicleDamageHooks(nullptr);
  G_SetVehicleSaveHooks(nullptr);
  G_SetVehicleTrackHooks(nullptr);
  VEH_RemoveFieldTable();
  G_SetClassFieldHooks(VEH_ENTITY_CLASS_NODE, nullptr);
  G_SetClassFieldRegistrar(VEH_ENTITY_CLASS_NODE, nullptr);
  G_SetClassFieldHooks(VEH_ENTITY_CLASS_TRACK_SEGMENT, nullptr);
  G_SetClassFieldRegistrar(VEH_ENTITY_CLASS_TRACK_SEGMENT, nullptr);
  VehTrack_SetLevelTrack(nullptr, 0);
  G_SetEntityHandler(ENT_HANDLER_VEHICLE_NEW, nullptr);
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, nullptr);
  Phys_SetServerVehicleContactHandler(nullptr);
  ActorPhys_SetStandOnTest(nullptr);
  GScr_SetVehicleBuiltins(nullptr);
  CG_VehicleRemoveClientHooks();
  veh_module = VehicleModule{};
  // The dvar records go with the dvar system; VEH_Init finds them again.
  veh_dvars = VehDvars{};
  veh_plane_dvars = VehPlaneDvars{};
  vehJetbikeControlScheme = nullptr;
  vehDiveboatControlScheme = nullptr;
}
