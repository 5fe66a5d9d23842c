// Recording stand-in of the local server and network layer.
#include "server/sv_public.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client/cl_public.h"
#include "collision/cm_public.h"
#include "core/files/fs.h"
#include "database/db_lookup.h"
#include "game/g_level.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "game/g_public.h"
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
  // A game runs from a spawn's game start to the game's end; its frames
  // take whole G_FRAME_MSEC steps of the server frames' time.
  bool gameRunning;
  int32_t frameResidual;
};
ServerState sv;
std::mutex commandLock;
std::vector<ServerCommandRecord> serverCommands;

// The event loop's packet reader: in a co-op session, every waiting packet
// goes to the server.
void readNetworkPackets(uint8_t* block, int32_t size) {
  if (!CL_IsCoopSession()) return;
  msg_t msg;
  MSG_Init(&msg, block, size);
  netadr_t from;
  while (NET_GetPacket(&from, &msg)) SV_PacketEvent(from, &msg);
}

}  // namespace

void Coop_InitReliableChannel() { CallLog_Record("Coop_InitReliableChannel"); }
void Coop_ServiceReliableChannel() { CallLog_Record("Coop_ServiceReliableChannel"); }

void MSG_Init(msg_t* buf, uint8_t* data, int32_t length) {
  *buf = msg_t{};
  buf->data = data;
  buf->maxSize = length;
}

void NET_Init() {
  CallLog_Record("NET_Init");
  Com_SetNetworkPacketHook(readNetworkPackets);
}

bool NET_GetPacket(netadr_t* from, msg_t* msg) {
  if (sv.packetCount == 0) return false;
  const StandInPacket& p = sv.packets[sv.packetHead];
  sv.packetHead = (sv.packetHead + 1) % STANDIN_MAX_PACKETS;
  --sv.packetCount;
  *from = p.from;
  // A packet larger than the buffer is cut and marks the message overflowed.
  const int32_t n = std::min(p.length, msg->maxSize);
  if (n > 0) std::memcpy(msg->data, p.data, static_cast<size_t>(n));
  msg->curSize = n;
  msg->readCount = 0;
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

void SV_Frame(int32_t msec) {
  CallLog_Recordf("SV_Frame %d", msec);
  if (!sv.gameRunning) return;
  sv.frameResidual += msec;
  while (sv.frameResidual >= G_FRAME_MSEC) {
    sv.frameResidual -= G_FRAME_MSEC;
    G_RunFrame();
  }
}

void SV_PacketEvent(netadr_t, msg_t* msg) { CallLog_Recordf("SV_PacketEvent %d", msg ? msg->curSize : 0); }

void SV_ShutdownGameProgs() {
  CallLog_Record("SV_ShutdownGameProgs");
  sv.gameRunning = false;
  G_ShutdownGame(0);
}

void SV_WaitServer() { CallLog_Record("SV_WaitServer"); }

void SV_GameSendServerCommand(int32_t clientNum, const char* text) {
  CallLog_Recordf("SV_GameSendServerCommand %d %s", clientNum, text ? text : "");
  std::lock_guard<std::mutex> hold(commandLock);
  serverCommands.push_back({clientNum, text ? text : ""});
}

std::vector<ServerCommandRecord> SV_StandInServerCommands() {
  std::lock_guard<std::mutex> hold(commandLock);
  return serverCommands;
}

void SV_StandInClearServerCommands() {
  std::lock_guard<std::mutex> hold(commandLock);
  serverCommands.clear();
}

void SV_SpawnServer(const char* mapName) {
  CallLog_Recordf("SV_SpawnServer %s", mapName ? mapName : "");
  // A new map starts with no error told to the client.
  Com_ClearClientNotified();
  // The spawn's steps that exist so far: the previous game ends, the
  // level's zones load, and the game starts on them. An error on the way
  // ends the map load.
  sv.gameRunning = false;
  sv.frameResidual = 0;
  G_ShutdownGame(0);
  // The game's level start reads the map's name from here.
  Dvar_SetStringByName("mapname", mapName ? mapName : "");
  uint32_t checksum = 0;
  if (mapName && *mapName) {
    DB_LoadLevelZones(mapName, 0, false);
    DB_SyncZoneLoads();
    // The level's collision map, when its zones carry one, before the game
    // spawns the map's entities on it.
    char bspName[G_MAP_NAME_SIZE + 16];
    Com_GetBspFilename(bspName, sizeof(bspName), mapName);
    if (DB_AssetExists(ASSET_TYPE_COL_MAP_SP, bspName)) CM_LoadMap(bspName, &checksum);
  }
  G_InitGame(0, 0, checksum, 0, 0, nullptr);
  sv.gameRunning = true;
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
  SV_StandInClearServerCommands();
}
