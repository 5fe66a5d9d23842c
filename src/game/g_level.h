// The level record: the level's clock and flags, its pending change of
// level and the game frame that runs entity thinks and the scripts.
#pragma once

#include <cstdint>

#include "game/g_entity.h"
#include "game/g_models.h"

// The game frame's step: one frame is 50 ms of level time.
inline constexpr int32_t G_FRAME_MSEC = 50;
inline constexpr int32_t G_MAP_NAME_SIZE = 64;

// Frames the frame history keeps.
inline constexpr int32_t G_FRAME_HISTORY_SIZE = 16;
// Entities the level's tracked-entity list holds at most.
inline constexpr int32_t G_MAX_TRACKED_ENTITIES = 32;

struct LevelVisionSet {
  int32_t transitionMs;
  char name[VISION_SET_NAME_SIZE];
};

struct LevelLocals {
  int32_t time;          // ms, the current frame's
  int32_t previousTime;  // the frame before's
  int32_t startTime;     // the level time the game started at
  int32_t framenum;
  uint8_t initializing;  // set while G_InitGame and the level's spawn step run
  uint8_t started;       // set once G_InitGame finished
  uint8_t spawning;      // set while the map's entities spawn
  uint8_t changeLevelPending;
  uint8_t victory;
  uint8_t failure;
  uint8_t compass;
  uint8_t pad0;
  int32_t changeLevelDelay;  // ms after the request the change happens
  int32_t changeLevelTime;   // level time of the request
  int32_t persist;
  int32_t reloadTime;  // level time a failed mission reloads at (0 none)
  char nextMap[G_MAP_NAME_SIZE];
  char victoryMap[G_MAP_NAME_SIZE];
  LevelVisionSet visionSets[VISION_SET_KIND_COUNT];
  // The game's clients; client n is entity n.
  GameClient clients[G_MAX_CLIENTS];
  // 1 in solo play, the session's player count in co-op.
  int32_t playerCount;
  uint32_t mapChecksum;  // the map's, as the server's time hook gave it
  uint8_t levelSpawned;  // G_SpawnLevel ran for this game
  uint8_t startState;    // G_LEVEL_START_*
  // G_InitGame accepted a save, which G_SpawnLevel lays over the level.
  uint8_t restorePending;
  uint8_t pad1;
  int32_t pauseSteps;    // pause steps since the game started
  int32_t sightCullDistSq;
  int32_t entitiesInUse;  // counted at the frame-history step
  // The frame history: each recorded frame's level time and the local
  // players' origins, newest at historyHead - 1.
  int32_t historyHead;
  int32_t historyTimes[G_FRAME_HISTORY_SIZE];
  float historyOrigins[G_FRAME_HISTORY_SIZE][G_MAX_CLIENTS][3];
  // Saved model index -> current model index of a restored level.
  uint16_t modelIndexMap[MAX_MODELS];
  // The entities players and actors were told to track, each once (0: a
  // free entry). Kept with the level in save games.
  EntHandle trackedEntities[G_MAX_TRACKED_ENTITIES];
};
// GameLevel::startState.
inline constexpr uint8_t G_LEVEL_START_RUNNING = 0;
inline constexpr uint8_t G_LEVEL_START_SPAWNING = 1;
inline constexpr uint8_t G_LEVEL_START_LOADING = 2;


// The one level record (server thread).
LevelLocals* G_GetLevel();
// Whether the map's entities are spawning (configstring lists that grow
// only then test this).
bool G_IsSpawning();

// The level's tracked-entity list. Adding an entity already listed does
// nothing; with every entry taken nothing is stored (false). An entity
// leaves the list when a script no longer has anybody track it, and when
// it is freed (its number may come back as another entity).
bool G_AddTrackedEntity(const GameEntity* ent);
void G_DropTrackedEntity(uint32_t entnum);

// Asks for a change to the named map once delayMs has passed (the game
// frame carries it out as the command "map <name>"). Map names hold only
// letters, digits, '_', '-' and '/'; any other name is refused (false) so
// that no text reaches the command buffer but a map name.
bool G_RequestChangeLevel(const char* mapName, int32_t delayMs);

// The level's parts of the game frame (g_frame.h runs them in order): the
// level time advances by G_FRAME_MSEC; every entity whose think is due
// thinks through its handler row and moving trajectories place their
// entities; a pending change of level whose delay has passed is carried out.
void G_AdvanceLevelTime();
void G_RunEntityFrames();
// One entity's part of that walk (its trajectories, its think when due).
void G_RunEntityFrame(GameEntity* ent);
void G_CheckChangeLevel();
// The entity whose think runs now (null between thinks).
GameEntity* G_GetRunningEntity();

// What a level start and end ask of the game's other modules (the builtin
// library's script records, the AI's actor slots and path data), which
// install their row in their own start-up. A null member does nothing.
enum GLevelListenerSlot : int32_t {
  G_LEVEL_LISTENER_SCRIPTS = 0,
  G_LEVEL_LISTENER_AI = 1,
  G_LEVEL_LISTENER_COUNT = 2,
};
struct GLevelListener {
  void (*levelStart)();  // after the entities and script roots are cleared, before spawning
  void (*levelEnd)();    // at G_ShutdownGame, before the script variables go
};
void G_SetLevelListener(int32_t slot, const GLevelListener* listener);  // null: none
