// The weapon definition table, registration and its links, and full weapon
// names both ways.
//
// Invariant: slots 1..count hold the registered definitions in registration
// order and slot 0 the asset "none"; count only grows until a shutdown sets
// it back to 0. A slot beyond count may hold a stale pointer, so readers go
// through the mask and the slot, never through a pointer kept elsewhere.
#include "bgame/bg_weapons.h"

#include "bgame/bg_loot.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"

namespace {

// Links between definitions are stored inside the asset records the slots point at, not in this
// table. Replacing an asset therefore loses its links until they are computed again, while the
// index of a slot stays the same.
struct WeaponTable {
  const WeaponDef* defs[WEAPON_DEF_SLOTS];
  uint32_t count;
  uint32_t cachedIndex;  // the last index found by name
  uint32_t defaultWeaponIndex;
};

// What stands in slot 0 before the database can give the asset "none".
struct BuiltinNoneDef {
  // Aligned to 8 because the record is read as a definition holding pointers. Fields not written
  // by the constructor stay zero, so this record has no alternate weapon and does not share ammo.
  alignas(8) uint8_t bytes[WEAPON_DEF_SIZE];
  BuiltinNoneDef() : bytes{} {
    const char* name = "none";
    std::memcpy(bytes + WEAPON_FIELD_NAME, &name, sizeof(name));
    // The cap index uses -1 for "no shared cap", the same value setupSharedAmmoCap leaves on a
    // definition without a cap name. A zero would read as an index.
    const int32_t noCap = -1;
    std::memcpy(bytes + WEAPON_FIELD_SHARED_AMMO_CAP_INDEX, &noCap, sizeof(noCap));
  }
  const WeaponDef* def() const { return reinterpret_cast<const WeaponDef*>(bytes); }
};
const BuiltinNoneDef builtinNone;

WeaponTable table = {{builtinNone.def()}, 0, 0, 0};

// Takes a packed weapon value as well as a bare index, since the mask drops the higher bits first.
// The result is never null: an empty slot falls back to slot 0, and an empty slot 0 to the
// built-in record.
const WeaponDef* slotDef(uint32_t index) {
  index &= WEAPON_INDEX_MASK;
  // Indices past the registered ones read as "none": the index field
  // reaches past the table, and after a shutdown the slots still point at
  // assets whose zones may be gone.
  const WeaponDef* def = index <= table.count ? table.defs[index] : nullptr;
  return def ? def : table.defs[0] ? table.defs[0] : builtinNone.def();
}

// Assets are handed out const, but their link fields are filled in at registration, so the setup
// functions write through this cast into the asset itself.
WeaponDef* writable(const WeaponDef* def) { return const_cast<WeaponDef*>(def); }

// A key is a 32-bit index followed by one byte. Both are written, so two definitions given the
// same index have equal keys whatever the asset held in that byte.
void setKey(uint32_t index, uint32_t field, uint32_t keyIndex) {
  WeaponDef* def = writable(table.defs[index]);
  BG_WriteWeaponDefRaw<uint32_t>(def, field, keyIndex);
  BG_WriteWeaponDefRaw<uint8_t>(def, field + 4, 0);
}

const char* bareName(uint32_t index, char* buffer, int32_t size) {
  return BG_GetWeaponName(index, buffer, size);
}

// Points each definition at the earliest one with the same cap name, ignoring case. If slots 2, 5
// and 7 name the same cap, all three get index 2: slot 2 finds no earlier match and takes its own
// index on the last line. An empty cap name leaves -1. Members of a group must agree on the cap
// value, otherwise the mismatch is raised as a drop error.
void setupSharedAmmoCap(uint32_t index) {
  WeaponDef* def = writable(table.defs[index]);
  BG_WriteWeaponDefRaw<int32_t>(def, WEAPON_FIELD_SHARED_AMMO_CAP_INDEX, -1);
  const char* capName = BG_ReadWeaponDefString(def, WEAPON_FIELD_SHARED_AMMO_CAP_NAME);
  if (!capName[0]) return;
  for (uint32_t other = 1; other < index; ++other) {
    const WeaponDef* otherDef = table.defs[other];
    if (I_stricmp(capName, BG_ReadWeaponDefString(otherDef, WEAPON_FIELD_SHARED_AMMO_CAP_NAME)) != 0) continue;
    BG_WriteWeaponDefRaw<int32_t>(def, WEAPON_FIELD_SHARED_AMMO_CAP_INDEX, static_cast<int32_t>(other));
    const int32_t cap = BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_SHARED_AMMO_CAP);
    const int32_t otherCap = BG_ReadWeaponDefRaw<int32_t>(otherDef, WEAPON_FIELD_SHARED_AMMO_CAP);
    if (cap != otherCap) {
      char name[256];
      char otherName[256];
      Com_Error(ERR_DROP,
                "\x1f" "Shared ammo cap mismatch for \"%s\" shared ammo cap: '%s\" set it to %i, but \"%s\" already "
                "set it to %i.\n",
                capName, bareName(index, name, sizeof(name)), cap, bareName(other, otherName, sizeof(otherName)),
                otherCap);
    }
    return;
  }
  BG_WriteWeaponDefRaw<int32_t>(def, WEAPON_FIELD_SHARED_AMMO_CAP_INDEX, static_cast<int32_t>(index));
}

