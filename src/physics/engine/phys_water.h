// Water of the client worlds. The physics world map lists water volumes:
// brush models filled with a fluid that a water preset describes. Every
// client world (0-102) gives each volume a kinematic sensor body when it is
// made; every step of the world, each dynamic body touching one is pushed
// up by buoyancy, dragged toward the fluid's flow (with noise turbulence
// and a noisy surface), slowed in rotation, and, when it enters the water
// fast enough, makes a splash chosen by its speed and size. The server
// world has no water.
//
// A world keeps at most PHYS_MAX_WATER_BODIES water bodies: volumes of a
// map beyond them are left dry (with a warning), as are volumes without a
// preset or naming a brush model the map lacks.
#pragma once

#include <cstdint>

#include "physics/engine/phys_world.h"

// The water preset asset ("physwaterpreset"): its size, and its effects
// in order slow small, fast small, slow medium, fast medium, slow large,
// fast large, then the surface effect.
inline constexpr int32_t PHYS_WATER_PRESET_SIZE = 128;
inline constexpr int32_t PHYS_WATER_EFFECT_COUNT = 7;
inline constexpr int32_t PHYS_WATER_EFFECT_SURFACE = 6;

// One sensor body per water volume of the loaded world map (client worlds
// only; Phys_CreateClientWorlds calls it).
void Phys_CreateWaterBodies(PhysWorldId world);
// Destroys them (world lock per body); the world's water count becomes 0.
void Phys_DestroyWaterBodies(PhysWorldId world);
// The water's push on the touching bodies; every step of a client world,
// under its lock, before the library step.
void Phys_ApplyWaterBodies(PhysWorldId world);
