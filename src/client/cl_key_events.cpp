// Key events: every key, mouse button and gamepad button reaches the client
// as a key number with a down flag and a time. The key catchers say who
// receives keys; each event may quit, be dropped as an auto-repeat, answer a
// location selection, act as Escape, go to the interfaces or run the key
// command bound to the key.
#include <algorithm>

#include "client/cl_public.h"

#include "client/cl_input_buttons.h"
#include "client/cl_profile.h"
#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_window.h"

namespace {

constexpr int32_t K_ESCAPE = 27;
constexpr int32_t K_BACKQUOTE = 96;
constexpr int32_t K_TILDE = 126;
// The arrows are tested as the range 154 to 157, the d-pad as 20 to 23 and the K_APAD keys as 28
// to 31. A key number added inside one of these ranges would be paced as a direction.
constexpr int32_t K_UPARROW = 154;
constexpr int32_t K_RIGHTARROW = 157;
constexpr int32_t K_ALT = 158;
constexpr int32_t K_PGDN = 163;
constexpr int32_t K_PGUP = 164;
constexpr int32_t K_F4 = 170;
constexpr int32_t K_MOUSE1_KEY = 200;
constexpr int32_t K_BUTTON_A = 1;
constexpr int32_t K_BUTTON_B = 2;
constexpr int32_t K_BUTTON_X = 3;
constexpr int32_t K_BUTTON_START = 14;
constexpr int32_t K_BUTTON_BACK = 15;
constexpr int32_t K_DPAD_UP = 20;
constexpr int32_t K_DPAD_DOWN = 21;
constexpr int32_t K_DPAD_RIGHT = 23;
constexpr int32_t K_APAD_UP = 28;
constexpr int32_t K_APAD_RIGHT = 31;
// Only the auto-repeat step reads this bit. It lets repeats through as the console bit does, but
// it does not end the event at step 10.
constexpr int32_t KEYCATCH_REPEAT_LIKE_CONSOLE = 32;
// Key commands 1 to 86 come in pairs, "+" then "-".
constexpr int32_t KEY_COMMAND_PAIRS_END = 87;
constexpr int32_t KEY_COMMAND_CHATMODEPUBLIC = 90;
constexpr int32_t KEY_COMMAND_CHATMODETEAM = 91;
constexpr int32_t KEY_COMMAND_ATTACK = 1;
constexpr int32_t KEY_COMMAND_ATTACK_AKIMBO = 41;
// Menu states of the legacy menus.
constexpr int32_t MENU_PAUSED = 2;
constexpr int32_t MENU_PREGAME = 3;
constexpr int32_t MENU_EVERY_KEY_BACK = 5;
constexpr int32_t CA_UNUSED_2 = 2;
constexpr int32_t CA_COOP_CONNECTING = 3;

// Routing state that outlives a single event. All arrays have MAX_LOCAL_CLIENTS entries, but
// lastInputTimeOfController is indexed by controller, the others by local client. The key records
// themselves live in KeyState, not here.
struct KeyRouting {
  uint32_t keyCatchers[MAX_LOCAL_CLIENTS];
  int32_t scrollRepeatTime[MAX_LOCAL_CLIENTS];
  int32_t dpadDebounceUntil[MAX_LOCAL_CLIENTS];
  // 0 means no d-pad press has been taken yet, and the debounce then lets any direction through.
  int32_t lastDpadKey[MAX_LOCAL_CLIENTS];
  uint32_t lastInputTime;
  uint32_t lastInputTimeOfController[MAX_LOCAL_CLIENTS];
  int32_t lastControllerUsed;
  // While false, button events from controllers other than 0 are dropped, and in menus a gamepad
  // key that is not a direction acts only on its first press.
  bool anyController;
};
KeyRouting routing;

bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < MAX_LOCAL_CLIENTS; }

// The fallback applies only when no dvar of that name is found. The integer member is read without
// looking at the dvar's type, so pass only names whose value is held there.
int32_t dvarInt(const char* name, int32_t fallback) {
  const dvar* record = Dvar_FindVar(name);
  return record ? record->current.integer : fallback;
}
bool dvarSet(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  return record && record->current.integer != 0;
}

bool uiRunning() { return CL_IsUIStarted(); }

int32_t menuState(int32_t localClientNum) {
  const ClUiHooks& ui = CL_GetUiHooks();
  return ui.getActiveMenu ? ui.getActiveMenu(localClientNum) : 0;
}

