// The gamepad's share of the user command: the sticks move and turn, the
// triggers give the analog fire and aim amounts, and the accessible akimbo
// trigger picks the hand that fires.
#include <algorithm>
#include <cmath>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_aimassist.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_gamepad.h"
#include "client/cl_input_buttons.h"
#include "client/cl_input_modes.h"
#include "client/cl_key_commands.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"

namespace {

constexpr int32_t AKIMBO_BOTH_HANDS = 1;
constexpr float ATTACK_AXIS_THRESHOLD = 0.8f;
// The pad's analog triggers and its B button as input codes.
constexpr uint32_t INPUT_LEFT_TRIGGER = INPUT_ANALOG_BIT | 0;
// Gamepad_GetButtonOrAnalog compares the top four bits with GPAD_ID_ANALOG and GPAD_ID_BUTTON, so
// the INPUT_ bits have to agree with those or the triggers read as 0.
constexpr uint32_t INPUT_RIGHT_TRIGGER = INPUT_ANALOG_BIT | 1;
constexpr uint32_t INPUT_BUTTON_B = INPUT_DIGITAL_BIT | 0x2000;

// Starts empty. A null gamepadAimAssist falls back to AimAssist_UpdateGamepad, and a null
// weaponFiresOtherHand counts as "no".
ClCommandGameHooks commandHooks;

bool buttonActive(int32_t n, int32_t slot) {
  const InputButton* b = IN_GetButton(n, slot);
  return b && b->active;
}

// Stops at -127, not -128, so both directions have the same reach and the cast to 8 bits can't
// wrap.
int8_t clampAmount(int32_t v) { return static_cast<int8_t>(std::clamp(v, -127, 127)); }

// A zero amount of the pad keeps what the keyboard put there.
void takeAmount(int8_t* field, float amount) {
  // Cut toward zero, so an amount of 0.9 also counts as zero and leaves the field alone.
  const int32_t v = static_cast<int32_t>(amount);
  if (v != 0) *field = clampAmount(v);
}

bool attackIsMelee(const PlayerState& ps) {
  return CG_WeaponAttackIsMelee(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0);
}

bool handFiring(const PlayerState& ps, int32_t hand) {
  const uint32_t state = ps.weaponHands[hand].weaponState;
  return state == WS_FIRING || state == WS_FIRING_SECOND_BUTTON;
}

}  // namespace

// Copies the table, so the caller's struct needn't outlive the call; null clears the hooks.
void CL_SetCommandGameHooks(const ClCommandGameHooks* hooks) { commandHooks = hooks ? *hooks : ClCommandGameHooks{}; }

namespace {
const HookRecordRegistration CL_COMMAND_GAME_HOOKS_RECORD{
    "ClCommandGameHooks", [] { return hookRecord(&commandHooks); },
    HOOK_MEMBERS(ClCommandGameHooks,
                 HOOK_UNOWNED(weaponFiresOtherHand),
                 HOOK_SEAM(mouseAimAssist),
                 HOOK_SEAM(gamepadAimAssist))};
}  // namespace

const ClCommandGameHooks& CL_GetCommandGameHooks() { return commandHooks; }

