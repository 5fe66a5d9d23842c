// Actor aim angles: toward a direction relative to the body with the stairs
// and turn corrections and a yaw override, and the clamps: zeroed outside
// the limits without clamping, a dog's wide aim dropped, a gun blocked by a
// wall held to 10 degrees.
#include <gtest/gtest.h>

#include "actor_test_env.h"
#include "game/ai/actor_aim.h"
#include "game/g_sentry.h"

namespace {

class ActorAimTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    actor_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
    ASSERT_NE(actor_, nullptr);
    actor_->upaimlimit = 45.0f;
    actor_->downaimlimit = -45.0f;
    actor_->rightaimlimit = 60.0f;
    actor_->leftaimlimit = -60.0f;
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    G_SetAngle(actor_->ent, angles);
    actor_->desiredangle = 0.0f;
  }
  Actor* actor_ = nullptr;
};

TEST_F(ActorAimTest, AimTowardADirectionIsRelativeToTheBody) {
  struct Case {
    const char* what;
    float dir[3];
    float desired;
    uint32_t stairs;
    bool useOverride;
    float pitch;
    float yaw;
  };
  // A point to the left (+y) is a negative yaw; above is a positive pitch
  // (angles of the direction are subtracted from the body's).
  const Case cases[] = {
      {"ahead", {100, 0, 0}, 0, 0, false, 0, 0},
      {"to the left", {100, 100, 0}, 0, 0, false, 0, -45},
      {"above", {100, 0, 100}, 0, 0, false, 45, 0},
      {"half the turn to come", {100, 0, 0}, 40, 0, false, 0, 20},
      {"stairs up", {100, 0, 0}, 0, 1, false, -40, 0},
      {"stairs down", {100, 0, 0}, 0, 2, false, 40, -12},
      {"yaw override", {100, 100, 0}, 0, 0, true, 0, -15},
  };
  for (const Case& c : cases) {
    actor_->desiredangle = c.desired;
    actor_->motion.stairsstate = static_cast<int32_t>(c.stairs);
    AimRequest r{};
    r.dir[0] = c.dir[0];
    r.dir[1] = c.dir[1];
    r.dir[2] = c.dir[2];
    r.useYawOverride = c.useOverride;
    r.yawOverride = 30.0f;
    float angles[2] = {0.0f, 0.0f};
    Actor_GetAimAnglesForDir(actor_, &r, angles);
    EXPECT_NEAR(angles[0], c.pitch, 1e-3f) << c.what;
    EXPECT_NEAR(angles[1], c.yaw, 1e-3f) << c.what;
  }
}

TEST_F(ActorAimTest, ClampsZeroOutsideOrHoldToTheLimits) {
  struct Case {
    const char* what;
    int32_t species;
    bool zeroOutside;
    uint8_t wall;
    float in[2];
    float out[2];
  };
  const Case cases[] = {
      {"zero outside: pitch zeroed, not clamped", AI_SPECIES_HUMAN, true, 0, {50, 30}, {0, 30}},
      {"zero outside: yaw zeroed", AI_SPECIES_HUMAN, true, 0, {10, -70}, {10, 0}},
      {"clamped", AI_SPECIES_HUMAN, false, 0, {50, -70}, {45, -60}},
      {"a gun against a wall", AI_SPECIES_HUMAN, false, 1, {0, 30}, {0, 10}},
      {"a dog at 70 degrees", AI_SPECIES_DOG, false, 0, {0, 70}, {0, 0}},
      {"a dog at 60 degrees", AI_SPECIES_DOG, false, 0, {0, 59}, {0, 59}},
  };
  for (const Case& c : cases) {
    actor_->species = c.species;
    actor_->gunblockedbywall = c.wall;
    float angles[2] = {c.in[0], c.in[1]};
    Actor_ClampAimAngles(actor_, c.zeroOutside, angles);
    EXPECT_FLOAT_EQ(angles[0], c.out[0]) << c.what;
    EXPECT_FLOAT_EQ(angles[1], c.out[1]) << c.what;
  }
  actor_->species = AI_SPECIES_HUMAN;
}

}  // namespace
