// Spherical-harmonics lighting: block lengths and record placement, the
// exponent rule, zero coefficients in every record size, encode then decode
// within a record's step, the directional-light projection, hero lights,
// model lighting and the direction table with its clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_sh_lighting.h"

namespace {

// Packs the three channel exponents into the 16-bit block header as 5-bit fields biased by 8: red
// in bits 10-14, green in 5-9, blue in 0-4. Each exponent must lie in -8..23, or its field spills
// into a neighbour. header(0, 4, 0) gives fields 8, 12, 8, which is 0x2188.
uint16_t header(int32_t r, int32_t g, int32_t b) {
  return uint16_t(((r + 8) << 10) | ((g + 8) << 5) | (b + 8));
}

TEST(ShBlocks, LengthsAndPaddingFollowTheThresholds) {
  struct Case {
    // Both thresholds are inclusive: an exponent up to t0 selects the 8-bit record, one up to t1
    // the 12-bit record, anything larger the 16-bit record. A t0 of -9 rules out the 8-bit record,
    // since no exponent goes below -8.
    ShBlockThresholds t;
    int32_t e[3];
    size_t length;
    const char* what;
  };
  // The records take 9, 14 and 18 bytes after the 2-byte header. The third case runs 2 + 9 = 11,
  // pad to 12, + 14 = 26, + 9 = 35, rounded up to 36.
  const Case cases[] = {
      {{5, 10}, {-8, 0, 5}, 30, "three 8-bit records: 2 + 27 rounded up"},
      {{-9, 23}, {0, 0, 0}, 44, "three 12-bit records, the first at byte 2 without a pad"},
      {{0, 10}, {0, 4, 0}, 36, "8-bit, then a 12-bit record after a pad byte, then 8-bit"},
      {{-9, -9}, {-8, 23, 7}, 56, "three 16-bit records"},
      {{0, 10}, {11, 0, 0}, 38, "16-bit, 8-bit, 8-bit"},
  };
  for (const Case& c : cases) {
    uint8_t block[R_SH_MAX_BLOCK_BYTES] = {};
    const uint16_t h = header(c.e[0], c.e[1], c.e[2]);
    // The header is stored low byte first, whatever the host's byte order.
    block[0] = uint8_t(h & 0xFF);
    block[1] = uint8_t(h >> 8);
    EXPECT_EQ(R_ShBlockLength(c.t, block), c.length) << c.what;
    ShCoefficients out;
    // The decoder has to return the same length as the length query, so that either result can be
    // used to step to the next block.
    EXPECT_EQ(R_DecodeShBlock(c.t, block, &out), c.length) << c.what;
  }
}

TEST(ShBlocks, RecordsStartWhereTheLayoutPutsThem) {
  // Red 8-bit (bytes 2-10), green 12-bit after a pad (bytes 12-25): the
  // green record's c0 is read from bytes 12-13, not 11-12.
  const ShBlockThresholds t{0, 10};
  uint8_t block[R_SH_MAX_BLOCK_BYTES] = {};
  const uint16_t h = header(0, 4, 0);
  block[0] = uint8_t(h & 0xFF);
  block[1] = uint8_t(h >> 8);
  block[2] = 128;   // red c0 = 0.5
  // A decoder that skipped the pad would read bytes 11-12 as 0x00FF and give green about 0.06
  // instead of 8.
  block[11] = 0xFF;  // the pad byte: never read
  block[12] = 0x00;
  block[13] = 0x80;  // green c0 = 32768 * 16 / 65536 = 8
  ShCoefficients out;
  R_DecodeShBlock(t, block, &out);
  EXPECT_FLOAT_EQ(out.c[0][0], 0.5f);
  EXPECT_FLOAT_EQ(out.c[0][1], 8.0f);
  // A bounded read refuses a block cut inside its last record.
  EXPECT_EQ(R_DecodeShBlockBounded(t, block, 30, &out), 0u);
  // A refused read also clears the output: this value was 0.5 after the full decode above.
  EXPECT_EQ(out.c[0][0], 0.0f);
  // Blue's 8-bit record fills bytes 26-34, so 35 bytes hold all the data. The closing pad byte is
  // counted in the returned 36 but need not be present.
  EXPECT_EQ(R_DecodeShBlockBounded(t, block, 35, &out), 36u);
  EXPECT_FLOAT_EQ(out.c[0][1], 8.0f);
  // One byte cannot even hold the header.
  EXPECT_EQ(R_DecodeShBlockBounded(t, block, 1, &out), 0u);
}

// The exponent is floor(log2(m)) + 1, clamped to -8..23, so below the upper clamp m stays strictly
// under 2^e. An exact power of two therefore moves up: 0.75 gives 0, but 1.0 gives 1.
TEST(ShBlocks, ExponentOfAChannel) {
  struct Case {
    float m;
    int32_t e;
  };
  const Case cases[] = {
      {0.0f, -8},    {0.003f, -8}, {0.004f, -7}, {0.5f, 0},  {0.75f, 0}, {1.0f, 1},
      {1.5f, 1},     {4.0f, 3},    {5.0f, 3},    {8.0f, 4},  {1000.0f, 10},
      // The largest magnitude keeps the largest exponent the header holds.
      {8388608.0f, 23}, {1e30f, 23},
  };
  for (const Case& c : cases) EXPECT_EQ(R_ShChannelExponent(c.m), c.e) << c.m;
}

TEST(ShBlocks, ZeroCoefficientsStayZeroInEveryRecordSize) {
  // All-zero input gets exponent -8 in every channel, so these thresholds alone force the 8-bit,
  // 12-bit and 16-bit record in turn.
  const ShBlockThresholds sizes[] = {{-8, 0}, {-9, -8}, {-9, -9}};
  const uint8_t midpoint8 = 128;
  for (const ShBlockThresholds& t : sizes) {
    uint8_t block[R_SH_MAX_BLOCK_BYTES];
    const size_t n = R_EncodeShBlock(t, ShCoefficients{}, block);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 0);  // every exponent -8: field 0
    const bool twelve = t.t0 < -8 && t.t1 == -8;
    if (t.t0 == -8) {
      // Coefficients after c0 are signed and stored around a midpoint, so zero is not a zero byte.
      // The first of them, c1, starts at byte 3 here because c0 takes one byte; in the wider
      // records c0 takes two and c1 starts at byte 4.
      EXPECT_EQ(block[3], midpoint8);
    } else if (twelve) {
      EXPECT_EQ(block[4], 2048 >> 4);
    } else {
      EXPECT_EQ(block[5], 0x80);  // 32768, high byte
    }
    ShCoefficients out;
    EXPECT_EQ(R_DecodeShBlock(t, block, &out), n);
    // The 12-bit record reads c1's low bits from the top of c8's high byte
    // (the midpoint's 0x80): eight of its steps above zero, as stored.
    const float step12 = 2.0f * std::ldexp(1.0f, -8) / 4096.0f;
    for (int k = 0; k < R_SH_COEFFS; ++k)
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(out.c[k][ch], twelve && k == 1 && ch < 3 ? 8 * step12 : 0.0f) << k << " " << ch;
  }
}

