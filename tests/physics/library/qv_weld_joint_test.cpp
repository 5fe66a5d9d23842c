// The weld joint: a rigid weld is corrected whole in one position pass; a
// soft half is pulled back by its bias over several steps and skips its
// position block; a half with a negative frequency is held rigidly.
#include <gtest/gtest.h>

#include <cmath>

#include "qv_joint_fixtures.h"

namespace {

using QvWeldJointTest = QvJointKindTest;

struct Weld {
  qvHandle a, b, joint;
};
// Body B turned by 0.2 about a tilted axis and 0.5 out of place on a static
// body A; the weld holds B at A's origin, unturned.
Weld MakeWeld(uint16_t w, float angularFrequency, float linearFrequency) {
  Weld s;
  s.a = QvJointKindTest::Pinned(w, 0, 0, 0);
  s.b = QvJointKindTest::Unit(w, 0.3f, -0.4f, 0.0f, AxisAngle(0.6f, 0.0f, 0.8f, 0.2f));
  qvJointDef def = KindDef(QV_JOINT_WELD, s.a, s.b);
  def.weld.angularFrequency = angularFrequency;
  def.weld.linearFrequency = linearFrequency;
  def.weld.angularDampingRatio = def.weld.linearDampingRatio = 0.7f;
  s.joint = qvJoint_Create(w, def);
  return s;
}

float TurnedBy(qvVec q) { return 2.0f * std::acos(std::min(1.0f, std::fabs(qvVec_W(q)))); }
float Offset(qvVec c) { return std::sqrt(qvVec_LengthSq3f(c)); }

// One position pass after prepare: which halves it corrects.
TEST_F(QvWeldJointTest, APositionPassCorrectsTheRigidHalvesWhole) {
  struct Case {
    const char* what;
    float angular, linear;
    bool turnCorrected, placeCorrected;
  };
  const Case cases[] = {
      {"rigid", 0.0f, 0.0f, true, true},
      {"soft rotation", 2.0f, 0.0f, false, true},
      {"soft placement", 0.0f, 2.0f, true, false},
      {"a negative angular frequency counts as rigid", -2.0f, 0.0f, true, true},
      {"a negative linear frequency counts as rigid", 0.0f, -2.0f, true, true},
  };
  for (const Case& c : cases) {
    const uint16_t w = Weightless();
    const Weld s = MakeWeld(w, c.angular, c.linear);
    TwoBodyIsland island(s.joint);
    island.Prepare();
    const bool biased = qvVec_LengthSq3f(Kind<qvWeldJoint>(s.joint)->angularBias) > 0.0f ||
                        qvVec_LengthSq3f(Kind<qvWeldJoint>(s.joint)->linearBias) > 0.0f;
    EXPECT_EQ(biased, c.angular > 0.0f || c.linear > 0.0f) << c.what << ": only a soft half has a bias";
    island.SolvePosition();
    if (c.turnCorrected)
      EXPECT_LT(TurnedBy(island.positions[1].q), 0.002f) << c.what;
    else
      EXPECT_NEAR(TurnedBy(island.positions[1].q), 0.2f, 1e-4f) << c.what;
    if (c.placeCorrected)
      EXPECT_LT(Offset(island.positions[1].c), 1e-5f) << c.what;
    else
      EXPECT_NEAR(Offset(island.positions[1].c), 0.5f, 1e-5f) << c.what;
    qvWorld_Destroy(w);
  }
}

TEST_F(QvWeldJointTest, ASoftHalfIsPulledBackOverSeveralSteps) {
  const uint16_t w = Weightless();
  const Weld s = MakeWeld(w, 2.0f, 0.0f);
  Step(w);
  EXPECT_GT(TurnedBy(qvBody_GetOrientation(s.b)), 0.15f) << "a 2 Hz spring does not snap back";
  Step(w, 59);
  EXPECT_LT(TurnedBy(qvBody_GetOrientation(s.b)), 0.01f);
  EXPECT_LT(Offset(qvBody_GetPosition(s.b)), 1e-3f);
}

// A half given a negative frequency is solved rigidly and corrected in
// position; left without correction it would keep its starting error for
// good, since a rigid velocity row never removes a position error.
TEST_F(QvWeldJointTest, AHalfWithANegativeFrequencyIsHeldRigidlyUnderLoad) {
  for (const bool angularNegative : {true, false}) {
    const uint16_t w = MakeScene();
    const Weld s = MakeWeld(w, angularNegative ? -3.0f : 0.0f, angularNegative ? 0.0f : -3.0f);
    Step(w, 60);
    EXPECT_LT(TurnedBy(qvBody_GetOrientation(s.b)), 1e-3f) << (angularNegative ? "angular" : "linear");
    EXPECT_LT(Offset(qvBody_GetPosition(s.b)), 1e-2f) << (angularNegative ? "angular" : "linear");
  }
}

}  // namespace
