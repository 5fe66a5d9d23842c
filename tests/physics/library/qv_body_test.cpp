// Bodies: handles and their validation, creation from definitions, pool
// growth, iteration, destruction, and the readers and simple writers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qv_world_fixtures.h"

namespace {

using QvBodyTest = QvWorldTest;

// A handle packs the world into the top 16 bits, the generation into the next 16 and the slot into
// the low 32. World 2, generation 1 and slot 2 therefore read 0x0002000100000002, and a change in
// one part alone makes two handles differ.
TEST_F(QvBodyTest, HandlesCarryWorldGenerationAndSlot) {
  const uint16_t id = MakeWorld();
  // Takes up a world slot, so that the world under test gets id 2 and its bits show in the handle.
  qvWorld_Create(SmallWorldDef());
  const uint16_t second = MakeWorld();
  ASSERT_EQ(second, 2);
  qvHandle bodies[3];
  for (qvHandle& b : bodies) b = qvBody_Create(second, BodyAt(0, 0, 0));
  EXPECT_EQ(qvHandle_World(bodies[2]), second);
  EXPECT_EQ(qvHandle_Slot(bodies[2]), 2u);
  EXPECT_EQ(qvHandle_Generation(bodies[2]), 1);
  EXPECT_EQ(bodies[2], 0x0002000100000002ull);
  EXPECT_TRUE(qvBody_HandlesEqual(bodies[1], bodies[1]));
  EXPECT_TRUE(qvBody_HandlesDiffer(bodies[1], bodies[2]));
  EXPECT_TRUE(qvBody_HandlesDiffer(bodies[1], qvHandle_Make(id, 1, 1)));
  EXPECT_TRUE(qvBody_HandlesDiffer(bodies[1], qvHandle_Make(second, 2, 1)));
  EXPECT_EQ(QV_NULL_HANDLE, 0xFFFF0000FFFFFFFFull);
}

TEST_F(QvBodyTest, StaleHandlesAreRefusedByEveryTest) {
  // Room for four bodies makes slot 4 the first index past the pool. The live body takes slot 0
  // and the freed one slot 1, while slot 3 is never handed out.
  const uint16_t id = MakeWorld(4);
  const qvHandle live = qvBody_Create(id, BodyAt(1, 2, 3));
  const qvHandle freed = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_Destroy(freed);
  struct Case {
    const char* what;
    qvHandle h;
  };
  // The cases break the world, slot and generation parts in turn. Slots with the top bit set turn
  // negative as signed 32-bit indices (0xFFFFFFFF is -1), so a signed comparison against the
  // capacity alone would let them through.
  const Case stale[] = {
      {"world 128", qvHandle_Make(128, 1, 0)},
      {"world 65535", qvHandle_Make(65535, 1, 0)},
      {"empty world slot", qvHandle_Make(id + 1, 1, 0)},
      {"slot 0xFFFFFFFF", qvHandle_Make(id, 1, 0xFFFFFFFFu)},
      {"negative slot", qvHandle_Make(id, 1, 0x80000000u)},
      {"slot at capacity", qvHandle_Make(id, 1, 4)},
      {"free slot", freed},
      {"never used slot", qvHandle_Make(id, 0, 3)},
      {"other generation", qvHandle_Make(id, 2, 0)},
      {"null handle", QV_NULL_HANDLE},
  };
  for (const Case& c : stale) {
    SCOPED_TRACE(c.what);
    // Readers answer a stale handle with neutral values: zero position and mass, identity
    // orientation and inertia, null handles. A zero position therefore does not prove that the
    // body exists.
    EXPECT_VEC3_NEAR(qvBody_GetPosition(c.h), 0, 0, 0, 0);
    const qvVec q = qvBody_GetOrientation(c.h);
    EXPECT_VEC3_NEAR(q, 0, 0, 0, 0);
    EXPECT_EQ(qvVec_W(q), 1.0f);
    EXPECT_EQ(qvBody_GetType(c.h), 0xFFFFFFFFu);
    EXPECT_EQ(qvBody_GetMass(c.h), 0.0f);
    EXPECT_EQ(qvBody_GetUserData(c.h), nullptr);
    EXPECT_FALSE(qvBody_IsAsleep(c.h));
    const qvMat33 inertia = qvBody_GetInertia(c.h);
    EXPECT_VEC3_NEAR(inertia.row[0], 1, 0, 0, 0);
    EXPECT_VEC3_NEAR(inertia.row[2], 0, 0, 1, 0);
    EXPECT_EQ(qvBody_GetFirstFixture(c.h), QV_NULL_HANDLE);
    EXPECT_EQ(qvWorld_GetNextBody(c.h), QV_NULL_HANDLE);
    const qvAABB box = qvBody_GetWorldBounds(c.h);
    EXPECT_VEC3_NEAR(box.upper, 0, 0, 0, 0);
    // Writers leave the live body alone.
    qvBody_SetLinearVelocity(c.h, qvVec_Set(5, 5, 5));
    qvBody_SetPosition(c.h, qvVec_Set(9, 9, 9));
    qvBody_Destroy(c.h);
    EXPECT_EQ(qvBody_CreateFixture(c.h, SphereFixture(1)), QV_NULL_HANDLE);
  }
  // The "other generation" case names this body's slot, so a writer that skipped the generation
  // test would have moved or destroyed it. The empty log shows that stale handles are refused
  // silently.
  EXPECT_VEC3_NEAR(qvBody_GetPosition(live), 1, 2, 3, 0);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(live), 0, 0, 0, 0);
  EXPECT_EQ(qvWorld_GetBodyCount(id), 1);
  EXPECT_TRUE(Logs().empty());
}

