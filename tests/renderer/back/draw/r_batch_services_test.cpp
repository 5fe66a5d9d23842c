// The small backend services: merged-batch opening and its second pass,
// the 10:10:10:2 normal packing and the vertex writers, and the timing of
// the animated text effect.
#include <gtest/gtest.h>

#include "batch_scene.h"
#include "core/math/math_random.h"
#include "renderer/back/draw/r_batch_services.h"

namespace {

// ---- normal packing and vertex writers ----

TEST(BatchVertexWriters, NormalsPackAsTenBitsPerAxisWithTheTopBitsSet) {
  // Each row gives a direction and the word it must pack to, with x in the low ten bits, then y,
  // then z, and the top two bits set in every row.
  struct Case {
    float x, y, z;
    uint32_t packed;
  };
  // The expected values fit (c + 1) * 511.5 with the fraction dropped: 0 gives 511.5 and packs as
  // 511, 0.5 gives 767.25 and packs as 767, -0.5 gives 255.75 and packs as 255. Rounding to
  // nearest instead would break these rows.
  const Case cases[] = {
      {0, 0, 1, 511u | 511u << 10 | 1023u << 20 | 3u << 30},
      {-1, -1, -1, 3u << 30},
      {1, 1, 1, 1023u | 1023u << 10 | 1023u << 20 | 3u << 30},
      {4, -9, 0, 1023u | 0u << 10 | 511u << 20 | 3u << 30},  // clamped to -1 .. 1
      {0.5f, -0.5f, 0, 767u | 255u << 10 | 511u << 20 | 3u << 30},
  };
  for (const Case& c : cases) EXPECT_EQ(R_PackNormal1010102(c.x, c.y, c.z), c.packed) << c.x << " " << c.y << " " << c.z;
}

TEST(BatchVertexWriters, QuadAndMeshVerticesFillEveryField) {
  GfxBatchVertex v{};
  R_WriteQuadVertex(&v, 3, 4, 0.25f, 0.75f, 0x11223344);
  EXPECT_EQ(v.xyzw[0], 3.0f);
  EXPECT_EQ(v.xyzw[1], 4.0f);
  EXPECT_EQ(v.xyzw[2], 0.0f);
  EXPECT_EQ(v.xyzw[3], 1.0f);
  EXPECT_EQ(v.color, 0x11223344u);
  EXPECT_EQ(v.texCoord[1], 0.75f);
  EXPECT_EQ(v.normal, R_BATCH_NORMAL_2D);
  // The same vertex is written again on purpose: the mesh writer has to replace the z of 0 and the
  // w of 1 that the quad writer left, here with 3 and 0.5.
  R_WriteMeshVertex(&v, 1, 2, 3, 0.5f, 0, 0, 1, 0.1f, 0.2f, 7);
  EXPECT_EQ(v.xyzw[2], 3.0f);
  EXPECT_EQ(v.xyzw[3], 0.5f);
  EXPECT_EQ(v.normal, R_PackNormal1010102(0, 0, 1));
  EXPECT_EQ(v.texCoord[0], 0.1f);
}

// ---- text effect timing ----

uint32_t advancedTwice(uint32_t seed) {
  // RandWithSeed moves the seed on in place, so its result can be dropped. The timing reports its
  // seed after two such steps, and the expected values must take the same two.
  RandWithSeed(&seed);
  RandWithSeed(&seed);
  return seed;
}

class TextFx : public ::testing::Test {
 protected:
  // The 2D time is global and outlives a test. Zero puts it back to the state in which the effect
  // counts its clock as not started.
  void TearDown() override { R_SetBackend2DTime(0); }
};

TEST_F(TextFx, TheEffectsPhasesByTime) {
  constexpr int32_t FX = R_TEXT_STYLE_FX;
  struct Case {
    const char* what;
    const char* text;
    // All times are in milliseconds. The decay start counts from the birth, not from the clock's
    // zero: in the decaying row 3200 - 1000 - 2000 leaves 200 elapsed.
    int32_t now, style, birth, letter, decayStart, decayDuration;
    bool draws, decoding, decaying;
    int32_t visible;
    uint32_t seed;
    int32_t decayElapsed;
  };
  // While decoding, the seed starts from the rest of the current letter's time, the text length,
  // the letters done and the birth time. With letter time 8 and 7 ms elapsed no letter is done and
  // the rest 7 is divided by 8 / 4 = 2, giving 3. With letter time 3 a quarter is 0, so the rest 1
  // is taken undivided, after 7 / 3 = 2 letters.
  const Case cases[] = {
      {"without the style bit", "hello", 5000, 0, 0, 10, 0, 0, true, false, false, 99, 1, 0},
      {"the clock not started", "hello", 0, FX, 0, 10, 100, 100, false, false, false, 99, 1, 0},
      {"born now: one character", "hello", 1000, FX, 1000, 100, 2000, 500, true, true, false, 1,
       advancedTwice(0 + 5 + 0 + 1000), 0},
      {"letter time 8: remainder in quarters", "hello", 1007, FX, 1000, 8, 2000, 500, true, true, false, 1,
       advancedTwice(7 / 2 + 5 + 0 + 1000), 0},
      {"letter time 3: no remainder division", "hello", 1007, FX, 1000, 3, 2000, 500, true, true, false, 3,
       advancedTwice(1 + 5 + 2 + 1000), 0},
      {"letter time 0 never decodes", "hello", 1001, FX, 1000, 0, 2000, 500, true, false, false, 99, 1, 0},
      {"decaying", "hello", 3200, FX, 1000, 10, 2000, 500, true, false, true, 99, advancedTwice(5 + 1000), 200},
      {"over: not drawn", "hello", 3501, FX, 1000, 10, 2000, 500, false, false, false, 99, 1, 0},
      {"colour codes do not print", "^1h^2i", 1020, FX, 1000, 10, 2000, 500, true, false, false, 99, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_SetBackend2DTime(c.now);
    GfxTextFxTiming t{};
    // The limit of 99 exceeds every text here, so a visible count of 99 means that decoding did
    // not cut the text. The seed stays 1 in rows that neither decode nor decay.
    EXPECT_EQ(R_TextFxTiming(c.text, 99, c.style, c.birth, c.letter, c.decayStart, c.decayDuration, &t), c.draws);
    EXPECT_EQ(t.decoding, c.decoding);
    EXPECT_EQ(t.decaying, c.decaying);
    EXPECT_EQ(t.visible, c.visible);
    EXPECT_EQ(t.seed, c.seed);
    EXPECT_EQ(t.decayElapsed, c.decayElapsed);
  }
}

TEST_F(TextFx, MaxCharsLimitsTheDecodingLength) {
  R_SetBackend2DTime(1030);
  GfxTextFxTiming t{};
  // Three of five characters count: 30 ms at 10 ms a letter is past them.
  EXPECT_TRUE(R_TextFxTiming("hello", 3, R_TEXT_STYLE_FX, 1000, 10, 2000, 500, &t));
  EXPECT_FALSE(t.decoding);
  EXPECT_EQ(t.visible, 3);
  EXPECT_TRUE(R_TextFxTiming("hello", 5, R_TEXT_STYLE_FX, 1000, 10, 2000, 500, &t));
  EXPECT_TRUE(t.decoding);
  // 30 ms at 10 ms a letter is three letters done, plus the one being decoded.
  EXPECT_EQ(t.visible, 4);
}

// ---- merged surface batches ----

class SurfaceBatch : public BatchScene {
 protected:
  // The selector is a plain function pointer without user data, so what it selects sits in static
  // members. Key 0 stands for a surface whose selection fails.
  static bool select(GfxDrawContext c, uint64_t key) {
    if (key == 0) return false;
    c.device->material = selected;
    c.device->techniqueType = R_TECHNIQUE_2D;
    c.device->technique = R_MaterialRecord(selected)->techniqueSet->techniques[R_TECHNIQUE_2D];
    return true;
  }
  static bool pending(const Material* m) { return m == pendingMaterial; }
  void TearDown() override {
    // The installed selector is global too: left in place, it would answer in a later test that
    // expects none.
    R_SetSurfaceTechniqueSelector(nullptr);
    BatchScene::TearDown();
  }
  static inline const Material* selected = nullptr;
  static inline const Material* pendingMaterial = nullptr;
};

TEST_F(SurfaceBatch, SkippedWithoutSelectionOrWhileStreaming) {
  EXPECT_FALSE(R_BeginSurfaceBatch({source.get(), device}, 1)) << "no selection installed";
  R_SetSurfaceTechniqueSelector(select);
  selected = twoPass.material();
  EXPECT_FALSE(R_BeginSurfaceBatch({source.get(), device}, 0)) << "the selection refused";
  pendingMaterial = twoPass.material();
  // Key 1 was refused before only for want of a selector. Now the selector accepts it, so this
  // refusal can come only from the stream query.
  R_SetMaterialStreamQuery(pending);
  EXPECT_FALSE(R_BeginSurfaceBatch({source.get(), device}, 1)) << "the material waits for its images";
  pendingMaterial = nullptr;
}

TEST_F(SurfaceBatch, EachPassStartsFromResetObjectConstants) {
  R_SetSurfaceTechniqueSelector(select);
  selected = twoPass.material();
  const GfxDrawContext ctx{source.get(), device};
  // Cleared first, so that the merged-batch flag seen below must have been set by opening the
  // batch.
  source->flags = 0;
  source->surfaceTimeOffset = 2.5f;
  R_SetScriptParmsConstant(source.get(), 0.75f);
  ASSERT_TRUE(R_BeginSurfaceBatch(ctx, 1));
  EXPECT_EQ(source->surfaceTimeOffset, 0.0f);
  EXPECT_EQ(source->lastScriptParm, 0.0f);
  EXPECT_TRUE(source->flags & R_SOURCE_FLAG_MERGED_BATCH);
  EXPECT_EQ(device->pass, &twoPass.technique()->passes[0]);
  // The first pass's drawing changed them; the second starts clean again.
  source->surfaceTimeOffset = 1.0f;
  R_SetScriptParmsConstant(source.get(), 0.5f);
  R_NextSurfaceBatchPass(ctx);
  EXPECT_EQ(source->surfaceTimeOffset, 0.0f);
  EXPECT_EQ(source->lastScriptParm, 0.0f);
  EXPECT_EQ(device->pass, &twoPass.technique()->passes[1]);
  EXPECT_EQ(device->passIndex, 1u);
}

}  // namespace
