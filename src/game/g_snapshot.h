// What the server's snapshot reads of the game, besides the entities and
// clients: the preparation step (g_snapshot_prepare.cpp), the glass writer, the FX entities, the
// scriptable-entity state block, the spawning flag and the sound alias
// indices. (The glass writer is g_glass.cpp's; the scriptables are not
// built yet: a stand-in, g_snapshot_standin.cpp; test controls in
// g_snapshot_standin.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_spawn.h"

struct MsgBuffer;

// FX entity slots (the snapshot's FX list has as many entries).
inline constexpr int32_t G_MAX_FX_ENTITIES = 1024;

// An FX entity as the client sees it, and the effect made for it: when the
// effect requested for record i is created, the effect system writes the
// request's time and the effect into the record's link (the entity then
// holds the effect's reference).
struct GameFxEntity {
  uint8_t inUse;
  uint8_t pad[3];
  int32_t effectIndex;  // configstring index of the effect
  float origin[3];
  float angles[3];
  int32_t startTime;
  uint32_t pad36;
  FxGameEntityLink link;
};
static_assert(sizeof(GameFxEntity) == FX_GAME_ENTITY_SIZE);
static_assert(offsetof(GameFxEntity, link) == FX_GAME_ENTITY_LINK_OFFSET);
static_assert(G_MAX_FX_ENTITIES == FX_GAME_ENTITY_COUNT);

// Bytes of the scriptable-entity state block the snapshot copies: the whole
// block the client keeps its copy of.
inline constexpr int32_t G_SCRIPTABLE_STATE_BYTES = 2036;

// The game's step before each snapshot is built: every entity but the
// players takes its type and trajectories into its networked state
// (g_snapshot_prepare.cpp).
void G_PrepareSnapshot();
// Writes, as bits, the glass pieces changed since that level time (in the
// client glass reader's form; a change counts from the first snapshot
// built after it, g_glass.cpp).
void G_WriteGlassChanges(MsgBuffer* msg, int32_t sinceTime);
// The FX entity of slot i (0 .. G_MAX_FX_ENTITIES - 1), null outside
// (g_fx_entities.cpp).
const GameFxEntity* G_GetFxEntity(int32_t i);
// All G_MAX_FX_ENTITIES records.
GameFxEntity* G_GetFxEntityRecords();
// Gives the effect system the records and the release it asks for when it
// kills every effect (the game's start-up).
void G_InstallFxEntityHooks();
// Drops every record's effect: its reference released, the link cleared.
void G_ReleaseFxEntityEffects(int32_t localClientNum);
// The scriptable-entity state block (G_SCRIPTABLE_STATE_BYTES bytes).
const void* G_GetScriptableState();
// The previous game frame's level time.
int32_t G_GetPreviousTime();
// True while the level's spawn step runs (new emitters may be registered).
bool G_IsLevelSpawning();
// The configstring index of a sound alias name (its slot in the range of
// sound aliases).
uint16_t G_SoundAliasIndex(const char* name);
