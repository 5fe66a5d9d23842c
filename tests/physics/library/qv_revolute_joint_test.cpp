// The revolute joint: limit states on the wrapped hinge angle, the limit's
// position correction, the equal-limit hold, the motor as a brake, a drive
// and a servo, and a hinge that keeps its axis.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvRevoluteJointTest = QvJointKindTest;

// Body B turned by angle about the hinge (world z) on a static body A; the
// anchors sit at both origins.
struct Hinge {
  qvHandle a, b, joint;
};
Hinge MakeHinge(uint16_t w, float angle, float lower, float upper, uint8_t limit, uint32_t mode = QV_MOTOR_OFF,
                float torque = 0.0f) {
  Hinge s;
  s.a = QvJointKindTest::Pinned(w, 0, 0, 0);
  s.b = QvJointKindTest::Unit(w, 0, 0, 0, AxisAngle(0, 0, 1, angle));
  qvJointDef def = KindDef(QV_JOINT_REVOLUTE, s.a, s.b);
  def.revolute.lowerAngle = lower;
  def.revolute.upperAngle = upper;
  def.revolute.enableLimit = limit;
  def.revolute.motorMode = mode;
  def.revolute.maxMotorTorque = torque;
  s.joint = qvJoint_Create(w, def);
  return s;
}

// The hinge angle as the joint measures it.
float Measured(float angle) { return qvJoint_WrapAngle(2.0f * qvAtan2Approx(std::sin(0.5f * angle), std::cos(0.5f * angle))); }

