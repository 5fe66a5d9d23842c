/*
 * Keeps one pad's state in the file-wide struct g and derives key events, axis values and motor
 * speeds from it. IN_GamepadFrame drives a frame: Gamepad_Poll moves the current values to the
 * previous ones and takes a new read, CL_GamepadEvent stores sticks and triggers in axisValue, and
 * differences between previous and current become button events. CL_GetGamepadAxisValue later
 * reads axisValue through the bindings. Rumble runs the other way: the setters only store speeds
 * and Gamepad_UpdateRumble sends them. CL_InitGamepadAxisBindings has to run before axes are read,
 * since a zeroed binding means A_RSTICK_X, not unbound.
 */
#include "client/cl_gamepad.h"

#include <cmath>
#include <strings.h>

#include "cgame/hud/cg_rumble.h"
#include "client/cl_connection.h"
#include "client/cl_main.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "platform/shim/xinput/pad.h"

namespace {

// Float dvars carry flags 4, integer ones 1.
constexpr uint32_t GPAD_FLOAT_FLAGS = 4;
constexpr uint32_t GPAD_INT_FLAGS = 1;

// Keys the pad's inputs become.
enum : int32_t {
  // No key here may be 0: analogPadEvents takes a positiveKey of 0 as an axis without keys.
  K_BUTTON_A = 1,
  K_BUTTON_B = 2,
  K_BUTTON_X = 3,
  K_BUTTON_Y = 4,
  K_BUTTON_LSHLDR = 5,
  K_BUTTON_RSHLDR = 6,
  K_BUTTON_START = 14,
  K_BUTTON_BACK = 15,
  K_BUTTON_LSTICK = 16,
  K_BUTTON_RSTICK = 17,
  K_BUTTON_LTRIG = 18,
  K_BUTTON_RTRIG = 19,
  K_DPAD_UP = 20,
  K_DPAD_DOWN = 21,
  K_DPAD_LEFT = 22,
  K_DPAD_RIGHT = 23,
  K_APAD_UP = 28,
  K_APAD_DOWN = 29,
  K_APAD_LEFT = 30,
  K_APAD_RIGHT = 31,
};

// Pairs an input id, as Gamepad_ButtonPressed and Gamepad_ButtonReleased take it, with the key
// sent for it. Triggers sit in the same table as buttons because those queries accept both kinds
// of id.
struct ButtonKey {
  uint32_t id;
  int32_t key;
};
// Scanned in this order each frame.
constexpr ButtonKey BUTTON_KEYS[16] = {
    {GPAD_ID_BUTTON | SHIM_PAD_X, K_BUTTON_X},
    {GPAD_ID_BUTTON | SHIM_PAD_A, K_BUTTON_A},
    {GPAD_ID_BUTTON | SHIM_PAD_B, K_BUTTON_B},
    {GPAD_ID_BUTTON | SHIM_PAD_Y, K_BUTTON_Y},
    {GPAD_ID_ANALOG | 0, K_BUTTON_LTRIG},
    {GPAD_ID_ANALOG | 1, K_BUTTON_RTRIG},
    {GPAD_ID_BUTTON | SHIM_PAD_LEFT_SHOULDER, K_BUTTON_LSHLDR},
    {GPAD_ID_BUTTON | SHIM_PAD_RIGHT_SHOULDER, K_BUTTON_RSHLDR},
    {GPAD_ID_BUTTON | SHIM_PAD_START, K_BUTTON_START},
    {GPAD_ID_BUTTON | SHIM_PAD_BACK, K_BUTTON_BACK},
    {GPAD_ID_BUTTON | SHIM_PAD_LEFT_THUMB, K_BUTTON_LSTICK},
    {GPAD_ID_BUTTON | SHIM_PAD_RIGHT_THUMB, K_BUTTON_RSTICK},
    {GPAD_ID_BUTTON | SHIM_PAD_DPAD_UP, K_DPAD_UP},
    {GPAD_ID_BUTTON | SHIM_PAD_DPAD_DOWN, K_DPAD_DOWN},
    {GPAD_ID_BUTTON | SHIM_PAD_DPAD_LEFT, K_DPAD_LEFT},
    {GPAD_ID_BUTTON | SHIM_PAD_DPAD_RIGHT, K_DPAD_RIGHT},
};

// Per physical axis: the stick it reads for the analog-pad keys (none for
// the triggers), the keys of its two directions (0: none) and the partner
// of the squared mapping.
struct PhysicalAxisInfo {
  const char* name;
  // An index into GamepadState::stick, which is ordered differently from the physical axes:
  // A_RSTICK_X is physical axis 0 but reads stick 2 (GPAD_RX).
  int32_t stick;  // -1 none
  int32_t positiveKey;
  int32_t negativeKey;
  // A physical axis, not a stick index; CL_GetGamepadAxisValue looks it up in axisValue.
  int32_t partner;  // -1 none
};
// The rows must stay in the order of GamepadPhysicalAxis, because the axis number is the row index
// here and the row found by name becomes the binding's axis in bindAxisFn.
constexpr PhysicalAxisInfo PHYSICAL_AXES[GPAD_PHYSAXIS_COUNT] = {
    {"A_RSTICK_X", GPAD_RX, 0, 0, A_RSTICK_Y},
    {"A_RSTICK_Y", GPAD_RY, 0, 0, A_RSTICK_X},
    {"A_LSTICK_X", GPAD_LX, K_APAD_RIGHT, K_APAD_LEFT, A_LSTICK_Y},
    {"A_LSTICK_Y", GPAD_LY, K_APAD_UP, K_APAD_DOWN, A_LSTICK_X},
    {"A_RTRIGGER", -1, 0, 0, -1},
    {"A_LTRIGGER", -1, 0, 0, -1},
};
// The position of a name is the virtual axis it binds, so the order has to match the VA_ values.
constexpr const char* VIRTUAL_AXIS_NAMES[VA_COUNT] = {"VA_SIDE", "VA_FORWARD", "VA_UP",
                                                      "VA_YAW", "VA_PITCH", "VA_ATTACK"};
// Indexed by GamepadMapping: 0 is MAP_LINEAR, 1 is MAP_SQUARED.
constexpr const char* MAPPING_NAMES[2] = {"MAP_LINEAR", "MAP_SQUARED"};

// The pointers are null until Gamepad_Init and again after Gamepad_Shutdown; the readers go
// through dvarFloat, which covers both cases.
struct GamepadDvars {
  dvar* buttonDeadzone;
  dvar* stickDeadzoneMin;
  dvar* stickDeadzoneMax;
  dvar* stickPressed;
  dvar* stickPressedHysteresis;
};

// sentLow and sentHigh hold the last motor values handed to the pad interface, while the speeds
// asked for are in pads; comparing against the sent ones lets a stop go out just once.
struct GamepadGlobals {
  GamepadState pads[GPAD_MAX_CONTROLLERS];
  uint16_t sentLow[GPAD_MAX_CONTROLLERS];
  uint16_t sentHigh[GPAD_MAX_CONTROLLERS];
  uint8_t controllerActive[GPAD_MAX_CONTROLLERS];
  GamepadConnectionCallback onConnect;
  GamepadConnectionCallback onDisconnect;
  GamepadDvars dvars;
  // Per local client.
  int32_t axisValue[MAX_LOCAL_CLIENTS][GPAD_PHYSAXIS_COUNT];
  GamepadAxisBinding bindings[MAX_LOCAL_CLIENTS][VA_COUNT];
};
GamepadGlobals g;

// The range check shared by the queries and setters: a controller outside
// 0..GPAD_MAX_CONTROLLERS-1 gives null, which they turn into 0, false or no action.
GamepadState* padOf(int32_t controller) {
  return controller >= 0 && controller < GPAD_MAX_CONTROLLERS ? &g.pads[controller] : nullptr;
}

// The fallbacks passed in equal the defaults Gamepad_Init registers, so the dead zones act the
// same before registration.
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Dvars the engine reads by name but nothing registers read as 0.
float floatByName(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : 0.0f;
}

// Clamps to 0..1. Written with "greater than" first so that a NaN also ends up as 0.
float motorSpeed(float speed) { return speed > 0.0f ? (speed < 1.0f ? speed : 1.0f) : 0.0f; }

// Indexes the arrays without a check, so callers must have validated the controller. Sending and
// recording stay together here to keep sentLow and sentHigh true to what the motors were last
// told.
void sendVibration(int32_t controller, uint16_t low, uint16_t high) {
  g.sentLow[controller] = low;
  g.sentHigh[controller] = high;
  ShimPad_SetVibration(controller, low, high);
}

// The stick dead zone keeps the direction and rescales the magnitude; with
// the two ends overlapping the stick is off below the inner end and full
// from it on (the plain rescale would divide by zero or turn the sign).
void applyStickDeadzone(float x, float y, float* outX, float* outY) {
  // With the defaults 0.2 and 0.01, a push of length 0.6 gives (0.6 - 0.2) / (1 - 0.21), about
  // 0.51. Below 0.2 the result is 0 and above 0.99 it is 1, so the output length stays within 0..1
  // even for a corner push.
  const float length = std::sqrt(x * x + y * y);
  const float lo = dvarFloat(g.dvars.stickDeadzoneMin, 0.2f);
  const float hi = dvarFloat(g.dvars.stickDeadzoneMax, 0.01f);
  float scale;
  if (length < lo || length == 0.0f)
    scale = 0.0f;
  else if (length > 1.0f - hi || lo + hi >= 1.0f)
    scale = 1.0f;
  else
    scale = (length - lo) / (1.0f - (lo + hi));
  // A centred stick has no direction, and the division by length below would give NaN.
  if (length == 0.0f) {
    *outX = *outY = 0.0f;
    return;
  }
  *outX = x / length * scale;
  *outY = y / length * scale;
}

float applyTriggerDeadzone(uint8_t raw) {
  const float d = dvarFloat(g.dvars.buttonDeadzone, 0.13f);
  // A dead zone of the whole range leaves the trigger off.
  if (d >= 1.0f) return 0.0f;
  // Subtracting the dead zone first makes the value start from 0 at its edge instead of jumping.
  // With 0.13, a raw 33 (0.129) gives 0, and a raw 128 (0.502) gives 0.372 / 0.87, about 0.43.
  const float v = (static_cast<float>(raw) / 255.0f - d) / (1.0f - d);
  return v > 0.0f ? v : 0.0f;
}

// Turns each stick axis into two on/off directions with a gap between the on and off points, so a
// stick resting near the threshold doesn't flicker. By default a direction goes on above 0.5 and
// off again at 0.3 or less.
void updateStickPressed(GamepadState* pad) {
  const float threshold = dvarFloat(g.dvars.stickPressed, 0.4f);
  const float hysteresis = dvarFloat(g.dvars.stickPressedHysteresis, 0.1f);
  for (int32_t axis = 0; axis < GPAD_STICK_AXES; ++axis) {
    for (int32_t dir = 0; dir < 2; ++dir) {
      const uint8_t was = pad->stickPressed[axis][dir];
      // The old flag is kept for exactly one read; Gamepad_StickPressed and Gamepad_StickReleased
      // compare the two.
      pad->previousStickPressed[axis][dir] = was;
      const float t = was ? threshold - hysteresis : threshold + hysteresis;
      const float v = pad->stick[axis];
      pad->stickPressed[axis][dir] = (dir == GPAD_STICK_POS ? v > t : v < -t) ? 1 : 0;
    }
  }
}

// Takes one read (or the neutral read of a pulled pad) into the state.
void takeState(GamepadState* pad, const ShimPadState& raw) {
  float next[GPAD_STICK_AXES];
  // Both axes of a stick go in together because the dead zone is round: it works on the length of
  // the pair, not on each axis.
  applyStickDeadzone(raw.thumbLX / 32767.0f, raw.thumbLY / 32767.0f, &next[GPAD_LX], &next[GPAD_LY]);
  applyStickDeadzone(raw.thumbRX / 32767.0f, raw.thumbRY / 32767.0f, &next[GPAD_RX], &next[GPAD_RY]);
  for (int32_t i = 0; i < GPAD_STICK_AXES; ++i) {
    pad->previousStick[i] = pad->stick[i];
    pad->stick[i] = next[i];
  }
  // Has to follow the loop above, as it tests the new stick values.
  updateStickPressed(pad);
  pad->previousButtons = pad->buttons;
  pad->buttons = raw.buttons;
  // A click of a pushed stick is most often the push itself.
  const float rMax = floatByName("gpad_button_rstick_deflect_max");
  // Where the dvar doesn't exist the limit is 0, so any deflection left after the dead zone hides
  // the stick's click.
  const float lMax = floatByName("gpad_button_lstick_deflect_max");
  // The bit is cleared in the current buttons, before edges are looked at, so a click already held
  // when the stick passes the limit is reported as released.
  if (std::fabs(pad->stick[GPAD_RX]) > rMax || std::fabs(pad->stick[GPAD_RY]) > rMax)
    pad->buttons &= static_cast<uint16_t>(~SHIM_PAD_RIGHT_THUMB);
  if (std::fabs(pad->stick[GPAD_LX]) > lMax || std::fabs(pad->stick[GPAD_LY]) > lMax)
    pad->buttons &= static_cast<uint16_t>(~SHIM_PAD_LEFT_THUMB);
  // Previous values must be saved before the new ones are written, or trigger presses and releases
  // would never be seen.
  pad->previousAnalog[0] = pad->analog[0];
  pad->previousAnalog[1] = pad->analog[1];
  pad->analog[0] = applyTriggerDeadzone(raw.leftTrigger);
  pad->analog[1] = applyTriggerDeadzone(raw.rightTrigger);
}

// Returns -1 both for an id of another kind and for an index past the four stick axes, so callers
// need a single test.
int32_t stickIndex(uint32_t stickId) {
  if ((stickId & 0xF0000000u) != GPAD_ID_STICK) return -1;
  const uint32_t index = stickId & 0x0FFFFFFFu;
  return index < static_cast<uint32_t>(GPAD_STICK_AXES) ? static_cast<int32_t>(index) : -1;
}

// Ignores case and returns the position in the table, or -1 if the name isn't there.
int32_t findName(const char* name, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (strcasecmp(name, names[i]) == 0) return i;
  return -1;
}

// The handler of "bindaxis <physical> <virtual> [mapping]". An unknown name in any place returns
// before the binding is written, so a bad command leaves the old binding in force. Without a third
// argument the mapping is MAP_SQUARED.
void bindAxisFn() {
  if (Cmd_Argc() < 3) return;
  const char* physicalNames[GPAD_PHYSAXIS_COUNT];
  for (int32_t i = 0; i < GPAD_PHYSAXIS_COUNT; ++i) physicalNames[i] = PHYSICAL_AXES[i].name;
  const int32_t physical = findName(Cmd_Argv(1), physicalNames, GPAD_PHYSAXIS_COUNT);
  if (physical < 0) return;
  const int32_t virt = findName(Cmd_Argv(2), VIRTUAL_AXIS_NAMES, VA_COUNT);
  if (virt < 0) return;
  int32_t mapping = MAP_SQUARED;
  if (Cmd_Argc() > 3) {
    mapping = findName(Cmd_Argv(3), MAPPING_NAMES, 2);
    if (mapping < 0) return;
  }
  // The command binds for local client 0 only. One virtual axis has one source, so a second bind
  // replaces the first, but one physical axis may feed several virtual ones.
  g.bindings[0][virt] = GamepadAxisBinding{physical, mapping};
  Dvar_SetModifiedFlags(DVAR_SAVED);
}

void unbindAllAxisFn() {
  // Only the axis is reset; the mapping stays but has no effect while unbound, and bindAxisFn
  // writes both.
  for (GamepadAxisBinding& binding : g.bindings[0]) binding.physicalAxis = GPAD_AXIS_NONE;
}

// Sends key events for the directions of the left stick, the only rows with keys. It reads the
// flags set by the last poll, not the value given to CL_GamepadEvent.
void analogPadEvents(int32_t controller, int32_t axis, uint32_t time) {
  const PhysicalAxisInfo& info = PHYSICAL_AXES[axis];
  if (info.stick < 0 || !info.positiveKey) return;
  const uint32_t stickId = GPAD_ID_STICK | static_cast<uint32_t>(info.stick);
  if (Gamepad_StickPressed(controller, stickId, GPAD_STICK_POS))
    CL_GamepadButtonEvent(0, controller, info.positiveKey, 1, time);
  else if (Gamepad_StickPressed(controller, stickId, GPAD_STICK_NEG))
    CL_GamepadButtonEvent(0, controller, info.negativeKey, 1, time);
  // Tested apart from the presses, since one read can hold both: a flick from right to left sends
  // K_APAD_LEFT down and then K_APAD_RIGHT up.
  if (Gamepad_StickReleased(controller, stickId, GPAD_STICK_POS))
    CL_GamepadButtonEvent(0, controller, info.positiveKey, 0, time);
  else if (Gamepad_StickReleased(controller, stickId, GPAD_STICK_NEG))
    CL_GamepadButtonEvent(0, controller, info.negativeKey, 0, time);
}

}  // namespace

