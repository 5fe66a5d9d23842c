// Server-side game logic: what the engine core and the asset database use of
// it. A recording stand-in that keeps the frame counter, the save-game
// pending state and whether the scriptable run-time tables are built.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct TraceOptions;
struct TraceResult;
struct bounds;

// What the game asks of the local server, which sits above it and installs
// the row when it starts (SV_Init): placing an entity in the server's world
// (SV_LinkEntity) and sending a reliable command to clients
// (SV_GameSendServerCommand). A null member does nothing.
struct GServerHooks {
  void (*linkEntity)(GameEntity* ent);
  void (*sendServerCommand)(int32_t clientNum, const char* text);
  // The server world's traces through its entity sectors (SV_Trace,
  // SV_TracePassed): the game's movement and locational traces. Without
  // them the game's traces meet the world alone.
  void (*trace)(TraceResult* results, const float* start, const float* end, const bounds* box,
                const int32_t* passEntities, uint32_t contentMask, uint8_t clientFlag, uint8_t modelFlag,
                uint8_t checkEntityModels, uint32_t surfaceFlags, const TraceOptions* options);
  bool (*tracePassed)(const float* start, const float* end, const bounds* box, int32_t passEntity1,
                      int32_t passEntity2, uint32_t contentMask, int32_t allowActorHitboxes, int32_t modelHits,
                      bool checkGlass);
};
void G_SetServerHooks(const GServerHooks* hooks);  // null: none
// Links the entity into the server's world through the row.
void G_LinkEntity(GameEntity* ent);
// Sends text as a reliable server command to clientNum (-1: every client)
// through the row.
void G_SendServerCommand(int32_t clientNum, const char* text);
// The server's trace of the box from start to end through the world and its
// linked entities, passing through the two pass entities as SV_Trace does;
// the world alone when no server installed its row.
void G_Trace(TraceResult* results, const float* start, const float* end, const bounds* box, int32_t passEntity0,
             int32_t passEntity1, uint32_t contentMask, const TraceOptions* options);
// Whether nothing blocks the box from start to end (SV_TracePassed); the
// world alone without a server.
bool G_TracePassed(const float* start, const float* end, const bounds* box, int32_t passEntity0, int32_t passEntity1,
                   uint32_t contentMask);

// The server game's start: the shared and vehicle dvars, the game's own
// "g_disableBulletPenetration" and the server's movement handler rows.
// Safe to call again.
void G_Init();

// The game's start on a loaded level: the level time starts at levelTime
// (also written to outTime) and the level's shared movement tables are
// built (the mantle animations; a broken one raises the recoverable
// error that ends the map load). The restart, checksum and save arguments
// are not read yet. True unless a save failed to load.
bool G_InitGame(int32_t levelTime, int32_t restart, uint32_t checksum, int32_t keepSave, int32_t savegame,
                int32_t* outTime);
// The game's end (map end or restart): the level's tables are forgotten.
void G_ShutdownGame(int32_t restart);

// The level time in ms; the game frame advances it.
int32_t G_GetTime();
void G_SetTime(int32_t time);

// Sends a notify with the pushed arguments to a game entity's script
// object. (The script VM's notifies are not built yet: notifies are
// recorded for the tests.)
void Scr_Notify(GameEntity* ent, ScrString name, uint32_t argCount);

// Breaks glass piece pieceId (its id as traces report it, less one) that
// entity breakerNum moved into. (The glass system is not built yet: breaks
// are recorded for the tests.)
void G_BreakGlassPiece(uint16_t pieceId, int32_t breakerNum);

// Sets the game's frame counter to 0 (end of start-up).
void G_ResetFrameCounter();
int32_t G_GetFrameCounter();

// Forgets both global save-game buffers.
void SaveGame_ClearBuffers();
// Save states: 0 idle, 2 pending.
inline constexpr int32_t SAVEGAME_STATE_IDLE = 0;
inline constexpr int32_t SAVEGAME_STATE_PENDING = 2;
// When a save is pending (2), returns it to idle (0).
void SaveGame_ResetPending();
int32_t SaveGame_GetState();

// Rebuild the scriptable definitions' run-time copies after a collision map
// was added; forget them when the collision map is released.
void Scriptable_BuildRuntimeTables();
void Scriptable_ClearRuntimeTables();
// Installs the two above as the database's scriptable row
// (DBScriptableHooks); G_Init runs it.
void G_InstallDatabaseHooks();

// ---- what physics asks of the game ----------------------------------------

struct PhysCollmap;

// The phys collmap of the model cached for a model index, or null.
const PhysCollmap* G_GetModelPhysCollmap(int32_t modelIndex);
// The model's bounds (centre, then half sizes); false when it has no
// geometry.
bool G_ModelHasBounds(int32_t modelIndex, float* outBounds);
// Whether that breakable glass piece still stands (solid).
bool G_IsPhysicsPartPresent(uint16_t pieceIndex);
// The server world's handler of contacts on the game's contact material.
void G_PhysicsContactCallback(const float* position, const float* normal);
