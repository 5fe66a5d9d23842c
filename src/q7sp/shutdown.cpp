// Ending games and the program.
#include "q7sp/shutdown.h"

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "client/cl_cinematic.h"
#include "client/cl_gamepad.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/files/stream_file.h"
#include "core/memory/hunk.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "database/db_public.h"
#include "effects/fx_public.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/g_public.h"
#include "online/live_public.h"
#include "physics/phys_public.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/startup.h"
#include "q7sp/steps.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

constexpr const char* OWN_SERVER_LOST_REASON = "EXE_DISCONNECTEDFROMOWNLISTENSERVER";
constexpr uint32_t DVAR_ALL_FLAGS = 0xFFFFFFFFu;

struct ShutdownState {
  // The error text as it was when the cleanup began: the shutdown reason.
  char errorReason[ERROR_TEXT_SIZE];
  // The reason of the map shutdown running now.
  const char* shutdownReason;
  // The user interface was up when the game shut down (the client's
  // renderer shutdown takes it down with the game).
  bool uiWasStarted;
};
ShutdownState g_shutdown;

bool serverRunning() { return DvarBool(com_dvars.sv_running); }
bool onMainThread() { return Sys_IsMainThread(); }

// Code-side change of a dvar the common code or the menus registered; a
// dvar nobody registered is left alone rather than created.
void setDvarText(const char* name, const char* text) {
  if (dvar* d = Dvar_FindVar(name)) Dvar_SetFromString(d, text);
}

// The menus' game-mode dvar. The menus' interface does not name it yet, so
// this is the one place that knows the name; nothing happens until the
// menus register it.
constexpr const char* GAME_MODE_DVAR_NAME = "ui_gamemode";

void shutdownStreamFiles() { StreamFile_Shutdown(); }

void resetGameSystems();

// ---------------------------------------------------------------------------
// Map shutdown
// ---------------------------------------------------------------------------

constexpr ComStep RESET_GAME_SYSTEMS_STEPS[] = {
    {"CL_ShutdownCgameAndUI", CL_ShutdownCgameAndUI},
    {"SV_ShutdownGameProgs", SV_ShutdownGameProgs},
    {"Com_ShutdownDObjs", Com_ShutdownDObjs},
    {"DObjShutdown", DObjShutdown},
    {"XAnimShutdown", XAnimShutdown},
    {"SND_StopAllVoices", SND_StopAllVoices},
    {"Hunk_Clear", Hunk_Clear},
    {"ScratchStack_Trim", ScratchStack_Trim},
    {"DB_ReleaseXAssets", DB_ReleaseXAssets},
    {"StreamFile_Shutdown", shutdownStreamFiles},
    {"Com_ClearClientNotified", Com_ClearClientNotified},
    {"XAnimInit", XAnimInit},
    {"DObjInit", DObjInit},
    {"Com_InitDObjs", Com_InitDObjs},
    {"Com_SetUiTimeScale", [] { Com_SetUiTimeScale(1.0f); }},
    {"Com_ResetTimeScaleTransitions", Com_ResetTimeScaleTransitions},
};

void resetGameSystems() { Com_RunSteps("Com_ResetGameSystems", RESET_GAME_SYSTEMS_STEPS); }

constexpr ComStep SHUTDOWN_GAME_STEPS[] = {
    {"CL_ClearLocalClient", [] { CL_ClearLocalClient(0); }},
    {"CL_ShutdownRenderer", [] { CL_ShutdownRenderer(0); }},
    {"SV_Shutdown", [] { SV_Shutdown(g_shutdown.shutdownReason); }},
    {"Com_ResetGameSystems", resetGameSystems},
};

// Stops every thread that could touch what a shutdown changes.
constexpr ComStep END_GAME_STEPS[] = {
    {"R_PauseRenderThread", [] { R_PauseRenderThread(); }},
    {"SV_WaitServer", SV_WaitServer, serverRunning},
    {"R_WaitAllWorkerCmds", R_WaitAllWorkerCmds},
    {"Com_ShutdownGame", [] { Com_ShutdownGame(g_shutdown.shutdownReason); }},
    {"CL_InitRenderer", CL_InitRenderer},
    {"Com_LoadUiZone", Com_LoadUiZone},
    {"UI_ClearPauseMenuState", [] { UI_ClearPauseMenuState(""); }},
    {"R_PushRenderThreadUpdate", R_PushRenderThreadUpdate},
    {"CL_MarkUIReady", CL_MarkUIReady},
    {"R_PopRenderThreadUpdate", R_PopRenderThreadUpdate},
};

