// The client's frame through the engine's real start-up: "map test_level"
// on the built-in test level with no display, then 200 common frames on the
// virtual clock while the server thread runs its game frames. The client
// passes 7, 4 and 6; the real client frame and screen refresh run in every
// common frame; each server frame's capture is transitioned exactly once,
// its server time 50 ms after the one before; with no key held the predicted
// player stays where the captured one is; and the client-game
// frame runs its steps in their table's order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_connection.h"
#include "client/cl_main.h"
#include "client/cl_screen.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/steps.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

std::vector<int32_t> g_states;
void observeState(int32_t state) { g_states.push_back(state); }

// Transitions, by server time, and the thread that ran each.
std::mutex g_lock;
std::vector<uint32_t> g_transitioned;
std::atomic<int32_t> g_onServerThread{0};
void observeTransition(uint32_t serverTime, bool onServerThread) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_transitioned.push_back(serverTime);
  if (onServerThread) g_onServerThread.fetch_add(1);
}

// The common frame's client steps, and the client-game frame's steps of
// the last frame.
int32_t g_clientFrames;
int32_t g_refreshes;
void traceCommonStep(const char*, const char* step) {
  if (std::strcmp(step, "CL_Frame") == 0) ++g_clientFrames;
  if (std::strcmp(step, "SCR_RefreshScreenThrottled") == 0) ++g_refreshes;
}
std::vector<std::string> g_runFrameSteps;
int32_t g_runFrames;
void traceRunFrameStep(const char* step) {
  if (std::strcmp(step, CG_GetRunFrameStepName(0)) == 0) {
    g_runFrameSteps.clear();
    ++g_runFrames;
  }
  g_runFrameSteps.emplace_back(step);
}

TEST(ClientFrame, TheTestLevelRunsThroughTheRealClientFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_TRUE(Com_IsInitDone());
    EXPECT_TRUE(CL_GetStatic()->clientInitialized);
    EXPECT_TRUE(CL_GetStatic()->refreshReady);
    // Start-up registered the client's dvars with their defaults and
    // ranges, and its server commands twice: as a client command that waits
    // for the server thread and as the server command itself.
    const dvar* maxPackets = Dvar_FindVar("cl_maxpackets");
    ASSERT_NE(maxPackets, nullptr);
    EXPECT_EQ(maxPackets->current.integer, 1000);
    EXPECT_STREQ(Dvar_GetStringByName("name"), "Unknown Soldier");
    EXPECT_FLOAT_EQ(Dvar_FindVar("sensitivity")->current.value, 5.0f);
    for (const char* name : {"vid_restart", "snd_restart", "disconnect", "disconnect_nomessage", "handle_gim"}) {
      const CmdFunction* cmd = Cmd_FindCommand(name);
      ASSERT_NE(cmd, nullptr) << name;
      EXPECT_EQ(cmd->function, Cmd_ServerPlaceholder) << name;
    }
    for (const char* name : {"cmd", "cinematic", "autocinematic", "sl", "forcesplitscreencontrol", "confirmInvite"})
      EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
    EXPECT_EQ(CL_GetConnectionState(0), CA_DISCONNECTED);
    TestLevel_LoadCommonZone(install.path());
    CL_SetConnectionStateObserver(observeState);
    CG_SetTransitionObserver(observeTransition);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_EQ(g_states, (std::vector<int32_t>{CA_RELOADING, CA_LOADING, CA_ACTIVE}));
    EXPECT_TRUE(CL_GetStatic()->cgameMapStarted);

    Com_SetStepTrace(traceCommonStep);
    CG_SetFrameStepTrace(traceRunFrameStep);
    const int32_t refreshesBefore = SCR_GetRefreshCount();
    const CgSnapshotCounters before = CG_GetSnapshotCounters();
    constexpr int32_t FRAMES = 200;
    const ClientGameState* cgs = CG_GetClientGameState(0);
    int32_t predictedChecks = 0;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      // The frame's commands hold no key: the prediction over the commands
      // the server has not run yet leaves the player where the server has him.
      if (cgs->nextPlayerState) {
        for (int32_t i = 0; i < 3; ++i)
          EXPECT_NEAR(cgs->predictedPlayerState.origin[i], cgs->nextPlayerState->origin[i], 0.01f) << "frame " << frame;
        ++predictedChecks;
      }
    }
    SV_WaitServer();
    Com_SetStepTrace(nullptr);
    CG_SetFrameStepTrace(nullptr);
    CG_SetTransitionObserver(nullptr);
    CL_SetConnectionStateObserver(nullptr);

    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    EXPECT_EQ(g_clientFrames, FRAMES);
    EXPECT_EQ(g_refreshes, FRAMES);
    // In state 6 the refresh has no throttle: every request draws.
    EXPECT_EQ(SCR_GetRefreshCount() - refreshesBefore, FRAMES);
    EXPECT_EQ(g_runFrames, FRAMES);
    EXPECT_EQ(predictedChecks, FRAMES);

    // Once each, in rising server time by one server frame (the map start's
    // own capture comes first, at the level's start time).
    std::lock_guard<std::mutex> hold(g_lock);
    ASSERT_GE(g_transitioned.size(), size_t(FRAMES / 2));
    for (size_t i = 2; i < g_transitioned.size(); ++i)
      EXPECT_EQ(g_transitioned[i], g_transitioned[i - 1] + 50) << "transition " << i;
    // Every capture of the frames was transitioned, but for one still
    // pending at the end.
    const CgSnapshotCounters after = CG_GetSnapshotCounters();
    const uint32_t captures = after.captures - before.captures;
    const uint32_t transitions = (after.transitionsMain - before.transitionsMain) +
                                 (after.transitionsServer - before.transitionsServer);
    EXPECT_GE(captures, uint32_t(FRAMES / 2));
    EXPECT_EQ(transitions + (CG_IsTransitionPending() ? 1u : 0u), captures);

    ASSERT_EQ(g_runFrameSteps.size(), size_t(CG_RUN_FRAME_STEP_COUNT));
    for (int32_t i = 0; i < CG_RUN_FRAME_STEP_COUNT; ++i) EXPECT_EQ(g_runFrameSteps[i], CG_GetRunFrameStepName(i));

    // A spawn while the level is played leaves it (the client is cleared),
    // passes 7 and 4 and ends in 6 again.
    g_states.clear();
    CL_SetConnectionStateObserver(observeState);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    CL_SetConnectionStateObserver(nullptr);
    EXPECT_EQ(g_states, (std::vector<int32_t>{CA_DISCONNECTED, CA_RELOADING, CA_LOADING, CA_ACTIVE}));
    Com_ShutdownGame("EXE_SHUTDOWN");
  });
}

}  // namespace
