// Small services of the client game: the level's thermal body material, the
// lookups of the level's impact and surface effect tables, the fade-in of
// the screen-space reflections, a colour packer and the write-back of an
// entity's lighting cache word. Main thread only (the write-back runs
// wherever the renderer's scene-entity pass runs).
#pragma once

#include <cstdint>

struct Material;
struct ImpactFx;
struct SurfaceFxTable;

// Configstring 2423 names the thermal body material.
inline constexpr int32_t CG_CS_THERMAL_MATERIAL = 2423;

// Every service at its start: no thermal material, the reflections faded
// out (the client game's start and shutdown).
void CG_ResetSmallServices(int32_t localClientNum);

// Reads configstring 2423: empty clears the material (the renderer keeps its
// default "m/thermalbody_default"), else the named material is registered.
void CG_ParseThermalMaterial(int32_t localClientNum);
// Null while the level names none.
const Material* CG_GetThermalMaterial(int32_t localClientNum);

// The level's table of that kind by name, looked up without a default
// (null when no loaded zone holds it). The surface table always has the
// empty name.
const ImpactFx* CG_FindImpactEffects(const char* name);
const SurfaceFxTable* CG_FindSurfaceEffects(const char* ignored);

// fraction = min(1, fraction + frameTime / "r_ssrFadeInDuration" (both in
// ms)), written to the view definition with the word after it cleared. A
// duration of 0 shows the reflections at once.
void CG_UpdateReflectionFadeIn();
float CG_GetReflectionFade(int32_t localClientNum);

// Each channel floor(v * 255 + 0.5), clamped to 0..255, stored blue, green,
// red, alpha (a value that is not a number gives 0).
void CG_ColorToBytes(float r, float g, float b, float a, uint8_t* out);

// The renderer computed an entity's lighting from a copy: the value goes
// back to the entity's cache word.
void CG_SetLightingCache(uint16_t* cacheWord, uint16_t value);
