// Resource slots, vertex streams and draw calls. Texture and sampler
// setters only write the device state and widen a dirty range of slots per
// stage; one flush just before a draw sends each stage's range in a single
// call. Beside them the input-assembler operations (index buffer, streams,
// topology, the dynamic index and vertex rings), the two indexed draws
// that take their index count from the topology, the probe and lightmap
// bindings of lit passes, and the wrapper that runs a drawing callback with
// a freshly built draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxImage;

// ---- textures and samplers ----

void R_SetVsSampler(GfxDeviceState* device, uint32_t slot, uint8_t sampler);
void R_SetDsSampler(GfxDeviceState* device, uint32_t slot, uint8_t sampler);
void R_SetPsSampler(GfxDeviceState* device, uint32_t slot, uint8_t sampler);
// A null image, or one without a view, is stored as none.
void R_SetVsTexture(GfxDeviceState* device, uint32_t slot, const GfxImage* image);
void R_SetDsTexture(GfxDeviceState* device, uint32_t slot, const GfxImage* image);
void R_SetPsTexture(GfxDeviceState* device, uint32_t slot, const GfxImage* image);
// Sends every non-empty range and empties it: vertex, domain and pixel
// samplers, then vertex, domain and pixel resources.
void R_FlushSlotBindings(GfxDeviceState* device);
void R_SendPsTextures(ID3D11DeviceContext* context, uint32_t first, uint32_t count, const GfxImage* const* images);
void R_UnbindVsTextures(GfxDeviceState* device);
void R_UnbindDsTextures(GfxDeviceState* device);
void R_UnbindPsTextures(GfxDeviceState* device);
void R_UnbindAllResources(GfxDeviceState* device);
// The vertex, domain and pixel shaders' textures (before a target that one
// of them may read is drawn into).
void R_UnbindShaderTextures(GfxDeviceState* device);

// ---- the input assembler ----

// The loaded mesh a draw reads: a 16-bit index buffer and one stream.
struct GfxMeshBuffers {
  ID3D11Buffer* indexBuffer;
  ID3D11Buffer* vertexBuffer;
  uint32_t stride;
};
// Stream `stream` of the device state; equal settings send nothing.
void R_SetVertexStream(GfxDeviceState* device, uint32_t stream, ID3D11Buffer* buffer, uint32_t stride,
                       uint32_t offset);
// Stream 0 alone: streams 1 and 2 are cleared when set.
void R_SetStreamSource(GfxDeviceState* device, ID3D11Buffer* buffer, uint32_t offset, uint32_t stride);
void R_ClearVertexStreams(GfxDeviceState* device);
void R_SetIndexBuffer(GfxDeviceState* device, ID3D11Buffer* buffer);
void R_SetMeshBuffers(GfxDeviceState* device, const GfxMeshBuffers* mesh);
void R_SetPrimitiveTopology(GfxDeviceState* device, uint32_t topology);

// The dynamic rings of the render thread's batch and 2D paths: positions
// in indices (index ring) and bytes (vertex ring). They take the device's
// dynamic buffers when it makes them; tests may point them elsewhere.
struct GfxDynamicRing {
  ID3D11Buffer* buffer;
  uint32_t capacity;
  uint32_t position;
};
GfxDynamicRing* R_GetDynamicIndexRing();
GfxDynamicRing* R_GetDynamicVertexRing();
// Tests' own rings in place of the device's (both null: the device's again).
void R_OverrideDynamicRings(const GfxDynamicRing* index, const GfxDynamicRing* vertex);
// Writes 3n indices at the ring's position (from 0 with a discard when
// they do not fit), binds the ring as index buffer when it is not, and
// answers the first index of the draw.
uint32_t R_UploadQuadIndices(GfxDrawContext context, const uint16_t* indices, uint32_t triangles);
// Writes count x stride bytes at the vertex ring's position and answers
// the byte offset; the caller has made sure they fit.
uint32_t R_UploadDynamicVertices(GfxDeviceState* device, const void* data, uint32_t count, uint32_t stride);

// ---- draws ----

struct GfxDrawPrimArgs {
  uint32_t primCount;
  uint32_t baseIndex;
  int32_t baseVertex;
};
// 2 x primitives for line lists, 3 x for triangle lists and 3-point
// patches, 16 x for 16-point patches, 0 for any other topology.
uint32_t R_IndexCountForTopology(uint32_t topology, uint32_t primCount);
void R_DrawIndexedPrims(GfxDeviceState* device, const GfxDrawPrimArgs* args);
void R_DrawIndexedPrimsInstanced(GfxDeviceState* device, const GfxDrawPrimArgs* args, uint32_t instances);

// ---- probe and lightmap textures of lit passes ----

// The loaded world's images the lit passes bind (installed when a world's
// images exist; null or empty: none).
struct GfxWorldTextures {
  GfxImage* const* reflectionProbes;
  uint32_t reflectionProbeCount;
  GfxImage* const* lightmaps;  // pairs: primary, secondary
  uint32_t lightmapCount;      // pairs
  GfxImage* lightmapOverride[2];
};
void R_SetWorldTextures(const GfxWorldTextures* textures);
// The installed images (all empty when none).
const GfxWorldTextures* R_GetWorldTextures();
inline constexpr uint8_t R_SAMPLER_PROBE_BILINEAR = 106;
inline constexpr uint8_t R_SAMPLER_PROBE_TRILINEAR = 114;
inline constexpr uint8_t R_SAMPLER_LIGHTMAP = 98;
void R_SetProbeTexture(GfxDrawContext context, uint32_t probe);
void R_SetLightmapTextures(GfxDrawContext context, uint32_t lightmap);

// ---- running a draw routine ----

using GfxDrawCallback = void (*)(const void* argument, GfxDrawContext context);
// Fills `source` for the view, takes the device state of `context` (the
// shared immediate record, or a fresh one for a deferred context), runs the
// callback inside a state scope.
void R_RunWithDrawContext(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                          const GfxBackendViewParms* viewParms, const GfxViewInfo* view,
                          const GfxViewParms* eyeOffsetSource, ID3D11DeviceContext* context);
