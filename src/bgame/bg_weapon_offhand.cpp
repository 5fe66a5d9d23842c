// Offhand weapons on hand 0 of the weapon state machine, the grenade fuse and
// the riot-shield placement states.
//
// The sequence: ready -> 17 (the primary lowers) -> 18 (the offhand comes
// up) -> 19 (held; a cooking grenade burns its fuse) -> 20 (the wind-up, or
// straight) -> 21 (the throw; its action point releases the projectile) ->
// 26 (the primary comes back up) -> ready. Side branches: 22 changes the held
// offhand and returns to 19, 24 puts the offhand away unused, 25 lowers an
// exo shield, 23 and 27 detonate placed charges. While weaponFlags has
// WF_OFFHAND_IN_USE the offhand is the current weapon of every query.
#include "bgame/bg_weapon_offhand.h"

#include <algorithm>
#include <cstdint>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_riotshield.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/hook_records.h"

namespace {

// The no-offhand kinds of the current weapon; the first and last still let
// the player pick up a live grenade.
constexpr int32_t KIND_NO_OFFHAND_PICKUP_A = 9;
// Kind 19 is also tested on the offhand itself: such an offhand skips the lowering of the primary
// in PM_Weapon_OffhandInit and the hold phase in PM_Weapon_CheckOffhandRelease.
constexpr int32_t KIND_NO_OFFHAND_PICKUP_B = 19;
bool refusesOffhand(int32_t kind) { return kind == 9 || kind == 10 || kind == 12 || kind == 18 || kind == 19; }

// A plain & with this mask is true for either button. With the old command masked in as well, one
// and the same button must be down in both commands.
constexpr uint32_t BUTTON_OFFHANDS = BUTTON_OFFHAND_PRIMARY | BUTTON_OFFHAND_SECONDARY;
// The use button of the toggled hold.
constexpr uint32_t BUTTON_TOGGLE_USE = 0x800;

// The anim index the throw-back throw plays (anim value 40).
constexpr int32_t ANIM_INDEX_THROWBACK_THROW = 60;

// Animation values.
constexpr uint32_t ANIM_IDLE_ALT = 1;
constexpr uint32_t ANIM_FIRE = 2;
constexpr uint32_t ANIM_HOLD_COOK = 8;
constexpr uint32_t ANIM_RELEASE = 9;
constexpr uint32_t ANIM_DROP = 17;
constexpr uint32_t ANIM_RAISE = 18;
constexpr uint32_t ANIM_RELOAD = 20;
constexpr uint32_t ANIM_ALT_RAISE = 26;
constexpr uint32_t ANIM_QUICK_DROP = 27;
constexpr uint32_t ANIM_QUICK_RAISE = 28;
constexpr uint32_t ANIM_PREPARE = 39;
constexpr uint32_t ANIM_THROWBACK_THROW = 40;
constexpr uint32_t ANIM_DETONATE = 41;
constexpr uint32_t ANIM_SWITCH_HELD = 74;

// Both ends are included. The state checks below lean on the numeric order of the WS_ values, so a
// state inserted or moved inside such a span changes which actions it blocks.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
// Truncates ms to an int; a script's tiny fuse scale must not overflow it.
int32_t truncMs(float ms) {
  // 2147483648.0f is 2^31, which a float holds exactly, while INT32_MAX is not representable and
  // would round up to it. Casting a float outside the int range is undefined, hence the clamp
  // before the cast.
  if (ms >= 2147483648.0f) return INT32_MAX;
  if (ms <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(ms);
}
bool altMode(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
bool hasWeapon(uint32_t weapon) { return BG_GetWeaponIndex(weapon) != 0; }
uint8_t byteField(const PlayerState* ps, uint32_t weapon, uint32_t field) {
  return BG_GetWeaponDefByteField(weapon, altMode(ps), field);
}
int32_t intField(const PlayerState* ps, uint32_t weapon, uint32_t field) {
  return BG_GetWeaponDefIntField(weapon, altMode(ps), field);
}
bool isExoShield(const PlayerState* ps, uint32_t weapon) { return BG_IsShieldClassNotRiotShieldType(weapon, altMode(ps)); }
// The flag has to be tested too, because offhandWeapon keeps its value after PM_Weapon_OffhandEnd;
// the weapon alone would still name a shield that is no longer up.
bool exoShieldInUse(const PlayerState* ps) {
  return (ps->weaponFlags & WF_OFFHAND_IN_USE) && isExoShield(ps, ps->offhandWeapon);
}
// This asks about the picked-up entity, which is separate from throwbackWeapon.
// PM_Weapon_OffhandInit clears only the entity number, while PM_Weapon_OffhandEnd clears both.
bool throwbackHeld(const PlayerState* ps) { return ps->throwbackEntityNum != ENTITYNUM_NONE; }
bool prone(const PlayerState* ps) { return (ps->pmFlags & PMF_PRONE) != 0; }
// Sets the mark only when prone; PM_Weapon_OffhandEnd takes it off again whatever the stance is by
// then.
void proneFiringMark(PlayerState* ps) {
  if (prone(ps)) ps->pmFlags |= PMF_PRONE_MOVE_BLOCKED;
}
// Scales only for a player with the perk, and the cast drops the fraction: were the scale 0.5, 375
// ms would become 187. A time of 0 stays 0.
int32_t perkScaled(const PlayerState* ps, int32_t ms) {
  if (!BG_HasPerk(ps, PERK_FAST_OFFHAND)) return ms;
  return static_cast<int32_t>(static_cast<float>(ms) * PERK_FAST_OFFHAND_SCALE);
}
int32_t clip0(const PlayerState* ps, uint32_t weapon) { return BG_GetClipAmmoForWeapon(ps, weapon, altMode(ps), 0); }
// The primary's dual-wield variant, asked while the offhand is still the
// current weapon.
bool primaryDualVariant(const PlayerState* ps) {
  return ps->dualWieldActive == 1 && !isExoShield(ps, ps->weapon);
}
// Compares the indices rather than the raw ids, so two ids that resolve to the same index count as
// one weapon.
bool sameIndex(uint32_t a, uint32_t b) { return BG_GetWeaponIndex(a) == BG_GetWeaponIndex(b); }

// The cancel button applies: no picked-up grenade, not an exo shield, the
// weapon allows it and the command has it.
bool cancelApplies(const Pmove* pm, uint32_t weapon) {
  const PlayerState* ps = pm->ps;
  // Only the current command is looked at, so a cancel button that was already down before the
  // offhand came up counts as well.
  return !throwbackHeld(ps) && !isExoShield(ps, weapon) && byteField(ps, weapon, WEAPON_FIELD_CANCEL_ALLOWED) &&
         (pm->cmd.buttons & BUTTON_OFFHAND_CANCEL);
}

// The picked-up grenade's weapon has its own throw-back throw.
bool throwbackThrowAnim(const PlayerState* ps) {
  // Goes by throwbackWeapon rather than by the entity number, so a throw with no throw-back weapon
  // set plays the ordinary fire animation.
  if (!hasWeapon(ps->throwbackWeapon)) return false;
  const auto anims = BG_ReadWeaponDefRaw<const XAnim* const*>(BG_GetWeaponDef(ps->throwbackWeapon, altMode(ps)),
                                                              WEAPON_FIELD_ANIMS);
  // The table pointer is tested before the slot, since a definition may come without an animation
  // table; a null slot also means the ordinary throw.
  return anims && anims[ANIM_INDEX_THROWBACK_THROW];
}

// ----- seams -----

void shieldVariant(PlayerState* ps, int32_t variant) { BG_SetShieldModelVariant(ps, variant != 0); }
// The seam's flag and the callee's parameter have opposite senses, so it is negated here: a seam
// call with stateCheck true passes false on.
bool suitAllowsOffhand(const PlayerState* ps, bool stateCheck) { return PM_MechOffhandAllowed(ps, !stateCheck); }
void rebuildViewModel(PlayerState* ps, uint8_t) { BG_BuildPlayerWeaponAnims(ps); }

constexpr BgOffhandSeams DEFAULT_SEAMS = {
    .riotShieldDeployTrace = BG_RiotShieldDeployTrace,
    .setShieldModelVariant = shieldVariant,
    .resetShieldModelVariants = BG_ResetShieldModelVariants,
    .mechOffhandAllowed = suitAllowsOffhand,
    .mechOffhandSelect = PM_MechOffhandSelect,
    .updateViewModel = rebuildViewModel,
};
// The table the states call through. It starts as a copy of the defaults and is rewritten in
// place, so its address stays good for the hook record registered below.
BgOffhandSeams seams = DEFAULT_SEAMS;

// The lengths of the states other modules know, from the record as it was
// before this module filled its entries.
int32_t (*otherStateLength)(const PlayerState* ps, int32_t hand, uint32_t state) = nullptr;

// ----- shared pieces of the states -----

void forcedRelease(PlayerState* ps) {
  // Enters the wind-up, not the throw: when its time is up, finishRelease calls
  // PM_Weapon_OffhandRelease, which decides whether to throw, wait, switch or end.
  WeaponHandState& h = ps->weaponHands[0];
  h.weaponState = WS_OFFHAND_RELEASE;
  h.weaponTime = BG_GetAnimTime8(ps->offhandWeapon, altMode(ps), false);
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  h.weaponDelay = 0;
  PM_Weapon_SetAnim(ps, 0, ANIM_RELEASE);
}

// State 21 with the throw's times: its delay is the action point that lets
// the projectile go, so the perk scales both to keep it inside the state.
void startThrow(PlayerState* ps, int32_t shot) {
  WeaponHandState& h = ps->weaponHands[0];
  int32_t fireTime = 0, fireDelay = 0;
  // The times belong to the given shot: PM_Weapon_OffhandRelease passes the hand's shot count and
  // PM_Weapon_OffhandThrow passes 0.
  BG_GetFireTimes(ps->offhandWeapon, altMode(ps), false, shot, &fireTime, &fireDelay);
  h.weaponTime = perkScaled(ps, fireTime);
  h.weaponDelay = perkScaled(ps, fireDelay);
  h.weaponState = WS_OFFHAND_FIRE;
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  PM_Weapon_SetAnim(ps, 0, throwbackThrowAnim(ps) ? ANIM_THROWBACK_THROW : ANIM_FIRE);
}

// A change of the command's selection while the offhand is held takes the
// newly selected held weapon before the switch animation plays.
void switchHeld(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // A selection that is empty or not owned leaves offhandWeapon as it is, but the switch state is
  // still entered for the old weapon.
  if (hasWeapon(pm->cmd.offhand) && BG_PlayerHasWeapon(ps, pm->cmd.offhand))
    ps->offhandWeapon = pm->cmd.offhand;
  // Has to follow the assignment, as the switch time is read from ps->offhandWeapon.
  PM_Weapon_OffhandSwitchHeld(ps);
}

// The shared way out of a placement. It borrows the weapon's reload time and reload animation for
// the lowering, and the weapon passed in need not be a riot shield, since callers also come here
// after finding that the current weapon has changed.
void lowerShield(Pmove* pm, int32_t hand, uint32_t weapon) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  h.weaponState = WS_SHIELD_LOWER;
  h.weaponTime = BG_GetReloadTime(weapon, altMode(ps), BG_WeaponDualWieldVariant(ps));
  h.weaponDelay = 0;
  PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD);
  BG_AddPlayerStateEvent(EV_LOWER_RIOTSHIELD, 0, ps);
}

// Tests the weapon type, whereas isExoShield wants the shield class without the riot shield type.
// No weapon should be expected to pass both.
bool isRiotShield(const PlayerState* ps, uint32_t weapon) {
  return BG_GetWeaponType(weapon, altMode(ps)) == WEAPTYPE_RIOTSHIELD;
}

// ----- the machine's entries -----

bool fuseStep(Pmove* pm, PmoveLocals* pml, int32_t) { return PM_Weapon_UpdateGrenadeFuse(pm, pml); }
// The fuse step is the one of these four that can return true, when a grenade has gone off. This
// one returns false even if it has just started an offhand.
bool offhandStep(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_CheckOffhand(pm);
  return false;
}
// Detonation is checked first, so the cancel check reads the state that it may just have written.
bool checksStep(Pmove* pm, PmoveLocals* pml, int32_t) {
  PM_Weapon_CheckDetonate(pm);
  PM_Weapon_CheckOffhandCancel(pm, pml);
  return false;
}
bool releaseStep(Pmove* pm, PmoveLocals* pml, int32_t arg) {
  // The argument packs two values: bit 0 is the hand and bit 1 a flag. An argument of 3 gives the
  // flag and hand 1, an argument of 2 the flag and hand 0. The check itself acts for hand 0 only.
  PM_Weapon_CheckOffhandRelease(pm, pml, (arg & 2) != 0, arg & 1);
  return false;
}

// The lowering time is over, so the offhand can come up. Like the other finishers here it returns
// true unconditionally.
bool finishInit(Pmove* pm, PmoveLocals*, bool, int32_t) {
  PM_Weapon_OffhandPrepare(pm);
  return true;
}
// Serves both the prepare and the switch state. Coming back from a switch therefore goes through
// PM_Weapon_OffhandHold again, which gives the new offhand a full fuse.
bool finishToHold(Pmove* pm, PmoveLocals* pml, bool, int32_t) {
  PM_Weapon_OffhandHold(pm, pml);
  return true;
}
bool finishToEnd(Pmove* pm, PmoveLocals*, bool, int32_t) {
  PM_Weapon_OffhandEnd(pm);
  return true;
}
bool finishRelease(Pmove* pm, PmoveLocals* pml, bool, int32_t) {
  PM_Weapon_OffhandRelease(pm, pml);
  return true;
}
// Reached twice in one throw. With a delay of 300 and a time of 800, the call at 300 has
// delayExpired set and spends the grenade in PM_Weapon_OffhandPostThrow, and the call at 800 ends
// the offhand. An exo shield is tested first and goes to its own drop state on either call.
bool finishFire(Pmove* pm, PmoveLocals*, bool delayExpired, int32_t) {
  if (exoShieldInUse(pm->ps)) PM_Weapon_OffhandShieldDrop(pm);
  else if (!delayExpired) PM_Weapon_OffhandEnd(pm);
  else PM_Weapon_OffhandPostThrow(pm->ps);
  return true;
}
// Same two calls as for a throw: the action point sends the detonate event and leaves the state
// running, and the end of the time brings the primary back.
bool finishDetonateEmpty(Pmove* pm, PmoveLocals*, bool delayExpired, int32_t) {
  if (!delayExpired) PM_Weapon_OffhandEnd(pm);
  else BG_AddPlayerStateEvent(EV_DETONATE_BY_EMPTY_THROW, 0, pm->ps);
  return true;
}
// The shield finishers pass the hand on, because placement runs on the hand that holds the shield;
// the offhand states are driven from hand 0.
bool finishShieldPrepare(Pmove* pm, PmoveLocals*, bool, int32_t hand) {
  PM_Weapon_ShieldPlace(pm, hand);
  return true;
}
bool finishShieldPlacing(Pmove* pm, PmoveLocals*, bool, int32_t hand) {
  PM_Weapon_ShieldPlacing(pm, hand);
  return true;
}
bool finishShieldDeploying(Pmove* pm, PmoveLocals*, bool, int32_t hand) {
  PM_Weapon_ShieldDeploy(pm, hand);
  return true;
}

// The held offhand's full length for the interruptible rule: an exo shield's
// prepare time, else the part of the fuse already burnt.
int32_t stateLength(const PlayerState* ps, int32_t hand, uint32_t state) {
  // Other states go to the function saved by BG_FillOffhandWeaponHooks, or give 0 if there was
  // none.
  if (state != WS_OFFHAND_HOLD) return otherStateLength ? otherStateLength(ps, hand, state) : 0;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (isExoShield(ps, weapon)) return BG_GetAnimTime4(weapon, altMode(ps), false);
  // A grenade with a full fuse of 5000 and 3200 left gives 1800, so this length grows while the
  // grenade cooks.
  return BG_GetGrenadeFullFuse(weapon, altMode(ps), ps) - ps->grenadeTimeLeft;
}

}  // namespace

