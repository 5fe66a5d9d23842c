// The error path: the codes and what each does before it unwinds or returns,
// the error entry and exit around the render device, the pop-up and its
// notice list, the error state the recovery works through, the fatal cases,
// the thread barrier, quit requests and the programs and addresses handed
// to the system. The subsystems the error path calls are fakes installed
// through its hooks.
#include "core/error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "platform/shim/shell/shell.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// What the fake subsystems saw and what they answer.
struct Neighbours {
  // Holds the recorded names in call order, so a test can compare a whole sequence. Opening a
  // menu, clearing the connection error and the two yes/no queries add no entry; they work through
  // the fields below.
  std::vector<std::string> calls;
  // True by default, so that a notice returns to its caller; with false the same notice unwinds as
  // a drop.
  bool uiStarted = true;
  bool inParty = false;
  bool connectionError = false;
  // -1 means no menu has been opened. Tests put it back to -1 before a step that must not open
  // one.
  int32_t activeMenu = -1;
  // The pop hook returns this count and zeroes it, and the push hook adds its argument, so a
  // matched pair restores it: 2 goes to 0 and back to 2.
  int32_t renderNesting = 0;
};
// The hook lambdas capture nothing and reach the running fixture's fakes through this pointer. It
// is null outside SetUp and TearDown, so none of the recording hooks may run then.
Neighbours* g_n;

void record(const char* call) { g_n->calls.emplace_back(call); }

void installNeighbours() {
  ComErrorRenderHooks render{};
  render.waitFrontEndWorkerCmds = [] { record("R_WaitFrontEndWorkerCmds"); };
  render.waitAllWorkerCmds = [] { record("R_WaitAllWorkerCmds"); };
  render.clearRenderPauseRequests = [] { record("R_ClearRenderPauseRequests"); };
  render.popAllRenderThreadUpdates = [] {
    record("R_PopAllRenderThreadUpdates");
    // Read before the field is zeroed, because the caller needs the old count to push the same
    // number back later.
    const int32_t n = g_n->renderNesting;
    g_n->renderNesting = 0;
    return n;
  };
  render.pushRenderThreadUpdates = [](int32_t count) {
    g_n->calls.push_back("R_PushRenderThreadUpdates " + std::to_string(count));
    g_n->renderNesting += count;
  };
  render.flagErrorRecovery = [] { record("R_FlagErrorRecovery"); };
  render.yieldDeviceOwnership = [] {
    record("R_YieldDeviceOwnership");
    return 0;
  };
  render.acquireDeviceLock = [] { record("R_AcquireDeviceLock"); };
  render.resumeRenderThread = [] { record("R_ResumeRenderThread"); };
  render.pauseRenderThread = [] {
    record("R_PauseRenderThread");
    return false;
  };
  render.releaseDevice = [](int32_t force) { g_n->calls.push_back("R_ReleaseDevice " + std::to_string(force)); };
  Com_SetErrorRenderHooks(render);
  // These hook structs are filled by position, unlike the render hooks above. Unlock and relock
  // have the same signature, as do the two server hooks, so swapping them would still compile and
  // only the order checks would notice.
  Com_SetErrorUiHooks({[] { record("LUI_ErrorUnlock"); }, [] { record("LUI_ErrorRelock"); },
                       [](int32_t, int32_t menu) { g_n->activeMenu = menu; }});
  Com_SetErrorClientHooks({[] { record("CL_ErrorNotify"); }, [] { return g_n->uiStarted; }});
  Com_SetErrorOnlineHooks({[] { return g_n->inParty; }, [] { g_n->connectionError = false; }});
  Com_SetErrorServerHooks({[] { record("SV_ClearThreadFrameFlag"); }, [] { record("SV_WaitServer"); }});
}

// Also clears the application hooks and the process launcher. installNeighbours() does not set
// those, but single tests do, and their lambdas write through pointers to vectors that are local
// to the test.
void removeNeighbours() {
  Com_SetErrorRenderHooks({});
  Com_SetErrorUiHooks({});
  Com_SetErrorClientHooks({});
  Com_SetErrorOnlineHooks({});
  Com_SetErrorServerHooks({});
  Com_SetAppHooks({});
  Sys_SetProcessLauncher(nullptr);
}

// What one Com_Error call did, seen from its caller.
struct Outcome {
  // A raise() that comes back has set exactly one of these three fields, so checking one of them
  // also rules out the other two endings.
  bool returned = false;            // Com_Error came back without unwinding
  std::optional<int32_t> unwound;   // the code it unwound with
  std::optional<int32_t> exitCode;  // the process would have ended
};

