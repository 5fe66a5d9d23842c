// Weapon animation tables, anim value mapping and the weapon's durations.
#include "bgame/bg_weapon_anims.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/xanim_notify.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"

namespace {

// Cleared before an anim value is looked up: 0x814 becomes 0x14, value 20. With the bit left in,
// the value would exceed 78 and map to anim 1.
constexpr uint32_t ANIM_VALUE_MASK = ~0x800u;  // the toggle bit

// One duration to read: the def field that holds it, and the anim index under which attachment
// records may replace it.
struct Duration {
  int32_t animIndex;
  uint32_t field;
  // False for a field without a dual-wield twin. The same field is then read whether or not the
  // weapon is dual-wielded, since the twin offset would land on an unrelated one.
  bool hasDual;
};

// The field read for a hand: its dual-wield twin while dual-wielding.
uint32_t handField(uint32_t field, bool dualWield) { return dualWield ? field + WEAPON_DUAL_WIELD_TWIN_OFFSET : field; }

// Reads the base time from the def first, then lets the attachments replace it, so a weapon with
// no matching record keeps the def's number.
int32_t readDuration(uint32_t weapon, bool useAlt, bool dualWield, const Duration& d) {
  const uint32_t field = d.hasDual ? handField(d.field, dualWield) : d.field;
  return BG_GetAnimTimeOverride(weapon, useAlt, BG_GetWeaponDefIntField(weapon, useAlt, field), d.animIndex);
}

using AnimTable = const XAnim* const*;

// The table pointer may be null when the def has no such table; callers test it before indexing.
AnimTable defAnims(const WeaponDef* def, uint32_t field) { return BG_ReadWeaponDefRaw<AnimTable>(def, field); }

const char* animName(const XAnim* anim) { return anim ? anim->name : nullptr; }

// An attachment of 0 marks an unused slot in a record and never matches. The result is added up as
// 0 or 1 to score a record.
bool hasOverrideId(const int32_t* ids, int32_t count, uint8_t attachment) {
  return attachment != 0 && std::find(ids, ids + count, static_cast<int32_t>(attachment)) != ids + count;
}

// The player's table for a hand.
const XAnim* const* playerTable(const PlayerState* ps, int32_t hand, bool useAlt) {
  // The left tables are reached by adding to the right table's index, so the four table constants
  // must keep their spacing: left to left-alternate the same as right to right-alternate, with
  // right at 0. Hand 1 gets the right table unless the player is dual-wielding.
  int32_t table = useAlt ? WEAPON_ANIMS_RIGHT_ALT : WEAPON_ANIMS_RIGHT;
  if (hand == 1 && BG_PlayerCurrentDualWield(ps)) table += WEAPON_ANIMS_LEFT;
  return ps->weaponAnimTables[table];
}

// Either the dvar or the player's top weapon flag is enough. A dvar that isn't registered counts
// as off.
bool meleeForcedAlternate(const PlayerState* ps) {
  const dvar* force = bg_dvars.player_meleeForceAlternate;
  return (force && force->current.integer != 0) || (ps->weaponFlags & 0x80000000u);
}

// 0..78 to an anim index; -1 for the values with rules of their own.
constexpr int16_t ANIM_INDEX_OF_VALUE[79] = {
    1,   1,   3,   5,   6,   64,  65,  66,  7,   8,    // 0-9
    9,   10,  11,  12,  13,  14,  15,  39,  36,  37,   // 10-19
    -1,  -1,  26,  27,  35,  41,  40,  44,  43,  46,   // 20-29
    45,  49,  50,  51,  52,  53,  57,  58,  59,  4,    // 30-39
    60,  61,  62,  63,  92,  93,  94,  95,  96,  97,   // 40-49
    98,  99,  100, 101, 102, 103, 104, 105, 67,  70,   // 50-59
    69,  68,  71,  72,  73,  74,  78,  79,  80,  81,   // 60-69
    82,  91,  47,  48,  107, 108, 109, 110, 111,       // 70-78
};

}  // namespace

// Answers the akimbo attachment's position in the def's list counted from 1, so that 0 can mean
// none. Override records number attachments the same way, and the result is compared with them
// directly. Only the first six letters of the name are compared, so a longer name that starts with
// akimbo counts too.
int32_t BG_GetAkimboAttachmentIndex(uint32_t weapon, const WeaponDef* def) {
  if (!BG_WeaponHasAkimboAttachment(weapon)) return 0;
  const auto list = BG_ReadWeaponDefRaw<const WeaponAttachment* const*>(def, WEAPON_FIELD_ATTACHMENTS);
  const int32_t count = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ATTACHMENT_COUNT);
  for (int32_t i = 0; list && i < count; ++i)
    if (list[i] && I_strncmp(BG_GetAttachmentName(list[i]), "akimbo", 6) == 0) return i + 1;
  return 0;
}

