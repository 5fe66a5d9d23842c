// Physics vehicles: the rigid-body vehicle a physics-driven vehicle record
// owns. Only what the vehicle record, spawn and frame code call is declared
// here; the drive model behind it is a recording stand-in for now
// (veh_physveh_standin.cpp).
#pragma once

#include <cstdint>

struct GraphFloat;
struct PhysVehicle;
struct VehiclePhysDef;

// The level's pool of physics-vehicle records: every record free.
void PhysVeh_InitPool();
// A physics vehicle at the pose, or null when none can be made (pool full).
PhysVehicle* PhysVeh_Create(const float* origin, const float* angles, int32_t modelIndex, int32_t entnum,
                            const VehiclePhysDef* def, const GraphFloat* graph);
void PhysVeh_Destroy(PhysVehicle* pv);
// Wheel 0..5 at its model-space tag position.
void PhysVeh_SetWheel(PhysVehicle* pv, int32_t wheel, const float* position);
void PhysVeh_SetSteerLimits(PhysVehicle* pv, float maxYawRate, float maxYawAccel);
// The four per-type options, set once at creation.
void PhysVeh_SetFlag40(PhysVehicle* pv);
void PhysVeh_SetFlag100(PhysVehicle* pv);
void PhysVeh_SetFlag200(PhysVehicle* pv);
void PhysVeh_SetFlag400(PhysVehicle* pv);
// Builds the wheel layout; false when the front wheels are not in front of
// the back wheels.
bool PhysVeh_Setup(PhysVehicle* pv);

void PhysVeh_SetAnimScripted(PhysVehicle* pv, bool animScripted);
bool PhysVeh_IsAwake(const PhysVehicle* pv);
// One step of dt seconds; writes each wheel's surface and suspension.
void PhysVeh_Update(PhysVehicle* pv, float dt, uint32_t* wheelSurfaces, float* wheelSuspension);
void PhysVeh_Teleport(PhysVehicle* pv, const float* origin, const float* angles, const float* velocity,
                      const float* angVelocity);
void PhysVeh_UpdateAcceleration(PhysVehicle* pv, float framesPerSecond);
// Origin, angles and velocity; the velocity clamped to the vehicle's speed
// limit when clampSpeed is set.
void PhysVeh_GetState(const PhysVehicle* pv, float* origin, float* angles, float* velocity, bool clampSpeed);
void PhysVeh_GetLocalVelocity(const PhysVehicle* pv, float* out);
void PhysVeh_GetLocalAcceleration(const PhysVehicle* pv, float* out);
int32_t PhysVeh_GetWheelsTouching(const PhysVehicle* pv);
