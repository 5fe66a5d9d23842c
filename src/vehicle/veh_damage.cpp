// Vehicle damage and death, jolts, the pushes explosions and hits give
// physics vehicles, the physics world's contacts of vehicles, and missile
// interception.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "database/records/db_records.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_vehicle_hooks.h"
#include "script/scr_const_strings.h"
#include "physics/engine/phys_object.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_physveh.h"

namespace {

// Definition fields read here, by byte offset.
constexpr size_t DEF_MAX_BODY_PITCH = 64;
constexpr size_t DEF_MAX_BODY_ROLL = 68;
constexpr size_t DEF_DRIVER_PROTECTION = 168;
constexpr size_t DEF_DAMAGE_FLAGS = 172;  // i32 x6
constexpr size_t DEF_IMPACT_THRESHOLD = 404;
constexpr size_t DEF_INTERCEPT_ENABLE = 1456;
constexpr size_t DEF_INTERCEPT_RADIUS = 1460;
constexpr size_t DEF_INTERCEPT_DETECT = 1464;
constexpr size_t DEF_INTERCEPT_COOLDOWN = 1472;
// The values are positions in the flag array of the definition, four bytes apart:
// ACCEPT_PROJECTILE is read at 172 + 12 = 184. Renumbering them would read other fields.
enum DamageFlagIndex : int32_t {
  ACCEPT_BULLET = 0,
  ACCEPT_AP_BULLET = 1,
  ACCEPT_GRENADE_OTHER = 2,
  ACCEPT_PROJECTILE = 3,
  ACCEPT_PROJECTILE_SPLASH = 4,
  ACCEPT_GRENADE_CLASS = 5,
};
constexpr int32_t WEAPON_TYPE_GRENADE_KIND = 2;
constexpr int32_t WEAPON_TYPE_PROJECTILE_KIND = 3;
constexpr int32_t WEAPON_CLASS_GRENADE_KIND = 6;
constexpr int32_t LOWEST_HEALTH = -999;
// Inches per second to miles per hour.
constexpr float IPS_TO_MPH = 0.056818184f;
// A contact normal steeper than this lands or lifts; it does not launch.
constexpr float MAX_LAUNCH_NORMAL_Z = 0.707f;
// The radius push aims this far above the vehicle's origin.
constexpr float RADIUS_IMPULSE_RAISE = 24.0f;

// Null until VEH_SetMissileExplodeFunc stores one; VEH_InterceptMissile tests it on each use.
VehMissileExplodeFunc g_missileExplode = nullptr;

int32_t defInt(const VehicleDef* def, size_t offset) { return VEH_DefRead<int32_t>(def, offset); }
float defFloat(const VehicleDef* def, size_t offset) { return VEH_DefRead<float>(def, offset); }
bool accepts(const VehicleDef* def, int32_t flag) { return defInt(def, DEF_DAMAGE_FLAGS + 4 * flag) != 0; }

const PhysPreset* presetOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->phys.physPreset : nullptr;
}
float explodeResponse(const Vehicle* veh) {
  // The eighth float of the preset.
  const PhysPreset* p = presetOf(veh);
  // Without a preset the response is 0, which turns the explosion pushes that multiply by it into
  // zero impulses.
  if (!p) return 0.0f;
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(p) + 7 * sizeof(float), sizeof(v));
  return v;
}
// The dvar is looked up by name on each call, so a changed value takes effect at once; the
// fallback serves while it is not registered.
float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
bool weaponJolts(uint32_t weapon) {
  if (!weapon) return false;
  const int32_t type = BG_GetWeaponType(weapon, false);
  return type == WEAPON_TYPE_GRENADE_KIND || type == WEAPON_TYPE_PROJECTILE_KIND;
}

// The weapon the attacker holds now (a player's current weapon, else the
// entity's own), 0 for none.
uint32_t heldWeapon(const GameEntity* attacker) {
  if (!attacker || !attacker->inUse) return 0;
  if (attacker->client) return attacker->client->ps.weapon;
  return attacker->s.weapon ? attacker->s.weapon : attacker->weapon;
}

// A null vector is sent as zeros so that the number of pushed arguments stays what the notify
// announces.
void addOptionalVector(const float* v) {
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  Scr_AddVector(v ? v : ZERO);
}

