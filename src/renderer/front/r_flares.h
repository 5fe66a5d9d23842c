// Flare elements: camera-facing sprites the effects write straight into
// the frame's flare buffer (vertices, 16-bit indices) while writing is open
// (R_BeginFlareElements .. R_EndFlareElements), one pending draw element a
// sprite. Each view's stage-3 job takes the pending elements into the
// frame's flare draw array, grouped by material (R_TakeFlareElements).
//
// The effects' emissive pass reaches the same buffer through the list form
// below (R_BeginFlareList .. R_EndFlareList): its vertices share the
// code-mesh vertex layout, and what was written stays readable until the
// next R_BeginFlareList.
#pragma once

#include <cstdint>

#include "renderer/front/r_codemesh.h"

struct Material;
struct GfxViewInfo;

inline constexpr uint32_t R_MAX_FLARE_VERTS = 4096;
inline constexpr uint32_t R_MAX_FLARE_INDICES = 6144;
inline constexpr uint32_t R_MAX_FLARE_SURFS = 1024;
inline constexpr uint32_t R_MAX_PENDING_FLARE_ELEMENTS = 1024;
inline constexpr uint32_t R_MAX_FRAME_FLARE_ELEMENTS = 4096;
inline constexpr uint32_t R_FLARE_VERTEX_STRIDE = sizeof(GfxCodeMeshVertex);
inline constexpr int32_t R_WARN_TOO_MANY_FLARES = 100;
inline constexpr int32_t R_WARN_MAX_FLARE_VERTS = 101;
inline constexpr int32_t R_WARN_MAX_FLARE_INDICES = 102;

// One draw element: its material, the effects' kind value and their two
// values (first index and triangle count for the sprites of the list form,
// whose kind is the quad's vertex count).
struct GfxFlareElement {
  const Material* material;
  uint32_t kind;
  uint32_t first;
  uint32_t count;
  uint32_t pad;
};
static_assert(sizeof(GfxFlareElement) == 24);

// The frame's flare buffer (one per frame record).
struct GfxFlareBuffer {
  uint32_t usedIndices;
  uint32_t maxIndices;
  uint16_t* indexData;
  uint32_t usedVertexBytes;
  uint32_t maxVertexBytes;
  uint8_t* vertexData;
  uint32_t vertexStride;
  uint32_t drawCount;
  GfxFlareElement* draws;  // R_MAX_FRAME_FLARE_ELEMENTS
};

// The write descriptor, filled when writing opens.
struct GfxFlareWriter {
  uint32_t pendingCount;
  uint8_t* vertexData;
  uint16_t* indexData;
  uint32_t baseVertex;  // of the current 16-bit index window
  uint32_t vertexStride;
  uint32_t usedVerts;
  uint32_t usedIndices;
  uint32_t maxVerts;
  uint32_t maxIndices;
  int32_t vertexWarning;  // R_WARN_MAX_FLARE_VERTS
  int32_t indexWarning;   // R_WARN_MAX_FLARE_INDICES
  GfxFlareBuffer* buffer;
};

struct GfxFlareReservation {
  uint32_t baseVertex;   // the index window's first vertex
  uint32_t firstVertex;  // relative to it
  uint16_t* indices;     // the first reserved index
};

// The buffer of the frame being built (that of record 0 outside a frame).
GfxFlareBuffer* R_GetFrameFlareBuffer();
// The buffer of a frame record (0 or 1), as the backend draws it.
GfxFlareBuffer* R_GetFlareBufferOfRecord(uint32_t recordIndex);
// A new frame's buffer: nothing used, no draw elements (the scene's start).
void R_BeginFlareFrame();

// Opens writing (null when it already is) and returns the descriptor.
GfxFlareWriter* R_BeginFlareElements(GfxFlareWriter** outWriter);
bool R_ReserveFlareGeometry(GfxFlareReservation* out, GfxFlareWriter* writer, uint32_t vertexCount,
                            uint32_t indexCount);
uint8_t* R_GetFlareVertex(const GfxFlareWriter* writer, uint32_t vertex);
// The 1025th pending element is dropped with warning 100.
void R_AddFlareElement(uint32_t* pendingCount, const Material* material, uint32_t first, uint32_t kind,
                       uint32_t count);
// Closes writing: the caller's pointer is cleared and the counts go back
// into the buffer. False when writing was not open.
bool R_EndFlareElements(GfxFlareWriter** writer);
bool R_FlareWritingOpen();
uint32_t R_GetPendingFlareElementCount();
const GfxFlareElement* R_GetPendingFlareElements();

// A view's stage-3 step: every pending element into the frame's draw array
// grouped by material (at most what is left of its 4096, warning 100 for
// the rest); the view's first element and count are recorded.
void R_TakeFlareElements(GfxViewInfo* viewInfo);
// The grouping: for each material in ascending sorted index, its elements
// from its first to its last in submission order. Answers the elements
// written (count). sortedIndexOf null: the material's own sorted index.
uint32_t R_GroupFlareElementsByMaterial(const GfxFlareElement* elements, uint32_t count, GfxFlareElement* out,
                                        uint32_t (*sortedIndexOf)(const Material* material));

// ---- the list form of the effects' emissive pass ----

struct GfxFlareSurf {
  const Material* material;
  uint32_t firstIndex;  // from the start of the list's index memory
  uint16_t triCount;
  uint16_t vertCount;
};
static_assert(sizeof(GfxFlareSurf) == 16);

// Empties the frame's buffer and opens writing; closing keeps what was written.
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
// Registers a sprite over written indices as a pending element; the 1025th
// is dropped with warning 100, as are surfaces outside the written indices.
void R_AddFlareSurf(const Material* material, uint32_t firstIndex, uint32_t triCount, uint32_t vertCount);

uint32_t R_GetFlareVertCount();
uint32_t R_GetFlareIndexCount();
uint32_t R_GetFlareSurfCount();
const GfxFlareSurf* R_GetFlareSurfs();
