// The shoulder joint: twist limit states and the equal-twist hold, the
// swing state at and inside the cone, the rows kept near a full swing, the
// three-axis motor's goal, cap, drive and servo, and a cone that holds.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvShoulderJointTest = QvJointKindTest;

struct Shoulder {
  qvHandle a, b, joint;
};
// Body B at orientation q on a static body A; anchors at both origins.
Shoulder MakeShoulder(uint16_t w, qvVec q, void (*configure)(qvShoulderJointDef*) = nullptr) {
  Shoulder s;
  s.a = QvJointKindTest::Pinned(w, 0, 0, 0);
  s.b = QvJointKindTest::Unit(w, 0, 0, 0, q);
  qvJointDef def = KindDef(QV_JOINT_SHOULDER, s.a, s.b);
  // The callback edits the definition before the joint is created from it; without one, the values
  // from KindDef stand. Being a plain function pointer, it accepts only lambdas without captures.
  if (configure) configure(&def.shoulder);
  s.joint = qvJoint_Create(w, def);
  return s;
}

// The swing angle as the joint measures it for body B at q (A unturned).
float MeasuredSwing(qvVec q) {
  const qvVec zA = qvVec_Set(0, 0, 1);
  const qvVec zB = qvQuat_Rotate(q, qvVec_Set(0, 0, 1));
  const qvVec c = qvVec_ClearW(qvVec_Cross(zA, zB));
  // The cross product gives the sine and the dot product the cosine, which covers swings from 0 to
  // pi. Using the library's approximate arctangent rather than std::atan2 keeps its error in the
  // expected value too, which the exact cone case relies on.
  return qvAtan2Approx(std::sqrt(qvVec_LengthSq3f(c)), qvVec_Dot3f(zA, zB));
}

// The twist as the joint measures it for a turn about z.
float MeasuredTwist(float angle) {
  // A turn about z has the quaternion z = sin(angle/2), w = cos(angle/2), so twice their
  // arctangent gives the angle back before wrapping.
  return qvJoint_WrapAngle(2.0f * qvAtan2Approx(std::sin(0.5f * angle), std::cos(0.5f * angle)));
}

