/*
 * Keeps the weapon choice of a local client and moves it on request, on a server command or when
 * the weapon runs dry. The commands and events narrow down to CG_SelectWeapon, the one place here
 * that writes the frame state's selected weapon and the hand-off's alternate flag. CG_CycleWeapon
 * walks the predicted player state's held weapons to find a candidate for it. The per-client state
 * adds times and a remembered weapon to return to, while two installable rows of function pointers
 * supply weapon rules and shell answers, with defaults for missing members.
 */
#include "cgame/cg_weapon_select.h"

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_commands.h"
#include "cgame/cg_weapon_extras.h"
#include "core/hook_records.h"

namespace {

constexpr CgWeaponSelectState START_STATE{0, 0, 0};
CgWeaponSelectState selectState[CG_MAX_LOCAL_CLIENTS]{START_STATE, START_STATE};
CgWeaponSelectDefQueries defQueries{};
CgWeaponSelectShellHooks shellHooks{};

// Null unless the client has a game state, a snapshot and a selection state, which is why callers
// dereference CG_GetWeaponSelectState without a check of their own.
ClientGameState* runningGame(int32_t lc) {
  ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs && cgs->snap && CG_GetWeaponSelectState(lc) ? cgs : nullptr;
}

// The held slot of the weapon, or -1. Weapons of index 0 are turned away before the search, so an
// empty slot can't pass for a match.
int32_t slotOf(const PlayerState& ps, uint32_t weapon) {
  if (BG_GetWeaponIndex(weapon) == 0) return -1;
  for (int32_t i = 0; i < CG_WEAPON_SELECT_SLOTS; ++i)
    if (ps.heldWeapons[i] == weapon) return i;
  return -1;
}

// Takes slotOf's result directly: -1 for a weapon not held reads as no alternate choice.
uint32_t slotAltChoice(const PlayerState& ps, int32_t slot) {
  return slot >= 0 ? ps.heldWeaponStates[slot].altModeLastUsed : 0u;
}

int32_t switchMode(uint32_t weapon, bool alt) {
  return defQueries.outOfAmmoSwitchMode ? defQueries.outOfAmmoSwitchMode(weapon, alt) : CG_AMMO_SWITCH_ALWAYS;
}
bool selectableWhenEmpty(uint32_t weapon, bool alt) {
  return defQueries.selectableWhenEmpty && defQueries.selectableWhenEmpty(weapon, alt);
}
// A missing query means true here, the opposite of selectableWhenEmpty.
bool cyclesFromAltMode(uint32_t weapon, bool alt) {
  return !defQueries.cyclesFromAltMode || defQueries.cyclesFromAltMode(weapon, alt);
}

// The shared code's usability test of a held weapon: not run dry while
// flagged unusable when empty, and usable in the player's stance.
bool weaponUsable(const PlayerState& ps, uint32_t weapon) {
  return !BG_IsFlaggedWeaponOutOfAmmo(&ps, weapon) && BG_WeaponUsableInStance(&ps, weapon);
}

// A dual-wielded weapon is spent when neither hand's clip nor the stock
// holds a round.
bool dualWieldSpent(const PlayerState& ps, uint32_t weapon, bool alt) {
  // With no stock and clips of 0 and 3 the sum is 3, so the pair isn't spent yet.
  return BG_GetStockAmmoForWeapon(&ps, weapon, alt) + BG_GetClipAmmoForWeapon(&ps, weapon, alt, 0) +
             BG_GetClipAmmoForWeapon(&ps, weapon, alt, 1) <=
         0;
}

void flagWeaponDisplay(int32_t lc) { CG_FlagHudItemChanged(lc, CG_HUD_ITEM_WEAPON); }

}  // namespace

CgWeaponSelectState* CG_GetWeaponSelectState(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &selectState[localClientNum] : nullptr;
}

