// Ending games and the program: map shutdown and the return to the front end,
// the thread barrier, the orderly quit and the immediate exit, quit requests,
// and the program or web address handed to the system at quit.
#include "core/error.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "anim/anim_public.h"
#include "client/cl_public.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/common.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_string.h"
#include "database/db_public.h"
#include "game/builtins/scr_builtins_public.h"
#include "online/live_public.h"
#include "physics/phys_public.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

struct QuitGlobals {
  // Set by the window layer from any thread; queued on the main thread.
  std::atomic<bool> quitRequested;
  bool quitQueued;

  bool processQueued;
  char queuedPath[QUEUED_PROCESS_TEXT_SIZE];
  char queuedArguments[QUEUED_PROCESS_TEXT_SIZE];
  int32_t launchedCount;

  char lastOpenedURL[QUEUED_PROCESS_TEXT_SIZE];
  int32_t openedURLCount;
};

QuitGlobals g_quit;

bool serverRunning() { return Dvar_GetBoolByName("sv_running"); }

// STREAM FILE STAND-IN: the stream-file module is not in the tree yet.
void shutdownStreamFiles() {}

void quitCallback(int32_t /*localClientNum*/) { Com_Quit(); }

void queueQuitOnMainThread() {
  if (Sys_IsMainThread() && !g_quit.quitQueued) {
    g_quit.quitQueued = true;
    Cbuf_AddCallback(0, quitCallback);
  }
}

// The shell's "open" verb would also start programs and open files, so only
// web addresses are handed to it.
bool isWebAddress(const char* text) {
  return I_strnicmp(text, "http://", 7) == 0 || I_strnicmp(text, "https://", 8) == 0;
}

// The render steps of the error entry, before the quit waits for the threads.
void finishRenderFrame() {
  R_FinishWorkerFrame();
  R_WaitAllWorkerCmds();
  R_ClearRenderPauseRequests();
  R_PopAllRenderThreadUpdates();
  R_FlagErrorRecovery();
  R_ResumeRenderThread();
}

}  // namespace

// ---------------------------------------------------------------------------
// Ending a game
// ---------------------------------------------------------------------------

void Com_ShutdownGame(const char* reason) {
  CL_Disconnect(0);
  CL_ShutdownRenderer(0);
  SV_Shutdown(reason);
  Com_ResetGameSystems();
}

void Com_ResetGameSystems() {
  CL_ShutdownGameAndUI();
  SV_ShutdownGameProgs();
  DObj_ShutdownPools();
  DObj_Shutdown();
  XAnim_Shutdown();
  SND_StopAllVoices();
  Hunk_Clear();
  ScratchStack_Trim();
  DB_ReleaseXAssets();
  shutdownStreamFiles();
  Com_ClearClientNotified();
  XAnim_Init();
  DObj_Init();
  DObj_InitPools();
  Com_SetUiTimeScale(1.0f);
  Com_ResetTimeScaleTransitions();
}

void Com_EndGameToFrontEnd(const char* reason) {
  R_PauseRenderThread();
  if (serverRunning()) SV_WaitServer();
  R_WaitAllWorkerCmds();
  Com_ShutdownGame(reason);
  CL_InitRenderer();
  Com_LoadUiZone();
  UI_ClearPauseMenuState("");
  R_PushRenderThreadUpdate();
  CL_MarkUIReady();
  R_PopRenderThreadUpdate();
}

void Com_SyncThreads() {
  R_PauseRenderThread();
  if (serverRunning()) SV_WaitServer();
  R_WaitAllWorkerCmds();
  // No other thread runs now, so no reader can still hold a replaced dvar
  // text.
  Dvar_ReclaimRetiredStrings();
}

// ---------------------------------------------------------------------------
// Quitting
// ---------------------------------------------------------------------------

void Com_Quit() {
  if (Sys_IsMainThread()) finishRenderFrame();

  R_PauseRenderThread();
  if (serverRunning()) SV_WaitServer();
  R_WaitAllWorkerCmds();
  Scr_ClearInitFlag();
  Scr_FreeBuiltinState();

  // A quit during error recovery leaves the half-reset systems alone: the
  // process ends anyway, and tearing them down could raise again.
  if (!Com_IsHandlingError()) {
    Hunk_ClearTempMemory();
    Hunk_ClearTempMemoryHigh();
    Sys_DestroySplash();
    Telemetry_Shutdown();
    CL_Shutdown(0);
    Live_ShutdownLocalUser(CL_ControllerIndexForLocalClient(0));
    CL_Shutdown(0);
    CL_ShutdownAll();
    SV_Shutdown("EXE_SHUTDOWN");
    ScrString_ReleaseUser(1);
    Live_ResetTaskState();
    Live_InitTaskState();
    Live_Shutdown();
    for (int32_t object = 0; object < LIVE_OBJECT_COUNT; ++object) Live_ReleaseServiceObject(object);
    Stats_ReleaseConversionStrings();
    CL_ShutdownRef();
    DObj_ShutdownPools();
    DObj_Shutdown();
    XAnim_Shutdown();
    SND_StopAllVoices();
    Phys_FreeMemory();
    Hunk_Clear();
    ScratchStack_Shutdown();
    DB_Shutdown();
    shutdownStreamFiles();
    Scr_Shutdown();
    Scr_FreeHunkUsers();
    FS_Shutdown();
  }
  Sys_Quit();
}

