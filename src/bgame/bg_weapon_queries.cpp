// Weapon queries over the definition readers and the player state's
// weapon records.
#include "bgame/bg_weapon_queries.h"

#include "bgame/bg_weapons.h"
#include "core/text/com_string.h"
#include "database/records/db_records.h"

namespace {

// Attachment pair records: {u32 attachment position (1-based), pointer,
// pointer}.
constexpr uint32_t ATTACHMENT_PAIR_SIZE = 24;

// Weapon index 0 returns null before the attachment lookup, so callers only have to test the
// pointer.
const WeaponAttachment* altAttachment(uint32_t weapon) {
  return BG_GetWeaponIndex(weapon) ? BG_GetAttachmentOfType(weapon, ATTACHMENT_TYPE_ALT_MODE) : nullptr;
}

// Reads the stored value of the definition that useAlt selects, with no attachment overrides
// applied. The BG_GetWeaponDef...Field readers apply them, so swapping one for the other changes
// the result for weapons with overriding attachments.
template <typename T>
T resolvedRaw(uint32_t weapon, bool useAlt, uint32_t fieldId) {
  return BG_ReadWeaponDefRaw<T>(BG_GetWeaponDef(weapon, useAlt), fieldId);
}

// The first applying attachment with ADS settings, or null.
const uint32_t* adsSettings(uint32_t weapon, bool useAlt) {
  // BG_GetOverrideAttachments writes up to 5 entries without being told a capacity, so the array
  // must hold at least that many.
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  // The list is in application order, so when several attachments carry settings the earliest one
  // wins.
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->adsSettings) return attachments[i]->adsSettings;
  return nullptr;
}

}  // namespace

// ----- alternate modes and attachments -----

uint32_t BG_GetAltWeapon(uint32_t weapon) {
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  const uint32_t alt = BG_ReadWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON);
  // The definition's own answer stands for weapon index 0, for a named alternate weapon, and for a
  // definition that is itself an alternate mode. In the first and last case that answer may be 0,
  // meaning no alternate.
  if (BG_GetWeaponIndex(weapon) == 0 || alt != 0 || BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_IS_ALT_MODE_DEF))
    return alt;
  // An attachment-made mode has no weapon value of its own, so the same packed value comes back.
  // Callers tell the two modes apart by their useAlt flag, not by comparing weapon values.
  return BG_AttachmentGivesAltMode(weapon) ? weapon : 0;
}

bool BG_IsAltModeDef(uint32_t weapon) {
  return BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_IS_ALT_MODE_DEF) != 0;
}

// Having the attachment is not enough: a class override of 0 means it leaves the class alone and
// supplies no mode.
bool BG_AttachmentGivesAltMode(uint32_t weapon) {
  const WeaponAttachment* alt = altAttachment(weapon);
  return alt && alt->weaponClassOverride != 0;
}

// True for either source of an alternate mode: an attachment or a named alternate weapon. Unlike
// BG_GetAltWeapon it does not look at the alternate-definition flag.
bool BG_WeaponHasAltMode(uint32_t weapon) {
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  return BG_AttachmentGivesAltMode(weapon) ||
         BG_ReadWeaponDefRaw<uint32_t>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_ALT_WEAPON) != 0;
}

// Walks the attachments in the weapon's combination record, not the applying list from
// BG_GetOverrideAttachments, so the answer does not depend on the mode.
bool BG_AnyAttachmentKeepsWeapon(uint32_t weapon) {
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  for (int32_t i = 0; i < record->count; ++i)
    if (BG_AttachmentKeepsWeapon(record->attachments[i])) return true;
  return false;
}

bool BG_WeaponHasAdsSettings(uint32_t weapon, bool useAlt) { return adsSettings(weapon, useAlt) != nullptr; }

bool BG_AltAttachmentIsGrenadeLauncher(uint32_t weapon) {
  const WeaponAttachment* alt = altAttachment(weapon);
  return alt && alt->weaponClassOverride == WEAPCLASS_GRENADE && alt->weaponTypeOverride == WEAPTYPE_PROJECTILE;
}