bool isPlainDef(const WeaponDef* def) {
  return BG_ReadWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON) == 0 &&
         BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_IS_ALT_MODE_DEF) == 0;
}

// The first earlier definition sharing ammo with the same name text.
uint32_t findSharedByName(uint32_t index, uint32_t nameField) {
  const WeaponDef* def = table.defs[index];
  if (!BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_SHARED_AMMO) || index < 2) return 0;
  const char* name = BG_ReadWeaponDefString(def, nameField);
  for (uint32_t other = 1; other < index; ++other) {
    const WeaponDef* otherDef = table.defs[other];
    if (BG_ReadWeaponDefRaw<uint8_t>(otherDef, WEAPON_FIELD_SHARED_AMMO) &&
        I_strcmp(name, BG_ReadWeaponDefString(otherDef, nameField)) == 0)
      return other;
  }
  return 0;
}

void setupClipIndex(uint32_t index) {
  const uint32_t shared = findSharedByName(index, WEAPON_FIELD_CLIP_NAME);
  if (shared) {
    setKey(index, WEAPON_FIELD_CLIP_INDEX, shared);
    return;
  }
  // A plain weapon keeps the asset's {0, 0}: its clip key is then the whole
  // weapon value, so each camouflage and attachment variant has its clip.
  if (index == 0 || !isPlainDef(table.defs[index])) setKey(index, WEAPON_FIELD_CLIP_INDEX, index);
}

void setupAmmoIndex(uint32_t index) {
  const uint32_t shared = findSharedByName(index, WEAPON_FIELD_AMMO_NAME);
  setKey(index, WEAPON_FIELD_AMMO_INDEX, shared ? shared : index);
}

void linkAltWeapon(uint32_t index, WeaponRegisteredFunc onRegistered) {
  WeaponDef* def = writable(table.defs[index]);
  // Cleared first so that a definition naming no alternate ends with 0 instead of a link from an
  // earlier pass.
  BG_WriteWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON, 0);
  const char* altName = BG_ReadWeaponDefString(def, WEAPON_FIELD_ALT_WEAPON_NAME);
  if (!altName[0]) return;
  // This may register a new definition and so raise table.count, and that registration can come
  // back here for its own alternate. Two weapons naming each other still end, because a definition
  // is in its slot before its link is made and the name lookup then finds it. The def pointer
  // stays usable because it points at the asset, not at the slot.
  const uint32_t alt = BG_RegisterWeapon(altName, onRegistered);
  BG_WriteWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON, alt);
  if (BG_GetWeaponIndex(alt) == 0) {
    char name[256];
    Com_Error(ERR_DROP, "\x1f" "could not find altWeapon '%s' for weapon '%s'", altName,
              bareName(index, name, sizeof(name)));
  }
}