// Entry 1 stands for the whole table: it is the anim BG_GetPlayerAnim falls back on, so a table
// without it is treated as absent.
bool BG_WeaponHasDualWieldAnims(const WeaponDef* def) {
  const AnimTable table = defAnims(def, WEAPON_FIELD_DUAL_WIELD_ANIMS_RIGHT);
  return table && table[1];
}

// Looks in the def's own table, not in the player's built tables, so an anim supplied only by an
// attachment record doesn't count. The mode is the player's present one, even when another weapon
// is asked about.
bool BG_WeaponHasAnim107(const PlayerState* ps, uint32_t weapon) {
  const AnimTable table = defAnims(BG_GetWeaponDef(weapon, BG_IsAltWeaponActive(ps)), WEAPON_FIELD_ANIMS);
  return table && table[107];
}

// Succeeds at once when the two weapons are the same but for the model bit and the given flags
// differ from the player's in bit 17; the anim tables aren't consulted then. In every other case
// both weapons need anim 107.
bool BG_BothWeaponsHaveAnim107(const PlayerState* ps, uint32_t flags, uint32_t weaponA, uint32_t weaponB) {
  constexpr uint32_t MODEL_BIT_TOGGLE = 1u << 17;
  if (((flags ^ ps->weaponFlags) & MODEL_BIT_TOGGLE) && ((weaponA ^ weaponB) & ~WEAPON_MODEL_BIT) == 0 &&
      weaponA != weaponB)
    return true;
  return BG_WeaponHasAnim107(ps, weaponA) && BG_WeaponHasAnim107(ps, weaponB);
}

// Picks the record for this anim that names the most attachments the weapon carries, and answers
// its time for the mode asked. The base time comes back when the weapon has no attachments, the
// def has no records, none match, or the chosen record holds 0.
int32_t BG_GetAnimTimeOverride(uint32_t weapon, bool useAlt, int32_t baseTime, int32_t animIndex) {
  int32_t ids[MAX_WEAPON_ATTACHMENTS];
  const int32_t idCount = BG_GetWeaponAttachmentIndices(weapon, ids);
  if (idCount == 0) return baseTime;
  const WeaponDef* def = BG_GetWeaponDef(weapon, useAlt);
  const auto records = BG_ReadWeaponDefRaw<const WeaponAnimOverride*>(def, WEAPON_FIELD_ANIM_OVERRIDES);
  const int32_t count = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ANIM_OVERRIDE_COUNT);
  if (!records) return baseTime;
  // Always taken from the normal mode's def, even when the records come from the alternate one.
  const int32_t akimbo = BG_GetAkimboAttachmentIndex(weapon, BG_GetWeaponDef(weapon, false));
  int32_t best = 0;
  int32_t candidate = 0;
  for (int32_t i = 0; i < count; ++i) {
    const WeaponAnimOverride& r = records[i];
    // Kind 1 records supply the left hand's anims in BG_BuildWeaponAnimList; durations are taken
    // from the other kinds only.
    if (r.kind == 1 || r.animIndex != animIndex) continue;
    const int32_t score = hasOverrideId(ids, idCount, r.attachment1) + hasOverrideId(ids, idCount, r.attachment2);
    // A weapon with akimbo listens only to records that name it; a record for another attachment
    // alone would describe the single-weapon anim.
    if (akimbo != 0 && akimbo != r.attachment1 && akimbo != r.attachment2) continue;
    // Starting from 0, this drops records with no match and keeps the first of equals. With
    // attachments 5 and 7 carried, a record naming 5 scores 1 and a later one naming 5 and 7
    // scores 2 and replaces it.
    if (score <= best) continue;
    best = score;
    candidate = useAlt ? r.altTime : r.time;
  }
  // A time of 0 means the record sets no time for this mode. The search doesn't go back to a
  // weaker record in that case; it falls to the base time.
  return candidate != 0 ? candidate : baseTime;
}

// ----- durations -----

namespace {
// Only the time goes through the attachment records. The delay is read straight from the def
// field, so a record that shortens the anim leaves the delay as it was.
void timePair(uint32_t weapon, bool useAlt, bool dualWield, int32_t animIndex, uint32_t timeField,
              uint32_t delayField, int32_t* outTime, int32_t* outDelay) {
  *outTime = readDuration(weapon, useAlt, dualWield, {animIndex, timeField, true});
  *outDelay = BG_GetWeaponDefIntField(weapon, useAlt, handField(delayField, dualWield));
}
}  // namespace