TEST_F(QvBodyTest, CreationRefusesBadPosesWithTheBodysName) {
  const uint16_t id = MakeWorld();
  qvBodyDef def = BodyAt(0, NAN, 0);
  def.name = "crate";
  EXPECT_EQ(qvBody_Create(id, def), QV_NULL_HANDLE);
  def = BodyAt(0, 0, 0);
  def.name = "barrel";
  def.orientation = qvVec_Zero();
  EXPECT_EQ(qvBody_Create(id, def), QV_NULL_HANDLE);
  def.orientation = qvVec_Set(0, 0, 0, INFINITY);
  EXPECT_EQ(qvBody_Create(id, def), QV_NULL_HANDLE);
  // Asserted, because the lines below index into the log and would read past its end if a message
  // were absent.
  ASSERT_EQ(Logs().size(), 3u);
  EXPECT_EQ(Logs()[0], "Invalid position used to create body crate.\n");
  EXPECT_EQ(Logs()[1], "Invalid quaternion used to create body barrel.\n");
  EXPECT_EQ(qvWorld_GetBodyCount(id), 0);

  // A quaternion that is merely not unit is kept as it is.
  def.orientation = qvVec_Set(0, 0, 0, 2);
  const qvHandle b = qvBody_Create(id, def);
  ASSERT_NE(b, QV_NULL_HANDLE);
  EXPECT_EQ(qvVec_W(qvBody_GetOrientation(b)), 2.0f);

  // Neither 200 nor id + 1 names a world, and a stepping world refuses creation too. These
  // refusals write no message: the log stays at the 3 entries from the bad poses.
  EXPECT_EQ(qvBody_Create(200, BodyAt(0, 0, 0)), QV_NULL_HANDLE);
  EXPECT_EQ(qvBody_Create(id + 1, BodyAt(0, 0, 0)), QV_NULL_HANDLE);
  SetStepping(id, true);
  EXPECT_EQ(qvBody_Create(id, BodyAt(0, 0, 0)), QV_NULL_HANDLE);
  qvBody_Destroy(b);
  SetStepping(id, false);
  EXPECT_EQ(qvWorld_GetBodyCount(id), 1) << "destruction refused while stepping";
  EXPECT_EQ(Logs().size(), 3u);
}