TEST_F(QvShoulderJointTest, TwistLimitStatesAndTheEqualTwistHold) {
  struct Case {
    const char* what;
    float lower, upper;
    uint8_t enabled;
    float twist;
    uint32_t state;
    float after;  // twist after one position pass
  };
  // One pass removes a fifth of the error. For equal limits the error 1.0 is first capped at
  // 0.5235988 (30 degrees), so the twist drops by 0.1047 to about 0.895. Past a range limit the
  // slop is taken off first: 0.6 against 0.5 leaves 0.1 less the slop. The lower case mirrors this
  // with a negative error, so the twist moves up.
  const Case cases[] = {
      {"limits 0.04 apart count as equal", -0.02f, 0.02f, 1, 1.0f, QV_LIMIT_EQUAL, 1.0f - 0.2f * 0.5235988f},
      {"past the upper limit", -0.5f, 0.5f, 1, 0.6f, QV_LIMIT_AT_UPPER,
       0.6f - 0.2f * (MeasuredTwist(0.6f) - 0.5f - QV_JOINT_ANGULAR_SLOP)},
      {"past the lower limit", -0.5f, 0.5f, 1, -0.7f, QV_LIMIT_AT_LOWER,
       -0.7f - 0.2f * (MeasuredTwist(-0.7f) + 0.5f + QV_JOINT_ANGULAR_SLOP)},
      {"between the limits", -0.5f, 0.5f, 1, 0.1f, QV_LIMIT_INACTIVE, 0.1f},
      {"disabled", -0.5f, 0.5f, 0, 2.0f, QV_LIMIT_DISABLED, 2.0f},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Shoulder s = MakeShoulder(w, AxisAngle(0, 0, 1, c.twist));
    auto* r = Kind<qvShoulderJoint>(s.joint);
    r->twistLower = c.lower;
    r->twistUpper = c.upper;
    // The state carries the enable flag: an enabled limit starts as inactive and Prepare has to
    // pick the real state, while a disabled one must stay disabled even at a twist of 2.0, far
    // past the upper limit.
    r->twistState = c.enabled ? QV_LIMIT_INACTIVE : QV_LIMIT_DISABLED;
    TwoBodyIsland island(s.joint);
    island.Prepare();
    EXPECT_EQ(r->twistState, c.state) << c.what;
    // The position pass acts on the state Prepare has just chosen, so the order of the two calls
    // matters. The result is read from the island's own positions.
    island.SolvePosition();
    EXPECT_NEAR(TurnAboutZ(island.positions[1].q), c.after, 2e-4f) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvShoulderJointTest, TheSwingStateIsSetAtTheConeAndClearedInsideIt) {
  struct Case {
    const char* what;
    qvVec q;
    bool atCone;  // the cone angle is set to the measured swing
    uint32_t state;
  };
  const Case cases[] = {
      {"frames aligned", qvVec_Set(0, 0, 0, 1), false, QV_LIMIT_INACTIVE},
      {"a swing of exactly the cone angle", AxisAngle(1, 0, 0, 0.5f), true, QV_LIMIT_AT_UPPER},
      {"inside a wide cone", AxisAngle(1, 0, 0, 0.5f), false, QV_LIMIT_INACTIVE},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Shoulder s = MakeShoulder(w, c.q);
    auto* r = Kind<qvShoulderJoint>(s.joint);
    // Setting the cone to the swing as measured makes the two equal to the last bit, so this case
    // pins the comparison as inclusive. A literal 0.5 could fall on either side because of the
    // approximate arctangent.
    if (c.atCone) r->coneAngle = MeasuredSwing(c.q);
    // The joint starts as if the last step had ended at the cone with an impulse of 5. Inside the
    // cone Prepare must clear both values; at the cone it must keep the impulse.
    r->swingState = QV_LIMIT_AT_UPPER;
    r->swingImpulse = 5.0f;
    TwoBodyIsland island(s.joint);
    island.Prepare();
    EXPECT_EQ(r->swingState, c.state) << c.what;
    EXPECT_EQ(r->swingImpulse, c.state == QV_LIMIT_AT_UPPER ? 5.0f : 0.0f) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvShoulderJointTest, NearAFullSwingTheTwistRowsOfTheLastStepStand) {
  // 175 degrees of swing and a twist of 0.3 on top.
  const qvVec q = qvQuat_Multiply(AxisAngle(1, 0, 0, 3.0543262f), AxisAngle(0, 0, 1, 0.3f));
  qvVec corrected[2];
  // Both runs use a cone of 1.0, which the swing of 3.05 exceeds, so the cone correction works in
  // each and the twist limit is the only difference between them.
  for (const uint8_t twistLimit : {uint8_t{1}, uint8_t{0}}) {
    const uint16_t w = Weightless();
    const Shoulder s = MakeShoulder(w, q, twistLimit ? [](qvShoulderJointDef* d) {
      d->enableTwistLimit = 1;
      d->coneAngle = 1.0f;
    } : [](qvShoulderJointDef* d) { d->coneAngle = 1.0f; });
    auto* r = Kind<qvShoulderJoint>(s.joint);
    // The sevens are markers that no real computation would leave here. Finding them after Prepare
    // shows that the twist axis and mass were not recomputed.
    r->twistAxis = qvVec_Set(0, 7, 0);
    r->twistMass = 7.0f;
    TwoBodyIsland island(s.joint);
    island.Prepare();
    if (twistLimit) {
      // The limit state is still updated, so the untouched axis and mass do not come from a limit
      // that was switched off.
      ASSERT_EQ(r->twistState, QV_LIMIT_EQUAL);
      EXPECT_VEC3_NEAR(r->twistAxis, 0, 7, 0, 0);
      EXPECT_EQ(r->twistMass, 7.0f);
    }
    island.SolvePosition();
    corrected[twistLimit] = island.positions[1].q;
    qvWorld_Destroy(w);
  }
  // The position pass skips the twist block: the result is the same as
  // without a twist limit (the cone block alone).
  EXPECT_VEC3_EQ_VEC(corrected[1], corrected[0], 0);
  EXPECT_EQ(qvVec_W(corrected[1]), qvVec_W(corrected[0]));
}

TEST_F(QvShoulderJointTest, AMotorWithoutTorqueLeavesTheVelocitiesAlone) {
  const uint16_t w = Weightless();
  const Shoulder s = MakeShoulder(w, qvVec_Set(0, 0, 0, 1), [](qvShoulderJointDef* d) { d->motorMode = QV_MOTOR_AT_SPEED; });
  // The goal of 9 differs from B's spin of 3 about z, so a motor that applied any impulse would
  // change the velocity checked below.
  qvShoulderJoint_SetMotorSpeed(s.joint, qvVec_Set(0, 0, 9), 0);
  qvBody_SetAngularVelocity(s.b, qvVec_Set(1, 2, 3));
  TwoBodyIsland island(s.joint);
  island.Prepare();
  island.SolveVelocity(VELOCITY_ITERATIONS);
  EXPECT_VEC3_NEAR(island.velocities[1].w, 1, 2, 3, 1e-6f);
  EXPECT_VEC3_NEAR(Kind<qvShoulderJoint>(s.joint)->motorImpulse, 0, 0, 0, 0);
}

TEST_F(QvShoulderJointTest, AServoToTheIdentityAimsAtTheRelativeRotationsVectorPart) {
  const uint16_t w = Weightless();
  // Body A is turned as well, so a goal left in A's frame instead of being rotated into the world
  // would not match.
  const qvVec qA = AxisAngle(0, 1, 0, 0.3f);
  const qvVec qB = qvQuat_Multiply(AxisAngle(1, 0, 0, 0.4f), AxisAngle(0, 0, 1, -0.2f));
  const qvHandle a = Unit(w, 0, 0, 0, qA);
  const qvHandle b = Unit(w, 0, 0, 0, qB);
  qvJointDef def = KindDef(QV_JOINT_SHOULDER, a, b);
  def.shoulder.motorMode = QV_MOTOR_TO_TARGET;
  const qvHandle joint = qvJoint_Create(w, def);
  TwoBodyIsland island(joint);
  island.Prepare();
  qvVec rel = qvQuat_Multiply(qvQuat_Conjugate(qA), qB);
  // A quaternion and its negative are the same rotation; a nonnegative w selects the shorter way
  // round.
  if (qvVec_W(rel) < 0.0f) rel = qvVec_Neg(rel);
  // The vector part has length sin(angle/2), about half the angle when small, so a factor of 0.4
  // closes roughly a fifth of the angle per step. The minus sign turns B back towards the target.
  const qvVec expected = qvVec_Scale(qvQuat_Rotate(qA, qvVec_ClearW(rel)), -0.4f / STEP);
  EXPECT_VEC3_EQ_VEC(Kind<qvShoulderJoint>(joint)->motorGoal, expected, 1e-3f);
}

TEST_F(QvShoulderJointTest, TheMotorDrivesWithinItsTorqueAndServoesToItsTarget) {
  {
    const uint16_t w = Weightless();
    const Shoulder s = MakeShoulder(w, qvVec_Set(0, 0, 0, 1), [](qvShoulderJointDef* d) {
      d->motorMode = QV_MOTOR_AT_SPEED;
      // A torque of 30 over a step of 1/60 allows an impulse of 0.5, so with unit inertia the spin
      // grows by 0.5 a step: 2.5 after five steps and the full 10 after twenty. The 30 further
      // steps below leave time to settle.
      d->maxMotorTorque = 30.0f;
    });
    qvShoulderJoint_SetMotorSpeed(s.joint, qvVec_Set(0, 0, 10), 0);
    for (int32_t i = 1; i <= 5; ++i) {
      Step(w);
      EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(Kind<qvShoulderJoint>(s.joint)->motorImpulse)), STEP * 30.0f, 1e-4f);
      EXPECT_NEAR(Z(qvBody_GetAngularVelocity(s.b)), i * STEP * 30.0f, 1e-3f) << "step " << i;
    }
    Step(w, 30);
    EXPECT_NEAR(Z(qvBody_GetAngularVelocity(s.b)), 10.0f, 1e-3f) << "at speed";
    qvWorld_Destroy(w);
  }
  {
    const uint16_t w = Weightless();
    const Shoulder s = MakeShoulder(w, qvVec_Set(0, 0, 0, 1), [](qvShoulderJointDef* d) {
      d->motorMode = QV_MOTOR_TO_TARGET;
      d->maxMotorTorque = 1000.0f;
    });
    const qvVec target = qvQuat_Multiply(AxisAngle(1, 0, 0, 0.5f), AxisAngle(0, 0, 1, 0.4f));
    qvShoulderJoint_SetMotorTarget(s.joint, target, 0);
    // At about a fifth of the remaining error per step, 120 steps leave practically nothing, and
    // 1000 of torque is enough that the cap does not slow the turn.
    Step(w, 120);
    // Opposite quaternions describe the same orientation, so the dot product may end near 1 or -1;
    // hence the absolute value.
    EXPECT_NEAR(std::fabs(qvVec_X(qvVec_Dot4(qvBody_GetOrientation(s.b), target))), 1.0f, 1e-5f);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvShoulderJointTest, TheConeHoldsASwingingBody) {
  const uint16_t w = Weightless();
  const Shoulder s = MakeShoulder(w, qvVec_Set(0, 0, 0, 1), [](qvShoulderJointDef* d) { d->coneAngle = 0.5f; });
  // The spin is about 5.4 rad/s, or 0.09 rad a step, so B gets to the cone in about six of the 120
  // steps.
  qvBody_SetAngularVelocity(s.b, qvVec_Set(5, 2, 0));
  float widest = 0.0f;
  for (int32_t i = 0; i < 120; ++i) {
    Step(w);
    // The widest swing is tracked at each step because an overshoot may last only a step or two
    // and be gone by the end.
    widest = std::max(widest, MeasuredSwing(qvBody_GetOrientation(s.b)));
  }
  // The lower bound shows that B really reached the cone instead of being stopped early; the upper
  // one allows 0.05 rad of overshoot.
  EXPECT_GT(widest, 0.45f);
  EXPECT_LT(widest, 0.5f + 0.05f);
}

}  // namespace
