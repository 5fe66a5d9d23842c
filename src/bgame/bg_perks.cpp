// Perks: the name table, the perk bits and slots, the perk tables and the
// sprint duration.
#include "bgame/bg_perks.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapons.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"

// Turns perk names, slot names and table numbers into one another, keeps the perk bits of a player
// state, and works out how long a sprint lasts. Names resolve against two fixed arrays whose
// positions are the indices handed out, while numbers and slot names come from CSV string tables
// searched afresh on each query. Those queries pass through one lookup, which gets its table from
// a replaceable finder and answers with an empty text when anything is absent. Shared state is the
// finder and the dvar pointers below, which registration has to fill before perk strengths apply.
PerkDvars perk_dvars;

namespace {

// Index = bit number in the perk bits.
constexpr const char* PERK_NAMES[PERK_COUNT] = {
    "specialty_bulletaccuracy",     "specialty_fastreload",         "specialty_rof",
    "specialty_holdbreath",         "specialty_longersprint",       "specialty_detectexplosive",
    "specialty_exposeenemy",        "specialty_extraammo",          "specialty_twoprimaries",
    "specialty_armorvest",          "specialty_fraggrenade",        "specialty_specialgrenade",
    "specialty_extendedmags",       "specialty_lightweight",        "specialty_marathon",
    "specialty_quickdraw",          "specialty_improvedholdbreath", "specialty_fastsprintrecovery",
    "specialty_extendedmelee",      "specialty_fastoffhand",        "specialty_stalker",
    "specialty_extratactical",      "specialty_extralethal",        "specialty_recoil",
    "specialty_flinch",             "specialty_fastmantle",         "specialty_detectintel",
    "specialty_overdrive",          "specialty_overdrive2",         "specialty_overdrive3",
    "specialty_resistexplosion",    "specialty_resistshellshock",   "specialty_exo_blastsuppressor",
    "specialty_exo_slamboots",      "specialty_extended_battery",   "specialty_extended_battery2",
    "specialty_extendeddetectgren",
};
// Index 36, the last one, lands in the second 32-bit word, so a longer name table may also need
// more words in the player state.
static_assert(PERK_COUNT <= 32 * PERK_WORD_COUNT, "every perk has a bit");

// A name's position is the slot index callers receive, so entries must keep their order. The text
// "unused" is matched like the others and gives 6.
constexpr const char* PERK_SLOT_NAMES[PERK_SLOT_NONE] = {
    "perk0", "perk1", "perk2", "perk3", "perk4", "perk5", "unused", "equipment", "proficiency",
};
// PERK_SLOT_NONE is one past the last slot, so it must not be used to index the slots.
static_assert(PERK_SLOT_NONE == PERK_SLOT_COUNT, "one slot name per player-state slot");

// Columns of the perk tables.
constexpr int32_t PERK_COLUMN_NUMBER = 0;
constexpr int32_t PERK_COLUMN_NAME = 1;
// Read from the single-player table only; a table with fewer than six columns yields an empty text
// here.
constexpr int32_t PERK_COLUMN_SLOT = 5;

// A sprint lasts the weapon's sprint scale times this.
constexpr float SPRINT_DURATION_BASE_MS = 4000.0f;

// A reference bound to a static object, so the member addresses taken through it are constants, as
// the constexpr table below requires.
PerkDvars& d = perk_dvars;
constexpr int32_t INT_MAX_VALUE = std::numeric_limits<int32_t>::max();

// Each row carries the address of the perk_dvars pointer it belongs to, so a new dvar needs both a
// field in PerkDvars and a row here.
constexpr BgDvarDef PERK_DVARS[] = {
    BG_DvarFloat("perk_weapSpreadMultiplier", 0.65f, 0.0f, 1.0f, 0x40, &d.perk_weapSpreadMultiplier),
    BG_DvarFloat("perk_weapReloadMultiplier", 0.5f, 0.0f, 1.0f, 0x40, &d.perk_weapReloadMultiplier),
    BG_DvarFloat("perk_weapRateMultiplier", 0.75f, 0.0f, 1.0f, 0x4, &d.perk_weapRateMultiplier),
    BG_DvarFloat("perk_extraBreath", 5.0f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_extraBreath),
    BG_DvarFloat("perk_improvedExtraBreath", 10.0f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_improvedExtraBreath),
    BG_DvarFloat("perk_bulletPenetrationMultiplier", 2.0f, 0.0f, 30.0f, 0x4, &d.perk_bulletPenetrationMultiplier),
    BG_DvarString("perk_grenadeDeath", "frag_grenade_short_mp", 0x4, &d.perk_grenadeDeath),
    BG_DvarFloat("perk_parabolicRadius", 400.0f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_parabolicRadius),
    BG_DvarFloat("perk_parabolicAngle", 180.0f, 0.0f, 180.0f, 0x4, &d.perk_parabolicAngle),
    BG_DvarString("perk_parabolicIcon", "specialty_parabolic", 0x4, &d.perk_parabolicIcon),
    BG_DvarFloat("perk_sprintMultiplier", 2.0f, 0.0f, BG_FLT_MAX, 0x40, &d.perk_sprintMultiplier),
    BG_DvarInt("perk_numExtraLethal", 1, 0, 2, 0x40, &d.perk_numExtraLethal),
    BG_DvarInt("perk_numExtraTactical", 1, 0, 2, 0x40, &d.perk_numExtraTactical),
    BG_DvarFloat("perk_recoilMultiplier", 0.7f, 0.0f, 1.0f, 0x40, &d.perk_recoilMultiplier),
    BG_DvarFloat("perk_flinchMultiplier", 0.7f, 0.0f, 1.0f, 0x40, &d.perk_flinchMultiplier),
    BG_DvarFloat("perk_mantleSpeedMultiplier", 1.0f, 0.0f, 5.0f, 0x40, &d.perk_mantleSpeedMultiplier),
    BG_DvarFloat("perk_armorVestDamageMultiplier", 0.8f, 0.0f, 1.0f, 0x40, &d.perk_armorVestDamageMultiplier),
    BG_DvarFloat("perk_resistExplosionDamageMultiplier", 0.7f, 0.0f, 1.0f, 0x40,
                 &d.perk_resistExplosionDamageMultiplier),
    BG_DvarFloat("perk_resistShellShockMultiplier", 0.5f, 0.0f, 1.0f, 0x40, &d.perk_resistShellShockMultiplier),
    BG_DvarInt("perk_extendedMagsRifleAmmo", 10, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsRifleAmmo),
    // Registered a second time in a row: the sniper class reads the same
    // record as the rifle class.
    BG_DvarInt("perk_extendedMagsRifleAmmo", 10, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsRifleAmmo),
    BG_DvarInt("perk_extendedMagsMGAmmo", 10, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsMGAmmo),
    BG_DvarInt("perk_extendedMagsSMGAmmo", 10, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsSMGAmmo),
    BG_DvarInt("perk_extendedMagsSpreadAmmo", 5, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsSpreadAmmo),
    BG_DvarInt("perk_extendedMagsPistolAmmo", 5, 0, INT_MAX_VALUE, 0x4, &d.perk_extendedMagsPistolAmmo),
    BG_DvarFloat("perk_lightWeightViewBobScale", 0.75f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_lightWeightViewBobScale),
    BG_DvarFloat("perk_quickDrawSpeedScale", 1.5f, 0.1f, BG_FLT_MAX, 0x40, &d.perk_quickDrawSpeedScale),
    BG_DvarFloat("perk_fastSnipeScale", 2.0f, 0.1f, BG_FLT_MAX, 0x4, &d.perk_fastSnipeScale),
    BG_DvarFloat("perk_sprintRecoveryMultiplierActual", 0.6f, 0.0f, 1.0f, 0x4,
                 &d.perk_sprintRecoveryMultiplierActual),
    BG_DvarFloat("perk_sprintRecoveryMultiplierVisual", 0.6f, 0.0f, 1.0f, 0x4,
                 &d.perk_sprintRecoveryMultiplierVisual),
    BG_DvarFloat("perk_footstepVolumePlayer", 0.25f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_footstepVolumePlayer),
    BG_DvarFloat("perk_footstepVolumeAlly", 0.25f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_footstepVolumeAlly),
    BG_DvarFloat("perk_footstepVolumeEnemy", 2.0f, 0.0f, BG_FLT_MAX, 0x4, &d.perk_footstepVolumeEnemy),
    BG_DvarFloat("perk_footstepVolumeSelectiveHearingMin", 0.25f, 0.0f, BG_FLT_MAX, 0x4,
                 &d.perk_footstepVolumeSelectiveHearingMin),
};

struct PerkState {
  // Null selects findAssetTable. It is a plain function pointer, so a replacement cannot carry
  // captured state.
  BgStringTableFinder finder;
};
PerkState perks;

const char* assetCell(const void* table, int32_t row, int32_t column) {
  // The cast is valid only for tables that findAssetTable filled in; other finders supply a cell
  // function matching their own table pointer.
  return StringTable_GetColumnValueForRow(static_cast<const StringTable*>(table), row, column);
}

// The loaded string-table assets, once the database is up.
bool findAssetTable(const char* name, BgStringTable* out) {
  // Starts null so that a name for which no asset is stored reads as not found.
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  if (!table) return false;
  *out = BgStringTable{table, StringTable_GetRowCount(table), StringTable_GetColumnCount(table), assetCell};
  return true;
}

bool findTable(const char* name, BgStringTable* out) {
  *out = BgStringTable{};
  // Chosen on each call and never cached, so a newly installed finder takes effect at the next
  // query.
  const BgStringTableFinder finder = perks.finder ? perks.finder : findAssetTable;
  // A finder that succeeds without a cell function counts as finding nothing, which lets cellText
  // call it unchecked.
  return finder(name, out) && out->cell;
}

const char* cellText(const BgStringTable& table, int32_t row, int32_t column) {
  // The range check comes first, so a cell function is never asked for a row or column outside the
  // sizes its table reported.
  if (row < 0 || row >= table.rowCount || column < 0 || column >= table.columnCount) return "";
  const char* text = table.cell(table.table, row, column);
  // Null becomes an empty text because callers compare or dereference the result directly.
  return text ? text : "";
}

// The result column of the first row whose comparison column equals value;
// "" when there is none.
const char* lookup(const char* tableName, int32_t compareColumn, const char* value, int32_t resultColumn) {
  BgStringTable table;
  // Null is rejected before strcmp could see it. The match is case-sensitive, unlike the searches
  // of the fixed name arrays.
  if (!value || !findTable(tableName, &table)) return "";
  for (int32_t row = 0; row < table.rowCount; ++row)
    if (std::strcmp(cellText(table, row, compareColumn), value) == 0) return cellText(table, row, resultColumn);
  return "";
}

}  // namespace

