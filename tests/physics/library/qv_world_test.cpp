// Worlds: the 128-slot table, creation from a definition, settings refused
// while a world steps, destruction that returns every block, and the
// default job dispatcher.
#include <gtest/gtest.h>

#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_job_dispatcher.h"
#include "qv_world_fixtures.h"

namespace {

using QvWorldTableTest = QvWorldTest;

// Drives the world table through its calls and reads the results back from the world's own fields.
// Worlds are named by slot index, and a refused creation answers QV_INVALID_WORLD instead of an
// index. The tests go from filling and reusing slots, through settings and the stepping state that
// blocks them, to destroying a populated world and counting what stays allocated. CountingHeap
// supplies those counts, so a block left behind by any step shows up in the totals.
TEST_F(QvWorldTableTest, TheTableHoldsOneHundredAndTwentyEightWorlds) {
  for (uint16_t i = 0; i < QV_MAX_WORLDS; ++i) ASSERT_EQ(qvWorld_Create(SmallWorldDef()), i);
  const int64_t blocks = CountingHeap::Get().LiveBlocks();
  EXPECT_EQ(qvWorld_Create(SmallWorldDef()), QV_INVALID_WORLD);
  EXPECT_EQ(CountingHeap::Get().LiveBlocks(), blocks) << "a refused creation allocates nothing";
  qvWorld_Destroy(5);
  EXPECT_EQ(qvWorld_Get(5), nullptr);
  // Slot 5 is the one free slot in a full table, so the new world has to land there.
  EXPECT_EQ(qvWorld_Create(SmallWorldDef()), 5);
  EXPECT_EQ(qvWorld_Get(5)->index, 5);
}

TEST_F(QvWorldTableTest, CreationSetsFlagsPoolsAndDefaults) {
  qvWorldDef def = SmallWorldDef(20);
  def.gravity = qvVec_Set(1, 2, 3, 99);
  def.continuousAgainstKinematic = 1;
  // Entry 3 of the joint capacities sizes the revolute pool. The shared joint pool holds 17, which
  // is these 5 plus 12 for the other kinds.
  def.jointCapacities[3] = 5;
  const uint16_t id = qvWorld_Create(def);
  const qvWorld* w = qvWorld_Get(id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->flags, QV_WORLD_SLEEPING_ALLOWED | QV_WORLD_WARM_STARTING | QV_WORLD_CONTINUOUS |
                          QV_WORLD_CONTINUOUS_KINEMATIC);
  EXPECT_VEC3_NEAR(qvWorld_GetGravity(id), 1, 2, 3, 0);
  EXPECT_EQ(w->pools[QV_POOL_BODIES].capacity, 20);
  // 8 convex plus 4 mesh contacts make 12, because every contact takes one entry here and its data
  // sits in the pool of its kind.
  EXPECT_EQ(w->pools[QV_POOL_CONTACTS].capacity, 12) << "convex plus mesh contacts";
  EXPECT_EQ(w->pools[QV_POOL_CONVEX_CONTACT_DATA].capacity, 8);
  EXPECT_EQ(w->pools[QV_POOL_MESH_CONTACT_DATA].capacity, 4);
  EXPECT_EQ(w->pools[QV_POOL_JOINTS].capacity, 17) << "the sum of the kinds";
  EXPECT_EQ(w->pools[QV_POOL_REVOLUTE_JOINTS].capacity, 5);
  EXPECT_EQ(w->statistics.capacityAtCreation[QV_POOL_REVOLUTE_JOINTS], 5);
  EXPECT_EQ(w->continuousCapacity, 20);
  EXPECT_EQ(w->jobDispatcher, qvDefaultJobDispatcher_Get());
  EXPECT_EQ(w->contactListener, nullptr);
  EXPECT_EQ(X(w->previousInverseDt), 0.0f);
  EXPECT_EQ(qvWorld_GetBodyCount(id), 0);

  def.continuousAgainstKinematic = 0;
  EXPECT_EQ(qvWorld_Get(qvWorld_Create(def))->flags,
            QV_WORLD_SLEEPING_ALLOWED | QV_WORLD_WARM_STARTING | QV_WORLD_CONTINUOUS);
}

TEST_F(QvWorldTableTest, SettersAnswerWhyTheyRefused) {
  const uint16_t id = MakeWorld();
  struct Case {
    uint16_t world;
    uint32_t expected;
  };
  // The answer tells the cases apart: an index past the table gives 128 whatever its value, an
  // empty slot gives its own index (7 gives 7), and a live world gives 0 for success.
  for (const Case& c : {Case{200, 128}, Case{128, 128}, Case{7, 7}, Case{id, 0}}) {
    EXPECT_EQ(qvWorld_SetSleepingAllowed(c.world, 0), c.expected) << c.world;
    EXPECT_EQ(qvWorld_SetWarmStarting(c.world, 0), c.expected) << c.world;
    EXPECT_EQ(qvWorld_SetContinuous(c.world, 0), c.expected) << c.world;
    EXPECT_EQ(qvWorld_SetGravity(c.world, qvVec_Set(0, 0, -1)), c.expected) << c.world;
    EXPECT_EQ(qvWorld_SetContactListener(c.world, nullptr), c.expected) << c.world;
  }
  // The loop passed 0 to three switches of the live world, so no flag may remain set.
  EXPECT_EQ(qvWorld_Get(id)->flags, 0);
  // Getters have no error answer. An index past the table (200) and an empty slot (9) both read as
  // zero.
  EXPECT_VEC3_NEAR(qvWorld_GetGravity(200), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvWorld_GetGravity(9), 0, 0, 0, 0);
  EXPECT_EQ(qvWorld_GetBodyCount(200), 0);
  EXPECT_EQ(qvWorld_SetSleepingAllowed(id, 1), 0u);
  EXPECT_EQ(qvWorld_Get(id)->flags, QV_WORLD_SLEEPING_ALLOWED);
}

// A listener that, like the engine's, tries to change the world while the
// step reports to it.
class MeddlingListener : public qvContactListener {
 public:
  explicit MeddlingListener(uint16_t world) : world_(world) {}
  // Both calls come from inside the callback. The setter's answer is kept for the test, while a
  // refused destruction can be seen only by looking the world up afterwards.
  void Report(const qvContactReport&) override {
    gravityResult = qvWorld_SetGravity(world_, qvVec_Set(0, 0, 5));
    qvWorld_Destroy(world_);
  }
  // Starts at the success value, so the check for a nonzero answer also fails if Report never ran.
  uint32_t gravityResult = 0;

