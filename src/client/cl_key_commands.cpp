// Key commands: what a bound key's command does to the input buttons, the
// stance and the latched aim, the report of each command to the server, and
// the buttons' bits in the user command.
#include "client/cl_key_commands.h"

#include <cstdio>
#include <cstring>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_commands.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_input_buttons.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_screen.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"

namespace {

constexpr int32_t VEHICLE_KIND_HELICOPTER = 5;
constexpr int32_t HELICOPTER_ALTITUDE_ON_BUTTONS = 3;
// The akimbo field of the player state when both guns are in the hands.
constexpr int32_t AKIMBO_BOTH_HANDS = 1;

constexpr uint32_t BUTTON_SLOT_26 = 0x40000;
constexpr uint32_t BUTTON_AKIMBO_LEFT_FIRE = 0x80000;

struct KeyCommandState {
  ClKeyCommandGameHooks game;
  ClKeyCommandObserver observer;
};
KeyCommandState keyCommands;

ClientActive* clientActive(int32_t n) { return CL_GetClientActive(n); }
InputButton* button(int32_t n, int32_t slot) { return IN_GetButton(n, slot); }
// Button changes are timed on the clock the user commands sample them by,
// so that a press between two commands counts from when it happened.
uint32_t now() { return Sys_Milliseconds(); }

void down(int32_t n, int32_t slot, int32_t key) { IN_KeyDown(button(n, slot), key, now()); }
void up(int32_t n, int32_t slot, int32_t key) { IN_KeyUp(button(n, slot), key, now()); }

// fallback counts only when no dvar of that name exists; a registered one decides by its own
// value.
bool dvarEnabled(const char* name, bool fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.enabled : fallback;
}

// The client game's prediction of the local player (the stance keys read
// how it moves now, not what the last snapshot said).
const PlayerState* predicted(int32_t n) {
  const ClientGameState* cgs = CG_GetClientGameState(n);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}
// Without a client game state no flag is set, so the callers treat the player as not sprinting,
// sliding or mantling.
bool predictedFlag(int32_t n, uint32_t flag) {
  const PlayerState* ps = predicted(n);
  return ps && (ps->pmFlags & flag);
}
bool sprinting(int32_t n) { return predictedFlag(n, PMF_SPRINT); }
bool slideEnabled() { return dvarEnabled("slide_enable", true); }

// CL_ExecKeyCommand drops commands, releases included, until the client game is initialized and
// has a snapshot.
bool clientGameReady(int32_t n) {
  if (!CL_GetStatic()->cgameInitialized) return false;
  const ClientGameState* cgs = CG_GetClientGameState(n);
  return cgs && cgs->snap;
}

bool accessibleAkimboEnabled() { return dvarEnabled("cl_accessibilityAkimboEnabled", true); }

// The accessible akimbo aim applies to the weapon in the hands when it is
// dual-wielded, or when the weapon the client game aims carries the akimbo
// attachment.
bool accessibleAkimboWeapon(const PlayerState& ps) {
  return BG_PlayerCurrentDualWield(&ps) || BG_WeaponHasAkimboAttachment(ps.weapon);
}
bool isShieldWeapon(const PlayerState& ps) {
  return BG_GetWeaponClass(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0) == WEAPCLASS_SHIELD;
}

void setStance(ClientActive* ca, int32_t stance) { ca->stance = stance; }

// One key covers three stances. From standing, the press crouches at once and CL_UpdateStanceHold
// goes on to prone if the key stays down; from crouching, nothing changes until the release stands
// the player up or the hold makes him prone; from prone, the press crouches and the hold stands.
void stanceDown(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  StanceKeyState* sk = CL_GetStanceKeyState(n);
  if (CL_StanceKeysSteerAltitude(n)) {
    // Here the key is an ordinary button, read as the crouch bit by CL_CmdButtons, and the stance
    // is left alone.
    down(n, KB_STANCE, key);
    return;
  }
  if (CL_IsStanceKeyHeld(n)) return;
  ca->stanceKeyPending = 1;
  sk->stanceKeyTime = now();
  // While sprinting the long press decides whether this becomes a slide.
  if (slideEnabled() && sprinting(n)) return;
  // The stance is stored before it changes: stanceUp and CL_UpdateStanceHold judge the press by
  // where it began.
  sk->previousStance = ca->stance;
  if (sk->previousStance == CL_STANCE_CROUCH) return;
  setStance(ca, CL_STANCE_CROUCH);
}

void stanceUp(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  const StanceKeyState* sk = CL_GetStanceKeyState(n);
  if (CL_StanceKeysSteerAltitude(n)) {
    up(n, KB_STANCE, key);
    return;
  }
  if (CL_IsStanceKeyHeld(n)) return;
  // A release while still sprinting ends in a crouch, whatever the press began from. Clearing the
  // pending press keeps CL_UpdateStanceHold from changing the stance afterwards.
  if (sprinting(n)) {
    ca->stanceKeyPending = 0;
    setStance(ca, CL_STANCE_CROUCH);
    return;
  }
  // A tap while crouched stands up on the release.
  if (ca->stanceKeyPending && sk->previousStance == CL_STANCE_CROUCH) setStance(ca, CL_STANCE_STAND);
  ca->stanceKeyPending = 0;
}

// A press while crouched or prone stands the player up without a jump, unless he is sliding, so a
// jump takes a second press. KB_GO_STAND goes down in every case, since CL_CmdButtons turns it
// into the jump bit for a flying or seated player.
void goStandDown(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  down(n, KB_GO_STAND, key);
  if (CL_StanceKeysSteerAltitude(n)) {
    down(n, KB_JUMP, key);
    return;
  }
  if (predictedFlag(n, PMF_MANTLE)) return;
  if (ca->stance == CL_STANCE_STAND) {
    down(n, KB_JUMP, key);
    return;
  }
  // A press during a slide jumps and, with no stance key held, also sets the standing stance.
  if (predictedFlag(n, PMF_SLIDE)) down(n, KB_JUMP, key);
  if (!CL_IsStanceKeyHeld(n)) {
    setStance(ca, CL_STANCE_STAND);
    ca->stanceKeyPending = 0;
  }
}

void moveDownDown(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  ca->stanceKeyPending = 1;
  CL_GetStanceKeyState(n)->stanceKeyTime = now();
  // While sprinting with slides enabled only the timer starts; CL_UpdateStanceHold can then turn
  // the hold into a slide.
  if (!(slideEnabled() && sprinting(n))) down(n, KB_CROUCH_HOLD, key);
}

void moveDownUp(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  ca->stanceKeyPending = 0;
  if (!sprinting(n)) {
    up(n, KB_CROUCH_HOLD, key);
  } else if (InputButton* sprint = button(n, KB_SPRINT)) {
    sprint->wasPressed = 1;
  }
}

void toggleCrouchDown(int32_t n, int32_t key) {
  if (CL_StanceKeysSteerAltitude(n)) {
    down(n, KB_STANCE, key);
    return;
  }
  // With slides enabled, a press while sprinting leaves the stance to the release, where
  // toggleCrouchUp sets the crouch.
  if (slideEnabled() && sprinting(n)) return;
  CL_ToggleStance(n, CL_STANCE_CROUCH);
}

void toggleCrouchUp(int32_t n, int32_t key) {
  if (CL_StanceKeysSteerAltitude(n)) {
    up(n, KB_STANCE, key);
    return;
  }
  if (sprinting(n)) setStance(clientActive(n), CL_STANCE_CROUCH);
}

// With an akimbo weapon and the accessible mode on, each press flips the latched aim. Otherwise
// the key works as a held aim: it clears the latch and presses the same two buttons as
// +speed_throw, besides its own.
void adsAkimboDown(int32_t n, int32_t key) {
  ClientActive* ca = clientActive(n);
  if (accessibleAkimboEnabled() && accessibleAkimboWeapon(ClInputPlayerState(n).get())) {
    ca->adsToggle = ca->adsToggle ? 0 : 1;
    down(n, KB_ADS_AKIMBO, key);
    return;
  }
  ca->adsToggle = 0;
  down(n, KB_SPEED, key);
  down(n, KB_THROW, key);
  down(n, KB_ADS_AKIMBO, key);
}

void centerView(int32_t n) {
  ClientActive* ca = clientActive(n);
  // The game's pitch is the view angle plus the delta, so the negated delta brings it to 0: a
  // delta of 12 gives a view angle of -12.
  ca->viewAngles[0] = -ClInputPlayerState(n).get().deltaAngles[0];
}

// Unless a stance button is held.
void stanceCommand(int32_t n, int32_t stance, bool clearPending) {
  if (CL_IsStanceKeyHeld(n)) return;
  ClientActive* ca = clientActive(n);
  setStance(ca, stance);
  if (clearPending) ca->stanceKeyPending = 0;
}

void actionSlot(int32_t n, int32_t slot, bool pressed) {
  // An installed hook replaces the client game's own function; press and release are chosen
  // separately, so one may be hooked without the other.
  const auto seam = pressed ? keyCommands.game.actionSlotDown : keyCommands.game.actionSlotUp;
  if (seam)
    seam(n, slot);
  else if (pressed)
    CG_ActionSlotDown(n, slot);
  else
    CG_ActionSlotUp(n, slot);
}

void cycleWeapon(int32_t n, bool forward) {
  if (keyCommands.game.cycleWeapon)
    keyCommands.game.cycleWeapon(n, forward);
  else
    CG_CycleWeaponCommand(n, forward);
}

// The indices that press and release buttons and nothing else: the "+"
// index, then up to two buttons (-1 none).
struct ButtonCommand {
  int32_t index;
  int32_t buttons[2];
};
constexpr ButtonCommand BUTTON_COMMANDS[] = {
    {1, {KB_ATTACK, -1}},         {3, {KB_MELEE, -1}},          {35, {KB_MELEE, -1}},
    {5, {KB_FRAG, -1}},           {7, {KB_SMOKE, -1}},          {9, {KB_BREATH, KB_SPRINT}},
    {11, {KB_USE_RELOAD, -1}},    {41, {KB_ATTACK_AKIMBO, -1}}, {43, {KB_MELEE, KB_BREATH}},
    {45, {KB_SPRINT, -1}},        {79, {KB_SPRINT, -1}},        {47, {KB_FORWARD, -1}},
    {49, {KB_BACK, -1}},          {51, {KB_MOVE_LEFT, -1}},     {53, {KB_MOVE_RIGHT, -1}},
    {57, {KB_LEFT, -1}},          {59, {KB_RIGHT, -1}},         {61, {KB_LOOK_UP, -1}},
    {63, {KB_LOOK_DOWN, -1}},     {65, {KB_STRAFE, -1}},        {67, {KB_BREATH, -1}},
    {69, {KB_ACTIVATE, -1}},      {71, {KB_RELOAD, -1}},        {73, {KB_PRONE, -1}},
};

bool runButtonCommand(int32_t n, int32_t index, int32_t key) {
  // Odd indices press and the even one after each releases: 10 is the release of 9 and lets go of
  // both KB_BREATH and KB_SPRINT.
  const bool release = (index & 1) == 0;
  const int32_t press = release ? index - 1 : index;
  for (const ButtonCommand& row : BUTTON_COMMANDS) {
    if (row.index != press) continue;
    for (int32_t slot : row.buttons) {
      if (slot < 0) continue;
      if (release)
        up(n, slot, key);
      else
        down(n, slot, key);
    }
    return true;
  }
  return false;
}

// Indices below this come in "+"/"-" pairs.
constexpr int32_t KC_SINGLE_COMMANDS = 87;
// "+actionslot 1" to "-actionslot 4": 15 to 22.
constexpr int32_t KC_ACTIONSLOT_FIRST = 15;
constexpr int32_t KC_ACTIONSLOT_LAST = 22;

// The table and the action slots are tried before the switch. ca is used unchecked here and in the
// handlers, which rests on CL_ExecKeyCommand having tested it first.
void dispatch(int32_t n, int32_t index, int32_t key) {
  ClientActive* ca = clientActive(n);
  if (index < KC_SINGLE_COMMANDS && runButtonCommand(n, index, key)) return;
  if (index >= KC_ACTIONSLOT_FIRST && index <= KC_ACTIONSLOT_LAST) {
    // 15 and 16 give slot 0, 17 and 18 slot 1, up to 21 and 22 with slot 3; the odd index is the
    // press.
    actionSlot(n, (index - KC_ACTIONSLOT_FIRST) / 2, (index & 1) != 0);
    return;
  }
  switch (index) {
    case 13:  // +speed_throw: aiming by the button ends the latched aim
      ca->adsToggle = 0;
      down(n, KB_SPEED, key);
      down(n, KB_THROW, key);
      break;
    case 14:
      ca->adsToggle = 0;
      up(n, KB_SPEED, key);
      up(n, KB_THROW, key);
      break;
    case KC_STANCE: stanceDown(n, key); break;
    case KC_STANCE + 1: stanceUp(n, key); break;
    case KC_GOSTAND: goStandDown(n, key); break;
    // Both are released whatever the press did; IN_KeyUp ignores a key that doesn't hold the
    // button.
    case KC_GOSTAND + 1:
      up(n, KB_GO_STAND, key);
      up(n, KB_JUMP, key);
      break;
    case KC_ADS_AKIMBO: adsAkimboDown(n, key); break;
    // The press may have taken either path of adsAkimboDown, and the weapon may have changed
    // since, so all three buttons are released.
    case KC_ADS_AKIMBO + 1:
      up(n, KB_ADS_AKIMBO, key);
      up(n, KB_SPEED, key);
      up(n, KB_THROW, key);
      break;
    case KC_MOVEDOWN: moveDownDown(n, key); break;
    case KC_MOVEDOWN + 1: moveDownUp(n, key); break;
    case 75:  // +mlook
      // Set directly, without recording the key, so one release ends it even if two keys pressed
      // it.
      if (InputButton* b = button(n, KB_MLOOK)) b->active = 1;
      break;
    case 76:
      if (InputButton* b = button(n, KB_MLOOK)) b->active = 0;
      if (!dvarEnabled("cl_freelook", true)) centerView(n);
      break;
    case 77:  // +toggleads_throw
      ca->adsToggle = ca->adsToggle ? 0 : 1;
      down(n, KB_THROW, key);
      break;
    case 78: up(n, KB_THROW, key); break;
    case KC_TOGGLECROUCH: toggleCrouchDown(n, key); break;
    case KC_TOGGLECROUCH + 1: toggleCrouchUp(n, key); break;
    case 88: cycleWeapon(n, true); break;  // weapnext
    case 89: CL_TogglePause(n); break;
    case 92: cycleWeapon(n, false); break;  // weapprev
    case 93: centerView(n); break;
    case 94:  // toggleprone
      // Passing false keeps a pending stance press alive, unlike goprone and gocrouch, which drop
      // it.
      stanceCommand(n, ca->stance == CL_STANCE_PRONE ? CL_STANCE_STAND : CL_STANCE_PRONE, false);
      break;
    case 95: stanceCommand(n, CL_STANCE_PRONE, true); break;   // goprone
    case 96: stanceCommand(n, CL_STANCE_CROUCH, true); break;  // gocrouch
    case KC_TOGGLEADS: ca->adsToggle = ca->adsToggle ? 0 : 1; break;
    case 98: ca->adsToggle = 0; break;  // leaveads
    default: break;  // "+actionslot 5" to 8, zoom, scores, talk, menus, chat, votes, skip
  }
}

// A button active or pressed since it was last sampled gives its bit; the
// press is consumed.
bool takeButton(int32_t n, int32_t slot) {
  InputButton* b = button(n, slot);
  if (!b) return false;
  const bool on = b->active || b->wasPressed;
  b->wasPressed = 0;
  return on;
}

}  // namespace