void Sys_Quit() {
  CIN_SetShutdown();
  // The 1 ms timer period start-up asked for has no counterpart here.
  Sys_RestoreAccessibilityKeys(true);
  Sys_LaunchQueuedProcess();
  Steam_Shutdown();
  CL_ShutdownRenderer(0);
  IN_ShutdownMouse();
  Key_ClearStates();
  Sys_DestroyConsole();
  Sys_DeleteMarkerFile();
  Sys_ClearLocalizedMessages();
  Dvar_Shutdown();
  Cmd_ClearAll();
  Sys_ClearEvents();
  ScrString_ReleaseUser(1);
  ScrString_ClearUserState();
  Con_ClearChannels();
  ShimProcess_Exit(0);
}

void Sys_RequestQuit() {
  g_quit.quitRequested.store(true);
  queueQuitOnMainThread();
}

void Sys_CheckQuitRequest() {
  if (g_quit.quitRequested.load()) queueQuitOnMainThread();
}

bool Sys_IsQuitRequested() { return g_quit.quitRequested.load(); }
bool Sys_IsQuitQueued() { return g_quit.quitQueued; }
void Sys_SetQuitQueued() { g_quit.quitQueued = true; }
void Sys_ClearQuitRequest() { g_quit.quitRequested.store(false); }

// ---------------------------------------------------------------------------
// Programs and web addresses
// ---------------------------------------------------------------------------

void Sys_QueueProcessLaunch(const char* path, const char* arguments) {
  I_strncpyz(g_quit.queuedPath, path ? path : "", sizeof(g_quit.queuedPath));
  I_strncpyz(g_quit.queuedArguments, arguments ? arguments : "", sizeof(g_quit.queuedArguments));
  g_quit.processQueued = true;
  Sys_RequestQuit();
}

void Sys_LaunchQueuedProcess() {
  if (!g_quit.processQueued) return;
  g_quit.processQueued = false;
  errno = 0;
  if (Sys_CreateProcess(g_quit.queuedPath, g_quit.queuedArguments[0] ? g_quit.queuedArguments : nullptr)) {
    ++g_quit.launchedCount;
    return;
  }
  const int32_t lastError = errno;
  Com_Error(ERR_FATAL, "\x1f%s '%s'\n%s(0x%08x)\n", Sys_LocalizedMessage("WIN_COULDNT_START_PROCESS"),
            g_quit.queuedPath, std::strerror(lastError), static_cast<uint32_t>(lastError));
}

void Sys_OpenURL(const char* url, bool quit) {
  const char* text = url ? url : "";
  if (!isWebAddress(text)) Com_Error(ERR_DROP, "EXE_ERR_COULDNT_OPEN_URL\x1f%s", text);
  // This platform has no shell to hand the address to: it is recorded.
  I_strncpyz(g_quit.lastOpenedURL, text, sizeof(g_quit.lastOpenedURL));
  ++g_quit.openedURLCount;
  if (quit) Sys_RequestQuit();
}

// ---------------------------------------------------------------------------
// Inspection and reset
// ---------------------------------------------------------------------------

bool Sys_HasQueuedProcess() { return g_quit.processQueued; }
const char* Sys_GetQueuedProcessPath() { return g_quit.queuedPath; }
const char* Sys_GetQueuedProcessArguments() { return g_quit.queuedArguments; }
int32_t Sys_GetLaunchedProcessCount() { return g_quit.launchedCount; }
const char* Sys_GetLastOpenedURL() { return g_quit.lastOpenedURL; }
int32_t Sys_GetOpenedURLCount() { return g_quit.openedURLCount; }

void Sys_ResetQuitState() {
  g_quit.quitRequested.store(false);
  g_quit.quitQueued = false;
  g_quit.processQueued = false;
  g_quit.queuedPath[0] = '\0';
  g_quit.queuedArguments[0] = '\0';
  g_quit.launchedCount = 0;
  g_quit.lastOpenedURL[0] = '\0';
  g_quit.openedURLCount = 0;
}
