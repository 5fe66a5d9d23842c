// Sprite quads: element types 0 to 4 each drawn as one camera-dependent
// quad (billboards, oriented sprites, spherical sprites and the two tails),
// and the quad writer they share: four vertices and six indices in the
// pass's code-mesh buffer with the element's rotation, pivot, atlas frame
// and lighting, joined to the open batch. The atlas rules also serve the
// particle simulation animations and the flares.
#pragma once

#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

// Atlas behaviour bits (FxElemAtlas::flags).
inline constexpr uint8_t FX_ATLAS_START_MASK = 0x3;
inline constexpr uint8_t FX_ATLAS_START_FIXED = 0;
inline constexpr uint8_t FX_ATLAS_START_RANDOM = 1;
inline constexpr uint8_t FX_ATLAS_START_INDEXED = 2;
inline constexpr uint8_t FX_ATLAS_START_OFFSET = 3;
inline constexpr uint8_t FX_ATLAS_PLAY_OVER_LIFE = 0x4;
inline constexpr uint8_t FX_ATLAS_CLAMP_LAST = 0x8;
inline constexpr uint8_t FX_ATLAS_FRAME_BLEND = 0x10;
inline constexpr uint8_t FX_ATLAS_SHADER_PICKS = 0x20;
// FxElemDef::flags2: the billboard keeps its width axis horizontal.
inline constexpr uint8_t FX_ELEM2_NO_ROLL = 0x2;
// The random slot of the atlas's random start frame.
inline constexpr int32_t FX_RAND_ATLAS_START = 22;

struct FxAtlasCoords {
  float s0, ds, t0, dt;
  float nextS, nextT;  // the next frame's offset from (s0, t0)
  float atlasValue;
};
void FX_GetAtlasTexCoords(const FxDrawState* drawState, FxAtlasCoords* out);
// An offset in 0..1 as the pseudo unit vector frame blending carries in
// the normal and tangent slots (v <= 0 is first raised by 1), packed.
uint32_t FX_PackAtlasOffset(float v);

// The quad writer: width axis A, height axis B, normal N (unit vectors).
// False (nothing written, the batch as it was) when the buffer is full.
bool FX_EmitSpriteQuad(FxDrawState* drawState, const float* A, const float* B, const float* N);

void FX_DrawBillboardSprite(FxDrawState* drawState);
void FX_DrawOrientedSprite(FxDrawState* drawState);
void FX_DrawSphericalSprite(FxDrawState* drawState);
void FX_DrawTail(FxDrawState* drawState);
void FX_DrawTailAhead(FxDrawState* drawState);
// sign -1: the quad reaches back from the particle; +1: ahead of it.
void FX_DrawVelocityAlignedSprite(FxDrawState* drawState, float sign);

// True when the capsule (segment start..end, radius) lies wholly behind
// one of the planes (normal, distance).
bool FX_CapsuleOutsidePlanes(const float (*planes)[4], uint32_t planeCount, const float* start, const float* end,
                             float radius);
// The forward scale of a view-relative billboard's local origin at a field
// of view (degrees): tan(32.5°) / tan(fov / 2).
float FX_ViewRelativeForwardScale(float fovDegrees);

// Installs the drawers of types 0 to 4.
void FX_RegisterSpriteDrawers();
