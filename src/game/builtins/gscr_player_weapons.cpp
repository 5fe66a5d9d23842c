// The player's weapon and inventory methods: give, take and switch, the
// ammunition of clips and stocks, the lists of held weapons, the action
// slots, the forced weapon states and the spread override. They check the
// script's arguments and find the records; the shared weapon code does the
// giving, taking and ammunition arithmetic.
#include <cstring>
#include <strings.h>

#include "anim/xmodel.h"
#include "bgame/bg_public.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_weapon.h"
#include "game/builtins/gscr_weapon_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;
using gscr::WeaponArg;

namespace {

// Dropping a forced weapon state always pairs this value with scriptedWeapon = 0 and the clearing
// of WF_SCRIPTED_ACTION; the three must change together.
constexpr uint32_t FORCED_STATE_NONE = SCRIPTED_WEAPON_STATE_NONE;
// Off is 1 and on is 2, so the stored mode must be compared with these names; tested as a truth
// value, both would read as on.
constexpr int32_t SPREAD_OVERRIDE_OFF = 1;
constexpr int32_t SPREAD_OVERRIDE_ON = 2;
constexpr int32_t SPREAD_OVERRIDE_MAX = 63;
constexpr float SPREAD_OVERRIDE_RESET = 255.0f;
constexpr int32_t INVENTORY_PRIMARY = 0;
constexpr int32_t INVENTORY_OFFHAND = 1;
constexpr int32_t INVENTORY_ALTMODE = 3;
constexpr int32_t INVENTORY_TYPE_COUNT = 6;
// A name's position is its inventory type and also its bit in a type mask: "offhand" is entry 1,
// so it selects 1 << 1 = 2. The order must match the values that BG_GetWeaponInventoryType
// returns.
constexpr const char* INVENTORY_TYPE_NAMES[INVENTORY_TYPE_COUNT] = {"primary",  "offhand",   "item",
                                                                    "altmode", "exclusive", "scavenger"};

// Follows player->client with no check of its own, so callers first return on a null
// GetPlayerEntity result.
PlayerState* psOf(GameEntity* player) { return &player->client->ps; }

// The player and the checked weapon of argument 0.
bool playerAndWeapon(ScrEntRef self, GameEntity** player, WeaponArg* w) {
  *player = GetPlayerEntity(self);
  // Without a player the weapon argument is not read. The caller may use *w only on true, and even
  // then w.weapon can be 0, which each method handles in its own way.
  return *player && gscr::checkedWeaponArg(0, w);
}

// Weapon 0 gives null without a lookup, so "no weapon" and "not held" look the same to callers.
// Some callers write through the result to change the held weapon's record.
HeldWeaponState* heldRecord(GameEntity* player, uint32_t weapon) {
  return weapon ? BG_PlayerHasWeapon(psOf(player), weapon) : nullptr;
}

// Tests the weapon's index rather than the whole value, because the value also carries bits such
// as camo and scope. Index 0 is pushed as "none".
void pushWeaponName(uint32_t weapon, bool alt) {
  char name[gscr::WEAPON_NAME_BUFFER];
  Scr_AddString(BG_GetWeaponIndex(weapon) ? BG_GetWeaponNameComplete(weapon, alt, name, sizeof(name)) : "none");
}

// The hand a hand name selects: "right" (the default) 0, "left" 1.
bool handArg(uint32_t arg, int32_t* hand) {
  *hand = 0;
  if (Scr_GetNumParam() <= arg) return true;
  // The match is case-sensitive: "Left" is a script error, unlike the action slot kinds, which
  // ignore case.
  const char* name = Scr_GetString(arg);
  if (std::strcmp(name, "right") == 0) return true;
  if (std::strcmp(name, "left") == 0) {
    *hand = 1;
    return true;
  }
  return fail(va("'%s' is not a hand: right or left", name));
}

// Pushes the name, then optionally the value, and tells Scr_Notify how many it pushed. The count
// must equal the number of pushes: 1 for weapon_taken, 2 for weapon_switch_invalid.
void notifyWeapon(GameEntity* player, ScrString name, const char* weaponName, int32_t value, bool withValue) {
  Scr_AddString(weaponName);
  uint32_t count = 1;
  if (withValue) {
    Scr_AddInt(value);
    count = 2;
  }
  Scr_Notify(player, name, count);
}

// The notify is raised before the weapon is removed, so the player state still lists the weapon at
// that moment.
void takeWeapon(GameEntity* player, uint32_t weapon, const char* name) {
  notifyWeapon(player, scr_const.weapon_taken, name, 0, false);
  BG_TakePlayerWeapon(psOf(player), weapon);
}

// Asks for the switch rather than doing it: ps->weapon is not changed here. The script gets 1 once
// the client command is sent and 0 when the weapon is not held.
void switchToWeapon(ScrEntRef self, bool immediate) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  HeldWeaponState* held = heldRecord(player, w.weapon);
  if (!held) {
    // The notify's arguments go on the same script stack as the method's result, so the 0 is
    // pushed only after the notify is done. Its value tells the two callers apart: 1 for
    // immediate, 0 for normal.
    notifyWeapon(player, scr_const.weapon_switch_invalid, w.name, immediate ? 1 : 0, true);
    Scr_AddInt(0);
    return;
  }
  // Remembers which mode the script named, since the command below carries only the weapon value
  // and not w.alt.
  held->altModeLastUsed = w.alt ? 1 : 0;
  PlayerState* ps = psOf(player);
  if (immediate) {
    // An immediate switch also ends a forced weapon state: the flag goes here and the weapon and
    // state it belongs to are reset in the next two lines.
    ps->weaponFlags = (ps->weaponFlags | WF_IMMEDIATE_SWITCH) & ~WF_SCRIPTED_ACTION;
    ps->scriptedWeapon = 0;
    ps->scriptedWeaponState = FORCED_STATE_NONE;
  }
  G_SendServerCommand(player->number, va("sw %u", w.weapon));
  Scr_AddInt(1);
}

