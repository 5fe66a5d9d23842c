// The game pad through the engine's real start-up: a pad plugged in before
// the start is connected and active once the input starts, the default
// configuration binds its axes, on the test level the left stick walks the
// player and the right stick's turn rides in the user commands, and pulling
// the pad opens the pulled-pad menu through the online layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_gamepad.h"
#include "client/cl_mouse.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "online/live_public.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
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

UserCmd lastCmd() {
  UserCmd cmd{};
  EXPECT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
  return cmd;
}

TEST(GamepadEngine, APluggedPadWalksAndTurnsThePlayerAndPullingItPauses) {
  ShimPad_Reset();
  ShimPad_Plug(0, true);
  TestRunInStartedEngine(
      [](const TestInstallFolder& install) {
        EXPECT_TRUE(Gamepad_IsConnected(0));
        EXPECT_EQ(Gamepad_GetControllerActive(0), 1) << "the connect handler ran at the input's start";
        EXPECT_EQ(CL_GetGamepadAxisBinding(0, VA_FORWARD).physicalAxis, A_LSTICK_Y) << "from default.cfg";
        EXPECT_EQ(CL_GetGamepadAxisBinding(0, VA_ATTACK).mapping, MAP_LINEAR);
        GamerProfile_GetForController(0)->gpadEnabled = 1;

        TestLevel_LoadCommonZone(install.path());
        Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
        ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
        ASSERT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
        // The pad is read while the game's window is in front: the
        // renderer's start opened it; the focus is the entry's, which
        // Com_Init alone skips.
        ShimWindow* window = Sys_GetMainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Sys_GetMainWindow(), window);
        ShimWnd_SetFocus(window);
        IN_Activate(1);
        runFrames(10);
        SV_WaitServer();
        GameEntity* player = G_GetEntity(0);
        ASSERT_TRUE(player && player->client);
        const PlayerState start = player->client->ps;

        // The left stick full forward.
        ShimPad_SetState(0, ShimPadState{0, 0, 0, 0, 32767, 0, 0});
        runFrames(30);
        EXPECT_EQ(lastCmd().forwardMove, 127);
        SV_WaitServer();
        const PlayerState& moved = player->client->ps;
        const float dx = moved.origin[0] - start.origin[0];
        const float dy = moved.origin[1] - start.origin[1];
        EXPECT_GT(std::sqrt(dx * dx + dy * dy), 50.0f) << "thirty frames of walking";

        // The right stick pushed right turns (the yaw amount is negative).
        ShimPad_SetState(0, ShimPadState{0, 0, 0, 0, 0, 32767, 0});
        runFrames(3);
        const UserCmd turning = lastCmd();
        EXPECT_EQ(turning.forwardMove, 0);
        EXPECT_EQ(turning.yawMove, -127);
        EXPECT_EQ(turning.analogInput, 1);

        // Pulled: inactive, and in game the pulled-pad menu opens.
        ShimPad_Plug(0, false);
        runFrames(2);
        EXPECT_FALSE(Gamepad_IsConnected(0));
        EXPECT_EQ(Gamepad_GetControllerActive(0), 0);
        const ClUiHooks& ui = CL_GetUiHooks();
        ASSERT_NE(ui.getActiveMenu, nullptr);
        EXPECT_EQ(ui.getActiveMenu(0), LIVE_MENU_GAMEPAD_PULLED);
        ShimPad_Plug(0, true);
        runFrames(2);
        EXPECT_EQ(ui.getActiveMenu(0), LIVE_MENU_PAUSED) << "plugged back in";
        GamerProfile_GetForController(0)->gpadEnabled = 0;
        Com_ShutdownGame("EXE_SHUTDOWN");
        ShimWnd_Destroy(window);
      },
      [] { ShimPad_Reset(); });
}

}  // namespace
