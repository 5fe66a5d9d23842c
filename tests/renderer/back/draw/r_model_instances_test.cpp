// The instance matrix against a double-precision reference and its
// fixed-point edge cases, the transposed buffer layout, the batch masks and
// the entity-info comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "renderer/back/draw/r_model_instances.h"

namespace {

// Checks the arithmetic and the comparisons that instance drawing rests on, without issuing a
// draw. The matrix tests build a transform and an eye, call R_BuildInstanceMatrix and compare the
// result with known values or with a reference worked out in double. The batch tests change one
// thing between two draw surfaces or two entity infos and ask whether they still belong together.
// The random tests use fixed seeds, so a failing case number names the same input on the next run
// with the same library.
constexpr float ONE4[4] = {1, 1, 1, 1};

// The rotation is the identity, so only the translation varies. Origins are fixed point, 4096 to
// the unit.
GfxInstanceTransform at(int32_t x, int32_t y, int32_t z) { return {{0, 0, 0, 1}, {x, y, z}}; }

TEST(InstanceMatrix, TranslationIsFixedPointOriginMinusTruncatedEye) {
  struct Case {
    float eyeX;
    // With the origin at 4096, an eye of 0.00001 scales to about 0.04 and truncates to 0, which
    // leaves 1.0. An eye of -0.5 becomes -2048, and 4096 + 2048 = 6144 gives 1.5.
    float want;
  } cases[] = {{0.5f, 0.5f}, {0.00001f, 1.0f}, {-0.5f, 1.5f}, {1.0f, 0.0f}};
  for (const Case& c : cases) {
    float m[4][4];
    const float eye[4] = {c.eyeX, 0, 0, -1};
    R_BuildInstanceMatrix(m, at(4096, 0, 0), ONE4, eye);
    EXPECT_EQ(m[3][0], c.want) << c.eyeX;
    EXPECT_EQ(m[3][3], 1.0f);
  }
}

TEST(InstanceMatrix, FarOriginsKeepTheirFractionEyeRelative) {
  // 2^18 units out a float has 1/32-unit steps; the fixed point keeps 1/4096.
  float m[4][4];
  const float eye[4] = {262144.0f, 0, 0, -1};
  // 262144 * 4096 is 2^30 and still fits 32 bits with the 1 added. Subtracting the eye as an
  // integer leaves exactly that 1, which a float position would have lost.
  R_BuildInstanceMatrix(m, at(262144 * 4096 + 1, 0, 0), ONE4, eye);
  EXPECT_EQ(m[3][0], 1.0f / 4096.0f);
}

TEST(InstanceMatrix, RowsAreScaledAxesWithinOneUlpOfDoubleReference) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> q(-1.0f, 1.0f), sc(0.1f, 8.0f), e(-30000.0f, 30000.0f);
  // Origins up to 120000000 and eyes up to 30000 * 4096 = 122880000 differ by less than 2^31. The
  // 32-bit difference never wraps here, so the plain double subtraction below is a fair reference.
  std::uniform_int_distribution<int32_t> o(-120000000, 120000000);
  for (int i = 0; i < 10000; ++i) {
    float v[4] = {q(rng), q(rng), q(rng), q(rng)};
    // The reference formulas hold for unit quaternions only, so the random one is normalised
    // first.
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    GfxInstanceTransform t{{v[0] / len, v[1] / len, v[2] / len, v[3] / len}, {o(rng), o(rng), o(rng)}};
    const float s = sc(rng);
    const float scale[4] = {s, s, s, s};
    const float eye[4] = {e(rng), e(rng), e(rng), -1};
    float m[4][4];
    R_BuildInstanceMatrix(m, t, scale, eye);
    const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    // The first three rows are the rotated axes times the scale. The last row is the translation,
    // which the scale leaves alone.
    const double ref[4][4] = {
        {(1 - 2 * (y * y + z * z)) * s, 2 * (x * y + z * w) * s, 2 * (x * z - y * w) * s, 0},
        {2 * (x * y - z * w) * s, (1 - 2 * (x * x + z * z)) * s, 2 * (y * z + x * w) * s, 0},
        {2 * (x * z + y * w) * s, 2 * (y * z - x * w) * s, (1 - 2 * (x * x + y * y)) * s, 0},
        {(t.origin[0] - std::trunc(double(eye[0]) * 4096.0)) / 4096.0,
         (t.origin[1] - std::trunc(double(eye[1]) * 4096.0)) / 4096.0,
         (t.origin[2] - std::trunc(double(eye[2]) * 4096.0)) / 4096.0, 1}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const float want = float(ref[r][c]);
        // The allowed error is one float step above the wanted magnitude, so it grows and shrinks
        // with the value. For a wanted 0 it is the smallest denormal.
        const float ulp = std::nextafter(std::fabs(want), std::numeric_limits<float>::infinity()) - std::fabs(want);
        ASSERT_LE(std::fabs(m[r][c] - want), ulp) << "instance " << i << " element " << r << "," << c;
      }
  }
}

