// The user commands built from the input buttons, the client command queue
// and the delivery of both to the server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_weapon_states.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_aimassist.h"
#include "client/cl_cmd_queue.h"
#include "localchan/lchan.h"
#include "client/cl_connection.h"
#include "client/cl_gamepad.h"
#include "client/cl_input_buttons.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_test_player_state.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "client/cl_standin.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_critsect.h"
#include "script/scr_stringlist.h"
#include "platform/win/sys_threads.h"

namespace {

// What the receiver was handed, kept in delivery order. Tests queue texts with
// CL_AddReliableCommand or build commands with frame(), then deliver() passes both through the
// local channel into these lists. The lists are separate, so the order between a text and a
// command is not recorded.
struct Delivered {
  std::vector<std::string> texts;
  std::vector<UserCmd> cmds;
};
Delivered g_delivered;
// Keeps its value from test to test, and SetUp publishes it again. A test that checks the stamp of
// a command therefore sets its own time first.
int32_t g_serverTime = 1000;

// The first function takes the texts and the second the user commands. Both append to the global
// record, as they capture nothing.
const LChanReceiver RECORDING{
    [](int32_t, const char* text) { g_delivered.texts.emplace_back(text); },
    [](int32_t, const UserCmd& cmd) { g_delivered.cmds.push_back(cmd); },
};
// The server's game time the commands are stamped with.
void setServerTime(int32_t t) {
  g_serverTime = t;
  LChan_PublishServerTime(t);
}
void deliver() { LChan_DeliverCommands(0, RECORDING); }

// Fixture for one client whose commands are built on a virtual clock and read back from the ring.
// SetUp already makes one command, so tests take the current number as their starting point
// instead of assuming 0.
class UserCmds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(100000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    // The text queue drops what it is given while no game runs, so without this the delivery tests
    // would find nothing to deliver.
    Dvar_SetBoolByName("sv_running", true);
    CL_StandInReset();
    CL_StandInResetServerSide();
    CL_ClearClientActive(0);
    IN_ResetButtons(0);
    *CL_GetClientUIActive(0) = ClientUIActive{};
    g_delivered = Delivered{};
    // Published before the first command is created, since a command is stamped with the time the
    // channel holds at that moment.
    LChan_PublishServerTime(g_serverTime);
    // The first command's frame starts from here.
    CL_CreateNewCommands(0);
  }
  void TearDown() override {
    // The text queue has to be emptied between tests, as the sequence tests expect to count from
    // 0.
    CL_ClearReliableCommands(0);
    Dvar_Shutdown();
  }
  static ClientActive* ca() { return CL_GetClientActive(0); }
  // One frame of `msec`; returns the command it built.
  static UserCmd frame(uint32_t msec) {
    // The clock moves before the command is built, so a key pressed just before frame() counts as
    // held for the whole of it. The command is then read back from the ring, which checks the
    // storage along with the building.
    ShimClock_AdvanceMs(msec);
    CL_SetCommandFrameTime(0, static_cast<int32_t>(msec));
    CL_CreateNewCommands(0);
    UserCmd cmd{};
    EXPECT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
    return cmd;
  }
  // The event is stamped with the virtual time of the call. Where the press lies between two
  // commands decides what fraction of the frame the key was held.
  static void press(int32_t slot, int32_t key) { IN_KeyDown(IN_GetButton(0, slot), key, ShimClock_Milliseconds()); }
  static void release(int32_t slot, int32_t key) { IN_KeyUp(IN_GetButton(0, slot), key, ShimClock_Milliseconds()); }
};

TEST_F(UserCmds, MovementKeysGiveTheHeldFractionOfFullSpeed) {
  struct Case {
    const char* name;
    bool forward;
    bool back;
    uint32_t releaseAfter;  // ms into the 50 ms frame; 0 held through
    int32_t forwardMove;
  };
  // The move is the held share of 127: 25 of 50 ms gives 63.5, which is cut to 63. Opposite keys
  // held for the same time cancel to 0.
  const Case cases[] = {
      {"+forward a full frame", true, false, 0, 127},
      {"+forward half the frame", true, false, 25, 63},
      {"+back a full frame", false, true, 0, -127},
      {"+forward and +back", true, true, 0, 0},
  };
  for (const Case& c : cases) {
    IN_ResetButtons(0);
    // Ends the previous frame at this moment, so that the press below falls on the start of the
    // frame being measured.
    frame(50);
    if (c.forward) press(KB_FORWARD, 'w');
    if (c.back) press(KB_BACK, 's');
    // A release inside the frame needs the clock moved in two parts, 25 ms before it and 25 ms
    // after, so this branch cannot use frame(), which advances the whole time at once.
    if (c.releaseAfter) {
      ShimClock_AdvanceMs(c.releaseAfter);
      if (c.forward) release(KB_FORWARD, 'w');
      if (c.back) release(KB_BACK, 's');
      ShimClock_AdvanceMs(50 - c.releaseAfter);
      CL_SetCommandFrameTime(0, 50);
      CL_CreateNewCommands(0);
      UserCmd cmd{};
      ASSERT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
      EXPECT_EQ(cmd.forwardMove, c.forwardMove) << c.name;
      continue;
    }
    EXPECT_EQ(frame(50).forwardMove, c.forwardMove) << c.name;
  }
}

