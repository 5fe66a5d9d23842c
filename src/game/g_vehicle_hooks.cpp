// The rows the vehicles install into the game.
#include "core/hook_records.h"
#include "game/g_vehicle_hooks.h"

#include "game/g_entity.h"

namespace {
// Keeps four tables of function pointers that the vehicles fill in, and forwards the game's calls
// through them. Each G_Veh function tests its pointer first and, when it is null, does nothing or
// returns false, 0 or null, so callers need no test of their own. The setters copy a whole table,
// which means the installer's own table need not outlive the call. The registrations describe the
// same tables, member by member, to the hook-record code under a name.
GVehicleHooks g_vehicles;
// The tables have static storage and start out as null pointers, so calls made before an install
// take the same path as calls after a reset.
GVehicleDamageHooks g_damage;
GVehicleSaveHooks g_save;
GVehicleTrackHooks g_track;
}  // namespace

// The table is replaced as a whole: a pointer left null in the new table does not keep the
// function installed earlier.
void G_SetVehicleHooks(const GVehicleHooks* hooks) { g_vehicles = hooks ? *hooks : GVehicleHooks{}; }
void G_SetVehicleDamageHooks(const GVehicleDamageHooks* hooks) { g_damage = hooks ? *hooks : GVehicleDamageHooks{}; }
void G_SetVehicleSaveHooks(const GVehicleSaveHooks* hooks) { g_save = hooks ? *hooks : GVehicleSaveHooks{}; }
void G_SetVehicleTrackHooks(const GVehicleTrackHooks* hooks) { g_track = hooks ? *hooks : GVehicleTrackHooks{}; }

namespace {
// The lambda passes the address of the live table, so it refers to whatever is installed when it
// runs. The list names all members of the struct; a member added there needs a line here too.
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
                 HOOK_NEEDED(occupiedVehicle))};
const HookRecordRegistration G_VEHICLE_DAMAGE_HOOKS_RECORD{
    "GVehicleDamageHooks", [] { return hookRecord(&g_damage); },
    HOOK_MEMBERS(GVehicleDamageHooks,
                 HOOK_NEEDED(damage),
                 HOOK_NEEDED(driverProtected),
                 HOOK_NEEDED(radiusImpulse),
                 HOOK_NEEDED(interceptMissile),
                 HOOK_NEEDED(damageImpulse))};
const HookRecordRegistration G_VEHICLE_SAVE_HOOKS_RECORD{
    "GVehicleSaveHooks", [] { return hookRecord(&g_save); },
    HOOK_MEMBERS(GVehicleSaveHooks,
                 HOOK_NEEDED(savePhysicsVehicles),
                 HOOK_NEEDED(loadPhysicsVehicles))};
const HookRecordRegistration G_VEHICLE_TRACK_HOOKS_RECORD{
    "GVehicleTrackHooks", [] { return hookRecord(&g_track); },
    HOOK_MEMBERS(GVehicleTrackHooks,
                 HOOK_NEEDED(saveTrackSegment),
                 HOOK_NEEDED(loadTrackSegment),
                 HOOK_NEEDED(trackSegmentCount))};
}  // namespace

void G_VehRunVehicles() {
  if (g_vehicles.runVehicles) g_vehicles.runVehicles();
}

void G_VehStepPhysics(float dt) {
  if (g_vehicles.stepPhysics) g_vehicles.stepPhysics(dt);
}

// True says that a spawn function was called, not that it succeeded: the hook returns nothing, so
// a failure inside it cannot be seen here.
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
  // The release runs before the general notice, so entityFreed hears of the entity after its
  // vehicle has been dealt with. Entities without a vehicle skip this step but still give the
  // notice.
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
  // The condition covers both the hook and the player, so the hook is never called with a null
  // player.
  return g_vehicles.occupiedVehicle && player ? g_vehicles.occupiedVehicle(player) : nullptr;
}

uint32_t G_VehSaveTrackSegment(const VehicleTrackSegment* segment) {
  // 0 is also the number for no segment, so a record saved without the hook reads like one that
  // had no track.
  return g_track.saveTrackSegment ? g_track.saveTrackSegment(segment) : 0;
}

VehicleTrackSegment* G_VehLoadTrackSegment(uint32_t n) {
  return g_track.loadTrackSegment ? g_track.loadTrackSegment(n) : nullptr;
}

uint32_t G_VehTrackSegmentCount() { return g_track.trackSegmentCount ? g_track.trackSegmentCount() : 0; }

bool G_VehDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                 int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc) {
  // False covers two cases the caller cannot tell apart: no hook is installed, or the hook did not
  // apply the damage.
  if (!g_damage.damage) return false;
  return g_damage.damage(ent, inflictor, attacker, dir, point, damage, dflags, meansOfDeath, weapon, hitLoc);
}

bool G_VehIsDriverProtected(const GameEntity* player) {
  return g_damage.driverProtected && g_damage.driverProtected(player);
}

void G_VehSavePhysicsVehicles(MemFile* save) {
  // Without the hook nothing is written, and without its partner nothing is read. A save and its
  // load must therefore agree on whether the table is installed, or what is read afterwards from
  // the same MemFile would be out of step.
  if (g_save.savePhysicsVehicles) g_save.savePhysicsVehicles(save);
}

void G_VehLoadPhysicsVehicles(MemFile* save) {
  if (g_save.loadPhysicsVehicles) g_save.loadPhysicsVehicles(save);
}

void G_VehApplyRadiusImpulse(const float* origin, float innerRadius, float outerRadius, int32_t shape,
                             float magnitude, const float* dir) {
  // The arguments pass through unchecked, including a dir that may be null; handling that is up to
  // the hook.
  if (g_damage.radiusImpulse) g_damage.radiusImpulse(origin, innerRadius, outerRadius, shape, magnitude, dir);
}

void G_VehInterceptMissile(GameEntity* missile, const float* prev, const float* next) {
  if (g_damage.interceptMissile) g_damage.interceptMissile(missile, prev, next);
}

void G_VehApplyDamageImpulse(GameEntity* ent, const float* dir, int32_t meansOfDeath, int32_t damage,
                             const float* point) {
  if (g_damage.damageImpulse) g_damage.damageImpulse(ent, dir, meansOfDeath, damage, point);
}