void endGameToFrontEnd(const char* reason) {
  g_shutdown.shutdownReason = reason;
  Com_RunSteps("Com_EndGameToFrontEnd", END_GAME_STEPS);
}

// ---------------------------------------------------------------------------
// The error cleanup
// ---------------------------------------------------------------------------

bool codeIs(int32_t code) { return Com_GetErrorCode() == code; }
bool endsTheGame() { return codeIs(ERR_DROP); }
bool mustNotifyClient() { return endsTheGame() && CL_IsUIStarted() && !Com_IsClientNotified(); }
bool returnsToAMenu() { return !codeIs(ERR_DISCONNECT) && !endsTheGame() && g_shutdown.uiWasStarted; }

constexpr ComStep ERROR_CLEANUP_STEPS[] = {
    // Stop every other thread that could touch what is reset below.
    {"R_PopAllRenderThreadUpdates", [] { R_PopAllRenderThreadUpdates(); }},
    {"R_FlagErrorRecovery", R_FlagErrorRecovery},
    {"R_PauseRenderThread", [] { R_PauseRenderThread(); }},
    {"SV_WaitServer", SV_WaitServer, serverRunning},
    {"R_WaitAllWorkerCmds", R_WaitAllWorkerCmds},
    // With the other threads stopped no reader can hold a replaced dvar text.
    {"Dvar_ReclaimRetiredStrings", Dvar_ReclaimRetiredStrings},
    {"ScratchStack_Reset", ScratchStack_Reset},
    {"DB_StreamFinishTabulation", [] { DB_StreamFinishTabulation(0); }},
    {"Dvar_SetAllowedFlags", [] { Dvar_SetAllowedFlags(DVAR_ALL_FLAGS); }},
    {"R_ReleaseDevice", [] { R_ReleaseDevice(1); }},
    {"Cmd_ResetState", Cmd_ResetState},
    {"Dvar_ClearRestoreFlag", Dvar_ClearRestoreFlag},
    {"DB_CancelLoadAndWait", DB_CancelLoadAndWait},
    {"Hunk_ClearTempMemory", Hunk_ClearTempMemory},
    {"Hunk_ClearTempMemoryHigh", Hunk_ClearTempMemoryHigh},
    {"cl_paused", [] { setDvarText("cl_paused", "0"); }},
    {"Dvar_ResetLocks", Dvar_ResetLocks},
    {"FX_ClearRestoreFlag", FX_ClearRestoreFlag},
    {"UI_ResetAfterError", UI_ResetAfterError},
    {"Live_ResetAfterError", Live_ResetAfterError},
    {"LiveStorage_ClearBusy", LiveStorage_ClearBusy},
    {"LUI_ResetAfterError", LUI_ResetAfterError},
    {"MemFile_Reset", MemFile_Reset},
    {"errorReason", [] { I_strncpyz(g_shutdown.errorReason, Com_GetErrorText(), sizeof(g_shutdown.errorReason)); }},
    {"Com_ShowHandledError", Com_ShowHandledError},
    {"SND_ClearPendingRestore", SND_ClearPendingRestore},
    {"SND_FadeLevelSounds", [] { SND_FadeLevelSounds(1.0f, 0); }},
    {"Com_ResetParseSessions", Com_ResetParseSessions},
    // Emptying the buffer also drops a quit callback queued before the
    // error (the end of input or a stop signal during the map's load):
    // the quit is still asked for, so it must be queued again, or nothing
    // would ever run it.
    {"Cbuf_Init",
     [] {
       Cbuf_Init();
       Sys_ClearQuitQueued();
     },
     endsTheGame},
    {"Com_CountQuickErrors", Com_CountQuickErrors},
    {"Sys_Error", [] { Sys_Error("%s", Com_GetErrorText()); }, Com_IsHandledErrorFatal},
    // The client's screen-update guard would be cleared here; its screen
    // refresh already skips while an error is handled, which covers the
    // recovery, and the client offers no call for it on this platform yet.
    {"CL_ErrorNotify", Com_NotifyClientOfError, mustNotifyClient},
    {"nextmap", [] { setDvarText("nextmap", ""); }, endsTheGame},
    {"Com_ShutdownGame",
     [] {
       g_shutdown.uiWasStarted = CL_IsUIStarted();
       Com_ShutdownGame(codeIs(ERR_SERVERDISCONNECT) ? OWN_SERVER_LOST_REASON : g_shutdown.errorReason);
     }},
    {"UI_SetActiveMenu", [] { UI_SetActiveMenu(0, UI_GetErrorReturnMenu()); }, returnsToAMenu},
    {"SV_CoopReset", SV_CoopReset, endsTheGame},
    {"ui_gamemode", [] { setDvarText(GAME_MODE_DVAR_NAME, "0"); }, endsTheGame},
    {"so_survival", [] { setDvarText("so_survival", "0"); }, endsTheGame},
    {"solo_play", [] { setDvarText("solo_play", "0"); }, endsTheGame},
    {"SaveGame_ResetPending", SaveGame_ResetPending},
    {"SaveGame_ClearBuffers", SaveGame_ClearBuffers},
    {"Com_EndErrorCleanup", Com_EndErrorCleanup},
};