TEST_F(QvRevoluteJointTest, PrepareSetsTheLimitStateFromTheWrappedAngle) {
  struct Case {
    const char* what;
    float lower, upper;
    uint8_t enabled;
    float angle;
    uint32_t state;
  };
  const Case cases[] = {
      {"limits 0.06 apart count as equal", -0.03f, 0.03f, 1, 0.0f, QV_LIMIT_EQUAL},
      {"past the upper limit", -0.5f, 0.5f, 1, 0.6f, QV_LIMIT_AT_UPPER},
      {"past the lower limit", -0.5f, 0.5f, 1, -0.7f, QV_LIMIT_AT_LOWER},
      {"just past pi reads near -pi", -3.0f, 3.0f, 1, 3.2f, QV_LIMIT_AT_LOWER},
      {"between the limits", -0.5f, 0.5f, 1, 0.2f, QV_LIMIT_INACTIVE},
      {"disabled", -0.5f, 0.5f, 0, 2.0f, QV_LIMIT_DISABLED},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Hinge s = MakeHinge(w, c.angle, c.lower, c.upper, c.enabled);
    TwoBodyIsland island(s.joint);
    island.Prepare();
    EXPECT_EQ(Kind<qvRevoluteJoint>(s.joint)->limitState, c.state) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvRevoluteJointTest, APassCorrectsAFifthOfTheErrorBeyondTheLimitAndItsSlop) {
  struct Case {
    const char* what;
    float lower, upper, angle;
    float expected;  // angle after one position pass
  };
  const float overUpper = Measured(0.6f) - 0.5f - QV_JOINT_ANGULAR_SLOP;
  const Case cases[] = {
      {"upper limit", -0.5f, 0.5f, 0.6f, 0.6f - 0.2f * overUpper},
      {"equal limits: at most a fifth of 30 degrees", 0.0f, 0.0f, 1.0f, 1.0f - 0.2f * 0.5235988f},
      {"inside the limits: nothing", -0.5f, 0.5f, 0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Hinge s = MakeHinge(w, c.angle, c.lower, c.upper, 1);
    TwoBodyIsland island(s.joint);
    island.Prepare();
    island.SolvePosition();
    EXPECT_NEAR(TurnAboutZ(island.positions[1].q), c.expected, 2e-4f) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvRevoluteJointTest, EqualLimitsLeaveTheMotorUnsolved) {
  const uint16_t w = Weightless();
  const Hinge s = MakeHinge(w, 0.0f, 0.0f, 0.0f, 1, QV_MOTOR_AT_SPEED, 100.0f);
  qvBody_SetAngularVelocity(s.b, qvVec_Set(0, 0, 5));
  TwoBodyIsland island(s.joint);
  island.Prepare();
  island.SolveVelocity(VELOCITY_ITERATIONS);
  EXPECT_EQ(Kind<qvRevoluteJoint>(s.joint)->motorImpulse, 0.0f);
  EXPECT_NEAR(Z(island.velocities[1].w), 0.0f, 1e-4f) << "the limit row stops the turn";
}

// Motor cases on a spinning body B of unit inertia: a brake of speed 0
// takes at most h T of spin per step; a drive reaches its speed; a servo
// reaches its target angle.
TEST_F(QvRevoluteJointTest, TheMotorBrakesDrivesAndServoesWithinItsTorque) {
  {
    const uint16_t w = Weightless();
    const float torque = 50.0f;
    const Hinge s = MakeHinge(w, 0.0f, 0, 0, 0, QV_MOTOR_AT_SPEED, torque);
    qvBody_SetAngularVelocity(s.b, qvVec_Set(0, 0, 10));
    for (int32_t i = 1; i <= 6; ++i) {
      Step(w);
      EXPECT_LE(std::fabs(Kind<qvRevoluteJoint>(s.joint)->motorImpulse), STEP * torque + 1e-5f);
      EXPECT_NEAR(Z(qvBody_GetAngularVelocity(s.b)), 10.0f - i * STEP * torque, 1e-3f) << "brake, step " << i;
    }
    Step(w, 10);
    EXPECT_NEAR(Z(qvBody_GetAngularVelocity(s.b)), 0.0f, 1e-4f) << "stopped, and held";
    qvWorld_Destroy(w);
  }
  {
    const uint16_t w = Weightless();
    const Hinge s = MakeHinge(w, 0.0f, 0, 0, 0, QV_MOTOR_AT_SPEED, 1000.0f);
    Kind<qvRevoluteJoint>(s.joint)->motorSpeed = 3.0f;
    Step(w, 2);
    EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(s.b), 0, 0, 3, 1e-3f);
    qvWorld_Destroy(w);
  }
  {
    const uint16_t w = Weightless();
    const Hinge s = MakeHinge(w, 0.0f, 0, 0, 0, QV_MOTOR_TO_TARGET, 1000.0f);
    Kind<qvRevoluteJoint>(s.joint)->motorTarget = 1.0f;
    TwoBodyIsland island(s.joint);
    island.Prepare();
    EXPECT_NEAR(Kind<qvRevoluteJoint>(s.joint)->motorGoalSpeed, 0.2f / STEP, 1e-3f);
    Step(w, 120);
    EXPECT_NEAR(qvJoint_AxisAngle(qvBody_GetOrientation(s.b)), 1.0f, 1e-3f);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvRevoluteJointTest, TheHingeKeepsItsAnchorAndTurnsOnlyAboutItsAxis) {
  const uint16_t w = MakeScene();
  const qvHandle a = Pinned(w, 0, 0, 100);
  // A rod 40 long whose end sits on the hinge.
  const qvHandle b = Unit(w, 20, 0, 100, qvVec_Set(0, 0, 0, 1), QV_BODY_DYNAMIC, qvVec_Set(10, 130, 130));
  qvJointDef def = KindDef(QV_JOINT_REVOLUTE, a, b);
  def.revolute.localAnchorB = qvVec_Set(-20, 0, 0);
  // The hinge along world y: the rod swings down under gravity in the x-z
  // plane, and its spin about any other axis is taken away.
  def.revolute.frameA = def.revolute.frameB = AxisAngle(1, 0, 0, -QV_HALF_PI);
  ASSERT_NE(qvJoint_Create(w, def), QV_NULL_HANDLE);
  qvBody_SetAngularVelocity(b, qvVec_Set(4, 0, -3));
  float lowest = 100.0f;
  for (int32_t i = 0; i < 300; ++i) {
    Step(w);
    const qvVec anchor = qvVec_Add(qvBody_GetPosition(b), qvQuat_Rotate(qvBody_GetOrientation(b), qvVec_Set(-20, 0, 0)));
    ASSERT_LT(qvVec_LengthSq3f(qvVec_Sub(anchor, qvVec_Set(0, 0, 100))), 1e-2f) << "step " << i;
    lowest = std::min(lowest, Z(qvBody_GetPosition(b)));
  }
  EXPECT_LT(lowest, 81.0f) << "it swung down";
  const qvVec axis = qvQuat_Rotate(qvBody_GetOrientation(b), qvVec_Set(0, 1, 0));
  EXPECT_NEAR(Y(axis), 1.0f, 1e-3f) << "B turned only about the hinge";
  EXPECT_NEAR(X(qvBody_GetAngularVelocity(b)), 0.0f, 1e-2f);
  EXPECT_NEAR(Z(qvBody_GetAngularVelocity(b)), 0.0f, 1e-2f);
}

}  // namespace