TEST_F(QvBodyTest, ARecordStartsAsItsDefinitionSays) {
  const uint16_t id = MakeWorld();
  int owner = 0;
  qvBodyDef def = BodyAt(4, 5, 6, QV_BODY_KINEMATIC);
  def.orientation = AxisAngle(0, 0, 1, 0.5f);
  def.linearDamping = 0.1f;
  def.angularDamping = 0.2f;
  def.inertiaScale = 3.0f;
  def.gravityScale = -2.0f;
  // Two of these options set a bit and two leave theirs clear, so the flags word must equal
  // exactly two bits. A bit left over from a default would fail the comparison below.
  def.asleep = 1;
  def.active = 0;
  def.sleepingAllowed = 0;
  def.userFlag = 1;
  def.userData = &owner;
  // Twenty characters go in and fifteen come out: the record cuts the name but still terminates
  // it, so it can be read as a C string.
  def.name = "a_name_of_twenty_chr";
  const qvHandle h = qvBody_Create(id, def);
  const qvBody* b = BodyRecord(h);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b->name), "a_name_of_twent");
  EXPECT_EQ(b->flags, QV_BODY_ASLEEP | QV_BODY_USER_FLAG);
  EXPECT_EQ(qvBody_GetType(h), 1u);
  // A kinematic body reports mass 0, while the dynamic one made from the same definition below
  // gets mass 1 although it has no fixture.
  EXPECT_EQ(qvBody_GetMass(h), 0.0f);
  EXPECT_EQ(qvBody_GetUserData(h), &owner);
  EXPECT_TRUE(qvBody_GetUserFlag(h));
  EXPECT_TRUE(qvBody_IsAsleep(h));
  EXPECT_VEC3_NEAR(qvBody_GetWorldCenter(h), 4, 5, 6, 0);
  EXPECT_FLOAT_EQ(b->inertiaScale, 3.0f);
  EXPECT_FLOAT_EQ(b->gravityScale, -2.0f);
  EXPECT_FLOAT_EQ(b->maxLinearSpeed, 4724.4097f);
  EXPECT_FLOAT_EQ(b->maxAngularSpeed, 47.12389f);
  EXPECT_EQ(b->firstFixture, -1);
  EXPECT_EQ(b->firstJointEdge, -1);

  def.kind = QV_BODY_DYNAMIC;
  def.name = nullptr;
  const qvHandle d = qvBody_Create(id, def);
  EXPECT_EQ(qvBody_GetMass(d), 1.0f);
  EXPECT_EQ(qvBody_GetInverseMass(d), 1.0f);
  EXPECT_EQ(BodyRecord(d)->name[0], '\0');
}

TEST_F(QvBodyTest, AReusedSlotGetsTheNextGenerationAndTheOldHandleGoesStale) {
  const uint16_t id = MakeWorld();
  const qvHandle first = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_Destroy(first);
  EXPECT_EQ(qvWorld_GetFirstBody(id), QV_NULL_HANDLE);
  const qvHandle second = qvBody_Create(id, BodyAt(1, 0, 0));
  EXPECT_EQ(qvHandle_Slot(second), qvHandle_Slot(first));
  EXPECT_EQ(qvHandle_Generation(second), qvHandle_Generation(first) + 1);
  // Equal world and slot bits cancel in the exclusive or and only the generations remain, 1 ^ 2 =
  // 3, so nothing else in the handle has changed.
  EXPECT_EQ(second ^ first, qvHandle_Make(0, qvHandle_Generation(first) ^ qvHandle_Generation(second), 0));
  qvBody_Destroy(first);
  EXPECT_EQ(qvWorld_GetBodyCount(id), 1);
  // A stale handle ends an iteration instead of resuming it. A loop that destroys bodies must
  // therefore fetch the next handle before destroying the current one.
  EXPECT_EQ(qvWorld_GetNextBody(first), QV_NULL_HANDLE);
  EXPECT_EQ(qvWorld_GetFirstBody(id), second);
}

