// The slide and step-slide moves on the movement course: walls met at an
// angle and head-on, steps climbed and refused, the stair speed cut and
// view step, corners that stop the slide, and the hit callback's skip and
// pass-through answers with their limit.
#include "bgame/bg_slidemove.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_stance.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "movement_world.h"

namespace {

// Where a player moving +x stops before the face of a feature (the traces
// keep about 0.125 off it).
constexpr float STOP_X = MOVEMENT_FEATURE_X - PLAYER_RADIUS - 0.125f;
constexpr float STOP_TOLERANCE = 0.01f;

void setProneShape(Pmove* pm) {
  pm->bounds = {{0.0f, 0.0f, 15.0f}, {PLAYER_RADIUS, PLAYER_RADIUS, 15.0f}};
}

using SlideMoveTest = MovementWorldTest;

TEST(SlideClip, TheClipTakesTheIntoPlanePartOnceAndAThousandthMore) {
  const float wall[3] = {-1.0f, 0.0f, 0.0f};
  float v[3] = {100.0f, 50.0f, 0.0f};
  float out[3];
  PM_ClipVelocity(v, wall, out);
  EXPECT_NEAR(out[0], -0.1f, 1e-5f);
  EXPECT_FLOAT_EQ(out[1], 50.0f);
  // Leaving the plane: 0.999 of the outward part is taken.
  const float away[3] = {-100.0f, 0.0f, 0.0f};
  PM_ClipVelocity(away, wall, out);
  EXPECT_NEAR(out[0], -0.1f, 1e-5f);
  PM_ClipVelocity(v, wall, v);
  EXPECT_NEAR(v[0], -0.1f, 1e-5f) << "in place";
}

// ---------------------------------------------------------------------------
// The slide
// ---------------------------------------------------------------------------

TEST_F(SlideMoveTest, AnOpenMoveRunsOneBumpAndKeepsTheVelocity) {
  standOn(LANE_FLOOR, 0.0f);
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  EXPECT_FALSE(PM_SlideMove(&pm, &pml, false));
  EXPECT_FLOAT_EQ(ps.origin[0], 10.0f);
  EXPECT_FLOAT_EQ(ps.velocity[0], 200.0f);

  // With gravity in the air: the slice moves at the mean speed and ends
  // with the end-of-slice speed.
  standOn(LANE_FLOOR, 0.0f, 300.0f);
  lift();
  ps.velocity[0] = 200.0f;
  pml = groundedLocals(50);
  EXPECT_FALSE(PM_SlideMove(&pm, &pml, true));
  EXPECT_FLOAT_EQ(ps.origin[2], 299.0f);
  EXPECT_FLOAT_EQ(ps.velocity[2], -40.0f);
  EXPECT_FLOAT_EQ(ps.velocity[0], 200.0f);
}

TEST_F(SlideMoveTest, AWallMetAtAnAngleKeepsTheMotionAlongIt) {
  standOn(LANE_WALL, 100.0f);
  const float startY = ps.origin[1];
  ps.velocity[0] = 400.0f;
  ps.velocity[1] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  EXPECT_NEAR(ps.origin[0], STOP_X, STOP_TOLERANCE);
  EXPECT_NEAR(ps.origin[1] - startY, 10.0f, 1e-3f) << "the whole slice's motion along the wall";
  // 400 into the wall, taken 1.001 times: a little off it.
  EXPECT_NEAR(ps.velocity[0], -0.4f, 1e-3f);
  EXPECT_FLOAT_EQ(ps.velocity[1], 200.0f);
  EXPECT_GT(pml.impactSpeed, 399.0f);
}

TEST_F(SlideMoveTest, AWallMetHeadOnStopsTheHorizontalMotion) {
  // The clipped velocity runs back into the plane of the velocity itself;
  // the crease of the two is no direction at all and the floor is the
  // third plane: the slide is blocked and the velocity is zero.
  standOn(LANE_WALL, 100.0f);
  const float startY = ps.origin[1];
  ps.velocity[0] = 400.0f;
  PmoveLocals pml = groundedLocals(50);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  EXPECT_NEAR(ps.origin[0], STOP_X, STOP_TOLERANCE);
  EXPECT_FLOAT_EQ(ps.origin[1], startY);
  EXPECT_EQ(ps.velocity[0], 0.0f);
  EXPECT_EQ(ps.velocity[1], 0.0f);
}

TEST_F(SlideMoveTest, AKnockedBackPlayerKeepsItsVelocityThroughTheClip) {
  standOn(LANE_WALL, 100.0f);
  ps.pmTime = 200;
  ps.velocity[0] = 400.0f;
  ps.velocity[1] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  EXPECT_NEAR(ps.origin[0], STOP_X, STOP_TOLERANCE);
  EXPECT_FLOAT_EQ(ps.velocity[0], 400.0f) << "the velocity the slide started with";
  EXPECT_FLOAT_EQ(ps.velocity[1], 200.0f);
}

// A closed corner: two walls meeting at (128, 128) over a floor.
class CornerTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    map.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
    const float wallXMins[3] = {128.0f, -256.0f, 0.0f}, wallXMaxs[3] = {160.0f, 256.0f, 256.0f};
    const float wallYMins[3] = {-256.0f, 128.0f, 0.0f}, wallYMaxs[3] = {256.0f, 160.0f, 256.0f};
    map.addBox(wallXMins, wallXMaxs);
    map.addBox(wallYMins, wallYMaxs);
    map.install();
    const float origin[3] = {100.0f, 100.0f, MOVEMENT_REST_Z};
    BgTest_InitPlayer(&ps, origin);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    BG_GetPlayerBounds(&ps, &pm.bounds);
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }
  TestMapBuilder map;
  PlayerState ps;
  Pmove pm;
};