// ---- the pad ----

void Gamepad_InstallClientGameHooks() {
  // The HUD's mixed rumble drives the local client's controller motors.
  static const CgRumbleShellHooks rumble = {
      .setLowMotor =
          [](int32_t localClientNum, float speed) {
            Gamepad_SetLowMotor(CL_ControllerIndexForLocalClient(localClientNum), speed);
          },
      .setHighMotor =
          [](int32_t localClientNum, float speed) {
            Gamepad_SetHighMotor(CL_ControllerIndexForLocalClient(localClientNum), speed);
          },
      .stopMotors =
          [](int32_t controller) {
            // The stored speeds are zeroed as well as the motors stopped, because
            // Gamepad_StopRumble leaves them alone and the next Gamepad_UpdateRumble would send
            // them again. This hook gets a controller, the others a local client.
            Gamepad_SetLowMotor(controller, 0.0f);
            Gamepad_SetHighMotor(controller, 0.0f);
            Gamepad_StopRumble(controller, true);
          },
      .stopRumble =
          [](int32_t localClientNum) { Gamepad_StopRumble(CL_ControllerIndexForLocalClient(localClientNum), false); },
  };
  // The table is static, so its address stays valid after this function returns.
  CG_SetRumbleShellHooks(&rumble);
}

void Gamepad_Init() {
  g.dvars.buttonDeadzone = Dvar_RegisterFloat("gpad_button_deadzone", 0.13f, 0.0f, 1.0f, GPAD_FLOAT_FLAGS);
  g.dvars.stickDeadzoneMin = Dvar_RegisterFloat("gpad_stick_deadzone_min", 0.2f, 0.0f, 1.0f, GPAD_FLOAT_FLAGS);
  g.dvars.stickDeadzoneMax = Dvar_RegisterFloat("gpad_stick_deadzone_max", 0.01f, 0.0f, 1.0f, GPAD_FLOAT_FLAGS);
  g.dvars.stickPressed = Dvar_RegisterFloat("gpad_stick_pressed", 0.4f, 0.0f, 1.0f, GPAD_FLOAT_FLAGS);
  g.dvars.stickPressedHysteresis =
      Dvar_RegisterFloat("gpad_stick_pressed_hysteresis", 0.1f, 0.0f, 1.0f, GPAD_FLOAT_FLAGS);
  // The scroll and debounce dvars are registered without keeping the pointer; nothing in this
  // module reads them.
  Dvar_RegisterInt("gpad_menu_scroll_delay_first", 420, 0, 1000, GPAD_INT_FLAGS);
  Dvar_RegisterInt("gpad_menu_scroll_delay_rest_start", 210, 0, 1000, GPAD_INT_FLAGS);
  Dvar_RegisterInt("gpad_menu_scroll_delay_rest_end", 50, 0, 1000, GPAD_INT_FLAGS);
  Dvar_RegisterInt("gpad_menu_scroll_delay_rest_accel", 2, 0, 1000, GPAD_INT_FLAGS);
  // Unlike the integers above, this one carries flags 4.
  Dvar_RegisterInt("gpad_dpadDebounceTime", 500, 0, 2147483647, GPAD_FLOAT_FLAGS);
  g.pads[0] = GamepadState{};
  // Comes after the state is cleared, so the motors, the sent values and the stored speeds all
  // agree on 0.
  sendVibration(0, 0, 0);
}