// ---------------------------------------------------------------------------
// Quitting
// ---------------------------------------------------------------------------

bool notHandlingError() { return !Com_IsHandlingError(); }

// The render steps of the error entry, then the threads brought to a stop.
constexpr ComStep QUIT_STOP_STEPS[] = {
    {"R_WaitFrontEndWorkerCmds", R_WaitFrontEndWorkerCmds, onMainThread},
    {"R_WaitAllWorkerCmds", R_WaitAllWorkerCmds, onMainThread},
    {"R_ClearRenderPauseRequests", R_ClearRenderPauseRequests, onMainThread},
    {"R_PopAllRenderThreadUpdates", [] { R_PopAllRenderThreadUpdates(); }, onMainThread},
    {"R_FlagErrorRecovery", R_FlagErrorRecovery, onMainThread},
    {"R_ResumeRenderThread", R_ResumeRenderThread, onMainThread},
    {"R_PauseRenderThread", [] { R_PauseRenderThread(); }},
    {"SV_WaitServer", SV_WaitServer, serverRunning},
    {"R_WaitAllWorkerCmds", R_WaitAllWorkerCmds},
    {"Scr_ClearInitFlag", Scr_ClearInitFlag},
    {"Scr_FreeBuiltinState", Scr_FreeBuiltinState},
};

// Every subsystem shut down. A quit during error recovery leaves the
// half-reset systems alone: the process ends anyway, and tearing them down
// could raise again.
constexpr ComStep QUIT_SHUTDOWN_STEPS[] = {
    {"Hunk_ClearTempMemory", Hunk_ClearTempMemory},
    {"Hunk_ClearTempMemoryHigh", Hunk_ClearTempMemoryHigh},
    {"Sys_DestroySplash", Sys_DestroySplash},
    {"Telemetry_Shutdown", Telemetry_Shutdown},
    {"CL_Shutdown", [] { CL_Shutdown(0); }},
    {"Live_ShutdownLocalUser", [] { Live_ShutdownLocalUser(CL_ControllerIndexForLocalClient(0)); }},
    // Again: the client guards against re-entry.
    {"CL_Shutdown", [] { CL_Shutdown(0); }},
    {"CL_ShutdownOnceForAllClients", CL_ShutdownOnceForAllClients},
    {"SV_Shutdown", [] { SV_Shutdown("EXE_SHUTDOWN"); }},
    {"ScrString_ReleaseUser", [] { ScrString_ReleaseUser(1); }},
    {"Live_ResetTaskState", Live_ResetTaskState},
    {"Live_InitTaskState", Live_InitTaskState},
    {"Live_Shutdown", Live_Shutdown},
    {"Live_ReleaseServiceObject",
     [] {
       for (int32_t object = 0; object < LIVE_OBJECT_COUNT; ++object) Live_ReleaseServiceObject(object);
     }},
    {"Stats_ReleaseConversionStrings", Stats_ReleaseConversionStrings},
    {"CL_ShutdownRendererForQuit", CL_ShutdownRendererForQuit},
    // The cinematic player stops before the zones its tables live in go.
    {"R_Cinematic_Shutdown", R_Cinematic_Shutdown},
    {"Com_ShutdownDObjs", Com_ShutdownDObjs},
    {"DObjShutdown", DObjShutdown},
    {"XAnimShutdown", XAnimShutdown},
    {"SND_StopAllOnQuit", SND_StopAllOnQuit},
    {"Phys_FreeMemory", Phys_FreeMemory},
    {"Hunk_Clear", Hunk_Clear},
    {"ScratchStack_Shutdown", ScratchStack_Shutdown},
    {"DB_Shutdown", DB_Shutdown},
    {"StreamFile_Shutdown", shutdownStreamFiles},
    {"Scr_Shutdown", Scr_Shutdown},
    {"Scr_FreeHunkUsers", Scr_FreeHunkUsers},
    {"FS_Shutdown", FS_Shutdown},
    // Last the window, the device and the render thread: the zones are gone
    // already, so the device's own zone unload has nothing left to free.
    {"R_Shutdown", [] { R_Shutdown(true); }},
};