void sendLegacyMenus(int32_t localClientNum, int32_t key, int32_t down, uint32_t time) {
  const ClUiHooks& ui = CL_GetUiHooks();
  if (ui.uiKeyEvent) ui.uiKeyEvent(localClientNum, key, down, time);
}

// Delivers the event first and then asks whether the interface wants the key, so a true result
// never means the event was withheld. The catchers handed over are the current ones, not the copy
// the caller took at its start.
bool sendLua(int32_t localClientNum, int32_t key, int32_t down) {
  const ClLuiHooks& lui = CL_GetLuiHooks();
  if (lui.luiKeyEvent) lui.luiKeyEvent(localClientNum, key, down, routing.keyCatchers[localClientNum]);
  return lui.luiWantsKey && lui.luiWantsKey(localClientNum, key);
}

bool isScrollKey(int32_t key) {
  return (key >= K_DPAD_UP && key <= K_DPAD_RIGHT) || (key >= K_APAD_UP && key <= K_APAD_RIGHT);
}

bool boundToAttack(const KeyRecord& record) {
  return record.binding == KEY_COMMAND_ATTACK || record.binding == KEY_COMMAND_ATTACK_AKIMBO;
}

// The accept rule of a repeated press in a menu, paced by the scroll dvars.
bool scrollRepeatAccepted(int32_t localClientNum, int32_t repeats, int32_t time) {
  // One timer serves all the directions of a client, so changing direction restarts the long first
  // delay. A first press at time 1000 sets it to 1420 with the fallback values.
  int32_t& next = routing.scrollRepeatTime[localClientNum];
  if (repeats == 1) {
    next = time + dvarInt("gpad_menu_scroll_delay_first", 420);
    return true;
  }
  // An event exactly at the stored time is still refused: with 1420 stored, 1421 is the first time
  // accepted.
  if (time <= next) return false;
  const int32_t start = dvarInt("gpad_menu_scroll_delay_rest_start", 210);
  // The delay shrinks as the repeat count grows, and refused repeats count too. With the
  // fallbacks, repeat 10 gives 210 - 20 = 190 and repeat 80 gives 210 - 160 = 50. From there on
  // the end value holds as the floor, which also keeps the delay from going negative.
  const int32_t delay = std::max(dvarInt("gpad_menu_scroll_delay_rest_end", 50),
                                 std::min(start - dvarInt("gpad_menu_scroll_delay_rest_accel", 2) * repeats, start));
  next = time + delay;
  return true;
}

// Escape in game: the paused menu, unless pausing is not allowed now.
void escapeInGame(int32_t localClientNum) {
  // The refusals below guard only the step into pause. When already paused they are skipped, so
  // Escape still brings up the paused menu.
  const bool paused = dvarSet("cl_paused");
  if (!paused) {
    if (dvarSet("cl_disable_pause")) return;
    if (CIN_IsPlayingOrPending() && dvarSet("cg_cinematicFullscreen") && !dvarSet("cg_cinematicCanPause")) return;
    if (dvarInt("g_reloading", 0) == 4) return;
  }
  const ClUiHooks& ui = CL_GetUiHooks();
  if (ui.setActiveMenu) ui.setActiveMenu(localClientNum, MENU_PAUSED);
}

// The "+" commands are the odd indices and each "-" is the next number: binding 1 releases as 2,
// 85 as 86. Even bindings, 0 and those from 87 up have no release command, so nothing runs for
// them.
void releaseBinding(int32_t localClientNum, const KeyRecord& record, int32_t key, int32_t releaseFlag) {
  if (record.binding > 0 && record.binding < KEY_COMMAND_PAIRS_END && (record.binding & 1))
    CL_ExecKeyCommand(localClientNum, record.binding + 1, key, releaseFlag);
}

// Held keys are released through the normal event path rather than just zeroed, so that their "-"
// commands run and no input button stays pressed. Keyboard keys go the same way, because
// CL_GamepadButtonEvent passes them on to CL_KeyEvent.
void clearKeys(int32_t localClientNum, bool keepTriggers) {
  KeyState* state = Key_GetState(localClientNum);
  if (!state) return;
  state->anyKeyDown = 0;
  for (int32_t key = 0; key < MAX_KEYS; ++key) {
    const bool trigger = key == 5 || key == 6 || key == 18 || key == 19;
    if (keepTriggers && trigger && state->keys[key].down) continue;
    if (state->keys[key].down) CL_GamepadButtonEvent(localClientNum, localClientNum, key, 0, 0);
    state->keys[key].down = 0;
    state->keys[key].repeats = 0;
  }
}

}  // namespace

