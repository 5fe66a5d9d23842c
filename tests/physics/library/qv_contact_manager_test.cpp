// The contact manager: which pairs get contacts, manifolds that keep their
// impulses from step to step, contacts that go when their proxies part,
// sensors, sleeping pairs, mesh pairs over seams and in corners, times of
// impact against meshes, and its process-wide counters under threads.
#include <gtest/gtest.h>

#include <thread>

#include "physics/library/qv_contact_manager.h"
#include "qv_mesh_fixtures.h"
#include "qv_scene_fixtures.h"

namespace {

using QvContactManagerTest = QvSceneTest;

// The live contacts of the world.
std::vector<qvContact*> Contacts(uint16_t world) {
  // The pointers lead into the pool itself, in slot order, so a test may hold one over several
  // steps as long as that contact lives.
  std::vector<qvContact*> out;
  const qvIndexPool* p = &qvWorld_Get(world)->pools[QV_POOL_CONTACTS];
  // Slots below the high-water mark may have been freed, so each one is asked whether it is live
  // before it is read.
  for (int32_t i = 0; i < p->highWater; ++i)
    if (qvIndexPool_IsLive(p, i)) out.push_back(qvIndexPool_Get<qvContact>(p, i));
  return out;
}

// One row of the pair table: the kinds of the two bodies, how they are related, and whether a step
// should give them a contact. With sameBody set, kindB is not read, because no second body is
// made.
struct PairCase {
  const char* name;
  int32_t kindA;
  int32_t kindB;
  bool sameBody;
  bool joined;  // a distance joint without collide-connected
  bool contact;
};

class QvPairTest : public QvSceneTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(QvPairTest, OnlyPairsThatMayCollideGetAContact) {
  const PairCase& c = GetParam();
  const uint16_t w = MakeScene();
  const qvHandle a = qvBody_Create(w, BodyAt(0, 0, 0, c.kindA));
  qvBody_CreateFixture(a, SphereFixture(5.0f));
  // In every case the two spheres of radius 5 have their centres 6 apart, so they overlap by 4. On
  // a single body the offset moves from the body into the fixture. A missing contact therefore
  // comes from the pair rules and not from distance.
  const qvHandle b = c.sameBody ? a : qvBody_Create(w, BodyAt(6, 0, 0, c.kindB));
  qvBody_CreateFixture(b, SphereFixture(5.0f, c.sameBody ? qvVec_Set(6, 0, 0) : qvVec_Zero()));
  if (c.joined) {
    qvJointDef j;
    // Every field not set below stays zero, the collide-connected flag among them, and that flag
    // is what the Jointed case depends on. The length of 6 equals the distance between the
    // centres, so the joint has no error to correct.
    std::memset(&j, 0, sizeof(j));
    j.kind = QV_JOINT_DISTANCE;
    j.bodyA = a;
    j.bodyB = b;
    j.distance.length = 6.0f;
    ASSERT_NE(qvJoint_Create(w, j), QV_NULL_HANDLE);
  }
  qvWorld_SetGravity(w, qvVec_Zero());
  Step(w);
  EXPECT_EQ(ContactCount(w), c.contact ? 1 : 0);
}

// The table pairs each refusal with a case that differs in little: KinematicAndStatic fails where
// KinematicAndDynamic passes, and Jointed differs from TwoDynamic by the joint alone. The lambda
// gives each case its name in the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, QvPairTest,
    ::testing::Values(PairCase{"TwoDynamic", QV_BODY_DYNAMIC, QV_BODY_DYNAMIC, false, false, true},
                      PairCase{"DynamicAndStatic", QV_BODY_DYNAMIC, QV_BODY_STATIC, false, false, true},
                      PairCase{"KinematicAndDynamic", QV_BODY_KINEMATIC, QV_BODY_DYNAMIC, false, false, true},
                      PairCase{"KinematicAndStatic", QV_BODY_KINEMATIC, QV_BODY_STATIC, false, false, false},
                      PairCase{"TwoStatic", QV_BODY_STATIC, QV_BODY_STATIC, false, false, false},
                      PairCase{"OneBody", QV_BODY_DYNAMIC, QV_BODY_DYNAMIC, true, false, false},
                      PairCase{"Jointed", QV_BODY_DYNAMIC, QV_BODY_DYNAMIC, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QvContactManagerTest, ARestingPairKeepsItsManifoldAndItsPointsImpulses) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle ball = Ball(w, 0, 0, 5.2f, 5.0f);
  // A sleeping pair is not looked at, so without this the loop below could go on comparing a
  // frozen manifold and prove nothing about matching.
  qvBody_SetSleepingAllowed(ball, 0);
  Step(w, 30);
  ASSERT_EQ(Contacts(w).size(), 1u);
  // The contact is fetched once and read again after every step, which also relies on the pair
  // keeping its contact instead of getting a new one.
  qvContact* c = Contacts(w)[0];
  ASSERT_EQ(c->manifoldCount, 1);
  ASSERT_EQ(c->manifolds[0].pointCount, 1);
  // The key is copied, since the point it comes from is rewritten as the contact is updated. Later
  // points have to carry the same key to inherit the impulse.
  const qvContactKey key = c->manifolds[0].points[0].key;
  for (int32_t i = 0; i < 10; ++i) {
    Step(w);
    ASSERT_EQ(c->manifoldCount, 1);
    const qvManifoldPoint& p = c->manifolds[0].points[0];
    EXPECT_EQ(qvContactKey_Value(p.key), qvContactKey_Value(key));
    EXPECT_FALSE(p.isNew) << "matched by its key";
    // At rest the contact has to cancel the speed that gravity adds in one step, so its impulse is
    // mass * gravity * step. It is allowed to be 2% off.
    EXPECT_NEAR(p.normalImpulse, qvBody_GetMass(ball) * GRAVITY * STEP, 0.02f * qvBody_GetMass(ball) * GRAVITY * STEP);
  }
  EXPECT_TRUE(c->flags & QV_CONTACT_TOUCHING);
}

TEST_F(QvContactManagerTest, MovingAProxyAwayDestroysTheContactAtTheNextUpdate) {
  const uint16_t w = MakeScene();
  // Without gravity only the teleport below moves the ball far, so nothing else can end the
  // contact.
  qvWorld_SetGravity(w, qvVec_Zero());
  Ground(w);
  const qvHandle ball = Ball(w, 0, 0, 5.2f, 5.0f);
  Step(w);
  ASSERT_EQ(ContactCount(w), 1);
  // The move changes the position at once, but contacts are only dropped while a step runs. The
  // count is therefore read twice: still 1 straight after the call, and 0 after the next step.
  qvBody_SetPosition(ball, qvVec_Set(0, 0, 500));
  EXPECT_EQ(ContactCount(w), 1) << "teleports leave contacts to the update";
  Step(w);
  EXPECT_EQ(ContactCount(w), 0);
}

TEST_F(QvContactManagerTest, SensorContactsAreUpdatedButNeverSolved) {
  const uint16_t w = MakeScene();
  Ground(w);
  // The centre is only 3 up with a radius of 5, so the sphere touches from the first step and the
  // flags can be read early, before it falls through.
  const qvHandle b = qvBody_Create(w, BodyAt(0, 0, 3.0f));
  qvFixtureDef f = SphereFixture(5.0f);
  f.sensor = 1;
  qvBody_CreateFixture(b, f);
  Step(w, 3);
  ASSERT_EQ(Contacts(w).size(), 1u);
  const qvContact* c = Contacts(w)[0];
  // The two flags are independent: touching comes from the collision update, while a cleared
  // enabled flag keeps the contact out of the solver.
  EXPECT_FALSE(c->flags & QV_CONTACT_ENABLED);
  EXPECT_TRUE(c->flags & QV_CONTACT_TOUCHING) << "updated all the same";
  // Gravity is still on, so a contact that were solved would hold the sphere near its start. To
  // pass, the centre has to drop from 3 to below -30.
  Step(w, 60);
  EXPECT_LT(Z(qvBody_GetPosition(b)), -30.0f) << "the ground never held it";
}

TEST_F(QvContactManagerTest, APairOfSleepingBodiesKeepsItsManifoldUntilOneWakes) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle box = Box(w, 0, 0, 10.6f);
  // The box needs time to settle and then to fall asleep. The assertion after it guards the rest
  // of the test, which means nothing for a box that is awake.
  Step(w, 120);
  ASSERT_TRUE(qvBody_IsAsleep(box));
  qvContact* c = Contacts(w)[0];
  ASSERT_EQ(c->manifoldCount, 1);
  // A copy by value, because the contact's own manifold is the memory an update would write to.
  const qvManifold before = c->manifolds[0];
  // The box moves without waking (a host writing the record); a sleeping
  // pair is not looked at, so the manifold stays as it was.
  BodyRecord(box)->transform.p = qvVec_Add(BodyRecord(box)->transform.p, qvVec_Set(0, 0, 0.1f));
  // The body record was written directly, past the calls of the body interface, so nothing woke
  // the box and these steps should pass over the pair.
  Step(w, 5);
  ASSERT_EQ(c->manifoldCount, 1);
  // Comparing the bytes catches any rewrite of the manifold, even one that left the normal and the
  // points alone and changed only an impulse or a flag.
  EXPECT_EQ(std::memcmp(&before, &c->manifolds[0], sizeof(before)), 0);
}