// The client number is only checked for range: the selected weapon is a single value in the frame
// state, not one per client.
uint32_t CG_GetWeaponSelection(int32_t localClientNum) {
  return CG_GetWeaponSelectState(localClientNum) ? CG_GetFrameState()->selectedWeapon : 0u;
}

uint32_t CG_GetWeaponSelectionAltFlag(int32_t localClientNum) {
  const CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  return h && h->selectionFlag != 0 ? 1u : 0u;
}

void CG_ResetWeaponSelect() {
  for (CgWeaponSelectState& s : selectState) s = START_STATE;
}

// The row is copied, so the caller's need not outlive the call; null brings the defaults back.
void CG_SetWeaponSelectDefQueries(const CgWeaponSelectDefQueries* queries) {
  defQueries = queries ? *queries : CgWeaponSelectDefQueries{};
}
const CgWeaponSelectDefQueries& CG_GetWeaponSelectDefQueries() { return defQueries; }

void CG_SetWeaponSelectShellHooks(const CgWeaponSelectShellHooks* hooks) {
  shellHooks = hooks ? *hooks : CgWeaponSelectShellHooks{};
}

namespace {
const HookRecordRegistration CG_WEAPON_SELECT_DEF_QUERIES_RECORD{
    "CgWeaponSelectDefQueries", [] { return hookRecord(&defQueries); },
    HOOK_MEMBERS(CgWeaponSelectDefQueries,
                 HOOK_SEAM(outOfAmmoSwitchMode),
                 HOOK_SEAM(selectableWhenEmpty),
                 HOOK_SEAM(cyclesFromAltMode),
                 HOOK_SEAM(cycleRequestsSwitch),
                 HOOK_SEAM(offhandAllowsSwitch))};
const HookRecordRegistration CG_WEAPON_SELECT_SHELL_HOOKS_RECORD{
    "CgWeaponSelectShellHooks", [] { return hookRecord(&shellHooks); },
    HOOK_MEMBERS(CgWeaponSelectShellHooks,
                 HOOK_NEEDED(autoWeaponSwitch),
                 HOOK_UNOWNED(demoPlaying))};
}  // namespace

