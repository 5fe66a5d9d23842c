// The test-map builder's movement course: every piece stands where its
// helper says, with the contents and surface flags it was given, as later
// movement tests will rely on.
#include <gtest/gtest.h>

#include "test_map_builder.h"

namespace {

// Lays out a small course of floors, steps, slopes, a ceiling, a ladder, glass and a movable
// platform, then traces through it to check positions, surface flags and contents. The fixture
// starts the engine, adds the pieces and installs the map before a test, and stops the engine
// after it. Heights come from dropping the player box and turning the trace fraction back into a
// feet height.
const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {15.0f, 15.0f, 36.0f}};
// No extent, so distances along a trace need no allowance for a half size.
const CmBounds POINT = {};
constexpr uint32_t SURF_SLICK = 0x2;
constexpr uint32_t SURF_SOFT = 0x1000;

class TestMapBuilderCourse : public ::testing::Test {
 protected:
  // Materials come before the floors that take their returned index, and install comes last, once
  // the pieces and the model are complete.
  void SetUp() override {
    CmTest_StartEngine();
    const uint16_t slick = b.addMaterial("ice", SURF_SLICK, TEST_CONTENTS_SOLID);
    const uint16_t soft = b.addMaterial("mud", SURF_SOFT, TEST_CONTENTS_SOLID);
    b.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    b.addStep(0.0f, 18.0f, 100.0f, -32.0f, 164.0f, 32.0f);
    b.addStep(0.0f, 19.0f, 200.0f, -32.0f, 264.0f, 32.0f);
    b.addSlope(300.0f, 400.0f, -32.0f, 32.0f, 0.0f, 0.0f, 50.0f);
    b.addCeiling(70.0f, 500.0f, -32.0f, 564.0f, 32.0f);
    const float ladderMin[3] = {600.0f, -16.0f, 0.0f}, ladderMax[3] = {608.0f, 16.0f, 256.0f};
    b.addBox(ladderMin, ladderMax, TEST_CONTENTS_LADDER);
    // The two surface patches lie one unit above the base floor, so a drop over them meets their
    // material first.
    b.addFloor(1.0f, -300.0f, -300.0f, -200.0f, -200.0f, slick);
    b.addFloor(1.0f, -300.0f, 200.0f, -200.0f, 300.0f, soft);
    const float glassMin[3] = {-2.0f, 400.0f, 0.0f}, glassMax[3] = {2.0f, 464.0f, 96.0f};
    b.addGlass(glassMin, glassMax, 3, TEST_CONTENTS_SOLID | TEST_CONTENTS_GLASS);
    b.beginPatch(0);
    b.addRamp(-600.0f, -400.0f, -100.0f, 100.0f, 0.0f, 40.0f, 4, TEST_EDGE_AB | TEST_EDGE_AC | TEST_EDGE_BC);
    platform = b.beginModel();
    // These are the model's own coordinates. With the top face at 0, the origin given to a trace
    // is the height players stand on.
    const float pMin[3] = {-64.0f, -64.0f, -8.0f}, pMax[3] = {64.0f, 64.0f, 0.0f};
    b.addBox(pMin, pMax);
    b.endModel();
    b.install();
  }
  void TearDown() override { CmTest_StopEngine(); }

  // The height the player's feet land on when dropped at (x, y).
  float landing(float x, float y, uint32_t mask = TEST_CONTENTS_SOLID, TraceResult* out = nullptr) {
    const float s[3] = {x, y, 300.0f}, e[3] = {x, y, -100.0f};
    TraceResult r;
    CM_BoxTrace(&r, s, e, &PLAYER_BOX, mask, nullptr);
    if (out) *out = r;
    // The drop is 400 units and the box centre is 36 above the feet. Over the floor at 0 the
    // fraction is 0.6596875, so the centre stops at 36.125 and the feet at 0.125.
    return s[2] + (e[2] - s[2]) * r.fraction - 36.0f;
  }

  TestMapBuilder b;
  int32_t platform = 0;
};

