// The game pad in place of the operating system's pad interface: one
// scripted pad per user slot. Nothing here reads a device; a test (or the
// engine's own tests) plugs a pad in, sets what it reports and reads back
// the motor speeds the game sent. An unplugged slot answers like a pad that
// is not there.
#pragma once

#include <cstdint>

inline constexpr int32_t SHIM_PAD_SLOTS = 4;

// Answers of the state and vibration calls.
inline constexpr uint32_t SHIM_PAD_OK = 0;
inline constexpr uint32_t SHIM_PAD_NOT_CONNECTED = 1167;

// Button bits of ShimPadState::buttons.
inline constexpr uint16_t SHIM_PAD_DPAD_UP = 0x0001;
inline constexpr uint16_t SHIM_PAD_DPAD_DOWN = 0x0002;
inline constexpr uint16_t SHIM_PAD_DPAD_LEFT = 0x0004;
inline constexpr uint16_t SHIM_PAD_DPAD_RIGHT = 0x0008;
inline constexpr uint16_t SHIM_PAD_START = 0x0010;
inline constexpr uint16_t SHIM_PAD_BACK = 0x0020;
inline constexpr uint16_t SHIM_PAD_LEFT_THUMB = 0x0040;
inline constexpr uint16_t SHIM_PAD_RIGHT_THUMB = 0x0080;
inline constexpr uint16_t SHIM_PAD_LEFT_SHOULDER = 0x0100;
inline constexpr uint16_t SHIM_PAD_RIGHT_SHOULDER = 0x0200;
inline constexpr uint16_t SHIM_PAD_A = 0x1000;
inline constexpr uint16_t SHIM_PAD_B = 0x2000;
inline constexpr uint16_t SHIM_PAD_X = 0x4000;
inline constexpr uint16_t SHIM_PAD_Y = 0x8000;

// What one read of a pad gives: the button mask, the triggers (0..255) and
// the sticks (-32768..32767, up and right positive).
struct ShimPadState {
  uint16_t buttons;
  uint8_t leftTrigger;
  uint8_t rightTrigger;
  int16_t thumbLX;
  int16_t thumbLY;
  int16_t thumbRX;
  int16_t thumbRY;
};
static_assert(sizeof(ShimPadState) == 12);

// True when a game pad is plugged into the slot.
bool ShimPad_GetCapabilities(int32_t slot);
// Reads the slot's state; SHIM_PAD_NOT_CONNECTED (out untouched) when no pad
// is plugged in or the slot is out of range.
uint32_t ShimPad_GetState(int32_t slot, ShimPadState* out);
// Sends the two motor speeds (0..65535).
uint32_t ShimPad_SetVibration(int32_t slot, uint16_t lowMotor, uint16_t highMotor);

// ---- test controls ----
// Plugs a pad in (its state all released) or pulls it.
void ShimPad_Plug(int32_t slot, bool plugged);
// What the plugged pad reports from now on.
void ShimPad_SetState(int32_t slot, const ShimPadState& state);
// The last speeds sent to the slot and how many times any were sent.
void ShimPad_GetVibration(int32_t slot, uint16_t* lowMotor, uint16_t* highMotor);
int32_t ShimPad_GetVibrationCount(int32_t slot);
// Every slot unplugged, every record cleared.
void ShimPad_Reset();