void Perk_RegisterDvars() { BG_RegisterDvarTable(PERK_DVARS); }

// The PERK_NONE result can go straight to the bit functions below, which ignore it: setting an
// unknown name changes nothing.
int32_t BG_GetPerkIndexForName(const char* name) {
  if (!name) return PERK_NONE;
  for (int32_t i = 0; i < PERK_COUNT; ++i)
    if (I_stricmp(name, PERK_NAMES[i]) == 0) return i;
  return PERK_NONE;
}

const char* BG_GetPerkName(int32_t index) { return index >= 0 && index < PERK_COUNT ? PERK_NAMES[index] : nullptr; }

int32_t BG_GetPerkSlotIndex(const char* slotName) {
  if (!slotName) return PERK_SLOT_NONE;
  for (int32_t i = 0; i < PERK_SLOT_NONE; ++i)
    if (I_stricmp(slotName, PERK_SLOT_NAMES[i]) == 0) return i;
  return PERK_SLOT_NONE;
}

bool BG_HasPerk(const PlayerState* ps, int32_t index) {
  if (index < 0 || index >= PERK_COUNT) return false;
  // Index 36 reads word 1 (36 >> 5) with mask 0x10 (36 & 31 is 4). The unsigned 1 keeps the shift
  // well defined for bit 31.
  return (ps->perkBits[index >> 5] & (1u << (index & 31))) != 0;
}

