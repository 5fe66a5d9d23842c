// The walk tests in a collision map: ledges under and over the step
// height, stairs that raise the walk, walls within 15 units, badplaces on
// the lookahead segment, and the sharp-turn check firing once per
// lookahead index and not again near the point it last tested; detours
// around a listed entity back onto the path or onto the lookahead segment.
#include <gtest/gtest.h>

#include <cstring>

#include "game/ai/badplace.h"
#include "game/ai/path_trace.h"
#include "path_test_env.h"

namespace {

constexpr uint32_t kWalkMask = PATH_TRACE_MASK & ~0x2000000u;

class PathTraceTest : public PathTest {
 protected:
  void SetUp() override {
    PathTest::SetUp();
    const uint16_t stairs = map_.addMaterial("stairs", SURF_STAIRS, TEST_CONTENTS_SOLID);
    map_.addStep(0, 9, 100, 200, 400, 300);             // y 200..300: a 9-unit ledge from x 100
    map_.addStep(0, 11, 100, 400, 400, 500);            // y 400..500: 11 units
    map_.addStep(0, 11, 100, 600, 400, 700, stairs);    // y 600..700: 11-unit stairs
    const float wmins[3] = {100, 800, 0}, wmaxs[3] = {120, 900, 200};
    map_.addBox(wmins, wmaxs);                          // y 800..900: a wall
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 0, 200, 0);
    b.AddNode(NODE_PATH, 200, 200, 0);
    b.LinkBoth(0, 1).LinkBoth(1, 2);
    install(b);
    installMap();
  }
};

TEST_F(PathTraceTest, WalksOverStepsAndStairsButNotLedgesOrWalls) {
  struct Case {
    const char* what;
    float from[3];
    float to[3];
    bool passes;
    bool stairs;
  };
  const Case cases[] = {
      {"open floor", {0, 0, 0}, {300, 0, 0}, true, false},
      {"9-unit ledge", {80, 250, 0}, {200, 250, 9}, true, false},
      {"9-unit ledge from afar", {0, 250, 0}, {200, 250, 9}, true, false},
      {"11-unit ledge", {80, 450, 0}, {200, 450, 11}, false, false},
      {"11-unit stairs", {80, 650, 0}, {200, 650, 11}, true, true},
      {"wall within 15 units", {80, 850, 0}, {200, 850, 0}, false, false},
      {"wall from afar", {0, 850, 0}, {200, 850, 0}, false, false},
      {"target high above", {0, 0, 0}, {300, 0, 100}, false, false},
  };
  for (const Case& c : cases) {
    uint8_t stairs = 7;
    float end[3];
    EXPECT_EQ(Path_TraceMove(c.from, c.to, int32_t(ENTITYNUM_NONE), kWalkMask, end, PATH_WALK_STEP, false, false,
                             &stairs, 0),
              c.passes)
        << c.what;
    if (c.passes) {
      EXPECT_EQ(stairs != 0, c.stairs) << c.what;
    }
  }
}

TEST_F(PathTraceTest, GroundCheckFindsTheFloorOrNothing) {
  float p[3] = {0, 0, 10};
  EXPECT_TRUE(Path_GroundCheck(p, int32_t(ENTITYNUM_NONE), kWalkMask, nullptr, 0));
  EXPECT_NEAR(p[2], 0.0f, 0.2f);
  float air[3] = {0, 0, 200};
  EXPECT_FALSE(Path_GroundCheck(air, int32_t(ENTITYNUM_NONE), kWalkMask, nullptr, 0));
  uint8_t stairs = 0;
  float onStairs[3] = {200, 650, 15};
  EXPECT_TRUE(Path_GroundCheck(onStairs, int32_t(ENTITYNUM_NONE), kWalkMask, &stairs, 0));
  EXPECT_EQ(stairs, 1);
}

TEST_F(PathTraceTest, ABadplaceOnTheLookaheadSegmentBlocksOnlyWhenTheNodeIsMarked) {
  BadPlaceArc arc{};
  arc.origin[0] = 100;
  arc.radius = 30;
  arc.halfHeight = 100;
  arc.endYaw = 360;
  ASSERT_EQ(BadPlace_AddArc(ScrString_Intern("bp", 0), 100000, 0x2, 0, arc), 1);
  path_.pointCount = 2;
  path_.lookaheadIndex = 1;
  path_.points[1].node = 1;
  const float from[3] = {0, 0, 0}, to[3] = {200, 0, 0};
  struct Case {
    uint8_t nodeBits;
    uint32_t flags;
    int32_t team;
    bool clear;
  };
  for (const Case c : {Case{1, 0, 1, false}, Case{0, 0, 1, true}, Case{1, ACTOR_PATH_IN_BADPLACE, 1, true},
                       Case{1, 0, 2, true}}) {
    node(1)->badplaceTeams = c.nodeBits;
    path_.flags = c.flags;
    path_.team = c.team;
    EXPECT_EQ(Path_LookaheadClear(&path_, from, to), c.clear)
        << "bits " << int(c.nodeBits) << " flags " << c.flags << " team " << c.team;
  }
  node(1)->badplaceTeams = 0;
}

