// What the game keeps for the local player's side of the engine: the aim
// targets aim assist reads, the look-at pairs whose client entities turn
// toward their targets, the level load's model-index map, and the client
// side of the scriptable entities.
//
// The aim targets and look-at pairs are written on the server thread and
// read by the client game on the main thread; both are guarded and handed
// out as copies.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct EntityState;
struct MemFile;
struct PlantRecord;
struct XModel;

// ---- aim targets ------------------------------------------------------------

inline constexpr int32_t G_MAX_AIM_TARGETS = 64;

struct GAimTarget {
  int32_t entityNum;
  float centre[3];    // the bounds' centre in the world
  float halfSize[3];  // the bounds' half size
  float velocity[3];
};

// Adds an entity (below the world) to the targets; false when it already is
// one, is no entity in use or the list is full.
bool G_AddAimTarget(int32_t entityNum);
void G_RemoveAimTarget(int32_t entityNum);
// Each game frame: every target's bounds and velocity taken from its
// entity; entities no longer in use drop out.
void G_UpdateAimTargets();
void G_ClearAimTargets();
// Copies the targets for the local client into out (room for
// G_MAX_AIM_TARGETS) and their number into count; none for another client.
void G_GetAimTargets(int32_t localClientNum, GAimTarget* out, int32_t* count);

// ---- look-at pairs ----------------------------------------------------------

inline constexpr int32_t G_MAX_LOOK_AT_PAIRS = 5;
inline constexpr int32_t G_LOOK_AT_TAG_SIZE = 64;

struct GLookAtPair {
  int32_t entityNum;
  int32_t targetEntityNum;
  char tag[G_LOOK_AT_TAG_SIZE];  // the target's tag, "" for its origin
  float offset[3];
  uint32_t flags;
};

// Makes entityNum look at targetEntityNum (replacing a pair it had). A tag
// that does not fit or entity numbers outside the entities are refused;
// false, too, when all pairs are taken.
bool G_SetLookAtPair(int32_t entityNum, int32_t targetEntityNum, const char* tag, const float* offset,
                     uint32_t flags);
void G_ClearLookAtPair(int32_t entityNum);
void G_ClearLookAtPairs();
// Copies the pairs in use (at most G_MAX_LOOK_AT_PAIRS) into out; their count.
int32_t G_GetLookAtPairs(GLookAtPair* out);

// ---- actor fades -------------------------------------------------------------

// The plant records the client draws actors and corpses with (a body laid
// onto uneven ground, blended in by its fade timer), copied at the end of
// each game frame: one a live actor slot, one a corpse slot.
inline constexpr int32_t G_MAX_ACTOR_FADES = 64 + 28;

// Takes every actor's and corpse's plant record that the client may see (its
// timer active or held) from the frame's entities.
void G_UpdateActorFades();
void G_ClearActorFades();
// The entity's plant record as the last frame left it; false when it has
// none to show.
bool G_GetActorFade(int32_t entityNum, PlantRecord* out);

// ---- the level load's model-index map ----------------------------------------

// A saved model configstring index translates through this many entries.
inline constexpr int32_t G_MODEL_INDEX_MAP_SIZE = 1024;

// Every entry maps to itself (the level's own indices).
void G_ResetModelIndexMap();
// The level's model names with their indices: a u16 count, then per model
// its u16 index and name.
void G_WriteModelIndexMap(MemFile* save);
// Reads what G_WriteModelIndexMap wrote and points each saved index at the
// loaded level's index of that name (0 when the level has no such model).
// A count or an index of G_MODEL_INDEX_MAP_SIZE or more, or a save that ends
// early, is the save error code 0.
void G_ReadModelIndexMap(MemFile* save);
// The loaded level's index for a saved one; an index outside the map is
// the save error code 0.
int32_t G_MapSavedModelIndex(int32_t savedIndex);

// ---- client-side scriptable entities -------------------------------------------

// (The state block the snapshot hands the client is g_snapshot.h's.)

// True when the entity is a scriptable with client-side parts; its
// scriptable index goes to outIndex.
bool Scriptable_FindClientHit(int32_t localClientNum, const EntityState* state, int32_t* outIndex);
bool Scriptable_IsClientScriptable(int32_t localClientNum, const EntityState* state);
// A bullet hit on the client-side parts of the entity.
void Scriptable_ClientBulletHit(int32_t localClientNum, int32_t entityNum, int32_t attacker, const float* start,
                                const float* end, int32_t bulletType, uint32_t weapon, bool alternate,
                                int32_t shotValue, int32_t scriptableValue);
bool Scriptable_HasClientCollision(int32_t localClientNum, int32_t scriptableIndex);
// The collision shape of the scriptable's current part: a brush model or a
// model; false (both cleared) for none.
bool Scriptable_GetClientCollisionModel(int32_t localClientNum, int32_t scriptableIndex, uint32_t* brushModel,
                                        const XModel** model);
// Its bounds (centre offset and half size); false (zeroed) for none.
bool Scriptable_GetClientCollisionBounds(int32_t localClientNum, int32_t scriptableIndex, bounds* out);
void Scriptable_ResetClient(int32_t localClientNum);
// The client step of one scriptable the snapshot lists.
void Scriptable_ClientUpdate(int32_t localClientNum, int32_t scriptableIndex);
// The client step of the scriptables each frame.
void Scriptable_ClientFrame(int32_t localClientNum);
// What the client's dynamic entities ask of the scriptables: a "scriptableinst"
// dynamic entity joins its scriptable's instances (as dynEntIndex + 4000),
// takes damage through it, and casts a shadow when the scriptable does.
inline constexpr int32_t SCRIPTABLE_DYNENT_NUMBER_BASE = 4000;
void Scriptable_RegisterDynEnt(int32_t dynEntIndex, int32_t scriptableIndex);
void Scriptable_Damage(int32_t localClientNum, int32_t dynEntIndex, int32_t scriptableIndex, int32_t attacker,
                       const float* point, const float* direction, int32_t meansOfDeath, int32_t damage);
bool Scriptable_CastsShadow(int32_t localClientNum, int32_t scriptableIndex);
