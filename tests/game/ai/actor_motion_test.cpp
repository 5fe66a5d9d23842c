// Actor motion: the turn limits of steering along a path on the first and
// later frames of a turn, the ease into the path's end and the snap onto
// its last point, "nophysics" leaving the actor where it is, the scripted
// mode following the scripted move, and the prone aim's test and blend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "actor_test_env.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/g_entity_link.h"
#include "game/g_sentry.h"

namespace {

// Holds one human actor that the tests drive by hand: a test lays a path on it, seeds its turn,
// lean or velocity, calls a single motion function and reads the displacement that call left in
// motion.prevanimdelta. Nothing spawns a level or runs server frames here, so what a test needs of
// the world it has to install itself.
class ActorMotionTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    actor_ = rig().spawn(AI_SPECIES_HUMAN);
    ASSERT_NE(actor_, nullptr);
  }
  // A straight path north from (0, startY) to (0, goalY); the actor stands
  // at `at`, facing east.
  void straightPath(float startY, float goalY, const float* at) {
    // Reinitialises the whole path, so flags, facing and turn history meant for a case have to be
    // set after this call. The points run from the goal back to the start: index 0 is the goal,
    // index 1 the start.
    ActorPath& p = actor_->path;
    const uint32_t mask = p.contentMask;  // the actor's, as its searches keep it
    Path_Init(&p);
    p.contentMask = mask;
    p.pointCount = 2;
    p.builtCount = 2;
    p.sharpTurnIndex = -1;
    const float len = goalY - startY;
    p.points[0] = {{0.0f, goalY, 0.0f}, {0.0f, 1.0f}, 0.0f, -1};
    p.points[1] = {{0.0f, startY, 0.0f}, {0.0f, 0.0f}, len, -1};
    // The leg's length belongs to the point it leads to, so the goal ends up with it and the start
    // with 0. With startY -300 and goalY 1000, points[0].length is 1300.
    p.points[0].length = len;
    p.points[1].length = 0.0f;
    p.startPoint[1] = startY;
    p.endPos[1] = goalY;
    p.lookaheadDir[1] = 1.0f;
    p.lookaheadDist = len;
    p.lookaheadIndex = 0;
    p.buildTime = G_GetTime() - 1000;
    p.flags |= PATH_LOOKAHEAD_EVER_PASSED;
    // Only the origin is written and the entity is not linked again; a test that needs the body
    // found at its new place calls G_LinkEntity afterwards. Yaw 0 faces east, which leaves a path
    // to the north exactly 90 degrees to the left.
    std::memcpy(actor_->ent->currentOrigin, at, 3 * sizeof(float));
    actor_->ent->currentAngles[1] = 0.0f;
  }
  // Heading of the displacement in degrees, from -180 to 180, with 0 east and 90 north. A
  // displacement of zero also reads as 0, so the tests that care check its length apart from its
  // heading.
  float steeredYaw() const {
    const float* d = actor_->motion.prevanimdelta;
    return std::atan2(d[1], d[0]) * 180.0f / 3.14159265f;
  }
  Actor* actor_ = nullptr;
};

// lastTurn is the turn remembered from the frame before. ACTOR_STEER_NO_TURN stands for no turn
// under way, which is not the same as 0, a turn that has begun but not yet moved.
struct TurnCase {
  const char* what;
  float speed;
  float lastTurn;
  float expectedTurn;
};
// The limit falls with speed, 19 degrees at speed 4 and 17 at speed 12, and the first frame of a
// turn gets double: 38 and 34. From a remembered turn of 0 the growth is held to a third of the
// limit, 17 / 3 = 5.67 degrees. The path asks for 90, so the limit decides the result in all of
// these rows.
const TurnCase TURN_CASES[] = {
    {"slow, first frame of the turn", 4.0f, ACTOR_STEER_NO_TURN, 38.0f},
    {"slow, later frame", 4.0f, 19.0f, 19.0f},
    {"running, first frame of the turn", 12.0f, ACTOR_STEER_NO_TURN, 34.0f},
    {"running, later frame", 12.0f, 17.0f, 17.0f},
    {"running, a turn that only starts grows by a third", 12.0f, 0.0f, 17.0f / 3.0f},
};