// Gives each test virtual time, a process exit that throws, quiet message boxes and recording
// fakes, with no error pending. Tests raise an error with raise(), then either inspect the state
// it left or run recoverState() to finish it.
class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_n = &neighbours;
    // Turns the end of the process into a ShimProcessExit exception, which raise() converts to an
    // exit code. Without it a fatal case would end the whole test program.
    ShimProcess_SetExitThrows(true);
    ShimMsgBox_SetQuiet(true);
    ShimMsgBox_ClearHistory();
    ShimClock_InstallVirtual(5000);
    // Must come after the virtual clock is installed, so that the Sys_Milliseconds() call below
    // takes its starting point from virtual time and not from the real clock.
    Sys_ResetClocks();
    Sys_Milliseconds();  // the clock counts from here
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // TearDown does not shut the string list down, so it may still be up from an earlier test and
    // is started only when needed.
    if (!ScrString_IsInitialized()) SL_Init();
    Dvar_Init();
    ScratchStack_Init();
    Cbuf_Init();
    Cmd_Init();
    Com_ResetErrorState();
    Sys_ResetMessagesForTest();
    // No boxes and no wait on the fatal path, except where a test asks.
    Sys_SetUnattended();
    // A console whose input has already ended: an attended fatal path's
    // wait for the console to close ends at once.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the only write end closed, a read from the pipe reports end of file instead of
    // blocking. The read end stays open until TearDown.
    close(fds[1]);
    consoleFd = fds[0];
    Sys_SetConsoleInputFd(consoleFd);
    installNeighbours();
    // Start well clear of the quick-repeat window of the clock's origin.
    ShimClock_AdvanceMs(1000);
  }

  void TearDown() override {
    // The hooks go first because they write through g_n, which is cleared last. Nothing the steps
    // in between call can then reach a fake.
    removeNeighbours();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    Sys_ResetConsoleForTest();
    Sys_ResetMessagesForTest();
    Cbuf_Init();
    ScratchStack_Shutdown();
    // Still -1 when pipe() failed: the assertion leaves SetUp early, but the test framework runs
    // TearDown all the same.
    if (consoleFd >= 0) close(consoleFd);
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
    ShimProcess_SetExitThrows(false);
    g_n = nullptr;
  }

  // Raises an error as code in the middle of a frame would.
  static Outcome raise(int32_t code, const char* message) {
    Outcome out;
    try {
      // The message is passed as an argument and not as the format, so a percent sign in it is
      // kept as text.
      Com_Error(code, "%s", message);
      out.returned = true;
    } catch (const ComErrorUnwind& unwind) {
      out.unwound = unwind.code;
    } catch (const ShimProcessExit& exit) {
      out.exitCode = exit.code;
    }
    return out;
  }

  // The steps of the recovery that work on the error state, in the order
  // the application's cleanup runs them; true when the error was fatal.
  static bool recoverState() {
    // False also means that there was nothing to recover, so a false result alone does not prove
    // that a recovery ran.
    if (!Com_BeginErrorCleanup()) return false;
    Com_ShowHandledError();
    Com_CountQuickErrors();
    // Read after the quick errors are counted, since that count can make a plain drop fatal, and
    // before Com_EndErrorCleanup() puts the error depth back to 0.
    const bool fatal = Com_IsHandledErrorFatal();
    Com_EndErrorCleanup();
    return fatal;
  }

  static std::string errorMessageDvar() { return Dvar_GetStringByName("com_errorMessage"); }

  // Counts exact entries in the call list, so clearing that list also restarts this count.
  int32_t notified() const {
    return static_cast<int32_t>(std::count(neighbours.calls.begin(), neighbours.calls.end(), "CL_ErrorNotify"));
  }

  Neighbours neighbours;
  int consoleFd = -1;
};

// ---------------------------------------------------------------------------
// Codes that unwind
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, DropUnwindsAndStaysHandledUntilTheRecoveryEnds) {
  // The literal is split after \x1f because a hex escape swallows every hex digit that follows.
  // Harmless before an S, but joined to "First" it would read as \x1fF, so the tests split it
  // everywhere.
  const Outcome out = raise(ERR_DROP, "\x1f" "Script went wrong");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_TRUE(Com_IsHandlingError());
  EXPECT_EQ(Com_GetErrorState().errorDepth, 1);
  EXPECT_EQ(Com_GetErrorCode(), ERR_DROP);
  // The client is told by the recovery, not by the raise.
  EXPECT_EQ(notified(), 0);

  ASSERT_TRUE(Com_BeginErrorCleanup());
  EXPECT_TRUE(Com_GetErrorState().errorCleanupActive);
  Com_ShowHandledError();
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_ERROR");
  EXPECT_NE(errorMessageDvar().find("Script went wrong"), std::string::npos);
  EXPECT_FALSE(Com_IsHandledErrorFatal());
  Com_NotifyClientOfError();
  Com_NotifyClientOfError();  // told once
  EXPECT_EQ(notified(), 1);
  Com_EndErrorCleanup();
  const ComErrorState s = Com_GetErrorState();
  EXPECT_EQ(s.errorDepth, 0);
  EXPECT_FALSE(s.errorCleanupActive);
  EXPECT_FALSE(s.clientNotified);
  // A stray unwind finds nothing to recover.
  EXPECT_FALSE(Com_BeginErrorCleanup());
}

// The online hook that clears the connection error may be called only when the party query answers
// true. The first raise checks that the flag survives outside a party, the second that it is
// cleared inside one.
TEST_F(ErrorTest, ErrorInAPartyClearsTheConnectionError) {
  neighbours.connectionError = true;
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "outside a party").unwound.has_value());
  EXPECT_TRUE(neighbours.connectionError);
  // The first error must be finished before the next raise, because an error raised while another
  // is still being handled ends the process.
  recoverState();

  neighbours.inParty = true;
  ShimClock_AdvanceMs(1000);
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "in a party").unwound.has_value());
  EXPECT_FALSE(neighbours.connectionError);
}

