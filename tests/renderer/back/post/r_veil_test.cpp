// The veil's pass lists: the falloff weights, the level counts, which
// levels each filter blurs, and the passes' targets, materials and
// constants down and up the mip chain.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/post/r_veil.h"
#include "renderer/front/r_dvars.h"

namespace {

// The settings and the computed weights are global and the tests change them, so SetUp restores
// known values before each test.
class Veil : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Another suite in the same program may already have started the dvars, so they are
    // initialised just when needed. Registration has to come before SetUp, which sets the veil's
    // dvars by name.
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterVeilDvars(0);
  }
  void SetUp() override {
    Dvar_SetIntByName("r_veilFilter", R_VEIL_FILTER_UPSCALE);
    Dvar_SetIntByName("r_veilPreset", 1);
    Dvar_SetIntByName("r_veilAntialiasing", 1);
    Dvar_SetFloatByName("r_veilRadius", 8.0f);
    Dvar_SetVec3(Dvar_FindVar("r_veilFalloffWeight1"), 0.25f, 0.75f, 1.5f);
    Dvar_SetVec3(Dvar_FindVar("r_veilFalloffWeight2"), 2.0f, 2.5f, 3.0f);
    // Runs last because it computes the weights from the dvars set above; changing a weight dvar
    // without this call leaves the old weights in place.
    R_UpdateVeilWeights();
  }
  static const char* name(const GfxVeilPass& p) { return R_VeilMaterialName(p.material); }
};

TEST_F(Veil, WeightsAreNormalisedUnlessTheyAreAllZero) {
  const GfxVeilWeights* w = R_GetVeilWeights();
  // The six settings sum to 10, so 0.25 becomes 0.025 and 3.0 becomes 0.3.
  const float want[6] = {0.025f, 0.075f, 0.15f, 0.2f, 0.25f, 0.3f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(w->weights[i], want[i]) << i;
  for (float s : w->scales) EXPECT_EQ(s, 1.0f);
  Dvar_SetVec3(Dvar_FindVar("r_veilFalloffWeight1"), 0, 0, 0);
  Dvar_SetVec3(Dvar_FindVar("r_veilFalloffWeight2"), 0, 0, 0);
  R_UpdateVeilWeights();
  // The pointer taken at the top still serves, because the update rewrites the same record.
  for (float x : w->weights) EXPECT_EQ(x, 0.0f) << "no division by a zero sum";
}

TEST_F(Veil, LevelCountsFollowTheStartMipAndTheChain) {
  struct Case {
    uint32_t startMip, mips, down, up;
  };
  // The rows fit an up count of the chain's mips less two, and a down count of the larger of start
  // mip and mips, less two, held to six. For start mip 7 and 4 mips that is 5 down and 2 up; for
  // start mip 12 the 10 is cut to 6.
  const Case cases[] = {
      {3, 8, 6, 6},
      {7, 4, 5, 2},  // more levels down than up
      {0, 2, 0, 0},
      {12, 8, 6, 6},  // a start mip past the chain is held to its six levels
  };
  for (const Case& c : cases) {
    EXPECT_EQ(R_VeilDownsampleLevels(c.startMip, c.mips), c.down) << c.startMip << " " << c.mips;
    EXPECT_EQ(R_VeilUpsampleLevels(c.mips), c.up) << c.mips;
  }
}

TEST_F(Veil, EachFilterBlursItsLevels) {
  struct Case {
    int32_t filter;
    bool down[4];
    bool up[4];
    // The divisors expected at the first level down and the last level up, the two places where
    // the hybrid filters give the square root of 2 instead of 1.
    float downDiv0, upDivLast;
  };
  const Case cases[] = {
      {R_VEIL_FILTER_UPSCALE, {false, false, false, false}, {true, true, true, true}, 1.0f, 1.0f},
      {R_VEIL_FILTER_DOWNSCALE, {true, true, true, true}, {false, false, false, false}, 1.0f, 1.0f},
      {R_VEIL_FILTER_HYBRID_FAST, {true, false, true, false}, {true, false, true, true}, std::sqrt(2.0f),
       std::sqrt(2.0f)},
      {R_VEIL_FILTER_HYBRID_REFERENCE, {true, true, true, true}, {true, true, true, true}, std::sqrt(2.0f),
       std::sqrt(2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    float d;
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(R_VeilDownLevelBlurred(c.filter, i, &d), c.down[i]) << "down " << i;
      // The 4 is the number of levels on the way up, which the function needs to know the last
      // one: the fast hybrid skips level 1 but blurs level 3.
      EXPECT_EQ(R_VeilUpLevelBlurred(c.filter, i, 4, &d), c.up[i]) << "up " << i;
    }
    // Asked again because the loop overwrote d with each call.
    R_VeilDownLevelBlurred(c.filter, 0, &d);
    EXPECT_FLOAT_EQ(d, c.downDiv0);
    R_VeilUpLevelBlurred(c.filter, 3, 4, &d);
    EXPECT_FLOAT_EQ(d, c.upDivLast);
  }
}

TEST_F(Veil, DownscaleBlursEveryLevelOnTheWayDownThroughItsPingPong) {
  Dvar_SetIntByName("r_veilFilter", R_VEIL_FILTER_DOWNSCALE);
  GfxVeilPass p[R_VEIL_MAX_PASSES];
  const uint32_t n = R_BuildVeilDownsamplePasses(R_RENDERTARGET_SCENE, 3, 8, p);
  // Two opening passes, then a vertical and a horizontal pass for each of six levels. The count is
  // asserted first, as entries past it in p are not filled in.
  ASSERT_EQ(n, 2u + 2 * 6);
  EXPECT_EQ(p[0].source, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(p[0].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1));
  EXPECT_STREQ(name(p[0]), "veil_downsample_log") << "by r_veilAntialiasing";
  EXPECT_EQ(p[1].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 1));
  EXPECT_EQ(p[1].constant, R_VEIL_CONST_SOURCE_SIZE);
  for (uint32_t i = 0; i < 6; ++i) {
    const GfxVeilPass& v = p[2 + 2 * i];
    const GfxVeilPass& h = p[3 + 2 * i];
    // Level i ends in t. For i = 0 the vertical pass reads MIP1 + 1 into the ping-pong target of
    // the same index, and the horizontal pass takes that to MIP1 + 2, which level 1 then reads.
    const uint32_t t = R_RENDERTARGET_SCENE_MIP1 + 2 + i;
    EXPECT_EQ(v.source, t - 1);
    EXPECT_EQ(v.destination, R_RENDERTARGET_SCENE_MIP1_PINGPONG + 1 + i);
    EXPECT_EQ(h.source, v.destination);
    EXPECT_EQ(h.destination, t);
    EXPECT_STREQ(name(v), "veil_gaussian_med");
    // The direction shows in which of the first two constants is zero: x for a vertical pass, y
    // for a horizontal one.
    EXPECT_EQ(v.value[0], 0.0f) << "vertical first";
    EXPECT_GT(v.value[1], 0.0f);
    EXPECT_GT(h.value[0], 0.0f);
    EXPECT_EQ(h.value[1], 0.0f);
  }
  // Upscale: no level blurred on the way down.
  Dvar_SetIntByName("r_veilFilter", R_VEIL_FILTER_UPSCALE);
  // Without the blur a level needs a single pass, so the six follow the two opening ones directly
  // and p[7] writes the smallest mip.
  ASSERT_EQ(R_BuildVeilDownsamplePasses(R_RENDERTARGET_SCENE, 3, 8, p), 2u + 6);
  EXPECT_STREQ(name(p[2]), "veil_downsample_linear");
  EXPECT_EQ(p[7].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 7));
}