TEST_F(QvBodyTest, IterationVisitsLiveBodiesInSlotOrder) {
  const uint16_t id = MakeWorld();
  qvHandle h[10];
  for (int32_t i = 0; i < 10; ++i) h[i] = qvBody_Create(id, BodyAt(static_cast<float>(i), 0, 0));
  // Slots 0 to 4 leave a hole for the search for the first body, slot 7 one for the step from h[6]
  // to h[8].
  for (int32_t i = 0; i < 5; ++i) qvBody_Destroy(h[i]);
  qvBody_Destroy(h[7]);
  EXPECT_EQ(qvWorld_GetFirstBody(id), h[5]);
  std::vector<qvHandle> seen;
  for (qvHandle b = qvWorld_GetFirstBody(id); b != QV_NULL_HANDLE; b = qvWorld_GetNextBody(b)) seen.push_back(b);
  EXPECT_EQ(seen, (std::vector<qvHandle>{h[5], h[6], h[8], h[9]}));
  // Iteration does not test the step lock.
  SetStepping(id, true);
  EXPECT_EQ(qvWorld_GetNextBody(h[5]), h[6]);
  SetStepping(id, false);
  EXPECT_EQ(qvWorld_GetFirstBody(200), QV_NULL_HANDLE);
}

TEST_F(QvBodyTest, TheBodyPoolGrowsByHalvesAndTheContinuousListWithIt) {
  const uint16_t id = MakeWorld(1536);
  const qvWorld* w = qvWorld_Get(id);
  // Filling the last slot does not grow the pool; the creation after it does, by half the
  // capacity: 1536 + 768 = 2304. The continuous list reaches the same capacity, so it has room for
  // as many entries as there are body slots.
  for (int32_t i = 0; i < 1536; ++i) ASSERT_NE(qvBody_Create(id, BodyAt(0, 0, 0)), QV_NULL_HANDLE);
  EXPECT_EQ(w->pools[QV_POOL_BODIES].capacity, 1536);
  const qvHandle extra = qvBody_Create(id, BodyAt(7, 0, 0));
  ASSERT_NE(extra, QV_NULL_HANDLE);
  EXPECT_EQ(qvHandle_Slot(extra), 1536u);
  EXPECT_EQ(w->pools[QV_POOL_BODIES].capacity, 2304);
  EXPECT_EQ(w->continuousCapacity, 2304);
  EXPECT_EQ(qvWorld_GetBodyCount(id), 1537);
  EXPECT_VEC3_NEAR(qvBody_GetPosition(extra), 7, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetPosition(qvWorld_GetFirstBody(id)), 0, 0, 0, 0);
}

