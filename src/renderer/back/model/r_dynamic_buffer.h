// Operations on the frame's dynamic buffer records: mapping and unmapping
// under the GPU-context lock, lock-free element allocation, the fixed quad
// index pattern, single-quad buffers and their screen-space draws, and the
// frame's dynamic data buffer kept mapped from the frame start until the
// first unmap.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/rb_cmdbuf.h"

struct GfxBackEndData;
struct Material;

// The 2D technique a quad mesh is drawn with.
inline constexpr uint32_t R_QUAD_MESH_TECHNIQUE = 8;
inline constexpr uint32_t R_QUAD_VERTEX_BYTES = 128;  // four 32-byte vertices

// Maps the vertex buffer (and the index buffer when there is one) unless
// already mapped: without overwrite when the buffer is used this frame,
// with discard otherwise. A failed map is fatal.
void R_MapDynamicBuffer(GfxDynamicMesh* mesh);
void R_UnmapDynamicBuffer(GfxDynamicMesh* mesh);

// Any thread: reserves count elements of the record's stride by advancing
// the used byte count atomically. A reservation that passes the capacity
// fails and leaves the count advanced, so every later one of the frame
// fails too.
bool R_AllocDynamicElements(GfxDynamicMesh* mesh, uint32_t count, uint32_t* outFirst);
uint8_t* R_GetDynamicElement(GfxDynamicMesh* mesh, uint32_t element);
void R_ResetDynamicElements(GfxDynamicMesh* mesh);

// The quad index pattern for quadCount quads; 6 indices and 128 bytes a
// quad are then in use. Quads past the index capacity are not written.
void R_FillQuadIndices(GfxDynamicMesh* mesh, uint32_t quadCount);
struct GfxQuadArea {
  float x, y, w, h;
  float uMin, uMax, vMin, vMax;
  uint32_t color;
};
void R_SetupSingleQuad(GfxDynamicMesh* mesh, const GfxQuadArea& area);
// The four vertices of quad `quad` into an already mapped record.
void R_WriteQuadVertices(GfxDynamicMesh* mesh, uint32_t quad, const GfxQuadArea& area);
// Screen-space draws of quads prepared above, with the material's 2D
// technique; nothing when the material has none.
void R_DrawQuadMesh(GfxDrawContext context, const Material* material, const GfxDynamicMesh* mesh, uint32_t quadCount);
void R_DrawSingleQuadMesh(GfxDrawContext context, const Material* material, const GfxDynamicMesh* mesh);

// The device state's material and technique of the given type; false
// (and the device state untouched) when the material has no such technique.
bool R_SetDrawMaterialTechnique(GfxDeviceState* device, const Material* material, uint32_t techniqueType);

// The frame's dynamic data buffer: mapped with discard at the frame start
// (not without a device or with compute skinning); a mapping that is not
// 16-byte aligned, or made while the device went away, is undone at once.
// (R_UnmapPendingDynamicBuffer: r_backend.h.)
void R_MapFrameDynamicBuffer(GfxBackEndData* frame);
// The mapped address of the frame's dynamic data (null: not mapped).
uint8_t* R_GetMappedFrameDynamicData();