// Every held weapon whose inventory type is in the mask, each followed by
// its alternate mode's name where it has one and withAlt says so.
void pushWeaponList(GameEntity* player, uint32_t typeMask, bool (*withAlt)(uint32_t weapon, uint32_t mask)) {
  const PlayerState* ps = psOf(player);
  // The array is made before the walk, so a player with no matching weapon yields an empty array
  // rather than no result.
  Scr_MakeArray();
  for (uint32_t weapon : ps->heldWeapons) {
    // Empty slots are skipped rather than ending the walk, so weapons after a gap are still
    // listed.
    if (!BG_GetWeaponIndex(weapon)) continue;
    const int32_t type = BG_GetWeaponInventoryType(weapon);
    // The range test comes first because shifting by a negative count or by 32 or more is
    // undefined. With mask 2, type 1 gives (2 >> 1) & 1 = 1 and is listed; type 0 gives 0 and is
    // not.
    if (type >= 0 && type < 32 && (typeMask >> type) & 1) {
      pushWeaponName(weapon, false);
      Scr_AddArray();
    }
    // This stands outside the type test on purpose of the result: a weapon whose own type is not
    // in the mask can still add its alternate mode's name, if withAlt agrees.
    if (BG_GetAltWeapon(weapon) && withAlt(weapon, typeMask)) {
      pushWeaponName(weapon, true);
      Scr_AddArray();
    }
  }
}

bool altAlways(uint32_t, uint32_t) { return true; }
bool altNever(uint32_t, uint32_t) { return false; }
// The primaries' list adds an alternate mode whose own type is primary.
bool altIsPrimary(uint32_t weapon, uint32_t) {
  return BG_GetWeaponInventoryType(BG_GetAltWeapon(weapon)) == INVENTORY_PRIMARY;
}

}  // namespace

// ---- giving, taking, switching ----

void PlayerCmd_GiveWeapon(ScrEntRef self, uint32_t) {
  // Takes the weapon and optional camo, second-hand and scope arguments. The final weapon value is
  // built first, then checked, then given, so a refused alternate mode leaves the player
  // unchanged.
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  if (!w.weapon) {
    fail("no weapon to give");
    return;
  }
  const uint32_t n = Scr_GetNumParam();
  uint32_t weapon = w.weapon;
  if (n > 1) {
    const int32_t camo = Scr_GetInt(1);
    if (camo >= 0) {
      // A camo from 0 to WEAPON_CAMO_MASK - 1 is used and a larger one becomes 0 without an error.
      // A negative one, such as -1, keeps the camo the weapon name already carries.
      const uint32_t value = camo <= int32_t(WEAPON_CAMO_MASK) - 1 ? uint32_t(camo) : 0;
      // The field is cleared before the new value is put in; a plain OR would mix the old camo's
      // bits with the new ones.
      weapon = (weapon & ~(WEAPON_CAMO_MASK << WEAPON_CAMO_SHIFT)) | (value << WEAPON_CAMO_SHIFT);
    }
  }
  const bool dualHand = n > 2 && Scr_GetInt(2) != 0;
  if (n > 3) {
    const int32_t scope = Scr_GetInt(3);
    if (scope >= 0) {
      // Works as for camo, except that the full mask value is itself a valid scope.
      const uint32_t value = scope <= int32_t(WEAPON_SCOPE_MASK) ? uint32_t(scope) : 0;
      weapon = (weapon & ~(WEAPON_SCOPE_MASK << WEAPON_SCOPE_SHIFT)) | (value << WEAPON_SCOPE_SHIFT);
    }
  }
  if (BG_GetWeaponInventoryType(weapon) == INVENTORY_ALTMODE) {
    fail(va("'%s' is an alternate mode and cannot be given", w.name));
    return;
  }
  PlayerState* ps = psOf(player);
  // Must be read before the weapon is given; afterwards the lookup would find the new weapon and
  // the start ammunition code would be told that it had been held before.
  const bool alreadyHeld = BG_PlayerHasWeapon(ps, weapon) != nullptr;
  if (!G_GivePlayerWeapon(ps, weapon, dualHand)) {
    fail(va("the player cannot take '%s'", w.name));
    return;
  }
  G_GivePlayerStartAmmo(ps, weapon, alreadyHeld);
}