void CL_SetKeyCommandGameHooks(const ClKeyCommandGameHooks* hooks) {
  // The hooks are copied, so the caller's struct need not outlive the call; null brings back the
  // client game's own functions.
  keyCommands.game = hooks ? *hooks : ClKeyCommandGameHooks{};
}

void CL_SetKeyCommandObserver(ClKeyCommandObserver observer) { keyCommands.observer = observer; }

namespace {
const HookRecordRegistration CL_KEY_COMMAND_GAME_HOOKS_RECORD{
    "ClKeyCommandGameHooks", [] { return hookRecord(&keyCommands.game); },
    HOOK_MEMBERS(ClKeyCommandGameHooks,
                 HOOK_SEAM(actionSlotDown),
                 HOOK_SEAM(actionSlotUp),
                 HOOK_SEAM(cycleWeapon))};
const HookRecordRegistration CL_SET_KEY_COMMAND_OBSERVER_RECORD{
    "CL_SetKeyCommandObserver", [] { return hookRecord(&keyCommands.observer); },
    HOOK_POINTER(decltype(keyCommands.observer), observer, HOOK_USE_SEAM)};
}  // namespace

void CL_ExecKeyCommand(int32_t localClientNum, int32_t commandIndex, int32_t key, int32_t releaseFlag) {
  // The observer is told before the checks, so it also sees commands that are then dropped.
  if (keyCommands.observer) keyCommands.observer(localClientNum, commandIndex, key, releaseFlag);
  if (!clientActive(localClientNum) || !clientGameReady(localClientNum)) return;
  if (commandIndex <= 0 || commandIndex >= KEY_COMMAND_COUNT) return;
  CL_AddKeyCommandNotify(localClientNum, commandIndex, releaseFlag);
  dispatch(localClientNum, commandIndex, key);
}