// ---- catchers ----

void Key_AddCatcher(int32_t localClientNum, uint32_t bits) {
  if (validClient(localClientNum)) routing.keyCatchers[localClientNum] |= bits;
}
// The mask names the bits to keep, not the ones to drop: to remove a bit, pass its complement.
// Passing the bit itself would clear all the others.
void Key_RemoveCatcher(int32_t localClientNum, uint32_t mask) {
  if (validClient(localClientNum)) routing.keyCatchers[localClientNum] &= mask;
}
bool Key_IsCatcherActive(int32_t localClientNum, uint32_t bits) {
  return validClient(localClientNum) && (routing.keyCatchers[localClientNum] & bits) != 0;
}
// Replaces all the catchers but carries the console bit over. A caller can switch the console bit
// on here but not off; that takes Key_RemoveCatcher.
void Key_SetCatcher(int32_t localClientNum, uint32_t mask) {
  if (!validClient(localClientNum)) return;
  routing.keyCatchers[localClientNum] = mask | (routing.keyCatchers[localClientNum] & KEYCATCH_CONSOLE);
}
uint32_t Key_GetCatchers(int32_t localClientNum) {
  return validClient(localClientNum) ? routing.keyCatchers[localClientNum] : 0;
}

uint32_t CL_GetLastInputTime() { return routing.lastInputTime; }
void CL_NoteControllerInput(int32_t localClientNum, int32_t controller) {
  const uint32_t now = Sys_Milliseconds();
  // The general input time moves only while the connection state is below 3; the controller's own
  // time below moves in every state.
  if (CL_GetConnectionState(localClientNum) < CA_COOP_CONNECTING) routing.lastInputTime = now;
  if (validClient(controller)) routing.lastInputTimeOfController[controller] = now;
}
uint32_t CL_GetLastInputTimeOfController(int32_t controller) {
  return validClient(controller) ? routing.lastInputTimeOfController[controller] : 0;
}

// ---- scroll repeat ----

bool Key_MenuScrollRepeat(int32_t localClientNum, int32_t, int32_t repeats, int32_t time) {
  return validClient(localClientNum) && scrollRepeatAccepted(localClientNum, repeats, time);
}

// Outside the menus only the first press counts. In a menu the directions follow the scroll timer,
// which the first press arms. The repeats argument must already include the current press.
bool Key_GamepadScrollRepeat(int32_t localClientNum, int32_t key, int32_t repeats, int32_t time) {
  if (!validClient(localClientNum)) return false;
  if (!Key_IsCatcherActive(localClientNum, KEYCATCH_UI | KEYCATCH_LUI)) return repeats < 2;
  if (!isScrollKey(key)) return routing.anyController || repeats < 2;
  return scrollRepeatAccepted(localClientNum, repeats, time);
}

// Pushes the next accepted repeat a full first delay ahead. Since it runs before the event is
// handled, another press event for a direction already held is refused in a menu. The repeats that
// do scroll come from CL_RepeatHeldGamepadDirections, which bypasses this reset.
void Key_ResetGamepadScrollDelay(int32_t localClientNum, int32_t key, int32_t down, int32_t time) {
  if (validClient(localClientNum) && down && isScrollKey(key))
    routing.scrollRepeatTime[localClientNum] = time + dvarInt("gpad_menu_scroll_delay_first", 420);
}

// ---- events ----

