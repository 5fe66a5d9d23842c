// The loot weapon cache and the bullet penetration depth table.
#include "bgame/bg_loot.h"

#include <cstdlib>
#include <deque>
#include <string>

#include "bgame/bg_helpers.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "core/text/info_file.h"
#include "core/text/info_string.h"

namespace {

// Stats table columns; loot table columns.
constexpr int32_t STATS_COLUMN_NAME = 4;
// Read as a number in BG_AddLootWeaponFromStatsTable, where 0 or text that is no number means the
// weapon has no loot entry at all.
constexpr int32_t STATS_COLUMN_LOOT_ID = 54;
constexpr int32_t LOOT_COLUMN_ID = 0;
constexpr int32_t LOOT_COLUMN_NAME = 1;
constexpr int32_t LOOT_COLUMN_DISPLAY_NAME = 2;
constexpr int32_t LOOT_COLUMN_BASE_NAME = 3;
constexpr int32_t LOOT_COLUMN_ATTACHMENT = 4;
// Penetration keys are "size_surface" names built into this buffer.
constexpr int32_t PENETRATION_KEY_SIZE = 256;

// An entry together with the string its name may point into. The two live in one element so that
// they share one lifetime.
struct CachedLoot {
  LootWeaponEntry entry;
  std::string ownName;  // the queried name, when the entry names itself
};

// Entries are only appended, and a deque keeps the ones handed out where
// they are while it grows.
struct LootCache {
  std::deque<CachedLoot> entries;
  // Lets BG_FindLootWeaponByName take a hash match without comparing names. append clears it once
  // two entries share a hash, and adding the same name twice does that too. Only a reset sets it
  // again.
  bool hashesDistinct = true;
};
LootCache loot;

struct PenetrationTable {
  float depth[PENETRATION_ROW_COUNT][SURF_TYPE_COUNT];
  // Becomes true only after the three rows have been parsed.
  bool loaded;
};
PenetrationTable penetration;

// Builds the new entry in place at the end of the cache. With ownName set, the text is copied into
// the element and name is ignored. The other strings are kept as bare pointers, so what they point
// to must stay valid until the cache is reset.
const LootWeaponEntry* append(const char* name, const char* ownName, const char* baseName, const char* attachments,
                              uint32_t lootId) {
  CachedLoot& cached = loot.entries.emplace_back();
  if (ownName) {
    // The pointer is taken from the string inside the deque element. A short string may hold its
    // text within itself, so moving the element would break the pointer.
    cached.ownName = ownName;
    name = cached.ownName.c_str();
  }
  cached.entry = LootWeaponEntry{name, baseName, attachments, BG_HashName(name), lootId};
  // Compares the new hash with the earlier entries only; the bound i + 1 leaves out the entry just
  // added.
  for (size_t i = 0; i + 1 < loot.entries.size(); ++i)
    if (loot.entries[i].entry.hash == cached.entry.hash) loot.hashesDistinct = false;
  return &cached.entry;
}

const StringTable* table(const char* name) {
  const StringTable* t = nullptr;
  StringTable_GetAsset(name, &t);
  return t;
}

void parsePenetrationRow(const char* size, int32_t row, const char* text) {
  // The fields hold pointers to these keys, and each call overwrites the keys of the row before,
  // so a row must be parsed before the next one is built.
  static char names[SURF_TYPE_COUNT][PENETRATION_KEY_SIZE];
  InfoStringField fields[SURF_TYPE_COUNT];
  for (int32_t surface = 0; surface < SURF_TYPE_COUNT; ++surface) {
    const char* surfaceName = BG_GetSurfaceTypeName(surface);
    if (Com_sprintf(names[surface], PENETRATION_KEY_SIZE, "%s_%s", size, surfaceName) < 0)
      Com_Error(ERR_DROP, "\x1f" "Bullet penetration table param name [%s_%s] is to long.\n", size, surfaceName);
    // The byte offset into the depth array, row by row. Row 2 and surface 3 give 4 * (2 *
    // SURF_TYPE_COUNT + 3).
    fields[surface] = InfoStringField{names[surface],
                                      static_cast<int32_t>(sizeof(float) * (row * SURF_TYPE_COUNT + surface)),
                                      IFT_FLOAT, 0};
  }
  if (!Info_ParseToStruct(penetration.depth, fields, SURF_TYPE_COUNT, text, IFT_COUNT, nullptr, nullptr))
    Com_Error(ERR_DROP, "\x1f" "Error parsing bullet penetration table [%s].\n", size);
}

}  // namespace

void BG_ResetLootWeaponCache() {
  // Pointers handed out earlier end here, since the entries are destroyed.
  loot.entries.clear();
  loot.hashesDistinct = true;
}

