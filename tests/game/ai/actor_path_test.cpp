// Actor paths built from searches: truncation and repath, the goal point
// rule, traversal counts, the lookahead at the end of straight paths and at
// a traversal under the feet, and the area budget's growth and drops.
#include <gtest/gtest.h>

#include <cmath>

#include "game/ai/actor.h"
#include "game/g_public.h"
#include "path_test_env.h"

namespace {

// Builds small node graphs, searches a route through them and checks the path that results as it
// is trimmed, advanced and looked along. The order is fixed: fill a PathGraphBuilder, install it,
// install the map, then call findPath, which fills the shared path_ from start_ to goal_. Points
// are stored goal first, so points[0] is the far end and the last point is the one nearest the
// actor. Passing points therefore shortens the array at its end, while removing goal points shifts
// every index. A path over a traversal also holds a count on the begin node, which must be given
// back exactly once.
class ActorPathTest : public PathTest {};

TEST_F(ActorPathTest, FortyNodeChainKeepsThirtyTwoPointsAndAsksForARepath) {
  PathGraphBuilder b;
  for (int i = 0; i < 40; ++i) b.AddNode(NODE_PATH, float(i) * 50, 0, 0);
  for (uint16_t i = 0; i + 1 < 40; ++i) b.LinkBoth(i, uint16_t(i + 1));
  install(b);
  installMap();
  ASSERT_EQ(findPath(0, 39), 1u);
  EXPECT_EQ(path_.pointCount, 32);
  EXPECT_EQ(path_.builtCount, 32);
  EXPECT_NE(path_.flags & PATH_TRUNCATED, 0u);
  // Truncation drops the goal side and keeps the 32 nodes nearest the start, so the far end is
  // node 31 and not the goal, node 39.
  EXPECT_EQ(path_.points[31].node, 0);
  EXPECT_EQ(path_.points[0].node, 31);
  EXPECT_FLOAT_EQ(path_.points[0].length, 50.0f);
  EXPECT_FALSE(Path_NeedsRepath(&path_));

  Path_RemoveGoalPoints(&path_, 23, true);
  EXPECT_EQ(path_.pointCount, 9);
  EXPECT_EQ(path_.flags & PATH_TRUNCATED, 0u) << "removing goal points ends the truncation";
  // The flag is put back by hand to find the limit: with it set, 9 points are still enough and 8
  // ask for a new search.
  path_.flags |= PATH_TRUNCATED;
  EXPECT_FALSE(Path_NeedsRepath(&path_));
  Path_RemoveGoalPoints(&path_, 1, true);
  path_.flags |= PATH_TRUNCATED;
  EXPECT_TRUE(Path_NeedsRepath(&path_));

  // The next update searches again from where the actor stands.
  Path_Update(&path_, start_, false, false, false, nullptr);
  // After the trimming the path ended at node 7. Reaching node 31 again shows that the new search
  // went for the original goal and not for the trimmed end.
  EXPECT_EQ(path_.pointCount, 32);
  EXPECT_EQ(path_.points[0].node, 31);
}

TEST_F(ActorPathTest, AGoalPositionOffTheNodeAddsAPoint) {
  PathGraphBuilder b;
  for (int i = 0; i < 3; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
  b.LinkBoth(0, 1).LinkBoth(1, 2);
  install(b);
  installMap();
  struct Case {
    float offset;
    int8_t count;
    int32_t goalEndNode;
  };
  for (const Case c : {Case{0.001f, 3, 2}, Case{0.01f, 4, -1}, Case{0.0f, 3, 2}}) {
    // The cases share path_, so each must start from an empty path.
    Path_Init(&path_);
    const float goal[3] = {200.0f + c.offset, 0, 0};
    ASSERT_EQ(findPath(0, 2, goal), 1u);
    EXPECT_EQ(path_.pointCount, c.count) << "offset " << c.offset;
    // A goal 0.001 off the node is taken as the node, one 0.01 off becomes a point of its own with
    // node -1.
    EXPECT_EQ(path_.points[0].node, c.goalEndNode) << "offset " << c.offset;
    // The end point has the exact goal position even when it keeps its node: 200.001 in the first
    // case, not the node's 200.
    EXPECT_FLOAT_EQ(path_.points[0].pos[0], goal[0]);
    float end[3];
    Path_GetGoalPos(&path_, end);
    EXPECT_FLOAT_EQ(end[0], goal[0]);
  }
}

TEST_F(ActorPathTest, ATraversalUnderTheFeetHoldsTheLookaheadAndItsNodeCount) {
  PathGraphBuilder b;
  const float from[3] = {0, 0, 0}, to[3] = {100, 0, 0};
  auto [begin, end] = b.AddTraversal(from, to, "jump_down");
  const uint16_t goal = b.AddNode(NODE_PATH, 200, 0, 0);
  b.LinkBoth(end, goal);
  install(b);
  installMap();
  ASSERT_EQ(findPath(begin, goal), 1u);
  EXPECT_EQ(path_.traversalIndex, path_.pointCount - 1);
  EXPECT_EQ(path_.flags & 0x41u, 0x41u);
  // The path starts on the begin node itself, so the lookahead has no way to go before the
  // traversal and must not reach past it.
  EXPECT_FLOAT_EQ(path_.lookaheadDist, 0.0f);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 1u);
  EXPECT_EQ(Path_GetTraversalNode(&path_), node(begin));

  // The backup holds no count of its own, or the clear after it would leave 1 instead of 0.
  // Restoring the path takes the count again.
  Path_Backup(&path_);
  Path_Clear(&path_);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 0u);
  Path_Clear(&path_);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 0u) << "a second clear releases nothing";
  Path_Restore(&path_);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 1u);
  Path_RemoveGoalPoints(&path_, 2, false);
  // Three points less two goal points move the traversal from index 2 to 0. Its end node is gone,
  // so it can no longer be crossed and the count is released here; the clear that follows must not
  // release it again.
  EXPECT_EQ(path_.traversalIndex, 0);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 0u);
  Path_Clear(&path_);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 0u);
}

