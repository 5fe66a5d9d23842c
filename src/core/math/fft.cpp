// Radix-2 FFT with a fused first pair of stages.
#include "core/math/fft.h"

#include <cmath>

#include "core/error.h"

void FFT_InitTables(uint32_t* bitReverse, float (*twiddles)[2]) {
  for (uint32_t i = 0; i < FFT_MAX_SIZE; ++i) {
    uint32_t r = 0;
    for (int b = 0; b < 8; ++b) {
      if (i & (1u << b)) r |= 1u << (7 - b);
    }
    bitReverse[i] = r;
    const float theta = static_cast<float>(i) * 0.024543693f;
    twiddles[i][0] = std::cos(theta);
    twiddles[i][1] = std::sin(theta);
  }
}

void FFT_Transform(float* real, float* imag, uint32_t log2n, const uint32_t* bitReverse, const float* twiddles) {
  if (log2n < FFT_MIN_LOG2 || log2n > FFT_MAX_LOG2) {
    Com_Error(ERR_DROP, "\x1f" "FFT_Transform: size 2^%u outside 4..256", log2n);
  }
  const uint32_t n = 1u << log2n;
  float tr[FFT_MAX_SIZE];
  float ti[FFT_MAX_SIZE];
  for (uint32_t i = 0; i < n; ++i) {
    // Masked so that a damaged table cannot index past the scratch arrays.
    const uint32_t j = (bitReverse[i] >> (8 - log2n)) & (n - 1);
    tr[j] = real[i];
    ti[j] = imag[i];
  }
  // The first two stages in one pass over blocks of four.
  for (uint32_t k = 0; k < n; k += 4) {
    const float a0 = tr[k], a1 = tr[k + 1], a2 = tr[k + 2], a3 = tr[k + 3];
    const float b0 = ti[k], b1 = ti[k + 1], b2 = ti[k + 2], b3 = ti[k + 3];
    real[k] = (a0 + a1) + (a2 + a3);
    real[k + 1] = (a0 - a1) - (b2 - b3);
    real[k + 2] = (a0 + a1) - (a2 + a3);
    real[k + 3] = (a0 - a1) + (b2 - b3);
    imag[k] = (b0 + b1) + (b2 + b3);
    imag[k + 1] = (b0 - b1) + (a2 - a3);
    imag[k + 2] = (b0 + b1) - (b2 + b3);
    imag[k + 3] = (b0 - b1) - (a2 - a3);
  }
  // Remaining stages; the inner loop over j runs four butterflies of
  // consecutive offsets at a time, which the compiler turns into 128-bit
  // operations.
  uint32_t h = 5;
  for (uint32_t m = 4; m < n; m <<= 1, --h) {
    for (uint32_t base = 0; base < n; base += 2 * m) {
      for (uint32_t j = 0; j < m; ++j) {
        const float c = twiddles[(j << h) * 2];
        const float s = twiddles[(j << h) * 2 + 1];
        const uint32_t p = base + j;
        const uint32_t q = p + m;
        const float xr = real[q] * c - imag[q] * s;
        const float xi = real[q] * s + imag[q] * c;
        real[q] = real[p] - xr;
        imag[q] = imag[p] - xi;
        real[p] = real[p] + xr;
        imag[p] = imag[p] + xi;
      }
    }
  }
}
