// The AI's jump arc over a floor: the arc's three points, a clear jump over
// open ground, one barred by a wall under its apex or by a low ceiling, and
// arcs that cannot be computed.
#include <gtest/gtest.h>

#include "ai_test_env.h"
#include "game/ai/ai_jump_arc.h"

namespace {

class PathJumpArcTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    map_.addFloor(0, -512, -512, 1024, 512);
    const float wmins[3] = {400, 100, 0}, wmaxs[3] = {420, 300, 400};  // y 100..300: a tall wall at x 400
    map_.addBox(wmins, wmaxs);
    map_.addCeiling(60, 0, -400, 800, -300);  // y -400..-300: a ceiling 60 up
    installMap();
  }
};

TEST_F(PathJumpArcTest, ThePointsAndWhatBarsTheArc) {
  const float fwd[3] = {1, 0, 0}, back[3] = {-1, 0, 0};
  float arc[3][3];
  const float a[3] = {200, 0, 20}, b[3] = {600, 0, 20};
  EXPECT_TRUE(Path_IsJumpArcClear(a, fwd, b, back, 800, 1.0f, arc));
  EXPECT_FLOAT_EQ(arc[0][0], 223.0f) << "the start moved 23 along its direction";
  EXPECT_FLOAT_EQ(arc[1][0], 577.0f);
  EXPECT_FLOAT_EQ(arc[2][0], 400.0f) << "the apex over the middle";
  EXPECT_GT(arc[2][2], 100.0f) << "and above both ends";

  struct Case {
    const char* name;
    float y;
    float scale;
    bool clear;
  };
  const Case cases[] = {
      {"open ground", 0, 1.0f, true},
      {"the wall stands under the apex", 200, 1.0f, false},
      {"the ceiling is lower than the arc", -350, 1.0f, false},
      {"a speed below the least that reaches", 0, 0.5f, false},
  };
  for (const Case& c : cases) {
    const float s[3] = {200, c.y, 20}, e[3] = {600, c.y, 20};
    EXPECT_EQ(Path_IsJumpArcClear(s, fwd, e, back, 800, c.scale, nullptr), c.clear) << c.name;
  }
  const float same[3] = {200, 0, 20};
  EXPECT_FALSE(Path_IsJumpArcClear(same, fwd, same, fwd, 800, 1.0f, arc)) << "ends that meet give no arc";
}

}  // namespace
