// The server game's slide move through a small walled room, the push of a
// player by a turning pusher, the touch reactions between entities and the
// glides of points and angles.
#include "game/g_slide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_slidemove.h"
#include "bgame_test_env.h"
#include "collision/cm_contents.h"

namespace {

// A room with a floor at z 0, a wall whose face is at x = 100 and one whose
// face is at y = 100. The moving box is 32 wide: its centre stops 16 short
// of a face.
class SlideMoveTest : public BgameTest {
 protected:
  // Both walls stand on the floor, are 300 high and cross each other, so a move toward positive x
  // and y runs into the two at once, while a start at y -500 leaves 600 units before the second
  // one.
  void SetUp() override {
    BgameTest::SetUp();
    map.addFloor(0.0f, -1000.0f, -1000.0f, 1000.0f, 1000.0f);
    const float wallXMins[3] = {100.0f, -1000.0f, 0.0f}, wallXMaxs[3] = {140.0f, 1000.0f, 300.0f};
    const float wallYMins[3] = {-1000.0f, 100.0f, 0.0f}, wallYMaxs[3] = {1000.0f, 140.0f, 300.0f};
    map.addBox(wallXMins, wallXMaxs);
    map.addBox(wallYMins, wallYMaxs);
    map.install();
  }
  // The touch function is cleared here because two of the tests install recordTouch, which would
  // otherwise stay set for whatever test runs next.
  void TearDown() override {
    G_SetTouchFunc(nullptr);
    CM_Shutdown();
    BgameTest::TearDown();
  }

  // The request points at the fixture's own origin, velocity and stuck byte, so a move's results
  // are read from those members and not from the request. A second call overwrites them, which is
  // how a test starts again from a known place; two requests can't be in use side by side.
  GSlideMoveRequest request(float x, float y, float z, float vx, float vy, float vz, float step) {
    origin[0] = x, origin[1] = y, origin[2] = z;
    velocity[0] = vx, velocity[1] = vy, velocity[2] = vz;
    stuck = 0;
    GSlideMoveRequest q{};
    q.step = step;
    q.origin = origin;
    q.velocity = velocity;
    q.box = &box;
    q.stuckInSolid = &stuck;
    q.groundNormal = up;
    q.passEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    // A marker that shows whether a call wrote the field: G_SlideMoveReport replaces it,
    // G_SlideMove leaves it at 123.
    q.firstTouched = 123;
    q.contentMask = CONTENTS_SOLID;
    q.clipVelocity = PM_ClipVelocity;
    return q;
  }

