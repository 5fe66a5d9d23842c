// The local server's own state, shared by its modules (spawn, commands,
// save requests, the server thread and frame): the per-map block cleared at
// every spawn and the block kept across maps. Nothing outside src/server/
// includes this header but the server's tests.
#pragma once

#include <cstdint>

#include "game/g_save.h"
#include "server/sv_client.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_stats.h"

struct dvar;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// The pending load name and every name a save request carries; a loadgame
// path that does not fit loads nothing.
inline constexpr int32_t SV_SAVE_NAME_BYTES = 64;
inline constexpr int32_t SV_SAVE_DESCRIPTION_BYTES = 256;
// Save requests written between two frames.
inline constexpr int32_t SV_MAX_SAVE_REQUESTS = 3;
// The map name a map command takes.
inline constexpr int32_t SV_MAP_NAME_BYTES = 64;

// One server frame of game time; the accumulator stays below it between
// frames.
inline constexpr int32_t SV_FRAME_MSEC = 50;
// Past this server time the server is shut down instead of wrapping.
inline constexpr int32_t SV_SERVER_TIME_WRAP = 0x7F000000;
// A started frame leaves the accumulator at 0 while this many reliable
// commands wait unacknowledged, or more than this many bytes of them.
inline constexpr int32_t SV_RELIABLE_BACKLOG_COMMANDS = 32;
inline constexpr int32_t SV_RELIABLE_BACKLOG_BYTES = 1024;
// The work time counted when the common frame is shortened.
inline constexpr int32_t SV_MAX_COUNTED_WORK_MSEC = 200;
// Settle frames a fresh game runs before the client sees it.
inline constexpr int32_t SV_SETTLE_FRAMES = 5;
// The co-op frame wait is on only past this game time.
inline constexpr int32_t SV_COOP_SYNC_START_MSEC = 250;

// Server states.
inline constexpr int32_t SS_DEAD = 0;
inline constexpr int32_t SS_LOADING = 1;
inline constexpr int32_t SS_GAME = 2;

// Result of SV_QueueSaveRequest besides a save id.
inline constexpr int32_t SV_SAVE_REFUSED_RELOADING = -1;
inline constexpr int32_t SV_SAVE_REFUSED_SECOND_LEVEL_START = -2;
inline constexpr int32_t SV_SAVE_REFUSED_QUEUE_FULL = -3;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Cleared whole at every spawn (SV_ClearServerState).
struct ServerLevel {
  int32_t state;  // SS_*
  uint32_t checksum;
  bool gameStarted;
};

// Kept across maps.
struct ServerStatic {
  char pendingLoadName[SV_SAVE_NAME_BYTES];
  int32_t pendingRestart;
  int32_t restartArg;
  uint32_t serverId;
  bool released;  // main thread only
  SaveRequest saveRequests[SV_MAX_SAVE_REQUESTS];
  int32_t saveRequestCount;
  bool levelStartSavePending;
  bool commandsRegistered;
  ServerClient clients[SV_MAX_LOCAL_CLIENTS];
  char shutdownReason[256];
};

// The number of local clients SV_GetLocalClientCount answers (1 outside
// co-op; the co-op session sets 2).
void SV_SetLocalClientCount(int32_t count);

ServerLevel* SV_Level();
ServerStatic* SV_Static();

// The server's dvars (registered by SV_Init; null before).
struct ServerDvars {
  dvar* g_gameskill;
  dvar* g_gameskillPlayer1;
  dvar* specialops;
  dvar* so_survival;
  dvar* gameMode;
  dvar* g_player_maxhealth;
  dvar* player_damageMultiplier;
  dvar* mapname;
  dvar* sv_saveOnStartMap;
  dvar* nextmap;
  dvar* g_reloading;
  dvar* serverCulledSounds;
  dvar* sv_loadingsavegame;
  dvar* sv_savegametransients;
  dvar* sv_running;
  dvar* cl_paused;
};
const ServerDvars& SV_Dvars();
// Registers the map, load, restart, difficulty and save commands (once).
void SV_RegisterMapCommands();

// ---------------------------------------------------------------------------
// Spawn and restart (sv_init.cpp)
// ---------------------------------------------------------------------------

