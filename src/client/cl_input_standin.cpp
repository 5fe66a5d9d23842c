// Recording stand-in of the client's gamepad input.
#include "client/cl_public.h"

#include "client/cl_cmd_queue.h"
#include "client/cl_mouse.h"
#include "client/cl_standin.h"
#include "client/cl_standin_local.h"
#include "core/calllog.h"

namespace {

const ClientInputButton* findButton(uint32_t code) {
  for (int32_t i = 0; i < clStandIn.buttonCount; ++i)
    if (clStandIn.buttons[i].code == code) return &clStandIn.buttons[i];
  return nullptr;
}

}  // namespace

void IN_GamepadReset(int32_t controller) { CallLog_Recordf("IN_GamepadReset %d", controller); }

bool IN_ButtonPressed(int32_t, uint32_t inputCode) {
  const ClientInputButton* b = findButton(inputCode);
  return b && b->pressed;
}

float IN_GetButtonValue(int32_t, uint32_t inputCode) {
  const ClientInputButton* b = findButton(inputCode);
  return b ? b->value : 0.0f;
}

void IN_StandInSetButton(uint32_t inputCode, float value, bool pressed) {
  for (int32_t i = 0; i < clStandIn.buttonCount; ++i) {
    if (clStandIn.buttons[i].code == inputCode) {
      clStandIn.buttons[i].value = value;
      clStandIn.buttons[i].pressed = pressed;
      return;
    }
  }
  if (clStandIn.buttonCount == STANDIN_MAX_BUTTONS) return;
  clStandIn.buttons[clStandIn.buttonCount++] = ClientInputButton{inputCode, value, pressed};
}

int32_t CL_StandInGetLastMouseButtons() { return IN_GetMouseButtons(); }

void IN_GamepadFrame() { ++clStandIn.gamepadFramesRun; }

int32_t IN_GetGamepadFramesRun() { return clStandIn.gamepadFramesRun; }

bool CL_IsGamepadConnected(int32_t localClientNum) { return localClientNum == 0 && clStandIn.gamepadConnected; }

float CL_GetGamepadAxisValue(int32_t localClientNum, int32_t axis) {
  if (localClientNum != 0 || axis < 0 || axis >= VA_COUNT) return 0.0f;
  return clStandIn.gamepadAxes[axis];
}

void CL_StandInSetGamepadConnected(bool connected) { clStandIn.gamepadConnected = connected; }

void CL_StandInSetGamepadAxis(int32_t axis, float value) {
  if (axis >= 0 && axis < VA_COUNT) clStandIn.gamepadAxes[axis] = value;
}

static_assert(sizeof(ClientStandInState::gamepadAxes) / sizeof(float) == VA_COUNT);
