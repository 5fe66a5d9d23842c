// Stand-in of the client shell's side of the local server: the user
// commands a test queued, the menu state, and the client game's level start
// and end.
#include "bgame/bg_player_state.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_unlocks.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/calllog.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "physics/engine/phys_world.h"

namespace {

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
  return validClient(localClientNum) && CL_IsPlayingWithoutMenu() && !state().menuOpen[localClientNum];
}

void CL_StartClientGameLevel(int32_t localClientNum) {
  CallLog_Recordf("CL_StartClientGameLevel %d", localClientNum);
  Phys_CreateClientWorlds();
  CL_InitUnlockTable(localClientNum);
  // The client game (started by the map's spawn) takes its first capture.
  CG_ResetFrameState();
  CG_ResetAimAssistFromPlayer(localClientNum);
  CG_MapStartSnapshots(localClientNum);
  CL_SetAnimStep(0);
  // Without a loading screen to dismiss, the level runs at once.
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 0);
  // The level is up on both sides: whatever its owners install for a level
  // must be there now.
  Hook_CheckRecords(HOOK_CHECK_LEVEL);
}

void CL_EndClientGameLevel(int32_t localClientNum) {
  CallLog_Recordf("CL_EndClientGameLevel %d", localClientNum);
  // Every entity leaves the client game.
  CG_CaptureServerFrame(0.0f, 0);
  CG_TransitionEntities();
  CG_FreeDepartedEntities();
  CG_CapturePlayerState(localClientNum, 0);
  CG_TransitionPlayerState(localClientNum);
  CL_GetStatic()->cgameMapStarted = false;
  Phys_DestroyClientWorlds();
}

void CL_StandInQueueUserCmd(int32_t localClientNum, const UserCmd& cmd) {
  CL_SetFrameCommandsSuppressed(true);
  CL_QueueUserCmd(localClientNum, cmd);
}

void CL_StandInSetMenuOpen(int32_t localClientNum, bool open) {
  if (validClient(localClientNum)) state().menuOpen[localClientNum] = open;
}

void CL_StandInResetServerSide() {
  ClientServerStandIn& s = state();
  for (int32_t c = 0; c < MAX_LOCAL_CLIENTS; ++c) s.menuOpen[c] = false;
  if (ClientActive* ca = CL_GetClientActive(0)) ca->cmdNumber = 0;
  CL_SetFrameCommandsSuppressed(false);
}