// Also drops the callbacks and zeroes the bindings, so CL_InitGamepadAxisBindings is needed again
// before axes are read. No stop is sent to the motors.
void Gamepad_Shutdown() { g = GamepadGlobals{}; }

uint32_t Gamepad_Poll() {
  GamepadState* pad = &g.pads[0];
  const bool was = pad->connected != 0;
  const bool now = ShimPad_GetCapabilities(0);
  // Set before the callbacks run, so a callback that asks Gamepad_IsConnected gets the new answer.
  pad->connected = now ? 1 : 0;
  if (g.onDisconnect && was && !now) {
    // The neutral read comes first so that the callback sees centred sticks and whatever was held
    // as just released.
    takeState(pad, ShimPadState{});
    g.onDisconnect(0);
  }
  // Runs before the first state read, so the callback can't yet see the new pad's input.
  if (g.onConnect && !was && now) g.onConnect(0);
  ShimPadState raw{};
  const uint32_t result = ShimPad_GetState(0, &raw);
  // A failed read leaves sticks, buttons and triggers as they were and passes the code on to the
  // caller.
  if (result != SHIM_PAD_OK) return result;
  takeState(pad, raw);
  return result;
}

bool Gamepad_IsConnected(int32_t controller) {
  const GamepadState* pad = padOf(controller);
  return pad && pad->connected;
}