void CL_AddKeyCommandNotify(int32_t localClientNum, int32_t commandIndex, int32_t releaseFlag) {
  // Only a running local server is told, and a missing sv_running counts as not running.
  if (!com_dvars.sv_running || !com_dvars.sv_running->current.enabled) return;
  char text[16];
  std::snprintf(text, sizeof(text), "n %i", commandIndex);
  const bool paused = com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0;
  if (paused) {
    // A paused game takes the releases, so that nothing stays held across
    // the pause, and each of them once.
    if (!releaseFlag) return;
    // Commands after the last acknowledged one are still waiting: with 7 acknowledged and 10 sent,
    // 8, 9 and 10 are compared, and an equal text ends the call.
    const int32_t sequence = CL_GetReliableSequence(localClientNum);
    for (int32_t s = CL_GetReliableAcknowledge(localClientNum) + 1; s <= sequence; ++s) {
      const char* waiting = CL_GetReliableCommandText(localClientNum, s);
      if (waiting && std::strcmp(waiting, text) == 0) return;
    }
  }
  CL_AddReliableCommand(localClientNum, text);
}

// Dropping the pending press keeps an earlier stance press from overriding this stance when its
// hold time is reached.
void CL_SetStance(int32_t localClientNum, int32_t stance) {
  ClientActive* ca = clientActive(localClientNum);
  if (!ca || CL_IsStanceKeyHeld(localClientNum)) return;
  ca->stance = stance;
  ca->stanceKeyPending = 0;
}

