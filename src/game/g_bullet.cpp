// The server game's bullets (g_bullet.h): the pellets of a shot traced
// through the world and the entities, the damage they deal and the panes
// they break.
#include "game/g_bullet.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "bgame/bg_random.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/math/math_vector.h"
#include "game/ai/ai_events.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "game/g_traces.h"

namespace {

// The shots kept, oldest first; tests read them from other threads.
std::mutex g_shotLock;
GameBulletShot g_shots[G_BULLET_SHOTS_KEPT];
int32_t g_shotCount;

void keepShot(const GameBulletShot& shot) {
  std::lock_guard<std::mutex> hold(g_shotLock);
  if (g_shotCount == G_BULLET_SHOTS_KEPT) {
    std::memmove(g_shots, g_shots + 1, sizeof(g_shots[0]) * (G_BULLET_SHOTS_KEPT - 1));
    --g_shotCount;
  }
  g_shots[g_shotCount++] = shot;
}

// What one pellet did.
struct PelletResult {
  float end[3];
  uint32_t hitEntityNum;
  int32_t damage;
  int32_t panesBroken;
};

// The damage of a hit at the distance between the two points. A shooter
// with a game client deals the weapon's bullet damage by range; one without
// (an actor, a turret, a script's shot) its plain, middle and least damage
// over the same two ranges. Hits on players read the player variants.
int32_t bulletDamage(const GameEntity* shooter, const GameEntity* target, uint32_t weapon, bool alt,
                     const float* from, const float* to, int32_t* meansOfDeath) {
  const int32_t flags = target->client ? WEAPON_DAMAGE_FLAG_PLAYER : 0;
  const int32_t byRange = BG_GetDamageAndMeansOfDeath(weapon, alt, flags, from, to, meansOfDeath);
  if (shooter && shooter->client) return byRange;
  float farRange = 0.0f, nearRange = 0.0f;
  BG_GetDamageRanges(weapon, alt, flags, &farRange, &nearRange);
  const float d = Vec3Distance(from, to);
  if (nearRange > d) return BG_GetWeaponDamage(weapon, alt, flags);
  if (farRange > d) return BG_GetMidDamage(weapon, alt, flags);
  return BG_GetMinDamage(weapon, alt, flags);
}

// One pellet from start toward end. A glass hit breaks the pane and the
// pellet flies on from where it hit; any other hit ends it, and an entity
// that takes damage is damaged there.
PelletResult firePellet(GameEntity* shooter, const WeaponFireParams& params, const float* start, const float* end) {
  PelletResult out{{end[0], end[1], end[2]}, ENTITYNUM_NONE, 0, 0};
  float dir[3];
  Vec3Sub(end, start, dir);
  if (Vec3Normalize(dir) == 0.0f) return out;
  const int32_t pass = shooter ? int32_t(shooter->number) : int32_t(ENTITYNUM_NONE);
  float from[3] = {start[0], start[1], start[2]};
  for (int32_t panes = 0;; ++panes) {
    TraceResult trace{};
    G_LocationalTrace(&trace, from, end, pass, int32_t(MASK_BULLET_CHARACTERS));
    if (trace.fraction >= 1.0f) return out;
    float hit[3];
    Vec3Lerp(from, end, trace.fraction, hit);
    std::memcpy(out.end, hit, sizeof(hit));
    const uint16_t glass = Trace_GetGlassHitId(&trace);
    if (glass == 0) {
      out.hitEntityNum = Trace_GetEntityHitId(&trace);
      GameEntity* target = out.hitEntityNum < ENTITYNUM_WORLD ? G_GetEntity(out.hitEntityNum) : nullptr;
      if (target && target->inUse && target->takeDamage) {
        int32_t meansOfDeath = MOD_UNKNOWN;
        const int32_t damage = bulletDamage(shooter, target, params.weapon, params.altMode, start, hit, &meansOfDeath);
        if (damage > 0 && G_Damage(target, shooter, shooter, dir, hit, damage, 0, meansOfDeath, params.weapon, 0, 0))
          out.damage = damage;
      }
      return out;
    }
    // A pane the game no longer keeps solid is not met again; one it still
    // does (a break it refused) stops the bullet.
    out.hitEntityNum = ENTITYNUM_WORLD;
    const int32_t pane = int32_t(glass) - 1;
    if (!Glass_BulletHitPiece(pane, hit, dir) || Glass_IsPieceSolid(pane)) return out;
    ++out.panesBroken;
    if (panes + 1 >= G_BULLET_MAX_PANES) return out;
    std::memcpy(from, hit, sizeof(from));
    out.hitEntityNum = ENTITYNUM_NONE;
    std::memcpy(out.end, end, sizeof(out.end));
  }
}

}  // namespace

void G_FireBullets(GameEntity* shooter, float spread, const WeaponFireParams* params, int32_t time) {
  if (!params) return;
  GameBulletShot shot{};
  shot.shooterNum = shooter ? shooter->number : ENTITYNUM_NONE;
  shot.weapon = params->weapon;
  shot.spread = spread;
  std::memcpy(shot.start, params->muzzle, sizeof(shot.start));
  std::memcpy(shot.dir, params->forward, sizeof(shot.dir));
  if (Vec3Normalize(shot.dir) == 0.0f) shot.dir[0] = shot.dir[1] = shot.dir[2] = 0.0f;
  for (int k = 0; k < 3; ++k) shot.aimPoint[k] = shot.start[k] + shot.dir[k] * G_BULLET_RANGE;
  std::memcpy(shot.end, shot.aimPoint, sizeof(shot.end));
  shot.hitEntityNum = ENTITYNUM_NONE;
  const bool aimed = shot.dir[0] != 0.0f || shot.dir[1] != 0.0f || shot.dir[2] != 0.0f;
  if (aimed) {
    const int32_t count = params->weapon ? BG_GetWeaponDefIntField(params->weapon, params->altMode, WEAPON_FIELD_SHOT_COUNT) : 1;
    shot.pellets = std::clamp(count, 1, G_BULLET_MAX_PELLETS);
    // The shot's spread draws from the level time, so a shot fired again
    // at the same time spreads the same way.
    uint32_t seed = uint32_t(time);
    BG_AdvanceRandomSeed(&seed);
    for (int32_t p = 0; p < shot.pellets; ++p) {
      float end[3];
      G_BulletSpreadEnd(&seed, spread, shot.start, shot.dir, 360.0f, G_BULLET_RANGE, end);
      const PelletResult r = firePellet(shooter, *params, shot.start, end);
      if (p != 0) continue;
      std::memcpy(shot.end, r.end, sizeof(shot.end));
      shot.hitEntityNum = r.hitEntityNum;
      shot.damage = r.damage;
      shot.panesBroken = r.panesBroken;
    }
  }
  keepShot(shot);
  // The shot is heard where it starts and felt along its line.
  G_BroadcastWeaponFireEvents(shooter, params->weapon, params->altMode, shot.start, shot.aimPoint);
}

int32_t G_CopyBulletShots(GameBulletShot* out, int32_t max) {
  std::lock_guard<std::mutex> hold(g_shotLock);
  const int32_t n = std::min(std::max(max, 0), g_shotCount);
  std::memcpy(out, g_shots, sizeof(g_shots[0]) * size_t(n));
  return n;
}

void G_ClearBulletShots() {
  std::lock_guard<std::mutex> hold(g_shotLock);
  g_shotCount = 0;
}
