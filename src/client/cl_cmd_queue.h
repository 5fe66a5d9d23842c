// The local client's two channels to the local server's game: the user
// commands built once per frame from the input and the queue of short text
// commands. Both are held by the local channel (localchan/lchan.h), which
// the server thread delivers from.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "localchan/lchan.h"

struct AimInput;
struct AimOutput;
struct ClientActive;

inline constexpr int32_t CL_RELIABLE_SLOT_BYTES = LCHAN_TEXT_BYTES;
inline constexpr int32_t CL_MAX_DELIVERED_CMDS = LCHAN_MAX_DELIVERED_CMDS;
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
// Installs the client game's row of the frame's command (CgFrameCommandHooks).
void CL_InstallFrameCommandHooks();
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

// What the command building asks of the weapon and of aim assist. Whether
// a weapon fires its other hand by itself has no answer yet (empty: it does
// not). Aim assist's turn of the view is the client game's own
// (AimAssist_UpdateMouse, AimAssist_UpdateGamepad) with the command's aim
// record; a member set here takes its place (tests watch what the command
// building hands it). Whether an attack is a melee, the mouse slowdown and
// the mech suit's limp are direct calls into the client game too.
struct ClCommandGameHooks {
  bool (*weaponFiresOtherHand)(uint32_t weapon, bool alternate);
  void (*mouseAimAssist)(const AimInput* in, AimOutput* out);
  void (*gamepadAimAssist)(const AimInput* in, AimOutput* out);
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

// ---- the text queue ---------------------------------------------------------------

// The server's game time, stamped on each command (0 before the server's
// first frame): what the server thread last published in the channel.
int32_t CL_GetDeliveryServerTime();
// Whether the channel's delivery hands the local server this client's input:
// not while it plays as a co-operative host's client, whose texts and user
// commands go in the session's packets. Set each time input is queued.
void CL_UpdateDeliveryRoute(int32_t localClientNum);
// Zeroes the 30 input buttons.
void CL_ClearInputButtons(int32_t localClientNum);
// Empties the text queue (the client's reset when a new game starts).
void CL_ClearReliableCommands(int32_t localClientNum);
// The queue's counters (tests and the client game).
int32_t CL_GetReliableSequence(int32_t localClientNum);
int32_t CL_GetReliableAcknowledge(int32_t localClientNum);
// The text of a queued command number (null when it is no longer held); a
// copy that the calling thread's next call replaces.
const char* CL_GetReliableCommandText(int32_t localClientNum, int32_t sequence);