// Asking for the current stance stands up; any other goes straight to the asked one, so toggling
// crouch while prone crouches.
void CL_ToggleStance(int32_t localClientNum, int32_t stance) {
  ClientActive* ca = clientActive(localClientNum);
  if (!ca || CL_IsStanceKeyHeld(localClientNum)) return;
  ca->stance = ca->stance == stance ? CL_STANCE_STAND : stance;
}

// True while swimming, or in a helicopter seat when the dvar puts altitude on the buttons; the
// stance and stand keys then press KB_STANCE or KB_JUMP and leave the stance alone. A missing dvar
// counts as off.
bool CL_StanceKeysSteerAltitude(int32_t localClientNum) {
  const ClientActive* ca = clientActive(localClientNum);
  if (!ca) return false;
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  if (ps.pmFlags & PMF_SWIM) return true;
  if (!(ps.eFlags & EF_VEHICLE_SEAT) || ps.vehicleType != VEHICLE_KIND_HELICOPTER) return false;
  const dvar* altitude = Dvar_FindVar("vehHelicopterControlsAltitude");
  return altitude && altitude->current.integer == HELICOPTER_ALTITUDE_ON_BUTTONS;
}

// Has to run repeatedly while a press is pending, since the key handlers only note the time. A
// press shorter than the hold time is settled by the release handlers.
void CL_UpdateStanceHold(int32_t localClientNum) {
  ClientActive* ca = clientActive(localClientNum);
  StanceKeyState* sk = CL_GetStanceKeyState(localClientNum);
  if (!ca || !sk || !ca->stanceKeyPending) return;
  const bool sprint = sprinting(localClientNum);
  const bool skipHold = dvarEnabled("slide_skip_hold", false) && sprint;
  if (!skipHold && now() - sk->stanceKeyTime < CL_STANCE_HOLD_MSEC) return;
  // With slides enabled, a slide stays a slide even after the sprint flag is gone, until the
  // release or another command changes it.
  if (slideEnabled() && (sprint || ca->stance == CL_STANCE_SLIDE))
    ca->stance = CL_STANCE_SLIDE;
  else
    ca->stance = sk->previousStance == CL_STANCE_PRONE ? CL_STANCE_STAND : CL_STANCE_PRONE;
  // Clearing the mark ends the hold, so stanceUp won't take the release for a tap. A slide keeps
  // it until the key is let go or another command drops it.
  if (ca->stance != CL_STANCE_SLIDE) ca->stanceKeyPending = 0;
}

