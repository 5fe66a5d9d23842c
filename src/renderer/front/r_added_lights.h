// What the effects add to a frame besides geometry: short-lived omni and
// spot lights (claimed lock-free in the frame's light arrays) and particle
// clouds (claimed in the frame's 256 cloud records), and the draw order of
// those clouds: by material, with the world's in-order materials kept in
// the order they were added.
#pragma once

#include <cstdint>

struct Material;
struct LightDef;

// The omni parameters: physical-size w, physical-size scale, fade offset.
struct GfxOmniLightParams {
  float physicalSizeW;
  float physicalSizeScale;
  float fadeOffset[2];
};
// The spot parameters (read only).
struct GfxSpotLightParams {
  float outerAngleScale;
  float innerAngleScale;
  float radiusScale;
  float colorScale;
  float maxRadius;
  int32_t exponent;
  float nearDist;
  float physicalSizeW;
  float physicalSizeScale;
  float fadeOffset[2];
  uint8_t dynamicOpl;
  uint8_t pad[3];
};

inline constexpr float R_SPOT_MIN_OUTER_ANGLE = 0.017453292f;  // 1 degree
inline constexpr float R_SPOT_MAX_OUTER_ANGLE = 1.553343f;     // 89 degrees
inline constexpr float R_SPOT_INNER_ANGLE_GAP = 0.008726646f;  // half a degree
inline constexpr float R_SPOT_MIN_RADIUS = 12.0f;

// Nothing without a loaded world or for a radius of 0 or less; the 33rd
// omni light and the 3rd spot light of a frame are dropped with a warning.
void R_AddOmniLight(const float* origin, const float* size, float radius, float r, float g, float b,
                    const GfxOmniLightParams* params);
void R_AddSpotLight(const float* origin, const float* dir, const float* size, float radius, float innerAngle,
                    float outerAngle, float r, float g, float b, const LightDef* def,
                    const GfxSpotLightParams* params);

// ---- particle clouds -------------------------------------------------------

inline constexpr uint32_t R_MAX_PARTICLE_CLOUDS = 256;
inline constexpr int32_t R_WARN_PARTICLE_CLOUD_LIMIT = 12;
inline constexpr uint8_t R_CLOUD_KIND_SINGLE = 19;
inline constexpr uint8_t R_CLOUD_KIND_GROUP = 20;

// A cloud record as the effects fill it (the renderer only hands it out).
struct GfxParticleCloud {
  float placement[16];
  float endpos[3];
  uint32_t color;
  float radius[2];
  uint8_t pad[40];
};
static_assert(sizeof(GfxParticleCloud) == 128);

// One sort entry per cloud number; a group of three is entered at its
// first number.
struct GfxParticleCloudEntry {
  uint16_t materialSortedIndex;
  uint8_t cloudIndex;
  uint8_t kind;
  uint8_t unused[4];
};
static_assert(sizeof(GfxParticleCloudEntry) == 8);

// The claimed record, or null (warning 12) when the 256 are used; a group
// is refused as a whole when fewer than three are left. The values are
// the caller's, not printed.
GfxParticleCloud* R_AddParticleCloud(const Material* material, int32_t valueA, int32_t valueB);
GfxParticleCloud* R_AddParticleCloudGroup(const Material* material, int32_t valueA, int32_t valueB, int32_t valueC);
// The effects' names for the two claims: the element and its definition
// ride along to the warning.
inline GfxParticleCloud* R_AllocParticleCloud(const Material* material, int32_t elem, int32_t elemDef) {
  return R_AddParticleCloud(material, elem, elemDef);
}
inline GfxParticleCloud* R_AllocSparkCloud(const Material* material, int32_t elem, int32_t elemDef) {
  return R_AddParticleCloudGroup(material, elem, elemDef, 0);
}
// The frame's claimed clouds (never above 256) and the sort entries.
uint32_t R_GetParticleCloudCount();
const GfxParticleCloudEntry* R_GetParticleCloudEntries();
GfxParticleCloud* R_GetParticleCloud(uint32_t index);
// No clouds (the client frame's start).
void R_ClearParticleClouds();

void R_WriteParticleCloudEntry(uint32_t cloudIndex, const Material* material, uint8_t kind);
// The entries from number 0 below claimedCount (a group's other two
// numbers skipped) in drawing order; returns how many were written (out
// holds at least R_MAX_PARTICLE_CLOUDS).
uint32_t R_SortParticleCloudEntries(const GfxParticleCloudEntry* entries, uint32_t claimedCount,
                                    int32_t inOrderSortValue, GfxParticleCloudEntry* out);
// A view's particle-cloud stream.
struct GfxParticleCloudStream {
  GfxParticleCloudEntry entries[R_MAX_PARTICLE_CLOUDS];
  uint32_t count;
};
void R_SortFrameParticleClouds(GfxParticleCloudStream* stream);
// Advances past the current entry and every following one with the same
// material and kind.
struct GfxParticleCloudCursor {
  const GfxParticleCloudEntry* current;
  const GfxParticleCloudEntry* end;
};
void R_NextParticleCloudGroup(GfxParticleCloudCursor* cursor);
