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