TEST_F(UserCmds, TheCommandCarriesServerTimeAnglesAndPendingButtonsOnce) {
  ca()->viewAngles[1] = 90.0f;
  // Pending buttons are merged into the next command and then cleared. If they stayed set, one
  // request to reload would be repeated in every command that follows.
  ca()->pendingButtons = BUTTON_RELOAD;
  ca()->weapon = 7;
  setServerTime(4250);
  const UserCmd first = frame(16);
  EXPECT_EQ(first.serverTime, 4250);
  // Angles travel as 16 bit fractions of a full turn: 90 / 360 × 65536 = 16384.
  EXPECT_EQ(first.angles[1], 16384);  // a quarter turn
  EXPECT_EQ(first.weapon, 7u);
  EXPECT_TRUE(first.buttons & BUTTON_RELOAD);
  EXPECT_EQ(first.aimTarget, CL_AIM_TARGET_NONE);
  EXPECT_FALSE(frame(16).buttons & BUTTON_RELOAD) << "pending buttons go into one command";
}

TEST_F(UserCmds, OneCommandTurnsThePitchAtMostNinetyDegrees) {
  // At 100000 degrees a second a 50 ms frame would turn 5000 degrees. The wide range given at
  // registration lets that value through, so the limit seen below is that of the command and not
  // of the dvar.
  Dvar_RegisterFloat("cl_pitchspeed", 140.0f, -1e30f, 1e30f, 0);
  Dvar_SetFloatByName("cl_pitchspeed", 100000.0f);
  press(KB_LOOK_DOWN, 'x');
  frame(50);
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], 90.0f);
  frame(50);
  // The second command adds another 90 to the 90 already there. The limit therefore applies to the
  // change within one command and not to the pitch as such.
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], 180.0f);
}

TEST_F(UserCmds, TheRingKeepsTheNewest64AndTheNumberKeepsCounting) {
  const int32_t start = CL_GetCurrentCmdNumber(0);
  // The pass with value i makes command i + 1 and stamps it 1000 + i, so the last pass, 64, makes
  // command 65 with time 1064.
  for (int32_t i = start; i < 65; ++i) {
    setServerTime(1000 + i);
    frame(16);
  }
  EXPECT_EQ(CL_GetCurrentCmdNumber(0), 65);
  UserCmd newest{};
  ASSERT_EQ(LChan_ReadUserCmd(0, 65, &newest), LCHAN_CMD_READ);
  EXPECT_EQ(newest.serverTime, 1000 + 64) << "command 65 is the one made last";
  UserCmd cmd{};
  EXPECT_FALSE(CL_GetUserCmd(0, 1, &cmd)) << "command 1 was overwritten";
  EXPECT_TRUE(CL_GetUserCmd(0, 2, &cmd));
  // 64 below the newest is gone, 63 below is there; none before 1.
  struct Case {
    int32_t number;
    bool found;
  };
  // With 65 as the newest, the readable numbers are 2 to 65. Command 1 lies 64 back and its place
  // was taken by command 65. Numbers of 0 and below are answered with false like an overwritten
  // command, not with an error.
  for (const Case c : {Case{65 - 64, false}, Case{65 - 63, true}, Case{65, true}, Case{0, false}, Case{-3, false}}) {
    EXPECT_EQ(CL_GetUserCmd(0, c.number, &cmd), c.found) << c.number;
  }
}

