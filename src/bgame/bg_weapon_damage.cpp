// Melee reach, damage by distance, explosive bullets, bullet events,
// penetration and bullet impact points.
#include "bgame/bg_weapon_damage.h"

#include <cmath>

#include "bgame/bg_combat.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"

namespace {

// The pistol class: its bullets have a means of death of their own.
constexpr int32_t WEAPON_CLASS_PISTOL = 5;
// A grazing bullet's point lies this many times the distance further on.
constexpr float BULLET_GRAZING_PUSH = 8.0f;

// A registered dvar's value, or its registered default before
// BG_RegisterDvars has run (the queries never fail).
float dvarValue(const dvar* var, float fallback) { return var ? var->current.value : fallback; }

bool overridesMelee(uint32_t weapon, bool useAlt) {
  return BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_OVERRIDE_MELEE) != 0;
}

// The weapon's own melee value when it overrides melee, else the dvar's.
float meleeValue(uint32_t weapon, bool useAlt, uint32_t field, const dvar* var, float fallback) {
  // An override is taken as it stands: a weapon field of 0 gives 0, not the dvar's value.
  if (overridesMelee(weapon, useAlt)) return BG_ReadWeaponDefRaw<float>(BG_GetWeaponDef(weapon, useAlt), field);
  return dvarValue(var, fallback);
}

int32_t intField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_GetWeaponDefIntField(weapon, useAlt, field);
}

bool explosiveBullets(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_EXPLOSIVE_BULLETS) != 0;
}

}  // namespace

// ----- melee -----

float BG_GetAutoMeleeLerp(uint32_t weapon, bool useAlt) {
  // The last argument counts only while the dvar pointer is null. The other melee getters follow
  // the same pattern.
  return meleeValue(weapon, useAlt, WEAPON_FIELD_AUTO_MELEE_LERP, bg_dvars.aim_automelee_lerp, 1.0f);
}
float BG_GetAutoMeleeRegionHeight(uint32_t weapon, bool useAlt) {
  return meleeValue(weapon, useAlt, WEAPON_FIELD_AUTO_MELEE_REGION_HEIGHT, bg_dvars.aim_automelee_region_height,
                    240.0f);
}
float BG_GetAutoMeleeRegionWidth(uint32_t weapon, bool useAlt) {
  return meleeValue(weapon, useAlt, WEAPON_FIELD_AUTO_MELEE_REGION_WIDTH, bg_dvars.aim_automelee_region_width,
                    320.0f);
}
float BG_GetMeleeHeight(uint32_t weapon, bool useAlt) {
  return meleeValue(weapon, useAlt, WEAPON_FIELD_MELEE_HEIGHT, bg_dvars.player_meleeHeight, 12.0f);
}
float BG_GetMeleeWidth(uint32_t weapon, bool useAlt) {
  return meleeValue(weapon, useAlt, WEAPON_FIELD_MELEE_WIDTH, bg_dvars.player_meleeWidth, 12.0f);
}

float BG_GetMeleeRange(uint32_t targetEntity, uint32_t weapon, bool useAlt) {
  // The world's own number still counts as a target here; only numbers above it mean none. The
  // parameter is unsigned, so a -1 passed in becomes a huge number and also means none. With a
  // weapon override both branches read the same field, and the target makes no difference.
  if (targetEntity > ENTITYNUM_WORLD)
    return meleeValue(weapon, useAlt, WEAPON_FIELD_MELEE_RANGE, bg_dvars.player_meleeRange, 67.0f);
  return meleeValue(weapon, useAlt, WEAPON_FIELD_MELEE_RANGE, bg_dvars.player_meleeRangeCharge, 100.0f);
}

float BG_GetAutoMeleeRange(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  // The override is answered before the player is looked at, so stance has no effect on such a
  // weapon.
  if (overridesMelee(weapon, useAlt))
    return BG_ReadWeaponDefRaw<float>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_AUTO_MELEE_RANGE);
  // Without a player the stance is -1, which goes to the default case and its general range.
  switch (ps ? PM_GetStance(ps) : -1) {
    case PM_STANCE_STAND:
      return dvarValue(bg_dvars.aim_automelee_range_standing, 85.0f);
    case PM_STANCE_PRONE:
      return dvarValue(bg_dvars.aim_automelee_range_prone, 60.0f);
    case PM_STANCE_CROUCH:
      return dvarValue(bg_dvars.aim_automelee_range_crouched, 60.0f);
    default:
      return dvarValue(bg_dvars.aim_automelee_range, 100.0f);
  }
}

