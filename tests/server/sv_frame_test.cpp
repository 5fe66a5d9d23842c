// The main thread's half of the server frame on the virtual clock, with no
// server thread: when a frame starts, what the accumulator keeps, the
// pacing deadline and the shortening of the common frame.
#include <gtest/gtest.h>

#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "client/cl_standin.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/common/test_env.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "server/sv_commands.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_stringlist.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

namespace {

// Drives the main thread's server frame calls directly and reads the results from the shared frame
// words, so each test plays both the common frame and, where needed, the server thread. Time
// passed to SV_RunFrames gathers in the accumulator. At 50 ms a server frame starts, serverTime
// moves on by 50 and frameInProgress blocks another start. SetUp brings up the engine services
// first and only then fakes a running level, because the clearing calls before it would undo that
// state. The clock is virtual and stands still within a test, so deadlines can be compared
// exactly.
class ServerFrame : public ::testing::Test {
 protected:
  TestConsoleInput console_;
  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    ScratchStack_Init();
    Dvar_Init();
    Cbuf_Init();
    Cmd_Init();
    Com_RegisterDvars();
    Com_InitFrameState();
    SV_Init();
    CL_StandInReset();
    SV_ClearServerState();
    Sys_ResetServerThreadSync();
    // A running level with its client active, as after a spawn.
    Dvar_SetBool(SV_Dvars().sv_running, true);
    CL_StandInSetUIStarted(true);
    CL_StandInSetConnected(true);
    SV_FrameWords()->serverTime.store(10000);
    // As after the last frame started: its start, with nothing gathered.
    SV_FrameWords()->clientDisplayTime.store(9950);
  }
  void TearDown() override {
    // The flag belongs to process-wide state that outlives the fixture, while Cmd_ClearAll below
    // empties the command table. It goes back to false so that the two agree when the next test
    // initializes the server.
    SV_Static()->commandsRegistered = false;
    SV_ClearServerState();
    SV_GetClient(0)->reliable = ReliableCommandQueue{};
    Cbuf_Init();
    Cmd_ClearAll();
    Dvar_Shutdown();
    Com_ResetDvarRecords();
    ScrString_ClearUserState();
    ScratchStack_Shutdown();
    ShimClock_UninstallVirtual();
  }
  static SvFrameWords& w() { return *SV_FrameWords(); }
};

TEST_F(ServerFrame, APausedGameOrAnOpenMenuStartsNoFrame) {
  // With 49 ms already held, a single millisecond would complete a frame, so only the pause or the
  // menu can be holding it back.
  w().accumulator.store(49);
  Dvar_SetInt(com_dvars.cl_paused, 1);
  SV_Frame(50);
  EXPECT_FALSE(SV_IsFrameInProgress());
  EXPECT_EQ(w().serverTime.load(), 10000);
  Dvar_SetInt(com_dvars.cl_paused, 0);

  CL_StandInSetMenuOpen(0, true);
  SV_Frame(50);
  EXPECT_FALSE(SV_IsFrameInProgress());
  CL_StandInSetMenuOpen(0, false);
  SV_Frame(50);
  EXPECT_TRUE(SV_IsFrameInProgress()) << "the client is active again";
  EXPECT_EQ(w().serverTime.load(), 10050);
}

TEST_F(ServerFrame, AReliableBacklogLeavesTheAccumulatorAtZero) {
  struct Case {
    int32_t sequence, acknowledge, used;
    int32_t accumulator;  // after a 60 ms frame from 0
  };
  // Up to 31 unacknowledged commands and 1024 used bytes count as no backlog, and 60 - 50 = 10 ms
  // is kept. The difference decides, not the sequence itself: 40 - 9 = 31 keeps the 10 ms, 40 - 8
  // = 32 loses them.
  const Case cases[] = {
      {0, 0, 0, 10},     {31, 0, 0, 10},   {32, 0, 0, 0},   {40, 9, 0, 10},
      {40, 8, 0, 0},     {0, 0, 1024, 10}, {0, 0, 1025, 0},
  };
  for (const Case& c : cases) {
    ReliableCommandQueue& q = SV_GetClient(0)->reliable;
    q.sequence = c.sequence;
    q.acknowledge = c.acknowledge;
    q.used = c.used;
    SV_NoteReliableBacklog(SV_GetClient(0));
    w().accumulator.store(0);
    // The frame started by the previous case would otherwise still be in progress and block this
    // one.
    w().frameInProgress.store(false);
    w().frameDone.store(false);
    SV_RunFrames(60);
    EXPECT_TRUE(SV_IsFrameInProgress());
    EXPECT_EQ(w().accumulator.load(), c.accumulator) << c.sequence << " " << c.acknowledge << " " << c.used;
  }
}

TEST_F(ServerFrame, TheFirstFrameAfterSpawnStartsWithOneMillisecond) {
  SV_StartServerTime(10000);
  // The accumulator starts one short of a frame, so 49 + 1 = 50 starts it and leaves nothing over.
  EXPECT_EQ(w().accumulator.load(), 49);
  SV_RunFrames(1);
  EXPECT_TRUE(SV_IsFrameInProgress());
  EXPECT_EQ(w().serverTime.load(), 10050);
  EXPECT_EQ(w().accumulator.load(), 0);
}

