// The spherical joint: without friction torque the relative turning is
// free; with it the friction impulse is capped at h times the torque; the
// separation of the anchors goes in one position pass.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvSphericalJointTest = QvJointKindTest;

qvHandle BallJoint(uint16_t w, qvHandle a, qvHandle b, float torque) {
  qvJointDef def = KindDef(QV_JOINT_SPHERICAL, a, b);
  def.spherical.maxMotorTorque = torque;
  return qvJoint_Create(w, def);
}

TEST_F(QvSphericalJointTest, WithoutFrictionTorqueTheTurningIsFree) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  qvBody_SetAngularVelocity(b, qvVec_Set(1, 2, 3));
  const qvHandle joint = BallJoint(w, Pinned(w, 0, 0, 0), b, 0.0f);
  Kind<qvSphericalJoint>(joint)->frictionImpulse = qvVec_Set(5, 5, 5);
  TwoBodyIsland island(joint);
  island.Prepare();
  EXPECT_VEC3_NEAR(Kind<qvSphericalJoint>(joint)->frictionImpulse, 0, 0, 0, 0);
  island.SolveVelocity(VELOCITY_ITERATIONS);
  EXPECT_VEC3_NEAR(island.velocities[1].w, 1, 2, 3, 1e-6f);
}

TEST_F(QvSphericalJointTest, FrictionIsCappedAtTheStepTimesTheTorque) {
  const uint16_t w = Weightless();
  const float h = 0.05f, torque = 6.0f;
  const qvHandle b = Unit(w, 0, 0, 0);
  qvBody_SetAngularVelocity(b, qvVec_Set(0, 18, 24));
  const qvHandle joint = BallJoint(w, Pinned(w, 0, 0, 0), b, torque);
  for (int32_t i = 1; i <= 10; ++i) {
    Step(w, 1, h);
    EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(Kind<qvSphericalJoint>(joint)->frictionImpulse)), h * torque, 1e-5f);
    EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(qvBody_GetAngularVelocity(b))), 30.0f - i * h * torque, 1e-3f);
  }
}

TEST_F(QvSphericalJointTest, ATorqueSetAfterCreationActsFromTheNextPrepare) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  qvBody_SetAngularVelocity(b, qvVec_Set(0, 0, 10));
  const qvHandle joint = BallJoint(w, Pinned(w, 0, 0, 0), b, 0.0f);
  Step(w);
  EXPECT_NEAR(Z(qvBody_GetAngularVelocity(b)), 10.0f, 1e-5f);
  qvJoint_SetMaxMotorTorque(joint, 60.0f, 0);
  Step(w);
  EXPECT_NEAR(Z(qvBody_GetAngularVelocity(b)), 10.0f - STEP * 60.0f, 1e-4f);
  EXPECT_NEAR(Z(Kind<qvSphericalJoint>(joint)->frictionMass.row[2]), 1.0f, 1e-6f);
}

TEST_F(QvSphericalJointTest, OnePositionPassJoinsAnchorsAtTheCentresOfMass) {
  const uint16_t w = Weightless();
  const qvHandle joint = BallJoint(w, Unit(w, 0, 0, 0), Unit(w, 1, 0, 0), 0.0f);
  TwoBodyIsland island(joint);
  island.Prepare();
  island.SolvePosition();
  EXPECT_VEC3_NEAR(island.positions[0].c, 0.5f, 0, 0, 1e-6f);
  EXPECT_VEC3_NEAR(island.positions[1].c, 0.5f, 0, 0, 1e-6f);
  // The motion is purely linear: no axis of rotation appears. The scalar part
  // is renormalised through the processor's reciprocal square-root estimate,
  // whose last bit differs between processor makers, so it is only near 1.
  EXPECT_VEC3_NEAR(island.positions[0].q, 0, 0, 0, 0);
  EXPECT_NEAR(qvVec_W(island.positions[0].q), 1.0f, 1e-6f) << "the motion is purely linear";
}

}  // namespace
