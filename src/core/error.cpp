// Error reporting and recovery: Com_Error and its codes, the error entry and
// exit around the render device, the cleanup the common frame runs after an
// unwind, the error pop-up and its notice list, and the fatal exit.
#include "core/error.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"

namespace {

// Messages whose pop-up is a notice ("MENU_NOTICE") rather than an error.
// The list ends at the empty entry.
constexpr const char* kNoticeList[] = {
    "EXE_SERVER_DISCONNECTED",
    "EXE_DISCONNECTED",
    "EXE_SERVERISFULL",
    "XBOXLIVE_SIGNEDOUTOFLIVE",
    "XBOXLIVE_CANTJOINSESSION",
    "XBOXLIVE_MPNOTALLOWED",
    "XBOXLIVE_MUSTLOGIN",
    "XBOXLIVE_LOGGEDOFF",
    "XBOXLIVE_SIGNEDOUT",
    "XBOXLIVE_VOICECHATRESTRICTED",
    "MENU_RESETCUSTOMCLASSES",
    "MENU_CORRUPT_STATS_WARNING_OFFLINE",
    "MENU_CORRUPT_STATS_WARNING_ONLINE",
    "MENU_STATS_WRONG_VERSION_WARNING",
    "COOP_CLIENT_END_GAME",
    "COOP_HOST_END_GAME",
    "COOP_FULL",
    "XBOXLIVE_SIGNINCHANGED",
    "MENU_REPORT_OFFENSIVE_SUBMIT",
    "MENU_REPORT_EXPLOITING_SUBMIT",
    "MENU_REPORT_CHEATING_SUBMIT",
    "MENU_REPORT_BOOSTING_SUBMIT",
    "",
};

constexpr const char* kTitleNotice = "MENU_NOTICE";
constexpr const char* kTitleError = "MENU_ERROR";

struct ErrorGlobals {
  // Read without the lock by other threads (Com_CheckError, the server's
  // frame entry), written under critical section 2.
  std::atomic<int32_t> errorDepth;
  int32_t errorCode;
  char errorText[ERROR_TEXT_SIZE];
  bool errorCleanupActive;
  bool clientNotified;
  // Set by the main thread, taken by the client with an exchange.
  std::atomic<int32_t> errorNoticePending;
  int32_t lastErrorTime;
  int32_t quickErrorCount;
  uint32_t savedRenderNesting;
  char titleReference[64];
  char fatalMessage[ERROR_TEXT_SIZE];
  // Main thread only, under critical section 145 when written.
  uint32_t messageSerial;
};

ErrorGlobals g_err;

// What the error path calls of the subsystems above; null entries are
// skipped (that subsystem has not started).
struct ErrorHooks {
  ComErrorRenderHooks render;
  ComErrorUiHooks ui;
  ComErrorClientHooks client;
  ComErrorOnlineHooks online;
  ComErrorServerHooks server;
};
ErrorHooks g_hooks;

template <typename Fn, typename... Args>
void callHook(Fn fn, Args... args) {
  if (fn) fn(args...);
}

// Recovery points the calling thread has open (ComErrorRecoveryPoint).
thread_local int32_t t_recoveryPoints;
// Times the calling thread holds the error lock (critical section 2).
thread_local int32_t t_errorSectionHolds;

void enterErrorSection() {
  Sys_EnterCriticalSection(CRITSECT_ERROR);
  ++t_errorSectionHolds;
}

void leaveErrorSection() {
  --t_errorSectionHolds;
  Sys_LeaveCriticalSection(CRITSECT_ERROR);
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

const char* skipReferenceMark(const char* text) { return text[0] == '@' ? text + 1 : text; }

bool serverRunning() { return Dvar_GetBoolByName("sv_running"); }

dvar* registerErrorMessageDvar() { return Dvar_RegisterString("com_errorMessage", "", DVAR_READ_ONLY); }
dvar* registerErrorTitleDvar() { return Dvar_RegisterString("com_errorTitle", "", DVAR_READ_ONLY); }
dvar* registerRemoveKeyCatcherDvar() {
  return Dvar_RegisterBool("com_errorRemoveKeyCatcher", true, DVAR_READ_ONLY);
}

// Copies text into the error text, cut to its size; text may lie inside
// the error text itself.
void storeErrorText(const char* text) {
  const size_t length = std::min<size_t>(std::strlen(text), ERROR_TEXT_SIZE - 1);
  std::memmove(g_err.errorText, text, length);
  g_err.errorText[length] = '\0';
}

// Error texts are localized in mode 1: null when a piece has no
// translation, so that the raw text is shown instead.
const char* localizeErrorText(const char* message) {
  return Loc_LocalizeTextMessage(message, "error message", 1);
}

// The message translated (mode 1: null when any piece has no translation),
// else the raw message.
const char* localizedOrRaw(const char* message) {
  const char* localized = localizeErrorText(message);
  return (localized && localized[0]) ? localized : message;
}

bool clientUIStarted() { return g_hooks.client.isUIStarted && g_hooks.client.isUIStarted(); }

void markClientNotified() {
  callHook(g_hooks.client.errorNotify);
  g_err.clientNotified = true;
}

// Unwinds the calling thread to its recovery point. A thread with nowhere
// to land cannot recover; end the process with the message rather than let
// the exception terminate it silently.
[[noreturn]] void unwindToRecoveryPoint(int32_t code) {
  if (!Com_HasRecoveryPoint()) Sys_Error("%s", g_err.errorText);
  throw ComErrorUnwind{code};
}

}  // namespace

// ---------------------------------------------------------------------------
// Recovery points
// ---------------------------------------------------------------------------

ComErrorRecoveryPoint::ComErrorRecoveryPoint() { ++t_recoveryPoints; }
ComErrorRecoveryPoint::~ComErrorRecoveryPoint() { --t_recoveryPoints; }

bool Com_HasRecoveryPoint() { return t_recoveryPoints > 0 || Sys_IsMainThread(); }

// ---------------------------------------------------------------------------
// Error entry and exit
// ---------------------------------------------------------------------------

void Com_ErrorBegin() {
  const ComErrorRenderHooks& r = g_hooks.render;
  const bool mainThread = Sys_IsMainThread();
  if (mainThread) {
    // Finish the renderer's frame so the main thread may draw the pop-up.
    callHook(g_hooks.ui.errorUnlock);
    callHook(r.waitFrontEndWorkerCmds);
    callHook(g_hooks.ui.errorRelock);
    callHook(r.waitAllWorkerCmds);
    callHook(r.clearRenderPauseRequests);
    if (r.popAllRenderThreadUpdates)
      g_err.savedRenderNesting = static_cast<uint32_t>(r.popAllRenderThreadUpdates());
    callHook(r.flagErrorRecovery);
    // A frame the main thread was building is abandoned, and the GPU drained.
    callHook(r.abortFrameForError, false);
  }
  // The device must not be held while waiting for the error lock, or the
  // render thread (itself maybe reporting an error) could never get it.
  const int32_t yielded = r.yieldDeviceOwnership ? r.yieldDeviceOwnership() : 0;
  enterErrorSection();
  if (yielded) callHook(r.acquireDeviceLock);
  if (mainThread) callHook(r.resumeRenderThread);
}

void Com_ErrorEnd() {
  leaveErrorSection();
  if (Sys_IsMainThread()) {
    callHook(g_hooks.render.releaseDevice, 0);
    callHook(g_hooks.render.pushRenderThreadUpdates, static_cast<int32_t>(g_err.savedRenderNesting));
  }
}

void Com_ErrorRecoverInFrame() {
  Com_ErrorBegin();
  Com_ErrorEnd();
}

// ---------------------------------------------------------------------------
// Com_Error
// ---------------------------------------------------------------------------

namespace {

// Steps 1 to 4 of every error: the entry, the fatal cases, the message.
// Returns false when a pop-up-only error finds a pop-up already showing (the
// entry is undone and the caller returns).
bool beginError(int32_t code, const char* fmt, va_list ap) {
  Com_ErrorBegin();

  if (g_err.errorDepth.load() > 0) {
    // An error while one is handled: recovery itself failed. Show what was
    // pending and stop; the nested message only goes to the console.
    char nested[ERROR_TEXT_SIZE];
    std::vsnprintf(nested, sizeof(nested), fmt, ap);
    Com_PrintError(CON_CHANNEL_ERROR, "Error during error recovery: %s\n", nested);
    Sys_EnterCriticalSection(CRITSECT_ERROR_POPUP);
    Com_SetErrorMessage(g_err.errorText);
    Sys_LeaveCriticalSection(CRITSECT_ERROR_POPUP);
    Sys_Error("%s", registerErrorMessageDvar()->current.string);
  }

  // A pop-up is already showing; a pop-up-only error adds nothing.
  if (code == ERR_POPUP && g_err.errorText[0]) {
    Com_ErrorEnd();
    return false;
  }

  std::vsnprintf(g_err.errorText, sizeof(g_err.errorText), fmt, ap);

  // The database thread holds zone state nobody else can repair.
  if (Sys_IsDatabaseThread()) Sys_Error("%s", localizedOrRaw(g_err.errorText));
  return true;
}

// Steps 7 to 11: the error is now being handled; unwind the caller.
[[noreturn]] void raiseHandledError(int32_t code) {
  if (g_hooks.online.isInPartyState && g_hooks.online.isInPartyState())
    callHook(g_hooks.online.clearConnectionError);

  g_err.errorDepth.fetch_add(1);
  g_err.errorCode = code;

  Com_ErrorEnd();
  callHook(g_hooks.server.clearThreadFrameFlag);
  unwindToRecoveryPoint(code);
}

// The codes that always unwind (or end the process).
[[noreturn]] void raiseUnwinding(int32_t code) {
  if (code == ERR_CLIENT_DROP) {
    markClientNotified();
    code = ERR_DROP;
  } else {
    g_err.clientNotified = false;
  }
  raiseHandledError(code);
}

}  // namespace

void Com_Error(ErrorCode code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Only a pop-up-only error can make beginError answer false.
  beginError(code, fmt, ap);
  va_end(ap);
  raiseUnwinding(code);
}

void Com_Error(int32_t code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const bool raised = beginError(code, fmt, ap);
  va_end(ap);
  if (!raised) return;

  switch (code) {
    case ERR_NOTICE:
    case ERR_NOTICE_ALT:
      if (!g_err.clientNotified) markClientNotified();
      if (clientUIStarted()) {
        Com_SetErrorMessage(g_err.errorText);
        g_err.errorNoticePending.store(1);
        Com_ErrorEnd();
        return;
      }
      raiseHandledError(ERR_DROP);
    case ERR_POPUP:
      g_err.clientNotified = true;
      if (clientUIStarted() && Sys_IsMainThread()) {
        Com_SetErrorMessage(g_err.errorText);
        callHook(g_hooks.ui.setActiveMenu, 0, ERROR_POPUP_MENU);
        Com_ErrorEnd();
        return;
      }
      raiseHandledError(ERR_POPUP);
    default:
      raiseUnwinding(code);
  }
}

void Com_CheckError() {
  if (g_err.errorDepth.load() <= 0) return;
  Com_ErrorBegin();
  Com_ErrorEnd();
  unwindToRecoveryPoint(g_err.errorCode);
}

bool Com_IsHandlingError() { return g_err.errorDepth.load() > 0; }

void Com_ErrorAbort() { Sys_Error("%s", g_err.errorText); }

const char* Com_GetErrorText() { return g_err.errorText; }

const char* Sys_GetFatalMessage() { return g_err.fatalMessage; }

// ---------------------------------------------------------------------------
// Recovery steps
// ---------------------------------------------------------------------------

bool Com_BeginErrorCleanup() {
  // Nothing was raised (a stray unwind): there is nothing to recover.
  if (g_err.errorDepth.load() <= 0) return false;
  g_err.errorCleanupActive = true;
  return true;
}

int32_t Com_GetErrorCode() { return g_err.errorCode; }

void Com_ShowHandledError() {
  if (g_err.errorCode != ERR_DISCONNECT) {
    Com_SetErrorMessage(g_err.errorText);
  } else if (g_err.errorText[0]) {
    const char* localized = localizeErrorText(skipReferenceMark(g_err.errorText));
    if (localized && localized[0]) storeErrorText(localized);
  }
}

void Com_CountQuickErrors() {
  // A recovery that fails again and again within moments is a loop; stop.
  const int32_t now = static_cast<int32_t>(Sys_Milliseconds());
  if (now - g_err.lastErrorTime < QUICK_ERROR_INTERVAL_MS) {
    if (++g_err.quickErrorCount > QUICK_ERROR_LIMIT) g_err.errorCode = ERR_FATAL;
  } else {
    g_err.quickErrorCount = 0;
  }
  g_err.lastErrorTime = now;
}

bool Com_IsHandledErrorFatal() {
  return g_err.errorCode != ERR_DROP && g_err.errorCode != ERR_SERVERDISCONNECT &&
         g_err.errorCode != ERR_DISCONNECT;
}

void Com_NotifyClientOfError() {
  if (!g_err.clientNotified) markClientNotified();
}

void Com_EndErrorCleanup() {
  // A quiet disconnect shows nothing, so no pop-up will ever close to
  // release its text; a kept text would silence every later pop-up-only
  // error.
  if (g_err.errorCode == ERR_DISCONNECT) g_err.errorText[0] = '\0';
  g_err.clientNotified = false;
  g_err.errorDepth.fetch_sub(1);
  g_err.errorCleanupActive = false;
}

// ---------------------------------------------------------------------------
// Pop-ups
// ---------------------------------------------------------------------------

void Com_RegisterErrorDvars() {
  registerErrorMessageDvar();
  registerErrorTitleDvar();
  registerRemoveKeyCatcherDvar();
}

bool Com_ErrorIsNotice(const char* text) {
  const char* message = skipReferenceMark(text);
  for (const char* entry : kNoticeList) {
    if (!entry[0]) break;
    if (I_stricmp(entry, message) == 0) return true;
  }
  return false;
}

void Com_SetErrorMessage(const char* text) {
  Sys_EnterCriticalSection(CRITSECT_ERROR_POPUP);
  const char* message = skipReferenceMark(text);
  const char* title =
      (g_err.errorCode == ERR_SERVERDISCONNECT || Com_ErrorIsNotice(message)) ? kTitleNotice : kTitleError;
  // Localizing may hand back the caller's text; copy before the error text
  // is overwritten from it.
  char shown[ERROR_TEXT_SIZE];
  I_strncpyz(shown, localizedOrRaw(message), sizeof(shown));
  Com_SetLocalizedErrorMessage(shown, title);
  Sys_LeaveCriticalSection(CRITSECT_ERROR_POPUP);
}

void Com_SetLocalizedErrorMessage(const char* text, const char* titleReference) {
  Sys_EnterCriticalSection(CRITSECT_ERROR_POPUP);
  dvar* message = registerErrorMessageDvar();
  dvar* title = registerErrorTitleDvar();
  registerRemoveKeyCatcherDvar();
  I_strncpyz(g_err.titleReference, titleReference ? titleReference : "", sizeof(g_err.titleReference));
  const char* localizedTitle = Loc_GetLocalizedString(titleReference);
  Dvar_SetString(title, localizedTitle ? localizedTitle : "");
  Dvar_SetString(message, text);
  storeErrorText(text);
  ++g_err.messageSerial;
  Sys_LeaveCriticalSection(CRITSECT_ERROR_POPUP);
}

uint32_t Com_GetErrorMessageSerial() {
  Sys_EnterCriticalSection(CRITSECT_ERROR_POPUP);
  const uint32_t serial = g_err.messageSerial;
  Sys_LeaveCriticalSection(CRITSECT_ERROR_POPUP);
  return serial;
}

void Com_ClearErrorMessage() {
  Sys_EnterCriticalSection(CRITSECT_ERROR_POPUP);
  g_err.errorText[0] = '\0';
  if (dvar* message = Dvar_FindVar("com_errorMessage")) Dvar_SetString(message, "");
  if (dvar* title = Dvar_FindVar("com_errorTitle")) Dvar_SetString(title, "");
  Sys_LeaveCriticalSection(CRITSECT_ERROR_POPUP);
}

bool Com_TakeErrorNotice() { return g_err.errorNoticePending.exchange(0) != 0; }

bool Com_IsClientNotified() { return g_err.clientNotified; }
void Com_ClearClientNotified() { g_err.clientNotified = false; }

// ---------------------------------------------------------------------------
// Inspection and reset
// ---------------------------------------------------------------------------

ComErrorState Com_GetErrorState() {
  ComErrorState s{};
  s.errorDepth = g_err.errorDepth.load();
  s.errorCode = g_err.errorCode;
  s.errorCleanupActive = g_err.errorCleanupActive;
  s.clientNotified = g_err.clientNotified;
  s.errorNoticePending = g_err.errorNoticePending.load() != 0;
  s.lastErrorTime = g_err.lastErrorTime;
  s.quickErrorCount = g_err.quickErrorCount;
  s.savedRenderNesting = g_err.savedRenderNesting;
  s.titleReference = g_err.titleReference;
  return s;
}

void Com_ResetErrorState() {
  g_err.errorDepth.store(0);
  g_err.errorCode = 0;
  g_err.errorText[0] = '\0';
  g_err.errorCleanupActive = false;
  g_err.clientNotified = false;
  g_err.errorNoticePending.store(0);
  g_err.lastErrorTime = 0;
  g_err.quickErrorCount = 0;
  g_err.savedRenderNesting = 0;
  g_err.titleReference[0] = '\0';
  g_err.fatalMessage[0] = '\0';
  Sys_ResetQuitState();
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void Com_SetErrorRenderHooks(const ComErrorRenderHooks& hooks) { g_hooks.render = hooks; }
void Com_SetErrorUiHooks(const ComErrorUiHooks& hooks) { g_hooks.ui = hooks; }
void Com_SetErrorClientHooks(const ComErrorClientHooks& hooks) { g_hooks.client = hooks; }
void Com_SetErrorOnlineHooks(const ComErrorOnlineHooks& hooks) { g_hooks.online = hooks; }
void Com_SetErrorServerHooks(const ComErrorServerHooks& hooks) { g_hooks.server = hooks; }

namespace {
const HookRecordRegistration COM_ERROR_RENDER_HOOKS_RECORD{
    "ComErrorRenderHooks", [] { return hookRecord(&g_hooks.render); },
    HOOK_MEMBERS(ComErrorRenderHooks,
                 HOOK_NEEDED(waitFrontEndWorkerCmds),
                 HOOK_NEEDED(waitAllWorkerCmds),
                 HOOK_NEEDED(clearRenderPauseRequests),
                 HOOK_NEEDED(popAllRenderThreadUpdates),
                 HOOK_NEEDED(pushRenderThreadUpdates),
                 HOOK_NEEDED(flagErrorRecovery),
                 HOOK_NEEDED(yieldDeviceOwnership),
                 HOOK_NEEDED(acquireDeviceLock),
                 HOOK_NEEDED(resumeRenderThread),
                 HOOK_NEEDED(pauseRenderThread),
                 HOOK_NEEDED(releaseDevice),
                 HOOK_OPTIONAL(abortFrameForError))};
const HookRecordRegistration COM_ERROR_UI_HOOKS_RECORD{
    "ComErrorUiHooks", [] { return hookRecord(&g_hooks.ui); },
    HOOK_MEMBERS(ComErrorUiHooks,
                 HOOK_NEEDED(errorUnlock),
                 HOOK_NEEDED(errorRelock),
                 HOOK_NEEDED(setActiveMenu))};
const HookRecordRegistration COM_ERROR_CLIENT_HOOKS_RECORD{
    "ComErrorClientHooks", [] { return hookRecord(&g_hooks.client); },
    HOOK_MEMBERS(ComErrorClientHooks,
                 HOOK_NEEDED(errorNotify),
                 HOOK_NEEDED(isUIStarted))};
const HookRecordRegistration COM_ERROR_ONLINE_HOOKS_RECORD{
    "ComErrorOnlineHooks", [] { return hookRecord(&g_hooks.online); },
    HOOK_MEMBERS(ComErrorOnlineHooks,
                 HOOK_NEEDED(isInPartyState),
                 HOOK_NEEDED(clearConnectionError))};
const HookRecordRegistration COM_ERROR_SERVER_HOOKS_RECORD{
    "ComErrorServerHooks", [] { return hookRecord(&g_hooks.server); },
    HOOK_MEMBERS(ComErrorServerHooks,
                 HOOK_NEEDED(clearThreadFrameFlag),
                 HOOK_NEEDED(waitServer))};
}  // namespace

void Com_SyncThreads() {
  callHook(g_hooks.render.pauseRenderThread);
  if (serverRunning()) callHook(g_hooks.server.waitServer);
  callHook(g_hooks.render.waitAllWorkerCmds);
  // No other thread runs now, so no reader can still hold a replaced dvar
  // text.
  Dvar_ReclaimRetiredStrings();
}

// ---------------------------------------------------------------------------
// The fatal exit
// ---------------------------------------------------------------------------

void Sys_Error(const char* fmt, ...) {
  // Taken for good: no other thread may start error handling from here on.
  enterErrorSection();
  Sys_SuspendOtherThreads();

  char message[ERROR_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  std::memcpy(g_err.fatalMessage, message, sizeof(message));

  Sys_RestoreDisplay();
  const bool mainThread = Sys_IsMainThread();
  if (mainThread) {
    Sys_ShowConsole();
    Sys_ConsoleAppend("\n\n");
    Sys_ConsoleAppend(message);
    Sys_ConsoleAppend("\n");
  }
  Sys_ShowErrorInConsole(message);
  const bool unattended = Sys_GetMessageBoxMode() == MESSAGE_BOX_UNATTENDED;
  // Off the main thread the console is not written and an unattended box
  // shows nothing: leave the message on standard error so a fatal exit is
  // never silent.
  if (!mainThread && unattended) std::fprintf(stderr, "Fatal error: %s\n", message);
  if (mainThread && !unattended) Sys_PumpUntilQuitMessage();
  try {
    ShimProcess_Exit(-1);
  } catch (const ShimProcessExit&) {
    // Only a test's exit comes back, as this exception; the process lives
    // on, so give back what the fatal path took for good on this thread.
    while (t_errorSectionHolds > 0) leaveErrorSection();
    Sys_LeaveCriticalSection(CRITSECT_SUSPEND_THREADS);
    throw;
  }
}
