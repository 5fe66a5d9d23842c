// Actor movement in a map of our builder: resting, step heights alive and
// dead, stairs states uphill and downhill, walls and bodies in the way, the
// touch list, stuck in solid, the two-pass snap-down, falling, and riding a
// moving platform; exact origins after each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_path.h"
#include "game/ai/ai_entity.h"
#include "game/ai/sentient.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"

namespace {

// Lanes of the map, by y.
constexpr float LANE_STEP9 = 200.0f;
// A lane is the y of the centre line of one obstacle. A test picks its obstacle by spawning an
// actor at that y and pushing it along +x.
constexpr float LANE_STEP11 = 400.0f;
constexpr float LANE_STAIRS18 = 600.0f;
constexpr float LANE_RAMP90 = 800.0f;
constexpr float LANE_RAMP95 = 1000.0f;
constexpr float LANE_WALL = 1200.0f;
constexpr float LANE_STEP3 = 1400.0f;
constexpr float LANE_PLATFORM = 2000.0f;
// Half the width of a lane's solid. Step and ramp lanes lie 200 apart, so 80 units of bare floor
// stay between neighbours, and a body 30 units wide walking one lane can't touch the next.
constexpr float LANE_HALF = 60.0f;
// A ramp rising along +x from x 100 whose surface normal has the given z.
constexpr float RAMP_X0 = 100.0f;
constexpr float RAMP_X1 = 400.0f;
// Rise over run of a plane is the horizontal part of its unit normal over the vertical part. For a
// normal z of 0.9 that is sqrt(0.19) / 0.9 = 0.484, which over the 300-unit run gives a rise of
// about 145.3; 0.95 gives about 98.6.
float rampRise(float normalZ) { return (RAMP_X1 - RAMP_X0) * std::sqrt(1.0f - normalZ * normalZ) / normalZ; }
// Linear between the ramp's ends and not clamped, so x must lie within RAMP_X0 to RAMP_X1. At x
// 250 it is half the rise, about 72.6 for the 0.9 ramp.
float rampHeightAt(float normalZ, float x) { return (x - RAMP_X0) / (RAMP_X1 - RAMP_X0) * rampRise(normalZ); }
// Where the body's capsule (radius 15) rests on the ramp: its bottom sphere
// touches the plane above the point under the origin.
float restHeightAt(float normalZ, float x) { return rampHeightAt(normalZ, x) + 15.0f * (1.0f / normalZ - 1.0f); }

// Fixture with one map for every movement test. The obstacles stand in their own lanes at positive
// y, and tests that need open floor or entity boxes use the bare parts. Expected origins are
// worked out from the numbers in SetUp, so moving a solid there means changing the tests of its
// lane.
class ActorMoveTest : public ActorTest {
 protected:
  // The base fixture is set up first, then the map is filled, and installMap comes last, when the
  // solids and the platform's submodel are all in the builder.
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    const uint16_t stairs = map_.addMaterial("stairs", ACTOR_SURF_STAIRS, TEST_CONTENTS_SOLID);
    // The three plain steps have their face at x 100. A body of radius 15 that can't climb one
    // therefore stops with its origin at about x 85, which is what the tests look for.
    map_.addStep(0, 9, 100, LANE_STEP9 - LANE_HALF, 400, LANE_STEP9 + LANE_HALF);
    map_.addStep(0, 11, 100, LANE_STEP11 - LANE_HALF, 400, LANE_STEP11 + LANE_HALF);
    map_.addStep(0, 3, 100, LANE_STEP3 - LANE_HALF, 400, LANE_STEP3 + LANE_HALF);
    // Stairs: a 1-unit stairs slab, then an 18-unit stairs step on it.
    map_.addStep(0, 1, -200, LANE_STAIRS18 - LANE_HALF, 400, LANE_STAIRS18 + LANE_HALF, stairs);
    // Its base is the slab's top at 1, so the upper surface is at 19. The slab reaches back to x
    // -200, so an actor coming from x 60 already stands on the stairs material before it meets the
    // step.
    map_.addStep(1, 18, 100, LANE_STAIRS18 - LANE_HALF, 400, LANE_STAIRS18 + LANE_HALF, stairs);
    map_.addSlope(RAMP_X0, RAMP_X1, LANE_RAMP90 - LANE_HALF, LANE_RAMP90 + LANE_HALF, 0.0f, 0.0f, rampRise(0.9f));
    map_.addSlope(RAMP_X0, RAMP_X1, LANE_RAMP95 - LANE_HALF, LANE_RAMP95 + LANE_HALF, 0.0f, 0.0f, rampRise(0.95f));
    // The near face is at x 100 as for the steps, but 200 high, so no step height can take an
    // actor over it.
    const float wmins[3] = {100, LANE_WALL - LANE_HALF, 0}, wmaxs[3] = {120, LANE_WALL + LANE_HALF, 200};
    map_.addBox(wmins, wmaxs);
    // A small ceiling over bare floor, well away from the wall that shares its y. At 68 it is
    // lower than the 72-unit body but higher than the 62-unit ground hull, the difference the
    // ground hull test needs.
    map_.addCeiling(68.0f, -1240.0f, 1160.0f, -1160.0f, 1240.0f);
    // The boxes added between beginModel and endModel form a separate model instead of world
    // solid. Its top is at local z 0, so a platform entity's origin z is the height an actor
    // stands at on it.
    platformModel_ = map_.beginModel();
    const float pmins[3] = {-64.0f, -64.0f, -8.0f}, pmaxs[3] = {64.0f, 64.0f, 0.0f};
    map_.addBox(pmins, pmaxs);
    map_.endModel();
    installMap();
  }

