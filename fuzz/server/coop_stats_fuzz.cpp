// Input: a state byte (bit 0: the exchange is sending, bit 1: it is done),
// then the body of a connectionless packet from the peer of a linked
// session, behind the FF FF FF FF marker: "stats" chunks with their index
// and bytes, "statsAck" texts, or anything else. Afterwards the peer's
// copy holds at most what the chunks brought, this machine's own player
// data is untouched, and the exchange's masks and state are in range.
#include <cstring>
#include <vector>

#include "coop_fuzz_session.h"
#include "server/sv_coop_stats.h"
#include "server/sv_local.h"

namespace {
uint8_t g_own[SV_PLAYER_DATA_BYTES];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  FuzzCoop_Begin(0x01);
  CoopPeerConnection* slot = CL_GetClientConnection(0);
  slot->serverAddress = FuzzCoop_Peer();
  SV_SetLocalClientCount(2);
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) std::memset(SV_GetClient(c), 0, sizeof(ServerClient));
  ServerClient* own = SV_GetClient(SV_CoopLocalClientNum());
  for (int32_t i = 0; i < SV_PLAYER_DATA_BYTES; ++i) own->playerData[i] = static_cast<uint8_t>(i * 31);
  std::memcpy(g_own, own->playerData, sizeof(g_own));
  if (data[0] & 0x01) SV_CoopStartStatsExchange();
  if (data[0] & 0x02) slot->statsState = CL_COOP_STATS_DONE;

  std::vector<uint8_t> packet{0xFF, 0xFF, 0xFF, 0xFF};
  packet.insert(packet.end(), data + 1, data + size);
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, packet.data(), static_cast<int32_t>(packet.size()));
  FuzzCoop_Run([&] { SV_CoopConnectionlessPacket(0, FuzzCoop_Peer(), &msg, 0); });

  const ServerClient* peer = SV_GetClient(SV_CoopPeerClientNum());
  FuzzCoop_Check((peer->receivedChunks & ~0x7F) == 0);
  FuzzCoop_Check(std::memcmp(g_own, own->playerData, sizeof(g_own)) == 0);
  FuzzCoop_Check(slot->statsState >= 0 && slot->statsState <= CL_COOP_STATS_DONE);
  FuzzCoop_Check((slot->statsChunksToSend & ~0x7F) == 0);
  // Bytes of chunks that did not come stay zero.
  for (int32_t k = 0; k < COOP_STATS_CHUNK_COUNT; ++k) {
    if (peer->receivedChunks & (1u << k)) continue;
    const int32_t size = SV_CoopStatsChunkSize(k);
    for (int32_t i = 0; i < size; ++i) FuzzCoop_Check(peer->playerData[k * COOP_STATS_CHUNK_SIZE + i] == 0);
  }
  SV_SetLocalClientCount(1);
  FuzzCoop_CheckInvariants();
  FuzzCoop_EndInput();
  return 0;
}
