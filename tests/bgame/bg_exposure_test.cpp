// Target exposure sampling: the range and cone tests, the sample points of
// the cylinder and the box modes, the required count, and which trace each
// kind uses. The traces are recording fakes: a point is blocked when it
// lies in the test's blocked half-space.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_exposure.h"

namespace {

struct Traced {
  float end[3];
  uint16_t ignore0, ignore1;
  int32_t mask;
  int kind;  // 1 locational, 0 line
};
std::vector<Traced> g_traced;
// Points with z above this (or all, when it is -inf) are blocked.
float g_blockAboveZ = INFINITY;

bool locational(const float*, const float* end, uint16_t ignore0, uint16_t ignore1, int32_t mask) {
  g_traced.push_back({{end[0], end[1], end[2]}, ignore0, ignore1, mask, 1});
  return !(end[2] > g_blockAboveZ);
}

float line(const float*, const float* end, uint16_t ignore, int32_t mask) {
  g_traced.push_back({{end[0], end[1], end[2]}, ignore, 0, mask, 0});
  return end[2] > g_blockAboveZ ? 0.5f : 1.0f;
}

class ExposureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocational = BG_GetExposureLocationalTrace();
    savedLine = BG_GetExposureLineTrace();
    BG_SetExposureLocationalTrace(locational);
    BG_SetExposureLineTrace(line);
    g_traced.clear();
    g_blockAboveZ = INFINITY;
  }
  void TearDown() override {
    BG_SetExposureLocationalTrace(savedLocational);
    BG_SetExposureLineTrace(savedLine);
  }

  // A 32 x 72 upright target standing at the origin, seen from `source`.
  float cylinder(const float* source, int32_t required = 5, int32_t kind = 1, float coneCos = -1.0f,
                 const float* coneDir = nullptr, int32_t doTraces = 1) {
    const float base[3] = {0, 0, 0};
    return BG_GetExposureFraction(7, base, nullptr, 9, source, false, 0.0f, coneCos, coneDir, true, 32.0f, 72.0f,
                                  0x801, required, kind, doTraces);
  }
  float boxed(const float* source, const float* box, int32_t required = 5) {
    return BG_GetExposureFraction(7, box, box, 9, source, false, 0.0f, -1.0f, nullptr, false, 0.0f, 0.0f, 0x801,
                                  required, 1, 1);
  }

  BgLocationalTraceFn savedLocational = nullptr;
  BgLineTraceFn savedLine = nullptr;
};

TEST_F(ExposureTest, OutOfRangeAnswersZeroWithoutATrace) {
  const float base[3] = {0, 0, 0};
  struct Case {
    float x;
    float expected;
  };
  for (const Case& c : {Case{100.0f, 0.0f}, Case{120.0f, 0.0f}, Case{99.0f, 1.0f}}) {
    SCOPED_TRACE(c.x);
    g_traced.clear();
    const float source[3] = {c.x, 0, 0};
    EXPECT_EQ(BG_GetExposureFraction(7, base, nullptr, 9, source, true, 100.0f, -1.0f, nullptr, true, 32, 72, 1, 1,
                                     1, 1),
              c.expected);
    EXPECT_EQ(g_traced.size(), c.expected > 0.0f ? 1u : 0u);
  }
}

// Cylinder points: the middle, then the sides (across the line of sight)
// at the top and the bottom.
TEST_F(ExposureTest, TheCylinderSamplesItsMiddleAndFourCornersAcrossTheView) {
  const float source[3] = {200, 0, 36};
  EXPECT_EQ(cylinder(source), 1.0f);
  ASSERT_EQ(g_traced.size(), 5u);
  const float expected[5][3] = {{0, 0, 36}, {0, 16, 72}, {0, 16, 0}, {0, -16, 72}, {0, -16, 0}};
  for (int p = 0; p < 5; ++p)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_traced[size_t(p)].end[i], expected[p][i], 1e-5f) << p << i;
  EXPECT_EQ(g_traced[0].ignore0, 7);
  EXPECT_EQ(g_traced[0].ignore1, 9);
  EXPECT_EQ(g_traced[0].mask, 0x801);
  // The top two blocked: three of five.
  g_traced.clear();
  g_blockAboveZ = 50.0f;
  EXPECT_FLOAT_EQ(cylinder(source), 0.6f);
}

