// Stand-ins of the co-op session, of which this build has none: every
// question answers "no session" and the session steps do nothing.
#include "core/calllog.h"
#include "game/g_frame.h"
#include "server/sv_local.h"
#include "net/net_msg.h"
#include "server/sv_public.h"

void SV_CoopReadPackets() {}
void SV_CoopResetSession() {}
void SV_CoopSendRestart() {}
void SV_CoopSetSyncActive() { G_SetCoopSyncActive(true); }
void SV_CoopClearSyncActive() { G_SetCoopSyncActive(false); }
bool SV_CoopTakePendingError() { return false; }
bool SV_CoopMainFrameChecks() { return true; }
bool SV_CoopIsLoading() { return false; }
void SV_CoopFrame() {}
void SV_CoopOnDisconnect() {}
bool SV_CoopIsActive() { return false; }
uint32_t SV_CoopNextSeed() { return 0; }
void SV_ClearLevelScratch() {}

// The co-op reliable channel and its packets: recorded.
void Coop_InitReliableChannel() { CallLog_Record("Coop_InitReliableChannel"); }
void Coop_ServiceReliableChannel() { CallLog_Record("Coop_ServiceReliableChannel"); }
void SV_PacketEvent(NetAdr, MsgBuffer* msg) { CallLog_Recordf("SV_PacketEvent %d", msg ? msg->curSize : 0); }