void quitInOrder() {
  Com_RunSteps("Com_Quit", QUIT_STOP_STEPS);
  if (notHandlingError()) Com_RunSteps("Com_Quit", QUIT_SHUTDOWN_STEPS);
  Sys_Quit();
}

constexpr ComStep SYS_QUIT_STEPS[] = {
    {"CIN_SetShutdown", CIN_SetShutdown},
    // The 1 ms timer period start-up asked for has no counterpart here.
    {"Sys_RestoreAccessibilityKeys", [] { Sys_RestoreAccessibilityKeys(true); }},
    {"Sys_LaunchQueuedProcess", Sys_LaunchQueuedProcess},
    {"Steam_Shutdown", Steam_Shutdown},
    {"CL_ShutdownRenderer", [] { CL_ShutdownRenderer(0); }},
    {"IN_ShutdownMouse", IN_ShutdownMouse},
    {"Gamepad_Shutdown", Gamepad_Shutdown},
    {"Key_ClearStates", Key_ClearStates},
    {"Sys_DestroyConsole", Sys_DestroyConsole},
    {"Sys_DeleteMarkerFile", Sys_DeleteMarkerFile},
    {"Sys_ClearLocalizedMessages", Sys_ClearLocalizedMessages},
    {"Dvar_Shutdown", Dvar_Shutdown},
    {"Cmd_ClearAll", Cmd_ClearAll},
    {"Sys_ClearEvents", Sys_ClearEvents},
    {"ScrString_ReleaseUser", [] { ScrString_ReleaseUser(1); }},
    {"ScrString_ClearUserState", ScrString_ClearUserState},
    {"Con_ClearChannels", Con_ClearChannels},
};

}  // namespace

void Com_ErrorCleanup() {
  if (!Com_BeginErrorCleanup()) return;
  Com_RunSteps("Com_ErrorCleanup", ERROR_CLEANUP_STEPS);
}

void Com_ShutdownGame(const char* reason) {
  // The reason may be the text of the error being cleaned up; the steps read
  // it before anything can change it.
  const char* previous = g_shutdown.shutdownReason;
  g_shutdown.shutdownReason = reason;
  Com_RunSteps("Com_ShutdownGame", SHUTDOWN_GAME_STEPS);
  g_shutdown.shutdownReason = previous;
}

void Sys_Quit() {
  // The last steps free what the server thread's waits read.
  SV_StopServerThreadForQuit();
  Com_RunSteps("Sys_Quit", SYS_QUIT_STEPS);
  ShimProcess_Exit(0);
}

void Com_AddShutdownHandlers(ComAppHooks* hooks) {
  hooks->quit = quitInOrder;
  hooks->endGameToFrontEnd = endGameToFrontEnd;
  hooks->resetGameSystems = resetGameSystems;
}