TEST_F(ExposureTest, ACountOfOneStopsAtTheFirstClearPoint) {
  const float source[3] = {200, 0, 36};
  g_blockAboveZ = 20.0f;  // the middle and the top corners are blocked
  EXPECT_EQ(cylinder(source, 1), 1.0f);
  EXPECT_EQ(g_traced.size(), 3u) << "points 0 and 1 blocked, 2 clear";
  g_traced.clear();
  g_blockAboveZ = -1.0f;  // everything
  EXPECT_EQ(cylinder(source, 1), 0.0f);
  EXPECT_EQ(g_traced.size(), 5u);
}

TEST_F(ExposureTest, ACountAboveThePointsStaysBelowOne) {
  const float source[3] = {200, 0, 36};
  EXPECT_FLOAT_EQ(cylinder(source, 8), 5.0f / 8.0f);
  // A caller's count of 0 is taken as 1.
  g_traced.clear();
  EXPECT_EQ(cylinder(source, 0), 1.0f);
}

TEST_F(ExposureTest, OtherKindsUseTheClientLineTraceAndNeedAFullFraction) {
  const float source[3] = {200, 0, 36};
  g_blockAboveZ = 50.0f;
  EXPECT_FLOAT_EQ(cylinder(source, 5, 0), 0.6f);
  ASSERT_EQ(g_traced.size(), 5u);
  for (const Traced& t : g_traced) {
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.ignore0, 9) << "the line trace passes the source entity";
  }
  // Without an installed trace no point is clear.
  BG_SetExposureLineTrace(nullptr);
  EXPECT_EQ(cylinder(source, 5, 0), 0.0f);
}

TEST_F(ExposureTest, TheConeDropsPointsUnlessItsCosineIsExactlyMinusOne) {
  // Far off, every point lies within 1 degree of straight behind the cone.
  const float far[3] = {4000, 0, 36};
  const float away[3] = {1, 0, 0};
  EXPECT_EQ(cylinder(far, 5, 1, -1.0f, away), 1.0f) << "-1 switches the cone off";
  g_traced.clear();
  EXPECT_EQ(cylinder(far, 5, 1, -0.99f, away), 0.0f);
  EXPECT_TRUE(g_traced.empty()) << "the cone runs before any trace";
  EXPECT_EQ(cylinder(far, 5, 1, -0.99f, nullptr), 1.0f) << "no direction, no cone";
  const float source[3] = {200, 0, 36};
  // A narrow cone at the middle keeps the middle alone; without traces the
  // result is the share of points in the cone.
  const float toMiddle[3] = {-1, 0, 0};
  g_traced.clear();
  EXPECT_FLOAT_EQ(cylinder(source, 5, 1, 0.999f, toMiddle, 0), 0.2f);
  EXPECT_TRUE(g_traced.empty());
  EXPECT_FLOAT_EQ(cylinder(source, 5, 1, 0.9f, toMiddle, 0), 1.0f);
  EXPECT_FLOAT_EQ(cylinder(source, 2, 1, 0.9f, toMiddle, 0), 1.0f) << "capped at the required count";
}

TEST_F(ExposureTest, BoxPointsFollowTheProjectedHalfSizes) {
  const float source[3] = {500, 0, 0};
  struct Case {
    float half[3];
    size_t points;
  };
  // Small in both directions: the centre only. Flat and wide: the centre
  // and the two sides at mid-height. Tall and narrow: the centre, top and
  // bottom. Big: all five.
  const Case cases[] = {{{10, 20, 20}, 1}, {{10, 64, 8}, 3}, {{10, 8, 64}, 3}, {{10, 64, 64}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    g_traced.clear();
    const float box[6] = {0, 0, 0, c.half[0], c.half[1], c.half[2]};
    EXPECT_FLOAT_EQ(boxed(source, box), float(c.points) / 5.0f);
    ASSERT_EQ(g_traced.size(), c.points);
    EXPECT_EQ(g_traced[0].end[0], 0.0f);
    EXPECT_EQ(g_traced[0].end[2], 0.0f);
  }
  // The flat box's side points lie across the view at mid-height.
  g_traced.clear();
  const float flat[6] = {0, 0, 0, 10, 64, 8};
  boxed(source, flat);
  ASSERT_EQ(g_traced.size(), 3u);
  EXPECT_NEAR(std::fabs(g_traced[1].end[1]), 64.0f, 1e-4f);
  EXPECT_NEAR(g_traced[1].end[2], 0.0f, 1e-4f);
  EXPECT_NEAR(g_traced[2].end[1], -g_traced[1].end[1], 1e-4f);
}

TEST_F(ExposureTest, ASourceAtTheBoxCentreIsFullyExposedWithoutTracing) {
  const float box[6] = {10, 20, 30, 50, 50, 50};
  const float base[3] = {10, 20, 0};
  const float dir[3] = {0, 0, 1};
  g_blockAboveZ = -INFINITY;
  EXPECT_EQ(BG_GetExposureFraction(7, base, box, 9, box, false, 0, 0.99f, dir, false, 0, 0, 1, 3, 1, 1), 1.0f);
  EXPECT_TRUE(g_traced.empty());
  // Straight above the box the side direction falls back to x.
  g_blockAboveZ = INFINITY;
  const float above[3] = {10, 20, 500};
  EXPECT_EQ(BG_GetExposureFraction(7, base, box, 9, above, false, 0, -1, nullptr, false, 0, 0, 1, 5, 1, 1), 1.0f);
  ASSERT_EQ(g_traced.size(), 5u);
  EXPECT_NEAR(std::fabs(g_traced[1].end[0] - 10.0f), 50.0f, 1e-4f);
}

}  // namespace