bool BG_AltAttachmentIsShotgun(uint32_t weapon) {
  const WeaponAttachment* alt = altAttachment(weapon);
  return alt && alt->weaponClassOverride == WEAPCLASS_SPREAD && alt->weaponTypeOverride == WEAPTYPE_NONE;
}

// Covers an alternate-mode attachment that fits neither exact class and type pair above. No class
// override is required here, so true does not by itself mean that BG_AttachmentGivesAltMode is
// true.
bool BG_AltAttachmentIsOtherGun(uint32_t weapon) {
  return altAttachment(weapon) && !BG_AltAttachmentIsGrenadeLauncher(weapon) && !BG_AltAttachmentIsShotgun(weapon);
}

// Looks through every held slot, not just the current weapon. Slots with weapon index 0 have no
// alternate attachment and so fail both tests.
bool BG_PlayerHasUnderbarrelGun(const PlayerState* ps) {
  for (uint32_t weapon : ps->heldWeapons)
    if (BG_AltAttachmentIsGrenadeLauncher(weapon) || BG_AltAttachmentIsShotgun(weapon)) return true;
  return false;
}

// Compares only the alternate-mode attachment's name, ignoring case. An attachment of another type
// is not found here even if its name matches.
bool BG_WeaponHasNamedAttachment(uint32_t weapon, const char* name) {
  const WeaponAttachment* alt = altAttachment(weapon);
  return alt && I_stricmp(BG_GetAttachmentName(alt), name) == 0;
}

// Tests a case-sensitive prefix of 6 characters over all the weapon's attachments, so a name such
// as "akimbo_x" matches while "Akimbo" does not.
bool BG_WeaponHasAkimboAttachment(uint32_t weapon) {
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  for (int32_t i = 0; i < record->count; ++i)
    if (std::strncmp(BG_GetAttachmentName(record->attachments[i]), "akimbo", 6) == 0) return true;
  return false;
}

bool BG_FindAttachmentPair(uint32_t weapon, bool useAlt, const void** outFirst, const void** outSecond) {
  // When the result is false neither output is written, so callers must set them beforehand or
  // check the return value.
  if (!useAlt) return false;
  // The pair table comes from the base definition even though the query only answers in the
  // alternate mode.
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  const auto pairs = BG_ReadWeaponDefRaw<const uint8_t*>(def, WEAPON_FIELD_ATTACHMENT_PAIRS);
  const int32_t pairCount = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ATTACHMENT_PAIR_COUNT);
  if (!pairs) return false;
  int32_t positions[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetWeaponAttachmentIndices(weapon, positions);
  // Record order decides, not attachment order: with records for positions 3 and then 1, a weapon
  // carrying both gets the pair of position 3.
  for (int32_t p = 0; p < pairCount; ++p) {
    const uint8_t* record = pairs + p * ATTACHMENT_PAIR_SIZE;
    uint32_t position;
    // The table is addressed as raw bytes, so the fields are copied out with memcpy instead of
    // being read through a cast pointer. The position sits at offset 0 and the pointers at 8 and
    // 16, which fills the 24-byte record.
    std::memcpy(&position, record, sizeof(position));
    for (int32_t i = 0; i < count; ++i) {
      // Positions are 1-based and 0 stands for no position, so a record holding 0 must not match
      // an attachment without one.
      if (positions[i] == 0 || static_cast<uint32_t>(positions[i]) != position) continue;
      std::memcpy(outFirst, record + 8, sizeof(*outFirst));
      std::memcpy(outSecond, record + 16, sizeof(*outSecond));
      return true;
    }
  }
  return false;
}

// ----- classification -----

int32_t BG_GetWeaponType(uint32_t weapon, bool useAlt) {
  // The stored type is only the fallback. The first applying attachment with a nonzero type
  // override replaces it; since 0 means no override, an attachment cannot set the type to 0 this
  // way.
  const int32_t type = resolvedRaw<int32_t>(weapon, useAlt, WEAPON_FIELD_WEAPON_TYPE);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->weaponTypeOverride) return static_cast<int32_t>(attachments[i]->weaponTypeOverride);
  return type;
}

int32_t BG_GetWeaponImpactType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_IMPACT_TYPE);
}

