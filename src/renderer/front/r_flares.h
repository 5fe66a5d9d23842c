// The frame's flare list: screen-space quads the effects' emissive pass
// writes while the list is open (R_BeginFlareList .. R_EndFlareList). Its
// vertices share the code-mesh vertex layout; its surfaces are runs of
// indices with one material each. What was written stays readable until
// the next R_BeginFlareList.
#pragma once

#include <cstdint>

#include "renderer/front/r_codemesh.h"

struct Material;

inline constexpr uint32_t R_MAX_FLARE_VERTS = 4096;
inline constexpr uint32_t R_MAX_FLARE_INDICES = 6144;
inline constexpr uint32_t R_MAX_FLARE_SURFS = 1024;
inline constexpr int32_t R_WARN_TOO_MANY_FLARES = 100;
inline constexpr int32_t R_WARN_MAX_FLARE_VERTS = 101;
inline constexpr int32_t R_WARN_MAX_FLARE_INDICES = 102;

struct GfxFlareSurf {
  const Material* material;
  uint32_t firstIndex;  // from the start of the list's index memory
  uint16_t triCount;
  uint16_t vertCount;
};
static_assert(sizeof(GfxFlareSurf) == 16);

// Empties the list and opens it; closing keeps what was written.
void R_BeginFlareList();
void R_EndFlareList();
bool R_FlareListOpen();
// Claims vertices and indices: the first claimed vertex's number and the
// first claimed index. False (nothing claimed) when the list is closed or
// either count would pass its limit, with warning 101 or 102.
bool R_ReserveFlareSpace(uint32_t vertexCount, uint32_t indexCount, uint32_t* outFirstVertex,
                         uint16_t** outIndices);
GfxCodeMeshVertex* R_GetFlareVerts();
uint16_t* R_GetFlareIndexBase();
// Registers a surface over written indices; the 1025th of a frame is
// dropped with warning 100, as are surfaces outside the written indices.
void R_AddFlareSurf(const Material* material, uint32_t firstIndex, uint32_t triCount, uint32_t vertCount);

uint32_t R_GetFlareVertCount();
uint32_t R_GetFlareIndexCount();
uint32_t R_GetFlareSurfCount();
const GfxFlareSurf* R_GetFlareSurfs();
