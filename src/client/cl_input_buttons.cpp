// Input buttons: pressed and released by key commands, sampled by the user
// command builder.
#include "client/cl_input_buttons.h"

#include "client/cl_key_commands.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"

namespace {

struct InputButtonState {
  InputButton buttons[MAX_LOCAL_CLIENTS][NUM_INPUT_BUTTONS];
  uint32_t frameMsec;
  uint32_t frameTime;
};
InputButtonState inputButtons;

}  // namespace

InputButton* IN_GetButton(int32_t localClientNum, int32_t slot) {
  // Out-of-range clients and slots give null, which IN_KeyDown, IN_KeyUp and CL_KeyState accept,
  // so the result can be passed on unchecked.
  if (localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS || slot < 0 || slot >= NUM_INPUT_BUTTONS)
    return nullptr;
  return &inputButtons.buttons[localClientNum][slot];
}

void IN_ResetButtons(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS) return;
  for (InputButton& button : inputButtons.buttons[localClientNum]) button = InputButton{};
  if (StanceKeyState* sk = CL_GetStanceKeyState(localClientNum)) *sk = StanceKeyState{};
}

StanceKeyState* CL_GetStanceKeyState(int32_t localClientNum) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  return ca ? &ca->stanceKey : nullptr;
}

void IN_SetFrameTiming(uint32_t frameMsec, uint32_t frameTime) {
  inputButtons.frameMsec = frameMsec > 200 ? 200 : frameMsec;
  inputButtons.frameTime = frameTime;
}
uint32_t IN_GetFrameMsec() { return inputButtons.frameMsec; }
uint32_t IN_GetFrameTime() { return inputButtons.frameTime; }

void IN_KeyDown(InputButton* button, int32_t key, uint32_t time) {
  // A repeat of a key that already holds the button changes nothing. Key 0 marks a free place, so
  // it can't be recorded as a holder.
  if (!button || key == button->down[0] || key == button->down[1]) return;
  if (!button->down[0])
    button->down[0] = key;
  else if (!button->down[1])
    button->down[1] = key;
  else
    return;  // a third key on one button is ignored
  // The second key joins a hold already being timed; restarting downTime here would lose the time
  // since the first press.
  if (button->active) return;
  button->downTime = time;
  button->active = 1;
  button->wasPressed = 1;
}

void IN_KeyUp(InputButton* button, int32_t key, uint32_t time) {
  if (!button) return;
  if (button->down[0] == key)
    button->down[0] = 0;
  else if (button->down[1] == key)
    button->down[1] = 0;
  else
    return;
  if (button->down[0] || button->down[1]) return;  // another key still holds it
  button->active = 0;
  // A release without a time counts half a frame.
  button->msec += time ? time - button->downTime : inputButtons.frameMsec / 2;
}

// Sampling moves the start of a running hold to frameTime, so no millisecond is counted twice.
// With a 20 ms frame ending at 1020, a press at 1005 gives 15 / 20 = 0.75; if it is released at
// 1030, only 10 ms go to the next sample.
float CL_KeyState(InputButton* button) {
  if (!button) return 0.0f;
  uint32_t held = button->msec;
  button->msec = 0;
  if (button->active) {
    held += button->downTime ? inputButtons.frameTime - button->downTime : inputButtons.frameTime;
    button->downTime = inputButtons.frameTime;
  }
  if (held == 0) return 0.0f;
  // A zero frame length is caught before the division, and a hold longer than the frame counts as
  // full.
  if (inputButtons.frameMsec == 0 || held >= inputButtons.frameMsec) return 1.0f;
  return static_cast<float>(held) / static_cast<float>(inputButtons.frameMsec);
}
