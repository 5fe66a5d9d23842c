// The plane joint: limit states and what they keep, the equal-limit hold,
// the motor's goal, clamp and release, and a slider that moves only along
// its axis and stops at its limit.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvPlaneJointTest = QvJointKindTest;

// Body B above a static body A at translation t along the slide axis z.
struct Slider {
  // B slides along z relative to A, and A is static, so whatever the joint does shows in B's
  // motion alone.
  qvHandle a, b, joint;
};
// B starts at z = t over A at the origin, with no turn between them, so t is the translation the
// first prepare compares with the limits. The defaults leave the motor off with no force, so limit
// tests need not mention it.
Slider MakeSlider(uint16_t w, float t, float lower, float upper, uint8_t limit, uint32_t mode = QV_MOTOR_OFF,
                  float force = 0.0f) {
  Slider s;
  s.a = QvJointKindTest::Unit(w, 0, 0, 0, qvVec_Set(0, 0, 0, 1), QV_BODY_STATIC);
  s.b = QvJointKindTest::Unit(w, 0, 0, t);
  qvJointDef def = KindDef(QV_JOINT_PLANE, s.a, s.b);
  def.plane.lowerTranslation = lower;
  def.plane.upperTranslation = upper;
  def.plane.enableLimit = limit;
  def.plane.motorMode = mode;
  def.plane.maxMotorForce = force;
  s.joint = qvJoint_Create(w, def);
  return s;
}