void PlayerCmd_TakeWeapon(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  // A checked argument can still be no weapon. It is ignored silently here, whereas GiveWeapon
  // makes it a script error.
  if (w.weapon) takeWeapon(player, w.weapon, w.name);
}

void PlayerCmd_TakeAllWeapons(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  PlayerState* ps = psOf(player);
  // Cleared before the loop, so the weapon_taken notifies below go out with no current weapon set.
  ps->weapon = 0;
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot) {
    const uint32_t weapon = ps->heldWeapons[slot];
    if (!BG_GetWeaponIndex(weapon)) continue;
    char name[gscr::WEAPON_NAME_BUFFER];
    takeWeapon(player, weapon, BG_GetWeaponNameComplete(weapon, false, name, sizeof(name)));
  }
}

void PlayerCmd_SwitchToWeapon(ScrEntRef self, uint32_t) { switchToWeapon(self, false); }
void PlayerCmd_SwitchToWeaponImmediate(ScrEntRef self, uint32_t) { switchToWeapon(self, true); }

// Like switchToWeapon this only sends a request to the client and pushes 1 or 0, but a weapon that
// is not held raises no notify, and one without an offhand class is a script error.
void PlayerCmd_SwitchToOffhand(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  if (!BG_WeaponHasValidOffhandClass(w.weapon)) {
    fail(va("'%s' is not an offhand weapon", w.name));
    return;
  }
  if (!heldRecord(player, w.weapon)) {
    Scr_AddInt(0);
    return;
  }
  G_SendServerCommand(player->number, va("offhand %u", w.weapon));
  Scr_AddInt(1);
}

void PlayerCmd_SetActionSlot(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const int32_t slot = Scr_GetInt(0);
  // Script slots count from 1 and the array from 0, so slot 1 is actionSlots[0]. The check must
  // come before the record is addressed below.
  if (slot < 1 || slot > ACTION_SLOT_COUNT) {
    fail(va("action slot %d must be 1 to %d", slot, ACTION_SLOT_COUNT));
    return;
  }
  const char* kind = Scr_GetString(1);
  PlayerActionSlot& record = psOf(player)->actionSlots[slot - 1];
  if (strcasecmp(kind, "weapon") == 0) {
    WeaponArg w;
    // Only the "weapon" kind reads a third argument. It is checked before the record is touched,
    // so a bad weapon leaves the slot as it was.
    if (!gscr::checkedWeaponArg(2, &w)) return;
    record.type = ACTION_SLOT_WEAPON;
    record.parm = w.weapon;
  } else if (strcasecmp(kind, "altmode") == 0) {
    record.type = ACTION_SLOT_ALT_WEAPON_TOGGLE;
    record.parm = 0;
  } else if (strcasecmp(kind, "nightvision") == 0) {
    record.type = ACTION_SLOT_NIGHT_VISION;
    record.parm = 0;
  } else if (kind[0] == 0) {
    record.type = ACTION_SLOT_NONE;
    record.parm = 0;
  } else {
    fail(va("'%s' is not an action slot kind", kind));
    return;
  }
  // The third slot serves the alternate mode only; the refusal comes after
  // the store, as the slot's readers expect.
  if (slot == 3 && record.type != ACTION_SLOT_ALT_WEAPON_TOGGLE) fail("action slot 3 takes only \"altmode\"");
}

void PlayerCmd_ForceWeaponState(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  const char* state = Scr_GetString(1);
  PlayerState* ps = psOf(player);
  // The state name is judged by trying to start the action, so there is no separate list of names
  // to keep in step here.
  if (!BG_StartScriptedWeaponAction(ps, w.weapon, state)) {
    fail(va("'%s' is not a weapon state to force", state));
    return;
  }
  // Drops what was left on hand 0's weapon timer, but only once the action has started; a refused
  // state name returns above.
  ps->weaponHands[0].weaponTime = 0;
}

// Resets the flag, the weapon, the state and the previous weapon as one group. It pushes no result
// and does no harm when nothing was forced.
void PlayerCmd_ClearForcedWeaponState(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  PlayerState* ps = psOf(player);
  ps->weaponFlags &= ~WF_SCRIPTED_ACTION;
  ps->scriptedWeapon = 0;
  ps->scriptedWeaponState = FORCED_STATE_NONE;
  ps->scriptedPrevWeapon = 0;
}

// ---- ammunition ----

void PlayerCmd_GetWeaponAmmoClip(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  int32_t hand;
  if (!handArg(1, &hand)) return;
  // The hand is checked before this push, so a wrong hand name gives an error and no result. No
  // weapon counts as 0 rounds.
  Scr_AddInt(w.weapon ? BG_GetClipAmmoForWeapon(psOf(player), w.weapon, w.alt, hand) : 0);
}