 private:
  uint16_t world_;
};

TEST_F(QvWorldTableTest, AWorldThatStepsRefusesChangesAndDestruction) {
  const uint16_t id = MakeWorld();
  MeddlingListener listener(id);
  ASSERT_EQ(qvWorld_SetContactListener(id, &listener), 0u);
  // The stepping state is set by hand and Report is called directly, so no simulation runs. The
  // state must be cleared again before the final destruction can work.
  SetStepping(id, true);
  listener.Report(qvContactReport{});
  EXPECT_NE(listener.gravityResult, 0u);
  EXPECT_VEC3_NEAR(qvWorld_GetGravity(id), 0, 0, -386.0f, 0);
  ASSERT_NE(qvWorld_Get(id), nullptr) << "destroyed under its own step";
  // Counted before the next refused setter, so the single entry covers just the two calls made in
  // Report.
  EXPECT_EQ(Logs().size(), 1u);
  EXPECT_EQ(qvWorld_SetContinuous(id, 0), 1u);
  SetStepping(id, false);
  qvWorld_Destroy(id);
  EXPECT_EQ(qvWorld_Get(id), nullptr);
}

TEST_F(QvWorldTableTest, DestructionReturnsTheBlocksOfEverythingStillInTheWorld) {
  const uint16_t id = MakeWorld(2);
  // A hull whose arrays outgrow the block classes: they live on the heap.
  qvVec outline[QV_PRISM_MAX_POINTS];
  for (int32_t i = 0; i < QV_PRISM_MAX_POINTS; ++i) {
    // Even steps around a circle of radius 3. The last point stops one step short of the first, so
    // no point is repeated.
    const float a = QV_TWO_PI * static_cast<float>(i) / QV_PRISM_MAX_POINTS;
    outline[i] = qvVec_Set(3 * std::cos(a), 3 * std::sin(a), 0);
  }
  qvPolytopeData big;
  qvPolytopeData_Init(&big);
  qvPolytopeData_SetPrism(&big, outline, QV_PRISM_MAX_POINTS, qvVec_Set(0, 0, 1), 2.0f);
  // Guards the premise: at 16 bytes a vertex, the array must exceed the largest block, or the heap
  // path would go untested.
  ASSERT_GT(big.vertexCount * 16, QV_BLOCK_MAX_SIZE);
  for (int32_t i = 0; i < 5; ++i) {
    const qvHandle b = qvBody_Create(id, BodyAt(10.0f * i, 0, 0));
    qvBody_CreateFixture(b, PolytopeFixture(&big));
    qvBody_CreateFixture(b, SphereFixture(1));
  }
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  qvJointDef joint{};
  joint.kind = QV_JOINT_SPHERICAL;
  joint.bodyA = a;
  // This body's first fixture is used for the contact below, so it must be one of the five with
  // fixtures; body a has none.
  joint.bodyB = qvWorld_GetFirstBody(id);
  joint.collideConnected = 1;
  ASSERT_NE(qvJoint_Create(id, joint), QV_NULL_HANDLE);
  // A mesh contact whose candidate list has grown past the block classes,
  // as the contact manager grows it.
  const qvHeightSample samples[4] = {};
  const qvHeightFieldDesc field = {2, 2, 1.0f, samples, 0.0f, 1.0f, 4};
  qvFixtureDef ground = SphereFixture(1);
  ground.shapeType = QV_FIXTURE_HEIGHT_FIELD;
  ground.heightField.desc = &field;
  const qvHandle floor = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, -5, QV_BODY_STATIC)), ground);
  const int32_t contact = Touch(floor, qvBody_GetFirstFixture(joint.bodyB));
  ASSERT_GE(contact, 0);
  qvWorld* w = qvWorld_Get(id);
  const qvContact* c = qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], contact);
  // The cache index is looked up in the mesh pool next, which is valid only for a contact of this
  // kind.
  ASSERT_EQ(c->kind, QV_CONTACT_MESH);
  qvMeshCache* cache = qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], c->cache);
  cache->capacity = 100;
  cache->candidates = static_cast<qvMeshCandidate*>(
      qvBlockAllocator_Alloc(&w->blockAllocator, 100 * sizeof(qvMeshCandidate), QV_CONTACT_BLOCKS_DIRECT));
  // The local hull is cleared first so that the final count depends on the world alone.
  qvPolytopeData_Clear(&big);
  qvWorld_Destroy(id);
  EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 0);
}

TEST_F(QvWorldTableTest, TheDefaultDispatcherHasRunEveryJobBeforeItsWait) {
  qvJobDispatcher* d = qvDefaultJobDispatcher_Get();
  int32_t results[5] = {};
  struct Job {
    int32_t* out;
    int32_t value;
  } jobs[5];
  for (int32_t i = 0; i < 5; ++i) {
    jobs[i] = {&results[i], i * i};
    // The job gets a pointer into jobs, which outlives the loop. The added 1 makes job 0 write 1,
    // which differs from the initial 0 of a job that never ran.
    d->Submit([](void* arg) { *static_cast<Job*>(arg)->out = static_cast<Job*>(arg)->value + 1; }, &jobs[i]);
    EXPECT_EQ(results[i], i * i + 1) << "ran inside Submit";
  }
  d->Wait();
  d->Wait();  // a wait without jobs is harmless
}

}  // namespace
