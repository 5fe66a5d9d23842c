// The local client's two channels to the local server's game: the user
// commands built once per frame from the input (a ring of 64 in
// ClientActive) and the queue of short text commands, and their delivery on
// the server thread.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct ClientActive;

inline constexpr int32_t CL_RELIABLE_SLOT_BYTES = 64;
inline constexpr int32_t CL_MAX_DELIVERED_CMDS = 32;
// The pitch may change by at most this much in one command.
inline constexpr float CL_MAX_PITCH_STEP = 90.0f;
inline constexpr uint32_t CL_FRAME_MSEC_CAP = 200;
inline constexpr uint32_t CL_DOUBLE_TAP_MSEC = 250;
inline constexpr uint16_t CL_AIM_TARGET_NONE = 3999;

// Command button bits only the client sets.
inline constexpr uint32_t BUTTON_LOCATION_CONFIRM = 0x10000;
inline constexpr uint32_t BUTTON_LOCATION_CANCEL = 0x20000;
inline constexpr uint32_t BUTTON_CLIENT_GAME_FLAG = 0x400000;
inline constexpr uint32_t BUTTON_VEHICLE_B = 0x800000;
inline constexpr uint32_t BUTTON_GAMEPAD_ENABLED = 0x4000000;

// ---- user commands ------------------------------------------------------------

// Once per client-game frame: nothing while the local server runs paused;
// otherwise a new command goes into the ring.
void CL_CreateFrameCommand(int32_t localClientNum);
void CL_CreateNewCommands(int32_t localClientNum);
void CL_CreateCmd(UserCmd* cmd, int32_t localClientNum);
void CL_AdjustAngles(int32_t localClientNum);
void CL_KeyMove(int32_t localClientNum, UserCmd* cmd);
void CL_StanceBits(int32_t localClientNum, UserCmd* cmd);
// The button bits of the input buttons (attack, use, reload, ...).
void CL_CmdButtons(int32_t localClientNum, UserCmd* cmd);
void CL_FinishMove(int32_t localClientNum, UserCmd* cmd);
// The server's override of the next command's buttons and weapons; only
// once the client has finished its start.
void CL_SetForcedCommand(int32_t localClientNum, uint32_t buttons, uint32_t weapon, uint32_t offhand);
// Tests: the client frame's duration the angle keys and aim assist use in
// place of the client frame's own (0: the client frame's again).
void CL_SetCommandFrameTime(uint32_t frameTime, int32_t clientFrameMsec);
// The current client frame's duration in milliseconds.
int32_t CL_GetClientFrameMsec();

// ---- the gamepad ---------------------------------------------------------------

// The pad's virtual axes: sticks -1..1, the attack axis 0..1.
enum GamepadVirtualAxis : int32_t { VA_SIDE = 0, VA_FORWARD, VA_UP, VA_YAW, VA_PITCH, VA_ATTACK, VA_COUNT };
// The pad's answers (client/cl_gamepad.h): whether the local client's
// controller is connected, and a virtual axis's value through its binding.
bool CL_IsGamepadConnected(int32_t localClientNum);
float CL_GetGamepadAxisValue(int32_t localClientNum, int32_t axis);
// Only with the gamepad enabled in the profile: the sticks, the triggers,
// the aim and attack buttons, then aim assist turns the view.
void CL_GamepadMove(int32_t localClientNum, float frameSeconds, UserCmd* cmd);
// The accessible akimbo trigger: which hand's fire bit the aim-akimbo
// button gives.
void CL_AkimboTriggerButtons(int32_t localClientNum, UserCmd* cmd);

// What the command building asks of the client game, which sits above the
// client and installs the row (null members: no melee weapons, no weapon
// firing its other hand, no aim assist, no slowdown, no mech limp).
struct ClMouseAim {
  float frameSeconds;
  float clientFrameSeconds;
  float pitch;
  float yaw;
  uint32_t buttons;
  uint16_t aimTarget;
  uint8_t meleeDistance;
};
struct ClGamepadAim {
  float frameSeconds;
  float clientFrameSeconds;
  float pitch;
  float pitchAxis;
  float pitchSpeedLimit;
  float yaw;
  float yawAxis;
  float yawSpeedLimit;
  float forwardAxis;
  float sideAxis;
  uint32_t buttons;
  uint16_t aimTarget;
  uint8_t meleeDistance;
};
struct ClCommandGameHooks {
  bool (*weaponAttackIsMelee)(int32_t localClientNum, uint32_t weapon, bool alternate);
  bool (*weaponFiresOtherHand)(uint32_t weapon, bool alternate);
  void (*mouseAimAssist)(int32_t localClientNum, ClMouseAim* aim);
  void (*gamepadAimAssist)(int32_t localClientNum, ClGamepadAim* aim);
  void (*mouseSlowdown)(int32_t localClientNum, float* x, float* y);
  void (*mechLimpCommand)(int32_t localClientNum, UserCmd* cmd);
};
void CL_SetCommandGameHooks(const ClCommandGameHooks* hooks);  // null: none
const ClCommandGameHooks& CL_GetCommandGameHooks();

// ---- the mouse ---------------------------------------------------------------

// A cursor movement while the keys are not held by a menu or the console:
// accumulated for the next command (not while the local server runs paused).
// Returns whether the cursor is to be re-centred.
bool CL_MouseEvent(int32_t x, int32_t y, int32_t dx, int32_t dy);
// The view delta of the current command: the slot in use (or, with
// "m_filter", the average of both), scaled by "sensitivity", the client
// game's scale and the "cl_mouseAccel" term; (0, 0) with the gamepad on.
void CL_GetMouseMovement(ClientActive* ca, float* outX, float* outY);
// Turns the view (or strafes) by the mouse movement of this command.
void CL_MouseMove(UserCmd* cmd, float frameSeconds);

// ---- the text queue and the delivery -------------------------------------------

// What the delivery calls of the server: the server's game time (stamped on
// each command), the run of one user command in the client's think, and the
// handler of the texts (null: the game's client-command handler).
struct ClDeliveryHooks {
  int32_t (*serverTime)();
  void (*runUserCmd)(int32_t clientNum, const UserCmd& cmd);
  void (*clientCommand)(int32_t clientNum, const char* text);
};
void CL_SetDeliveryHooks(const ClDeliveryHooks* hooks);  // null: none
ClDeliveryHooks CL_GetDeliveryHooks();
// The server's game time (0 without a server).
int32_t CL_GetDeliveryServerTime();


// Server thread, once per server frame: the queued texts in order through
// the game's client-command handler, then the newest (at most 32) user
// commands in ascending order.
void CL_DeliverCommands(int32_t localClientNum);
// Zeroes the 30 input buttons.
void CL_ClearInputButtons(int32_t localClientNum);
// Empties the text queue (the client's reset when a new game starts).
void CL_ClearReliableCommands(int32_t localClientNum);
// The queue's counters (tests and the client game).
int32_t CL_GetReliableSequence(int32_t localClientNum);
int32_t CL_GetReliableAcknowledge(int32_t localClientNum);
// The text of a queued command number (null when it is no longer held).
const char* CL_GetReliableCommandText(int32_t localClientNum, int32_t sequence);
// Server thread, in a co-operative session in place of the delivery: moves
// up to max queued texts, oldest first, into out (whole, zero-terminated)
// and counts them delivered. Returns how many.
int32_t CL_TakeReliableCommands(int32_t localClientNum, char (*out)[CL_RELIABLE_SLOT_BYTES], int32_t max);
