// Pushes from outside the simulation: a jitter (a shake around a point that
// tosses objects resting on the ground during the next run of steps), an
// impulse wave (a timed radial push travelling outward from a point) and a
// bullet hitting one object. None takes the world lock: callers use them
// from the thread that steps the world (after Phys_WaitForWorkerCmds for
// worlds 0-2); jitters and waves act inside the locked step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/engine/phys_object.h"

// Jitters one world keeps for its next run of steps; a later one replaces
// the last.
inline constexpr int32_t PHYS_MAX_JITTERS = 16;
// Waves one world runs at a time; a wave beyond them is dropped.
inline constexpr int32_t PHYS_MAX_IMPULSE_WAVES = 16;
// Only contacts whose normal points at least this far up are jittered.
inline constexpr float PHYS_JITTER_MIN_NORMAL_Z = 0.7f;
// Wavelength of an impulse wave in world units.
inline constexpr float PHYS_WAVE_LENGTH = 400.0f;
// Lever arm below which a bullet push adds no spin.
inline constexpr float PHYS_BULLET_MIN_LEVER = 0.1f;
// Speed callers give a bullet.
inline constexpr float PHYS_BULLET_SPEED = 1000.0f;

// Part of the saved world record: their layouts are a save format.
struct PhysJitter {
  float origin[3];
  float zero;  // always 0
  float innerRadius;  // stored, not used by the push
  float outerRadius;
  float minDisplacement;
  float maxDisplacement;
};
static_assert(sizeof(PhysJitter) == 32);

struct PhysImpulseWave {
  float origin[3];
  float radius;  // half size of the box the wave reaches
  float invRadius;
  float amplitude;
  int32_t startTime;  // ms, in the world's time base
  int32_t duration;   // ms
  uint8_t active;
  uint8_t pad[3];
};
static_assert(sizeof(PhysImpulseWave) == 36);
static_assert(offsetof(PhysImpulseWave, active) == 32);

// Records the jitter and wakes the dynamic objects within the outer radius's
// box.
void Phys_AddJitter(PhysWorldId world, const float* origin, float innerRadius, float outerRadius, float minDisplacement,
                    float maxDisplacement);
// The same, under the name the client game's "physjit" command and the
// dynamic entities' explosions call it by: the two further values are the
// jitter's displacements, handed over unchanged.
inline void Phys_AddExplosion(PhysWorldId world, const float* origin, float innerRadius, float outerRadius,
                              float minDisplacement, float maxDisplacement) {
  Phys_AddJitter(world, origin, innerRadius, outerRadius, minDisplacement, maxDisplacement);
}
// Records a wave starting now: the client game's time for client worlds,
// the level time for the server world.
void Phys_AddImpulseWave(PhysWorldId world, const float* origin, float radius, float amplitude, int32_t durationMsec);
// Clears every wave of every world.
void Phys_ClearImpulseWaves();
// Pushes the object hit at point along direction at speed, scaled by the
// preset's bullet force scale; the upward bias and the lever arm's scale
// are "phys_bulletUpBias" and "phys_bulletSpinScale".
void Phys_ObjBulletImpact(PhysWorldId world, PhysObjHandle h, const float* point, const float* direction, float speed,
                          float forceScale);