TEST_F(UserCmds, AskingForACommandNotMadeYetIsAnError) {
  frame(16);
  const int32_t newest = CL_GetCurrentCmdNumber(0);
  UserCmd cmd{};
  bool unwound = false;
  // A number that is too old gives false, but one above the newest raises ERR_DROP, which arrives
  // here as an exception. The error state has to be reset afterwards, since catching the exception
  // does not clear it.
  try {
    CL_GetUserCmd(0, newest + 1, &cmd);
  } catch (const ComErrorUnwind& e) {
    unwound = true;
    EXPECT_EQ(e.code, ERR_DROP);
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(std::string(Com_GetErrorText()),
            "CL_GetUserCmd: " + std::to_string(newest + 1) + " >= " + std::to_string(newest));
  Com_ResetErrorState();
  EXPECT_TRUE(CL_GetUserCmd(0, newest, &cmd)) << "the ring is still readable";
}

TEST_F(UserCmds, AForcedCommandReplacesTheButtonsOfExactlyOneCommand) {
  CL_GetStatic()->cgameInitialized = false;
  // Asked for while the client game is not initialised, so it must leave no trace in the command.
  // The request is made again below once the flag is set.
  CL_SetForcedCommand(0, BUTTON_JUMP, 3, 4);
  EXPECT_FALSE(frame(16).buttons & BUTTON_JUMP) << "not before the client has started";
  CL_GetStatic()->cgameInitialized = true;
  press(KB_ATTACK, 'f');
  CL_SetForcedCommand(0, BUTTON_JUMP, 3, 4);
  const UserCmd forced = frame(16);
  // Compared for equality, not by bit: the held attack key is missing from this command because
  // the forced buttons replace the built ones. The next command has the attack back, as the key is
  // still down.
  EXPECT_EQ(forced.buttons, BUTTON_JUMP);
  EXPECT_EQ(forced.weapon, 3u);
  EXPECT_EQ(forced.offhand, 4u);
  EXPECT_TRUE(frame(16).buttons & BUTTON_ATTACK);
  CL_GetStatic()->cgameInitialized = false;
}

TEST_F(UserCmds, DoubleTapsCountOnTheKeyboardOnly) {
  frame(50);
  press(KB_FORWARD, 'w');
  EXPECT_EQ(frame(50).doubleTap, 0);
  release(KB_FORWARD, 'w');
  frame(50);
  frame(50);  // released through a whole frame
  press(KB_FORWARD, 'w');
  // The two presses lie three frames of 50 ms apart, so 150 ms, which is inside the 250 ms window.
  EXPECT_EQ(frame(50).doubleTap, 1) << "second press within 250 ms";
  release(KB_FORWARD, 'w');
  frame(50);
  frame(50);
  // Together with the four frames around it this puts 500 ms between the presses, twice the
  // window, so the third press starts over and does not count as a double tap.
  ShimClock_AdvanceMs(300);
  frame(50);
  press(KB_FORWARD, 'w');
  EXPECT_EQ(frame(50).doubleTap, 0) << "the previous press lies too long ago";
}

TEST_F(UserCmds, StanceBitsFollowTheStance) {
  struct Case {
    int32_t stance;
    uint8_t pending;
    uint32_t bits;
  };
  // Stance 3 gives the same crouch bit as stance 1, and a pending stance key adds the slide bit to
  // it.
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, BUTTON_CROUCH},
      {2, 0, BUTTON_PRONE},
      {3, 0, BUTTON_CROUCH},
      {3, 1, BUTTON_CROUCH | BUTTON_SLIDE},
  };
  for (const Case& c : cases) {
    ca()->stance = c.stance;
    ca()->stanceKeyPending = c.pending;
    UserCmd cmd{};
    // The command starts with old stance bits set, so the test also shows that they are removed:
    // stance 0 has to end with no bits at all, and BUTTON_STANCE_HELD is gone in each row.
    cmd.buttons = BUTTON_PRONE | BUTTON_CROUCH | BUTTON_STANCE_HELD;
    CL_StanceBits(0, &cmd);
    EXPECT_EQ(cmd.buttons, c.bits) << c.stance << " " << int(c.pending);
  }
}

// ---- the text queue and the delivery ----

TEST_F(UserCmds, TheQueueTakesTextsOnlyWhileAGameRuns) {
  // Without a running game the text is dropped without an error, and the sequence does not move.
  Dvar_SetBoolByName("sv_running", false);
  CL_AddReliableCommand(0, "n 1");
  EXPECT_EQ(CL_GetReliableSequence(0), 0);
  Dvar_SetBoolByName("sv_running", true);
  // A text that is too long is accepted and cut to MAX_RELIABLE_COMMAND_CHARS, not refused: the
  // sequence goes up by one and the delivered text has exactly that length.
  const std::string longText(100, 'x');
  CL_AddReliableCommand(0, longText.c_str());
  ASSERT_EQ(CL_GetReliableSequence(0), 1);
  deliver();
  ASSERT_EQ(g_delivered.texts.size(), 1u);
  EXPECT_EQ(g_delivered.texts[0], std::string(MAX_RELIABLE_COMMAND_CHARS, 'x'));
}