// Enters this module's steps and finishers into the machine's table. WS_OFFHAND_END, WS_DETONATING
// and WS_SHIELD_LOWER are entered by the code below but get no finisher from this function.
void BG_FillOffhandWeaponHooks(BgWeaponStateHooks* hooks) {
  hooks->steps[WSTEP_GRENADE_FUSE] = fuseStep;
  hooks->steps[WSTEP_OFFHAND] = offhandStep;
  hooks->steps[WSTEP_OFFHAND_CHECKS] = checksStep;
  hooks->steps[WSTEP_OFFHAND_RELEASE] = releaseStep;
  hooks->finish[WS_OFFHAND_INIT] = finishInit;
  hooks->finish[WS_OFFHAND_PREPARE] = finishToHold;
  hooks->finish[WS_OFFHAND_HOLD] = finishToEnd;  // the machine asks only once the fuse went off
  hooks->finish[WS_OFFHAND_RELEASE] = finishRelease;
  hooks->finish[WS_OFFHAND_FIRE] = finishFire;
  hooks->finish[WS_OFFHAND_SWITCH] = finishToHold;
  hooks->finish[WS_OFFHAND_DETONATE_EMPTY] = finishDetonateEmpty;
  hooks->finish[WS_OFFHAND_PUTAWAY] = finishToEnd;
  hooks->finish[WS_OFFHAND_SHIELD_DROP] = finishToEnd;
  hooks->finish[WS_SHIELD_PREPARE] = finishShieldPrepare;
  hooks->finish[WS_SHIELD_PLACING] = finishShieldPlacing;
  hooks->finish[WS_SHIELD_DEPLOYING] = finishShieldDeploying;
  // Guards a second fill of the same table. Saving our own stateLength as the other one would make
  // it call itself without end for every state but the hold.
  if (hooks->stateLength != stateLength) otherStateLength = hooks->stateLength;
  hooks->stateLength = stateLength;
}

