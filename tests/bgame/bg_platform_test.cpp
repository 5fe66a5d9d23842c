// Moving platforms and pushes on the movement course: a player carried by
// a translating and by a turning platform on both rows, a player boxed in
// on every side, the push out of the ground-reference entity, the
// platform's up axis, and the view turned with the platform.
#include "bgame/bg_platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cgame/cg_public.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "movement_world.h"

namespace {

constexpr int32_t PLATFORM_ENT = 40;

class PlatformTest : public MovementWorldTest {
 protected:
  void SetUp() override {
    MovementWorldTest::SetUp();
    placePlatform(course.platformOrigin, ZERO);
  }

  // The platform entity at origin and angles on both sides.
  void placePlatform(const float* origin, const float* angles) {
    GameEntity* ent = G_GetEntity(PLATFORM_ENT)->inUse ? G_GetEntity(PLATFORM_ENT) : G_InitEntity(PLATFORM_ENT);
    ent->contents = CONTENTS_SOLID;
    ent->solid = SOLID_BRUSHMODEL;
    ent->collisionModel = course.platformModel;
    std::memcpy(ent->currentOrigin, origin, sizeof(ent->currentOrigin));
    std::memcpy(ent->currentAngles, angles, sizeof(ent->currentAngles));
    std::memcpy(ent->box.midPoint, course.platformMidPoint, sizeof(ent->box.midPoint));
    std::memcpy(ent->box.halfSize, course.platformHalfSize, sizeof(ent->box.halfSize));
    G_LinkEntity(ent);
    ClientEntity* cent = CG_GetEntity(PLATFORM_ENT);
    cent->inUse = 1;
    cent->contents = CONTENTS_SOLID;
    cent->collisionModel = course.platformModel;
    std::memcpy(cent->lerpOrigin, origin, sizeof(cent->lerpOrigin));
    std::memcpy(cent->lerpAngles, angles, sizeof(cent->lerpAngles));
    cent->box = ent->box;
    CG_BuildSolidList();
  }

  // A push of the platform from its course place by `move` and `turn`,
  // for the player standing at x, y offsets on it.
  PlatformPush push(uint8_t handler, const float* move, const float* turn) {
    PlatformPush p;
    std::memset(&p, 0, sizeof(p));
    p.shape = &pm.bounds;
    Vec3Copy(course.platformOrigin, p.oldOrigin);
    Vec3Add(course.platformOrigin, move, p.newOrigin);
    Vec3Copy(turn, p.newAngles);
    Vec3Copy(ps.origin, p.point);
    p.platformEntity = PLATFORM_ENT;
    p.passEntity = 0;
    p.handler = handler;
    p.mask = PM_PLAYER_TRACE_MASK & ~0x2000000u;
    p.stepScale = 0.05f;
    p.ps = &ps;
    placePlatform(p.newOrigin, p.newAngles);
    return p;
  }

  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
};

TEST_F(PlatformTest, APlatformThatOnlyTranslatesCarriesThePlayerByItsMotion) {
  for (uint8_t side : {PMOVE_HANDLER_SERVER, PMOVE_HANDLER_CLIENT}) {
    SCOPED_TRACE(int(side));
    standOn(LANE_PLATFORM, 10.0f);
    ps.groundEntityNum = PLATFORM_ENT;
    const float move[3] = {16.0f, -8.0f, 0.0f};
    PlatformPush p = push(side, move, ZERO);
    EXPECT_TRUE(BG_PushPlayerWithPlatform(&p));
    EXPECT_NEAR(p.result[0], ps.origin[0] + 16.0f, 1e-3f);
    EXPECT_NEAR(p.result[1], ps.origin[1] - 8.0f, 1e-3f);
    EXPECT_NEAR(p.result[2], ps.origin[2], 0.01f) << "settled on the platform's top";
    EXPECT_EQ(p.blocker, ENTITYNUM_NONE);
    EXPECT_EQ(p.resolved, 0u);
    placePlatform(course.platformOrigin, ZERO);
  }
}

TEST_F(PlatformTest, AMantlingPlayerIsCarriedWithoutASettle) {
  standOn(LANE_PLATFORM, 10.0f, 30.0f);  // in the air above the platform
  ps.pmFlags = PMF_MANTLE;
  const float move[3] = {0.0f, 0.0f, 4.0f};
  PlatformPush p = push(PMOVE_HANDLER_SERVER, move, ZERO);
  EXPECT_TRUE(BG_PushPlayerWithPlatform(&p));
  EXPECT_FLOAT_EQ(p.result[2], 34.0f);
}

TEST_F(PlatformTest, AnAttachedPlayerIsCarriedRoundATurningPlatform) {
  // A quarter turn about the platform's origin takes a player 32 units out
  // along +x to 32 units out along +y.
  standOn(LANE_PLATFORM, 32.0f);
  const float laneY = ps.origin[1];
  const float turn[3] = {0.0f, 90.0f, 0.0f};
  PlatformPush p = push(PMOVE_HANDLER_SERVER, ZERO, turn);
  p.attached = 1;
  EXPECT_TRUE(BG_PushPlayerWithPlatform(&p));
  EXPECT_NEAR(p.result[0], 0.0f, 1e-3f);
  EXPECT_NEAR(p.result[1], laneY + 32.0f, 1e-3f);
  EXPECT_NEAR(p.result[2], MOVEMENT_REST_Z, 0.01f);
}

TEST_F(PlatformTest, APlayerWithEveryNeighbourBlockedStaysAndTheServerNamesTheBlocker) {
  // Inside the wall lane's wall (32 thick): the shape, the settle, the
  // unstick and every one of the 26 neighbours are in solid.
  for (uint8_t side : {PMOVE_HANDLER_SERVER, PMOVE_HANDLER_CLIENT}) {
    SCOPED_TRACE(int(side));
    standOn(LANE_WALL, MOVEMENT_FEATURE_X + 16.0f, 60.0f);
    PlatformPush p = push(side, ZERO, ZERO);
    Vec3Copy(ps.origin, p.oldOrigin);
    Vec3Copy(ps.origin, p.newOrigin);
    EXPECT_FALSE(BG_PushPlayerWithPlatform(&p));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.result[i], ps.origin[i]);
    EXPECT_EQ(p.blocker, side == PMOVE_HANDLER_SERVER ? ENTITYNUM_WORLD : ENTITYNUM_NONE);
  }
}