// Unlike ERR_DROP, this code tells the client during the raise itself. It is then turned into
// ERR_DROP, so both the thrown code and the stored one read as a drop.
TEST_F(ErrorTest, ClientDropNotifiesThenEndsTheGameAsDrop) {
  const Outcome out = raise(ERR_CLIENT_DROP, "\x1f" "Client gave up");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_EQ(Com_GetErrorCode(), ERR_DROP);
  EXPECT_EQ(notified(), 1);
  // Already notified: the recovery does not tell the client a second time.
  Com_NotifyClientOfError();
  EXPECT_EQ(notified(), 1);
}

TEST_F(ErrorTest, FatalAndUnknownCodesUnwindAndTheRecoveryFindsThemFatal) {
  // 42 plays the code that Com_Error does not know. It has to unwind with its own value, unlike
  // the codes that are rewritten to ERR_DROP.
  for (const int32_t code : {static_cast<int32_t>(ERR_FATAL), 42}) {
    SCOPED_TRACE(code);
    // Drops the error left by the previous round. Otherwise the second raise would count as an
    // error during recovery and exit instead of unwinding.
    Com_ResetErrorState();
    const Outcome out = raise(code, "\x1f" "Broken invariant");
    ASSERT_TRUE(out.unwound.has_value());
    EXPECT_EQ(*out.unwound, code);
    ASSERT_TRUE(Com_BeginErrorCleanup());
    EXPECT_TRUE(Com_IsHandledErrorFatal());
  }
}

TEST_F(ErrorTest, QuietDisconnectShowsNothingAndKeepsNoText) {
  ASSERT_TRUE(raise(ERR_DISCONNECT, "\x1f" "Bye").unwound.has_value());
  EXPECT_FALSE(recoverState());
  EXPECT_EQ(errorMessageDvar(), "");
  EXPECT_STREQ(Com_GetErrorState().titleReference, "");
  // Nothing will close a pop-up that never showed, so no text is kept to
  // silence later pop-up-only errors.
  EXPECT_STREQ(Com_GetErrorText(), "");
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Still shown").returned);
  EXPECT_EQ(neighbours.activeMenu, ERROR_POPUP_MENU);
}

TEST_F(ErrorTest, LostOwnServerIsAlwaysANotice) {
  // The text is plain wording and not a reference from the notice list, so the notice title
  // asserted below comes from the error code.
  ASSERT_TRUE(raise(ERR_SERVERDISCONNECT, "\x1f" "Anything at all").unwound.has_value());
  EXPECT_FALSE(recoverState());
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
}

// ---------------------------------------------------------------------------
// Notices and pop-ups that return to the caller
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, NoticeWithInterfaceUpReturnsAndLeavesTheNoticeForTheClient) {
  for (const int32_t code : {ERR_NOTICE, ERR_NOTICE_ALT}) {
    SCOPED_TRACE(code);
    Com_ResetErrorState();
    // Each round expects exactly one client notification, so the entry left by the previous code
    // has to go first.
    neighbours.calls.clear();
    const Outcome out = raise(code, "@EXE_SERVERISFULL");
    EXPECT_TRUE(out.returned);
    EXPECT_FALSE(Com_IsHandlingError());
    EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
    EXPECT_EQ(notified(), 1);
    // Taken exactly once.
    EXPECT_TRUE(Com_TakeErrorNotice());
    EXPECT_FALSE(Com_TakeErrorNotice());
    // The error lock was given back.
    EXPECT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_ERROR));
    Sys_LeaveCriticalSection(CRITSECT_ERROR);
  }
}

TEST_F(ErrorTest, NoticeWithoutInterfaceEndsTheGameAsDrop) {
  // With no interface to show it, the notice is changed to ERR_DROP before it unwinds.
  // Com_TakeErrorNotice() must then find nothing, or the same error would be reported again as a
  // notice.
  neighbours.uiStarted = false;
  const Outcome out = raise(ERR_NOTICE, "@EXE_SERVERISFULL");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_EQ(Com_GetErrorCode(), ERR_DROP);
  EXPECT_FALSE(Com_TakeErrorNotice());
}

TEST_F(ErrorTest, NoticeBeforeTheClientStartsEndsTheGameAsDrop) {
  // No client yet: nobody to tell, no interface to show the notice in.
  Com_SetErrorClientHooks({});
  const Outcome out = raise(ERR_NOTICE, "@EXE_SERVERISFULL");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
}

TEST_F(ErrorTest, PopupOnMainThreadShowsAndOpensThePregameMenu) {
  // The pop-up returns to its caller, so no recovery follows. The menu, the text and the client's
  // notified mark must therefore all be in place by the time Com_Error comes back.
  const Outcome out = raise(ERR_POPUP, "\x1f" "Controller disconnected");
  EXPECT_TRUE(out.returned);
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_EQ(neighbours.activeMenu, ERROR_POPUP_MENU);
  EXPECT_NE(errorMessageDvar().find("Controller disconnected"), std::string::npos);
  EXPECT_TRUE(Com_IsClientNotified());
}