// Takes the health off, notifies the script, then ends in either the pain handler or the death
// notify and die handler. The caller has already decided that the damage counts.
void applyDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                 int32_t damage, int32_t mod, uint32_t weapon, int32_t hitLoc) {
  // Kept from before the notifies, so that die is called only if the entity is still in use under
  // the same number.
  const uint32_t number = ent->number;
  // The subtraction runs in 64 bits because health far below zero minus a large damage could
  // overflow 32; the result is then held at INT32_MIN.
  const int64_t after = static_cast<int64_t>(ent->health) - damage;
  ent->health = static_cast<int32_t>(std::max<int64_t>(after, INT32_MIN));
  // Arguments are pushed only while the script system runs, and the count given to Scr_Notify must
  // match the pushes: six here, three for death.
  if (Scr_IsSystemActive()) {
    G_AddWeaponNameArgument(weapon);
    Scr_AddConstString(G_MeansOfDeathName(mod));
    addOptionalVector(point);
    addOptionalVector(dir);
    Scr_AddInt(damage);
    G_AddOptionalEntityArgument(attacker);
    Scr_Notify(ent, scr_const.damage, 6);
  } else {
    Scr_Notify(ent, scr_const.damage, 0);
  }
  const EntityHandler* row = G_GetEntityHandler(ent->handler);
  // The health is read again after the damage notify, so whatever it holds by then decides between
  // pain and death.
  if (ent->health > 0) {
    if (row && row->pain) row->pain(ent, attacker, damage, point, mod, dir, hitLoc, weapon);
    return;
  }
  // The floor is applied only on the way to death: 100 health less 5000 damage is -4900 and is
  // stored as -999.
  ent->health = std::max(ent->health, LOWEST_HEALTH);
  if (Scr_IsSystemActive()) {
    G_AddWeaponNameArgument(weapon);
    Scr_AddConstString(G_MeansOfDeathName(mod));
    G_AddOptionalEntityArgument(attacker);
    Scr_Notify(ent, scr_const.death, 3);
  } else {
    Scr_Notify(ent, scr_const.death, 0);
  }
  if (row && row->die && ent->inUse && ent->number == number)
    row->die(ent, inflictor, attacker, damage, mod, weapon, dir, hitLoc);
}

// The vehicle a physics body belongs to, or null; the body's entity in ent.
Vehicle* vehicleOfBody(uint64_t body, GameEntity** ent) {
  *ent = nullptr;
  if (!body) return nullptr;
  const uint32_t number = Phys_ObjGetOwnerValue(PHYS_ID_SERVER, static_cast<PhysObjHandle>(body));
  // Owner value 0 counts as no entity, as do values from VEH_NO_ENTITY upward, so neither reaches
  // the entity lookup.
  if (number == 0 || number >= static_cast<uint32_t>(VEH_NO_ENTITY)) return nullptr;
  GameEntity* e = G_GetEntity(number);
  if (!e || !e->inUse) return nullptr;
  *ent = e;
  // By now ent is set, so a null return with an entity means a body that is not a physics vehicle.
  // VEH_PhysicsCollision relies on that difference.
  return e->vehicle && e->vehicle->physVehicle ? e->vehicle : nullptr;
}

// Measures to the nearest point of the entity's world-aligned box, and is 0 inside it. A point 20
// outside on x and 15 outside on y is 25 away.
float distanceToBox(const GameEntity* ent, const float* p) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float lo = ent->absMidPoint[i] - ent->absHalfSize[i];
    const float hi = ent->absMidPoint[i] + ent->absHalfSize[i];
    const float v = p[i] < lo ? lo - p[i] : p[i] > hi ? p[i] - hi : 0.0f;
    d2 += v * v;
  }
  return std::sqrt(d2);
}

}  // namespace

// ---- damage --------------------------------------------------------------------------