TEST_F(UserCmds, The129thUndeliveredTextOverflowsAndLeavesTheQueueAsItWas) {
  // Counting from 1 makes each text carry its own sequence number, so "n 1" belongs to sequence 1
  // and a lost or overwritten entry can be recognised by its text.
  for (int32_t i = 1; i <= MAX_RELIABLE_COMMANDS; ++i) CL_AddReliableCommand(0, ("n " + std::to_string(i)).c_str());
  EXPECT_EQ(CL_GetReliableSequence(0), MAX_RELIABLE_COMMANDS);
  bool unwound = false;
  try {
    CL_AddReliableCommand(0, "n 129");
  } catch (const ComErrorUnwind& e) {
    unwound = true;
    EXPECT_EQ(e.code, ERR_DROP);
  }
  EXPECT_TRUE(unwound);
  EXPECT_STREQ(Com_GetErrorText(), "EXE_ERR_CLIENT_CMD_OVERFLOW");
  Com_ResetErrorState();
  EXPECT_EQ(CL_GetReliableSequence(0), MAX_RELIABLE_COMMANDS);
  // The oldest text is the one an extra entry would overwrite in a full ring. Finding "n 1" here
  // shows that the overflow is noticed before anything is stored.
  EXPECT_STREQ(CL_GetReliableCommandText(0, 1), "n 1");
  deliver();
  ASSERT_EQ(g_delivered.texts.size(), static_cast<size_t>(MAX_RELIABLE_COMMANDS));
  EXPECT_EQ(g_delivered.texts.back(), "n 128");
  CL_AddReliableCommand(0, "n 129");  // room again once delivered
  EXPECT_EQ(CL_GetReliableSequence(0), MAX_RELIABLE_COMMANDS + 1);
}

TEST_F(UserCmds, TextsQueuedDuringADeliveryAreDeliveredInTheSameCall) {
  static const LChanReceiver requeueing{
      [](int32_t n, const char* text) {
        g_delivered.texts.emplace_back(text);
        // Queues a further text for the first delivery only; doing it for each text would keep the
        // delivery going without end. The acknowledged sequence of 2 shows that the call looked at
        // the queue again after running the handler.
        if (g_delivered.texts.size() == 1) CL_AddReliableCommand(n, "second");
      },
      [](int32_t, const UserCmd& cmd) { g_delivered.cmds.push_back(cmd); },
  };
  CL_AddReliableCommand(0, "first");
  LChan_DeliverCommands(0, requeueing);
  EXPECT_EQ(g_delivered.texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(CL_GetReliableAcknowledge(0), 2);
}

TEST_F(UserCmds, AStalledServerRunsOnlyTheNewest32CommandsInOrder) {
  // Uses up the command made in SetUp, so the 40 that follow are the only ones waiting.
  deliver();
  g_delivered.cmds.clear();
  const int32_t before = CL_GetCurrentCmdNumber(0);
  for (int32_t i = 1; i <= 40; ++i) {
    setServerTime(2000 + i);
    frame(16);
  }
  deliver();
  ASSERT_EQ(g_delivered.cmds.size(), static_cast<size_t>(CL_MAX_DELIVERED_CMDS));
  // Of 40 waiting commands the newest 32 are numbers 9 to 40, so the first one delivered has time
  // 2000 + 9 and the last 2040.
  for (int32_t i = 0; i < CL_MAX_DELIVERED_CMDS; ++i) EXPECT_EQ(g_delivered.cmds[i].serverTime, 2000 + 9 + i);
  // The eight commands that were left out count as handled too. The mark moves to the newest
  // number, so a later delivery cannot bring them back out of order.
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), before + 40);
  g_delivered.cmds.clear();
  deliver();
  EXPECT_TRUE(g_delivered.cmds.empty()) << "nothing runs twice";
}

}  // namespace

namespace {

// ---- the mouse ----

TEST_F(UserCmds, AMouseFlickTurnsThePitchAtMostNinetyDegreesInOneCommand) {
  Dvar_RegisterFloat("sensitivity", 5.0f, 0.0f, 100.0f, 0);
  Dvar_RegisterFloat("m_pitch", 0.022f, -1.0f, 1.0f, 0);
  // The last two arguments are the movement in x and y. The result true means that the view took
  // the movement.
  EXPECT_TRUE(CL_MouseEvent(0, 0, 0, 3000));
  frame(16);
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], 90.0f);  // 3000 × 5 × 0.022 = 330 before the clamp
}

TEST_F(UserCmds, ThePitchSpeedLimitBoundsOneCommandsMouseTurn) {
  Dvar_RegisterFloat("sensitivity", 5.0f, 0.0f, 100.0f, 0);
  ca()->pitchSpeedLimit = 90.0f;
  CL_MouseEvent(0, 0, 0, 200);
  frame(16);
  // The limit of 90 degrees a second allows 90 × 0.016 = 1.44 degrees in a 16 ms frame. The second
  // check shows that lastMousePitch keeps the turn after limiting and not the raw amount.
  EXPECT_NEAR(ca()->viewAngles[0], 1.44f, 1e-4f);
  EXPECT_NEAR(ca()->lastMousePitch, 1.44f, 1e-4f);
}

