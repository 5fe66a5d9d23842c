// Recording stand-in of the client's input layer (mouse and gamepad).
#include "client/cl_public.h"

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

void IN_Init() { CallLog_Record("IN_Init"); }

void IN_ActivateMouse(int32_t active) {
  CallLog_Recordf("IN_ActivateMouse %d", active);
  clStandIn.mouseActive = active != 0;
}

void IN_DeactivateMouse(int32_t active) {
  CallLog_Recordf("IN_DeactivateMouse %d", active);
  clStandIn.mouseActive = false;
}

bool IN_IsMouseActive() { return clStandIn.mouseActive; }

void IN_RecenterMouse() { CallLog_Record("IN_RecenterMouse"); }

void IN_GamepadReset(int32_t controller) { CallLog_Recordf("IN_GamepadReset %d", controller); }

void CL_ExecKeyCommand(int32_t localClientNum, int32_t commandIndex, int32_t key, int32_t releaseFlag) {
  CallLog_Recordf("CL_ExecKeyCommand %d %d %d %d", localClientNum, commandIndex, key, releaseFlag);
}

void IN_ShutdownMouse() {
  CallLog_Record("IN_ShutdownMouse");
  clStandIn.mouseActive = false;
}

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
