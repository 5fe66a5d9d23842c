// Client game: what the rest of the engine and the shared movement code use
// of it so far. Its start at each map spawn is in cg_start.h; its entities are the snapshot's entities with their
// interpolated placement, and the local player's state is predicted by
// running the shared movement on the commands the server has not applied
// yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_states.h"

// One client entity, indexed by entity number: its pose (the whole of the
// two pose-only records that stand for the numbers from 4000 on), the
// current interpolated state, the newest networked state and the client's
// bookkeeping, then what the client keeps beside them for its traces and
// weapon effects.
struct ClientEntity {
  // ---- pose ----
  uint16_t poseWord;       // not read by the client game
  uint8_t poseType;        // the entity type the pose was last set up for
  uint8_t lightingMarker;  // the renderer's lighting-cache marker (one local client)
  uint8_t ragdoll;         // 1 once a ragdoll was made for the entity
  uint8_t shadowMark;      // this frame: 0 untested, 1 shadow culled, 2 casting (CG_MarkShadow*)
  uint8_t pad0[2];
  uint32_t ragdollHandle;  // 0: none
  uint32_t pad1;
  uint64_t physicsHandle;  // 0: not made yet; all bits: failed or needs none
  uint32_t lightingSlot;   // the renderer's lighting slot (one local client)
  float lerpOrigin[3];     // this frame's placement
  float lerpAngles[3];
  float prevOrigin[3];     // the previous frame's
  float prevAngles[3];
  uint8_t rendererPose[20];
  // Turrets: the interpolated angles, the state, five cached tag bones
  // (254: not looked up yet) and the barrel's spin angle.
  float turretAngles[3];
  uint8_t turretState;
  uint8_t turretBones[5];
  uint8_t pad2[2];
  float barrelSpin;
  // Actors and their corpses: the fades, the smoothed height (starting at
  // the most negative float), the fade mode, the head-look slot (255: none)
  // and two cached eye bones.
  float actorFade[3];
  float smoothedHeight;
  uint8_t actorFadeMode;
  uint8_t actorSlot;
  uint8_t eyeBones[2];
  // ---- the current interpolated state (the newest at every transition) ----
  EntityState currentState;
  // ---- the newest networked state ----
  EntityState nextState;
  // ---- bookkeeping ----
  uint32_t flags;  // CG_ENT_* of cg_snapshot.h, CG_ENTITY_FLAG_*
  uint8_t clearedAtReset;
  uint8_t typeAtLastTransition;
  uint8_t flashVariant;  // of the last shot, beside its fire flags
  uint8_t pad3;
  uint32_t lastEventSequence;  // the last event sequence processed
  float lightingOrigin[3];     // script movers' (valid with flag 0x80)
  uint32_t bookkeepingWord;
  uint32_t secondFlags;        // cleared at reset
  // ---- beside the record ----
  // Where the model was last filed into the world cells (131072 on every
  // axis after a reset, so that the next walk files it).
  float lastFilteredPosition[3];
  const void* clientModel;  // the model of the client instance, null none
  uint32_t collisionModel;  // brush model of the collision map, 0 for none
  uint32_t contents;
  bounds box;               // centre offset and half sizes around lerpOrigin
  uint8_t inUse;            // in the current snapshot
  uint8_t playerTraceSkip;  // the local player's traces pass through it
  // The weapon's barrel spin and heat (spin and heat fractions with their
  // start times), the overheat hold (ms), and the spin-sound ladder.
  WeaponHeatSpinRecord weaponHeatSpin;
  int32_t overheatHoldTime;
  int32_t lastSpinSoundTime;  // 0: no spin sound played yet
  uint8_t spinningNow;        // set by the entity update
  uint8_t lastSpinning;
  uint8_t spinTopReached;
  uint8_t spinLevel;
  uint8_t overheated;
  uint8_t tracerCountdown;
};
// The record's blocks; what follows lastFilteredPosition is the client's
// own and may move.
static_assert(offsetof(ClientEntity, physicsHandle) == 16);
static_assert(offsetof(ClientEntity, lerpOrigin) == 28);
static_assert(offsetof(ClientEntity, rendererPose) == 76);
static_assert(offsetof(ClientEntity, turretAngles) == 96);
static_assert(offsetof(ClientEntity, currentState) == 140);
static_assert(offsetof(ClientEntity, nextState) == 328);
static_assert(offsetof(ClientEntity, flags) == 516);
static_assert(offsetof(ClientEntity, lastFilteredPosition) == 548);
static_assert(sizeof(ClientEntity) == 640);

// ClientEntity::flags: every new state of the entity arrives hidden (set
// when the entity's ragdoll could not start because its root lay in solid).
inline constexpr uint32_t CG_ENTITY_FLAG_FORCE_HIDDEN = 0x20000;

