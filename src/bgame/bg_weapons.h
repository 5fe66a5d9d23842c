// Weapon definitions: the table that turns weapon assets into small
// definition indices, the links set up when a definition is registered
// (alternate weapon, ammo key, clip key, shared ammo cap), the attachment
// combinations that packed weapon values point into, and full weapon names
// in both directions. The queries over the definitions are in
// bg_weapon_queries.h and the override readers in bg_weapon_overrides.h;
// this header brings both so that callers include one file.
//
// Threads: the server thread registers and relinks (level load, zone
// changes while the database holds readers off); both sides read the table
// without a lock. The combination table has its own reader/writer lock.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"

struct MemFile;

// Slots of the definition table; slot 0 always holds the asset "none", so
// at most WEAPON_DEF_SLOTS - 1 definitions are registered.
inline constexpr uint32_t WEAPON_DEF_SLOTS = 360;
static_assert(WEAPON_DEF_SLOTS - 1 <= WEAPON_INDEX_MASK, "every slot must be reachable by a packed index");
// Attachment combinations; record 0 means no attachments. The combination
// field of a packed weapon (8 bits) must reach each.
inline constexpr int32_t MAX_ATTACHMENT_COMBINATIONS = 64;
static_assert(MAX_ATTACHMENT_COMBINATIONS <= WEAPON_COMBO_MASK + 1);
// Attachments of one combination.
inline constexpr int32_t MAX_WEAPON_ATTACHMENTS = 5;
// The longest stored name list of a combination, terminator included.
inline constexpr int32_t ATTACHMENT_NAME_LIST_SIZE = 160;

// The alternate mode of every definition query: weapon flag 0x4000.
inline bool BG_IsAltWeaponActive(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
// The offhand weapon while one is in use, else the current weapon.
inline uint32_t BG_GetPlayerCurrentWeapon(const PlayerState* ps) {
  return (ps->weaponFlags & WF_OFFHAND_IN_USE) ? ps->offhandWeapon : ps->weapon;
}

// ---------------------------------------------------------------------------
// Definition table.

using WeaponRegisteredFunc = void (*)(uint32_t index);

// The asset "none" (a default stands in when no zone holds one; before the
// database is up a built-in empty record named "none").
const WeaponDef* BG_GetNoneWeaponDef();
// Clears every slot and puts "none" in slot 0; unless keepCombinations,
// also resets the attachment combinations. The count is left as it is.
void BG_ResetWeaponDefTable(bool keepCombinations);
// Shutdown: the definition count (and the default weapon index) back to 0.
void BG_ClearWeaponDefs();
// The index of a weapon by name, registering it when needed: 0 for "",
// "none" (any case), a missing asset or one only a default stands for.
uint32_t BG_RegisterWeapon(const char* name, WeaponRegisteredFunc onRegistered);
// Puts def into the next slot and links it. Error code 1 naming the limit
// when every slot is taken.
uint32_t BG_SetupWeaponDef(const WeaponDef* def, WeaponRegisteredFunc onRegistered, bool skipAltLink);
// Recomputes every link after zones loaded or unloaded.
void BG_RelinkWeaponDefs();
// Links every definition to the definitions of its base weapon again (the
// links BG_RelinkWeaponDefs recomputes), for scripts that swapped zones.
void BG_LinkBaseWeapons();
// Ammo keys shared by weapons whose names share a stem.
void BG_ShareAmmoByWeaponStem();
uint32_t BG_FindWeaponIndexForName(const char* name);
// count + 1: slot 0 counts.
uint32_t BG_GetNumWeapons();
// The definition of bits 0-8, or with altMode that of its alternate
// weapon when it names one. Never null.
const WeaponDef* BG_GetWeaponDef(uint32_t weapon, bool altMode);
bool BG_WeaponHasNoAltWeaponDef(uint32_t weapon);
// The index of "defaultweapon" the server game keeps beside the table.
uint32_t BG_GetDefaultWeaponIndex();
void BG_SetDefaultWeaponIndex(uint32_t index);

// ---------------------------------------------------------------------------
// Full weapon names. The builders write at most size - 1 characters and a
// terminator (a name too long is cut); they answer buffer.

char* BG_GetWeaponNameComplete(uint32_t weapon, bool altMode, char* buffer, int32_t size);
char* BG_GetWeaponName(uint32_t weapon, char* buffer, int32_t size);
// The base name only (the loot display name when the combination has one).
char* BG_GetWeaponBaseName(uint32_t weapon, char* buffer, int32_t size);
// Token scanners of the full-name parser; out holds outSize bytes (a longer
// token is cut). The cursor is left on the separator ending the token.
void BG_ParseWeaponBaseName(const char** cursor, char* out, int32_t outSize, bool* outQxGrammar);
void BG_ParseWeaponNameToken(const char** cursor, char* out, int32_t outSize, bool qxGrammar);
// Whether a name starts with "qx", a digit 5-9 and "_".
bool BG_IsQxGrammarName(const char* name);

// ---------------------------------------------------------------------------
// Attachment combinations.

struct WeaponCombination {
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  int32_t count;
  uint32_t lootId;
};

using CombinationAddedFunc = void (*)(int32_t index, uint32_t lootId, const char* nameList);

// h = 5381; h = h * 33 ^ lower(c) over every character and the terminator.
uint32_t BG_HashName(const char* text);
void BG_ResetAttachmentCombinations();
// The combination of a name list (names in byte order, each after a space;
// the leading space may be left out), added when new. 0 for no words, an
// unknown attachment (error code 1 as well) or a full table.
int32_t BG_GetAttachmentCombination(const char* nameList, uint32_t lootId, CombinationAddedFunc onAdded);
// -1 when no record matches.
int32_t BG_FindAttachmentCombination(const char* nameList);
int32_t BG_GetAttachmentCombinationCount();
// The weapon's record; record 0 for an index not in use.
const WeaponCombination* BG_GetWeaponCombination(uint32_t weapon);
int32_t BG_GetWeaponAttachments(uint32_t weapon, const WeaponAttachment** out);
const WeaponAttachment* BG_GetAttachmentOfType(uint32_t weapon, uint32_t type);
int32_t BG_GetWeaponAttachmentIndices(uint32_t weapon, int32_t* out);
// The record's names sorted by bytes, each after separator (type 4 left out
// unless asked); answers the end of the text. out holds size bytes.
char* BG_AppendAttachmentNames(const WeaponCombination* combination, bool includeType4, char* out, int32_t size,
                               char separator);
void BG_SaveAttachmentCombinations(MemFile* file);
// False at the first record that does not come back at its index, a name
// list that overruns its buffer or a count outside 1-64.
bool BG_LoadAttachmentCombinations(MemFile* file, CombinationAddedFunc onAdded);

#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