void PlayerCmd_GetCurrentWeaponClipAmmo(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  int32_t hand;
  // There is no weapon argument, so the hand is argument 0 here. The mode comes from the player
  // state instead of from a weapon name.
  if (!handArg(0, &hand)) return;
  const PlayerState* ps = psOf(player);
  Scr_AddInt(BG_GetWeaponIndex(ps->weapon) ? BG_GetClipAmmoForWeapon(ps, ps->weapon, BG_IsAltWeaponActive(ps), hand)
                                           : 0);
}

void PlayerCmd_GetWeaponAmmoStock(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!gscr::countIs(1, "USAGE: <player> GetWeaponAmmoStock( <weapon> )") || !playerAndWeapon(self, &player, &w))
    return;
  const PlayerState* ps = psOf(player);
  if (!w.weapon) {
    Scr_AddInt(0);
    return;
  }
  // A clip-only weapon keeps its rounds in the clips, so both hands are added up: 1 in the right
  // and 1 in the left give 2.
  if (BG_WeaponIsClipOnly(w.weapon, w.alt)) {
    Scr_AddInt(BG_GetClipAmmoForWeapon(ps, w.weapon, w.alt, 0) + BG_GetClipAmmoForWeapon(ps, w.weapon, w.alt, 1));
    return;
  }
  // Stock is stored under an ammo key, not under the weapon, so weapons that map to the same key
  // report the same count.
  Scr_AddInt(BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(w.weapon, w.alt)));
}

namespace {

// With limits 0 and 30, an amount of 50 becomes 30 and -5 becomes 0.
int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// Without a hand: hand 0, and hand 1 too when the weapon is held dual.
void setClip(GameEntity* player, const WeaponArg& w, int32_t amount, bool handGiven, int32_t hand) {
  PlayerState* ps = psOf(player);
  // For an amount of 50 and a clip size of 30, count is 30. A weapon held dual gets 30 in both
  // clips without a hand, or only in the left with "left"; a weapon held in one hand and "left"
  // gets 0 in hand 1.
  const int32_t count = clamp(amount, 0, BG_GetClipSize(ps, w.weapon, w.alt));
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, w.weapon);
  // A weapon that is not held has no record and counts as single-handed.
  const bool dual = held && held->dualUse;
  if (handGiven && hand == 1) {
    // A weapon held in one hand has nothing in the other.
    BG_SetClipAmmoForWeapon(ps, w.weapon, w.alt, dual ? count : 0, 1);
    return;
  }
  BG_SetClipAmmoForWeapon(ps, w.weapon, w.alt, count, 0);
  if (!handGiven && dual) BG_SetClipAmmoForWeapon(ps, w.weapon, w.alt, count, 1);
}

}  // namespace

void PlayerCmd_SetWeaponAmmoClip(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  const int32_t amount = Scr_GetInt(1);
  int32_t hand;
  // Kept apart from hand because handArg answers 0 both for "right" and for a missing argument,
  // while setClip fills both clips of a dual weapon only when no hand was named.
  const bool handGiven = Scr_GetNumParam() > 2;
  if (!handArg(2, &hand) || !w.weapon) return;
  setClip(player, w, amount, handGiven, hand);
}

void PlayerCmd_SetWeaponAmmoStock(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!gscr::countIs(2, "USAGE: <player> SetWeaponAmmoStock( <weapon>, <amount> )") ||
      !playerAndWeapon(self, &player, &w))
    return;
  const int32_t amount = Scr_GetInt(1);
  if (!w.weapon) return;
  // A clip-only weapon has its amount put into the clips, which mirrors how GetWeaponAmmoStock
  // reads it; the limit is then the clip size and not the maximum stock.
  if (BG_WeaponIsClipOnly(w.weapon, w.alt)) {
    setClip(player, w, amount, false, 0);
    return;
  }
  PlayerState* ps = psOf(player);
  BG_SetAmmo(ps, BG_GetAmmoIndexForWeapon(w.weapon, w.alt), clamp(amount, 0, BG_GetMaxAmmo(ps, w.weapon, w.alt, 0)));
}

void PlayerCmd_GiveStartAmmo(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  // The last argument says the weapon was already held, which the test has just shown. A weapon
  // the player lacks is ignored without an error.
  if (heldRecord(player, w.weapon)) G_GivePlayerStartAmmo(psOf(player), w.weapon, true);
}

void PlayerCmd_GiveMaxAmmo(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  const float fraction = Scr_GetNumParam() > 1 ? Scr_GetFloat(1) : 1.0f;
  if (!heldRecord(player, w.weapon)) return;
  PlayerState* ps = psOf(player);
  // With a maximum of 200 and a fraction of 0.5 the target is 100. The helper does the conversion
  // because a plain cast of a float beyond the int range is undefined.
  const int32_t target = gscr::saturatedInt(float(BG_GetMaxAmmo(ps, w.weapon, w.alt, 0)) * fraction);
  const int32_t rest = target - BG_GetStockAmmoForWeapon(ps, w.weapon, w.alt);
  // Only tops up: at target 100, a stock of 60 receives 40, while a stock of 150 gives -50 and is
  // left alone.
  if (rest > 0) G_GivePlayerAmmo(ps, w.weapon, w.alt, rest);
}

