// The builtin routines the generated tables point at. Every routine has the
// builtin form: a function is called with self 0 and its id, a method with
// its self's ScrEntRef and its method index; both read their arguments and
// push their result through the script stack.
#pragma once

#include <cstdint>

#include "game/builtins/g_transient_builtins.h"
#include "game/builtins/gscr_actor.h"
#include "game/builtins/gscr_anim.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_lui.h"
#include "game/builtins/gscr_nav.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/gscr_player_state.h"
#include "game/builtins/gscr_pure.h"
#include "game/builtins/gscr_sound.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/gscr_turret.h"
#include "game/builtins/gscr_weapon.h"
#include "game/builtins/gscr_world.h"
#include "script/scr_value.h"

// A function row whose routine is not built yet: a console warning naming
// the id (once per id until the next link), then a script error.
void GScr_NotBuilt(ScrEntRef self, uint32_t id);
// The same for a method row (its index is id - 0x8000).
void GScr_NotBuiltMethod(ScrEntRef self, uint32_t index);
// The shared empty body: does nothing, returns nothing.
void GScr_EmptyBody(ScrEntRef self, uint32_t index);

// Function 104, run by the local server's routine (GScrServerBuiltins).
void GScr_AddCulledSound(ScrEntRef self, uint32_t id);
// Functions 0x1e7-0x1e9, run by the vehicles' routines (GScrVehicleBuiltins).
void GScr_GetVehicleNode(ScrEntRef self, uint32_t id);
void GScr_GetVehicleNodeArray(ScrEntRef self, uint32_t id);
void GScr_GetAllVehicleNodes(ScrEntRef self, uint32_t id);
// Functions 0xc8-0xca, the track segments' searches (GScrVehicleBuiltins).
void GScr_GetVehicleTrackSegment(ScrEntRef self, uint32_t id);
void GScr_GetVehicleTrackSegmentArray(ScrEntRef self, uint32_t id);
void GScr_GetAllVehicleTrackSegments(ScrEntRef self, uint32_t id);
// Functions 0x1c2 and 0x1ea-0x1ed: vehicle spawners, count, precache, spawn
// and list (GScrVehicleBuiltins).
void GScr_GetVehicleSpawnerArray(ScrEntRef self, uint32_t id);
void GScr_GetVehicleCount(ScrEntRef self, uint32_t id);
void GScr_PrecacheVehicle(ScrEntRef self, uint32_t id);
void GScr_SpawnVehicle(ScrEntRef self, uint32_t id);
void GScr_GetVehicleArray(ScrEntRef self, uint32_t id);
// Methods 0x820b and 0x820c: a player into and out of a vehicle
// (GScrVehicleBuiltins).
void GScr_UseVehicle(ScrEntRef self, uint32_t index);
void GScr_LeaveVehicle(ScrEntRef self, uint32_t index);

// The sound-play methods on an entity (game/builtins/gscr_shared.cpp).
void GScr_PlaySound(ScrEntRef self, uint32_t index);
void GScr_PlaySoundAsMaster(ScrEntRef self, uint32_t index);
void GScr_PlaySoundAtViewHeight(ScrEntRef self, uint32_t index);
void GScr_PlaySoundOnCinematicFrame(ScrEntRef self, uint32_t index);

// Actor fire and AI event listener methods (game/ai/ai_event_builtins.cpp).
void ActorScr_Shoot(ScrEntRef self, uint32_t index);
void ActorScr_ShootBlank(ScrEntRef self, uint32_t index);
void GScr_AddAIEventListener(ScrEntRef self, uint32_t index);
void GScr_RemoveAIEventListener(ScrEntRef self, uint32_t index);

// Spawner methods and the fake-actor box (game/ai/actor_spawner.cpp).
void GScr_SpawnFromSpawner(ScrEntRef self, uint32_t index);
void GScr_ForceSpawnFromSpawner(ScrEntRef self, uint32_t index);
void GScr_SpawnModelFromSpawner(ScrEntRef self, uint32_t index);
void GScr_MakeFakeActor(ScrEntRef self, uint32_t index);

// Cover, arrival and corpse methods and functions
// (game/ai/actor_cover_builtins.cpp).
void ActorScr_SetAimLimitsFromNode(ScrEntRef self, uint32_t index);
void ActorScr_StartCoverArrival(ScrEntRef self, uint32_t index);
void ActorScr_IsPathLeadingToward(ScrEntRef self, uint32_t index);
void ActorScr_FindBestCoverNode(ScrEntRef self, uint32_t index);
void ActorScr_FindCoverNodeNear(ScrEntRef self, uint32_t index);
void ActorScr_GatherCoverNodes(ScrEntRef self, uint32_t index);
void ActorScr_FindFirstCoverNode(ScrEntRef self, uint32_t index);
void ActorScr_NextCoverNode(ScrEntRef self, uint32_t index);
void ActorScr_UseCoverNode(ScrEntRef self, uint32_t index);
void ActorScr_IsClaimedNodeSafe(ScrEntRef self, uint32_t index);
void GScr_SetCorpseRemoveTime(ScrEntRef self, uint32_t index);
void GScr_RemoveAllCorpses(ScrEntRef self, uint32_t id);
void GScr_GetCorpseArray(ScrEntRef self, uint32_t id);

// Path node functions and methods (game/ai/path_node_script.cpp).
void PathScr_SetNodeTurret(ScrEntRef self, uint32_t id);
void PathScr_ClearNodeTurret(ScrEntRef self, uint32_t id);
void PathScr_SetNodeShareable(ScrEntRef self, uint32_t id);
void PathScr_IsNodeHeld(ScrEntRef self, uint32_t id);
void PathScr_GetNodeByKey(ScrEntRef self, uint32_t id);
void PathScr_GetNodesByKey(ScrEntRef self, uint32_t id);
void PathScr_GetAllNodes(ScrEntRef self, uint32_t id);
void PathScr_GetNodesInRadius(ScrEntRef self, uint32_t id);
void PathScr_GetNodesInRadiusSorted(ScrEntRef self, uint32_t id);
void PathScr_GetLinkedNodes(ScrEntRef self, uint32_t id);
void PathScr_NodeCoverDirections(ScrEntRef self, uint32_t id);
void PathScr_NodeHighestStance(ScrEntRef self, uint32_t id);
void PathScr_NodeAllowsStance(ScrEntRef self, uint32_t id);
void PathScr_GetNearestNode(ScrEntRef self, uint32_t id);
void PathScr_NodesVisible(ScrEntRef self, uint32_t id);
void PathScr_FindPathNodes(ScrEntRef self, uint32_t id);