// A bounded writer: keeps the text terminated and cuts what does not fit.
struct NameWriter {
  char* out;
  int32_t size;
  int32_t length;
  void put(char c) {
    // One byte is kept back for the terminator: with size 4, "abcde" is stored as "abc" and the
    // remaining characters are dropped.
    if (length + 1 < size) out[length++] = c;
    out[length] = '\0';
  }
  void put(const char* text) {
    while (*text) put(*text++);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Table.

const WeaponDef* BG_GetNoneWeaponDef() {
  // Without an asset "none" and without the type's default the lookup would
  // end the process; the built-in record answers instead.
  if (!DB_AssetExists(ASSET_TYPE_WEAPON, "none") && !DB_AssetExists(ASSET_TYPE_WEAPON, "defaultweapon"))
    return builtinNone.def();
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_WEAPON, "none", true);
  return header.data ? static_cast<const WeaponDef*>(header.data) : builtinNone.def();
}

void BG_ResetWeaponDefTable(bool keepCombinations) {
  for (const WeaponDef*& def : table.defs) def = nullptr;
  table.defs[0] = BG_GetNoneWeaponDef();
  // The cached index must go with the slots, since the name lookup reads the definition in the
  // cached slot before it scans.
  table.cachedIndex = 0;
  if (!keepCombinations) BG_ResetAttachmentCombinations();
}

// The slots keep their pointers. With count at 0, slotDef answers slot 0 for every other index,
// which is what keeps the old pointers from being read through it.
void BG_ClearWeaponDefs() {
  table.defaultWeaponIndex = 0;
  table.count = 0;
  table.cachedIndex = 0;
}

uint32_t BG_GetNumWeapons() { return table.count + 1; }

uint32_t BG_GetDefaultWeaponIndex() { return table.defaultWeaponIndex; }
void BG_SetDefaultWeaponIndex(uint32_t index) { table.defaultWeaponIndex = index; }

// With altMode, a weapon whose alternate link is 0 answers its own definition, so callers need not
// check for an alternate first.
const WeaponDef* BG_GetWeaponDef(uint32_t weapon, bool altMode) {
  const WeaponDef* def = slotDef(weapon);
  if (altMode) {
    const uint32_t alt = BG_ReadWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON);
    if (BG_GetWeaponIndex(alt) != 0) return slotDef(alt);
  }
  return def;
}

bool BG_WeaponHasNoAltWeaponDef(uint32_t weapon) {
  return BG_GetWeaponIndex(weapon) != 0 && isPlainDef(slotDef(weapon));
}

// Names are compared without case, and 0 stands for both a null name and no match. The cached slot
// is tried first, so repeated lookups of one name skip the scan.
uint32_t BG_FindWeaponIndexForName(const char* name) {
  if (!name) return 0;
  // The full name of a bare index (combination 0, no camouflage or scope,
  // not the alternate mode) is the definition's name itself.
  if (table.cachedIndex != 0 && table.cachedIndex < table.count + 1 &&
      I_stricmp(name, BG_GetWeaponDefName(table.defs[table.cachedIndex])) == 0)
    return table.cachedIndex;
  for (uint32_t index = 1; index <= table.count; ++index) {
    if (I_stricmp(name, BG_GetWeaponDefName(table.defs[index])) == 0) {
      table.cachedIndex = index;
      return index;
    }
  }
  return 0;
}

uint32_t BG_RegisterWeapon(const char* name, WeaponRegisteredFunc onRegistered) {
  if (!name || !name[0] || I_stricmp(name, "none") == 0) return 0;
  // An already registered name returns its existing index here, so it takes no second slot and its
  // callback does not run again.
  const uint32_t found = BG_FindWeaponIndexForName(name);
  if (found) return found;
  if (DB_IsAssetDefault(ASSET_TYPE_WEAPON, name)) return 0;
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_WEAPON, name, true);
  if (!header.data) return 0;
  const WeaponDef* def = static_cast<const WeaponDef*>(header.data);
  return BG_SetupWeaponDef(def, onRegistered, BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_IS_ALT_MODE_DEF) == 0);
}

uint32_t BG_SetupWeaponDef(const WeaponDef* def, WeaponRegisteredFunc onRegistered, bool skipAltLink) {
  // The index field could name 511 definitions, but the table has 360 slots.
  if (table.count + 1 >= WEAPON_DEF_SLOTS)
    Com_Error(ERR_DROP, "\x1f" "Too many weapons: '%s' would exceed the limit of %u weapon definitions\n",
              BG_GetWeaponDefName(def), WEAPON_DEF_SLOTS - 1);
  const uint32_t index = (table.count + 1) & WEAPON_INDEX_MASK;
  // The count and slot are set before any link is computed: the setup functions read the
  // definition through its index, and a nested registration of the alternate weapon must take the
  // following slot.
  table.count = index;
  table.defs[index] = def;
  setupSharedAmmoCap(index);
  setupClipIndex(index);
  setupAmmoIndex(index);
  if (!skipAltLink) linkAltWeapon(index, onRegistered);
  // Runs last, so the callback sees finished links. When linking registers a new alternate, that
  // one's callback runs before this one.
  if (onRegistered) onRegistered(index);
  return index;
}