// The translation is the 32-bit difference scaled to units and rounded to
// f32 once: exactly the literal double form, over the whole range of
// origins and eyes, wrapping included.
TEST(InstanceMatrix, TranslationEqualsTheDoubleFormBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> e(-600000.0f, 600000.0f);
  for (int i = 0; i < 200000; ++i) {
    // Raw generator values cover the whole 32-bit range on two axes, so differences wrap. The
    // third origin stays within one unit of zero, where small fractions matter.
    const GfxInstanceTransform t{{0, 0, 0, 1}, {int32_t(rng()), int32_t(rng()), int32_t(rng() % 8192) - 4096}};
    const float eye[4] = {e(rng), i % 2 ? e(rng) : 0.00001f * float(i % 7), float(i % 5) - 2.0f, -1};
    float m[4][4];
    R_BuildInstanceMatrix(m, t, ONE4, eye);
    for (int c = 0; c < 3; ++c) {
      // An eye of 600000 scales to 2457600000, past the 32-bit range, so it goes through 64 bits
      // before the low 32 are kept.
      const int32_t eyeFixed = int32_t(uint32_t(int64_t(std::trunc(double(eye[c]) * 4096.0))));
      // The subtraction is done unsigned because signed overflow is undefined, while unsigned
      // values wrap.
      const int32_t d = int32_t(uint32_t(t.origin[c]) - uint32_t(eyeFixed));
      // A 32-bit integer over 4096 is exact in double, so the conversion to float is the only
      // rounding.
      const float want = float(double(d) * (1.0 / 4096.0));
      // Comparing bytes also tells 0.0 from -0.0, which a float comparison would accept as equal.
      ASSERT_EQ(std::memcmp(&m[3][c], &want, sizeof(want)), 0) << "case " << i << " axis " << c;
    }
  }
}

TEST(InstanceMatrix, TransposedLayoutPutsTranslationInTheFourthColumn) {
  float m[4][4], t[4][4];
  const float eye[4] = {0, 0, 0, -1};
  const float s[4] = {2, 2, 2, 2};
  // A quarter turn about z, at 1, 2 and 3 units. The turn makes the matrix unsymmetric, so a
  // missing transpose would show.
  GfxInstanceTransform tr{{0, 0, 0.70710678f, 0.70710678f}, {4096, 8192, 12288}};
  R_BuildInstanceMatrix(m, tr, s, eye);
  R_TransposeInstanceMatrix(m, t);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c], m[c][r]);
    // With the eye at zero, rows 0 to 2 end in the translations 1, 2 and 3.
    EXPECT_EQ(t[r][3], float(r + 1));
  }
  EXPECT_EQ(t[3][0], 0.0f);
  EXPECT_EQ(t[3][3], 1.0f);
}

DrawSurf surf(uint64_t w0, uint64_t w1) { return {w0, w1}; }