TEST_F(ErrorTest, PopupWhileATextIsPendingDoesNothing) {
  ASSERT_TRUE(raise(ERR_POPUP, "\x1f" "First").returned);
  // Clears the trace of the first pop-up, so that a menu opened by the second one would show up as
  // something other than -1.
  neighbours.activeMenu = -1;
  const Outcome again = raise(ERR_POPUP, "\x1f" "Second");
  EXPECT_TRUE(again.returned);
  EXPECT_EQ(neighbours.activeMenu, -1);
  EXPECT_NE(errorMessageDvar().find("First"), std::string::npos);
}

// Once any pop-up had set the text, code 7 stayed silent for the rest of the
// session. Closing the pop-up now releases the text.
TEST_F(ErrorTest, ClosingThePopupLetsTheNextPopupShow) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "Map failed").unwound.has_value());
  // Ending the recovery stops the error handling but keeps the text for the pop-up on screen. That
  // kept text is what silences the ERR_POPUP raised next.
  recoverState();
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Ignored while shown").returned);
  EXPECT_EQ(neighbours.activeMenu, -1);

  Com_ClearErrorMessage();
  EXPECT_STREQ(Com_GetErrorText(), "");
  EXPECT_EQ(errorMessageDvar(), "");
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Shown after closing").returned);
  EXPECT_EQ(neighbours.activeMenu, ERROR_POPUP_MENU);
  EXPECT_NE(errorMessageDvar().find("Shown after closing"), std::string::npos);
}

TEST_F(ErrorTest, PopupOnServerThreadUnwindsAndIsFatal) {
  Outcome out;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    // A thread other than the main one can unwind only while it has a recovery point in scope;
    // without one the same raise would end the process.
    ComErrorRecoveryPoint point;
    out = raise(ERR_POPUP, "\x1f" "From the server");
  });
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_POPUP);
  EXPECT_NE(std::find(neighbours.calls.begin(), neighbours.calls.end(), "SV_ClearThreadFrameFlag"),
            neighbours.calls.end());
  // Runs after the server slot is left, as the main thread's part of the work. A pop-up that had
  // to unwind is judged fatal here, whereas on the main thread it simply returns.
  EXPECT_TRUE(recoverState());
}

// ---------------------------------------------------------------------------
// The notice list and the pop-up's title
// ---------------------------------------------------------------------------

TEST(ErrorNoticeList, MatchesWithoutCaseAndWithoutTheReferenceMark) {
  // One leading '@' is skipped and case is ignored, then the whole text has to match an entry.
  // "@@EXE_DISCONNECTED" still has an '@' after the skip and fails, and so does an entry followed
  // by a space. The check looks only at its argument, so the fixture is not needed.
  struct Case {
    const char* text;
    bool notice;
  };
  const Case cases[] = {
      {"EXE_DISCONNECTED", true},
      {"@EXE_DISCONNECTED", true},
      {"exe_server_disconnected", true},
      {"@coop_full", true},
      {"MENU_REPORT_BOOSTING_SUBMIT", true},  // the last entry
      {"XBOXLIVE_SIGNINCHANGED", true},
      {"EXE_DISCONNECTED ", false},
      {"@@EXE_DISCONNECTED", false},
      {"EXE_ERR_COULDNT_OPEN_URL", false},
      {"", false},
      {"@", false},
  };
  // Failures do not stop the loop, and the quoted text in the message shows which row failed, even
  // for the empty string or a trailing space.
  for (const Case& c : cases) EXPECT_EQ(Com_ErrorIsNotice(c.text), c.notice) << '"' << c.text << '"';
}

TEST_F(ErrorTest, PopupTitleFollowsTheNoticeList) {
  // No error is raised here: setting the message is enough to choose the title, from the text
  // alone.
  Com_SetErrorMessage("@EXE_DISCONNECTED");
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
  Com_SetErrorMessage("@EXE_SOMETHING_ELSE");
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_ERROR");
  // The reference mark is not part of what is shown.
  EXPECT_EQ(errorMessageDvar().find('@'), std::string::npos);
  EXPECT_TRUE(Dvar_GetBoolByName("com_errorRemoveKeyCatcher"));
}

TEST_F(ErrorTest, LongMessagesAreCutToTheErrorTextSize) {
  const std::string longText(ERROR_TEXT_SIZE * 2, 'x');
  ASSERT_TRUE(raise(ERR_DROP, longText.c_str()).unwound.has_value());
  // One place of the buffer goes to the terminating null, so ERROR_TEXT_SIZE - 1 characters of the
  // double-length text survive.
  EXPECT_EQ(std::string(Com_GetErrorText()), longText.substr(0, ERROR_TEXT_SIZE - 1));
  // The pop-up shows what localization makes of it (its own limit applies).
  EXPECT_FALSE(recoverState());
  EXPECT_FALSE(errorMessageDvar().empty());
  EXPECT_LT(std::string(Com_GetErrorText()).size(), static_cast<size_t>(ERROR_TEXT_SIZE));
}

// ---------------------------------------------------------------------------
// Errors that turn fatal
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, ErrorDuringRecoveryEndsTheProcessWithThePendingMessage) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "First failure").unwound.has_value());
  // No cleanup has begun yet. An unwound error counts as being handled from the raise until
  // Com_EndErrorCleanup(), so this second raise exits at once, and the fatal message carries the
  // first text and not the new one.
  const Outcome nested = raise(ERR_DROP, "\x1f" "Second failure");
  ASSERT_TRUE(nested.exitCode.has_value());
  EXPECT_EQ(*nested.exitCode, -1);
  EXPECT_NE(std::string(Sys_GetFatalMessage()).find("First failure"), std::string::npos);
}