TEST_F(CornerTest, TheCreaseOfTwoWallsOverTheFloorStopsTheSlideDead) {
  // Into the corner: the crease of the two walls is vertical, and the
  // floor is a third plane the crease runs into.
  ps.velocity[0] = 300.0f;
  ps.velocity[1] = 400.0f;
  PmoveLocals pml;
  std::memset(&pml, 0, sizeof(pml));
  pml.frametime = 0.05f;
  pml.msec = 50;
  PM_GroundTrace(&pm, &pml);
  ASSERT_EQ(pml.groundPlane, 1);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  EXPECT_EQ(ps.velocity[0], 0.0f);
  EXPECT_EQ(ps.velocity[1], 0.0f);
  EXPECT_EQ(ps.velocity[2], 0.0f);
  EXPECT_LE(ps.origin[0], 128.0f - PLAYER_RADIUS);
  EXPECT_LE(ps.origin[1], 128.0f - PLAYER_RADIUS);
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

TEST_F(SlideMoveTest, StepsUpTo18AreClimbedAnd19IsNot) {
  struct Case {
    const char* name;
    MovementLane lane;
    bool prone;
    float endX, endZ;
    float speedKept;  // velocity after the move per unit before (head-on: 0)
  };
  const float full = 0.19999999f;
  const Case cases[] = {
      {"18 high", LANE_STEP_18, false, 120.0f, MOVEMENT_STEP_18 + MOVEMENT_REST_Z, full},
      {"19 high", LANE_STEP_19, false, STOP_X, MOVEMENT_REST_Z, 0.0f},
      {"prone, 10 high", LANE_STEP_10, true, 120.0f, MOVEMENT_STEP_10 + MOVEMENT_REST_Z, full},
      {"prone, 18 high", LANE_STEP_18, true, STOP_X, MOVEMENT_REST_Z, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(c.lane, 110.0f);
    if (c.prone) {
      ps.pmFlags = PMF_PRONE;
      ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
      setProneShape(&pm);
    }
    ps.velocity[0] = 200.0f;
    PmoveLocals pml = groundedLocals(50);
    PM_StepSlideMove(&pm, &pml, false, true);
    EXPECT_NEAR(ps.origin[0], c.endX, STOP_TOLERANCE);
    EXPECT_NEAR(ps.origin[2], c.endZ, 1e-3f);
    EXPECT_NEAR(ps.velocity[0], 200.0f * c.speedKept, 1e-3f);
    const bool climbed = c.endZ > 1.0f;
    EXPECT_EQ(pm.stepTime, climbed ? ps.commandTime : 0);
    EXPECT_NEAR(pm.stepHeight, climbed ? c.endZ - MOVEMENT_REST_Z : 0.0f, 1e-3f);
    if (climbed) {
      EXPECT_NEAR(pm.moveSpeed, 200.0f * c.speedKept, 1e-3f);
    }
  }
}

TEST_F(SlideMoveTest, AStairKeepsMoreSpeedTheLowerItIs) {
  // 12 of 18: 0.2 + 0.8 * (1 - 12 / 18) of the speed is kept.
  standOn(LANE_STAIRS, 110.0f);
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, true);
  EXPECT_NEAR(ps.origin[2], MOVEMENT_STAIR_RISE + MOVEMENT_REST_Z, 1e-3f);
  EXPECT_NEAR(ps.velocity[0], 200.0f * (0.19999999f + 0.8f * (1.0f - 12.0f / 18.0f)), 1e-3f);

  // Without the stair effects (a move that does not ask for them) the
  // speed stays.
  standOn(LANE_STAIRS, 110.0f);
  ps.velocity[0] = 200.0f;
  pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, false);
  EXPECT_NEAR(ps.origin[2], MOVEMENT_STAIR_RISE + MOVEMENT_REST_Z, 1e-3f);
  EXPECT_FLOAT_EQ(ps.velocity[0], 200.0f);
  EXPECT_EQ(pm.stepHeight, 0.0f);
}