TEST_F(QvContactManagerTest, AContactIsRefusedForAFixtureThatIsGone) {
  const uint16_t w = MakeScene();
  const qvHandle a = qvBody_Create(w, BodyAt(0, 0, 0));
  const qvHandle fa = qvBody_CreateFixture(a, SphereFixture(5.0f));
  const qvHandle b = qvBody_Create(w, BodyAt(6, 0, 0));
  const qvHandle fb = qvBody_CreateFixture(b, SphereFixture(5.0f));
  // The slot is taken while the fixture still exists. The contact functions work on slots and not
  // on handles, so they have to notice by themselves that a slot is no longer live.
  const int32_t dead = Slot(fb);
  qvBody_DestroyFixture(b, fb);
  // The spheres would overlap, their centres being 6 apart with radii of 5, so the dead slot is
  // the reason for the refusal. A result of -1 means that no contact was made.
  EXPECT_EQ(qvContact_Create(World(w), Slot(fa), dead), -1);
  EXPECT_EQ(qvContact_Create(World(w), 100000, Slot(fa)), -1) << "outside the pool";
  // The same refusal through the entry that takes a pair as two 64-bit values. It gives no result,
  // so the counts below have to show that nothing was created.
  qvWorld_AddPair(World(w), static_cast<uint64_t>(Slot(fa)), static_cast<uint64_t>(dead));
  EXPECT_EQ(ContactCount(w), 0);
  // A refused contact must not leave the surviving fixture half linked, or its count would no
  // longer match the contacts in the world.
  EXPECT_EQ(FixtureRecord(fa)->contactCount, 0);
}