void CL_KeyEvent(int32_t localClientNum, int32_t key, int32_t down, uint32_t time) {
  KeyState* state = Key_GetState(localClientNum);
  if (!state || key < 0 || key >= MAX_KEYS) return;
  KeyRecord* keys = state->keys;
  // 1. Alt+F4 quits before anything else sees the key.
  if (down && key == K_F4 && keys[K_ALT].down) {
    // Leaves before the record is touched, so F4 is not marked as down by this press.
    Sys_PostQuitMessage();
    return;
  }
  // 2. The record.
  keys[key].down = down;
  // repeats counts the press events since the last release, while anyKeyDown counts keys: only the
  // first press adds one, however long the key repeats. A release without a press cannot take the
  // count below 0.
  if (down) {
    if (++keys[key].repeats == 1) ++state->anyKeyDown;
  } else {
    keys[key].repeats = 0;
    state->anyKeyDown = std::max(state->anyKeyDown - 1, 0);
  }
  // Taken once for the whole event. If a menu hook changes the catchers on the way, this event
  // still follows the route it started on.
  const uint32_t catchers = routing.keyCatchers[localClientNum];
  // 3. Auto-repeats.
  if (down) {
    const bool repeat = keys[key].repeats > 1;
    if (catchers & (KEYCATCH_CONSOLE | KEYCATCH_REPEAT_LIKE_CONSOLE)) {
      if (repeat && (key == K_ESCAPE || key == K_BACKQUOTE || key == K_TILDE)) return;
    } else if (!(catchers & (KEYCATCH_UI | KEYCATCH_LUI)) || key < K_UPARROW) {
      if (repeat) return;
    } else if ((key >= K_UPARROW && key <= K_RIGHTARROW) || key == K_PGDN || key == K_PGUP) {
      // The first press passes through here as well, because that is what arms the scroll timer.
      if (!Key_MenuScrollRepeat(localClientNum, key, keys[key].repeats, static_cast<int32_t>(time))) return;
    } else if (repeat) {
      return;
    }
  }
  // 4. A location selection takes its answer.
  if ((catchers & KEYCATCH_LOCATION_SELECT) && down) {
    if (key == K_ESCAPE)
      state->locationAnswer = 2;
    else if (boundToAttack(keys[key]))
      state->locationAnswer = 1;
    // Every press stops here, answer or not, so no command fires during the selection. Releases go
    // on, so that "-" commands still run, and step 5 then sets the answer back to 0. An answer
    // therefore lasts only until the next event that gets that far.
    return;
  }
  // 5.
  state->locationAnswer = 0;
  // In a cinematic with no catchers the key number itself is rewritten, so key 97 continues as
  // Escape and ends in CL_KeyDuringCinematic. An arrow such as 154 is not below 128 and keeps its
  // number.
  const int32_t connection = CL_GetConnectionState(localClientNum);
  // 6. A full-screen cinematic ends on any plain key.
  if ((connection == CA_CINEMATIC || connection == CA_UNUSED_2) && !catchers && down &&
      (key == K_MOUSE1_KEY || key < 128))
    key = K_ESCAPE;
  // 7.
  const int32_t menu = (catchers & KEYCATCH_UI) ? menuState(localClientNum) : 0;
  // 8. Escape.
  if (key == K_ESCAPE && down) {
    // Both interfaces can receive the same Escape: holding the Lua catcher does not keep it from
    // the legacy menus. The console bit is not looked at until step 10, so Escape is handled here
    // with the console up too.
    if (catchers & (KEYCATCH_UI | KEYCATCH_LUI)) {
      if (uiRunning() && (catchers & KEYCATCH_LUI)) sendLua(localClientNum, key, down);
      sendLegacyMenus(localClientNum, K_ESCAPE, 1, time);
      return;
    }
    if (connection < CA_CINEMATIC) return;
    if (connection == CA_CINEMATIC || connection == CA_UNUSED_2) {
      CL_KeyDuringCinematic(localClientNum);
      return;
    }
    if (connection == CA_ACTIVE) escapeInGame(localClientNum);
    return;
  }
  // 9. The Lua interface sees the event first.
  bool consumed = false;
  // The Lua interface is offered the key even without its catcher, and may then claim it through
  // luiWantsKey. consumed holds back only the bound command in step 13; releases and the legacy
  // menus ignore it.
  if (uiRunning() && !(catchers & KEYCATCH_CONSOLE))
    consumed = sendLua(localClientNum, key, down) || (catchers & KEYCATCH_LUI);
  // 10.
  if (catchers & KEYCATCH_CONSOLE) return;
  // 11. A release runs the "-" command even under a menu.
  if (!down) {
    // Neither consumed nor the gamepad setting is checked here. A button pressed before an
    // interface took the keys must still get its "-", or it would stay down.
    releaseBinding(localClientNum, keys[key], key, 1);
    if ((catchers & KEYCATCH_UI) && uiRunning()) sendLegacyMenus(localClientNum, key, 0, time);
    return;
  }
  // 12. The legacy menus hold the keys.
  if (catchers & KEYCATCH_UI) {
    // menu was read before the Lua interface saw the event, so a menu that the event itself opened
    // or closed does not change this choice.
    if (menu == MENU_EVERY_KEY_BACK) key = K_ESCAPE;
    if (menu == MENU_PREGAME && key != K_MOUSE1_KEY) return;
    if (uiRunning()) sendLegacyMenus(localClientNum, key, 1, time);
    return;
  }
  // 13. The bound command. With the gamepad enabled only chat runs from the
  // keyboard.
  if (connection == 0 || consumed || !keys[key].binding) return;
  const int32_t binding = keys[key].binding;
  if (CL_IsGamepadEnabled(localClientNum) && binding != KEY_COMMAND_CHATMODEPUBLIC &&
      binding != KEY_COMMAND_CHATMODETEAM)
    return;
  CL_ExecKeyCommand(localClientNum, binding, key, 0);
}