TEST_F(PlatformTest, APlayerBeyondTheSettlesReachGoesToTheFirstFreeNeighbour) {
  // Half a unit inside the wall lane's wall face: the settle and the
  // unstick fail (the world blocks), the free-spot search moves it to the
  // first free neighbour, (-1, 0, 1), and lowers it onto the floor.
  standOn(LANE_WALL, MOVEMENT_FEATURE_X - PLAYER_RADIUS + 0.5f);
  PlatformPush p = push(PMOVE_HANDLER_SERVER, ZERO, ZERO);
  Vec3Copy(ps.origin, p.oldOrigin);
  Vec3Copy(ps.origin, p.newOrigin);
  EXPECT_TRUE(BG_PushPlayerWithPlatform(&p));
  EXPECT_FLOAT_EQ(p.result[0], ps.origin[0] - 1.0f);
  EXPECT_NEAR(p.result[2], MOVEMENT_REST_Z, 0.01f);
}

// ---------------------------------------------------------------------------
// The ground-reference entity
// ---------------------------------------------------------------------------

TEST_F(PlatformTest, APlatformRisenIntoThePlayerPushesItOutUp) {
  standOn(LANE_PLATFORM, 10.0f);
  ps.groundRefEntityNum = PLATFORM_ENT;
  const float risen[3] = {course.platformOrigin[0], course.platformOrigin[1], 2.0f};
  placePlatform(risen, ZERO);
  float penetration[3];
  ASSERT_TRUE(BG_GroundRefPenetration(&ps, PMOVE_HANDLER_SERVER, ps.origin, &pm.bounds, pm.tracemask, penetration));
  EXPECT_NEAR(penetration[2], 2.0f, 1e-3f) << "1.875 deep, out 0.125 past the surface";
  TraceResult trace;
  EXPECT_TRUE(BG_PushOutOfGroundRef(&pm, &trace));
  EXPECT_NEAR(ps.origin[2], MOVEMENT_REST_Z + 2.001f, 1e-4f);
  EXPECT_FALSE(trace.allSolid);

  // Risen half the player's height: the push would be too long.
  standOn(LANE_PLATFORM, 10.0f);
  ps.groundRefEntityNum = PLATFORM_ENT;
  const float high[3] = {course.platformOrigin[0], course.platformOrigin[1], 40.0f};
  placePlatform(high, ZERO);
  EXPECT_FALSE(BG_PushOutOfGroundRef(&pm, &trace));
  EXPECT_FLOAT_EQ(ps.origin[2], MOVEMENT_REST_Z);

  // Without a ground-reference entity there is nothing to push out of.
  ps.groundRefEntityNum = 0;
  EXPECT_FALSE(BG_PushOutOfGroundRef(&pm, &trace));
}

