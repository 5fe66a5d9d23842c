// Error codes and their recovery paths, the pop-up and its notice list, the
// fatal cases, the quit and the launch requests.
#include "core/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "anim/anim_public.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/com_frame.h"
#include "core/common.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "online/live_public.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"


namespace {

// What one Com_Error call did, seen from its caller.
struct Outcome {
  bool returned = false;            // Com_Error came back without unwinding
  std::optional<int32_t> unwound;   // the code it unwound with
  std::optional<int32_t> exitCode;  // the process would have ended
};

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShimProcess_SetExitThrows(true);
    ShimMsgBox_SetQuiet(true);
    ShimMsgBox_ClearHistory();
    ShimClock_InstallVirtual(5000);
    Sys_ResetClocks();
    Sys_Milliseconds();  // the frame clock counts from here
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) SL_Init();
    Dvar_Init();
    ScratchStack_Init();
    Cbuf_Init();
    Cmd_Init();
    CL_StandInReset();
    R_StandInReset();
    UI_StandInReset();
    SND_StandInReset();
    Live_StandInReset();
    SV_StandInReset();
    Com_ResetErrorState();
    Sys_ResetMessagesForTest();
    // No boxes and no wait on the fatal path, except where a test asks.
    Sys_SetUnattended();
    // A console whose input has already ended: an attended fatal path's
    // wait for the console to close ends at once.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    consoleFd = fds[0];
    Sys_SetConsoleInputFd(consoleFd);
    CL_StandInSetUIStarted(true);
    nextmap = Dvar_RegisterString("nextmap", "map_two", 0);
    // Start well clear of the quick-repeat window of the clock's origin.
    ShimClock_AdvanceMs(1000);
    CallLog_Clear();
    CallLog_Enable(true);
  }

  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    Sys_ResetConsoleForTest();
    Sys_ResetMessagesForTest();
    ScratchStack_Shutdown();
    if (consoleFd >= 0) close(consoleFd);
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
    ShimProcess_SetExitThrows(false);
  }

  // Raises an error as code in the middle of a frame would.
  static Outcome raise(int32_t code, const char* message) {
    Outcome out;
    try {
      Com_Error(code, "%s", message);
      out.returned = true;
    } catch (const ComErrorUnwind& unwind) {
      out.unwound = unwind.code;
    } catch (const ShimProcessExit& exit) {
      out.exitCode = exit.code;
    }
    return out;
  }

  // What the common frame's guard does after an unwind; the exit code when
  // the cleanup ended the process.
  static std::optional<int32_t> recover() {
    try {
      Com_ErrorRecoverInFrame();
      Com_ErrorCleanup();
    } catch (const ShimProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  // A frame that raises: unwind to the guard, then the guard's recovery.
  static std::optional<int32_t> frameWithError(int32_t code, const char* message) {
    const Outcome out = raise(code, message);
    if (out.exitCode) return out.exitCode;
    EXPECT_TRUE(out.unwound.has_value()) << "code " << code << " should unwind";
    return recover();
  }

  static std::string errorMessageDvar() { return Dvar_GetStringByName("com_errorMessage"); }

  static bool logged(const std::string& entry) {
    const auto entries = CallLog_Entries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }

  static int32_t countLogged(const std::string& entry) {
    const auto entries = CallLog_Entries();
    return static_cast<int32_t>(std::count(entries.begin(), entries.end(), entry));
  }

  dvar* nextmap = nullptr;
  int consoleFd = -1;
};

// ---------------------------------------------------------------------------
// Codes that unwind to the frame's guard and end the map
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, DropUnwindsToTheGuardAndEndsTheMap) {
  Cbuf_AddText(0, "echo queued\n");
  const Outcome out = raise(ERR_DROP, "\x1f" "Script went wrong");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_TRUE(Com_IsHandlingError());
  EXPECT_EQ(Com_GetErrorState().errorDepth, 1);

  EXPECT_EQ(recover(), std::nullopt);
  const ComErrorState s = Com_GetErrorState();
  EXPECT_EQ(s.errorDepth, 0);
  EXPECT_FALSE(s.errorCleanupActive);
  EXPECT_FALSE(s.clientNotified);
  // The pop-up shows the message; the player is told once.
  EXPECT_STREQ(s.titleReference, "MENU_ERROR");
  EXPECT_NE(errorMessageDvar().find("Script went wrong"), std::string::npos);
  EXPECT_EQ(countLogged("CL_ErrorNotify"), 1);
  // The map is over: next map forgotten, co-op left, game shut down.
  EXPECT_STREQ(nextmap->current.string, "");
  EXPECT_TRUE(logged("SV_CoopReset"));
  EXPECT_TRUE(logged("CL_ShutdownGameAndUI"));
  // Code 1 keeps the menus as they are and empties the command buffer.
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_NONE);
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
}