// With GPAD_MAX_CONTROLLERS at 1, a primary index other than 0 reads as not connected.
bool Gamepad_IsPrimaryConnected() { return Gamepad_IsConnected(CL_GetPrimaryControllerIndex()); }

const GamepadState* Gamepad_GetState(int32_t controller) { return padOf(controller); }

// Gives buttons and triggers one scale: a button is 0 or 1, a trigger 0..1 after its dead zone. An
// unknown id, an analog index above 1 or a bad controller gives 0.
float Gamepad_GetButtonOrAnalog(int32_t controller, uint32_t id) {
  const GamepadState* pad = padOf(controller);
  if (!pad) return 0.0f;
  if ((id & 0xF0000000u) == GPAD_ID_BUTTON) return (pad->buttons & id & 0xFFFFu) ? 1.0f : 0.0f;
  if ((id & 0xF0000000u) == GPAD_ID_ANALOG) {
    const uint32_t index = id & 0x0FFFFFFFu;
    return index < 2 ? pad->analog[index] : 0.0f;
  }
  return 0.0f;
}

bool Gamepad_ButtonPressed(int32_t controller, uint32_t id) {
  const GamepadState* pad = padOf(controller);
  if (!pad) return false;
  if ((id & 0xF0000000u) == GPAD_ID_BUTTON) {
    const uint32_t mask = id & 0xFFFFu;
    // True for a single poll. If the mask has several bits, it counts as pressed only when none of
    // them was down before.
    return (pad->buttons & mask) && !(pad->previousButtons & mask);
  }
  if ((id & 0xF0000000u) == GPAD_ID_ANALOG) {
    const uint32_t index = id & 0x0FFFFFFFu;
    // A trigger counts as down as soon as it leaves its dead zone, with no further threshold.
    return index < 2 && pad->analog[index] > 0.0f && !(pad->previousAnalog[index] > 0.0f);
  }
  return false;
}