TEST_F(ActorMotionTest, SteeringLimitsTheTurnPerFrameBySpeed) {
  // Open floor: the turned direction is walkable.
  map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
  installMap();
  for (const TurnCase& c : TURN_CASES) {
    SCOPED_TRACE(c.what);
    const float at[3] = {0.0f, 0.0f, 0.125f};  // resting on the floor
    straightPath(-300.0f, 1000.0f, at);  // the start lies beyond the widening radius
    // Seeded again for each case because steering writes the turn it took back into this field,
    // and the next case would otherwise start from that.
    actor_->lastTurnAngle = c.lastTurn;
    Actor_SteerAlongPath(actor_, c.speed);
    EXPECT_NEAR(steeredYaw(), c.expectedTurn, 0.01f) << "the path lies 90 degrees to the left";
    EXPECT_NEAR(actor_->lastTurnAngle, c.expectedTurn, 0.01f);
    const float* d = actor_->motion.prevanimdelta;
    // The limit bends the direction only; the step keeps the full speed as its length.
    EXPECT_NEAR(std::hypot(d[0], d[1]), c.speed, 0.01f);
  }
}

TEST_F(ActorMotionTest, AWallInTheTurnedDirectionKeepsThePathsDirection) {
  map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
  // From the origin a 19-degree heading reaches x = 20 at y = 20 * tan(19) = 6.9, inside the box's
  // span of 5 to 60. Due north runs along x = 0 and misses the box, so the path's own direction
  // stays open as the fallback.
  const float wallMins[3] = {20.0f, 5.0f, 0.0f}, wallMaxs[3] = {60.0f, 60.0f, 100.0f};
  map_.addBox(wallMins, wallMaxs);
  installMap();
  const float at[3] = {0.0f, 0.0f, 0.125f};
  straightPath(-300.0f, 1000.0f, at);
  actor_->lastTurnAngle = 19.0f;
  Actor_SteerAlongPath(actor_, 4.0f);
  EXPECT_NEAR(steeredYaw(), 90.0f, 0.01f) << "the 19-degree turn would walk into the wall";
  EXPECT_NEAR(actor_->lastTurnAngle, 19.0f, 0.01f) << "the turn history still records the limited turn";
}

// A dog running north, its path passed (the start follows it, so the turn
// is free), leaning north-east from before.
struct DogLeanCase {
  const char* what;
  uint32_t flags;
  float goalY;
  float expectedLean;
  float expectedSpeed;
  float expectedYaw;
};
// Each component of a unit vector pointing north-east, and also the dot product of that vector
// with north, which is why it serves below as the expected lean amount.
const float HALF_SQRT2 = std::sqrt(0.5f);
// North pulled a tenth of the way toward the lean ("ai_pathMomentum").
const float PULLED_YAW = std::atan2(0.9f + 0.1f * HALF_SQRT2, 0.1f * HALF_SQRT2) * 180.0f / 3.14159265f;
const DogLeanCase DOG_LEAN_CASES[] = {
    {"leaning out of the turn", 0, 1000.0f, HALF_SQRT2, 20.0f * ((HALF_SQRT2 + 1.0f) * 0.25f + 0.5f), PULLED_YAW},
    {"a path that spends no backtrack budget leans along its way", PATH_NO_BACKTRACK_BUDGET, 1000.0f, 1.0f, 20.0f,
     90.0f},
    {"near the end the lean is dropped", 0, 60.0f, 0.0f, 20.0f, 90.0f},
};

