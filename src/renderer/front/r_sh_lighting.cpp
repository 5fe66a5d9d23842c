// Spherical-harmonics lighting: blocks, projection, hero lights and the
// direction table.
#include "renderer/front/r_sh_lighting.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_services.h"

namespace {

// 2^23, the largest magnitude the encoder considers when it picks a channel's scale.
constexpr float COEFF_CLAMP = 8388608.0f;
// The largest finite half float.
constexpr float HALF_MAX = 65504.0f;

// The flag is stored after the directions are written, so a thread that sees it set also sees the
// whole table.
struct ShDirections {
  float dirs[R_SH_DIRECTIONS][3];
  std::atomic<bool> built{false};
};
ShDirections g_dirs;

// A borrowed array: the lights are not copied, so the caller must keep them alive while lighting
// is computed.
struct HeroLights {
  const GfxHeroLight* lights = nullptr;
  uint32_t count = 0;
};
HeroLights g_hero;

// 2^e by shifting, so e must stay within -31 .. 31: 3 gives 8 and -2 gives 0.25.
float scaleOf(int32_t e) { return e >= 0 ? float(1u << e) : 1.0f / float(1u << -e); }

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void writeU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t(v >> 8);
}

// Rounded to nearest and kept inside 0 .. top.
uint32_t quantise(float v, float steps, uint32_t top) {
  const float q = v * steps + 0.5f;
  // Written negated so that NaN gives 0 as well. Both range tests come before the cast, which is
  // undefined for values outside the integer's range.
  if (!(q > 0.0f)) return 0;
  if (q >= float(top)) return top;
  return uint32_t(q);
}

enum class Record { Bits8, Bits12, Bits16 };
// The larger a channel's scale, the more bits its coefficients get. With thresholds 0 and 4,
// exponent 0 takes 8 bits, 3 takes 12 and 5 takes 16.
Record recordFor(const ShBlockThresholds& t, int32_t e) {
  if (e <= t.t0) return Record::Bits8;
  if (e <= t.t1) return Record::Bits12;
  return Record::Bits16;
}
size_t recordBytes(Record r) {
  return r == Record::Bits8 ? R_SH_RECORD8_BYTES : r == Record::Bits12 ? R_SH_RECORD12_BYTES : R_SH_RECORD16_BYTES;
}
int32_t exponentOf(uint16_t header, int32_t channel) {
  // Red sits in bits 10 .. 14, green in 5 .. 9 and blue in 0 .. 4; the header's top bit is unused.
  const int32_t shift = 10 - 5 * channel;  // red, green, blue
  return int32_t((header >> shift) & 0x1F) + R_SH_MIN_EXPONENT;
}

// Where each channel's record starts and the block's length.
size_t layout(const ShBlockThresholds& t, uint16_t header, size_t* at, Record* kind) {
  size_t offset = 2;
  for (int32_t ch = 0; ch < 3; ++ch) {
    kind[ch] = recordFor(t, exponentOf(header, ch));
    // The wider records start on an even offset, while 8-bit ones follow directly. A red record
    // ending at 11 therefore puts a 12-bit green record at 12.
    if (kind[ch] != Record::Bits8) offset += offset & 1;
    at[ch] = offset;
    offset += recordBytes(kind[ch]);
  }
  return offset + (offset & 1);
}

}  // namespace

// ---- channel records ---------------------------------------------------------

size_t R_DecodeShChannel8(int32_t ch, const uint8_t* r, float s, ShCoefficients* out) {
  // The first coefficient is stored over 0 .. s and the other eight over -s .. s. With s = 4, byte
  // 192 gives 3 for the first, but 192 * 8 / 256 - 4 = 2 for another; byte 128 is exactly 0 there.
  out->c[0][ch] = float(r[0]) * s / 256.0f;
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) out->c[k][ch] = float(r[k]) * (2.0f * s / 256.0f) - s;
  return R_SH_RECORD8_BYTES;
}

