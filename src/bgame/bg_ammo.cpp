// Ammunition and clip tables of the player state, their limits, the reload
// step, giving and taking weapons, fire state bits and charge settings.
#include "bgame/bg_ammo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "database/records/db_records.h"

namespace {

// Keeps a player's rounds in two tables of the player state, one for stock and one for clips. A
// weapon value and the alternate-mode choice are first resolved to a key, and the key then finds,
// creates or frees an entry, so weapons with equal keys share rounds. Queries look up without
// creating, while changes go through the find-or-create path. Reloading moves rounds from stock to
// clip, and giving or taking a weapon updates held slots and table entries together.
constexpr int32_t PERK_EXTENDED_MAGS = 12;
constexpr int32_t PERK_EXTRA_TACTICAL = 21;
constexpr int32_t PERK_EXTRA_LETHAL = 22;

// The reload-start states of a hand.
constexpr uint32_t WEAPON_STATE_RELOAD_START = 11;
constexpr uint32_t WEAPON_STATE_RELOAD_START_INTERRUPT = 12;


// Shared by all players, so each call passes the client number along. While it is null, adding a
// shield-like weapon reports nothing.
BgShieldValueSink shieldSink = nullptr;

// The key {0, 0} has two meanings: a free table entry, and a definition that names no key. Rounds
// must therefore never be stored under it, which is why the key functions replace it with the
// weapon's own value.
bool isEmptyKey(const AmmoKey& key) { return key.index == 0 && key.alt == 0; }

template <typename T>
T resolvedRaw(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_ReadWeaponDefRaw<T>(BG_GetWeaponDef(weapon, useAlt), field);
}

// True when the weapon's own definition neither names an alternate weapon nor is an alternate-mode
// definition itself. If such a weapon still has an alternate mode, the key functions treat that
// mode as supplied by an attachment.
bool ownDefIsPlain(uint32_t weapon) {
  const WeaponDef* own = BG_GetWeaponDef(weapon, false);
  return BG_ReadWeaponDefRaw<uint32_t>(own, WEAPON_FIELD_ALT_WEAPON) == 0 &&
         BG_ReadWeaponDefRaw<uint8_t>(own, WEAPON_FIELD_IS_ALT_MODE_DEF) == 0;
}

// A key lies in the definition as a 32-bit index followed directly by the alternate byte, hence
// the read at field + 4.
AmmoKey storedKey(uint32_t weapon, bool useAlt, uint32_t field) {
  const WeaponDef* def = BG_GetWeaponDef(weapon, useAlt);
  AmmoKey key{};
  key.index = BG_ReadWeaponDefRaw<uint32_t>(def, field);
  key.alt = BG_ReadWeaponDefRaw<uint8_t>(def, field + 4);
  return key;
}

// A definition naming no key keeps its rounds under the whole weapon value;
// the alternate mode gets a flag of its own unless an attachment supplying
// it keeps the weapon.
AmmoKey ownValueKey(uint32_t weapon, bool useAlt) {
  // For example, weapon value 5 gives {5, 0}, and {5, 1} in alternate mode. Without an alternate
  // mode useAlt has no effect, so both queries reach the same rounds.
  AmmoKey key{};
  key.index = weapon;
  if (useAlt && BG_WeaponHasAltMode(weapon) && !(ownDefIsPlain(weapon) && BG_AnyAttachmentKeepsWeapon(weapon)))
    key.alt = 1;
  return key;
}

// Returns a pointer into the table itself, or null when no entry has the key. Both index and
// alternate flag must match.
template <typename Entry, size_t N>
Entry* findEntry(Entry (&table)[N], const AmmoKey& key) {
  for (Entry& entry : table)
    if (BG_AmmoKeysEqual(entry.key, key)) return &entry;
  return nullptr;
}
template <typename Entry, size_t N>
const Entry* findEntry(const Entry (&table)[N], const AmmoKey& key) {
  for (const Entry& entry : table)
    if (BG_AmmoKeysEqual(entry.key, key)) return &entry;
  return nullptr;
}

template <typename Entry, size_t N>
Entry* findOrCreate(Entry (&table)[N], const AmmoKey& key) {
  // The whole table is searched before a free entry is taken. Freed entries leave holes, so
  // stopping at the first hole could create a second entry for a key stored further on.
  if (Entry* found = findEntry(table, key)) return found;
  Entry* slot = &table[0];  // all taken: entry 0 starts over under the new key
  for (Entry& entry : table)
    if (isEmptyKey(entry.key)) {
      slot = &entry;
      break;
    }
  // Zeroing the whole entry keeps the rounds and charge of an evicted key from passing to the new
  // one.
  std::memset(slot, 0, sizeof(*slot));
  slot->key = key;
  return slot;
}

// Zeroing also resets the key to {0, 0}, which makes the entry free for findOrCreate. A key that
// is not in the table is ignored.
template <typename Entry, size_t N>
void freeEntry(Entry (&table)[N], const AmmoKey& key) {
  if (Entry* entry = findEntry(table, key)) std::memset(entry, 0, sizeof(*entry));
}

int32_t clipBothHands(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, useAlt);
  return BG_GetClipAmmoForKey(ps, key, 0) + BG_GetClipAmmoForKey(ps, key, 1);
}