// Lets one button work both triggers of a weapon pair: it adds BUTTON_SECOND_FIRE or BUTTON_ATTACK
// to the command, and does nothing unless both hands are in use and the accessibility dvar is on.
void CL_AkimboTriggerButtons(int32_t localClientNum, UserCmd* cmd) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  InputButton* adsAkimbo = IN_GetButton(localClientNum, KB_ADS_AKIMBO);
  if (!ca || !adsAkimbo || !cmd) return;
  const bool held = adsAkimbo->active != 0;
  const bool pressed = adsAkimbo->wasPressed != 0;
  // Used up before the weapon checks, so a press made with an unsuitable weapon is dropped instead
  // of firing after a weapon switch.
  adsAkimbo->wasPressed = 0;
  if (!held && !pressed) return;
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  const bool alt = (ps.weaponFlags & WF_ALT_MODE) != 0;
  if (BG_GetWeaponClass(ps.weapon, alt) == WEAPCLASS_SHIELD || ps.dualWieldActive != AKIMBO_BOTH_HANDS ||
      !Dvar_GetBoolByName("cl_accessibilityAkimboEnabled"))
    return;
  // A hand already firing keeps its trigger.
  if (handFiring(ps, 0)) {
    // Hand 0 is tested first, so with both hands firing only this button is set.
    cmd->buttons |= BUTTON_SECOND_FIRE;
    return;
  }
  if (handFiring(ps, 1)) {
    cmd->buttons |= BUTTON_ATTACK;
    return;
  }
  // Holding the button keeps a shot going but doesn't start one; that takes a new press.
  if (!pressed) return;
  // A new press fires the left hand while it has rounds and the weapon
  // cannot fire it by itself.
  const AmmoKey key = BG_GetClipIndexForWeapon(ps.weapon, alt);
  const ClipEntry* clip = nullptr;
  for (const ClipEntry& entry : ps.clips)
    if (BG_AmmoKeysEqual(entry.key, key)) {
      clip = &entry;
      break;
    }
  // Without a clip entry there is no count to choose by, so the plain attack is used.
  if (!clip) {
    cmd->buttons |= BUTTON_ATTACK;
    return;
  }
  const bool firesOtherHand = commandHooks.weaponFiresOtherHand && commandHooks.weaponFiresOtherHand(ps.weapon, alt);
  // With 5 rounds in count[1] and a weapon that doesn't fire the other hand itself, this gives
  // BUTTON_SECOND_FIRE; with 0 rounds it gives BUTTON_ATTACK.
  cmd->buttons |= (clip->count[1] > 0 && !firesOtherHand) ? BUTTON_SECOND_FIRE : BUTTON_ATTACK;
}