  // An actor of the rig standing at the point with the motion record a
  // spawned actor has.
  Actor* place(float x, float y, float z) {
    const float origin[3] = {x, y, z};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, 1, origin);
    ActorMotion& m = a->motion;
    // The motion record has its own copy of the body's box and position, and the physics works
    // from that copy. Both must agree with the entity here, or the first move would sweep another
    // shape or start from another place.
    std::memcpy(m.boxMid, a->ent->box.midPoint, sizeof(m.boxMid));
    std::memcpy(m.boxHalf, a->ent->box.halfSize, sizeof(m.boxHalf));
    // The actor starts as one standing on the world. A test that wants it to fall from its first
    // frame must overwrite this with ENTITYNUM_NONE after the call.
    m.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    m.up[2] = 1.0f;
    m.gravity = 800.0f;
    // Frame length that turns displacements into speeds: 10 units in 50 ms is 200 units a second.
    m.frameMsec = 50;
    std::memcpy(m.pos, origin, sizeof(m.pos));
    return a;
  }
  // One frame with the displacement, through the plain move.
  int32_t frame(Actor* a, float dx, float dy, float dz = 0.0f, int32_t kind = ACTOR_MOTION_WALK_STEPS) {
    // The displacement is in units for this one frame, not a speed. It is written anew on each
    // call, and so is the motion kind, which falls back to ACTOR_MOTION_WALK_STEPS when the caller
    // names none.
    a->motion.prevanimdelta[0] = dx;
    a->motion.prevanimdelta[1] = dy;
    a->motion.prevanimdelta[2] = dz;
    a->motion.motionKind = kind;
    return Actor_Move(a);
  }
  // One frame of the record alone with an explicit step height.
  int32_t physFrame(Actor* a, float dx, float step, int32_t kind = ACTOR_MOTION_WALK_STEPS) {
    // Runs the physics without Actor_Move around it, so a test sees the bare result.
    // ActorPhys_Move works on the record's position only, so the entity's origin is copied in
    // before and written back after; without the write-back each call would start from the same
    // spot.
    ActorMotion& m = a->motion;
    std::memcpy(m.pos, a->ent->currentOrigin, sizeof(m.pos));
    m.prevanimdelta[0] = dx;
    m.prevanimdelta[1] = m.prevanimdelta[2] = 0.0f;
    m.motionKind = kind;
    // ACTOR_STEP_CHOOSE as the step leaves the height to the physics, which then depends on
    // whether the actor is alive and on its stairs state.
    const int32_t r = ActorPhys_Move(&m, step);
    G_SetOrigin(a->ent, m.pos);
    // Traces find an entity where it was last linked, so it is linked again after its origin
    // changes.
    G_LinkEntity(a->ent);
    return r;
  }
  const float* at(const Actor* a) const { return a->ent->currentOrigin; }
  // A solid entity box standing on its origin.
  GameEntity* solidBox(const float* origin, const float* half) {
    // The box's middle is raised by half its height, so the origin is the centre of its underside.
    // Half sizes of {8, 40, 40} at z 0 give a box from z 0 to 80.
    GameEntity* ent = G_Spawn();
    ent->contents = CONTENTS_SOLID;
    ent->box = bounds{{0.0f, 0.0f, half[2]}, {half[0], half[1], half[2]}};
    G_SetOrigin(ent, origin);
    G_LinkEntity(ent);
    return ent;
  }

  // Index of the platform's model in the installed map, given to a mover entity as its
  // collisionModel.
  int32_t platformModel_ = 0;
};

TEST_F(ActorMoveTest, AnActorRestingOnTheWorldStaysPutWithZeroVelocity) {
  Actor* a = place(0, 0, 0);
  // A left-over speed. The walk takes its velocity from the frame's displacement, so with a
  // displacement of zero the 55 must be gone afterwards.
  a->motion.velocity[0] = 55.0f;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame(a, 0, 0), ACTOR_MOVE_OK);
    EXPECT_FLOAT_EQ(at(a)[0], 0.0f);
    EXPECT_FLOAT_EQ(at(a)[1], 0.0f);
    EXPECT_NEAR(at(a)[2], 0.0f, 0.2f);
    EXPECT_EQ(a->motion.groundEntNum, ENTITYNUM_WORLD);
  }
  EXPECT_EQ(a->motion.velocity[0], 0.0f);
  EXPECT_EQ(a->motion.velocity[1], 0.0f);
  EXPECT_EQ(a->motion.velocity[2], 0.0f);
}

TEST_F(ActorMoveTest, WalkingOnTheFloorMovesByTheDisplacementEachFrame) {
  Actor* a = place(-400, -400, 0);
  const float z0 = at(a)[2];
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(frame(a, 10, 5), ACTOR_MOVE_OK);
    EXPECT_NEAR(at(a)[0], -400.0f + 10.0f * i, 1e-3f) << "frame " << i;
    EXPECT_NEAR(at(a)[1], -400.0f + 5.0f * i, 1e-3f) << "frame " << i;
    EXPECT_NEAR(at(a)[2], z0, 0.2f);
    // 10 units in 0.05 s is 200 units a second; the velocity follows the displacement and doesn't
    // build up over the frames.
    EXPECT_NEAR(a->motion.velocity[0], 200.0f, 1e-2f);
    EXPECT_EQ(a->motion.hasGroundPlane, 1u);
  }
}

// Brackets the two step heights from both sides: a living actor's lies between 9 and 11, a dead
// one's between 3 and 9.
TEST_F(ActorMoveTest, StepHeightsOfTheLivingAndTheDead) {
  struct Case {
    const char* what;
    float lane;
    float stepZ;
    bool alive;
    bool climbs;
  };
  const Case cases[] = {
      {"alive onto 9", LANE_STEP9, 9, true, true},
      {"alive not onto 11", LANE_STEP11, 11, true, false},
      {"dead not onto 9", LANE_STEP9, 9, false, false},
      {"dead onto 3", LANE_STEP3, 3, false, true},
  };
  for (const Case& c : cases) {
    Actor* a = place(60, c.lane, 0);
    a->motion.isAlive = c.alive ? 1 : 0;
    // Twelve frames of 8 units would carry an unhindered actor from x 60 to 156. One that climbs
    // thus ends past 140, and one that can't is held by the face at x 100, at about 85.
    for (int i = 0; i < 12; ++i) physFrame(a, 8, ACTOR_STEP_CHOOSE);
    if (c.climbs) {
      EXPECT_GT(at(a)[0], 140.0f) << c.what;
      EXPECT_NEAR(at(a)[2], c.stepZ, 0.2f) << c.what;
    } else {
      EXPECT_LT(at(a)[0], 100.0f - 14.0f) << c.what;
      EXPECT_NEAR(at(a)[2], 0.0f, 0.2f) << c.what;
      EXPECT_EQ(a->motion.blockedThisFrame, 1) << c.what;
    }
    // Two cases use the 9-unit lane from the same start, so each body is removed before the next
    // is placed.
    G_FreeEntity(a->ent);
  }
}