void CL_GamepadButtonEvent(int32_t localClientNum, int32_t controller, int32_t key, int32_t down, uint32_t time) {
  // Makes this a valid entry for any key number; clearKeys relies on that.
  if (!Key_IsGamepadKey(key)) {
    CL_KeyEvent(localClientNum, key, down, time);
    return;
  }
  KeyState* state = Key_GetState(localClientNum);
  if (!state) return;
  KeyRecord& record = state->keys[key];
  const uint32_t catchers = routing.keyCatchers[localClientNum];
  // 1.
  int32_t menu = (catchers & (KEYCATCH_UI | KEYCATCH_LUI)) ? menuState(localClientNum) : 0;
  // Two times are in play: this clock drives the debounce and the input stamps, while the event's
  // own time paces the scroll repeat.
  const int32_t now = static_cast<int32_t>(Sys_Milliseconds());
  // 2. The d-pad debounce: a perpendicular direction right after another is
  // a slip of the thumb.
  if (down && key >= K_DPAD_UP && key <= K_DPAD_RIGHT && menu == 0) {
    const int32_t last = routing.lastDpadKey[localClientNum];
    const bool vertical = key == K_DPAD_UP || key == K_DPAD_DOWN;
    const bool lastVertical = last == K_DPAD_UP || last == K_DPAD_DOWN;
    // Only a change of axis is dropped; up to down passes. With a debounce time of 100, up at 1000
    // blocks right until 1099 and accepts it at 1100. The return comes before the record is
    // written, so the dropped direction is not held and will not be repeated.
    if (last && vertical != lastVertical && routing.dpadDebounceUntil[localClientNum] > now) return;
    routing.lastDpadKey[localClientNum] = key;
    routing.dpadDebounceUntil[localClientNum] = now + dvarInt("gpad_dpadDebounceTime", 0);
  }
  // 3.
  const int32_t previousDown = record.down;
  record.down = down;
  const int32_t connection = CL_GetConnectionState(localClientNum);
  if (down && time && connection < CA_COOP_CONNECTING) routing.lastInputTime = static_cast<uint32_t>(now);
  // Releases refresh this stamp too; the general time above needs a press with a nonzero event
  // time.
  if (validClient(controller)) routing.lastInputTimeOfController[controller] = static_cast<uint32_t>(now);
  // 4.
  if (down) {
    if (++record.repeats == 1) ++state->anyKeyDown;
    if (!Key_GamepadScrollRepeat(localClientNum, key, record.repeats, static_cast<int32_t>(time))) return;
  } else {
    record.repeats = 0;
    state->anyKeyDown = std::max(state->anyKeyDown - 1, 0);
  }
  // 5. Location selection.
  if (down && (catchers & KEYCATCH_LOCATION_SELECT)) {
    // B and X are tested before the binding, so they answer 2 even when attack is bound to them.
    if (key == K_BUTTON_B || key == K_BUTTON_X)
      state->locationAnswer = 2;
    else if (key == K_BUTTON_A || boundToAttack(record))
      state->locationAnswer = 1;
    return;
  }
  // 6.
  state->locationAnswer = 0;
  // Unlike the keyboard path, this does not ask for the catchers to be empty.
  if (down && (key == K_BUTTON_A || key == K_BUTTON_START) &&
      (connection == CA_CINEMATIC || connection == CA_UNUSED_2)) {
    CL_KeyDuringCinematic(localClientNum);
    return;
  }
  // 7.
  bool consumed = false;
  // Here the catcher alone decides and the result of sendLua is not used. With the gamepad
  // disabled the press is still swallowed, though the interface is not told of it.
  if (uiRunning() && !(catchers & KEYCATCH_CONSOLE) && (catchers & KEYCATCH_LUI)) {
    consumed = true;
    if (CL_IsGamepadEnabled(localClientNum)) sendLua(localClientNum, key, down);
  }
  if (down) {
    // 8.
    if (consumed) return;
    if (!(catchers & KEYCATCH_UI)) {
      if (connection == 0 || !record.binding) return;
      CL_ExecKeyCommand(localClientNum, record.binding, key, 0);
      return;
    }
    if (menu == MENU_EVERY_KEY_BACK) key = K_BUTTON_BACK;
    if (uiRunning()) sendLegacyMenus(localClientNum, key, 1, time);
    return;
  }
  // 9.
  releaseBinding(localClientNum, record, key, previousDown);
  if ((catchers & KEYCATCH_UI) && uiRunning()) sendLegacyMenus(localClientNum, key, 0, time);
  (void)menu;
}