TEST_F(UserCmds, MouseMovementByFilterAccelerationAndPause) {
  Dvar_RegisterFloat("sensitivity", 5.0f, 0.0f, 100.0f, 0);
  Dvar_RegisterFloat("cl_mouseAccel", 0.0f, 0.0f, 100.0f, 0);
  Dvar_RegisterBool("m_filter", false, 0);
  float x = 0, y = 0;
  // Plain: sensitivity times the client game's scale.
  ca()->mouseSensitivityScale = 0.5f;
  // 10 pixels × sensitivity 5 × scale 0.5 gives 25.
  CL_MouseEvent(0, 0, 10, 0);
  IN_SetFrameTiming(10, 0);
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 25.0f);
  // Acceleration: 100 pixels in 10 ms at 0.1 adds 1 to the factor.
  ca()->mouseSensitivityScale = 1.0f;
  Dvar_SetFloatByName("cl_mouseAccel", 0.1f);
  CL_MouseEvent(0, 0, 100, 0);
  CL_GetMouseMovement(ca(), &x, &y);
  // 100 pixels in 10 ms is a speed of 10, times 0.1 adds 1 to the sensitivity of 5, so 100 × 6 =
  // 600. With a frame time of 0 the added term falls away and 100 × 5 = 500 is left.
  EXPECT_FLOAT_EQ(x, 600.0f);
  // A zero frame leaves out the acceleration term rather than dividing by 0.
  IN_SetFrameTiming(0, 0);
  CL_MouseEvent(0, 0, 100, 0);
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 500.0f);
  Dvar_SetFloatByName("cl_mouseAccel", 0.0f);
  // Filter: 10 pixels count 5 now and 5 in the next frame.
  CL_GetMouseMovement(ca(), &x, &y);  // a still frame first
  // The filter averages this frame's movement with the last one's. The still frame before it makes
  // the earlier value 0, so 10 pixels give (10 + 0) / 2 × 5 = 25 in two frames running and 0 in
  // the third.
  Dvar_SetBoolByName("m_filter", true);
  CL_MouseEvent(0, 0, 10, 0);
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 25.0f);
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 25.0f);
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 0.0f);
  Dvar_SetBoolByName("m_filter", false);
  // Paused: re-centred but not accumulated.
  Dvar_SetInt(com_dvars.cl_paused, 1);
  // The event still counts as taken while paused, although its pixels are thrown away. With a menu
  // holding the keys the answer is false instead.
  EXPECT_TRUE(CL_MouseEvent(0, 0, 10, 0));
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 0.0f);
  Dvar_SetInt(com_dvars.cl_paused, 0);
  // A menu holding the keys takes the pointer: nothing for the view.
  Key_AddCatcher(0, KEYCATCH_UI);
  EXPECT_FALSE(CL_MouseEvent(0, 0, 10, 0));
  Key_RemoveCatcher(0, ~static_cast<uint32_t>(KEYCATCH_UI));
  CL_GetMouseMovement(ca(), &x, &y);
  EXPECT_FLOAT_EQ(x, 0.0f);
}

}  // namespace