int32_t BG_GetWeaponClass(uint32_t weapon, bool useAlt) {
  const bool hasAlt = BG_WeaponHasAltMode(weapon);
  // useAlt is dropped for a weapon without an alternate mode, so both the definition and the
  // attachment list below are then read for the normal mode.
  const bool alt = useAlt && hasAlt;
  const int32_t weaponClass = resolvedRaw<int32_t>(weapon, alt, WEAPON_FIELD_WEAPON_CLASS);
  // One attachment that keeps the weapon is enough to ignore all class overrides, but only when
  // the weapon has an alternate mode. Without one, the overrides below still apply.
  if (hasAlt && BG_AnyAttachmentKeepsWeapon(weapon)) return weaponClass;
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, alt, attachments);
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->weaponClassOverride) return static_cast<int32_t>(attachments[i]->weaponClassOverride);
  return weaponClass;
}

int32_t BG_GetWeaponKind(uint32_t weapon) {
  return BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_WEAPON_KIND);
}

// Read raw from the base definition, so neither the alternate mode nor an attachment can change
// the inventory type.
int32_t BG_GetWeaponInventoryType(uint32_t weapon) {
  return BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_INVENTORY_TYPE);
}

int32_t BG_GetWeaponFireType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_TYPE);
}

int32_t BG_GetPenetrateType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_PENETRATE_TYPE);
}

const char* BG_GetWeaponUpgradeName(uint32_t weapon, bool useAlt) {
  // The level starts as the field with its record overrides applied. The first nonzero
  // upgradeLevelOverride of an applying attachment then replaces it, and the loop stops there so
  // later attachments have no say.
  int32_t level = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_UPGRADE_LEVEL);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->upgradeLevelOverride) {
      level = static_cast<int32_t>(attachments[i]->upgradeLevelOverride);
      break;
    }
  return BG_GetUpgradeLevelName(level);
}

// Both tests go through the override-aware queries, so an attachment that changes the class or
// type changes this answer too.
bool BG_IsShieldClassNotRiotShieldType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_SHIELD && BG_GetWeaponType(weapon, useAlt) != WEAPTYPE_RIOTSHIELD;
}

bool BG_IsBeamClass(uint32_t weapon, bool useAlt) { return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_BEAM; }
bool BG_IsBallClass(uint32_t weapon, bool useAlt) { return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_BALL; }
bool BG_IsTurretClassType5(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_TURRET && BG_GetWeaponType(weapon, useAlt) == WEAPTYPE_ENERGY;
}

bool BG_WeaponIsShieldLike(uint32_t weapon, bool useAlt) {
  // The type and class are tested as stored, not through BG_GetWeaponType and BG_GetWeaponClass,
  // so an attachment's class or type override does not count here. An attachment counts only
  // through its own flag byte.
  const WeaponDef* def = BG_GetWeaponDef(weapon, useAlt);
  if (BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_WEAPON_TYPE) == WEAPTYPE_RIOTSHIELD ||
      BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_WEAPON_CLASS) == WEAPCLASS_SHIELD)
    return true;
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  // The flag is read by byte offset into the attachment, so ATTACHMENT_SHIELD_LIKE must follow any
  // change to the layout of WeaponAttachment.
  for (int32_t i = 0; i < count; ++i)
    if (reinterpret_cast<const uint8_t*>(attachments[i])[ATTACHMENT_SHIELD_LIKE]) return true;
  return false;
}

bool BG_PlayerHoldsBallClass(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  return (ps->otherFlags & POF_HOLDS_BALL) != 0 && BG_IsBallClass(weapon, useAlt);
}

bool BG_WeaponUsableInStance(const PlayerState* ps, uint32_t weapon) {
  return !((ps->pmFlags & PMF_PRONE) && resolvedRaw<uint8_t>(weapon, false, WEAPON_FIELD_NO_PRONE));
}

