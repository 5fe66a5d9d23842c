// The level's breakable glass (the shards physics turns into slabs are
// physics/engine/phys_glass_shards.h).
#pragma once

#include <cstdint>

#include "physics/engine/phys_glass_shards.h"

// ---- the level's breakable panes ----
//
// Every pane of the map's glass map has a 16-bit damage value; the two
// thresholds of the glass settings split it into states. The map's name
// table lists, per script name, the panes that carry it. Every change of a
// pane's state is kept (newest last) for the clients' glass updates.

struct GlassMap;

// Panes the game follows; a map with more keeps the first ones (warning).
inline constexpr int32_t GLASS_MAX_PIECES = 2048;
// A deleted pane's damage value.
inline constexpr uint16_t GLASS_DAMAGE_DELETED = 65535;
inline constexpr int32_t GLASS_STATE_INTACT = 0;
inline constexpr int32_t GLASS_STATE_DAMAGED = 1;
inline constexpr int32_t GLASS_STATE_DESTROYED = 2;
inline constexpr int32_t GLASS_STATE_DELETED = 3;
// Damage thresholds the settings give when the level sets none.
inline constexpr uint16_t GLASS_DEFAULT_DAMAGED_THRESHOLD = 100;
inline constexpr uint16_t GLASS_DEFAULT_DESTROYED_THRESHOLD = 200;
// State changes kept for the clients (the oldest drops out).
inline constexpr int32_t GLASS_MAX_STATE_CHANGES = 256;

struct GlassStateChange {
  uint16_t piece;
  uint8_t kind;  // the state the pane left (0 intact, 1 damaged, 2 destroyed)
  uint8_t pad;
  int32_t time;  // level time (ms)
  float origin[3];
  float direction[3];
};

// Takes the panes, their positions and the name table from the map's glass
// map (null: the level has no glass); every pane starts intact. Entries of
// the name table that name no pane are skipped with a warning.
void Glass_InitLevel(const GlassMap* map);
// Finds the glass map of the running map ("mapname") and takes it.
void Glass_InitLevelForMap();
void Glass_ShutdownLevel();

int32_t Glass_GetPieceCount();
bool Glass_IsValidPiece(int32_t index);
// The pane's position; false (out zeroed) for an index that names none.
bool Glass_GetPieceOrigin(int32_t index, float* out);
// A pane as the client's glass reads it: where it is, its plane's axes
// (row 1 and row 2 span the pane), its size and radius, and the names of
// its sounds ("" for none). The level's glass map gives the positions;
// the other values are those of a pane the map describes no further: the
// world's axes, no size and no sounds.
inline constexpr int32_t GLASS_SOUND_NAME_SIZE = 64;
struct GameGlassPiece {
  float origin[3];
  float axis[3][3];
  float size;
  float radius;
  char crackSound[GLASS_SOUND_NAME_SIZE];
  char breakSound[GLASS_SOUND_NAME_SIZE];
  char impactShatterSound[GLASS_SOUND_NAME_SIZE];
};
// The pane's record; false (out zeroed) for an index that names none.
bool Glass_GetPiece(int32_t index, GameGlassPiece* out);
// 0..3 (GLASS_STATE_*); 0 for an index that names none.
int32_t Glass_GetState(int32_t index);
uint16_t Glass_GetDamage(int32_t index);
void Glass_SetThresholds(uint16_t damaged, uint16_t destroyed);
uint16_t Glass_GetDamagedThreshold();
uint16_t Glass_GetDestroyedThreshold();
// The panes the script name names, in the map's order; 0 for none.
int32_t Glass_FindPiecesByName(uint32_t scriptName, const uint16_t** pieces);

// Records a state change of the pane for the clients.
void Glass_ApplyStateChange(int32_t index, int32_t kind, const float* origin, const float* direction);
// Breaks a pane that is neither destroyed nor deleted (its damage becomes
// the destroyed threshold); false when it already was. direction may be null.
bool Glass_DestroyPiece(int32_t index, const float* direction);
// Adds damage to a pane that is neither destroyed nor deleted (the value
// stops at the destroyed threshold); a change of state is recorded with
// the point and direction of the hit (either may be null). False when the
// pane was already destroyed or deleted, or amount is not positive.
bool Glass_DamagePiece(int32_t index, int32_t amount, const float* origin, const float* direction);
// Removes a pane that is not yet deleted; false when it already was.
bool Glass_DeletePiece(int32_t index);
// Whether the pane still stands in the way of traces: neither destroyed
// nor deleted. An index that names no pane (a map's glass brush the game
// does not follow) stands.
bool Glass_IsPieceSolid(int32_t index);
// A bullet's hit on the pane at point, flying along direction: a pane
// that still stands breaks there (the clients shatter it from that point).
// False when it was already broken or gone, or the index names none.
bool Glass_BulletHitPiece(int32_t index, const float* point, const float* direction);
// The state changes kept, oldest first.
int32_t Glass_GetStateChanges(const GlassStateChange** changes);
