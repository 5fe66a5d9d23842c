// The engine's one error path: Com_Error with a code, the error state the
// application's recovery works through, the fatal exit, quit requests and the
// thread barrier. Recoverable codes unwind the calling thread by throwing
// ComErrorUnwind to that thread's error-recovery point (the top of a thread,
// the common frame's guard, the start-up guards). Anything that must be given
// back on the way (scratch blocks, locks) is held by RAII.
//
// The error path hands the render device over, tells the client and the menus
// and asks the online layer and the server; those subsystems install what it
// calls of them (the hooks at the end) when they start. Before that the steps
// are skipped: there is nothing of theirs to hand over or tell.
#pragma once

#include <cstdint>

// Error codes of Com_Error after which it never returns: it unwinds the
// caller or ends the process.
enum ErrorCode : int32_t {
  ERR_FATAL = 0,            // unwinds; the cleanup ends the process
  ERR_DROP = 1,             // end the game
  ERR_SERVERDISCONNECT = 2, // lost the own local server
  ERR_DISCONNECT = 3,       // quiet disconnect
  ERR_CLIENT_DROP = 5,      // client-side end
};
// Error codes for which Com_Error may come back: the message is shown
// without unwinding when the client's interface is up.
enum ErrorNoticeCode : int32_t {
  ERR_NOTICE = 4,      // menu notice
  ERR_NOTICE_ALT = 6,  // menu notice (as 4)
  ERR_POPUP = 7,       // pop-up only
};

// Size of the error text, the pop-up text and the fatal message.
inline constexpr int32_t ERROR_TEXT_SIZE = 4096;
// Cleanups closer together than this (ms) count as quick repeats; the fourth
// consecutive quick one is fatal (QUICK_ERROR_LIMIT repeats are tolerated).
inline constexpr int32_t QUICK_ERROR_INTERVAL_MS = 100;
inline constexpr int32_t QUICK_ERROR_LIMIT = 3;
// Each of the queued program's path and arguments, with the terminator.
inline constexpr int32_t QUEUED_PROCESS_TEXT_SIZE = 1024;

// Thrown by Com_Error (and Com_CheckError) to unwind to the thread's
// error-recovery point. Catch it by reference at a recovery point only.
struct ComErrorUnwind {
  int32_t code;
};

// Marks the calling thread as having an error-recovery point for the life of
// the object; place one inside the try block that catches ComErrorUnwind at
// a thread's top. The main thread always counts as having one (its frame and
// start-up guards); any other thread without one cannot be unwound, so an
// error there ends the process with its message instead of terminating
// without one.
class ComErrorRecoveryPoint {
 public:
  ComErrorRecoveryPoint();
  ~ComErrorRecoveryPoint();
  ComErrorRecoveryPoint(const ComErrorRecoveryPoint&) = delete;
  ComErrorRecoveryPoint& operator=(const ComErrorRecoveryPoint&) = delete;
};
bool Com_HasRecoveryPoint();

// ---------------------------------------------------------------------------
// Raising and recovering
// ---------------------------------------------------------------------------

