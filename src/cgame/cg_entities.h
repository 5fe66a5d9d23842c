// Client entities each frame: the entity walk over the newest snapshot
// (interpolated placement, the relink decision, refiltering moved models
// into the world cells, the deferred facing movers and the player's own
// turret, the event checks on frames with a transition), the accessors the
// rest of the client game reaches entities through, positions on movers,
// and the level save of the entities' bookkeeping.
#pragma once

#include <cstdint>

#include "physics/engine/phys_cgame_entities.h"

struct DObj;
struct ClientEntity;
struct MemFile;
struct PlayerState;

// Entity numbers 4000 and up reach two pose-only records (even: the first,
// odd: the second); below 0, null.
inline constexpr int32_t CG_POSE_ONLY_RECORDS = 2;
inline constexpr uint8_t CG_POSE_TYPE_POSE_ONLY = 16;
ClientEntity* CG_GetEntity(int32_t localClientNum, int32_t entityNum);
// As CG_GetEntity; with mustBeValid, null for an entity below 4000 that is
// not in the newest snapshot.
ClientEntity* CG_GetEntityIfValid(int32_t localClientNum, int32_t entityNum, bool mustBeValid);
// The pose-only records cleared, the first with the pose-only type (map
// start).
void CG_ResetPoseOnlyRecords();
uint8_t CG_GetPoseOnlyType(int32_t index);

// Advances the anim tree of the entity's client model (none: nothing) by
// seconds, reporting its notetracks when notify is set.
void CG_AdvanceEntityAnimation(int32_t localClientNum, int32_t entityNum, float seconds, bool notify);

// Accessors of a record's placement.
const float* CG_GetEntityOrigin(int32_t localClientNum, int32_t entityNum);
void CG_CopyEntityOrigin(int32_t localClientNum, int32_t entityNum, float* out);
void CG_CopyEntityAngles(int32_t localClientNum, int32_t entityNum, float* out);
void CG_CopyEntityPrevOrigin(int32_t localClientNum, int32_t entityNum, float* out);
void CG_CopyEntityPrevAngles(int32_t localClientNum, int32_t entityNum, float* out);
// This frame's placement becomes the previous frame's.
void CG_SavePrevPose(ClientEntity* cent);
// Origin and axis (rows forward, left, up) of the entity's angles; from
// 4000 on, of that sound origin of the snapshot.
void CG_GetEntityOriginAndAxis(int32_t localClientNum, int32_t entityNum, float* origin, float (*axis)[3]);
// The same, but from 4000 on the view's axis and origin.
void CG_GetEntityAxisAndOrigin(int32_t localClientNum, int32_t entityNum, float (*axis)[3], float* origin);
// Whether the entity is the local player's own: only entity numbers below
// 1 (the player's client number) while the local client is connected.
bool CG_IsLocalPlayerEntity(int32_t entityNum);
// Whether the entity moves in boost mode (its state's movement-effects bit,
// CG_MOVEMENT_EFFECTS_BIT): its landings play the boost landing sounds.
bool CG_IsEntityBoostMode(const ClientEntity* cent);

// Client bookkeeping flags the walk reads and writes.
inline constexpr uint32_t CG_ENT_RELINK = 0x400;
// A physics body that could not be made, or an entity that needs none.
inline constexpr uint64_t CG_PHYS_HANDLE_FAILED = ~uint64_t(0);
// A physics entity seen this long after its trajectory started gets no body.
inline constexpr int32_t CG_PHYS_LATE_LIMIT_MS = 1000;
// Models are refiltered into the world cells once they moved this far.
inline constexpr float CG_REFILTER_DISTANCE_SQ = 256.0f;
// A model is filed as a sphere this much larger than the model's radius;
// with "cg_skipDObjFilterIntoCells" set, into the renderer's sphere list
// alone (the filter's flag), else into the world cells as well.
inline constexpr float CG_FILTER_RADIUS_MARGIN = 16.0f;
inline constexpr int32_t CG_FILTER_SPHERE_LIST_ONLY = 1;

