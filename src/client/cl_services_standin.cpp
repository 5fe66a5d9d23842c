// Recording stand-ins of the parts the client shell hands work to; each
// part replaces its own.
#include "client/cl_services.h"

#include "core/calllog.h"
#include "online/live_public.h"
#include "sound/snd_public.h"

// Writes calls to the call log and, for some of them, forwards the work to the online, party,
// matchmaking or sound functions. The log entry comes before the forwarded call, so anything that
// call records follows it. Queries without a part behind them return a fixed false, 0 or empty
// string, and a few functions leave no entry at all. Nothing is stored here, so an earlier call
// changes a later answer only through the functions forwarded to.
void CL_RunScriptCallback(const char* callback, const char*) { CallLog_Recordf("CL_RunScriptCallback %s", callback ? callback : ""); }
void CL_LiveConfirmInvite() {
  CallLog_Record("CL_LiveConfirmInvite");
  Live_AcceptInvite();
}
void CL_MenusClearPendingResolve() { CallLog_Record("CL_MenusClearPendingResolve"); }
void CL_LiveRegisterCommands() { CallLog_Record("CL_LiveRegisterCommands"); }
void CL_ShutdownSound() { CallLog_Record("CL_ShutdownSound"); }
void CL_LiveResetRestartState() {
  CallLog_Record("CL_LiveResetRestartState");
  Live_ResetForRestart();
}
void CL_LiveCheckNetworkConnection(int32_t localClientNum) {
  CallLog_Recordf("CL_LiveCheckNetworkConnection %d", localClientNum);
  Live_CheckNetworkConnection(localClientNum);
}
void CL_LiveFrameSteps() {
  CallLog_Record("CL_LiveFrameSteps");
  // User activity is stepped before messages, and both run under the single entry above.
  Live_UserActivityFrame();
  Live_MessagesFrame();
}
void CL_LiveEndOnlinePlay(int32_t controller) { CallLog_Recordf("CL_LiveEndOnlinePlay %d", controller); }
void CL_LiveMarkStatsForUse(int32_t controller) { CallLog_Recordf("CL_LiveMarkStatsForUse %d", controller); }
void CL_UpdateCursor() { CallLog_Record("CL_UpdateCursor"); }
// The flag is left out of the entry, so the log shows that a call happened but not whether the
// menu went active or inactive.
void CL_SoundSetMenuActive(bool) { CallLog_Record("CL_SoundSetMenuActive"); }
void CL_TransientZoneStep() { CallLog_Record("CL_TransientZoneStep"); }
void CL_UpdatePartyColors() { CallLog_Record("CL_UpdatePartyColors"); }
// The sound frame: listener, fades, doppler and every voice's update.
void CL_SoundUpdate(int32_t localClientNum) {
  CallLog_Recordf("CL_SoundUpdate %d", localClientNum);
  // Takes no client number, so each call runs a whole sound update; calling once per local client
  // would repeat it.
  SND_Update();
}
void CL_SoundSettlePending() { CallLog_Record("CL_SoundSettlePending"); }
void CL_SoundResetClient(int32_t localClientNum) { CallLog_Recordf("CL_SoundResetClient %d", localClientNum); }
bool CL_AcceptsAnyController() {
  CallLog_Record("CL_AcceptsAnyController");
  return false;
}
const char* CL_GetPartyMemberName(int32_t localClientNum) {
  CallLog_Recordf("CL_GetPartyMemberName %d", localClientNum);
  // An empty string rather than null, so callers can use the result as text directly.
  return "";
}
void CL_ShutdownClientDynEnts(int32_t localClientNum) { CallLog_Recordf("CL_ShutdownClientDynEnts %d", localClientNum); }
void CL_DestroyPlayerBodies(int32_t localClientNum) { CallLog_Recordf("CL_DestroyPlayerBodies %d", localClientNum); }
void CL_ShutdownClientGame(int32_t localClientNum) { CallLog_Recordf("CL_ShutdownClientGame %d", localClientNum); }
void CL_HudFadeStep() { CallLog_Record("CL_HudFadeStep"); }
void CL_StreamFinishTabulation() { CallLog_Record("CL_StreamFinishTabulation"); }
void CL_RendererSyncAndDrawFlags() { CallLog_Record("CL_RendererSyncAndDrawFlags"); }
// A null name is logged as empty text, because passing null to %s is undefined.
void CL_MenusSetMapName(const char* mapName) { CallLog_Recordf("CL_MenusSetMapName %s", mapName ? mapName : ""); }
// Silent, unlike its neighbours: a test cannot find this call in the log.
void CL_MenusRecordFrameTime(int32_t) {}
void CL_MenusDrawCinematicSubtitles() { CallLog_Record("CL_MenusDrawCinematicSubtitles"); }
void CL_MenusShowControllerRemovedPopup() {}
// This and the three queries after it always answer false and record nothing, so code waiting on
// one of these conditions never sees it hold.
bool CL_MenusBlocking() { return false; }
bool CL_IsSteamOverlayShown() { return false; }
bool CL_CoopConnectionBusy() { return false; }
bool CL_RendererInDeviceWait() { return false; }
void CL_LiveFinishPendingTasks(int32_t maxMs) {
  CallLog_Recordf("CL_LiveFinishPendingTasks %d", maxMs);
  // The time limit is handed on unchanged; no waiting is done here.
  Live_FlushPendingTasks(maxMs);
}
void CL_LiveReportSignInSuccess() {
  CallLog_Record("CL_LiveReportSignInSuccess");
  Live_ReportSignInSuccess();
}
void CL_LiveStartSignIn(int32_t controller) {
  CallLog_Recordf("CL_LiveStartSignIn %d", controller);
  Live_StartSignIn(controller);
}
bool CL_LiveOpenServicesDialog(int32_t controller) {
  CallLog_Recordf("CL_LiveOpenServicesDialog %d", controller);
  // The caller gets the online part's own result, not a fixed answer as with the menu queries.
  return Live_OpenServicesDialog(controller);
}
void CL_LiveCancelConnecting() {
  CallLog_Record("CL_LiveCancelConnecting");
  Live_CancelConnecting();
}
void CL_LiveFetchCoopData(int32_t controller, uint32_t reasons) {
  CallLog_Recordf("CL_LiveFetchCoopData %d %u", controller, reasons);
  Live_FetchCoopData(controller, reasons);
}
void CL_LiveShowFriendsList(int32_t controller) {
  CallLog_Recordf("CL_LiveShowFriendsList %d", controller);
  Live_ShowFriendsList(controller);
}
// The stand-in's party holds this machine's user in slot 0.
int32_t CL_LiveFindPartyMemberByXuid(uint64_t) { return Party_IsMemberPresent(0) ? 0 : -1; }
bool CL_LiveJoinSteamLobby(uint64_t lobbyId) {
  // The cast makes the argument match %llu on platforms where uint64_t is a different integer
  // type.
  CallLog_Recordf("CL_LiveJoinSteamLobby %llu", static_cast<unsigned long long>(lobbyId));
  return Live_JoinSteamLobby(lobbyId);
}
// Only recorded: no search is touched, whereas the stop and start calls below do reach the
// matchmaking functions.
void CL_LiveResetPartySearch() { CallLog_Record("CL_LiveResetPartySearch"); }
void CL_LiveCreatePartySession(int32_t flags) {
  CallLog_Recordf("CL_LiveCreatePartySession %d", flags);
  Party_CreateSession(flags);
}
void CL_LiveStopMatchmakingSearch() {
  CallLog_Record("CL_LiveStopMatchmakingSearch");
  Matchmaking_StopSearch();
}
void CL_LiveStartMatchmakingSearch() {
  CallLog_Record("CL_LiveStartMatchmakingSearch");
  Matchmaking_StartSearch();
}
bool CL_LivePartyExists() { return Live_IsInPartyState(); }
// Stays 0 even while CL_LivePartyExists reports true, so the two must not be read as one
// consistent state.
int32_t CL_LivePartyState() { return 0; }
void CL_MenusResolvePending() { CallLog_Record("CL_MenusResolvePending"); }
bool CL_MenusIsOpenAndVisible(const char*) { return false; }
// Opening a menu leaves only a log entry; CL_MenusIsOpenAndVisible still answers false for it
// afterwards.
void CL_MenusOpen(const char* menu) { CallLog_Recordf("CL_MenusOpen %s", menu ? menu : ""); }
