// The common damage path: every hit on a game entity goes through G_Damage,
// which hands vehicles to their own path, spares protected drivers, lets an
// actor hold back its share, and then runs health, the script notifies and
// the pain or die handler of the entity's handler row.
#include "game/g_combat.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_exposure.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/ai_events.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_vehicle_hooks.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// The means-of-death names scripts receive, in the numbers' order.
constexpr ScrString ScrConstStrings::*MOD_NAMES[] = {
    &ScrConstStrings::MOD_UNKNOWN,          &ScrConstStrings::MOD_PISTOL_BULLET,
    &ScrConstStrings::MOD_RIFLE_BULLET,     &ScrConstStrings::MOD_EXPLOSIVE_BULLET,
    &ScrConstStrings::MOD_GRENADE,          &ScrConstStrings::MOD_GRENADE_SPLASH,
    &ScrConstStrings::MOD_PROJECTILE,       &ScrConstStrings::MOD_PROJECTILE_SPLASH,
    &ScrConstStrings::MOD_MELEE,            &ScrConstStrings::MOD_MELEE_ALT,
    &ScrConstStrings::MOD_HEAD_SHOT,        &ScrConstStrings::MOD_MELEE_DOG,
    &ScrConstStrings::MOD_MELEE_ALIEN,      &ScrConstStrings::MOD_CRUSH,
    &ScrConstStrings::MOD_FALLING,          &ScrConstStrings::MOD_SUICIDE,
    &ScrConstStrings::MOD_TRIGGER_HURT,     &ScrConstStrings::MOD_EXPLOSIVE,
    &ScrConstStrings::MOD_IMPACT,           &ScrConstStrings::MOD_ENERGY,
};
constexpr int32_t MOD_NAME_COUNT = sizeof(MOD_NAMES) / sizeof(MOD_NAMES[0]);

// Health does not run further below zero than this, so repeated hits on a
// dead entity cannot wrap it.
constexpr int32_t LOWEST_HEALTH = -999;
// The full weapon name scripts receive is cut at this many characters.
constexpr int32_t WEAPON_NAME_SIZE = 1024;

// Radius damage: what blocks the blast on its way to a target, and how many
// entities one blast can reach.
constexpr int32_t RADIUS_DAMAGE_CONTENT_MASK = 0x802011;
constexpr uint32_t MAX_RADIUS_TARGETS = 1024;
// While non-zero, radius damage spares entities with a game client.
int32_t g_radiusPlayerImmunity;

// Distance from the point to the entity's box (0 inside).
float distanceToBox(const GameEntity* ent, const float* point) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float mid = ent->currentOrigin[i] + ent->box.midPoint[i];
    const float lo = mid - ent->box.halfSize[i], hi = mid + ent->box.halfSize[i];
    const float v = point[i] < lo ? lo - point[i] : point[i] > hi ? point[i] - hi : 0.0f;
    d2 += v * v;
  }
  return std::sqrt(d2);
}


void addOptionalVector(const float* v) {
  if (v) {
    Scr_AddVector(v);
  } else {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    Scr_AddVector(zero);
  }
}

// Scripts receive attacker, damage, direction, point, means of death and
// weapon, in that order (the last value pushed is the first argument).
void notifyDamage(GameEntity* targ, GameEntity* attacker, int32_t damage, const float* dir, const float* point,
                  int32_t mod, uint32_t weapon) {
  if (!Scr_IsSystemActive()) {
    Scr_Notify(targ, scr_const.damage, 0);
    return;
  }
  G_AddWeaponNameArgument(weapon);
  Scr_AddConstString(G_MeansOfDeathName(mod));
  addOptionalVector(point);
  addOptionalVector(dir);
  Scr_AddInt(damage);
  G_AddOptionalEntityArgument(attacker);
  Scr_Notify(targ, scr_const.damage, 6);
}