int32_t dvarInt(const dvar* var) { return var ? var->current.integer : 0; }

// The class comes from the non-alternate definition even when the caller asks about the alternate
// mode. A class without a case, or a dvar that is not registered, adds nothing.
int32_t extendedMagsExtra(uint32_t weapon) {
  switch (BG_GetWeaponClass(weapon, false)) {
    case 0:
    case 1:  // the sniper class reads the rifle extra
      return dvarInt(perk_dvars.perk_extendedMagsRifleAmmo);
    case 2:
      return dvarInt(perk_dvars.perk_extendedMagsMGAmmo);
    case 3:
      return dvarInt(perk_dvars.perk_extendedMagsSMGAmmo);
    case 4:
      return dvarInt(perk_dvars.perk_extendedMagsSpreadAmmo);
    case 5:
      return dvarInt(perk_dvars.perk_extendedMagsPistolAmmo);
    default:
      return 0;
  }
}

// The extra lethal or tactical offhands the perks give.
int32_t offhandExtra(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  // The null test comes first because BG_GetClipSize may be asked without a player. Only inventory
  // type 1 qualifies, and the weapon must also be the one set in the matching offhand slot.
  if (!ps || resolvedRaw<int32_t>(weapon, useAlt, WEAPON_FIELD_INVENTORY_TYPE) != 1) return 0;
  int32_t extra = 0;
  if (weapon == ps->offhandPrimary && BG_HasPerk(ps, PERK_EXTRA_LETHAL)) extra += dvarInt(perk_dvars.perk_numExtraLethal);
  if (weapon == ps->offhandSecondary && BG_HasPerk(ps, PERK_EXTRA_TACTICAL))
    extra += dvarInt(perk_dvars.perk_numExtraTactical);
  return extra;
}

int32_t sharedCapIndex(uint32_t weapon, bool useAlt) {
  return resolvedRaw<int32_t>(weapon, useAlt, WEAPON_FIELD_SHARED_AMMO_CAP_INDEX);
}
// A negative cap index means no shared cap, so 0 is a valid group. Weapon index 0 is rejected
// before its definition is read.
bool hasSharedCap(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponIndex(weapon) != 0 && sharedCapIndex(weapon, useAlt) >= 0;
}

HeldWeaponState* heldRecord(PlayerState* ps, uint32_t weapon) { return BG_PlayerHasWeapon(ps, weapon); }
const HeldWeaponState* heldRecord(const PlayerState* ps, uint32_t weapon) {
  return ps ? BG_PlayerHasWeapon(ps, weapon) : nullptr;
}

// Walks the rounds of a shared-cap group once per key: stock keys of
// weapons that are not clip-only, clip keys of those that are.
template <typename Fn>
void forEachGroupKey(const PlayerState* ps, int32_t group, bool useAlt, Fn fn) {
  // Each held slot adds at most one key, so MAX_HELD_WEAPONS entries are enough for either list.
  AmmoKey seenStock[MAX_HELD_WEAPONS];
  AmmoKey seenClip[MAX_HELD_WEAPONS];
  int32_t stockCount = 0;
  int32_t clipCount = 0;
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot) {
    const uint32_t held = ps->heldWeapons[slot];
    if (BG_GetWeaponIndex(held) == 0 || !hasSharedCap(held, useAlt) || sharedCapIndex(held, useAlt) != group) continue;
    const bool clipOnly = BG_WeaponIsClipOnly(held, useAlt);
    const AmmoKey key = clipOnly ? BG_GetClipIndexForWeapon(held, useAlt) : BG_GetAmmoIndexForWeapon(held, useAlt);
    // Stock and clip keys are remembered apart because they address different tables. A weapon's
    // own value can serve as a key in both, and equal keys there still mean different rounds.
    AmmoKey* seen = clipOnly ? seenClip : seenStock;
    int32_t& count = clipOnly ? clipCount : stockCount;
    // Two weapons drawing on one stock of 60 must count as 60, not 120. The callback therefore
    // sees only the first slot holding a key, and any slot data it reads belongs to that weapon.
    if (std::any_of(seen, seen + count, [&](const AmmoKey& k) { return BG_AmmoKeysEqual(k, key); })) continue;
    seen[count++] = key;
    fn(slot, held, clipOnly, key);
  }
}

}  // namespace

