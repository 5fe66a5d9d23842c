// Baked lighting as nine spherical-harmonics coefficients per colour
// channel (bands 0-2): the coefficient layout and its basis, the map's
// compressed coefficient blocks (three precisions chosen per channel by
// two thresholds), the projection of a directional light, the hero lights
// that model lighting adds, and the evaluation into the table of 56 fixed
// directions that model shaders sample. Plain functions of their
// arguments; the direction table and the hero-light list are set up before
// any lookup and read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// Nine four-lane vectors, coefficient-major; lanes 0-2 red, green, blue,
// lane 3 unused (kept 0). Basis in coefficient order for a unit direction:
// 1, x, y, z, z*x, z*y, y*x, 3z^2 - 1, x^2 - y^2.
inline constexpr int32_t R_SH_COEFFS = 9;
struct ShCoefficients {
  float c[R_SH_COEFFS][4];
};

// The thresholds that choose a channel's record: 8-bit when its exponent
// is at most t0, 12-bit up to t1, 16-bit above.
struct ShBlockThresholds {
  int8_t t0;
  int8_t t1;
};

inline constexpr int32_t R_SH_MIN_EXPONENT = -8;
inline constexpr int32_t R_SH_MAX_EXPONENT = 23;
inline constexpr size_t R_SH_RECORD8_BYTES = 9;
inline constexpr size_t R_SH_RECORD12_BYTES = 14;
inline constexpr size_t R_SH_RECORD16_BYTES = 18;
// The longest block: header, three 16-bit records with their pads.
inline constexpr size_t R_SH_MAX_BLOCK_BYTES = 2 + 3 * (R_SH_RECORD16_BYTES + 1) + 1;

// Block decode and encode; both answer the block's length (even). The
// bounded decode answers 0 (and zero coefficients) when the block would
// read past size bytes.
size_t R_DecodeShBlock(const ShBlockThresholds& thresholds, const uint8_t* block, ShCoefficients* out);
size_t R_DecodeShBlockBounded(const ShBlockThresholds& thresholds, const uint8_t* block, size_t size,
                              ShCoefficients* out);
size_t R_EncodeShBlock(const ShBlockThresholds& thresholds, const ShCoefficients& in, uint8_t* out);
// The length a block's header announces (even), without decoding it.
size_t R_ShBlockLength(const ShBlockThresholds& thresholds, const uint8_t* block);

// One channel (lane) of the nine coefficients from or into one record of
// scale s; each answers the record's length (9, 14 or 18).
size_t R_DecodeShChannel8(int32_t channel, const uint8_t* record, float scale, ShCoefficients* out);
size_t R_DecodeShChannel12(int32_t channel, const uint8_t* record, float scale, ShCoefficients* out);
size_t R_DecodeShChannel16(int32_t channel, const uint8_t* record, float scale, ShCoefficients* out);
size_t R_EncodeShChannel8(int32_t channel, const ShCoefficients& in, float scale, uint8_t* out);
size_t R_EncodeShChannel12(int32_t channel, const ShCoefficients& in, float scale, uint8_t* out);
size_t R_EncodeShChannel16(int32_t channel, const ShCoefficients& in, float scale, uint8_t* out);
// The exponent the encoder gives a channel whose largest magnitude is m.
int32_t R_ShChannelExponent(float m);

// c0 += colour (lanes 0-2).
void R_AddShAmbient(ShCoefficients* c, const float* colour);
// A light from the unit direction with the colour, projected on the basis.
void R_AddShDirectionalLight(ShCoefficients* c, const float* direction, const float* colour);

// A map's extra light for model lighting.
inline constexpr uint8_t R_HERO_LIGHT_SPOT = 2;
struct GfxHeroLight {
  uint8_t type;     // R_HERO_LIGHT_SPOT, otherwise omni
  uint8_t falloff;  // 0 linear, otherwise inverse square
  uint8_t pad[2];
  float colour[3];
  float direction[3];  // a spot light's axis, towards the light
  float origin[3];
  float radius;
  float cosOuter;
  float cosInner;
  int32_t exponent;
};
static_assert(sizeof(GfxHeroLight) == 56);

inline constexpr int32_t R_HERO_LIGHT_OUTSIDE = 0;
inline constexpr int32_t R_HERO_LIGHT_REACHES = 2;
inline constexpr int32_t R_HERO_LIGHT_AT_ORIGIN = 3;
// The light's unit direction from the point and its colour there; the
// answer tells whether it reaches (R_HERO_LIGHT_*).
int32_t R_HeroLightAtPoint(const GfxHeroLight* light, const float* point, float* outDirection, float* outColour);

// The loaded map's hero lights (none: an empty list); the list is kept by
// the caller while it is set.
void R_SetHeroLights(const GfxHeroLight* lights, uint32_t count);

// What model lighting adds to a model's coefficients: the override or else
// the base ambient colour, then (with "r_heroLighting" on) every hero light
// that reaches the position.
struct ShModelLightingRequest {
  const float* position;         // null: nothing is added
  const float* baseAmbient;      // null: none
  const float* overrideAmbient;  // null: none
};
void R_AddModelLighting(ShCoefficients* c, const ShModelLightingRequest& request);

// The 56 fixed directions (built at renderer start-up; later calls return
// at once) and the coefficients evaluated along them, each lane clamped to
// [0, 65504] and stored as a half float.
inline constexpr int32_t R_SH_DIRECTIONS = 56;
void R_InitShDirections();
const float (*R_GetShDirections())[3];
void R_ShToDirectionTable(const ShCoefficients& c, uint16_t (*out)[3]);
// The irradiance of one lane in a direction.
float R_EvaluateSh(const ShCoefficients& c, int32_t lane, const float* direction);