void PlayerCmd_GetFractionStartAmmo(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  if (!heldRecord(player, w.weapon)) {
    // A weapon that is not held reports a full 1.0 rather than 0 or an error; GetFractionMaxAmmo
    // does the same.
    Scr_AddFloat(1.0f);
    return;
  }
  const int32_t start = BG_GetWeaponStartAmmo(w.weapon, w.alt);
  const int32_t stock = BG_GetAmmoForKey(psOf(player), BG_GetAmmoIndexForWeapon(w.weapon, w.alt));
  // The test on start comes first and keeps the division from a zero divisor. The result is not
  // capped at 1: a stock of 90 against a start of 60 gives 1.5.
  Scr_AddFloat(start < 1 ? 1.0f : stock < 1 ? 0.0f : float(stock) / float(start));
}

void PlayerCmd_GetFractionMaxAmmo(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  const HeldWeaponState* held = heldRecord(player, w.weapon);
  if (!held) {
    Scr_AddFloat(1.0f);
    return;
  }
  const PlayerState* ps = psOf(player);
  // An energy weapon is measured by heat in place of rounds: a heat of 0.25 gives 0.75. The value
  // sits in the held record, which is why the null test comes first.
  if (BG_GetWeaponType(w.weapon, w.alt) == WEAPTYPE_ENERGY) {
    Scr_AddFloat(1.0f - held->heat);
    return;
  }
  int32_t have;
  int32_t full;
  // Both numbers must come from the same store. For a clip-only weapon that is hand 0's clip
  // against one clip size; otherwise it is the stock against the maximum stock.
  if (BG_WeaponIsClipOnly(w.weapon, w.alt)) {
    have = BG_GetClipAmmoForWeapon(ps, w.weapon, w.alt, 0);
    full = BG_GetClipSize(ps, w.weapon, w.alt);
  } else {
    have = BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(w.weapon, w.alt));
    full = BG_GetMaxAmmo(ps, w.weapon, w.alt, 0);
  }
  // A weapon that can hold nothing counts as full, which also avoids dividing by zero. With 45 of
  // 180 the result is 0.25.
  Scr_AddFloat(full < 1 ? 1.0f : have < 1 ? 0.0f : float(have) / float(full));
}

void PlayerCmd_HasAmmoForWeaponMode(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!playerAndWeapon(self, &player, &w)) return;
  // An alternate mode named for a weapon that has none falls back to the main mode instead of
  // failing.
  const bool alt = w.alt && BG_WeaponHasAltMode(w.weapon);
  Scr_AddInt(w.weapon && BG_GetTotalAmmo(psOf(player), w.weapon, alt) != 0 ? 1 : 0);
}

// ---- queries and lists ----

void PlayerCmd_HasHeldWeapon(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (playerAndWeapon(self, &player, &w)) Scr_AddInt(heldRecord(player, w.weapon) ? 1 : 0);
}

namespace {

// The current weapon's name; without one "none" (the client's second
// weapon the fallback would name is not kept by this server).
void currentWeapon(ScrEntRef self, bool baseOnly) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const PlayerState* ps = psOf(player);
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  if (BG_GetWeaponIndex(ps->weapon)) {
    // With baseOnly the main mode's name is given even while the alternate mode is in use.
    pushWeaponName(ps->weapon, alt && !baseOnly);
    return;
  }
  Scr_AddString("none");
}

}  // namespace

void PlayerCmd_GetCurrentWeapon(ScrEntRef self, uint32_t) {
  currentWeapon(self, false);
}
void PlayerCmd_GetCurrentWeaponBaseName(ScrEntRef self, uint32_t) { currentWeapon(self, true); }

void PlayerCmd_GetWeaponsListAll(ScrEntRef self, uint32_t) {
  // All bits are set, so every type from 0 to 31 passes and each alternate mode is added.
  if (GameEntity* player = GetPlayerEntity(self)) pushWeaponList(player, ~0u, altAlways);
}
void PlayerCmd_GetWeaponsListPrimaries(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) pushWeaponList(player, 1u << INVENTORY_PRIMARY, altIsPrimary);
}
void PlayerCmd_GetWeaponsListOffhands(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) pushWeaponList(player, 1u << INVENTORY_OFFHAND, altNever);
}
void PlayerCmd_GetWeaponsListItems(ScrEntRef self, uint32_t) {
  // Bit 2 is "item" in INVENTORY_TYPE_NAMES.
  if (GameEntity* player = GetPlayerEntity(self)) pushWeaponList(player, 1u << 2, altNever);
}
void PlayerCmd_GetWeaponsListExclusives(ScrEntRef self, uint32_t) {
  // Bit 4 is "exclusive" in INVENTORY_TYPE_NAMES.
  if (GameEntity* player = GetPlayerEntity(self)) pushWeaponList(player, 1u << 4, altNever);
}

