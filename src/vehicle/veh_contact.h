// What happens to vehicles when things meet them: damage and death, jolts,
// explosion and collision pushes of physics vehicles, missile
// interception, the body motion the client draws on tag_body (sway, jolt
// shake, boat rocking and bounce), suspension events, the turret, and the
// touching, carrying, pushing and crushing of entities by a moving vehicle.
#pragma once

#include <cstdint>

struct GameEntity;
struct PhysVehicle;
struct Vehicle;

// ---- damage --------------------------------------------------------------------

// Means of death the vehicles tell apart.
inline constexpr int32_t VEH_MOD_PISTOL_BULLET = 1;
inline constexpr int32_t VEH_MOD_RIFLE_BULLET = 2;
inline constexpr int32_t VEH_MOD_EXPLOSIVE_BULLET = 3;
inline constexpr int32_t VEH_MOD_GRENADE = 4;
inline constexpr int32_t VEH_MOD_GRENADE_SPLASH = 5;
inline constexpr int32_t VEH_MOD_PROJECTILE = 6;
inline constexpr int32_t VEH_MOD_PROJECTILE_SPLASH = 7;
inline constexpr int32_t VEH_MOD_CRUSH = 13;
inline constexpr int32_t VEH_MOD_EXPLOSIVE = 17;
// Damage flag of armour-piercing rounds.
inline constexpr int32_t VEH_DFLAG_ARMOR_PIERCING = 2;
// Damage that kills whatever cannot get out of the way.
inline constexpr int32_t VEH_CRUSH_DAMAGE = 999999;

// The damage path of vehicle entities: false when the definition refuses
// this kind of damage; otherwise at least 1 health goes, "damage" (and at
// 0 or below "death") is sent and the pain or die handler runs.
bool VEH_Damage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, const float* dir, const float* point,
                int32_t damage, int32_t dflags, int32_t meansOfDeath, uint32_t weapon, int32_t hitLoc);
bool VEH_IgnoresDamage(const GameEntity* ent, int32_t meansOfDeath, int32_t dflags, uint32_t weapon, bool alt);
// True when the player drives (attached, player mode) a vehicle that
// shields its driver.
bool VEH_IsDriverProtected(const GameEntity* player);
void VEH_Pain(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
              const float* dir, int32_t hitLoc, uint32_t weapon);
void VEH_Die(GameEntity* self, GameEntity* inflictor, GameEntity* attacker, int32_t damage, int32_t mod,
             uint32_t weapon, const float* dir, int32_t hitLoc);
// Starts a jolt from the world direction (the body sway plays it).
void VEH_Jolt(GameEntity* ent, const float* dir, float strength, float speedFactor, float option);
// Bullet and missile hits on a physics vehicle that is not held.
void VEH_ApplyDamageImpulse(GameEntity* ent, const float* dir, int32_t meansOfDeath, int32_t damage,
                            const float* point);
// Every physics vehicle within the outer radius of the point (full strength
// inside the inner radius, falling to 0 at the outer); dir may be null.
void Vehicle_ApplyRadiusImpulse(const float* origin, float innerRadius, float outerRadius, int32_t flat,
                                float magnitude, const float* dir);
// The server physics world's vehicle contact handler, in the order the
// world reports: body B, body A (0 for none), the strongest point, the
// normal, its impulse, the point's normal speed, both bodies dynamic, the
// material of side A (a surface type).
void VEH_PhysicsCollision(uint64_t bodyB, uint64_t bodyA, const float* point, const float* normal, float impulse,
                          float impactSpeed, uint8_t bothDynamic, uint8_t surfaceType);
// Called each time a missile moves from prev to next: the first vehicle
// guarding that spot destroys it.
void VEH_InterceptMissile(GameEntity* missile, const float* prev, const float* next);
// The missile explosion the interception sets off (the game's missile code
// installs it; without it the missile is only moved).
using VehMissileExplodeFunc = void (*)(GameEntity* missile, const float* dir, GameEntity* other);
void VEH_SetMissileExplodeFunc(VehMissileExplodeFunc func);

// ---- physics vehicle impacts and impulses ------------------------------------------

void PhysVeh_MakeFreeBody(PhysVehicle* pv);
void PhysVeh_Launch(PhysVehicle* pv);
// Launches (unless free or held) and sends "veh_collision" (point, mph).
void PhysVeh_Collide(PhysVehicle* pv, const float* point);
// A free body takes the impulse scaled by its mass factor; without a point
// it lands near the centre of mass.
void PhysVeh_ApplyImpulseAtPoint(PhysVehicle* pv, const float* impulse, const float* point);
void PhysVeh_ApplyDirectedImpulse(PhysVehicle* pv, const float* impulse, float spread);
void PhysVeh_ApplyLinearImpulse(PhysVehicle* pv, const float* impulse, const float* point);
void PhysVeh_ApplyAngularImpulse(PhysVehicle* pv, const float* impulse);
// "veh_contact" (surface name, normal x speed, normal x impulse, point,
// other) when the impulse reaches "physVeh_minContactImpulse".
void PhysVeh_NotifyContact(PhysVehicle* pv, GameEntity* other, const float* point, const float* normal, float impulse,
                           float speed, int32_t surfaceType);

// ---- body motion and suspension events ------------------------------------------------

void VEH_UpdateBodySway(Vehicle* veh);
void VEH_BoatRocking(Vehicle* veh, float* pitchTarget, float* rollTarget);
void VEH_BoatBounce(Vehicle* veh, float step);
void VEH_CheckSuspensionEvents(GameEntity* ent);

// ---- turret --------------------------------------------------------------------

void VEH_UpdatePlayerTurretAim(GameEntity* ent);
void VEH_UpdateTurret(GameEntity* ent);
// Poses tag_body, tag_turret and tag_barrel from the entity state.
void VEH_BoneControllers(const GameEntity* ent, int32_t* partBits);
// The bone of flash tag i, or of the tag a script names (a script error
// when missing).
int32_t VEH_GetFireTagBone(GameEntity* ent, int32_t flashIndex);

// ---- touching, carrying, pushing and crushing ---------------------------------------

void VEH_TouchEntities(GameEntity* ent);
void VEH_PushEntity(GameEntity* vehEnt, GameEntity* other, const float* dir, const float* translation,
                    const float* rotation);
int32_t VEH_PushNonPlayer(GameEntity* other, GameEntity* vehEnt, const float* translation, const float* rotation);
void VEH_CarryEntity(GameEntity* vehEnt, GameEntity* other, const float* dir);
void VEH_Touch(GameEntity* self, GameEntity* other, int32_t touched);