namespace {

// ---- the radius effect -------------------------------------------------------------------

// The share of a blast of radius 230 at the source that reaches the 32 x 72
// target at the origin, through the line trace.
float radiusEffect(const float* source, float cone = 0.0f, const float* coneDir = nullptr, float radius = 230.0f) {
  const float base[3] = {0, 0, 0};
  return BG_GetRadiusEffectFraction(7, base, 32.0f, 72.0f, 9, source, coneDir, radius, cone, 30.0f, 0x802011, 0);
}

TEST_F(ExposureTest, TheRadiusEffectFallsLinearlyFromTheMinimumDistanceToTheRadius) {
  struct Case {
    float distance;
    float share;
  };
  for (const Case& c : {Case{0, 1}, Case{30, 1}, Case{130, 0.5f}, Case{229, 0.005f}, Case{230, 0}, Case{500, 0}}) {
    g_traced.clear();
    const float source[3] = {c.distance, 0, 0};
    EXPECT_NEAR(radiusEffect(source), c.share, 1e-5f) << c.distance;
    if (c.share == 0.0f) {
      EXPECT_TRUE(g_traced.empty()) << "out of reach: no trace at " << c.distance;
    }
  }
  // A radius not beyond the minimum distance reaches only inside it.
  const float near[3] = {20, 0, 0}, far[3] = {40, 0, 0};
  EXPECT_FLOAT_EQ(radiusEffect(near, 0, nullptr, 25.0f), 1.0f);
  EXPECT_FLOAT_EQ(radiusEffect(far, 0, nullptr, 25.0f), 0.0f);
  for (float bad : {0.0f, -10.0f, NAN}) EXPECT_FLOAT_EQ(radiusEffect(near, 0, nullptr, bad), 0.0f) << bad;
}

TEST_F(ExposureTest, TheRadiusEffectNeedsOneClearPointAndRespectsTheCone) {
  const float source[3] = {130, 0, 0};
  // The client line trace with the blast's mask, ignoring the explosive;
  // the first clear point is enough.
  EXPECT_NEAR(radiusEffect(source), 0.5f, 1e-4f);
  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_EQ(g_traced[0].kind, 0);
  EXPECT_EQ(g_traced[0].mask, 0x802011);
  EXPECT_EQ(g_traced[0].ignore0, 9);
  // Every point blocked: nothing reaches.
  g_blockAboveZ = -INFINITY;
  EXPECT_FLOAT_EQ(radiusEffect(source), 0.0f);
  g_blockAboveZ = INFINITY;
  struct Case {
    const char* what;
    float cone;
    float dir[3];
    float share;
  };
  for (const Case& c : {Case{"a cone facing the target", 30, {-1, 0, 0}, 0.5f},
                        Case{"a cone facing away", 30, {1, 0, 0}, 0.0f},
                        Case{"half angle 0: all around", 0, {1, 0, 0}, 0.5f},
                        Case{"half angle 180: all around", 180, {1, 0, 0}, 0.5f}})
    EXPECT_NEAR(radiusEffect(source, c.cone, c.dir), c.share, 1e-4f) << c.what;
  EXPECT_NEAR(radiusEffect(source, 30, nullptr), 0.5f, 1e-4f) << "no direction: all around";
}

}  // namespace
