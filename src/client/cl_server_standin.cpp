// Stand-in of the client shell's side of the local server: the user
// commands a test queued and the menu state.
#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"

namespace {

// Keeps one menu flag per local client, which can make CL_IsLocalClientActive false, and passes a
// test's commands to the client's queue with the frame's own commands suppressed until
// CL_StandInResetServerSide undoes both.
struct ClientServerStandIn {
  bool menuOpen[MAX_LOCAL_CLIENTS];
};
ClientServerStandIn& state() {
  static ClientServerStandIn s;
  return s;
}
bool validClient(int32_t n) { return n >= 0 && n < MAX_LOCAL_CLIENTS; }

}  // namespace

bool CL_IsLocalClientActive(int32_t localClientNum) {
  // The range check comes first because it guards the array index at the end.
  return validClient(localClientNum) && CL_IsPlayingWithoutMenu() && !state().menuOpen[localClientNum];
}

void CL_StandInQueueUserCmd(int32_t localClientNum, const UserCmd& cmd) {
  // Suppressed before queueing, so the frame adds none of its own beside the test's.
  CL_SetFrameCommandsSuppressed(true);
  CL_QueueUserCmd(localClientNum, cmd);
}

void CL_StandInSetMenuOpen(int32_t localClientNum, bool open) {
  if (validClient(localClientNum)) state().menuOpen[localClientNum] = open;
}

void CL_StandInResetServerSide() {
  ClientServerStandIn& s = state();
  for (int32_t c = 0; c < MAX_LOCAL_CLIENTS; ++c) s.menuOpen[c] = false;
  LChan_ClearUserCmds(0);
  CL_SetFrameCommandsSuppressed(false);
}
