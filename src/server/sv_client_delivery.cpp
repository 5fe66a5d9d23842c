// The local client's commands reach the game on the server thread: the
// client's delivery stamps its commands with the server's game time and
// runs each one through the client's think.
#include "client/cl_cmd_queue.h"
#include "game/g_frame.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"

namespace {

int32_t serverTime() { return SV_FrameWords()->serverTime.load(); }

void runUserCmd(int32_t clientNum, const UserCmd& cmd) {
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    SV_SetUsercmd(clientNum, cmd);
  }
  G_ClientThink(clientNum);
}

}  // namespace

void SV_InstallClientDelivery() {
  static const ClDeliveryHooks hooks{serverTime, runUserCmd, nullptr};
  CL_SetDeliveryHooks(&hooks);
}