TEST_F(ServerFrame, ALongFrameStartsOneServerFrameAndDropsTheRest) {
  w().accumulator.store(0);
  SV_RunFrames(120);
  EXPECT_TRUE(SV_IsFrameInProgress());
  EXPECT_EQ(w().serverTime.load(), 10050) << "one frame, not two";
  EXPECT_EQ(w().accumulator.load(), 0) << "the other 70 ms are dropped";
  // The display time trails serverTime by one frame, plus what is gathered: 10050 - 50 + 0 =
  // 10000.
  EXPECT_EQ(w().clientDisplayTime.load(), 10000);
  // While that frame is in progress nothing more starts.
  SV_RunFrames(50);
  EXPECT_EQ(w().serverTime.load(), 10050);
}

TEST_F(ServerFrame, AShortFrameWaitsAndPacesTheServer) {
  w().accumulator.store(0);
  SV_RunFrames(20);
  EXPECT_FALSE(SV_IsFrameInProgress());
  EXPECT_EQ(w().accumulator.load(), 20);
  EXPECT_EQ(w().clientDisplayTime.load(), 10000 - 30) << "the client shows the time between frames";
  // 50 - 20 = 30 ms are missing until the next frame.
  EXPECT_EQ(Sys_GetServerDeadline(), Sys_Milliseconds() + 30) << "the server paces to the rest of the frame";
  EXPECT_FALSE(Sys_IsServerPublishEventSet());
}

TEST_F(ServerFrame, SlowServerWorkShortensTheCommonFrameAndClearsTheDeadline) {
  w().workTime.store(100);
  w().clientWaitTime.store(0);
  // The expected values below hold for unscaled time only.
  ASSERT_EQ(Com_GetTimeScaleProduct(), 1.0f);
  EXPECT_EQ(SV_AdjustFrameMsec(33), 16);  // 33 * 50 / 100, truncated
  EXPECT_TRUE(w().throttled.load());
  w().accumulator.store(0);
  SV_RunFrames(16);
  EXPECT_FALSE(SV_IsFrameInProgress());
  // The 20 ms of the test above also fell short of a frame yet set a deadline. Here the throttled
  // flag is set, and the deadline stays 0 instead of 34 ms ahead.
  EXPECT_EQ(Sys_GetServerDeadline(), 0u) << "a shortened frame leaves the server unpaced";

  struct Case {
    int32_t workTime, clientWait, msec, result;
    bool throttled;
  };
  // The result is (msec - clientWait) * 50 / workTime, truncated. Second row: 13 * 50 / 100 = 6.
  // Fourth row: 33 * 50 / 200 = 8, where an uncapped 400 would give 4. Last row: 2 * 50 / 200 = 0,
  // raised to 1.
  const Case cases[] = {
      {0, 0, 33, 33, false},     // no cycle measured yet
      {100, 20, 33, 6, true},    // only the 13 ms the client did not wait count
      {50, 0, 33, 33, false},    // 33 * 50 / 50 = 33: not shorter
      {400, 0, 33, 8, true},     // the work counted is at most 200 ms
      {100, 40, 33, 33, false},  // the client waited the whole frame
      {5000, 0, 2, 1, true},     // never below 1
  };
  for (const Case& c : cases) {
    w().workTime.store(c.workTime);
    w().clientWaitTime.store(c.clientWait);
    EXPECT_EQ(SV_AdjustFrameMsec(c.msec), c.result) << c.workTime << " " << c.clientWait;
    EXPECT_EQ(w().throttled.load(), c.throttled) << c.workTime << " " << c.clientWait;
    // The call consumes the wait time, so every case has to store its own.
    EXPECT_EQ(w().clientWaitTime.load(), 0);
  }
  // Paused: never shortened.
  w().workTime.store(100);
  // The same work time gave 16 unpaused. The last case left throttled set, so the check below
  // proves that the call clears it.
  Dvar_SetInt(com_dvars.cl_paused, 1);
  EXPECT_EQ(SV_AdjustFrameMsec(33), 33);
  EXPECT_FALSE(w().throttled.load());
}

TEST_F(ServerFrame, WaitServerTakesAFinishedFrameOver) {
  SV_RunFrames(1);  // releases the server
  ASSERT_FALSE(SV_IsFrameInProgress());
  // Plays the server thread's part, reporting a finished frame.
  w().frameDone.store(true);
  w().accumulator.store(30);
  SV_WaitServer();
  EXPECT_TRUE(SV_IsFrameInProgress());
  EXPECT_FALSE(w().frameDone.load());
  // The 30 ms gathered are discarded, not carried into the new frame.
  EXPECT_EQ(w().accumulator.load(), 0);
  EXPECT_EQ(w().clientDisplayTime.load(), 10000);
  EXPECT_EQ(w().serverTime.load(), 10050);
  EXPECT_EQ(Sys_GetServerClaim(), 2);
  // A second wait with the server held does nothing.
  SV_WaitServer();
  // Taking over a second frame would have moved the time to 10100.
  EXPECT_EQ(w().serverTime.load(), 10050);
}

}  // namespace
