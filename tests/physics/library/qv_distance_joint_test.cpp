// The distance joint: anchors too close for a direction do nothing, one
// position pass removes the whole length error, and warm starting scales
// the carried impulse by the step ratio.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvDistanceJointTest = QvJointKindTest;

qvHandle Distance(uint16_t w, qvHandle a, qvHandle b, float length) {
  qvJointDef def = KindDef(QV_JOINT_DISTANCE, a, b);
  def.distance.length = length;
  return qvJoint_Create(w, def);
}

float Separation(const TwoBodyIsland& island) {
  // Measured between the centres of mass in the island's positions, so it follows the solver's
  // state and not the body records.
  return std::sqrt(qvVec_LengthSq3f(qvVec_Sub(island.positions[1].c, island.positions[0].c)));
}

TEST_F(QvDistanceJointTest, AnchorsWithinTheSlopApplyNoImpulseAndNoCorrection) {
  const uint16_t w = Weightless();
  const qvHandle a = Unit(w, 0, 0, 0);
  const qvHandle b = Unit(w, 0.1f, 0, 0);
  qvBody_SetLinearVelocity(b, qvVec_Set(4, 0, 0));
  const qvHandle joint = Distance(w, a, b, 5.0f);
  // An impulse left over from an earlier step. If warm starting still applied it, the velocities
  // checked below would change.
  Kind<qvDistanceJoint>(joint)->impulse = qvVec_Splat(3.0f);
  TwoBodyIsland island(joint);
  island.Prepare();
  island.SolveVelocity(VELOCITY_ITERATIONS);
  island.SolvePosition(POSITION_ITERATIONS);
  EXPECT_VEC3_NEAR(island.velocities[0].v, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(island.velocities[1].v, 4, 0, 0, 0);
  EXPECT_NEAR(Separation(island), 0.1f, 1e-7f) << "whatever its length";
  // A zero effective mass is how the row is switched off: whatever the speed error, the impulse
  // comes out as zero.
  EXPECT_EQ(X(Kind<qvDistanceJoint>(joint)->mass), 0.0f);
}

TEST_F(QvDistanceJointTest, OnePositionPassBringsTheAnchorsToTheLength) {
  for (const float length : {8.0f, 12.0f}) {
    const uint16_t w = Weightless();
    // The centres start 10 apart (6-8-10), so one length pulls them together by 2 and the other
    // pushes them apart by 2. Each body takes 1, which leaves the sum of the positions at (6, 8,
    // 0).
    const qvHandle joint = Distance(w, Unit(w, 0, 0, 0), Unit(w, 6, 8, 0), length);
    TwoBodyIsland island(joint);
    island.Prepare();
    island.SolvePosition();
    EXPECT_NEAR(Separation(island), length, 1e-4f);
    // equal masses share the correction

    EXPECT_VEC3_NEAR(qvVec_Add(island.positions[0].c, island.positions[1].c), 6, 8, 0, 1e-4f);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvDistanceJointTest, AStepRatioOfTwoDoublesTheCarriedImpulse) {
  const uint16_t w = Weightless();
  const qvHandle joint = Distance(w, Pinned(w, 0, 0, 0), Unit(w, 10, 0, 0), 10.0f);
  Kind<qvDistanceJoint>(joint)->impulse = qvVec_Splat(1.5f);
  // The last argument is the step ratio. Prepare alone scales the impulse from 1.5 to 3 and
  // applies it, giving the unit mass a speed of 3 while the pinned body takes none.
  TwoBodyIsland island(joint, 1, 2.0f);
  island.Prepare();
  EXPECT_NEAR(X(Kind<qvDistanceJoint>(joint)->impulse), 3.0f, 1e-5f);
  EXPECT_VEC3_NEAR(island.velocities[1].v, 3, 0, 0, 1e-4f);
}

TEST_F(QvDistanceJointTest, TheRowPushesAndPulls) {
  // Both signs are needed, since a row that could only pull, like a rope, would let the
  // approaching body through. A speed of -20 along the axis needs an impulse of +20.
  for (const float speed : {-20.0f, 20.0f}) {
    const uint16_t w = Weightless();
    const qvHandle b = Unit(w, 10, 0, 0);
    qvBody_SetLinearVelocity(b, qvVec_Set(speed, 3, 0));
    const qvHandle joint = Distance(w, Pinned(w, 0, 0, 0), b, 10.0f);
    TwoBodyIsland island(joint);
    island.Prepare();
    island.SolveVelocity();
    // only the speed along the axis is removed

    EXPECT_VEC3_NEAR(island.velocities[1].v, 0, 3, 0, 1e-4f);
    EXPECT_NEAR(X(Kind<qvDistanceJoint>(joint)->impulse), -speed, 1e-3f);
    qvWorld_Destroy(w);
  }
}

}  // namespace