// ---- meshes ----------------------------------------------------------------------

// A flat height field of 4 x 4 cells of 50 units at z = 0.
struct FlatField {
  // Four cells a side need five samples a side, hence 25 in all, each of them zero.
  std::vector<qvHeightSample> samples = std::vector<qvHeightSample>(25, qvHeightSample{0, 0, 0});
  qvHeightFieldDesc desc{5, 5, 50.0f, nullptr, 0.0f, 1.0f, 25};
  // The descriptor points into this object's own vector. A copy of the struct would still point at
  // the samples of the original, so the original has to outlive it.
  FlatField() { desc.samples = samples.data(); }
};

qvFixtureDef FieldFixture(const qvHeightFieldDesc* desc) {
  // A sphere definition supplies the common fields, and only the shape is replaced. The definition
  // holds just the pointer to the descriptor, so the caller keeps that alive.
  qvFixtureDef d = SphereFixture(1.0f, qvVec_Zero(), 0.0f);
  d.shapeType = QV_FIXTURE_HEIGHT_FIELD;
  d.heightField.desc = desc;
  return d;
}

TEST_F(QvContactManagerTest, ABoxSlidingOverSeamsOfAFlatMeshKeepsOneManifold) {
  const uint16_t w = MakeScene();
  FlatField field;
  const qvHandle ground = qvBody_Create(w, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvBody_CreateFixture(ground, FieldFixture(&field.desc));
  const qvHandle box = Box(w, 30, 40, 10.6f, 10.0f, 0.01f, 0.0f);
  qvBody_SetSleepingAllowed(box, 0);
  Step(w, 10);
  // At 60 units a second and 60 steps a second the box moves about 1 unit a step along x. Ninety
  // steps take it from 30 to about 120, over the seams at 50 and 100, while the motion along y
  // leads it over others.
  qvBody_SetLinearVelocity(box, qvVec_Set(60.0f, 45.0f, 0));
  for (int32_t i = 0; i < 90; ++i) {
    Step(w);
    const auto contacts = Contacts(w);
    ASSERT_EQ(contacts.size(), 1u);
    // A seam taken for a real edge would add a second manifold or tilt the normal, so the count
    // and the normal are checked in every step and not just at the end.
    ASSERT_EQ(contacts[0]->manifoldCount, 1) << "step " << i << ": the seams are not edges";
    EXPECT_VEC3_NEAR(contacts[0]->manifolds[0].normal, 0, 0, 1, 1e-3f);
  }
  EXPECT_GT(X(qvBody_GetPosition(box)), 100.0f) << "it crossed cells";
  // The resting height adds up from the half size of the box and the radii around both shapes,
  // less the slop, which is the overlap the solver leaves in place.
  EXPECT_NEAR(Z(qvBody_GetPosition(box)), 10.0f + QV_POLYTOPE_RADIUS + QV_MESH_TRIANGLE_RADIUS - QV_LINEAR_SLOP,
              0.05f);
}

// A floor (z = 0, x >= 0) meeting a wall (x = 0, facing +x): a right-angled
// corner of four triangles.
TriangleSoup Corner() {
  TriangleSoup s;
  for (qvVec v : {qvVec_Set(0, -100, 0), qvVec_Set(200, -100, 0), qvVec_Set(200, 100, 0), qvVec_Set(0, 100, 0),
                  qvVec_Set(0, -100, 200), qvVec_Set(0, 100, 200)})
    s.vertices.push_back(v);
  // Each triangle lists its corners, then for each of its edges the vertex opposite in the
  // neighbour, or -1 for none. Here edge 2-0 is shared with triangle {0, 2, 3}, whose remaining
  // corner is 3. The corners run counter-clockwise seen from the open side, which gives the floor
  // a normal of +z and the wall one of +x.
  s.triangles.push_back({{0, 1, 2}, {-1, -1, 3}, 1, 1});
  s.triangles.push_back({{0, 2, 3}, {1, -1, -1}, 1, 1});
  // The wall shares edge 0-3 with the floor, yet both sides list -1 there, so neither triangle
  // names the other as its neighbour.
  s.triangles.push_back({{0, 3, 5}, {-1, -1, 4}, 2, 1});
  s.triangles.push_back({{0, 5, 4}, {3, -1, -1}, 2, 1});
  return s;
}

TEST_F(QvContactManagerTest, ABoxInACornerOfAMeshGetsAManifoldPerFace) {
  const uint16_t w = MakeScene();
  const TreeMeshData data = BuildTreeMesh(Corner(), 1);
  // The fixture definition below takes the address of this local. It and the mesh data stay in
  // scope for the whole test, while the world steps.
  const qvTreeMeshDesc desc = data.Desc();
  ASSERT_TRUE(qvTreeMesh_Validate(desc, static_cast<int32_t>(data.vertices.size())));
  const qvHandle ground = qvBody_Create(w, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvFixtureDef f = SphereFixture(1.0f, qvVec_Zero(), 0.0f);
  f.shapeType = QV_FIXTURE_TREE_MESH;
  f.treeMesh.desc = &desc;
  f.treeMesh.scale = qvVec_Set(1, 1, 1);
  qvBody_CreateFixture(ground, f);
  const qvHandle box = Box(w, 10.5f, 0, 10.5f);
  qvBody_SetSleepingAllowed(box, 0);
  // Gravity presses the box onto the floor, and this speed drives it into the wall, so both faces
  // are touched at once.
  qvBody_SetLinearVelocity(box, qvVec_Set(-20.0f, 0, 0));
  Step(w, 60);
  const auto contacts = Contacts(w);
  ASSERT_EQ(contacts.size(), 1u);
  ASSERT_EQ(contacts[0]->manifoldCount, 2);
  // The order of the two manifolds is not part of the contract, so the larger z is taken for the
  // floor, near 1, and the smaller for the wall, near 0.
  const float nz0 = Z(contacts[0]->manifolds[0].normal), nz1 = Z(contacts[0]->manifolds[1].normal);
  EXPECT_NEAR(std::max(nz0, nz1), 1.0f, 1e-3f) << "the floor";
  EXPECT_NEAR(std::min(nz0, nz1), 0.0f, 1e-3f) << "the wall";
  // The wall stops the box at the same sum of half size and radii, less the slop, that the floor
  // gives in height.
  EXPECT_NEAR(X(qvBody_GetPosition(box)), 10.0f + QV_POLYTOPE_RADIUS + QV_MESH_TRIANGLE_RADIUS - QV_LINEAR_SLOP,
              0.1f);
}

// A ball just above the floor of a mesh: near enough for a contact, too far
// for any triangle to be a candidate. The mesh is queried again only once
// the ball leaves the cached box, whether or not the last query found
// anything.
TEST_F(QvContactManagerTest, AMeshPairKeepsItsCachedBoxUntilTheShapeLeavesIt) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  const TreeMeshData data = BuildTreeMesh(Corner(), 1);
  const qvTreeMeshDesc desc = data.Desc();
  const qvHandle ground = qvBody_Create(w, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvFixtureDef f = SphereFixture(1.0f, qvVec_Zero(), 0.0f);
  f.shapeType = QV_FIXTURE_TREE_MESH;
  f.treeMesh.desc = &desc;
  f.treeMesh.scale = qvVec_Set(1, 1, 1);
  qvBody_CreateFixture(ground, f);
  const qvHandle ball = Ball(w, 100, 0, 7.0f, 1.0f);
  qvBody_SetSleepingAllowed(ball, 0);
  qvBody_SetLinearVelocity(ball, qvVec_Set(6.0f, 0, 0));  // 0.1 units per step
  Step(w);
  auto contacts = Contacts(w);
  ASSERT_EQ(contacts.size(), 1u);
  ASSERT_EQ(contacts[0]->kind, QV_CONTACT_MESH);
  // The pointer goes to the cache record in its pool and is read again after later steps, so those
  // reads see whatever the updates have written since.
  const qvMeshCache* cache =
      qvIndexPool_Get<qvMeshCache>(&World(w)->pools[QV_POOL_MESH_CONTACT_DATA], contacts[0]->cache);
  EXPECT_EQ(cache->count, 0);
  // Copied, because a new query overwrites the box in place. The ball has moved from 100 to 100.1,
  // so the expected upper x is 100.1 - 0.1 + 2 = 102: the centre, the radius of 1 and the margin
  // of 1.
  const qvAABB first = cache->box;
  // The ball's box reaches out 1 unit beyond it at most (half its size).
  EXPECT_NEAR(X(first.upper), X(qvBody_GetPosition(ball)) - 0.1f + 2.0f, 0.2f);

  // Five more steps carry the ball another 0.5 units, which is inside the margin of 1. The box is
  // then compared with a tolerance of zero, since any new query would have moved it.
  Step(w, 5);
  EXPECT_EQ(cache->count, 0);
  // Still inside: the empty list stands.
  EXPECT_VEC3_NEAR(cache->box.lower, X(first.lower), Y(first.lower), Z(first.lower), 0.0f);
  // After 26 steps in all the ball has gone 2.6 units, well past the margin, so at least one new
  // query must have placed the box further along x.
  Step(w, 20);
  ASSERT_EQ(Contacts(w).size(), 1u);
  EXPECT_GT(X(cache->box.lower), X(first.lower) + 0.5f) << "moved out: queried again around the ball";
}

TEST_F(QvContactManagerTest, ABulletMeetsAMeshWhereItsSweepFirstTouches) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  FlatField field;
  const qvHandle ground = qvBody_Create(w, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvBody_CreateFixture(ground, FieldFixture(&field.desc));
  const qvHandle ball = Ball(w, 100, 100, 30.0f, 1.0f);
  // From a height of 30 a whole step would end at -20, below the surface, without ever overlapping
  // it at the end of a step. Only a time of impact can stop the ball on top.
  qvBody_SetLinearVelocity(ball, qvVec_Set(0, 0, -3000.0f));  // 50 units per step
  Step(w, 5);
  EXPECT_GT(Z(qvBody_GetPosition(ball)), 0.5f) << "stopped on the surface, not below it";
  EXPECT_LT(Z(qvBody_GetPosition(ball)), 2.0f);
}

TEST_F(QvContactManagerTest, PairCountersAddUpAcrossThreadsSteppingTheirOwnWorlds) {
  // The counters belong to the process and may hold the work of earlier tests, so they are cleared
  // before the first world is made.
  qvPairStatistics_Reset();
  constexpr int32_t THREADS = 4, STEPS = 200;
  std::vector<uint16_t> worlds;
  for (int32_t t = 0; t < THREADS; ++t) {
    // All worlds are built on this thread before any other starts, so the threads share nothing
    // but the process-wide counters.
    worlds.push_back(MakeScene());
    Ground(worlds.back());
    for (int32_t i = 0; i < 5; ++i) Box(worlds.back(), i * 30.0f, 0, 11.0f + i * 3.0f);
  }
  std::vector<std::thread> threads;
  for (uint16_t w : worlds)
    threads.emplace_back([w] {
      // The world id is captured by value because the loop variable changes while the threads run.
      // Each thread steps only its own world.
      for (int32_t s = 0; s < STEPS; ++s) qvWorld_Step(w, STEP, 8, 2, 1);
    });
  // Every thread must have finished before the counters are read, or the sum would miss steps.
  for (std::thread& t : threads) t.join();
  const qvPairStatistics s = qvPairStatistics_Get();
  // One update after each solve, plus one for the new fixtures of the first
  // step of each world.
  EXPECT_EQ(s.updates, int64_t{THREADS} * (STEPS + 1));
  // The first update of a world sees its ground and five boxes as new, which makes six.
  EXPECT_GE(s.movedPeak, 6);
}

}  // namespace
