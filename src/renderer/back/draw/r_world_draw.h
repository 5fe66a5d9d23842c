// World surface drawing: the map's own geometry from one shared vertex
// buffer and one shared index buffer, in runs of consecutive surfaces whose
// triangles follow one another in the index buffer, so that one run is one
// indexed draw. Beside the run drawing, the single-stream set-up every
// one-stream draw of the backend uses and the per-surface stream set-up.
//
// Run list: pairs of 32-bit words. Word 0 bits 0-15 hold the number of
// surfaces in the run minus one, bit 16 marks the list's last run; word 1
// is the run's first world surface. A run whose surfaces fall outside the
// loaded table is passed over (a list may come from a stale frame).
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

class ID3D11Buffer;
struct GfxMergeFrame;
struct GfxMergeList;
struct GfxViewInfo;

// The world vertex of stream 0.
inline constexpr uint32_t R_WORLD_VERTEX_BYTES = 44;
inline constexpr uint32_t R_WORLD_RUN_COUNT_MASK = 0xFFFFu;
inline constexpr uint32_t R_WORLD_RUN_LAST = 0x10000u;
// What the first run's probe-and-lightmap key is compared against: a key
// no loaded world uses, so that the first run always binds.
inline constexpr uint16_t R_WORLD_KEY_UNSET = 0x7F20;

// A world surface as its draw reads it.
struct GfxWorldDrawSurface {
  uint32_t secondStreamOffset;  // bytes into the second vertex buffer
  uint32_t vertexLayer;         // first vertex, in 44-byte world vertices
  float tessellationSize;
  uint32_t firstIndex;
  uint16_t triCount;
  uint16_t probeLightmapKey;  // probe in bits 8-15, lightmap in bits 0-7
};
static_assert(sizeof(GfxWorldDrawSurface) == 20);
// A surface's box, parallel to the surfaces (the tessellation level).
struct GfxWorldDrawBounds {
  float centre[3];
  float halfExtent[3];
};

// The loaded world's drawing data (the images are those of
// R_SetWorldTextures: probes, lightmap pairs).
struct GfxWorldDrawData {
  const GfxWorldDrawSurface* surfaces;
  const GfxWorldDrawBounds* bounds;  // null: every box is empty
  uint32_t surfaceCount;
  ID3D11Buffer* vertexBuffer;
  ID3D11Buffer* secondVertexBuffer;
  ID3D11Buffer* indexBuffer;
};
// Copied; null clears. Set between frames only (the world's preparation),
// read by every thread that draws.
void R_SetWorldDrawData(const GfxWorldDrawData* data);
// Null while no world is installed.
const GfxWorldDrawData* R_GetWorldDrawData();

// The second-stream stride of a vertex format (formats 15-28; 0: none).
uint32_t R_WorldSecondStreamStride(uint32_t vertexFormat);

// Stream 0 := (buffer, offset, stride), streams 1 and 2 cleared; the
// changed streams go out in one IASetVertexBuffers, nothing when all were
// already so.
void R_SetVertexStream0(GfxDeviceState* device, ID3D11Buffer* buffer, uint32_t offset, uint32_t stride);
// The same with stream 1 set (stream 2 cleared).
void R_SetVertexStreams01(GfxDeviceState* device, ID3D11Buffer* buffer0, uint32_t offset0, uint32_t stride0,
                          ID3D11Buffer* buffer1, uint32_t offset1, uint32_t stride1);
// The streams of one surface's vertex layer, with the second stream when
// the device state's vertex format has one. Nothing without a world.
void R_SetWorldSurfaceStream(GfxDeviceState* device, const GfxWorldDrawSurface& surface);

// A run list being read: `words` at the next run, `end` past the last word
// that may be read; each run read adds 2 to `wordCount`.
struct GfxWorldRunCursor {
  const uint32_t* words;
  const uint32_t* end;
  uint32_t wordCount;
};
// Draws the runs from the cursor on, up to and including the one marked
// last (or to the end), with the index buffer, topology and pass the
// caller made current. The plain form binds no probe or lightmap; the lit
// form binds those the pass's custom-sampler flags ask for, only when a
// run's key changes and only the slots whose image differs.
void R_DrawWorldSurfaces(GfxWorldRunCursor* cursor, GfxDrawContext context);
void R_DrawWorldSurfacesLit(GfxWorldRunCursor* cursor, GfxDrawContext context);

// The front end's world runs of a view's list (pass number 0-66) in the
// frame record the view belongs to, given to a merge list as its two world
// kinds, with the world's sort records and index buffer put in `frame`.
// False, with nothing changed, when the list holds no run (or the world's
// surfaces have no sort records yet). The kinds' depth values live in the
// calling thread's scratch until its next call.
bool R_AttachWorldRuns(GfxMergeList* list, GfxMergeFrame* frame, const GfxViewInfo* view, int32_t listIndex);
