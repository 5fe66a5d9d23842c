// Effect spawning: any thread describes an effect it wants and queues the
// description on the system's lock-free pending stack; the thread that
// holds the system later turns the requests into effects, gives them their
// trails and spark-fountain state and runs their first spawns. Effects that
// effects start (runners, impact, death and emitted effects, sound
// elements) go the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_system.h"

// Request defaults: follows nothing, the entity's origin, no parent, no
// mark entity, no owner.
inline constexpr uint32_t FX_SPAWN_NO_ENTITY = 4095;
inline constexpr uint32_t FX_SPAWN_ORIGIN_BONE = 1023;
inline constexpr uint32_t FX_SPAWN_NO_MARK_ENTITY = 3999;
inline constexpr uint32_t FX_SPAWN_DERIVED_SORT_ORDER = 255;
inline constexpr uint16_t FX_SPAWN_NO_OWNER = 65535;
inline constexpr uint8_t FX_SPAWN_NO_OWNER_SLOT = 255;
inline constexpr uint8_t FX_SPAWN_NO_OWNER_BONE = 255;
// The world entity sound elements play for.
inline constexpr int32_t FX_SOUND_WORLD_ENTITY = 3998;
// A sound element this far ahead of the clock stays an element and plays
// later.
inline constexpr int32_t FX_SOUND_DEFER_MSEC = 200;

// The game's effect entities: 1024 records of 56 bytes (the game's own
// structure); when an effect requested for record i is created the request's
// time and the new effect are written into its link.
inline constexpr int32_t FX_GAME_ENTITY_COUNT = 1024;
inline constexpr size_t FX_GAME_ENTITY_SIZE = 56;
inline constexpr size_t FX_GAME_ENTITY_LINK_OFFSET = 40;
struct FxGameEntityLink {
  uint32_t fxEntityTime;
  uint32_t pad;
  FxEffect* effect;
};
static_assert(sizeof(FxGameEntityLink) == 16);
static_assert(FX_GAME_ENTITY_LINK_OFFSET + sizeof(FxGameEntityLink) == FX_GAME_ENTITY_SIZE);

// Everything one request carries.
struct FxSpawnParams {
  uint32_t emitterElem = FX_HANDLE_NONE;
  uint32_t emitterEffect = FX_HANDLE_NONE;
  uint32_t emitterList = FX_HANDLE_NONE;
  int32_t fxEntity = -1;
  uint32_t fxEntityTime = 0;
  bool releaseAtOnce = true;
  const FxEffectDef* def = nullptr;
  int32_t msecBegin = 0;
  const float* origin = nullptr;
  const float (*axis)[3] = nullptr;  // rows forward, left, up
  uint32_t entityNum = FX_SPAWN_NO_ENTITY;
  uint32_t boneIndex = FX_SPAWN_ORIGIN_BONE;
  uint32_t parent = FX_HANDLE_NONE;
  uint32_t markEntnum = FX_SPAWN_NO_MARK_ENTITY;
  bool markOption80 = false;
  bool markOption100 = false;
  uint32_t markOwner = 0;
  uint16_t ownerEntnum = FX_SPAWN_NO_OWNER;
  uint8_t ownerSlot = FX_SPAWN_NO_OWNER_SLOT;
  uint8_t ownerBone = FX_SPAWN_NO_OWNER_BONE;
  uint16_t extraFlags = 0;
  const uint32_t* trajectory = nullptr;  // 9 words, or null
  uint32_t trajectoryEndTime = 0;
  uint32_t sortOrder = FX_SPAWN_DERIVED_SORT_ORDER;
};

// Queues one request (any thread, no lock). False when nothing was queued:
// effects off, no definition or no free request (warning 81). A named
// parent is retained.
bool FX_SpawnEffect(FxSystem* system, const FxSpawnParams& params);

// An effect at a bone of an entity's model (1023: the entity's origin): it
// follows the bone when the definition needs it (trails, elements in the
// effect's current frame), else it plays once where the bone is. False when
// the bone cannot be placed (dropped silently) or nothing was queued.
bool FX_SpawnBoltedEffect(FxSystem* system, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                          uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot, bool killOnLoss);

// ---- effects that effects start (the updating thread) ----
// An impact, death or emitted effect of an element; parent is the spawning
// effect's owner.
void FX_SpawnEffectFromElem(FxSystem* system, uint32_t parent, const FxEffectDef* def, int32_t msecBegin,
                            const float* origin, const float (*axis)[3]);
// An effect bound to its element for the element's whole life.
void FX_SpawnEffectOnElem(FxSystem* system, uint32_t emitterElem, uint32_t emitterEffect, uint32_t emitterList,
                          uint32_t parent, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                          const float (*axis)[3]);
// A runner element: queues the child effect of its visual.
void FX_SpawnRunner(FxSystem* system, FxEffect* effect, uint32_t effectHandle, const FxElemDef* elemDef,
                    const FxSpatialFrame* spawnFrame, int32_t seed, int32_t msecBegin);
// Copies the first FX_SPAWN_REQUEST_PREPARED_BYTES of prepared into a pooled
// request and queues it (warning 81 and false when none is free).
bool FX_QueueRunnerRequest(FxSystem* system, const FxSpawnRequest* prepared);
// A sound element: plays its alias through the client game.
void FX_PlayElemSound(int32_t localClientNum, FxEffect* effect, const FxElemDef* elemDef,
                      const FxSpatialFrame* spawnFrame, int32_t seed, int32_t msecBegin);

// ---- creation (the thread holding the system) ----
// Pops the pending requests (at most FX_SPAWN_REQUEST_LIMIT: the rest wait
// for the next pass) and creates their effects; returns how many new
// handles were appended to updateList (from firstIndex on; null: none).
// fxEntities: the game's effect-entity records (FX_GAME_ENTITY_SIZE bytes
// each), or null.
int32_t FX_ProcessSpawnRequests(FxSystem* system, uint32_t frameSerial, uint32_t* updateList, int32_t firstIndex,
                                void* fxEntities);
// The new effect, or null (warnings 63, 66, 64 for the limits).
FxEffect* FX_CreateEffect(FxSystem* system, uint32_t frameSerial, const FxSpawnRequest* request);
// Trails and the spark-fountain state of a new effect.
void FX_AllocEffectExtras(FxSystem* system, FxEffect* effect, const FxEffectDef* def);
// The first spawns of a new (or restarted) effect.
void FX_StartEffectSpawns(FxSystem* system, uint32_t frameSerial, FxEffect* effect, uint32_t handle);

// What creation needs of element spawning (the element spawner owns them).
// The first element of every looping definition and the first trail
// elements, at the effect's start time; then the one-shot definitions'
// elements. From the effect's current frame, or its spawn frame.
void FX_SpawnInitialLoopingElems(FxSystem* system, bool deferred, FxEffect* effect, uint32_t handle,
                                 bool useCurrentFrame);
void FX_SpawnOneShotElems(FxSystem* system, bool deferred, FxEffect* effect, uint32_t handle, bool useCurrentFrame);
void FX_SortNewElems(FxSystem* system);

// The game's effect entities the pass hands to FX_ProcessSpawnRequests, and
// the game's release of every record's effect that FX_KillAllEffects asks
// for (installed by the game's start-up; null until then).
void FX_SetGameEntityRecords(void* records, void (*releaseEffects)(int32_t localClientNum));
void* FX_GetGameEntityRecords();
void FX_ReleaseGameEntityEffects(int32_t localClientNum);
