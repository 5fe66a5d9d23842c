// What the game asks of the vehicles, which sit above it: the vehicle
// library installs the rows in its start-up (VEH_Init). Without the rows the
// game runs no vehicle: the frame's vehicle stages, the spawns of vehicle
// classnames, the release of vehicle entities and the track references of
// saved records do nothing (segments save as 0 and load as null).
#pragma once

#include <cstdint>

struct GameEntity;
struct MemFile;
struct SpawnVars;
struct VehicleTrackSegment;

// The vehicle entities' life: the frame, the spawns, the release, the
// level and the rider. The vehicles' start-up installs it.
struct GVehicleHooks {
  // The frame: every vehicle's drive-mode update, then one physics-vehicle
  // step of dt seconds per physics step of the frame.
  void (*runVehicles)();
  void (*stepPhysics)(float dt);
  // Spawn functions of "script_vehicle" and "script_vehicle_collmap" (the
  // entity already made, its common keys read), and of the vehicle path
  // nodes ("info_vehicle_node..."), which take no game entity.
  void (*spawnVehicle)(GameEntity* ent, const SpawnVars* vars);
  void (*spawnCollmap)(GameEntity* ent, const SpawnVars* vars);
  void (*spawnVehicleNode)(const SpawnVars* vars);
  // Freeing an entity: the vehicle release for entities with a vehicle,
  // then the notice every freed entity gives.
  void (*freeVehicle)(GameEntity* ent);
  void (*entityFreed)(GameEntity* ent);
  // The level: before the map's entities spawn, after they spawned, and at
  // the game's end.
  void (*levelStart)();
  void (*levelSpawned)();
  void (*levelEnd)();
  // The vehicle entity a player rides, or null.
  GameEntity* (*occupiedVehicle)(const GameEntity* player);
};
void G_SetVehicleHooks(const GVehicleHooks* hooks);  // null: none

// What the game's damage paths ask of the vehicles; the vehicles' damage
// code installs it.
struct GVehicleDamageHooks {
  // The damage path of vehicle entities: true when the damage was applied.
  bool (*damage)(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                 int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc);
  // True when the player drives a vehicle that shields its driver.
  bool (*driverProtected)(const GameEntity* player);
  // Pushes the physics vehicles within the radius (shape 0 sphere, 1
  // cylinder; dir may be null).
  void (*radiusImpulse)(const float* origin, float innerRadius, float outerRadius, int32_t shape, float magnitude,
                        const float* dir);
  // A missile moved from prev to next: a vehicle guarding that spot may
  // destroy it (the missile's flight asks after each move).
  void (*interceptMissile)(GameEntity* missile, const float* prev, const float* next);
  // The push a bullet or missile hit gives a vehicle entity's physics body.
  void (*damageImpulse)(GameEntity* ent, const float* dir, int32_t meansOfDeath, int32_t damage, const float* point);
};
void G_SetVehicleDamageHooks(const GVehicleDamageHooks* hooks);  // null: none

// The level save's physics vehicles: written after the rest of the level's
// body, read back in the same place. The vehicles' save code installs it.
struct GVehicleSaveHooks {
  void (*savePhysicsVehicles)(MemFile* save);
  void (*loadPhysicsVehicles)(MemFile* save);
};
void G_SetVehicleSaveHooks(const GVehicleSaveHooks* hooks);  // null: none

// Save numbering of the level's track segments (0: none); the vehicle
// track code installs it.
struct GVehicleTrackHooks {
  uint32_t (*saveTrackSegment)(const VehicleTrackSegment* segment);
  VehicleTrackSegment* (*loadTrackSegment)(uint32_t n);
  uint32_t (*trackSegmentCount)();
};
void G_SetVehicleTrackHooks(const GVehicleTrackHooks* hooks);  // null: none

// The calls through the row.
void G_VehRunVehicles();
void G_VehStepPhysics(float dt);
// False when no vehicle row handles the classname.
bool G_VehSpawnVehicle(GameEntity* ent, const SpawnVars* vars);
bool G_VehSpawnCollmap(GameEntity* ent, const SpawnVars* vars);
void G_VehSpawnVehicleNode(const SpawnVars* vars);
void G_VehFreeEntity(GameEntity* ent);
void G_VehLevelStart();
void G_VehLevelSpawned();
void G_VehLevelEnd();
// Null without the row.
GameEntity* G_VehOccupiedVehicle(const GameEntity* player);
uint32_t G_VehSaveTrackSegment(const VehicleTrackSegment* segment);
VehicleTrackSegment* G_VehLoadTrackSegment(uint32_t n);
uint32_t G_VehTrackSegmentCount();
// False without the row: a vehicle takes no damage and shields nobody.
bool G_VehDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                 int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc);
bool G_VehIsDriverProtected(const GameEntity* player);
// Nothing without the row.
void G_VehSavePhysicsVehicles(MemFile* save);
void G_VehLoadPhysicsVehicles(MemFile* save);
void G_VehApplyRadiusImpulse(const float* origin, float innerRadius, float outerRadius, int32_t shape,
                             float magnitude, const float* dir);
void G_VehInterceptMissile(GameEntity* missile, const float* prev, const float* next);
void G_VehApplyDamageImpulse(GameEntity* ent, const float* dir, int32_t meansOfDeath, int32_t damage,
                             const float* point);