TEST_F(ActorMoveTest, StairsGiveTheEighteenUnitStep) {
  // Without a stairs state the 18-unit stairs step stops the actor; on the
  // stairs surface with a path that may go down, the state is set and the
  // step height becomes 18.
  Actor* blocked = place(60, LANE_STAIRS18, 1);
  for (int i = 0; i < 12; ++i) physFrame(blocked, 8, ACTOR_STEP_CHOOSE);
  EXPECT_LT(at(blocked)[0], 100.0f);
  EXPECT_NEAR(at(blocked)[2], 1.0f, 0.2f);
  // This body ends near x 85, only 25 from where the next one spawns. Two bodies of radius 15 need
  // 30, so it has to go first.
  G_FreeEntity(blocked->ent);

  Actor* a = place(60, LANE_STAIRS18, 1);
  // The only difference from the blocked actor. The flag speaks of going down, yet it is also what
  // lets the stairs surface give a state, and with it the higher step, on the way up.
  a->motion.mayGoDownStairs = 1;
  for (int i = 0; i < 12; ++i) physFrame(a, 8, ACTOR_STEP_CHOOSE);
  EXPECT_GT(at(a)[0], 140.0f);
  EXPECT_NEAR(at(a)[2], 19.0f, 0.2f);
}

TEST_F(ActorMoveTest, SlopesAsStairsUphillAndDownhill) {
  struct Case {
    const char* what;
    float lane;
    float normalZ;
    float dx;
    int32_t before;
    uint8_t mayGoDown;
    uint8_t slopesAreStairs;
    int32_t after;
  };
  // Each case changes little from another, to show what decides. The state is harder to gain than
  // to keep: the 0.9 slope is steep enough to give one, while 0.95 gives none but leaves an
  // existing one in place.
  const Case cases[] = {
      {"0.9 uphill", LANE_RAMP90, 0.9f, 6, ACTOR_STAIRS_NONE, 0, 1, ACTOR_STAIRS_UP},
      {"0.9 downhill, path may go down", LANE_RAMP90, 0.9f, -6, ACTOR_STAIRS_NONE, 1, 1, ACTOR_STAIRS_DOWN},
      {"0.9 downhill, path may not", LANE_RAMP90, 0.9f, -6, ACTOR_STAIRS_NONE, 0, 1, ACTOR_STAIRS_NONE},
      {"0.9 uphill, slopes are no stairs", LANE_RAMP90, 0.9f, 6, ACTOR_STAIRS_NONE, 0, 0, ACTOR_STAIRS_NONE},
      {"0.95 gives no state at first", LANE_RAMP95, 0.95f, 6, ACTOR_STAIRS_NONE, 0, 1, ACTOR_STAIRS_NONE},
      {"0.95 keeps an existing state", LANE_RAMP95, 0.95f, 6, ACTOR_STAIRS_UP, 0, 1, ACTOR_STAIRS_UP},
  };
  for (const Case& c : cases) {
    const float x = 250.0f;
    // Spawned half a unit above its resting height, so that it doesn't begin inside the slope. On
    // the 0.9 ramp at x 250 the surface is at 72.6, the capsule rests 1.7 higher, and the spawn is
    // at about 74.8.
    Actor* a = place(x, c.lane, restHeightAt(c.normalZ, x) + 0.5f);
    a->motion.slopesAreStairs = c.slopesAreStairs;
    a->motion.mayGoDownStairs = c.mayGoDown;
    a->motion.stairsstate = c.before;
    // The speed that fits the displacement, as if the actor had been walking already: 6 units in
    // 0.05 s is 120 units a second.
    a->motion.velocity[0] = c.dx / 0.05f;
    physFrame(a, c.dx, ACTOR_STEP_CHOOSE);
    EXPECT_EQ(a->motion.stairsstate, c.after) << c.what;
    // The walk keeps its speed along the slope: the planar part shrinks by
    // the normal's z.
    const float x1 = x + c.dx * c.normalZ;
    // On the 0.9 ramp a displacement of 6 advances x by 5.4, to 255.4. The height is then checked
    // at that new x, not at the one asked for.
    EXPECT_NEAR(at(a)[0], x1, 0.02f) << c.what;
    EXPECT_NEAR(at(a)[2], restHeightAt(c.normalZ, x1), 0.2f) << c.what;
    EXPECT_NEAR(a->motion.groundNormalZ, c.normalZ, 1e-3f) << c.what;
    G_FreeEntity(a->ent);
  }
}

TEST_F(ActorMoveTest, AWallStopsTheMoveAndIsRecordedAsTheBlock) {
  Actor* a = place(60, LANE_WALL, 0);
  // Six frames of 10 would reach x 120, but the wall's face at 100 less the radius of 15 holds the
  // origin at 85 from the third frame on. The later frames push against it, so the last one still
  // reports a block.
  for (int i = 0; i < 6; ++i) frame(a, 10, 0);
  EXPECT_NEAR(at(a)[0], 100.0f - 15.0f, 0.5f);
  EXPECT_EQ(a->motion.blockedThisFrame, 1);
  EXPECT_EQ(a->motion.blockEntNum, static_cast<int32_t>(ENTITYNUM_WORLD));
  // The normal points out of the wall towards the actor, hence -1 for a move along +x.
  EXPECT_NEAR(a->motion.blockNormal[0], -1.0f, 1e-3f);
  // The world is never a touched entity.
  for (int32_t i = 0; i < a->motion.touchedCount; ++i) EXPECT_NE(a->motion.touched[i], int32_t(ENTITYNUM_WORLD));
}

