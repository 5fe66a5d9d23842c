// Vehicles: what the rest of the engine uses of them so far. A recording
// stand-in until the vehicles arrive.
#pragma once

#include <cstdint>

// The server physics world's vehicle contact callback: once per contact
// report with its strongest new point (body handles 0 for none).
void Vehicle_PhysicsContactCallback(uint64_t bodyB, uint64_t bodyA, const float* position, const float* normal,
                                    float impulse, float normalVelocity, uint8_t bothDynamic, uint8_t material);

// The vehicles' part of the game frame: the per-frame update of every
// vehicle, then one physics-vehicle step per physics step of the frame
// (dt seconds), each followed by a step of the server's physics world.
void VEH_RunVehicles();
void VEH_StepPhysics(float dt);

// ---- vehicle entities and their riders ------------------------------------

struct GameEntity;

// Definition type whose vehicles actors cannot stand on.
inline constexpr int32_t VEH_TYPE_NOT_STANDABLE = 11;
// Bit of a player's entity flags: he rides a vehicle, so using one takes
// him out.
inline constexpr uint32_t VEH_PLAYER_IN_VEHICLE_FLAG = 0x100000;

// The vehicle record of a vehicle entity.
struct Vehicle {
  int32_t state;      // the drive state (6: driven by a player)
  int32_t flagBit16;  // set and cleared by SetVehicleFlagBit16
  int32_t defType;    // the vehicle definition's type
  GameEntity* rider;  // the player seated, or null
};

// What the vehicle code asks of the game about entities, installed by the
// game (G_Init). A null member answers 0 / null.
struct VehicleGameHooks {
  Vehicle* (*vehicleOf)(GameEntity* ent);
  // A player entity's entity flags (0 for other entities).
  uint32_t (*playerFlags)(const GameEntity* ent);
};
void Vehicle_SetGameHooks(const VehicleGameHooks* hooks);  // null: none

// Removes the player from the vehicle.
void VEH_UnlinkPlayer(GameEntity* vehicleEnt, GameEntity* player);
// Seats the player in the vehicle.
void Vehicle_LinkPlayer(Vehicle* vehicle, GameEntity* player);
// False when the vehicle's definition is of type VEH_TYPE_NOT_STANDABLE.
bool Vehicle_IsStandable(const Vehicle* vehicle);
// Pushes the physics vehicles within the radius (shape 0 sphere, 1
// cylinder; dir may be null).
void Vehicle_ApplyRadiusImpulse(const float* origin, float innerRadius, float outerRadius, int32_t shape,
                                float magnitude, const float* dir);
// The use handler: seats the player, or takes him out while his entity
// flags hold VEH_PLAYER_IN_VEHICLE_FLAG.
void Vehicle_Use(GameEntity* vehicleEnt, GameEntity* player);
