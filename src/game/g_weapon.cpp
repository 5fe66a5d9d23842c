// Full weapon names to packed weapon values.
#include "game/g_weapon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_loot.h"
#include "bgame/bg_weapons.h"
#include "game/g_level.h"

namespace {

// Turns full weapon names into packed values and puts weapons and rounds into a player state.
// parseFullName finds the base weapon's index, tries the loot weapons when that fails, then reads
// the suffix words and packs index, camouflage, scope and attachment combination together. An
// unknown base or an out-of-range number gives 0. A new weapon should be given before its start
// ammunition, because the number of clips to fill is read from the held record.
constexpr int32_t NAME_TOKEN_SIZE = 128;

bool startsWith(const char* text, const char* prefix) { return !std::strncmp(text, prefix, std::strlen(prefix)); }

// "camo"/"scope" followed by one or more digit characters; the value is
// computed from character minus '0', so a name written for camouflage 100
// and above reads back.
bool readNumberedToken(const char* token, const char* prefix, uint32_t* out) {
  if (!startsWith(token, prefix)) return false;
  const char* digits = token + std::strlen(prefix);
  // The bare word "camo" is not a numbered token; the caller then treats it as an attachment word.
  if (!*digits) return false;
  uint32_t value = 0;
  for (const char* c = digits; *c; ++c) {
    // Characters above '9' are let through and count as digits worth more than 9: ':' is 10, so
    // "camo:5" reads as 10 * 10 + 5 = 105.
    if (*c < '0') return false;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    // Tested after every digit, so a long run of digits stops here well before the 32-bit value
    // could wrap.
    if (value > 0xFFFF) return false;
  }
  *out = value;
  return true;
}

uint32_t lookUpBase(const char* base) {
  return G_IsSpawning() ? BG_RegisterWeapon(base, nullptr) : BG_FindWeaponIndexForName(base);
}

uint32_t parseFullName(const char* name, int32_t depth) {
  const char* cursor = name;
  char base[NAME_TOKEN_SIZE];
  bool qx = false;
  BG_ParseWeaponBaseName(&cursor, base, sizeof(base), &qx);
  uint32_t index = lookUpBase(base);
  uint32_t lootId = 0;
  std::vector<std::string> words;
  if (index == 0 && depth == 0) {
    // A loot weapon's name: its base weapon and one more attachment.
    const LootWeaponEntry* loot = BG_FindLootWeaponByName(base);
    // Entries are added from the stats table only while the level spawns; later an unlisted name
    // simply fails.
    if (!loot && G_IsSpawning()) loot = BG_AddLootWeaponFromStatsTable(base);
    if (!loot || loot->lootId == 0 || !loot->baseName[0]) return 0;
    index = lookUpBase(loot->baseName);
    if (index == 0) return 0;
    lootId = loot->lootId;
    // The loot weapon's own attachment takes one of the MAX_WEAPON_ATTACHMENTS places, leaving one
    // fewer for words in the name.
    if (loot->attachments[0]) words.push_back(loot->attachments);
  }
  if (index == 0) return 0;
  uint32_t camo = 0, scope = 0;
  const char separator = qx ? '_' : '+';
  char token[NAME_TOKEN_SIZE];
  while (*cursor == separator || *cursor == '+' || *cursor == '_') {
    ++cursor;
    BG_ParseWeaponNameToken(&cursor, token, sizeof(token), qx);
    // A doubled separator gives an empty token. It is skipped, and the cursor has already moved,
    // so the loop still ends.
    if (!token[0]) continue;
    uint32_t value = 0;
    if (readNumberedToken(token, "camo", &value)) {
      if (value > WEAPON_CAMO_MASK - 1) return 0;  // 127 and above
      camo = value;
    } else if (readNumberedToken(token, "scope", &value)) {
      if (value > WEAPON_SCOPE_MASK) return 0;  // 32 and above
      scope = value;
    } else if (static_cast<int32_t>(words.size()) < MAX_WEAPON_ATTACHMENTS) {
      words.push_back(token);
    }
  }
  int32_t combo = 0;
  // For an alternate-mode definition the words are read but not used, and the combination stays 0.
  const WeaponDef* def = BG_GetWeaponDef(index, false);
  const bool altModeDef = def && def->isAltModeDef;
  if (!words.empty() && !altModeDef) {
    // Sorted so that the order in the name does not matter: "+b+a" and "+a+b" both become " a b".
    std::sort(words.begin(), words.end());
    std::string list;
    for (const std::string& w : words) list += " " + w;
    combo = BG_GetAttachmentCombination(list.c_str(), lootId, nullptr);
  }
  return BG_MakeWeapon(index, camo, scope, static_cast<uint32_t>(combo));
}

}  // namespace

uint32_t G_GetWeaponForName(const char* name) {
  if (!name || !name[0]) return 0;
  return parseFullName(name, 0);
}

// ---------------------------------------------------------------------------
// Giving weapons and rounds
// ---------------------------------------------------------------------------

bool G_GivePlayerWeapon(PlayerState* ps, uint32_t weapon, bool dualHand) {
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!held) {
    if (!BG_AddWeaponToFirstFreeSlot(ps, weapon)) return false;
    held = BG_PlayerHasWeapon(ps, weapon);
    if (!held) return false;
  }
  // Also written for a weapon already held, so giving it again with dualHand false clears the
  // byte.
  held->dualUse = dualHand ? 1 : 0;
  return true;
}

void G_GivePlayerAmmo(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t amount) {
  if (amount <= 0 || BG_GetWeaponIndex(weapon) == 0) return;
  if (BG_WeaponIsClipOnly(weapon, useAlt)) {
    const int32_t clip = BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 0);
    const int32_t size = BG_GetClipSize(ps, weapon, useAlt);
    // Tops up hand 0 only: a clip of 25 with size 30 and 10 more rounds ends at 30.
    BG_SetClipAmmoForWeapon(ps, weapon, useAlt, std::min(size, clip + amount), 0);
    return;
  }
  const AmmoKey key = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  const int32_t stock = BG_GetAmmoForKey(ps, key);
  const int32_t maximum = BG_GetMaxAmmo(ps, weapon, useAlt, 0);
  // The outer max keeps a stock that is already above the maximum: with 120 held, a maximum of 100
  // and 10 added, it stays 120 instead of dropping to 100.
  BG_SetAmmo(ps, key, std::max(stock, std::min(maximum, stock + amount)));
}

void G_GivePlayerStartAmmo(PlayerState* ps, uint32_t weapon, bool alreadyHeld) {
  if (BG_GetWeaponIndex(weapon) == 0) return;
  const bool hasAlt = BG_WeaponHasAltMode(weapon);
  for (int32_t mode = 0; mode < (hasAlt ? 2 : 1); ++mode) {
    const bool alt = mode == 1;
    int32_t start = BG_GetWeaponStartAmmo(weapon, alt);
    if (!alreadyHeld) {
      const int32_t size = BG_GetClipSize(ps, weapon, alt);
      const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
      const int32_t hands = held && held->dualUse ? 2 : 1;
      for (int32_t hand = 0; hand < hands; ++hand) {
        const int32_t fill = std::min(start, size);
        BG_SetClipAmmoForWeapon(ps, weapon, alt, fill, hand);
        // With 50 rounds and a clip of 30, the first hand gets 30 and a second hand 20, leaving 0;
        // with one hand, 20 go on to the stock.
        start -= fill;
      }
    }
    if (!BG_WeaponIsClipOnly(weapon, alt)) G_GivePlayerAmmo(ps, weapon, alt, start);
  }
}
