// Particle simulation animation playback: an element of type 7 plays a
// simulation computed offline (a "particlesimanimation" asset). Each stored
// frame lists its particles quantised; playback interpolates within the
// frame, places every particle in the element's orientation and writes one
// camera-facing quad per particle into the pass's code-mesh buffer, sorted
// back to front when the asset asks, as one draw surface.
#pragma once

#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

struct GfxCodeMeshVertex;

// The most particles the module's sort array holds: a frame with more
// switches sorting off for its asset for good.
inline constexpr int32_t FX_SIM_SORT_LIMIT = 16896;
// The most quads one surface's 16-bit indices can address; a larger frame
// is written in runs of this many, each its own surface (a sorted frame's
// quads are written in their drawing order, so its runs follow each other
// back to front).
inline constexpr int32_t FX_SIM_QUADS_PER_SURFACE = 16384;

// The asset's fields as drawing reads them (from its bytes: the record
// belongs to the asset database).
struct FxParticleSimView {
  const Material* material;
  float framesPerSecond;
  float duration;  // seconds
  uint32_t frameCount;
  float posMin[3];
  float posRange[3];
  float sizeRange[2];
  uint32_t colorCount;
  uint32_t stateCount;
  uint8_t perParticleVisState;
  uint8_t sortBackToFront;
  const uint8_t* states;  // 32 bytes each
  const uint8_t* frames;  // 8 bytes each: first state, count
  const float* colors;    // 4 floats each
  uint8_t* sortByte;      // the asset's own sort byte
};
bool FX_GetParticleSimView(ParticleSimAnimation* asset, FxParticleSimView* out);

// One stored particle state (32 bytes).
struct FxSimParticleState {
  uint16_t pos[3];
  uint16_t size[2];
  uint16_t rotation;
  uint16_t life;
  uint16_t id;
  uint16_t nextPos[3];
  uint16_t nextSize[2];
  int16_t rotationDelta;
  uint16_t colorStart;
  uint16_t colorEnd;
};
static_assert(sizeof(FxSimParticleState) == 32);

struct FxSimParticle {
  float pos[3];  // in the element's local space
  float size[2];
  float rotation;
  float normTime;
  float color[4];
};
void FX_DecodeSimParticle(const FxParticleSimView* asset, const FxSimParticleState* state, float fraction,
                          FxSimParticle* out);

// The quad's four corners (P - W) + H, (P - W) - H, (P + W) - H, (P + W) + H.
void FX_WriteSimParticleQuad(FxDrawState* drawState, const float* colour, const float* centreMinusW,
                             const float* centrePlusW, const float* H, float s0, float t0, float ds, float dt,
                             uint32_t normal, uint32_t tangent, float atlasValue, GfxCodeMeshVertex* first);
// Frame blending's next-frame offsets in the normal and tangent slots.
void FX_PackAtlasBlendOffsets(float nextS, float nextT, uint32_t* outNormal, uint32_t* outTangent);

// A particle's place in the back-to-front order: its squared distance from
// the camera and its number in the frame.
struct FxSimSortEntry {
  float distanceSq;
  uint32_t particle;
};
// The integer part of b - a: farther quads first; distances less than one
// square unit apart compare equal.
int32_t FX_CompareSortDistance(const FxSimSortEntry* a, const FxSimSortEntry* b);

void FX_DrawParticleSimAnimation(FxDrawState* drawState, const float* A, const float* B, const float* N);
void FX_DrawParticleSimAnimationElem(FxDrawState* drawState);

// Installs the drawer of type 7.
void FX_RegisterParticleSimDrawer();
