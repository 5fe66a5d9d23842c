// Half-float conversion on the IEEE bit patterns.
#include "core/math/math_half.h"

#include <bit>

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1Fu;
  const uint32_t m = h & 0x3FFu;
  uint32_t bits;
  if (e == 0) {
    if (m == 0) {
      bits = sign;
    } else {
      // Subnormal: m * 2^-24, renormalised.
      int shift = 0;
      uint32_t mm = m;
      while ((mm & 0x400u) == 0) {
        mm <<= 1;
        ++shift;
      }
      // For m = 1 the loop shifts 10 times, giving exponent field 103, which is 2^-24.
      bits = sign | (static_cast<uint32_t>(113 - shift) << 23) | ((mm & 0x3FFu) << 13);
    }
  } else if (e == 31) {
    // The mantissa is carried over, so a NaN keeps its payload and stays distinct from infinity.
    bits = sign | 0x7F800000u | (m << 13);
  } else {
    // 112 is the difference of the exponent biases, 127 - 15.
    bits = sign | ((e + 112) << 23) | (m << 13);
  }
  return std::bit_cast<float>(bits);
}

void Vec3PackHalf(const float* v, uint16_t* out) {
  out[0] = FloatToHalf(v[0]);
  out[1] = FloatToHalf(v[1]);
  out[2] = FloatToHalf(v[2]);
}
