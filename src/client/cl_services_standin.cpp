// Recording stand-ins of the parts the client shell hands work to; each
// part replaces its own.
#include "client/cl_services.h"

#include "core/calllog.h"

void CL_RunScriptCallback(const char* callback, const char*) { CallLog_Recordf("CL_RunScriptCallback %s", callback ? callback : ""); }
void CL_RendererPickVideoMode() { CallLog_Record("CL_RendererPickVideoMode"); }
void CL_LaunchOtherExecutable(const char* command) { CallLog_Recordf("CL_LaunchOtherExecutable %s", command ? command : ""); }
void CL_ShellExecute(const char* target) { CallLog_Recordf("CL_ShellExecute %s", target ? target : ""); }
void CL_LiveConfirmInvite() { CallLog_Record("CL_LiveConfirmInvite"); }
void CL_CoopSessionCommand(const char* command) { CallLog_Recordf("CL_CoopSessionCommand %s", command ? command : ""); }
void CL_MenusClearPendingResolve() { CallLog_Record("CL_MenusClearPendingResolve"); }
void CL_LiveRegisterCommands() { CallLog_Record("CL_LiveRegisterCommands"); }
void CL_LayoutGameMessageWindows() { CallLog_Record("CL_LayoutGameMessageWindows"); }
void CL_ClearGameMessageLines(int32_t localClientNum) { CallLog_Recordf("CL_ClearGameMessageLines %d", localClientNum); }
void CL_RequestPostGfxZones() { CallLog_Record("CL_RequestPostGfxZones"); }
void CL_ShutdownSound() { CallLog_Record("CL_ShutdownSound"); }
void CL_QueueInternalServerCommand(const char* text) { CallLog_Recordf("CL_QueueInternalServerCommand %s", text ? text : ""); }
void CL_RestartRendererResources() { CallLog_Record("CL_RestartRendererResources"); }
void CL_LiveResetRestartState() { CallLog_Record("CL_LiveResetRestartState"); }
void CL_LiveCheckNetworkConnection(int32_t localClientNum) { CallLog_Recordf("CL_LiveCheckNetworkConnection %d", localClientNum); }
void CL_LiveFrameSteps() { CallLog_Record("CL_LiveFrameSteps"); }
void CL_LiveEndOnlinePlay(int32_t controller) { CallLog_Recordf("CL_LiveEndOnlinePlay %d", controller); }
void CL_LiveMarkStatsForUse(int32_t controller) { CallLog_Recordf("CL_LiveMarkStatsForUse %d", controller); }
void CL_UpdateCursor() { CallLog_Record("CL_UpdateCursor"); }
void CL_SoundSetMenuActive(bool) { CallLog_Record("CL_SoundSetMenuActive"); }
void CL_TransientZoneStep() { CallLog_Record("CL_TransientZoneStep"); }
void CL_UpdatePartyColors() { CallLog_Record("CL_UpdatePartyColors"); }
void CL_SoundUpdate(int32_t localClientNum) { CallLog_Recordf("CL_SoundUpdate %d", localClientNum); }
void CL_SoundSettlePending() { CallLog_Record("CL_SoundSettlePending"); }
void CL_SoundResetClient(int32_t localClientNum) { CallLog_Recordf("CL_SoundResetClient %d", localClientNum); }
bool CL_AcceptsAnyController() {
  CallLog_Record("CL_AcceptsAnyController");
  return false;
}
const char* CL_GetPartyMemberName(int32_t localClientNum) {
  CallLog_Recordf("CL_GetPartyMemberName %d", localClientNum);
  return "";
}
void CL_ShutdownClientDynEnts(int32_t localClientNum) { CallLog_Recordf("CL_ShutdownClientDynEnts %d", localClientNum); }
void CL_DestroyPlayerBodies(int32_t localClientNum) { CallLog_Recordf("CL_DestroyPlayerBodies %d", localClientNum); }
void CL_ShutdownClientGame(int32_t localClientNum) { CallLog_Recordf("CL_ShutdownClientGame %d", localClientNum); }
void CL_SendRumble(int32_t controller) { CallLog_Recordf("CL_SendRumble %d", controller); }
void CL_StopRumble(int32_t controller) { CallLog_Recordf("CL_StopRumble %d", controller); }
void CL_HudFadeStep() { CallLog_Record("CL_HudFadeStep"); }
void CL_HudAndMenusEndFrame() { CallLog_Record("CL_HudAndMenusEndFrame"); }
void CL_StreamFinishTabulation() { CallLog_Record("CL_StreamFinishTabulation"); }
void CL_RendererSyncAndDrawFlags() { CallLog_Record("CL_RendererSyncAndDrawFlags"); }
void CL_MenusSetMapName(const char* mapName) { CallLog_Recordf("CL_MenusSetMapName %s", mapName ? mapName : ""); }
bool CL_IsCoopHost() { return false; }
void CL_MenusRecordFrameTime(int32_t) {}
void CL_MenusDrawCinematicSubtitles() { CallLog_Record("CL_MenusDrawCinematicSubtitles"); }
void CL_MenusShowControllerRemovedPopup() {}
bool CL_MenusBlocking() { return false; }
bool CL_IsSteamOverlayShown() { return false; }
bool CL_CoopConnectionBusy() { return false; }
bool CL_RendererInDeviceWait() { return false; }