// Each round: raise, then the recovery's state steps; true when fatal.
bool roundIsFatal(int32_t code) {
  // The unwind is swallowed because only the state it leaves behind matters. A process exit is not
  // caught here and would fail the calling test.
  try {
    Com_Error(code, "\x1f" "again");
  } catch (const ComErrorUnwind&) {
  }
  if (!Com_BeginErrorCleanup()) return false;
  Com_CountQuickErrors();
  const bool fatal = Com_IsHandledErrorFatal();
  Com_EndErrorCleanup();
  return fatal;
}

TEST_F(ErrorTest, FourthQuickRepeatIsFatal) {
  // Cleanups 50 ms apart: the first starts the run, three repeats are
  // tolerated, the fourth is fatal.
  EXPECT_FALSE(roundIsFatal(ERR_DROP));
  // The first error of a run is no repeat and leaves the count at 0. The loop then takes it to 1,
  // 2 and 3 with gaps of 50 ms, all of them tolerated.
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 0);
  for (int32_t repeat = 1; repeat <= QUICK_ERROR_LIMIT; ++repeat) {
    ShimClock_AdvanceMs(50);
    EXPECT_FALSE(roundIsFatal(ERR_DROP)) << "repeat " << repeat;
    EXPECT_EQ(Com_GetErrorState().quickErrorCount, repeat);
  }
  // 99 ms is still below the 100 ms interval, so this counts as the fourth repeat and goes past
  // the limit. One millisecond more would start the count again.
  ShimClock_AdvanceMs(99);
  EXPECT_TRUE(roundIsFatal(ERR_DROP));
}

TEST_F(ErrorTest, APauseOfAHundredMillisecondsStartsTheCountAgain) {
  // A run of four (three repeats), a pause, then three more repeats: without
  // the pause the last ones would be the fourth to sixth repeat.
  for (int32_t i = 0; i < 4; ++i) {
    // The first pass comes long after the clock's origin and starts the run with count 0. The next
    // three are 10 ms apart and bring it to 3.
    ShimClock_AdvanceMs(10);
    EXPECT_FALSE(roundIsFatal(ERR_SERVERDISCONNECT));
  }
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 3);
  // Exactly the interval, which is the boundary case: a gap of 100 ms already counts as a pause,
  // so the count returns to 0 and does not become a fatal 4.
  ShimClock_AdvanceMs(QUICK_ERROR_INTERVAL_MS);
  EXPECT_FALSE(roundIsFatal(ERR_SERVERDISCONNECT));
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 0);
  for (int32_t i = 0; i < 3; ++i) {
    ShimClock_AdvanceMs(10);
    EXPECT_FALSE(roundIsFatal(ERR_SERVERDISCONNECT));
  }
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 3);
}

TEST_F(ErrorTest, AnyErrorOnTheDatabaseThreadIsFatal) {
  for (const int32_t code : {static_cast<int32_t>(ERR_DROP), static_cast<int32_t>(ERR_DISCONNECT),
                             static_cast<int32_t>(ERR_NOTICE), static_cast<int32_t>(ERR_POPUP)}) {
    SCOPED_TRACE(code);
    Com_ResetErrorState();
    // The fatal path leaves the other threads marked as suspended, so the mark has to be cleared
    // before the next code is tried.
    Sys_ClearThreadsSuspendedForTest();
    Outcome out;
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
      // The point is there to show that it makes no difference: on the database thread even a code
      // that elsewhere unwinds or returns ends the process.
      ComErrorRecoveryPoint point;
      out = raise(code, "\x1f" "Zone is corrupt");
    });
    ASSERT_TRUE(out.exitCode.has_value());
    EXPECT_EQ(*out.exitCode, -1);
    // The leading \x1f is gone from this message, while the two tests below expect it to be kept.
    EXPECT_STREQ(Sys_GetFatalMessage(), "Zone is corrupt");
    EXPECT_FALSE(Com_IsHandlingError());
  }
}

TEST_F(ErrorTest, ThreadWithoutRecoveryPointEndsTheProcessWithTheMessage) {
  Outcome out;
  // No recovery point is in scope, so nothing on this thread could catch an unwind. Com_Error ends
  // the process instead, and the text becomes the fatal message unchanged.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] { out = raise(ERR_DROP, "\x1f" "Nowhere to land"); });
  ASSERT_TRUE(out.exitCode.has_value());
  EXPECT_STREQ(Sys_GetFatalMessage(), "\x1f" "Nowhere to land");
}

TEST_F(ErrorTest, ErrorAbortUsesThePendingText) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "Pending").unwound.has_value());
  try {
    // Takes no message of its own and must not return, so reaching the next line is a failure. The
    // raise above supplies the pending text.
    Com_ErrorAbort();
    FAIL() << "Com_ErrorAbort returned";
  } catch (const ShimProcessExit& exit) {
    EXPECT_EQ(exit.code, -1);
  }
  EXPECT_STREQ(Sys_GetFatalMessage(), "\x1f" "Pending");
}