TEST_F(SlideMoveTest, ACommandCountsOneViewStepHoweverManySlicesClimb) {
  // Two slices of one command (ending at 10100) climb a stair each: only
  // the first is counted, at the command's time. The next command counts
  // again.
  standOn(LANE_STAIRS, 110.0f);
  pm.commandEndTime = MOVEMENT_START_TIME + 100;
  ps.commandTime = MOVEMENT_START_TIME + 50;
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, true);
  ASSERT_NEAR(ps.origin[2], 12.125f, 1e-3f);
  EXPECT_EQ(pm.stepTime, MOVEMENT_START_TIME + 100);
  EXPECT_NEAR(pm.stepHeight, 12.0f, 1e-3f);

  ps.origin[0] = 142.0f;  // before the second stair
  ps.commandTime = MOVEMENT_START_TIME + 100;
  ps.velocity[0] = 200.0f;
  pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, true);
  ASSERT_NEAR(ps.origin[2], 24.125f, 1e-3f);
  EXPECT_EQ(pm.stepTime, MOVEMENT_START_TIME + 100);
  EXPECT_NEAR(pm.stepHeight, 12.0f, 1e-3f) << "the second climb of the command is not counted";
  EXPECT_NEAR(ps.velocity[0], 200.0f * (0.19999999f + 0.8f / 3.0f), 1e-3f) << "its speed is still cut";

  pm.commandEndTime = MOVEMENT_START_TIME + 150;
  ps.origin[0] = 174.0f;
  ps.commandTime = MOVEMENT_START_TIME + 150;
  ps.velocity[0] = 200.0f;
  pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, true);
  ASSERT_NEAR(ps.origin[2], 36.125f, 1e-3f);
  EXPECT_EQ(pm.stepTime, MOVEMENT_START_TIME + 150);
  EXPECT_NEAR(pm.stepHeight, 24.0f, 1e-3f);
}

