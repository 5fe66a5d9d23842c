// Engine joints: bodies, anchors, frames, limits and the gravity torque.
#include "physics/engine/phys_joint.h"
#include "physics/library/qv_joint.h"
#include "phys_test_env.h"

namespace {

// Builds joints through the engine calls, then reads the library's joint records to see which
// bodies, frames, limits and motor state came out. An engine handle goes through Phys_ToLib to a
// library handle, and kindRecord follows that to the record of the joint's kind. The world is
// created in SetUp and must exist before a test makes its boxes, and the boxes must exist before
// the joints that name them.
constexpr PhysWorldId W = PHYS_ID_SERVER;

class PhysJointTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    Phys_CreateServerWorld();
  }
  template <class T>
  T* kindRecord(PhysJointHandle j) {
    // Resolving the handle also fills in w, which the pool lookup below needs, so the null check
    // has to come first. T is not checked against joint->kind: the caller must name the record
    // type that fits the create call it used.
    qvWorld* w;
    const qvJoint* joint = qvJoint_Resolve(Phys_ToLib(j), &w);
    if (!joint) return nullptr;
    return qvIndexPool_Get<T>(qvJoint_KindPool(w, joint->kind), static_cast<int32_t>(joint->kindRecord));
  }
};

TEST_F(PhysJointTest, ASphericalJointToTheGroundGetsTheGravityTorqueAsFriction) {
  const PhysObjHandle b = box(W, 0, 0, 100, 4, preset(2.0f));
  float c[3];
  Phys_ObjGetCenterOfMass(W, b, c);
  const float anchor[3] = {c[0] + 10.0f, c[1], c[2]};
  const PhysJointHandle j = Phys_JointCreateSpherical(W, b, 0, anchor);
  ASSERT_NE(j, 0u);
  // Object 0 stands for the world's ground body. It was passed second, yet it becomes body A and
  // the box body B.
  EXPECT_EQ(qvJoint_GetBodyA(Phys_ToLib(j)), Phys_ToLib(Phys_GetGroundBody(W)));
  EXPECT_EQ(qvJoint_GetBodyB(Phys_ToLib(j)), Phys_ToLib(b));
  const qvSphericalJoint* s = kindRecord<qvSphericalJoint>(j);
  ASSERT_NE(s, nullptr);
  // Mass 2 times gravity 800 times a lever arm of 10 gives 16000.
  EXPECT_FLOAT_EQ(Phys_GravityTorqueAt(W, b, 0, anchor), 16000.0f);
  EXPECT_NEAR(Phys_JointGravityTorque(W, j), 16000.0f, 1e-2f);
  // The anchor sits 10 units along x from the body, in its frame.
  qvVec local;
  qvWorld* w;
  ASSERT_TRUE(qvJoint_GetLocalAnchor(w = qvWorld_Get(lib(W)), qvJoint_Resolve(Phys_ToLib(j), &w), 1, &local));
  EXPECT_NEAR(qvVec_Lane(local, 0), 10.0f, 1e-4f);
  Phys_JointDestroy(W, j);
  EXPECT_EQ(qvJoint_Resolve(Phys_ToLib(j), &w), nullptr);
}

TEST_F(PhysJointTest, GravityTorqueFallsBackToTheSecondObjectAndIsZeroWithoutMass) {
  const PhysObjHandle kinematic = box(W, 0, 0, 0, 1, nullptr);
  const PhysObjHandle heavy = box(W, 0, 0, 20, 1, preset(3.0f));
  float c[3];
  Phys_ObjGetCenterOfMass(W, heavy, c);
  const float p[3] = {c[0], c[1], c[2] - 5.0f};
  // The kinematic box is passed first but has no mass, so the heavy one supplies it: 3 * 800 * 5 =
  // 12000. The point lies straight below the centre, so the arm is the plain distance and not its
  // horizontal part.
  EXPECT_NEAR(Phys_GravityTorqueAt(W, kinematic, heavy, p), 3.0f * 800.0f * 5.0f, 1e-2f);
  EXPECT_EQ(Phys_GravityTorqueAt(W, kinematic, 0, p), 0.0f);
  EXPECT_EQ(Phys_GravityTorqueAt(W, 0, 0, p), 0.0f);
}