TEST_F(ActorMoveTest, BodiesInTheWayAreTouchedOnceAndNeverTheWorld) {
  Actor* a = place(-600, -600, 0);
  const float boxOrigin[3] = {-560, -600, 0};
  const float half[3] = {8, 40, 40};
  GameEntity* box = solidBox(boxOrigin, half);
  // The box's near face is at -568, so the body meets it at x -583, in the second frame. The
  // frames after that press on, and the list must still hold the box once.
  for (int i = 0; i < 4; ++i) frame(a, 10, 0);
  ASSERT_GE(a->motion.touchedCount, 1);
  int32_t seen = 0;
  for (int32_t i = 0; i < a->motion.touchedCount; ++i) {
    EXPECT_NE(a->motion.touched[i], int32_t(ENTITYNUM_WORLD));
    if (a->motion.touched[i] == int32_t(box->number)) ++seen;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_LE(a->motion.touchedCount, ACTOR_MAX_TOUCHED_ENTITIES);
  EXPECT_EQ(a->motion.blockEntNum, int32_t(box->number));
}

TEST_F(ActorMoveTest, StuckInSolidFailsAndClearsTheVerticalVelocity) {
  // A body inside a solid entity box.
  const float boxOrigin[3] = {-800, -800, -50};
  const float half[3] = {100, 100, 150};
  solidBox(boxOrigin, half);
  Actor* a = place(-800, -800, 0);
  a->motion.velocity[2] = 120.0f;
  // Goes through physFrame to see the bare failure. Actor_Move also returns a failure for a stuck
  // body but then puts it on a path node, which has its own test below.
  EXPECT_EQ(physFrame(a, 10, ACTOR_STEP_CHOOSE), ACTOR_MOVE_FAILED);
  EXPECT_EQ(a->motion.velocity[2], 0.0f);
}

TEST_F(ActorMoveTest, MotionKindsAboveAndInTheGround) {
  struct Case {
    const char* what;
    int32_t kind;
    float z0;
    float dx;
    float z;  // after one frame
  };
  // Start heights are above the floor (10) or sunk in it (-3). The ballistic kind moves by the
  // speed at the frame's end: 800 * 0.05 = 40 units a second, times 0.05 s is a drop of 2, from 10
  // to 8.
  const Case cases[] = {
      {"two-pass snaps down from above", ACTOR_MOTION_TWO_PASS, 10.0f, 10.0f, 0.0f},
      {"two-pass link snaps down from above", ACTOR_MOTION_TWO_PASS_LINK, 10.0f, 10.0f, 0.0f},
      {"two-pass snaps up out of the ground", ACTOR_MOTION_TWO_PASS, -3.0f, 0.0f, 0.0f},
      {"a walk stays sunk in the ground", ACTOR_MOTION_WALK, -3.0f, 0.0f, -3.0f},
      {"a walk lands from above", ACTOR_MOTION_WALK, 10.0f, 10.0f, 0.0f},
      {"no collision moves by the delta", ACTOR_MOTION_NOCLIP, 10.0f, 10.0f, 10.0f},
      {"ballistic falls by gravity", ACTOR_MOTION_BALLISTIC, 10.0f, 0.0f, 10.0f - 800.0f * 0.05f * 0.05f},
  };
  float x0 = -1000.0f;
  for (const Case& c : cases) {
    Actor* a = place(x0, -1000, c.z0);
    frame(a, c.dx, 0, 0, c.kind);
    EXPECT_NEAR(at(a)[0], x0 + c.dx, 1e-3f) << c.what;
    EXPECT_NEAR(at(a)[2], c.z, 0.2f) << c.what;
    // The bodies are not freed, so each case starts 100 units further on; none moves more than 10,
    // so they can't meet.
    x0 += 100.0f;
  }
}

TEST_F(ActorMoveTest, AnActorOffALedgeFallsFrameByFrameAndLands) {
  Actor* a = place(-1500, -1500, 40);
  // Takes away the ground that place() sets, so the actor is in the air from its first frame.
  a->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  std::vector<float> heights;
  for (int i = 0; i < 20 && at(a)[2] > 0.5f; ++i) {
    frame(a, 0, 0, 0, ACTOR_MOTION_WALK);
    heights.push_back(at(a)[2]);
  }
  // Two heights are indexed below, so too short a fall must end the test here.
  ASSERT_GE(heights.size(), 3u);
  // Gravity from rest: the drop grows each frame.
  EXPECT_NEAR(heights[0], 40.0f - 1.0f, 0.05f);
  // From rest the total drop after n frames is 0.5 * 800 * (0.05 n)^2, which is n squared: 1, 4, 9
  // and so on. The actor is at 4 after six frames and lands in the seventh, well within the limit
  // of 20.
  EXPECT_NEAR(heights[1], 40.0f - 4.0f, 0.05f);
  EXPECT_NEAR(at(a)[2], 0.0f, 0.2f);
  // The next frame's ground probe finds the floor.
  frame(a, 0, 0, 0, ACTOR_MOTION_WALK);
  EXPECT_NEAR(at(a)[2], 0.0f, 0.2f);
  EXPECT_EQ(a->motion.groundEntNum, ENTITYNUM_WORLD);
}

TEST_F(ActorMoveTest, AnActorOnAMovingPlatformRidesItUpAndDown) {
  GameEntity* platform = G_Spawn();
  platform->eType = ET_SCRIPTMOVER;
  platform->contents = CONTENTS_SOLID;
  platform->solid = SOLID_BRUSHMODEL;
  platform->collisionModel = static_cast<uint32_t>(platformModel_);
  const float p0[3] = {0, LANE_PLATFORM, 40};
  G_SetOrigin(platform, p0);
  // The same extent as the model's box, z -8 to 0 and 64 to each side, given here as middle and
  // half size.
  platform->box = bounds{{0, 0, -4}, {64, 64, 4}};
  G_LinkEntity(platform);

  // One unit above the platform's top with no ground, so that the actor has to find the platform
  // as its ground by itself.
  Actor* a = place(0, LANE_PLATFORM, 41);
  a->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  frame(a, 0, 0, 0, ACTOR_MOTION_WALK);  // lands
  frame(a, 0, 0, 0, ACTOR_MOTION_WALK);  // stands
  ASSERT_EQ(a->motion.groundEntNum, platform->number);
  EXPECT_NEAR(at(a)[2], 40.0f, 0.2f);

  // Takes the platform to 48, 56, 52, 64 and 48. A first frame of falling covers just 1 unit, so
  // the drops of 4 and 16 can't be followed by gravity alone.
  const float steps[] = {8, 8, -4, 12, -16};
  float z = 40.0f;
  for (float dz : steps) {
    z += dz;
    const float p[3] = {0, LANE_PLATFORM, z};
    G_SetOrigin(platform, p);
    G_LinkEntity(platform);
    frame(a, 0, 0, 0, ACTOR_MOTION_WALK);
    EXPECT_EQ(a->motion.groundEntNum, platform->number) << "platform at " << z;
    EXPECT_NEAR(at(a)[2], z, 0.2f) << "platform at " << z;
    // The record remembers where the ground entity was, and this must move on to the platform's
    // new place each frame.
    EXPECT_FLOAT_EQ(a->motion.groundEntOrigin[2], z);
  }
}

// The footstep sink captures nothing and so can't reach a test's locals; what it hears is
// collected in this static list. The list outlives a test case, so users clear it first.
std::vector<uint32_t>& heardTeams() {
  static std::vector<uint32_t> heard;
  return heard;
}

TEST_F(ActorMoveTest, FootstepsEveryHalfSecondOfWalkingToTheEnemyTeams) {
  struct Case {
    int32_t team;
    int32_t kind;
    size_t events;
    // Bit set of the teams that hear the step. 12, 10 and 6 are the bits 1 to 3 with the walker's
    // own left out: axis lacks bit 1, allies bit 2 and the third team bit 3.
    uint32_t teams;
    int32_t left;  // footstep time after 25 frames
  };
  // 25 frames of 50 ms are 1250 ms: steps at 500 and 1000, with 250 left over. A neutral actor's
  // time runs the same but tells nobody, while for a plain walk the time stays at 0.
  const Case cases[] = {
      {TEAM_AXIS, ACTOR_MOTION_WALK_STEPS, 2, 12u, 250},
      {TEAM_ALLIES, ACTOR_MOTION_WALK_STEPS2, 2, 10u, 250},
      {TEAM_THREE, ACTOR_MOTION_TWO_PASS, 2, 6u, 250},
      {TEAM_NONE, ACTOR_MOTION_WALK_STEPS, 2, 0xFFFFFFFFu, 250},
      {TEAM_NEUTRAL, ACTOR_MOTION_WALK_STEPS, 0, 0u, 250},
      {TEAM_AXIS, ACTOR_MOTION_WALK, 0, 0u, 0},  // a plain walk makes none
  };
  ActorPhys_SetFootstepSink([](Actor*, const float*, uint32_t teams) { heardTeams().push_back(teams); });
  float y = 1800.0f;
  for (const Case& c : cases) {
    heardTeams().clear();
    Actor* a = place(-1800, y, 0);
    Sentient_SetTeam(a->sentient, c.team);
    for (int i = 0; i < 25; ++i) {
      frame(a, 5, 0);
      // frame() has just moved the actor with its default kind. Setting the case's kind afterwards
      // makes the movement equal in all cases, so only the footstep events depend on it.
      a->motion.motionKind = c.kind;
      ActorPhys_PostMoveEvents(a);
    }
    ASSERT_EQ(heardTeams().size(), c.events) << "team " << c.team;
    for (uint32_t teams : heardTeams()) EXPECT_EQ(teams, c.teams) << "team " << c.team;
    EXPECT_EQ(a->motion.footstepTime, c.left) << "team " << c.team;
    y -= 100.0f;
  }
  // The sink is set outside the fixture and would otherwise stay in place for later tests.
  ActorPhys_SetFootstepSink(nullptr);
}

TEST_F(ActorMoveTest, TheGroundEntitysPlaceFiftyMillisecondsAgo) {
  GameEntity* mover = G_Spawn();
  mover->eType = ET_SCRIPTMOVER;
  const float p[3] = {10, 20, 30};
  G_SetOrigin(mover, p);
  // A record with no actor behind it, as the call is given nothing but the number of the ground
  // entity.
  ActorMotion m{};
  m.groundEntNum = mover->number;
  struct Case {
    const char* what;
    uint32_t trType;
    float delta[3];
    float expected[3];
  };
  const int32_t now = G_GetTime();
  const Case cases[] = {
      // A linear trajectory that started now - 1000 at (10, 20, -70): 100 up a second.
      {"linear trajectory", TR_LINEAR, {0, 0, 100}, {10, 20, 25}},
      // A resting trajectory: its delta taken as the velocity.
      {"resting with a delta", TR_STATIONARY, {40, 0, 0}, {8, 20, 30}},
  };
  for (const Case& c : cases) {
    mover->pos.trType = c.trType;
    mover->pos.trTime = now - 1000;
    mover->pos.trBase[0] = 10;
    mover->pos.trBase[1] = 20;
    // With the linear case the base is -70, and 1000 ms at 100 a second bring it to 30 now, so 25
    // was its height 50 ms ago. The resting case has its base at 30 and goes back along x instead:
    // 10 - 40 * 0.05 = 8.
    mover->pos.trBase[2] = c.trType == TR_LINEAR ? -70.0f : 30.0f;
    std::memcpy(mover->pos.trDelta, c.delta, sizeof(c.delta));
    mover->apos.trType = TR_STATIONARY;
    ActorPhys_SetGroundEntityPrevPos(&m);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.groundEntOrigin[k], c.expected[k], 1e-3f) << c.what << " " << k;
  }
  // The world and none store zeros.
  m.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  // The origin still holds the last case's {8, 20, 30}, so the zeros show that it was overwritten.
  ActorPhys_SetGroundEntityPrevPos(&m);
  EXPECT_EQ(m.groundEntOrigin[0], 0.0f);
  EXPECT_EQ(m.groundEntOrigin[2], 0.0f);
}