TEST_F(SlideMoveTest, AWalkUpTheStairsThroughTheFrameCountsTheStepAtTheCommandsTime) {
  standOn(LANE_STAIRS, 105.0f);
  ps.velocity[0] = 300.0f;
  command(50, UserCmdBuilder().move(127, 0));
  EXPECT_NEAR(ps.origin[2], MOVEMENT_STAIR_RISE + MOVEMENT_REST_Z, 1e-3f);
  EXPECT_EQ(pm.stepTime, MOVEMENT_START_TIME + 50);
  EXPECT_NEAR(pm.stepHeight, MOVEMENT_STAIR_RISE, 1e-3f);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(SlideMoveTest, AWalkUpTheStaircaseAndAStrafeAlongTheWallKeepTheirWay) {
  // Full forward input up the stairs lane: every stair is climbed, one at
  // a time (each climb cuts the speed), on the ground all the way.
  standOn(LANE_STAIRS, 90.0f);
  float lastZ = ps.origin[2];
  int32_t climbs = 0;
  for (int i = 0; i < 200; ++i) {
    command(16, UserCmdBuilder().move(127, 0));
    EXPECT_LE(ps.origin[2] - lastZ, MOVEMENT_STAIR_RISE + 1e-3f) << "one stair per command at most";
    if (ps.origin[2] > lastZ + 1.0f) ++climbs;
    lastZ = ps.origin[2];
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD) << i;
  }
  EXPECT_EQ(climbs, MOVEMENT_STAIR_COUNT);
  EXPECT_NEAR(ps.origin[2], MOVEMENT_STAIR_COUNT * MOVEMENT_STAIR_RISE + MOVEMENT_REST_Z, 1e-3f) << "the landing";

  // Pressing into the wall while strafing: the player slides along it and
  // never gets into it (the traces keep a shape 0.125 off along its way,
  // less across a wall met at an angle).
  standOn(LANE_WALL, 90.0f);
  const float startY = ps.origin[1];
  for (int i = 0; i < 30; ++i) {
    command(16, UserCmdBuilder().move(127, 127));
    EXPECT_LT(ps.origin[0], MOVEMENT_FEATURE_X - PLAYER_RADIUS);
  }
  EXPECT_NEAR(ps.origin[0], STOP_X, 0.1f);
  EXPECT_LT(ps.origin[1] - startY, -50.0f) << "along the wall toward the right (-y)";
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(SlideMoveTest, AnAirborneBlockedMoveMakesNoStep) {
  standOn(LANE_STEP_18, 110.0f, 5.0f);
  lift();
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  ASSERT_EQ(pml.groundPlane, 0);
  PM_StepSlideMove(&pm, &pml, true, true);
  EXPECT_NEAR(ps.origin[0], STOP_X, STOP_TOLERANCE);
  EXPECT_LT(ps.origin[2], 5.0f) << "falls beside the step";
}

TEST_F(SlideMoveTest, StepUpDisabledKeepsTheBlockedSlide) {
  standOn(LANE_STEP_18, 110.0f);
  ps.stepUpDisabled = 1;
  ps.velocity[0] = 200.0f;
  PmoveLocals pml = groundedLocals(50);
  PM_StepSlideMove(&pm, &pml, false, true);
  EXPECT_NEAR(ps.origin[0], STOP_X, STOP_TOLERANCE);
  EXPECT_NEAR(ps.origin[2], MOVEMENT_REST_Z, 1e-3f);
}

// ---------------------------------------------------------------------------
// The hit callback and the passability setter
// ---------------------------------------------------------------------------

// The server's row with a hit callback that answers what the test says and
// a passability setter that records each call before the server's own.
struct CallbackRow {
  static int32_t answer;
  static std::vector<int32_t> hits;
  static std::vector<std::pair<int32_t, int32_t>> passable;
  static PmoveHandler row;

  // Entity hits get the test's answer; anything else is handled.
  static int32_t traceHit(Pmove*, const TraceResult* trace, const float*, const float*) {
    hits.push_back(Trace_GetEntityHitId(trace));
    return trace->hitType == TRACE_HITTYPE_ENTITY ? answer : PMOVE_HIT_HANDLE;
  }
  static void setPassable(int32_t localClient, int32_t entityNum, int32_t flag) {
    passable.emplace_back(entityNum, flag);
    G_GetPmoveHandler()->setPassable(localClient, entityNum, flag);
  }
  static void install(int32_t hitAnswer) {
    answer = hitAnswer;
    hits.clear();
    passable.clear();
    row = *G_GetPmoveHandler();
    row.traceHit = traceHit;
    row.setPassable = setPassable;
    BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, &row);
  }
};
int32_t CallbackRow::answer;
std::vector<int32_t> CallbackRow::hits;
std::vector<std::pair<int32_t, int32_t>> CallbackRow::passable;
PmoveHandler CallbackRow::row;