// ----- keys -----

AmmoKey BG_GetAmmoIndexForWeapon(uint32_t weapon, bool useAlt) {
  AmmoKey key = storedKey(weapon, useAlt, WEAPON_FIELD_AMMO_INDEX);
  if (isEmptyKey(key)) return ownValueKey(weapon, useAlt);
  // An alternate mode an attachment supplies has a stock of its own unless
  // the attachment keeps the weapon.
  if (useAlt && BG_WeaponHasAltMode(weapon) && ownDefIsPlain(weapon) && !BG_AnyAttachmentKeepsWeapon(weapon))
    key.alt = 1;
  return key;
}

// Unlike the stock key, a clip key named by the definition is used as it stands, with no alternate
// flag added for a mode that an attachment supplies.
AmmoKey BG_GetClipIndexForWeapon(uint32_t weapon, bool useAlt) {
  const AmmoKey key = storedKey(weapon, useAlt, WEAPON_FIELD_CLIP_INDEX);
  return isEmptyKey(key) ? ownValueKey(weapon, useAlt) : key;
}

// ----- table primitives -----

ClipEntry* BG_GetClipEntry(PlayerState* ps, AmmoKey key) { return findOrCreate(ps->clips, key); }
// The pointer leads into the player state's own table. Do not hold it across another create: on a
// full table entry 0 may be handed to a different key.
AmmoEntry* BG_GetAmmoEntry(PlayerState* ps, AmmoKey key) { return findOrCreate(ps->ammo, key); }

// A missing entry is created with zero counts first, so the amount becomes its count. Nothing is
// clamped to the clip size, and hand is used directly as an array index.
ClipEntry* BG_AddClipAmmoForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t amount) {
  ClipEntry* entry = BG_GetClipEntry(ps, key);
  entry->count[hand] += amount;
  return entry;
}
ClipEntry* BG_SetClipAmmoForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t count) {
  ClipEntry* entry = BG_GetClipEntry(ps, key);
  entry->count[hand] = count;
  return entry;
}
ClipEntry* BG_SetClipChargeForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t value) {
  ClipEntry* entry = BG_GetClipEntry(ps, key);
  entry->charge[hand] = value;
  return entry;
}
void BG_SetClipChargeForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t value, int32_t hand) {
  BG_SetClipChargeForIndex(ps, BG_GetClipIndexForWeapon(weapon, useAlt), hand, value);
}
void BG_TakeClipAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t amount, int32_t hand) {
  BG_AddClipAmmoForIndex(ps, BG_GetClipIndexForWeapon(weapon, useAlt), hand, -amount);
}
void BG_SetClipAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t count, int32_t hand) {
  BG_SetClipAmmoForIndex(ps, BG_GetClipIndexForWeapon(weapon, useAlt), hand, count);
}
void BG_ClearClipEntry(PlayerState* ps, uint32_t weapon, bool useAlt) {
  freeEntry(ps->clips, BG_GetClipIndexForWeapon(weapon, useAlt));
}
// Works on the stock only and accepts negative amounts, as BG_MoveStockToClip passes. An entry
// that drops to 0 stays in the table under its key.
void BG_AddAmmo(PlayerState* ps, AmmoKey key, int32_t amount) { BG_GetAmmoEntry(ps, key)->count += amount; }
void BG_SetAmmo(PlayerState* ps, AmmoKey key, int32_t count) { BG_GetAmmoEntry(ps, key)->count = count; }
void BG_SetAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t count) {
  BG_SetAmmo(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt), count);
}

int32_t BG_GetAmmoForKey(const PlayerState* ps, AmmoKey key) {
  const AmmoEntry* entry = findEntry(ps->ammo, key);
  return entry ? entry->count : 0;
}
int32_t BG_GetClipAmmoForKey(const PlayerState* ps, AmmoKey key, int32_t hand) {
  const ClipEntry* entry = findEntry(ps->clips, key);
  return entry ? entry->count[hand] : 0;
}
int32_t BG_GetClipAmmoForWeapon(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand) {
  return BG_GetClipAmmoForKey(ps, BG_GetClipIndexForWeapon(weapon, useAlt), hand);
}

