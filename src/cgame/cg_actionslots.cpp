// The d-pad's action slots, the scope state, the location selection's key
// catcher and the vehicle weapon's zoom.
#include "cgame/cg_actionslots.h"

#include <algorithm>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_viewmodel_parts.h"
#include "cgame/cg_weapon_commands.h"
#include "cgame/cg_weapon_select.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "localchan/lchan.h"

namespace {

// Weapon states in which no slot may be used: raising and dropping, the
// melee lunge and the offhand switches.
constexpr bool slotBlockedInState(uint32_t ws) {
  // The ranges include both ends: state 5 blocks the slots, state 6 does not.
  return (ws >= 1 && ws <= 5) || (ws >= 14 && ws <= 16) || (ws >= 54 && ws <= 57);
}
// Counted from 0, so this is the fourth slot. It matters only for the mantle test; whether a press
// toggles night vision depends on the slot's type.
constexpr int32_t NIGHT_VISION_SLOT = 3;
constexpr int32_t STICK_ZOOM = 2;
// Zero is a real answer here, so it cannot double as "no scope state"; scopeValid carries that.
constexpr int32_t SCOPE_APPLIES = 0;
constexpr int32_t SCOPE_NONE = 4;

// What is remembered between frames for one local client. The zero-filled record is the reset
// state.
struct SlotState {
  uint8_t actionSlotDown[ACTION_SLOT_COUNT];
  // scopeValue may be read only while this is 1.
  uint8_t scopeValid;
  int32_t scopeValue;
  // The aim-down-sights bit at the last zoom update, kept so that a zoom sound plays on a change
  // and not on each frame.
  uint8_t zoomSoundState;
  // Whether the location selection was open at the last update; the step from 0 to 1 recentres the
  // selection.
  uint8_t selecting;
  float mouseCursor[2];
};
SlotState slots[CG_MAX_LOCAL_CLIENTS];

CgWeaponScopeQueries scopeQueries;
CgActionShellHooks shellHooks;

// Gives null for a client number out of range, which the callers test before touching the record.
SlotState* slotState(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &slots[lc] : nullptr; }

// A query that was not supplied answers false, so the feature it asks about counts as absent.
bool queryFlag(bool (*q)(uint32_t, bool), uint32_t weapon, bool alt) { return q && q(weapon, alt); }

bool hybridSightRaised(const PlayerState& ps, uint32_t weapon) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(&ps, weapon);
  return held && held->hybridToggle != 0;
}

// Needs an exact match in the held list. A weapon of definition index 0 never counts as held, even
// if its value stands in the list.
bool holdsWeapon(const PlayerState& ps, uint32_t weapon) {
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  for (uint32_t held : ps.heldWeapons)
    if (held == weapon) return true;
  return false;
}

// Lets a weapon be selected again in the mode it was last used in; 0 when it is not held.
uint32_t altChoiceOf(const PlayerState& ps, uint32_t weapon) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(&ps, weapon);
  return held ? held->altModeLastUsed : 0u;
}

// The end hook runs only after a begin that succeeded, so a refused event is neither filled nor
// closed.
void sendSlotEvent(int32_t lc, int32_t slot, bool down) {
  const CgMenuHooks& menus = CG_GetMenuHooks();
  if (!menus.beginEvent || !menus.beginEvent(lc, "action_slot_pressed")) return;
  if (menus.setFieldNumber) menus.setFieldNumber("index", double(slot));
  if (menus.setFieldBool) menus.setFieldBool("down", down);
  if (menus.endEvent) menus.endEvent();
}

bool ready(const ClientGameState* cgs) { return cgs && cgs->snap; }