TEST_F(ErrorTest, SysErrorFormatsShowsTheBoxAndExitsWithMinusOne) {
  Sys_ResetMessagesForTest();  // attended: the box shows, then the wait
  try {
    Sys_Error("Disc read error '%s'", "ui");
    FAIL() << "Sys_Error returned";
  } catch (const ShimProcessExit& exit) {
    EXPECT_EQ(exit.code, -1);
  }
  EXPECT_STREQ(Sys_GetFatalMessage(), "Disc read error 'ui'");
  EXPECT_TRUE(Sys_AreThreadsSuspended());
  // Boxes raised in quiet mode are still entered in the history, which lets the test check text
  // and icon without anything waiting for a click.
  const auto boxes = ShimMsgBox_History();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Disc read error 'ui'");
  EXPECT_NE(boxes.back().flags & SHIM_MB_ICONERROR, 0u);
}

// Runs without the fixture, so the exit does not throw and a child process really ends. The exit
// code is -1, of which the system keeps the low eight bits, hence the expected 255.
TEST(ErrorDeathTest, SysErrorEndsTheProcess) {
  // This style starts the test binary afresh for the child instead of carrying on from a fork,
  // which matters in a program that may have other threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Sys_InitCriticalSections();
        Sys_InitMainThread();
        Sys_SetUnattended();
        Sys_Error("fatal %d", 7);
      },
      ::testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------------------
// Other threads while the main thread recovers
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, CheckErrorUnwindsOnlyWhileAnErrorIsHandled) {
  Com_CheckError();  // nothing pending: returns
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "main failed").unwound.has_value());
  std::optional<int32_t> unwound;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    // Lets the server slot unwind; the error it meets was raised by the main thread, and the code
    // it catches must be the main thread's.
    ComErrorRecoveryPoint point;
    try {
      Com_CheckError();
    } catch (const ComErrorUnwind& u) {
      unwound = u.code;
    }
  });
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(*unwound, ERR_DROP);
  // Until the recovery ends, each call to Com_CheckError() would unwind. Afterwards the call below
  // has to return again, here on the main thread with no handler around it.
  recoverState();
  Com_CheckError();
}

bool otherThreadGetsTheErrorLock() {
  bool entered = false;
  // Probes from the server slot, since the question is whether another thread can get in while the
  // main thread is between Com_ErrorBegin() and Com_ErrorEnd(). A lock that was obtained is given
  // back at once, so the probe changes nothing.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    entered = Sys_TryEnterCriticalSection(CRITSECT_ERROR);
    if (entered) Sys_LeaveCriticalSection(CRITSECT_ERROR);
  });
  return entered;
}

TEST_F(ErrorTest, EntryAndExitHandTheRenderDeviceOverInOrder) {
  // Two nested updates are open on entry. The entry pops both and remembers the 2, and the exit
  // pushes the same number back, leaving the caller's nesting as it was.
  neighbours.renderNesting = 2;
  Com_ErrorBegin();
  EXPECT_EQ(neighbours.renderNesting, 0);
  // Compares the complete list, so an extra call fails the test just as a changed order does. The
  // interface lock is given up around the first wait and taken again right after it.
  EXPECT_EQ(neighbours.calls,
            (std::vector<std::string>{"LUI_ErrorUnlock", "R_WaitFrontEndWorkerCmds", "LUI_ErrorRelock",
                                      "R_WaitAllWorkerCmds", "R_ClearRenderPauseRequests",
                                      "R_PopAllRenderThreadUpdates", "R_FlagErrorRecovery", "R_YieldDeviceOwnership",
                                      "R_ResumeRenderThread"}));
  // Starts a fresh list, so the exit's two calls are compared alone: the device is released before
  // the updates are pushed back.
  neighbours.calls.clear();
  Com_ErrorEnd();
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"R_ReleaseDevice 0", "R_PushRenderThreadUpdates 2"}));
  EXPECT_EQ(neighbours.renderNesting, 2);
  EXPECT_EQ(Com_GetErrorState().savedRenderNesting, 2u);
  // The error lock is free for any thread again.
  EXPECT_TRUE(otherThreadGetsTheErrorLock());
}

TEST_F(ErrorTest, OffTheMainThreadTheEntryOnlyYieldsTheDevice) {
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [] {
    Com_ErrorBegin();
    Com_ErrorEnd();
  });
  // The only entry comes from Com_ErrorBegin(); off the main thread Com_ErrorEnd() calls no hook
  // at all.
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"R_YieldDeviceOwnership"}));
}

TEST_F(ErrorTest, BeforeTheSubsystemsStartTheEntryAndExitOnlyTakeTheLock) {
  // With every hook empty, the entry and exit have to skip the calls and still hold the error lock
  // between them.
  removeNeighbours();
  Com_ErrorBegin();
  EXPECT_FALSE(otherThreadGetsTheErrorLock());
  Com_ErrorEnd();
  EXPECT_TRUE(otherThreadGetsTheErrorLock());
  EXPECT_TRUE(neighbours.calls.empty());
}