// Starts from the defaults on each call, so overrides from an earlier call do not carry over. A
// null member keeps its default, and a null table restores all of them.
void BG_SetOffhandSeams(const BgOffhandSeams* newSeams) {
  seams = DEFAULT_SEAMS;
  if (!newSeams) return;
  if (newSeams->riotShieldDeployTrace) seams.riotShieldDeployTrace = newSeams->riotShieldDeployTrace;
  if (newSeams->setShieldModelVariant) seams.setShieldModelVariant = newSeams->setShieldModelVariant;
  if (newSeams->resetShieldModelVariants) seams.resetShieldModelVariants = newSeams->resetShieldModelVariants;
  if (newSeams->mechOffhandAllowed) seams.mechOffhandAllowed = newSeams->mechOffhandAllowed;
  if (newSeams->mechOffhandSelect) seams.mechOffhandSelect = newSeams->mechOffhandSelect;
  if (newSeams->updateViewModel) seams.updateViewModel = newSeams->updateViewModel;
}

namespace {
// Exposes the live table by address rather than a copy. A new member of BgOffhandSeams has to be
// listed here, in DEFAULT_SEAMS and in BG_SetOffhandSeams to behave like the rest.
const HookRecordRegistration BG_OFFHAND_SEAMS_RECORD{
    "BgOffhandSeams", [] { return hookRecord(&seams); },
    HOOK_MEMBERS(BgOffhandSeams,
                 HOOK_SEAM(riotShieldDeployTrace),
                 HOOK_SEAM(setShieldModelVariant),
                 HOOK_SEAM(resetShieldModelVariants),
                 HOOK_SEAM(mechOffhandAllowed),
                 HOOK_SEAM(mechOffhandSelect),
                 HOOK_SEAM(updateViewModel))};
}  // namespace

// ---------------------------------------------------------------------------
// The grenade fuse
// ---------------------------------------------------------------------------

float BG_GetGrenadeFuseScale(const PlayerState* ps) { return ps->grenadeFuseScale > 0.0f ? ps->grenadeFuseScale : 1.0f; }

// The scale shortens only the part that may burn in the hand. Without a hold budget that is the
// whole fuse: base 4000 at scale 2 gives 2000. With one, the base is added unscaled: budget 3000
// and base 1500 at scale 2 give 1500 + 1500 = 3000. The scale is above 0 by the function before,
// so the division is defined.
int32_t BG_GetGrenadeFullFuse(uint32_t weapon, bool useAlt, const PlayerState* ps) {
  const float scale = BG_GetGrenadeFuseScale(ps);
  const int32_t base = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FUSE_TIME);
  const int32_t hold = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_HOLD_BUDGET);
  if (hold == 0) return truncMs(static_cast<float>(base) / scale);
  // Summed in 64 bits because truncMs can return INT32_MAX for a tiny scale, and adding the base
  // to that would overflow an int.
  const int64_t full = static_cast<int64_t>(truncMs(static_cast<float>(hold) / scale)) + base;
  return static_cast<int32_t>(std::clamp<int64_t>(full, INT32_MIN, INT32_MAX));
}

// The floor below which a held fuse does not burn. With a hold budget it is the base fuse, so the
// grenade still has that much when it is thrown; without one it is 0 and the grenade can go off in
// the hand.
int32_t BG_GetGrenadeForcedReleaseFuse(uint32_t weapon, bool useAlt) {
  if (BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_HOLD_BUDGET) == 0) return 0;
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FUSE_TIME);
}

// With a hold budget the throw gets the base fuse, however long it was cooked. Otherwise the scale
// divided out by BG_GetGrenadeFullFuse is multiplied back: base 4000 at scale 2 starts at 2000,
// and after 500 ms in the hand the 1500 left become 3000 for the projectile.
int32_t BG_GetThrownGrenadeFuse(uint32_t weapon, bool useAlt, const PlayerState* ps) {
  if (BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_HOLD_BUDGET) != 0)
    return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FUSE_TIME);
  return truncMs(static_cast<float>(ps->grenadeTimeLeft) * BG_GetGrenadeFuseScale(ps));
}