TEST_F(ActorMotionTest, ADogLeansIntoItsTurnsAndDropsTheLeanNearTheEnd) {
  map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
  installMap();
  Actor* dog = rig().spawn(AI_SPECIES_DOG);
  ASSERT_NE(dog, nullptr);
  // straightPath and steeredYaw work on actor_, so the dog takes that place for the length of the
  // test. From here until the swap at the end, the local named dog holds the human.
  std::swap(actor_, dog);
  // The fixture's human steps out of the dog's way.
  const float aside[3] = {1000.0f, 1000.0f, 0.125f};
  std::memcpy(dog->ent->currentOrigin, aside, sizeof(aside));
  G_LinkEntity(dog->ent);
  for (const DogLeanCase& c : DOG_LEAN_CASES) {
    SCOPED_TRACE(c.what);
    const float at[3] = {0.0f, 0.0f, 0.125f};
    straightPath(-300.0f, c.goalY, at);
    // Added after straightPath, which has just reinitialised the path. The passed flag frees the
    // turn, so even with no turn history the dog can take the full 90 degrees at once and the lean
    // alone shapes the result.
    actor_->path.flags |= PATH_LOOKAHEAD_PASSED | c.flags;
    actor_->lastTurnAngle = ACTOR_STEER_NO_TURN;
    actor_->leanDir[0] = HALF_SQRT2;
    actor_->leanDir[1] = HALF_SQRT2;
    Actor_SteerAlongPath(actor_, 20.0f);
    EXPECT_NEAR(actor_->leanamount, c.expectedLean, 1e-3f);
    const float* d = actor_->motion.prevanimdelta;
    EXPECT_NEAR(std::hypot(d[0], d[1]), c.expectedSpeed, 1e-2f);
    EXPECT_NEAR(steeredYaw(), c.expectedYaw, 0.05f);
  }
  std::swap(actor_, dog);
}

// Two exceptions to the turn limit. Starting 10 units behind the actor, the path may be joined
// with the full 90-degree turn although the remembered turn is 17. Facing directly away, the
// 180-degree turn is taken in one frame and the history goes back to no turn, so a following turn
// counts as a first frame again.
TEST_F(ActorMotionTest, NearThePathsStartTheTurnIsFreeAndAnAboutTurnIsTakenAsItIs) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  straightPath(-10.0f, 1000.0f, at);
  actor_->lastTurnAngle = 17.0f;
  Actor_SteerAlongPath(actor_, 12.0f);
  EXPECT_NEAR(steeredYaw(), 90.0f, 0.5f) << "within 120 of the start the limit widens toward a half turn";

  straightPath(-300.0f, 1000.0f, at);
  actor_->ent->currentAngles[1] = -90.0f;  // facing away from the path
  Actor_SteerAlongPath(actor_, 12.0f);
  EXPECT_NEAR(steeredYaw(), 90.0f, 0.01f);
  EXPECT_EQ(actor_->lastTurnAngle, ACTOR_STEER_NO_TURN);
}

TEST_F(ActorMotionTest, TheSpeedIsCappedAtTheLookaheadDistance) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  straightPath(-300.0f, 1000.0f, at);
  // Facing along the path already, so no turn limit interferes and only the length of the step is
  // under test. The expected length is read from the path after the call, not fixed as a number
  // here.
  actor_->ent->currentAngles[1] = 90.0f;
  Actor_SteerAlongPath(actor_, 5000.0f);
  const float* d = actor_->motion.prevanimdelta;
  EXPECT_NEAR(std::hypot(d[0], d[1]), actor_->path.lookaheadDist, 0.01f);
}

// The ease into the end of the path.
struct EaseCase {
  const char* what;
  float goalY;
  float expectedSnap;  // the last frame's displacement
};
// The two goals lie on either side of the snap distance, which is therefore at least 10 and below
// 20. Both are near enough to start the ease.
const EaseCase EASE_CASES[] = {
    {"ends within the snap distance", 10.0f, 10.0f},
    {"ends farther than the snap distance", 20.0f, 0.0f},
};

