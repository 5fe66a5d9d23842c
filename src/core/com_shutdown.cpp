// The common services of ending games and the program that any layer may
// ask for (their work is the application's), quit requests, and the program
// or web address handed to the system at quit.
#include "core/error.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "platform/shim/shell/shell.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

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
ComAppHooks g_app;
bool (*g_createProcess)(const char* path, const char* arguments);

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

}  // namespace

// ---------------------------------------------------------------------------
// The application's services
// ---------------------------------------------------------------------------

void Com_SetAppHooks(const ComAppHooks& hooks) { g_app = hooks; }

namespace {
const HookRecordRegistration COM_APP_HOOKS_RECORD{
    "ComAppHooks", [] { return hookRecord(&g_app); },
    HOOK_MEMBERS(ComAppHooks,
                 HOOK_NEEDED(quit),
                 HOOK_NEEDED(endGameToFrontEnd),
                 HOOK_NEEDED(resetGameSystems),
                 HOOK_NEEDED(loadPreGfxZone),
                 HOOK_NEEDED(resetPreGfxZone))};
}  // namespace

void Com_EndGameToFrontEnd(const char* reason) {
  if (g_app.endGameToFrontEnd) g_app.endGameToFrontEnd(reason);
}

void Com_ResetGameSystems() {
  if (g_app.resetGameSystems) g_app.resetGameSystems();
}

void Com_LoadPreGfxZone() {
  if (g_app.loadPreGfxZone) g_app.loadPreGfxZone();
}

void Com_ResetPreGfxZone() {
  if (g_app.resetPreGfxZone) g_app.resetPreGfxZone();
}

void Com_Quit() {
  if (g_app.quit) g_app.quit();
  // Without the application nothing was started that needs shutting down.
  ShimProcess_Exit(0);
}

// ---------------------------------------------------------------------------
// Quit requests
// ---------------------------------------------------------------------------

void Sys_RequestQuit() {
  g_quit.quitRequested.store(true);
  queueQuitOnMainThread();
}

void Sys_PostQuitRequest() { g_quit.quitRequested.store(true); }

void Sys_CheckQuitRequest() {
  if (g_quit.quitRequested.load()) queueQuitOnMainThread();
}

bool Sys_IsQuitRequested() { return g_quit.quitRequested.load(); }
bool Sys_IsQuitQueued() { return g_quit.quitQueued; }
void Sys_SetQuitQueued() { g_quit.quitQueued = true; }
void Sys_ClearQuitQueued() { g_quit.quitQueued = false; }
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
  const char* arguments = g_quit.queuedArguments[0] ? g_quit.queuedArguments : nullptr;
  if (g_createProcess && g_createProcess(g_quit.queuedPath, arguments)) {
    ++g_quit.launchedCount;
    return;
  }
  const int32_t lastError = errno;
  Com_Error(ERR_FATAL, "\x1f%s '%s'\n%s(0x%08x)\n", Sys_LocalizedMessage("WIN_COULDNT_START_PROCESS"),
            g_quit.queuedPath, std::strerror(lastError), static_cast<uint32_t>(lastError));
}

void Sys_SetProcessLauncher(bool (*createProcess)(const char* path, const char* arguments)) {
  g_createProcess = createProcess;
}

namespace {
const HookRecordRegistration SYS_SET_PROCESS_LAUNCHER_RECORD{
    "Sys_SetProcessLauncher", [] { return hookRecord(&g_createProcess); },
    HOOK_POINTER(decltype(g_createProcess), createProcess, HOOK_USE_NEEDED)};
}  // namespace

void Sys_OpenURL(const char* url, bool quit) {
  const char* text = url ? url : "";
  if (!isWebAddress(text)) Com_Error(ERR_DROP, "EXE_ERR_COULDNT_OPEN_URL\x1f%s", text);
  // The shell opens it in the program registered for web addresses, its
  // window restored; the game window then gives way to it.
  if (!ShimShell_Open("open", text, SHIM_SHOW_RESTORE)) Com_Error(ERR_DROP, "EXE_ERR_COULDNT_OPEN_URL\x1f%s", text);
  ShimShell_MaximizeForegroundWindow();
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