TEST_F(PhysJointTest, LimitsAreOnOnlyWhenUpperIsNotBelowLower) {
  const PhysObjHandle a = box(W, 0, 0, 100, 2, preset(1.0f));
  const PhysObjHandle b = box(W, 10, 0, 100, 2, preset(1.0f));
  const float anchor[3] = {5, 0, 100}, axis[3] = {0, 1, 0};
  // The last two arguments are the lower and upper limit: 0.2 lies below 0.5, which turns the
  // limit off, while -1 to 1 on the plane joint leaves it on.
  const PhysJointHandle off = Phys_JointCreateRevolute(W, a, b, anchor, axis, 5.0f, 0.5f, 0.2f);
  const PhysJointHandle on = Phys_JointCreatePlane(W, a, 0, anchor, axis, 5.0f, -1.0f, 1.0f);
  ASSERT_NE(off, 0u);
  ASSERT_NE(on, 0u);
  EXPECT_EQ(kindRecord<qvRevoluteJoint>(off)->limitState, static_cast<uint32_t>(QV_LIMIT_DISABLED));
  EXPECT_NE(kindRecord<qvPlaneJoint>(on)->limitState, static_cast<uint32_t>(QV_LIMIT_DISABLED));
  // The hinge axis is the frame's z axis in both bodies (identity bodies:
  // the frame turns z onto y).
  const qvVec zInA = qvQuat_Rotate(kindRecord<qvRevoluteJoint>(off)->frameA, qvVec_Set(0, 0, 1));
  EXPECT_NEAR(qvVec_Lane(zInA, 1), 1.0f, 1e-5f);
}

TEST_F(PhysJointTest, MotorSettersSetTheModeAndTarget) {
  const PhysObjHandle a = box(W, 0, 0, 100, 2, preset(1.0f));
  const float anchor[3] = {0, 0, 102}, axis[3] = {0, 0, 1};
  const PhysJointHandle plane = Phys_JointCreatePlane(W, a, 0, anchor, axis, 5.0f, 1.0f, 0.0f);
  Phys_JointSetPlaneTarget(W, plane, 3.0f);
  EXPECT_EQ(kindRecord<qvPlaneJoint>(plane)->motorMode, static_cast<uint32_t>(QV_MOTOR_TO_TARGET));
  EXPECT_EQ(kindRecord<qvPlaneJoint>(plane)->motorTarget, 3.0f);
  const float frame[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const PhysJointHandle shoulder = Phys_JointCreateShoulder(W, a, 0, anchor, frame, frame, 2.0f, 1.0f, -0.5f, 0.5f);
  ASSERT_NE(shoulder, 0u);
  const float speed[3] = {0, 0, 1};
  Phys_JointSetShoulderSpeed(W, shoulder, speed);
  EXPECT_EQ(kindRecord<qvShoulderJoint>(shoulder)->motorMode, static_cast<uint32_t>(QV_MOTOR_AT_SPEED));
  const float zero[4] = {0, 0, 0, 0};
  // The joint was in speed mode until here, so this shows that the later setter replaces the mode.
  Phys_JointSetShoulderTarget(W, shoulder, zero);
  EXPECT_EQ(kindRecord<qvShoulderJoint>(shoulder)->motorMode, static_cast<uint32_t>(QV_MOTOR_TO_TARGET));
}

TEST_F(PhysJointTest, AJointOfADestroyedObjectOrAMissingWorldIsRefused) {
  const PhysObjHandle a = box(W, 0, 0, 100, 2, preset(1.0f));
  Phys_ObjDestroy(W, a);
  const float anchor[3] = {0, 0, 100};
  EXPECT_EQ(Phys_JointCreateSpherical(W, a, 0, anchor), 0u);
  // SetUp creates the server world alone, so the effects world has nothing to hold a joint and the
  // result is again handle 0.
  EXPECT_EQ(Phys_JointCreateSpherical(PHYS_ID_EFFECTS, a, 0, anchor), 0u);
}

}  // namespace