size_t R_DecodeShChannel16(int32_t ch, const uint8_t* r, float s, ShCoefficients* out) {
  out->c[0][ch] = float(readU16(r)) * s / 65536.0f;
  for (int32_t k = 1; k < R_SH_COEFFS; ++k)
    out->c[k][ch] = float(readU16(r + 2 * k)) * (2.0f * s / 65536.0f) - s;
  return R_SH_RECORD16_BYTES;
}

size_t R_DecodeShChannel12(int32_t ch, const uint8_t* r, float s, ShCoefficients* out) {
  out->c[0][ch] = float(readU16(r)) * s / 65536.0f;
  uint32_t q[R_SH_COEFFS];
  // Bytes 2 .. 9 hold the upper eight bits of c1 .. c8; the low nibbles are merged in below, two
  // to a byte with the lower-numbered coefficient in the low half.
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) q[k] = uint32_t(r[1 + k]) << 4;
  // c1's low bits are the high nibble of byte 9, which is also the top of
  // c8's high byte: the maps' blocks were written that way.
  q[1] |= r[9] >> 4;
  q[2] |= r[10] & 0xF;
  q[3] |= r[10] >> 4;
  q[4] |= r[11] & 0xF;
  q[5] |= r[11] >> 4;
  q[6] |= r[12] & 0xF;
  q[7] |= r[12] >> 4;
  q[8] |= r[13] & 0xF;
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) out->c[k][ch] = float(q[k]) * (2.0f * s / 4096.0f) - s;
  return R_SH_RECORD12_BYTES;
}

size_t R_EncodeShChannel8(int32_t ch, const ShCoefficients& in, float s, uint8_t* out) {
  // A negative first coefficient cannot be stored and becomes 0.
  out[0] = uint8_t(quantise(in.c[0][ch], 256.0f / s, 255));
  // Adding s moves -s .. s to 0 .. 2s before scaling. With s = 4, the value 2 becomes 6 * 32 =
  // 192, which the decoder turns back into 2.
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) out[k] = uint8_t(quantise(in.c[k][ch] + s, 256.0f / (2.0f * s), 255));
  return R_SH_RECORD8_BYTES;
}

size_t R_EncodeShChannel16(int32_t ch, const ShCoefficients& in, float s, uint8_t* out) {
  // A value equal to s would need step 65536, so it is held at 65535; R_ShChannelExponent normally
  // picks a larger scale to avoid this.
  writeU16(out, quantise(in.c[0][ch], 65536.0f / s, 65535));
  for (int32_t k = 1; k < R_SH_COEFFS; ++k)
    writeU16(out + 2 * k, quantise(in.c[k][ch] + s, 65536.0f / (2.0f * s), 65535));
  return R_SH_RECORD16_BYTES;
}

size_t R_EncodeShChannel12(int32_t ch, const ShCoefficients& in, float s, uint8_t* out) {
  writeU16(out, quantise(in.c[0][ch], 65536.0f / s, 65535));
  uint32_t q[R_SH_COEFFS] = {};
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) q[k] = quantise(in.c[k][ch] + s, 4096.0f / (2.0f * s), 4095);
  for (int32_t k = 1; k < R_SH_COEFFS; ++k) out[1 + k] = uint8_t(q[k] >> 4);
  // c1's low nibble goes into byte 9 first and is then overwritten by c8's
  // high byte, as the maps' build tools do; the last high nibble is 0.
  out[9] = uint8_t((q[1] & 0xF) << 4);
  // With c8 = 0xABC this byte is 0xAB, and the decoder takes its 0xA as c1's low nibble: c1 =
  // 0x123 reads back as 0x12A.
  out[9] = uint8_t(q[8] >> 4);
  out[10] = uint8_t((q[2] & 0xF) | ((q[3] & 0xF) << 4));
  out[11] = uint8_t((q[4] & 0xF) | ((q[5] & 0xF) << 4));
  out[12] = uint8_t((q[6] & 0xF) | ((q[7] & 0xF) << 4));
  out[13] = uint8_t(q[8] & 0xF);
  return R_SH_RECORD12_BYTES;
}

// ---- blocks ------------------------------------------------------------------