void BG_SetPerk(PlayerState* ps, int32_t index) {
  // Only the bit changes, not the per-slot perk numbers; setting a perk twice is the same as
  // setting it once.
  if (index >= 0 && index < PERK_COUNT) ps->perkBits[index >> 5] |= 1u << (index & 31);
}

void BG_UnsetPerk(PlayerState* ps, int32_t index) {
  if (index >= 0 && index < PERK_COUNT) ps->perkBits[index >> 5] &= ~(1u << (index & 31));
}

void BG_SetStringTableFinder(BgStringTableFinder finder) { perks.finder = finder; }

namespace {
// The quoted name is plain text that the compiler does not tie to the setter, so renaming the
// function means changing it here too.
const HookRecordRegistration BG_SET_STRING_TABLE_FINDER_RECORD{
    "BG_SetStringTableFinder", [] { return hookRecord(&perks.finder); },
    HOOK_POINTER(decltype(perks.finder), finder, HOOK_USE_SEAM)};
}  // namespace

bool BG_GetPerkNumber(const char* name, int32_t* outNumber) {
  *outNumber = 0;
  const char* number = lookup(PERK_TABLE_SP, PERK_COLUMN_NAME, name, PERK_COLUMN_NUMBER);
  // Only an empty text means failure, so a cell holding "0" succeeds with number 0.
  if (!*number) return false;
  *outNumber = std::atoi(number);
  return true;
}

