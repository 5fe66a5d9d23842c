// The application's side of errors and endings: the cleanup the frame's
// guard runs after an unwind, map shutdown and the return to the front end,
// the orderly quit and the process exit. The subsystems are the engine's
// stand-ins, started as start-up starts them; the orders are read from the
// steps the tables ran. The database runs its own thread over the built-in
// content, as after start-up: the front end's return loads the UI zone there,
// and every later wait for the database (the game systems' reset among them)
// needs that load finished.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "collision/cm_public.h"
#include "core/common/test_env.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_public.h"
#include "online/live_public.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/startup.h"
#include "renderer/r_public.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "step_recorder.h"
#include "ui/ui_public.h"
#include "ui/ui_standin.h"

namespace {

class ErrorCleanup : public ::testing::Test {
 protected:
  // One install folder for the whole binary: the process keeps the install
  // path it first found.
  static void SetUpTestSuite() { install_ = new TestInstallFolder; }
  static void TearDownTestSuite() {
    delete install_;
    install_ = nullptr;
  }

  void SetUp() override {
    ShimProcess_SetExitThrows(true);
    ShimMsgBox_SetQuiet(true);
    ShimClock_InstallVirtual(5000);
    Sys_ResetClocks();
    Sys_Milliseconds();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) SL_Init();
    Dvar_Init();
    ScratchStack_Init();
    PMem_Init();
    Cbuf_Init();
    Cmd_Init();
    Com_RegisterDvars();
    Com_InitFrameState();
    CL_StandInReset();
    R_StandInReset();
    UI_StandInReset();
    SND_StandInReset();
    Live_StandInReset();
    Com_ResetErrorState();
    Sys_ResetMessagesForTest();
    Sys_SetUnattended();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    consoleFd = fds[0];
    Sys_SetConsoleInputFd(consoleFd);
    // The subsystems install what the core calls of them as start-up
    // starts them.
    Com_InstallApplicationHooks();
    // The front end starts the renderer, which opens the game window.
    if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
    Live_InitLibraryMemory();
    Con_InitGameMsgDvars();
    R_InitImageAllocator();
    LUI_InitMemory();
    CM_Init();
    SV_Init();
    // These cases open no socket.
    Dvar_RegisterBool("net_noudp", true, DVAR_SAVED | DVAR_LATCHED);
    NET_Init();
    CL_StandInSetUIStarted(true);
    // The client counts as started: its update takes the error notices.
    CL_GetStatic()->clientInitialized = true;
    DB_InitThread();
    // The code zone start-up loads first: the renderer's start finds its
    // built-in materials there.
    XZoneInfo code{"code_pre_gfx", DB_ZONE_CODE, 0};
    DB_LoadZones(&code, 1, DB_LOAD_SYNC);
    nextmap = Dvar_RegisterString("nextmap", "map_two", 0);
    ShimClock_AdvanceMs(1000);
  }

  void TearDown() override {
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    // Waits for a load the case started, then stops the database thread.
    DB_Shutdown();
    PMem_Shutdown();
    Sys_ResetConsoleForTest();
    Sys_ResetMessagesForTest();
    Cbuf_Init();
    ScratchStack_Shutdown();
    if (consoleFd >= 0) close(consoleFd);
    if (Dvar_IsInitialized()) Dvar_Shutdown();
    Com_ResetStartupState();
    ShimClock_UninstallVirtual();
    ShimProcess_SetExitThrows(false);
  }

  static std::optional<int32_t> unwoundBy(int32_t code, const char* message) {
    try {
      Com_Error(code, "%s", message);
    } catch (const ComErrorUnwind& unwind) {
      return unwind.code;
    }
    return std::nullopt;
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
    EXPECT_TRUE(unwoundBy(code, message).has_value()) << "code " << code << " should unwind";
    return recover();
  }

  static std::string errorMessageDvar() { return Dvar_GetStringByName("com_errorMessage"); }

  StepRecorder steps;
  dvar* nextmap = nullptr;
  int consoleFd = -1;
  static TestInstallFolder* install_;
};
TestInstallFolder* ErrorCleanup::install_ = nullptr;