bool BG_WeaponHasValidOffhandClass(uint32_t weapon) {
  const uint32_t index = BG_GetWeaponIndex(weapon);
  // The range check comes first so that an index beyond the registered weapons never reaches the
  // definition read below.
  if (index >= BG_GetNumWeapons()) return false;
  // Weapon 0 is accepted without a class check. Other weapons need a class from 1 to 8, so 0 and 9
  // both fail.
  if (index == 0) return true;
  const int32_t offhandClass = resolvedRaw<int32_t>(weapon, false, WEAPON_FIELD_OFFHAND_CLASS);
  return offhandClass >= 1 && offhandClass <= 8;
}

// ----- ammunition, damage, heat -----

int32_t BG_GetWeaponStartAmmo(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_START_AMMO);
}
int32_t BG_GetMaxAmmoField(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_MAX_AMMO);
}
int32_t BG_GetWeaponClipSize(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_CLIP_SIZE);
}
int32_t BG_GetReloadAmmoAdd(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_RELOAD_AMMO_ADD);
}
int32_t BG_GetReloadStartAdd(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_RELOAD_START_ADD);
}
int32_t BG_GetBurstCount(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_BURST_COUNT);
}
int32_t BG_GetMeleeDamage(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_MELEE_DAMAGE);
}

// The flag is tested as a bit, so flags 2 and 3 both pick the player damage while 0 and 1 pick the
// normal one.
int32_t BG_GetWeaponDamage(uint32_t weapon, bool useAlt, int32_t flags) {
  return BG_GetWeaponDefIntField(weapon, useAlt,
                                 (flags & WEAPON_DAMAGE_FLAG_PLAYER) ? WEAPON_FIELD_PLAYER_DAMAGE : WEAPON_FIELD_DAMAGE);
}

// Both pointers are written unconditionally and must not be null. The far range comes first in the
// parameter list.
void BG_GetDamageRanges(uint32_t weapon, bool useAlt, int32_t flags, float* outFar, float* outNear) {
  const bool player = (flags & WEAPON_DAMAGE_FLAG_PLAYER) != 0;
  *outFar = BG_GetWeaponDefFloatField(weapon, useAlt,
                                      player ? WEAPON_FIELD_PLAYER_DAMAGE_RANGE_FAR : WEAPON_FIELD_DAMAGE_RANGE_FAR);
  *outNear = BG_GetWeaponDefFloatField(weapon, useAlt,
                                       player ? WEAPON_FIELD_PLAYER_DAMAGE_RANGE_NEAR : WEAPON_FIELD_DAMAGE_RANGE_NEAR);
}

int32_t BG_GetFuseTime(uint32_t weapon, bool useAlt, bool noClient) {
  return BG_GetWeaponDefIntField(weapon, useAlt, noClient ? WEAPON_FIELD_AI_FUSE_TIME : WEAPON_FIELD_FUSE_TIME);
}

// Both rates must be above 0 as stored in the definition. BG_GetWeaponHeatSettings applies
// overrides to the same fields, so its rates can differ from the ones judged here.
bool BG_WeaponHasHeat(uint32_t weapon, bool useAlt) {
  return resolvedRaw<float>(weapon, useAlt, WEAPON_FIELD_HEAT_RATE) > 0.0f &&
         resolvedRaw<float>(weapon, useAlt, WEAPON_FIELD_COOL_RATE) > 0.0f;
}

// outSettings must have room for four floats, in exactly this order.
void BG_GetWeaponHeatSettings(uint32_t weapon, bool useAlt, float* outSettings) {
  outSettings[0] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_HEAT_RATE);
  outSettings[1] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_COOL_RATE);
  outSettings[2] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_VENT_COOL_RATE);
  outSettings[3] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_OVERHEAT_PENALTY);
}


// ----- projectiles -----