// The result tells the caller whether the press did something. With slot weapon 7 and weapon 4
// selected, a press selects 7; with 7 selected and 4 the one before it, a press goes back to 4 if
// it is still held.
bool slotSelectsWeapon(int32_t lc, const PlayerState& ps, uint32_t weapon) {
  if (BG_GetWeaponInventoryType(ps.weapon) == WEAPINVENTORY_EXCLUSIVE) return false;
  const CgFrameState* frame = CG_GetFrameState();
  if (weapon == frame->selectedWeapon) {
    // The slot's weapon is already the HUD's: back to the one before it
    // while the player still holds it, else on to the next weapon.
    const uint32_t previous = frame->selectedWeaponNext;
    if (previous != weapon && holdsWeapon(ps, previous)) return CG_SelectWeapon(lc, previous, altChoiceOf(ps, previous));
    return CG_CycleWeapon(lc, true, false, false);
  }
  // The HUD's selection can differ from the weapon in hand, so the latter is compared too;
  // selecting what is already in hand counts as not handled.
  if (holdsWeapon(ps, weapon) && weapon != ps.weapon) return CG_SelectWeapon(lc, weapon, altChoiceOf(ps, weapon));
  return false;
}

}  // namespace

// The record is copied, so the caller's need not outlive the call. Null empties the queries, after
// which the flag queries answer false.
void CG_SetWeaponScopeQueries(const CgWeaponScopeQueries* q) { scopeQueries = q ? *q : CgWeaponScopeQueries{}; }

namespace {
const HookRecordRegistration CG_ACTION_SHELL_HOOKS_RECORD{
    "CgActionShellHooks", [] { return hookRecord(&shellHooks); },
    HOOK_MEMBERS(CgActionShellHooks,
                 HOOK_NEEDED(gamepadEnabled),
                 HOOK_NEEDED(addKeyCatcher),
                 HOOK_NEEDED(removeKeyCatcher),
                 HOOK_NEEDED(keyCatcherActive))};
const HookRecordRegistration CG_WEAPON_SCOPE_QUERIES_RECORD{
    "CgWeaponScopeQueries", [] { return hookRecord(&scopeQueries); },
    HOOK_MEMBERS(CgWeaponScopeQueries,
                 HOOK_SEAM(meleeAttack),
                 HOOK_SEAM(thermalScope),
                 HOOK_SEAM(scope),
                 HOOK_SEAM(hybridSights),
                 HOOK_SEAM(attachmentSight),
                 HOOK_SEAM(zoomType),
                 HOOK_SEAM(zoomValues),
                 HOOK_SEAM(zoomSound))};
}  // namespace
// Copied as well; null removes the hooks, and each use here tests its hook before calling it.
void CG_SetActionShellHooks(const CgActionShellHooks* h) { shellHooks = h ? *h : CgActionShellHooks{}; }
bool CG_KeyCatcherActive(int32_t localClientNum, uint32_t bits) {
  return shellHooks.keyCatcherActive && shellHooks.keyCatcherActive(localClientNum, bits);
}

// Also forgets slots that are held down, so a later release of such a slot sends no event. The
// mouse cursor goes to 0, not to the centre; the next location-select update may centre it.
void CG_ResetActionSlots(int32_t localClientNum) {
  if (SlotState* st = slotState(localClientNum)) *st = SlotState{};
}

bool CG_ActionSlotUsable(const ClientGameState* cgs, int32_t slot) {
  if (!cgs || !cgs->snap) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  // A mantle refuses this one slot; the tests below apply to the others too.
  if (slot == NIGHT_VISION_SLOT && (ps.pmFlags & PMF_MANTLE)) return false;
  if (slotBlockedInState(ps.weaponHands[0].weaponState)) return false;
  if ((ps.pmFlags & PMF_SLOTS_REFUSED) || (ps.weaponFlags & WF_SLOTS_REFUSED)) return false;
  // Sliding alone does not refuse a slot, only sliding during a weapon animation that may not be
  // interrupted.
  if ((ps.pmFlags & PMF_SLIDE) && !BG_WeaponAnimInterruptible(&ps, 0, PMOVE_HANDLER_CLIENT)) return false;
  if (com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0) return false;
  if (ps.eFlags & EF_VEHICLE_SEAT) return false;
  // The range test only guards the array read: a slot outside it can still get true, so the press
  // and release handlers check the range themselves.
  if (slot >= 0 && slot < ACTION_SLOT_COUNT) {
    const uint32_t type = ps.actionSlots[slot].type;
    // Ladders and turrets refuse only the slots that would change the weapon or its mode; a night
    // vision slot still works there.
    if ((type == ACTION_SLOT_WEAPON || type == ACTION_SLOT_ALT_WEAPON_TOGGLE) &&
        ((ps.pmFlags & PMF_LADDER) || (ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)))
      return false;
  }
  return true;
}