// The cleanup of an error that ends the game, step by step.
const std::vector<std::string> DROP_CLEANUP_ORDER = {
    "R_PopAllRenderThreadUpdates",
    "R_FlagErrorRecovery",
    "R_PauseRenderThread",
    "R_WaitAllWorkerCmds",
    "Dvar_ReclaimRetiredStrings",
    "ScratchStack_Reset",
    "DB_StreamFinishTabulation",
    "Dvar_SetAllowedFlags",
    "R_ReleaseDevice",
    "Cmd_ResetState",
    "Dvar_ClearRestoreFlag",
    "DB_CancelLoadAndWait",
    "Hunk_ClearTempMemory",
    "Hunk_ClearTempMemoryHigh",
    "cl_paused",
    "Dvar_ResetLocks",
    "FX_ClearRestoreFlag",
    "UI_ResetAfterError",
    "Live_ResetAfterError",
    "LiveStorage_ClearBusy",
    "LUI_ResetAfterError",
    "MemFile_Reset",
    "errorReason",
    "Com_ShowHandledError",
    "SND_ClearPendingRestore",
    "SND_FadeLevelSounds",
    "Com_ResetParseSessions",
    "Cbuf_Init",
    "Com_CountQuickErrors",
    "CL_ErrorNotify",
    "nextmap",
    "Com_ShutdownGame",
    "SV_CoopReset",
    "ui_gamemode",
    "so_survival",
    "solo_play",
    "SaveGame_ResetPending",
    "SaveGame_ClearBuffers",
    "Com_EndErrorCleanup",
};

TEST_F(ErrorCleanup, DropEndsTheMapInOrderAndKeepsTheMenus) {
  Cbuf_AddText(0, "echo queued\n");
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "Script went wrong"), std::nullopt);
  EXPECT_EQ(steps.of("Com_ErrorCleanup"), DROP_CLEANUP_ORDER);
  const ComErrorState s = Com_GetErrorState();
  EXPECT_EQ(s.errorDepth, 0);
  EXPECT_FALSE(s.errorCleanupActive);
  EXPECT_FALSE(s.clientNotified);
  EXPECT_STREQ(s.titleReference, "MENU_ERROR");
  EXPECT_NE(errorMessageDvar().find("Script went wrong"), std::string::npos);
  // The map is over: next map forgotten, the game shut down with the error
  // as the reason.
  EXPECT_STREQ(nextmap->current.string, "");
  EXPECT_STREQ(SV_GetLastShutdownReason(), "\x1f" "Script went wrong");
  EXPECT_TRUE(steps.ran("Com_ResetGameSystems", "CL_ShutdownCgameAndUI"));
  // Code 1 keeps the menus as they are and empties the command buffer.
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_NONE);
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
}

TEST_F(ErrorCleanup, ClientToldAlreadyIsNotToldAgain) {
  EXPECT_EQ(frameWithError(ERR_CLIENT_DROP, "\x1f" "Client gave up"), std::nullopt);
  EXPECT_FALSE(steps.ran("Com_ErrorCleanup", "CL_ErrorNotify"));
  EXPECT_TRUE(steps.ran("Com_ErrorCleanup", "SV_CoopReset"));
}

TEST_F(ErrorCleanup, LostOwnServerReturnsToTheErrorMenuAndKeepsTheBuffer) {
  UI_StandInSetErrorReturnMenu(UIMENU_COOP_ERROR);
  Cbuf_AddText(0, "echo kept\n");
  EXPECT_EQ(frameWithError(ERR_SERVERDISCONNECT, "\x1f" "Anything at all"), std::nullopt);
  EXPECT_STREQ(Com_GetErrorState().titleReference, "MENU_NOTICE");
  EXPECT_STREQ(SV_GetLastShutdownReason(), "EXE_DISCONNECTEDFROMOWNLISTENSERVER");
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_COOP_ERROR);
  EXPECT_GT(Cbuf_GetTextSize(0), 0);
  EXPECT_FALSE(steps.ran("Com_ErrorCleanup", "SV_CoopReset"));
  EXPECT_FALSE(steps.ran("Com_ErrorCleanup", "Cbuf_Init"));
}

TEST_F(ErrorCleanup, QuietDisconnectShowsNothingAndKeepsTheMenus) {
  UI_StandInSetErrorReturnMenu(UIMENU_COOP_ERROR);
  EXPECT_EQ(frameWithError(ERR_DISCONNECT, "\x1f" "Bye"), std::nullopt);
  EXPECT_EQ(errorMessageDvar(), "");
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_NONE);
  EXPECT_STREQ(SV_GetLastShutdownReason(), "\x1f" "Bye");
  EXPECT_EQ(Com_GetErrorState().errorDepth, 0);
}

TEST_F(ErrorCleanup, FatalAndUnknownCodesEndTheProcessAfterTheUnwind) {
  EXPECT_EQ(frameWithError(ERR_FATAL, "\x1f" "Broken invariant"), -1);
  // The pop-up step replaced the text by its shown (localized) form.
  EXPECT_STREQ(Sys_GetFatalMessage(), "Broken invariant");
  EXPECT_FALSE(steps.ran("Com_ErrorCleanup", "Com_ShutdownGame"));
  Com_ResetErrorState();
  Sys_ClearThreadsSuspendedForTest();
  EXPECT_EQ(frameWithError(42, "\x1f" "odd"), -1);
}

