// Weapon tables: the loot weapon variants that the stats and loot weapon
// string tables give a weapon's base name, kept in a cache that lives from
// one reset of the attachment combinations to the next; and the bullet
// penetration depth table, loaded once per run.
//
// Written on the server thread while a level loads, read by both sides
// without a lock.
#pragma once

#include <cstdint>

inline constexpr const char* STATS_TABLE_NAME = "mp/statstable.csv";
inline constexpr const char* LOOT_WEAPON_TABLE_NAME = "mp/lootweapontable.csv";
inline constexpr const char* BULLET_PENETRATION_FILE = "info/bullet_penetration_sp";
// Rows of the penetration table: one per penetration type (row 0 stays 0).
inline constexpr int32_t PENETRATION_ROW_COUNT = 4;

struct LootWeaponEntry {
  const char* name;         // display name, or the queried name (its own copy)
  const char* baseName;     // "" when none
  const char* attachments;  // "" when none
  uint32_t hash;            // BG_HashName of name
  uint32_t lootId;          // 0: the name is known to have no variant
};

// Empties the cache (the attachment-combination reset calls it).
void BG_ResetLootWeaponCache();
int32_t BG_GetLootWeaponCount();
const LootWeaponEntry* BG_FindLootWeaponByName(const char* name);
// Null when the stats table gives no loot id (no entry is made).
const LootWeaponEntry* BG_AddLootWeaponFromStatsTable(const char* name);
const LootWeaponEntry* BG_AddLootWeaponById(uint32_t lootId);
// The cached entry of that id, made from the loot table when missing.
const LootWeaponEntry* BG_GetLootWeaponById(uint32_t lootId);

// Loads "info/bullet_penetration_sp" unless loaded already; a key too long
// or a row that does not parse is error code 1.
void BG_LoadPenetrationDepthTable();
// Forgets the table (so the next load reads the file again).
void BG_ClearPenetrationDepthTable();
float BG_GetPenetrationDepthTableValue(int32_t penetrateType, int32_t surfaceType);
float BG_GetSurfacePenetrationDepth(uint32_t weapon, bool altMode, int32_t surfaceType);
