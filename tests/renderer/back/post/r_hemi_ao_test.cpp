// The compute-shader hemispherical AO without a device: the final tables
// against the built-in compute-shader table, the texture sizes, and the
// dispatches of the depth preparation and the driver by hierarchy depth
// and quality (shaders, groups, textures read and written, constants), the
// scene index each view's final pass flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_ssao.h"

namespace {

// One recorded dispatch, copied by value so the tests can look at it after the driver has
// returned. A null name becomes an empty string, so an unbound slot compares equal to "".
struct Dispatch {
  std::string shader;
  uint32_t groups[3];
  std::string uav0;
  std::vector<std::string> reads;
  float constants[32];
};
std::vector<Dispatch> g_dispatches;
// The recorder the fixture installs. It appends in call order, so an index into g_dispatches is
// the position of a dispatch in the frame and back() is the last pass issued.
void record(const GfxAoDispatchRecord& r) {
  Dispatch d{r.shader ? r.shader : "", {r.groups[0], r.groups[1], r.groups[2]}, r.uav0 ? r.uav0 : "", {}, {}};
  for (const char* s : r.resources) d.reads.push_back(s ? s : "");
  // Copies the full size of the destination, so the record must carry at least 32 floats.
  std::memcpy(d.constants, r.constants, sizeof(d.constants));
  g_dispatches.push_back(d);
}

GfxSsaoSettings hemiSettings(uint8_t depth, uint8_t quality) {
  GfxSsaoSettings s{};
  s.mode = 2;
  s.hemiEnable = 1;
  s.hemiHierarchyDepth = depth;
  s.hemiQualityLevel = quality;
  s.hemiCombineBeforeBlur = 1;
  s.hemiDepthSquash = 2048.0f;
  s.hemiRejectionFalloff = 0.5f;
  s.hemiStrength = 0.5f;
  s.hemiNoiseFilterTolerance = -4.0f;
  s.hemiBlurTolerance = -3.0f;
  s.hemiUpsampleTolerance = -5.0f;
  return s;
}

class HemiAo : public ::testing::Test {
 protected:
  // The textures get their sizes before anything is recorded, and the list is cleared because it
  // is global and would otherwise still hold the previous test's dispatches.
  void SetUp() override {
    R_InitHemiAoSized(1280, 720);
    g_dispatches.clear();
    R_SetAoDispatchRecorder(record);
  }
  void TearDown() override {
    R_SetAoDispatchRecorder(nullptr);
    R_ShutdownHemiAo();
  }
  static std::vector<std::string> shaders() {
    std::vector<std::string> out;
    for (const Dispatch& d : g_dispatches) out.push_back(d.shader);
    return out;
  }
  // The fourth member and the flag select the final shader variant; the last test gets 86 = 64 +
  // 22 from 22 and true.
  GfxHemiAoView view{4.0f, 0.75f, 1280, 6, false};
};

TEST(HemiAoTables, TheFinalNamesAreTheBuiltinComputeShaderRowsInOrder) {
  // Stays -1 if the name is not in the table; the assertion below then stops the test before a
  // negative row is looked up.
  int32_t first = -1;
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
    if (std::string(R_BuiltinComputeShaderName(row)) == "cs_hemi_ao_blur_upsample_post_mul_blend_out/main")
      first = row + 1;
  ASSERT_GT(first, 0);
  // Groups in table order: AO 0, 1, 2 without model AO, then 1, 2 with it;
  // in each, the five tables of the seven fog forms.
  const uint32_t fogs[7] = {0, 4, 20, 52, 36, 8, 24};
  // A variant index is built from bits that do not overlap: the AO value in the low two, the fog
  // form in multiples of 4 and model AO as 64. So or-ing equals adding, as in 2 | 20 = 22.
  const uint32_t groups[5] = {0, 1, 2, 64 + 1, 64 + 2};
  int32_t row = first;
  uint32_t present = 0;
  for (uint32_t g : groups)
    for (uint32_t t = 0; t < R_HEMI_AO_FINAL_TABLES; ++t)
      for (uint32_t f : fogs) {
        const char* name = R_HemiAoFinalShaderName(t, g | f);
        // Null is refused first because EXPECT_STREQ takes two null strings as equal, which would
        // let a missing variant pass.
        ASSERT_NE(name, nullptr) << t << " " << (g | f);
        EXPECT_STREQ(name, R_BuiltinComputeShaderName(row)) << "row " << row;
        ++row;
      }
  // The loops above have already found 5 groups x 5 tables x 7 fog forms = 175 names, so a total
  // of exactly 175 means that no other index holds one.
  for (uint32_t t = 0; t < R_HEMI_AO_FINAL_TABLES; ++t)
    for (uint32_t v = 0; v < R_HEMI_AO_FINAL_VARIANTS; ++v) present += R_HemiAoFinalShaderName(t, v) != nullptr;
  EXPECT_EQ(present, 175u) << "every other index is empty";
  EXPECT_EQ(R_HemiAoFinalShaderName(0, 64), nullptr) << "model AO without an AO value";
  EXPECT_EQ(R_HemiAoFinalShaderName(0, 3), nullptr);
}

TEST_F(HemiAo, TexturesAreSizedRoundingUp) {
  // Sizes the textures again over the fixture's 1280 x 720, with odd numbers that make the
  // rounding visible.
  R_InitHemiAoSized(1281, 719);
  const GfxHemiAoResources* r = R_GetHemiAoResources();
  // Index 0 is the half size, (1281 + 1) / 2 = 641, and index 3 a sixteenth, (1281 + 15) / 16 =
  // 81. Rounding down would give 640 and 80.
  EXPECT_EQ(r->depthDownSized[0].width, 641u);
  EXPECT_EQ(r->depthDownSized[0].height, 360u);
  EXPECT_EQ(r->depthDownSized[3].width, 81u);
  // The de-interleaved textures are a quarter of the down-sized ones each way and spread the
  // pixels over 16 slices: 1281 / 8 rounds up to 161, and at index 3 1281 / 64 rounds up to 21.
  EXPECT_EQ(r->depthDeInterleaved[0].width, 161u);
  EXPECT_EQ(r->depthDeInterleaved[0].slices, 16u);
  EXPECT_EQ(r->depthDeInterleaved[3].width, 21u);
  EXPECT_EQ(r->depthDeInterleaved[3].height, 12u);
  EXPECT_EQ(r->aoSmoothed[2].width, r->depthDownSized[2].width);
  EXPECT_NEAR(r->thickness[0], std::sqrt(0.96f), 1e-6);
  EXPECT_NEAR(r->thickness[11], std::sqrt(0.27999997f), 1e-6);
}

TEST_F(HemiAo, DepthPreparationDoesLevelsThreeAndFourOnlyBeyondDepthTwo) {
  for (uint8_t depth : {1, 2, 3}) {
    // The cast matters: a uint8_t would be printed as a character.
    SCOPED_TRACE(int(depth));
    g_dispatches.clear();
    GfxSsaoSettings s = hemiSettings(depth, 1);
    R_HemiAoPrepareDepth(nullptr, nullptr, s, view);
    const GfxHemiAoResources* r = R_GetHemiAoResources();
    // An assertion rather than an expectation, since the entries are indexed right after it.
    ASSERT_EQ(g_dispatches.size(), depth > 2 ? 2u : 1u);
    EXPECT_EQ(g_dispatches[0].shader, "cs_hemi_ao_prepare_depth_buffers1/main");
    EXPECT_EQ(g_dispatches[0].groups[0], r->depthDeInterleaved[1].width) << "a group per 16 x 16 pixels";
    // 1280 / 16 = 80 and 720 / 16 = 45 divide exactly and get no extra group, unlike the final
    // blur-upsample further down.
    EXPECT_EQ(g_dispatches[0].groups[0], 80u);
    EXPECT_EQ(g_dispatches[0].groups[1], 45u);
    EXPECT_EQ(g_dispatches[0].uav0, "HemiAO FloatZ RW");
    EXPECT_FLOAT_EQ(g_dispatches[0].constants[0], 4.0f);
    // The constant is the reciprocal of hemiDepthSquash.
    EXPECT_FLOAT_EQ(g_dispatches[0].constants[1], 1.0f / 2048.0f);
    if (depth > 2) {
      EXPECT_EQ(g_dispatches[1].shader, "cs_hemi_ao_prepare_depth_buffers2/main");
      EXPECT_EQ(g_dispatches[1].groups[0], r->depthDeInterleaved[3].width);
      EXPECT_EQ(g_dispatches[1].reads[0], "HemiAO Depth Down-Sized 2");
      // The width of Down-Sized 2, the texture this pass reads: 1280 / 4 = 320.
      EXPECT_FLOAT_EQ(g_dispatches[1].constants[0], 1.0f / 320.0f);
    }
  }
  g_dispatches.clear();
  GfxSsaoSettings s = hemiSettings(1, 1);
  s.hemiMaxDepthDownsample = 1;
  R_HemiAoPrepareDepth(nullptr, nullptr, s, view);
  EXPECT_EQ(g_dispatches[0].shader, "cs_hemi_ao_prepare_depth_buffers1_max_depth/main");
}

TEST_F(HemiAo, DepthOneRendersLevelOneAndTheFinalReadsReInterleavedOne) {
  GfxSsaoSettings s = hemiSettings(1, 0);
  R_DrawHemiAo(nullptr, nullptr, s, view, nullptr);
  ASSERT_EQ(shaders().size(), 2u);
  EXPECT_EQ(g_dispatches[0].shader, "cs_hemi_ao_render1/main");
  EXPECT_EQ(g_dispatches[0].uav0, "HemiAO AO Re-Interleaved 1");
  EXPECT_EQ(g_dispatches[0].groups[2], 16u);
  // Quality "Very Low": no high-quality input, the first table.
  EXPECT_EQ(g_dispatches[1].shader, "cs_hemi_ao_blur_upsample_ssao_fog/main");
  // Slot 2 holds the AO of the level being blurred and slot 3 its high-quality AO, which stays
  // unbound at quality 0.
  EXPECT_EQ(g_dispatches[1].reads[2], "HemiAO AO Re-Interleaved 1");
  EXPECT_EQ(g_dispatches[1].reads[3], "");
  EXPECT_EQ(g_dispatches[1].uav0, "HemiAO Scene PingPong RW");
  // With a single level the only blur-upsample is the final one, which writes the scene, so no
  // smoothed texture is needed in between.
  for (const Dispatch& d : g_dispatches) EXPECT_EQ(d.uav0.find("Smoothed"), std::string::npos);
}

TEST_F(HemiAo, QualityDecidesTheHighQualityLevelsAndDepthThreeRendersThreeLevels) {
  struct Case {
    uint8_t depth, quality;
    std::vector<std::string> writes;  // AO renders and blur-upsamples, in order
  };
  // Renders run from the coarsest level to the finest, a high-quality render following directly on
  // its level's ordinary one. The blur-upsamples then climb back up, each writing the next finer
  // level. The coarsest level never has a smoothed texture, because the climb starts from its
  // rendered AO.
  const std::vector<Case> cases = {
      {3, 0,
       {"HemiAO AO Re-Interleaved 3", "HemiAO AO Re-Interleaved 2", "HemiAO AO Re-Interleaved 1",
        "HemiAO AO Smoothed 2", "HemiAO AO Smoothed 1", "HemiAO Scene PingPong RW"}},
      {4, 4,
       {"HemiAO AO Re-Interleaved 4", "HemiAO AO High Quality 4", "HemiAO AO Re-Interleaved 3",
        "HemiAO AO High Quality 3", "HemiAO AO Re-Interleaved 2", "HemiAO AO High Quality 2",
        "HemiAO AO Re-Interleaved 1", "HemiAO AO High Quality 1", "HemiAO AO Smoothed 3", "HemiAO AO Smoothed 2",
        "HemiAO AO Smoothed 1", "HemiAO Scene PingPong RW"}},
      {2, 3,
       {"HemiAO AO Re-Interleaved 2", "HemiAO AO High Quality 2", "HemiAO AO Re-Interleaved 1",
        "HemiAO AO Smoothed 1", "HemiAO Scene PingPong RW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.depth) << " " << int(c.quality));
    g_dispatches.clear();
    R_DrawHemiAo(nullptr, nullptr, hemiSettings(c.depth, c.quality), view, nullptr);
    std::vector<std::string> writes;
    for (const Dispatch& d : g_dispatches) writes.push_back(d.uav0);
    EXPECT_EQ(writes, c.writes);
  }
  // Very High: the final pass has high-quality input, the second table.
  g_dispatches.clear();
  R_DrawHemiAo(nullptr, nullptr, hemiSettings(4, 4), view, nullptr);
  EXPECT_EQ(g_dispatches.back().shader, "cs_hemi_ao_blur_upsample_lower_pre_ssao_fog/main");
}

TEST_F(HemiAo, LayerConstantsAndGroupCounts) {
  // Depth 1 with quality 4 gives three dispatches: render1, the high-quality render2 and the final
  // blur-upsample.
  GfxSsaoSettings s = hemiSettings(1, 4);
  R_DrawHemiAo(nullptr, nullptr, s, view, nullptr);
  const GfxHemiAoResources* r = R_GetHemiAoResources();
  // render1 over De-Interleaved 1 (160 x 90 x 16): (w/8, h/8, 16).
  const Dispatch& one = g_dispatches[0];
  // 160 / 8 = 20, and 90 / 8 = 11.25 rounds up to 12.
  EXPECT_EQ(one.groups[0], 20u);
  EXPECT_EQ(one.groups[1], 12u);
  // 0.75 * 2 * 10 / 160 = 0.09375, so the first constant is 10.667 / 0.9798, about 10.887.
  const float m = 0.75f * 2.0f * 10.0f / 160.0f;
  EXPECT_FLOAT_EQ(one.constants[0], (1.0f / m) / r->thickness[0]);
  float sum = 0.0f;
  // Slots 12 to 23 hold twelve weights. The first is zero, so the sum of 1 comes from the other
  // eleven.
  for (int k = 12; k < 24; ++k) sum += one.constants[k];
  EXPECT_NEAR(sum, 1.0f, 1e-6) << "the weights are normalised";
  EXPECT_EQ(one.constants[12], 0.0f);
  EXPECT_FLOAT_EQ(one.constants[26], 2.0f);
  EXPECT_FLOAT_EQ(one.constants[27], 0.5f);
  // render2 over Down-Sized 1 (640 x 360): (w/16, h/16, 1), m doubled.
  const Dispatch& two = g_dispatches[1];
  EXPECT_EQ(two.shader, "cs_hemi_ao_render2/main");
  // 640 / 16 = 40, and 360 / 16 = 22.5 rounds up to 23.
  EXPECT_EQ(two.groups[0], 40u);
  EXPECT_EQ(two.groups[1], 23u);
  EXPECT_EQ(two.groups[2], 1u);
  // The 40 is 2 * 2 * 10, the doubling included: 0.75 * 40 / 640 = 0.046875. That is still half of
  // render1's m, because this texture is four times as wide.
  EXPECT_FLOAT_EQ(two.constants[0], (1.0f / (0.75f * 40.0f / 640.0f)) / r->thickness[0]);
  // The final blur-upsample over the full 1280 x 720: a multiple of 16
  // gets one group more than w/16.
  const Dispatch& last = g_dispatches.back();
  EXPECT_EQ(last.groups[0], 81u);
  EXPECT_EQ(last.groups[1], 46u);
  EXPECT_FLOAT_EQ(last.constants[0], 1.0f / 640.0f);
  EXPECT_FLOAT_EQ(last.constants[2], 1.0f / 1280.0f);
  EXPECT_FLOAT_EQ(last.constants[5], 1280.0f / 640.0f);
  // The blur tolerance is an exponent of ten, scaled by the size ratio 1280 / 640 = 2: b = 1 -
  // 0.001 * 2 = 0.998, and the constant is its square, 0.996004.
  const float b = 1.0f - std::pow(10.0f, -3.0f) * 2.0f;
  EXPECT_FLOAT_EQ(last.constants[6], b * b);
  EXPECT_FLOAT_EQ(last.constants[8], 4.0f);
}

TEST_F(HemiAo, EachViewsFinalPassFlipsItsOwnSceneIndexOnce) {
  GfxScenePassView a{}, b{};
  for (GfxScenePassView* v : {&a, &b}) {
    v->pingPong[0] = R_RENDERTARGET_SCENE;
    v->pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
  }
  b.pingPongIndex = 1;
  // Depth 2 has a blur-upsample before the final one. If each of them flipped the index, two flips
  // would bring it back to where it began and the checks below would fail.
  GfxSsaoSettings s = hemiSettings(2, 2);
  R_DrawHemiAo(nullptr, nullptr, s, view, &a);
  EXPECT_EQ(g_dispatches.back().uav0, "HemiAO Scene PingPong RW");
  // Slot 5 is the scene being read, which must be the target that is not written.
  EXPECT_EQ(g_dispatches.back().reads[5], "HemiAO Scene RW");
  g_dispatches.clear();
  R_DrawHemiAo(nullptr, nullptr, s, view, &b);
  // Checked after both draws, so a flip of one view's index by the other view's draw would show
  // too.
  EXPECT_EQ(a.pingPongIndex, 1u);
  EXPECT_EQ(b.pingPongIndex, 0u);
  // From the ping-pong target the roles swap.
  EXPECT_EQ(g_dispatches.back().uav0, "HemiAO Scene RW");
  EXPECT_EQ(g_dispatches.back().reads[5], "HemiAO Scene PingPong RW");
}

TEST(HemiAoVariants, TheFinalTableFollowsQualityAndCombination) {
  // At quality 0 the table is 0 even though hemiSettings asks for combining before the blur.
  GfxSsaoSettings s = hemiSettings(1, 0);
  EXPECT_EQ(R_HemiAoFinalTable(s), 0u);
  s.hemiQualityLevel = 4;
  // With high-quality input the table is 1, plus 2 when combining after the blur, plus 1 when
  // multiplying.
  const struct {
    uint8_t before, mul;
    uint32_t table;
  } cases[] = {{1, 0, 1}, {1, 1, 2}, {0, 0, 3}, {0, 1, 4}};
  for (const auto& c : cases) {
    s.hemiCombineBeforeBlur = c.before;
    s.hemiCombineWithMul = c.mul;
    EXPECT_EQ(R_HemiAoFinalTable(s), c.table);
  }
  EXPECT_EQ(R_HemiAoFinalVariant(GfxHemiAoView{0, 0, 1, 22, true}), 86u);
  // The pairs checked here fit the rule level + quality > 4: level 4 at quality 1 gives 5 and
  // passes, level 3 gives 4 and does not.
  for (uint32_t level = 1; level <= 4; ++level) {
    EXPECT_FALSE(R_HemiAoHighQuality(level, 0));
    EXPECT_TRUE(R_HemiAoHighQuality(level, 4));
  }
  EXPECT_TRUE(R_HemiAoHighQuality(4, 1));
  EXPECT_FALSE(R_HemiAoHighQuality(3, 1));
}

}  // namespace
