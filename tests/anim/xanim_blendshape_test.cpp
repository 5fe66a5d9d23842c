// Blend-shape weights: channel curves at a time, the fraction of blended
// leaves, normalisation, and the drivers that turn weights into targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim_pose_env.h"

namespace {

using namespace pose_env;

// A packed key value of three digits.
constexpr uint16_t key(uint16_t value, uint16_t bend, uint16_t ease) { return uint16_t(value * 375 + bend * 15 + ease); }
// Bend 12 and ease 7 leave the curve a straight line from key to key.
constexpr uint16_t flat(uint16_t value) { return key(value, 12, 7); }

// The channel curves of an animation, stored here.
struct Curves {
  std::vector<uint8_t> scales;
  std::vector<uint16_t> counts, frames, keys;
  void attach(XAnim* anim) {
    anim->entryBytes = scales.data();
    anim->entryCounts = counts.data();
    anim->entryIndices = frames.data();
    anim->entryIndicesB = keys.data();
  }
};

struct CurveCase {
  const char* what;
  uint8_t scale[3];
  std::vector<uint16_t> interior;  // interior key frames (m of them)
  std::vector<uint16_t> keys;      // m + 2 packed values
  float time;
  float expected;  // P(u)
};

class XAnimBlendShapeCurveTest : public PoseTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(XAnimBlendShapeCurveTest, ASlotGetsTwiceTheFractionTimesTheCurve) {
  const CurveCase& c = GetParam();
  XAnim* anim = ab.anim("shapes", 30);
  ab.blendShapeChannels(anim, {"shape0"});
  Curves curves{{c.scale[0], c.scale[1], c.scale[2]}, {uint16_t(c.interior.size())}, c.interior, c.keys};
  curves.attach(anim);
  const uint16_t map[2] = {1, 0};
  float weights[2] = {0.25f, 0.0f};
  XAnimEvalBlendShapeCurves(c.time, 0.5f, anim, map, weights);
  EXPECT_NEAR(weights[0], 0.25f + 2.0f * 0.5f * c.expected, 1e-5f) << c.what;
}

constexpr float V(float digit) { return digit / 173.0f; }

// The ease digit 14 (A = 29/15 - 1) with bend 12 (B = 0): P(u) = V0 + (V1 -
// V0 + 5A)u - 15A u^2 + 10A u^3.
float eased(float v0, float v1, float u) {
  const float a = 29.0f / 15.0f - 1.0f;
  return v0 + (v1 - v0 + 5 * a) * u - 15 * a * u * u + 10 * a * u * u * u;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, XAnimBlendShapeCurveTest,
    ::testing::Values(
        CurveCase{"no interior key: u is the time", {80, 80, 80}, {}, {flat(0), flat(173)}, 0.3f, 0.3f},
        CurveCase{"the segment after interior frame 10", {80, 80, 80}, {10}, {flat(0), flat(40), flat(120)}, 0.5f,
                  V(40) + (V(120) - V(40)) * 0.25f},
        CurveCase{"the segment before the first interior frame", {80, 80, 80}, {10, 20},
                  {flat(20), flat(60), flat(0), flat(0)}, 0.1f, V(20) + (V(60) - V(20)) * 0.3f},
        CurveCase{"an interior frame exactly", {80, 80, 80}, {10, 20}, {flat(0), flat(60), flat(90), flat(0)},
                  20.0f / 30.0f, V(90)},
        CurveCase{"value scale code 0 scales to 0", {0, 80, 80}, {}, {flat(100), flat(173)}, 0.5f, 0.0f},
        CurveCase{"the ease digit bends the segment", {80, 80, 80}, {}, {key(0, 12, 14), flat(173)}, 0.25f,
                  eased(0.0f, 1.0f, 0.25f)}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct DriverCase {
  float weight;
  float a, b;  // targets of the drivers at thresholds 1 (a) and 2 (b)
};

class XAnimBlendShapeDriverTest : public PoseTest, public ::testing::WithParamInterface<DriverCase> {
 protected:
  // Model 0: weight 0 drives targets 0 (threshold 1) and 1 (threshold 2);
  // weight 1 drives target 2 from threshold `third`.
  void setUpDrivers(float third) {
    b.setBlendShapes(body, 2, 3);
    drivers = {{0, 0, 1.0f}, {0, 1, 2.0f}, {1, 2, third}};
    body->entries260 = reinterpret_cast<uint8_t*>(drivers.data());
    body->numEntries260 = uint16_t(drivers.size());
    makeObj({body});
    ASSERT_EQ(obj.blendShapeTargetCount, 3);
    for (int i = 0; i < 3; ++i) targets()[i] = 7.0f;
  }
  std::vector<XModelBlendShapeDriver> drivers;
};

TEST_P(XAnimBlendShapeDriverTest, AWeightSplitsBetweenTheTwoThresholdsAroundIt) {
  setUpDrivers(1.0f);
  const float weights[3] = {GetParam().weight, 0.0f, 0.0f};
  XAnimMapBlendShapeTargets(&obj, weights);
  EXPECT_FLOAT_EQ(targets()[0], GetParam().a);
  EXPECT_FLOAT_EQ(targets()[1], GetParam().b);
  EXPECT_EQ(targets()[2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, XAnimBlendShapeDriverTest,
                         ::testing::Values(DriverCase{0.5f, 0.5f, 0.0f}, DriverCase{1.5f, 0.5f, 0.5f},
                                           DriverCase{3.0f, 0.0f, 1.0f}, DriverCase{1.0f, 1.0f, 0.0f},
                                           DriverCase{2.0f, 0.0f, 1.0f}));

TEST_F(XAnimBlendShapeDriverTest, AFirstThresholdOfZeroWithAWeightOfZeroGivesZero) {
  setUpDrivers(0.0f);
  const float weights[3] = {0.0f, 0.0f, 0.0f};
  XAnimMapBlendShapeTargets(&obj, weights);
  EXPECT_EQ(targets()[2], 0.0f) << "0 / 0 would be NaN";
  EXPECT_FALSE(std::isnan(targets()[2]));
}

TEST_F(XAnimBlendShapeDriverTest, DriversOutsideTheirModelsWindowsAreSkipped) {
  setUpDrivers(1.0f);
  drivers.push_back({1, 40, 1.0f});  // no target 40
  drivers.push_back({9, 0, 1.0f});   // no weight 9
  body->entries260 = reinterpret_cast<uint8_t*>(drivers.data());
  body->numEntries260 = uint16_t(drivers.size());
  const float weights[3] = {0.5f, 0.5f, 0.0f};
  XAnimMapBlendShapeTargets(&obj, weights);
  EXPECT_FLOAT_EQ(targets()[0], 0.5f);
  EXPECT_FLOAT_EQ(targets()[2], 0.5f);
}

// ======== through the pose calculation ========

class XAnimBlendShapePoseTest : public PoseTest {
 protected:
  // Leaf `leaf` drives channel "shape0" with a flat curve of this value
  // digit; the model has one weight and one target with threshold 1.
  void shapeLeaf(uint32_t leaf, uint16_t digit) {
    ab.blendShapeChannels(anims[leaf], {"shape0"});
    Curves& c = curves.emplace_back(Curves{{80, 80, 80}, {0}, {}, {flat(digit), flat(digit)}});
    c.attach(anims[leaf]);
  }
  void makeShapedObj() {
    b.setBlendShapes(body, 1, 1);
    body->entries260 = reinterpret_cast<uint8_t*>(&driver);
    body->numEntries260 = 1;
    makeObj({body});
    targets()[0] = 7.0f;
  }
  std::deque<Curves> curves;
  XModelBlendShapeDriver driver{0, 0, 1.0f};
};

TEST_F(XAnimBlendShapePoseTest, OneLeafGivesTwiceItsCurveAsTheNormalisedWeight) {
  shapeLeaf(LEAF_A, 43);
  makeShapedObj();
  play(LEAF_A, 1.0f, 0.4f);
  poseAll();
  EXPECT_FLOAT_EQ(calc->blendShapeWeightSum, 1.0f);
  EXPECT_NEAR(targets()[0], 2.0f * V(43), 1e-6f) << "weight 2 P(u) under a threshold of 1";
  EXPECT_EQ(obj.skel.blendShapesDone, 1);

  // A second pass of the same stamp for other bones keeps the targets.
  targets()[0] = 5.0f;
  DObjSkelClearAll(&obj);
  poseAll();
  EXPECT_EQ(targets()[0], 5.0f);
}

TEST_F(XAnimBlendShapePoseTest, TwoEqualLeavesOfABlendGiveTheMeanOfTheirContributions) {
  shapeLeaf(LEAF_G, 20);
  shapeLeaf(LEAF_H, 60);
  makeShapedObj();
  play(LEAF_G, 0.5f);
  play(LEAF_H, 0.5f);
  poseAll();
  EXPECT_NEAR(targets()[0], (2.0f * V(20) + 2.0f * V(60)) / 2.0f, 1e-6f);
}

TEST_F(XAnimBlendShapePoseTest, WithoutChannelsEveryTargetIsZero) {
  makeShapedObj();
  play(LEAF_A, 1.0f);
  poseAll();
  EXPECT_EQ(calc->blendShapeWeightSum, 0.0f);
  EXPECT_EQ(targets()[0], 0.0f);
}

}  // namespace