// Spawns the server for a map; see the commands for the arguments' origin:
// loadKind 0 plain map, 1 real save, 3 real save with transient zone names;
// saveValue comes from the save header (1 for a plain map).
void SV_SpawnServer(const char* mapName, bool isSaveGame, int32_t loadKind, int32_t rendererArg,
                    uint32_t saveValue);
void SV_MapRestart(bool fromSave, int32_t restartArg);
void SV_ShutdownGame();
void SV_ClearServerState();
void SV_ClearPendingLoad();
bool SV_IsInGame();
// Server id: the high nibble counts spawns (1..15, never 0), the low one
// restarts of the running map.
void SV_AdvanceServerIdForSpawn();
void SV_AdvanceServerIdForRestart();
uint32_t SV_GetServerId();

// ---------------------------------------------------------------------------
// Commands (sv_ccmds.cpp)
// ---------------------------------------------------------------------------

void SV_Map_f();
void SV_LoadGame_f();
void SV_LoadGameContinue(int32_t restartArg, bool missionFailed);
// A pending restart or load taken; false when there was none (or its save
// could not be read).
bool SV_ProcessPendingLoad();
void SV_SetGameSkill(int32_t skill);
// The loadgame path of an argument ("save/<name>.svg"); false when it does
// not fit in SV_SAVE_NAME_BYTES (out emptied).
bool SV_BuildLoadGamePath(const char* arg, char* out, int32_t size);
// The map name of a map command argument after the dvarstring form.
void SV_ResolveDvarString(char* name, int32_t size);

// ---------------------------------------------------------------------------
// Save requests (sv_save.cpp)
// ---------------------------------------------------------------------------

int32_t SV_QueueSaveRequest(const char* name, const char* description, const char* third, uint32_t type,
                            uint32_t flags, uint8_t continueFlag);
bool SV_ProcessSaveRequests();
void SV_ClearSaveRequests();
// The internal restarts the client asks for ("internal/vid_restart",
// "internal/snd_restart"): queued as saves that the server's next pass
// writes and follows with the restart; dropped while "g_reloading" is set
// or SV_MAX_SAVE_REQUESTS wait.
void SV_QueueInternalVidRestart();
void SV_QueueInternalSndRestart();
bool SV_UseMemorySave(const char* name);
bool SV_IsDeviceSave(const char* name);

// ---------------------------------------------------------------------------
// The server thread and frame (sv_thread.cpp)
// ---------------------------------------------------------------------------

void SV_ServerThread(uint32_t threadContext);
void SV_RunFrames(int32_t msec);
void SV_ResetServerThread();
void SV_StartServerTime(int32_t gameTime);
void SV_PreFrame();
int32_t SV_RunGameFrame(int32_t restart, int32_t flag);
bool SV_ReliableBacklogFull();
bool SV_IsFrameInProgress();
int32_t SV_GetMsecUntilNextFrame();
void SV_WaitForSnapshot();
void SV_ParkMainThread();
bool SV_UnparkMainThread();
// Whether the local client counts as active for the frame
// (CL_IsLocalClientActive of client 0).
bool SV_IsLocalClientActive();

// ---------------------------------------------------------------------------
// Co-op: the session frame and teardown, the input frames and the player
// data (sv_coop_frame.h, sv_coop_input.h, sv_coop_stats.h); the restart's
// sender is the session protocol's (sv_coop_session.cpp)
// ---------------------------------------------------------------------------

void SV_CoopSendRestart();

// Stores the client's newest user command (the client shell hands it over
// every frame).
void SV_SetUsercmd(int32_t clientNum, const UserCmd& cmd);
// What the client shell asks of the server at start-up: the internal
// restarts and the co-operative session's answers.
void SV_InstallClientDelivery();
// Server thread, once per server frame outside a co-operative session: the
// local client's queued texts through the game's client-command handler,
// then its newest (at most 32) user commands in ascending order, taken from
// the local channel.
void SV_DeliverLocalCommands(int32_t localClientNum);
// One user command of the client: copied into the client's record, then
// the client's think runs with it (the server thread).
void SV_RunClientUserCmd(int32_t clientNum, const UserCmd& cmd);