void CG_ActionSlotDown(int32_t localClientNum, int32_t slot) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  SlotState* st = slotState(localClientNum);
  if (!st || slot < 0 || slot >= ACTION_SLOT_COUNT || !ready(cgs) || !CG_ActionSlotUsable(cgs, slot)) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  const PlayerActionSlot& action = ps.actionSlots[slot];
  bool handled = false;
  switch (action.type) {
    case ACTION_SLOT_WEAPON:
      handled = slotSelectsWeapon(localClientNum, ps, action.parm);
      break;
    case ACTION_SLOT_ALT_WEAPON_TOGGLE:
      handled = CG_ReleaseWeaponAltMode(localClientNum);
      break;
    case ACTION_SLOT_NIGHT_VISION:
      // The server toggles night vision when the command carries the bit;
      // the frame's hand-off puts it into the next command.
      if (CgShellHandOff* h = CG_GetShellHandOff(localClientNum)) h->pendingButtons |= CG_CMD_NIGHT_VISION_TOGGLE;
      // Counts as handled even without a hand-off record, so the slot is still marked down.
      handled = true;
      break;
    default:
      break;
  }
  // Flagged before the handled test, so a press that changed nothing still marks the HUD's weapon
  // item.
  CG_FlagHudItemChanged(localClientNum, CG_HUD_ITEM_WEAPON);
  if (!handled) return;
  // Only a handled press is marked, and the release looks for this mark before it sends its event.
  st->actionSlotDown[slot] = 1;
  sendSlotEvent(localClientNum, slot, true);
}

void CG_ActionSlotUp(int32_t localClientNum, int32_t slot) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  SlotState* st = slotState(localClientNum);
  if (!st || slot < 0 || slot >= ACTION_SLOT_COUNT || !ready(cgs) || !CG_ActionSlotUsable(cgs, slot)) return;
  // A press that was refused or did nothing left no mark, so its release stays silent.
  if (!st->actionSlotDown[slot]) return;
  sendSlotEvent(localClientNum, slot, false);
  st->actionSlotDown[slot] = 0;
}

bool CG_ActionSlotIsDown(int32_t localClientNum, int32_t slot) {
  const SlotState* st = slotState(localClientNum);
  return st && slot >= 0 && slot < ACTION_SLOT_COUNT && st->actionSlotDown[slot] != 0;
}

bool CG_WeaponAttackIsMelee(uint32_t weapon, bool alternate) {
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  const uint32_t alt = alternate ? BG_GetAltWeapon(weapon) : 0;
  // The alternate weapon is a weapon of its own, so it is asked about directly with the alt flag
  // false. Without a valid one the question falls back to the weapon itself.
  return queryFlag(scopeQueries.meleeAttack, BG_GetWeaponIndex(alt) != 0 ? alt : weapon, false);
}

bool CG_ThermalScopeActive(int32_t localClientNum, const ClientGameState* cgs) {
  if (!cgs) return false;
  // The turret flag decides first, because the tests below refuse a player on a turret or vehicle
  // weapon.
  if (CG_GetTurretWeaponFlagB(localClientNum)) return true;
  const PlayerState& ps = cgs->predictedPlayerState;
  if ((ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) || CG_GetReticleZoom(localClientNum) <= 0.0f) return false;
  const uint32_t w = ps.weapon;
  const bool alt = (ps.weaponFlags & WF_ALT_MODE) != 0;
  if (queryFlag(scopeQueries.hybridSights, w, alt) && !hybridSightRaised(ps, w)) return false;
  if (BG_GetWeaponZoomLevel(&ps, w) != 0) return false;
  return queryFlag(scopeQueries.thermalScope, w, alt);
}