const char* BG_GetPerkSlotName(const char* name) {
  // An empty result passed to BG_GetPerkSlotIndex gives PERK_SLOT_NONE.
  return lookup(PERK_TABLE_SP, PERK_COLUMN_NAME, name, PERK_COLUMN_SLOT);
}

bool BG_GetPerkNameForNumber(int32_t number, const char** outName) {
  // The longest value, -2147483648, takes 12 bytes with its terminator.
  char text[16];
  // Numbers are compared as text, so 7 finds a cell reading "7" but not one reading "07".
  Com_sprintf(text, sizeof(text), "%i", number);
  *outName = lookup(PERK_TABLE_MP, PERK_COLUMN_NUMBER, text, PERK_COLUMN_NAME);
  // The lookup never answers null, so the dereference holds even when the table is missing.
  return **outName != '\0';
}

int32_t BG_GetSprintDuration(const PlayerState* ps) {
  uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  // The alternate mode's definition, unless the weapon's own definition is
  // already an alternate mode (whose alternate weapon leads back).
  if (BG_IsAltWeaponActive(ps) && !BG_IsAltModeDef(weapon)) {
    const uint32_t alt = BG_GetAltWeapon(weapon);
    // Index 0 is treated as having no alternate weapon, and the current one stays in use.
    if (BG_GetWeaponIndex(alt) != 0) weapon = alt;
  }
  // A scale of 1.0 gives 4000 ms, or 8000 with the perk at its default multiplier of 2. A scale of
  // 2.5 would reach 20000 with the perk and is cut to 16383.
  float duration = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_SPRINT_DURATION_SCALE) *
                   SPRINT_DURATION_BASE_MS;
  // Before the dvars are registered the pointer is null and the perk leaves the duration
  // unchanged.
  if (BG_HasPerk(ps, PERK_LONGERSPRINT) && d.perk_sprintMultiplier) duration *= d.perk_sprintMultiplier->current.value;
  // Compared before the conversion, which a huge product would overflow.
  if (!(duration < static_cast<float>(BG_MAX_SPRINT_DURATION))) return BG_MAX_SPRINT_DURATION;
  // Converting a float below the int32_t range is undefined, so the low end is clamped as well.
  // NaN does not get this far: the negated comparison above is true for it and returns the
  // maximum.
  if (duration <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  // The value now fits, and the cast drops the fraction: 3999.6 becomes 3999.
  return static_cast<int32_t>(duration);
}