float CL_GetPitchInvertSign(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile && profile->invertedPitch ? 1.0f : -1.0f;
}

// Adds bits to those cmd already holds. A tap taken by takeButton is gone for a second call in the
// same frame, so each command should be built with one call.
void CL_CmdButtons(int32_t localClientNum, UserCmd* cmd) {
  const ClientActive* ca = clientActive(localClientNum);
  if (!ca || !cmd) return;
  struct Row {
    int32_t slot;
    uint32_t bit;
  };
  static constexpr Row ROWS[] = {
      {KB_ATTACK, BUTTON_ATTACK},           {KB_BREATH, BUTTON_HOLD_BREATH},
      {KB_FRAG, BUTTON_OFFHAND_PRIMARY},    {KB_SMOKE, BUTTON_OFFHAND_SECONDARY},
      {KB_MELEE, BUTTON_MELEE},             {KB_ACTIVATE, BUTTON_USE},
      {KB_RELOAD, BUTTON_RELOAD},           {KB_USE_RELOAD, BUTTON_USE_RELOAD},
      {KB_PRONE, BUTTON_PRONE},             {KB_STANCE, BUTTON_CROUCH},
      {KB_JUMP, BUTTON_JUMP},               {KB_UNUSED_26, BUTTON_SLOT_26},
      {KB_THROW, BUTTON_SECOND_FIRE},       {KB_CROUCH_HOLD, BUTTON_STANCE_HELD},
  };
  for (const Row& row : ROWS)
    if (takeButton(localClientNum, row.slot)) cmd->buttons |= row.bit;
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  // The game asked for a reload.
  if (ps.weaponFlags & WF_RELOAD_REQUESTED) cmd->buttons |= BUTTON_RELOAD;
  // In noclip, ufo or a vehicle seat without a linked stance the stand key
  // rises; elsewhere it stays with the stance code.
  const bool flying = ps.pmType == PM_NOCLIP || ps.pmType == PM_UFO;
  const bool seated = (ps.eFlags & EF_VEHICLE_SEAT) && !(ps.eFlags & EF_STANCE_LINKED);
  if ((flying || seated) && takeButton(localClientNum, KB_GO_STAND)) cmd->buttons |= BUTTON_JUMP;
  // The akimbo aim is held, not consumed; the akimbo trigger fires.
  const InputButton* adsAkimbo = button(localClientNum, KB_ADS_AKIMBO);
  if (adsAkimbo && (adsAkimbo->active || adsAkimbo->wasPressed)) cmd->buttons |= BUTTON_ADS;
  InputButton* attackAkimbo = button(localClientNum, KB_ATTACK_AKIMBO);
  const bool akimboFire = attackAkimbo && (attackAkimbo->active || attackAkimbo->wasPressed);
  if (akimboFire) cmd->buttons |= BUTTON_ATTACK;
  // The accessible akimbo trigger fires the left hand.
  if (akimboFire && !isShieldWeapon(ps) && ps.dualWieldActive == AKIMBO_BOTH_HANDS &&
      accessibleAkimboEnabled())
    cmd->buttons |= BUTTON_AKIMBO_LEFT_FIRE;
  // The press feeds both the fire bit and the left-hand bit, so it is cleared only after both are
  // decided; a tap between two commands then fires once.
  if (attackAkimbo) attackAkimbo->wasPressed = 0;
}
