// Snapshots for the local client: after each server frame the server lists
// what the client may see (entities, FX entities, positional sounds), copies
// their records into client-visible arrays, and hands the client a short
// bit-stream message (time, flags, glass changes) for its parser. The client
// runs in the same process, so nothing is delta-compressed or sent.
//
// The lists and copies are written only by the thread building the
// snapshot, while the client does not read them: the client reads them
// through the accessors between taking one snapshot and asking for the next.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct EntityState;
struct GameFxEntity;
struct MsgBuffer;

// ---- limits ---------------------------------------------------------------

// Entities listed per snapshot; further sendable entities are left out.
inline constexpr int32_t SV_MAX_SNAPSHOT_ENTITIES = 4000;
// FX entities and positional sound emitters per snapshot and per level.
inline constexpr int32_t SV_MAX_SNAPSHOT_FX = 1024;
inline constexpr int32_t SV_MAX_CULLED_SOUNDS = 1024;
// Bytes of the snapshot message.
inline constexpr int32_t SV_SNAPSHOT_MESSAGE_BYTES = 16384;
// The message's command bytes.
inline constexpr int32_t SVC_SNAPSHOT = 0;
inline constexpr int32_t SVC_END = 1;

// The sound builtin's id in the function table.
inline constexpr uint32_t SV_ADD_CULLED_SOUND_BUILTIN_ID = 104;

// A registered positional sound emitter.
struct ServerCulledSound {
  float origin[3];
  float origin2[3];    // zero when not given
  float nearDistSq;    // 0 unless the alias's minimum distance applies
  float farDistSq;     // infinite for an alias heard at any distance
  uint16_t aliasIndex; // the alias's configstring index
  uint16_t pad;
};
static_assert(sizeof(ServerCulledSound) == 36);

// ---- building (server thread; main thread at spawn and restart) -----------

// The game's preparation, the reliable commands' hand-over, then the
// snapshot itself.
void SV_SendClientSnapshots();
// The lists, the message written and handed to the client's parser with the
// current snapshot sequence, which then counts up. A message that overflows
// raises the recoverable error "msg overflowed".
void SV_BuildClientSnapshot();
// Every linked entity not marked SVF_NOCLIENT, by number, up to
// SV_MAX_SNAPSHOT_ENTITIES; an active local client's own player entity is
// left out (it is copied on its own). Empty while the server is dead.
void SV_BuildSnapshotEntityList();
// The emitters in hearing range of the local player's view (every emitter
// heard at any distance when there is no active player).
void SV_CullSounds();
// Writes the snapshot item (command byte, time, flags, glass changes) and
// fills the client-visible copies.
void SV_WriteSnapshot(MsgBuffer* msg);
// Copies each listed entity's state into the entity-state copy.
void SV_CopySnapshotEntities();

// The snapshot sequence: 1 when the local client is set up at game start.
void SV_SetSnapshotSequence(uint32_t sequence);
uint32_t SV_GetSnapshotSequence();

// ---- what the client game reads after taking a snapshot -------------------

// Copies the list into out (room for the limit) and returns its count.
int32_t SV_GetSnapshotEntityList(int16_t* out);
int32_t SV_GetSnapshotFxList(int16_t* out);
int32_t SV_GetSnapshotSoundList(int16_t* out);
// Copies the omnvar values (omnvar count x 8 bytes) into out.
void SV_GetSnapshotOmnvars(void* out);
const void* SV_GetSnapshotScriptableState();
// The local player's MAX_HUDELEMS hud elements of the last snapshot.
struct HudElem;
const HudElem* SV_GetSnapshotHudElems();
// Record i of the copies; null outside them.
const EntityState* SV_GetSnapshotEntityState(int32_t i);
const GameFxEntity* SV_GetSnapshotFxEntity(int32_t i);
const ServerCulledSound* SV_GetSnapshotSound(int32_t i);

// ---- positional sound emitters ---------------------------------------------

// The builtin: (alias name, origin [, second vector [, ignored]]), only
// while the level spawns. A script error for a full table, a wrong argument
// count, outside the spawn, a missing alias or one whose first alias may not
// stand as an emitter.
void SV_AddCulledSound(ScrEntRef self, uint32_t index);
// Empties the emitters (the start of the level's spawn step).
void SV_ClearCulledSounds();
int32_t SV_GetCulledSoundCount();
const ServerCulledSound* SV_GetCulledSound(int32_t i);

// Installs SV_AddCulledSound as the game's server builtin row; SV_Init runs
// it.
void SV_InstallSnapshotBuiltins();
// The client game's HUD reads the local player's health (and its maximum)
// as the last snapshot found them; the server's start-up installs it.
void SV_InstallClientGameHudHooks();
// The client game's capture source and frame wait (CgServerSnapshotHooks).
void SV_InstallClientGameSnapshotHooks();
