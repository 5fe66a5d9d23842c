// Server services for the game: where the game's entity and client arrays
// are, the per-period skeleton memory of the server entities' DObjs, the
// bone and animation queries on an entity's DObj, the dvar filter of game
// scripts (fed into the co-op sync checksum), the map checksum, the
// client's restore values and the aligned hunk allocations of models
// registered by name. All of it runs on the thread that runs the game
// frame (or on the main thread while the server thread is parked); nothing
// here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_stringlist.h"

struct DObj;
struct DObjAnimMat;
struct GameClient;
struct GameEntity;

// ---------------------------------------------------------------------------
// Game data
// ---------------------------------------------------------------------------

// The game's entity array (entityCount records) and client array (records
// of clientSize bytes). Game init, level load and entity spawn call it.
void SV_LocateGameData(GameEntity* entities, int32_t entityCount, GameClient* clients, int32_t clientSize);
// The game-client record n of the located array; null before any array is
// located or for a negative n.
GameClient* SV_GameClientNum(int32_t n);
GameEntity* SV_GetGameEntities();
int32_t SV_GetGameEntityCount();

// ---------------------------------------------------------------------------
// Skeleton memory
// ---------------------------------------------------------------------------

// The arena that every server DObj's skeleton of one period comes from.
// A period ends when the arena starts over: the stamp then advances (never
// to 0), so every skeleton made before reads as not computed.
inline constexpr uint32_t SV_SKELETON_ARENA_SIZE = 524272;  // 0x7FFF0
inline constexpr uint32_t SV_SKELETON_ALIGN = 16;
static_assert(SV_SKELETON_ARENA_SIZE % SV_SKELETON_ALIGN == 0, "the cursor stays aligned");

// size rounded up to 16 bytes from the arena; when it does not fit what is
// left the arena starts over (a new period) and serves it from its start.
// A request larger than the whole arena raises error code 1
// "SV_AllocSkeleton: %u bytes exceed the skeleton arena of %u bytes" and
// hands out nothing.
void* SV_AllocSkeleton(uint32_t size);
// Used 0 and a new period. Spawn, restart and every game frame's entity
// pass call it.
void SV_ResetSkeletonArena();
// The stamp before the first period of a level: the first reset makes it 1
// (the server's load start calls it).
void SV_ClearSkeletonStamp();
uint32_t SV_GetSkeletonStamp();
// The stamp in force before the last overflow of the arena.
uint32_t SV_GetPreviousSkeletonStamp();
uint32_t SV_GetSkeletonArenaUsed();

// Gives the DObj a skeleton of the current period when it has none (false:
// nothing is computed yet); otherwise whether the bone (or every bone of
// the eight-word mask) is computed.
bool SV_DObjCreateSkelForBone(DObj* obj, int32_t bone);
bool SV_DObjCreateSkelForBones(DObj* obj, const uint32_t* boneMask);

// ---------------------------------------------------------------------------
// An entity's server DObj
// ---------------------------------------------------------------------------

// Cached-index bytes start at this value: not looked up yet.
inline constexpr uint8_t SV_BONE_INDEX_UNSET = 254;

bool SV_EntityHasDObj(const GameEntity* ent);
// Bone index of the tag, -1 without a DObj or the tag.
int32_t SV_DObjGetBoneIndex(const GameEntity* ent, ScrString tagName);
// Canonical name of bone `index` over the models in order; 0 without a
// DObj or such a bone.
ScrString SV_DObjGetBoneName(const GameEntity* ent, int32_t index);
// Zero midpoint and the DObj's radius as half size on every axis (six
// floats); false (out untouched) without a DObj.
bool SV_DObjGetBounds(const GameEntity* ent, float* outBounds);
// The DObj's bone matrices (its skeleton buffer); null without a DObj.
DObjAnimMat* SV_DObjGetBoneMatrices(const GameEntity* ent);
// The weight pass of the DObj's tree over dtime, when it has animations.
void SV_DObjUpdateAnimTime(const GameEntity* ent, float dtime);
// True when bone is in the mask and not yet computed; it is then marked
// computed.
bool SV_DObjMarkBoneComputed(const GameEntity* ent, const uint32_t* boneMask, int32_t bone);
// Advances the DObj's animation time and tree by dtime; with notify it
// stops just past a notetrack. True when it stopped there; false without
// a DObj.
bool SV_DObjAdvanceAnims(const GameEntity* ent, float dtime, bool notify);

// ---------------------------------------------------------------------------
// Values the game and the server pass
// ---------------------------------------------------------------------------

// The dvar flags whose dvars game scripts may read.
inline constexpr uint32_t SV_SCRIPT_DVAR_FLAGS = 0x20C4;
// The dvar's current value as text when it exists and has any of
// SV_SCRIPT_DVAR_FLAGS (defaultText when its text is empty), else
// defaultText itself. The name and the result are fed into the sync
// checksum either way.
const char* SV_ScriptDvarValue(const char* name, const char* defaultText);

uint32_t SV_GetMapChecksum();
void SV_SetMapChecksum(uint32_t checksum);

// The local client's restore values, pending until it takes them.
void SV_SetClientRestoreValues(int32_t client, int32_t number, ScrString text1, ScrString text2);

// size bytes of the hunk, aligned to 32.
void* SV_AllocHunkAligned(int32_t size);