void PlayerCmd_GetWeaponsList(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player || !gscr::countAtLeast(1, "USAGE: <player> GetWeaponsList( <inventory type>, ... )")) return;
  uint32_t mask = 0;
  // Several types are merged into one mask: "primary" and "item" give 1 | 4 = 5, and naming a type
  // twice changes nothing. An unknown name returns before the array is made.
  for (uint32_t arg = 0; arg < Scr_GetNumParam(); ++arg) {
    const char* name = Scr_GetString(arg);
    int32_t type = 0;
    while (type < INVENTORY_TYPE_COUNT && std::strcmp(INVENTORY_TYPE_NAMES[type], name) != 0) ++type;
    if (type == INVENTORY_TYPE_COUNT) {
      fail(va("'%s' is not an inventory type", name));
      return;
    }
    mask |= 1u << type;
  }
  // With primaries or offhands asked for, every held weapon's alternate
  // mode is listed too, whatever its own type.
  const bool alts = (mask & ((1u << INVENTORY_PRIMARY) | (1u << INVENTORY_OFFHAND))) != 0;
  pushWeaponList(player, mask, alts ? altAlways : altNever);
}

void PlayerCmd_SetSpreadOverride(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player || !gscr::countIs(1, "USAGE: <player> SetSpreadOverride( <1..63> )")) return;
  const int32_t value = Scr_GetInt(0);
  if (value < 1 || value > SPREAD_OVERRIDE_MAX) {
    fail(va("spread override %d must be 1 to %d", value, SPREAD_OVERRIDE_MAX));
    return;
  }
  PlayerState* ps = psOf(player);
  // The value and the mode are stored together; ResetSpreadOverride changes only the mode, so the
  // old value stays in its field.
  ps->spreadOverrideValue = value;
  ps->spreadOverrideMode = SPREAD_OVERRIDE_ON;
}

void PlayerCmd_ResetSpreadOverride(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  PlayerState* ps = psOf(player);
  ps->spreadOverrideMode = SPREAD_OVERRIDE_OFF;
  // SetSpreadScale writes the same field with 0 to 1, so whichever of the two methods ran last
  // decides its value.
  ps->spreadFloor = SPREAD_OVERRIDE_RESET;
  if (Scr_GetNumParam() != 0) fail("USAGE: <player> ResetSpreadOverride()");
}

void PlayerCmd_IsWeaponState9To13(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const PlayerState* ps = psOf(player);
  int32_t result = 0;
  // One hand in the range is enough, and both ends, 9 and 13, count.
  for (const WeaponHandState& hand : ps->weaponHands)
    if (hand.weaponState >= 9 && hand.weaponState <= 13) result = 1;
  Scr_AddInt(result);
}

void PlayerCmd_SetSpreadScale(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player || !gscr::countIs(1, "USAGE: <player> SetSpreadScale( <0..1> )")) return;
  const float scale = Scr_GetFloat(0);
  // Written as a negated range test so that NaN is refused too: its comparisons are false, and a
  // test for below 0 or above 1 would let it through.
  if (!(scale >= 0.0f && scale <= 1.0f)) {
    fail(va("spread scale %g must be 0 to 1", scale));
    return;
  }
  // The share of the full spread that moving and turning may grow it to.
  psOf(player)->spreadFloor = scale;
}

void PlayerCmd_IsDualHandActive(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const PlayerState* ps = psOf(player);
  // A shield-class weapon that is no riot shield keeps the second hand for
  // itself.
  Scr_AddInt(ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(ps->weapon, BG_IsAltWeaponActive(ps)) ? 1
                                                                                                              : 0);
}

// ---- offhand slots ----

namespace {

// "specialty_null" clears a slot without the name test (it names no
// weapon).
void setWeaponSlot(ScrEntRef self, uint32_t PlayerState::*slot, const char* usage) {
  // The member pointer selects which offhand field to write, so the slot methods share one set of
  // checks. The weapon is stored without asking whether the player holds it.
  GameEntity* player = GetPlayerEntity(self);
  if (!player || !gscr::countIs(1, usage)) return;
  WeaponArg w;
  if (std::strcmp(Scr_GetString(0), "specialty_null") == 0)
    w = gscr::weaponArg(0);
  else if (!gscr::checkedWeaponArg(0, &w))
    return;
  psOf(player)->*slot = w.weapon;
}

void getWeaponSlot(ScrEntRef self, uint32_t PlayerState::*slot) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const uint32_t weapon = psOf(player)->*slot;
  char name[gscr::WEAPON_NAME_BUFFER];
  // A slot without a valid weapon index reads back as "none", not as the "specialty_null" a script
  // uses to clear it.
  Scr_AddString(BG_GetWeaponIndex(weapon) ? BG_GetWeaponName(weapon, name, sizeof(name)) : "none");
}

}  // namespace