// ----- queries -----

int32_t BG_GetClipSize(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  // The magazine extra applies only to clips above one round. With a rifle extra of 10, a clip of
  // 30 becomes 40, while a clip of 1 stays 1. Offhand extras have no such condition.
  int32_t size = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_CLIP_SIZE);
  if (size > 1 && ps && BG_HasPerk(ps, PERK_EXTENDED_MAGS)) size += extendedMagsExtra(weapon);
  return size + offhandExtra(ps, weapon, useAlt);
}

// The limit belongs to the stock key rather than to the weapon asked about: the first held weapon
// using that key, in slot order, supplies it. If no held weapon draws on the key, the result is 0.
// Clip-only weapons and weapons with a shared cap are answered before the search.
int32_t BG_GetMaxAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt, uint32_t excludeWeapon) {
  if (BG_WeaponIsClipOnly(weapon, useAlt)) return BG_GetClipSize(ps, weapon, useAlt);
  if (hasSharedCap(weapon, useAlt)) return resolvedRaw<int32_t>(weapon, useAlt, WEAPON_FIELD_SHARED_AMMO_CAP);
  const AmmoKey key = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  for (uint32_t held : ps->heldWeapons) {
    // Leaving a weapon out gives the limit the remaining weapons would set. BG_GetAmmoRoom passes
    // 0 so that no held weapon is left out.
    if (BG_GetWeaponIndex(held) == 0 || held == excludeWeapon) continue;
    if (!BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(held, useAlt), key)) continue;
    if (hasSharedCap(held, useAlt)) return resolvedRaw<int32_t>(held, useAlt, WEAPON_FIELD_SHARED_AMMO_CAP);
    // In alternate mode a matching weapon without such a mode is passed over and the search goes
    // on, since its maximum would not describe that mode.
    if (!useAlt || BG_WeaponHasAltMode(held)) return BG_GetWeaponDefIntField(held, useAlt, WEAPON_FIELD_MAX_AMMO);
  }
  return 0;
}

int32_t BG_GetStockAmmoForWeapon(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  // The shared cap is tested before clip-only because a group can mix both kinds: clip-only
  // members add their clips to the sum and the others add their stock.
  if (hasSharedCap(weapon, useAlt)) {
    int32_t sum = 0;
    forEachGroupKey(ps, sharedCapIndex(weapon, useAlt), useAlt,
                    [&](int32_t, uint32_t, bool clipOnly, const AmmoKey& key) {
                      sum += clipOnly ? BG_GetClipAmmoForKey(ps, key, 0) + BG_GetClipAmmoForKey(ps, key, 1)
                                      : BG_GetAmmoForKey(ps, key);
                    });
    return sum;
  }
  if (BG_WeaponIsClipOnly(weapon, useAlt)) return clipBothHands(ps, weapon, useAlt);
  return BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt));
}

// Returns how many more rounds fit, by one of three routes: maximum minus stock, clip size minus
// clip rounds, or shared cap minus the rounds of the whole group. The result is not clamped, so
// holding more than the limit gives a negative number.
int32_t BG_GetAmmoRoom(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  if (!hasSharedCap(weapon, useAlt)) {
    if (!BG_WeaponIsClipOnly(weapon, useAlt))
      return BG_GetMaxAmmo(ps, weapon, useAlt, 0) - BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt));
    const int32_t size = BG_GetClipSize(ps, weapon, useAlt);
    // With a clip size of 4, 3 rounds in hand 0 and 1 in hand 1, the room is 1, or 1 + 3 = 4 when
    // dual wielding counts the second hand.
    int32_t room = size - BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 0);
    const uint32_t current = BG_GetPlayerCurrentWeapon(ps);
    if (ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(current, BG_IsAltWeaponActive(ps)))
      room += size - BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 1);
    return room;
  }
  int32_t room = resolvedRaw<int32_t>(weapon, useAlt, WEAPON_FIELD_SHARED_AMMO_CAP) + offhandExtra(ps, weapon, useAlt);
  forEachGroupKey(ps, sharedCapIndex(weapon, useAlt), useAlt,
                  [&](int32_t slot, uint32_t, bool clipOnly, const AmmoKey& key) {
                    if (!clipOnly) {
                      room -= BG_GetAmmoForKey(ps, key);
                      return;
                    }
                    room -= BG_GetClipAmmoForKey(ps, key, 0);
                    // The second hand counts only if this slot's record is marked for dual use.
                    // BG_GetStockAmmoForWeapon adds both hands without that test.
                    if (ps->heldWeaponStates[slot].dualUse) room -= BG_GetClipAmmoForKey(ps, key, 1);
                  });
  return room;
}