TEST_F(ActorMotionTest, TheEndOfThePathIsEasedInOverHalfASecondAndSnappedOnlyWhenClose) {
  for (const EaseCase& c : EASE_CASES) {
    SCOPED_TRACE(c.what);
    // The clock is set back for each case, since the one before leaves it at the end of its ease.
    G_SetTime(1000);
    const float at[3] = {0.0f, 0.0f, 0.0f};
    straightPath(-300.0f, c.goalY, at);
    actor_->path.flags |= ACTOR_PATH_FINISHED;
    actor_->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    // At 100 units a second a quarter second covers 25 units, so goals at 10 and 20 both qualify.
    actor_->motion.velocity[1] = 100.0f;  // the end lies within a quarter second
    Actor_UpdateStopSoon(actor_);
    EXPECT_EQ(actor_->path.arrivalDeadline, 1000 + ACTOR_PATH_EASE_MS);
    // f = 50 / 500: the displacement is (2 - f) f of the offset.
    EXPECT_NEAR(actor_->motion.prevanimdelta[1], c.goalY * 0.19f, 1e-4f);

    // With 50 ms left, f = 50 / 50 = 1 and (2 - f) f = 1, the whole offset; in the first frame f =
    // 0.1 gave 0.19, or 1.9 of 10 units. The offset is still all of goalY because nothing in this
    // test applies the displacements to the actor's origin.
    G_SetTime(1000 + ACTOR_PATH_EASE_MS - 50);
    Actor_UpdateStopSoon(actor_);
    EXPECT_NEAR(actor_->motion.prevanimdelta[1], c.goalY * 1.0f, 1e-4f) << "the last eased frame covers it all";

    // At the deadline the path is dropped and the deadline returns to 0. What is left of the
    // offset is covered in one step if it is short enough, otherwise the actor gets no
    // displacement.
    G_SetTime(1000 + ACTOR_PATH_EASE_MS);
    Actor_UpdateStopSoon(actor_);
    EXPECT_FALSE(Actor_HasPath(actor_));
    EXPECT_EQ(actor_->path.arrivalDeadline, 0);
    EXPECT_NEAR(actor_->motion.prevanimdelta[1], c.expectedSnap, 1e-4f);
  }
}

// The same setup as the ease cases apart from the distance: 200 units at 100 a second take two
// seconds, far more than the quarter second that starts an ease.
TEST_F(ActorMotionTest, AFarEndStartsNoEase) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  straightPath(-300.0f, 200.0f, at);
  actor_->path.flags |= ACTOR_PATH_FINISHED;
  actor_->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  actor_->motion.velocity[1] = 100.0f;
  Actor_UpdateStopSoon(actor_);
  EXPECT_EQ(actor_->path.arrivalDeadline, 0);
}

TEST_F(ActorMotionTest, NoPhysicsNeverMovesEvenWithAPath) {
  const float at[3] = {5.0f, 6.0f, 7.0f};
  straightPath(-300.0f, 1000.0f, at);
  actor_->animMode = ACTOR_ANIMMODE_NOPHYSICS;
  actor_->movemode = ACTOR_MOVEMODE_RUN;
  // A sideways displacement and a falling velocity are planted so that any movement at all would
  // show in the origin. Exact comparison is right because no arithmetic should touch these values.
  actor_->motion.prevanimdelta[0] = 30.0f;
  actor_->motion.velocity[2] = -100.0f;
  Actor_UpdateMotion(actor_);
  EXPECT_EQ(actor_->ent->currentOrigin[0], 5.0f);
  EXPECT_EQ(actor_->ent->currentOrigin[1], 6.0f);
  EXPECT_EQ(actor_->ent->currentOrigin[2], 7.0f);
  EXPECT_EQ(actor_->motion.prevanimdelta[0], 30.0f) << "the motion update did nothing at all";
}

}  // namespace