// Bypasses readDuration, because its fixed twin offset would pick the wrong field for the time.
// The override is still looked up, under anim 3, and the delay does use the usual twin offset.
void BG_GetFireTimePair(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay) {
  // The fire anim's dual-wield twin lies right after it, not with the others.
  const uint32_t timeField = dualWield ? WEAPON_FIELD_FIRE_ANIM_TIME_DUAL : WEAPON_FIELD_FIRE_ANIM_TIME;
  *outTime = BG_GetAnimTimeOverride(weapon, useAlt, BG_GetWeaponDefIntField(weapon, useAlt, timeField), 3);
  *outDelay = BG_GetWeaponDefIntField(weapon, useAlt, handField(WEAPON_FIELD_FIRE_DELAY, dualWield));
}
// Anim 9 is also what BG_MapWeaponAnim gives for value 10 when the alternate melee isn't forced,
// so the time and the anim agree.
void BG_GetMeleeTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay) {
  timePair(weapon, useAlt, dualWield, 9, WEAPON_FIELD_MELEE_TIME, WEAPON_FIELD_MELEE_DELAY, outTime, outDelay);
}
// The same pair for anim 10, with its own time and delay fields.
void BG_GetMeleeVariantTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay) {
  timePair(weapon, useAlt, dualWield, 10, WEAPON_FIELD_MELEE_VARIANT_TIME, WEAPON_FIELD_MELEE_VARIANT_DELAY, outTime,
           outDelay);
}

// Defines one duration getter. The index is the anim whose attachment records may replace the
// time, so it must match the anim actually played; the last argument says whether the field has a
// dual-wield twin. Where it is false, the getter accepts dualWield but ignores it.
#define BG_DEFINE_ANIM_TIME(name, index, field, dual) \
  int32_t name(uint32_t weapon, bool useAlt, bool dualWield) { return readDuration(weapon, useAlt, dualWield, {index, field, dual}); }
BG_DEFINE_ANIM_TIME(BG_GetAnimTime4, 4, WEAPON_FIELD_FIRE_DELAY_PREPARE, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime6, 6, WEAPON_FIELD_RECHAMBER_ANIM_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime7, 7, WEAPON_FIELD_HOLD_BUDGET, false)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime8, 8, WEAPON_FIELD_OFFHAND_RELEASE_TIME, false)
BG_DEFINE_ANIM_TIME(BG_GetReloadTime, 24, WEAPON_FIELD_RELOAD_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetReloadEmptyTime, 25, WEAPON_FIELD_RELOAD_EMPTY_TIME, true)
// The alternating reload keeps its own durations; while dual-wielding it
// reads the plain reload's twins.
int32_t BG_GetAlternatingReloadTime(uint32_t weapon, bool useAlt, bool dualWield) {
  // The twin offset is added to whichever field is chosen here. Attachment records are still
  // searched under anim 32, not under the plain reload's 24.
  const uint32_t field = dualWield ? WEAPON_FIELD_RELOAD_TIME : WEAPON_FIELD_ALTERNATING_RELOAD_TIME;
  return readDuration(weapon, useAlt, dualWield, {32, field, true});
}
int32_t BG_GetAlternatingReloadEmptyTime(uint32_t weapon, bool useAlt, bool dualWield) {
  // The same choice for the empty reload, with records searched under anim 33.
  const uint32_t field = dualWield ? WEAPON_FIELD_RELOAD_EMPTY_TIME : WEAPON_FIELD_ALTERNATING_RELOAD_EMPTY_TIME;
  return readDuration(weapon, useAlt, dualWield, {33, field, true});
}
// Chooses by the same mark and the same empty test as the end of BG_SelectReloadAnim. Keep the two
// in step, or the reload will last as long as an anim that isn't playing. Segmented reloads are
// timed by BG_GetSegmentedReloadTime.
int32_t BG_GetPlayerReloadTime(const PlayerState* ps, uint32_t weapon, bool useAlt, bool dualWield, bool empty) {
  if (BG_GetAlternatingReloadMark(ps, weapon))
    return empty ? BG_GetAlternatingReloadEmptyTime(weapon, useAlt, dualWield)
                 : BG_GetAlternatingReloadTime(weapon, useAlt, dualWield);
  return empty ? BG_GetReloadEmptyTime(weapon, useAlt, dualWield) : BG_GetReloadTime(weapon, useAlt, dualWield);
}
// The length of the start anim, open to the anim time records. BG_GetReloadStartTime reads a
// different field and takes its overrides from the reload records.
BG_DEFINE_ANIM_TIME(BG_GetReloadStartAnimTime, 26, WEAPON_FIELD_RELOAD_START_ANIM_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetReloadEndTime, 27, WEAPON_FIELD_RELOAD_END_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime36, 36, WEAPON_FIELD_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetFirstRaiseTime, 37, WEAPON_FIELD_FIRST_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime38, 38, WEAPON_FIELD_ALTERNATIVE_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetDropTime, 39, WEAPON_FIELD_DROP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAltRaiseTime, 40, WEAPON_FIELD_ALT_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAltDropTime, 41, WEAPON_FIELD_ALT_DROP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetQuickRaiseTime, 43, WEAPON_FIELD_QUICK_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetQuickDropTime, 44, WEAPON_FIELD_QUICK_DROP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetEmptyRaiseTime, 45, WEAPON_FIELD_EMPTY_RAISE_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetEmptyDropTime, 46, WEAPON_FIELD_EMPTY_DROP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime47, 47, WEAPON_FIELD_SIGHT_TOGGLE_ON_TIME, false)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime48, 48, WEAPON_FIELD_SIGHT_TOGGLE_OFF_TIME, false)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime49, 49, WEAPON_FIELD_SPRINT_IN_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime53, 53, WEAPON_FIELD_SPRINT_OUT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime52, 52, WEAPON_FIELD_SPRINT_LOOP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime57, 57, WEAPON_FIELD_SCRIPT_HOLD_IN_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime58, 58, WEAPON_FIELD_SCRIPT_HOLD_LOOP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime59, 59, WEAPON_FIELD_SCRIPT_HOLD_OUT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime62, 62, WEAPON_FIELD_NIGHT_VISION_ON_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime63, 63, WEAPON_FIELD_NIGHT_VISION_OFF_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime67, 67, WEAPON_FIELD_HIT_REACTION_BACK_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime68, 68, WEAPON_FIELD_HIT_REACTION_LEFT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime69, 69, WEAPON_FIELD_HIT_REACTION_FRONT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime70, 70, WEAPON_FIELD_HIT_REACTION_RIGHT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime71, 71, WEAPON_FIELD_SLIDE_IN_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime72, 72, WEAPON_FIELD_SLIDE_LOOP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime73, 73, WEAPON_FIELD_SLIDE_OUT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime78, 78, WEAPON_FIELD_ANIM78_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime79, 79, WEAPON_FIELD_SLAM_IN_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime80, 80, WEAPON_FIELD_SLAM_LOOP_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime81, 81, WEAPON_FIELD_SLAM_OUT_TIME, true)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime108, 108, WEAPON_FIELD_VENT_START_TIME, false)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime109, 109, WEAPON_FIELD_VENTING_TIME, false)
BG_DEFINE_ANIM_TIME(BG_GetAnimTime110, 110, WEAPON_FIELD_OVERHEAT_RECOVERY_TIME, false)
#undef BG_DEFINE_ANIM_TIME