TEST_F(TestMapBuilderCourse, FloorsStepsAndSlopesAreWhereTheyWereAsked) {
  // On a slope the rounded bottom of the capsule leaves the feet a little
  // above the surface under its middle.
  struct Case {
    const char* what;
    float x, y;
    // The height before the 0.125 gap is added. The slope rises 50 over 100, so its normal z is
    // 0.8944272 and the radius 15.125 lifts the feet about 1.785 above the 25 at its middle.
    float feet, tolerance;
  } cases[] = {
      {"floor", 0.0f, 0.0f, 0.0f, 0.01f},
      {"18-unit step", 132.0f, 0.0f, 18.0f, 0.01f},
      {"19-unit step", 232.0f, 0.0f, 19.0f, 0.01f},
      {"slope", 350.0f, 0.0f, 25.0f + 15.125f / 0.8944272f - 15.125f, 0.01f},
      {"ramp of triangles", -500.0f, 0.0f, 20.0f + 15.125f / 0.9805807f - 15.125f, 0.01f},
  };
  for (const Case& c : cases) {
    TraceResult r;
    EXPECT_NEAR(landing(c.x, c.y, TEST_CONTENTS_SOLID, &r), c.feet + 0.125f, c.tolerance) << c.what;
    EXPECT_TRUE(r.walkable) << c.what;
  }
}

TEST_F(TestMapBuilderCourse, SurfacesCarryTheirFlagsAndContents) {
  TraceResult r;
  landing(-250.0f, -250.0f, TEST_CONTENTS_SOLID, &r);
  EXPECT_EQ(r.surfaceFlags, SURF_SLICK);
  landing(-250.0f, 250.0f, TEST_CONTENTS_SOLID, &r);
  EXPECT_EQ(r.surfaceFlags, SURF_SOFT);
  // The ladder only for traces that look for ladders.
  const float s[3] = {560.0f, 0.0f, 100.0f}, e[3] = {660.0f, 0.0f, 100.0f};
  CM_BoxTrace(&r, s, e, &POINT, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
  CM_BoxTrace(&r, s, e, &POINT, TEST_CONTENTS_LADDER, nullptr);
  // The near face at x 600 is 40 units from the start, and the trace stops 0.125 short of it.
  EXPECT_NEAR(r.fraction, (40.0f - 0.125f) / 100.0f, 1e-6f);
  EXPECT_EQ(r.contents, TEST_CONTENTS_LADDER);
  // The low ceiling stops a player standing up under it.
  const float under[3] = {532.0f, 0.0f, 30.0f}, up[3] = {532.0f, 0.0f, 100.0f};
  CM_BoxTrace(&r, under, up, &PLAYER_BOX, TEST_CONTENTS_SOLID, nullptr);
  // The centre starts at 30, so the head is at 66, 4 below the ceiling.
  EXPECT_NEAR(r.fraction, (70.0f - 66.0f - 0.125f) / 70.0f, 1e-6f);
  EXPECT_EQ(r.normal[2], -1.0f);
  // The glass is piece 3.
  const float g0[3] = {-50.0f, 432.0f, 48.0f}, g1[3] = {50.0f, 432.0f, 48.0f};
  CM_BoxTrace(&r, g0, g1, &POINT, TEST_CONTENTS_SOLID, nullptr);
  // The hit id is one more than the piece number given to addGlass.
  EXPECT_EQ(Trace_GetGlassHitId(&r), 4);
}

TEST_F(TestMapBuilderCourse, ThePlatformIsAModelPlacedByItsOrigin) {
  EXPECT_EQ(platform, 1);
  EXPECT_TRUE(CM_IsModelIndexValid(1));
  const float origin[3] = {0.0f, 700.0f, 120.0f};
  const float angles[3] = {0.0f, 0.0f, 0.0f};
  const float s[3] = {0.0f, 700.0f, 300.0f}, e[3] = {0.0f, 700.0f, 0.0f};
  TraceResult r;
  CM_TransformedBoxTraceInit(&r, s, e, &PLAYER_BOX, 1, TEST_CONTENTS_SOLID, origin, angles, nullptr, nullptr);
  // The platform top is at the origin's 120, and the feet rest 0.125 above it.
  EXPECT_NEAR(300.0f - 300.0f * r.fraction - 36.0f, 120.125f, 0.01f);
  EXPECT_TRUE(r.walkable);
}

}  // namespace
