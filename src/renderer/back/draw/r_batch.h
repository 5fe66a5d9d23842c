// The backend surface batch: the render thread's immediate-mode geometry
// for 2D elements, full-screen passes and small screen-space quads.
// Builders append 32-byte vertices and 16-bit triangle-list indices while
// one material and technique type stay current (they live in the device
// state: material, technique type, technique, pass, vertex format 0); a
// flush uploads both arrays to the frame's dynamic rings and draws every
// pass of the technique once. The batch flushes when another pair begins,
// when the arrays would overflow, or when a caller needs the pixels now.
//
// Render thread only; the caller holds the immediate context (a state
// scope or R_LockGfxContext) around anything that flushes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_slots.h"

struct Material;

inline constexpr uint32_t R_BATCH_MAX_VERTICES = 5450;
inline constexpr uint32_t R_BATCH_MAX_INDICES = 1048576;
// The technique type of 2D drawing.
inline constexpr uint32_t R_TECHNIQUE_2D = 8;
// The vertex type (format) of batch vertices.
inline constexpr uint32_t R_BATCH_VERTEX_FORMAT = 0;
// The constant packed normal of 2D vertices.
inline constexpr uint32_t R_BATCH_NORMAL_2D = 0x3FFE7F7F;

// Vertex type 0: position (w 1 from the builders), colour (RGBA, red in the
// lowest byte), texture coordinates, packed normal.
struct GfxBatchVertex {
  float xyzw[4];
  uint32_t color;
  float texCoord[2];
  uint32_t normal;
};
static_assert(sizeof(GfxBatchVertex) == 32);
static_assert(offsetof(GfxBatchVertex, color) == 16 && offsetof(GfxBatchVertex, texCoord) == 20);
static_assert(offsetof(GfxBatchVertex, normal) == 28);

struct GfxBatchSurface {
  GfxBatchVertex vertices[R_BATCH_MAX_VERTICES];
  uint16_t indices[R_BATCH_MAX_INDICES];
  uint32_t indexCount;
  uint32_t vertexCount;
};

// The one batch; builders write into its arrays after R_BeginBatchSurface
// and the room test, then add their counts.
GfxBatchSurface* R_GetBatchSurface();
// Whether n more vertices and m more indices fit.
inline bool R_BatchHasRoom(const GfxBatchSurface* batch, uint32_t n, uint32_t m) {
  return batch->vertexCount + n <= R_BATCH_MAX_VERTICES && batch->indexCount + m <= R_BATCH_MAX_INDICES;
}

// The draw context the batch flushes with: the render thread's command
// state and the immediate device state. A frame that keeps its own command
// state installs it (a null source: the batch's own).
void R_SetBatchDrawContext(GfxSourceState* commandState);
GfxDrawContext R_GetBatchDrawContext();

// Makes the pair current for new geometry; the pair already current joins
// the open batch, another pair draws the open batch first.
void R_BeginBatchSurface(const Material* material, uint32_t techniqueType);
// Draws and empties the batch (the viewport and scissor follow the bound
// target when the source state marks its viewport changed).
void R_EndBatchSurface();
// As R_EndBatchSurface with the scissor rectangle (x, y, w, h) in place of
// the viewport's; null: the viewport's.
void R_EndBatchSurfaceScissored(const int16_t* scissor);
// Draws and empties the batch, keeping the pair (a builder's overflow).
void R_RestartBatchSurface();
// Uploads the vertices to the vertex ring and draws every pass.
void R_DrawBatchSurface(GfxDrawContext context, const GfxDrawPrimArgs* args);
// The backend frame start: the batch empty, no pair current.
void R_ResetSurfaceBatch();

// Whether a material still waits for streamed images (its bit in the
// streaming system's set): the resident builders draw nothing with it.
// The database installs the query; none: every material is resident.
using GfxMaterialStreamQuery = bool (*)(const Material* material);
void R_SetMaterialStreamQuery(GfxMaterialStreamQuery query);
bool R_MaterialWaitsForStreaming(const Material* material);

// The vertices' last stop before the ring, with their count (none by
// default). The recording device's rasteriser takes clip-space positions
// where the 2D shaders take pixels; its tests put the 2D transform here.
using GfxBatchVertexFilter = void (*)(GfxDrawContext context, GfxBatchVertex* vertices, uint32_t count);
void R_SetBatchVertexFilter(GfxBatchVertexFilter filter);