// The record of an entity number, or null outside the array.
ClientEntity* CG_GetEntity(int32_t entityNum);
// Every record unused and cleared (the solid list too).
void CG_ClearEntities();
// Collects the entities the client's traces collide with: in use, with
// contents, and a collision model or a box (traced as its capsule). Run after the entities changed (a new
// snapshot); traces see the list as it was last built.
void CG_BuildSolidList();
// The entity type of a client entity (0 for one not in use).
uint8_t CG_GetEntityType(int32_t localClientNum, int32_t entityNum);

// Traces through the world and the client's solid entities. CG_Trace skips
// one entity and has no option bytes; CG_TraceLine has no extents.
void CG_TraceCapsuleEx(TraceResult* results, const float* start, const float* end, const bounds* shape,
                       int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options);
// Installs what animation asks of the client game (the IK ground traces);
// the map start runs it (CG_InitSharedCode, cg_start.h).
void CG_InstallAnimHooks();
void CG_Trace(TraceResult* results, const float* start, const float* end, const bounds* shape, int32_t skipNumber,
              uint32_t contentMask);
void CG_TraceLine(TraceResult* results, const float* start, const float* end, int32_t ignoreNumber,
                  uint32_t contentMask);

// Entries 2 and 3 of the client row: the interpolated origin and angles.
bool BG_ClientEntityOrigin(int32_t entityNum, float* out);
bool BG_ClientEntityAngles(int32_t entityNum, float* out);

// The client's handler row (PMOVE_HANDLER_CLIENT).
const PmoveHandler* CG_GetPmoveHandler();

// Plays the impact of the local player's held weapon on that surface for
// the entity (3998: the world) at a point, facing direction: its effect and
// sound as a bullet's hit would, without the bullet's path (impact bursts
// use it; cg_bullet_impacts.cpp).
void CG_PlayImpactEffect(int32_t localClientNum, int32_t entityNum, const float* origin, const float* direction,
                         int32_t surface);

// Replays one command on the predicted player state: the client's row,
// PM_PLAYER_TRACE_MASK (PM_DEAD_TRACE_MASK while dead), no last bump, no
// step height, stepTime = predictionTime.
void CG_PredictMove(PlayerState* ps, const UserCmd* cmd, const UserCmd* oldcmd, int32_t predictionTime);

// ---- what physics asks of the client game ---------------------------------
// (Impact sounds are CG_ScaleSpeedSound, cg_sound_sets.h.)

// Whether that breakable glass piece still stands on the client: its shown
// state is intact or cracked (cg_glass.h). Pieces outside the map's glass
// stand. Safe from any thread.
bool CG_IsGlassPieceIntact(uint16_t pieceIndex);
// The client game's current time in ms (its state's; safe from any thread).
int32_t CG_CurrentTime();
// The time of the previous client-game frame in ms (safe from any thread).
int32_t CG_PreviousFrameTime();

// ---- what the physics of animated models asks of the client game ----------

// The origin the client's bone matrices are relative to: the published
// view's skeleton offset (ViewDefinition, cg_snapshot.h), as below.
void CG_GetRenderOrigin(float* out);
// Whether local client 0 is active (CG_IsLocalClientActive, hud/cg_hud_pieces.h).
bool CG_IsLocalClientActive();
// (The player's body in the client's physics world follows the predicted
// player through CG_UpdatePlayerPhysicsBody, cg_view_weapon.h.)

// ---- what ragdolls ask of the client game ----------------------------------
// The client game's skeleton origin (added to computed skeleton positions
// to make them world positions) and bone-matrix origin (taken from world
// positions written into a model's bone matrices): both the published
// view's skeleton offset.
void CG_GetSkelOrigin(float* out);
void CG_GetBoneMatrixOrigin(float* out);

// ---- what the weapon presentations use of the client game -----------------
// (Local entities, looping and entity sounds, the frame clock and the
// client's media are not built yet: a recording stand-in,
// cg_weapon_services_standin.cpp; test controls in cg_standin.h.)

struct FxEffectDef;
struct Material;
struct SoundAliasList;
struct TracerDef;

// A tracer flies TR_LINEAR from trBase along trDelta (units per second).
inline constexpr int32_t LOCAL_ENTITY_TRACER = 0;
// A continuous beam or loop-fire effect of a firing entity.
inline constexpr int32_t LOCAL_ENTITY_BEAM = 1;

