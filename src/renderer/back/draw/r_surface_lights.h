// Surface light constants: a lit batch, or a draw list, makes its light
// set current in the source state. One light uses the per-light constant
// groups (slot 0); two to four lights use the array constants with a count
// and type summary. Nothing is written while the light set and the two
// intensity scalings stay, and per slot an unchanged light keeps its
// constants, so a run of batches under the same lights costs nothing.
//
// The records here are what the backend reads of the frame's lights and
// of the view: the front end fills them once per view.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/r_shared_records.h"

struct GfxImage;
struct GfxLitTechniqueTable;

// ---- light records ----

inline constexpr uint8_t R_LIGHT_DIRECTIONAL = 1;
inline constexpr uint8_t R_LIGHT_SPOT = 2;
inline constexpr uint8_t R_LIGHT_OMNI = 3;
inline constexpr uint32_t R_MAX_SURFACE_LIGHTS = 4;
// The id space of primary lights, reserved lights (light volumes) at its top;
// the front end's world holds at most R_MAX_PRIMARY_LIGHTS (2041) of them.
inline constexpr uint32_t R_PRIMARY_LIGHT_ID_LIMIT = 2048;
// Dynamic lights a view may carry (the key's light-set field holds three
// dynamic-light bits above the 15 static bits).
inline constexpr uint32_t R_MAX_VIEW_DYNAMIC_LIGHTS = 3;
inline constexpr uint32_t R_LIGHT_SET_STATIC_BITS = 15;
inline constexpr uint32_t R_LIGHT_SET_BANK_SIZE = 1u << R_LIGHT_SET_STATIC_BITS;
inline constexpr int32_t R_NO_SPOT_SHADOW = -1;

// What a light's definition gives: attenuation and cucoloris images with
// their sampler bytes, its place in the world's falloff table.
struct GfxLightDef {
  GfxImage* attenuation;
  GfxImage* cucoloris;  // null: none
  uint8_t attenuationSampler;
  uint8_t cucolorisSampler;
  uint32_t falloffPosition;
};

struct GfxPrimaryLight {
  uint8_t type;  // R_LIGHT_*
  float color[3];
  float dir[3];
  float origin[3];
  float radius;
  float fadeOffset[2];
  float physicalSize[4];
  float cosOuter, cosInner;
  uint32_t exponent;
  float diffuseW, specularW;
  float cucRotationStart, cucRotationSpeed;
  float cucScroll[2];
  float cucOffset[2];
  int32_t spotShadowIndex;  // R_NO_SPOT_SHADOW: none
  const GfxLightDef* def;
  uint8_t falloff;  // 0: linear, else inverse square (the light grid's effect lighting)
};

// One shadowed spot light of the frame.
struct GfxSpotShadow {
  float lookupMatrix[16];
  GfxImage* shadowMap;
  uint32_t filter;
  float bias;
  uint32_t samples;
  float zTransform[2];
  float pixelAdjust[4];
};

// The loaded world's light sets: the static records, the first of the
// lights that single-light sets name, the lights reserved at the top of
// the primary-light range, and the size of the falloff table.
struct GfxLightingWorld {
  const GfxLightSetRecord* staticSets;
  uint32_t staticSetCount;  // at most R_LIGHT_SET_BANK_SIZE
  uint32_t firstExtraLight;
  uint32_t reservedLights;
  float falloffTableSize;
};

// The frame's lights.
struct GfxFrameLights {
  const GfxPrimaryLight* lights;
  uint32_t lightCount;
  uint32_t shadowCasting[R_PRIMARY_LIGHT_ID_LIMIT / 32];  // bit per light, least significant first
  const GfxSpotShadow* spotShadows;
  uint32_t spotShadowCount;
  float sunShadowLookup[16];
  float diffuseScale, specularScale;
};

// What lighting reads of a view.
struct GfxLightingView {
  const GfxLightingWorld* world;
  const GfxFrameLights* frame;
  GfxLitTechniqueTable* litTable;  // the frame's table (R_GetLitTechniqueTable)
  uint32_t dynamicLightCount;
  uint16_t dynamicLights[R_MAX_VIEW_DYNAMIC_LIGHTS];  // primary-light indexes
  uint32_t lightSetCount;  // sets per bank the table covers
  bool shadowsOn;
  bool alternateLighting;
  float scaleA[2];  // diffuse, specular factors of scaling A
  float scaleB[2];  // of scaling B
  float time;       // view time, seconds
};

// ---- operations ----

// Makes the light set current (set 0 keeps the current lights). A view
// without a world decodes the set against the source state's world
// lighting (R_SetWorldLightingSource).
void R_SetSurfaceLights(GfxSourceState* source, uint32_t lightSet, bool scalingA, bool scalingB,
                        const GfxLightingView* view);
// One light's constants into slot 0-3: the slot form of a directional and
// of a local light, and the array form of a local light.
void R_SetDirectionalLightConstants(GfxSourceState* source, uint32_t slot, const GfxPrimaryLight* light, float diffuse,
                                    float specular);
void R_SetLocalLightConstants(GfxSourceState* source, uint32_t slot, const GfxPrimaryLight* light,
                              const GfxLightingView* view, float diffuse, float specular, bool unshadowed,
                              uint32_t filter, float bias, uint32_t samples);
void R_SetLocalLightArrayConstants(GfxSourceState* source, uint32_t slot, const GfxPrimaryLight* light,
                                   const GfxLightingView* view, float diffuse, float specular, bool unshadowed,
                                   uint32_t filter, float bias, uint32_t samples);
// The light is in the frame's shadow-casting set.
bool R_LightCastsShadow(const GfxFrameLights* frame, uint32_t light);
// Standard sRGB to linear, in place.
void R_SrgbToLinear(float* rgb);