TEST_F(PlatformTest, TheUpAxisIsThePlatformAxisNearestTheVerticalSignedUp) {
  struct Case {
    float angles[3];
    float up[3];
  };
  const Case cases[] = {
      {{0.0f, 45.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
      {{0.0f, 0.0f, 180.0f}, {0.0f, 0.0f, 1.0f}},   // upside down: the up row, turned
      {{90.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},    // on end: the forward row is vertical
      {{30.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.8660254f}},
  };
  ps.groundRefEntityNum = PLATFORM_ENT;
  for (const Case& c : cases) {
    placePlatform(course.platformOrigin, c.angles);
    float up[3];
    EXPECT_TRUE(BG_GroundRefUpAxis(&ps, PMOVE_HANDLER_SERVER, up));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(up[i], c.up[i], 1e-5f) << c.angles[0] << " " << c.angles[2] << " " << i;
  }
  ps.groundRefEntityNum = ENTITYNUM_WORLD;
  float up[3];
  EXPECT_FALSE(BG_GroundRefUpAxis(&ps, PMOVE_HANDLER_SERVER, up));
  EXPECT_EQ(up[2], 1.0f) << "the world's up";
}

// ---------------------------------------------------------------------------
// The view and points carried with a turning platform
// ---------------------------------------------------------------------------

TEST(PlatformView, AYawOnlyTurnAddsExactlyTheTurnToTheView) {
  PlayerState ps{};
  ps.viewAngles[0] = 20.0f;
  ps.viewAngles[1] = 170.0f;
  ps.deltaAngles[1] = 5.0f;
  ps.pmFlags = PMF_PRONE | PMF_MANTLE;
  ps.proneDirection = 100.0f;
  ps.mantle.yaw = -50.0f;
  const float turn[3] = {0.0f, 33.0f, 0.0f};
  const float old[3] = {0.0f, 12.0f, 0.0f};
  float change[3];
  BG_RotateViewWithPlatform(&ps, turn, old, change);
  EXPECT_EQ(ps.deltaAngles[1], 38.0f);
  EXPECT_EQ(ps.deltaAngles[0], 0.0f);
  EXPECT_EQ(ps.proneDirection, 133.0f);
  EXPECT_EQ(ps.mantle.yaw, -17.0f);
  EXPECT_EQ(change[1], 33.0f);

  const float none[3] = {0.0f, 0.0005f, 0.0f};
  BG_RotateViewWithPlatform(&ps, none, old, change);
  EXPECT_EQ(ps.deltaAngles[1], 38.0f) << "a turn below the threshold is none";
  EXPECT_EQ(change[1], 0.0f);
}

TEST(PlatformView, ATiltingPlatformTiltsALevelViewAlongIt) {
  // A platform pitching 10 degrees under a player looking along its
  // forward axis pitches the view by the same 10.
  PlayerState ps{};
  const float turn[3] = {10.0f, 0.0f, 0.0f};
  const float old[3] = {0.0f, 0.0f, 0.0f};
  float change[3];
  BG_RotateViewWithPlatform(&ps, turn, old, change);
  EXPECT_NEAR(change[0], 10.0f, 1e-3f);
  EXPECT_NEAR(change[1], 0.0f, 1e-3f);
  EXPECT_NEAR(ps.deltaAngles[0], 10.0f, 1e-3f);
}

TEST(PlatformView, APointIsCarriedOutOfTheOldFrameIntoTheNew) {
  // Moved 16 along x and turned a quarter about its origin: a point 32
  // along the old x axis ends 32 along the new one (+y).
  float point[3] = {132.0f, 0.0f, 8.0f};
  const float newOrigin[3] = {116.0f, 0.0f, 0.0f};
  const float newAngles[3] = {0.0f, 90.0f, 0.0f};
  const float angleChange[3] = {0.0f, 90.0f, 0.0f};
  const float originChange[3] = {16.0f, 0.0f, 0.0f};
  BG_MovePointWithPlatform(point, newOrigin, newAngles, angleChange, originChange);
  EXPECT_NEAR(point[0], 116.0f, 1e-3f);
  EXPECT_NEAR(point[1], 32.0f, 1e-3f);
  EXPECT_NEAR(point[2], 8.0f, 1e-3f);

  float zero[3] = {0.0f, 0.0f, 0.0f};
  BG_RotateVectorWithPlatform(zero, newAngles, angleChange);
  EXPECT_EQ(zero[0], 0.0f);
  EXPECT_EQ(zero[1], 0.0f);
  EXPECT_EQ(zero[2], 0.0f);
}

}  // namespace
