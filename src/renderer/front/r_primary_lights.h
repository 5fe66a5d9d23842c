// The map's primary lights as the front end uses them: the conversion of
// the map's light records into scene lights at map start, the test whether
// a box lies outside a light's influence volumes, and the lists of world
// surfaces each light can shadow (built at the world's load). Plain
// functions of their arguments and of the loaded world: the world's
// tables are read-only while it is loaded.
#pragma once

#include <cstdint>

struct ComPrimaryLight;
struct GfxLightSurfaceList;
struct GfxLightVolume;
struct GfxSurface;
struct GfxWorldFront;
struct GfxWorldPrimaryLight;
struct SceneLight;

// One scene light for one map record: the type, the two swapped shadow
// and falloff bytes, the vectors, the fade as a scale and a bias, the cone,
// the cookie values and the definition by name. slot, nearDist and
// farLength are left as they were.
void R_CopyPrimaryLight(const ComPrimaryLight& from, SceneLight* to);
// One record per primary light of the loaded world into out (which holds
// R_GetWorldPrimaryLightCount() records); answers the number written.
uint32_t R_CopyWorldPrimaryLights(SceneLight* out);
// The loaded world's copies (null without a world or light records).
const SceneLight* R_GetWorldSceneLights();

// True when the box (centre relative to the light, half-size) lies outside
// the volume: outside one of its nine slabs or one of its planes (a box
// touching a slab's face counts as outside).
bool R_BoxOutsideLightVolume(const GfxLightVolume* volume, const float* centre, const float* halfSize);
// True when the list has volumes and the box (centre in world space, made
// relative to origin here) lies outside every one; false for an empty list.
bool R_BoxOutsideLightVolumes(const GfxLightVolume* volumes, uint32_t volumeCount, const float* origin,
                              const float* centre, const float* halfSize);

// Calls back for each primary light that can reach the surface: the lights
// of its baked light set when its material keeps that set, else every light
// past the world's leading ones whose sphere or cone and volumes the
// surface's box (max + 1) touches.
using GfxLightReachCallback = void (*)(GfxWorldFront* world, uint32_t light, uint32_t surface);
void R_ForEachLightReachingSurface(GfxWorldFront* world, const GfxSurface& surface, const float* mins,
                                   const float* maxs, uint32_t surfaceIndex, GfxLightReachCallback callback);
// Appends the surface to the light's shadow-surface list (nothing when the
// list has no storage left or the light has no list).
void R_AppendLightSurface(GfxWorldFront* world, uint32_t light, uint32_t surface);
// The world's lists emptied, then every surface with a shadow bit in its
// draw-surface record appended to the lists of the lights that reach it.
// Null drops the lists' storage (the world's clear).
void R_BuildPrimaryLightSurfaceLists(GfxWorldFront* world);
// The light's list in the loaded world (null: none).
const GfxLightSurfaceList* R_GetPrimaryLightSurfaces(uint32_t light);
