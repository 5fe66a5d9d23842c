// The stepwise search along an actor's path for the first point, from the
// start, whose raised position sees a target: the path ends there, at the
// start end when that sees it, and is cleared when no point does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_perception_env.h"
#include "game/ai/actor_path.h"

namespace {

class PathSightSearchTest : public PerceptionTest {
 protected:
  // A wall at x 100..110 from y -1000 to 250.
  void addMapBrushes() override {
    PerceptionTest::addMapBrushes();
    const float mins[3] = {100, -1000, 0}, maxs[3] = {110, 250, 300};
    map_.addBox(mins, maxs, TEST_CONTENTS_SOLID);
  }
  // The actor at the origin with a path up the y axis: points every 100
  // units from the start at y 0 to the goal at y 500.
  Actor* actorWithPath() {
    Actor* a = actorAt(0, 0);
    ActorPath& p = a->path;
    for (int i = 0; i < 6; ++i) {
      PathPoint& pt = p.points[i];
      pt = PathPoint{};
      pt.pos[1] = float(500 - 100 * i);
      pt.node = -1;
      pt.dir[1] = i < 5 ? 1.0f : 0.0f;
      pt.length = i < 5 ? 100.0f : 0.0f;
    }
    p.pointCount = p.builtCount = 6;
    p.traversalIndex = 0;
    p.startPoint[0] = p.startPoint[1] = p.startPoint[2] = 0.0f;
    p.firstSegmentLength = 100;
    return a;
  }
  // Steps the search to its end; the points tested, in order.
  std::vector<int32_t> run(Actor* a, const float* target) {
    PathSightSearch state{};
    Path_InitSightSearch(&a->path, &state);
    std::vector<int32_t> tested;
    for (int guard = 0; guard < 16; ++guard) {
      tested.push_back(state.index + state.step);
      if (!Path_SightSearchStep(&a->path, &state, a, 0.0f, target, int32_t(ENTITYNUM_NONE))) break;
    }
    return tested;
  }
};

TEST_F(PathSightSearchTest, EndsThePathAtTheFirstPointThatSeesTheTarget) {
  struct Case {
    const char* what;
    float target[3];
    std::vector<int32_t> tested;
    int32_t count;        // points left, 0: path cleared
    float goalY;
  };
  // From (0, y, 64) the target at (300, 0) is seen past the wall's end for
  // y above 375: the points at y 400 and 500 (indices 1 and 0).
  const Case cases[] = {
      {"seen from y 400", {300, 0, 64}, {5, 3, 1, 2}, 5, 400},
      {"seen from nowhere", {300, -2000, 64}, {5, 3, 1, 0}, 0, 0},
      {"seen from the start", {-300, 0, 64}, {5}, 1, 0},
  };
  for (const Case& c : cases) {
    Actor* a = actorWithPath();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(run(a, c.target), c.tested) << c.what;
    EXPECT_EQ(a->path.pointCount, c.count) << c.what;
    if (c.count > 0) {
      float goal[3];
      Path_GetGoalPos(&a->path, goal);
      EXPECT_EQ(goal[1], c.goalY) << c.what;
    }
    dropActor(a);
  }
}

}  // namespace