// Adds the weapon's stock, the first hand's clip and, if its held record is marked for dual use,
// the second hand's clip. Shared-cap groups play no part: only this weapon's own keys are read.
int32_t BG_GetTotalAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  int32_t total = BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt)) +
                  BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 0);
  const HeldWeaponState* held = heldRecord(ps, weapon);
  if (held && held->dualUse) total += BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 1);
  return total;
}

// Tests for <= 0 rather than == 0 because BG_TakeClipAmmoForWeapon can leave a count below zero.
bool BG_IsHandClipEmpty(const PlayerState* ps, int32_t hand) {
  return BG_GetClipAmmoForWeapon(ps, BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps), hand) <= 0;
}
bool BG_IsCurrentClipEmpty(const PlayerState* ps) { return BG_IsHandClipEmpty(ps, 0); }

bool BG_WeaponIsClipOnly(uint32_t weapon, bool useAlt) { return resolvedRaw<uint8_t>(weapon, useAlt, WEAPON_FIELD_CLIP_ONLY) != 0; }
bool BG_WeaponUsesStockAmmo(uint32_t weapon, bool useAlt) {
  return resolvedRaw<uint8_t>(weapon, useAlt, WEAPON_FIELD_NO_STOCK_AMMO) == 0;
}

// Answers whether some held weapon draws on the same stock, even if the weapon asked about is not
// held. The count itself is not looked at, so an empty stock still gives true.
bool BG_PlayerHasAmmoKey(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  const AmmoKey key = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  for (uint32_t held : ps->heldWeapons) {
    if (BG_GetWeaponIndex(held) == 0) continue;
    if (useAlt && !BG_WeaponHasAltMode(held)) continue;
    if (BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(held, useAlt), key)) return true;
  }
  return false;
}

bool BG_IsFlaggedWeaponOutOfAmmo(const PlayerState* ps, uint32_t weapon) {
  const bool useAlt = ps && BG_IsAltWeaponActive(ps);
  if (!resolvedRaw<uint8_t>(weapon, useAlt, WEAPON_FIELD_UNUSABLE_WHEN_EMPTY)) return false;
  // Without a player there are no rounds to count, so a flagged weapon is reported as out of ammo.
  return !ps || BG_GetTotalAmmo(ps, weapon, useAlt) == 0;
}

// ----- held-weapon records -----

bool BG_PlayerHoldsValidWeapon(const PlayerState* ps, uint32_t weapon) {
  const uint32_t index = BG_GetWeaponIndex(weapon);
  // The index is checked against the number of weapons before the held record is looked up, so
  // index 0 and values past the end are refused.
  return index != 0 && index < BG_GetNumWeapons() && heldRecord(ps, weapon) != nullptr;
}
bool BG_PlayerDualWield(const PlayerState* ps) {
  const HeldWeaponState* held = heldRecord(ps, ps->weapon);
  return held && held->dualUse;
}
bool BG_PlayerCurrentDualWield(const PlayerState* ps) {
  const HeldWeaponState* held = heldRecord(ps, BG_GetPlayerCurrentWeapon(ps));
  return held && held->dualUse;
}
bool BG_GetAlternatingReloadMark(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = heldRecord(ps, weapon);
  return held && held->reloadAlternate;
}
void BG_SetAlternatingReloadMark(PlayerState* ps, uint32_t weapon, bool value) {
  if (HeldWeaponState* held = heldRecord(ps, weapon)) held->reloadAlternate = value ? 1 : 0;
}
bool BG_WeaponHasPlacedCharge(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = heldRecord(ps, weapon);
  return held && held->chargePlaced;
}
bool BG_IsHeldWeaponOverheated(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = heldRecord(ps, weapon);
  return held && held->overheatPenaltyTime >= 1;
}
// Does nothing when the weapon is not held. The mark lives in the slot's record, so
// BG_AddWeaponToSlot erases it when the slot is filled again.
void BG_SetWeaponRecordMark(PlayerState* ps, uint32_t weapon, int32_t hand) {
  if (HeldWeaponState* held = heldRecord(ps, weapon)) held->marks[hand] = 1;
}
void BG_ClearWeaponRecordMark(PlayerState* ps, uint32_t weapon, int32_t hand) {
  if (HeldWeaponState* held = heldRecord(ps, weapon)) held->marks[hand] = 0;
}

// ----- fire state bits -----