  TestMapBuilder map;
  // The two triples are a midpoint and a half size, not mins and maxs. The box reaches 16 to each
  // side in x and y, and from 0 to 32 above the origin, so a start at z 1 hovers just clear of the
  // floor.
  const bounds box = {{0.0f, 0.0f, 16.0f}, {16.0f, 16.0f, 16.0f}};
  const float up[3] = {0.0f, 0.0f, 1.0f};
  float origin[3]{}, velocity[3]{};
  uint8_t stuck = 0;
};

TEST_F(SlideMoveTest, AFreeMoveGoesTheWholeWayAndReportsNothing) {
  // Half a second at (100, 50) covers 50 in x and 25 in y, which gives -450 and -475. Gravity is
  // off, so the box keeps its height and doesn't meet the floor.
  GSlideMoveRequest q = request(-500.0f, -500.0f, 1.0f, 100.0f, 50.0f, 0.0f, 0.5f);
  EXPECT_FALSE(G_SlideMoveReport(&q));
  EXPECT_NEAR(origin[0], -450.0f, 1e-3f);
  EXPECT_NEAR(origin[1], -475.0f, 1e-3f);
  EXPECT_EQ(q.firstTouched, static_cast<int16_t>(ENTITYNUM_NONE));
  EXPECT_EQ(stuck, 0);
}

TEST_F(SlideMoveTest, AMoveIntoAWallStopsAtItAndSlidesAlongIt) {
  struct Case {
    float vy;
    float endY;
  };
  // Half a second at 400 toward the wall: the box stops at x 84 and keeps
  // its sideways speed for the whole step.
  const Case cases[] = {{0.0f, -500.0f}, {200.0f, -400.0f}, {-200.0f, -600.0f}};
  for (const Case& c : cases) {
    // Unblocked, 400 for 0.5 s would end at x 200. The wall is met at x 84 after about 0.21 s, and
    // the time left goes into the slide: at vy 200 the box covers 100 in y over the full step,
    // from -500 to -400.
    GSlideMoveRequest q = request(0.0f, -500.0f, 1.0f, 400.0f, c.vy, 0.0f, 0.5f);
    EXPECT_TRUE(G_SlideMoveReport(&q)) << c.vy;
    EXPECT_NEAR(origin[0], 84.0f, 0.5f) << c.vy;  // traces stop a hair short of a face
    EXPECT_NEAR(origin[1], c.endY, 0.5f) << c.vy;
    EXPECT_NEAR(velocity[0], 0.0f, 1.0f) << c.vy;
    EXPECT_NEAR(velocity[1], c.vy, 1.0f) << c.vy;
    EXPECT_EQ(q.firstTouched, static_cast<int16_t>(ENTITYNUM_WORLD)) << c.vy;
  }
}

TEST_F(SlideMoveTest, ACornerOfTwoWallsAndTheFloorStopsTheMoveDead) {
  GSlideMoveRequest q = request(0.0f, 0.0f, 1.0f, 400.0f, 400.0f, 0.0f, 0.5f);
  // With the ground plane set, the floor's normal counts beside the normals of the two walls, and
  // the three together leave no direction to slide in.
  q.groundPlane = 1;
  EXPECT_TRUE(G_SlideMove(&q));
  EXPECT_NEAR(origin[0], 84.0f, 0.5f);
  EXPECT_NEAR(origin[1], 84.0f, 0.5f);
  // Only the clip's overshoot is left, pointing out of the walls.
  EXPECT_NEAR(velocity[0], 0.0f, 1.0f);
  EXPECT_NEAR(velocity[1], 0.0f, 1.0f);
  EXPECT_EQ(q.firstTouched, 123) << "only the report form writes the first entity touched";
}

TEST_F(SlideMoveTest, GravityFallsOverTheStepWithTheAverageSpeed) {
  GSlideMoveRequest q = request(-500.0f, -500.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.1f);
  q.gravity = 1;
  EXPECT_FALSE(G_SlideMove(&q));
  // The fall starts at rest and ends at gravity times 0.1, so its average speed is half of that.
  // Over 0.1 s this gives 0.5 * gravity * 0.01, where using the end speed for the whole step would
  // fall twice as far.
  EXPECT_NEAR(origin[2], 100.0f - 0.5f * G_SLIDE_GRAVITY * 0.01f, 1e-3f);
  EXPECT_NEAR(velocity[2], -G_SLIDE_GRAVITY * 0.1f, 1e-3f);
}

TEST_F(SlideMoveTest, AMoveStuckInSolidSetsTheStuckByteAndReportsBlocked) {
  for (uint8_t keepVertical : {0, 1}) {
    // At x 120 the box spans 104 to 136, wholly inside the wall's 100 to 140. The upward speed of
    // 30 is there to show what keepVertical does: without it a stuck move zeroes the vertical
    // speed, with it the 30 survives.
    GSlideMoveRequest q = request(120.0f, -500.0f, 50.0f, 10.0f, 0.0f, 30.0f, 0.5f);
    q.keepVertical = keepVertical;
    EXPECT_TRUE(G_SlideMove(&q));
    EXPECT_EQ(stuck, 1);
    EXPECT_EQ(origin[0], 120.0f) << "a stuck box does not move";
    EXPECT_EQ(velocity[2], keepVertical ? 30.0f : 0.0f);
  }
  // Without the optional output the move still reports the block.
  GSlideMoveRequest q = request(120.0f, -500.0f, 50.0f, 10.0f, 0.0f, 0.0f, 0.5f);
  q.stuckInSolid = nullptr;
  EXPECT_TRUE(G_SlideMove(&q));
}

TEST_F(SlideMoveTest, TheFirstEntityTouchedIsReportedAndThePassEntityIsIgnored) {
  GameEntity* crate = G_InitEntity(40);
  crate->contents = CONTENTS_SOLID;
  crate->box = {{0.0f, 0.0f, 16.0f}, {16.0f, 16.0f, 16.0f}};
  crate->currentOrigin[0] = -300.0f;
  crate->currentOrigin[1] = -500.0f;
  crate->solid = SOLID_BOX;
  // The link comes after the contents, box and origin are filled in, since it enters the crate
  // into the world as those fields describe it.
  G_LinkEntity(crate);
  GSlideMoveRequest q = request(-500.0f, -500.0f, 1.0f, 400.0f, 0.0f, 0.0f, 0.5f);
  EXPECT_TRUE(G_SlideMoveReport(&q));
  EXPECT_EQ(q.firstTouched, 40);
  // The crate's near face is at -300 - 16 = -316, and the mover's centre stops another 16 before
  // it, at -332.
  EXPECT_NEAR(origin[0], -332.0f, 0.5f);
  // The request is built anew because the first move changed the origin and velocity it points at.
  // The free path is 200 long and ends at x -300, right in the crate, so it passes only if entity
  // 40 is ignored.
  q = request(-500.0f, -500.0f, 1.0f, 400.0f, 0.0f, 0.0f, 0.5f);
  q.passEntityNum = 40;
  EXPECT_FALSE(G_SlideMoveReport(&q));
}

// ---- pushes -----------------------------------------------------------------

TEST_F(SlideMoveTest, APusherCarriesThePlayerUnlessThatEndsInSolid) {
  GameEntity* player = G_InitEntity(0);
  GameClient client{};
  player->client = &client;
  player->eType = ET_PLAYER;
  GameEntity* pusher = G_InitEntity(50);
  const float start[3] = {50.0f, -400.0f, 1.0f};
  std::memcpy(client.ps.origin, start, sizeof(start));
  pusher->currentOrigin[1] = -400.0f;
  // A quarter turn about the pusher, then 10 along x.
  const float translation[3] = {10.0f, 0.0f, 0.0f}, rotation[3] = {0.0f, 90.0f, 0.0f};
  // The player stands at (50, 0) from the pusher. The 90 degree yaw turns that to (0, 50), and the
  // translation makes it (10, 50), which from the pusher's (0, -400) is (10, -350). The view turns
  // along through deltaAngles, and the entity's origin has to follow the player state's.
  ASSERT_TRUE(G_PushPlayer(player, pusher, translation, rotation));
  EXPECT_NEAR(client.ps.origin[0], 10.0f, 1e-3f);
  EXPECT_NEAR(client.ps.origin[1], -350.0f, 1e-3f);
  EXPECT_NEAR(player->currentOrigin[1], -350.0f, 1e-3f);
  EXPECT_EQ(client.ps.deltaAngles[1], 90.0f);

  // Into the wall: refused, nothing moves.
  const float intoWall[3] = {100.0f, 0.0f, 0.0f}, none[3] = {0.0f, 0.0f, 0.0f};
  const float before[3] = {client.ps.origin[0], client.ps.origin[1], client.ps.origin[2]};
  // From x 10 a push of 100 would end at 110, inside the wall. A refused push must leave the
  // player state as it was, hence the bytewise comparison with the copy.
  EXPECT_FALSE(G_PushPlayer(player, pusher, intoWall, none));
  EXPECT_EQ(std::memcmp(client.ps.origin, before, sizeof(before)), 0);
  EXPECT_EQ(client.ps.deltaAngles[1], 90.0f);
}

// ---- touches ----------------------------------------------------------------

std::vector<std::pair<int, int>> g_touches;
// Each pair is (self, other), in the order of the calls, so the tests check who reacts to whom as
// well as how often.
void recordTouch(GameEntity* self, GameEntity* other) { g_touches.emplace_back(self->number, other->number); }

TEST_F(SlideMoveTest, TriggersOverlappingAnEntityAreTouchedByIt) {
  g_touches.clear();
  G_SetTouchFunc(recordTouch);
  auto place = [](uint32_t n, uint32_t contents, float x) {
    GameEntity* e = G_InitEntity(n);
    e->contents = contents;
    e->absMidPoint[0] = x;
    e->absHalfSize[0] = e->absHalfSize[1] = e->absHalfSize[2] = 10.0f;
    return e;
  };
  // The mover spans -10 to 10 in x. Entity 2 starts at 5 and overlaps, entity 3 starts at 15 and
  // doesn't, and entity 5 starts exactly at 10: boxes that just meet count as touching.
  GameEntity* mover = place(1, CONTENTS_SOLID, 0.0f);
  place(2, CONTENTS_TRIGGER, 15.0f);   // overlaps
  place(3, CONTENTS_TRIGGER, 25.0f);   // apart
  place(4, CONTENTS_SOLID, 5.0f);      // overlaps, not a trigger
  place(5, CONTENTS_TRIGGER, 20.0f);   // boxes meet at x = 10
  G_TouchTriggers(mover);
  // The trigger is self and the mover is other; the mover's own reaction isn't called here, unlike
  // with recorded touches.
  EXPECT_EQ(g_touches, (std::vector<std::pair<int, int>>{{2, 1}, {5, 1}}));
}

TEST_F(SlideMoveTest, RecordedTouchesReactBothWaysOncePerEntity) {
  g_touches.clear();
  G_SetTouchFunc(recordTouch);
  GameEntity* mover = G_InitEntity(1);
  G_InitEntity(5);
  G_InitEntity(7);
  // Besides the good 5 and 7, the list holds a repeat, the mover's own number, the none number, an
  // entity that was not set up and a negative number. Each of these has to be skipped without a
  // call.
  const int32_t touched[] = {5, 5, 7, 1, static_cast<int32_t>(ENTITYNUM_NONE), 9, -1};
  G_TouchRecordedEntities(mover, 7, touched);
  EXPECT_EQ(g_touches, (std::vector<std::pair<int, int>>{{1, 5}, {5, 1}, {1, 7}, {7, 1}}));
}

// ---- glides -----------------------------------------------------------------

TEST(GameGlideTest, APointGlidesAtMostTheStepAndTheOffsetShrinksByWhatItMoved) {
  struct Case {
    float offset[3];
    float moved[3];
  };
  // The step limits the length of the move, not each axis: (0, 3, 4) is 5 long, so a step of 3
  // moves 3/5 of it, (0, 1.8, 2.4). The zero offset has no length to divide by and must leave the
  // point alone.
  const Case cases[] = {
      {{40.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
      {{0.0f, 3.0f, 4.0f}, {0.0f, 1.8f, 2.4f}},
      {{1.0f, -2.0f, 0.0f}, {1.0f, -2.0f, 0.0f}},  // within the step: all of it
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    float point[3] = {10.0f, 20.0f, 30.0f};
    float offset[3] = {c.offset[0], c.offset[1], c.offset[2]};
    G_ApproachPoint(point, offset, 3.0f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(point[i], (i + 1) * 10.0f + c.moved[i], 1e-4f);
      EXPECT_NEAR(offset[i], c.offset[i] - c.moved[i], 1e-4f);
    }
  }
}

TEST(GameGlideTest, AnglesGlidePerAxisAndStayInAFullTurn) {
  float angles[3] = {350.0f, 10.0f, 0.0f};
  float offset[3] = {20.0f, -30.0f, 5.0f};
  // Here the step limits each axis by itself. 350 + 20 = 370 wraps to 10, and 10 - 27 = -17 wraps
  // to 343 with -3 still to go.
  G_ApproachAngles(angles, offset, 27.0f);
  EXPECT_NEAR(angles[0], 10.0f, 1e-4f);
  EXPECT_NEAR(angles[1], 343.0f, 1e-4f);
  EXPECT_NEAR(angles[2], 5.0f, 1e-4f);
  EXPECT_NEAR(offset[0], 0.0f, 1e-4f);
  EXPECT_NEAR(offset[1], -3.0f, 1e-4f);
  EXPECT_NEAR(offset[2], 0.0f, 1e-4f);
  G_ApproachAngles(angles, offset, 27.0f);
  EXPECT_NEAR(angles[1], 340.0f, 1e-4f);
  // The last part is taken whole, so the offset ends at exactly zero and not merely close to it.
  EXPECT_EQ(offset[1], 0.0f);
}

}  // namespace
