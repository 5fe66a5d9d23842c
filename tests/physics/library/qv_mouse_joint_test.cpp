// The mouse joint: a capped spring pulls body B's anchor to the target, B's
// spin is damped by 2 % at every step, the carried impulse is applied whole
// whatever the warm-starting setting, and a zero force cap moves nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvMouseJointTest = QvJointKindTest;

qvHandle Mouse(uint16_t w, qvHandle a, qvHandle b, qvVec target, float maxForce, float frequency, float damping,
               qvVec anchorB = qvVec_Zero()) {
  qvJointDef def = KindDef(QV_JOINT_MOUSE, a, b);
  def.mouse.target = target;
  def.mouse.localAnchorB = anchorB;
  def.mouse.maxForce = maxForce;
  def.mouse.frequency = frequency;
  def.mouse.dampingRatio = damping;
  return qvJoint_Create(w, def);
}

TEST_F(QvMouseJointTest, TheSpringPullsTheAnchorOntoTheTarget) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  ASSERT_NE(Mouse(w, Pinned(w, 50, 50, 50), b, qvVec_Set(10, -5, 20), 1000.0f, 2.0f, 0.7f, qvVec_Set(1, 0, 0)),
            QV_NULL_HANDLE);
  Step(w, 10);
  const float early = std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetPosition(b), qvVec_Set(10, -5, 20))));
  EXPECT_GT(early, 5.0f) << "a 2 Hz spring takes its time";
  Step(w, 170);
  const qvVec anchor = qvQuat_Rotate(qvBody_GetOrientation(b), qvVec_Set(1, 0, 0));
  EXPECT_VEC3_NEAR(qvVec_Add(qvBody_GetPosition(b), anchor), 10, -5, 20, 0.05f);
}

TEST_F(QvMouseJointTest, TheForceCapBoundsTheImpulseOfEveryStep) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  const qvHandle joint = Mouse(w, Pinned(w, 0, 0, 0), b, qvVec_Set(1000, 0, 0), 30.0f, 5.0f, 1.0f);
  for (int32_t i = 0; i < 20; ++i) {
    Step(w);
    EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(Kind<qvMouseJoint>(joint)->impulse)), STEP * 30.0f, 1e-4f);
  }
  // The carried impulse is applied whole at every prepare and the pass then
  // holds the total at the cap: 30 per second of speed gained.
  EXPECT_NEAR(X(qvBody_GetLinearVelocity(b)), 20 * STEP * 30.0f, 0.05f);
}

TEST_F(QvMouseJointTest, ZeroForceMovesNothingAndTheSpinShrinksTwoPercentAStep) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  qvBody_SetLinearVelocity(b, qvVec_Set(1, 2, 3));
  qvBody_SetAngularVelocity(b, qvVec_Set(0, 0, 10));
  const qvHandle joint = Mouse(w, Pinned(w, 0, 0, 0), b, qvVec_Set(100, 0, 0), 0.0f, 5.0f, 0.5f);
  for (int32_t i = 1; i <= 5; ++i) {
    Step(w);
    // step " << 

    EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(b), 1, 2, 3, 1e-5f);
    EXPECT_NEAR(Z(qvBody_GetAngularVelocity(b)), 10.0f * std::pow(0.98f, static_cast<float>(i)), 1e-4f);
    EXPECT_VEC3_NEAR(Kind<qvMouseJoint>(joint)->impulse, 0, 0, 0, 0);
  }
}

TEST_F(QvMouseJointTest, TheCarriedImpulseIsAppliedWholeWithOrWithoutWarmStarting) {
  for (const uint8_t warm : {uint8_t{0}, uint8_t{1}}) {
    const uint16_t w = Weightless();
    const qvHandle joint = Mouse(w, Pinned(w, 0, 0, 0), Unit(w, 0, 0, 0), qvVec_Zero(), 100.0f, 1.0f, 0.5f);
    Kind<qvMouseJoint>(joint)->impulse = qvVec_Set(2, 0, -1);
    TwoBodyIsland island(joint, warm, 0.5f);
    island.Prepare();
    EXPECT_VEC3_NEAR(Kind<qvMouseJoint>(joint)->impulse, 2, 0, -1, 0);
    EXPECT_VEC3_NEAR(island.velocities[1].v, 2, 0, -1, 1e-6f);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvMouseJointTest, ZeroFrequencyLocksTheAnchorsVelocityWithoutFeedback) {
  const uint16_t w = Weightless();
  const qvHandle b = Unit(w, 0, 0, 0);
  qvBody_SetLinearVelocity(b, qvVec_Set(3, 0, 0));
  const qvHandle joint = Mouse(w, Pinned(w, 0, 0, 0), b, qvVec_Set(50, 0, 0), 1000.0f, 0.0f, 0.5f);
  TwoBodyIsland island(joint);
  island.Prepare();
  EXPECT_EQ(Kind<qvMouseJoint>(joint)->gamma, 0.0f);
  EXPECT_VEC3_NEAR(Kind<qvMouseJoint>(joint)->bias, 0, 0, 0, 0);
  island.SolveVelocity(VELOCITY_ITERATIONS);
  // held still though the target is far

  EXPECT_VEC3_NEAR(island.velocities[1].v, 0, 0, 0, 1e-4f);
}

}  // namespace
