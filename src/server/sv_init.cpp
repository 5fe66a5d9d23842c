// Spawning the server for a map, starting its game, restarting it in place,
// and the server id that tells the client which server its data is from.
#include <cstring>

#include "client/cl_public.h"
#include "client/cl_cinematic.h"
#include "client/cl_messages.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_start.h"
#include "collision/cm_public.h"
#include "core/com_frame.h"
#include "core/com_clock.h"
#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "database/db_load_progress.h"
#include "database/db_public.h"
#include "database/db_stream.h"
#include "database/db_transient.h"
#include "effects/fx_public.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "online/live_public.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_world.h"
#include "server/sv_cgame.h"
#include "server/sv_frame_words.h"
#include "server/sv_commands.h"
#include "server/sv_configstrings.h"
#include "server/sv_game.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"

namespace {

// The thread's access word outside spawn and restart: every bit but bit 7.
constexpr uint32_t ACCESS_RUNNING = ~0x80u;
constexpr uint32_t ACCESS_ALL = ~0u;
constexpr int32_t BSP_NAME_BYTES = 64;
// The save flags of the level-start saves.
constexpr uint32_t SAVE_FLAGS_START_OF_MAP = 6;
constexpr uint32_t SAVE_FLAGS_MAP_RESTART = 2;

// Game start: loading state, the game's init (retried once without the save
// when the save fails), five settle frames, the local client on the level,
// then, unless a restart's init restored its own time, one more pre-frame
// step and the game's level-spawn step (the map's entities, the level
// script, and a loaded save laid over them), and the server id to the
// client.
void startGame(int32_t startTime, int32_t restart, int32_t* saveFlag, int32_t* outTime, int32_t keepSave) {
  ServerLevel& sv = *SV_Level();
  // Loading: nothing is shown to the client while the game starts.
  sv.state = SS_LOADING;
  SV_Static()->released = false;
  SV_FrameWords()->clientDisplayTime.store(0);
  Dvar_SetInt(SV_Dvars().cl_paused, 1);

  // The client's state of the last game goes before the new one starts.
  CL_ClearClientState();
  G_PreInit();
  G_SetInitState(*saveFlag ? 2 : 1);
  if (!G_InitGame(startTime, restart, sv.checksum, keepSave, *saveFlag, outTime)) {
    G_ShutdownGame(1);
    G_InitGame(startTime, restart, sv.checksum, keepSave, 0, outTime);
    *saveFlag = 0;
  }
  G_SetInitState(0);
  sv.gameStarted = true;

  SV_CoopClearSyncActive();
  for (int32_t i = 0; i < SV_SETTLE_FRAMES; ++i) {
    SV_PreFrame();
    SV_RunGameFrame(0, 0);
  }

  SV_InitLocalClient();
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c)
    if (SV_GetClient(c)->state == SV_CLIENT_ACTIVE) SV_ClientBeginCoop(c);

  if (restart == 0 || !outTime || *outTime == 0) {
    SV_PreFrame();
    G_SpawnLevel();
    CL_SetServerId(static_cast<int32_t>(SV_Static()->serverId));
  }
}

void printCompleted(const char* text) { Com_Printf(CON_CHANNEL_SYSTEM, "%s", text); }

}  // namespace

// ---------------------------------------------------------------------------
// Server id
// ---------------------------------------------------------------------------

void SV_AdvanceServerIdForSpawn() {
  uint32_t id = (SV_Static()->serverId & 0xF0u) + 16u;
  id &= 0xFFu;
  if (id < 16u) id += 16u;
  SV_Static()->serverId = id;
  CL_SetServerId(static_cast<int32_t>(id));
}

void SV_AdvanceServerIdForRestart() {
  const uint32_t id = SV_Static()->serverId;
  SV_Static()->serverId = (id & 0xF0u) | (((id & 0x0Fu) + 1u) & 0x0Fu);
  CL_SetServerId(static_cast<int32_t>(SV_Static()->serverId));
}

uint32_t SV_GetServerId() { return SV_Static()->serverId; }

// ---------------------------------------------------------------------------
// State resets
// ---------------------------------------------------------------------------

