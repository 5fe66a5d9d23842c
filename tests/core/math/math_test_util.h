// Small helpers shared by the math tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

// Comparing bits tells 0 from -0 and lets equal NaNs match, which == does not.
inline uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// The loop makes the three checks one statement, so the macro works under an unbraced if. It
// evaluates v three times.
#define EXPECT_VEC3_NEAR(v, x, y, z, eps) \
  do {                                    \
    EXPECT_NEAR((v)[0], (x), (eps));      \
    EXPECT_NEAR((v)[1], (y), (eps));      \
    EXPECT_NEAR((v)[2], (z), (eps));      \
  } while (0)

inline void ExpectAxisNear(const float (*a)[3], const float (*b)[3], float eps) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], eps) << "row " << i << " col " << j;
}
