// Input: a state byte (see coop_fuzz_session.h), a byte choosing one of the
// session's command handlers (its high bit: sent by another machine than
// the peer), then the command's fields as a peer sends them (behind the
// command line). Each handler reads untrusted fields: it must stay inside
// the message, and whatever it takes must leave the channels and the
// session's values sound. A command only the named machine may send
// changes nothing when another sends it.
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
// The handlers that act only for the machine the session's state names.
constexpr bool RESTRICTED[HANDLER_COUNT] = {true, false, true, false, true, true, true, true};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  FuzzCoop_Begin(data[0]);
  // The message in a block of exactly its size, so a read past it shows.
  std::vector<uint8_t> fields(data + 2, data + size);
  MsgBuffer msg;
  MSG_Init(&msg, fields.data(), static_cast<int32_t>(fields.size()));
  msg.curSize = static_cast<int32_t>(fields.size());
  const size_t handler = (data[1] & 0x7F) % HANDLER_COUNT;
  const bool fromOther = (data[1] & 0x80) != 0;
  const CoopSessionState before = *SV_CoopGetState();
  const bool coopBefore = CL_IsCoopSession();
  bool raised = false;
  Cmd_TokenizeString("coopReject fuzz", 0);
  FuzzCoop_Run([&] {
    try {
      HANDLERS[handler](0, fromOther ? FuzzCoop_Other() : FuzzCoop_Peer(), &msg);
    } catch (const ComErrorUnwind&) {
      raised = true;
      throw;
    }
  });
  Cmd_EndTokenizedString();
  if (fromOther && RESTRICTED[handler]) {
    const CoopSessionState& after = *SV_CoopGetState();
    char queued[64];
    Cbuf_GetText(0, queued, sizeof(queued));
    FuzzCoop_Check(!raised && CL_IsCoopSession() == coopBefore && queued[0] == '\0');
    FuzzCoop_Check(after.awaitingAccept == before.awaitingAccept &&
                   after.awaitingInvitation == before.awaitingInvitation &&
                   after.acceptUnacknowledged == before.acceptUnacknowledged &&
                   after.playerCount == before.playerCount && after.levelSeed == before.levelSeed &&
                   after.serverId == before.serverId);
  }
  FuzzCoop_Check(msg.readCount <= msg.curSize);
  FuzzCoop_CheckInvariants();
  FuzzCoop_EndInput();
  return 0;
}