void SV_ClearPendingLoad() {
  ServerStatic& svs = *SV_Static();
  svs.pendingLoadName[0] = '\0';
  svs.pendingRestart = 0;
  svs.restartArg = 0;
}

void SV_ClearServerState() {
  G_ResetEntityHandles();
  SV_ClearAllReliableCounters();
  SV_ClearConfigstrings();
  *SV_Level() = ServerLevel{};
  SV_ResetFrameWords();
  SV_ClearSaveRequests();
  SV_Static()->released = false;
}

void SV_ShutdownGame() {
  Com_SyncThreads();
  ServerLevel& sv = *SV_Level();
  if (!sv.gameStarted) return;
  sv.state = SS_DEAD;
  // The game's end gives the level's server physics world back.
  G_ShutdownGame(1);
  G_ClearLocalClients();
  SV_ClearAllReliableCounters();
  sv.gameStarted = false;
}

// ---------------------------------------------------------------------------
// Spawn
// ---------------------------------------------------------------------------

void SV_SpawnServer(const char* mapName, bool isSaveGame, int32_t loadKind, int32_t rendererArg,
                    uint32_t saveValue) {
  const ServerDvars& d = SV_Dvars();
  char map[SV_MAP_NAME_BYTES];
  I_strncpyz(map, mapName ? mapName : "", sizeof(map));

  // 1-2: every other thread stopped; the database starts a level load.
  Com_SyncThreads();
  Dvar_SetAllowedFlags(ACCESS_ALL);
  DB_ResetLoadProgress();
  // 3-4: the client leaves the old level.
  SV_CoopReadPackets();
  Dvar_SetString(d.nextmap, "");
  CL_MapLoadingStart(map);
  CL_MapLoading(map);
  Com_ClearClientNotified();
  Live_CheckConnectivity();
  // 5: the old game and its state go.
  SV_ClearPendingLoad();
  (void)rendererArg;
  SV_ShutdownGame();
  SaveGame_CancelCommit();
  SaveGame_ClearBuffers();
  Dvar_SetAllowedFlags(ACCESS_ALL);
  SV_ClearServerState();
  // 6: the level's seed.
  // A co-op session's machines run the level from the lobby's seed.
  const int32_t startSeed = SV_CoopSpawnSeed(static_cast<int32_t>(Sys_MillisecondsRaw()));
  // 7: the previous level's memory and zones.
  SV_ResetTransients();
  if (map[0]) DB_FreeLevelZones();
  // 8-9
  if (!d.sv_running->current.enabled) {
    Dvar_SetBool(d.sv_running, true);
    SV_CoopResetSession();
  } else if (CL_IsCoopSession()) {
    // A co-op session's next map starts its frames and checksum afresh on
    // both machines, as its first one did.
    SV_CoopResetSession();
  }
  SV_CoopReadPackets();
  // 10
  Dvar_SetString(d.mapname, map);
  Dvar_SetInt(d.cl_paused, 1);
  // 11: the level's zones.
  CL_ShutdownRenderer(0);
  if (map[0]) {
    DB_LoadLevelZones(map, static_cast<uint32_t>(loadKind), false);
    DB_SyncZoneLoads();
    (void)saveValue;
    // The level's media are in: its loading movie plays while it starts.
    CL_PlayLoadingMovie(map);
  }
  CL_StartLevelMedia(map);
  // The client game's player and world sounds come from the level's zones;
  // the presets take their collision sets' indexes before any body of the
  // game is made from them.
  CG_RegisterSoundMedia();
  // 12
  Dvar_SetString(d.nextmap, "map_restart");
  SV_InitConfigstrings();
  // 13: the map's collision and physics worlds.
  char bsp[BSP_NAME_BYTES];
  Com_GetBspFilename(bsp, sizeof(bsp), map);
  ServerLevel& sv = *SV_Level();
  CM_LoadMap(bsp, &sv.checksum);
  // The server's physics world (103) that the game makes at its start takes
  // its ground from the map's physics world loaded here.
  Phys_LoadWorld(bsp);
  SV_CoopReadPackets();
  Live_SetMissionPresence(map);
  // 14
  SV_AdvanceServerIdForSpawn();
  // Skeletons of the new level start with stamp 1.
  SV_ClearSkeletonStamp();
  SV_ResetSkeletonArena();
  SaveGame_ResetBuffers();
  CG_RegisterDvars();
  // 15: the game starts fresh; then the client game starts on the level the
  // game set up (its configstrings name the level's media), before the
  // first snapshot is taken.
  int32_t saveFlag = isSaveGame ? 1 : 0;
  int32_t outTime = 0;
  CL_SetLoadingState();
  startGame(startSeed, 0, &saveFlag, &outTime, 0);
  SV_SendConfigstringsToClientGame();
  CG_StartMap(0);
  // 16
  SV_ClearLevelScratch();
  DB_SyncZoneLoads();
  // The client game set the world up: the level's first stream priorities.
  G_StreamLevelStart();
  SV_StartServerTime(G_GetTime());
  Com_EventLoop();
  Dvar_SetInt(d.cl_paused, 1);
  SV_ResetServerThread();
  // 17
  if (!isSaveGame && d.sv_saveOnStartMap->current.enabled) {
    SV_ClearSaveRequests();
    SV_QueueSaveRequest(map, "Start Level Save", "", 1, SAVE_FLAGS_START_OF_MAP, 1);
    SV_ProcessSaveRequests();
  }
  // 18
  SV_FlushTransients();
  DB_SyncZoneLoads();
  DB_StreamWaitUrgentParts(false);
  // 19
  CG_SetConnectionActive(0);
  Dvar_SetAllowedFlags(ACCESS_RUNNING);
  Com_ResetFrameClock();
  printCompleted("SV_SpawnServer: completed\n");
}