TEST_F(ActorPathTest, ATraversalCannotBeBuiltWithoutNegotiation) {
  PathGraphBuilder b;
  const uint16_t s = b.AddNode(NODE_PATH, -100, 0, 0);
  const float from[3] = {0, 0, 0}, to[3] = {100, 0, 0};
  auto [begin, end] = b.AddTraversal(from, to, "jump_down");
  b.LinkBoth(s, begin);
  install(b);
  installMap();
  ASSERT_EQ(findPath(s, end), 1u);
  EXPECT_EQ(path_.traversalIndex, 1);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 1u);
  // The same chain again, not allowed: the path is cleared.
  node(end)->searchStamp = Path_SearchStamp();
  // A refused build does not keep the earlier path: the points go and so does the count that path
  // held, which falls from 1 to 0.
  EXPECT_EQ(Path_BuildFromSearch(&path_, start_, goal_, node(s), node(end), true, false, false), 0);
  EXPECT_EQ(path_.pointCount, 0);
  EXPECT_EQ(Path_TraversalCountOf(node(begin)), 0u);
}

TEST_F(ActorPathTest, AStraightPathPutsTheLookaheadAtItsEnd) {
  PathGraphBuilder b;
  for (int i = 0; i < 4; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
  for (uint16_t i = 0; i + 1 < 4; ++i) b.LinkBoth(i, uint16_t(i + 1));
  install(b);
  installMap();
  ASSERT_EQ(findPath(0, 3), 1u);
  EXPECT_EQ(path_.flags & 0x41u, 0x41u);
  // With no corner on the way the lookahead runs straight to the goal point, index 0, over the
  // full 300 units.
  EXPECT_EQ(path_.lookaheadIndex, 0);
  EXPECT_NEAR(path_.lookaheadDist, 300.0f, 1e-3f);
  EXPECT_NEAR(path_.lookaheadDir[0], 1.0f, 1e-6f);
  EXPECT_TRUE(Path_LookaheadAtEnd(&path_));
}

TEST_F(ActorPathTest, AdvancingDropsPassedPointsAndBacktrackingWalksThemBack) {
  PathGraphBuilder b;
  for (int i = 0; i < 5; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
  for (uint16_t i = 0; i + 1 < 5; ++i) b.LinkBoth(i, uint16_t(i + 1));
  install(b);
  installMap();
  G_SetTime(1000);
  ASSERT_EQ(findPath(0, 4), 1u);
  G_SetTime(2000);
  const float forward[3] = {1, 0, 0};
  const float mid[3] = {250, 0, 0};
  Path_Update(&path_, mid, false, false, false, forward);
  // At 250 the nodes at 0 and 100 are dropped. The one at 200 is passed too but stays as the near
  // end of the current segment, which has 50 units left to the node at 300.
  EXPECT_EQ(path_.pointCount, 3);
  // The built count still covers the dropped points, which is what lets the next updates take one
  // back.
  EXPECT_EQ(path_.builtCount, 5);
  EXPECT_NEAR(path_.startPoint[0], 250.0f, 1e-3f);
  EXPECT_NEAR(path_.firstSegmentLength, 50.0f, 1e-3f);

  struct Case {
    float x;
    int8_t count;
    float start;
    uint32_t flag;
  };
  // The second case goes on from the first. Back at 120 the node at 100 is regained, making 4
  // points. From -300, far off the path, no more is regained and the start is put on the node at
  // 100.
  for (const Case c : {Case{120, 4, 120, PATH_BACKTRACKED}, Case{-300, 4, 100, PATH_OFF_PATH}}) {
    const float back[3] = {c.x, 0, 0};
    Path_Update(&path_, back, false, false, true, nullptr);
    EXPECT_EQ(path_.pointCount, c.count) << c.x;
    EXPECT_NEAR(path_.startPoint[0], c.start, 1e-3f) << c.x;
    EXPECT_NE(path_.flags & c.flag, 0u) << c.x;
  }
}

// Checks how the area budget, which decides how far round a corner the lookahead may reach, grows
// after a clear trace and shrinks after a blocked one.
class ActorPathBudgetTest : public ActorPathTest {
 protected:
  // An L: the lookahead falls 25 units up the second leg with a budget of
  // 10000 (area 160000 there, 400 units from the actor's line).
  void build(bool wall) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 400, 0, 0);
    b.AddNode(NODE_PATH, 400, 400, 0);
    b.LinkBoth(0, 1).LinkBoth(1, 2);
    install(b);
    if (wall) {
      // The wall leaves the first leg along y = 0 free but stands in the short cut: the line from
      // the origin to (400, 25) is at y = 12.5 where x is 200, between the wall's 5 and 100.
      const float mins[3] = {200, 5, 0}, maxs[3] = {220, 100, 200};
      map_.addBox(mins, maxs);
    }
    installMap();
    ASSERT_EQ(findPath(0, 2), 1u);
  }
};