bool BG_UsesUnderbarrelProjectile(uint32_t weapon, bool useAlt) {
  // The mere presence of the attachment switches the mode; it need not have a class override, so
  // this can be true where BG_WeaponHasAltMode is false.
  return useAlt || altAttachment(weapon) != nullptr;
}
int32_t BG_GetWeaponProjectileIntField(uint32_t weapon, bool useAlt, uint32_t fieldId) {
  // The mode is resolved here, so callers pass their own useAlt. Reading a projectile field
  // directly through the definition readers would skip this rule.
  return BG_GetWeaponDefIntField(weapon, BG_UsesUnderbarrelProjectile(weapon, useAlt), fieldId);
}
float BG_GetWeaponProjectileFloatField(uint32_t weapon, bool useAlt, uint32_t fieldId) {
  return BG_GetWeaponDefFloatField(weapon, BG_UsesUnderbarrelProjectile(weapon, useAlt), fieldId);
}
uint8_t BG_GetWeaponProjectileByteField(uint32_t weapon, bool useAlt, uint32_t fieldId) {
  return BG_GetWeaponDefByteField(weapon, BG_UsesUnderbarrelProjectile(weapon, useAlt), fieldId);
}
const XModel* BG_GetWeaponProjectileModel(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefModelField(weapon, BG_UsesUnderbarrelProjectile(weapon, useAlt), WEAPON_FIELD_PROJECTILE_MODEL);
}

// ----- aiming and movement -----

float BG_GetWeaponAdsZoomFov(uint32_t weapon, bool useAlt, bool hybridToggle) {
  // This must stay first: a fixed zoom ignores both the hybrid sight and any attachment override
  // of the field.
  if (resolvedRaw<uint8_t>(weapon, useAlt, WEAPON_FIELD_ADS_ZOOM_FOV_FIXED))
    return resolvedRaw<float>(weapon, useAlt, WEAPON_FIELD_ADS_ZOOM_FOV);
  if (hybridToggle) {
    // Without applying ADS settings the toggle has no effect and the normal field read at the end
    // answers.
    if (const uint32_t* settings = adsSettings(weapon, useAlt)) {
      float zoom;
      // Entry 0 holds the bits of a float in an integer slot, so they are copied rather than
      // converted: 0x42200000 becomes 40.0, where a cast would give a number above one billion.
      std::memcpy(&zoom, &settings[0], sizeof(zoom));
      return zoom;
    }
  }
  return BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_ADS_ZOOM_FOV);
}

void BG_GetWeaponTurretView(uint32_t weapon, WeaponTurretView* out) {
  // A null out is allowed and does nothing. All fields are read in the normal mode, with overrides
  // applied.
  if (!out) return;
  out->speed[0] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_VIEW_PITCH_SPEED);
  out->speed[1] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_VIEW_YAW_SPEED);
  out->adsSpeed[0] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_VIEW_ADS_PITCH_SPEED);
  out->adsSpeed[1] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_VIEW_ADS_YAW_SPEED);
  out->accel = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_VIEW_ACCEL);
  out->sway[0] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_SWAY_PITCH);
  out->sway[1] = BG_GetWeaponDefFloatField(weapon, false, WEAPON_FIELD_TURRET_SWAY_YAW);
}

bool BG_WeaponHasTurretView(uint32_t weapon) {
  return resolvedRaw<uint8_t>(weapon, false, WEAPON_FIELD_HAS_TURRET_VIEW) != 0;
}

void BG_GetWeaponAimFocusDistances(uint32_t weapon, bool useAlt, float* outNear, float* outFar) {
  // Either pointer may be null when the caller needs only one distance.
  if (outNear) *outNear = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_AIM_FOCUS_NEAR);
  if (outFar) *outFar = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_AIM_FOCUS_FAR);
}

float BG_GetViewModelFocusDistance(const PlayerState* ps) {
  // Written as a negated comparison, so a NaN fraction also counts as not aiming. A null player
  // state gives 0 as well.
  if (!ps || (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) || !(ps->adsFraction > 0.0f)) return 0.0f;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  return BG_GetWeaponDefFloatField(ps->weapon, alt, WEAPON_FIELD_VIEW_MODEL_FOCUS_DISTANCE);
}

// outScales must have room for two floats.
void BG_GetWeaponMoveScales(uint32_t weapon, bool useAlt, float* outScales) {
  outScales[0] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_MOVE_SCALE);
  outScales[1] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_AIM_WALK_MOVE_SCALE);
}

int32_t BG_GetWeaponAdsViewMode(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_VIEW_MODE);
}

bool BG_WeaponHasAdsFlagsAB(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ADS_FLAG_B) &&
         BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ADS_FLAG_A);
}