// The sign of grenadeTimeLeft carries the stage: above 0 it burns, 0 means no fuse is running, and
// below 0 it has gone off. The function returns true when the fuse runs out, and again if a later
// command still finds the negative mark and ends the offhand.
bool PM_Weapon_UpdateGrenadeFuse(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = (ps->weaponFlags & WF_OFFHAND_IN_USE) ? ps->offhandWeapon : ps->weapon;
  const bool alt = altMode(ps);
  if (!hasWeapon(weapon) || BG_GetWeaponType(weapon, alt) != WEAPTYPE_GRENADE) return false;
  const bool shieldClass = BG_GetWeaponClass(weapon, alt) == WEAPCLASS_SHIELD;
  // Shield-class weapons go on with a fuse of 0; for the others 0 is the idle value and must not
  // be taken for an explosion.
  if (!shieldClass && ps->grenadeTimeLeft == 0) return false;
  const bool burns = byteField(ps, weapon, WEAPON_FIELD_FUSE_RUNS_HELD) != 0;
  if (ps->grenadeTimeLeft >= 0) {
    // A picked-up grenade burns even if its weapon does not burn while held. With a floor of 1500,
    // 1510 left and a 16 ms command, 1494 is raised to 1500, which is the value that
    // PM_Weapon_CheckOffhandRelease takes as the signal to force the throw.
    if (burns || throwbackHeld(ps))
      ps->grenadeTimeLeft = std::max(ps->grenadeTimeLeft - pml->msec, BG_GetGrenadeForcedReleaseFuse(weapon, alt));
    if (ps->grenadeTimeLeft > 0 || shieldClass) return false;
    // It went off in the hand.
    ps->grenadeTimeLeft = -1;
    // The event is for the grenade class alone; other weapons of the grenade type go off without
    // it.
    if (BG_GetWeaponClass(weapon, alt) == WEAPCLASS_GRENADE) BG_AddPlayerStateEvent(EV_GRENADE_SUICIDE, weapon, ps);
    // A picked-up grenade did not come from the player's clip, so it costs no ammo. The clip test
    // keeps an empty clip from being charged.
    if (!throwbackHeld(ps) && clip0(ps, weapon) > 0) BG_TakeClipAmmoForWeapon(ps, weapon, alt, 1, 0);
    return true;
  }
  // A shield with a negative fuse is not ended here. It goes into the throw state, but only from
  // the hold and not during an offhand melee.
  if (shieldClass) {
    if (!(ps->weaponFlags & WF_OFFHAND_MELEE) && ps->weaponHands[0].weaponState == WS_OFFHAND_HOLD)
      PM_Weapon_OffhandThrow(pm);
    return false;
  }
  // For a weapon that does not burn while held, the mark is merely wiped and the offhand is left
  // to the state machine.
  if (!burns) {
    ps->grenadeTimeLeft = 0;
    return false;
  }
  // PM_Weapon_OffhandEnd also sets the fuse back to 0, so this branch does not repeat on the next
  // command.
  PM_Weapon_OffhandEnd(pm);
  return true;
}

// ---------------------------------------------------------------------------
// Starting an offhand
// ---------------------------------------------------------------------------

bool PM_Weapon_CheckThrowback(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // All four are needed: the primary offhand button, fuse left on the live grenade, an entity in
  // reach and a known weapon. The button is not tested for being new, so holding it while walking
  // up to a grenade works.
  if (!(pm->cmd.buttons & BUTTON_OFFHAND_PRIMARY) || ps->throwbackFuseTime < 1 ||
      ps->throwbackCandidateEntityNum == ENTITYNUM_NONE || !hasWeapon(ps->throwbackWeapon))
    return false;
  BG_AddPlayerStateEvent(EV_SWITCH_OFFHAND, ps->throwbackWeapon, ps);
  ps->offhandWeapon = ps->throwbackWeapon;
  PM_Weapon_OffhandInit(pm);
  // Latches the press so that the same held button does not count as a new press of the primary
  // offhand in PM_Weapon_CheckOffhand.
  ps->weaponHands[0].handFlags |= HAND_LATCH_PRIMARY_OFFHAND;
  return true;
}