TEST_F(ActorMoveTest, TheGroundOnlyUpdateSetsTheGroundButDoesNotSlide) {
  Actor* a = place(-300, 300, 6);
  // A displacement that the update must leave unused: x is expected to stay at -300 while the
  // height still drops the 6 units to the floor.
  a->motion.prevanimdelta[0] = 50.0f;
  a->motion.motionKind = ACTOR_MOTION_WALK_STEPS;
  ActorPhys_UpdateGround(&a->motion);
  EXPECT_FLOAT_EQ(a->motion.pos[0], -300.0f);
  EXPECT_NEAR(a->motion.pos[2], 0.0f, 0.2f);
  EXPECT_EQ(a->motion.hasGroundPlane, 1u);
  EXPECT_NEAR(a->motion.groundNormalZ, 1.0f, 1e-5f);
  EXPECT_EQ(a->motion.heightChanged, 1);
  // No collision kinds only remember the ground entity's place.
  std::memcpy(a->motion.pos, at(a), sizeof(a->motion.pos));
  // The update changed the record but not the entity, so the entity's origin was the way back to
  // the start. With no collision the height of 6 must now remain, and the ground plane found
  // before must be dropped.
  a->motion.pos[2] = 6.0f;
  a->motion.motionKind = ACTOR_MOTION_NOCLIP;
  ActorPhys_UpdateGround(&a->motion);
  EXPECT_FLOAT_EQ(a->motion.pos[2], 6.0f);
  EXPECT_EQ(a->motion.hasGroundPlane, 0u);
}