TEST_F(ActorPathBudgetTest, APassableLookaheadGrowsTheBudget) {
  build(false);
  for (const float start : {10000.0f, 60000.0f}) {
    path_.areaBudget = start;
    path_.lastClearLookahead[0] = 0;
    Path_FindLookahead(&path_, start_, false);
    // 10000 grows to about 11771. 60000 would pass 70000 and stops at the upper bound of 65536.
    EXPECT_FLOAT_EQ(path_.areaBudget, std::min(start * 1.1764705f + 6.4f, 65536.0f)) << start;
  }
  path_.areaBudget = 10000.0f;
  Path_FindLookahead(&path_, start_, false);
  EXPECT_EQ(path_.lookaheadIndex, 0);
  // The budget is set back to 10000 because the calls above have changed it. The area 400 * 25
  // uses it up 25 units along the second leg, which leaves 375 of its 400.
  EXPECT_NEAR(path_.lookaheadRemainder, 375.0f, 1e-2f);
  EXPECT_NE(path_.flags & PATH_LOOKAHEAD_EVER_PASSED, 0u);
}

TEST_F(ActorPathBudgetTest, ABlockedLookaheadDropsTheBudget) {
  build(true);
  struct Case {
    int16_t avoid;
    uint32_t flags;
    float factor;
  };
  for (const Case c : {Case{int16_t(ENTITYNUM_NONE), 0, 0.8f}, Case{7, 0, 0.5625f},
                       Case{int16_t(ENTITYNUM_NONE), PATH_TIGHT_LOOKAHEAD, 0.5625f},
                       Case{int16_t(ENTITYNUM_NONE), PATH_TIGHT_LOOKAHEAD | PATH_LOOKAHEAD_PASSED, 0.75f}}) {
    path_.avoidEntity = c.avoid;
    // Both flags are cleared first, as the previous case's call may have changed them, and each
    // factor depends on them.
    path_.flags = (path_.flags & ~(PATH_TIGHT_LOOKAHEAD | PATH_LOOKAHEAD_PASSED)) | c.flags;
    path_.areaBudget = 10000.0f;
    std::memset(path_.lastClearLookahead, 0, sizeof(path_.lastClearLookahead));
    path_.lookaheadRemainder = 1e9f;  // no segment is long enough to keep the old lookahead
    Path_FindLookahead(&path_, start_, false);
    EXPECT_FLOAT_EQ(path_.areaBudget, 10000.0f * c.factor) << "avoid " << c.avoid << " flags " << c.flags;
    // The last case comes in with the passed flag and must lose it. The milder 0.75 is thus for a
    // block right after a clear lookahead, while a tight one without the flag falls by 0.5625,
    // which is 0.75 twice.
    EXPECT_EQ(path_.flags & (PATH_LOOKAHEAD_PASSED | ACTOR_PATH_FINISHED), 0u);
  }
}

