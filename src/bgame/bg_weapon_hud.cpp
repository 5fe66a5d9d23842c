// The weapon values the HUD draws with: icons and their shapes, the
// ammunition counter's switches, the indicator icon, the explosion the
// grenade danger measures and the sight switches. Each reads the resolved
// definition with its attachments' overrides applied.
#include <cstdint>

#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"

namespace {

// Weapon index 0 is turned away before the attachment lookup, so callers need to test only for
// null.
const WeaponAttachment* altAttachment(uint32_t weapon) {
  return BG_GetWeaponIndex(weapon) ? BG_GetAttachmentOfType(weapon, ATTACHMENT_TYPE_ALT_MODE) : nullptr;
}

// The underbarrel rule of the projectile fields: a weapon carrying an
// alternate-mode attachment describes that attachment's explosive.
bool explosiveMode(uint32_t weapon, bool useAlt) { return BG_UsesUnderbarrelProjectile(weapon, useAlt); }

// A ratio outside the three shapes reads as square.
int32_t ratioOf(int32_t stored) {
  // An out-of-range value is replaced, not clamped to the nearest shape, so both too low and too
  // high give square.
  return stored >= WEAPON_ICON_RATIO_SQUARE && stored <= WEAPON_ICON_RATIO_WIDE_FLAT ? stored : WEAPON_ICON_RATIO_SQUARE;
}

}  // namespace

// The ratio is written even when the weapon index is 0 and the icon comes back null; a caller must
// test the icon, not the ratio. Pass null for outRatio when the shape is not wanted.
const Material* BG_GetWeaponHudIcon(uint32_t weapon, bool useAlt, int32_t* outRatio) {
  if (outRatio) *outRatio = ratioOf(BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_HUD_ICON_RATIO));
  return BG_GetWeaponIndex(weapon) ? BG_GetWeaponDefMaterialField(weapon, useAlt, WEAPON_FIELD_HUD_ICON) : nullptr;
}

// Null for weapon index 0. The shape is not returned along with it and has to be asked for through
// BG_GetWeaponActionSlotIconRatio with the same mode.
const Material* BG_GetWeaponActionSlotIcon(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponIndex(weapon) ? BG_GetWeaponDefMaterialField(weapon, useAlt, WEAPON_FIELD_ACTION_SLOT_ICON)
                                   : nullptr;
}

int32_t BG_GetWeaponActionSlotIconRatio(uint32_t weapon, bool useAlt) {
  return ratioOf(BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ACTION_SLOT_ICON_RATIO));
}

// Takes no mode: the hint's shape is read with the alternate mode off.
int32_t BG_GetWeaponHintIconRatio(uint32_t weapon) {
  return ratioOf(BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_HINT_ICON_RATIO));
}

bool BG_GetWeaponActionSlotShowsAmmo(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ACTION_SLOT_SHOWS_AMMO) != 0;
}

// Returns the stored number as it is, without the range check the icon ratios get, so the caller
// has to cope with any value.
int32_t BG_GetWeaponAmmoCounterSwitch(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_AMMO_COUNTER_CLIP);
}

const Material* BG_GetWeaponIndicatorIcon(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponIndex(weapon) ? BG_GetWeaponDefMaterialField(weapon, useAlt, WEAPON_FIELD_INDICATOR_ICON)
                                   : nullptr;
}

bool BG_IsAltModeFromAttachment(uint32_t weapon) { return BG_WeaponHasNoAltWeaponDef(weapon); }

// False without an alternate-mode attachment. The flag is read as a single byte at
// ATTACHMENT_NO_AMMO_COUNT from the start of the attachment, so that constant must be a byte
// offset, not an element index.
bool BG_AltAttachmentHidesAmmoCount(uint32_t weapon) {
  const WeaponAttachment* a = altAttachment(weapon);
  return a && reinterpret_cast<const uint8_t*>(a)[ATTACHMENT_NO_AMMO_COUNT] != 0;
}

// The mode passed on is the answer of the underbarrel rule, not the caller's useAlt.
int32_t BG_GetWeaponOffhandClass(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, explosiveMode(weapon, useAlt), WEAPON_FIELD_OFFHAND_CLASS);
}

// Uses the same mode choice as the offhand class and the cone. The three must stay in step, or a
// caller would combine the radius of one explosive with the cone of another.
int32_t BG_GetWeaponExplosionRadius(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, explosiveMode(weapon, useAlt), WEAPON_FIELD_EXPLOSION_RADIUS);
}

float BG_GetWeaponExplosionCone(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefFloatField(weapon, explosiveMode(weapon, useAlt), WEAPON_FIELD_EXPLOSION_CONE);
}

bool BG_WeaponAllowsHoldBreath(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ALLOWS_HOLD_BREATH) != 0;
}

bool BG_WeaponHasHybridSight(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_HYBRID_SIGHT) != 0;
}

// Both bytes must be set: a thermal scope that cannot be switched off gives false, as does a
// toggle without the scope.
bool BG_WeaponHasToggleableThermal(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_THERMAL_SCOPE) != 0 &&
         BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_THERMAL_TOGGLE) != 0;
}

// Read with the alternate mode off, so switching modes cannot change the answer.
bool BG_WeaponBlocksProne(uint32_t weapon) { return BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_NO_PRONE) != 0; }