// An impulse carried over from another limit would push the wrong way at warm start, so a change
// of limit has to clear it. The table walks through the transitions: 3 survives when the slider
// stays at the same limit or the limits count as equal, and drops to 0 in the other rows.
TEST_F(QvPlaneJointTest, PrepareMovesTheLimitStateAndKeepsOnlyAHeldImpulse) {
  struct Case {
    const char* what;
    float lower, upper;
    uint8_t enabled;
    float t;
    uint32_t before, after;
    float impulseAfter;  // the impulse was 3 before
  };
  const Case cases[] = {
      {"limits 0.3 apart count as equal", 0.0f, 0.3f, 1, 0.1f, QV_LIMIT_INACTIVE, QV_LIMIT_EQUAL, 3.0f},
      {"exactly at the lower limit", -1.0f, 1.0f, 1, -1.0f, QV_LIMIT_INACTIVE, QV_LIMIT_AT_LOWER, 0.0f},
      {"staying at the lower limit", -1.0f, 1.0f, 1, -1.5f, QV_LIMIT_AT_LOWER, QV_LIMIT_AT_LOWER, 3.0f},
      {"from the lower to the upper limit", -1.0f, 1.0f, 1, 1.0f, QV_LIMIT_AT_LOWER, QV_LIMIT_AT_UPPER, 0.0f},
      {"staying at the upper limit", -1.0f, 1.0f, 1, 2.0f, QV_LIMIT_AT_UPPER, QV_LIMIT_AT_UPPER, 3.0f},
      {"between the limits", -1.0f, 1.0f, 1, 0.0f, QV_LIMIT_AT_UPPER, QV_LIMIT_INACTIVE, 0.0f},
      {"disabled", -1.0f, 1.0f, 0, 5.0f, QV_LIMIT_DISABLED, QV_LIMIT_DISABLED, 0.0f},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Slider s = MakeSlider(w, c.t, c.lower, c.upper, c.enabled);
    auto* r = Kind<qvPlaneJoint>(s.joint);
    // State and impulse are planted in the record before the prepare, so each row tests a single
    // transition without simulating the step that would lead up to it.
    r->limitState = c.before;
    r->limitImpulse = 3.0f;
    TwoBodyIsland island(s.joint);
    island.Prepare();
    EXPECT_EQ(r->limitState, c.after) << c.what;
    EXPECT_EQ(r->limitImpulse, c.impulseAfter) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvPlaneJointTest, EqualLimitsSwitchTheMotorOffAndPullTowardsZeroByAtMostAFifthOfTheClamp) {
  const uint16_t w = Weightless();
  // Starting at 1 with limits 0 and 0.3 gives the equal state although t lies outside both. The
  // motor is asked for with a force of 100, so a zero motor impulse below means the state
  // suppressed it.
  const Slider s = MakeSlider(w, 1.0f, 0.0f, 0.3f, 1, QV_MOTOR_AT_SPEED, 100.0f);
  qvBody_SetLinearVelocity(s.b, qvVec_Set(0, 0, 5));
  TwoBodyIsland island(s.joint);
  island.Prepare();
  ASSERT_EQ(Kind<qvPlaneJoint>(s.joint)->limitState, QV_LIMIT_EQUAL);
  island.SolveVelocity(VELOCITY_ITERATIONS);
  EXPECT_EQ(Kind<qvPlaneJoint>(s.joint)->motorImpulse, 0.0f);
  EXPECT_NEAR(Z(island.velocities[1].v), 0.0f, 1e-4f) << "the limit row holds the slide";
  island.SolvePosition();
  // The error of 1 is clamped to 0.25 and a fifth of that is corrected, so one pass moves B by
  // 0.05: from 1 to 0.95, then to 0.90. The pull is towards zero and not merely back into the
  // range.
  EXPECT_NEAR(Z(island.positions[1].c), 1.0f - 0.2f * 0.25f, 1e-5f);
  island.SolvePosition();
  EXPECT_NEAR(Z(island.positions[1].c), 1.0f - 2 * 0.2f * 0.25f, 1e-5f);
}

TEST_F(QvPlaneJointTest, TheMotorBrakesWithinItsForceAndLetsGoWhenSwitchedOff) {
  const uint16_t w = Weightless();
  const float h = 0.05f;
  // The motor may spend at most force times step, 10 * 0.05 = 0.5, in each step. B loses 0.5 of
  // speed each time, so ten steps bring it from 100 to 95, and the brake stays saturated
  // throughout.
  const Slider s = MakeSlider(w, 0.0f, 0, 0, 0, QV_MOTOR_AT_SPEED, 10.0f);
  qvBody_SetLinearVelocity(s.b, qvVec_Set(0, 0, 100));
  for (int32_t i = 1; i <= 10; ++i) {
    Step(w, 1, h);
    const float impulse = Kind<qvPlaneJoint>(s.joint)->motorImpulse;
    EXPECT_GE(impulse, -0.5f - 1e-6f);
    EXPECT_LE(impulse, 0.5f + 1e-6f);
    EXPECT_NEAR(Z(qvBody_GetLinearVelocity(s.b)), 100.0f - 0.5f * i, 1e-3f) << "step " << i;
  }
  // The last step left an impulse of about -0.5 in the record. The island below is built with warm
  // starting on, so if the prepare did not clear that impulse first it would apply it and B would
  // read 94.5 instead of 95.
  qvJoint_SetMotorMode(s.joint, QV_MOTOR_OFF, 0);
  TwoBodyIsland island(s.joint, 1, 1.0f, h);
  island.Prepare();
  EXPECT_EQ(Kind<qvPlaneJoint>(s.joint)->motorImpulse, 0.0f) << "cleared at the next prepare";
  EXPECT_NEAR(Z(island.velocities[1].v), 95.0f, 1e-3f) << "nothing pushes any more";
}

TEST_F(QvPlaneJointTest, DrivingToATargetAimsAFifthOfTheGapPerStep) {
  const uint16_t w = Weightless();
  const Slider s = MakeSlider(w, 1.0f, 0, 0, 0, QV_MOTOR_TO_TARGET, 1000.0f);
  // The gap is 2 - 1 = 1, so the goal speed covers 0.2 in one step. While the force suffices the
  // gap shrinks to 0.8 of itself per step, which is why 120 steps end well within 0.01.
  qvPlaneJoint_SetMotorTarget(s.joint, 2.0f, 0);
  TwoBodyIsland island(s.joint);
  island.Prepare();
  EXPECT_NEAR(Kind<qvPlaneJoint>(s.joint)->motorGoalSpeed, 0.2f / STEP, 1e-3f);
  Step(w, 120);
  EXPECT_NEAR(Z(qvBody_GetPosition(s.b)), 2.0f, 0.01f);
}

TEST_F(QvPlaneJointTest, TheSliderMovesOnlyAlongItsAxisAndStopsAtItsLimit) {
  const uint16_t w = MakeScene();
  const Slider s = MakeSlider(w, 0.0f, -10.0f, 0.0f, 1);
  // Both velocities point where the joint must not give way: the linear one lies across the slide
  // axis and the spin has a part about each axis. The scene's own gravity does the moving along z,
  // from the upper limit at 0 down to -10.
  qvBody_SetLinearVelocity(s.b, qvVec_Set(30, -20, 0));
  qvBody_SetAngularVelocity(s.b, qvVec_Set(2, 1, -3));
  Step(w, 120);
  const qvVec p = qvBody_GetPosition(s.b);
  EXPECT_NEAR(X(p), 0.0f, 0.01f);
  EXPECT_NEAR(Y(p), 0.0f, 0.01f);
  EXPECT_NEAR(Z(p), -10.0f, 0.25f) << "fallen to the lower limit";
  EXPECT_GT(Z(p), -10.3f);
  EXPECT_NEAR(qvVec_W(qvBody_GetOrientation(s.b)), 1.0f, 1e-4f) << "the rotation stays locked";
}

TEST_F(QvPlaneJointTest, AJointInAFreedSlotStartsWithNoImpulse) {
  const uint16_t w = MakeScene();
  const Slider first = MakeSlider(w, 0.0f, -1.0f, 0.0f, 1, QV_MOTOR_AT_SPEED, 50.0f);
  // The spin gives the angular rows something to resist, so the old record is not left blank
  // before it is freed.
  qvBody_SetAngularVelocity(first.b, qvVec_Set(1, 0, 0));
  Step(w, 30);
  const uint32_t slot = Common(first.joint)->kindRecord;
  // Without a leftover impulse in the old record the zero checks at the end would prove nothing.
  ASSERT_NE(Kind<qvPlaneJoint>(first.joint)->limitImpulse, 0.0f);
  // The destroy has to come before the create, or the second joint could not take over the first
  // one's slot; the assertion on kindRecord confirms that it did.
  qvJoint_Destroy(first.joint);
  qvJointDef def = KindDef(QV_JOINT_PLANE, first.a, first.b);
  const qvHandle second = qvJoint_Create(w, def);
  ASSERT_EQ(Common(second)->kindRecord, slot);
  const qvPlaneJoint* r = Kind<qvPlaneJoint>(second);
  EXPECT_VEC3_NEAR(r->angularImpulse, 0, 0, 0, 0);
  EXPECT_EQ(r->perpendicularImpulse[0] + r->perpendicularImpulse[1] + r->motorImpulse + r->limitImpulse, 0.0f);
}

}  // namespace
