// What the network layer's packet reader asks of the server: whether a
// co-op session wants packets, where each one goes, and whether a sender
// the online layer does not know may open a session.
#include "client/cl_public.h"
#include "net/net.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_session.h"
#include "server/sv_public.h"

namespace {
// While a linked session's level runs, the server reads the packets itself
// (the frame wait on the server thread, the session step on the main
// thread), each under the server lock; the event loop keeps out.
bool acceptsPackets() { return CL_IsCoopSession() && !SV_CoopServerReadsPackets(); }
}  // namespace

void SV_InstallNetHooks() { NET_SetPacketHooks({acceptsPackets, SV_PacketEvent, SV_CoopAdmitsSender}); }