bool Gamepad_ButtonReleased(int32_t controller, uint32_t id) {
  const GamepadState* pad = padOf(controller);
  if (!pad) return false;
  if ((id & 0xF0000000u) == GPAD_ID_BUTTON) {
    const uint32_t mask = id & 0xFFFFu;
    return !(pad->buttons & mask) && (pad->previousButtons & mask);
  }
  if ((id & 0xF0000000u) == GPAD_ID_ANALOG) {
    const uint32_t index = id & 0x0FFFFFFFu;
    return index < 2 && !(pad->analog[index] > 0.0f) && pad->previousAnalog[index] > 0.0f;
  }
  return false;
}

float Gamepad_GetStick(int32_t controller, uint32_t stickId) {
  const GamepadState* pad = padOf(controller);
  const int32_t i = stickIndex(stickId);
  return pad && i >= 0 ? pad->stick[i] : 0.0f;
}

bool Gamepad_StickPressed(int32_t controller, uint32_t stickId, int32_t dir) {
  const GamepadState* pad = padOf(controller);
  const int32_t i = stickIndex(stickId);
  if (!pad || i < 0 || dir < 0 || dir > 1) return false;
  return pad->stickPressed[i][dir] && !pad->previousStickPressed[i][dir];
}

bool Gamepad_StickReleased(int32_t controller, uint32_t stickId, int32_t dir) {
  const GamepadState* pad = padOf(controller);
  const int32_t i = stickIndex(stickId);
  if (!pad || i < 0 || dir < 0 || dir > 1) return false;
  return !pad->stickPressed[i][dir] && pad->previousStickPressed[i][dir];
}