// Four thin posts across the floor lane at x = 40, 60, 80 and 100, and
// the player as entity 0 (so the posts' passability counts for its traces).
class SlideCallbackTest : public MovementWorldTest {
 protected:
  static constexpr int32_t FIRST_POST = 20;
  void SetUp() override {
    MovementWorldTest::SetUp();
    GameEntity* player = G_InitEntity(0);
    player->eType = ET_PLAYER;
    for (int32_t i = 0; i < 4; ++i) {
      GameEntity* post = G_InitEntity(static_cast<uint32_t>(FIRST_POST + i));
      post->contents = CONTENTS_SOLID;
      post->currentOrigin[0] = 40.0f + 20.0f * static_cast<float>(i);
      post->currentOrigin[1] = ps.origin[1];
      post->box = {{0.0f, 0.0f, 40.0f}, {2.0f, 120.0f, 40.0f}};
      G_LinkEntity(post);
    }
    ps.velocity[0] = 4000.0f;  // 200 units in the slice: past every post
  }
  bool anyPostPassable() {
    for (int32_t i = 0; i < 4; ++i)
      if (G_GetEntity(static_cast<uint32_t>(FIRST_POST + i))->playerTraceSkip) return true;
    return false;
  }
};

TEST_F(SlideCallbackTest, AFourthPassThroughInOneSlideIsRefusedAndAllAreSolidAgainAfterIt) {
  CallbackRow::install(PMOVE_HIT_PASS_THROUGH);
  PmoveLocals pml = groundedLocals(50);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  const std::vector<int32_t> hits = {20, 21, 22, 23};
  EXPECT_EQ(CallbackRow::hits, hits) << "each bump hits the next post";
  const std::vector<std::pair<int32_t, int32_t>> calls = {{20, 0}, {21, 0}, {22, 0}, {20, 1}, {21, 1}, {22, 1}};
  EXPECT_EQ(CallbackRow::passable, calls) << "the fourth stays solid; the three are restored";
  EXPECT_FALSE(anyPostPassable());
  EXPECT_EQ(ps.origin[0], 0.0f) << "every bump was given to a pass-through request";
}

TEST_F(SlideCallbackTest, ThreePassThroughsLetTheSlideGoOnPastThePosts) {
  // Three posts only: the fourth bump passes all of them.
  G_GetEntity(FIRST_POST + 3)->inUse = 0;
  CallbackRow::install(PMOVE_HIT_PASS_THROUGH);
  PmoveLocals pml = groundedLocals(50);
  PM_SlideMove(&pm, &pml, false);
  EXPECT_FLOAT_EQ(ps.origin[0], 200.0f);
  const std::vector<int32_t> hits = {20, 21, 22, static_cast<int32_t>(ENTITYNUM_NONE)};
  EXPECT_EQ(CallbackRow::hits, hits) << "the last bump's trace (nothing hit) is reported too";
  EXPECT_FALSE(anyPostPassable());
}

TEST_F(SlideCallbackTest, WithTheDvarOffAPassThroughOnlySkipsTheBump) {
  Dvar_SetBool(bg_dvars.slide_move_callback_ignore_collision, false);
  CallbackRow::install(PMOVE_HIT_PASS_THROUGH);
  PmoveLocals pml = groundedLocals(50);
  PM_SlideMove(&pm, &pml, false);
  const std::vector<int32_t> hits = {20, 20, 20, 20};
  EXPECT_EQ(CallbackRow::hits, hits);
  EXPECT_TRUE(CallbackRow::passable.empty());
  EXPECT_EQ(ps.origin[0], 0.0f);
}

TEST_F(SlideCallbackTest, ASkipAnswerDropsTheBumpAndAHandleAnswerStops) {
  CallbackRow::install(1);
  PmoveLocals pml = groundedLocals(50);
  PM_SlideMove(&pm, &pml, false);
  EXPECT_EQ(CallbackRow::hits.size(), 4u);
  EXPECT_EQ(ps.origin[0], 0.0f);

  standOn(LANE_FLOOR, 0.0f);
  ps.velocity[0] = 4000.0f;
  CallbackRow::install(PMOVE_HIT_HANDLE);
  pml = groundedLocals(50);
  EXPECT_TRUE(PM_SlideMove(&pm, &pml, false));
  EXPECT_NEAR(ps.origin[0], 40.0f - 2.0f - PLAYER_RADIUS - 0.125f, 0.01f) << "stopped at the first post";
  EXPECT_TRUE(CallbackRow::passable.empty());
}

}  // namespace
