// The bank of named 128-bit constants shared by the vector code of the math
// library, the renderer, skinning, effects, collision and animation. All are
// constant-initialised, so they exist before any engine code runs and never
// change.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

union alignas(16) VecConst128 {
  uint32_t u[4];
  uint8_t b[16];
};
static_assert(sizeof(VecConst128) == 16);

inline __m128 VecConst_Load(const VecConst128& c) { return _mm_load_ps(reinterpret_cast<const float*>(c.u)); }

namespace vecconst_detail {
constexpr VecConst128 lanes(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  VecConst128 c{};
  c.u[0] = x; c.u[1] = y; c.u[2] = z; c.u[3] = w;
  return c;
}
constexpr VecConst128 splatByte(uint8_t v) {
  const uint32_t w = v * 0x01010101u;
  return lanes(w, w, w, w);
}
}  // namespace vecconst_detail

// A two-source byte permute control: result byte i is byte b[i] of the pair
// (first source bytes 0-15, second 16-31); a control byte with bit 7 set
// (VEC_PERMUTE_ZERO) yields zero.
inline constexpr uint8_t VEC_PERMUTE_ZERO = 0x80;
inline constexpr int VEC_LANE_ZERO = 8;  // lane selector meaning "zero lane"

// Builds a control word selecting whole 32-bit lanes: 0-3 from the first
// source, 4-7 from the second, VEC_LANE_ZERO for a zero lane.
constexpr VecConst128 VecPermuteLanes(int l0, int l1, int l2, int l3) {
  VecConst128 c{};
  const int sel[4] = {l0, l1, l2, l3};
  for (int lane = 0; lane < 4; ++lane) {
    for (int byte = 0; byte < 4; ++byte) {
      c.b[lane * 4 + byte] =
          sel[lane] == VEC_LANE_ZERO ? VEC_PERMUTE_ZERO : static_cast<uint8_t>(sel[lane] * 4 + byte);
    }
  }
  return c;
}

// Reference semantics of a permute control (used by tests and scalar paths).
inline void VecConst_Permute(const uint8_t* a, const uint8_t* b, const VecConst128& control, uint8_t* out) {
  for (int i = 0; i < 16; ++i) {
    const uint8_t s = control.b[i];
    out[i] = (s & VEC_PERMUTE_ZERO) ? 0 : (s < 16 ? a[s] : b[s & 15]);
  }
}

// Lane masks: all bits set in the named lanes.
inline constexpr VecConst128 g_maskX = vecconst_detail::lanes(~0u, 0, 0, 0);
inline constexpr VecConst128 g_maskXY = vecconst_detail::lanes(~0u, ~0u, 0, 0);
inline constexpr VecConst128 g_maskXYZ = vecconst_detail::lanes(~0u, ~0u, ~0u, 0);
inline constexpr VecConst128 g_maskZ = vecconst_detail::lanes(0, 0, ~0u, 0);
inline constexpr VecConst128 g_maskZW = vecconst_detail::lanes(0, 0, ~0u, ~0u);
inline constexpr VecConst128 g_maskXZW = vecconst_detail::lanes(~0u, 0, ~0u, ~0u);
inline constexpr VecConst128 g_maskXYZW = vecconst_detail::lanes(~0u, ~0u, ~0u, ~0u);
// Sign and absolute-value masks.
inline constexpr VecConst128 g_signMask = vecconst_detail::lanes(0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u);
inline constexpr VecConst128 g_signMaskW = vecconst_detail::lanes(0, 0, 0, 0x80000000u);
inline constexpr VecConst128 g_absMask = vecconst_detail::lanes(0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu);
// Byte splats.
inline constexpr VecConst128 g_byteSplat03 = vecconst_detail::splatByte(0x03);
inline constexpr VecConst128 g_byteSplat0F = vecconst_detail::splatByte(0x0F);
inline constexpr VecConst128 g_byteSplat10 = vecconst_detail::splatByte(0x10);
// The float vector (3, 3, 3, 0).
inline constexpr VecConst128 g_float333_0 = vecconst_detail::lanes(0x40400000u, 0x40400000u, 0x40400000u, 0);
// Integer vectors.
inline constexpr VecConst128 g_int1FF_3FF_3FF_0 = vecconst_detail::lanes(0x1FF, 0x3FF, 0x3FF, 0);
inline constexpr VecConst128 g_int200_400_400_0 = vecconst_detail::lanes(0x200, 0x400, 0x400, 0);
inline constexpr VecConst128 g_int00_3FFF_0 = vecconst_detail::lanes(0, 0, 0x3FFF, 0);
inline constexpr VecConst128 g_int00_4000_0 = vecconst_detail::lanes(0, 0, 0x4000, 0);
inline constexpr VecConst128 g_int000_12 = vecconst_detail::lanes(0, 0, 0, 12);
inline constexpr VecConst128 g_int000_4 = vecconst_detail::lanes(0, 0, 0, 4);
// Field masks of the 10:10:10:2 packed normal.
inline constexpr VecConst128 g_mask1010102 = vecconst_detail::lanes(0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u);

// Whole-lane permutes (first source lanes X..W = 0..3, second 4..7).
inline constexpr VecConst128 g_permXYZA = VecPermuteLanes(0, 1, 2, 4);  // x, y, z of a; x of b
inline constexpr VecConst128 g_permXYZ0 = VecPermuteLanes(0, 1, 2, VEC_LANE_ZERO);
inline constexpr VecConst128 g_permXAYB = VecPermuteLanes(0, 4, 1, 5);
inline constexpr VecConst128 g_permZCWD = VecPermuteLanes(2, 6, 3, 7);
inline constexpr VecConst128 g_permXYAB = VecPermuteLanes(0, 1, 4, 5);
inline constexpr VecConst128 g_permZWCD = VecPermuteLanes(2, 3, 6, 7);
inline constexpr VecConst128 g_permYZXW = VecPermuteLanes(1, 2, 0, 3);
inline constexpr VecConst128 g_permZXYW = VecPermuteLanes(2, 0, 1, 3);
inline constexpr VecConst128 g_permWWWW = VecPermuteLanes(3, 3, 3, 3);
inline constexpr VecConst128 g_permXXXX = VecPermuteLanes(0, 0, 0, 0);
inline constexpr VecConst128 g_permYYYY = VecPermuteLanes(1, 1, 1, 1);
inline constexpr VecConst128 g_permZZZZ = VecPermuteLanes(2, 2, 2, 2);