int32_t BG_GetAnimTime82(uint32_t weapon, bool useAlt, bool dualWield, int32_t animIndex) {
  // The caller passes the anim because the dodge has one per direction (82 to 88 in
  // BG_MapWeaponAnim). All share this one duration field, but a record may still change the time
  // of a single direction.
  return readDuration(weapon, useAlt, dualWield, {animIndex, WEAPON_FIELD_DODGE_TIME, true});
}

namespace {
// The def holds seconds. The fraction of a millisecond is cut off, so anything under 0.001 becomes
// 0 and reads as no burst.
int32_t burstMs(uint32_t weapon, bool useAlt) {
  return static_cast<int32_t>(BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_BURST_FIRE_TIME) * 1000.0f);
}
// 0 gives the first shots a flat burst time, 1 climbs from the burst time to the normal one, and
// other values leave the normal fire time alone.
int32_t rampMode(uint32_t weapon, bool useAlt) {
  return BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_BURST_RAMP_MODE);
}
}  // namespace

// Gives the time and delay of one shot, counted from 0. With a fire time of 100, a burst time of
// 60 and a count of 4, mode 0 gives 60 for shots 0 to 3 and 100 after; mode 1 gives 60, 70, 80,
// 90, then 100, subject to the minimum.
void BG_GetFireTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t shotIndex, int32_t* outTime,
                     int32_t* outDelay) {
  // Dual-wielded weapons fire at the twin's plain rate; the burst settings don't apply to them.
  if (dualWield) {
    *outTime = BG_GetWeaponDefIntField(weapon, useAlt, handField(WEAPON_FIELD_FIRE_TIME, true));
    *outDelay = BG_GetWeaponDefIntField(weapon, useAlt, handField(WEAPON_FIELD_FIRE_DELAY, true));
    return;
  }
  const int32_t fireTime = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_TIME);
  *outTime = fireTime;
  *outDelay = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_DELAY);
  const int32_t burst = burstMs(weapon, useAlt);
  const int32_t count = BG_GetBurstCount(weapon, useAlt);
  // Both outputs already hold the normal values, so leaving here is a complete answer. It also
  // keeps a count of 0 out of the division below.
  if (burst == 0 || count == 0) return;
  const int32_t mode = rampMode(weapon, useAlt);
  if (mode == 0) {
    if (shotIndex < count) *outTime = burst;
  } else if (mode == 1) {
    // Capped at 1 so that shots past the count stay at the normal fire time instead of climbing
    // beyond it.
    const float fraction = std::min(static_cast<float>(shotIndex) / static_cast<float>(count), 1.0f);
    const int32_t time = static_cast<int32_t>(std::lround(static_cast<float>(fireTime - burst) * fraction)) + burst;
    *outTime = std::max(time, BURST_MIN_FIRE_TIME);
  }
}