TEST_F(PathTraceTest, ListedEntitiesAreTestedAloneBeforeTheWalk) {
  GameEntity* standing = spawn(5, 150, 0, 0);
  standing->contents = 0x4000;
  const int32_t listed[2] = {9, 5};
  const float from[3] = {0, 0, 0}, to[3] = {300, 0, 0}, wall[3] = {200, 850, 0}, beforeWall[3] = {0, 850, 0};
  struct Case {
    const float* from;
    const float* to;
    int32_t count;
    int32_t result;
  };
  for (const Case c : {Case{from, to, 2, 2}, Case{from, to, 1, 0}, Case{from, to, 0, 0},
                       Case{beforeWall, wall, 2, 1}}) {
    float end[3] = {-1, -1, -1};
    EXPECT_EQ(Path_TraceMoveWithEntities(c.from, c.to, listed, c.count, int32_t(ENTITYNUM_NONE), kWalkMask, false, end,
                                         0),
              c.result)
        << "count " << c.count;
    if (c.result == 2) {
      EXPECT_EQ(end[0], c.from[0]);
    }
  }
}

class SharpTurnTest : public PathTraceTest {
 protected:
  // The actor at the origin faces +x; its path turns to +y: start (0, 0),
  // then node 1 at (0, 200), then node 2 at (200, 200).
  void SetUp() override {
    PathTraceTest::SetUp();
    path_.pointCount = path_.builtCount = 3;
    const float pts[3][3] = {{200, 200, 0}, {0, 200, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) path_.points[i].pos[k] = pts[i][k];
      path_.points[i].node = 2 - i;
    }
    path_.traversalIndex = 0;
    path_.lookaheadIndex = 1;
    path_.lookaheadDir[1] = 1;
    path_.lookaheadDist = 120;
    path_.lastClearLookahead[1] = 120;
    path_.sharpTurnIndex = -1;
  }
  bool check(float y, float speed) {
    const float origin[3] = {0, y, 0}, angles[3] = {0, 0, 0};
    const PathSharpTurnLimits limits{50, 100, 30};
    float dir[3];
    return Path_CheckSharpTurn(&path_, origin, angles, 0, speed, &limits, dir);
  }
};

TEST_F(SharpTurnTest, FiresOncePerLookaheadIndex) {
  ASSERT_TRUE(check(0, 0));
  EXPECT_EQ(path_.sharpTurnIndex, 1);
  EXPECT_FALSE(check(0, 0));
  EXPECT_EQ(path_.lastSharpTurnPoint[0], 0.0f);
}

TEST_F(SharpTurnTest, NotAgainNearTheLastTestedPoint) {
  struct Case {
    float y;
    float speed;
    bool fires;
  };
  // The first test point is (50, 0); r = 15 * 150 / speed.
  for (const Case c : {Case{0, 300, false}, Case{5, 300, false}, Case{20, 300, true}, Case{20, 50, false},
                       Case{50, 50, true}}) {
    ASSERT_TRUE(check(0, 0));
    path_.sharpTurnIndex = -1;
    EXPECT_EQ(check(c.y, c.speed), c.fires) << "y " << c.y << " speed " << c.speed;
    path_.sharpTurnIndex = -1;
    path_.lastSharpTurnPoint[0] = path_.lastSharpTurnPoint[1] = 0;
  }
}

// The actor at the origin walks +x along points at x 0, 100, 200, 300 (goal
// first in the array); entity 5 stands on the point at x 100. The detour
// goes 60 units aside: past the side point (62.5, 60) toward (137.5, 60).
class DetourTest : public PathTraceTest {
 protected:
  void SetUp() override {
    PathTraceTest::SetUp();
    straight(4, 100);
    // The lookahead 150 ahead: 50 short of the point at x 200.
    setLookahead(1, 50);
    spawn(5, 100, 0, 0);
  }
  // n points spacing apart from the actor at the origin along +x.
  void straight(int32_t n, float spacing) {
    for (int32_t i = 0; i < n; ++i) {
      PathPoint& p = path_.points[i];
      p = PathPoint{};
      p.pos[0] = float(n - 1 - i) * spacing;
      p.node = -1;
      p.dir[0] = i < n - 1 ? 1.0f : 0.0f;
      p.length = i < n - 1 ? spacing : 0.0f;
    }
    path_.pointCount = path_.builtCount = int8_t(n);
    path_.insertedCount = 0;
    path_.firstSegmentLength = spacing;
    path_.areaBudget = 4096;
  }
  void setLookahead(int32_t index, float remainder) {
    path_.lookaheadIndex = int8_t(index);
    path_.lookaheadRemainder = remainder;
    path_.lookaheadDir[0] = 1;
    path_.lookaheadDist = path_.points[index].pos[0] - remainder;
  }
  bool detour(int32_t index, bool tryLookahead, float side = 60, int32_t listedCount = 1) {
    const float actor[3] = {0, 0, 0}, sidePoint[3] = {62.5f, side, 0}, rejoin[3] = {137.5f, side, 0};
    const int32_t listed[2] = {5, 6};
    return Path_InsertDetour(&path_, actor, sidePoint, rejoin, index, listed, listedCount, int32_t(ENTITYNUM_NONE),
                             kWalkMask, tryLookahead);
  }
};