// Gives each test the same path, already found, with two corners' worth of legs to ask about: 400
// units along +x and then 400 along +y.
class ActorPathQueryTest : public ActorPathTest {
 protected:
  // An L from (0, 0) by (400, 0) to (400, 400); the start a cover node.
  void SetUp() override {
    ActorPathTest::SetUp();
    PathGraphBuilder b;
    b.AddNode(NODE_COVER_STAND, 0, 0, 0);
    b.AddNode(NODE_PATH, 400, 0, 0, 0, PNF_NO_PRONE);
    b.AddNode(NODE_PATH, 400, 400, 0);
    b.LinkBoth(0, 1).LinkBoth(1, 2);
    install(b);
    installMap();
    ASSERT_EQ(findPath(0, 2), 1u);
  }
};

TEST_F(ActorPathQueryTest, PassesNearTheRestOfThePathOnly) {
  // The lookahead at (400, 25): the corner is cut.
  path_.areaBudget = 10000.0f;
  // The rest of the path now counts from the actor straight to (400, 25). The point (390, -20) is
  // only 20 from the first leg but about 44 from that line, so it is not near; (200, 10) is within
  // 3 units of it.
  Path_FindLookahead(&path_, start_, false);
  ASSERT_EQ(path_.lookaheadIndex, 0);
  struct Case {
    float point[3];
    bool near;
  };
  const Case cases[] = {{{200, 10, 0}, true},    {{400, 300, 0}, true}, {{-200, 0, 0}, false}, {{390, -20, 0}, false},
                        {{400, 300, 200}, false}, {{700, 700, 0}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(Path_PassesNear(&path_, start_, c.point, 20 * 20), c.near)
        << c.point[0] << " " << c.point[1] << " " << c.point[2];
  // The distance is given squared, so this allows 1000 units, and still nothing is near because no
  // path is left.
  EXPECT_FALSE(Path_PassesNear(&path_, goal_, goal_, 1e6f)) << "from the goal itself";
}

TEST_F(ActorPathQueryTest, StancesComeFromTheFirstNodeThatIsNoCover) {
  // The start is a cover node and is skipped. Node 1 decides, and as it forbids prone only two of
  // the three stance bits remain.
  EXPECT_EQ(Path_GetAllowedStances(&path_), 3u);
  node(1)->type = NODE_COVER_CROUCH;
  node(2)->type = NODE_COVER_CROUCH;
  // With every node a cover there is none left to restrict the actor, so all three bits are set.
  EXPECT_EQ(Path_GetAllowedStances(&path_), 7u);
}

TEST_F(ActorPathQueryTest, SmoothedDirectionFollowsTheArea) {
  float dir[3];
  // An area far above the path's whole 160000 reaches the goal, so the direction is the diagonal
  // to (400, 400). The second call, with 10000, stops at (400, 25).
  Path_GetSmoothedDir(&path_, start_, 1e9f, dir);
  EXPECT_NEAR(dir[0], 0.70710677f, 1e-5f);
  EXPECT_NEAR(dir[1], 0.70710677f, 1e-5f);
  Path_GetSmoothedDir(&path_, start_, 10000.0f, dir);
  const float l = std::hypot(400.0f, 25.0f);
  EXPECT_NEAR(dir[0], 400.0f / l, 1e-4f);
  EXPECT_NEAR(dir[1], 25.0f / l, 1e-4f);
}

TEST_F(ActorPathQueryTest, CutAtGoalVolumeKeepsThePartInside) {
  ActorGoal far{};
  far.pos[0] = 1000;
  far.pos[1] = 1000;
  far.radius = 100;
  far.height = 100;
  // A path that never enters the volume is reported as uncut and keeps all its points, so a failed
  // cut does no harm to it.
  EXPECT_EQ(Path_CutAtGoalVolume(&path_, &far), 0);
  EXPECT_EQ(path_.pointCount, 3);
  ActorGoal here{};
  here.radius = 200;
  here.height = 100;
  EXPECT_EQ(Path_CutAtGoalVolume(&path_, &here), 1);
  // The cut falls on a node and not on the volume's edge: the next node, at 400, is outside the
  // radius of 200, so the path ends at the start node and not at x = 200.
  EXPECT_EQ(path_.pointCount, 1);
  float end[3];
  Path_GetGoalPos(&path_, end);
  EXPECT_FLOAT_EQ(end[0], 0.0f);
}

}  // namespace

namespace {

// A rebuild keeps the old lookahead's line: when the budget's point of the
// new path lines up with it no better than a point before, and the new
// lookahead is blocked, the budget falls to the area of the best-aligned
// point (at least 64).
TEST_F(ActorPathBudgetTest, ARebuildBoundsTheBudgetByTheOldLookaheadLine) {
  build(true);
  struct Case {
    float dir[2];
    float budget;
  };
  // Along +x the first leg lines up best (area 0 there); looking along +y
  // the corner point lines up better than the first leg's end.
  for (const Case c : {Case{{1, 0}, 64.0f}, Case{{0, 1}, 32768.0f * 0.8f}}) {
    // The old line is written into the path that build found, and findPath reads it from there.
    // Clearing path_ in between would lose it.
    path_.lookaheadDir[0] = c.dir[0];
    path_.lookaheadDir[1] = c.dir[1];
    path_.lookaheadDir[2] = 0;
    path_.lookaheadDist = 100;
    path_.areaBudget = 32768;
    ASSERT_EQ(findPath(0, 2), 1u);
    // Along +y the budget's own point, about 82 units up the second leg, lines up best, so no
    // bound applies. The line to it still meets the wall, at y = 41 where x is 200, and the budget
    // takes only the usual cut to 0.8.
    EXPECT_FLOAT_EQ(path_.areaBudget, c.budget) << "old lookahead " << c.dir[0] << " " << c.dir[1];
  }
}

}  // namespace