// The time a run of shots takes together, summed by formula instead of calling BG_GetFireTimes for
// each shot. A change to the ramp there has to be made here too.
int32_t BG_GetBurstFireTime(uint32_t weapon, bool useAlt, bool dualWield, int32_t shots) {
  if (dualWield) return BG_GetWeaponDefIntField(weapon, useAlt, handField(WEAPON_FIELD_FIRE_TIME, true)) * shots;
  const int32_t fireTime = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_TIME);
  const int32_t burst = burstMs(weapon, useAlt);
  const int32_t count = BG_GetBurstCount(weapon, useAlt);
  const int32_t mode = rampMode(weapon, useAlt);
  if (burst == 0 || count == 0 || (mode != 0 && mode != 1)) return fireTime * shots;
  // The shots that fall within the burst; those beyond it are added at the normal fire time below.
  const int32_t k = std::min(count, shots);
  int32_t total = k * burst;
  // Shot i adds i steps to the burst time, and 0 + 1 + ... + (k - 1) is k * (k - 1) / 2. With 100,
  // 60, a count of 4 and 5 shots: 4 * 60 = 240, plus a step of 10 times 6 makes 300, plus one shot
  // of 100 makes 400. The step is an integer division, so a remainder is dropped.
  if (mode == 1) total += (fireTime - burst) / count * (k * (k - 1) / 2);
  if (shots > count) total += (shots - count) * fireTime;
  return total;
}

namespace {
// In the alternate mode, the first reload override record whose attachment
// the weapon carries.
const WeaponReloadOverride* reloadOverride(uint32_t weapon, bool useAlt) {
  // The normal mode has no reload overrides; its callers fall through to the def field.
  if (!useAlt) return nullptr;
  int32_t ids[MAX_WEAPON_ATTACHMENTS];
  const int32_t idCount = BG_GetWeaponAttachmentIndices(weapon, ids);
  const WeaponDef* def = BG_GetWeaponDef(weapon, useAlt);
  const auto records = BG_ReadWeaponDefRaw<const WeaponReloadOverride*>(def, WEAPON_FIELD_RELOAD_OVERRIDES);
  const int32_t count = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_RELOAD_OVERRIDE_COUNT);
  for (int32_t i = 0; records && i < count; ++i)
    if (records[i].attachment != 0 && std::find(ids, ids + idCount, static_cast<int32_t>(records[i].attachment)) != ids + idCount)
      return &records[i];
  return nullptr;
}
// The order of the tests sets the precedence: the dual-wield twin, then the second-stage field,
// then an attachment's record, then the plain field. A secondField of 0 means there is none.
// Unlike an anim time record, a matching reload record is used even if its value is 0. The member
// pointer lets the three getters below share this.
int32_t reloadTime(uint32_t weapon, bool useAlt, bool dualWield, bool second, uint32_t field, uint32_t secondField,
                   int32_t WeaponReloadOverride::*member) {
  if (dualWield) return BG_GetWeaponDefIntField(weapon, useAlt, handField(field, true));
  if (second && secondField) return BG_GetWeaponDefIntField(weapon, useAlt, secondField);
  if (const WeaponReloadOverride* r = reloadOverride(weapon, useAlt)) return r->*member;
  return BG_GetWeaponDefIntField(weapon, useAlt, field);
}
}  // namespace

int32_t BG_GetReloadAddTime(uint32_t weapon, bool useAlt, bool dualWield, bool second) {
  return reloadTime(weapon, useAlt, dualWield, second, WEAPON_FIELD_RELOAD_ADD_TIME, WEAPON_FIELD_RELOAD_ADD_TIME_SECOND,
                    &WeaponReloadOverride::reloadAddTime);
}
int32_t BG_GetReloadTime2(uint32_t weapon, bool useAlt, bool dualWield, bool second) {
  return reloadTime(weapon, useAlt, dualWield, second, WEAPON_FIELD_RELOAD_TIME2, WEAPON_FIELD_RELOAD_TIME2_SECOND,
                    &WeaponReloadOverride::reloadTime2);
}
// Has no second-stage field, so only the twin, the alternate mode's record and the plain field can
// answer.
int32_t BG_GetReloadStartTime(uint32_t weapon, bool useAlt, bool dualWield) {
  return reloadTime(weapon, useAlt, dualWield, false, WEAPON_FIELD_RELOAD_START_TIME, 0,
                    &WeaponReloadOverride::reloadStartTime);
}