// "death" with attacker, means of death and weapon.
void notifyDeath(GameEntity* targ, GameEntity* attacker, int32_t mod, uint32_t weapon) {
  if (!Scr_IsSystemActive()) {
    Scr_Notify(targ, scr_const.death, 0);
    return;
  }
  G_AddWeaponNameArgument(weapon);
  Scr_AddConstString(G_MeansOfDeathName(mod));
  G_AddOptionalEntityArgument(attacker);
  Scr_Notify(targ, scr_const.death, 3);
}

}  // namespace

void G_AddWeaponNameArgument(uint32_t weapon) {
  if (!weapon) {
    Scr_AddUndefined();
    return;
  }
  char name[WEAPON_NAME_SIZE];
  BG_GetWeaponNameComplete(weapon, false, name, sizeof(name));
  Scr_AddString(name);
}

void G_AddOptionalEntityArgument(const GameEntity* ent) {
  if (ent && ent->inUse)
    Scr_AddEntity(ent);
  else
    Scr_AddUndefined();
}

void G_SetRadiusDamagePlayerImmunity(int32_t immunity) { g_radiusPlayerImmunity = immunity; }
int32_t G_GetRadiusDamagePlayerImmunity() { return g_radiusPlayerImmunity; }

int32_t G_RadiusDamage(const float* origin, float range, float maxDamage, float minDamage, GameEntity* attacker,
                       GameEntity* inflictor, GameEntity* ignore, int32_t meansOfDeath, uint32_t weapon, float scale,
                       int32_t) {
  if (!origin || !(range > 0.0f)) return 0;
  // The blast is heard before anything is hurt: the actors within the
  // explosion distance learn of it whether or not it reaches them, and
  // learn of the attacker behind it (the inflictor when none is named).
  G_BroadcastExplosionEvent(attacker ? attacker : inflictor, origin);
  const CmBounds area = {{origin[0], origin[1], origin[2]}, {range, range, range}};
  uint16_t list[MAX_RADIUS_TARGETS];
  const uint32_t count = CM_AreaEntities(&area, list, MAX_RADIUS_TARGETS, 0xFFFFFFFFu);
  const uint16_t source = inflictor ? static_cast<uint16_t>(inflictor->number) : static_cast<uint16_t>(ENTITYNUM_NONE);
  int32_t damaged = 0;
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(list[i]);
    if (!ent || !ent->inUse || !ent->takeDamage || ent == ignore) continue;
    if (ent->client && g_radiusPlayerImmunity) continue;
    const float dist = distanceToBox(ent, origin);
    if (dist >= range) continue;
    // Something solid between the blast and every part of the target
    // shields it.
    float box[6];
    for (int k = 0; k < 3; ++k) {
      box[k] = ent->currentOrigin[k] + ent->box.midPoint[k];
      box[3 + k] = ent->box.halfSize[k];
    }
    const float exposure = BG_GetExposureFraction(static_cast<uint16_t>(ent->number), ent->currentOrigin, box, source,
                                                  origin, false, range, BG_EXPOSURE_NO_CONE, nullptr, false, 0.0f,
                                                  0.0f, RADIUS_DAMAGE_CONTENT_MASK, 1, BG_EXPOSURE_TRACE_LOCATIONAL, 1);
    if (!(exposure > 0.0f)) continue;
    // Full damage at the centre down to the minimum at the edge.
    const float points = (maxDamage + (minDamage - maxDamage) * (dist / range)) * scale;
    const int32_t damage = static_cast<int32_t>(points);
    if (damage <= 0) continue;
    float dir[3] = {ent->currentOrigin[0] - origin[0], ent->currentOrigin[1] - origin[1],
                    ent->currentOrigin[2] + ent->box.midPoint[2] - origin[2]};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const float* hitDir = nullptr;
    if (len > 0.0f) {
      for (float& v : dir) v /= len;
      hitDir = dir;
    }
    if (G_Damage(ent, inflictor, attacker, hitDir, origin, damage, 0, meansOfDeath, weapon, 0, 0)) ++damaged;
  }
  return damaged;
}

ScrString G_MeansOfDeathName(int32_t meansOfDeath) {
  const int32_t mod = meansOfDeath >= 0 && meansOfDeath < MOD_NAME_COUNT ? meansOfDeath : 0;
  return scr_const.*MOD_NAMES[mod];
}

