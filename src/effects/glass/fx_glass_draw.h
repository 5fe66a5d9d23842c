// Glass drawing as the renderer's worker jobs run it each frame: "cell
// glass" (one per visible cell) classes the pieces of its cell, "glass
// light" lists the visible pieces far to near with a lighting sample each,
// "glass verts" writes their thick panes into the renderer's glass buffers
// (the nearest 768). Only the cell jobs write the glass state (a piece's
// visibility, while it is still 0) and the list job the lighting handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_glass_system.h"

struct DpvsPlane;
struct GfxCellGlassCmd;
struct GfxGlassVertex;
struct Material;

// Visibility classes: 0 not seen, 1 face only, 2 walls only, 3 both.
inline constexpr uint8_t GLASS_VIS_FACE = 1;
inline constexpr uint8_t GLASS_VIS_WALLS = 2;
inline constexpr uint32_t GLASS_DRAW_LIST_MAX = 2048;

struct GlassDrawEntry {
  uint16_t slot;
  uint8_t visibility;
  uint8_t pad;
  float distSq;  // from the view origin to the piece origin
};
static_assert(sizeof(GlassDrawEntry) == 8);

// The block the glass jobs share (its layout is the renderer's too).
struct GlassDrawList {
  GlassDrawEntry entries[GLASS_DRAW_LIST_MAX];
  uint8_t lighting[GLASS_MAX_INITIAL_PIECES][8];  // by lighting index
  uint32_t count;
};
static_assert(offsetof(GlassDrawList, lighting) == 16384);
static_assert(offsetof(GlassDrawList, count) == 28672);

GlassDrawList* Glass_GetDrawList();

void Glass_ClearVisibility();
uint8_t Glass_PieceVisibility(const GlassPiecePlace& place, float halfThickness, const float* viewOrigin,
                              const DpvsPlane* planes, uint32_t planeCount);
void Glass_CullCell(const GfxCellGlassCmd* cmd);
// Lists every live piece with a visibility (at most 2048), farthest first,
// and spends the visibility.
void Glass_BuildDrawList(const float* viewOrigin, GlassDrawList* list);
// Draws the list's nearest 768 (warning 29 when it holds more) and empties
// it.
void Glass_DrawList(GlassDrawList* list, const float* viewOrigin);
void Glass_DrawListJob(const void* job);
// Set when a frame drew glass; image streaming reads it, the effect frame
// clears it.
bool Glass_WasDrawnThisFrame();
void Glass_ClearDrawnFlag();

// Where image streaming (which sits above the effects) takes the glass's
// distances: every surface drawn reports its definition with the view's
// distance to the piece's edge ((|view origin - piece origin| - radius) x
// the frame's streaming distance factor, the definition keeping its
// smallest), and a draw that reported any then marks that it did.
// Installed by the database's start-up; without it nothing is reported.
struct GlassStreamSink {
  void (*reportDistance)(uint32_t definition, float distance);
  void (*markReported)();
};
void Glass_SetStreamSink(const GlassStreamSink* sink);

// What a piece needs of the glass buffers for the given visibility (the
// index count rounded up to even).
void Glass_CountPieceGeometry(const GlassSystem* system, uint32_t slot, uint8_t visibility, uint32_t* outVerts,
                              uint32_t* outIndices);
// Writes the piece's walls (never along held outline edges) and the face
// toward the viewer into the arrays, indices counting from verts[0];
// returns what was written. False when the piece has no drawable outline.
bool Glass_BuildPieceMesh(const GlassSystem* system, uint32_t slot, uint8_t visibility, const float* viewOrigin,
                          float shatteredScale, GfxGlassVertex* verts, uint32_t vertCap, uint16_t* indices,
                          uint32_t indexCap, uint32_t* outVerts, uint32_t* outIndices);
// The material a piece draws with (the damaged one for a cracked pane
// unless the view overrides); null when its definition lacks either.
const Material* Glass_PieceDrawMaterial(const GlassSystem* system, uint32_t slot, uint8_t damagedOverride);

void Glass_RegisterDrawCmds();