size_t R_ShBlockLength(const ShBlockThresholds& t, const uint8_t* block) {
  size_t at[3];
  Record kind[3];
  // Only the two header bytes are read; the length includes the final pad byte.
  return layout(t, readU16(block), at, kind);
}

// Reads without a bound, so the whole block must be present; R_DecodeShBlockBounded checks that
// first. The returned length leads to the next block when blocks are packed together.
size_t R_DecodeShBlock(const ShBlockThresholds& t, const uint8_t* block, ShCoefficients* out) {
  *out = ShCoefficients{};
  const uint16_t header = readU16(block);
  size_t at[3];
  Record kind[3];
  const size_t length = layout(t, header, at, kind);
  for (int32_t ch = 0; ch < 3; ++ch) {
    const float s = scaleOf(exponentOf(header, ch));
    const uint8_t* r = block + at[ch];
    if (kind[ch] == Record::Bits8)
      R_DecodeShChannel8(ch, r, s, out);
    else if (kind[ch] == Record::Bits12)
      R_DecodeShChannel12(ch, r, s, out);
    else
      R_DecodeShChannel16(ch, r, s, out);
  }
  return length;
}

// Returns 0 for data that is absent or too short, with the coefficients already zeroed. On success
// the length may be one more than size, because of the pad byte.
size_t R_DecodeShBlockBounded(const ShBlockThresholds& t, const uint8_t* block, size_t size, ShCoefficients* out) {
  *out = ShCoefficients{};
  if (!block || size < 2) return 0;
  // The records end before the length's pad byte: the pad may lie past
  // the data's end only when the data ends on the last record.
  size_t at[3];
  Record kind[3];
  layout(t, readU16(block), at, kind);
  // The offsets rise from red to blue, so checking the end of the blue record covers the other
  // two.
  if (at[2] + recordBytes(kind[2]) > size) return 0;
  return R_DecodeShBlock(t, block, out);
}

// Finds the smallest exponent whose scale exceeds m, within the allowed range. 0.3 gives -1 (scale
// 0.5) and 5 gives 3 (scale 8). NaN takes the first branch and stays at the minimum exponent.
int32_t R_ShChannelExponent(float m) {
  int32_t e;
  if (!(m >= 1.0f)) {
    e = R_SH_MIN_EXPONENT;
    while (e < 0 && scaleOf(e) <= m) ++e;
  } else {
    const uint32_t top = uint32_t(std::ceil(std::min(m, COEFF_CLAMP))) - 1;
    // The bit width of ceil(m) - 1: for m = 5, top is 4 and e is 3. Zero is handled apart because
    // __builtin_clz(0) is undefined.
    e = top == 0 ? 0 : 32 - __builtin_clz(top);
    e = std::min(e, R_SH_MAX_EXPONENT);
  }
  // A scale equal to the magnitude would put the largest value on the
  // record's end: one step up, within the header's five bits.
  if (scaleOf(e) == m && e < R_SH_MAX_EXPONENT) ++e;
  return e;
}