void Gamepad_SetConnectCallback(GamepadConnectionCallback callback) { g.onConnect = callback; }
void Gamepad_SetDisconnectCallback(GamepadConnectionCallback callback) { g.onDisconnect = callback; }

namespace {
const HookRecordRegistration GAMEPAD_SET_CONNECT_CALLBACK_RECORD{
    "Gamepad_SetConnectCallback", [] { return hookRecord(&g.onConnect); },
    HOOK_POINTER(decltype(g.onConnect), callback, HOOK_USE_NEEDED)};
const HookRecordRegistration GAMEPAD_SET_DISCONNECT_CALLBACK_RECORD{
    "Gamepad_SetDisconnectCallback", [] { return hookRecord(&g.onDisconnect); },
    HOOK_POINTER(decltype(g.onDisconnect), callback, HOOK_USE_NEEDED)};
}  // namespace

// Speeds outside 0..1 would not fit the motor's 16 bits.
void Gamepad_SetLowMotor(int32_t controller, float speed) {
  if (GamepadState* pad = padOf(controller)) pad->lowMotor = motorSpeed(speed);
}
void Gamepad_SetHighMotor(int32_t controller, float speed) {
  if (GamepadState* pad = padOf(controller)) pad->highMotor = motorSpeed(speed);
}

