// Gamepad button sequences: entered on the right menu while both triggers
// are held, with at most 400 ms between presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/cl_gamepad.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "ui/ui_public.h"
#include "ui/ui_standin.h"
#include "sound/snd_test_requests.h"

namespace {

// Plays button sequences on a scripted pad and checks whether they set the unlock flag. SetUp
// creates the conditions for success: the front end with the campaign menu open and both triggers
// held. A test then plays frames, each of which advances the client's time, polls the pressed
// button, runs the sequence check and polls the release. The pad state is static and shared by the
// helpers, so the triggers stay held from frame to frame until a helper changes them.
class ButtonSequences : public ::testing::Test {
 protected:
  void SetUp() override {
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    LUI_RegisterDvars();
    CL_StandInReset();
    UI_StandInReset();
    Com_ResetButtonSequences();
    ShimPad_Reset();
    Gamepad_Init();
    ShimPad_Plug(0, true);
    // The state is static and outlives the fixture object, so buttons and triggers of the previous
    // test are wiped here.
    padState = ShimPadState{};
    LUI_StandInSetInFrontend(true);
    LUI_StandInOpenMenu("main_campaign");
    holdTriggers(1.0f);
    // The logs are cleared only after the menu and triggers are set up, so they hold just what the
    // test causes.
    CallLog_Clear();
    CallLog_Enable(true);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
  }
  void TearDown() override {
    SndTest_RecordRequests(false);
    SND_StandInRecorder().enable(false);
    CallLog_Enable(false);
    Gamepad_Shutdown();
    ShimPad_Reset();
    CL_StandInReset();
    UI_StandInReset();
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
  }

  // The scripted pad's triggers and buttons, read by one poll.
  static void pad(uint8_t leftTrigger, uint8_t rightTrigger, uint16_t buttons) {
    padState.leftTrigger = leftTrigger;
    padState.rightTrigger = rightTrigger;
    padState.buttons = buttons;
    ShimPad_SetState(0, padState);
    Gamepad_Poll();
  }
  static void holdTriggers(float value) {
    // The value must lie between 0 and 1; 1.0 becomes 255 and 0.5 is cut to 127.
    const auto raw = static_cast<uint8_t>(value * 255.0f);
    pad(raw, raw, 0);
  }
  static void releaseTrigger(int32_t which) {
    pad(which == 0 ? 0 : padState.leftTrigger, which == 1 ? 0 : padState.rightTrigger, 0);
  }

  // One frame of frameMs in which code (0: nothing) was pressed.
  static void frame(uint32_t code, int32_t frameMs = 16) {
    CL_Frame(frameMs, frameMs * 0.001f);  // sets the client's frame time
    pad(padState.leftTrigger, padState.rightTrigger, static_cast<uint16_t>(code & 0xFFFF));
    Com_CheckButtonSequences(0);
    // Letting go within the frame makes a repeated code in the next frame a new press.
    pad(padState.leftTrigger, padState.rightTrigger, 0);
  }
  static inline ShimPadState padState{};

  // Starts at the first code on each call, so a test that continues a sequence passes the later
  // codes to frame() itself.
  static void enter(int count, int32_t frameMs = 16) {
    for (int i = 0; i < count; ++i) frame(BUTTON_SEQUENCE_CODES[i], frameMs);
  }

  static bool unlocked() { return UI_GetMisCheat(); }
  static bool soundPlayed() {
    auto log = SND_StandInRecorder().lines();
    return std::find(log.begin(), log.end(), "SND_PickSoundAliasByName mission_unlock_cheat 0") != log.end();
  }
};

TEST_F(ButtonSequences, CompleteSequenceUnlocksAndPlaysItsSound) {
  enter(5);
  EXPECT_FALSE(unlocked());
  frame(BUTTON_SEQUENCE_CODES[5]);
  EXPECT_TRUE(unlocked());
  EXPECT_TRUE(soundPlayed());
}

TEST_F(ButtonSequences, PauseLongerThan400msStartsOver) {
  enter(3);
  // Waiting frames: 25 frames of 16 ms = 400 ms is still in time...
  for (int i = 0; i < 24; ++i) frame(0);
  // The press falls in the 25th frame after the third code, 25 * 16 = 400 ms.
  frame(BUTTON_SEQUENCE_CODES[3]);
  frame(BUTTON_SEQUENCE_CODES[4]);
  frame(BUTTON_SEQUENCE_CODES[5]);
  EXPECT_TRUE(unlocked());

  // The flag is still set from the first half and would hide the result of the second.
  UI_SetMisCheat(false);
  enter(3);
  for (int i = 0; i < 26; ++i) frame(0);  // ...416 ms is not
  frame(BUTTON_SEQUENCE_CODES[3]);
  frame(BUTTON_SEQUENCE_CODES[4]);
  frame(BUTTON_SEQUENCE_CODES[5]);
  EXPECT_FALSE(unlocked());
}

TEST_F(ButtonSequences, ReleasingATriggerStartsOver) {
  enter(3);
  releaseTrigger(1);
  // The check runs only inside frame(), so without this frame the release would go unnoticed.
  frame(0);
  holdTriggers(1.0f);
  frame(BUTTON_SEQUENCE_CODES[3]);
  frame(BUTTON_SEQUENCE_CODES[4]);
  frame(BUTTON_SEQUENCE_CODES[5]);
  EXPECT_FALSE(unlocked());
}

TEST_F(ButtonSequences, OnlyOnItsMenusInTheFrontEnd) {
  LUI_StandInSetInFrontend(false);
  enter(6);
  EXPECT_FALSE(unlocked());

  // The first half had the right menu outside the front end; this one has the front end with the
  // wrong menu.
  UI_StandInReset();
  LUI_StandInSetInFrontend(true);
  LUI_StandInOpenMenu("options");
  enter(6);
  EXPECT_FALSE(unlocked());
}

TEST_F(ButtonSequences, SuppressedByTheClient) {
  CL_StandInSetButtonSequencesSuppressed(true);
  enter(6);
  EXPECT_FALSE(unlocked());
}

}  // namespace
