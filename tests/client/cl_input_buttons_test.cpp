// Input buttons: two keys per button, held time as a fraction of the frame,
// taps shorter than a frame, and releases without a time.
#include <gtest/gtest.h>

#include "client/cl_input_buttons.h"

namespace {

// Each test starts with cleared buttons and a 50 ms frame set at time 1000, so the key times in
// the tests read as offsets into the frame that follows.
class InputButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    IN_ResetButtons(0);
    IN_SetFrameTiming(50, 1000);
    button = IN_GetButton(0, KB_FORWARD);
  }
  InputButton* button = nullptr;
};

TEST_F(InputButtons, TwoKeysHoldAButtonAndAThirdIsIgnored) {
  IN_KeyDown(button, 'w', 1000);
  IN_KeyDown(button, 200, 1000);
  IN_KeyDown(button, 'x', 1000);
  EXPECT_EQ(button->down[0], 'w');
  EXPECT_EQ(button->down[1], 200);
  IN_KeyUp(button, 'x', 1010);  // never held it
  IN_KeyUp(button, 'w', 1010);
  EXPECT_EQ(button->active, 1) << "the other key still holds it";
  IN_KeyUp(button, 200, 1020);
  EXPECT_EQ(button->active, 0);
  // The held time runs from the first key down at 1000 to the last key up at 1020; letting go of
  // 'w' at 1010 adds nothing.
  EXPECT_EQ(button->msec, 20u);
  EXPECT_EQ(IN_GetButton(0, NUM_INPUT_BUTTONS), nullptr);
  EXPECT_EQ(IN_GetButton(1, 0), nullptr);
}

TEST_F(InputButtons, ATapInsideOneFrameLeavesItsFractionAndItsPress) {
  IN_KeyDown(button, 'w', 1010);
  IN_KeyUp(button, 'w', 1030);
  IN_SetFrameTiming(50, 1050);
  EXPECT_FLOAT_EQ(CL_KeyState(button), 20.0f / 50.0f);
  EXPECT_EQ(button->wasPressed, 1) << "kept for the user command's button bits";
  // Sampling uses up the held milliseconds, so a second sample in the same frame gives 0.
  EXPECT_FLOAT_EQ(CL_KeyState(button), 0.0f) << "sampled once";
}

TEST_F(InputButtons, AHeldButtonCountsTheWholeFrameAndAReleaseAtTimeZeroHalfOfIt) {
  IN_KeyDown(button, 'w', 1000);
  IN_SetFrameTiming(50, 1050);
  EXPECT_FLOAT_EQ(CL_KeyState(button), 1.0f);
  EXPECT_EQ(button->downTime, 1050u) << "the next sample starts here";
  // A release at time 0 carries no moment of its own, so half the frame is counted: 50 / 2 = 25
  // ms, and then 25 / 50 = 0.5.
  IN_KeyUp(button, 'w', 0);
  EXPECT_EQ(button->msec, 25u);
  IN_SetFrameTiming(50, 1100);
  EXPECT_FLOAT_EQ(CL_KeyState(button), 0.5f);
  IN_SetFrameTiming(500, 0);
  EXPECT_EQ(IN_GetFrameMsec(), 200u) << "at most 200 ms";
}

}  // namespace