bool VEH_IgnoresDamage(const GameEntity* ent, int32_t mod, int32_t dflags, uint32_t weapon, bool alt) {
  const VehicleDef* def = ent && ent->vehicle ? VEH_DefOf(ent->vehicle) : nullptr;
  // Something that is no vehicle, or a means of death outside 1 to 17, is never ignored here.
  if (!def || mod < 1 || mod > 17) return false;
  switch (mod) {
    case VEH_MOD_PISTOL_BULLET:
    case VEH_MOD_RIFLE_BULLET:
      // Accepting plain bullets lets armor-piercing ones through too. Otherwise a bullet needs
      // both the armor-piercing flag and the definition's consent to that kind.
      if (accepts(def, ACCEPT_BULLET)) return false;
      return !((dflags & VEH_DFLAG_ARMOR_PIERCING) && accepts(def, ACCEPT_AP_BULLET));
    case VEH_MOD_GRENADE:
    case VEH_MOD_GRENADE_SPLASH:
      // The weapon's class picks which of the two grenade flags applies; with no weapon known the
      // general one is used.
      if (weapon && BG_GetWeaponClass(weapon, alt) == WEAPON_CLASS_GRENADE_KIND) return !accepts(def, ACCEPT_GRENADE_CLASS);
      return !accepts(def, ACCEPT_GRENADE_OTHER);
    case VEH_MOD_PROJECTILE:
      return !accepts(def, ACCEPT_PROJECTILE);
    case VEH_MOD_PROJECTILE_SPLASH:
      return !accepts(def, ACCEPT_PROJECTILE_SPLASH);
    // The remaining means of death have no flag in the definition and always count.
    default:
      return false;
  }
}

// Returns false, with nothing changed, for an entity that is no vehicle or damage the definition
// ignores, and true once damage has been applied.
bool VEH_Damage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                int32_t damage, int32_t dflags, int32_t mod, uint32_t weapon, int32_t hitLoc) {
  if (!ent || !ent->vehicle || VEH_IgnoresDamage(ent, mod, dflags, weapon, false)) return false;
  // The direction is normalised into a local copy. A zero-length one stays zero but is still
  // passed on as present, while a null one is passed on as null.
  float d[3] = {0.0f, 0.0f, 0.0f};
  float p[3] = {0.0f, 0.0f, 0.0f};
  if (dir) {
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (len > 0.0f)
      for (int i = 0; i < 3; ++i) d[i] = dir[i] / len;
  }
  if (point) std::memcpy(p, point, sizeof(p));
  // A hit rounded down to nothing still costs a point.
  applyDamage(ent, inflictor, attacker, dir ? d : nullptr, point ? p : nullptr, std::max(damage, 1), mod, weapon,
              hitLoc);
  return true;
}

// Protection needs all of these: the player occupies a vehicle, it is in player mode, it is not
// flagged as unattached, and its definition asks for it.
bool VEH_IsDriverProtected(const GameEntity* player) {
  if (!player || !player->client) return false;
  const GameEntity* vehEnt = VEH_GetOccupiedVehicleEnt(player);
  if (!vehEnt || !vehEnt->vehicle || vehEnt->vehicle->moveMode != VEH_MODE_PLAYER) return false;
  if (vehEnt->vehState.eFlags2 & VEH_EFLAGS2_UNATTACHED) return false;
  const VehicleDef* def = VEH_DefOf(vehEnt->vehicle);
  return def && defInt(def, DEF_DRIVER_PROTECTION) != 0;
}

void VEH_Pain(GameEntity* self, GameEntity* attacker, int32_t, const float*, int32_t, const float* dir, int32_t,
              uint32_t) {
  // What the attacker holds at this moment decides the jolt; the weapon that did the damage is an
  // unused parameter here.
  if (weaponJolts(heldWeapon(attacker)) && dir) VEH_Jolt(self, dir, 1.0f, 0.0f, 0.0f);
}

void VEH_Die(GameEntity* self, GameEntity*, GameEntity* attacker, int32_t, int32_t, uint32_t, const float* dir,
             int32_t) {
  // The occupant is unlinked first, before the wreck is jolted.
  if (GameEntity* occupant = VEH_GetOccupant(self)) VEH_UnlinkPlayer(self, occupant);
  if (weaponJolts(heldWeapon(attacker)) && dir) VEH_Jolt(self, dir, 1.0f, 0.0f, 0.0f);
}