TEST_F(ActorMoveTest, TheGroundHullTraceIsTheBoxWithItsTopLowered) {
  // Under the 68-unit ceiling the body's box (72 tall) starts in solid 4
  // above the floor, the ground hull (62 tall) does not.
  Actor* a = place(-1200, 1200, 0);
  // From 4 above the floor the 72-unit body reaches 76, past the ceiling at 68, while the 62-unit
  // hull ends at 66.
  const float start[3] = {-1200, 1200, 4};
  const float end[3] = {-1200, 1200, -10};
  TraceResult body{};
  G_TraceCapsule(&body, start, end, &a->ent->box, int32_t(a->ent->number), int32_t(a->motion.contentMask));
  EXPECT_EQ(body.startSolid, 1);
  TraceResult tr{};
  ActorPhys_TraceGroundHull(&a->motion, start, end, &tr);
  EXPECT_EQ(tr.startSolid, 0);
  EXPECT_LT(tr.fraction, 1.0f);
  EXPECT_EQ(tr.walkable, 1);
  // The trace is 14 long and the floor lies 4 below its start, so the fraction is about 0.29 and
  // the end height about 0.
  EXPECT_NEAR(start[2] + (end[2] - start[2]) * tr.fraction, 0.0f, 0.2f);
}

TEST_F(ActorMoveTest, ASwimmerDropsAGroundEntityItNoLongerStandsOn) {
  GameEntity* platform = G_Spawn();
  platform->eType = ET_SCRIPTMOVER;
  platform->contents = CONTENTS_SOLID;
  platform->solid = SOLID_BRUSHMODEL;
  platform->collisionModel = static_cast<uint32_t>(platformModel_);
  const float p0[3] = {0, LANE_PLATFORM, 40};
  G_SetOrigin(platform, p0);
  platform->box = bounds{{0, 0, -4}, {64, 64, 4}};
  G_LinkEntity(platform);
  Actor* a = place(0, LANE_PLATFORM, 40);
  a->motion.swimmer = 1;
  a->motion.groundEntNum = platform->number;
  // Stores where the platform is before the refresh, as a move of the actor would have done.
  ActorPhys_StoreGroundEntityPos(&a->motion);
  ActorPhys_RefreshGroundEntity(&a->motion);
  EXPECT_EQ(a->motion.groundEntNum, platform->number) << "still on it";
  // The platform is 64 wide to each side, so 400 along x takes it out from under the swimmer, who
  // stays where he is. The ground then becomes none and its stored place is cleared.
  const float away[3] = {400, LANE_PLATFORM, 40};
  G_SetOrigin(platform, away);
  G_LinkEntity(platform);
  ActorPhys_RefreshGroundEntity(&a->motion);
  EXPECT_EQ(a->motion.groundEntNum, ENTITYNUM_NONE);
  EXPECT_EQ(a->motion.groundEntOrigin[0], 0.0f);
}

TEST_F(ActorMoveTest, ABodyStuckInSolidIsPutBackOnTheNearestNode) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -650, -800, 0);  // just outside the box
  b.AddNode(NODE_PATH, -500, -800, 0);
  b.AddNode(NODE_PATH, -650, -800, 300);  // out of the height range
  b.LinkBoth(0, 1);
  // The graph must be there before the move fails, since the recovery looks for its node in it.
  install(b);
  const float boxOrigin[3] = {-800, -800, -50};
  const float half[3] = {100, 100, 150};
  solidBox(boxOrigin, half);
  // Inside the box, which covers x -900 to -700. The first node is 110 away and the second 260;
  // the third is as near as the first on the plane but 300 up.
  Actor* a = place(-760, -800, 0);
  a->motion.velocity[2] = 50.0f;
  // The frame still counts as failed although the actor has been put on the node, so the caller
  // can tell that it did not walk.
  EXPECT_EQ(frame(a, 10, 0), ACTOR_MOVE_FAILED);
  EXPECT_FLOAT_EQ(at(a)[0], -650.0f);
  EXPECT_FLOAT_EQ(at(a)[1], -800.0f);
  EXPECT_FLOAT_EQ(at(a)[2], 0.0f);
  EXPECT_EQ(a->motion.velocity[2], 0.0f);
  // From there it walks on.
  EXPECT_EQ(frame(a, 10, 0), ACTOR_MOVE_OK);
  EXPECT_NEAR(at(a)[0], -640.0f, 1e-3f);
}

// ---- the code move along a path ----

// Lane of the dodging tests: open floor along +x at this y.
constexpr float LANE_DODGE = -1600.0f;

// Adds a hand-built straight path, so that dodging and path upkeep can be tested from known values
// without a search first.
class ActorCodeMoveTest : public ActorMoveTest {
 protected:
  // A path along +x from the actor's spot to x1 between two nodes (indices
  // 0 and 1 of the installed graph), built now; the actor walks it.
  void pathAlongX(Actor* a, float x1) {
    // Needs x1 greater than the actor's x, because the direction is fixed as +x, and nodes 0 and 1
    // must be installed if the path is to be searched again.
    const float* o = at(a);
    ActorPath& p = a->path;
    // Kept over Path_Init, so that the fresh path has the content mask the actor was given at
    // spawn.
    const uint32_t mask = p.contentMask;
    Path_Init(&p);
    p.contentMask = mask;
    p.pointCount = 2;
    p.builtCount = 2;
    p.sharpTurnIndex = -1;
    const float len = x1 - o[0];
    // Points are stored from the end back to the start: index 0 is the goal at node 1, and the
    // last index is the actor's spot at node 0. The length and direction of the leg are held with
    // the goal's point.
    p.points[0] = {{x1, o[1], o[2]}, {1.0f, 0.0f}, len, 1};
    p.points[1] = {{o[0], o[1], o[2]}, {0.0f, 0.0f}, 0.0f, 0};
    std::memcpy(p.startPoint, o, sizeof(p.startPoint));
    p.endPos[0] = x1;
    p.endPos[1] = o[1];
    p.endPos[2] = o[2];
    p.lookaheadDir[0] = 1.0f;
    p.lookaheadDist = len;
    p.areaBudget = PATH_BUDGET_FRESH;
    // Level time of the path. It decides whether an entity that cut links did so before the path,
    // and shows whether a path has been searched anew.
    p.buildTime = G_GetTime();
    a->animMode = ACTOR_ANIMMODE_NORMAL;
    a->movemode = ACTOR_MOVEMODE_RUN;
  }
  void nodesAlongX(float x0, float x1, float y) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, x0, y, 0);
    b.AddNode(NODE_PATH, x1, y, 0);
    b.LinkBoth(0, 1);
    install(b);
  }
};

