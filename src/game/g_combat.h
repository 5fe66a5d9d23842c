// Combat services of the server game that actors and builtins call: damage,
// weapon fire, grenades and turrets. Damage and radius damage are real
// (g_combat.cpp), and so are bullets (g_bullet.cpp); projectiles, grenades'
// explosions and turrets are recording stand-ins until those systems
// arrive (g_standin.h holds their test controls).
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct WeaponDef;

// ---- damage ----

// Arguments of the damage notifies: the weapon's full name (undefined for
// none), and an entity that may be gone by now (undefined then).
void G_AddWeaponNameArgument(uint32_t weapon);
void G_AddOptionalEntityArgument(const GameEntity* ent);

// Damages targ: attacker and inflictor may be null; dir and point may be
// null (no knockback, no point). Entities that take no damage refuse it
// (false); vehicle entities go to the vehicles' damage path, and a player
// whose vehicle shields its driver is spared. Otherwise the hit costs at
// least 1 health, less the share an actor holds back ("damage_notdone"
// with that share); the entity is notified "damage" (attacker, damage,
// direction, point, means of death, weapon) and its handler row's pain
// handler runs, or at 0 health or below (kept from falling below -999)
// "death" (attacker, means of death, weapon) and the die handler. True
// when the damage was applied.
bool G_Damage(GameEntity* targ, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
              int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc,
              int32_t timeOffset);
// The canonical name of a means of death ("MOD_UNKNOWN" for numbers
// outside the table).
ScrString G_MeansOfDeathName(int32_t meansOfDeath);
// The means of death: numbers 0 to MOD_COUNT - 1, in the order of their
// names ("MOD_UNKNOWN" 0 ... "MOD_ENERGY" 19).
enum MeansOfDeath : int32_t {
  MOD_UNKNOWN = 0, MOD_PISTOL_BULLET, MOD_RIFLE_BULLET, MOD_EXPLOSIVE_BULLET, MOD_GRENADE, MOD_GRENADE_SPLASH,
  MOD_PROJECTILE, MOD_PROJECTILE_SPLASH, MOD_MELEE, MOD_MELEE_ALT, MOD_HEAD_SHOT, MOD_MELEE_DOG, MOD_MELEE_ALIEN,
  MOD_CRUSH, MOD_FALLING, MOD_SUICIDE, MOD_TRIGGER_HURT, MOD_EXPLOSIVE, MOD_IMPACT, MOD_ENERGY, MOD_COUNT
};
// The number of a canonical means-of-death name, -1 for any other string.
int32_t G_MeansOfDeathForName(ScrString name);
// Bullets that explode, grenades, projectiles (and their splashes) and
// explosions.
bool G_IsExplosiveMeansOfDeath(int32_t meansOfDeath);
// The radius damage's own copy of the level's player immunity: while it is
// not 0, radius damage spares entities with a game client (the builtins
// set it around their call).
void G_SetRadiusDamagePlayerImmunity(int32_t immunity);
int32_t G_GetRadiusDamagePlayerImmunity();
// Damages the entities (taking damage, not ignore) whose box lies within
// range of origin and that the blast reaches past the world and the
// entities (a point of their box in clear line): max damage at the centre
// falling linearly to min damage at range, times scale, through G_Damage
// with the direction from the origin and the origin as point. The blast is
// first broadcast as an AI explosion event from the attacker (else the
// inflictor) at the origin. The number damaged.
int32_t G_RadiusDamage(const float* origin, float range, float maxDamage, float minDamage, GameEntity* attacker,
                       GameEntity* inflictor, GameEntity* ignore, int32_t meansOfDeath, uint32_t weapon, float scale,
                       int32_t flag);

// ---- weapon fire ----

// One shot's parameters.
struct WeaponFireParams {
  uint32_t weapon;
  bool altMode;
  int32_t extra;
  const WeaponDef* def;
  float muzzle[3];
  float forward[3];
  float right[3];
  float up[3];
};
// Fills the record for the weapon (placement vectors zero).
void G_InitWeaponParams(WeaponFireParams* params, uint32_t weapon, bool altMode, int32_t extra);
// Fires the bullets of one shot from params' muzzle along its forward
// vector: the weapon's pellet count of them (at least one), each spread up
// to `spread` degrees off the line with a seed drawn from time, traced past
// the shooter through the world and the entities' hit boxes up to
// G_BULLET_RANGE. A pellet damages the entity it meets (G_Damage, by the
// weapon's damage over the distance) or stops at the world; a pane of the
// level's glass it meets breaks there and the pellet flies on. The shot is
// then broadcast to the actors (G_BroadcastWeaponFireEvents) and kept
// (g_bullet.h). A zero forward vector fires no pellet.
void G_FireBullets(GameEntity* shooter, float spread, const WeaponFireParams* params, int32_t time);
// The missile entity, or null when none was made.
GameEntity* G_FireProjectile(GameEntity* shooter, const WeaponFireParams* params);
// A grenade of the weapon at start with velocity and fuse (ms); the owner
// may be null; flag 1 lets the weapon's own launch setting apply. The
// grenade entity, or null when none was made.
GameEntity* G_FireGrenade(GameEntity* owner, const float* start, const float* velocity, uint32_t weapon, int32_t flag,
                          int32_t fuseMs);

// ---- missiles, glass and dropped weapons ----

// The missile explodes now, as its owner's (recording stand-in until the
// missile system arrives).
void G_ExplodeMissile(GameEntity* missile);
// Damages the glass pieces within range (at most 256) of origin, from
// maxDamage at the centre down to minDamage at range; with coneDir (a unit
// vector) only pieces whose direction from the origin has a cosine of at
// least coneCos with it (recording stand-in until the glass system
// arrives).
void G_GlassRadiusDamage(const float* origin, float range, float minDamage, float maxDamage, float coneCos,
                         const float* coneDir);
// The holder's (a player or an actor) current weapon dropped as an item in
// front of target; the item, or null when none was made (recording
// stand-in: it makes none).
GameEntity* G_DropWeaponAt(GameEntity* holder, GameEntity* target);
// The missiles stuck on from's weapon tag move over to holder (recording
// stand-in).
void G_MoveLinkedMissiles(GameEntity* holder, GameEntity* from);

// ---- turrets ----

// Spawns the entity as a turret of the named turret information.
void G_SpawnTurret(GameEntity* ent, const char* turretInfoName, int32_t flag);
