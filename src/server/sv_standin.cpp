// Recording stand-in of the local server and network layer.
#include "server/sv_public.h"

#include <algorithm>
#include <cstring>

#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "game/g_public.h"
#include "server/sv_game.h"
#include "server/sv_standin.h"

namespace {

struct ServerState {
  bool threadStartFails;
  bool threadStarted;
  int32_t frameOverrun;
};
ServerState sv;

}  // namespace

void Coop_InitReliableChannel() { CallLog_Record("Coop_InitReliableChannel"); }
void Coop_ServiceReliableChannel() { CallLog_Record("Coop_ServiceReliableChannel"); }

void SV_InitServerThread() {
  CallLog_Record("SV_InitServerThread");
  if (sv.threadStartFails) Sys_Error("Failed to create server thread");
  sv.threadStarted = true;
}

int32_t SV_AdjustFrameMsec(int32_t msec) {
  // An overrun applies to the frame after it only.
  const int32_t overrun = sv.frameOverrun;
  sv.frameOverrun = 0;
  if (overrun <= 0) return msec;
  return std::max(1, msec - overrun);
}

void SV_ClearThreadFrameFlag() { CallLog_Record("SV_ClearThreadFrameFlag"); }

void SV_Frame(int32_t msec) { CallLog_Recordf("SV_Frame %d", msec); }

void SV_PacketEvent(NetAdr, MsgBuffer* msg) { CallLog_Recordf("SV_PacketEvent %d", msg ? msg->curSize : 0); }

void SV_ShutdownGameProgs() {
  CallLog_Record("SV_ShutdownGameProgs");
  G_ShutdownGame(0);
}

void SV_WaitServer() { CallLog_Record("SV_WaitServer"); }

void SV_SpawnServer(const char* mapName) {
  CallLog_Recordf("SV_SpawnServer %s", mapName ? mapName : "");
  // A new map starts with no error told to the client.
  Com_ClearClientNotified();
  // The spawn's steps that exist so far: the previous game ends, the
  // level's zones load, and the game starts on them. An error on the way
  // ends the map load.
  G_ShutdownGame(0);
  // The game's level start reads the map's name from here.
  Dvar_SetStringByName("mapname", mapName ? mapName : "");
  if (mapName && *mapName) {
    DB_LoadLevelZones(mapName, 0, false);
    DB_SyncZoneLoads();
  }
  // Skeletons of the new level start with stamp 1.
  SV_ClearSkeletonStamp();
  SV_ResetSkeletonArena();
  G_InitGame(0, 0, 0, 0, 0, nullptr);
}

void SV_StandInSetThreadStartFails(bool fails) { sv.threadStartFails = fails; }
void SV_StandInSetFrameOverrun(int32_t msec) { sv.frameOverrun = msec; }

void SV_StandInReset() {
  sv = ServerState{};
  SV_StandInClearShutdownReason();
}