void CG_UpdateScopeState(int32_t localClientNum) {
  SlotState* st = slotState(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!st) return;
  // Cleared before anything else, so each early return below leaves no scope state and not last
  // frame's.
  st->scopeValid = 0;
  if (!cgs || cgs->predictedPlayerState.pmType >= PM_DEAD) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  bool applies;
  if (CG_GetTurretWeaponFlagA(localClientNum)) {
    applies = CG_GetTurretWeaponFlagB(localClientNum);
  } else {
    const uint32_t w = ps.weapon;
    const bool alt = (ps.weaponFlags & WF_ALT_MODE) != 0;
    if ((ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) || CG_GetReticleZoom(localClientNum) <= 0.0f ||
        !queryFlag(scopeQueries.scope, w, alt))
      return;
    // The hybrid test comes first because the same held-weapon byte is read in opposite ways:
    // non-zero means the scope applies on a hybrid sight, while an attachment sight needs it to be
    // zero and the weapon to be thermal.
    if (queryFlag(scopeQueries.hybridSights, w, alt))
      applies = hybridSightRaised(ps, w);
    else if (queryFlag(scopeQueries.attachmentSight, w, alt))
      applies = BG_GetWeaponZoomLevel(&ps, w) == 0 && queryFlag(scopeQueries.thermalScope, w, alt);
    else
      applies = queryFlag(scopeQueries.thermalScope, w, alt);
  }
  // Both outcomes are valid: a scope that does not apply is stored as 4, which differs from having
  // no scope state.
  st->scopeValid = 1;
  st->scopeValue = applies ? SCOPE_APPLIES : SCOPE_NONE;
}

// On false the caller's value is left untouched. A null pointer is accepted when only the validity
// matters.
bool CG_GetScopeState(int32_t localClientNum, int32_t* value) {
  const SlotState* st = slotState(localClientNum);
  if (!st || !st->scopeValid) return false;
  if (value) *value = st->scopeValue;
  return true;
}

void CG_UpdateLocationSelect(int32_t localClientNum, ClientGameState* cgs) {
  SlotState* st = slotState(localClientNum);
  if (!st || !cgs) return;
  const bool selecting = cgs->locationSelect.mode != 0;
  // The selection is centred on each update while closed and on the first one after opening. Over
  // three open frames this gives true, false, false, so the player's movement is kept from the
  // second frame on.
  bool centre = !selecting;
  if (selecting) {
    if (shellHooks.addKeyCatcher) shellHooks.addKeyCatcher(localClientNum, CG_KEYCATCH_LOCATION_SELECT);
    // Must read the old flag before it is overwritten below, otherwise the opening frame could not
    // be told apart from later ones.
    centre = !st->selecting;
  } else if (shellHooks.keyCatcherActive && shellHooks.keyCatcherActive(localClientNum, CG_KEYCATCH_LOCATION_SELECT) &&
             shellHooks.removeKeyCatcher) {
    shellHooks.removeKeyCatcher(localClientNum, CG_KEYCATCH_LOCATION_SELECT);
  }
  st->selecting = selecting ? 1 : 0;
  if (!centre) return;
  cgs->locationSelect.selectionX = cgs->locationSelect.selectionY = 0.5f;
  // With a gamepad in use the mouse cursor keeps its last position; only the selection itself is
  // centred.
  if (!(shellHooks.gamepadEnabled && shellHooks.gamepadEnabled(localClientNum)))
    st->mouseCursor[0] = st->mouseCursor[1] = 0.5f;
}

// Points into the client's own record, so the values behind it change with later updates and
// resets. Null for a client number out of range.
const float* CG_GetLocationSelectMouseCursor(int32_t localClientNum) {
  const SlotState* st = slotState(localClientNum);
  return st ? st->mouseCursor : nullptr;
}

