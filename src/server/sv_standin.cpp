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

// Packets a test can queue for NET_GetPacket, and their size limit.
constexpr int32_t STANDIN_MAX_PACKETS = 8;
constexpr int32_t STANDIN_MAX_PACKET_BYTES = 1400;

struct StandInPacket {
  netadr_t from;
  int32_t length;
  uint8_t data[STANDIN_MAX_PACKET_BYTES];
};

struct ServerState {
  bool threadStartFails;
  bool threadStarted;
  int32_t frameOverrun;
  StandInPacket packets[STANDIN_MAX_PACKETS];
  int32_t packetHead;
  int32_t packetCount;
};
ServerState sv;

// The event loop's packet reader: in a co-op session, every waiting packet
// goes to the server.
void readNetworkPackets(uint8_t* block, int32_t size) {
  if (!CL_IsCoopSession()) return;
  MsgBuffer msg;
  MSG_Init(&msg, block, size);
  netadr_t from;
  while (NET_GetPacket(&from, &msg)) SV_PacketEvent(from, &msg);
}

}  // namespace

void Coop_InitReliableChannel() { CallLog_Record("Coop_InitReliableChannel"); }
void Coop_ServiceReliableChannel() { CallLog_Record("Coop_ServiceReliableChannel"); }

void NET_Init() {
  CallLog_Record("NET_Init");
  Com_SetNetworkPacketHook(readNetworkPackets);
}

bool NET_GetPacket(netadr_t* from, MsgBuffer* msg) {
  if (sv.packetCount == 0) return false;
  const StandInPacket& p = sv.packets[sv.packetHead];
  sv.packetHead = (sv.packetHead + 1) % STANDIN_MAX_PACKETS;
  --sv.packetCount;
  *from = p.from;
  // A packet larger than the buffer is cut and marks the message overflowed.
  const int32_t n = std::min(p.length, msg->maxSize);
  if (n > 0) std::memcpy(msg->data, p.data, static_cast<size_t>(n));
  msg->curSize = n;
  MSG_BeginReading(msg);
  msg->overflowed = n < p.length;
  return true;
}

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

void SV_PacketEvent(netadr_t, MsgBuffer* msg) { CallLog_Recordf("SV_PacketEvent %d", msg ? msg->curSize : 0); }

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

void NET_StandInQueuePacket(const netadr_t& from, const uint8_t* data, int32_t length) {
  if (sv.packetCount == STANDIN_MAX_PACKETS || length < 0) return;
  StandInPacket& p = sv.packets[(sv.packetHead + sv.packetCount) % STANDIN_MAX_PACKETS];
  p.from = from;
  p.length = std::min(length, STANDIN_MAX_PACKET_BYTES);
  if (p.length > 0) std::memcpy(p.data, data, static_cast<size_t>(p.length));
  ++sv.packetCount;
}

void SV_StandInReset() {
  sv = ServerState{};
  SV_StandInClearShutdownReason();
}
