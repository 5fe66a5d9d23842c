// Sphere queries over the current world: the cells a sphere reaches
// through the BSP, and the static models and surface entries of those
// cells' bounding-box trees that the sphere comes near; then the filters
// that keep the ones whose own bounds the sphere touches and that a
// caller's test accepts. Used by the light views, the effects and the
// image streaming. They run on the caller's thread with caller-owned
// records and only read the world.
#pragma once

#include <cstdint>

#include "renderer/front/r_world.h"

// The caller's record. surfaceEntryBits holds one bit per entry of the
// world's surface index list ((surfaceEntryCount + 31) / 32 words) and
// staticModelBits one per static model ((staticModelCount + 31) / 32
// words); every bit set is most significant first. radiusSq is the
// square of radius (the tests use it, the BSP descent the radius).
struct GfxSphereQuery {
  uint32_t* surfaceEntryBits;
  uint32_t* staticModelBits;
  float centre[3];
  float radius;
  float radiusSq;
  uint32_t cellBits[R_CELL_BIT_WORDS];
};

// Fills the record's three bit sets: the cells the sphere reaches, and the
// surface entries and static models of the leaves of those cells' trees
// that lie within the radius. Without a world all three are empty.
void R_SphereQueryWorld(GfxSphereQuery* query);

// The static models of staticModelBits (in index order) whose bounds lie
// within the sphere and that accept(index, context) takes, stored into
// outIndices until max are stored; returns how many were stored.
using RSphereStaticModelAccept = bool (*)(uint32_t staticModel, void* context);
uint32_t R_FilterSphereStaticModels(const GfxSphereQuery* query, const uint32_t* staticModelBits,
                                    RSphereStaticModelAccept accept, void* context, uint16_t* outIndices,
                                    uint32_t max);

// For each entry of surfaceEntryBits whose surface's bounds lie within the
// sphere: accepts[0](surface, context) decides list 0; unless mode is
// R_SPHERE_SURFACES_FIRST_LIST_ONLY, accepts[1] decides list 1. A list
// gets the surface record's address. Returns 1 as soon as an accepted
// surface finds its list holding max already (the lists keep what they
// got), 0 otherwise; counts[0] and counts[1] say how many each holds.
inline constexpr int32_t R_SPHERE_SURFACES_FIRST_LIST_ONLY = 1;
using RSphereSurfaceAccept = bool (*)(uint32_t surface, void* context);
int32_t R_FilterSphereSurfaces(const GfxSphereQuery* query, const uint32_t* surfaceEntryBits,
                               const RSphereSurfaceAccept accepts[2], void* context,
                               const GfxSurface** const outLists[2], uint32_t max, uint32_t counts[2],
                               int32_t mode);
