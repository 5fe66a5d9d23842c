// Perks: named player abilities that scripts give and take. The player
// state holds them twice: as bits of a fixed table of names (read by
// movement and weapons) and as per-slot perk numbers from the perk tables
// (read by the HUD and menus). Their strengths are the perk_ dvars.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct PlayerState;

// The perk-name table's size; it is also the index of every name outside it.
inline constexpr int32_t PERK_COUNT = 37;
inline constexpr int32_t PERK_NONE = PERK_COUNT;
// The slot-name list's size; it is also the index of every other name.
inline constexpr int32_t PERK_SLOT_NONE = 9;

// Perk bits the shared code reads.
inline constexpr int32_t PERK_LONGERSPRINT = 4;
inline constexpr int32_t PERK_LIGHTWEIGHT = 13;
inline constexpr int32_t PERK_STALKER = 20;
inline constexpr int32_t PERK_FLINCH = 24;
inline constexpr int32_t PERK_FASTMANTLE = 25;

// Longest sprint the duration query answers, in ms.
inline constexpr int32_t BG_MAX_SPRINT_DURATION = 16383;

struct PerkDvars {
  dvar* perk_weapSpreadMultiplier;
  dvar* perk_weapReloadMultiplier;
  dvar* perk_weapRateMultiplier;
  dvar* perk_extraBreath;
  dvar* perk_improvedExtraBreath;
  dvar* perk_bulletPenetrationMultiplier;
  dvar* perk_grenadeDeath;
  dvar* perk_parabolicRadius;
  dvar* perk_parabolicAngle;
  dvar* perk_parabolicIcon;
  dvar* perk_sprintMultiplier;
  dvar* perk_numExtraLethal;
  dvar* perk_numExtraTactical;
  dvar* perk_recoilMultiplier;
  dvar* perk_flinchMultiplier;
  dvar* perk_mantleSpeedMultiplier;
  dvar* perk_armorVestDamageMultiplier;
  dvar* perk_resistExplosionDamageMultiplier;
  dvar* perk_resistShellShockMultiplier;
  dvar* perk_extendedMagsRifleAmmo;  // read for the rifle and the sniper class
  dvar* perk_extendedMagsMGAmmo;
  dvar* perk_extendedMagsSMGAmmo;
  dvar* perk_extendedMagsSpreadAmmo;
  dvar* perk_extendedMagsPistolAmmo;
  dvar* perk_lightWeightViewBobScale;
  dvar* perk_quickDrawSpeedScale;
  dvar* perk_fastSnipeScale;
  dvar* perk_sprintRecoveryMultiplierActual;
  dvar* perk_sprintRecoveryMultiplierVisual;
  dvar* perk_footstepVolumePlayer;
  dvar* perk_footstepVolumeAlly;
  dvar* perk_footstepVolumeEnemy;
  dvar* perk_footstepVolumeSelectiveHearingMin;
};
// Null until Perk_RegisterDvars has run.
extern PerkDvars perk_dvars;

// From BG_RegisterDvars, the last of its sub-registrations.
void Perk_RegisterDvars();

// ---------------------------------------------------------------------------
// Names, bits and slots
// ---------------------------------------------------------------------------

// 0..36, or PERK_NONE for null or a name outside the table (case is ignored).
int32_t BG_GetPerkIndexForName(const char* name);
// The table's name of an index, or null outside it.
const char* BG_GetPerkName(int32_t index);
// 0..8, or PERK_SLOT_NONE (case is ignored).
int32_t BG_GetPerkSlotIndex(const char* slotName);

// Perk index i is bit i & 31 of word i >> 5. Indices outside the table are
// ignored (answer false).
bool BG_HasPerk(const PlayerState* ps, int32_t index);
void BG_SetPerk(PlayerState* ps, int32_t index);
void BG_UnsetPerk(PlayerState* ps, int32_t index);

// ---------------------------------------------------------------------------
// The perk tables ("sp/perktable.csv": column 0 perk number, 1 name, 5 slot
// name; "mp/perktable.csv": column 0 number, 1 name)
// ---------------------------------------------------------------------------

inline constexpr const char* PERK_TABLE_SP = "sp/perktable.csv";
inline constexpr const char* PERK_TABLE_MP = "mp/perktable.csv";

// A loaded CSV string table as the perk queries read it: its size and its
// cells (an empty text for an empty cell). The table stays owned by whoever
// loaded it.
struct BgStringTable {
  const void* table;
  int32_t rowCount;
  int32_t columnCount;
  const char* (*cell)(const void* table, int32_t row, int32_t column);
};

// Finds a loaded string table by name; false when none is loaded. By
// default the string-table assets of the loaded zones (none until the
// database is up, when the queries below find nothing). Tests install tables
// of their own; null restores the default.
using BgStringTableFinder = bool (*)(const char* name, BgStringTable* out);
void BG_SetStringTableFinder(BgStringTableFinder finder);

// The perk number of the row whose name column is `name`; false (number 0)
// when the row is missing or its number cell is empty.
bool BG_GetPerkNumber(const char* name, int32_t* outNumber);
// The slot name of that row, "" when missing.
const char* BG_GetPerkSlotName(const char* name);
// The name of the multiplayer table's row for that number; true when it is
// not empty.
bool BG_GetPerkNameForNumber(int32_t number, const char** outName);

// The sprint duration in ms of the current weapon: its definition's sprint
// scale times 4000, times perk_sprintMultiplier with the longer-sprint perk;
// truncated and at most BG_MAX_SPRINT_DURATION.
int32_t BG_GetSprintDuration(const PlayerState* ps);
