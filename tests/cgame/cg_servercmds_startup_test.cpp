// Server commands through the engine's real start-up: on the built-in test
// level, commands the game sends with SV_GameSendServerCommand reach the
// client game's handlers with the next hand-over, in the order sent, each
// once; a configstring command sets the client's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_start.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

TEST(ServerCommandStartup, CommandsTheGameSendsReachTheirHandlersOnceInOrder) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";

    StandInRecorder& recorder = CG_StandInServerCommandRecorder();
    recorder.clear();
    recorder.enable(true);
    SV_WaitServer();
    SV_GameSendServerCommand(0, "gm  from the server");
    SV_GameSendServerCommand(0, "obj_complete \"the roof\"");
    SV_GameSendServerCommand(0, "no_such_word 1 2");
    SV_GameSendServerCommand(0, "cs 5300 tag_sent");
    SV_GameSendServerCommand(0, "phys_grav 0 0 0");
    const std::vector<std::string> expected = {"CG_GameMessage 0 \" from the server\" 0",
                                               "CG_GameMessage 0 \"the roof\" 5", "Phys_SetGravityAll 0 0 -1"};
    std::vector<std::string> lines;
    for (int32_t i = 0; i < 100 && lines.size() < expected.size(); ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      lines = recorder.lines();
    }
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_EQ(recorder.lines(), expected);
    EXPECT_STREQ(CL_GetConfigstring(5300), "tag_sent");
    recorder.enable(false);
    recorder.clear();
  });
}

}  // namespace