namespace {

// ---- the gamepad, the trigger amounts and vehicle steering ----

class GamepadCmds : public UserCmds {
 protected:
  // The base set-up comes first because it initialises the dvars. Commands must exist before the
  // axis commands are added and the "bindaxis" lines are run, and the pad is plugged in last, when
  // everything that reacts to it is ready.
  void SetUp() override {
    UserCmds::SetUp();
    GamerProfile_GetForController(0)->gpadEnabled = 1;
    Cmd_Init();
    ShimPad_Reset();
    Gamepad_Init();
    CL_InitGamepadAxisCommands();
    CL_InitGamepadAxisBindings();
    // Linear bindings, so the axes are the values the cases give.
    for (const char* line : {"bindaxis A_LSTICK_Y VA_FORWARD MAP_LINEAR", "bindaxis A_LSTICK_X VA_SIDE MAP_LINEAR",
                             "bindaxis A_RSTICK_Y VA_PITCH MAP_LINEAR", "bindaxis A_RSTICK_X VA_YAW MAP_LINEAR",
                             "bindaxis A_RTRIGGER VA_ATTACK MAP_LINEAR"})
      Cmd_ExecuteSingleCommand(0, 0, line);
    plug(true);
  }
  // Takes down the gamepad parts before the base fixture shuts the dvars down. The command hooks
  // are cleared here because the aim assist test installs its own.
  void TearDown() override {
    GamerProfile_GetForController(0)->gpadEnabled = 0;
    CL_SetCommandGameHooks(nullptr);
    Gamepad_Shutdown();
    ShimPad_Reset();
    Cmd_ClearAll();
    UserCmds::TearDown();
  }
  // Changing the shim alone is not noticed by the client; the poll that follows picks up the new
  // connection state.
  static void plug(bool plugged) {
    ShimPad_Plug(0, plugged);
    Gamepad_Poll();
  }
  // Sends all five axes in each call, so an axis left out by the caller returns to 0 and does not
  // keep its last value. The cast drops the fraction, which puts most values slightly below the
  // given push.
  static void sticks(float forward, float side, float pitch = 0.0f, float yaw = 0.0f, float attack = 0.0f) {
    CL_GamepadEvent(0, A_LSTICK_Y, static_cast<int32_t>(forward * 65535.0f), 0);
    CL_GamepadEvent(0, A_LSTICK_X, static_cast<int32_t>(side * 65535.0f), 0);
    CL_GamepadEvent(0, A_RSTICK_Y, static_cast<int32_t>(pitch * 65535.0f), 0);
    CL_GamepadEvent(0, A_RSTICK_X, static_cast<int32_t>(yaw * 65535.0f), 0);
    CL_GamepadEvent(0, A_RTRIGGER, static_cast<int32_t>(attack * 65535.0f), 0);
  }
};

TEST_F(GamepadCmds, TheSticksReachTheCornersAndZeroAmountsKeepTheKeyboards) {
  struct Case {
    const char* name;
    float forward, side, pitch, yaw;
    bool keyForward;
    int32_t forwardMove, rightMove, pitchMove, yawMove;
    uint8_t analog;
  };
  // A diagonal push is stretched from the stick's circle to a square, by √2 on the exact diagonal:
  // 0.5 × √2 × 127 = 89.8 gives 89, and 0.707 reaches the full 127. A pad amount other than 0
  // replaces the key's; a still pad leaves the key's 127 and does not mark the command as analog.
  const Case cases[] = {
      {"full forward", 1.0f, 0.0f, 0, 0, false, 127, 0, 0, 0, 1},
      {"full diagonal", 0.70710678f, 0.70710678f, 0, 0, false, 127, 127, 0, 0, 1},
      {"half diagonal", 0.5f, 0.5f, 0, 0, false, 89, 89, 0, 0, 1},
      {"look up and left", 0, 0, 1.0f, 1.0f, false, 0, 0, -127, -127, 1},
      {"still pad, +forward held", 0, 0, 0, 0, true, 127, 0, 0, 0, 0},
      {"back on the pad wins over +forward", -1.0f, 0, 0, 0, true, -127, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    IN_ResetButtons(0);
    sticks(c.forward, c.side, c.pitch, c.yaw);
    // Builds one command before the key goes down, so the key is held for the entire frame that is
    // checked.
    frame(16);
    if (c.keyForward) press(KB_FORWARD, 'w');
    const UserCmd cmd = frame(16);
    // 0.707 × 127 × √2 lands a hair either side of 127 in floats.
    EXPECT_NEAR(cmd.forwardMove, c.forwardMove, 1) << c.name;
    EXPECT_NEAR(cmd.rightMove, c.rightMove, 1) << c.name;
    EXPECT_EQ(cmd.pitchMove, c.pitchMove) << c.name;
    EXPECT_EQ(cmd.yawMove, c.yawMove) << c.name;
    EXPECT_EQ(cmd.analogInput, c.analog) << c.name;
    EXPECT_TRUE(cmd.buttons & BUTTON_GAMEPAD_ENABLED) << c.name;
  }
}

TEST_F(GamepadCmds, TriggersGiveAnalogAmountsAndTheAttackAxisFires) {
  // The right trigger full, the left one half way past its dead zone.
  ShimPad_SetState(0, ShimPadState{0, 144, 255, 0, 0, 0, 0});
  Gamepad_Poll();
  // The amounts and the button have different sources: fireValue is already full from the polled
  // trigger, while the attack bit follows the bound axis and starts at 0.8, so 0.79 does not fire.
  sticks(0, 0, 0, 0, 0.79f);
  UserCmd cmd = frame(16);
  EXPECT_EQ(cmd.fireValue, 127);
  EXPECT_EQ(cmd.adsValue, 63);
  EXPECT_FALSE(cmd.buttons & BUTTON_ATTACK) << "below 0.8";
  sticks(0, 0, 0, 0, 0.8f);
  // A weapon whose attack is a melee, as the client game's weapon queries
  // tell it.
  CgWeaponScopeQueries meleeWeapon{};
  meleeWeapon.meleeAttack = [](uint32_t, bool) { return true; };
  CG_SetWeaponScopeQueries(&meleeWeapon);
  // The temporary is destroyed at the end of this statement and hands the state back to the
  // client, so the weapon is in place before the next frame is built.
  PlayerStateEdit().get().weapon = 1;
  cmd = frame(16);
  CG_SetWeaponScopeQueries(nullptr);
  PlayerStateEdit().get().weapon = 0;
  EXPECT_TRUE(cmd.buttons & BUTTON_ATTACK);
  EXPECT_TRUE(cmd.buttons & BUTTON_MELEE) << "a melee weapon's attack";
  // Disconnected: the pad gives nothing and the command is not analog.
  plug(false);
  // The axis events still arrive after the pad is unplugged. That the command stays empty shows
  // that the connection is checked when the command is built.
  sticks(1.0f, 0, 0, 0, 1.0f);
  cmd = frame(16);
  EXPECT_EQ(cmd.forwardMove, 0);
  EXPECT_EQ(cmd.analogInput, 0);
  EXPECT_FALSE(cmd.buttons & BUTTON_ATTACK);
}

TEST_F(GamepadCmds, DoubleTapsAreTheKeyboardsOnly) {
  // The pad is gone, but the profile still has the gamepad enabled. It is that setting, not a
  // connected pad, that turns the double taps off.
  plug(false);
  frame(50);
  press(KB_FORWARD, 'w');
  frame(50);
  release(KB_FORWARD, 'w');
  frame(50);
  press(KB_FORWARD, 'w');
  EXPECT_EQ(frame(50).doubleTap, 0) << "W twice quickly with the gamepad enabled";
}

TEST_F(GamepadCmds, AimAssistTakesTheGamepadsLookAxesAndLimits) {
  static AimInput seen;
  // Stands in for the aim assist: it records its input and returns the yaw plus 10 and target 12,
  // two values that can be recognised further on.
  static const ClCommandGameHooks assist{nullptr, nullptr, [](const AimInput* in, AimOutput* out) {
                                           seen = *in;
                                           *out = {in->pitch, in->yaw + 10.0f, 12, in->meleeDistance};
                                         }};
  CL_SetCommandGameHooks(&assist);
  ca()->pitchSpeedLimit = 45.0f;
  ca()->viewAngles[1] = 30.0f;
  sticks(0, 0, 0.5f, -0.25f);
  const UserCmd cmd = frame(20);
  // The axes travel in whole steps of 1/65535, a hair under the push.
  EXPECT_NEAR(seen.pitchAxis, -0.5f, 1e-4f) << "pushing up looks up unless inverted";
  EXPECT_NEAR(seen.yawAxis, 0.25f, 1e-4f);
  EXPECT_FLOAT_EQ(seen.pitchSpeedLimit, 45.0f);
  EXPECT_FLOAT_EQ(seen.clientFrameSeconds, 0.02f);
  // The yaw returned by the hook becomes the view angle, 30 + 10 = 40, and the target number goes
  // into the command.
  EXPECT_FLOAT_EQ(ca()->viewAngles[1], 40.0f);
  EXPECT_EQ(cmd.aimTarget, 12);
}

TEST_F(UserCmds, HeldAttackAndThrowGiveTheirHeldFraction) {
  // Closes the frame before the presses, so both keys are held for 50 of 50 ms and give the full
  // 127.
  frame(50);
  press(KB_ATTACK, 'f');
  press(KB_THROW, 'g');
  const UserCmd full = frame(50);
  EXPECT_EQ(full.fireValue, 127);
  EXPECT_EQ(full.adsValue, 127);
  EXPECT_EQ(full.analogInput, 0) << "keys are not analog input";
}

TEST_F(UserCmds, TheMouseSteersVehiclesThroughTheStickBytes) {
  Dvar_RegisterFloat("sensitivity", 1.0f, 0.0f, 100.0f, 0);
  Dvar_SetFloatByName("sensitivity", 1.0f);
  struct Case {
    const char* name;
    uint32_t otherFlags;
    int32_t dx, dy;
    int32_t yawMove, pitchMove;
  };
  // Each pixel counts as 2, with the yaw negated: 10 becomes -20 and 5 becomes 10. 100 pixels
  // would be 200, which is limited to 127 so that it fits the signed byte. Without a vehicle flag
  // the stick bytes stay 0.
  const Case cases[] = {
      {"direct steering", 1u << 21, 10, 5, -20, 10},
      {"direct steering clamps", 1u << 21, 100, -100, -127, -127},
      {"steered vehicle", 1u << 19, 10, 5, -20, 10},  // × m_vehMouseSteerSensitivity 2
      {"on foot", 0, 10, 5, 0, 0},
  };
  for (const Case& c : cases) {
    PlayerStateEdit().get().otherFlags = c.otherFlags;
    CL_MouseEvent(0, 0, c.dx, c.dy);
    const UserCmd cmd = frame(16);
    EXPECT_EQ(cmd.yawMove, c.yawMove) << c.name;
    EXPECT_EQ(cmd.pitchMove, c.pitchMove) << c.name;
  }
  PlayerStateEdit().get().otherFlags = 0;
}

TEST_F(UserCmds, TheClientGamesValuesRideInEveryCommandAndTheRingCopiesTheWholeRecord) {
  ca()->clientGameValues = UserCmdClientGameValues{{1.5f, -2.0f, 0.25f}, {7u, 0xFFFFFFFFu}};
  ca()->clientGameFlag = 1;
  const UserCmd cmd = frame(16);
  // Compares raw bytes, so the values have to pass through unchanged, including the one with all
  // bits set.
  EXPECT_EQ(std::memcmp(&cmd.clientGameValues, &ca()->clientGameValues, sizeof(cmd.clientGameValues)), 0);
  EXPECT_TRUE(cmd.buttons & BUTTON_CLIENT_GAME_FLAG);
  UserCmd stored{};
  ASSERT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &stored));
  UserCmd inChannel{};
  ASSERT_EQ(LChan_ReadUserCmd(0, CL_GetCurrentCmdNumber(0), &inChannel), LCHAN_CMD_READ);
  EXPECT_EQ(std::memcmp(&stored, &inChannel, sizeof(UserCmd)), 0);
}

}  // namespace