TEST_F(Veil, UpsampleSumsTheLevelsWithTheirWeightsIntoVeilMip2) {
  GfxVeilPass p[R_VEIL_MAX_PASSES];
  const GfxVeilWeights* w = R_GetVeilWeights();
  // Upscale: every level blurred, horizontal into the ping-pong, vertical
  // adding the level above.
  uint32_t n = R_BuildVeilUpsamplePasses(8, p);
  // Six levels of two passes, starting from the smallest mip.
  ASSERT_EQ(n, 12u);
  EXPECT_EQ(p[0].source, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 7)) << "MIP2 + 6";
  EXPECT_EQ(p[0].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1_PINGPONG + 6));
  EXPECT_EQ(p[1].destination, uint32_t(R_RENDERTARGET_VEIL_MIP1 + 6));
  EXPECT_EQ(p[1].added, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 6));
  EXPECT_STREQ(name(p[1]), "veil_gaussian_add_med");
  // The first level carries two weights: the smallest mip's in value[2] and that of the level
  // added to it in value[3].
  EXPECT_FLOAT_EQ(p[1].value[2], w->weights[5]);
  EXPECT_FLOAT_EQ(p[1].value[3], w->weights[4]);
  EXPECT_EQ(p[2].source, uint32_t(R_RENDERTARGET_VEIL_MIP1 + 6)) << "the previous result";
  // From the second level on, the carried sum is already weighted, so it is multiplied by 1.0 and
  // a weight applies just to the level being added.
  EXPECT_FLOAT_EQ(p[3].value[2], 1.0f);
  const GfxVeilPass& last = p[11];
  EXPECT_EQ(last.destination, uint32_t(R_RENDERTARGET_VEIL_MIP1 + 1)) << "VEIL_MIP2";
  // The final level has nothing left to add, so it uses the plain blur material and a factor of
  // 1.0.
  EXPECT_EQ(last.added, uint32_t(R_RENDERTARGET_NONE));
  EXPECT_STREQ(name(last), "veil_gaussian_med");
  EXPECT_FLOAT_EQ(last.value[3], 1.0f);

  // Downscale: no level blurred on the way up; bilinear with the colour.
  Dvar_SetIntByName("r_veilFilter", R_VEIL_FILTER_DOWNSCALE);
  n = R_BuildVeilUpsamplePasses(8, p);
  // One pass a level here, where the blurred route needs two.
  ASSERT_EQ(n, 6u);
  EXPECT_STREQ(name(p[0]), "veil_bilinear_add");
  EXPECT_EQ(p[0].constant, R_VEIL_CONST_COLOR);
  // The bilinear passes take the same two weights through the colour constant, so the carried
  // weight sits in value[0] and not in value[2].
  EXPECT_FLOAT_EQ(p[0].value[0], w->weights[5]);
  EXPECT_FLOAT_EQ(p[0].value[3], w->weights[4]);
  EXPECT_STREQ(name(p[5]), "veil_bilinear");
  EXPECT_EQ(p[5].destination, uint32_t(R_RENDERTARGET_VEIL_MIP1 + 1));
}