size_t R_EncodeShBlock(const ShBlockThresholds& t, const ShCoefficients& in, uint8_t* out) {
  // A copy, so that clamping below leaves the caller's coefficients alone.
  ShCoefficients c = in;
  int32_t e[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    float lo = COEFF_CLAMP, hi = -COEFF_CLAMP;
    for (int32_t k = 0; k < R_SH_COEFFS; ++k) {
      float& v = c.c[k][ch];
      if (!(v >= -COEFF_CLAMP)) v = -COEFF_CLAMP;  // NaN too
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // One scale serves all nine coefficients of a channel, so it follows the largest magnitude: a
    // range of -3 .. 2 gives m = 3 and a scale of 4.
    const float m = std::max(std::fabs(std::max(lo, -COEFF_CLAMP)), std::fabs(std::min(hi, COEFF_CLAMP)));
    e[ch] = R_ShChannelExponent(m);
  }
  const uint16_t header =
      uint16_t(((e[0] - R_SH_MIN_EXPONENT) << 10) | ((e[1] - R_SH_MIN_EXPONENT) << 5) | (e[2] - R_SH_MIN_EXPONENT));
  size_t at[3];
  Record kind[3];
  // The places come from the finished header through the same function the decoder uses, so both
  // sides agree on them.
  const size_t length = layout(t, header, at, kind);
  // Clears the pad bytes too, which no record writes; out must have room for the whole length.
  std::memset(out, 0, length);
  writeU16(out, header);
  for (int32_t ch = 0; ch < 3; ++ch) {
    const float s = scaleOf(e[ch]);
    uint8_t* r = out + at[ch];
    if (kind[ch] == Record::Bits8)
      R_EncodeShChannel8(ch, c, s, r);
    else if (kind[ch] == Record::Bits12)
      R_EncodeShChannel12(ch, c, s, r);
    else
      R_EncodeShChannel16(ch, c, s, r);
  }
  return length;
}

// ---- lights ------------------------------------------------------------------

void R_AddShAmbient(ShCoefficients* c, const float* colour) {
  // Ambient light has no direction, so only the constant coefficient changes; k is the colour
  // channel here.
  for (int32_t k = 0; k < 3; ++k) c->c[0][k] += colour[k];
}

void R_AddShDirectionalLight(ShCoefficients* c, const float* d, const float* colour) {
  auto bits = [](uint32_t b) { return std::bit_cast<float>(b); };
  const float k0 = bits(0x3E80000Cu), k1 = bits(0x3F000011u), k2 = bits(0x3F6FFFF5u);
  const float k3 = bits(0x3DA0001Cu), k4 = bits(0x3E6FFFF5u);
  // The order and the polynomials must match R_EvaluateSh, which multiplies each coefficient by
  // the same expression without these factors. d is expected to be a unit vector towards the
  // light.
  const float terms[R_SH_COEFFS] = {k0,
                                    k1 * d[0],
                                    k1 * d[1],
                                    k1 * d[2],
                                    k2 * d[2] * d[0],
                                    k2 * d[2] * d[1],
                                    k2 * d[1] * d[0],
                                    k3 * (3.0f * d[2] * d[2] - 1.0f),
                                    k4 * (d[0] * d[0] - d[1] * d[1])};
  for (int32_t k = 0; k < R_SH_COEFFS; ++k)
    for (int32_t ch = 0; ch < 3; ++ch) c->c[k][ch] += terms[k] * colour[ch];
}

// outColour is written only when the light reaches the point, but outDir may already be filled
// when a spot's cone rejects it; use both only after R_HERO_LIGHT_REACHES.
int32_t R_HeroLightAtPoint(const GfxHeroLight* l, const float* p, float* outDir, float* outColour) {
  const float v[3] = {l->origin[0] - p[0], l->origin[1] - p[1], l->origin[2] - p[2]};
  const float d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (d2 > l->radius * l->radius) return R_HERO_LIGHT_OUTSIDE;
  const float d = std::sqrt(d2);
  // Too close for a usable direction; returning here also avoids dividing by zero.
  if (d < 0.001f) return R_HERO_LIGHT_AT_ORIGIN;
  for (int32_t k = 0; k < 3; ++k) outDir[k] = v[k] / d;
  float cone = 1.0f;
  if (l->type == R_HERO_LIGHT_SPOT) {
    // outDir points from the point to the light, so the spot's direction is compared as a vector
    // back towards its source, not along its beam.
    const float c = outDir[0] * l->direction[0] + outDir[1] * l->direction[1] + outDir[2] * l->direction[2];
    if (c <= l->cosOuter) return R_HERO_LIGHT_OUTSIDE;
    // Between the two cones the light fades by t to the exponent: cosines 0.5 outer and 0.9 inner
    // with c = 0.7 give t = 0.5, and exponent 2 gives 0.25. A negative exponent leaves the cone at
    // full strength.
    if (c < l->cosInner && l->exponent >= 0) {
      const float t = (c - l->cosOuter) / (l->cosInner - l->cosOuter);
      // Plain repeated multiplication: eight factors at a time, then the rest.
      int32_t n = l->exponent;
      for (; n >= 8; n -= 8) cone *= t * t * t * t * t * t * t * t;
      for (; n > 0; --n) cone *= t;
    }
  }
  // Without the flag the fade is linear: distance 3 of radius 12 gives 0.75.
  const float falloff = l->falloff ? R_InverseSquareFalloff(d, l->radius) : 1.0f - std::clamp(d / l->radius, 0.0f, 1.0f);
  for (int32_t k = 0; k < 3; ++k) outColour[k] = l->colour[k] * falloff * cone;
  return R_HERO_LIGHT_REACHES;
}

void R_SetHeroLights(const GfxHeroLight* lights, uint32_t count) {
  // A null array and a zero count both end as no lights, so the loop over them needs no null test.
  g_hero.lights = lights && count ? lights : nullptr;
  g_hero.count = g_hero.lights ? count : 0;
}

void R_AddModelLighting(ShCoefficients* c, const ShModelLightingRequest& request) {
  if (!request.position) return;
  const bool hero = rdv.r_heroLighting && Dvar_GetBool(rdv.r_heroLighting);
  // With hero lighting off, the base ambient decides whether anything is added at all; an override
  // alone does not.
  if (!hero && !request.baseAmbient) return;
  if (const float* ambient = request.overrideAmbient ? request.overrideAmbient : request.baseAmbient)
    R_AddShAmbient(c, ambient);
  if (!hero) return;
  // Contributions add up on what the caller already has in the coefficients.
  for (uint32_t i = 0; i < g_hero.count; ++i) {
    float dir[3], colour[3];
    if (R_HeroLightAtPoint(&g_hero.lights[i], request.position, dir, colour) == R_HERO_LIGHT_REACHES)
      R_AddShDirectionalLight(c, dir, colour);
  }
}

// ---- directions ----------------------------------------------------------------

void R_InitShDirections() {
  if (g_dirs.built.load(std::memory_order_acquire)) return;
  int32_t n = 0;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) {
        // Drops the inner 2 x 2 x 2 points of the 4 x 4 x 4 grid, leaving 64 - 8 = 56 on the
        // surface. R_SH_DIRECTIONS must match that count, and the loop order with i fastest fixes
        // each direction's index.
        const bool inner = i >= 1 && i <= 2 && j >= 1 && j <= 2 && k >= 1 && k <= 2;
        if (inner) continue;
        // Maps 0 .. 3 to -1, -1/3, 1/3 and 1.
        const float v[3] = {float(i) * (2.0f / 3.0f) - 1.0f, float(j) * (2.0f / 3.0f) - 1.0f,
                            float(k) * (2.0f / 3.0f) - 1.0f};
        // The hardware's reciprocal-square-root estimate, unrefined: the
        // shaders' table was built with it.
        const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
        for (int32_t a = 0; a < 3; ++a) g_dirs.dirs[n][a] = v[a] * r;
        ++n;
      }
  g_dirs.built.store(true, std::memory_order_release);
}