// Turns the stored 0..1 speeds into 16 bits, so 0.5 is sent as 32767. While rumble is allowed the
// values go out on each call, changed or not.
void Gamepad_UpdateRumble(int32_t controller) {
  GamepadState* pad = padOf(controller);
  if (!pad) return;
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (profile && profile->gpadEnabled && profile->rumble) {
    sendVibration(controller, static_cast<uint16_t>(pad->lowMotor * 65535.0f),
                  static_cast<uint16_t>(pad->highMotor * 65535.0f));
    return;
  }
  // After this stop both sent values are 0, so later calls send nothing until rumble is allowed
  // again.
  if (g.sentLow[controller] || g.sentHigh[controller]) sendVibration(controller, 0, 0);
}

// With force the zeros are sent even if the record says the motors are already off. The speeds
// stored by the setters are kept.
void Gamepad_StopRumble(int32_t controller, bool force) {
  if (!padOf(controller)) return;
  if (force || g.sentLow[controller] || g.sentHigh[controller]) sendVibration(controller, 0, 0);
}

uint8_t Gamepad_GetControllerActive(int32_t controller) {
  return padOf(controller) ? g.controllerActive[controller] : 0;
}
void Gamepad_SetControllerActive(int32_t controller, uint8_t active) {
  if (padOf(controller)) g.controllerActive[controller] = active;
}

// ---- the input frame ----

void IN_GamepadFrame() {
  Gamepad_Poll();
  const GamepadState* pad = &g.pads[0];
  if (!pad->connected) return;
  const uint32_t now = Sys_Milliseconds();
  // Sticks become whole numbers of -65535..65535, cut toward zero; CL_GetGamepadAxisValue divides
  // by the same 65535.
  CL_GamepadEvent(0, A_RSTICK_X, static_cast<int32_t>(pad->stick[GPAD_RX] * 65535.0f), now);
  CL_GamepadEvent(0, A_RSTICK_Y, static_cast<int32_t>(pad->stick[GPAD_RY] * 65535.0f), now);
  CL_GamepadEvent(0, A_LSTICK_X, static_cast<int32_t>(pad->stick[GPAD_LX] * 65535.0f), now);
  CL_GamepadEvent(0, A_LSTICK_Y, static_cast<int32_t>(pad->stick[GPAD_LY] * 65535.0f), now);
  CL_GamepadEvent(0, A_LTRIGGER, static_cast<int32_t>(pad->analog[0] * 65535.0f), now);
  CL_GamepadEvent(0, A_RTRIGGER, static_cast<int32_t>(pad->analog[1] * 65535.0f), now);
  for (const ButtonKey& row : BUTTON_KEYS) {
    if (Gamepad_ButtonPressed(0, row.id))
      CL_ControllerButtonEvent(0, row.key, 1, now);
    else if (Gamepad_ButtonReleased(0, row.id))
      CL_ControllerButtonEvent(0, row.key, 0, now);
  }
}

// Sends releases for the whole table without looking at what is down, and sends zeros for the
// axes. The pad's own state isn't changed.
void IN_GamepadReset(int32_t controller) {
  const uint32_t now = Sys_Milliseconds();
  for (int32_t axis = 0; axis < GPAD_PHYSAXIS_COUNT; ++axis) CL_GamepadEvent(controller, axis, 0, now);
  for (const ButtonKey& row : BUTTON_KEYS) CL_ControllerButtonEvent(controller, row.key, 0, now);
}

// ---- axes ----

