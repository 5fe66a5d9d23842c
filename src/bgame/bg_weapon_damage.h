// Melee reach, damage and bullets: the shared queries of the server game's
// bullet and melee code, the client's impact effects and the player's melee
// and auto-melee. Melee values come from the weapon when it overrides them,
// else from dvars; damage falls off with distance in three steps; bullets
// are small, large or explosive and raise their own hit events.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_fields.h"
#include "collision/cm_public.h"

struct PlayerState;
struct BulletFireParams;


// Bullet types; hit kinds of client hits use the same numbers and 10 (a
// small hit).
inline constexpr int32_t BULLET_TYPE_SMALL = 1;
inline constexpr int32_t BULLET_TYPE_LARGE = 2;
inline constexpr int32_t BULLET_TYPE_EXPLOSIVE = 3;
inline constexpr int32_t BULLET_HIT_KIND_SMALL_ALT = 10;
// Flag of the client hit event: the hit kills.
inline constexpr int32_t CLIENT_HIT_FLAG_FATAL = 2;

// The distance the server's bullet code asks the impact point for.
inline constexpr float BULLET_IMPACT_DISTANCE = 0.135f;
// A bullet meeting the world more steeply than this (the cosine against the
// surface normal) stops at the surface; a flatter one grazes on.
inline constexpr float BULLET_GRAZING_FACING = 0.125f;

// ----- melee -----
float BG_GetAutoMeleeLerp(uint32_t weapon, bool useAlt);
float BG_GetAutoMeleeRegionHeight(uint32_t weapon, bool useAlt);
float BG_GetAutoMeleeRegionWidth(uint32_t weapon, bool useAlt);
// By the player's stance unless the weapon overrides it; ps may be null.
float BG_GetAutoMeleeRange(const PlayerState* ps, uint32_t weapon, bool useAlt);
float BG_GetMeleeHeight(uint32_t weapon, bool useAlt);
// "player_meleeRange" without a target (entity number above the world's),
// "player_meleeRangeCharge" toward one, unless the weapon overrides it.
float BG_GetMeleeRange(uint32_t targetEntity, uint32_t weapon, bool useAlt);
float BG_GetMeleeWidth(uint32_t weapon, bool useAlt);

// ----- damage (flags: WEAPON_DAMAGE_FLAG_PLAYER reads the player variants) -----
void BG_GetDamageTriple(uint32_t weapon, bool useAlt, int32_t* outNear, int32_t* outMid, int32_t* outFar);
int32_t BG_GetMidDamage(uint32_t weapon, bool useAlt, int32_t flags);
int32_t BG_GetMinDamage(uint32_t weapon, bool useAlt, int32_t flags);
// The bullet damage at the distance between the two points: near damage
// closer than the near range, middle damage closer than the far range, far
// damage beyond.
int32_t BG_GetDamageForRange(uint32_t weapon, bool useAlt, int32_t flags, const float* from, const float* to);
// Bullet guns deal damage by range (MOD_PISTOL_BULLET for pistols,
// MOD_RIFLE_BULLET for the rest); other weapons their plain damage with
// MOD_WEAPON.
int32_t BG_GetDamageAndMeansOfDeath(uint32_t weapon, bool useAlt, int32_t flags, const float* from, const float* to,
                                    int32_t* outMeansOfDeath);

// ----- bullets -----
float BG_GetBulletExplDamage(uint32_t weapon, bool useAlt, int32_t flags);
float BG_GetBulletExplRadius(uint32_t weapon, bool useAlt);
int32_t BG_GetBulletType(uint32_t weapon, bool useAlt);
// EV_BULLET_HIT or EV_BULLET_HIT_EXPLODE; 0 for no or an unknown type.
uint32_t BG_GetBulletHitEvent(int32_t bulletType);
// EV_BULLET_HIT_CLIENT_SMALL, _LARGE or _EXPLODE, their _FATAL forms with
// CLIENT_HIT_FLAG_FATAL; 0 for an unknown kind.
uint32_t BG_GetClientHitEvent(int32_t hitKind, int32_t flags);
// Off while "g_disableBulletPenetration" is set, for a weapon of no
// penetration type and for explosive bullets.
bool BG_WeaponCanPenetrate(uint32_t weapon, bool useAlt);
bool BG_IsSpreadWithoutExplosiveBullets(uint32_t weapon, bool useAlt);

// A trace as the bullet code keeps it: the result and the point it stopped.
struct BulletTrace {
  TraceResult result;
  float endPos[3];
};
// Stores the hit entity in the bullet and places its impact point: against
// the world, distance beyond the surface along the bullet (grazing bullets
// eight times the distance, answering whether they went into water);
// elsewhere the trace's end.
bool BG_GetBulletImpactPoint(BulletFireParams* bullet, const BulletTrace* trace, float distance);