int32_t BG_GetLootWeaponCount() { return static_cast<int32_t>(loot.entries.size()); }

const LootWeaponEntry* BG_FindLootWeaponByName(const char* name) {
  const uint32_t hash = BG_HashName(name);
  for (const CachedLoot& cached : loot.entries) {
    if (cached.entry.hash != hash) continue;
    if (loot.hashesDistinct || I_stricmp(cached.entry.name, name) == 0) return &cached.entry;
  }
  return nullptr;
}

// Strips one trailing "_mp", "_sp" or "_so" before both lookups, so "abc_mp" is searched as "abc".
// It does not look for an entry already in the cache. Names are cut to 255 characters.
const LootWeaponEntry* BG_AddLootWeaponFromStatsTable(const char* name) {
  char cut[256];
  I_strncpyz(cut, name, sizeof(cut));
  const size_t length = std::strlen(cut);
  if (length >= 3) {
    char* suffix = cut + length - 3;
    if (std::strcmp(suffix, "_mp") == 0 || std::strcmp(suffix, "_sp") == 0 || std::strcmp(suffix, "_so") == 0)
      *suffix = '\0';
  }
  const StringTable* stats = table(STATS_TABLE_NAME);
  if (std::atoi(StringTable_Lookup(stats, STATS_COLUMN_NAME, cut, STATS_COLUMN_LOOT_ID)) == 0) return nullptr;

  const StringTable* lootTable = table(LOOT_WEAPON_TABLE_NAME);
  const char* idText = StringTable_Lookup(lootTable, LOOT_COLUMN_NAME, cut, LOOT_COLUMN_ID);
  const uint32_t lootId = static_cast<uint32_t>(std::atoi(idText));
  const char* displayName = "";
  const char* baseName = "";
  const char* attachments = "";
  if (lootId != 0) {
    displayName = StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_DISPLAY_NAME);
    baseName = StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_BASE_NAME);
    attachments = StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_ATTACHMENT);
  }
  // The weapon has stats but no loot row. The entry with id 0 records that under the stripped
  // name, which must be copied because cut is a local buffer.
  if (lootId == 0) return append(nullptr, cut, baseName, attachments, 0);
  return append(displayName, nullptr, baseName, attachments, lootId);
}

// Appends without searching the cache; BG_GetLootWeaponById searches first.
const LootWeaponEntry* BG_AddLootWeaponById(uint32_t lootId) {
  char idText[16];
  Com_sprintf(idText, sizeof(idText), "%u", lootId);
  const StringTable* lootTable = table(LOOT_WEAPON_TABLE_NAME);
  return append(StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_DISPLAY_NAME), nullptr,
                StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_BASE_NAME),
                StringTable_Lookup(lootTable, LOOT_COLUMN_ID, idText, LOOT_COLUMN_ATTACHMENT), lootId);
}

const LootWeaponEntry* BG_GetLootWeaponById(uint32_t lootId) {
  for (const CachedLoot& cached : loot.entries)
    if (cached.entry.lootId == lootId) return &cached.entry;
  return BG_AddLootWeaponById(lootId);
}

void BG_LoadPenetrationDepthTable() {
  if (penetration.loaded) return;
  static char buffer[INFO_FILE_BUFFER_SIZE];
  const char* text =
      Com_LoadInfoString(BULLET_PENETRATION_FILE, "bullet penetration table", INFO_FILE_BULLET_PEN_TABLE, buffer);
  // Zeroes the whole table first, so row 0, which no call below fills, reads as depth 0.
  penetration = PenetrationTable{};
  parsePenetrationRow("small", 1, text);
  parsePenetrationRow("medium", 2, text);
  parsePenetrationRow("large", 3, text);
  penetration.loaded = true;
}

void BG_ClearPenetrationDepthTable() { penetration = PenetrationTable{}; }

// An index outside the table gives 0 instead of reading past it.
float BG_GetPenetrationDepthTableValue(int32_t penetrateType, int32_t surfaceType) {
  if (penetrateType < 0 || penetrateType >= PENETRATION_ROW_COUNT || surfaceType < 0 ||
      surfaceType >= SURF_TYPE_COUNT)
    return 0.0f;
  return penetration.depth[penetrateType][surfaceType];
}

float BG_GetSurfacePenetrationDepth(uint32_t weapon, bool altMode, int32_t surfaceType) {
  if (surfaceType == 0) return 0.0f;
  const int32_t type = BG_GetPenetrateType(weapon, altMode);
  return BG_GetWeaponDefFloatField(weapon, altMode, WEAPON_FIELD_PENETRATE_MULTIPLIER) *
         BG_GetPenetrationDepthTableValue(type, surfaceType);
}
