// The local channel through the engine's real start-up on the built-in test
// level: the server's frame scheduling keeps its game time in the channel's
// word, the commands the client builds carry that time, and the server
// thread's delivery takes the client's texts and commands from the channel;
// the server's reliable commands and configstrings come back through it.
#include <gtest/gtest.h>

#include <string>

#include "cgame/cg_public.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "localchan/lchan.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_client.h"
#include "server/sv_frame_words.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(LocalChannelStartup, TheServerThreadDeliversFromTheChannelAndTheCommandsCarryItsTime) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    EXPECT_EQ(&SV_FrameWords()->serverTime, &LChan_ServerTimeWord()) << "one word, not a copy";
    EXPECT_FALSE(LChan_IsDeliveryHeld(0));
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    ASSERT_NO_FATAL_FAILURE(runFrames(10));

    SV_WaitServer();
    const int32_t texts = LChan_GetTextSequence(0);
    CL_AddReliableCommand(0, "n 1");
    EXPECT_EQ(LChan_GetTextSequence(0), texts + 1) << "the client queues into the channel";
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    UserCmd newest{};
    ASSERT_EQ(LChan_ReadUserCmd(0, LChan_GetCmdNumber(0), &newest), LCHAN_CMD_READ);
    EXPECT_GT(newest.serverTime, 0);
    EXPECT_LE(newest.serverTime, LChan_GetServerTime()) << "stamped with a time the server published";

    // No more commands: the server thread's frames take what is left.
    // How many frames that takes follows how the machine schedules the
    // server thread, so the case gives it up to forty.
    CL_SetFrameCommandsSuppressed(true);
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    SV_WaitServer();
    for (int32_t i = 0; i < 40 && (LChan_GetTextAcknowledge(0) != LChan_GetTextSequence(0) ||
                                   LChan_GetLastDeliveredCmd(0) != LChan_GetCmdNumber(0));
         ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SV_WaitServer();
    }
    EXPECT_EQ(LChan_GetTextAcknowledge(0), LChan_GetTextSequence(0));
    EXPECT_EQ(LChan_GetLastDeliveredCmd(0), LChan_GetCmdNumber(0));
    CL_SetFrameCommandsSuppressed(false);

    // The other way: each frame's hand-over was taken with that frame's
    // message, so nothing waits in the channel and the client game's copy
    // has every command the server queued.
    static ReliableCommandQueue waiting;
    static uint32_t table[LCHAN_CONFIGSTRINGS];
    EXPECT_FALSE(LChan_PeekReliableCommands(0, &waiting));
    EXPECT_FALSE(LChan_TakeConfigstrings(table));
    ASSERT_NE(CG_GetReliableCopy(0), nullptr);
    EXPECT_EQ(CG_GetReliableCopy(0)->sequence, SV_GetClient(0)->reliable.sequence);
    EXPECT_GT(SV_GetClient(0)->reliable.sequence, 0) << "the level's start queued commands";
  });
}

}  // namespace
