// Weapon queries: every question game code asks about a weapon, over the
// definition of a packed weapon value (the alternate mode's when useAlt and
// the definition names one) with its attachments' overrides applied. No
// query allocates or fails: weapon 0 reads the "none" definition.
#pragma once

#include <cstdint>

#include "bgame/bg_ammo.h"  // the ammunition keys and clip queries
#include "bgame/bg_player_state.h"

struct Material;
struct WeaponAttachment;
struct XModel;

// ----- alternate modes and attachments -----
uint32_t BG_GetAltWeapon(uint32_t weapon);
bool BG_IsAltModeDef(uint32_t weapon);
bool BG_WeaponHasAltMode(uint32_t weapon);
// The weapon's type-1 attachment has a class override: it supplies the mode.
bool BG_AttachmentGivesAltMode(uint32_t weapon);
bool BG_AnyAttachmentKeepsWeapon(uint32_t weapon);
bool BG_WeaponHasAdsSettings(uint32_t weapon, bool useAlt);
bool BG_AltAttachmentIsGrenadeLauncher(uint32_t weapon);
bool BG_AltAttachmentIsShotgun(uint32_t weapon);
bool BG_AltAttachmentIsOtherGun(uint32_t weapon);
bool BG_PlayerHasUnderbarrelGun(const PlayerState* ps);
bool BG_WeaponHasNamedAttachment(uint32_t weapon, const char* name);
bool BG_WeaponHasAkimboAttachment(uint32_t weapon);
// Only in the alternate mode: the two pointers of the first attachment pair
// record whose attachment the weapon carries.
bool BG_FindAttachmentPair(uint32_t weapon, bool useAlt, const void** outFirst, const void** outSecond);