void PlayerCmd_SetWeaponSlotA(ScrEntRef self, uint32_t) {
  setWeaponSlot(self, &PlayerState::offhandPrimary, "USAGE: <player> SetWeaponSlotA( <weapon> )");
}
void PlayerCmd_GetWeaponSlotA(ScrEntRef self, uint32_t) { getWeaponSlot(self, &PlayerState::offhandPrimary); }
void PlayerCmd_SetWeaponSlotB(ScrEntRef self, uint32_t) {
  setWeaponSlot(self, &PlayerState::offhandSecondary, "USAGE: <player> SetWeaponSlotB( <weapon> )");
}
void PlayerCmd_GetWeaponSlotB(ScrEntRef self, uint32_t) { getWeaponSlot(self, &PlayerState::offhandSecondary); }
void PlayerCmd_GetWeaponSlotC(ScrEntRef self, uint32_t) { getWeaponSlot(self, &PlayerState::offhandWeapon); }

// ---- view models ----

void PlayerCmd_SetViewModel(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const char* name = Scr_GetString(0);
  // An empty name stores index 0 and skips the model lookup. The field is 16 bits wide, hence the
  // explicit narrowing.
  psOf(player)->handsModelIndex = uint16_t(name[0] ? G_ModelIndex(name) : 0);
}

void PlayerCmd_GetViewModel(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // Index 0, or an index without a name, ends in the empty string, so a player always yields a
  // result.
  const ScrString name = G_ModelName(psOf(player)->handsModelIndex);
  if (name)
    Scr_AddConstString(name);
  else
    Scr_AddString("");
}

void PlayerCmd_GetCurrentViewModel(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const PlayerState* ps = psOf(player);
  // Without a current weapon nothing is pushed, unlike GetViewModel, which then has an empty
  // string to give.
  if (!BG_GetWeaponIndex(ps->weapon)) return;
  const bool alt = BG_IsAltWeaponActive(ps);
  int32_t index = 0;
  int32_t second = 0;
  // Picks which of the weapon's view models is in use. The second index is filled in because the
  // call needs a place for it; only the first is used.
  BG_GetWeaponViewModelIndex(ps->weapon, alt, &index, &second);
  if (const XModel* model = BG_GetWeaponViewModel(ps->weapon, alt, index)) Scr_AddString(XModelGetName(model));
}

void PlayerCmd_SetWeaponAlternateModel(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const WeaponArg w = gscr::weaponArg(0);
  const int32_t index = Scr_GetInt(1);
  // The argument was read without the usual check, so weapon 0 is refused here. The index is
  // limited to 0 or 1 before it is used to look up the model.
  if (index < 0 || index > 1 || !w.weapon || !BG_GetWeaponViewModel(w.weapon, w.alt, index)) {
    fail(va("'%s' has no view model %d", w.name, index));
    return;
  }
  // Nothing to do when the weapon value's model bit already matches the request. Bit clear and
  // index 0 returns here; bit clear and index 1 goes on to set it. The held test below is reached
  // only in the second case.
  if (((w.weapon & WEAPON_MODEL_BIT) != 0) == (index == 1)) return;
  if (!BG_SetWeaponAltBit(psOf(player), w.weapon, index == 1)) fail(va("the player does not hold '%s'", w.name));
}

// ---- the hybrid sight ----

namespace {

// The held record of a weapon that has a second sight to toggle to.
HeldWeaponState* hybridRecord(GameEntity* player, const WeaponArg& w) {
  HeldWeaponState* held = heldRecord(player, w.weapon);
  // The held test comes first, so null covers both a weapon the player lacks and one with no
  // second sight.
  return held && BG_WeaponHasAdsSettings(w.weapon, w.alt) ? held : nullptr;
}

}  // namespace

void PlayerCmd_SetWeaponRecordByte3(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!gscr::countIs(2, "USAGE: <player> SetWeaponRecordByte3( <weapon>, <on> )") ||
      !playerAndWeapon(self, &player, &w))
    return;
  const int32_t on = Scr_GetInt(1);
  HeldWeaponState* held = hybridRecord(player, w);
  // Any non-zero argument is stored as exactly 1, which matters because GetWeaponRecordByte3
  // compares the byte with 1.
  if (held) held->hybridToggle = on ? 1 : 0;
  // The result tells whether the toggle could be stored, not its new value; a weapon that does not
  // qualify gives 0 and no error.
  Scr_AddInt(held ? 1 : 0);
}

void PlayerCmd_GetWeaponRecordByte3(ScrEntRef self, uint32_t) {
  GameEntity* player;
  WeaponArg w;
  if (!gscr::countIs(1, "USAGE: <player> GetWeaponRecordByte3( <weapon> )") || !playerAndWeapon(self, &player, &w))
    return;
  const HeldWeaponState* held = hybridRecord(player, w);
  Scr_AddInt(held && held->hybridToggle == 1 ? 1 : 0);
}

// ---- weapon flags and weapon-state queries ----