namespace {

TEST_F(ActorMotionTest, ARiderOnATagGoesWhereItsLinkPutsItAndABlendingLinkOnlyBlends) {
  const float at[3] = {5.0f, 6.0f, 7.0f};
  straightPath(-300.0f, 1000.0f, at);
  actor_->animMode = ACTOR_ANIMMODE_NORMAL;
  actor_->movemode = ACTOR_MOVEMODE_RUN;
  GameEntity* carrier = G_Spawn();
  const float carrierAt[3] = {100.0f, 200.0f, 0.0f};
  G_SetOrigin(carrier, carrierAt);
  const float offset[3] = {8.0f, 0.0f, 40.0f};
  const float turn[3] = {0.0f, 40.0f, 0.0f};
  ASSERT_TRUE(G_EntLinkToWithOffset(actor_->ent, carrier, nullptr, offset, turn));
  actor_->motion.prevanimdelta[0] = 30.0f;
  actor_->motion.velocity[0] = 90.0f;
  // The link decides the place: the carrier at (100, 200, 0) is not turned, so the offset (8, 0,
  // 40) simply adds up to (108, 200, 40). The path, velocity and displacement the actor had of its
  // own are thrown away, or they would carry it off once unlinked.
  Actor_UpdateMotion(actor_);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  EXPECT_FLOAT_EQ(actor_->ent->currentOrigin[0], 108.0f);
  EXPECT_FLOAT_EQ(actor_->ent->currentOrigin[1], 200.0f);
  EXPECT_FLOAT_EQ(actor_->ent->currentOrigin[2], 40.0f);
  EXPECT_EQ(actor_->motion.velocity[0], 0.0f);
  EXPECT_EQ(actor_->motion.prevanimdelta[0], 0.0f);
  // Blending toward rest: the rotation halves, the offset loses a quarter,
  // and the body is left where it was this frame.
  const_cast<TagInfo*>(actor_->ent->tagInfo)->blend = 1;
  // Offsets keep three quarters, 8 to 6 and 40 to 30, and the yaw of 40 drops to 20. The origin
  // still reads 108 and not 106, which shows that a blending update does not place the body.
  Actor_UpdateMotion(actor_);
  EXPECT_FLOAT_EQ(actor_->ent->tagInfo->originOffset[0], 6.0f);
  EXPECT_FLOAT_EQ(actor_->ent->tagInfo->originOffset[2], 30.0f);
  EXPECT_FLOAT_EQ(actor_->ent->tagInfo->angleOffset[1], 20.0f);
  EXPECT_FLOAT_EQ(actor_->ent->currentOrigin[0], 108.0f);
  G_EntUnlink(actor_->ent);
}

// Adds nothing to the fixture; it gives the moving-ground tests a suite name of their own.
class ActorPlatformTest : public ActorMotionTest {};

TEST_F(ActorPlatformTest, AnActorOnATurningPlatformKeepsItsPlacesFixedToThePlatform) {
  GameEntity* platform = G_InitEntity(40);
  const float at[3] = {100.0f, 0.0f, 8.0f};
  std::memcpy(actor_->ent->currentOrigin, at, sizeof(at));
  actor_->motion.groundEntNum = static_cast<uint16_t>(platform->number);
  // Records the platform's place and angles as the base the next update measures from. It has to
  // come after the ground entity is set and before the platform moves, or the quarter turn would
  // not be seen as a change.
  ActorPhys_StoreGroundEntityPos(&actor_->motion);
  const float goal[3] = {200.0f, 0.0f, 8.0f};
  std::memcpy(actor_->goal.pos, goal, sizeof(goal));
  std::memcpy(actor_->scriptGoal.pos, goal, sizeof(goal));
  std::memcpy(actor_->nodeoffsetpos, at, sizeof(at));
  actor_->runToPos[0] = 150.0f;
  actor_->ent->currentAngles[1] = 0.0f;

  platform->currentAngles[1] = 90.0f;  // a quarter turn about its origin
  Actor_UpdateOnMovingGround(actor_);
  struct Expect {
    const char* what;
    const float* p;
    float x, y;
  };
  // A quarter turn to the left takes (x, 0) to (0, x), so 100, 200 and 150 move from the x axis to
  // the y axis. The places the actor is heading for turn along with its body; otherwise it would
  // walk toward where they used to be.
  const Expect expects[] = {
      {"origin", actor_->ent->currentOrigin, 0.0f, 100.0f},
      {"goal", actor_->goal.pos, 0.0f, 200.0f},
      {"script goal", actor_->scriptGoal.pos, 0.0f, 200.0f},
      {"node offset", actor_->nodeoffsetpos, 0.0f, 100.0f},
      {"run-to position", actor_->runToPos, 0.0f, 150.0f},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.what);
    EXPECT_NEAR(e.p[0], e.x, 1e-3f);
    EXPECT_NEAR(e.p[1], e.y, 1e-3f);
  }
  EXPECT_NEAR(actor_->ent->currentOrigin[2], 8.0f, 1e-3f);
  EXPECT_NEAR(actor_->ent->currentAngles[1], 90.0f, 1e-3f) << "it turns with the platform";

  // Then a slide: everything moves along, once.
  platform->currentOrigin[0] = 50.0f;
  Actor_UpdateOnMovingGround(actor_);
  // The platform has not moved since the call before, so this one must add nothing: the origin
  // stays at 50 and does not reach 100. groundDelta still reads 50 afterwards.
  Actor_UpdateOnMovingGround(actor_);
  EXPECT_NEAR(actor_->ent->currentOrigin[0], 50.0f, 1e-3f);
  EXPECT_NEAR(actor_->goal.pos[0], 50.0f, 1e-3f);
  EXPECT_NEAR(actor_->motion.groundDelta[0], 50.0f, 1e-3f);
}