// Turns a world direction into a body rock of pitch and roll, stored on the vehicle as push state.
// Without a definition or a direction nothing changes.
void VEH_Jolt(GameEntity* ent, const float* dir, float strength, float speedFactor, float option) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  if (!def || !dir) return;
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  // Only the parts along the body's forward and left axes are used, the left one negated so that
  // jy is positive to the right.
  float jx = axis[0][0] * dir[0] + axis[0][1] * dir[1] + axis[0][2] * dir[2];
  float jy = -(axis[1][0] * dir[0] + axis[1][1] * dir[1] + axis[1][2] * dir[2]);
  const float len = std::sqrt(jx * jx + jy * jy);
  // Rescaling to length 1 makes a steep hit rock as hard as a level one: 0.6 forward and 0.8 down
  // becomes 1 forward. A purely vertical hit has no length here and leaves both at zero.
  if (len > 0.0f) {
    jx /= len;
    jy /= len;
  }
  const float s = std::clamp(strength, 0.0f, 1.0f);
  // The definition's limits are reached at strength 1: with a pitch limit of 10, a frontal
  // direction at strength 0.5 gives 5.
  veh->pushDir[0] = jx * s * defFloat(def, DEF_MAX_BODY_PITCH);
  veh->pushDir[1] = jy * s * defFloat(def, DEF_MAX_BODY_ROLL);
  // A new jolt restarts the push at full amount and replaces one still running; the two do not add
  // up.
  veh->pushAmount = 1.0f;
  veh->pushSpeed = speedFactor * veh->speed;
  veh->pushAccel = option;
}

// ---- pushes ------------------------------------------------------------------------------

void VEH_ApplyDamageImpulse(GameEntity* ent, const float* dir, int32_t mod, int32_t damage, const float* point) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  if (!veh || !veh->physVehicle || PhysVeh_IsHeld(veh->physVehicle) || !dir) return;
  // The range test relies on the explosive, grenade and projectile means being numbered next to
  // each other between these two ends.
  if (!((mod >= VEH_MOD_EXPLOSIVE_BULLET && mod <= VEH_MOD_PROJECTILE_SPLASH) || mod == VEH_MOD_EXPLOSIVE)) return;
  // The direction is not normalised here, so its length scales the push as well. Damage 100 with a
  // response of 0.5 and the fallback force of 800 gives 40000.
  const float k = static_cast<float>(damage) * explodeResponse(veh) * dvarFloat("physVeh_explodeForce", 800.0f);
  const float impulse[3] = {dir[0] * k, dir[1] * k, dir[2] * k};
  PhysVeh_ApplyImpulseAtPoint(veh->physVehicle, impulse, point);
}

// Pushes each physics vehicle whose box lies within outer of p. With dir given, all are pushed
// that way at full strength; without it the push points away from p and fades with distance.
void Vehicle_ApplyRadiusImpulse(const float* p, float inner, float outer, int32_t flat, float strength,
                                const float* dir) {
  if (!p) return;
  const float force = dvarFloat("physVeh_explodeForce", 800.0f);
  for (Vehicle& veh : veh_module.vehicles) {
    if (!veh.ent || !veh.physVehicle) continue;
    const float d = distanceToBox(veh.ent, p);
    // Written as a negated less-than so that a distance that is not a number is skipped as well.
    if (!(d < outer)) continue;
    // This default direction stands only when no dir is given and p lies within 0.01 of the aimed
    // point, where no usable direction exists.
    float direction[3] = {1.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    if (dir) {
      std::memcpy(direction, dir, sizeof(direction));
    } else {
      // Full strength up to inner, then a straight fall to zero at outer: with inner 100 and outer
      // 300, a distance of 200 gives 0.5. The inner test avoids dividing by an empty range.
      if (d > inner) scale = outer > inner ? (outer - d) / (outer - inner) : 0.0f;
      // The raise tilts the push upward: a blast level with the origin and 100 away pushes along
      // (100, 0, 24). With flat set it stays level.
      float v[3] = {veh.ent->currentOrigin[0] - p[0], veh.ent->currentOrigin[1] - p[1],
                    veh.ent->currentOrigin[2] + (flat ? 0.0f : RADIUS_IMPULSE_RAISE) - p[2]};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len >= 0.01f)
        for (int i = 0; i < 3; ++i) direction[i] = v[i] / len;
    }
    if (PhysVeh_IsHeld(veh.physVehicle)) continue;
    const float k = scale * strength * explodeResponse(&veh) * force;
    const float impulse[3] = {direction[0] * k, direction[1] * k, direction[2] * k};
    PhysVeh_ApplyImpulseAtPoint(veh.physVehicle, impulse, nullptr);
  }
}