void BG_RelinkWeaponDefs() {
  // The count is read again on every pass, so alternates that linkAltWeapon registers during the
  // loop are relinked too. They are registered without a callback.
  for (uint32_t index = 1; index <= table.count; ++index) {
    setupSharedAmmoCap(index);
    setupClipIndex(index);
    setupAmmoIndex(index);
    linkAltWeapon(index, nullptr);
  }
}

void BG_LinkBaseWeapons() {
  // The alternate weapon, the ammo and clip keys and the shared ammo cap
  // all follow the base definitions, which a zone change may have replaced.
  BG_RelinkWeaponDefs();
}

// Replaces the ammo keys that setupAmmoIndex wrote, so it has to run after linking; a later
// BG_RelinkWeaponDefs writes the usual keys again. Definitions with the shared ammo flag are left
// out and keep the key found through their ammo name.
void BG_ShareAmmoByWeaponStem() {
  for (uint32_t index = 1; index <= table.count; ++index) {
    const WeaponDef* def = table.defs[index];
    if (BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_SHARED_AMMO)) continue;
    const char* name = BG_GetWeaponDefName(def);
    const char* end = name;
    // Skips the four-character prefix so that its underscore does not end the stem: "qx5_abc_mp"
    // has the stem "qx5_abc", while "abc_def_mp" has "abc".
    if (BG_IsQxGrammarName(name)) end += 4;
    while (*end && *end != '_') ++end;
    const size_t stemLength = static_cast<size_t>(end - name);
    uint32_t shared = index;
    for (uint32_t other = 1; other < index; ++other) {
      if (std::strncmp(BG_GetWeaponDefName(table.defs[other]), name, stemLength) == 0) {
        shared = other;
        break;
      }
    }
    setKey(index, WEAPON_FIELD_AMMO_INDEX, shared);
  }
}

// ---------------------------------------------------------------------------
// Names.

bool BG_IsQxGrammarName(const char* name) {
  // The tests run left to right and a terminator fails whichever one meets it, so a shorter name
  // is not read past its end.
  return name[0] == 'q' && name[1] == 'x' && name[2] >= '5' && name[2] <= '9' && name[3] == '_';
}

// Builds the name in a fixed order: "alt_", base name, attachments, camouflage, scope. A loot
// entry's name replaces the definition's name as the base, but the separator is still chosen from
// the definition's name.
char* BG_GetWeaponNameComplete(uint32_t weapon, bool altMode, char* buffer, int32_t size) {
  if (size <= 0) return buffer;
  NameWriter w{buffer, size, 0};
  buffer[0] = '\0';
  if (altMode) w.put("alt_");
  const WeaponDef* def = slotDef(weapon);
  const WeaponCombination* combination = nullptr;
  // Only plain definitions other than "none" have their combination read. For the rest the name
  // ends after the base, even if the weapon value has camouflage or scope bits set.
  if (BG_GetWeaponIndex(weapon) != 0 && isPlainDef(def)) combination = BG_GetWeaponCombination(weapon);
  const LootWeaponEntry* loot = nullptr;
  if (combination && combination->lootId >= 1) loot = BG_GetLootWeaponById(combination->lootId);
  w.put(loot ? loot->name : BG_GetWeaponDefName(def));
  if (!combination) return buffer;
  const char separator = BG_IsQxGrammarName(BG_GetWeaponDefName(def)) ? '_' : '+';
  BG_AppendAttachmentNames(combination, false, buffer + w.length, size - w.length, separator);
  // The attachment names were written straight into the buffer behind the writer's back, so its
  // length is moved to the new end; otherwise the next put would overwrite them.
  w.length += static_cast<int32_t>(std::strlen(buffer + w.length));
  const uint32_t camo = BG_GetWeaponCamo(weapon);
  if (camo) {
    w.put(separator);
    w.put("camo");
    // Camouflage always has two digits, so 7 gives "camo07". The scope below has a tens digit only
    // from 10 up: 3 gives "scope3" and 12 gives "scope12".
    w.put(static_cast<char>('0' + camo / 10));
    w.put(static_cast<char>('0' + camo % 10));
  }
  const uint32_t scope = BG_GetWeaponScopeIndex(weapon);
  if (scope) {
    w.put(separator);
    w.put("scope");
    if (scope >= 10) w.put(static_cast<char>('0' + scope / 10));
    w.put(static_cast<char>('0' + scope % 10));
  }
  return buffer;
}

