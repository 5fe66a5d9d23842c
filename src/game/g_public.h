// Server-side game logic: what the engine core and the asset database use of
// it. A recording stand-in that keeps the frame counter, the save-game
// pending state and whether the scriptable run-time tables are built.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct MemFile;
struct TraceOptions;
struct TraceResult;
struct bounds;

// What the game asks of the local server, which sits above it and installs
// the row when it starts (SV_Init, SV_InstallGameHooks). A null member does
// nothing (getters give empty answers, the save queue -1).
struct GServerHooks {
  // Placing an entity in the server's world and taking it out.
  void (*linkEntity)(GameEntity* ent);
  void (*unlinkEntity)(GameEntity* ent);
  // A reliable command to a client (-1: every client).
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
  // Configstrings: set (and sent to the clients), and read into a buffer.
  void (*setConfigstring)(int32_t index, const char* text);
  void (*getConfigstring)(int32_t index, char* buffer, int32_t size);
  // Queues a save: its id (0 or more), or G_SAVE_QUEUE_* below.
  int32_t (*queueSave)(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                       uint32_t flags, bool last);
  // Whether a box (absolute mins and maxs) or a point touches the entity.
  bool (*entityContact)(const float* mins, const float* maxs, const GameEntity* ent);
  bool (*entityContactPoint)(const float* point, const GameEntity* ent);
  // Box sight trace through the world and the entities: *hit non-zero when
  // something blocks.
  void (*sightTrace)(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                     int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask);
  // Visibility 0..1 through effect volumes.
  float (*fxVisibility)(const float* start, const float* end);
  // Mixes the text into the game-state consistency checksum.
  void (*syncCheckAddString)(const char* text);
  // A client's persistent player data (G_PERSISTENT_DATA_SIZE bytes) and
  // its dirty mask (one bit per byte), or null for no such client.
  uint8_t* (*persistentData)(int32_t clientNum);
  uint8_t* (*persistentDirtyMask)(int32_t clientNum);
  // Marks the client's data changed ("stats changed"); the stats groups
  // its copy was made with.
  void (*persistentDataChanged)(int32_t clientNum);
  uint8_t (*persistentStatsGroups)(int32_t clientNum);
  // The level's start and end on the server: the co-op consistency
  // checksum, the culled-sound list, the co-op session's player count (0
  // outside co-op) and the co-op launch of the next map. (The server's
  // physics world sits below the game, which calls it directly.)
  void (*syncHashEnable)();
  void (*syncHashInt)(int32_t value);
  void (*clearCulledSounds)();
  int32_t (*coopPlayerCount)();
  void (*coopLaunchMap)(const char* mapName);
  // Whether a client is connected (menus are opened only on one).
  bool (*clientConnected)(int32_t clientNum);
};
void G_SetServerHooks(const GServerHooks* hooks);  // null: none
// The row installed now (all members null when none).
const GServerHooks* G_GetServerHooks();

// Answers of the save queue besides a save id.
inline constexpr int32_t G_SAVE_QUEUE_RELOADING = -1;
inline constexpr int32_t G_SAVE_QUEUE_AUTOSAVE_PENDING = -2;
inline constexpr int32_t G_SAVE_QUEUE_FULL = -3;
// A client's persistent player data and its dirty mask.
inline constexpr int32_t G_PERSISTENT_DATA_SIZE = 8188;
inline constexpr int32_t G_PERSISTENT_DIRTY_MASK_SIZE = 1024;
static_assert(G_PERSISTENT_DIRTY_MASK_SIZE * 8 >= G_PERSISTENT_DATA_SIZE, "one dirty bit per byte");

// The calls through the row.
void G_LinkEntity(GameEntity* ent);
void G_UnlinkEntity(GameEntity* ent);
void G_SendServerCommand(int32_t clientNum, const char* text);
// The fog a fog command sets; the command word is "fog", "atmosfog" or "wfog".
enum FogKind : int32_t { FOG_KIND_EXPONENTIAL = 0, FOG_KIND_ATMOSPHERIC = 1, FOG_KIND_WATER = 2 };
// Sends "<word> <text>" to the client (-1: every client). After exponential
// or atmospheric fog the level's cached fog sight limit is worked out anew.
void G_SendFogCommand(FogKind kind, int32_t clientNum, const char* text);
// The server's trace of the box from start to end through the world and its
// linked entities, passing through the two pass entities as SV_Trace does;
// the world alone when no server installed its row.
void G_TraceThroughServer(TraceResult* results, const float* start, const float* end, const bounds* box,
                          int32_t passEntity0, int32_t passEntity1, uint32_t contentMask, const TraceOptions* options);
