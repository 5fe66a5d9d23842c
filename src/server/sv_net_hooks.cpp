// What the network layer's packet reader asks of the server: whether a
// co-op session wants packets, and where each one goes.
#include "client/cl_public.h"
#include "net/net.h"
#include "server/sv_public.h"

void SV_InstallNetHooks() { NET_SetPacketHooks({CL_IsCoopSession, SV_PacketEvent}); }