TEST_F(ErrorCleanup, PopupFromTheServerThreadIsFatalAfterTheCleanup) {
  std::optional<int32_t> unwound;
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    ComErrorRecoveryPoint point;
    unwound = unwoundBy(ERR_POPUP, "\x1f" "From the server");
  });
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(recover(), -1);
  EXPECT_STREQ(Sys_GetFatalMessage(), "From the server");
}

TEST_F(ErrorCleanup, FourthQuickRepeatEndsTheProcess) {
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), std::nullopt);
  for (int32_t repeat = 1; repeat <= QUICK_ERROR_LIMIT; ++repeat) {
    ShimClock_AdvanceMs(50);
    EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), std::nullopt) << "repeat " << repeat;
  }
  ShimClock_AdvanceMs(99);
  EXPECT_EQ(frameWithError(ERR_DROP, "\x1f" "again"), -1);
}

// The common frame's own guard: an error raised from the command buffer
// unwinds out of the frame body, the guard recovers and the front end comes
// back; the frame does not count.
TEST_F(ErrorCleanup, ErrorInsideTheFrameUnwindsToItsGuard) {
  // The frame reads the console: keep it open, or its end would ask to quit.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Sys_SetConsoleInputFd(fds[0]);
  close(consoleFd);
  consoleFd = fds[0];
  Com_ResetFrameClock();
  Cbuf_AddCallback(0, [](int32_t) { Com_Error(ERR_DROP, "\x1f" "Raised in the frame"); });
  Cbuf_AddText(0, "echo never runs\n");
  const uint32_t framesBefore = Com_GetFrameState()->comFrameCount;
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(Com_GetFrameState()->comFrameCount, framesBefore);
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_NE(errorMessageDvar().find("Raised in the frame"), std::string::npos);
  EXPECT_TRUE(steps.ran("Com_ErrorCleanup", "SV_CoopReset"));
  EXPECT_TRUE(steps.ran("Com_LoadFrontEnd", "CL_MarkUIReady"));
  // The frame stopped at the step that raised.
  const std::vector<std::string> frame = steps.of("Com_Frame");
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.back(), "Cbuf_Execute");
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
  // The next frame runs and counts.
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(Com_GetFrameState()->comFrameCount, framesBefore + 1);
  Sys_ResetConsoleForTest();
  close(fds[1]);
}

// ---------------------------------------------------------------------------
// Ending games
// ---------------------------------------------------------------------------

TEST_F(ErrorCleanup, ResetGameSystemsRestoresTheTimeScaleAndPools) {
  Com_SetUiTimeScale(0.25f);
  // A DObj of the game being shut down goes with the pool.
  Com_InitDObjs();
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 5), nullptr);
  Com_ResetGameSystems();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 1.0f);
  EXPECT_EQ(Com_GetClientDObj(5, 0), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 1);
  EXPECT_NE(DObjGetEmptyDuplicateParts(), nullptr);
  EXPECT_NE(XAnimGetEndString(), 0u);
  EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 1);
  EXPECT_EQ(steps.of("Com_ResetGameSystems"),
            (std::vector<std::string>{"CL_ShutdownCgameAndUI", "SV_ShutdownGameProgs", "Com_ShutdownDObjs",
                                      "DObjShutdown", "XAnimShutdown", "SND_StopAllVoices", "Hunk_Clear",
                                      "ScratchStack_Trim", "DB_ReleaseXAssets", "StreamFile_Shutdown",
                                      "Com_ClearClientNotified", "XAnimInit", "DObjInit", "Com_InitDObjs",
                                      "Com_SetUiTimeScale", "Com_ResetTimeScaleTransitions"}));
}

TEST_F(ErrorCleanup, EndGameToFrontEndShutsDownThenBringsTheMenusBack) {
  Com_EndGameToFrontEnd("EXE_MISSION_COMPLETE");
  EXPECT_EQ(steps.of("Com_EndGameToFrontEnd"),
            (std::vector<std::string>{"R_PauseRenderThread", "R_WaitAllWorkerCmds", "Com_ShutdownGame",
                                      "CL_InitRenderer", "Com_LoadUiZone", "UI_ClearPauseMenuState",
                                      "R_PushRenderThreadUpdate", "CL_MarkUIReady", "R_PopRenderThreadUpdate"}));
  EXPECT_EQ(steps.of("Com_ShutdownGame"),
            (std::vector<std::string>{"CL_ClearLocalClient", "CL_ShutdownRenderer", "SV_Shutdown", "Com_ResetGameSystems"}));
  EXPECT_STREQ(SV_GetLastShutdownReason(), "EXE_MISSION_COMPLETE");
  EXPECT_TRUE(CL_IsUIStarted());
}

