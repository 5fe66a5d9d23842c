// The common frame: the order of its steps, and the frame time its timing
// steps give the subsystems' frames under the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "script/scr_stringlist.h"
#include "server/sv_frame_words.h"
#include "sound/snd_standin.h"
#include "step_recorder.h"
#include "ui/ui_public.h"

namespace {

class Frame : public ::testing::Test {
 protected:
  TestConsoleInput console_;

  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Sys_ResetClocks();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    ScratchStack_Init();
    Dvar_Init();
    Cbuf_Init();
    Cmd_Init();
    Com_RegisterDvars();
    Com_InitFrameState();
    Com_ResetFrameClock();
    SV_FrameWords()->workTime.store(0);
    SND_StandInReset();
  }
  void TearDown() override {
    Sys_ClearEvents();
    Cbuf_Init();
    Cmd_ClearAll();
    Dvar_Shutdown();
    Com_ResetDvarRecords();
    ScrString_ClearUserState();
    ScratchStack_Shutdown();
    ShimClock_UninstallVirtual();
  }

  static void set(const char* name, const char* value) {
    dvar* d = Dvar_FindVar(name);
    ASSERT_NE(d, nullptr) << name;
    Dvar_SetFromString(d, value);
  }

  // Runs the frame's timing steps after ms of real time.
  static int32_t frameAfter(uint32_t ms) {
    ShimClock_AdvanceMs(ms);
    int32_t msec;
    float seconds;
    Com_ComputeFrameTime(&msec, &seconds);
    return msec;
  }
};

// The frame's steps in their order, with the steps that run only on request
// (the sound restore, the menus' online reset) left out.
const std::vector<std::string> FRAME_ORDER = {
    "DB_FinishZoneLoadsIfDone",
    "Com_WriteConfiguration",
    "Scr_SetAnimCheck",
    "Com_FrameMinimumMsec",
    "Sys_ApplyLockThreads",
    "Com_NextFrameSlot",
    "Com_EventLoop",
    "Com_TakeFrameMsec",
    "Com_ClampFrameMsec",
    "SV_AdjustFrameMsec",
    "Com_SmoothFrameTime",
    "Com_ModifyMsec",
    "Cbuf_Execute",
    "Profile_UpdateDvarsFromProfile",
    "Steam_RunFrame",
    "SV_Frame",
    "R_SetFrameTime",
    "CL_Frame",
    "Stream_SetFrameMsec",
    "Com_EventLoop",
    "Cbuf_Execute",
    "Com_CheckButtonSequences",
    "ReliableMsg_Frame",
    "CL_Update",
    "Ragdoll_SetFrameMsec",
    "Phys_AccumulateFrameMsec",
    "SCR_RefreshScreenThrottled",
    "DB_StreamBeginTabulation",
    "DB_StreamFinishTabulation",
    "DB_ArmTransientSync",
    "DB_TransientFrame",
    "CL_UpdateRumble",
    "comFrameCount",
};

TEST_F(Frame, StepsRunInOrderAndTheFrameCounts) {
  StepRecorder steps;
  const uint32_t before = Com_GetFrameState()->comFrameCount;
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(steps.of("Com_Frame"), FRAME_ORDER);
  EXPECT_EQ(Com_GetFrameState()->comFrameCount, before + 1);
}

TEST_F(Frame, RequestedStepsRunOnlyWhenAsked) {
  StepRecorder steps;
  SND_StandInSetRestorePending(true);
  UI_RequestOnlineReset();
  Com_Frame();
  std::vector<std::string> expected = FRAME_ORDER;
  expected.insert(std::find(expected.begin(), expected.end(), "SCR_RefreshScreenThrottled"), "CL_UpdateSound");
  expected.insert(expected.end() - 1, {"Live_ClearConnectionError", "Steam_ResetState"});
  EXPECT_EQ(steps.of("Com_Frame"), expected);
  // The request is taken: the next frame runs without the reset.
  SND_StandInSetRestorePending(false);
  steps.clear();
  Com_Frame();
  EXPECT_EQ(steps.of("Com_Frame"), FRAME_ORDER);
}

// Replaced dvar texts are given back at the frame's end, after the server
// thread is brought to its wait point when the server runs; a frame with
// none to give back waits for nothing.
TEST_F(Frame, ReplacedDvarTextsAreGivenBackBeforeTheFrameCounts) {
  dvar* text = Dvar_RegisterString("t_frame_text", "first", 0);
  dvar* running = Dvar_FindVar("sv_running");
  ASSERT_NE(running, nullptr);
  for (bool serverRunning : {false, true}) {
    Dvar_SetBool(running, serverRunning);
    Dvar_SetString(text, "second");
    Dvar_SetString(text, "third");
    ASSERT_GT(Dvar_RetiredStringCount(), 0);
    StepRecorder steps;
    Com_Frame();
    std::vector<std::string> expected = FRAME_ORDER;
    if (serverRunning) expected.insert(expected.end() - 1, "SV_WaitServer");
    expected.insert(expected.end() - 1, "Dvar_ReclaimRetiredStrings");
    EXPECT_EQ(steps.of("Com_Frame"), expected) << serverRunning;
    EXPECT_EQ(Dvar_RetiredStringCount(), 0);
    steps.clear();
    Com_Frame();
    EXPECT_EQ(steps.of("Com_Frame"), FRAME_ORDER) << serverRunning;
  }
  Dvar_SetBool(running, false);
}

TEST_F(Frame, FixedTimeReplacesTheFrameTime) {
  set("fixedtime", "50");
  for (uint32_t real : {20000u, 45u, 80u, 1u}) EXPECT_EQ(frameAfter(real), 50) << real;
}

TEST_F(Frame, LongFramesAreClampedBeforeTheyAreSmoothed) {
  // No server: a 20 s stall becomes one 5 s frame.
  EXPECT_EQ(frameAfter(20000), 5000);
  Dvar_SetBool(Dvar_FindVar("sv_running"), true);
  set("com_maxFrameTime", "100");
  EXPECT_EQ(frameAfter(20000), 100);
}

TEST_F(Frame, SteadyFramesSmoothToTheirLength) {
  std::vector<int32_t> msecs;
  for (int i = 0; i < 12; ++i) msecs.push_back(frameAfter(10));
  EXPECT_EQ(msecs, (std::vector<int32_t>{3, 7, 10, 11, 11, 11, 10, 10, 10, 10, 10, 10}));
  // What the subsystems' frames are given is kept.
  EXPECT_EQ(Com_GetFrameState()->lastMsec, 10);
}

TEST_F(Frame, AServerOverrunShortensTheNextFrame) {
  // Frames over 40 ms are not smoothed, so the adjustment shows as it is.
  EXPECT_EQ(frameAfter(70), 70);
  // A server cycle of 70 ms of work while the client did not wait for it:
  // the frame is scaled to 70 * 50 / 70.
  SV_FrameWords()->workTime.store(70);
  EXPECT_EQ(frameAfter(70), 50);
  EXPECT_TRUE(SV_FrameWords()->throttled.load());
  SV_FrameWords()->workTime.store(0);
  EXPECT_EQ(frameAfter(70), 70);
}

}  // namespace
