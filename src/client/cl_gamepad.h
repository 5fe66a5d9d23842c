// The game pad: one pad (controller 0) read once per input frame, its
// sticks and triggers put through their dead zones, its buttons, triggers
// and left-stick directions turned into key events, its sticks and
// triggers into the six axis values the user command reads through the
// virtual-axis bindings of "bindaxis", and its two motors driven from the
// HUD's rumble speeds.
#pragma once

#include <cstdint>

#include "client/cl_cmd_queue.h"

inline constexpr int32_t GPAD_MAX_CONTROLLERS = 1;

// Input identifiers of the queries: a button is GPAD_ID_BUTTON or-ed with
// its pad mask, an analog value (0 left trigger, 1 right trigger) and a
// stick axis (0 left X, 1 left Y, 2 right X, 3 right Y) are offsets.
inline constexpr uint32_t GPAD_ID_BUTTON = 0x10000000u;
inline constexpr uint32_t GPAD_ID_ANALOG = 0x20000000u;
inline constexpr uint32_t GPAD_ID_STICK = 0x40000000u;
enum GamepadStick : int32_t { GPAD_LX = 0, GPAD_LY, GPAD_RX, GPAD_RY, GPAD_STICK_AXES };
enum GamepadStickDir : int32_t { GPAD_STICK_POS = 0, GPAD_STICK_NEG = 1 };

// The physical axes of a local client and the mappings of a binding.
enum GamepadPhysicalAxis : int32_t {
  GPAD_AXIS_NONE = -1,
  A_RSTICK_X = 0,
  A_RSTICK_Y,
  A_LSTICK_X,
  A_LSTICK_Y,
  A_RTRIGGER,
  A_LTRIGGER,
  GPAD_PHYSAXIS_COUNT
};
enum GamepadMapping : int32_t { MAP_LINEAR = 0, MAP_SQUARED = 1 };

struct GamepadState {
  uint8_t connected;
  uint16_t buttons;
  uint16_t previousButtons;
  float analog[2];
  float previousAnalog[2];
  float stick[GPAD_STICK_AXES];
  float previousStick[GPAD_STICK_AXES];
  uint8_t stickPressed[GPAD_STICK_AXES][2];
  uint8_t previousStickPressed[GPAD_STICK_AXES][2];
  float lowMotor;
  float highMotor;
};

struct GamepadAxisBinding {
  int32_t physicalAxis;  // GPAD_AXIS_NONE: unbound
  int32_t mapping;
};

// Registers the dvars, clears controller 0 and sends its motors 0.
void Gamepad_Init();
// Installs the client game's row of the controller motors (CgRumbleShellHooks).
void Gamepad_InstallClientGameHooks();
// Everything back to the state before Gamepad_Init (tests).
void Gamepad_Shutdown();
// One read of controller 0; the pad interface's answer.
uint32_t Gamepad_Poll();
bool Gamepad_IsConnected(int32_t controller);
bool Gamepad_IsPrimaryConnected();
const GamepadState* Gamepad_GetState(int32_t controller);  // null out of range

float Gamepad_GetButtonOrAnalog(int32_t controller, uint32_t id);
bool Gamepad_ButtonPressed(int32_t controller, uint32_t id);
bool Gamepad_ButtonReleased(int32_t controller, uint32_t id);
float Gamepad_GetStick(int32_t controller, uint32_t stickId);
// A local client's stick pair (0 left, 1 right) after the dead zone: x,
// then y into out[2]; zeros out of range.
void CL_GetControllerAxes(int32_t localClientNum, int32_t pair, float* out);
bool Gamepad_StickPressed(int32_t controller, uint32_t stickId, int32_t dir);
bool Gamepad_StickReleased(int32_t controller, uint32_t stickId, int32_t dir);

// Called with the controller on a connection change (null: none).
using GamepadConnectionCallback = void (*)(int32_t controller);
void Gamepad_SetConnectCallback(GamepadConnectionCallback callback);
void Gamepad_SetDisconnectCallback(GamepadConnectionCallback callback);

void Gamepad_SetLowMotor(int32_t controller, float speed);
void Gamepad_SetHighMotor(int32_t controller, float speed);
// Once per screen update: the requested speeds when the profile has the
// pad and rumble on, else the motors are stopped once.
void Gamepad_UpdateRumble(int32_t controller);
void Gamepad_StopRumble(int32_t controller, bool force);
uint8_t Gamepad_GetControllerActive(int32_t controller);
void Gamepad_SetControllerActive(int32_t controller, uint8_t active);

// The input frame's step: poll, then the axis and button events.
void IN_GamepadFrame();
// The six axes back to 0 and the sixteen button keys released.
void IN_GamepadReset(int32_t controller);

// An axis value (sticks -65535..65535, triggers 0..65535) of a controller;
// an axis above 5 is the recoverable "CL_GamepadEvent: bad axis %i".
void CL_GamepadEvent(int32_t controller, int32_t axis, int32_t value, uint32_t time);
int32_t CL_GetGamepadRawAxis(int32_t localClientNum, int32_t physicalAxis);
GamepadAxisBinding CL_GetGamepadAxisBinding(int32_t localClientNum, int32_t virtualAxis);
// Start-up: "bindaxis" and "unbindallaxis"; every virtual axis unbound
// with MAP_SQUARED and every axis value 0.
void CL_InitGamepadAxisCommands();
void CL_InitGamepadAxisBindings();