// Works in a fixed order: refresh the latches, pick a slot from the buttons, go through the
// refusals, then try a throw-back, then the suit's own choice, and last either start the offhand
// or report an empty slot. The refusals return without latching, so a button held through a
// refusing state takes effect once that state is over.
void PM_Weapon_CheckOffhand(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  const uint32_t buttons = pm->cmd.buttons;
  // Letting go is what clears a latch; until then the held button is not a new press.
  if (!(buttons & BUTTON_OFFHAND_PRIMARY)) h0.handFlags &= ~HAND_LATCH_PRIMARY_OFFHAND;
  if (!(buttons & BUTTON_OFFHAND_SECONDARY)) h0.handFlags &= ~HAND_LATCH_SECONDARY_OFFHAND;
  const bool primaryNew = (buttons & BUTTON_OFFHAND_PRIMARY) && !(h0.handFlags & HAND_LATCH_PRIMARY_OFFHAND);
  const bool secondaryNew = (buttons & BUTTON_OFFHAND_SECONDARY) && !(h0.handFlags & HAND_LATCH_SECONDARY_OFFHAND);

  // Both buttons at once take the primary unless it is already in use.
  int32_t kind = 0;
  uint32_t weapon = 0;
  // offhandWeapon keeps the last offhand taken up, so with both buttons new and that one being the
  // primary, the secondary is chosen.
  if (primaryNew && !(secondaryNew && sameIndex(ps->offhandPrimary, ps->offhandWeapon))) {
    kind = 1;
    weapon = ps->offhandPrimary;
  } else if (secondaryNew) {
    kind = 2;
    weapon = ps->offhandSecondary;
  }

  const uint32_t current = BG_GetPlayerCurrentWeapon(ps);
  const int32_t currentKind = BG_GetWeaponKind(current);
  if (refusesOffhand(currentKind)) {
    // These kinds return in any case; the throw-back is the one thing kinds 9 and 19 may still
    // start.
    if ((currentKind == KIND_NO_OFFHAND_PICKUP_A || currentKind == KIND_NO_OFFHAND_PICKUP_B) &&
        !(ps->weaponFlags & WF_OFFHAND_REFUSALS))
      PM_Weapon_CheckThrowback(pm);
    return;
  }

  const uint32_t s0 = h0.weaponState;
  // Refusals that no interruptible animation lifts. WF_OFFHAND_REFUSED is the exception within the
  // group: it gives way if the suit allows the offhand.
  if (inRange(s0, WS_SCRIPT_HOLD_IN, WS_SCRIPT_HOLD_LOOP) || (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) ||
      (ps->weaponFlags & WF_WEAPONS_PUT_AWAY) ||
      ((ps->weaponFlags & WF_OFFHAND_REFUSED) && !seams.mechOffhandAllowed(ps, false)) ||
      (ps->eFlags & EF_VEHICLE_SEAT) || (ps->pmFlags & (PMF_SPRINT | PMF_MANTLE)))
    return;
  // A melee by itself does not refuse the offhand. It does so while the view is locked to the
  // melee or when the melee is done with the offhand.
  if (inRange(s0, WS_MELEE_LUNGE, WS_MELEE_RECOVER) &&
      (BG_IsMeleeViewLocked(ps, pm->handler) || (ps->weaponFlags & WF_OFFHAND_MELEE)))
    return;
  const bool interruptible = BG_WeaponAnimInterruptible(ps, 0, pm->handler);
  // Slides, slams, dodges and shield placement block only until their animation counts as
  // interruptible.
  if (!interruptible && (inRange(s0, WS_SLIDE_IN, WS_SLIDE_OUT) || inRange(s0, WS_SLAM_IN, WS_DODGE) ||
                         inRange(s0, WS_SHIELD_PREPARE, WS_SHIELD_LOWER)))
    return;
  // The span from WS_OFFHAND_INIT to WS_OFFHAND_SHIELD_DROP means that an offhand is already under
  // way, so a second one cannot start over it.
  if (!seams.mechOffhandAllowed(ps, true) || PM_Weapon_GrenadeFireHeld(pm) || exoShieldInUse(ps) ||
      inRange(s0, WS_OFFHAND_INIT, WS_OFFHAND_SHIELD_DROP) ||
      (!interruptible && inRange(s0, WS_NIGHTVISION_WEAR, WS_NIGHTVISION_REMOVE)))
    return;

  // Placed after the refusals, so a refused command leaves offhandWeapon alone. The weapon must
  // also be owned.
  if (hasWeapon(pm->cmd.offhand) && BG_PlayerHasWeapon(ps, pm->cmd.offhand))
    ps->offhandWeapon = pm->cmd.offhand;
  // A throw-back goes before the slot's own offhand, as both answer to the same button.
  if (PM_Weapon_CheckThrowback(pm)) return;

  // Without a new button press the suit may still supply a kind and a weapon, which then pass the
  // same checks as a pressed slot.
  if (kind == 0) {
    int32_t suitKind = 0;
    uint32_t suitWeapon = 0;
    if (!seams.mechOffhandSelect(pm, &suitKind, &suitWeapon)) return;
    kind = suitKind;
    weapon = suitWeapon;
  }
  // Tested after the suit's choice so that it covers a secondary picked by either way.
  if (kind == 2 && (ps->weaponFlags & WF_SECONDARY_OFFHAND_REFUSED)) return;

  // Without an offhand weapon in the slot there is nothing to use, whatever
  // a stale throw-back fuse says: that case reports the empty slot.
  const bool armed = hasWeapon(weapon) &&
                     (clip0(ps, weapon) >= intField(ps, weapon, WEAPON_FIELD_MIN_AMMO_REQ) ||
                      ps->throwbackFuseTime > 0 ||
                      (byteField(ps, weapon, WEAPON_FIELD_DETONATOR_A) && BG_WeaponHasPlacedCharge(ps, weapon)));
  // Three things can arm the slot: enough ammo in the clip, a live throw-back fuse, or a placed
  // charge that a detonator weapon can still set off with an empty clip.
  if (armed) {
    if ((ps->otherFlags & POF_UNDER_EMP) && byteField(ps, weapon, WEAPON_FIELD_EMP_AFFECTED)) {
      BG_AddPlayerStateEvent(EV_EMP_OFFHAND, 0, ps);
      return;
    }
    if (byteField(ps, weapon, WEAPON_FIELD_CANNOT_USE_AIRBORNE) && ps->groundEntityNum == ENTITYNUM_NONE) return;
    BG_AddPlayerStateEvent(EV_SWITCH_OFFHAND, weapon, ps);
    // Set before PM_Weapon_OffhandPrepare or PM_Weapon_OffhandInit runs, as both take the weapon
    // from ps->offhandWeapon.
    ps->offhandWeapon = weapon;
    const char* name = BG_GetWeaponDefName(BG_GetWeaponDef(weapon, altMode(ps)));
    if (BG_GetWeaponType(weapon, altMode(ps)) != WEAPTYPE_GRENADE && !isExoShield(ps, weapon))
      Com_Error(ERR_DROP, "\x1f" "[%s] Only grenades and shields are currently supported for off hand use\n", name);
    // The class is read from the base definition even in alt mode, unlike the type checked above.
    if (BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_OFFHAND_CLASS) == 0)
      Com_Error(ERR_DROP, "\x1f" "[%s] No offhand class set\n", name);
    // With empty hands, or with the primary only on its way back up, there is nothing to lower, so
    // the offhand comes up directly. A grenade in reach forces the full path through state 17.
    if (ps->throwbackCandidateEntityNum == ENTITYNUM_NONE && (!hasWeapon(current) || s0 == WS_OFFHAND_END))
      PM_Weapon_OffhandPrepare(pm);
    else
      PM_Weapon_OffhandInit(pm);
    return;
  }
  // Nothing to throw. The press is latched so that a held button reports the
  // empty slot once rather than on every command.
  if (kind == 2) {
    BG_AddPlayerStateEvent(EV_EMPTY_OFFHAND_SECONDARY, 0, ps);
    // The hint is for a slot that has a weapon but no ammo; a slot with no weapon gets the empty
    // event alone.
    if (hasWeapon(weapon)) BG_AddPlayerStateEvent(EV_NO_SECONDARY_GRENADE_HINT, 0, ps);
    h0.handFlags |= HAND_LATCH_SECONDARY_OFFHAND;
  } else if (kind == 1) {
    BG_AddPlayerStateEvent(EV_EMPTY_OFFHAND_PRIMARY, 0, ps);
    if (hasWeapon(weapon)) BG_AddPlayerStateEvent(EV_NO_PRIMARY_GRENADE_HINT, 0, ps);
    h0.handFlags |= HAND_LATCH_PRIMARY_OFFHAND;
  }
}

// Starts the lowering of the primary and clears what an earlier offhand may have left. Without an
// offhand weapon it returns before touching anything.
void PM_Weapon_OffhandInit(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (!hasWeapon(ps->offhandWeapon)) return;
  BG_AddPlayerStateEvent(EV_WEAPON_SWITCH_STARTED, ps->offhandWeapon, ps);
  WeaponHandState& h0 = ps->weaponHands[0];
  // Kept before the state is overwritten, since how the primary lowers depends on what it was
  // doing.
  const uint32_t old = h0.weaponState;
  h0.weaponState = WS_OFFHAND_INIT;
  h0.weaponDelay = 0;
  // The primary has to stay the current weapon while it lowers; PM_Weapon_OffhandPrepare sets the
  // flag when the offhand takes over.
  ps->weaponFlags &= ~WF_OFFHAND_IN_USE;
  ps->weaponLatchFlags &= ~WLF_OFFHAND_TOGGLED_HOLD;
  ps->throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  // Drops the mark of a grenade that went off, which would otherwise be read as an explosion of
  // the new one. A fuse above 0 is left alone.
  if (ps->grenadeTimeLeft < 0) ps->grenadeTimeLeft = 0;
  BG_AddPlayerStateEvent(EV_RESET_ADS, 0, ps);
  ps->pmFlags &= ~PMF_ADS;

  if (!hasWeapon(ps->weapon)) {
    h0.weaponTime = OFFHAND_EMPTY_HANDS_INIT_MS;
  } else if (!inRange(old, WS_DROPPING, WS_DROPPING_ALT)) {
    // The primary lowers quickly in every hand that holds it.
    const int32_t hands = PM_Weapon_HandCount(ps);
    // A primary that was already dropping skips this loop and keeps its remaining time, so the
    // drop is not started over.
    for (int32_t hand = 0; hand < hands; ++hand) {
      WeaponHandState& h = ps->weaponHands[hand];
      // Coming out of a sprint raise or drop, the primary needs no lowering time and plays no drop
      // animation.
      if (inRange(old, WS_SPRINT_RAISE, WS_SPRINT_DROP)) {
        h.weaponTime = 0;
      } else {
        h.weaponTime = BG_GetQuickDropTime(ps->weapon, false, false);
        PM_Weapon_SetAnim(ps, hand, ANIM_QUICK_DROP);
      }
      h.weaponTime = perkScaled(ps, h.weaponTime);
    }
  }

  // Knives, shields and kind 19 skip the lowering.
  const uint32_t offhand = ps->offhandWeapon;
  const bool alt = altMode(ps);
  if (BG_GetWeaponClass(offhand, alt) == WEAPCLASS_THROWINGKNIFE || BG_GetWeaponKind(offhand) == KIND_NO_OFFHAND_PICKUP_B ||
      BG_GetWeaponClass(offhand, alt) == WEAPCLASS_SHIELD) {
    // Must come after the latch was cleared above. The toggled hold lets the shield stay up
    // without the button, as PM_Weapon_OffhandButtonHeld then reports it as held.
    if (isExoShield(ps, offhand) && (ps->weaponLatchFlags & WLF_EXO_SHIELD_REUSE))
      ps->weaponLatchFlags |= WLF_OFFHAND_TOGGLED_HOLD;
    // Overwrites the state and time of hand 0 set above, which is how the lowering is skipped.
    PM_Weapon_OffhandPrepare(pm);
  }
}

