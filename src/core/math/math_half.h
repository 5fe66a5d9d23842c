// IEEE binary16 half floats, bit-exact in both directions.
#pragma once

#include <bit>
#include <cstdint>

// Rounds the first dropped bit half up; overflow gives infinity, float
// subnormals give a signed zero, every NaN gives 0xFE00.
// Inline, as vertex writers convert a few values per vertex.
inline uint16_t FloatToHalf(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t expField = (bits >> 23) & 0xFFu;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (expField == 0) return static_cast<uint16_t>(sign);  // zeros and float subnormals
  if (expField == 255) return mantissa != 0 ? 0xFE00u : static_cast<uint16_t>(sign | 0x7C00u);
  const int e = static_cast<int>(expField) - 112;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (e > 0) {
    uint32_t h = (mantissa >> 13) | (static_cast<uint32_t>(e) << 10) | sign;
    // The rounding carry may step into the exponent, up to infinity.
    if (mantissa & 0x1000u) ++h;
    return static_cast<uint16_t>(h);
  }
  const int k = 14 - e;
  if (k > 24) return static_cast<uint16_t>(sign);
  const uint32_t full = mantissa | 0x800000u;
  uint32_t h = full >> k;
  if (full & (1u << (13 - e))) ++h;
  return static_cast<uint16_t>(h | sign);
}
// Exact: every half value, subnormals, infinities and NaNs included.
float HalfToFloat(uint16_t h);
void Vec3PackHalf(const float* v, uint16_t* out);
