// Surface light constants: nothing rewritten for an unchanged set, the
// single-light shortcut, the slot constants of each light type, the array
// path with its summaries and cleared slots, sets of more than four
// lights, the world lighting of the source state, and the sRGB curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lighting_fixture.h"

namespace {

class SurfaceLights : public ::testing::Test, public LitScene {
 protected:
  void set(uint32_t lightSet, bool a = false, bool b = false) {
    R_SetSurfaceLights(source.get(), lightSet, a, b, &view);
  }
  std::vector<uint32_t> changedSince(const std::vector<uint16_t>& before) const {
    std::vector<uint32_t> changed;
    for (uint32_t id = 0; id < R_CODE_CONSTANT_COUNT; ++id)
      if (source->constVersions[id] != before[id]) changed.push_back(id);
    return changed;
  }
};

TEST_F(SurfaceLights, TheSameSetAndScalingsTwiceWriteNothing) {
  for (uint32_t lightSet : {1u, 9u, 5u, 7u}) {
    SCOPED_TRACE(lightSet);
    set(lightSet, true, false);
    const auto before = versions();
    set(lightSet, true, false);
    EXPECT_TRUE(changedSince(before).empty());
  }
}

TEST_F(SurfaceLights, SetZeroKeepsTheCurrentLights) {
  set(1);
  const auto before = versions();
  set(0);
  EXPECT_TRUE(changedSince(before).empty());
  EXPECT_EQ(source->currentLightSet, 1u);
}

// A view that names no world decodes against the source state's world
// lighting; with neither, a static set decodes to no light.
TEST_F(SurfaceLights, AViewWithoutAWorldDecodesAgainstTheSourceStatesWorldLighting) {
  GfxLightingView bare = view;
  bare.world = nullptr;
  R_SetSurfaceLights(source.get(), 5, false, false, &bare);
  EXPECT_EQ(source->lightCount, 0u) << "no world anywhere";
  source->worldLighting = &world;
  R_SetSurfaceLights(source.get(), 6, false, false, &bare);
  EXPECT_EQ(source->lightCount, 2u);
  EXPECT_EQ(source->lightIds[0], 3u);
  EXPECT_EQ(source->lightIds[1], 4u);
  // The view's own world wins over the source state's.
  GfxLightingWorld other = world;
  other.staticSetCount = 0;  // every set a single light from light 1 on
  source->worldLighting = &other;
  R_SetSurfaceLights(source.get(), 4, false, false, &view);
  EXPECT_EQ(source->lightCount, 2u);
  EXPECT_EQ(source->lightIds[0], 2u);
}

TEST_F(SurfaceLights, ARepeatedSingleLightRewritesOnlyDiffuseAndSpecular) {
  set(1);
  EXPECT_NEAR(value(CONST_SRC_CODE_LIGHT_POSITION)[0], 100.0f - source->eyeOrigin[0], 1e-3f);
  const auto before = versions();
  set(2, true, false);  // another set, the same light, scaled
  const auto changed = changedSince(before);
  EXPECT_EQ(changed, (std::vector<uint32_t>{CONST_SRC_CODE_LIGHT_DIFFUSE, CONST_SRC_CODE_LIGHT_SPECULAR}));
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DIFFUSE)[0], 2.0f * 2.0f) << "colour 2 x factor a";
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPECULAR)[0], 2.0f * 3.0f) << "colour 2 x factor b";
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DIFFUSE)[3], 0.5f);
}

TEST_F(SurfaceLights, TheFirstLightZeroOfAFreshStateIsWrittenWhole) {
  // Slot 0 holds no light yet, though its id reads 0.
  const auto before = versions();
  set(9);
  const auto changed = changedSince(before);
  EXPECT_NE(std::find(changed.begin(), changed.end(), CONST_SRC_CODE_LIGHT_POSITION), changed.end());
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_POSITION)[2], -1.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_POSITION)[3], 0.0f) << "a directional light's position has w 0";
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DIFFUSE)[3], 1.0f);
}

TEST_F(SurfaceLights, LocalLightSlotConstants) {
  set(1, false, true);
  const float* p = value(CONST_SRC_CODE_LIGHT_POSITION);
  EXPECT_FLOAT_EQ(p[3], 1.0f / 200.0f);
  const float* size = value(CONST_SRC_CODE_LIGHT_PHYSICALSIZE);
  EXPECT_EQ((std::vector<float>{size[0], size[1], size[2], size[3]}), (std::vector<float>{2, 3, 4, 1}));
  const float* spot = value(CONST_SRC_CODE_LIGHT_SPOTFACTORS);
  EXPECT_FLOAT_EQ(spot[0], 4.0f);  // 1 / (0.75 - 0.5)
  EXPECT_FLOAT_EQ(spot[1], -2.0f);
  EXPECT_FLOAT_EQ(spot[2], 3.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTDIR)[3], 1.0f) << "one sample, no bias when unshadowed";
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DIFFUSE)[0], 2.0f * 5.0f) << "scaling B's diffuse factor";
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT)[2], 0.5f) << "position 8 of 16";
  // An unshadowed omni light leaves the spot factors alone.
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_LIGHT_SPOTFACTORS, 9, 9, 9, 9);
  set(8);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTFACTORS)[0], 9.0f);
}