// ----- damage -----

void BG_GetDamageTriple(uint32_t weapon, bool useAlt, int32_t* outNear, int32_t* outMid, int32_t* outFar) {
  *outNear = intField(weapon, useAlt, WEAPON_FIELD_BULLET_DAMAGE_NEAR);
  *outMid = intField(weapon, useAlt, WEAPON_FIELD_BULLET_DAMAGE_MID);
  *outFar = intField(weapon, useAlt, WEAPON_FIELD_BULLET_DAMAGE_FAR);
}

// Reads fields separate from the near, middle and far bullet damage; BG_GetDamageForRange does not
// use them. The same holds for BG_GetMinDamage.
int32_t BG_GetMidDamage(uint32_t weapon, bool useAlt, int32_t flags) {
  return intField(weapon, useAlt,
                  (flags & WEAPON_DAMAGE_FLAG_PLAYER) ? WEAPON_FIELD_MID_PLAYER_DAMAGE : WEAPON_FIELD_MID_DAMAGE);
}

int32_t BG_GetMinDamage(uint32_t weapon, bool useAlt, int32_t flags) {
  return intField(weapon, useAlt,
                  (flags & WEAPON_DAMAGE_FLAG_PLAYER) ? WEAPON_FIELD_MIN_PLAYER_DAMAGE : WEAPON_FIELD_MIN_DAMAGE);
}

int32_t BG_GetDamageForRange(uint32_t weapon, bool useAlt, int32_t flags, const float* from, const float* to) {
  int32_t nearDamage, midDamage, farDamage;
  BG_GetDamageTriple(weapon, useAlt, &nearDamage, &midDamage, &farDamage);
  // Equal near and far damage is answered at once, without a distance or range lookup; the middle
  // value is not consulted.
  if (nearDamage == farDamage) return nearDamage;
  const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  float farRange, nearRange;
  // The far range comes out first, the near range second. The flags matter only here: they can
  // change the ranges, not the three damage values.
  BG_GetDamageRanges(weapon, useAlt, flags, &farRange, &nearRange);
  // Both comparisons are strict, so a distance equal to a range belongs to the next step. With
  // ranges 500 and 1000, points 300 and 400 apart on two axes are at distance 500 and get the
  // middle damage; 1000 gets the far damage.
  if (nearRange > distance) return nearDamage;
  if (farRange > distance) return midDamage;
  return farDamage;
}

int32_t BG_GetDamageAndMeansOfDeath(uint32_t weapon, bool useAlt, int32_t flags, const float* from, const float* to,
                                    int32_t* outMeansOfDeath) {
  const int32_t weaponClass = BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_WEAPON_CLASS);
  // This takes in each class numbered from rifle to spread, so it depends on the order of the
  // class constants. A new class placed between them would count as a bullet gun.
  if (weaponClass >= WEAPCLASS_RIFLE && weaponClass <= WEAPCLASS_SPREAD) {
    *outMeansOfDeath = MOD_RIFLE_BULLET;
    return BG_GetDamageForRange(weapon, useAlt, flags, from, to);
  }
  if (weaponClass == WEAPON_CLASS_PISTOL) {
    *outMeansOfDeath = MOD_PISTOL_BULLET;
    return BG_GetDamageForRange(weapon, useAlt, flags, from, to);
  }
  *outMeansOfDeath = MOD_WEAPON;
  // The points are not read on this path, so distance has no effect.
  return BG_GetWeaponDamage(weapon, useAlt, flags);
}

// ----- bullets -----

float BG_GetBulletExplDamage(uint32_t weapon, bool useAlt, int32_t flags) {
  // A scale on the weapon's own damage: scale 0.5, damage 40 and factor 1 give 20.
  return BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_EXPLOSIVE_BULLET_DAMAGE_SCALE) *
         static_cast<float>(BG_GetWeaponDamage(weapon, useAlt, flags)) *
         dvarValue(bg_dvars.bg_bulletExplDmgFactor, 1.0f);
}

// The dvar is the base radius and the weapon only scales it: a scale of 1.5 on 100 gives 150.
float BG_GetBulletExplRadius(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_EXPLOSIVE_BULLET_RADIUS_SCALE) *
         dvarValue(bg_dvars.bg_bulletExplRadius, 100.0f);
}

int32_t BG_GetBulletType(uint32_t weapon, bool useAlt) {
  // Tested first, so a weapon with both explosive and large bullets counts as explosive.
  if (explosiveBullets(weapon, useAlt)) return BULLET_TYPE_EXPLOSIVE;
  if (BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_LARGE_BULLETS)) return BULLET_TYPE_LARGE;
  return BULLET_TYPE_SMALL;
}