TEST_F(ErrorTest, ErrorInAPartyClearsTheConnectionError) {
  Live_StandInSetConnectionError(true);
  Live_StandInSetPartyState(false);
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "outside a party").unwound.has_value());
  EXPECT_TRUE(Live_HasConnectionError());
  EXPECT_EQ(recover(), std::nullopt);

  Live_StandInSetPartyState(true);
  ShimClock_AdvanceMs(1000);
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "in a party").unwound.has_value());
  EXPECT_FALSE(Live_HasConnectionError());
  EXPECT_EQ(recover(), std::nullopt);
}

TEST_F(ErrorTest, LostOwnServerIsAlwaysANotice) {
  UI_StandInSetErrorReturnMenu(UIMENU_COOP_ERROR);
  Cbuf_AddText(0, "echo kept\n");
  EXPECT_EQ(frameWithError(ERR_SERVERDISCONNECT, "\x1f" "Anything at all"), std::nullopt);
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
  EXPECT_TRUE(logged("SV_Shutdown EXE_DISCONNECTEDFROMOWNLISTENSERVER"));
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_COOP_ERROR);
  EXPECT_GT(Cbuf_GetTextSize(0), 0);
  EXPECT_FALSE(logged("SV_CoopReset"));
}

TEST_F(ErrorTest, QuietDisconnectShowsNothingAndKeepsTheMenus) {
  UI_StandInSetErrorReturnMenu(UIMENU_COOP_ERROR);
  EXPECT_EQ(frameWithError(ERR_DISCONNECT, "\x1f" "Bye"), std::nullopt);
  EXPECT_EQ(errorMessageDvar(), "");
  EXPECT_STREQ(Com_GetErrorState().titleReference, "");
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_NONE);
  EXPECT_TRUE(logged("SV_Shutdown \x1f" "Bye"));
  EXPECT_EQ(Com_GetErrorState().errorDepth, 0);
}

TEST_F(ErrorTest, ClientDropNotifiesThenEndsTheGameAsDrop) {
  const Outcome out = raise(ERR_CLIENT_DROP, "\x1f" "Client gave up");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_EQ(Com_GetErrorState().errorCode, ERR_DROP);
  EXPECT_EQ(countLogged("CL_ErrorNotify"), 1);
  EXPECT_EQ(recover(), std::nullopt);
  // Already notified: the cleanup does not tell the client a second time.
  EXPECT_EQ(countLogged("CL_ErrorNotify"), 1);
  EXPECT_TRUE(logged("SV_CoopReset"));
}

TEST_F(ErrorTest, FatalCodeUnwindsThenTheCleanupEndsTheProcess) {
  const Outcome out = raise(ERR_FATAL, "\x1f" "Broken invariant");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_FATAL);
  EXPECT_EQ(recover(), -1);
    // The pop-up step replaced the text by its shown (localized) form.
  EXPECT_STREQ(Sys_GetFatalMessage(), "Broken invariant");
}

TEST_F(ErrorTest, UnknownCodeIsFatalAfterTheUnwind) {
  EXPECT_EQ(frameWithError(42, "\x1f" "odd"), -1);
}

// The common frame's own guard: an error raised from the command buffer
// unwinds out of the frame body, the guard recovers and the front end comes
// back; the frame does not count.
TEST_F(ErrorTest, ErrorInsideTheFrameUnwindsToItsGuard) {
  // The frame reads the console: keep it open, or its end would ask to quit.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Sys_SetConsoleInputFd(fds[0]);
  close(consoleFd);
  consoleFd = fds[0];
  Com_RegisterDvars();
  Com_InitFrameState();
  Com_ResetFrameClock();
  Cbuf_AddCallback(0, [](int32_t) { Com_Error(ERR_DROP, "\x1f" "Raised in the frame"); });
  Cbuf_AddText(0, "echo never runs\n");
  const uint32_t framesBefore = Com_GetFrameState()->comFrameCount;
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(Com_GetFrameState()->comFrameCount, framesBefore);
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_NE(errorMessageDvar().find("Raised in the frame"), std::string::npos);
  EXPECT_TRUE(logged("SV_CoopReset"));
  EXPECT_TRUE(logged("CL_MarkUIReady"));
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
  // The next frame runs and counts.
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(Com_GetFrameState()->comFrameCount, framesBefore + 1);
  Com_ResetStartupState();
  Sys_ResetConsoleForTest();
  close(fds[1]);
}