namespace {

TEST_F(UserCmds, TheAccessibleAkimboTriggerPicksTheHandThatFires) {
  Dvar_RegisterBool("cl_accessibilityAkimboEnabled", true, 64);
  const AmmoKey key = BG_GetClipIndexForWeapon(0, false);
  enum Clip { NO_ENTRY, LEFT_LOADED, LEFT_EMPTY };
  struct Case {
    const char* name;
    bool held, pressed;
    int32_t akimbo;
    uint32_t rightState, leftState;
    Clip clip;
    uint32_t bits;
  };
  // A hand that is firing passes the shot to the other one: the right hand firing gives
  // BUTTON_SECOND_FIRE and the left gives BUTTON_ATTACK. With both ready, a press goes to the left
  // hand if its clip has rounds and to the right one otherwise; holding alone does nothing.
  const Case cases[] = {
      {"not held", false, false, 1, WS_READY, WS_READY, LEFT_LOADED, 0},
      {"right hand firing", true, false, 1, WS_FIRING, WS_READY, LEFT_LOADED, BUTTON_SECOND_FIRE},
      {"left hand firing", true, false, 1, WS_READY, WS_FIRING_SECOND_BUTTON, LEFT_LOADED, BUTTON_ATTACK},
      {"only held", true, false, 1, WS_READY, WS_READY, LEFT_LOADED, 0},
      {"pressed, no clip entry", false, true, 1, WS_READY, WS_READY, NO_ENTRY, BUTTON_ATTACK},
      {"pressed, left hand loaded", false, true, 1, WS_READY, WS_READY, LEFT_LOADED, BUTTON_SECOND_FIRE},
      {"pressed, left hand empty", true, true, 1, WS_READY, WS_READY, LEFT_EMPTY, BUTTON_ATTACK},
      {"one gun", true, true, 0, WS_FIRING, WS_READY, LEFT_LOADED, 0},
  };
  for (const Case& c : cases) {
    {
      // Lives in its own block because the destructor writes the state back. The call below must
      // see the edited state, so the object has to be gone by then.
      PlayerStateEdit edit;
      PlayerState& ps = edit.get();
      ps = PlayerState{};
      ps.dualWieldActive = c.akimbo;
      ps.weaponHands[0].weaponState = c.rightState;
      ps.weaponHands[1].weaponState = c.leftState;
      // Gives the unused entries an index that differs from the weapon's, since an all-zero entry
      // could be mistaken for its clip. The real entry is put in place 3, so the lookup has to
      // search beyond the first.
      for (ClipEntry& e : ps.clips) e.key.index = 999;
      if (c.clip != NO_ENTRY) {
        ps.clips[3].key = key;
        ps.clips[3].count[1] = c.clip == LEFT_LOADED ? 5 : 0;
      }
    }
    InputButton* b = IN_GetButton(0, KB_ADS_AKIMBO);
    b->active = c.held ? 1 : 0;
    b->wasPressed = c.pressed ? 1 : 0;
    UserCmd cmd{};
    CL_AkimboTriggerButtons(0, &cmd);
    EXPECT_EQ(cmd.buttons, c.bits) << c.name;
    // The press is used up in every case, even when no button results, so it cannot fire in a
    // later command.
    EXPECT_EQ(b->wasPressed, 0) << c.name;
  }
  IN_ResetButtons(0);
}

}  // namespace

namespace {

TEST_F(UserCmds, TheAngleKeysTurnByEachClientFramesOwnDuration) {
  // With the command's own frame time at 0, the turn checked below can come only from the client
  // frame's duration.
  CL_SetCommandFrameTime(0, 0);
  press(KB_RIGHT, 'd');
  const uint32_t frames[] = {100, 20};
  for (uint32_t msec : frames) {
    CL_GetStatic()->frameTimeMs = msec;
    EXPECT_EQ(CL_GetClientFrameMsec(), static_cast<int32_t>(msec));
    const float yaw = ca()->viewAngles[1];
    ShimClock_AdvanceMs(msec);
    // At 140 degrees a second 100 ms turns 14 degrees and 20 ms turns 2.8. Turning right lowers
    // the yaw, hence the subtraction. Two different durations in a row show that the earlier one
    // is not reused.
    CL_CreateNewCommands(0);
    // "cl_yawspeed" 140 degrees a second over the frame.
    EXPECT_NEAR(ca()->viewAngles[1], yaw - 140.0f * static_cast<float>(msec) / 1000.0f, 1e-3f) << msec;
  }
  release(KB_RIGHT, 'd');
  CL_GetStatic()->frameTimeMs = 0;
}

}  // namespace