// Works in two passes: the first finds the owners of both bodies and notifies those that are not
// physics vehicles, the second handles the vehicles once both sides are known.
void VEH_PhysicsCollision(uint64_t bodyB, uint64_t bodyA, const float* point, const float* normal, float impulse,
                          float impactSpeed, uint8_t bothDynamic, uint8_t surfaceType) {
  if (!point || !normal) return;
  const uint64_t bodies[2] = {bodyB, bodyA};
  GameEntity* ents[2] = {nullptr, nullptr};
  Vehicle* vehicles[2] = {nullptr, nullptr};
  // The vehicles are packed to the front of their array, so which remembers the body slot each
  // came from.
  int32_t which[2] = {-1, -1};
  int32_t count = 0;
  for (int32_t i = 0; i < 2; ++i) {
    Vehicle* veh = vehicleOfBody(bodies[i], &ents[i]);
    if (!ents[i]) continue;
    if (!veh) {
      // Any other entity's body hears of the impact itself.
      if (!Scr_IsSystemActive()) {
        Scr_Notify(ents[i], ScrString_InternConst("physics_impact"), 0);
      } else {
        float v[3] = {0.0f, 0.0f, 0.0f};
        Phys_ObjGetLinearVelocity(PHYS_ID_SERVER, static_cast<PhysObjHandle>(bodies[i]), v);
        // The script receives the velocity in miles per hour: 176 inches per second becomes 10.
        for (float& c : v) c *= IPS_TO_MPH;
        Scr_AddString(BG_GetSurfaceTypeName(surfaceType));
        Scr_AddVector(v);
        Scr_AddVector(normal);
        Scr_AddVector(point);
        Scr_Notify(ents[i], ScrString_InternConst("physics_impact"), 4);
      }
      continue;
    }
    vehicles[count] = veh;
    which[count] = i;
    ++count;
  }
  // Runs after the loop because it needs the entity on the other side, 1 - which[k]. That entry is
  // null when the other body has no entity.
  for (int32_t k = 0; k < count; ++k)
    PhysVeh_NotifyContact(vehicles[k]->physVehicle, ents[1 - which[k]], point, normal, impulse, impactSpeed,
                          surfaceType);
  // Weaker contacts have been reported by now, but they leave no impact on the vehicle and throw
  // nothing.
  if (impulse < dvarFloat("physVeh_minImpactMomentum", 17.6f) * PHYSVEH_MPH_TO_IPS) return;
  for (int32_t k = 0; k < count; ++k) {
    Vehicle* veh = vehicles[k];
    const PhysPreset* preset = presetOf(veh);
    const float mass = preset ? preset->mass : 0.0f;
    // Impulse over mass is the change in speed: 50000 on a mass of 5000 is 10. A missing preset or
    // a zero mass counts as no impact.
    const float impact = mass > 0.0f ? impulse / mass : 0.0f;
    // The larger value is kept, so a light contact does not hide a harder one already recorded.
    veh->collisionImpact = std::max(veh->collisionImpact, impact);
    // The absolute value treats normals pointing up and down alike; the limit corresponds to about
    // 45 degrees.
    if (std::fabs(normal[2]) > MAX_LAUNCH_NORMAL_Z) break;
    const uint32_t mode = veh->moveMode;
    // Vehicles moved by an animation or a path keep the impact recorded above but are not thrown.
    if (mode == VEH_MODE_ANIM_SCRIPTED || mode == VEH_MODE_PATH_DRIVE || mode == VEH_MODE_PATH_FOLLOW) continue;
    // A driven vehicle meeting another moving body is not thrown.
    if (mode == VEH_MODE_PLAYER && bothDynamic) continue;
    const VehicleDef* def = VEH_DefOf(veh);
    // The definition's threshold is compared with the raw impulse, not with the impact per mass;
    // an impulse equal to it is enough.
    if (!def || defFloat(def, DEF_IMPACT_THRESHOLD) > impulse) continue;
    PhysVeh_Collide(veh->physVehicle, normal);
  }
}

void VEH_SetMissileExplodeFunc(VehMissileExplodeFunc func) { g_missileExplode = func; }

namespace {
const HookRecordRegistration VEH_SET_MISSILE_EXPLODE_FUNC_RECORD{
    "VEH_SetMissileExplodeFunc", [] { return hookRecord(&g_missileExplode); },
    HOOK_POINTER(decltype(g_missileExplode), func, HOOK_USE_SEAM)};
}  // namespace