// ---------------------------------------------------------------------------
// Notices and pop-ups that return to the caller
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, NoticeWithInterfaceUpReturnsAndLeavesTheNoticeForTheClient) {
  for (const int32_t code : {ERR_NOTICE, ERR_NOTICE_ALT}) {
    SCOPED_TRACE(code);
    Com_ResetErrorState();
    CallLog_Clear();
    const Outcome out = raise(code, "@EXE_SERVERISFULL");
    EXPECT_TRUE(out.returned);
    EXPECT_FALSE(Com_IsHandlingError());
    EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
    EXPECT_EQ(countLogged("CL_ErrorNotify"), 1);
    // Taken exactly once.
    EXPECT_TRUE(Com_TakeErrorNotice());
    EXPECT_FALSE(Com_TakeErrorNotice());
    // The error lock was given back.
    EXPECT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_ERROR));
    Sys_LeaveCriticalSection(CRITSECT_ERROR);
  }
}

TEST_F(ErrorTest, NoticeWithoutInterfaceEndsTheGameAsDrop) {
  CL_StandInSetUIStarted(false);
  const Outcome out = raise(ERR_NOTICE, "@EXE_SERVERISFULL");
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_DROP);
  EXPECT_FALSE(Com_TakeErrorNotice());
  EXPECT_EQ(recover(), std::nullopt);
  EXPECT_TRUE(logged("SV_CoopReset"));
}

TEST_F(ErrorTest, PopupOnMainThreadShowsAndOpensThePregameMenu) {
  const Outcome out = raise(ERR_POPUP, "\x1f" "Controller disconnected");
  EXPECT_TRUE(out.returned);
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_PREGAME);
  EXPECT_NE(errorMessageDvar().find("Controller disconnected"), std::string::npos);
  EXPECT_TRUE(Com_IsClientNotified());
}

TEST_F(ErrorTest, PopupWhileATextIsPendingDoesNothing) {
  ASSERT_TRUE(raise(ERR_POPUP, "\x1f" "First").returned);
  UI_SetActiveMenu(0, UIMENU_MAIN);
  const Outcome again = raise(ERR_POPUP, "\x1f" "Second");
  EXPECT_TRUE(again.returned);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_MAIN);
  EXPECT_NE(errorMessageDvar().find("First"), std::string::npos);
}

// Once any pop-up had set the text, code 7 stayed silent for the rest of the
// session. Closing the pop-up now releases the text.
TEST_F(ErrorTest, ClosingThePopupLetsTheNextPopupShow) {
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "Map failed"), std::nullopt);
  UI_SetActiveMenu(0, UIMENU_MAIN);
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Ignored while shown").returned);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_MAIN);

  Com_ClearErrorMessage();
  EXPECT_STREQ(Com_GetErrorText(), "");
  EXPECT_EQ(errorMessageDvar(), "");
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Shown after closing").returned);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_PREGAME);
  EXPECT_NE(errorMessageDvar().find("Shown after closing"), std::string::npos);
}

// A quiet disconnect never shows a pop-up, so nothing would close one to
// release its text.
TEST_F(ErrorTest, QuietDisconnectDoesNotSilenceLaterPopups) {
  EXPECT_EQ(frameWithError(ERR_DISCONNECT, "\x1f" "Bye"), std::nullopt);
  EXPECT_TRUE(raise(ERR_POPUP, "\x1f" "Still shown").returned);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_PREGAME);
}

TEST_F(ErrorTest, PopupOnServerThreadUnwindsAndIsFatal) {
  Outcome out;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    ComErrorRecoveryPoint point;
    out = raise(ERR_POPUP, "\x1f" "From the server");
  });
  ASSERT_TRUE(out.unwound.has_value());
  EXPECT_EQ(*out.unwound, ERR_POPUP);
  EXPECT_TRUE(logged("SV_ClearThreadFrameFlag"));
  EXPECT_EQ(recover(), -1);
  EXPECT_STREQ(Sys_GetFatalMessage(), "From the server");
}

// ---------------------------------------------------------------------------
// The notice list and the pop-up's title
// ---------------------------------------------------------------------------

