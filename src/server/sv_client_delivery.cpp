// The local client's commands reach the game on the server thread: the
// local channel hands over the queued texts and user commands, each text
// through the game's client-command handler and each command through the
// client's think.
#include "client/cl_coop.h"
#include "client/cl_services.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "localchan/lchan.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "server/sv_client.h"
#include "server/sv_coop_usercmd.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_sync.h"

namespace {

bool hasClient() {
  const ServerClient* client = SV_GetClient(0);
  return client && client->state == SV_CLIENT_ACTIVE;
}

int32_t coopHostValue() { return static_cast<int32_t>(SV_SyncHashGet()); }

void writeCoopUsercmd(MsgBuffer* msg, const UserCmd* base, UserCmd* cmd) { MSG_WriteCoopUsercmd(msg, base, cmd); }

}  // namespace

void SV_RunClientUserCmd(int32_t clientNum, const UserCmd& cmd) {
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    SV_SetUsercmd(clientNum, cmd);
  }
  G_ClientThink(clientNum);
}

void SV_DeliverLocalCommands(int32_t localClientNum) {
  static constexpr LChanReceiver game{G_ClientCommand, SV_RunClientUserCmd};
  LChan_DeliverCommands(localClientNum, game);
}

void SV_InstallClientDelivery() {
  static const ClInternalCommandHooks internalHooks{SV_QueueInternalVidRestart, SV_QueueInternalSndRestart};
  CL_SetInternalCommandHooks(&internalHooks);
  static const ClCoopServerHooks coopHooks{hasClient, coopHostValue, writeCoopUsercmd};
  CL_SetCoopServerHooks(&coopHooks);
}