// One of the client game's short-lived local entities (cg_local_entities.h
// owns the pool). A beam keeps its last update time in pos.trTime and its
// start and end points in pos.trBase and pos.trDelta.
struct LocalEntity {
  LocalEntity* prev;  // active list (null while free)
  LocalEntity* next;  // active list, or the free list
  int32_t kind;       // LOCAL_ENTITY_*
  Trajectory pos;
  int32_t endTime;
  int16_t ownerNum;
  int32_t effectEntityNum;  // the entity whose tag carries the beam's effect
  uint32_t weapon;
  // Beam: the two range values handed to the weapon code; tracer: the total
  // distance and the visible length.
  float length;
  float tracerLength;
  uint32_t weaponValue;
  uint32_t effectTag;  // canonical string of the beam effect's tag
  const FxEffectDef* effect;
  uint64_t loopSoundHandle;
  const SoundAliasList* impactSound;  // in play, null none
  uint32_t word;
  uint8_t alternate;
  uint8_t byte1;
  uint8_t byte2;
  uint8_t loopSoundStarted;
  uint8_t effectPlayed;
  // The tracer's looks, from its definition.
  uint8_t firstPerson;
  const Material* material;
  float width;
  float textureLength;
  float scroll;
  float colors[5][4];
  float beamFraction;  // the beam's last fraction from the weapon code
  // A loop-fire record's shot: the shooter's view flags, the hand and the
  // rumble variant, the fire time (the beam's spread seed) and the sound
  // the beam's end plays, chosen once.
  uint8_t inView;
  uint8_t localView;
  uint8_t hand;
  uint8_t fireVariant;
  uint32_t fireTime;
  const SoundAliasList* cachedSound;
};

// Records of each local client; the oldest is recycled when all are taken.
inline constexpr int32_t MAX_LOCAL_ENTITIES = 128;
// A cleared record linked as the newest.
LocalEntity* CG_AllocLocalEntity(int32_t localClientNum);
// Every local entity free again.
void CG_FreeLocalEntities(int32_t localClientNum);
// Plays a looping sound on the local player for this frame.
void CG_PlayLoopSound(int32_t localClientNum, const SoundAliasList* alias, float fraction);
// Stops that alias on the entity.
void CG_StopEntitySound(int32_t localClientNum, int32_t entityNum, const SoundAliasList* alias);
// The sound plays: cg_sound_play.h.
// The client frame's length in ms.
int32_t CG_GetFrameTime(int32_t localClientNum);
// The entity number of the local player.
int32_t CG_GetLocalPlayerEntityNum(int32_t localClientNum);
// The client's media (CgMedia, cg_media.h): the thermal tracer material and
// the default tracer.
const Material* CG_GetThermalTracerMaterial();
const TracerDef* CG_GetDefaultTracer();

// ---- the server's commands and configstrings on the client ----------------
// (The loop and the dispatcher are in cg_servercmds.h; the record of the
// executed commands is a test control in cg_standin.h.)

struct ReliableCommandQueue;

// Local clients the client game keeps server data for (two in co-op).
inline constexpr int32_t CG_MAX_LOCAL_CLIENTS = 2;

// The client's copy of its reliable command queue (the server's layout),
// filled at each hand-over; its acknowledge is the newest command the client
// executed. Null outside the local clients.
ReliableCommandQueue* CG_GetReliableCopy(int32_t localClientNum);
// After a save load: the copy counts as executed up to acknowledge.
void CG_SetReliableAcknowledge(int32_t localClientNum, int32_t acknowledge);
// Executes the commands of the copy after its acknowledge, in order
// (CG_RunServerCommands up to the copy's sequence). Main thread, after the
// snapshot was taken.
void CG_ExecuteNewServerCommands(int32_t localClientNum);
// The client's copy of configstring index ("" when never set or outside).
const char* CG_GetConfigString(int32_t index);
// Restart and level start: the configstring copy emptied and the reliable
// copies zeroed.
void CG_ClearServerCommandState();
// Reads the glass states of a snapshot message into the received updates
// (the server thread's parser calls it). Nothing is read from an overflowed
// message or when its present bit is 0; a piece whose read runs out keeps
// its update as it was; an index past the pieces, a count above them or a
// read past the end ends the read.
struct MsgBuffer;
void CG_ParseGlassStates(MsgBuffer* msg);

// The client game's glass states and mech-suit state in a level save: the
// shown state of every glass piece (CG_GLASS_SAVE_PIECES bytes), then the
// mech suit's five values (CG_MECH_SAVE_BYTES bytes). A load that runs out
// of save leaves both as they were; a glass state above 3 raises the
// recoverable error and leaves the states as they were; a tracked missile
// outside the entities loads as none.
struct MemFile;
inline constexpr int32_t CG_GLASS_SAVE_PIECES = 1536;
inline constexpr int32_t CG_MECH_SAVE_BYTES = 18;
void CG_SaveGlass(MemFile* file);
void CG_LoadGlass(MemFile* file);
void CG_MechSaveState(MemFile* file);
void CG_MechLoadState(MemFile* file);

// The client game's snapshot step of one frame: takes the local client's
// newest snapshot (the client shell waits for it first).
void CG_ProcessSnapshot(int32_t localClientNum);