// What the client game asks of the physics engine: a body for an entity
// and the body's interpolated pose (physics/engine/phys_cgame_entities.h).
// Tests install their own row; without one the client game uses physics'
// own row while the client worlds exist, and none otherwise (the entities
// keep their trajectory bases).
using CgEntityPhysicsHooks = PhysClientEntityRow;
// The ragdoll's state whose record a level save keeps.
inline constexpr int32_t CG_RAGDOLL_STATE_ACTIVE = 5;
inline constexpr int32_t CG_RAGDOLL_STATE_RUNNING = 3;

// What the walk plays: an entity's looping sound and a sound object's
// sound, by sound index at a position, for an entity number (4000 + the
// object's number for a sound object). Null: the client game's own play by
// sound index (CG_PlaySoundAliasByIndex); tests install a row to see them.
struct CgEntitySoundHooks {
  void (*playByIndex)(int32_t localClientNum, int32_t entityNum, const float* origin, uint16_t soundIndex);
};
void CG_SetEntitySoundHooks(const CgEntitySoundHooks* hooks);

// The client's step of a scriptable object the snapshot lists, run by the
// walk for each of them; the scriptable code installs it (null: none).
struct CgEntityScriptableHooks {
  void (*update)(int32_t localClientNum, uint16_t scriptableIndex);
};
void CG_SetEntityScriptableHooks(const CgEntityScriptableHooks* hooks);
void CG_SetEntityPhysicsHooks(const CgEntityPhysicsHooks* hooks);  // null: none
const CgEntityPhysicsHooks& CG_GetEntityPhysicsHooks();
// An entity's body destroyed and its ragdoll released (through the row, or
// the frame's stand-ins while no physics is installed).
void CG_DestroyEntityBody(uint64_t handle);
void CG_ReleaseEntityRagdoll(uint32_t handle);

// This frame's placement of the entity; true when origin or angles changed.
bool CG_CalcEntityLerpPositions(ClientEntity* cent);
// The entity walk: fills the deferred list (processed by the caller through
// CG_AddEntity after the walk).
void CG_AddPacketEntities(int32_t localClientNum, uint16_t* deferred, int32_t* deferredCount);
void CG_AddEntity(int32_t localClientNum, int32_t entityNum);

// Where a point riding a mover is at time2 after time1 (no player record:
// the mover's trajectories alone).
// With a player record the player standing on the mover is carried by the
// movement code's platform step (CG_MoveWithMover), tracing with the mask.
void CG_GetEntityPositionAtTime(const float* base, int32_t moverNum, int32_t time1, int32_t time2, float* outPosition,
                                float* outPositionChange, float* outAngleChange, uint32_t contentMask = 0,
                                PlayerState* player = nullptr);
void CG_MoveWithMover(const float* base, int32_t moverNum, int32_t time1, int32_t time2, uint32_t contentMask,
                      PlayerState* player, float* outPosition, float* outPositionChange, float* outAngleChange);

// Level save and load of the entities' bookkeeping. A load refuses an entry
// whose number is out of range or whose pose type is unknown (nothing of it
// stored) with the recoverable error.
void CG_SaveEntities(MemFile* file);
void CG_LoadEntities(MemFile* file);
// The renderer's reset of an entity's cached lighting: clears its lighting
// slot and, when forced or when the marker is set, the marker; true when
// the renderer is to rebuild the model's cached lighting.
bool CG_ResetEntityLightingCache(int32_t entityNum, bool force);
// Installs what the renderer asks of the client game (the sun position and
// visibility, the lighting-cache reset); the client game's start runs it.
void CG_InstallRendererHooks();
// The scene submission's row (RSceneClientHooks): placements, head
// rotations and the outside-cells mark the renderer reports per entity.
void CG_InstallSceneHooks();
bool CG_IsEntityOutsideCells(int32_t entityNum);
// Frees every entity's ragdoll when the mask has the local client's bit.
void CG_FreeEntityRagdolls(uint32_t localClientMask);

// What the walk did in its last run (tests and benchmarks).
struct CgEntityWalkStats {
  int32_t added;       // entities through CG_AddEntity
  int32_t deferred;
  int32_t filtered;    // models refiltered into the world cells
  int32_t relinked;
  int32_t eventChecks;
  int32_t loopSounds;    // looping sounds kept alive
  int32_t soundObjects;  // sound objects played
  int32_t scriptables;   // scriptable objects stepped
  int32_t ragdolls;      // ragdolls created
};
CgEntityWalkStats CG_GetEntityWalkStats();