TEST_F(ActorPlatformTest, TheWorldIsNoMovingGround) {
  actor_->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  EXPECT_FALSE(Actor_IsOnMovingGround(actor_));
  EXPECT_EQ(Actor_GetGroundEntity(actor_), nullptr);
}

}  // namespace

namespace {

// A floor under the actors, a player standing or walking into one.
class ActorYieldTest : public ActorMotionTest {
 protected:
  void SetUp() override {
    ActorMotionTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    installMap();
    // The player takes entity 0 and points at the client held by the fixture. Its box is a middle
    // point and half sizes, so it is 30 units wide and 70 tall with the origin at the feet.
    client_ = GameClient{};
    player_ = G_InitEntity(0);
    player_->client = &client_;
    player_->box = bounds{{0, 0, 35}, {15, 15, 35}};
  }
  GameClient client_{};
  GameEntity* player_ = nullptr;
};

struct PushCase {
  const char* what;
  uint8_t scriptPushable;
  float playerSpeed;
  float expectedStep;
};
// A standing player still makes the actor step 3 units a frame. At 100 units a second the step is
// 5, the distance the player covers in a 50 ms frame.
const PushCase PUSH_CASES[] = {
    {"a standing player", 1, 0.0f, 3.0f},
    {"a walking player", 1, 100.0f, 5.0f},
    {"not pushable by script", 0, 100.0f, 0.0f},
};

TEST_F(ActorYieldTest, APlayerWalkingIntoAPushableActorMakesItStepAside) {
  for (const PushCase& c : PUSH_CASES) {
    SCOPED_TRACE(c.what);
    const float at[3] = {0.0f, 0.0f, 0.125f};  // resting on the floor
    std::memcpy(actor_->ent->currentOrigin, at, sizeof(at));
    G_LinkEntity(actor_->ent);
    const float playerAt[3] = {-20.0f, 0.0f, 0.0f};
    std::memcpy(player_->currentOrigin, playerAt, sizeof(playerAt));
    client_.ps.velocity[0] = c.playerSpeed;
    client_.ps.viewAngles[1] = 0.0f;
    // The handle is the entity number plus one, so player 0 is stored as 1.
    actor_->yieldTo = static_cast<EntHandle>(player_->number + 1);
    actor_->animMode = ACTOR_ANIMMODE_NORMAL;
    actor_->movemode = ACTOR_MOVEMODE_STOP;
    // Set in all the cases, so in the last one it is script_pushable alone that keeps the actor in
    // place.
    actor_->pushable = 1;
    actor_->script_pushable = c.scriptPushable;
    std::memset(actor_->motion.velocity, 0, sizeof(actor_->motion.velocity));
    for (int frame = 0; frame < 3; ++frame) {
      // Measured afresh each frame, since the actor goes on from where the last step left it. Only
      // the size of the step is checked; it may go to either side as long as x does not change.
      const float y = actor_->ent->currentOrigin[1];
      Actor_UpdateMotion(actor_);
      EXPECT_NEAR(std::fabs(actor_->ent->currentOrigin[1] - y), c.expectedStep, 0.05f) << "frame " << frame;
      EXPECT_NEAR(actor_->ent->currentOrigin[0], 0.0f, 0.05f) << "across the player's way";
    }
  }
}

}  // namespace