uint32_t BG_GetWeaponFireStateBits(const PlayerState* ps, uint32_t weapon, bool extra) {
  if (!ps || BG_IsAltWeaponActive(ps)) return 0;
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  uint32_t bits = 0;
  const int32_t burstCount = BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_BURST_COUNT);
  // With extra set, the bits describe the moment before the latest shot: the shot count goes back
  // by one and the rounds per shot return to the clip below. In a burst of 3 with shotCount 3,
  // extra gives 2 < 3 and sets the burst bit, while a plain call does not.
  const int32_t shots = ps->weaponHands[0].shotCount - (extra ? 1 : 0);
  if (burstCount > 0 && shots < burstCount) bits |= FIRE_STATE_IN_BURST;
  int32_t clip = BG_GetClipAmmoForWeapon(ps, weapon, false, 0);
  if (extra) clip += BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_AMMO_PER_SHOT);
  const int32_t early = BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_EARLY_SHOT_COUNT);
  const int32_t fired = BG_GetClipSize(ps, weapon, false) - clip;
  // A full clip counts as early too, since fired is then 0. With a size of 30 and an early count
  // of 2, clips of 30, 29 and 28 set the bit and 27 does not. The test for fired >= 0 excludes a
  // clip holding more than its size.
  if (early > 0 && fired >= 0 && fired <= early) bits |= FIRE_STATE_EARLY_SHOT;
  if (BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ODD_CLIP_FLAG) && (clip & 1)) bits |= FIRE_STATE_ODD_CLIP;
  return bits;
}
uint32_t BG_GetCurrentWeaponFireStateBits(const PlayerState* ps, bool extra) {
  return ps ? BG_GetWeaponFireStateBits(ps, BG_GetPlayerCurrentWeapon(ps), extra) : 0;
}

// ----- changes -----

void BG_MoveStockToClip(PlayerState* ps, int32_t hand, int32_t amount) {
  // The same amount is added to one table and taken from the other, so the total stays the same.
  // Neither side is limited here, so the caller must work out an amount that both can bear, as
  // BG_ReloadAddAmmo does.
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = BG_IsAltWeaponActive(ps);
  BG_AddClipAmmoForIndex(ps, BG_GetClipIndexForWeapon(weapon, useAlt), hand, amount);
  BG_AddAmmo(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt), -amount);
}

void BG_ReloadAddAmmo(PlayerState* ps, int32_t hand) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = BG_IsAltWeaponActive(ps);
  const int32_t add = BG_GetReloadAmmoAdd(weapon, useAlt);
  const int32_t start = BG_GetReloadStartAdd(weapon, useAlt);
  const uint32_t state = ps->weaponHands[hand].weaponState;
  const bool starting = state == WEAPON_STATE_RELOAD_START || state == WEAPON_STATE_RELOAD_START_INTERRUPT;
  // A weapon that loads nothing in its start phase leaves here, before the event and before the
  // alternating mark is flipped.
  if (starting && start == 0) return;
  const int32_t size = BG_GetClipSize(ps, weapon, useAlt);
  const int32_t stock = BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt));
  // The step is bounded by the space in this hand's clip and by the stock. With size 8, 5 rounds
  // in the clip and 20 in stock, n is min(3, 20) = 3.
  int32_t n = std::min(size - BG_GetClipAmmoForWeapon(ps, weapon, useAlt, hand), stock);
  if (starting || BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_SEGMENTED_RELOAD)) {
    if (start < size) n = std::min(start, n);
  } else if (add != 0 && add < size) {
    // An add of 0, or one not below the clip size, sets no further limit. With add 1 the 3 rounds
    // above become 1.
    n = std::min(add, n);
  }
  // The event is raised only when rounds move, but the alternating mark below flips even for n ==
  // 0.
  if (n != 0) {
    BG_MoveStockToClip(ps, hand, n);
    BG_AddPlayerStateEvent(EV_RELOAD_ADDAMMO, 0, ps);
  }
  if (BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_DUAL_MAG))
    if (HeldWeaponState* held = heldRecord(ps, weapon)) held->reloadAlternate = held->reloadAlternate ? 0 : 1;
}

