// The user commands through the engine's real start-up: on the test level a
// key bound to "+forward", held through the event loop, moves the player on
// the server thread, and the client's prediction over the same commands
// ends where the server's snapshot does; the client's "n <index>" reports
// reach the game's client-command handler in order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_predict.h"
#include "cgame/cg_sector_tree.h"
#include "cgame/cg_snapshot.h"
#include "collision/cm_public.h"
#include "client/cl_cmd_queue.h"
#include "localchan/lchan.h"
#include "client/cl_connection.h"
#include "client/cl_input_buttons.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

// The game's button notifications in the order the server thread ran them.
std::vector<uint32_t> g_notified;
void recordNotify(int32_t, uint32_t notify) { g_notified.push_back(notify); }

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(UserCmdEngine, HeldForwardMovesThePlayerAndThePredictionMeetsTheSnapshot) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    runFrames(10);
    SV_WaitServer();
    GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    const PlayerState start = player->client->ps;

    // Client commands queued on the main thread are taken by the server
    // thread's delivery and run by the game's handler in order: each
    // report notifies what the game asked to hear of its command. The
    // "+forward" key reports its press and release the same way.
    const char* const names[] = {"attack down", "attack up", "forward down", "forward up"};
    const int32_t indices[] = {1, 2, 47, 48};
    ScrString notifies[4];
    SV_WaitServer();
    for (int32_t i = 0; i < 4; ++i) {
      notifies[i] = ScrString_Intern(names[i], 0);
      Cmd_AddButtonNotify(-1, Key_GetCommandName(indices[i]), names[i]);
    }
    Cmd_SetButtonNotifyHook(recordNotify);
    const int32_t queuedBefore = CL_GetReliableSequence(0);
    CL_AddReliableCommand(0, "n 1");
    CL_AddReliableCommand(0, "n 2");
    CL_AddReliableCommand(0, "n 1");
    EXPECT_EQ(CL_GetReliableSequence(0), queuedBefore + 3);

    // The key goes down and up through the event loop and its binding.
    Cbuf_ExecuteText(0, 0, "bind w +forward\n");
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'w', 1, 0, nullptr);
    runFrames(40);
    EXPECT_TRUE(IN_GetButton(0, KB_FORWARD)->active) << "the binding pressed +forward";
    const ClientGameState* cgs = CG_GetClientGameState(0);
    const PlayerState predicted = cgs->predictedPlayerState;
    const int32_t lastCmd = CL_GetCurrentCmdNumber(0);
    UserCmd last{};
    ASSERT_TRUE(CL_GetUserCmd(0, lastCmd, &last));
    EXPECT_EQ(last.forwardMove, 127);

    // No more commands: the key comes up, the server runs what is left and
    // its snapshot catches up with the prediction.
    CL_SetFrameCommandsSuppressed(true);
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'w', 0, 0, nullptr);
    runFrames(6);
    EXPECT_FALSE(IN_GetButton(0, KB_FORWARD)->active);
    SV_WaitServer();
    EXPECT_EQ(LChan_GetLastDeliveredCmd(0), lastCmd);
    EXPECT_EQ(CL_GetReliableAcknowledge(0), CL_GetReliableSequence(0));
    const PlayerState& moved = player->client->ps;
    const float dx = moved.origin[0] - start.origin[0];
    const float dy = moved.origin[1] - start.origin[1];
    EXPECT_GT(std::sqrt(dx * dx + dy * dy), 50.0f) << "forty frames of walking";
    ASSERT_NE(cgs->nextPlayerState, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(cgs->nextPlayerState->origin[i], predicted.origin[i], 0.01f) << i;
      EXPECT_NEAR(moved.origin[i], predicted.origin[i], 0.01f) << i;
    }
    // The frame saved the predicted state at its start, and the level's start
    // spread the client's sector tree over the world's bounds.
    const CgPredictionState* prediction = CG_GetPredictionState(0);
    ASSERT_NE(prediction, nullptr);
    EXPECT_GT(prediction->oldCommandTime, 0);
    EXPECT_LE(prediction->oldCommandTime, cgs->predictedPlayerState.commandTime);
    float worldBounds[6];
    CM_GetModelBounds(0, worldBounds);
    const CgSectorTree* sectors = CG_GetSectorTree(0);
    ASSERT_NE(sectors, nullptr);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sectors->halfSize[i], worldBounds[3 + i]) << i;
    EXPECT_GT(sectors->halfSize[0], 0.0f);
    SV_WaitServer();
    EXPECT_EQ(g_notified, (std::vector<uint32_t>{notifies[0], notifies[1], notifies[0], notifies[2], notifies[3]}));
    Cmd_SetButtonNotifyHook(Scr_NotifyEntityNum);
    for (int32_t i = 0; i < 4; ++i) {
      Cmd_RemoveButtonNotify(-1, Key_GetCommandName(indices[i]), names[i]);
      ScrString_RemoveRefToString(notifies[i]);
    }
    CL_SetFrameCommandsSuppressed(false);
    Com_ShutdownGame("EXE_SHUTDOWN");
  });
}

}  // namespace