// Small and large bullets share one event here; only BG_GetClientHitEvent tells them apart.
uint32_t BG_GetBulletHitEvent(int32_t bulletType) {
  switch (bulletType) {
    case BULLET_TYPE_SMALL:
    case BULLET_TYPE_LARGE:
    case BULLET_HIT_KIND_SMALL_ALT:
      return EV_BULLET_HIT;
    case BULLET_TYPE_EXPLOSIVE:
      return EV_BULLET_HIT_EXPLODE;
    default:
      return EV_NONE;
  }
}

uint32_t BG_GetClientHitEvent(int32_t hitKind, int32_t flags) {
  // Only this bit is looked at: flags of 3 are fatal, flags of 1 are not.
  const bool fatal = (flags & CLIENT_HIT_FLAG_FATAL) != 0;
  switch (hitKind) {
    case BULLET_TYPE_SMALL:
    case BULLET_HIT_KIND_SMALL_ALT:
      return fatal ? EV_BULLET_HIT_CLIENT_SMALL_FATAL : EV_BULLET_HIT_CLIENT_SMALL;
    case BULLET_TYPE_LARGE:
      return fatal ? EV_BULLET_HIT_CLIENT_LARGE_FATAL : EV_BULLET_HIT_CLIENT_LARGE;
    case BULLET_TYPE_EXPLOSIVE:
      return fatal ? EV_BULLET_HIT_CLIENT_EXPLODE_FATAL : EV_BULLET_HIT_CLIENT_EXPLODE;
    default:
      return EV_NONE;
  }
}

bool BG_WeaponCanPenetrate(uint32_t weapon, bool useAlt) {
  // The server game's dvar, found by name: the client's prediction asks too.
  if (Dvar_GetBoolByName("g_disableBulletPenetration")) return false;
  // Explosive bullets rule penetration out whatever penetration type the weapon has.
  return BG_GetPenetrateType(weapon, useAlt) != 0 && !explosiveBullets(weapon, useAlt);
}

bool BG_IsSpreadWithoutExplosiveBullets(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_SPREAD && !explosiveBullets(weapon, useAlt);
}

bool BG_GetBulletImpactPoint(BulletFireParams* bullet, const BulletTrace* trace, float distance) {
  // Stored before any return, so the bullet has its hit entity on each path.
  bullet->hitEntityNum = Trace_GetEntityHitId(&trace->result);
  const float* end = trace->endPos;
  // Only a world hit with a positive distance is pushed on; a distance of 0 leaves the point at
  // the trace's end.
  if (bullet->hitEntityNum != ENTITYNUM_WORLD || distance <= 0.0f) {
    for (int32_t i = 0; i < 3; ++i) bullet->impactPoint[i] = end[i];
    return true;
  }
  const float* dir = bullet->dir;
  const float* normal = trace->result.normal;
  // Negated because the bullet flies against the outward normal: with unit vectors a head-on hit
  // gives 1, a hit along the surface 0.
  const float facing = -(dir[0] * normal[0] + dir[1] * normal[1] + dir[2] * normal[2]);
  if (facing >= BULLET_GRAZING_FACING) {
    // Dividing by the cosine keeps the depth below the surface equal to distance at each angle.
    // For 0.135 at a facing of 0.5 the push is 0.27 along the bullet, which is 0.135 deep.
    const float push = distance / facing;
    for (int32_t i = 0; i < 3; ++i) bullet->impactPoint[i] = end[i] + dir[i] * push;
    return true;
  }
  // At the limit of 0.125 the division above also gives eight times the distance (0.135 becomes
  // 1.08), so the point does not jump between the branches. Flatter hits keep that push instead of
  // growing without bound, and a facing of 0 is never divided by.
  const float push = distance * BULLET_GRAZING_PUSH;
  for (int32_t i = 0; i < 3; ++i) bullet->impactPoint[i] = end[i] + dir[i] * push;
  // The surface type is a six-bit number, 0 to 63, inside the surface flags.
  const int32_t surface = static_cast<int32_t>((trace->result.surfaceFlags >> SURF_TYPE_SHIFT) & 0x3F);
  // The impact point is already set, so a false answer here still leaves a valid point in the
  // bullet.
  return surface == SURF_TYPE_WATER_WAIST || surface == SURF_TYPE_WATER_ANKLE || surface == SURF_TYPE_WATER_KNEE;
}
