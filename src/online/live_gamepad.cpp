/*
 * Turns the plugging and pulling of a controller into menu changes through callbacks that
 * Live_SetGamepadHooks fills in: a pad pulled in a running game sets a menu state, which plugging
 * one in again turns into the paused state.
 */
#include "core/hook_records.h"
#include "online/live_public.h"

namespace {

// The connection state from which a pulled pad pauses the game.
constexpr int32_t CONNECTION_IN_GAME = 4;

LiveGamepadHooks hooks;

}  // namespace

// The table is copied, so row need not outlive the call; null empties it.
void Live_SetGamepadHooks(const LiveGamepadHooks* row) { hooks = row ? *row : LiveGamepadHooks{}; }

namespace {
const HookRecordRegistration LIVE_GAMEPAD_HOOKS_RECORD{
    "LiveGamepadHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(LiveGamepadHooks,
                 HOOK_NEEDED(setControllerActive),
                 HOOK_NEEDED(gamepadEnabled),
                 HOOK_NEEDED(resetGamepad),
                 HOOK_NEEDED(connectionState),
                 HOOK_NEEDED(getMenuState),
                 HOOK_NEEDED(setMenuState),
                 HOOK_NEEDED(otherMenuHoldsKeys))};
}  // namespace

void Live_OnGamepadConnected(int32_t controller) {
  if (hooks.setControllerActive) hooks.setControllerActive(controller, 1);
  if (hooks.getMenuState && hooks.setMenuState && hooks.getMenuState(controller) == LIVE_MENU_GAMEPAD_PULLED)
    hooks.setMenuState(controller, LIVE_MENU_PAUSED);
}

void Live_OnGamepadDisconnected(int32_t controller) {
  if (hooks.setControllerActive) hooks.setControllerActive(controller, 0);
  // With gamepadEnabled unset the work ends here too, with no reset and no menu change.
  if (!hooks.gamepadEnabled || !hooks.gamepadEnabled(controller)) return;
  if (hooks.resetGamepad) hooks.resetGamepad(controller);
  if (!hooks.connectionState || hooks.connectionState(controller) < CONNECTION_IN_GAME) return;
  // Another menu that holds the keys keeps them; the pad has already been reset by then.
  if (hooks.otherMenuHoldsKeys && hooks.otherMenuHoldsKeys(controller)) return;
  if (hooks.setMenuState) hooks.setMenuState(controller, LIVE_MENU_GAMEPAD_PULLED);
}