void CG_UpdateVehicleWeaponZoom(ClientGameState* cgs) {
  // The client number is found by comparing with client 1's state. A null state falls to 0 here
  // and is turned away below.
  const int32_t lc = cgs == CG_GetClientGameState(1) && cgs ? 1 : 0;
  SlotState* st = slotState(lc);
  CgServerCommandState* sc = CG_GetServerCommandState(lc);
  if (!cgs || !st || !sc || !scopeQueries.zoomValues) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  const uint32_t weapon = (ps.eFlags & EF_USES_ENTITY_WEAPON) ? CG_GetUsedEntityWeapon(&ps) : 0;
  if (BG_GetWeaponIndex(weapon) == 0) return;
  float rate = 0.0f, minimum = 0.0f, maximum = 0.0f, hipFov = 0.0f, zoomedFov = 0.0f;
  scopeQueries.zoomValues(weapon, &rate, &minimum, &maximum, &hipFov, &zoomedFov);
  const auto sound = [&](int32_t which) { return scopeQueries.zoomSound ? scopeQueries.zoomSound(weapon, which) : nullptr; };
  const bool controlled = (ps.eFlags & EF_VEHICLE_SEAT) != 0;
  // Stick zoom needs both the vehicle seat and the weapon's zoom type; otherwise the field of view
  // follows the aim fraction.
  if (controlled && scopeQueries.zoomType && scopeQueries.zoomType(weapon) == STICK_ZOOM) {
    UserCmd cmd{};
    LChan_ReadUserCmd(lc, LChan_GetCmdNumber(lc), &cmd);
    const float a = float(cmd.pitchMove);
    const float before = sc->turretFov;
    // The change is scaled by frame time, and pushing the stick one way widens the view while the
    // other narrows it. With a 50 ms frame, rate 40 and pitch -127, the step is 0.05 * 1 * 40 =
    // +2, so 30 becomes 32 unless the maximum is lower.
    sc->turretFov = std::clamp(before + float(cgs->frameTime) / 1000.0f * (a / -127.0f) * rate, minimum, maximum);
    // Compared after clamping, so holding the stick against a limit plays no sound.
    if (sc->turretFov != before)
      if (const SoundAliasList* s = sound(0)) CG_PlayEntitySoundAlias(lc, ps.clientNum, s);
    return;
  }
  // A straight blend: at aim fraction 0.25, with 60 from the hip and 20 zoomed, the result is 45 +
  // 5 = 50.
  sc->turretFov = (1.0f - ps.adsFraction) * hipFov + ps.adsFraction * zoomedFov;
  const SoundAliasList* in = sound(1);
  const SoundAliasList* out = sound(2);
  const uint8_t bit = (ps.pmFlags & PMF_ADS) ? 1 : 0;
  // Needs both sounds, so a weapon with just one of them stays silent in both directions.
  if (in && out && bit != st->zoomSoundState) CG_PlayEntitySoundAlias(lc, ps.clientNum, bit ? in : out);
  // Stored even when no sound played, so a change is not announced late once sounds become
  // available.
  st->zoomSoundState = bit;
}

void CG_UpdateAimTargetVelocity(int32_t, int32_t entityNum, const ClientGameState* cgs, float* velocity) {
  // Accepts entity 1 up to the one before the world. On this and the next early return the
  // caller's velocity stays as it was.
  if (entityNum < 1 || entityNum > int32_t(ENTITYNUM_WORLD) - 1 || !cgs) return;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return;
  const int32_t dt = cgs->time - cgs->oldTime;
  // Movement since the previous origin, turned from ms into units per second: 5 units in 50 ms
  // give 100. Two equal times give zero in place of a division by zero.
  for (int32_t k = 0; k < 3; ++k)
    velocity[k] = dt == 0 ? 0.0f : (cent->lerpOrigin[k] - cent->prevOrigin[k]) * 1000.0f / float(dt);
}

// The frame's step after the entities: the location selection, then the
// vehicle weapon's zoom.
void CG_UpdateLocationSelectAndZoom(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  CG_UpdateLocationSelect(localClientNum, cgs);
  CG_UpdateVehicleWeaponZoom(cgs);
}
