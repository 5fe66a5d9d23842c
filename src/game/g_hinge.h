// The game's hinge pool: a glass piece or dynamic entity that swings about
// one axis through a pivot, its angle and angular velocity, and a rest timer
// that starts from "phys_autoDisableTime" and runs down while it barely
// moves. 64 records; nothing is allocated.
#pragma once

#include <cstdint>

inline constexpr int32_t HINGE_LIMIT = 64;

// Where a hinge turns: the pivot and the unit axis, in world space.
struct HingeDef {
  float pivot[3];
  float axis[3];
};

struct Hinge {
  const HingeDef* def;
  const void* preset;  // the physics preset (mass, friction) of what swings
  float pivot[3];
  float axis[3];
  float centerOfMassOffset[3];  // from the pivot, at angle 0
  float angle;                  // degrees
  float angularVelocity;        // degrees per second
  float restTimer;              // seconds; below 0 at rest
  uint32_t inUse;
};
static_assert(sizeof(Hinge) == 72);

// A hinge of the pool at angle `angleDegrees`, or null when all 64 are used.
Hinge* Hinge_Create(const HingeDef* def, const void* preset, const float* centerOfMassOffset, float angleDegrees);
// angular velocity += dot((point − pivot) × impulse, axis).
void Hinge_AddImpulse(Hinge* hinge, const float* point, const float* impulse);
// The centre of mass at the current angle.
void Hinge_GetCenterOfMass(const Hinge* hinge, float* out);
// The current rotation about the axis as a quaternion (x, y, z, w).
void Hinge_GetRotation(const Hinge* hinge, float* outQuat);
// True once the rest timer ran below 0.
bool Hinge_IsAtRest(const Hinge* hinge);
// Moves the hinge on by dt seconds: the angle follows the velocity and the
// rest timer runs down while the velocity stays under one degree a second.
void Hinge_Update(Hinge* hinge, float dt);
void Hinge_Free(Hinge* hinge);
void Hinge_ClearAll();
// Hinges in use.
int32_t Hinge_Count();
