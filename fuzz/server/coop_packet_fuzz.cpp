// Input: a state byte (see coop_fuzz_session.h), then the body of a
// connectionless packet from the peer (behind the FF FF FF FF marker):
// "RM" packets with their records, "RA" packets, or any command line with
// binary fields. The packet goes through the server's packet event into the
// dispatcher, as the network layer's reader hands it over; afterwards the
// channels' bookkeeping and the session's values must be sound.
#include <vector>

#include "coop_fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  FuzzCoop_Begin(data[0]);
  std::vector<uint8_t> packet{0xFF, 0xFF, 0xFF, 0xFF};
  packet.insert(packet.end(), data + 1, data + size);
  MsgBuffer msg;
  MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
  msg.curSize = static_cast<int32_t>(packet.size());
  FuzzCoop_Run([&] { SV_PacketEvent(FuzzCoop_Peer(), &msg); });
  FuzzCoop_CheckInvariants();
  FuzzCoop_EndInput();
  return 0;
}