// Brings the offhand up and makes it the current weapon. The time set first is the default; the
// branches for a picked-up grenade, an empty detonator and an instant weapon may replace it.
void PM_Weapon_OffhandPrepare(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  const uint32_t offhand = ps->offhandWeapon;
  const bool alt = altMode(ps);
  h0.weaponState = WS_OFFHAND_PREPARE;
  h0.weaponTime = BG_GetAnimTime4(offhand, alt, false);
  h0.weaponDelay = 0;
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  // The second hand is put to rest, since the offhand runs on hand 0 and a leftover timer there
  // would belong to the primary.
  if (BG_WeaponDualWieldVariant(ps)) {
    WeaponHandState& h1 = ps->weaponHands[1];
    h1.weaponState = WS_READY;
    h1.weaponTime = h1.weaponDelay = 0;
  }
  if (throwbackHeld(ps)) {
    // The picked-up grenade is tested before the detonator and instant cases, and an instant
    // weapon changes only its time here, not its animation.
    if (byteField(ps, offhand, WEAPON_FIELD_INSTANT)) h0.weaponTime = BG_GetAltRaiseTime(offhand, alt, false);
    PM_Weapon_SetAnim(ps, 0, ANIM_ALT_RAISE);
  } else if (byteField(ps, offhand, WEAPON_FIELD_DETONATOR_A) && BG_GetTotalAmmo(ps, offhand, alt) == 0 &&
             BG_WeaponHasPlacedCharge(ps, offhand)) {
    // No ammo is left but a charge is out, so nothing is raised for a throw: the state changes to
    // the detonation, with its own time and action point.
    h0.weaponState = WS_OFFHAND_DETONATE_EMPTY;
    h0.weaponTime = intField(ps, offhand, WEAPON_FIELD_DETONATE_TIME);
    h0.weaponDelay = intField(ps, offhand, WEAPON_FIELD_DETONATE_ACTION);
    PM_Weapon_SetAnim(ps, 0, ANIM_DETONATE);
  } else if (byteField(ps, offhand, WEAPON_FIELD_INSTANT)) {
    BG_AddPlayerStateEvent(EV_PREP_OFFHAND, offhand, ps);
    h0.weaponTime = BG_GetAnimTime36(offhand, alt, false);
    PM_Weapon_SetAnim(ps, 0, ANIM_RAISE);
  } else {
    BG_AddPlayerStateEvent(EV_PREP_OFFHAND, offhand, ps);
    PM_Weapon_SetAnim(ps, 0, ANIM_PREPARE);
  }
  h0.weaponTime = perkScaled(ps, h0.weaponTime);
  proneFiringMark(ps);
  seams.updateViewModel(ps, pm->handler);
}

// ---------------------------------------------------------------------------
// Holding and throwing
// ---------------------------------------------------------------------------

void PM_Weapon_OffhandHold(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  // The state must be set before the release check at the end, which returns at once in any state
  // but the hold. Both times are 0 because the hold lasts until the fuse or a button ends it.
  h0.weaponState = WS_OFFHAND_HOLD;
  h0.weaponTime = h0.weaponDelay = 0;
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  if (throwbackHeld(ps)) return;  // the picked-up grenade keeps its own fuse
  const uint32_t offhand = ps->offhandWeapon;
  // Refills the fuse on each entry, also after a switch of the held offhand, so burnt time does
  // not pass from one weapon to the next.
  ps->grenadeTimeLeft = BG_GetGrenadeFullFuse(offhand, altMode(ps), ps);
  if (intField(ps, offhand, WEAPON_FIELD_HOLD_BUDGET) != 0) {
    PM_Weapon_SetAnim(ps, 0, ANIM_HOLD_COOK);
  } else if (byteField(ps, offhand, WEAPON_FIELD_INSTANT)) {
    h0.weaponTime = 0;
    PM_Weapon_SetAnim(ps, 0, ANIM_PREPARE);
    // An instant offhand asks for its release in the same command instead of waiting for the next
    // one.
    PM_Weapon_CheckOffhandRelease(pm, pml, false, 0);
  }
}

// Without the toggle, the button has to be down in this command and the one before. With it, the
// offhand counts as held until a fresh press of attack, use or the offhand button. That press also
// clears the toggle, so the call changes state and is not a mere query.
bool PM_Weapon_OffhandButtonHeld(Pmove* pm, uint32_t buttonMask) {
  PlayerState* ps = pm->ps;
  if (!(ps->weaponLatchFlags & WLF_OFFHAND_TOGGLED_HOLD))
    return (pm->cmd.buttons & buttonMask) && (pm->oldcmd.buttons & buttonMask);
  // Leaves the buttons that went down in this command: 0x800 in cmd but not in oldcmd gives 0x800
  // and ends the hold, while 0x800 in both gives 0.
  const uint32_t newly = pm->cmd.buttons & ~pm->oldcmd.buttons;
  if (newly & (BUTTON_ATTACK | BUTTON_TOGGLE_USE | buttonMask)) {
    ps->weaponLatchFlags &= ~WLF_OFFHAND_TOGGLED_HOLD;
    return false;
  }
  return true;
}

// True while the current weapon is itself a grenade whose fire button is down;
// PM_Weapon_CheckOffhand then refuses to start an offhand over it.
bool PM_Weapon_GrenadeFireHeld(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponType(weapon, altMode(ps)) != WEAPTYPE_GRENADE || byteField(ps, weapon, WEAPON_FIELD_HOLD_AFTER_THROW))
    return false;
  const bool swapped = (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0;
  return (pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 0, swapped)) != 0;
}

void PM_Weapon_CheckOffhandRelease(Pmove* pm, PmoveLocals*, bool, int32_t hand) {
  PlayerState* ps = pm->ps;
  // A negative fuse means the grenade went off in the hand, so there is nothing left to release.
  if (hand != 0 || ps->weaponHands[0].weaponState != WS_OFFHAND_HOLD || ps->grenadeTimeLeft < 0) return;
  const uint32_t offhand = ps->offhandWeapon;
  const bool holdBudget = intField(ps, offhand, WEAPON_FIELD_HOLD_BUDGET) != 0;
  if (holdBudget) {
    const int32_t base = intField(ps, offhand, WEAPON_FIELD_FUSE_TIME);
    // With budget 3000, base 1500 and scale 1 the fuse starts at 4500. A weapon that forbids early
    // release stays in the hold until 1500, unless its animation may be interrupted first.
    if (byteField(ps, offhand, WEAPON_FIELD_NO_EARLY_RELEASE) && ps->grenadeTimeLeft > base &&
        !BG_WeaponAnimInterruptible(ps, 0, pm->handler))
      return;
    // The budget is used up, so the throw starts whatever the buttons, refusals or cancel say.
    if (ps->grenadeTimeLeft <= base) {
      forcedRelease(ps);
      return;
    }
  }
  // In the suit without the primary button only the put-away refuses.
  const uint32_t refusals = PM_MechOffhandButton(pm) ? WF_OFFHAND_REFUSALS : WF_WEAPONS_PUT_AWAY;
  if (ps->weaponFlags & refusals) {
    PM_Weapon_OffhandPutAway(pm);
    return;
  }
  // Offhands held after their throw (and kind 19) have no hold phase: they
  // go as soon as they are up.
  const uint32_t button = sameIndex(offhand, ps->offhandPrimary) ? BUTTON_OFFHAND_PRIMARY : BUTTON_OFFHAND_SECONDARY;
  // While the button is down the offhand stays in the hold. Cancel is looked at before a changed
  // selection, so with both in one command the offhand is put away.
  if (!byteField(ps, offhand, WEAPON_FIELD_HOLD_AFTER_THROW) && BG_GetWeaponKind(offhand) != KIND_NO_OFFHAND_PICKUP_B &&
      PM_Weapon_OffhandButtonHeld(pm, button)) {
    if (cancelApplies(pm, offhand)) PM_Weapon_OffhandPutAway(pm);
    else if (pm->cmd.offhand != pm->oldcmd.offhand) switchHeld(pm);
    return;
  }
  // A weapon with a hold budget goes through the wind-up of state 20 first; one without goes
  // straight to the throw.
  if (!holdBudget) PM_Weapon_OffhandThrow(pm);
  else forcedRelease(ps);
}

