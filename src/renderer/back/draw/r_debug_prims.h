// The front end's debug geometry drawn through the backend surface batch:
// 2D and 3D points and lines, and polygon lists with their own material.
// 3D debug drawing first enters the debug view mode (R_Setup3DDebugState),
// whose view-projection is the frame's debug view; its vertices are
// written in clip space.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_batch.h"

// The view mode of 3D debug drawing (R_DrawQuadWithState leaves it).
inline constexpr uint32_t R_VIEW_MODE_DEBUG_3D = 4;

struct GfxDebugPoint2D {
  float xy[2];
  uint32_t color;
};
struct GfxDebugPoint3D {
  float xyz[3];
  uint32_t color;
};
struct GfxDebugLine2D {
  float from[2];
  float to[2];
  uint32_t colors[2];
};
struct GfxDebugLine3D {
  float from[3];
  float to[3];
  uint32_t colors[2];
};
// A polygon list: triangle-list indices into its own vertices; colours,
// texture coordinates and normals may be null (white, 0 and (0, 0, 1)).
struct GfxDebugPolyList {
  const Material* material;
  uint32_t techniqueType;
  bool mode2D;
  uint32_t indexCount;
  const uint16_t* indices;
  uint32_t vertexCount;
  const float (*positions)[3];
  const uint32_t* colors;
  const float (*texCoords)[2];
  const float (*normals)[3];
};

// The view the 3D debug primitives project with (the frame's debug view;
// none: the command state keeps its own).
void R_SetDebugViewParms(const GfxViewParms* view);
// Unless already in the debug view mode: the open batch drawn, the debug
// view taken, the texture scale-offset reset and 3D mode entered.
void R_Setup3DDebugState();

void R_DrawDebugPoints2D(uint32_t count, float size, const GfxDebugPoint2D* points);
void R_DrawDebugPoints3D(uint32_t count, float size, const GfxDebugPoint3D* points, bool depthTest);
void R_DrawDebugLines2D(uint32_t count, float width, const GfxDebugLine2D* lines);
void R_DrawDebugLines3D(uint32_t count, float width, const GfxDebugLine3D* lines, bool depthTest);
// A list whose vertices or indices would not fit even an empty batch is
// refused with one warning and draws nothing; false then.
bool R_DrawDebugPolys(const GfxDebugPolyList* list);
