// The joint framework: joints join their bodies' islands, a joint to a
// static body moves only the other body, warm starting scales or clears the
// carried impulses, and kinds outside the table do nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/library/qv_joint_solver.h"
#include "qv_scene_fixtures.h"

namespace {

using QvJointSolverTest = QvSceneTest;

qvJointDef DistanceJoint(qvHandle a, qvHandle b, float length) {
  qvJointDef j;
  std::memset(&j, 0, sizeof(j));
  j.kind = QV_JOINT_DISTANCE;
  j.bodyA = a;
  j.bodyB = b;
  j.distance.localAnchorA = qvVec_Zero();
  j.distance.localAnchorB = qvVec_Zero();
  j.distance.length = length;
  return j;
}

float Distance(qvHandle a, qvHandle b) {
  return std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetPosition(a), qvBody_GetPosition(b))));
}

TEST_F(QvJointSolverTest, APendulumSwingsOnItsJointAndTheStaticAnchorStaysPut) {
  const uint16_t w = MakeScene();
  const qvHandle pivot = qvBody_Create(w, BodyAt(0, 0, 100, QV_BODY_STATIC));
  const qvHandle bob = Ball(w, 50, 0, 100, 2.0f);
  const qvHandle second = Ball(w, 100, 0, 100, 2.0f);
  ASSERT_NE(qvJoint_Create(w, DistanceJoint(pivot, bob, 50.0f)), QV_NULL_HANDLE);
  ASSERT_NE(qvJoint_Create(w, DistanceJoint(bob, second, 50.0f)), QV_NULL_HANDLE);
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  std::vector<std::vector<int32_t>> islands;
  for (const auto& stage : recorder.stages)
    for (const auto& job : stage.jobs)
      if (job.function == &qvIsland_Solve) islands.push_back(job.islandBodies);
  ASSERT_EQ(islands.size(), 1u) << "the joints tie both balls into one island";
  EXPECT_EQ(islands[0].size(), 3u);

  float lowest = 100.0f;
  for (int32_t i = 0; i < 90; ++i) {
    Step(w);
    lowest = std::min(lowest, Z(qvBody_GetPosition(second)));
    EXPECT_NEAR(Distance(pivot, bob), 50.0f, 0.5f) << "step " << i;
    EXPECT_NEAR(Distance(bob, second), 50.0f, 0.5f) << "step " << i;
  }
  EXPECT_VEC3_NEAR(qvBody_GetPosition(pivot), 0, 0, 100, 0);
  EXPECT_LT(lowest, 20.0f) << "the chain swung down";
}

// Island arrays for two bodies, filled from their records.
struct TwoBodyIsland {
  qvIslandPosition positions[2];
  qvIslandVelocity velocities[2];
  qvMat33 inertias[2];
  qvSolverData data;
  TwoBodyIsland(qvWorld* w, const qvBody* a, const qvBody* b, uint8_t warm, float ratio) {
    const qvBody* bodies[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      positions[i] = {bodies[i]->sweep.c, bodies[i]->sweep.q};
      velocities[i] = {qvVec_Zero(), qvVec_Zero()};
      inertias[i] = bodies[i]->localInverseInertia;
    }
    data.step = qvTimeStep_Make(STEP, qvVec_Splat(ratio / STEP), 8, 2, warm, 1, 1);
    data.positions = positions;
    data.velocities = velocities;
    data.inverseInertias = inertias;
    data.bodies = reinterpret_cast<qvBody*>(w->pools[QV_POOL_BODIES].records);
    data.contacts = nullptr;
  }
};

TEST_F(QvJointSolverTest, WarmStartingScalesTheCarriedImpulseOrClearsIt) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  const qvHandle a = Ball(w, 0, 0, 0, 2.0f);
  const qvHandle b = Ball(w, 30, 0, 0, 2.0f);
  qvWorld* world;
  qvJoint* j = qvJoint_Resolve(qvJoint_Create(w, DistanceJoint(a, b, 30.0f)), &world);
  ASSERT_NE(j, nullptr);
  j->islandIndexA = 0;
  j->islandIndexB = 1;
  auto* record = qvIndexPool_Get<qvDistanceJoint>(qvJoint_KindPool(world, QV_JOINT_DISTANCE),
                                                  static_cast<int32_t>(j->kindRecord));
  for (const uint8_t warm : {uint8_t{0}, uint8_t{1}}) {
    record->impulse = qvVec_Splat(10.0f);
    TwoBodyIsland island(world, BodyRecord(a), BodyRecord(b), warm, 0.5f);
    qvJoint_Prepare(j, &world->pools[QV_POOL_DISTANCE_JOINTS], BodyRecord(a), BodyRecord(b), island.data);
    EXPECT_EQ(j->inverseMassA, BodyRecord(a)->inverseMass);
    const float expected = warm ? 5.0f : 0.0f;
    EXPECT_EQ(X(record->impulse), expected);
    EXPECT_NEAR(X(island.velocities[0].v), -expected * BodyRecord(a)->inverseMass, 1e-6f);
    EXPECT_NEAR(X(island.velocities[1].v), expected * BodyRecord(b)->inverseMass, 1e-6f);
  }
}

TEST_F(QvJointSolverTest, KindsOutsideTheTableDoNothing) {
  const uint16_t w = MakeScene();
  const qvHandle a = Ball(w, 0, 0, 0, 2.0f);
  const qvHandle b = Ball(w, 30, 0, 0, 2.0f);
  qvWorld* world;
  qvJoint* created = qvJoint_Resolve(qvJoint_Create(w, DistanceJoint(a, b, 20.0f)), &world);
  ASSERT_NE(created, nullptr);
  for (const uint32_t kind : {0u, 8u}) {
    qvJoint j = *created;
    j.kind = kind;
    j.islandIndexA = 0;
    j.islandIndexB = 1;
    TwoBodyIsland island(world, BodyRecord(a), BodyRecord(b), 1, 1.0f);
    island.velocities[0].v = qvVec_Set(1, 2, 3);
    qvIndexPool* pools = &world->pools[QV_POOL_DISTANCE_JOINTS];
    qvJoint_Prepare(&j, pools, BodyRecord(a), BodyRecord(b), island.data);
    qvJoint_SolveVelocity(&j, pools, island.data);
    qvJoint_SolvePosition(&j, pools, island.data);
    EXPECT_VEC3_NEAR(island.velocities[0].v, 1, 2, 3, 0);
    EXPECT_VEC3_NEAR(island.velocities[1].v, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(island.positions[1].c, 30, 0, 0, 0);
  }
}

}  // namespace