bool BG_AddWeaponToSlot(PlayerState* ps, uint32_t weapon, int32_t slot) {
  // The record is cleared first so that marks, overheat or dual use of the slot's earlier weapon
  // do not carry over. Whatever weapon the slot held is overwritten, without its ammo entries
  // being freed.
  std::memset(&ps->heldWeaponStates[slot], 0, sizeof(ps->heldWeaponStates[slot]));
  ps->heldWeapons[slot] = weapon;
  // The stock entries exist from now on; an existing count is kept.
  BG_GetAmmoEntry(ps, BG_GetAmmoIndexForWeapon(weapon, false));
  if (BG_WeaponHasAltMode(weapon)) BG_GetAmmoEntry(ps, BG_GetAmmoIndexForWeapon(weapon, true));
  if (BG_WeaponIsShieldLike(weapon, false) && shieldSink) {
    const WeaponDef* def = BG_GetWeaponDef(weapon, false);
    shieldSink(ps->clientNum, BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_USE_SHIELD_VALUE)
                                  ? BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_SHIELD_VALUE)
                                  : 1);
  }
  return true;
}

// Returns false and changes nothing when every slot is taken. It does not check whether the weapon
// is already held.
bool BG_AddWeaponToFirstFreeSlot(PlayerState* ps, uint32_t weapon) {
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot)
    if (BG_GetWeaponIndex(ps->heldWeapons[slot]) == 0) return BG_AddWeaponToSlot(ps, weapon, slot);
  return false;
}

void BG_RemoveAmmoKeyIfUnused(PlayerState* ps, uint32_t weapon, bool useAlt) {
  const AmmoKey key = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  bool used = false;
  for (uint32_t& held : ps->heldWeapons) {
    // The non-alternate pass also empties the weapon's held slot. A caller that needs the slot or
    // its record must use it before this call.
    if (!useAlt && held == weapon) {
      held = 0;
      continue;
    }
    if (BG_GetWeaponIndex(held) == 0 || held == weapon) continue;
    // Another weapon can reach the same stock through its normal or its alternate mode, so both
    // keys are compared before the entry may be freed.
    if (BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(held, false), key) ||
        (BG_WeaponHasAltMode(held) && BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(held, true), key)))
      used = true;
  }
  if (!used) freeEntry(ps->ammo, key);
}

void BG_RemoveWeaponAmmo(PlayerState* ps, uint32_t weapon) {
  const bool hasAlt = BG_WeaponHasAltMode(weapon);
  BG_RemoveAmmoKeyIfUnused(ps, weapon, false);
  if (hasAlt) BG_RemoveAmmoKeyIfUnused(ps, weapon, true);
  BG_ClearClipEntry(ps, weapon, false);
  if (hasAlt) BG_ClearClipEntry(ps, weapon, true);
}

bool BG_TakePlayerWeapon(PlayerState* ps, uint32_t weapon) {
  // Possession is checked first because BG_RemoveWeaponAmmo empties the held slot, after which the
  // weapon can no longer be found by its value.
  if (!heldRecord(ps, weapon)) return false;
  BG_RemoveWeaponAmmo(ps, weapon);
  if (ps->weapon == weapon) ps->weapon = 0;
  // The grenade timer is reset together with the offhand weapon, so no countdown remains for a
  // weapon that is gone.
  if (ps->offhandWeapon == weapon) {
    ps->offhandWeapon = 0;
    ps->grenadeTimeLeft = 0;
  }
  return true;
}

bool BG_SetWeaponAltBit(PlayerState* ps, uint32_t weapon, bool alt) {
  // A weapon value already in the wanted form succeeds at once, without a check that it is held
  // and without toggling the flag.
  if (((weapon & WEAPON_MODEL_BIT) != 0) == alt) return true;
  int32_t slot = 0;
  while (slot < MAX_HELD_WEAPONS && ps->heldWeapons[slot] != weapon) ++slot;
  if (slot == MAX_HELD_WEAPONS || BG_GetWeaponIndex(weapon) == 0) return false;
  const uint32_t changed = alt ? (weapon | WEAPON_MODEL_BIT) : (weapon & ~WEAPON_MODEL_BIT);
  ps->heldWeapons[slot] = changed;
  if (ps->weapon == weapon) ps->weapon = changed;
  // Keys that are the weapon's own value follow it: the rounds stay.
  const bool useAlt = BG_IsAltWeaponActive(ps);
  // Old and new keys are resolved with the same useAlt, before the flag is toggled, so they differ
  // only by the weapon value. If a pair comes out equal, the renaming loop changes nothing.
  const AmmoKey oldClip = BG_GetClipIndexForWeapon(weapon, useAlt);
  const AmmoKey oldAmmo = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  const AmmoKey newClip = BG_GetClipIndexForWeapon(changed, useAlt);
  const AmmoKey newAmmo = BG_GetAmmoIndexForWeapon(changed, useAlt);
  for (ClipEntry& clip : ps->clips)
    if (BG_AmmoKeysEqual(clip.key, oldClip)) clip.key = newClip;
  for (AmmoEntry& ammo : ps->ammo)
    if (BG_AmmoKeysEqual(ammo.key, oldAmmo)) ammo.key = newAmmo;
  // The flag is flipped rather than set, so each successful change is visible as a difference from
  // the previous state.
  ps->weaponFlags ^= WF_ALT_TOGGLE;
  return true;
}