TEST(ShBlocks, EncodeThenDecodeStaysWithinTheRecordsStep) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(178);
  std::uniform_real_distribution<float> magnitude(-3.0f, 12.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const ShBlockThresholds t{2, 7};  // all three record sizes occur
  int seen[3] = {};
  for (int round = 0; round < 2000; ++round) {
    ShCoefficients in{};
    for (int ch = 0; ch < 3; ++ch) {
      const float m = std::exp2(magnitude(rng));
      // c0 is stored as an unsigned fraction of the scale, so the input must not be negative; the
      // other coefficients may have either sign.
      in.c[0][ch] = std::fabs(unit(rng)) * m;
      for (int k = 1; k < R_SH_COEFFS; ++k) in.c[k][ch] = unit(rng) * m;
    }
    uint8_t block[R_SH_MAX_BLOCK_BYTES];
    const size_t n = R_EncodeShBlock(t, in, block);
    ShCoefficients out;
    ASSERT_EQ(R_DecodeShBlock(t, block, &out), n);
    const uint16_t h = uint16_t(block[0] | (block[1] << 8));
    for (int ch = 0; ch < 3; ++ch) {
      // The exponent is taken from the encoded header, so the tolerance follows the scale the
      // block really uses.
      const int32_t e = int32_t((h >> (10 - 5 * ch)) & 0x1F) - 8;
      const float s = std::ldexp(1.0f, e);
      const int kind = e <= t.t0 ? 0 : e <= t.t1 ? 1 : 2;
      ++seen[kind];
      // The 12-bit record still keeps c0 in 16 bits, so only the 8-bit record has the coarse c0
      // step.
      const float c0Step = kind == 0 ? s / 256.0f : s / 65536.0f;
      // Signed coefficients span -s..s, twice the range of c0, hence the factor 2. With e = 2 the
      // scale is 4: c0 moves in steps of 1/64 and the rest in steps of 1/32.
      const float step = kind == 0 ? 2 * s / 256.0f : kind == 1 ? 2 * s / 4096.0f : 2 * s / 65536.0f;
      EXPECT_LE(std::fabs(out.c[0][ch] - in.c[0][ch]), c0Step * 1.001f) << round;
      for (int k = 1; k < R_SH_COEFFS; ++k) {
        // The 12-bit record keeps c1's low bits where c8's top bits are.
        const float allowed = kind == 1 && k == 1 ? 16 * step : step;
        EXPECT_LE(std::fabs(out.c[k][ch] - in.c[k][ch]), allowed * 1.001f) << round << " " << ch << " " << k;
      }
    }
  }
  // Without this check, a change to the thresholds or the magnitude range could leave a record
  // size untested while the loop still passed.
  for (int kind = 0; kind < 3; ++kind) EXPECT_GT(seen[kind], 0) << kind;
}

