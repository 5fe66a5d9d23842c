// Small radix-2 FFT on separate real and imaginary arrays, up to 256 points.
#pragma once

#include <cstdint>

inline constexpr int FFT_MAX_SIZE = 256;
inline constexpr uint32_t FFT_MIN_LOG2 = 2;
inline constexpr uint32_t FFT_MAX_LOG2 = 8;

// bitReverse[i] = i with its 8 bits reversed; twiddles[i] = (cos, sin) of
// i * 2pi/256.
void FFT_InitTables(uint32_t* bitReverse, float (*twiddles)[2]);
// In place, n = 2^log2n (4 <= n <= 256), positive exponent, no 1/n scaling.
// A log2n outside [2, 8] is an error of code 1.
void FFT_Transform(float* real, float* imag, uint32_t log2n, const uint32_t* bitReverse, const float* twiddles);