void BG_SetShieldValueSink(BgShieldValueSink sink) { shieldSink = sink; }

namespace {
const HookRecordRegistration BG_SET_SHIELD_VALUE_SINK_RECORD{
    "BG_SetShieldValueSink", [] { return hookRecord(&shieldSink); },
    HOOK_POINTER(decltype(shieldSink), sink, HOOK_USE_LEVEL)};
}  // namespace
BgShieldValueSink BG_GetShieldValueSink() { return shieldSink; }

// ----- charge settings -----

bool BG_GetWeaponChargeSettings(uint32_t weapon, bool useAlt, WeaponChargeSettings* out) {
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  // Alternate-mode attachments are asked for only if the weapon has such a mode; otherwise useAlt
  // is ignored.
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt && BG_WeaponHasAltMode(weapon), attachments);
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->chargeSettings) {
      std::memcpy(out, attachments[i]->chargeSettings, sizeof(*out));
      return true;
    }
  return false;
}

namespace {
// The cast drops the fraction, so 0.25 s gives 250 ms and 0.0005 s gives 0. An interval below one
// millisecond therefore counts as no interval in BG_GetChargeLevel.
int32_t toMs(float seconds) { return static_cast<int32_t>(seconds * 1000.0f); }
}  // namespace

int32_t BG_GetChargeStartTime(const WeaponChargeSettings* settings) { return settings ? toMs(settings->startTime) : 0; }
int32_t BG_GetChargeHoldTime(const WeaponChargeSettings* settings) { return settings ? toMs(settings->holdTime) : 0; }
int32_t BG_GetChargeInterval(const WeaponChargeSettings* settings) { return settings ? toMs(settings->interval) : 0; }
int32_t BG_GetChargeLevels(const WeaponChargeSettings* settings) { return settings ? settings->levels : 0; }
bool BG_GetChargeReleaseAtFull(const WeaponChargeSettings* settings) {
  return settings && settings->releaseAtFullCharge;
}

int32_t BG_GetChargeLevel(const WeaponChargeSettings* settings, int32_t time) {
  if (!settings) return 0;
  // A negative level count is raised to 0 because std::clamp below needs its upper bound to be no
  // less than its lower one.
  const int32_t levels = std::max(settings->levels, 0);
  const int32_t start = toMs(settings->startTime);
  const int32_t interval = toMs(settings->interval);
  // This guards the division below. As it precedes the start-time test, a zero interval gives all
  // levels even before the start time.
  if (interval == 0) return levels;
  if (time < start) return 0;
  const int64_t elapsed = static_cast<int64_t>(time) - start;
  // Rounds up, so a level counts from the first millisecond of its interval. With start 200 and
  // interval 100, time 200 gives 0, 201 to 300 give 1, and 301 gives 2. The 64-bit arithmetic
  // keeps the subtraction and sum from overflowing.
  const int64_t level = (elapsed + interval - 1) / interval;
  return static_cast<int32_t>(std::clamp<int64_t>(level, 0, levels));
}

float BG_GetChargeValue(const WeaponChargeSettings* settings, int32_t time) {
  if (!settings) return 0.0f;
  const int64_t full =
      static_cast<int64_t>(settings->levels) * toMs(settings->interval) + toMs(settings->startTime);
  // No start time and no steps: the charge is full at once.
  if (full == 0) return settings->maxValue;
  // The value grows linearly from time 0, not from the start time. With start 100, interval 100
  // and 4 levels, full is 500, so time 250 between values 1 and 3 gives 1 + 2 * 0.5 = 2.
  return settings->minValue +
         (settings->maxValue - settings->minValue) * static_cast<float>(time) / static_cast<float>(full);
}

// A clip with fewer rounds than levels shortens the charge. With hold 500, start 200, interval
// 100, 4 levels and 2 rounds, the result is 500 + 200 + 2 * 100 = 900 ms.
int32_t BG_GetChargeFullTime(const WeaponChargeSettings* settings, int32_t clipCount) {
  if (!settings) return 0;
  return BG_GetChargeHoldTime(settings) + BG_GetChargeStartTime(settings) +
         std::min(clipCount, BG_GetChargeLevels(settings)) * BG_GetChargeInterval(settings);
}