TEST_F(ErrorTest, SyncThreadsWaitsForTheServerOnlyWhileItRuns) {
  Com_SyncThreads();
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"R_PauseRenderThread", "R_WaitAllWorkerCmds"}));
  // The first call was made before the test registered this dvar, and it skipped the server. Now
  // that it reads true, the wait for the server comes between pausing the render thread and
  // waiting for the workers.
  Dvar_RegisterBool("sv_running", true, DVAR_READ_ONLY);
  neighbours.calls.clear();
  Com_SyncThreads();
  EXPECT_EQ(neighbours.calls,
            (std::vector<std::string>{"R_PauseRenderThread", "SV_WaitServer", "R_WaitAllWorkerCmds"}));
}

// ---------------------------------------------------------------------------
// The application's services, quit requests, programs and addresses
// ---------------------------------------------------------------------------

std::vector<std::string>* g_app;

TEST_F(ErrorTest, ApplicationServicesReachTheInstalledHandlers) {
  // Nothing installed: nothing happens, and the quit leaves with code 0.
  Com_EndGameToFrontEnd("EXE_MISSION_COMPLETE");
  Com_ResetGameSystems();
  Com_LoadPreGfxZone();
  Com_ResetPreGfxZone();
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }

  std::vector<std::string> seen;
  // The handlers capture nothing, so they find the local vector through this pointer. It is set
  // back to null before the vector goes out of scope.
  g_app = &seen;
  ComAppHooks hooks{};
  hooks.quit = [] {
    g_app->push_back("quit");
    // 3 differs from the 0 of a quit without a handler, so the exit code alone shows which of the
    // two ran.
    ShimProcess_Exit(3);
  };
  hooks.endGameToFrontEnd = [](const char* reason) { g_app->push_back(std::string("end ") + reason); };
  hooks.resetGameSystems = [] { g_app->push_back("reset"); };
  hooks.loadPreGfxZone = [] { g_app->push_back("load"); };
  hooks.resetPreGfxZone = [] { g_app->push_back("forget"); };
  Com_SetAppHooks(hooks);
  Com_EndGameToFrontEnd("EXE_MISSION_COMPLETE");
  Com_ResetGameSystems();
  Com_LoadPreGfxZone();
  Com_ResetPreGfxZone();
  std::optional<int32_t> exitCode;
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"end EXE_MISSION_COMPLETE", "reset", "load", "forget", "quit"}));
  g_app = nullptr;
}

TEST_F(ErrorTest, QuitRequestIsQueuedOnceAndRunsFromTheCommandBuffer) {
  // A request from another thread is only noted. It enters the command buffer when the main thread
  // calls Sys_CheckQuitRequest().
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [] { Sys_RequestQuit(); });
  EXPECT_TRUE(Sys_IsQuitRequested());
  EXPECT_FALSE(Sys_IsQuitQueued());  // another thread cannot queue it
  Sys_CheckQuitRequest();
  // The second check finds the quit already queued and adds nothing, which is why one callback is
  // expected below and not two.
  Sys_CheckQuitRequest();
  EXPECT_TRUE(Sys_IsQuitQueued());
  EXPECT_EQ(Cbuf_GetCallbackCount(0), 1);
  std::optional<int32_t> exitCode;
  try {
    // Running the buffer reaches the quit callback. This test installs no quit handler, so the
    // process ends with code 0.
    Cbuf_Execute(0, 0);
  } catch (const ShimProcessExit& exit) {
    exitCode = exit.code;
  }
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
}

// Serves the launcher lambda as g_app serves the application handlers: the test owns the vector
// and resets the pointer when done.
std::vector<std::string>* g_launched;

TEST_F(ErrorTest, QueuedProgramIsStartedByTheLauncher) {
  std::vector<std::string> launched;
  g_launched = &launched;
  Sys_SetProcessLauncher([](const char* path, const char* arguments) {
    g_launched->push_back(std::string(path) + "|" + (arguments ? arguments : "<none>"));
    return true;
  });
  const std::string longPath(2000, 'p');
  Sys_QueueProcessLaunch(longPath.c_str(), "+connect_lobby 1");
  EXPECT_TRUE(Sys_HasQueuedProcess());
  EXPECT_TRUE(Sys_IsQuitQueued());
  // The queue keeps at most QUEUED_PROCESS_TEXT_SIZE - 1 characters and the terminating null. The
  // launcher receives this cut path, not the one passed in.
  EXPECT_EQ(std::string(Sys_GetQueuedProcessPath()), longPath.substr(0, QUEUED_PROCESS_TEXT_SIZE - 1));
  EXPECT_STREQ(Sys_GetQueuedProcessArguments(), "+connect_lobby 1");
  Sys_LaunchQueuedProcess();
  Sys_LaunchQueuedProcess();  // started once
  EXPECT_EQ(Sys_GetLaunchedProcessCount(), 1);
  EXPECT_FALSE(Sys_HasQueuedProcess());
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], longPath.substr(0, QUEUED_PROCESS_TEXT_SIZE - 1) + "|+connect_lobby 1");

  // The earlier launch emptied the queue, so it takes another program. Missing arguments must
  // reach the launcher as null and not as an empty string.
  Sys_QueueProcessLaunch("other.exe", nullptr);
  Sys_LaunchQueuedProcess();
  EXPECT_EQ(launched.back(), "other.exe|<none>");
  g_launched = nullptr;
}