namespace {

enum FlagOp : uint8_t { FLAG_SET, FLAG_CLEAR, FLAG_BY_INT, FLAG_TEST };
// Ties a script method's id to one bit of weaponFlags and what to do with it, so that many methods
// can share PlayerCmd_WeaponFlag.
struct FlagRow {
  uint32_t id;
  uint32_t bit;
  FlagOp op;
};
// Ids must be unique, as the first match wins. A set and a clear method are two rows with the same
// bit: 0x82CB sets 0x8000 and 0x82CC clears it.
constexpr FlagRow FLAG_ROWS[] = {
    {0x82E3, 0x400, FLAG_CLEAR},       {0x82CB, 0x8000, FLAG_SET},      {0x82CC, 0x8000, FLAG_CLEAR},
    {0x8433, 0x10000, FLAG_SET},       {0x8434, 0x10000, FLAG_CLEAR},   {0x831D, 0x80, FLAG_SET},
    {0x831E, 0x80, FLAG_CLEAR},        {0x831F, 0x1000, FLAG_SET},      {0x8320, 0x1000, FLAG_CLEAR},
    {0x84BF, 0x200000, FLAG_SET},      {0x84C0, 0x200000, FLAG_CLEAR},  {0x8321, 0x800, FLAG_SET},
    {0x8322, 0x800, FLAG_CLEAR},       {0x84F2, 0x80000000, FLAG_SET},  {0x84F1, 0x80000000, FLAG_CLEAR},
    {0x80ED, 0x40, FLAG_SET},          {0x80EE, 0x40, FLAG_CLEAR},      {0x80F4, 0x4000000, FLAG_SET},
    {0x80F5, 0x4000000, FLAG_CLEAR},   {0x8458, 0x10000000, FLAG_BY_INT}, {0x84E0, 0x2, FLAG_TEST},
    {0x8471, 0x10, FLAG_TEST},
};

// Which hands a state query tests and its ranges of states.
struct StateRow {
  uint32_t id;
  bool eitherHand;
  // low[i] and high[i] form one inclusive range. A row that needs only one range repeats it, since
  // a zeroed second pair would match state 0.
  uint32_t low[2];
  uint32_t high[2];
};
// Row 0x812D accepts states 6 to 8 or 14 to 16 in either hand, so hand 1 in state 15 answers 1.
// Row 0x812E takes 14 to 16 from hand 0 only, so the same player gets 0.
constexpr StateRow STATE_ROWS[] = {
    {0x8337, true, {1, 1}, {5, 5}},     {0x812D, true, {6, 14}, {8, 16}},  {0x812E, false, {14, 14}, {16, 16}},
    {0x8465, false, {19, 19}, {20, 20}}, {0x83AF, false, {18, 18}, {18, 18}}, {0x83AD, false, {19, 19}, {19, 19}},
    {0x83AE, false, {22, 22}, {22, 22}},
};

bool inRow(const StateRow& row, uint32_t state) {
  return (state >= row.low[0] && state <= row.high[0]) || (state >= row.low[1] && state <= row.high[1]);
}

}  // namespace

void PlayerCmd_WeaponFlag(ScrEntRef self, uint32_t index) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // The handler receives an index counted from the method base, while the table holds full ids;
  // adding the base makes them comparable.
  const uint32_t id = index + SCR_BUILTIN_METHOD_BASE;
  PlayerState* ps = psOf(player);
  for (const FlagRow& row : FLAG_ROWS) {
    // An id without a row falls out of the loop, changing no flag and pushing no result.
    if (row.id != id) continue;
    switch (row.op) {
      case FLAG_SET:
        ps->weaponFlags |= row.bit;
        break;
      case FLAG_CLEAR:
        ps->weaponFlags &= ~row.bit;
        break;
      case FLAG_BY_INT:
        // Only this operation takes an argument, so only it checks the count, and a wrong count
        // returns before the flag changes.
        if (!gscr::countIs(1, "USAGE: <player> SetWeaponFlag...( <on> )")) return;
        if (Scr_GetInt(0))
          ps->weaponFlags |= row.bit;
        else
          ps->weaponFlags &= ~row.bit;
        break;
      case FLAG_TEST:
        // Pushes 1 or 0 rather than the masked value, which for bit 0x10 would be 16.
        Scr_AddInt((ps->weaponFlags & row.bit) ? 1 : 0);
        break;
    }
    return;
  }
}

void PlayerCmd_WeaponStateQuery(ScrEntRef self, uint32_t index) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const uint32_t id = index + SCR_BUILTIN_METHOD_BASE;
  const PlayerState* ps = psOf(player);
  const uint32_t hand0 = ps->weaponHands[0].weaponState;
  // Handled outside the table because its argument changes the test. In state 20 it answers 1
  // without an argument and 0 with a non-zero one; in state 21 it answers 1 both ways. Only hand 0
  // is looked at.
  if (id == 0x812C) {
    // With a non-zero argument only state 21 counts.
    const bool only21 = Scr_GetNumParam() > 0 && Scr_GetInt(0) != 0;
    Scr_AddInt(only21 ? hand0 == 21 : hand0 >= 17 && hand0 <= 26);
    return;
  }
  for (const StateRow& row : STATE_ROWS) {
    if (row.id != id) continue;
    // Hand 1 is consulted only when the row allows it and hand 0 did not already match.
    Scr_AddInt(inRow(row, hand0) || (row.eitherHand && inRow(row, ps->weaponHands[1].weaponState)) ? 1 : 0);
    return;
  }
}