TEST(ErrorNoticeList, MatchesWithoutCaseAndWithoutTheReferenceMark) {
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
  for (const Case& c : cases) EXPECT_EQ(Com_ErrorIsNotice(c.text), c.notice) << '"' << c.text << '"';
}

TEST_F(ErrorTest, PopupTitleFollowsTheNoticeList) {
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
  EXPECT_EQ(std::string(Com_GetErrorText()), longText.substr(0, ERROR_TEXT_SIZE - 1));
  // The pop-up shows what localization makes of it (its own limit applies).
  EXPECT_EQ(recover(), std::nullopt);
  EXPECT_FALSE(errorMessageDvar().empty());
  EXPECT_LT(std::string(Com_GetErrorText()).size(), static_cast<size_t>(ERROR_TEXT_SIZE));
}

// ---------------------------------------------------------------------------
// Errors that turn fatal
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, ErrorDuringRecoveryEndsTheProcessWithThePendingMessage) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "First failure").unwound.has_value());
  const Outcome nested = raise(ERR_DROP, "\x1f" "Second failure");
  ASSERT_TRUE(nested.exitCode.has_value());
  EXPECT_EQ(*nested.exitCode, -1);
  EXPECT_NE(std::string(Sys_GetFatalMessage()).find("First failure"), std::string::npos);
}

TEST_F(ErrorTest, FourthQuickRepeatIsFatal) {
  // Cleanups 50 ms apart: the first starts the run, three repeats are
  // tolerated, the fourth ends the process.
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), std::nullopt);
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 0);
  for (int32_t repeat = 1; repeat <= QUICK_ERROR_LIMIT; ++repeat) {
    ShimClock_AdvanceMs(50);
    EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), std::nullopt) << "repeat " << repeat;
    EXPECT_EQ(Com_GetErrorState().quickErrorCount, repeat);
  }
  ShimClock_AdvanceMs(99);
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), -1);
}

TEST_F(ErrorTest, APauseOfAHundredMillisecondsStartsTheCountAgain) {
  // A run of four (three repeats), a pause, then three more repeats: without
  // the pause the last ones would be the fourth to sixth repeat.
  for (int32_t i = 0; i < 4; ++i) {
    ShimClock_AdvanceMs(10);
    EXPECT_EQ(frameWithError(ERR_SERVERDISCONNECT, "\x1f" "again"), std::nullopt);
  }
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 3);
  ShimClock_AdvanceMs(QUICK_ERROR_INTERVAL_MS);
  EXPECT_EQ(frameWithError(ERR_SERVERDISCONNECT, "\x1f" "again"), std::nullopt);
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 0);
  for (int32_t i = 0; i < 3; ++i) {
    ShimClock_AdvanceMs(10);
    EXPECT_EQ(frameWithError(ERR_SERVERDISCONNECT, "\x1f" "again"), std::nullopt);
  }
  EXPECT_EQ(Com_GetErrorState().quickErrorCount, 3);
}

TEST_F(ErrorTest, AnyErrorOnTheDatabaseThreadIsFatal) {
  for (const int32_t code : {ERR_DROP, ERR_DISCONNECT, ERR_NOTICE, ERR_POPUP}) {
    SCOPED_TRACE(code);
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    Outcome out;
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
      ComErrorRecoveryPoint point;
      out = raise(code, "\x1f" "Zone is corrupt");
    });
    ASSERT_TRUE(out.exitCode.has_value());
    EXPECT_EQ(*out.exitCode, -1);
    EXPECT_STREQ(Sys_GetFatalMessage(), "Zone is corrupt");
    EXPECT_FALSE(Com_IsHandlingError());
  }
}

TEST_F(ErrorTest, ThreadWithoutRecoveryPointEndsTheProcessWithTheMessage) {
  Outcome out;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] { out = raise(ERR_DROP, "\x1f" "Nowhere to land"); });
  ASSERT_TRUE(out.exitCode.has_value());
  EXPECT_STREQ(Sys_GetFatalMessage(), "\x1f" "Nowhere to land");
}

TEST_F(ErrorTest, ErrorAbortUsesThePendingText) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "Pending").unwound.has_value());
  try {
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
  const auto boxes = ShimMsgBox_History();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Disc read error 'ui'");
  EXPECT_NE(boxes.back().flags & SHIM_MB_ICONERROR, 0u);
}

TEST(ErrorDeathTest, SysErrorEndsTheProcess) {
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
    ComErrorRecoveryPoint point;
    try {
      Com_CheckError();
    } catch (const ComErrorUnwind& u) {
      unwound = u.code;
    }
  });
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(*unwound, ERR_DROP);
  EXPECT_EQ(recover(), std::nullopt);
  Com_CheckError();
}

