// The draw side of subdivision surfaces: how many levels an instance is
// refined to, the storage the compute passes fill, the binds of a refined
// level's streams, indices and patch data (with the previous frame's for
// velocity), the hull shader's per-draw patch constants, the constant
// "Subdomain Mapping" table of transition patches, and the level draw loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/back/draw/r_slots.h"
#include "renderer/back/model/r_subdiv_compute.h"

struct XSurface;

// ---- level choice ---------------------------------------------------------

// What the level choice reads of the view being built.
struct GfxSubdivView {
  float origin[3];
  float projectionScale;
};
// The level the front end refines an instance of the surface to (placed at
// origin with axes and a uniform scale); r_subdivLimit when adaptive
// subdivision is disabled.
uint32_t R_SubdivLevelForView(const GfxSubdivView* view, const GfxSubdivSurface* surface, const float origin[3],
                              const float axes[3][3], float scale);
// The last level drawn for a chosen level.
uint32_t R_SubdivDrawLevel(const GfxSubdivSurface* surface, uint32_t chosenLevel);

// ---- sizes ----------------------------------------------------------------

// A + 16 (44 / 48 for a vertex-lit instance, 28 for a tension surface).
uint32_t R_SubdivVertexBytes(const GfxSubdivSurface* surface, uint8_t instanceLighting);
uint32_t R_SubdivLevelVertexBytes(const GfxSubdivSurface* surface, uint32_t level, uint8_t instanceLighting);
uint32_t R_SubdivLevelPatchBytes(const GfxSubdivSurface* surface, uint32_t level);
// Draw records of a level: its regular patches, or two triangles a quad.
void R_SubdivRegularPatchCount(GfxDrawPrimArgs* draw, const GfxSubdivSurface* surface, uint32_t level);
void R_SubdivTriangleCount(GfxDrawPrimArgs* draw, const GfxSubdivSurface* surface, uint32_t level);

// ---- binds ----------------------------------------------------------------

// Streams 0 and 1 (stream 2 cleared) through one IASetVertexBuffers over
// the streams from the first to the last that changed; none when none did.
void R_SetSubdivVertexStreams(GfxDeviceState* cache, ID3D11Buffer* buffer0, uint32_t offset0, uint32_t stride0,
                              ID3D11Buffer* buffer1, uint32_t offset1, uint32_t stride1);
// The input streams of level L: for a vertex-lit instance (lit not null)
// from its lighting-cache entry at the surface's vertex-lit base, else from
// the surface's own vertex buffer.
void R_BindSubdivLevel(GfxDeviceState* cache, const GfxSubdivSurface* surface, uint32_t level,
                       const GfxSubdivLitEntry* lit);
// The refined output of level L as triangles (nothing without quads).
void R_BindSubdivLevelOutput(GfxDeviceState* cache, const GfxSubdivSurface* surface, uint32_t level,
                             const GfxSubdivLitEntry* lit);
// The hull shader's patch view and the patch index buffer of level L.
void R_BindSubdivPatchData(GfxDeviceState* device, const GfxSubdivSurface* surface, uint32_t level);
// Skinned levels in the frame's dynamic data buffer at `base`: the refined
// triangles (false without quads), and the patch data with the input
// streams, the previous frame's for velocity.
bool R_BindSubdivTriangles(GfxDrawContext context, const GfxSubdivSurface* surface, uint32_t level, uint32_t base,
                           GfxDrawPrimArgs* draw);
void R_BindSubdivVelocity(GfxDrawContext context, const GfxSubdivSurface* surface, uint32_t level, uint32_t base,
                          int32_t previousBase, bool velocity, bool viewModel);
// The dynamic data buffers the skinned binds read (the executing frame's
// unless a test sets its own).
void R_SetSubdivDrawFrame(const GfxBackEndData* frame);

// ---- patch constants ------------------------------------------------------