bool CG_SelectWeapon(int32_t localClientNum, uint32_t weapon, uint32_t altChoice) {
  CgWeaponSelectState* st = CG_GetWeaponSelectState(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  if (!st || !cgs || !h) return false;
  st->selectTime = cgs->time;
  // Any nonzero choice becomes 1, so the comparison with the stored flag below is between 0 and 1
  // on both sides.
  const int32_t alt = BG_WeaponHasAltMode(weapon) && altChoice != 0 ? 1 : 0;
  CgFrameState* frame = CG_GetFrameState();
  // Comes before the ammunition test: choosing again what is already selected succeeds even when
  // that weapon is dry.
  if (frame->selectedWeapon == weapon && (h->selectionFlag != 0 ? 1 : 0) == alt) return true;
  if (BG_IsFlaggedWeaponOutOfAmmo(&cgs->predictedPlayerState, weapon)) return false;
  frame->selectedWeapon = weapon;
  // Only a real weapon is remembered: selecting nothing keeps the way back.
  if (BG_GetWeaponIndex(weapon) != 0 && BG_GetWeaponInventoryType(weapon) == CG_INVENTORY_NORMAL)
    st->rememberedWeapon = weapon;
  flagWeaponDisplay(localClientNum);
  h->selectionFlag = alt;
  // Reached only when the weapon or its alternate flag really changed.
  if (const auto clear = CG_GetHandOffHooks().setClientFlagByte) clear(localClientNum, 0);
  return true;
}

bool CG_CycleWeapon(int32_t localClientNum, bool forward, bool requireAmmo, bool requireUsable) {
  ClientGameState* cgs = runningGame(localClientNum);
  if (!cgs) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.pmType >= 5 || BG_GetNumWeapons() < 2) return false;
  CgWeaponSelectState& st = *CG_GetWeaponSelectState(localClientNum);
  const uint32_t selected = CG_GetFrameState()->selectedWeapon;
  // A weapon that doesn't cycle out of its alternate mode spends this request on leaving the mode:
  // the same weapon is selected with choice 0.
  if (ps.weaponFlags & WF_ALT_MODE) {
    flagWeaponDisplay(localClientNum);
    if (!cyclesFromAltMode(selected, true)) {
      CG_SelectWeapon(localClientNum, selected, 0);
      return true;
    }
  }
  const int32_t selectedClass = BG_GetWeaponInventoryType(selected);
  // From a weapon of any other class the first cycle goes back to the remembered weapon, if still
  // held, instead of walking on from its slot.
  if (selectedClass != CG_INVENTORY_NORMAL && selectedClass != CG_INVENTORY_CYCLES_OWN_CLASS) {
    const int32_t back = slotOf(ps, st.rememberedWeapon);
    if (back >= 0) {
      CG_SelectWeapon(localClientNum, st.rememberedWeapon, slotAltChoice(ps, back));
      return true;
    }
  }
  // Weapons that cycle within their own class form a separate ring; from anything else the walk
  // looks for normal weapons.
  const int32_t wantedClass =
      selectedClass == CG_INVENTORY_CYCLES_OWN_CLASS ? CG_INVENTORY_CYCLES_OWN_CLASS : CG_INVENTORY_NORMAL;
  const int32_t step = forward ? 1 : -1;
  const int32_t current = slotOf(ps, selected);
  // Without a selection the walk starts on slot 0 itself.
  const int32_t start = current >= 0 ? current : 0;
  // Adding the slot count keeps the remainder from going negative: back from slot 0 gives (0 - 1 +
  // 15) % 15 = 14.
  int32_t slot = current >= 0 ? (start + step + CG_WEAPON_SELECT_SLOTS) % CG_WEAPON_SELECT_SLOTS : start;
  for (int32_t visited = 0; visited < CG_WEAPON_SELECT_SLOTS; ++visited) {
    // Back at the selected weapon's own slot, the 14 others have been tried. Without a held
    // selection all 15 are.
    if (current >= 0 && slot == start) break;
    const uint32_t weapon = ps.heldWeapons[slot];
    const uint32_t choice = slotAltChoice(ps, slot);
    const bool usable = !requireUsable || weaponUsable(ps, weapon);
    const bool loaded = !requireAmmo || BG_GetTotalAmmo(&ps, weapon, choice != 0) > 0 ||
                        selectableWhenEmpty(weapon, choice != 0);
    if (BG_GetWeaponIndex(weapon) != 0 && usable && loaded && BG_GetWeaponInventoryType(weapon) == wantedClass)
      return CG_SelectWeapon(localClientNum, weapon, choice);
    slot = (slot + step + CG_WEAPON_SELECT_SLOTS) % CG_WEAPON_SELECT_SLOTS;
  }
  // The old selection is no longer held and nothing replaces it, so select nothing; the remembered
  // weapon survives this.
  if (current < 0) CG_SelectWeapon(localClientNum, 0, 0);
  return false;
}

void CG_CycleWeaponCommand(int32_t localClientNum, bool forward) {
  ClientGameState* cgs = runningGame(localClientNum);
  if (!cgs || !CG_CanCycleWeapon(cgs)) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  const uint32_t state = ps.weaponHands[0].weaponState;
  const bool alt = (ps.weaponFlags & WF_ALT_MODE) != 0;
  // In states 17 to 20 a weapon whose definition asks for it gets a request bit in the pending
  // buttons, and the selection stays as it is.
  if (state >= CG_WEAPON_SWITCH_REQUEST_STATE_FIRST && state <= CG_WEAPON_SWITCH_REQUEST_STATE_LAST &&
      defQueries.cycleRequestsSwitch && defQueries.cycleRequestsSwitch(ps.weapon, alt)) {
    if (CgShellHandOff* h = CG_GetShellHandOff(localClientNum)) h->pendingButtons |= CG_WEAPON_SWITCH_REQUEST_BIT;
    return;
  }
  // Stamped and flagged before the walk, so the command shows even when no other weapon is found.
  CG_GetWeaponSelectState(localClientNum)->selectTime = cgs->time;
  flagWeaponDisplay(localClientNum);
  CG_CycleWeapon(localClientNum, forward, false, false);
}