// Runs at the end of the wind-up. While the button stays down it sets a delay of 1 so that the
// machine asks again, and a cancel or a changed selection leaves the wind-up without a throw.
void PM_Weapon_OffhandRelease(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  const uint32_t offhand = ps->offhandWeapon;
  // A grenade whose cooking ran out of its hold budget is thrown even with
  // the button still down: waiting for the release would hold it at its
  // base fuse for as long as the button is held.
  const int32_t forcedFuse = BG_GetGrenadeForcedReleaseFuse(offhand, altMode(ps));
  // With a floor of 1500, a fuse of 1500 is forced and 1501 is not. A floor of 0 means no hold
  // budget and so no forced throw.
  const bool forced = forcedFuse != 0 && ps->grenadeTimeLeft >= 0 && ps->grenadeTimeLeft <= forcedFuse;
  if (!forced && !byteField(ps, offhand, WEAPON_FIELD_HOLD_AFTER_THROW) && !(ps->weaponFlags & WF_OFFHAND_REFUSALS) &&
      (pm->cmd.buttons & pm->oldcmd.buttons & BUTTON_OFFHANDS)) {
    if (cancelApplies(pm, offhand)) {
      PM_Weapon_OffhandEnd(pm);
      ps->grenadeTimeLeft = 0;
    } else if (pm->cmd.offhand == pm->oldcmd.offhand) {
      ps->weaponHands[0].weaponDelay = 1;  // wait for the release
    } else {
      switchHeld(pm);
    }
    return;
  }
  startThrow(ps, ps->weaponHands[0].shotCount);
}

// The direct throw, without the wind-up: the release check uses it for offhands without a hold
// budget, and the fuse step for a shield.
void PM_Weapon_OffhandThrow(Pmove* pm) { startThrow(pm->ps, 0); }

void PM_Weapon_OffhandSwitchHeld(PlayerState* ps) {
  WeaponHandState& h0 = ps->weaponHands[0];
  h0.weaponState = WS_OFFHAND_SWITCH;
  h0.weaponTime = intField(ps, ps->offhandWeapon, WEAPON_FIELD_SWITCH_HELD_TIME);
  h0.weaponDelay = 0;
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  // A fuse of 0 keeps PM_Weapon_UpdateGrenadeFuse idle during the switch; PM_Weapon_OffhandHold
  // fills it again for the new weapon.
  ps->grenadeTimeLeft = 0;
  PM_Weapon_SetAnim(ps, 0, ANIM_SWITCH_HELD);
}

void PM_Weapon_OffhandPutAway(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  h0.weaponState = WS_OFFHAND_PUTAWAY;
  h0.weaponTime = BG_GetDropTime(ps->offhandWeapon, altMode(ps), false);
  h0.weaponDelay = 0;
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
  // Both presses are latched so that a button still down does not bring the offhand straight back
  // up; it has to be let go first.
  h0.handFlags |= HAND_LATCH_PRIMARY_OFFHAND | HAND_LATCH_SECONDARY_OFFHAND;
  PM_Weapon_SetAnim(ps, 0, ANIM_DROP);
}

// Lowers an exo shield in every hand in use before PM_Weapon_OffhandEnd raises the primary. For
// another weapon it leaves the state as it is.
void PM_Weapon_OffhandShieldDrop(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t offhand = ps->offhandWeapon;
  if (!isExoShield(ps, offhand)) return;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, offhand);
  const bool dual = held && held->dualUse;
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    WeaponHandState& h = ps->weaponHands[hand];
    h.weaponState = WS_OFFHAND_SHIELD_DROP;
    h.weaponTime = BG_GetQuickDropTime(offhand, altMode(ps), dual);
    h.weaponDelay = 0;
    PM_Weapon_SetAnim(ps, hand, ANIM_QUICK_DROP);
  }
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
}

// The action point of the throw: reports the use and takes the ammo while the throw state keeps
// running to its end.
void PM_Weapon_OffhandPostThrow(PlayerState* ps) {
  const uint32_t offhand = ps->offhandWeapon;
  BG_AddPlayerStateEvent(hasWeapon(ps->throwbackWeapon) ? EV_USE_OFFHAND_THROWBACK : EV_USE_OFFHAND, offhand, ps);
  // The picked-up grenade is paid for by nobody: the clip is charged only for the player's own.
  if (!throwbackHeld(ps)) {
    if (clip0(ps, offhand) > 0) BG_TakeClipAmmoForWeapon(ps, offhand, altMode(ps), 1, 0);
    else BG_AddPlayerStateEvent(EV_EMPTY_OFFHAND_PRIMARY, 0, ps);
  }
  ps->weaponFlags |= WF_OFFHAND_IN_USE;
}

// The common way back to the primary, also taken by cancels and by a grenade that went off. It has
// three cases: no primary, weapons put away, and a primary to raise. The clearing after them is
// shared, so no offhand flag, throw-back or fuse outlives the offhand.
void PM_Weapon_OffhandEnd(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  if (!hasWeapon(ps->weapon)) {
    h0.weaponTime = 0;
    h0.weaponDelay = 1;
    h0.weaponState = WS_OFFHAND_END;
  } else if (ps->weaponFlags & WF_WEAPONS_PUT_AWAY) {
    h0.weaponTime = h0.weaponDelay = 0;
    h0.weaponState = WS_OFFHAND_END;
    // With the weapon cleared, the view model update further down is skipped too.
    ps->weapon = 0;
  } else {
    const uint32_t primary = ps->weapon;
    const bool alt = altMode(ps);
    const HeldWeaponState* held = BG_PlayerHasWeapon(ps, primary);
    const int32_t hands = held && held->dualUse ? 2 : 1;
    // Needs WF_OFFHAND_IN_USE still set, because exoShieldInUse tests it; clearing the flag before
    // this would give an exo shield the primary's quick raise time.
    const int32_t raise =
        exoShieldInUse(ps) ? EXO_SHIELD_RAISE_MS : BG_GetQuickRaiseTime(primary, alt, primaryDualVariant(ps));
    for (int32_t hand = 0; hand < hands; ++hand) {
      WeaponHandState& h = ps->weaponHands[hand];
      h.weaponTime = perkScaled(ps, raise);
      h.weaponDelay = 0;
      h.weaponState = WS_OFFHAND_END;
      PM_Weapon_SetAnim(ps, hand, ANIM_QUICK_RAISE);
    }
    PM_MechStartOffhand(pm);  // the suit's arm is ready at once
  }
  ps->weaponFlags &= ~WF_OFFHAND_IN_USE;
  ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
  ps->weaponLatchFlags &= ~WLF_OFFHAND_TOGGLED_HOLD;
  ps->throwbackWeapon = 0;
  ps->throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->grenadeTimeLeft = 0;
  // Called after the flag is cleared, when the primary is the current weapon again, and skipped if
  // there is none to show.
  if (hasWeapon(ps->weapon)) seams.updateViewModel(ps, pm->handler);
  BG_AddPlayerStateEvent(EV_OFFHAND_END_NOTIFY, 0, ps);
}