inline constexpr uint32_t R_SUBDIV_PATCH_CONSTANTS_BYTES = 32;
inline constexpr uint32_t R_SUBDIV_PATCH_CONSTANTS_SLOT = 8;
inline constexpr uint32_t R_SUBDIV_PATCH_DEPTH_HACK_BIT = 1u << 24;
// The six words of a draw of level L with d the level drawn.
void R_SubdivPatchWords(const GfxSubdivSurface* surface, uint32_t level, uint32_t drawnLevel, uint32_t firstPatch,
                        uint8_t sourceFlags, uint32_t out[6]);
void R_SetSubdivPatchConstants(GfxDrawContext context, const GfxSubdivSurface* surface, uint32_t level,
                               uint32_t drawnLevel, uint32_t firstPatch);

// "Subdiv Constants" (240 bytes) and "Subdiv Patch Constants" (32), with
// the device.
void R_CreateSubdivConstantBuffers();
void R_ReleaseSubdivConstantBuffers();
ID3D11Buffer* R_GetSubdivPatchConstantBuffer();

// ---- the subdomain mapping ------------------------------------------------

inline constexpr uint32_t R_SUBDOMAIN_ENTRIES = 128;
inline constexpr uint32_t R_SUBDOMAIN_SLOTS = 12;
inline constexpr uint32_t R_SUBDOMAIN_SLOT_FLOATS = 8;
inline constexpr uint32_t R_SUBDOMAIN_FLOATS = R_SUBDOMAIN_ENTRIES * R_SUBDOMAIN_SLOTS * R_SUBDOMAIN_SLOT_FLOATS;
inline constexpr uint32_t R_SUBDOMAIN_MAPPING_BYTES = R_SUBDOMAIN_FLOATS * 4;
static_assert(R_SUBDOMAIN_MAPPING_BYTES == 49152);
inline constexpr uint32_t R_SUBDOMAIN_MAPPING_SLOT = 5;
constexpr uint32_t R_SubdomainEntry(uint32_t a, uint32_t b, uint32_t c, uint32_t t, uint32_t m) {
  return (t + (c + (b + 4 * a) * 4) * 2) ^ m;
}
// The built-in stream: one record per edge-level triple a >= b >= c.
const uint8_t* R_SubdomainSource(size_t* size);
// Builds the table from a source stream over a zeroed image; false (and
// the image as far as it was built) for a stream that is damaged (a
// header or corner byte out of range, a record past 12 sub-triangles, no
// end byte).
bool R_BuildSubdomainMapping(const uint8_t* stream, size_t size, float out[R_SUBDOMAIN_FLOATS]);
void R_CreateSubdomainMapping();
void R_BindSubdomainMapping(GfxDeviceState* device);
void R_ReleaseSubdomainMapping();
ID3D11Buffer* R_GetSubdomainMapping();

// ---- releases -------------------------------------------------------------

void R_ReleaseSubdivSurface(GfxSubdivSurface* surface);
void R_ReleaseSubdivBuffer(GfxSubdivBuffer* buffer);

// ---- drawing --------------------------------------------------------------

inline constexpr uint32_t R_PATCH_TOPOLOGY_16 = 48;  // 16-control-point patch list
// Levels 0 to drawnLevel, as the technique draws run them for one surface:
// each level bound (with velocity when asked), then its regular patches
// drawn under patch constants with the running first-patch index, which
// advances by 4 per patch. Answers the first-patch index after the loop.
uint32_t R_DrawSubdivLevels(GfxDrawContext context, const GfxSubdivSurface* surface, uint32_t drawnLevel,
                            const GfxSubdivLitEntry* lit, uint32_t firstPatch);

// The subdivision record of a model surface: the subdivision data's loader
// installs it (none: no surface is subdivided, and instance lists of
// subdivided surfaces draw nothing).
using GfxSubdivSurfaceLookup = const GfxSubdivSurface* (*)(const XSurface* surface);
void R_SetSubdivSurfaceLookup(GfxSubdivSurfaceLookup lookup);
const GfxSubdivSurface* R_LookupSubdivSurface(const XSurface* surface);