// ----- classification -----
int32_t BG_GetWeaponType(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponClass(uint32_t weapon, bool useAlt);
// The kind byte of the weapon's own definition (some kinds rule mantling
// and offhands out).
int32_t BG_GetWeaponKind(uint32_t weapon);
int32_t BG_GetWeaponInventoryType(uint32_t weapon);
int32_t BG_GetWeaponFireType(uint32_t weapon, bool useAlt);
int32_t BG_GetPenetrateType(uint32_t weapon, bool useAlt);
// The kind of impact the weapon's hits make (1..13; 0 for none), which
// picks the row of the client game's impact tables.
int32_t BG_GetWeaponImpactType(uint32_t weapon, bool useAlt);
const char* BG_GetWeaponUpgradeName(uint32_t weapon, bool useAlt);
bool BG_IsShieldClassNotRiotShieldType(uint32_t weapon, bool useAlt);
bool BG_IsBeamClass(uint32_t weapon, bool useAlt);
bool BG_IsBallClass(uint32_t weapon, bool useAlt);
bool BG_IsTurretClassType5(uint32_t weapon, bool useAlt);
bool BG_WeaponIsShieldLike(uint32_t weapon, bool useAlt);
// A ball-class weapon while the player's other flag 4 is set.
bool BG_PlayerHoldsBallClass(const PlayerState* ps, uint32_t weapon, bool useAlt);
// False for a weapon that cannot be used prone while the player is prone.
bool BG_WeaponUsableInStance(const PlayerState* ps, uint32_t weapon);
bool BG_WeaponHasValidOffhandClass(uint32_t weapon);

// ----- ammunition, damage, heat -----
int32_t BG_GetWeaponStartAmmo(uint32_t weapon, bool useAlt);
int32_t BG_GetMaxAmmoField(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponClipSize(uint32_t weapon, bool useAlt);
int32_t BG_GetReloadAmmoAdd(uint32_t weapon, bool useAlt);
int32_t BG_GetReloadStartAdd(uint32_t weapon, bool useAlt);
int32_t BG_GetBurstCount(uint32_t weapon, bool useAlt);
int32_t BG_GetMeleeDamage(uint32_t weapon, bool useAlt);
// Damage flags: the value 2 reads the player variants.
inline constexpr int32_t WEAPON_DAMAGE_FLAG_PLAYER = 2;
int32_t BG_GetWeaponDamage(uint32_t weapon, bool useAlt, int32_t flags);
void BG_GetDamageRanges(uint32_t weapon, bool useAlt, int32_t flags, float* outFar, float* outNear);
int32_t BG_GetFuseTime(uint32_t weapon, bool useAlt, bool noClient);
bool BG_WeaponHasHeat(uint32_t weapon, bool useAlt);
// heatRate, coolRate, ventCoolRate, overheatPenalty.
void BG_GetWeaponHeatSettings(uint32_t weapon, bool useAlt, float* outSettings);

// ----- projectiles -----
// The underbarrel rule: a weapon carrying a type-1 attachment always reads
// its projectile fields in the alternate mode, so that they describe the
// attachment's projectile.
bool BG_UsesUnderbarrelProjectile(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponProjectileIntField(uint32_t weapon, bool useAlt, uint32_t fieldId);
float BG_GetWeaponProjectileFloatField(uint32_t weapon, bool useAlt, uint32_t fieldId);
uint8_t BG_GetWeaponProjectileByteField(uint32_t weapon, bool useAlt, uint32_t fieldId);
const XModel* BG_GetWeaponProjectileModel(uint32_t weapon, bool useAlt);

// ----- aiming and movement -----
// The hybrid sight rule: with hybridToggle and an applying attachment with
// ADS settings, entry 0 of them; a fixed zoom reads the stored value.
float BG_GetWeaponAdsZoomFov(uint32_t weapon, bool useAlt, bool hybridToggle);
// Walking scale, then aim-walking scale.
void BG_GetWeaponMoveScales(uint32_t weapon, bool useAlt, float* outScales);
int32_t BG_GetWeaponAdsViewMode(uint32_t weapon, bool useAlt);
bool BG_WeaponHasAdsFlagsAB(uint32_t weapon, bool useAlt);
bool BG_PlayerWeaponAllowsAds(const PlayerState* ps);
bool BG_PlayerWeaponHasAdsFlagC(const PlayerState* ps);
// Whether the weapon stops the player while it fires.
bool BG_GetWeaponFreezeMovementWhenFiring(uint32_t weapon, bool altMode);
// The view of a turret the player uses: its turn-speed limits (pitch, yaw;
// degrees per 60 Hz frame), the aimed limits (0: none), the rate the
// smoothed view follows at, and the random sway (pitch, yaw degrees).
struct WeaponTurretView {
  float speed[2];
  float adsSpeed[2];
  float accel;
  float sway[2];
};
void BG_GetWeaponTurretView(uint32_t weapon, WeaponTurretView* out);
// Whether the turret's user looks through the turret's own view, whose
// field of view scripts may set.
bool BG_WeaponHasTurretView(uint32_t weapon);
// The aimed lens's near and far focus distances of the weapon.
void BG_GetWeaponAimFocusDistances(uint32_t weapon, bool useAlt, float* outNear, float* outFar);
// The distance the current weapon's view model is focused at: 0 (none) on
// a turret or vehicle, while not aiming, or for a weapon without one.
float BG_GetViewModelFocusDistance(const PlayerState* ps);

// ----- the player's weapons -----
// The held-weapon record of the first inventory slot holding exactly this
// value; null for weapon index 0 or a weapon not held.
HeldWeaponState* BG_PlayerHasWeapon(PlayerState* ps, uint32_t weapon);
const HeldWeaponState* BG_PlayerHasWeapon(const PlayerState* ps, uint32_t weapon);
int32_t BG_GetPrimaryWeaponCount(const PlayerState* ps);
bool BG_HasTwoPrimaryWeapons(const PlayerState* ps);
// The current weapon's overheat penalty is running (1 ms or more).
bool BG_IsWeaponOverheated(const PlayerState* ps);
// Weapon flag 0x40000: the weapon is venting its heat.
bool BG_IsVentingHeat(const PlayerState* ps);
// Aiming (adsFraction above 0) with a weapon whose adsViewMode is nonzero.
bool BG_PlayerAdsUsesViewMode(const PlayerState* ps);

// ----- what the HUD shows of a weapon -----
// Icon ratios: 0 square, 1 two wide, 2 two wide and half high.
inline constexpr int32_t WEAPON_ICON_RATIO_SQUARE = 0;
inline constexpr int32_t WEAPON_ICON_RATIO_WIDE = 1;
inline constexpr int32_t WEAPON_ICON_RATIO_WIDE_FLAT = 2;
// The current-weapon icon with its ratio (null ratio: not asked).
const Material* BG_GetWeaponHudIcon(uint32_t weapon, bool useAlt, int32_t* outRatio);
const Material* BG_GetWeaponActionSlotIcon(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponActionSlotIconRatio(uint32_t weapon, bool useAlt);
// The ratio of the weapon's pick-up hint icon.
int32_t BG_GetWeaponHintIconRatio(uint32_t weapon);
// The action slot prints the weapon's ammunition.
bool BG_GetWeaponActionSlotShowsAmmo(uint32_t weapon, bool useAlt);
// 0: the weapon shows no stock and gets no low-ammunition warning.
int32_t BG_GetWeaponAmmoCounterSwitch(uint32_t weapon, bool useAlt);
// The weapon's own grenade-indicator icon; null when it has none.
const Material* BG_GetWeaponIndicatorIcon(uint32_t weapon, bool useAlt);
// A non-zero weapon whose definition names no alternate weapon of its own
// and is no alternate definition: its alternate mode is an attachment's.
bool BG_IsAltModeFromAttachment(uint32_t weapon);
// That attachment (type 1) hides the ammunition count of its slot.
bool BG_AltAttachmentHidesAmmoCount(uint32_t weapon);
// The offhand class, the explosion radius (units) and cone (half angle in
// degrees, 0: all around): with an alternate-mode attachment they are the
// attachment's (read in the alternate mode), as for its projectile.
int32_t BG_GetWeaponOffhandClass(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponExplosionRadius(uint32_t weapon, bool useAlt);
float BG_GetWeaponExplosionCone(uint32_t weapon, bool useAlt);
// The sight switches: breath may be held while aiming; the sight has a
// hybrid mode (an attachment's override may give it); the thermal sight can
// be toggled (both switches set).
bool BG_WeaponAllowsHoldBreath(uint32_t weapon, bool useAlt);
bool BG_WeaponHasHybridSight(uint32_t weapon, bool useAlt);
bool BG_WeaponHasToggleableThermal(uint32_t weapon, bool useAlt);
// The weapon cannot be used prone.
bool BG_WeaponBlocksProne(uint32_t weapon);

// ----- what the vehicles, the AI and the server's weapon code ask -----
// The packed weapon value of a definition name (no attachments); 0 when no
// registered weapon has that name.
uint32_t BG_FindWeaponByName(const char* name);
// The weapon's fire time in ms (its first shot; overrides applied).
void BG_GetWeaponFireTime(uint32_t weapon, bool useAlt, int32_t* outFireTime);
// The projectile's launch speed and its second speed (units per second),
// read with the underbarrel rule.
void BG_GetWeaponProjectileSpeeds(uint32_t weapon, bool useAlt, int32_t* outSpeed, int32_t* outSecondSpeed);
// The spread of shots fired by something that has no stance of its own
// (turrets, vehicles, scripted fire): the standing hip spread minimum.
float BG_GetWeaponSpread(uint32_t weapon, bool useAlt);
// The parameter of a weapon-fire event fired from a named tag:
// (bone + 1) | (weapon & 0x1ff) << 16.
uint32_t BG_MakeTagWeaponParm(int32_t bone, uint32_t weapon);