TEST_F(ActorCodeMoveTest, AnEntityAcrossTheLinkIsWalkedAroundWithSideSteps) {
  nodesAlongX(-700, -300, LANE_DODGE);
  Actor* a = place(-700, LANE_DODGE, 0);
  pathAlongX(a, -300);
  const float boxOrigin[3] = {-620, LANE_DODGE, 0};
  const float half[3] = {8, 20, 40};
  GameEntity* box = solidBox(boxOrigin, half);
  bool dodged = false;
  // Contact comes at x -643: the box's near face at -628 less the radius of 15. 40 frames of 10
  // are far more than the 140 units to -560, which leaves room for the frames spent on side steps.
  for (int i = 0; i < 40 && at(a)[0] < -560.0f; ++i) {
    frame(a, 10, 0);
    if (a->dodgeBits != 0) {
      dodged = true;
      EXPECT_EQ(a->dodgeBits, ACTOR_DODGE_LEFT) << "the step goes to the path's left, and one side only";
      // An entity handle holds the entity's number plus one.
      EXPECT_EQ(a->moveBlocker, static_cast<EntHandle>(box->number + 1));
    }
  }
  EXPECT_TRUE(dodged);
  EXPECT_GT(at(a)[0], -560.0f) << "past the box";
  // Left of a path along +x is +y, and the box reaches 20 to that side.
  EXPECT_GT(at(a)[1], LANE_DODGE + 20.0f) << "stepped left of it";
  // Clear of it, the move goes on without dodging.
  frame(a, 10, 0);
  EXPECT_EQ(a->dodgeBits, 0);
}

TEST_F(ActorCodeMoveTest, DogsAndSentientsThatDoNotBlockThePathAreNotDodged) {
  nodesAlongX(-700, -300, LANE_DODGE);
  const float boxOrigin[3] = {-620, LANE_DODGE, 0};
  const float half[3] = {8, 20, 40};
  struct Case {
    const char* what;
    bool dog;
    bool sentientBlocker;
    int32_t blockedBySentientFor;  // ms from now
    bool dodges;
  };
  const Case cases[] = {
      {"a dog", true, false, 0, false},
      {"a sentient, its time not running", false, true, 0, false},
      {"a sentient while its time runs", false, true, 1000, true},
  };
  for (const Case& c : cases) {
    Actor* a = place(-700, LANE_DODGE, 0);
    if (c.dog) a->species = AI_SPECIES_DOG;
    pathAlongX(a, -300);
    // A level time at which the blocking ends, not a duration; 0 means that it is not running.
    a->blockedBySentientTime = c.blockedBySentientFor ? G_GetTime() + c.blockedBySentientFor : 0;
    GameEntity* blocker = solidBox(boxOrigin, half);
    // An empty sentient on the stack, just enough to make the box count as one. The pointer must
    // be taken off again before the entity is freed and this goes out of scope.
    Sentient fake{};
    if (c.sentientBlocker) blocker->sentient = &fake;
    bool dodged = false;
    // Twelve frames ask for 120 units while the box is met after 57, so the rest are spent against
    // it. An actor that doesn't dodge stays on the lane's y.
    for (int i = 0; i < 12; ++i) {
      frame(a, 10, 0);
      dodged |= a->dodgeBits != 0;
    }
    EXPECT_EQ(at(a)[1] > LANE_DODGE + 5.0f, c.dodges) << c.what;
    EXPECT_EQ(dodged, c.dodges) << c.what;
    blocker->sentient = nullptr;
    G_FreeEntity(blocker);
    G_FreeEntity(a->ent);
  }
}

TEST_F(ActorCodeMoveTest, ABlockerMetAgainThatLeavesNoWayMakesTheActorSearchThePathAgain) {
  nodesAlongX(-700, -300, LANE_DODGE);
  // Against a box ahead, and one on the left, the side the dodge takes.
  Actor* a = place(-694, LANE_DODGE, 0);
  pathAlongX(a, -300);
  const float aheadOrigin[3] = {-670, LANE_DODGE, 0};
  const float aheadHalf[3] = {8, 40, 40};
  // Both boxes leave a gap of 1 unit. The one ahead has its face at -678, so the body stops at
  // -693; the one on the left begins 16 from the lane, against a radius of 15.
  solidBox(aheadOrigin, aheadHalf);
  const float leftOrigin[3] = {-700, LANE_DODGE + 24, 0};
  const float leftHalf[3] = {60, 8, 40};
  GameEntity* left = solidBox(leftOrigin, leftHalf);
  // It had stepped right before: the first try adds a third of a step
  // left, the box ahead stops that too, and the second, straight left,
  // meets the box on the left. (The first frame may only close the gap.)
  for (int i = 0; i < 3 && a->path.avoidEntity != static_cast<int16_t>(left->number); ++i) {
    // Set again before each frame, because the move updates the bits itself and the case needs an
    // actor that has just stepped right.
    a->dodgeBits = ACTOR_DODGE_RIGHT;
    frame(a, 10, 0);
  }
  EXPECT_EQ(a->path.avoidEntity, static_cast<int16_t>(left->number)) << "the path avoids the last blocker";
  EXPECT_EQ(a->path.insertedCount, -1);
  // The path is still the one built at level time 1000: the first meeting notes the blocker and
  // doesn't search yet.
  EXPECT_EQ(a->path.buildTime, 1000);
  // The same blocker again: the path is searched anew to the same end.
  G_SetTime(1050);
  a->dodgeBits = ACTOR_DODGE_RIGHT;
  frame(a, 10, 0);
  ASSERT_TRUE(Path_Exists(&a->path));
  // The new build time tells the fresh search from the old path, whose end is the same.
  EXPECT_EQ(a->path.buildTime, 1050);
  EXPECT_FLOAT_EQ(a->path.endPos[0], -300.0f);
}