TEST(ShLights, DirectionalLightProjection) {
  ShCoefficients c{};
  // The direction has unit length and x = 0, so the terms containing x alone, xy and xz vanish.
  // Unequal colours expose swapped channels. Term 7 is 0.078125 * (3 * 0.64 - 1) = 0.0719 before
  // the colour is applied.
  const float d[3] = {0.0f, 0.6f, 0.8f}, colour[3] = {1.0f, 2.0f, 4.0f};
  R_AddShDirectionalLight(&c, d, colour);
  const float k0 = 0.25000036f, k1 = 0.500001f, k2 = 0.93749934f, k3 = 0.07812521f, k4 = 0.23437484f;
  const float expect[9] = {k0, 0.0f, k1 * 0.6f, k1 * 0.8f, 0.0f, k2 * 0.48f, 0.0f, k3 * (3 * 0.64f - 1), k4 * -0.36f};
  for (int k = 0; k < 9; ++k)
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c.c[k][ch], expect[k] * colour[ch], 1e-5f) << k << " " << ch;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(c.c[k][3], 0.0f);
  const float ambient[3] = {0.5f, 0.25f, 0.125f};
  R_AddShAmbient(&c, ambient);
  // Ambient goes into c0 unscaled, on top of what the directional light left there: 0.25 + 0.5 for
  // red.
  EXPECT_NEAR(c.c[0][0], k0 + 0.5f, 1e-6f);
}

GfxHeroLight spot() {
  GfxHeroLight l{};
  l.type = R_HERO_LIGHT_SPOT;
  l.falloff = 0;
  l.colour[0] = l.colour[1] = l.colour[2] = 2.0f;
  l.direction[2] = 1.0f;  // towards the light: it shines down
  l.origin[2] = 100.0f;
  l.radius = 200.0f;
  l.cosOuter = 0.5f;
  l.cosInner = 0.9f;
  l.exponent = 10;
  return l;
}

TEST(ShLights, HeroLightAtAPoint) {
  struct Case {
    float point[3];
    int32_t exponent;
    int32_t answer;
    float colour;  // red, when it reaches
    const char* what;
  };
  // Straight below at 50: linear falloff 1 - 50/200, inside the inner cone.
  // At (0, 86.6, 50): cosine 0.5: on the outer edge, outside.
  // At (50, 0, 50): cosine 0.7071: t = (0.7071 - 0.5) / 0.4.
  const float t = (float(M_SQRT1_2) - 0.5f) / 0.4f;
  // The distance from the light to (50, 0, 50) is 70.71, so the falloff is 0.646 and t is about
  // 0.518. With exponent 3 the red result is 2 * 0.646 * 0.139 = 0.18.
  const float d = std::sqrt(5000.0f);
  // The point 0.0005 above the origin is also behind the light, so its answer shows that the
  // origin test takes precedence over the cone.
  const Case cases[] = {
      {{0, 0, 50}, 10, R_HERO_LIGHT_REACHES, 2.0f * 0.75f, "on the axis"},
      {{0, 0, -150}, 10, R_HERO_LIGHT_OUTSIDE, 0, "past the radius"},
      {{0, 0, 100.0005f}, 10, R_HERO_LIGHT_AT_ORIGIN, 0, "at the origin"},
      {{0, 86.60254f, 50}, 10, R_HERO_LIGHT_OUTSIDE, 0, "on the outer edge"},
      {{0, 0, 150}, 10, R_HERO_LIGHT_OUTSIDE, 0, "behind the light"},
      {{50, 0, 50}, 10, R_HERO_LIGHT_REACHES, 2.0f * (1 - d / 200) * std::pow(t, 10.0f), "between the cones"},
      {{50, 0, 50}, 3, R_HERO_LIGHT_REACHES, 2.0f * (1 - d / 200) * t * t * t, "a short exponent"},
      {{50, 0, 50}, -2, R_HERO_LIGHT_REACHES, 2.0f * (1 - d / 200), "a negative exponent: no cone factor"},
  };
  for (const Case& c : cases) {
    GfxHeroLight l = spot();
    l.exponent = c.exponent;
    float dir[3] = {}, colour[3] = {};
    EXPECT_EQ(R_HeroLightAtPoint(&l, c.point, dir, colour), c.answer) << c.what;
    if (c.answer != R_HERO_LIGHT_REACHES) continue;
    EXPECT_NEAR(colour[0], c.colour, 1e-4f) << c.what;
    EXPECT_NEAR(std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]), 1.0f, 1e-5f) << c.what;
    EXPECT_GT(dir[2], 0.0f) << c.what;  // towards the light
  }
  // Omni lights have no cone.
  GfxHeroLight omni = spot();
  // The cone fields keep their spot values and the point is one the spot rejects as behind it, so
  // the type alone makes the difference.
  omni.type = 3;
  const float above[3] = {0, 0, 150};
  float dir[3], colour[3];
  EXPECT_EQ(R_HeroLightAtPoint(&omni, above, dir, colour), R_HERO_LIGHT_REACHES);
}