void CL_ControllerButtonEvent(int32_t controller, int32_t key, int32_t down, uint32_t time) {
  // Recorded before the filter, so a controller whose event is dropped below still becomes the
  // last one used.
  routing.lastControllerUsed = controller;
  if (!routing.anyController && controller != 0) return;
  if (Key_IsCatcherActive(0, KEYCATCH_UI | KEYCATCH_LUI))
    Key_ResetGamepadScrollDelay(0, key, down, static_cast<int32_t>(time));
  CL_GamepadButtonEvent(0, controller, key, down, time);
}

// Sends each held direction again as a press, which raises its repeat count and lets the scroll
// timer decide whether it acts. Outside the menus these presses are refused, since the count is
// already above 1, so a held direction does not rerun its command.
void CL_RepeatHeldGamepadDirections(int32_t localClientNum, int32_t controller) {
  KeyState* state = Key_GetState(localClientNum);
  if (!state) return;
  const uint32_t now = Sys_Milliseconds();
  for (int32_t key = 0; key < MAX_KEYS; ++key)
    if (isScrollKey(key) && state->keys[key].down) CL_GamepadButtonEvent(localClientNum, controller, key, 1, now);
}

void CL_CharEvent(int32_t localClientNum, int32_t character) {
  if (!validClient(localClientNum) || character == K_BACKQUOTE || character == K_TILDE) return;
  const uint32_t catchers = routing.keyCatchers[localClientNum];
  if (catchers & KEYCATCH_CONSOLE) return;
  const ClUiHooks& ui = CL_GetUiHooks();
  // When both interfaces hold the keys, the legacy menus alone get the character. K_CHAR_FLAG
  // marks it, since characters and key numbers share the same hook.
  if (catchers & KEYCATCH_UI) {
    if (ui.uiKeyEvent) ui.uiKeyEvent(localClientNum, character | K_CHAR_FLAG, 1, 0);
  } else if ((catchers & KEYCATCH_LUI) && CL_GetLuiHooks().luiCharEvent) {
    CL_GetLuiHooks().luiCharEvent(localClientNum, character);
  }
}

void CL_ClearKeyStates(int32_t localClientNum) { clearKeys(localClientNum, false); }
void CL_ClearKeyStatesKeepTriggers(int32_t localClientNum) { clearKeys(localClientNum, true); }
void Key_ClearStates() { CL_ClearKeyStates(0); }

// A button that cannot be found counts as not held.
bool CL_IsStanceKeyHeld(int32_t localClientNum) {
  const InputButton* prone = IN_GetButton(localClientNum, KB_PRONE);
  const InputButton* crouch = IN_GetButton(localClientNum, KB_CROUCH_HOLD);
  return (prone && prone->active) || (crouch && crouch->active);
}

// The local client number serves as the controller number here. Without a profile the gamepad
// counts as disabled, which leaves all keyboard bindings working.
bool CL_IsGamepadEnabled(int32_t localClientNum) {
  const GamerProfile* profile = GamerProfile_GetForController(localClientNum);
  return profile && profile->gpadEnabled;
}

void Key_SetAnyControllerAllowed(bool allowed) { routing.anyController = allowed; }
// Drops the catchers, timers and the controller permission without sending any release. Keys that
// are down stay down in KeyState; CL_ClearKeyStates is what releases them.
void Key_ResetRouting() { routing = KeyRouting{}; }
