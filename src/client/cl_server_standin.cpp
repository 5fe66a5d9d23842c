// Stand-in of the client shell's side of the local server: the user
// commands a test queued, the menu state, the client game's level start and
// end and its per-frame snapshot step.
#include <mutex>

#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"
#include "cgame/cg_unlocks.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/calllog.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "physics/engine/phys_world.h"

namespace {

struct ClientServerStandIn {
  std::mutex lock;
  UserCmd cmds[MAX_LOCAL_CLIENTS][CL_USERCMD_BACKUP];
  int32_t cmdNumber[MAX_LOCAL_CLIENTS];
  bool menuOpen[MAX_LOCAL_CLIENTS];
  ClServerSnapshotHooks hooks;
};
ClientServerStandIn& state() {
  static ClientServerStandIn s;
  return s;
}
bool validClient(int32_t n) { return n >= 0 && n < MAX_LOCAL_CLIENTS; }

}  // namespace

int32_t CL_GetCurrentCmdNumber(int32_t localClientNum) {
  if (!validClient(localClientNum)) return 0;
  ClientServerStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.cmdNumber[localClientNum];
}

bool CL_GetUserCmd(int32_t localClientNum, int32_t cmdNumber, UserCmd* out) {
  if (!validClient(localClientNum)) return false;
  ClientServerStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const int32_t newest = s.cmdNumber[localClientNum];
  if (cmdNumber <= 0 || cmdNumber > newest || newest - cmdNumber >= CL_USERCMD_BACKUP) return false;
  *out = s.cmds[localClientNum][cmdNumber % CL_USERCMD_BACKUP];
  return true;
}

bool CL_IsLocalClientActive(int32_t localClientNum) {
  return validClient(localClientNum) && CL_IsUIStarted() && CL_GetConnectionState(localClientNum) == CA_ACTIVE &&
         !state().menuOpen[localClientNum];
}

void CL_StartClientGameLevel(int32_t localClientNum) {
  CallLog_Recordf("CL_StartClientGameLevel %d", localClientNum);
  Phys_CreateClientWorlds();
  CL_InitUnlockTable(localClientNum);
  // Without a loading screen to dismiss, the level runs at once.
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 0);
}

void CL_EndClientGameLevel(int32_t localClientNum) {
  CallLog_Recordf("CL_EndClientGameLevel %d", localClientNum);
  Phys_DestroyClientWorlds();
}

void CL_SetServerSnapshotHooks(const ClServerSnapshotHooks* hooks) {
  state().hooks = hooks ? *hooks : ClServerSnapshotHooks{};
}

void CL_RunClientGameSnapshotStep(int32_t localClientNum) {
  const ClServerSnapshotHooks& hooks = state().hooks;
  if (hooks.isFrameInProgress && hooks.waitForSnapshot && hooks.isFrameInProgress()) hooks.waitForSnapshot();
  CG_ProcessSnapshot(localClientNum);
}

void CL_StandInQueueUserCmd(int32_t localClientNum, const UserCmd& cmd) {
  if (!validClient(localClientNum)) return;
  ClientServerStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const int32_t number = ++s.cmdNumber[localClientNum];
  s.cmds[localClientNum][number % CL_USERCMD_BACKUP] = cmd;
}

void CL_StandInSetMenuOpen(int32_t localClientNum, bool open) {
  if (validClient(localClientNum)) state().menuOpen[localClientNum] = open;
}

void CL_StandInResetServerSide() {
  ClientServerStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t c = 0; c < MAX_LOCAL_CLIENTS; ++c) {
    s.cmdNumber[c] = 0;
    s.menuOpen[c] = false;
  }
}