TEST(ShLights, ModelLightingAddsAmbientAndHeroLights) {
  // The dvar pointer is shared with the rest of the renderer, so it is put back at the end.
  dvar* saved = rdv.r_heroLighting;
  rdv.r_heroLighting = Dvar_RegisterBool("r_heroLighting", false, 0);
  const GfxHeroLight light = spot();
  R_SetHeroLights(&light, 1);
  const float position[3] = {0, 0, 50}, base[3] = {1, 1, 1}, override[3] = {5, 5, 5};
  ShCoefficients c{};
  R_AddModelLighting(&c, ShModelLightingRequest{nullptr, base, override});
  EXPECT_EQ(c.c[0][0], 0.0f) << "no position";
  // The override only replaces a base colour that is present; by itself it adds no ambient.
  R_AddModelLighting(&c, ShModelLightingRequest{position, nullptr, override});
  EXPECT_EQ(c.c[0][0], 0.0f) << "hero lights off and no base colour";
  R_AddModelLighting(&c, ShModelLightingRequest{position, base, override});
  EXPECT_EQ(c.c[0][0], 5.0f) << "the override wins";
  EXPECT_EQ(c.c[3][0], 0.0f) << "hero lights off";
  Dvar_SetBool(rdv.r_heroLighting, true);
  // Clears the 5.0 of ambient so that the sums below hold the hero light alone: colour 2 times
  // falloff 0.75, or 1.5.
  c = ShCoefficients{};
  R_AddModelLighting(&c, ShModelLightingRequest{position, nullptr, nullptr});
  EXPECT_NEAR(c.c[0][0], 0.25000036f * 1.5f, 1e-5f);
  EXPECT_NEAR(c.c[3][0], 0.500001f * 1.5f, 1e-5f);  // from straight above
  R_SetHeroLights(nullptr, 0);
  // The value must be reset before the pointer is restored, because afterwards rdv no longer
  // refers to the dvar registered here.
  Dvar_SetBool(rdv.r_heroLighting, false);
  rdv.r_heroLighting = saved;
}

TEST(ShDirections, TheTableAndItsClamps) {
  // Fills the table that the getter and the conversion below read.
  R_InitShDirections();
  const float (*dirs)[3] = R_GetShDirections();
  const float n = 1.0f / std::sqrt(3.0f);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(dirs[0][a], -n, 1e-3f) << "the first direction";
  // The second is (-1/3, -1, -1) normalised; the last (1, 1, 1).
  const float second = 1.0f / std::sqrt(1.0f / 9.0f + 2.0f);
  // x is the component that changes first between neighbouring entries; here it is -0.688 / 3 =
  // -0.229.
  EXPECT_NEAR(dirs[1][0], -second / 3.0f, 1e-3f);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(dirs[R_SH_DIRECTIONS - 1][a], n, 1e-3f);
  for (int i = 0; i < R_SH_DIRECTIONS; ++i) {
    const float len = std::sqrt(dirs[i][0] * dirs[i][0] + dirs[i][1] * dirs[i][1] + dirs[i][2] * dirs[i][2]);
    EXPECT_NEAR(len, 1.0f, 2e-3f) << i;
  }
  ShCoefficients c{};
  c.c[0][0] = -5.0f;     // below zero: 0
  // 65504 is the largest finite half, so clamping keeps infinity out of the table.
  c.c[0][1] = 1.0e6f;    // above the half range: 65504
  c.c[0][2] = 1.0f;
  c.c[3][2] = 0.5f;      // brighter from above
  uint16_t table[R_SH_DIRECTIONS][3];
  R_ShToDirectionTable(c, table);
  for (int i = 0; i < R_SH_DIRECTIONS; ++i) {
    EXPECT_EQ(table[i][0], 0u) << i;
    EXPECT_EQ(table[i][1], FloatToHalf(65504.0f)) << i;
    // The coefficients are evaluated without further basis constants, so c3 simply scales z. The
    // expected value uses the table's own direction, which is only near unit length, because the
    // halves are compared exactly.
    EXPECT_EQ(table[i][2], FloatToHalf(1.0f + 0.5f * dirs[i][2])) << i;
  }
}

}  // namespace