// Whether nothing blocks the box from start to end (SV_TracePassed); the
// world alone without a server.
bool G_TracePassedThroughServer(const float* start, const float* end, const bounds* box, int32_t passEntity0,
                                int32_t passEntity1, uint32_t contentMask);
void G_SetConfigstring(int32_t index, const char* text);
// An empty text without a server.
void G_GetConfigstring(int32_t index, char* buffer, int32_t size);
int32_t G_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                    uint32_t flags, bool last);
bool G_EntityContact(const float* mins, const float* maxs, const GameEntity* ent);
bool G_EntityContactPoint(const float* point, const GameEntity* ent);
void G_ServerSightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                        int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask);
// 1 without a server.
float G_FxVisibility(const float* start, const float* end);
void G_SyncCheckAddString(const char* text);
uint8_t* G_GetPersistentData(int32_t clientNum);
uint8_t* G_GetPersistentDirtyMask(int32_t clientNum);
// Nothing, and 0, without a server.
void G_MarkPersistentDataChanged(int32_t clientNum);
uint8_t G_GetPersistentStatsGroups(int32_t clientNum);
void G_CreateServerPhysicsWorld();
void G_DestroyServerPhysicsWorld();
// False, and nothing written or read, without a server.
bool G_ServerPhysicsWorldExists();
void G_PhysicsSaveRestorePhase1(MemFile* file);
void G_PhysicsSaveRestorePhase2(MemFile* file);
// Nothing without a server.
void G_PhysicsJitter(const float* origin, float innerRadius, float outerRadius, float minimum, float maximum);
void G_SyncHashEnable();
void G_SyncHashInt(int32_t value);
void G_ClearCulledSounds();
// 0 outside a co-op session.
int32_t G_GetCoopPlayerCount();
// False when no co-op launch is installed.
bool G_CoopLaunchMap(const char* mapName);

// The server game's start: the shared dvars, the game's own
// "g_disableBulletPenetration" and the server's movement handler rows.
// Safe to call again.
void G_Init();

// The game's start on a loaded level: the level record starts at levelTime
// (also written to outTime) with the random generator seeded from it (the
// level seed); in a co-op session the level counts the session's players
// and the consistency checksum is switched on and fed the seed. The
// entities, the world's sectors and the script game roots (the entity
// classes' arrays, the persistent array) start empty and the server's
// physics world is made; the level's shared movement tables are built (a
// broken mantle animation raises the recoverable error that ends the map
// load); the level listeners start; the level's scripts link
// (G_LoadScriptsForLevel). The map's entities and the level script's main
// wait for the level's spawn step (G_SpawnLevel), which the server runs
// after its settle frames and the local client. With savegame set, the save
// to load is only checked here and laid over the level at that step. False
// when that save cannot be restored (nothing else changes); outTime takes 0.
bool G_InitGame(int32_t levelTime, int32_t restart, uint32_t checksum, int32_t keepSave, int32_t savegame,
                int32_t* outTime);
// The game's end (map end or restart): the level listeners end, the
// entities are freed, the script game variables (every waiting thread with
// them) and the linked scripts go (Scr_FreeGameVariables,
// Scr_ShutdownLoadedScripts), the level's tables are forgotten and the
// server's physics world is destroyed. Safe without a game.
void G_ShutdownGame(int32_t restart);

// The level time in ms; the game frame advances it.
int32_t G_GetTime();
void G_SetTime(int32_t time);

// Sends a notify with the pushed arguments to a game entity's script
// object (Scr_NotifyNum); while the game's scripts do not run, the
// arguments are dropped.
// Called with every notify sent to a game entity before it is sent (tests
// and tools watching the game's notifies); null: none.
using GNotifyObserver = void (*)(const GameEntity* ent, ScrString name, uint32_t argCount);
void G_SetNotifyObserver(GNotifyObserver observer);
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