char* BG_GetWeaponName(uint32_t weapon, char* buffer, int32_t size) {
  return BG_GetWeaponNameComplete(weapon, false, buffer, size);
}

char* BG_GetWeaponBaseName(uint32_t weapon, char* buffer, int32_t size) {
  if (size <= 0) return buffer;
  NameWriter w{buffer, size, 0};
  buffer[0] = '\0';
  const WeaponDef* def = slotDef(weapon);
  const LootWeaponEntry* loot = nullptr;
  if (BG_GetWeaponIndex(weapon) != 0 && isPlainDef(def)) {
    const WeaponCombination* combination = BG_GetWeaponCombination(weapon);
    if (combination->lootId >= 1) loot = BG_GetLootWeaponById(combination->lootId);
  }
  w.put(loot ? loot->name : BG_GetWeaponDefName(def));
  return buffer;
}

// Outside the qx grammar an underscore belongs to the token and only '+' ends it. Within it an
// underscore ends the token too, except before the suffixes mp, sp and so, which are kept. The
// cursor moves past the whole token even when out is too small for it.
void BG_ParseWeaponNameToken(const char** cursor, char* out, int32_t outSize, bool qxGrammar) {
  NameWriter w{out, outSize, 0};
  if (outSize > 0) out[0] = '\0';
  const char* p = *cursor;
  if (!qxGrammar) {
    while (*p && *p != '+') w.put(*p++);
    *cursor = p;
    return;
  }
  while (*p && *p != '_' && *p != '+') w.put(*p++);
  if (*p == '_') {
    const char* suffix = p + 1;
    const bool known = (suffix[0] == 'm' && suffix[1] == 'p') || (suffix[0] == 's' && suffix[1] == 'p') ||
                       (suffix[0] == 's' && suffix[1] == 'o');
    // The suffix must be a whole word: "abc_mp_def" gives "abc_mp" and leaves "_def", but
    // "abc_mpx" gives "abc" and leaves "_mpx".
    if (known && (suffix[2] == '\0' || suffix[2] == '_' || suffix[2] == '+')) {
      w.put('_');
      w.put(suffix[0]);
      w.put(suffix[1]);
      p = suffix + 2;
    }
  }
  *cursor = p;
}

// Reads up to the first underscore to learn the grammar, then lets BG_ParseWeaponNameToken take
// the rest. "alt_qx5_abc_mp_def" gives "qx5_abc_mp" with the cursor on "_def"; "abc_d_mp+def"
// gives "abc_d_mp" with the cursor on "+def". The "alt_" prefix is skipped in any case and not
// reported, so a caller that needs it must look before calling.
void BG_ParseWeaponBaseName(const char** cursor, char* out, int32_t outSize, bool* outQxGrammar) {
  NameWriter w{out, outSize, 0};
  if (outSize > 0) out[0] = '\0';
  const char* p = *cursor;
  if (I_strnicmp(p, "alt_", 4) == 0) p += 4;
  const char* start = p;
  while (*p && *p != '_' && *p != '+') w.put(*p++);
  bool qx = false;
  if (*p == '_') {
    w.put(*p++);
    // The length is measured from start, after any "alt_", and must be exactly four characters
    // including the underscore.
    qx = p - start == 4 && BG_IsQxGrammarName(start);
    const char* tokenCursor = p;
    char token[256];
    BG_ParseWeaponNameToken(&tokenCursor, token, sizeof(token), qx);
    w.put(token);
    p = tokenCursor;
  }
  *cursor = p;
  if (outQxGrammar) *outQxGrammar = qx;
}
