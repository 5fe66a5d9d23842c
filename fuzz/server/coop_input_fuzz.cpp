// Input: the body of a co-op input packet behind its server id (packet
// number, acknowledgements, frames), read by the input reader of a linked
// session whose tables a first packet of fixed frames filled. A packet the
// reader refuses must leave the tables exactly as they were; one it takes
// must leave every entry in its slot with lengths and counts in range.
#include <cstring>
#include <vector>

#include "coop_fuzz_session.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_usercmd.h"

namespace {

void checkTables(const CoopInputTables& t) {
  for (int32_t i = 0; i < COOP_INPUT_SLOTS; ++i) {
    const CoopReceivedFrame& f = t.receivedFrames[i];
    if (f.number < 0) {
      FuzzCoop_Check(f.number == -1);
      continue;
    }
    FuzzCoop_Check((f.number & (COOP_INPUT_SLOTS - 1)) == i);
    FuzzCoop_Check(f.dataLength >= 0 && f.dataLength <= COOP_MAX_FRAME_DATA);
    FuzzCoop_Check(f.commandCount >= 0 && f.commandCount <= COOP_MAX_FRAME_COMMANDS);
    FuzzCoop_Check(f.stringCount >= 0 && f.stringCount <= COOP_MAX_FRAME_STRINGS);
    for (int32_t s = 0; s < f.stringCount; ++s)
      FuzzCoop_Check(std::memchr(f.strings[s], 0, COOP_FRAME_STRING_BYTES) != nullptr);
    const CoopReceivedPacket& p = t.receivedPackets[i];
    FuzzCoop_Check(p.number == -1 || ((p.number & (COOP_INPUT_SLOTS - 1)) == i && p.frameCount >= 0 &&
                                      p.frameCount <= COOP_MAX_PACKET_FRAMES));
  }
}

// Two frames of one command each, as a peer sends them.
void fillTables() {
  uint8_t bytes[256];
  MsgBuffer m;
  MSG_Init(&m, bytes, sizeof(bytes));
  MSG_WriteLong(&m, 0);
  MSG_WriteByte(&m, 0);
  MSG_WriteByte(&m, 2);
  UserCmd base{};
  for (int32_t n = 0; n < 2; ++n) {
    uint8_t data[64];
    MsgBuffer d;
    MSG_Init(&d, data, sizeof(data));
    UserCmd cmd{};
    cmd.serverTime = 300 + 50 * n;
    cmd.forwardMove = 10;
    MSG_WriteCoopUsercmd(&d, &base, &cmd);
    base = cmd;
    MSG_WriteLong(&m, n);
    MSG_WriteLong(&m, 300 + 50 * n);
    MSG_WriteLong(&m, 7);
    MSG_WriteShort(&m, d.curSize);
    MSG_WriteByte(&m, 1);
    MSG_WriteByte(&m, 0);
    MSG_WriteData(&m, data, d.curSize);
  }
  MsgBuffer r;
  MSG_InitReadOnly(&r, bytes, m.curSize);
  MSG_BeginReading(&r);
  FuzzCoop_Check(SV_CoopReadInputPacket(&r));
}

CoopInputTables g_before;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32768) return 0;
  FuzzCoop_Begin(0x01);
  SV_CoopResetInput();
  fillTables();
  std::memcpy(&g_before, SV_CoopGetInputTables(), sizeof(g_before));
  std::vector<uint8_t> packet(data, data + size);
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, packet.data(), static_cast<int32_t>(packet.size()));
  MSG_BeginReading(&msg);
  const bool ok = SV_CoopReadInputPacket(&msg);
  const CoopInputTables& after = *SV_CoopGetInputTables();
  if (!ok) FuzzCoop_Check(std::memcmp(&g_before, &after, sizeof(after)) == 0);
  checkTables(after);
  return 0;
}