void CL_GamepadEvent(int32_t controller, int32_t axis, int32_t value, uint32_t time) {
  // Comes before the range check, so a bad axis from an inactive controller is dropped without an
  // error.
  if (!CL_IsActiveController(controller)) return;
  if (axis < 0 || axis >= GPAD_PHYSAXIS_COUNT) Com_Error(ERR_DROP, "CL_GamepadEvent: bad axis %i", axis);
  // Must compare before the new value is stored below; a stick held still is not counted as new
  // input.
  if (g.axisValue[0][axis] != value) CL_NoteControllerInput(0, controller);
  analogPadEvents(controller, axis, time);
  g.axisValue[0][axis] = value;
}

int32_t CL_GetGamepadRawAxis(int32_t localClientNum, int32_t physicalAxis) {
  if (localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS || physicalAxis < 0 ||
      physicalAxis >= GPAD_PHYSAXIS_COUNT)
    return 0;
  return g.axisValue[localClientNum][physicalAxis];
}

GamepadAxisBinding CL_GetGamepadAxisBinding(int32_t localClientNum, int32_t virtualAxis) {
  // Out of range answers as unbound, which is what lets CL_GetGamepadAxisValue index axisValue
  // after its test for GPAD_AXIS_NONE.
  if (localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS || virtualAxis < 0 || virtualAxis >= VA_COUNT)
    return GamepadAxisBinding{GPAD_AXIS_NONE, MAP_SQUARED};
  return g.bindings[localClientNum][virtualAxis];
}

float CL_GetGamepadAxisValue(int32_t localClientNum, int32_t virtualAxis) {
  const GamepadAxisBinding binding = CL_GetGamepadAxisBinding(localClientNum, virtualAxis);
  if (binding.physicalAxis == GPAD_AXIS_NONE) return 0.0f;
  const float v = static_cast<float>(g.axisValue[localClientNum][binding.physicalAxis]) / 65535.0f;
  if (binding.mapping == MAP_LINEAR) return v;
  const int32_t partner = PHYSICAL_AXES[binding.physicalAxis].partner;
  const float p = partner < 0 ? 0.0f : static_cast<float>(g.axisValue[localClientNum][partner]) / 65535.0f;
  // Scales the axis by the length of the whole stick push, which softens small pushes but keeps
  // direction and sign. With the partner at 0, 0.5 becomes 0.25; with 0.6 and 0.8 the length is 1
  // and 0.6 stays 0.6. A trigger has no partner, so its value is simply squared.
  return v * std::sqrt(v * v + p * p);
}

bool CL_IsGamepadConnected(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < MAX_LOCAL_CLIENTS &&
         Gamepad_IsConnected(CL_ControllerIndexForLocalClient(localClientNum));
}

void CL_InitGamepadAxisCommands() {
  // The records are static because the command system is given their addresses.
  static CmdFunction bindAxisRecord;
  static CmdFunction unbindAllAxisRecord;
  Cmd_AddCommand("bindaxis", bindAxisFn, &bindAxisRecord);
  Cmd_AddCommand("unbindallaxis", unbindAllAxisFn, &unbindAllAxisRecord);
}

void CL_InitGamepadAxisBindings() {
  for (int32_t n = 0; n < MAX_LOCAL_CLIENTS; ++n) {
    // Written out in full because zeroed memory would mean A_RSTICK_X with MAP_LINEAR.
    for (GamepadAxisBinding& binding : g.bindings[n]) binding = GamepadAxisBinding{GPAD_AXIS_NONE, MAP_SQUARED};
    for (int32_t& value : g.axisValue[n]) value = 0;
  }
}

// What the player's script methods read of the pad: the stick pair after its
// dead zone, x then y (pair 0 the left stick, 1 the right), from the
// controller the local client plays on; zeros for a pair out of range or a
// pad that is not there.
void CL_GetControllerAxes(int32_t localClientNum, int32_t pair, float* out) {
  if (!out) return;
  out[0] = out[1] = 0.0f;
  if (pair < 0 || pair > 1 || localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS) return;
  const int32_t controller = CL_ControllerIndexForLocalClient(localClientNum);
  const uint32_t x = static_cast<uint32_t>(pair == 0 ? GPAD_LX : GPAD_RX);
  out[0] = Gamepad_GetStick(controller, GPAD_ID_STICK | x);
  // Relies on each stick's Y following its X in GamepadStick.
  out[1] = Gamepad_GetStick(controller, GPAD_ID_STICK | (x + 1));
}
