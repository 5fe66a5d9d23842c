/*
 * Pins the packed formats bit by bit: colour bytes, 10-bit normals, small unsigned floats, indices
 * into a table of unit normals, and signed bytes. Fixed tables of inputs and codes fix the
 * rounding and the clamping, while the sweeps show that packing and unpacking undo each other to
 * within the step of the format. Inputs outside the normal range, such as NaN, null and indices
 * past the table, have set results that callers can see, so they are tested as well.
 */
#include "core/math/math_pack.h"

#include <cmath>
#include <limits>

#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

TEST(MathPack, Byte4PackRgba) {
  // Each channel is clamped to 0..1, scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so
  // 128.
  const float c[4] = {-0.2f, 0.5f, 1.2f, 1.0f};
  uint8_t out[4];
  Byte4PackRgba(c, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);
  // 0.001 scales to 0.255 and rounds down to 0, while 0.002 scales to 0.51 and rounds up to 1.
  const float small[4] = {0.001f, 0.002f, 1.0f / 255.0f, 0.0f};
  Byte4PackRgba(small, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 0);
}

TEST(MathPack, Normal1010102Table) {
  // A code is (v + 1) * 511.5 rounded to nearest, so 0 gives 512, 0.5 gives 767.25 and so 767, and
  // -0.5 gives 255.75 and so 256.
  struct Case {
    float v[3];
    uint32_t x, y, z;
  } cases[] = {
      {{0, 0, 1}, 512, 512, 1023},
      {{-1, 1, 0}, 0, 1023, 512},
      {{-5, 5, -1}, 0, 1023, 0},  // clamped
      {{0.5f, -0.5f, 0.25f}, 767, 256, 639},
  };
  for (const Case& c : cases) {
    const uint32_t w = PackNormal1010102(c.v);
    // The packer sets both of the top bits, whatever the vector.
    EXPECT_EQ(w >> 30, 3u);
    EXPECT_EQ(w & 0x3FF, c.x);
    EXPECT_EQ((w >> 10) & 0x3FF, c.y);
    EXPECT_EQ((w >> 20) & 0x3FF, c.z);
  }
  const float up[3] = {0, 0, 1};
  const uint32_t w = PackNormal1010102(up);
  EXPECT_EQ(w, 0xC0000000u | (1023u << 20) | (512u << 10) | 512u);
  float out[3];
  UnpackNormal1010102(w, out);
  // Zero has no code of its own: 512 decodes to 0.5 / 511.5, about 0.000978.
  EXPECT_NEAR(out[0], 0.000978f, 1e-6f);
  EXPECT_NEAR(out[1], 0.000978f, 1e-6f);
  EXPECT_EQ(out[2], 1.0f);
  // The top two bits are ignored.
  float out2[3];
  UnpackNormal1010102(w & 0x3FFFFFFFu, out2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FloatBits(out[i]), FloatBits(out2[i]));
  const float nan3[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  // A NaN component packs as code 0, the same as -1.
  EXPECT_EQ(PackNormal1010102(nan3) & 0x3FF, 0u);
}

TEST(MathPack, Normal1010102FieldsAreScaledAlike) {
  // The y and z fields use scaled offsets and factors; they must decode the
  // same value as the x field for the same code.
  for (uint32_t q = 0; q < 1024; ++q) {
    float out[3];
    UnpackNormal1010102(q | (q << 10) | (q << 20), out);
    ASSERT_EQ(FloatBits(out[0]), FloatBits(out[1])) << q;
    ASSERT_EQ(FloatBits(out[0]), FloatBits(out[2])) << q;
    ASSERT_NEAR(out[0], (static_cast<float>(q) - 511.5f) / 511.5f, 1e-6f);
  }
}

TEST(MathPack, Normal1010102RoundTripWithinHalfStep) {
  for (float x = -1.0f; x <= 1.0f; x += 0.0173f) {
    const float v[3] = {x, -x, x * 0.5f};
    float out[3];
    UnpackNormal1010102(PackNormal1010102(v), out);
    // The 1023 steps span a width of 2, so half a step is 1/1023; the rest allows for float
    // rounding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], v[i], 1.0f / 1023.0f + 1e-6f);
  }
}

TEST(MathPack, R11G11B10Float) {
  float out[3];
  // x = 1.0 (exponent 15, mantissa 0), y = 2.5 (exponent 16, mantissa 0b010000),
  // z = 0.75 (exponent 14, mantissa 0b10000).
  const uint32_t x = 15u << 6, y = (16u << 6) | 16u, z = (14u << 5) | 16u;
  UnpackR11G11B10Float(x | (y << 11) | (z << 22), out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 2.5f);
  EXPECT_EQ(out[2], 0.75f);
  UnpackR11G11B10Float(63u | (63u << 11) | (31u << 22), out);  // subnormals read as zero
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  // Exponent 31 gives 2^(31 - 15) = 65536 rather than the infinity of the usual small float
  // formats.
  UnpackR11G11B10Float((31u << 6) | (31u << 27), out);  // exponent 31 is a plain large number
  EXPECT_EQ(out[0], 65536.0f);
  EXPECT_EQ(out[2], 65536.0f);
  EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(MathPack, NormalIndexTable) {
  const float (*table)[3] = NormalIndexTable();
  EXPECT_VEC3_NEAR(table[0], -0.525731f, 0.0f, 0.850651f, 0.0f);
  EXPECT_VEC3_NEAR(table[4], -0.16246f, 0.262866f, 0.951056f, 0.0f);
  EXPECT_VEC3_NEAR(table[5], 0.0f, 0.0f, 1.0f, 0.0f);
  float maxDot = -1.0f;
  for (int i = 0; i < NUMVERTEXNORMALS; ++i) {
    EXPECT_NEAR(Vec3Length(table[i]), 1.0f, 2e-6f) << i;
    for (int j = i + 1; j < NUMVERTEXNORMALS; ++j) {
      const float d = Vec3Dot(table[i], table[j]);
      ASSERT_LT(d, 0.99f) << i << " and " << j << " are duplicates";
      if (d > maxDot) maxDot = d;
    }
  }
  EXPECT_NEAR(maxDot, 0.9679f, 1e-4f);
  // No two entries have a dot product above about 0.968, so each one is its own best match and
  // must return its own index.
  for (int i = 0; i < NUMVERTEXNORMALS; ++i) EXPECT_EQ(DirToNormalIndex(table[i]), i);
}

// The direction of a byte: the table's first entry for 0, a unit vector up
// to 161, the zero vector above.
TEST(MathPack, DirectionBytesAboveTheTableGiveTheZeroVector) {
  struct Case {
    int index;
    bool unit;
  } cases[] = {{0, true}, {161, true}, {162, false}, {255, false}};
  for (const Case& c : cases) {
    // The 9s show up in the checks if the call leaves the output unwritten.
    float out[3] = {9, 9, 9};
    DirFromNormalIndex(c.index, out);
    if (c.unit) {
      EXPECT_NEAR(Vec3Length(out), 1.0f, 2e-6f) << c.index;
    } else {
      EXPECT_VEC3_NEAR(out, 0.0f, 0.0f, 0.0f, 0.0f);
    }
  }
  float first[3];
  DirFromNormalIndex(0, first);
  EXPECT_VEC3_NEAR(first, -0.525731f, 0.0f, 0.850651f, 1e-6f);
}

TEST(MathPack, NormalIndexEdges) {
  float out[3] = {9, 9, 9};
  DirFromNormalIndex(162, out);
  EXPECT_FALSE(Vec3IsNonZero(out));
  DirFromNormalIndex(-1, out);
  EXPECT_FALSE(Vec3IsNonZero(out));
  DirFromNormalIndex(5, out);
  EXPECT_VEC3_NEAR(out, 0.0f, 0.0f, 1.0f, 0.0f);
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(DirToNormalIndex(zero), 0);
  EXPECT_EQ(DirToNormalIndex(nullptr), 0);
  // The input is not a table entry and not quite unit length; the closest entry is number 5,
  // straight up.
  const float up[3] = {0.01f, 0.0f, 1.0f};
  EXPECT_EQ(DirToNormalIndex(up), 5);
}

TEST(MathPack, ClampToSignedByte) {
  struct Case {
    // The value is clamped to -128..127 and returned as the unsigned byte with the same bits: -200
    // becomes -128 and then 128.
    int in, out;
  } cases[] = {{-1, 255}, {-200, 128}, {300, 127}, {0, 0}, {127, 127}, {128, 127}, {-128, 128}, {-129, 128}, {5, 5}};
  for (const Case& c : cases) EXPECT_EQ(ClampToSignedByte(c.in), c.out) << c.in;
}
