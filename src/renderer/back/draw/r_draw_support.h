// Small support routines of the surface draw routines: the vertex type of a
// material's vertex-format kind, the previous-frame world matrix of a
// placement, the velocity inputs of skinned and skinned-subdivision
// surfaces, and the code constants of one particle-cloud part with the
// billboard axes of an unstretched cloud. Each runs on the thread that owns
// the draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct Material;

// The vertex type of a vertex-format kind: 27 -> 7, 29 -> 8, 31 -> 10,
// 32 -> 11, 33 -> 12, 34 -> 13, any other -> 6.
uint32_t R_VertexTypeForFormatKind(uint8_t kind);
// The current material's kind (its technique set's vertex-format byte; none
// without a material or a set) as the device state's vertex format, then
// the vertex shader and layout of the pass.
void R_SetVertexFormatFromMaterial(GfxDeviceState* device);

// Rows 0-2: the unit quaternion's axis rows without scale; row 3: the
// placement's origin minus the source state's previous eye origin, 1.
void R_SetPrevWorldMatrixFromPlacement(GfxSourceState* source, const GfxPlacement* placement);

// Vertex-stage resource 5 and CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS
// (scale, 0, stride, offset), the constant's version raised only when a
// component changes. Skinned models read the previous frame's skinned
// vertices when a previous offset is given (stride 32), else the current
// ones at the surface's own offset.
void R_SetSkinnedVelocityInputs(GfxDrawContext context, uint32_t skinnedOffset, const uint32_t* previousOffset,
                                bool viewModel);
// Skinned subdivision: the previous frame's vertices when a previous vertex
// offset is given and valid (below all ones), else the current ones; stride
// 16 and offset (attributeBytes + 16) x vertexCount + vertex offset.
void R_SetSkinnedSubdivVelocityInputs(GfxDrawContext context, uint32_t vertexOffset, uint32_t attributeBytes,
                                      uint32_t vertexCount, const uint32_t* previousVertexOffset, bool viewModel);

// The patch levels 0 to drawnLevel of one skinned subdivision surface whose
// refined levels lie in the frame's dynamic data at `base`. With velocity
// the previous frame's vertices are read at the second word of the
// surface's previous-transform block (when it has a position below 65535
// and a block; none otherwise). Each level's patch data and input streams
// are bound; a level with regular patches uploads the per-primitive
// arguments (with velocity), sets its patch constants with the running
// first-patch index and draws its patches; the index grows by 4 a patch.
// Answers the index after the last level.
struct GfxSubdivSurface;
uint32_t R_DrawSkinnedSubdivPatchLevels(GfxDrawContext context, const GfxSubdivSurface* surface, uint32_t base,
                                        uint32_t drawnLevel, uint32_t firstPatch, uint16_t prevTransform,
                                        const uint32_t* prevBlockWords, bool velocity, bool viewModel);

// One particle cloud of the frame as its parts' constants read it.
inline constexpr uint32_t R_CLOUD_PART_FLAG_ATLAS = 0x08;
inline constexpr uint32_t R_CLOUD_PART_FLAG_ATLAS_BLEND = 0x10;
struct GfxParticleCloudParts {
  float p0[3];
  float p1[3];
  uint32_t colors[4];
  uint32_t atlasFrameCount;
  float e0;
  float e1;
  uint32_t flags;
  float time;  // milliseconds
};
static_assert(sizeof(GfxParticleCloudParts) == 60);

// Part 0-2 of a cloud: its matrix row (stretched along P0 - P1, or the
// billboard axes of the view), its colour, and for part 0 the atlas, colour
// and fountain constants. Every constant written has its version raised.
void R_SetParticleCloudPartConstants(GfxSourceState* source, const GfxParticleCloudParts* cloud,
                                     const Material* material, uint32_t part, bool stretch);
// The four floats of an unstretched cloud's axes under the view axes (row
// vector times the 3 x 3): (e0, 0, 0, e1) when the sizes are equal, the two
// points meet, or the size-scaled direction projects to (nearly) the view
// axis; otherwise the direction's perpendicular and the direction itself.
void R_ParticleCloudBillboardAxes(const GfxParticleCloudParts* cloud, const float (*viewAxes)[3], float* out);
