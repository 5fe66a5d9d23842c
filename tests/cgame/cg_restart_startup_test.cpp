// What a map restart asks of the modules above the client game, through the
// engine's own start-up on the built-in test level: the video that plays
// stops, and the game-message windows, which a game message reached before,
// start empty; the client is told the client game is ready again once the
// restart's snapshots ran.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cg_level_frames.h"
#include "cgame/cg_servercmds_services.h"
#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "client/cl_console.h"
#include "client/cl_main.h"
#include "q7sp/test_engine.h"
#include "support/video/test_video.h"
#include "level_writer.h"

namespace {

// Common frames until the condition holds; real time bounds the wait (the
// cinematic thread runs on its own).
template <typename F>
bool framesUntil(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ShimClock_AdvanceMs(16);
    Com_Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ClientGameRestart, AMapRestartStopsTheVideoAndEmptiesTheGameMessageWindows) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    TestVideo_Write(install.path() / "raw" / "video", "testvideo", {.frames = 8});
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    EXPECT_TRUE(CL_GetStatic()->cgameMapStarted);

    CG_GameMessage(0, "pickup\n", 0);
    EXPECT_EQ(Con_GetGameMsgWindow(0)->lineCount, 1u) << "the game message reached window 0";
    R_Cinematic_StartPlayback("testvideo", CINEMATIC_LOOP, 0);
    ASSERT_TRUE(framesUntil([] { return R_Cinematic_IsOpen(); }));

    CL_GetStatic()->cgameMapStarted = false;
    Cbuf_ExecuteText(0, 0, "map_restart\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    EXPECT_TRUE(CL_GetStatic()->cgameMapStarted) << "ready again after the restart's snapshots";
    EXPECT_EQ(Con_GetGameMsgWindow(0)->lineCount, 0u);
    // The thread closes the stopped video at its next pass.
    EXPECT_TRUE(framesUntil([] { return !R_Cinematic_IsOpen(); })) << "the restart stops the video";
  });
}

}  // namespace