int32_t BG_GetSegmentedReloadTime(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  // Rounds to load: the free room in the clip or the ammo left, whichever is less. A clip of 8
  // holding 5 with 2 rounds in stock gives 2.
  const int32_t n = std::min(BG_GetClipSize(ps, weapon, useAlt) - BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 0),
                             BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt)));
  const int32_t startEnd = BG_GetReloadStartTime(weapon, useAlt, false) + BG_GetReloadEndTime(weapon, useAlt, false);
  // The start and end together cover the first round, and each further one costs an add time. With
  // 500 to start, 600 to end and 400 to add, 3 rounds take 1100 + 2 * 400 = 1900 ms. A count of 1
  // or less gives just the start and end.
  return n >= 2 ? startEnd + (n - 1) * BG_GetReloadAddTime(weapon, useAlt, false, false) : startEnd;
}

// ----- tables -----

bool BG_BuildWeaponAnimList(uint32_t weapon, bool dualUse, const XAnim** right, const XAnim** rightAlt,
                            const XAnim** left, const XAnim** leftAlt) {
  // Fills the caller's tables in layers: the def's anims, then variants found by rewritten names,
  // then attachment records, each replacing what came before. Answers false when the weapon has no
  // attachments and true otherwise. The left tables are written only for dual use or by a kind 1
  // record, so the caller mustn't read them as freshly filled in other cases.
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  const AnimTable anims = defAnims(def, WEAPON_FIELD_ANIMS);
  const AnimTable dualRight = defAnims(def, WEAPON_FIELD_DUAL_WIELD_ANIMS_RIGHT);
  const AnimTable dualLeft = defAnims(def, WEAPON_FIELD_DUAL_WIELD_ANIMS_LEFT);
  const bool dual = dualUse && dualRight && dualRight[1];
  auto entry = [](AnimTable table, int32_t i) { return table ? table[i] : nullptr; };

  int32_t ids[MAX_WEAPON_ATTACHMENTS];
  const int32_t idCount = BG_GetWeaponAttachmentIndices(weapon, ids);
  if (idCount == 0) {
    const uint32_t altWeapon = BG_GetAltWeapon(weapon);
    // Without an alternate weapon, the alternate table repeats the normal one.
    const AnimTable altAnims = altWeapon ? defAnims(BG_GetWeaponDef(weapon, true), WEAPON_FIELD_ANIMS) : anims;
    for (int32_t i = 0; i < WEAPON_ANIM_COUNT; ++i) {
      right[i] = entry(anims, i);
      // An alternate anim is kept only where the normal mode has one in the same slot.
      rightAlt[i] = right[i] ? entry(altAnims, i) : nullptr;
    }
    return false;
  }
  for (int32_t i = 0; i < WEAPON_ANIM_COUNT; ++i) {
    if (dual) {
      // With attachments, both modes start out the same; the alternate one differs only where a
      // record below says so.
      right[i] = rightAlt[i] = entry(dualRight, i);
      left[i] = leftAlt[i] = entry(dualLeft, i);
    } else {
      right[i] = rightAlt[i] = entry(anims, i);
    }
  }
  const auto records = BG_ReadWeaponDefRaw<const WeaponAnimOverride*>(def, WEAPON_FIELD_ANIM_OVERRIDES);
  const int32_t count = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ANIM_OVERRIDE_COUNT);
  // Leaving here skips the name rewriting as well as the records.
  if (!records || count == 0) return true;

  // Names rewritten by the attachments select the variant assets.
  FieldOverride overrides[MAX_FIELD_OVERRIDES];
  for (int32_t i = 0; anims && i < WEAPON_ANIM_COUNT; ++i) {
    if (!anims[i]) continue;
    const int32_t n = BG_GetFieldOverrides(weapon, false, WEAPON_FIELD_ANIMS, i, overrides);
    if (n == 0) continue;
    char name[OVERRIDE_TEXT_SIZE];
    BG_ApplyStringOverrides(overrides, n, animName(anims[i]), name, sizeof(name));
    // An empty name, or one that stands for the default asset, leaves the slot as it is instead of
    // putting a placeholder over a working anim.
    if (!name[0] || DB_IsAssetDefault(ASSET_TYPE_XANIM, name)) continue;
    if (const void* variant = DB_FindAssetHeader(ASSET_TYPE_XANIM, name, false).data)
      right[i] = static_cast<const XAnim*>(variant);
  }

  // The best record per (kind, anim) slot: the highest share of its named
  // attachments carried, then the most matches; the first wins a tie.
  const int32_t akimbo = BG_GetAkimboAttachmentIndex(weapon, def);
  // Starts at 0, so the first matching record takes its slot. With only attachment 5 carried, a
  // record naming 5 rates 1/1 and beats one naming 5 and 7 at 1/2. With both carried the two rate
  // 1, and the second wins on matches, 2 against 1.
  float bestRatio[2][WEAPON_ANIM_COUNT] = {};
  int32_t bestMatched[2][WEAPON_ANIM_COUNT] = {};
  for (int32_t r = 0; r < count; ++r) {
    const WeaponAnimOverride& rec = records[r];
    // Both values index the arrays above and the caller's tables, so a record out of range must be
    // dropped before any use.
    if (rec.kind > 1 || rec.animIndex >= WEAPON_ANIM_COUNT) continue;
    const int32_t required = (rec.attachment1 != 0) + (rec.attachment2 != 0);
    // A record that names no attachment would divide by 0 below, and has nothing to select it.
    if (required == 0) continue;
    if (dual && akimbo != rec.attachment1 && akimbo != rec.attachment2) continue;
    const int32_t matched = hasOverrideId(ids, idCount, rec.attachment1) + hasOverrideId(ids, idCount, rec.attachment2);
    if (matched == 0) continue;
    const float ratio = static_cast<float>(matched) / static_cast<float>(required);
    float& best = bestRatio[rec.kind][rec.animIndex];
    int32_t& bestCount = bestMatched[rec.kind][rec.animIndex];
    if (!(ratio > best || (ratio == best && matched > bestCount))) continue;
    best = ratio;
    bestCount = matched;
    // Kind 0 sets the right hand and kind 1 the left. Both modes are written at once, null
    // included, so a record without an alternate anim empties that slot.
    if (rec.kind == 0) {
      right[rec.animIndex] = rec.anim;
      rightAlt[rec.animIndex] = rec.altAnim;
    } else {
      left[rec.animIndex] = rec.anim;
      leftAlt[rec.animIndex] = rec.altAnim;
    }
  }
  // Gives anims 128 and 129 an alternate entry from the right table if they still lack one.
  if (!dual && BG_WeaponHasAltMode(weapon))
    for (int32_t i : {128, 129})
      if (!rightAlt[i]) rightAlt[i] = right[i];
  return true;
}

