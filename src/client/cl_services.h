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
void CL_RendererPickVideoMode();
void CL_LaunchOtherExecutable(const char* command);
void CL_ShellExecute(const char* target);
void CL_LiveConfirmInvite();
void CL_CoopSessionCommand(const char* command);
void CL_MenusClearPendingResolve();
void CL_LiveRegisterCommands();
void CL_LayoutGameMessageWindows();
void CL_ClearGameMessageLines(int32_t localClientNum);
// Requests "code_post_gfx", "ui" and "common" in one load request.
void CL_RequestPostGfxZones();
void CL_ShutdownSound();
// The local server's internal command queue ("internal/vid_restart"): at
// most 3 wait, none while "g_reloading" is set.
void CL_QueueInternalServerCommand(const char* text);
void CL_RestartRendererResources();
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
void CL_SendRumble(int32_t controller);
void CL_StopRumble(int32_t controller);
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