static_assert(MOD_NAME_COUNT == MOD_COUNT, "one name per means of death");

int32_t G_MeansOfDeathForName(ScrString name) {
  if (!name) return -1;
  for (int32_t mod = 0; mod < MOD_NAME_COUNT; ++mod)
    if (scr_const.*MOD_NAMES[mod] == name) return mod;
  return -1;
}

bool G_IsExplosiveMeansOfDeath(int32_t meansOfDeath) {
  switch (meansOfDeath) {
    case MOD_EXPLOSIVE_BULLET: case MOD_GRENADE: case MOD_GRENADE_SPLASH: case MOD_PROJECTILE:
    case MOD_PROJECTILE_SPLASH: case MOD_EXPLOSIVE:
      return true;
    default:
      return false;
  }
}

namespace {

// The player's state carries the last hit to the client game, which kicks
// the view and shows where it came from: the counter steps with every hit,
// the angles point back along the hit (255 both: a hit from nowhere).
void recordPlayerDamage(PlayerState& ps, const float* dir, int32_t damage) {
  ps.damageEvent = uint8_t(ps.damageEvent + 1);
  ps.damageCount = uint8_t(std::min(damage, 255));
  ps.damageFlags = 0;  // no stunning hits yet
  if (!dir || (dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f)) {
    ps.damageYaw = ps.damagePitch = PS_DAMAGE_NO_DIRECTION;
    return;
  }
  const float back[3] = {-dir[0], -dir[1], -dir[2]};
  float angles[3];
  VecToAngles(back, angles);
  // A byte of a turn, 254 at most so that only a hit from nowhere reads 255.
  auto toByte = [](float degrees) { return uint8_t(std::min(int32_t(degrees / 360.0f * 255.0f + 0.5f) % 255, 254)); };
  ps.damageYaw = toByte(angles[1]);
  ps.damagePitch = toByte(angles[0]);
}

}  // namespace

bool G_Damage(GameEntity* targ, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
              int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc, int32_t) {
  if (!targ || !targ->inUse || !targ->takeDamage) return false;
  if (targ->eType == ET_VEHICLE)
    return G_VehDamage(targ, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc);
  if (targ->client && G_VehIsDriverProtected(targ)) return false;
  // Every accepted hit costs at least one point.
  damage = std::max(damage, 1);

  Actor* actor = targ->actor && targ->actor->inUse ? targ->actor : nullptr;
  if (actor) {
    const int32_t held = Actor_GetDamageHeldBack(actor, damage, dir);
    if (held) {
      if (Scr_IsSystemActive()) {
        Scr_AddInt(held);
        Scr_Notify(targ, scr_const.damage_notdone, 1);
      } else {
        Scr_Notify(targ, scr_const.damage_notdone, 0);
      }
      damage -= held;
    }
  }
  if (targ->client) recordPlayerDamage(targ->client->ps, dir, damage);
  const uint32_t targNum = targ->number;
  // A script may deal up to 2^31 - 1 to an entity already below 0.
  const int64_t after = static_cast<int64_t>(targ->health) - damage;
  targ->health = static_cast<int32_t>(std::max<int64_t>(after, INT32_MIN));
  notifyDamage(targ, attacker, damage, dir, point, meansOfDeath, weapon);
  // A script woken by the notify runs only at the next thread pass, but a
  // handler below may still free the entity: read its row before.
  const EntityHandler* row = G_GetEntityHandler(targ->handler);
  if (targ->health > 0) {
    if (row->pain) row->pain(targ, attacker, damage, point, meansOfDeath, dir, hitLoc, weapon);
    return true;
  }
  targ->health = std::max(targ->health, LOWEST_HEALTH);
  notifyDeath(targ, attacker, meansOfDeath, weapon);
  if (row->die && targ->inUse && targ->number == targNum)
    row->die(targ, inflictor, attacker, damage, meansOfDeath, weapon, dir, hitLoc);
  return true;
}