TEST_F(Veil, TheSceneBlurChainByTheInterfacesBlurMode) {
  GfxSceneBlurChain c;
  // "Scene HQ": level 0 reads the current scene target itself, level 1 the
  // first mip the veil's downsample wrote.
  R_BuildSceneBlurChain(3, R_RENDERTARGET_SCENE_PINGPONG, 2, &c);
  EXPECT_EQ(c.levels[0].destination, uint32_t(R_RENDERTARGET_SCENE_MIPMAP));
  EXPECT_EQ(c.levels[0].source, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  EXPECT_EQ(c.levels[1].source, uint32_t(R_RENDERTARGET_SCENE_MIP1));
  EXPECT_EQ(c.levels[1].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 1));
  EXPECT_EQ(c.levels[5].destination, uint32_t(R_RENDERTARGET_SCENE_MIP1 + 5));
  EXPECT_STREQ(R_VeilMaterialName(c.material), "veil_downsample_karis");
  EXPECT_EQ(c.slot, uint32_t(TEXTURE_SRC_CODE_RESOLVED_SCENE));
  EXPECT_FALSE(c.wholeTargetRect);
  // Exactly one level names a blurred target, the one matching the setting of 2; the others must
  // say R_RENDERTARGET_NONE.
  for (uint32_t j = 0; j < R_SCENE_BLUR_CHAIN_LEVELS; ++j)
    EXPECT_EQ(c.levels[j].blurred, j == 2 ? uint32_t(R_RENDERTARGET_SCENE_MIP1 + 2) : uint32_t(R_RENDERTARGET_NONE));
  // "Fast": the post-sun resolve through the feedback texture into the
  // distortion chain; level 0 of the blur setting blurs the chain's base.
  R_BuildSceneBlurChain(0, R_RENDERTARGET_SCENE, 0, &c);
  EXPECT_EQ(c.levels[0].destination, uint32_t(R_RENDERTARGET_BLUR_DISTORTION_MIPMAP));
  EXPECT_EQ(c.levels[0].source, uint32_t(R_RENDERTARGET_RESOLVED_POST_SUN));
  EXPECT_EQ(c.levels[0].blurred, uint32_t(R_RENDERTARGET_BLUR_DISTORTION_MIP0));
  EXPECT_EQ(c.levels[1].source, uint32_t(R_RENDERTARGET_BLUR_DISTORTION_MIP0));
  EXPECT_STREQ(R_VeilMaterialName(c.material), "ssr_downsample_color");
  EXPECT_EQ(c.slot, uint32_t(TEXTURE_SRC_CODE_FEEDBACK));
  EXPECT_TRUE(c.wholeTargetRect);
  // Mode 2 shares its material and texture slot with mode 3. The same chain is filled again, so
  // values left by mode 0 must be replaced.
  R_BuildSceneBlurChain(2, R_RENDERTARGET_SCENE, 1, &c);
  EXPECT_STREQ(R_VeilMaterialName(c.material), "veil_downsample_karis");
  EXPECT_EQ(c.slot, uint32_t(TEXTURE_SRC_CODE_RESOLVED_SCENE));
}

}  // namespace
