// What the server's snapshot reads of the game, besides the entities and
// clients: the preparation step, the glass writer, the FX entities, the
// scriptable-entity state block, the spawning flag and the sound alias
// indices. (The glass system, FX entities and scriptables are not built
// yet: a stand-in, g_snapshot_standin.cpp; test controls in
// g_snapshot_standin.h.)
#pragma once

#include <cstdint>

struct MsgBuffer;

// FX entity slots (the snapshot's FX list has as many entries).
inline constexpr int32_t G_MAX_FX_ENTITIES = 1024;

// An FX entity as the client sees it.
struct GameFxEntity {
  uint8_t inUse;
  uint8_t pad[3];
  int32_t effectIndex;  // configstring index of the effect
  float origin[3];
  float angles[3];
  int32_t startTime;
};
static_assert(sizeof(GameFxEntity) == 36);

// Bytes of the scriptable-entity state block the snapshot copies: the whole
// block the client keeps its copy of.
inline constexpr int32_t G_SCRIPTABLE_STATE_BYTES = 2036;

// The game's step before each snapshot is built.
void G_PrepareSnapshot();
// Writes, as bits, the glass pieces changed since that level time.
void G_WriteGlassChanges(MsgBuffer* msg, int32_t sinceTime);
// The FX entity of slot i (0 .. G_MAX_FX_ENTITIES - 1), null outside.
const GameFxEntity* G_GetFxEntity(int32_t i);
// The scriptable-entity state block (G_SCRIPTABLE_STATE_BYTES bytes).
const void* G_GetScriptableState();
// The previous game frame's level time.
int32_t G_GetPreviousTime();
// True while the level's spawn step runs (new emitters may be registered).
bool G_IsLevelSpawning();
// The configstring index of a sound alias name (its slot in the range of
// sound aliases).
uint16_t G_SoundAliasIndex(const char* name);
