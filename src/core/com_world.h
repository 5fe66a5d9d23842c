// The map's common world ("com_map" asset): found for the server when a map
// starts, and the test by which the renderer decides whether one of the
// map's primary lights can reach a point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/math_types.h"

// Primary-light types the reach test tells apart.
inline constexpr uint8_t PRIMARY_LIGHT_EVERYWHERE = 1;  // reaches everything; never tested
inline constexpr uint8_t PRIMARY_LIGHT_OMNI = 3;        // the sphere of its radius

// One entry of the com_map asset's light list (144 bytes, as loaded).
struct ComPrimaryLight {
  uint8_t type;
  uint8_t unnamed0[3];
  float direction[3];  // the cone's axis, from the lit region toward the light
  float origin[3];
  float radius;
  float coneCosine;      // cosine of the cone's half angle
  float wideningCosine;  // cosine of an extra angle added to the half angle; 1: none
  uint8_t unnamed1[96];
  uint8_t defName[8];  // the light's definition name (a string reference)
};
static_assert(sizeof(ComPrimaryLight) == 144);
static_assert(offsetof(ComPrimaryLight, direction) == 4);
static_assert(offsetof(ComPrimaryLight, origin) == 16);
static_assert(offsetof(ComPrimaryLight, radius) == 28);
static_assert(offsetof(ComPrimaryLight, coneCosine) == 32);
static_assert(offsetof(ComPrimaryLight, wideningCosine) == 36);
static_assert(offsetof(ComPrimaryLight, defName) == 136);

struct ComMap;

// What the lookup needs of the asset database; installed by its owner.
// Null: no map is found.
struct ComWorldHooks {
  // The com_map asset of that name, a default when missing.
  ComMap* (*findComMap)(const char* name);
};
void Com_SetWorldHooks(const ComWorldHooks& hooks);

// The map's com_map asset (a default copy when the map has none).
ComMap* Com_GetComMap(const char* mapName);

// Whether the light's volume holds the point: strictly inside its radius,
// and for a cone light within the cone widened by its extra angle.
bool Com_PrimaryLightReachesPoint(const ComPrimaryLight* light, const Vec3 point);