TEST_F(SurfaceLights, AShadowedSpotLoadsItsShadowLookup) {
  GfxSpotShadow shadow{};
  for (int i = 0; i < 16; ++i) shadow.lookupMatrix[i] = float(i + 1);
  shadow.filter = 2, shadow.bias = 0.25f, shadow.samples = 4;
  shadow.zTransform[0] = 0.5f, shadow.zTransform[1] = 2.0f;
  shadow.pixelAdjust[0] = 1, shadow.pixelAdjust[3] = 4;
  frame.spotShadows = &shadow;
  frame.spotShadowCount = 1;
  lights[1].spotShadowIndex = 0;
  setShadowed(1);
  view.shadowsOn = true;
  const uint16_t group = source->matrixVersions[R_MATRIX_GROUP_SHADOW_LOOKUP];
  set(1);
  EXPECT_EQ(uint16_t(source->matrixVersions[R_MATRIX_GROUP_SHADOW_LOOKUP] - group), 1);
  EXPECT_FLOAT_EQ(source->shadowLookupInput[0][3][3], 16.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM)[1], 2.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST)[3], 4.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTDIR)[3], 4.25f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTFACTORS)[3], 2.0f);
  // The same light again through another set keeps its matrix loaded.
  set(10);
  set(2);
  EXPECT_EQ(uint16_t(source->matrixVersions[R_MATRIX_GROUP_SHADOW_LOOKUP] - group), 1);
}

TEST_F(SurfaceLights, ArrayPathSummariesAndCounts) {
  setShadowed(0);
  view.shadowsOn = true;
  set(3);  // directional 0 (shadowed), spot 3
  EXPECT_EQ(source->lightCount, 2u);
  const float* types = value(CONST_SRC_CODE_LIGHT_DYN_TYPES);
  EXPECT_EQ((std::vector<float>{types[0], types[1], types[2], types[3]}), (std::vector<float>{1, 2, 0, 0}));
  const float* shadows = value(CONST_SRC_CODE_LIGHT_DYN_SHADOW_TYPES);
  EXPECT_EQ((std::vector<float>{shadows[0], shadows[1]}), (std::vector<float>{1, 0}));
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DYN_COUNT)[0], 2.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0)[3], 0.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_1)[3], 1.0f / 200.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_1)[0], 4.0f);
  set(4);  // omni 2 first: an unshadowed omni's array factors are 0
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0)[0], 0.0f);
  EXPECT_EQ(source->lightIds[0], 2);
}

TEST_F(SurfaceLights, ThreeLightsThenTwoClearSlotTwo) {
  set(5);
  EXPECT_NE(value(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_2)[0], 0.0f);
  const auto before = versions();
  set(6);  // spots 3 and 4: slots 0 and 1 hold the same lights
  for (uint32_t first : {36u, 40u, 44u, 48u, 52u, 56u, 60u, 64u, 68u})
    for (int i = 0; i < 4; ++i) EXPECT_EQ(value(first + 2)[i], 0.0f) << "array constant " << first + 2;
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DYN_COUNT)[0], 2.0f);
  EXPECT_EQ(source->lightIds[2], 0);
  EXPECT_EQ(source->input.codeSamplers[TEXTURE_SRC_CODE_LIGHT_ATTENUATION2], 1) << "slot 2's attenuation is the built-in black";
  const auto changed = changedSince(before);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), uint32_t(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0)), 0)
      << "slot 0 keeps its light and its constants";
}

TEST_F(SurfaceLights, SixLightsDrawWithTheFirstFour) {
  view.dynamicLightCount = 2;
  view.dynamicLights[0] = 8;
  view.dynamicLights[1] = 1;
  set((3u << 15) + 7);
  EXPECT_EQ(source->lightCount, 4u);
  EXPECT_EQ((std::vector<uint16_t>(source->lightIds, source->lightIds + 4)), (std::vector<uint16_t>{3, 4, 5, 6}));
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_LIGHT_DYN_COUNT)[0], 4.0f);
  // A dynamic bank with no light at all changes nothing.
  view.dynamicLightCount = 0;
  const auto before = versions();
  set((1u << 15) + 0);
  EXPECT_TRUE(changedSince(before).empty());
}

TEST(SrgbToLinear, BothPiecesOfTheCurve) {
  float c[3] = {0.03928f, 1.0f, 0.5f};
  R_SrgbToLinear(c);
  EXPECT_NEAR(c[0], 0.00304f, 1e-5f);
  EXPECT_NEAR(c[1], 1.0f, 1e-5f);
  EXPECT_NEAR(c[2], 0.21404f, 1e-4f);
}

}  // namespace