// Fills the tables that playerTable reads, so it must run again whenever the current weapon or its
// dual use changes; until then the queries below answer for the previous weapon. Left entries may
// stay from an earlier weapon, but they are read only while dual-wielding.
void BG_BuildPlayerWeaponAnims(PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  BG_BuildWeaponAnimList(weapon, held && held->dualUse, ps->weaponAnimTables[WEAPON_ANIMS_RIGHT],
                         ps->weaponAnimTables[WEAPON_ANIMS_RIGHT_ALT], ps->weaponAnimTables[WEAPON_ANIMS_LEFT],
                         ps->weaponAnimTables[WEAPON_ANIMS_LEFT_ALT]);
}

// ----- selection -----

int32_t BG_SelectReloadAnim(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand, bool empty,
                            int32_t option) {
  const int32_t n = std::min(BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt)),
                             BG_GetClipSize(ps, weapon, useAlt) - BG_GetClipAmmoForWeapon(ps, weapon, useAlt, hand));
  if (BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_SEGMENTED_RELOAD)) {
    // One anim per number of rounds, from 112 for a single round: 3 rounds give 114. Indices from
    // 128 on belong to other anims, and a count whose anim the player's table lacks falls back to
    // the ordinary reload.
    const int32_t segmented = 112 + std::max(n - 1, 0);
    if (segmented < 128 && BG_PlayerHasAnim(ps, segmented, hand, option)) return segmented;
  }
  if (BG_GetAlternatingReloadMark(ps, weapon)) return empty ? 33 : 32;
  return empty ? 25 : 24;
}

