// Key commands: the dispatch of a bound key's command index. Most commands
// press or release input buttons; a few change the stance or the latched
// aim kept in ClientActive, step the weapon, use an action slot or pause.
// Every dispatched command is reported to the local server's game as the
// client command "n <index>", and the buttons become the user command's
// button bits. Main thread.
#pragma once

#include <cstdint>

struct UserCmd;

// Stance values of ClientActive::stance.
inline constexpr int32_t CL_STANCE_STAND = 0;
inline constexpr int32_t CL_STANCE_CROUCH = 1;
inline constexpr int32_t CL_STANCE_PRONE = 2;
inline constexpr int32_t CL_STANCE_SLIDE = 3;
// A stance key held this long goes prone (or slides).
inline constexpr uint32_t CL_STANCE_HOLD_MSEC = 300;

// The key-command indices the dispatch and its callers name.
inline constexpr int32_t KC_STANCE = 31;
inline constexpr int32_t KC_GOSTAND = 33;
inline constexpr int32_t KC_ADS_AKIMBO = 39;
inline constexpr int32_t KC_MOVEDOWN = 55;
inline constexpr int32_t KC_TOGGLECROUCH = 85;
inline constexpr int32_t KC_TOGGLEADS = 97;

// (CL_ExecKeyCommand is declared in cl_public.h: the key events and the
// legacy menus call it.) It does nothing until the client game is up and
// holds a snapshot.

// Reports a dispatched command to the server: "n <index>", only while the
// local server runs; while paused only releases, and only when the same
// text is not already waiting in the client command queue.
void CL_AddKeyCommandNotify(int32_t localClientNum, int32_t commandIndex, int32_t releaseFlag);

// Ors the buttons' bits into the user command and consumes their presses.
// (Declared with the other user-command steps in cl_cmd_queue.h.)

// The client game's stance request: ignored while the prone or crouch-hold
// button is held; otherwise the stance, and the pending stance key is
// forgotten.
void CL_SetStance(int32_t localClientNum, int32_t stance);
// Ignored while a stance button is held; otherwise stance becomes 0 when it
// equals the argument, else the argument.
void CL_ToggleStance(int32_t localClientNum, int32_t stance);
// The stance keys steer up and down: swimming, or flying a helicopter whose
// altitude is on the buttons ("vehHelicopterControlsAltitude" "buttons").
bool CL_StanceKeysSteerAltitude(int32_t localClientNum);
// The long press of a stance key, checked as each user command is built:
// after CL_STANCE_HOLD_MSEC prone (or a slide while sprinting), or standing
// up from prone.
void CL_UpdateStanceHold(int32_t localClientNum);
// 1 when the controller's profile inverts the pitch, else -1.
float CL_GetPitchInvertSign(int32_t controller);

// The action slots and the weapon cycle the dispatch runs in the client
// game. The dispatch calls the client game's own commands; a member set
// here takes a command's place (tests watch the dispatch through it).
struct ClKeyCommandGameHooks {
  void (*actionSlotDown)(int32_t localClientNum, int32_t slot);
  void (*actionSlotUp)(int32_t localClientNum, int32_t slot);
  void (*cycleWeapon)(int32_t localClientNum, bool forward);
};
void CL_SetKeyCommandGameHooks(const ClKeyCommandGameHooks* hooks);  // null: the client game's own

// Told every command the key layer hands to the dispatch, before the
// dispatch decides whether it acts (tests of the key routing; null: none).
using ClKeyCommandObserver = void (*)(int32_t localClientNum, int32_t commandIndex, int32_t key,
                                      int32_t releaseFlag);
void CL_SetKeyCommandObserver(ClKeyCommandObserver observer);

// The stance key's bookkeeping in ClientActive (cl_parse.h).
struct StanceKeyState;
StanceKeyState* CL_GetStanceKeyState(int32_t localClientNum);  // null but for 0