TEST_F(ErrorTest, EntryAndExitHandTheRenderNestingBack) {
  R_PushRenderThreadUpdate();
  R_PushRenderThreadUpdate();
  Com_ErrorBegin();
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 0);
  EXPECT_TRUE(R_StandInIsErrorRecoveryFlagged());
  Com_ErrorEnd();
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 2);
  EXPECT_EQ(Com_GetErrorState().savedRenderNesting, 2u);
  // The error lock is free for any thread again.
  bool entered = false;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    entered = Sys_TryEnterCriticalSection(CRITSECT_ERROR);
    if (entered) Sys_LeaveCriticalSection(CRITSECT_ERROR);
  });
  EXPECT_TRUE(entered);
}

// ---------------------------------------------------------------------------
// Ending games, quitting
// ---------------------------------------------------------------------------

TEST_F(ErrorTest, ResetGameSystemsRestoresTheTimeScaleAndPools) {
  Com_SetUiTimeScale(0.25f);
  Com_ResetGameSystems();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 1.0f);
  EXPECT_TRUE(DObj_StandInIsInitialized());
  EXPECT_TRUE(DObj_StandInArePoolsInitialized());
  EXPECT_TRUE(XAnim_StandInIsInitialized());
}

// Keeps the entries of the log that are in the expected list's vocabulary.
std::vector<std::string> filteredLog(const std::vector<std::string>& vocabulary) {
  const std::set<std::string> words(vocabulary.begin(), vocabulary.end());
  std::vector<std::string> kept;
  for (const std::string& e : CallLog_Entries())
    if (words.count(e)) kept.push_back(e);
  return kept;
}

TEST_F(ErrorTest, QuitShutsDownInOrderAndExitsWithZero) {
  // First the threads are brought to a stop...
  const std::vector<std::string> stopThreads = {
      "R_FinishWorkerFrame", "R_WaitAllWorkerCmds", "R_ClearRenderPauseRequests",
      "R_PopAllRenderThreadUpdates", "R_FlagErrorRecovery", "R_ResumeRenderThread",
      "R_PauseRenderThread", "R_WaitAllWorkerCmds", "Scr_ClearInitFlag", "Scr_FreeBuiltinState"};
  // ...then every subsystem is shut down, and the exit releases the rest.
  const std::vector<std::string> shutdown = {
      "Scr_FreeBuiltinState",
      "Telemetry_Shutdown", "CL_Shutdown 0", "Live_ShutdownLocalUser 0", "CL_Shutdown 0", "CL_ShutdownAll",
      "SV_Shutdown EXE_SHUTDOWN", "Live_ResetTaskState", "Live_InitTaskState", "Live_Shutdown",
      "Live_ReleaseServiceObject 0", "Live_ReleaseServiceObject 1", "Live_ReleaseServiceObject 2",
      "Live_ReleaseServiceObject 3", "Live_ReleaseServiceObject 4", "Live_ReleaseServiceObject 5",
      "Live_ReleaseServiceObject 6", "Stats_ReleaseConversionStrings", "CL_ShutdownRef",
      "DObj_ShutdownPools", "DObj_Shutdown", "XAnim_Shutdown", "SND_StopAllVoices", "Phys_FreeMemory",
      "DB_Shutdown", "Scr_FreeHunkUsers",
      "CIN_SetShutdown", "Steam_Shutdown", "CL_ShutdownRenderer 0", "IN_ShutdownMouse", "Key_ClearStates",
      "Con_ClearChannels"};
  std::optional<int32_t> exitCode;
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    exitCode = exit.code;
  }
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  std::vector<std::string> first = filteredLog(stopThreads);
  first.resize(std::min(first.size(), stopThreads.size()));
  EXPECT_EQ(first, stopThreads);
  EXPECT_EQ(filteredLog(shutdown), shutdown);
  // The registry went with the exit.
  EXPECT_FALSE(Dvar_IsInitialized());
}

TEST_F(ErrorTest, QuitDuringRecoverySkipsTheOrderlyShutdown) {
  ASSERT_TRUE(raise(ERR_DROP, "\x1f" "failing").unwound.has_value());
  CallLog_Clear();
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  EXPECT_TRUE(logged("Scr_FreeBuiltinState"));
  EXPECT_FALSE(logged("CL_ShutdownAll"));
  EXPECT_FALSE(logged("DB_Shutdown"));
  EXPECT_TRUE(logged("Con_ClearChannels"));
}

