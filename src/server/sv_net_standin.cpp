// Recording stand-in of the network layer and the co-op reliable channel:
// a test queues the packets NET_GetPacket hands out.
#include <algorithm>
#include <cstring>

#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "server/sv_public.h"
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

struct NetState {
  StandInPacket packets[STANDIN_MAX_PACKETS];
  int32_t packetHead;
  int32_t packetCount;
};
NetState net;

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
  if (net.packetCount == 0) return false;
  const StandInPacket& p = net.packets[net.packetHead];
  net.packetHead = (net.packetHead + 1) % STANDIN_MAX_PACKETS;
  --net.packetCount;
  *from = p.from;
  // A packet larger than the buffer is cut and marks the message overflowed.
  const int32_t n = std::min(p.length, msg->maxSize);
  if (n > 0) std::memcpy(msg->data, p.data, static_cast<size_t>(n));
  msg->curSize = n;
  msg->readCount = 0;
  msg->overflowed = n < p.length;
  return true;
}

void SV_PacketEvent(netadr_t, msg_t* msg) { CallLog_Recordf("SV_PacketEvent %d", msg ? msg->curSize : 0); }

void NET_StandInQueuePacket(const netadr_t& from, const uint8_t* data, int32_t length) {
  if (net.packetCount == STANDIN_MAX_PACKETS || length < 0) return;
  StandInPacket& p = net.packets[(net.packetHead + net.packetCount) % STANDIN_MAX_PACKETS];
  p.from = from;
  p.length = std::min(length, STANDIN_MAX_PACKET_BYTES);
  if (p.length > 0) std::memcpy(p.data, data, static_cast<size_t>(p.length));
  ++net.packetCount;
}

void NET_StandInReset() { net = NetState{}; }
