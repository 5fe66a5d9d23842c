// The row the vehicles install into the game.
#include "core/hook_records.h"
#include "game/g_vehicle_hooks.h"

#include "game/g_entity.h"

namespace {
GVehicleHooks g_vehicles;
}  // namespace

void G_SetVehicleHooks(const GVehicleHooks* hooks) { g_vehicles = hooks ? *hooks : GVehicleHooks{}; }

namespace {
const HookRecordRegistration G_VEHICLE_HOOKS_RECORD{
    "GVehicleHooks", [] { return hookRecord(&g_vehicles); },
    HOOK_MEMBERS(GVehicleHooks,
                 HOOK_NEEDED(runVehicles),
                 HOOK_NEEDED(stepPhysics),
                 HOOK_NEEDED(spawnVehicle),
                 HOOK_NEEDED(spawnCollmap),
                 HOOK_NEEDED(spawnVehicleNode),
                 HOOK_NEEDED(freeVehicle),
                 HOOK_NEEDED(entityFreed),
                 HOOK_NEEDED(levelStart),
                 HOOK_NEEDED(levelSpawned),
                 HOOK_NEEDED(levelEnd),
                 HOOK_NEEDED(occupiedVehicle),
                 HOOK_NEEDED(saveTrackSegment),
                 HOOK_NEEDED(loadTrackSegment),
                 HOOK_NEEDED(trackSegmentCount),
                 HOOK_NEEDED(damage),
                 HOOK_NEEDED(driverProtected),
                 HOOK_NEEDED(savePhysicsVehicles),
                 HOOK_NEEDED(loadPhysicsVehicles),
                 HOOK_NEEDED(radiusImpulse),
                 HOOK_NEEDED(interceptMissile),
                 HOOK_NEEDED(damageImpulse))};
}  // namespace

void G_VehRunVehicles() {
  if (g_vehicles.runVehicles) g_vehicles.runVehicles();
}

void G_VehStepPhysics(float dt) {
  if (g_vehicles.stepPhysics) g_vehicles.stepPhysics(dt);
}

bool G_VehSpawnVehicle(GameEntity* ent, const SpawnVars* vars) {
  if (!g_vehicles.spawnVehicle) return false;
  g_vehicles.spawnVehicle(ent, vars);
  return true;
}

bool G_VehSpawnCollmap(GameEntity* ent, const SpawnVars* vars) {
  if (!g_vehicles.spawnCollmap) return false;
  g_vehicles.spawnCollmap(ent, vars);
  return true;
}

void G_VehSpawnVehicleNode(const SpawnVars* vars) {
  if (g_vehicles.spawnVehicleNode) g_vehicles.spawnVehicleNode(vars);
}

void G_VehFreeEntity(GameEntity* ent) {
  if (ent->vehicle && g_vehicles.freeVehicle) g_vehicles.freeVehicle(ent);
  if (g_vehicles.entityFreed) g_vehicles.entityFreed(ent);
}

void G_VehLevelStart() {
  if (g_vehicles.levelStart) g_vehicles.levelStart();
}

void G_VehLevelSpawned() {
  if (g_vehicles.levelSpawned) g_vehicles.levelSpawned();
}

void G_VehLevelEnd() {
  if (g_vehicles.levelEnd) g_vehicles.levelEnd();
}

GameEntity* G_VehOccupiedVehicle(const GameEntity* player) {
  return g_vehicles.occupiedVehicle && player ? g_vehicles.occupiedVehicle(player) : nullptr;
}

uint32_t G_VehSaveTrackSegment(const VehicleTrackSegment* segment) {
  return g_vehicles.saveTrackSegment ? g_vehicles.saveTrackSegment(segment) : 0;
}

VehicleTrackSegment* G_VehLoadTrackSegment(uint32_t n) {
  return g_vehicles.loadTrackSegment ? g_vehicles.loadTrackSegment(n) : nullptr;
}

uint32_t G_VehTrackSegmentCount() { return g_vehicles.trackSegmentCount ? g_vehicles.trackSegmentCount() : 0; }

bool G_VehDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                 int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc) {
  if (!g_vehicles.damage) return false;
  return g_vehicles.damage(ent, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc);
}

bool G_VehIsDriverProtected(const GameEntity* player) {
  return g_vehicles.driverProtected && g_vehicles.driverProtected(player);
}

void G_VehSavePhysicsVehicles(MemFile* save) {
  if (g_vehicles.savePhysicsVehicles) g_vehicles.savePhysicsVehicles(save);
}

void G_VehLoadPhysicsVehicles(MemFile* save) {
  if (g_vehicles.loadPhysicsVehicles) g_vehicles.loadPhysicsVehicles(save);
}

void G_VehApplyRadiusImpulse(const float* origin, float innerRadius, float outerRadius, int32_t shape,
                             float magnitude, const float* dir) {
  if (g_vehicles.radiusImpulse) g_vehicles.radiusImpulse(origin, innerRadius, outerRadius, shape, magnitude, dir);
}

void G_VehInterceptMissile(GameEntity* missile, const float* prev, const float* next) {
  if (g_vehicles.interceptMissile) g_vehicles.interceptMissile(missile, prev, next);
}

void G_VehApplyDamageImpulse(GameEntity* ent, const float* dir, int32_t meansOfDeath, int32_t damage,
                             const float* point) {
  if (g_vehicles.damageImpulse) g_vehicles.damageImpulse(ent, dir, meansOfDeath, damage, point);
}