bool BG_PlayerWeaponAllowsAds(const PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = BG_IsAltWeaponActive(ps);
  // Flags A and B set together forbid aiming everywhere, so this is tested before the turret
  // exception. Flag C forbids it only off a turret or vehicle weapon, since that case has already
  // returned true.
  if (BG_WeaponHasAdsFlagsAB(weapon, alt)) return false;
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) return true;
  return !BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_ADS_FLAG_C);
}

bool BG_PlayerWeaponHasAdsFlagC(const PlayerState* ps) {
  // Flag C is ignored on a turret or vehicle weapon, matching BG_PlayerWeaponAllowsAds.
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) return false;
  return BG_GetWeaponDefByteField(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps), WEAPON_FIELD_ADS_FLAG_C);
}

// ----- the player's weapons -----

HeldWeaponState* BG_PlayerHasWeapon(PlayerState* ps, uint32_t weapon) {
  // Index 0 is refused up front, otherwise it could match an empty slot and return that slot's
  // state.
  if (BG_GetWeaponIndex(weapon) == 0) return nullptr;
  for (int32_t i = 0; i < MAX_HELD_WEAPONS; ++i)
    if (ps->heldWeapons[i] == weapon) return &ps->heldWeaponStates[i];
  return nullptr;
}

const HeldWeaponState* BG_PlayerHasWeapon(const PlayerState* ps, uint32_t weapon) {
  // Casting const away is sound only while the other overload does no writing to the player state.
  // The result becomes const again on return.
  return BG_PlayerHasWeapon(const_cast<PlayerState*>(ps), weapon);
}

int32_t BG_GetPrimaryWeaponCount(const PlayerState* ps) {
  int32_t count = 0;
  // Inventory type 0 is the primary kind. The index test keeps empty slots from being judged by
  // the "none" definition, and two slots holding the same weapon count twice.
  for (uint32_t weapon : ps->heldWeapons)
    if (BG_GetWeaponIndex(weapon) && BG_GetWeaponInventoryType(weapon) == 0) ++count;
  return count;
}

bool BG_HasTwoPrimaryWeapons(const PlayerState* ps) { return BG_GetPrimaryWeaponCount(ps) >= 2; }

bool BG_IsWeaponOverheated(const PlayerState* ps) {
  // A current weapon that is not in the held slots has no state and so reports no overheating.
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, BG_GetPlayerCurrentWeapon(ps));
  return held && held->overheatPenaltyTime >= 1;
}

bool BG_IsVentingHeat(const PlayerState* ps) { return (ps->weaponFlags & WF_VENTING_HEAT) != 0; }

bool BG_PlayerAdsUsesViewMode(const PlayerState* ps) {
  return ps->adsFraction > 0.0f &&
         BG_GetWeaponAdsViewMode(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps)) != 0;
}

// ----- what the vehicles, the AI and the server's weapon code ask -----

uint32_t BG_FindWeaponByName(const char* name) { return BG_FindWeaponIndexForName(name); }

void BG_GetWeaponFireTime(uint32_t weapon, bool useAlt, int32_t* outFireTime) {
  *outFireTime = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_TIME);
}

void BG_GetWeaponProjectileSpeeds(uint32_t weapon, bool useAlt, int32_t* outSpeed, int32_t* outSecondSpeed) {
  *outSpeed = BG_GetWeaponProjectileIntField(weapon, useAlt, WEAPON_FIELD_PROJECTILE_SPEED);
  *outSecondSpeed = BG_GetWeaponProjectileIntField(weapon, useAlt, WEAPON_FIELD_PROJECTILE_SPEED_SECOND);
}

float BG_GetWeaponSpread(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_STAND_MIN);
}

uint32_t BG_MakeTagWeaponParm(int32_t bone, uint32_t weapon) {
  // Adding 1 lets bone -1 encode as 0 in the low half. Bone 4 with weapon 0x1203 gives 5 | 3 << 16
  // = 0x30005: the mask keeps only the weapon index, so attachments are lost. The bone must stay
  // below 65535 or it would spill into the weapon half.
  return static_cast<uint32_t>(bone + 1) | (weapon & WEAPON_INDEX_MASK) << 16;
}