TEST_F(DetourTest, RejoinsAtTheIndexThroughTheTwoPointsBesideTheEntity) {
  ASSERT_TRUE(detour(1, false));
  ASSERT_EQ(path_.pointCount, 4);
  EXPECT_EQ(path_.builtCount, 4);
  EXPECT_EQ(path_.insertedCount, 2);
  EXPECT_EQ(path_.points[1].pos[0], 200.0f) << "the rejoin point stays";
  // B beside the entity's far side, A beside its near side, both off the
  // graph; the actor's position is the start point.
  EXPECT_NEAR(path_.points[2].pos[0], 136.7f, 1.0f);
  EXPECT_NEAR(path_.points[2].pos[1], 60.0f, 1.0f);
  EXPECT_NEAR(path_.points[3].pos[0], 61.9f, 1.0f);
  EXPECT_NEAR(path_.points[3].pos[1], 59.4f, 1.0f);
  EXPECT_EQ(path_.points[2].node, -1);
  EXPECT_EQ(path_.points[3].node, -1);
  EXPECT_EQ(path_.points[3].length, 0.0f);
  // The rejoin point's segment now arrives from B.
  EXPECT_LT(path_.points[1].dir[1], -0.5f);
  EXPECT_NEAR(path_.points[2].dir[0], 1.0f, 0.01f) << "A to B runs along x";
  EXPECT_NEAR(path_.startPoint[1], 0.0f, 1.0f);
  EXPECT_LE(path_.areaBudget, 512.0f * 1.1764705f + 6.4f) << "the budget starts again from at most 512";
}

TEST_F(DetourTest, ABlockedRejoinLeavesThePathAsItWas) {
  ActorPath before;
  std::memcpy(&before, &path_, sizeof(before));
  // The point at x 100 is behind the entity itself.
  EXPECT_FALSE(detour(2, false));
  EXPECT_EQ(std::memcmp(&before, &path_, sizeof(before)), 0);
}

TEST_F(DetourTest, WithTheLookaheadTriedTheLookaheadSegmentIsSplit) {
  ASSERT_TRUE(detour(2, true));
  ASSERT_EQ(path_.pointCount, 5);
  EXPECT_EQ(path_.insertedCount, 2);
  EXPECT_NEAR(path_.points[2].pos[0], 150.0f, 0.01f) << "the lookahead point became a point";
  EXPECT_NEAR(path_.points[2].pos[1], 0.0f, 0.01f);
  EXPECT_EQ(path_.points[2].node, -1);
  EXPECT_NEAR(path_.points[1].length, 50.0f, 0.01f) << "the split segment keeps the remainder";
  EXPECT_NEAR(path_.points[3].pos[1], 60.0f, 1.0f);
  EXPECT_NEAR(path_.points[4].pos[1], 59.4f, 1.0f);
}

TEST_F(DetourTest, PastAListedEntityOnTheLookaheadLineTheDetourRejoinsBeyondIt) {
  // A thin post between B and the lookahead point; the way back to the
  // line 15 units past B's projection passes beside it.
  GameEntity* post = spawn(6, 160, 20, 0);
  post->box.halfSize[0] = post->box.halfSize[1] = 2.0f;
  ASSERT_TRUE(detour(2, true, 100, 2));
  ASSERT_EQ(path_.pointCount, 5);
  EXPECT_NEAR(path_.points[2].pos[0], 136.7f, 1.0f) << "15 past B's projection on the lookahead line";
  EXPECT_NEAR(path_.points[2].pos[1], 0.0f, 0.01f);
  EXPECT_NEAR(path_.points[1].length, 63.3f, 1.0f) << "the lookahead point's segment arrives from it";
  EXPECT_NEAR(path_.points[3].pos[1], 100.0f, 1.0f);
}

TEST_F(DetourTest, GoalPointsMakeRoomForTheDetourNearTheEndOfAFullPath) {
  // 32 points 20 apart: the entity on the point at x 100 (index 26), the
  // lookahead 10 short of the point at x 20 (index 30).
  straight(32, 20);
  setLookahead(30, 10);
  ASSERT_TRUE(detour(26, true, 80));
  ASSERT_EQ(path_.pointCount, 32);
  EXPECT_EQ(path_.insertedCount, 2);
  EXPECT_EQ(path_.points[0].pos[0], 580.0f) << "two goal points went";
  EXPECT_NEAR(path_.points[29].pos[0], 10.0f, 0.01f) << "the split lookahead segment";
  EXPECT_NEAR(path_.points[31].pos[1], 79.2f, 1.0f);
}

}  // namespace