TEST(InstanceBatch, MasksDecideWhichDifferencesContinue) {
  // Material value 1 at bit 30, bit 24 set and list position 10; the second word holds type 9 from
  // bit 1 up.
  const DrawSurf first = surf(0x40000000ull | 0x1000000ull | 10, 0x12);
  struct Case {
    const char* what;
    DrawSurf next;
    bool unlit, lit, keyedPlain, keyedColor;
  } cases[] = {
      {"probe index", surf(first.fields | (7ull << 16), first.sortKey), true, true, true, true},
      {"list position", surf((first.fields & ~0xFFFFull) | 99, first.sortKey), true, true, true, false},
      {"word 1 high bits", surf(first.fields, first.sortKey | (1ull << 40)), true, true, false, false},
      {"word 1 bit 22", surf(first.fields, first.sortKey | (1ull << 22)), true, true, false, false},
      {"surface flags", surf(first.fields | (1ull << 27), first.sortKey), true, false, false, false},
      {"material bits", surf(first.fields | (1ull << 31), first.sortKey), false, false, false, false},
      {"word 1 type bits", surf(first.fields, first.sortKey ^ 0x4), false, false, false, false},
  };
  // Each surface is compared under four mask sets. Moving from list 10 to 99, for example,
  // continues the batch under the first three but ends it for class 4, and a change of bit 27
  // continues it only under the unlit masks.
  for (const Case& c : cases) {
    EXPECT_EQ(R_SameInstanceBatch(R_INSTANCE_UNLIT_MASKS, first, c.next), c.unlit) << c.what;
    EXPECT_EQ(R_SameInstanceBatch(R_INSTANCE_LIT_MASKS, first, c.next), c.lit) << c.what;
    EXPECT_EQ(R_SameInstanceBatch(R_MaterialKeyedMasks(1), first, c.next), c.keyedPlain) << c.what;
    EXPECT_EQ(R_SameInstanceBatch(R_MaterialKeyedMasks(4), first, c.next), c.keyedColor) << c.what;
  }
}

TEST(InstanceBatch, ModelColorClassesKeepTheList) {
  // The surfaces differ only in list position, 10 against 11, so a class that keeps the list in
  // its key must end the batch here.
  const DrawSurf a = surf(0x40000000ull | 10, 0x12), b = surf(0x40000000ull | 11, 0x12);
  for (uint32_t k = 0; k < 40; ++k) {
    const bool keeps = k == 2 || k == 4 || k == 6 || k == 8 || k == 10 || k == 12 || k == 26 || k == 28 || k == 30;
    EXPECT_EQ(R_SameInstanceBatch(R_MaterialKeyedMasks(k), a, b), !keeps) << k;
  }
}

TEST(InstanceBatch, EntityInfoDifferences) {
  GfxEntityDrawInfo base{};
  base.flags = 0x1;
  // Each edit works on two new copies of base, so what one changes cannot reach the next check.
  auto differs = [&](auto edit) {
    GfxEntityDrawInfo a = base, b = base;
    edit(a, b);
    return R_EntityInfoBreaksBatch(a, b);
  };
  EXPECT_FALSE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo&) {}));
  EXPECT_FALSE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.flags |= 0x20; }));  // outside 0x1E401F
  // 0x4000 lies inside the compared mask 0x1E401F, unlike the 0x20 above.
  EXPECT_TRUE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.flags |= 0x4000; }));
  EXPECT_TRUE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.colorTransform[1] = 5; }));
  EXPECT_TRUE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.packedColor = 5; }));
  EXPECT_TRUE(differs([](GfxEntityDrawInfo& a, GfxEntityDrawInfo& b) {
    a.timeOffset = b.timeOffset = std::numeric_limits<float>::quiet_NaN();
  }));
  EXPECT_TRUE(differs([](GfxEntityDrawInfo& a, GfxEntityDrawInfo& b) {
    a.scriptParm = b.scriptParm = std::numeric_limits<float>::quiet_NaN();
  }));
  // The model-colour block counts only when the info in effect uses it.
  EXPECT_FALSE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.modelColorData[3] = 1; }));
  EXPECT_FALSE(differs([](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.modelColorLast = 1; }));
  // Both infos get the flag, so the model-colour field is the only difference left between them.
  EXPECT_TRUE(differs([](GfxEntityDrawInfo& a, GfxEntityDrawInfo& b) {
    a.flags |= R_ENTITY_INFO_MODEL_COLOR;
    b.flags |= R_ENTITY_INFO_MODEL_COLOR;
    b.modelColorData[3] = 1;
  }));
  EXPECT_TRUE(differs([](GfxEntityDrawInfo& a, GfxEntityDrawInfo& b) {
    a.flags |= R_ENTITY_INFO_MODEL_COLOR;
    b.flags |= R_ENTITY_INFO_MODEL_COLOR;
    b.modelColorLast = 1;
  }));
}

}  // namespace