namespace {

// A platform model under the actor, which stands on some other entity.
class ActorGroundBelowTest : public ActorMotionTest {
 protected:
  void SetUp() override {
    ActorMotionTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    // The box added between beginModel and endModel goes into a model of its own instead of the
    // world, and the returned index ties the platform entity to it. This has to be done before the
    // map is installed.
    const int32_t model = map_.beginModel();
    const float pmins[3] = {-64.0f, -64.0f, -8.0f}, pmaxs[3] = {64.0f, 64.0f, 0.0f};
    map_.addBox(pmins, pmaxs);
    map_.endModel();
    installMap();
    platform_ = G_Spawn();
    platform_->eType = ET_SCRIPTMOVER;
    platform_->contents = CONTENTS_SOLID;
    platform_->solid = SOLID_BRUSHMODEL;
    platform_->collisionModel = static_cast<uint32_t>(model);
    const float p0[3] = {0.0f, 0.0f, 40.0f};
    G_SetOrigin(platform_, p0);
    // Matches the brush, z from -8 to 0 around the origin. At height 40 the platform fills 32 to
    // 40, so the actor at 60 has it 20 units below and the world's floor farther down.
    platform_->box = bounds{{0, 0, -4}, {64, 64, 4}};
    G_LinkEntity(platform_);
    other_ = G_Spawn();
    const float at[3] = {0.0f, 0.0f, 60.0f};
    std::memcpy(actor_->ent->currentOrigin, at, sizeof(at));
    G_LinkEntity(actor_->ent);
    // The actor starts out standing on an unrelated entity, so a change to the platform's number
    // can only come from the probe.
    actor_->motion.groundEntNum = static_cast<uint16_t>(other_->number);
  }
  GameEntity* platform_ = nullptr;
  GameEntity* other_ = nullptr;
};

TEST_F(ActorGroundBelowTest, AnEntityBelowBecomesTheGroundEntity) {
  Actor_UpdateGroundEntityBelow(actor_);
  EXPECT_EQ(actor_->motion.groundEntNum, platform_->number);
}

TEST_F(ActorGroundBelowTest, OnAVehicleOrTheWorldNothingIsProbed) {
  other_->vehicle = reinterpret_cast<Vehicle*>(other_);  // marks it a vehicle (never read)
  Actor_UpdateGroundEntityBelow(actor_);
  EXPECT_EQ(actor_->motion.groundEntNum, other_->number);
  // Cleared so that the second half tests the world alone, and so that the made-up pointer does
  // not outlive its use.
  other_->vehicle = nullptr;
  actor_->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  Actor_UpdateGroundEntityBelow(actor_);
  EXPECT_EQ(actor_->motion.groundEntNum, ENTITYNUM_WORLD);
}

}  // namespace

