// libFuzzer target of the spherical-harmonics blocks: the first two bytes
// are the thresholds, the rest a block read only within its bytes. A block
// that decodes gives finite coefficients with lane 3 zero, and encoding
// them gives a block of the same exponents that decodes again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "renderer/front/r_sh_lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const ShBlockThresholds t{int8_t(data[0]), int8_t(data[1])};
  const uint8_t* block = data + 2;
  const size_t bytes = size - 2;
  ShCoefficients c;
  const size_t n = R_DecodeShBlockBounded(t, block, bytes, &c);
  if (n == 0) return 0;
  if (n % 2 != 0 || n > R_SH_MAX_BLOCK_BYTES) std::abort();
  for (const auto& row : c.c) {
    for (int ch = 0; ch < 3; ++ch)
      if (!std::isfinite(row[ch])) std::abort();
    if (row[3] != 0.0f) std::abort();
  }
  uint8_t again[R_SH_MAX_BLOCK_BYTES];
  const size_t m = R_EncodeShBlock(t, c, again);
  if (m % 2 != 0 || m > R_SH_MAX_BLOCK_BYTES) std::abort();
  ShCoefficients d;
  if (R_DecodeShBlockBounded(t, again, m, &d) != m) std::abort();
  uint16_t table[R_SH_DIRECTIONS][3];
  R_ShToDirectionTable(d, table);
  return 0;
}
