// The client shell's main, connection and screen parts without the rest of
// the engine: the skeleton scratch's limits, the refresh throttle by state,
// a menu over the level, the deferred "removecorpse", the cinematic
// commands and chain, "disconnect" by state, the restarts and "cmd".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "client/cl_screen.h"
#include "client/cl_standin.h"
#include "core/calllog.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "support/expect_error.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_init.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "core/com_assets.h"
#include "core/text/com_string.h"
#include "sound/snd_public.h"

namespace {

// The UI hooks that the fixture installs read g_menuVisible and append to g_menus, so a test
// steers what the client believes about the menus through the first and sees which menus it opened
// in the second. SetUp resets both, because namespace variables outlive a single test.
bool g_menuVisible;
std::vector<int32_t> g_menus;

// Counts the call log entries that start with the prefix; rfind with position 0 can match at the
// very start and nowhere else. A caller may therefore leave off the arguments: "CL_SoundUpdate"
// also counts the entry "CL_SoundUpdate 0".
int32_t logged(const std::string& prefix) {
  int32_t n = 0;
  for (const std::string& e : CallLog_Entries())
    if (e.rfind(prefix, 0) == 0) ++n;
  return n;
}

// Returns the command text waiting for client 0, or an empty string when the reported length is
// zero or negative. A test that wants to see just what is queued next calls Cbuf_Init after
// reading.
std::string queued() {
  char text[4096];
  const int32_t n = Cbuf_GetText(0, text, sizeof(text));
  return std::string(text, size_t(n > 0 ? n : 0));
}

// Fixture that puts the client in a started but disconnected state without running the engine's
// start-up. The virtual clock belongs to the suite and keeps its value from one test to the next,
// so tests move it by gaps and do not rely on an absolute time.
class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(100000);
    // A video restart starts the renderer, which opens the game window.
    if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  }
  // The sound restart test leaves the renderer running, so it is shut down here once for the
  // suite, while the virtual clock is still installed.
  static void TearDownTestSuite() {
    R_Shutdown(true);
    ShimClock_UninstallVirtual();
  }
  // The order matters: dvars and commands can be registered after their systems are initialised,
  // and the call log is cleared and enabled last so that nothing done during set-up is counted by
  // logged().
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    Cmd_Init();
    Cbuf_Init();
    Com_RegisterDvars();
    Dvar_RegisterString("nextmap", "", 0);
    Dvar_RegisterBool("sv_running", false, 0);
    Dvar_RegisterInt("g_reloading", 0, 0, 4, 0);
    CL_StandInReset();
    ClientStatic* cls = CL_GetStatic();
    cls->clientInitialized = true;
    // Opens the gate that a refresh checks before it draws. With this flag false
    // SCR_RefreshScreenThrottled returns without counting or beginning a frame.
    cls->refreshReady = true;
    cls->uiStarted = true;
    CL_SetConnectionState(0, CA_DISCONNECTED);
    // Tests compare SCR_GetRefreshCount with absolute numbers, so both the count and the time of
    // the last refresh must start afresh although the clock runs on.
    SCR_ResetThrottle();
    g_menuVisible = false;
    g_menus.clear();
    ClUiHooks hooks{};
    hooks.menuVisible = [](int32_t) { return g_menuVisible; };
    hooks.setActiveMenu = [](int32_t, int32_t menu) { g_menus.push_back(menu); };
    CL_SetUiHooks(&hooks);
    Cmd_AddCommand("cinematic", CL_Cinematic_f);
    Cmd_AddCommand("autocinematic", CL_AutoCinematic_f);
    CallLog_Clear();
    CallLog_Enable(true);
  }
  // Logging stops first, so the clean-up adds no entries. The hooks and the cinematic chain are
  // cleared before the client state is zeroed and the dvars and commands are taken away.
  void TearDown() override {
    CallLog_Enable(false);
    CL_SetUiHooks(nullptr);
    CL_SetLuiHooks(nullptr);
    CL_PlayIntroCinematics(nullptr);
    CL_SetConnectionState(0, CA_DISCONNECTED);
    *CL_GetStatic() = ClientStatic{};
    Cbuf_Init();
    Dvar_Shutdown();
    Cmd_ClearAll();
  }
  // Executes one command at once for client 0 instead of queueing it, so its effect can be checked
  // on the next line. The text carries no newline.
  void run(const char* text) { Cmd_ExecuteSingleCommand(0, 0, text); }
};