// The first vehicle in the list able to intercept takes the missile and ends the search, so one
// missile costs one interception from one vehicle.
void VEH_InterceptMissile(GameEntity* missile, const float* prev, const float* next) {
  if (!missile || !prev || !next) return;
  const int32_t now = G_GetTime();
  for (Vehicle& veh : veh_module.vehicles) {
    if (!veh.ent) continue;
    const VehicleDef* def = VEH_DefOf(&veh);
    // A vehicle needs the feature enabled, interceptions left and its cooldown over; the very
    // millisecond the cooldown ends already counts.
    if (!def || !defInt(def, DEF_INTERCEPT_ENABLE) || veh.interceptionsLeft <= 0 || now < veh.nextInterceptionTime)
      continue;
    const float* c = veh.ent->currentOrigin;
    const float radius = defFloat(def, DEF_INTERCEPT_RADIUS);
    const float detect = defFloat(def, DEF_INTERCEPT_DETECT);
    // The missile's spawn point: one fired from close by is let through.
    const float* start = missile->origin;
    float ds = 0.0f, dn = 0.0f;
    for (int i = 0; i < 3; ++i) {
      ds += (start[i] - c[i]) * (start[i] - c[i]);
      dn += (next[i] - c[i]) * (next[i] - c[i]);
    }
    // Both tests compare squares and so need no roots. With a detect distance of 500, a missile
    // fired from 300 away gives 90000 < 250000 and is let through. The end of this step must lie
    // within the radius.
    if (ds < detect * detect || dn > radius * radius) continue;
    // The end of the step is the meeting point unless the sphere crossing below finds an earlier
    // one; a missile that hardly moves keeps it.
    float at[3] = {next[0], next[1], next[2]};
    const float m[3] = {next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]};
    const float mm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    if (mm > 0.01f) {
      // First point of the segment inside the sphere.
      const float f[3] = {prev[0] - c[0], prev[1] - c[1], prev[2] - c[2]};
      const float b = f[0] * m[0] + f[1] * m[1] + f[2] * m[2];
      const float cc = f[0] * f[0] + f[1] * f[1] + f[2] * f[2] - radius * radius;
      // The quadratic is written with half the usual middle term, so the factors 4 and 2 drop out.
      // From 300 to 50 along x with radius 100: mm 62500, b -75000, cc 80000, root 25000, t 0.8,
      // which is x = 100.
      const float disc = b * b - mm * cc;
      if (disc >= 0.0f) {
        // The smaller root is where the missile enters. If it began the step inside the sphere
        // that root is negative, and the clamp puts the meeting point at prev.
        const float t = std::clamp((-b - std::sqrt(disc)) / mm, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i) at[i] = prev[i] + m[i] * t;
      }
    }
    // The missile is moved first, so that it explodes at the meeting point and not where the step
    // left it.
    G_SetOrigin(missile, at);
    // Points from the vehicle out to the missile, and stays zero if the two coincide.
    float dir[3] = {at[0] - c[0], at[1] - c[1], at[2] - c[2]};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (len > 0.0f)
      for (float& v : dir) v /= len;
    // The count and cooldown are settled before the explosion is called, so anything it sets off
    // already finds them updated. The cooldown is in seconds: 1.5 becomes 1500 milliseconds.
    veh.interceptionsLeft -= 1;
    veh.nextInterceptionTime = now + static_cast<int32_t>(defFloat(def, DEF_INTERCEPT_COOLDOWN) * 1000.0f);
    // Without the missile code's own explosion the game's plain one serves.
    if (g_missileExplode)
      g_missileExplode(missile, dir, veh.ent);
    else
      G_ExplodeMissile(missile);
    return;
  }
}

void VEH_InstallDamageHooks() {
  // Static because its address is handed over and has to stay valid after this function returns.
  static const GVehicleDamageHooks row{.damage = VEH_Damage,
                                       .driverProtected = VEH_IsDriverProtected,
                                       .radiusImpulse = Vehicle_ApplyRadiusImpulse,
                                       .interceptMissile = VEH_InterceptMissile,
                                       .damageImpulse = VEH_ApplyDamageImpulse};
  G_SetVehicleDamageHooks(&row);
}