TEST_F(QvBodyTest, SimpleWritersCheckTheirArguments) {
  const uint16_t id = MakeWorld();
  const qvHandle dyn = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle fixed = qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvBody_SetLinearVelocity(dyn, qvVec_Set(1, 2, 3));
  qvBody_SetLinearVelocity(dyn, qvVec_Set(1, NAN, 3));
  qvBody_SetAngularVelocity(dyn, qvVec_Set(4, 5, 6, NAN));  // w is not looked at
  // A refusal covers the whole vector: the finite zeros in y and z are not taken either, and (4,
  // 5, 6) stands.
  qvBody_SetAngularVelocity(dyn, qvVec_Set(INFINITY, 0, 0));
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(dyn), 1, 2, 3, 0);
  EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(dyn), 4, 5, 6, 0);
  qvBody_SetLinearVelocity(fixed, qvVec_Set(1, 2, 3));
  qvBody_SetAngularVelocity(fixed, qvVec_Set(1, 2, 3));
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(fixed), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(fixed), 0, 0, 0, 0);

  const qvBody* b = BodyRecord(dyn);
  qvBody_SetGravityScale(dyn, -2.0f);
  qvBody_SetGravityScale(dyn, NAN);
  EXPECT_EQ(b->gravityScale, -2.0f);
  // Zero is an accepted limit, while negative and infinite ones leave the earlier limit in force:
  // 100 survives -1, and 0 survives INFINITY.
  qvBody_SetMaxLinearSpeed(dyn, 100.0f);
  qvBody_SetMaxLinearSpeed(dyn, -1.0f);
  qvBody_SetMaxAngularSpeed(dyn, 0.0f);
  qvBody_SetMaxAngularSpeed(dyn, INFINITY);
  EXPECT_EQ(b->maxLinearSpeed, 100.0f);
  EXPECT_EQ(b->maxAngularSpeed, 0.0f);

  // Only the lowest bit counts: 3 (binary 11) sets the flag and 2 (binary 10) clears it further
  // down.
  qvBody_SetUserFlag(dyn, 3);
  EXPECT_TRUE(qvBody_GetUserFlag(dyn));
  SetStepping(id, true);
  // Unlike the gravity scale, the user flag does respect the step lock, so this write is dropped
  // and the flag stays set.
  qvBody_SetUserFlag(dyn, 0);
  qvBody_SetGravityScale(dyn, 5.0f);  // single-field setters do not test the lock
  SetStepping(id, false);
  EXPECT_TRUE(qvBody_GetUserFlag(dyn));
  EXPECT_EQ(b->gravityScale, 5.0f);
  qvBody_SetUserFlag(dyn, 2);
  EXPECT_FALSE(qvBody_GetUserFlag(dyn));
}

TEST_F(QvBodyTest, PointVelocityAndBoundsFollowTheBody) {
  const uint16_t id = MakeWorld();
  qvBodyDef def = BodyAt(10, 0, 0);
  def.orientation = AxisAngle(0, 0, 1, QV_HALF_PI);
  const qvHandle h = qvBody_Create(id, def);
  EXPECT_VEC3_NEAR(qvBody_GetLocalBounds(h).upper, 0, 0, 0, 0);
  qvBody_CreateFixture(h, SphereFixture(1, qvVec_Set(2, 0, 0)));
  qvBody_CreateFixture(h, SphereFixture(0.5f, qvVec_Set(-1, 0, 0)));
  const qvAABB local = qvBody_GetLocalBounds(h);
  EXPECT_VEC3_NEAR(local.lower, -1.5f, -1, -1, 1e-5f);
  EXPECT_VEC3_NEAR(local.upper, 3, 1, 1, 1e-5f);
  // The quarter turn maps local (x, y) to (-y, x), which puts the spheres at (10, 2) and (10, -1).
  // With radii 1 and 0.5 the box runs from 9 to 11 in x and from -1.5 to 3 in y.
  const qvAABB world = qvBody_GetWorldBounds(h);
  EXPECT_VEC3_NEAR(world.lower, 9, -1.5f, -1, 1e-5f);
  EXPECT_VEC3_NEAR(world.upper, 11, 3, 1, 1e-5f);

  qvBody_SetLinearVelocity(h, qvVec_Set(1, 0, 0));
  qvBody_SetAngularVelocity(h, qvVec_Set(0, 0, 2));
  const qvVec c = qvBody_GetWorldCenter(h);
  // The point moves with v + w x r, where r starts at the centre of mass: (0, 0, 2) x (0, 3, 0) =
  // (-6, 0, 0). Offsetting from c keeps the result independent of where the two spheres put that
  // centre.
  const qvVec v = qvBody_GetLinearVelocityFromWorldPoint(h, qvVec_Add(c, qvVec_Set(0, 3, 0)));
  EXPECT_VEC3_NEAR(v, 1 - 6, 0, 0, 1e-5f);
}

}  // namespace
