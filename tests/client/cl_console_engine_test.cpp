// The game-message windows and the co-operative, sign-in and launch
// commands through the engine's own start-up on the test level: a game
// message on channel 2 shows in window 0 and fades by its dvars; the
// commands act as the menus issue them; "startMultiplayer" hands the
// multiplayer executable to the quit.
#include <gtest/gtest.h>

#include <string>

#include "cgame/cg_start.h"
#include "client/cl_connection.h"
#include "client/cl_console.h"
#include "client/cl_coop_commands.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "online/live_standin.h"
#include "platform/shim/shell/shell.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_standin.h"
#include "server/sv_public.h"
#include "support/expect_error.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void run(const char* text) { Cmd_ExecuteSingleCommand(0, 0, text); }

// The alpha of the "pickup" line as the window draws it now (the list
// keeps it as a byte), or -1 when it is not drawn.
float drawnAlpha() {
  Test2DFrame frame;
  const float white[4] = {1, 1, 1, 1};
  Con_DrawGameMsgWindow(0, 0, 10, 100, 0.5f, 0, 0, nullptr, white, 0, 0, 0);
  for (const Test2DDraw& d : frame.draws())
    if (d.isText() && d.text.text.rfind("pickup", 0) == 0) return float(d.color[3]) / 255.0f;
  return -1.0f;
}

void advanceUntil(uint32_t time) {
  for (int32_t i = 0; i < 400 && uint32_t(CG_GetServerTime()) < time; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(ConsoleEngine, GameMessagesFadeAndTheCommandsActThroughTheStartedEngine) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    const std::string map = std::string("map ") + TEST_LEVEL_NAME + "\n";
    Cbuf_ExecuteText(0, 0, map.c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    advanceUntil(uint32_t(CG_GetServerTime()) + 200);
    SV_WaitServer();

    // The start-up's channels and filters: window 0 shows channel 2.
    EXPECT_STREQ(Con_GetChannelName(2), "gamenotify");
    EXPECT_TRUE(Con_IsChannelVisibleInWindow(0, 2, 0));
    Dvar_SetFloatByName("con_gameMsgWindow0MsgTime", 2.0f);
    Dvar_SetFloatByName("con_gameMsgWindow0FadeOutTime", 1.0f);
    Con_SetupGameMsgWindows();
    Con_PrintToGameMsgWindows(0, 2, "pickup\n", 0, 0, 0);
    ASSERT_EQ(Con_GetGameMsgWindow(0)->lineCount, 1u);
    const uint32_t start = Con_GetGameMsgWindow(0)->times[Con_GetGameMsgWindow(0)->timeSlot].startTime;
    advanceUntil(start + 600);
    EXPECT_FLOAT_EQ(drawnAlpha(), 1.0f);
    advanceUntil(start + 1500);
    const uint32_t now = uint32_t(CG_GetServerTime());
    if (now < start + 2000) {
      EXPECT_NEAR(drawnAlpha(), float(start + 2000 - now) / 1000.0f, 0.5f / 255.0f + 1e-3f)
          << "fading over the last second";
    }
    advanceUntil(start + 2000);
    EXPECT_LT(drawnAlpha(), 0.0f) << "gone after its two seconds";
    EXPECT_FALSE(Con_IsGameMsgWindowActive(0, 0));

    // "setNetCoOpDifficulty" without its argument changes nothing.
    const int32_t skill = Party_GetMemberGameSkill(0);
    run("setNetCoOpDifficulty");
    EXPECT_EQ(Party_GetMemberGameSkill(0), skill);

    // "requestInvite" while the level loads sends nothing.
    const int32_t state = CL_GetConnectionState(0);
    const int32_t sent = Live_StandInGetSentPacketCount();
    CL_SetConnectionState(0, CA_LOADING);
    run("requestInvite 127.0.0.1:28999");
    EXPECT_EQ(Live_StandInGetSentPacketCount(), sent);
    EXPECT_FALSE(CL_GetCoopCommandState()->coopInviteRequested);
    CL_SetConnectionState(0, CA_DISCONNECTED);
    // Nor "connect" to an address that does not parse.
    run("connect 300.1.2.3");
    run("connect 127.0.0.1 notaport");
    EXPECT_EQ(Live_StandInGetSentPacketCount(), sent);
    EXPECT_FALSE(CL_GetCoopCommandState()->coopClientConnecting);
    CL_SetConnectionState(0, state);

    // "shellExecute": web addresses only; quit flag 0 keeps the program.
    const int32_t opened = ShimShell_GetOpenCount();
    run("shellExecute open \"https://example.test/a\" 0");
    EXPECT_EQ(ShimShell_GetOpenCount(), opened + 1);
    EXPECT_FALSE(Sys_IsQuitQueued());
    std::string text;
    ExpectComError([] { run("shellExecute open notepad.exe 0"); }, &text);
    EXPECT_NE(text.find("EXE_ERR_COULDNT_OPEN_URL"), std::string::npos) << text;
    EXPECT_EQ(ShimShell_GetOpenCount(), opened + 1);
    run("shellExecute run \"https://example.test/b\"");
    EXPECT_EQ(ShimShell_GetOpenCount(), opened + 1);

    // "startMultiplayer" stores the executable and queues the quit.
    run("startMultiplayer");
    EXPECT_STREQ(Sys_GetQueuedProcessPath(), "q7mp64_vizu.exe");
    EXPECT_STREQ(Sys_GetQueuedProcessArguments(), "+coReMode 1");
    EXPECT_TRUE(Sys_IsQuitQueued());
  });
  // The quit started the stored program.
  ShimShellRequest started{};
  ASSERT_TRUE(ShimShell_GetLastStart(&started));
  EXPECT_STREQ(started.target, "q7mp64_vizu.exe");
  EXPECT_STREQ(started.arguments, "+coReMode 1");
}

}  // namespace