// Handles offhands on their way up or down to the hold, and a current grenade that stays in the
// hand after its throw. The hold itself is dealt with in PM_Weapon_CheckOffhandRelease.
void PM_Weapon_CheckOffhandCancel(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  const uint32_t offhand = ps->offhandWeapon;
  if (s0 == WS_OFFHAND_PREPARE) {
    if (!byteField(ps, offhand, WEAPON_FIELD_HOLD_AFTER_THROW)) {
      if (cancelApplies(pm, offhand)) PM_Weapon_OffhandEnd(pm);
    } else if (!(pm->cmd.buttons & BUTTON_OFFHANDS)) {
      // An offhand of the kind held after its throw ends as soon as both offhand buttons are up,
      // even before it is fully raised.
      PM_Weapon_OffhandEnd(pm);
    }
    return;
  }
  if (s0 == WS_OFFHAND_INIT) {
    if (throwbackHeld(ps)) return;
    if (byteField(ps, offhand, WEAPON_FIELD_CANCEL_ALLOWED)) {
      // Nothing has been thrown yet at this stage, so ending the offhand simply raises the primary
      // again and costs no ammo.
      if (pm->cmd.buttons & BUTTON_OFFHAND_CANCEL) PM_Weapon_OffhandEnd(pm);
      return;
    }
  }
  // A current grenade held after its throw goes back to idle once its
  // trigger is let go.
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool swapped = (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0;
  if (BG_GetWeaponType(weapon, altMode(ps)) == WEAPTYPE_GRENADE && inRange(s0, WS_FIRING, WS_FIRING_SECOND_BUTTON) &&
      byteField(ps, weapon, WEAPON_FIELD_HOLD_AFTER_THROW) &&
      !(pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 0, swapped))) {
    PM_Weapon_SetReady(pm, 0);
    PM_Weapon_SetAnim(ps, 0, ANIM_IDLE_ALT);
  }
}

// The trigger of a current grenade weapon with either detonator field. It enters WS_DETONATING,
// which is separate from the empty-clip detonation that PM_Weapon_OffhandPrepare starts.
void PM_Weapon_CheckDetonate(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (!hasWeapon(weapon) || BG_GetWeaponType(weapon, altMode(ps)) != WEAPTYPE_GRENADE) return;
  if (!byteField(ps, weapon, WEAPON_FIELD_DETONATOR_A) && !byteField(ps, weapon, WEAPON_FIELD_DETONATOR_B)) return;
  WeaponHandState& h0 = ps->weaponHands[0];
  const uint32_t s0 = h0.weaponState;
  // A weapon that is busy is left alone, which also keeps a held trigger from restarting a
  // detonation in progress.
  if (inRange(s0, WS_RAISING, WS_DETONATING) || inRange(s0, WS_NIGHTVISION_WEAR, WS_NIGHTVISION_REMOVE) ||
      inRange(s0, WS_SHIELD_PREPARE, WS_SHIELD_LOWER) || !(pm->cmd.buttons & BUTTON_ATTACK))
    return;
  h0.weaponState = WS_DETONATING;
  h0.weaponTime = intField(ps, weapon, WEAPON_FIELD_DETONATE_TIME);
  h0.weaponDelay = intField(ps, weapon, WEAPON_FIELD_DETONATE_ACTION);
  PM_Weapon_SetAnim(ps, 0, ANIM_DETONATE);
}

// ---------------------------------------------------------------------------
// Riot shield placement
// ---------------------------------------------------------------------------

void PM_Weapon_ShieldPlace(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  // Both times are 0, so placing has no length of its own; PM_Weapon_ShieldPlacing decides how
  // long it goes on.
  if (isRiotShield(ps, weapon)) {
    WeaponHandState& h = ps->weaponHands[hand];
    h.weaponState = WS_SHIELD_PLACING;
    h.weaponTime = h.weaponDelay = 0;
    return;
  }
  seams.resetShieldModelVariants(ps);
  lowerShield(pm, hand, weapon);
}

void PM_Weapon_ShieldPlacing(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  // The weapon is checked again in each placement state, as it may have changed since the last
  // one; the model variants are then reset before lowering.
  if (!isRiotShield(ps, weapon)) {
    seams.resetShieldModelVariants(ps);
    lowerShield(pm, hand, weapon);
    return;
  }
  float pos[3] = {}, angles[3] = {};
  // Only the verdict is used here; the position and angles are just the outputs the trace
  // requires.
  const bool valid = seams.riotShieldDeployTrace(ps, pos, angles, pm->handler);
  WeaponHandState& h = ps->weaponHands[hand];
  // While attack is held over two commands the shield is only previewed: variant 0 shows a valid
  // spot and variant 1 an invalid one.
  if (pm->cmd.buttons & pm->oldcmd.buttons & BUTTON_ATTACK) {
    seams.setShieldModelVariant(ps, valid ? 0 : 1);
    h.weaponDelay = 1;  // ask again next command
    return;
  }
  // The preview is over, so the normal model comes back whether or not the spot was valid.
  seams.setShieldModelVariant(ps, 0);
  if (!valid) {
    lowerShield(pm, hand, weapon);
    return;
  }
  int32_t fireTime = 0, fireDelay = 0;
  BG_GetFireTimes(weapon, altMode(ps), BG_WeaponDualWieldVariant(ps), h.shotCount, &fireTime, &fireDelay);
  h.weaponTime = fireTime;
  h.weaponDelay = fireDelay;
  // The delay is the action point at which the shield leaves the hand. The trace is not repeated
  // in PM_Weapon_ShieldDeploy, so the verdict given here stands.
  h.weaponState = WS_SHIELD_DEPLOYING;
  BG_AddPlayerStateEvent(EV_STARTDEPLOY_RIOTSHIELD, 0, ps);
  PM_Weapon_SetAnim(ps, hand, ANIM_FIRE);
}

void PM_Weapon_ShieldDeploy(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  WeaponHandState& h = ps->weaponHands[hand];
  // If the weapon is no longer a riot shield, no deploy event is sent and no ammo is taken; the
  // hand just becomes ready.
  if (!isRiotShield(ps, weapon)) {
    PM_Weapon_SetReady(pm, hand);
    seams.resetShieldModelVariants(ps);
    return;
  }
  BG_AddPlayerStateEvent(EV_DEPLOY_RIOTSHIELD, 0, ps);
  // Charges the clip of the hand that placed the shield, and only if something is in it.
  if (BG_GetClipAmmoForWeapon(ps, weapon, altMode(ps), hand) > 0)
    BG_TakeClipAmmoForWeapon(ps, weapon, altMode(ps), 1, hand);
  // Entered with no time, animation or lower event, unlike in lowerShield, because the shield has
  // been set down and there is nothing to lower.
  h.weaponState = WS_SHIELD_LOWER;
  h.weaponTime = h.weaponDelay = 0;
}