namespace {

// The prone aim over a floor: the rig's two leaves stand for the aim down
// and the level aim (the aim up is left unset).
class ActorProneTest : public ActorMotionTest {
 protected:
  void SetUp() override {
    ActorMotionTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    installMap();
    ASSERT_TRUE(rig().giveBody(actor_));
    const float at[3] = {0.0f, 0.0f, 0.125f};
    std::memcpy(actor_->ent->currentOrigin, at, sizeof(at));
    G_LinkEntity(actor_->ent);
    // Index 0 is the aim down, 1 the level aim and 2 the aim up, where 0 means unset. The two
    // blend values are weight per degree: 0.02 when aiming down, 0.05 when aiming up.
    actor_->proneAnims[0] = ACTOR_RIG_ANIM_IDLE;
    actor_->proneAnims[1] = ACTOR_RIG_ANIM_WALK;
    actor_->proneAnims[2] = 0;
    actor_->proneBlend[0] = 0.02f;
    actor_->proneBlend[1] = 0.05f;
  }
  // Reads the weight an animation is blending toward, not the one it has reached, so a test can
  // check it without running the animation on. The actor needs its body first, as the tree belongs
  // to that.
  float goal(uint32_t anim) const { return XAnimGetGoalWeight(Com_GetServerDObjForEnt(actor_->ent)->tree, anim); }
};

struct ProneWeightCase {
  const char* what;
  float current;
  float desired;
  float down;
  float level;
};
// The angle is desired minus current. Row one: -20 degrees * 0.02 = 0.4 down, leaving 0.6 level.
// Row two: 10 * 0.05 = 0.5 goes to the unset aim up, so only the level's 0.5 shows. Row three: 80
// * 0.02 = 1.6 is capped at 0.99. Neighbouring rows have different angles; keep it so, as an
// unchanged angle can leave the old weights standing.
const ProneWeightCase PRONE_WEIGHT_CASES[] = {
    {"aiming down", 10.0f, -10.0f, 0.4f, 0.6f},
    {"aiming up: the level aim gives way", -10.0f, 0.0f, 0.0f, 0.5f},
    {"far down: the side weight stops short of whole", 0.0f, -80.0f, 0.99f, 0.01f},
    {"level", 5.0f, 5.0f, 0.0f, 1.0f},
};

TEST_F(ActorProneTest, TheAimAngleWeighsTheProneAimAnimations) {
  for (const ProneWeightCase& c : PRONE_WEIGHT_CASES) {
    SCOPED_TRACE(c.what);
    actor_->pronePitch = c.current;
    actor_->proneDesiredPitch = c.desired;
    Actor_UpdateProneBlend(actor_, false);
    EXPECT_NEAR(goal(ACTOR_RIG_ANIM_IDLE), c.down, 1e-4f);
    EXPECT_NEAR(goal(ACTOR_RIG_ANIM_WALK), c.level, 1e-4f);
    EXPECT_EQ(goal(ACTOR_RIG_ANIM_ROOT), 1.0f) << "the unset aim never weighs the tree's root";
    EXPECT_EQ(actor_->proneLastAngle, c.desired - c.current);
  }
}

TEST_F(ActorProneTest, TheProneTestDecidesWhetherTheActorMayLieDown) {
  // Stale pitches that the prone test has to replace: on a flat floor both come out near 0.
  actor_->pronePitch = 70.0f;
  actor_->proneDesiredPitch = 30.0f;
  Actor_UpdateProneBlend(actor_, true);
  EXPECT_EQ(actor_->proneok, 1) << "flat open floor";
  EXPECT_NEAR(actor_->pronePitch, 0.0f, 0.5f);
  EXPECT_NEAR(actor_->proneDesiredPitch, 0.0f, 0.5f);
  const float last = actor_->proneLastAngle;

  // An unchanged angle blends nothing again.
  XAnimSetGoalWeight(Com_GetServerDObjForEnt(actor_->ent), ACTOR_RIG_ANIM_WALK, 0.25f, 0.0f, 1.0f, 0, 0, false);
  // The 0.25 planted on the level aim is a marker. Had this call blended again, the flat angle
  // would have brought the weight back to about 1.
  Actor_UpdateProneBlend(actor_, true);
  EXPECT_EQ(actor_->proneLastAngle, last);
  EXPECT_NEAR(goal(ACTOR_RIG_ANIM_WALK), 0.25f, 1e-4f);

  // High above the floor there is no ground to lie on.
  actor_->ent->currentOrigin[2] = 400.0f;
  G_LinkEntity(actor_->ent);
  // With the test failed the actor may not lie down, and its pitch is cleared to exactly 0.
  Actor_UpdateProneBlend(actor_, true);
  EXPECT_EQ(actor_->proneok, 0);
  EXPECT_EQ(actor_->pronePitch, 0.0f);
}

// A scripted move that carries the body a fixed step and turns it.
int32_t g_scriptedUpdates;
// Stands in for the scripted move: it changes origin and yaw directly, as a move that owns the
// body does, and counts its calls so that a second run in one update would show.
void stepScripted(GameEntity* ent) {
  ++g_scriptedUpdates;
  ent->currentOrigin[0] += 7.0f;
  ent->currentAngles[1] = 33.0f;
}

TEST_F(ActorMotionTest, TheScriptedModeFollowsTheScriptedMoveAndKeepsNoMotionOfItsOwn) {
  // Static because the hooks are handed over by address and have to stay alive while they are
  // installed.
  static const ActorScriptedAnimHooks hooks = {stepScripted, nullptr};
  Actor_SetScriptedAnimHooks(&hooks);
  g_scriptedUpdates = 0;
  actor_->animMode = ACTOR_ANIMMODE_SCRIPTED;
  actor_->motion.velocity[0] = 50.0f;
  actor_->motion.prevanimdelta[1] = 3.0f;
  Actor_UpdateAnimMode(actor_);
  // Taken out straight after the update, so that tests run later do not call this hook.
  Actor_SetScriptedAnimHooks(nullptr);
  EXPECT_EQ(g_scriptedUpdates, 1);
  EXPECT_EQ(actor_->motion.motionKind, ACTOR_MOTION_TWO_PASS);
  EXPECT_EQ(actor_->codeOrient.yaw, 33.0f) << "the actor faces where the move turned it";
  EXPECT_EQ(actor_->motion.velocity[0], 0.0f);
  EXPECT_EQ(actor_->motion.prevanimdelta[1], 0.0f);
}

}  // namespace
