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

// One entry of the com_map asset's light list (144 bytes, as loaded). The
// renderer turns it into a scene light at map start; the reach test reads
// the type, direction, origin, radius and the two cone cosines.
struct ComPrimaryLight {
  uint8_t type;           // 1 sun, 2 spot, 3 omni
  uint8_t dynamicShadow;  // the scene light's dynamicShadow
  uint8_t inverseSquare;  // the scene light's inverseSquare
  uint8_t exponent;       // of the cone's edge falloff
  uint8_t lightFlags;     // carried to the scene light unread
  uint8_t pad05[3];
  float color[3];
  float direction[3];  // the cone's axis, from the lit region toward the light
  float size[3];
  float origin[3];
  float fadeStart;
  float fadeEnd;
  float physicalSizeW;
  float physicalSize[3];
  float radius;
  float coneCosine;       // cosine of the cone's outer half angle
  float coneCosineInner;  // full intensity inside it
  float coneTest;         // negative: the light is tested as a sphere
  float wideningCosine;   // cosine of an extra angle added to the half angle; 1: none
  uint8_t pad64[4];
  float cookie[8];  // rotation, rotation speed, scroll speeds (2), diffuse w, specular w, scroll (2)
  uint8_t defName[8];  // the light's definition name (a string reference)
};
static_assert(sizeof(ComPrimaryLight) == 144);
static_assert(offsetof(ComPrimaryLight, color) == 8);
static_assert(offsetof(ComPrimaryLight, direction) == 20);
static_assert(offsetof(ComPrimaryLight, origin) == 44);
static_assert(offsetof(ComPrimaryLight, fadeStart) == 56);
static_assert(offsetof(ComPrimaryLight, physicalSizeW) == 64);
static_assert(offsetof(ComPrimaryLight, radius) == 80);
static_assert(offsetof(ComPrimaryLight, coneCosine) == 84);
static_assert(offsetof(ComPrimaryLight, coneTest) == 92);
static_assert(offsetof(ComPrimaryLight, wideningCosine) == 96);
static_assert(offsetof(ComPrimaryLight, cookie) == 104);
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