TEST_F(ErrorTest, SyncThreadsWaitsForTheServerOnlyWhileItRuns) {
  Com_SyncThreads();
  EXPECT_EQ(CallLog_Entries(), (std::vector<std::string>{"R_PauseRenderThread", "R_WaitAllWorkerCmds"}));
  Dvar_RegisterBool("sv_running", true, DVAR_READ_ONLY);
  CallLog_Clear();
  Com_SyncThreads();
  EXPECT_EQ(CallLog_Entries(),
            (std::vector<std::string>{"R_PauseRenderThread", "SV_WaitServer", "R_WaitAllWorkerCmds"}));
}

TEST_F(ErrorTest, EndGameToFrontEndShutsDownThenBringsTheMenusBack) {
  const std::vector<std::string> expected = {
      "R_PauseRenderThread", "R_WaitAllWorkerCmds", "CL_Disconnect 0", "CL_ShutdownRenderer 0",
      "SV_Shutdown EXE_MISSION_COMPLETE", "CL_ShutdownGameAndUI", "CL_InitRenderer", "R_PushRenderThreadUpdate",
      "CL_MarkUIReady", "R_PopRenderThreadUpdate"};
  Com_EndGameToFrontEnd("EXE_MISSION_COMPLETE");
  EXPECT_EQ(filteredLog(expected), expected);
}

TEST_F(ErrorTest, QuitRequestIsQueuedOnceAndRunsFromTheCommandBuffer) {
  std::optional<int32_t> exitCode;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [] { Sys_RequestQuit(); });
  EXPECT_TRUE(Sys_IsQuitRequested());
  EXPECT_FALSE(Sys_IsQuitQueued());  // another thread cannot queue it
  Sys_CheckQuitRequest();
  Sys_CheckQuitRequest();
  EXPECT_TRUE(Sys_IsQuitQueued());
  try {
    Cbuf_Execute(0, 0);
  } catch (const ShimProcessExit& exit) {
    exitCode = exit.code;
  }
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  EXPECT_EQ(countLogged("Con_ClearChannels"), 1);
}

TEST_F(ErrorTest, QueuedProgramIsStartedAtQuit) {
  const std::string longPath(2000, 'p');
  Sys_QueueProcessLaunch(longPath.c_str(), "+connect_lobby 1");
  EXPECT_TRUE(Sys_HasQueuedProcess());
  EXPECT_TRUE(Sys_IsQuitQueued());
  EXPECT_EQ(std::string(Sys_GetQueuedProcessPath()), longPath.substr(0, QUEUED_PROCESS_TEXT_SIZE - 1));
  EXPECT_STREQ(Sys_GetQueuedProcessArguments(), "+connect_lobby 1");
  EXPECT_THROW(Sys_Quit(), ShimProcessExit);
  EXPECT_EQ(Sys_GetLaunchedProcessCount(), 1);
  EXPECT_FALSE(Sys_HasQueuedProcess());
}

TEST_F(ErrorTest, OnlyWebAddressesAreOpened) {
  Sys_OpenURL("https://example.invalid/news", false);
  EXPECT_STREQ(Sys_GetLastOpenedURL(), "https://example.invalid/news");
  EXPECT_FALSE(Sys_IsQuitRequested());
  Sys_OpenURL("HTTP://example.invalid/", true);
  EXPECT_EQ(Sys_GetOpenedURLCount(), 2);
  EXPECT_TRUE(Sys_IsQuitQueued());

  for (const char* refused : {"C:\\Windows\\system32\\cmd.exe", "file:///etc/passwd", "calc", ""}) {
    SCOPED_TRACE(refused);
    Com_ResetErrorState();
    std::optional<int32_t> unwound;
    try {
      Sys_OpenURL(refused, true);
    } catch (const ComErrorUnwind& u) {
      unwound = u.code;
    }
    ASSERT_TRUE(unwound.has_value());
    EXPECT_EQ(*unwound, ERR_DROP);
    EXPECT_EQ(std::string(Com_GetErrorText()).rfind("EXE_ERR_COULDNT_OPEN_URL\x1f", 0), 0u);
    EXPECT_EQ(Sys_GetOpenedURLCount(), 0);
    EXPECT_FALSE(Sys_IsQuitRequested());
    EXPECT_EQ(recover(), std::nullopt);
  }
}

}  // namespace
