// Input: a state byte (see coop_fuzz_session.h), a byte choosing one of the
// session's command handlers, then the command's fields as a peer sends
// them (behind the command line). Each handler reads untrusted fields: it
// must stay inside the message, and whatever it takes must leave the
// channels and the session's values sound.
#include <vector>

#include "coop_fuzz_session.h"

namespace {

using Handler = void (*)(int32_t, const NetAdr&, MsgBuffer*);
constexpr Handler HANDLERS[] = {
    SV_CoopHandleLaunch,         SV_CoopHandleInviteRequest, SV_CoopHandleInvitation,
    SV_CoopHandleConnect,        SV_CoopHandleAccept,        SV_CoopHandleReject,
    SV_CoopHandleSearchedReject, SV_CoopHandleAcceptAck,
};
constexpr size_t HANDLER_COUNT = sizeof(HANDLERS) / sizeof(HANDLERS[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  FuzzCoop_Begin(data[0]);
  // The message in a block of exactly its size, so a read past it shows.
  std::vector<uint8_t> fields(data + 2, data + size);
  MsgBuffer msg;
  MSG_Init(&msg, fields.data(), static_cast<int32_t>(fields.size()));
  msg.curSize = static_cast<int32_t>(fields.size());
  Cmd_TokenizeString("coopReject fuzz", 0);
  FuzzCoop_Run([&] { HANDLERS[data[1] % HANDLER_COUNT](0, FuzzCoop_Peer(), &msg); });
  Cmd_EndTokenizedString();
  FuzzCoop_Check(msg.readCount <= msg.curSize);
  FuzzCoop_CheckInvariants();
  return 0;
}