// Adds the pad's input to a command that may already hold keyboard input, then turns the client's
// view angles. The steps build on each other: the aim step reads the buttons and move axes worked
// out before it.
void CL_GamepadMove(int32_t localClientNum, float frameSeconds, UserCmd* cmd) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca || !cmd || !CL_IsGamepadEnabled(localClientNum)) return;
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  // Returns before any button is read, so a pending sprint or akimbo press is not used up here
  // while frozen.
  if (ps.pmFlags & PMF_FROZEN) return;
  const GamerProfile* profile = GamerProfile_GetForController(localClientNum);
  const int32_t controller = CL_ControllerIndexForLocalClient(localClientNum);
  // 1: the look axes
  float pitch = CL_GetGamepadAxisValue(localClientNum, VA_PITCH) * (profile && profile->invertedPitch ? 1.0f : -1.0f);
  float yaw = -CL_GetGamepadAxisValue(localClientNum, VA_YAW);
  // 2: a full diagonal push reaches the corner of the square
  const float forward = CL_GetGamepadAxisValue(localClientNum, VA_FORWARD);
  const float side = CL_GetGamepadAxisValue(localClientNum, VA_SIDE);
  float scale = 127.0f;
  // Skipped for a centred stick, where the ratio below would be 0 / 0.
  if (forward != 0.0f || side != 0.0f) {
    const float a = std::fabs(forward);
    const float b = std::fabs(side);
    // Smaller over larger keeps r within 0..1. A full diagonal of 0.707 and 0.707 gives r = 1 and
    // a scale of about 179.6, so each amount comes to about 127; straight ahead gives r = 0 and
    // the plain 127.
    const float r = a < b ? a / b : b / a;
    scale = 127.0f * std::sqrt(r * r + 1.0f);
  }
  // 3: the amounts
  const float rightTrigger = Gamepad_GetButtonOrAnalog(controller, INPUT_RIGHT_TRIGGER);
  const float leftTrigger = Gamepad_GetButtonOrAnalog(controller, INPUT_LEFT_TRIGGER);
  const float amounts[6] = {scale * side, scale * forward, 127.0f * rightTrigger,
                            127.0f * leftTrigger, 127.0f * pitch, 127.0f * yaw};
  takeAmount(&cmd->rightMove, amounts[0]);
  takeAmount(&cmd->forwardMove, amounts[1]);
  takeAmount(&cmd->fireValue, amounts[2]);
  takeAmount(&cmd->adsValue, amounts[3]);
  takeAmount(&cmd->pitchMove, amounts[4]);
  takeAmount(&cmd->yawMove, amounts[5]);
  // Judged by the pad's amounts, not by the command's fields, so keyboard movement alone leaves it
  // 0.
  cmd->analogInput = 0;
  for (float amount : amounts)
    if (static_cast<int32_t>(amount) != 0) cmd->analogInput = 1;
  // 4: buttons
  const bool speed = buttonActive(localClientNum, KB_SPEED);
  // The key reverses the toggle: either one alone aims, both together don't. The bit is only
  // added, so one set earlier stays.
  if (speed != (ca->adsToggle != 0)) cmd->buttons |= BUTTON_ADS;
  CL_AkimboTriggerButtons(localClientNum, cmd);
  // wasPressed catches a tap that ended before this frame. Otherwise the sprint bit is cleared,
  // even if it was set earlier.
  if (InputButton* sprint = IN_GetButton(localClientNum, KB_SPRINT); sprint && (sprint->active || sprint->wasPressed)) {
    cmd->buttons |= BUTTON_SPRINT;
    sprint->wasPressed = 0;
  } else {
    cmd->buttons &= ~BUTTON_SPRINT;
  }
  // The axis value already has its mapping applied: with MAP_SQUARED a trigger must reach about
  // 0.89 to give 0.8.
  if (CL_GetGamepadAxisValue(localClientNum, VA_ATTACK) >= ATTACK_AXIS_THRESHOLD) cmd->buttons |= BUTTON_ATTACK;
  // Has to follow both the akimbo step and the attack axis, since either may have set
  // BUTTON_ATTACK.
  if ((cmd->buttons & BUTTON_ATTACK) && attackIsMelee(ps)) cmd->buttons |= BUTTON_MELEE;
  if ((ps.eFlags & EF_VEHICLE_SEAT) && Gamepad_GetButtonOrAnalog(controller, INPUT_BUTTON_B) > 0.0f)
    cmd->buttons |= BUTTON_VEHICLE_B;
  // 5: aim assist turns the view by the look axes, then the view target
  // pulls the result toward itself
  float newPitch = ca->viewAngles[0];
  float newYaw = ca->viewAngles[1];
  {
    const AimInput in{frameSeconds, static_cast<float>(CL_GetClientFrameMsec()) / 1000.0f,
                      ca->viewAngles[0], pitch, ca->pitchSpeedLimit, ca->viewAngles[1], yaw, ca->yawSpeedLimit,
                      forward, side, cmd->buttons, localClientNum, cmd->aimTarget, cmd->meleeDistance};
    // All four results are copied back below without a check, so a replacement hook has to fill in
    // each of them.
    AimOutput out{};
    if (commandHooks.gamepadAimAssist)
      commandHooks.gamepadAimAssist(&in, &out);
    else
      AimAssist_UpdateGamepad(&in, &out);
    newPitch = out.pitch;
    newYaw = out.yaw;
    cmd->aimTarget = out.aimTarget;
    cmd->meleeDistance = out.meleeDistance;
  }
  // Adjusts the new angles in place, so it must run after aim assist and before they are stored as
  // the view.
  CL_ViewTargetConvergence(localClientNum, cmd, frameSeconds, &newPitch, &newYaw);
  ca->viewAngles[0] = newPitch;
  ca->viewAngles[1] = newYaw;
}