TEST_F(ActorCodeMoveTest, TheMoveTargetFromTheDisplacement) {
  struct Case {
    const char* what;
    bool lookaheadPassed;
    int8_t lookaheadIndex;
    float lookaheadDist;
    bool staysPut;
    float lookaheadAfter;
  };
  // Index 0 is the path's end, as points are stored goal first. The actor's place is kept just
  // when the lookahead is neither passed nor at the end and has room; then its distance is capped
  // at 256, otherwise a short one is raised, here from 40 to 64.
  const Case cases[] = {
      {"room ahead: stays, lookahead held to 256", false, 1, 300.0f, true, 256.0f},
      {"room ahead under 256", false, 1, 100.0f, true, 100.0f},
      {"lookahead at the path's end", false, 0, 300.0f, false, 300.0f},
      {"lookahead passed", true, 1, 300.0f, false, 300.0f},
      {"too little room: moved, lookahead raised to 64", false, 1, 40.0f, false, 64.0f},
  };
  for (const Case& c : cases) {
    Actor* a = place(-700, LANE_DODGE, 0);
    pathAlongX(a, -300);
    ActorPath& p = a->path;
    p.flags = c.lookaheadPassed ? PATH_LOOKAHEAD_PASSED : 0;
    p.lookaheadIndex = c.lookaheadIndex;
    p.lookaheadDist = c.lookaheadDist;
    // Some other value than the one expected afterwards, so the check shows that it is reset in
    // each case.
    p.avoidEntity = 12;
    a->motion.velocity[2] = -30.0f;
    a->motion.prevanimdelta[0] = 6.0f;
    a->motion.prevanimdelta[1] = -2.0f;
    a->motion.prevanimdelta[2] = 1.0f;
    // Changes the record and the path without running a move, so the results are read from
    // motion.pos and not from the entity. A displacement of (6, -2) takes it from x -700 to -694.
    Actor_SetMoveTargetFromDelta(a);
    const float* pos = a->motion.pos;
    EXPECT_FLOAT_EQ(pos[0], c.staysPut ? -700.0f : -694.0f) << c.what;
    EXPECT_FLOAT_EQ(pos[1], c.staysPut ? LANE_DODGE : LANE_DODGE - 2.0f) << c.what;
    EXPECT_FLOAT_EQ(p.lookaheadDist, c.lookaheadAfter) << c.what;
    EXPECT_EQ(p.avoidEntity, 3999) << c.what;
    EXPECT_EQ(a->motion.velocity[2], 0.0f) << c.what;
    EXPECT_NE(p.flags & PATH_NO_BACKTRACK_BUDGET, 0u) << c.what;
    G_FreeEntity(a->ent);
  }
}

TEST_F(ActorCodeMoveTest, WhatCountsAsBlockingThePath) {
  Actor* a = place(-700, LANE_DODGE, 0);
  pathAlongX(a, -300);
  const float origin[3] = {-400, LANE_DODGE, 0};
  const float half[3] = {8, 8, 8};
  GameEntity* box = solidBox(origin, half);
  AiEntityState* st = AI_GetEntityState(box->number);
  ASSERT_NE(st, nullptr);
  // The path was built at level time 1000. The box blocks it if it cut its links earlier than
  // that, so 900 counts and 1000 itself does not.
  st->lastDisconnectTime = 900;
  EXPECT_TRUE(Actor_IsBlockedBy(a, box->number)) << "the path came after the box cut its links";
  st->lastDisconnectTime = 1000;
  EXPECT_FALSE(Actor_IsBlockedBy(a, box->number)) << "cut at the path's time";
  // Back to the time that did block, so the flag alone makes the difference.
  st->lastDisconnectTime = 900;
  st->flags |= AI_ENT_PATHS_RECONNECTED;
  EXPECT_FALSE(Actor_IsBlockedBy(a, box->number)) << "its links were given back";
  EXPECT_FALSE(Actor_IsBlockedBy(a, ENTITYNUM_WORLD));
  EXPECT_FALSE(Actor_IsBlockedBy(a, -1));
  // Clearing the path stops the sentient time.
  a->blockedBySentientTime = 5000;
  Actor_ClearPath(a);
  EXPECT_EQ(a->blockedBySentientTime, 0);
}

TEST_F(ActorCodeMoveTest, AStepAsideThatABoxStopsGoesAlongTheBoxOrIsUndone) {
  Actor* a = place(-500, LANE_DODGE, 0);
  GameEntity* other = G_Spawn();
  const float otherAt[3] = {-520, LANE_DODGE, 0};
  // The other gets an origin and no box. It is 20 behind along x, so stepping away from it means
  // +x, straight into the box placed next.
  G_SetOrigin(other, otherAt);
  // Right behind the actor (away from the other), four units off.
  const float behindOrigin[3] = {-473, LANE_DODGE, 0};
  const float behindHalf[3] = {8, 60, 40};
  solidBox(behindOrigin, behindHalf);
  // Up against it.
  frame(a, 10, 0);
  const float x = at(a)[0];
  a->motion.prevanimdelta[0] = 10.0f;
  EXPECT_TRUE(Actor_MoveAsideFor(a, other));
  EXPECT_NEAR(at(a)[0], x, 0.01f);
  // The full step is 10, so the one along the box is 7.5. The absolute value accepts either side.
  EXPECT_NEAR(std::fabs(at(a)[1] - LANE_DODGE), 7.5f, 0.01f) << "three quarters of the step, along the box";
  EXPECT_NE(a->dodgeBits, 0);
  // Boxed in on both sides as well: every try fails and the actor stays.
  const float start[3] = {x, LANE_DODGE, 0};
  // Back to the middle of the lane first: 7.5 off it the body would reach 22.5, into the side
  // boxes that begin at 16.
  G_SetOrigin(a->ent, start);
  G_LinkEntity(a->ent);
  const float sideHalf[3] = {30, 8, 40};
  const float leftAt[3] = {x, LANE_DODGE + 24, 0};
  const float rightAt[3] = {x, LANE_DODGE - 24, 0};
  solidBox(leftAt, sideHalf);
  solidBox(rightAt, sideHalf);
  // Given afresh, so that this call starts from the same displacement as the first one.
  a->motion.prevanimdelta[0] = 10.0f;
  a->motion.prevanimdelta[1] = 0.0f;
  EXPECT_FALSE(Actor_MoveAsideFor(a, other));
  EXPECT_FLOAT_EQ(at(a)[0], x);
  EXPECT_FLOAT_EQ(at(a)[1], LANE_DODGE);
  // The blocker recorded is the one the actor was asked to make way for, not one of the boxes that
  // stopped it.
  EXPECT_EQ(a->moveBlocker, static_cast<EntHandle>(other->number + 1));
}

}  // namespace