// ---------------------------------------------------------------------------
// Restart in place
// ---------------------------------------------------------------------------

void SV_MapRestart(bool fromSave, int32_t restartArg) {
  const ServerDvars& d = SV_Dvars();
  Com_SyncThreads();
  const int32_t paused = d.cl_paused->current.integer;
  SV_CoopResetSession();
  SV_CoopSendRestart();
  SV_ClearPendingLoad();
  if (!d.sv_running->current.enabled) return;

  Dvar_SetAllowedFlags(ACCESS_ALL);
  SV_ClearSaveRequests();
  SV_AdvanceServerIdForRestart();
  // The client's effects and pending sounds go with the old game.
  FX_KillAllEffects(0);
  SND_StopSounds(0);

  // The game restarts on the same map.
  const int32_t startTime = SV_CoopIsActive() ? static_cast<int32_t>(SV_CoopNextSeed())
                                              : static_cast<int32_t>(Sys_MillisecondsRaw());
  ServerLevel& sv = *SV_Level();
  sv.state = SS_DEAD;
  G_ShutdownGame(restartArg);
  G_ClearLocalClients();
  for (ServerClient& client : SV_Static()->clients) {
    client.reliable.sequence = 0;
    client.reliable.acknowledge = 0;
    SV_NoteReliableBacklog(&client);
  }
  int32_t saveFlag = fromSave ? 1 : 0;
  int32_t outTime = 0;
  CL_SetLoadingState();
  // The client game's restart reset goes before the game's start, which may
  // restore the client game's part of a save over it.
  CG_ResetForMapRestart(0);
  startGame(startTime, 1, &saveFlag, &outTime, restartArg);
  SV_SendConfigstringsToClientGame();
  // The world stays: the restarted level's first stream priorities.
  G_StreamLevelStart();

  SV_StartServerTime(outTime ? outTime : G_GetTime());
  Com_EventLoop();
  SV_ResetServerThread();
  SaveGame_ResetBufferPointers();

  if (!fromSave && restartArg == 1) {
    SV_ClearSaveRequests();
    SV_QueueSaveRequest("map_restart", "Start Level Save", "", 1, SAVE_FLAGS_MAP_RESTART, 1);
    SV_ProcessSaveRequests();
  }

  CG_SetConnectionActive(0);
  Dvar_SetAllowedFlags(ACCESS_RUNNING);
  Com_ResetFrameClock();
  Dvar_SetInt(d.cl_paused, paused);
  printCompleted("SV_MapRestart: completed\n");
}