// Does not build the table: the entries are zero until R_InitShDirections has run.
const float (*R_GetShDirections())[3] { return g_dirs.dirs; }

float R_EvaluateSh(const ShCoefficients& c, int32_t lane, const float* d) {
  const float x = d[0], y = d[1], z = d[2];
  return c.c[0][lane] + c.c[1][lane] * x + c.c[2][lane] * y + c.c[3][lane] * z + c.c[4][lane] * z * x +
         c.c[5][lane] * z * y + c.c[6][lane] * y * x + c.c[7][lane] * (3.0f * z * z - 1.0f) +
         c.c[8][lane] * (x * x - y * y);
}

void R_ShToDirectionTable(const ShCoefficients& c, uint16_t (*out)[3]) {
  R_InitShDirections();
  for (int32_t i = 0; i < R_SH_DIRECTIONS; ++i)
    for (int32_t lane = 0; lane < 3; ++lane) {
      const float e = R_EvaluateSh(c, lane, g_dirs.dirs[i]);
      // Negative light becomes 0, and large values stop at the half-float maximum so that the
      // conversion cannot give infinity.
      const float v = e > 0.0f ? std::min(e, HALF_MAX) : 0.0f;  // NaN: 0
      out[i][lane] = FloatToHalf(v);
    }
}