// ---- skeleton scratch ----------------------------------------------------------------

TEST_F(Shell, SkeletonScratchHandsOutAHalfLess16BytesAndFailedRequestsCostNothing) {
  // A known stamp makes the advance checkable (4 becomes 5), and the advance also leaves the test
  // at the start of an unused half.
  CL_SetSkelTimeStampForTest(4);
  CL_AdvanceSkelFrame();
  ASSERT_EQ(CL_GetSkelTimeStamp(), 5u);
  // Sizes round up to 16 bytes.
  uint8_t* first = static_cast<uint8_t*>(CL_AllocSkelMemory(1));
  uint8_t* second = static_cast<uint8_t*>(CL_AllocSkelMemory(17));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  // The 1 byte request takes 16 bytes, so the second block starts 16 further on; the 17 byte
  // request takes 32, which brings the count to 16 + 32 = 48.
  EXPECT_EQ(second - first, 16);
  EXPECT_EQ(CL_GetSkelUsed(), 48u);
  // Up to the limit exactly, then one byte more fails.
  EXPECT_NE(CL_AllocSkelMemory(CL_SKEL_HALF_LIMIT - 48), nullptr);
  EXPECT_EQ(CL_GetSkelUsed(), CL_SKEL_HALF_LIMIT);
  EXPECT_EQ(CL_AllocSkelMemory(1), nullptr);
  // However many requests fail, the count stays where it was: it can never
  // wrap round and hand out memory in use.
  for (int32_t i = 0; i < 100000; ++i) ASSERT_EQ(CL_AllocSkelMemory(0x10000), nullptr);
  // In 32 bits, adding 0xFFFFFFF0 is the same as subtracting 16, so a check made on the wrapped
  // sum would see a count below the limit and grant the request. It has to be refused with the
  // count unchanged.
  EXPECT_EQ(CL_AllocSkelMemory(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(CL_GetSkelUsed(), CL_SKEL_HALF_LIMIT);
  // The next frame uses the other half from its start.
  CL_AdvanceSkelFrame();
  EXPECT_EQ(CL_GetSkelUsed(), 0u);
  uint8_t* other = static_cast<uint8_t*>(CL_AllocSkelMemory(16));
  // Both blocks are the first of their half, so they lie exactly one half apart. Which half has
  // the lower address depends on the stamp, hence the absolute value.
  EXPECT_EQ(std::abs(other - first), int64_t(CL_SKEL_HALF_BYTES));
}

TEST_F(Shell, TheSkeletonStampSkipsZeroWhenItWraps) {
  struct Case {
    uint32_t before;
    uint32_t after;
  };
  // 0xFFFFFFFF + 1 wraps to 0 in a uint32_t, and the advance goes on to 1. The case before it
  // shows that the largest value itself is still used, so zero alone is left out.
  const Case cases[] = {{0, 1}, {1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
  for (const Case& c : cases) {
    CL_SetSkelTimeStampForTest(c.before);
    CL_AdvanceSkelFrame();
    EXPECT_EQ(CL_GetSkelTimeStamp(), c.after) << c.before;
  }
}

// ---- the refresh --------------------------------------------------------------------------

TEST_F(Shell, TheRefreshIsThrottledBelowTheActiveState) {
  struct Case {
    int32_t state;
    uint32_t gapMs;
    int32_t draws;  // of two requests
  };
  // The first request after a throttle reset draws, the second one draws only if the gap has
  // reached the state's interval. The pair 15 and 16 pins the cinematic interval at 16 ms, and a
  // gap of 0 in CA_ACTIVE shows that no interval applies there.
  const Case cases[] = {
      {CA_DISCONNECTED, 10, 1}, {CA_DISCONNECTED, 20, 2}, {CA_CINEMATIC, 15, 1}, {CA_CINEMATIC, 16, 2},
      {CA_LOADING, 20, 1},      {CA_LOADING, 40, 2},      {CA_ACTIVE, 0, 2},
  };
  for (const Case& c : cases) {
    SCR_ResetThrottle();
    CL_SetConnectionState(0, c.state);
    SCR_RefreshScreenThrottled();
    ShimClock_AdvanceMs(c.gapMs);
    SCR_RefreshScreenThrottled();
    EXPECT_EQ(SCR_GetRefreshCount(), c.draws) << "state " << c.state << " gap " << c.gapMs;
    ShimClock_AdvanceMs(100);
  }
  CL_SetConnectionState(0, CA_DISCONNECTED);
}

TEST_F(Shell, NoRefreshRunsBeforeStartUpHasOpenedIt) {
  // Everything else is left ready, so this flag alone holds the refresh back. The test makes a
  // single request because an even number of begun frames would flip the buffer index back to
  // where it started.
  CL_GetStatic()->refreshReady = false;
  // Each renderer frame begun flips the 2D double-buffer index.
  const int32_t bufferIndex = R_Get2DBufferIndex();
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(SCR_GetRefreshCount(), 0);
  EXPECT_EQ(R_Get2DBufferIndex(), bufferIndex) << "no renderer frame began";
}

TEST_F(Shell, AMenuOverTheLevelKeepsTimeAndSnapshotsButSkipsTheFrame) {
  // Static because the trace callback captures nothing. It is set to 0 by a separate statement so
  // that a repeated run of the test in one process starts from 0 again.
  static int32_t steps;
  steps = 0;
  CG_SetFrameStepTrace([](const char*) { ++steps; });
  CL_SetConnectionState(0, CA_ACTIVE);
  CL_GetClientActive(0)->serverTime = 5000;
  // With the menu up the refresh still takes server time 5000 into the client game, but none of
  // the traced frame steps runs. Once the menu is gone, the next request runs the full set at
  // 5050; no clock advance is needed between the two because CA_ACTIVE is not throttled.
  g_menuVisible = true;
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(CG_GetFrameServerTime(), 5000) << "the frame began";
  EXPECT_EQ(CG_GetClientGameState(0)->time, 5000) << "time advanced";
  g_menuVisible = false;
  CL_GetClientActive(0)->serverTime = 5050;
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(steps, CG_RUN_FRAME_STEP_COUNT);
  EXPECT_EQ(CG_GetClientGameState(0)->time, 5050);
  // The trace is global and TearDown does not touch it, so it is removed here; left in place, it
  // would go on counting in later tests.
  CG_SetFrameStepTrace(nullptr);
}

TEST_F(Shell, AnErrorOutOfTheRefreshLeavesItFreeToRunAgain) {
  ClUiHooks hooks{};
  // In the loading state the refresh draws the menus through this hook, so the error leaves from
  // the middle of a running refresh. If the mark of a running refresh stayed set, each later
  // request would be turned away as a nested one.
  hooks.drawMenus = [](int32_t) { Com_Error(ERR_DROP, "loading screen failed"); };
  CL_SetUiHooks(&hooks);
  CL_SetConnectionState(0, CA_LOADING);
  EXPECT_EQ(ExpectComError([] { SCR_RefreshScreenThrottled(); }), ERR_DROP);
  CL_SetUiHooks(nullptr);
  // Moves past the loading interval, so a missing second refresh could not be blamed on the
  // throttle. The count of 2 includes the refresh that failed, which means a refresh is counted
  // before its drawing ends.
  ShimClock_AdvanceMs(100);
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(SCR_GetRefreshCount(), 2);
}

// The render thread's loading-screen update: the load progress is its own
// (the common frame's refresh of a loading level draws the menus only), it
// keeps the common frame's throttle and takes turns with its refresh, and
// it leaves a frame the main thread still builds alone.
int32_t g_progressUpdates;
TEST_F(Shell, TheLoadingScreenUpdateShowsTheProgressAndTakesTurnsWithTheRefresh) {
  ClUiHooks hooks{};
  hooks.updateLoadingScreen = [] { ++g_progressUpdates; };
  CL_SetUiHooks(&hooks);
  g_progressUpdates = 0;
  CL_SetConnectionState(0, CA_LOADING);
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(SCR_GetRefreshCount(), 1);
  EXPECT_EQ(g_progressUpdates, 0) << "the common frame's refresh leaves the progress to the loading screen";
  // 20 ms after the refresh: inside the loading state's 33 ms.
  ShimClock_AdvanceMs(20);
  R_UpdateLoadingScreen();
  EXPECT_EQ(SCR_GetLoadingScreenUpdateCount(), 0);
  ShimClock_AdvanceMs(20);
  R_UpdateLoadingScreen();
  EXPECT_EQ(SCR_GetLoadingScreenUpdateCount(), 1);
  EXPECT_EQ(g_progressUpdates, 1);
  // ...and the update counts for the common frame's throttle too.
  ShimClock_AdvanceMs(20);
  SCR_RefreshScreenThrottled();
  EXPECT_EQ(SCR_GetRefreshCount(), 1);
  // A frame the main thread still builds keeps the update out.
  ShimClock_AdvanceMs(40);
  // The clock has moved 40 ms, more than the loading interval, so the open frame is the one thing
  // left that can keep the update out.
  R_BeginFrame();
  R_UpdateLoadingScreen();
  EXPECT_EQ(g_progressUpdates, 1) << "skipped while a frame is open";
  R_EndFrame();
  ShimClock_AdvanceMs(40);
  R_UpdateLoadingScreen();
  EXPECT_EQ(g_progressUpdates, 2);
  // A refresh that is running (here: the update itself, called from the
  // legacy menus' draw) is not entered again.
  static int32_t nested;
  // Starts at -1 so that the final 0 proves two things: the menu hook did run, and the update it
  // asked for was refused.
  nested = -1;
  hooks.drawMenus = [](int32_t) {
    const int32_t before = SCR_GetLoadingScreenUpdateCount();
    // Lets the throttle pass for the inner call. Without this step the inner update would be
    // refused for being too early and the test would not reach the guard against re-entry.
    ShimClock_AdvanceMs(40);
    R_UpdateLoadingScreen();
    nested = SCR_GetLoadingScreenUpdateCount() - before;
  };
  CL_SetUiHooks(&hooks);
  ShimClock_AdvanceMs(40);
  R_UpdateLoadingScreen();
  EXPECT_EQ(nested, 0);
  // Outside the loading state there is no progress to show.
  hooks.drawMenus = nullptr;
  // The hooks still contain updateLoadingScreen, so it is the state that silences the update. The
  // count stays at 3: the first update, the one after the frame was closed and the one that drew
  // the menus.
  CL_SetUiHooks(&hooks);
  CL_SetConnectionState(0, CA_DISCONNECTED);
  ShimClock_AdvanceMs(40);
  R_UpdateLoadingScreen();
  EXPECT_EQ(g_progressUpdates, 3);
  CL_SetUiHooks(nullptr);
}

TEST_F(Shell, RemoveCorpseIsSentOncePerRequestAfterASubmittedFrame) {
  // Client commands are queued only while the local server runs a game.
  Dvar_SetBoolByName("sv_running", true);
  // The request by itself queues nothing; a refresh turns it into the client command. Two
  // refreshes leave one command, so the request is used up when it is sent and not repeated with
  // the next frame.
  CL_RequestRemoveCorpse();
  EXPECT_EQ(CL_StandInGetReliableCommandCount(), 0);
  SCR_RefreshScreenThrottled();
  // Without this gap the disconnected throttle would swallow the second refresh, and the count of
  // 1 would say nothing about repetition.
  ShimClock_AdvanceMs(100);
  SCR_RefreshScreenThrottled();
  ASSERT_EQ(CL_StandInGetReliableCommandCount(), 1);
  EXPECT_STREQ(CL_StandInGetReliableCommand(0), "removecorpse");
}

TEST_F(Shell, AnUnknownStateAtDrawingTimeIsFatal) {
  CL_SetConnectionState(0, 5);
  std::string text;
  // Calls the drawing function directly, so neither the throttle nor the ready flag can return
  // before the state is looked at. A state without a drawing case raises ERR_FATAL, not ERR_DROP.
  EXPECT_EQ(ExpectComError([] { SCR_DrawScreenField(false); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "SCR_DrawScreenField: bad clcState");
}

// ---- cinematics -----------------------------------------------------------------------------

TEST_F(Shell, TheCinematicCommandsByState) {
  struct Case {
    const char* command;
    int32_t state;
    bool plays;
    int32_t stateAfter;
  };
  // "autocinematic" refuses to start over an active level. "cinematic" plays there and during a
  // reload without changing the state, but moves a loading client to CA_CINEMATIC. Without a file
  // name nothing starts and the state stays.
  const Case cases[] = {
      {"autocinematic intro", CA_DISCONNECTED, true, CA_CINEMATIC},
      {"autocinematic intro", CA_ACTIVE, false, CA_ACTIVE},
      {"cinematic intro", CA_ACTIVE, true, CA_ACTIVE},
      {"cinematic intro", CA_RELOADING, true, CA_RELOADING},
      {"cinematic intro", CA_LOADING, true, CA_CINEMATIC},
      {"cinematic", CA_DISCONNECTED, false, CA_DISCONNECTED},
  };
  for (const Case& c : cases) {
    CallLog_Clear();
    CL_SetConnectionState(0, c.state);
    run(c.command);
    // A start waits for the cinematic thread's next pass.
    EXPECT_EQ(R_Cinematic_IsPending(), c.plays) << c.command << " in " << c.state;
    EXPECT_EQ(CL_GetConnectionState(0), c.stateAfter) << c.command << " in " << c.state;
    // Drops the waiting start, so the pending flag seen by the next case is the result of its own
    // command.
    R_Cinematic_StopPlayback();
  }
}

TEST_F(Shell, AChainOfThreeIntroCinematicsPlaysAllThenRunsNextmap) {
  static const char* const list[] = {"one", "two", "three", nullptr};
  // Set before the chain starts, to show that the chain leaves it alone until its last entry has
  // ended.
  Dvar_SetStringByName("nextmap", "map test_level");
  CL_PlayIntroCinematics(list);
  std::vector<std::string> played;
  for (int32_t i = 0; i < 3; ++i) {
    const std::string text = queued();
    ASSERT_EQ(text.rfind("autocinematic ", 0), 0u) << text;
    // The test executes the queued line itself, so the buffer is emptied first; what queued()
    // returns next is then the text added by the end of this cinematic.
    Cbuf_Init();
    // Cuts off the trailing newline for the single command. The check of the prefix above has
    // already shown that the text is not empty, so size() - 1 cannot wrap.
    run(text.substr(0, text.size() - 1).c_str());
    EXPECT_EQ(CL_GetConnectionState(0), CA_CINEMATIC);
    played.push_back(CL_GetCinematicChainEntry());
    // The first ends by itself, the others by a key.
    if (i == 0)
      CL_EndCinematic(0);
    else
      CL_KeyDuringCinematic(0);
    EXPECT_EQ(CL_GetConnectionState(0), CA_DISCONNECTED);
  }
  EXPECT_EQ(played, (std::vector<std::string>{"one", "two", "three"}));
  // After the third cinematic the value of "nextmap" is queued with a newline and the dvar is
  // emptied, so the same map command cannot be started a second time. The null chain entry shows
  // that the chain is over.
  EXPECT_EQ(queued(), "map test_level\n");
  EXPECT_STREQ(Dvar_GetStringByName("nextmap"), "");
  EXPECT_EQ(CL_GetCinematicChainEntry(), nullptr);
}

TEST_F(Shell, AMenuCinematicPlaysOnlyWhileDisconnectedLoopingOnBitTwo) {
  struct Case {
    int32_t state;
    uint32_t bits;
    int32_t plays;
  };
  // The value 4 sets bit two, counting from bit 0. It makes no difference to whether playback
  // starts: the disconnected state accepts both values and the other two states refuse.
  const Case cases[] = {{CA_DISCONNECTED, 0, 1}, {CA_DISCONNECTED, 4, 1}, {CA_ACTIVE, 4, 0}, {CA_CINEMATIC, 0, 0}};
  for (const Case& c : cases) {
    CallLog_Clear();
    CL_SetConnectionState(0, c.state);
    CL_PlayMenuCinematic(0, "menu_loop", 0, c.bits);
    EXPECT_EQ(R_Cinematic_IsPending(), c.plays != 0) << c.state << " " << c.bits;
    R_Cinematic_StopPlayback();
  }
}

TEST_F(Shell, TheCinematicFrameKeepsTheStateUntilThePlaybackHasFinished) {
  // A video on its way (the thread has not taken it yet) has not finished:
  // the cinematic state stays. (The end itself, through the thread, is the
  // started engine's case.)
  CL_SetConnectionState(0, CA_CINEMATIC);
  R_Cinematic_StartPlayback("intro", 0, 0);
  CL_CinematicFrame(0);
  EXPECT_EQ(CL_GetConnectionState(0), CA_CINEMATIC);
  // Withdraws the request that no thread has taken, so it does not reach the next test.
  R_Cinematic_StopPlayback();
}

// ---- disconnect ---------------------------------------------------------------------------------

TEST_F(Shell, DisconnectByState) {
  struct Case {
    int32_t state;
    bool coop;
    bool noNotice;
    const char* error;  // null: none
  };
  // Outside a level the disconnect returns quietly; from loading or active it ends in an error
  // whose text depends on the session. The no-notice flag changes the text in a co-op session
  // only, as the two CA_ACTIVE rows without co-op show.
  const Case cases[] = {
      {CA_DISCONNECTED, false, false, nullptr},
      {CA_CINEMATIC, false, false, nullptr},
      {CA_LOADING, false, false, "EXE_DISCONNECTED"},
      {CA_ACTIVE, false, false, "EXE_DISCONNECTED"},
      {CA_ACTIVE, false, true, "EXE_DISCONNECTED"},
      {CA_ACTIVE, true, true, "COOP_END_GAME_NO_NOTICE"},
      {CA_ACTIVE, true, false, "COOP_CLIENT_END_GAME"},
  };
  for (const Case& c : cases) {
    CallLog_Clear();
    CL_SetConnectionState(0, c.state);
    CL_SetCoopSession(c.coop);
    // A request waiting for the cinematic thread, which the disconnect drops.
    if (c.state == CA_DISCONNECTED) R_Cinematic_StartPlayback("intro", 0, 0);
    if (c.error) {
      std::string text;
      // CL_Disconnect does not return to its caller here, since the error unwinds out of it. The
      // state check below therefore also requires that CA_DISCONNECTED is reached on the error
      // path.
      EXPECT_EQ(ExpectComError([&] { CL_Disconnect(0, c.noNotice); }, &text), ERR_DISCONNECT) << c.state;
      EXPECT_EQ(text, c.error) << c.state;
    } else {
      CL_Disconnect(0, c.noNotice);
    }
    EXPECT_EQ(CL_GetConnectionState(0), CA_DISCONNECTED) << c.state;
    if (c.state == CA_DISCONNECTED) {
      EXPECT_FALSE(R_Cinematic_IsPending() || R_Cinematic_IsPlaying()) << "the playback is stopped";
    }
  }
  CL_SetCoopSession(false);
}

// ---- restarts and commands -----------------------------------------------------------------------

int32_t queuedVidRestarts = 0;
// These counters are namespace variables so that the hook functions, which capture nothing, can
// reach them. The test sets both to 0 before use.
int32_t queuedSndRestarts = 0;

TEST_F(Shell, RestartsDeferToARunningServerAndDoNothingDuringACinematic) {
  // The server's internal queue, as the server installs it.
  queuedVidRestarts = queuedSndRestarts = 0;
  static const ClInternalCommandHooks queue{[] { ++queuedVidRestarts; }, [] { ++queuedSndRestarts; }};
  CL_SetInternalCommandHooks(&queue);
  Dvar_SetBoolByName("sv_running", true);
  // While a server runs, both restarts are merely handed to its queue: each counter goes up by one
  // and the log has no renderer shutdown.
  CL_VidRestart_f();
  CL_SndRestart_f();
  EXPECT_EQ(queuedVidRestarts, 1);
  EXPECT_EQ(queuedSndRestarts, 1);
  EXPECT_EQ(logged("R_ShutdownRenderer"), 0);
  CL_SetConnectionState(0, CA_CINEMATIC);
  CL_VidRestart_f();
  // The sum is still 2 from the calls before, so the restart asked for during the cinematic was
  // dropped, not deferred.
  EXPECT_EQ(queuedVidRestarts + queuedSndRestarts, 2);
  CL_SetInternalCommandHooks(nullptr);
  // Without a server a sound restart ends with a full video restart.
  CL_SetConnectionState(0, CA_DISCONNECTED);
  Dvar_SetBoolByName("sv_running", false);
  // The sound system's start-up reads its bus and volume-mod files.
  const ComAssetHooks saved = Com_GetAssetHooks();
  // Starts from the current hooks and replaces the raw file reader alone, so other asset requests
  // keep working. The reader gives the bus table for its file name and the one-line volume table
  // for any other name.
  ComAssetHooks files = saved;
  files.readRawFile = [](const char* name, char* buffer, int32_t size) -> char* {
    const bool buses = std::strcmp(name, "sounddata/dspbuses.csv") == 0;
    I_strncpyz(buffer, buses ? "name,limit,policy\ndefault,,\n" : "default,1\n", size);
    return buffer;
  };
  Com_SetAssetHooks(files);
  CL_SndRestart_f();
  Com_SetAssetHooks(saved);
  // The restart has left the sound system started, and TearDown does not stop it. The single
  // logged CL_ShutdownSound then belongs to this restart, because the two earlier requests were
  // deferred or dropped.
  SND_Shutdown();
  EXPECT_EQ(logged("CL_ShutdownSound"), 1);
  EXPECT_TRUE(R_IsRendererStarted()) << "the renderer started again";
  EXPECT_TRUE(CL_GetStatic()->rendererStarted);
  EXPECT_TRUE(CL_GetStatic()->uiStarted);
}

TEST_F(Shell, ACommandNoHandlerClaimedGoesToTheServerUnlessItCannot) {
  struct Case {
    int32_t state;
    const char* text;
    const char* sent;  // null: nothing
  };
  // The trailing newline is removed before sending. Texts that start with + or - are key commands
  // for the client and stay local, and a disconnected client sends nothing.
  const Case cases[] = {
      {CA_ACTIVE, "say", "say"},
      {CA_ACTIVE, "say hi there\n", "say hi there"},
      {CA_LOADING, "give all", "give all"},
      {CA_ACTIVE, "+attack", nullptr},
      {CA_ACTIVE, "-attack", nullptr},
      {CA_DISCONNECTED, "say hi", nullptr},
  };
  for (const Case& c : cases) {
    // Empties the command list for every case, so index 0 is this case's command. The initialised
    // flag, the state and "sv_running" are then set again, which leaves the text and the state as
    // the sole reasons for sending nothing.
    CL_StandInReset();
    CL_GetStatic()->clientInitialized = true;
    CL_SetConnectionState(0, c.state);
    Dvar_SetBoolByName("sv_running", true);
    CL_ForwardCommandToServer(0, c.text);
    if (!c.sent) {
      EXPECT_EQ(CL_StandInGetReliableCommandCount(), 0) << c.text;
      continue;
    }
    ASSERT_EQ(CL_StandInGetReliableCommandCount(), 1) << c.text;
    EXPECT_STREQ(CL_StandInGetReliableCommand(0), c.sent);
  }
}

TEST_F(Shell, TheSoundStepRunsOnlyOnceSoundIsStarted) {
  CL_UpdateSound(0);
  CL_SoundFlushPending();
  EXPECT_EQ(logged("CL_SoundUpdate"), 0);
  // The same two calls as above now reach the sound code, so the started flag is what held them
  // back. The busy flag must be down again after the flush.
  CL_SetSoundStarted(true);
  CL_UpdateSound(0);
  CL_SoundFlushPending();
  EXPECT_EQ(logged("CL_SoundUpdate 0"), 1);
  EXPECT_EQ(logged("CL_SoundSettlePending"), 1);
  EXPECT_FALSE(CL_GetStatic()->soundUpdateBusy);
}

TEST_F(Shell, ThePauseKeyDoesNothingWhilePausingIsDisabled) {
  // Registered as true so that the first toggle is refused. The second toggle, with the dvar
  // false, reports menu 2 through the setActiveMenu hook, the same number the pause test below
  // uses for the in-game menu.
  Dvar_RegisterBool("cl_disable_pause", true, 0);
  CL_SetConnectionState(0, CA_ACTIVE);
  CL_TogglePause(0);
  EXPECT_TRUE(g_menus.empty());
  Dvar_SetBoolByName("cl_disable_pause", false);
  CL_TogglePause(0);
  EXPECT_EQ(g_menus, (std::vector<int32_t>{2})) << "the paused menu opens";
}

TEST_F(Shell, TheMenuBlurComesFromTheInterfaceHoldingTheKeys) {
  ClUiHooks hooks{};
  hooks.menuBlur = [](int32_t) { return 0.25f; };
  CL_SetUiHooks(&hooks);
  ClLuiHooks lui{};
  lui.luiBlur = [](int32_t) { return 0.5f; };
  CL_SetLuiHooks(&lui);
  struct Case {
    uint32_t catchers;
    int32_t state;
    float blur;
  };
  // The two hooks return different amounts, so the result tells which interface was asked. With
  // both catchers set the 0.25 of KEYCATCH_UI wins over 0.5, and without a catcher or during a
  // cinematic the blur is 0.
  const Case cases[] = {{0, CA_ACTIVE, 0.0f},        {KEYCATCH_UI, CA_ACTIVE, 0.25f},
                        {KEYCATCH_LUI, CA_ACTIVE, 0.5f}, {KEYCATCH_UI | KEYCATCH_LUI, CA_ACTIVE, 0.25f},
                        {KEYCATCH_UI, CA_CINEMATIC, 0.0f}};
  for (const Case& c : cases) {
    Key_SetCatcher(0, c.catchers);
    CL_SetConnectionState(0, c.state);
    EXPECT_FLOAT_EQ(CL_GetMenuBlur(0), c.blur) << c.catchers << " " << c.state;
  }
  Key_SetCatcher(0, 0);
}

TEST_F(Shell, TheFinalShutdownRemovesTheCommandsAndZeroesTheClient) {
  // A value other than 0, so that the 0 read after the shutdown proves that the client state was
  // really cleared.
  CL_GetStatic()->realTime = 99;
  CL_ShutdownOnceForAllClients();
  EXPECT_EQ(Cmd_FindCommand("cinematic"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("autocinematic"), nullptr);
  EXPECT_FALSE(CL_GetStatic()->clientInitialized);
  EXPECT_EQ(CL_GetRealTime(), 0);
}

TEST_F(Shell, TheClientFramePausesOnlyForTheInGameMenu) {
  static int32_t menu;
  ClUiHooks hooks{};
  hooks.getActiveMenu = [](int32_t) { return menu; };
  CL_SetUiHooks(&hooks);
  struct Case {
    uint32_t catchers;
    int32_t activeMenu;
    bool coop;
    int32_t paused;
  };
  // A pause needs three things together: menu 2, one of the two key catchers and no co-op session.
  // Each row with 0 lacks exactly one of them.
  const Case cases[] = {
      {KEYCATCH_UI, 2, false, 1}, {KEYCATCH_LUI, 2, false, 1}, {0, 2, false, 0},
      {KEYCATCH_UI, 1, false, 0}, {KEYCATCH_UI, 2, true, 0},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, so a 1 after CL_Frame was set by that frame.
    Dvar_SetInt(com_dvars.cl_paused, 0);
    Key_SetCatcher(0, c.catchers);
    menu = c.activeMenu;
    CL_SetCoopSession(c.coop);
    CL_Frame(16, 0.016f);
    EXPECT_EQ(DvarInt(com_dvars.cl_paused), c.paused) << c.catchers << " " << c.activeMenu << " " << c.coop;
  }
  CL_SetCoopSession(false);
  Key_SetCatcher(0, 0);
}

TEST_F(Shell, TheFirstClientFrameSkipsTheNetworkCheck) {
  CL_Frame(16, 0.016f);
  EXPECT_EQ(logged("CL_LiveCheckNetworkConnection"), 0);
  CL_Frame(16, 0.016f);
  EXPECT_EQ(logged("CL_LiveCheckNetworkConnection"), 1);
  // Both frames count, 16 + 16 = 32, so the first one skips the network check but still advances
  // the client's time.
  EXPECT_EQ(CL_GetRealTime(), 32);
}

}  // namespace