// Reports an error. Formats the message, then (by code) unwinds the caller by
// throwing ComErrorUnwind, or returns for the non-unwinding cases of codes
// 4, 6 and 7. An error while another is handled, code 0 (after the unwind)
// and any error on the database thread end the process.
// With an ErrorCode the call never returns, so code after it is dead; with
// any other code (a notice code, or a number only known at run time) it may.
[[noreturn]] void Com_Error(ErrorCode code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Com_Error(int32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Error entry and exit: the render-device hand-over around error handling.
// Entry takes the error lock (critical section CRITSECT_ERROR), exit leaves
// it.
void Com_ErrorBegin();
void Com_ErrorEnd();
// What the frame's guard runs after an unwind, before the application's
// error cleanup: the entry and the exit in one.
void Com_ErrorRecoverInFrame();

// When an error is being handled: entry and exit, then unwinds the caller.
// Used by threads that must not go on while the main thread recovers.
void Com_CheckError();
bool Com_IsHandlingError();
// Sys_Error with the pending error text (database thread, render worker).
[[noreturn]] void Com_ErrorAbort();

// The text of the last error (kept for the pop-up and the fatal message).
const char* Com_GetErrorText();

// ---------------------------------------------------------------------------
// Recovery: the steps of the application's error cleanup that work on the
// error state
// ---------------------------------------------------------------------------

// Marks the cleanup of the error being handled as running; false (and
// nothing marked) when no error is being handled: a stray unwind.
bool Com_BeginErrorCleanup();
// The code of the error being handled (a fourth quick repeat turns it fatal).
int32_t Com_GetErrorCode();
// Puts the error on screen as the pop-up shows it, except for a quiet
// disconnect, whose text only becomes its localized form.
void Com_ShowHandledError();
// A cleanup closer than QUICK_ERROR_INTERVAL_MS to the previous one counts
// as a quick repeat; the fourth consecutive one makes the error fatal.
void Com_CountQuickErrors();
// True when the code being handled ends the process (all but 1, 2 and 3).
bool Com_IsHandledErrorFatal();
// Tells the client about the error unless it was told already.
void Com_NotifyClientOfError();
// Ends the cleanup: the client counts as not told, the error as handled.
void Com_EndErrorCleanup();

// ---------------------------------------------------------------------------
// Pop-ups
// ---------------------------------------------------------------------------

// True when text (a leading "@" ignored) is in the notice list, which shows
// with the title "MENU_NOTICE" instead of "MENU_ERROR".
bool Com_ErrorIsNotice(const char* text);
// Registers the pop-up's dvars. They are registered on first use too, but
// start-up registers them early: an error raised because the dvar pool is
// full could otherwise not register them and would fail again forever.
void Com_RegisterErrorDvars();
// Puts text on screen: title by code and notice list, text localized.
void Com_SetErrorMessage(const char* text);
// Sets the pop-up's dvars (com_errorMessage, com_errorTitle,
// com_errorRemoveKeyCatcher, registered on first use) and the error text.
void Com_SetLocalizedErrorMessage(const char* text, const char* titleReference);
// Counts the pop-up's messages set so far (each Com_SetLocalizedErrorMessage
// is one), so that a reader of the pop-up's dvars tells a new message from
// the one it showed, also when both say the same.
uint32_t Com_GetErrorMessageSerial();
// The pop-up was closed: forgets the error text and empties the pop-up's
// dvars, so the next pop-up-only error (code 7) shows again. Called by the
// menus when the player dismisses the error pop-up.
void Com_ClearErrorMessage();

// The client takes the pending notice (codes 4 and 6) once, atomically.
bool Com_TakeErrorNotice();
// Whether the client was told about the current error; the server clears it
// when it spawns a map.
bool Com_IsClientNotified();
void Com_ClearClientNotified();

// ---------------------------------------------------------------------------
// Ending a game, synchronising, quitting
// ---------------------------------------------------------------------------

// These drive every subsystem, so the application does their work; any layer
// may ask for them. The application installs its handlers before it starts
// the engine (Com_SetAppHooks). Until then: Com_Quit leaves the process with
// exit code 0, the others do nothing.
struct ComAppHooks {
  void (*quit)();  // must not return
  void (*endGameToFrontEnd)(const char* reason);
  void (*resetGameSystems)();
  void (*loadPreGfxZone)();
  void (*resetPreGfxZone)();
};
void Com_SetAppHooks(const ComAppHooks& hooks);

// A game ended normally: shut it down and bring the front end back.
void Com_EndGameToFrontEnd(const char* reason);
// What every map shutdown resets (the client game, the server's game, the
// models, the hunk, the assets, the time scales).
void Com_ResetGameSystems();
// Requests "code_pre_gfx" once; forgets that it was requested (the renderer
// restarts).
void Com_LoadPreGfxZone();
void Com_ResetPreGfxZone();
// Orderly shutdown; never returns.
[[noreturn]] void Com_Quit();

// Main thread: stops the render thread, the server frame and the workers.
void Com_SyncThreads();
// Fatal message and exit (code -1); never returns.
[[noreturn]] void Sys_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Quit requests from the window layer, queued as a command-buffer callback
// on the main thread.
void Sys_RequestQuit();
// Asks for the quit without queuing it, as a request from another thread
// does: the main loop queues it before the next frame (so that frame still
// starts by writing the configuration), or a wait that checks for quits
// does.
void Sys_PostQuitRequest();
void Sys_CheckQuitRequest();
bool Sys_IsQuitRequested();
bool Sys_IsQuitQueued();
void Sys_SetQuitQueued();
// Forgets that the quit's callback is queued, for a command buffer emptied
// with the callback in it: a quit still requested is queued again by the
// main loop, or by the next wait that checks for quits.
void Sys_ClearQuitQueued();
void Sys_ClearQuitRequest();

// Remembers a program to start at quit (path and arguments, each cut to
// 1023 characters; arguments may be null) and queues the quit.
void Sys_QueueProcessLaunch(const char* path, const char* arguments);
// Starts the queued program, if any (the process exit does this). Without a
// launcher (the online layer installs Sys_CreateProcess) it fails as a
// refused start does: error code 0 "WIN_COULDNT_START_PROCESS".
void Sys_LaunchQueuedProcess();
void Sys_SetProcessLauncher(bool (*createProcess)(const char* path, const char* arguments));
// Opens a web address with the shell's "open" verb. Only http and https
// addresses are opened; anything else (a file or program name), or an
// address the shell refuses, fails with "EXE_ERR_COULDNT_OPEN_URL". An
// opened address maximises the window in front; with quit set, the quit is
// queued.
void Sys_OpenURL(const char* url, bool quit);

// ---------------------------------------------------------------------------
// Inspection and reset (tests)
// ---------------------------------------------------------------------------

struct ComErrorState {
  int32_t errorDepth;
  int32_t errorCode;
  bool errorCleanupActive;
  bool clientNotified;
  bool errorNoticePending;
  int32_t lastErrorTime;
  int32_t quickErrorCount;
  uint32_t savedRenderNesting;
  const char* titleReference;  // title of the last pop-up set ("" before any)
};
ComErrorState Com_GetErrorState();
// The message of the last Sys_Error (seen when a test lets the exit throw).
const char* Sys_GetFatalMessage();

// What this platform recorded instead of starting programs and opening
// addresses.
bool Sys_HasQueuedProcess();
const char* Sys_GetQueuedProcessPath();
const char* Sys_GetQueuedProcessArguments();
int32_t Sys_GetLaunchedProcessCount();
const char* Sys_GetLastOpenedURL();
int32_t Sys_GetOpenedURLCount();

// Returns the module to its process-start state: error state, texts, quit
// and launch requests. (A test-mode fatal exit already gave back the locks
// the fatal path takes for good.) The hooks stay.
void Com_ResetErrorState();
// The quit and launch half of that reset (Com_ResetErrorState calls it).
void Sys_ResetQuitState();

// ---------------------------------------------------------------------------
// What the error path calls of the subsystems above
// ---------------------------------------------------------------------------

// The renderer: the device and its threads, handed over around every error
// and stopped by Com_SyncThreads. Installed when the renderer starts.
struct ComErrorRenderHooks {
  void (*waitFrontEndWorkerCmds)();         // R_WaitFrontEndWorkerCmds
  void (*waitAllWorkerCmds)();              // R_WaitAllWorkerCmds
  void (*clearRenderPauseRequests)();       // R_ClearRenderPauseRequests
  int32_t (*popAllRenderThreadUpdates)();   // R_PopAllRenderThreadUpdates
  void (*pushRenderThreadUpdates)(int32_t count);  // R_PushRenderThreadUpdates
  void (*flagErrorRecovery)();              // R_FlagErrorRecovery
  int32_t (*yieldDeviceOwnership)();        // R_YieldDeviceOwnership
  void (*acquireDeviceLock)();              // R_AcquireDeviceLock
  void (*resumeRenderThread)();             // R_ResumeRenderThread
  bool (*pauseRenderThread)();              // R_PauseRenderThread
  void (*releaseDevice)(int32_t force);     // R_ReleaseDevice
  void (*abortFrameForError)(bool force);   // R_AbortFrameForError
};
void Com_SetErrorRenderHooks(const ComErrorRenderHooks& hooks);

// The interface: its lock around the error entry and the menu the pop-up
// opens. Installed when the interface starts.
struct ComErrorUiHooks {
  void (*errorUnlock)();                               // LUI_ErrorUnlock
  void (*errorRelock)();                               // LUI_ErrorRelock
  void (*setActiveMenu)(int32_t localClientNum, int32_t menu);  // UI_SetActiveMenu
};
void Com_SetErrorUiHooks(const ComErrorUiHooks& hooks);
// The menu a pop-up-only error opens (the pregame menu).
inline constexpr int32_t ERROR_POPUP_MENU = 3;

// The client shell: told about errors; its interface decides whether a
// notice can show without unwinding. Installed when the client starts.
struct ComErrorClientHooks {
  void (*errorNotify)();   // CL_ErrorNotify
  bool (*isUIStarted)();   // CL_IsUIStarted
};
void Com_SetErrorClientHooks(const ComErrorClientHooks& hooks);

// The online layer: a party's connection error is cleared by any error.
struct ComErrorOnlineHooks {
  bool (*isInPartyState)();        // Live_IsInPartyState
  void (*clearConnectionError)();  // Live_ClearConnectionError
};
void Com_SetErrorOnlineHooks(const ComErrorOnlineHooks& hooks);

// The server: its thread's in-frame flag, and its wait point.
struct ComErrorServerHooks {
  void (*clearThreadFrameFlag)();  // SV_ClearThreadFrameFlag
  void (*waitServer)();            // SV_WaitServer
};
void Com_SetErrorServerHooks(const ComErrorServerHooks& hooks);