TEST_F(ErrorCleanup, EndingAGameWaitsForARunningServer) {
  Dvar_SetBool(com_dvars.sv_running, true);
  Com_EndGameToFrontEnd("EXE_MISSION_COMPLETE");
  const std::vector<std::string> ran = steps.of("Com_EndGameToFrontEnd");
  ASSERT_GE(ran.size(), 3u);
  EXPECT_EQ(ran[1], "SV_WaitServer");
}

// ---------------------------------------------------------------------------
// Quitting
// ---------------------------------------------------------------------------

const std::vector<std::string> QUIT_ORDER = {
    // First the threads are brought to a stop...
    "R_WaitFrontEndWorkerCmds", "R_WaitAllWorkerCmds", "R_ClearRenderPauseRequests", "R_PopAllRenderThreadUpdates",
    "R_FlagErrorRecovery", "R_ResumeRenderThread", "R_PauseRenderThread", "R_WaitAllWorkerCmds",
    "Scr_ClearInitFlag", "Scr_FreeBuiltinState",
    // ...then every subsystem is shut down.
    "Hunk_ClearTempMemory", "Hunk_ClearTempMemoryHigh", "Sys_DestroySplash", "Telemetry_Shutdown", "CL_Shutdown",
    "Live_ShutdownLocalUser", "CL_Shutdown", "CL_ShutdownOnceForAllClients", "SV_Shutdown", "ScrString_ReleaseUser",
    "Live_ResetTaskState", "Live_InitTaskState", "Live_Shutdown", "Live_ReleaseServiceObject",
    "Stats_ReleaseConversionStrings", "CL_ShutdownRendererForQuit", "R_Cinematic_Shutdown", "Com_ShutdownDObjs",
    "DObjShutdown", "XAnimShutdown", "SND_StopAllOnQuit", "Phys_FreeMemory", "Hunk_Clear", "ScratchStack_Shutdown",
    "DB_Shutdown",
    "StreamFile_Shutdown", "Scr_Shutdown", "Scr_FreeHunkUsers", "FS_Shutdown", "R_Shutdown"};

// ...and the exit releases the rest.
const std::vector<std::string> EXIT_ORDER = {
    "CIN_SetShutdown", "Sys_RestoreAccessibilityKeys", "Sys_LaunchQueuedProcess", "Steam_Shutdown",
    "CL_ShutdownRenderer", "IN_ShutdownMouse", "Gamepad_Shutdown", "Key_ClearStates", "Sys_DestroyConsole", "Sys_DeleteMarkerFile",
    "Sys_ClearLocalizedMessages", "Dvar_Shutdown", "Cmd_ClearAll", "Sys_ClearEvents", "ScrString_ReleaseUser",
    "ScrString_ClearUserState", "Con_ClearChannels"};

std::optional<int32_t> quitExitCode() {
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

TEST_F(ErrorCleanup, QuitShutsDownInOrderAndExitsWithZero) {
  EXPECT_EQ(quitExitCode(), 0);
  EXPECT_EQ(steps.of("Com_Quit"), QUIT_ORDER);
  EXPECT_EQ(steps.of("Sys_Quit"), EXIT_ORDER);
  EXPECT_STREQ(SV_GetLastShutdownReason(), "EXE_SHUTDOWN");
  // The registry went with the exit.
  EXPECT_FALSE(Dvar_IsInitialized());
}

TEST_F(ErrorCleanup, QuitDuringRecoverySkipsTheOrderlyShutdown) {
  ASSERT_TRUE(unwoundBy(ERR_DROP, "\x1f" "failing").has_value());
  EXPECT_EQ(quitExitCode(), 0);
  const std::vector<std::string> stopOnly(QUIT_ORDER.begin(), QUIT_ORDER.begin() + 10);
  EXPECT_EQ(steps.of("Com_Quit"), stopOnly);
  EXPECT_EQ(steps.of("Sys_Quit"), EXIT_ORDER);
}

TEST_F(ErrorCleanup, AQuitRequestRunsTheOrderlyQuitFromTheCommandBuffer) {
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [] { Sys_RequestQuit(); });
  Sys_CheckQuitRequest();
  std::optional<int32_t> exitCode;
  try {
    Cbuf_Execute(0, 0);
  } catch (const ShimProcessExit& exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(steps.of("Com_Quit"), QUIT_ORDER);
}

TEST_F(ErrorCleanup, AQueuedProgramIsStartedAtQuit) {
  Sys_QueueProcessLaunch("launcher.exe", "+connect_lobby 1");
  EXPECT_EQ(quitExitCode(), 0);
  EXPECT_EQ(Sys_GetLaunchedProcessCount(), 1);
  EXPECT_FALSE(Sys_HasQueuedProcess());
}

}  // namespace