int32_t BG_MapWeaponAnim(const PlayerState* ps, uint32_t animValue, uint32_t weapon, bool useAlt, int32_t hand,
                         int32_t option) {
  const uint32_t value = animValue & ANIM_VALUE_MASK;
  // Besides giving unknown values anim 1, this keeps the lookup within the table's 79 entries.
  if (value > 78) return 1;
  switch (value) {
    case 0:
    case 1:
      // Anim 2 takes the place of 1 while this hand's clip is empty.
      return BG_GetClipAmmoForWeapon(ps, weapon, useAlt, hand) == 0 ? 2 : 1;
    case 10:
    case 13:
    case 16: {
      // Without the forced alternate these values keep their plain anims: 10 gives 9, 13 gives 12
      // and 16 gives 15.
      if (!meleeForcedAlternate(ps)) return value == 16 ? 15 : ANIM_INDEX_OF_VALUE[value];
      // Two sets of four, standing, ducked, prone and jumping, in that order. Value 13 while prone
      // gives 16 + 2 = 18, and value 16 gives 22. Ducked is tested first, so it wins if several
      // flags are set.
      const int32_t base = value == 16 ? 20 : 16;
      if (ps->pmFlags & PMF_DUCKED) return base + 1;
      if (ps->pmFlags & PMF_PRONE) return base + 2;
      if (ps->pmFlags & PMF_JUMPING) return base + 3;
      return base;
    }
    case 18:
    case 19:
    case 30:
      // Anim 38 replaces 36, 37 or 45 here, but only if the player's table has it; otherwise the
      // usual one plays.
      if ((ps->otherFlags & POF_ALT_RAISE_NO_QUICK_DROP) && BG_PlayerHasAnim(ps, 38, hand, option)) return 38;
      return ANIM_INDEX_OF_VALUE[value];
    case 20:
    case 21:
      return BG_SelectReloadAnim(ps, weapon, useAlt, hand, value == 21, option);
    case 70: {
      // Dodges by direction: 85-88 while the dodge flag 4 is set.
      const uint32_t direction = ps->dodgeDirection;
      // Direction 2 gives 87 with the flag and 83 without. Without it, 0 and 1 both give 82; a
      // direction above 3 falls back to 85 or 82.
      if (ps->dodgeFlags & 4) return direction <= 3 ? 85 + static_cast<int32_t>(direction) : 85;
      return direction >= 1 && direction <= 3 ? 81 + static_cast<int32_t>(direction) : 82;
    }
    default:
      // The table's two -1 entries, 20 and 21, are handled above, so they aren't returned from
      // here.
      return ANIM_INDEX_OF_VALUE[value];
  }
}

// Index 0 and anything outside the table count as missing. A nonzero option asks the alternate
// table whatever the player's mode; 0 follows the mode.
bool BG_PlayerHasAnim(const PlayerState* ps, int32_t animIndex, int32_t hand, int32_t option) {
  if (animIndex <= 0 || animIndex >= WEAPON_ANIM_COUNT) return false;
  const bool useAlt = option != 0 || BG_IsAltWeaponActive(ps);
  return playerTable(ps, hand, useAlt)[animIndex] != nullptr;
}

// The value is mapped in the player's actual mode, while option affects only which table is
// searched. A value that maps to nothing of its own becomes anim 1, so the answer is then about
// that anim.
bool BG_PlayerHasMappedAnim(const PlayerState* ps, uint32_t animValue, int32_t hand, int32_t option) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  return BG_PlayerHasAnim(ps, BG_MapWeaponAnim(ps, animValue, weapon, BG_IsAltWeaponActive(ps), hand, option), hand,
                          option);
}

// An empty slot falls back to anim 1, so a result doesn't prove the anim exists; BG_PlayerHasAnim
// tells that. It is null for an index out of range or when entry 1 is empty too.
const XAnim* BG_GetPlayerAnim(const PlayerState* ps, int32_t hand, bool useAlt, int32_t animIndex) {
  if (animIndex <= 0 || animIndex >= WEAPON_ANIM_COUNT) return nullptr;
  const XAnim* const* table = playerTable(ps, hand, useAlt);
  return table[animIndex] ? table[animIndex] : table[1];
}

// Answers when the note falls, in ms from the start; the whole anim's length goes to outLength.
// With 45 frames at 30 a second the length is 1500, and a note at fraction 0.5 gives 750. On
// BG_ANIM_LENGTH_NONE outLength isn't written.
uint32_t BG_GetPlayerAnimLength(const PlayerState* ps, int32_t hand, bool useAlt, int32_t animIndex, int32_t,
                                uint32_t noteName, int32_t* outLength) {
  const XAnim* anim = BG_GetPlayerAnim(ps, hand, useAlt, animIndex);
  if (!anim || !(anim->framerate > 0.0f) || noteName == 0) return BG_ANIM_LENGTH_NONE;
  const float fraction = XAnimPartsGetNotetrackTime(anim, noteName);
  // A note at the very start is treated like one that wasn't found. Written as a negated test, it
  // turns away NaN too, as does the framerate test above.
  if (!(fraction > 0.0f)) return BG_ANIM_LENGTH_NONE;
  const float length = static_cast<float>(anim->numframes) * 1000.0f / anim->framerate;
  if (outLength) *outLength = static_cast<int32_t>(length);
  return static_cast<uint32_t>(length * fraction);
}
