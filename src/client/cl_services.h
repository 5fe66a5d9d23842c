// What the client shell's main, connection and screen parts hand to the
// parts of the engine that are not built yet (script callbacks, the online
// services' frame steps, the co-operative session commands, the legacy
// menus' pending resolve, the game-message windows, the sound system's
// per-client steps, the controller rumble, the launch of the other
// executable). Each is a recording stand-in (cl_services_standin.cpp) that
// its part replaces.
#pragma once

#include <cstdint>

void CL_RunScriptCallback(const char* callback, const char* argument);
void CL_LaunchOtherExecutable(const char* command);
void CL_LiveConfirmInvite();
// The co-operative session commands by name (cl_coop_commands.cpp).
void CL_CoopSessionCommand(const char* command);
// What the co-operative, sign-in and launch commands ask of the online
// services and the legacy menus.
void CL_LiveFinishPendingTasks(int32_t maxMs);
void CL_LiveReportSignInSuccess();
void CL_LiveStartSignIn(int32_t controller);
bool CL_LiveOpenServicesDialog(int32_t controller);
void CL_LiveCancelConnecting();
void CL_LiveFetchCoopData(int32_t controller, uint32_t reasons);
void CL_LiveShowFriendsList(int32_t controller);
// The party slot of the member with that user id, -1 when none.
int32_t CL_LiveFindPartyMemberByXuid(uint64_t xuid);
bool CL_LiveJoinSteamLobby(uint64_t lobbyId);
void CL_LiveResetPartySearch();
void CL_LiveCreatePartySession(int32_t flags);
void CL_LiveStopMatchmakingSearch();
void CL_LiveStartMatchmakingSearch();
bool CL_LivePartyExists();
int32_t CL_LivePartyState();
void CL_MenusResolvePending();
bool CL_MenusIsOpenAndVisible(const char* menu);
void CL_MenusOpen(const char* menu);
void CL_MenusClearPendingResolve();
void CL_LiveRegisterCommands();
void CL_ShutdownSound();
// The local server's internal command queue ("internal/vid_restart"): at
// most 3 wait, none while "g_reloading" is set. The server installs the
// queue; another text, or no queue, is dropped.
void CL_QueueInternalServerCommand(const char* text);
struct ClInternalCommandHooks {
  void (*queueVidRestart)();
  void (*queueSndRestart)();
};
void CL_SetInternalCommandHooks(const ClInternalCommandHooks* hooks);  // null: none
void CL_LiveResetRestartState();
void CL_LiveCheckNetworkConnection(int32_t localClientNum);
void CL_LiveFrameSteps();
void CL_LiveEndOnlinePlay(int32_t controller);
void CL_LiveMarkStatsForUse(int32_t controller);
void CL_UpdateCursor();
void CL_SoundSetMenuActive(bool active);
void CL_TransientZoneStep();
void CL_UpdatePartyColors();
void CL_SoundUpdate(int32_t localClientNum);
void CL_SoundSettlePending();
void CL_SoundResetClient(int32_t localClientNum);
bool CL_AcceptsAnyController();
const char* CL_GetPartyMemberName(int32_t localClientNum);
void CL_ShutdownClientDynEnts(int32_t localClientNum);
void CL_DestroyPlayerBodies(int32_t localClientNum);
void CL_ShutdownClientGame(int32_t localClientNum);
void CL_HudFadeStep();
void CL_HudAndMenusEndFrame();
void CL_StreamFinishTabulation();
void CL_RendererSyncAndDrawFlags();
// Starts a named cinematic full screen (the cinematic playback's flags).
void CL_PlayCinematic(const char* name, int32_t mode, int32_t flags);
void CL_StartQueuedCinematic();
bool CL_CinematicFinished();
void CL_DrawCinematicFrame();
void CL_MenusSetMapName(const char* mapName);
bool CL_IsCoopHost();
void CL_MenusRecordFrameTime(int32_t realTime);
void CL_MenusDrawCinematicSubtitles();
void CL_MenusShowControllerRemovedPopup();
bool CL_MenusBlocking();
bool CL_IsSteamOverlayShown();
bool CL_CoopConnectionBusy();
bool CL_RendererInDeviceWait();
