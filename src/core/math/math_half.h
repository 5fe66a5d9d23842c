// IEEE binary16 half floats, bit-exact in both directions.
#pragma once

#include <cstdint>

// Rounds the first dropped bit half up; overflow gives infinity, float
// subnormals give a signed zero, every NaN gives 0xFE00.
uint16_t FloatToHalf(float f);
// Exact: every half value, subnormals, infinities and NaNs included.
float HalfToFloat(uint16_t h);
void Vec3PackHalf(const float* v, uint16_t* out);