TEST_F(ErrorTest, AProgramThatCannotStartIsFatal) {
  // Covers both ways a start can fail: a launcher that answers false, and no launcher at all.
  for (const bool launcher : {true, false}) {
    SCOPED_TRACE(launcher);
    Com_ResetErrorState();
    bool (*refuse)(const char*, const char*) = [](const char*, const char*) { return false; };
    Sys_SetProcessLauncher(launcher ? refuse : nullptr);
    Sys_QueueProcessLaunch("missing.exe", nullptr);
    const Outcome out = [] {
      Outcome o;
      try {
        // Called directly and not through raise(), since the error comes from inside the launch.
        // It must unwind as ERR_FATAL, name the program in its text and leave the launch count at
        // 0.
        Sys_LaunchQueuedProcess();
      } catch (const ComErrorUnwind& u) {
        o.unwound = u.code;
      }
      return o;
    }();
    ASSERT_TRUE(out.unwound.has_value());
    EXPECT_EQ(*out.unwound, ERR_FATAL);
    EXPECT_NE(std::string(Com_GetErrorText()).find("'missing.exe'"), std::string::npos);
    EXPECT_EQ(Sys_GetLaunchedProcessCount(), 0);
  }
}

TEST_F(ErrorTest, OnlyWebAddressesAreOpened) {
  Sys_OpenURL("https://example.invalid/news", false);
  EXPECT_STREQ(Sys_GetLastOpenedURL(), "https://example.invalid/news");
  EXPECT_FALSE(Sys_IsQuitRequested());
  // The scheme is matched without regard to case, and the flag set to true queues the quit along
  // with the open.
  Sys_OpenURL("HTTP://example.invalid/", true);
  EXPECT_EQ(Sys_GetOpenedURLCount(), 2);
  EXPECT_TRUE(Sys_IsQuitQueued());

  // A drive path, another scheme, a bare program name and an empty string: none begins with a web
  // scheme, so each must end in a drop.
  for (const char* refused : {"C:\\Windows\\system32\\cmd.exe", "file:///etc/passwd", "calc", ""}) {
    SCOPED_TRACE(refused);
    // This reset also takes back the quit and the count of 2 from the opens above; the checks at
    // the end of each round rely on both starting clear.
    Com_ResetErrorState();
    std::optional<int32_t> unwound;
    try {
      Sys_OpenURL(refused, true);
    } catch (const ComErrorUnwind& u) {
      unwound = u.code;
    }
    ASSERT_TRUE(unwound.has_value());
    EXPECT_EQ(*unwound, ERR_DROP);
    // rfind() with position 0 can match only at the very start, which makes this a prefix test.
    // The part after the \x1f is left open.
    EXPECT_EQ(std::string(Com_GetErrorText()).rfind("EXE_ERR_COULDNT_OPEN_URL\x1f", 0), 0u);
    EXPECT_EQ(Sys_GetOpenedURLCount(), 0);
    EXPECT_FALSE(Sys_IsQuitRequested());
  }
}

// What reaches the platform shell: the address with the "open" verb and a
// restored window, the window in front maximised, the quit queued only on
// request; an address the shell refuses fails as a refused address does.
TEST_F(ErrorTest, ShellReceivesTheOpenedAddressAndTheQuitFollowsTheFlag) {
  struct Case {
    const char* url;
    bool quit;
  };
  for (const Case& c : {Case{"https://example.invalid/store", false}, Case{"http://example.invalid/a?b=c", true}}) {
    SCOPED_TRACE(c.url);
    // Both resets are needed in each round: the maximise count must be exactly 1, and the quit
    // state must show only what this address asked for.
    ShimShell_Reset();
    Sys_ResetQuitState();
    Sys_OpenURL(c.url, c.quit);
    ShimShellRequest r{};
    // Asserted, not just expected, because the checks below read the request that this call fills
    // in.
    ASSERT_TRUE(ShimShell_GetLastOpen(&r));
    EXPECT_STREQ(r.verb, "open");
    EXPECT_STREQ(r.target, c.url);
    EXPECT_EQ(r.showMode, SHIM_SHOW_RESTORE);
    EXPECT_EQ(ShimShell_GetMaximizeCount(), 1);
    EXPECT_EQ(Sys_IsQuitQueued(), c.quit);
  }

  ShimShell_Reset();
  Sys_ResetQuitState();
  // Affects the next open only. The address itself is acceptable, so the failure comes from the
  // shell and not from the scheme check.
  ShimShell_FailNextOpen();
  std::optional<int32_t> unwound;
  try {
    Sys_OpenURL("https://example.invalid/down", true);
  } catch (const ComErrorUnwind& u) {
    unwound = u.code;
  }
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(*unwound, ERR_DROP);
  EXPECT_EQ(std::string(Com_GetErrorText()).rfind("EXE_ERR_COULDNT_OPEN_URL\x1f", 0), 0u);
  // The window is maximised and the quit requested only after the shell has accepted the address,
  // so neither happens here although the call asked for a quit.
  EXPECT_EQ(ShimShell_GetMaximizeCount(), 0);
  EXPECT_FALSE(Sys_IsQuitRequested());
  EXPECT_EQ(Sys_GetOpenedURLCount(), 0);
}

}  // namespace