// The server's "sw": the weapon with its held entry's alternate choice.
void CG_SelectServerWeapon(int32_t localClientNum, uint32_t weapon, uint8_t altMode) {
  CG_SelectWeapon(localClientNum, weapon, altMode);
}

void CG_OutOfAmmoEvent(int32_t localClientNum, uint32_t, int32_t fireAttempt) {
  CG_OutOfAmmoChangeWeapon(localClientNum, false, fireAttempt != 0);
}

// Leaves a dry weapon for the next one with ammunition, unless a demo, the player's profile or the
// weapon's switch mode forbids it.
void CG_OutOfAmmoChangeWeapon(int32_t localClientNum, bool longDelay, bool fireAttempt) {
  ClientGameState* cgs = runningGame(localClientNum);
  if (!cgs) return;
  if (shellHooks.demoPlaying && shellHooks.demoPlaying()) return;
  if (shellHooks.autoWeaponSwitch && !shellHooks.autoWeaponSwitch(localClientNum)) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.pmType >= 5) return;
  CgWeaponSelectState& st = *CG_GetWeaponSelectState(localClientNum);
  const uint32_t weapon = ps.weapon;
  // With no weapon in hand there is no switch mode to consult: take the remembered weapon if it is
  // held.
  if (BG_GetWeaponIndex(weapon) == 0) {
    const int32_t back = slotOf(ps, st.rememberedWeapon);
    if (back >= 0) {
      CG_SelectWeapon(localClientNum, st.rememberedWeapon, slotAltChoice(ps, back));
      return;
    }
  }
  const bool altOn = (ps.weaponFlags & WF_ALT_MODE) != 0;
  const int32_t mode = switchMode(weapon, altOn);
  if (mode == CG_AMMO_SWITCH_NEVER) return;
  if (mode == CG_AMMO_SWITCH_ON_FIRE_ATTEMPT && !fireAttempt) return;
  // Set before cycling, so it applies even if no weapon is found. At client time 10000 it becomes
  // 10750, or 11500 with the long delay.
  if (BG_GetWeaponInventoryType(weapon) != CG_INVENTORY_NO_SWITCH_HOLD)
    st.outOfAmmoSwitchTime =
        cgs->time + (longDelay ? CG_OUT_OF_AMMO_SWITCH_LONG_HOLD_MSEC : CG_OUT_OF_AMMO_SWITCH_HOLD_MSEC);
  const int32_t slot = slotOf(ps, weapon);
  const bool dualWield = slot >= 0 && ps.heldWeaponStates[slot].dualUse != 0;
  if (!dualWield || dualWieldSpent(ps, weapon, altOn)) {
    // In alternate mode, cycle away only once that mode's total ammunition is gone.
    if (!altOn || BG_GetTotalAmmo(&ps, weapon, altOn) <= 0) {
      if (CG_CycleWeapon(localClientNum, true, true, false)) return;
    }
    if (!altOn) {
      // Nothing loaded was found; the long delay settles for an empty weapon.
      if (longDelay) CG_CycleWeapon(localClientNum, true, false, false);
      return;
    }
  }
  // Reached by a dual-wielded weapon with rounds left, or from alternate mode when no cycle
  // succeeded: the weapon stays, in its slot's last used mode.
  CG_SelectWeapon(localClientNum, weapon, slotAltChoice(ps, slot));
}
