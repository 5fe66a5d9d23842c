// Key commands through the engine's real start-up: on the test level a key
// event queued on the event loop runs its bound command, which presses its
// button, sets the user command's bit and reports "n <index>" to the game;
// the action slots and the weapon cycle reach the client game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgame/cg_weapon_select.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_input_buttons.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "ui/ui_standin.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

// The button commands ("n <index>") queued after `after`, in order: the
// level's own sounds also send their end notices ("sl ...") as they finish,
// at a pace that depends on the mix thread.
std::vector<std::string> buttonCommandsSince(int32_t after) {
  std::vector<std::string> out;
  for (int32_t q = after + 1; q <= CL_GetReliableSequence(0); ++q) {
    const std::string text = CL_GetReliableCommandText(0, q);
    if (text.rfind("n ", 0) == 0) out.push_back(text);
  }
  return out;
}

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(KeyCommandsEngine, AQueuedKeyEventPressesItsButtonAndReportsItsCommand) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    // The start-up started the input layer through the window layer.
    const dvar* inMouse = Dvar_FindVar("in_mouse");
    ASSERT_NE(inMouse, nullptr);
    EXPECT_TRUE(inMouse->current.enabled);
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    Cbuf_ExecuteText(0, 0, "bind k +attack\n");
    ASSERT_EQ(Key_GetBinding(0, 'k'), 1);
    runFrames(5);
    SV_WaitServer();
    ASSERT_EQ(Key_GetCatchers(0) & (KEYCATCH_UI | KEYCATCH_LUI | KEYCATCH_CONSOLE), 0u);

    const int32_t before = CL_GetReliableSequence(0);
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 1, 0, nullptr);
    runFrames(1);
    EXPECT_TRUE(IN_GetButton(0, KB_ATTACK)->active) << "held until the key is released";
    EXPECT_EQ(buttonCommandsSince(before), std::vector<std::string>{"n 1"});
    UserCmd cmd{};
    ASSERT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
    EXPECT_TRUE(cmd.buttons & BUTTON_ATTACK);

    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 0, 0, nullptr);
    runFrames(2);
    SV_WaitServer();
    EXPECT_FALSE(IN_GetButton(0, KB_ATTACK)->active);
    EXPECT_EQ(buttonCommandsSince(before), (std::vector<std::string>{"n 1", "n 2"}));
    int32_t release = before;
    for (int32_t q = before + 1; q <= CL_GetReliableSequence(0); ++q)
      if (std::string(CL_GetReliableCommandText(0, q)) == "n 2") release = q;
    EXPECT_GE(CL_GetReliableAcknowledge(0), release) << "the server thread took both";
    ASSERT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
    EXPECT_FALSE(cmd.buttons & BUTTON_ATTACK);

    // The action slots and the weapon cycle reach the client game through
    // the row the client's start-up installed: slot 1 (a night-vision slot
    // of the server's) tells the interface of its press and release.
    Cbuf_ExecuteText(0, 0, "bind j \"+actionslot 2\"\n");
    Cbuf_ExecuteText(0, 0, "bind l weapnext\n");
    Cbuf_ExecuteText(0, 0, "bind h weapprev\n");
    SV_WaitServer();
    G_GetEntity(0)->client->ps.actionSlots[1] = {ACTION_SLOT_NIGHT_VISION, 0};
    runFrames(2);
    CallLog_Clear();
    CallLog_Enable(true);
    UI_StandInRecorder().clear();
    UI_StandInRecorder().enable(true);
    // Each cycle stamps the weapon selection's time; the slot does not.
    std::vector<bool> stamped;
    for (const int32_t key : {'j', 'l', 'h'}) {
      const int32_t before = CG_GetWeaponSelectState(0)->selectTime;
      Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, key, 1, 0, nullptr);
      runFrames(1);
      Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, key, 0, 0, nullptr);
      runFrames(1);
      stamped.push_back(CG_GetWeaponSelectState(0)->selectTime != before);
    }
    CallLog_Enable(false);
    UI_StandInRecorder().enable(false);
    EXPECT_EQ(stamped, (std::vector<bool>{false, true, true}));
    std::vector<std::string> slots;
    for (const std::string& entry : UI_StandInRecorder().lines())
      if (entry.find("action_slot_pressed") != std::string::npos) slots.push_back(entry);
    const std::vector<std::string> events = {"LUI_Event action_slot_pressed index=1 down=true",
                                             "LUI_Event action_slot_pressed index=1 down=false"};
    EXPECT_EQ(slots, events);
    UI_StandInRecorder().clear();
    Com_ShutdownGame("EXE_SHUTDOWN");
  });
}

}  // namespace
