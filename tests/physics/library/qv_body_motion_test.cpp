// Body mass, motion and forces: mass from fixtures and explicit mass data,
// kind changes, teleports, sleep, activity, forces and impulses, joint-chain
// conditioning, the continuous-collision test and the proxies after a step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_math.h"
#include "qv_world_fixtures.h"

namespace {

using QvBodyMotionTest = QvWorldTest;

qvMat33 Diagonal(float x, float y, float z) { return {{qvVec_Set(x, 0, 0), qvVec_Set(0, y, 0), qvVec_Set(0, 0, z)}}; }

// Mass of a solid ball, volume 4/3 pi r^3 times density: radius 1 at density 2 gives about 8.378,
// the m used in the next test.
float Sphere(float r, float density) { return density * 4.0f / 3.0f * QV_PI * r * r * r; }

TEST_F(QvBodyMotionTest, MassComesFromTheFixturesAboutTheirCommonCentre) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_CreateFixture(h, SphereFixture(1, qvVec_Set(3, 0, 0), 2.0f));
  qvBody_CreateFixture(h, SphereFixture(1, qvVec_Set(-1, 0, 0), 2.0f));
  const float m = Sphere(1, 2.0f);
  EXPECT_NEAR(qvBody_GetMass(h), 2 * m, 1e-3f);
  EXPECT_NEAR(qvBody_GetInverseMass(h), 1 / (2 * m), 1e-6f);
  // The two masses are equal, so the centre is the midpoint (3 + -1) / 2 = 1. The body stands
  // unturned at the origin, which makes the local and world centres the same numbers.
  EXPECT_VEC3_NEAR(qvBody_GetLocalCenter(h), 1, 0, 0, 1e-5f);
  EXPECT_VEC3_NEAR(qvBody_GetWorldCenter(h), 1, 0, 0, 1e-5f);
  // Each sphere: 2/5 m r^2 about its centre, plus m d^2 about y and z.
  const qvMat33 i = qvBody_GetInertia(h);
  const float own = 0.4f * m;
  // The x axis passes through both sphere centres, so no offset term is added: 2 x 0.4 x 8.378 is
  // about 6.70.
  EXPECT_NEAR(qvVec_X(i.row[0]), 2 * own, 1e-3f);
  // Each sphere lies 2 from the common centre at x = 1, so d^2 = 4 and the sum is 2 x (3.351 +
  // 33.510), about 73.7.
  EXPECT_NEAR(qvVec_Y(i.row[1]), 2 * (own + m * 4), 1e-3f);
  EXPECT_NEAR(qvVec_Z(i.row[2]), 2 * (own + m * 4), 1e-3f);
  EXPECT_NEAR(qvVec_Y(i.row[0]), 0, 1e-4f);
  const qvMat33 inv = qvBody_GetInverseInertia(h);
  // With no off-diagonal terms, each diagonal entry of the inverse is the reciprocal of the
  // inertia's entry, so the product is 1.
  EXPECT_NEAR(qvVec_X(inv.row[0]) * qvVec_X(i.row[0]), 1, 1e-4f);
  const qvBody* b = BodyRecord(h);
  EXPECT_FLOAT_EQ(b->smallestFixtureRadius, 1.0f);
  EXPECT_FLOAT_EQ(b->largestFixtureReach, 3.0f);

  // The inertia scale multiplies the inertia, not the mass.
  qvBodyDef def = BodyAt(0, 0, 0);
  def.inertiaScale = 4.0f;
  const qvHandle scaled = qvBody_Create(id, def);
  qvBody_CreateFixture(scaled, SphereFixture(1, qvVec_Zero(), 2.0f));
  EXPECT_NEAR(qvBody_GetMass(scaled), m, 1e-3f);
  // The sphere sits on the body's origin, so its inertia is its own 0.4 m with no offset term,
  // here times the scale of 4.
  EXPECT_NEAR(qvVec_X(qvBody_GetInertia(scaled).row[0]), 4 * own, 1e-3f);
}

TEST_F(QvBodyMotionTest, FixturesWithoutDensityGiveNoMassAndNoRotation) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_CreateFixture(h, SphereFixture(1, qvVec_Set(1, 0, 0), 0.0f));
  // A NaN density has to count as none. Added to the sum it would turn the mass, the centre and
  // the inertia into NaN.
  qvBody_CreateFixture(h, SphereFixture(0.5f, qvVec_Set(1, 0, 0), NAN));
  EXPECT_EQ(qvBody_GetMass(h), 0.0f);
  EXPECT_EQ(qvBody_GetInverseMass(h), 0.0f);
  // Both spheres sit at x = 1, yet the centre stays at the body's origin: with a total mass of
  // zero there is nothing to weigh their positions by.
  EXPECT_VEC3_NEAR(qvBody_GetLocalCenter(h), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetInverseInertia(h).row[1], 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(BodyRecord(h)->smallestFixtureRadius, 0.5f) << "radii count whatever the density";
  qvBody_ApplyLinearImpulse(h, qvVec_Set(0, 10, 0), qvVec_Set(5, 0, 0), 0);
  qvBody_ApplyAngularImpulse(h, qvVec_Set(0, 0, 10), 0);
  // The linear impulse acts away from the centre and would normally spin the body too. Zero
  // inverse mass and zero inverse inertia turn both impulses into no change of velocity.
  EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(h), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 0, 0, 0, 0);

  // Without the update-mass byte, or on a body that is not dynamic, the mass
  // is left as it was.
  qvFixtureDef quiet = SphereFixture(2);
  quiet.updateMass = 0;
  const qvHandle other = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_CreateFixture(other, quiet);
  // The 1 is the mass the dynamic body had before the fixture came; the kinematic body below has 0
  // in the same place.
  EXPECT_EQ(qvBody_GetMass(other), 1.0f);
  const qvHandle kinematic = qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_KINEMATIC));
  qvBody_CreateFixture(kinematic, SphereFixture(2));
  EXPECT_EQ(qvBody_GetMass(kinematic), 0.0f);
}

TEST_F(QvBodyMotionTest, MassDataIsStoredOnlyWhenValid) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(5, 0, 0));
  qvBody_SetMassData(h, 8.0f, qvVec_Set(0, 1, 0), Diagonal(2, 4, 8));
  EXPECT_EQ(qvBody_GetMass(h), 8.0f);
  EXPECT_EQ(qvBody_GetInverseMass(h), 0.125f);
  // The local centre (0, 1, 0) is added to the body's position (5, 0, 0); the body is not turned.
  EXPECT_VEC3_NEAR(qvBody_GetWorldCenter(h), 5, 1, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetInverseInertia(h).row[1], 0, 0.25f, 0, 1e-6f);

  qvMat33 skew = Diagonal(2, 2, 2);
  // Row 0 now has y = 1 while row 1 still has x = 0, so the matrix no longer equals its transpose.
  skew.row[0] = qvVec_Set(2, 1, 0);
  struct Case {
    const char* what;
    float mass;
    qvVec center;
    qvMat33 inertia;
  };
  // Each case spoils one argument and leaves the others valid, so a refusal can be put down to
  // that argument alone.
  const Case refused[] = {
      {"negative mass", -1, qvVec_Zero(), Diagonal(1, 1, 1)},
      {"NaN mass", NAN, qvVec_Zero(), Diagonal(1, 1, 1)},
      {"infinite centre", 1, qvVec_Set(0, INFINITY, 0), Diagonal(1, 1, 1)},
      {"asymmetric inertia", 1, qvVec_Zero(), skew},
      {"negative determinant", 1, qvVec_Zero(), Diagonal(-1, 1, 1)},
      {"NaN inertia", 1, qvVec_Zero(), Diagonal(1, NAN, 1)},
  };
  for (const Case& c : refused) {
    qvBody_SetMassData(h, c.mass, c.center, c.inertia);
    // None of the cases offers a mass of 8, so finding 8 still there shows that the whole call was
    // refused, also where the mass itself was valid and the centre or inertia was not.
    EXPECT_EQ(qvBody_GetMass(h), 8.0f) << c.what;
  }
  // A tiny mass is no mass; a singular inertia is no rotation.
  qvBody_SetMassData(h, 1e-36f, qvVec_Zero(), Diagonal(1, 1, 0));
  EXPECT_EQ(qvBody_GetMass(h), 0.0f);
  // The inverse of 1e-36 would still fit in a float, so the zero comes from a lower limit on the
  // mass and not from an overflow. Mass and inverse mass are cleared together.
  EXPECT_EQ(qvBody_GetInverseMass(h), 0.0f);
  // The determinant of Diagonal(1, 1, 0) is 0. The whole matrix is cleared, including this row,
  // whose own entry was 1.
  EXPECT_VEC3_NEAR(qvBody_GetInertia(h).row[0], 0, 0, 0, 0);
  // Any kind takes explicit mass data.
  const qvHandle s = qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvBody_SetMassData(s, 3.0f, qvVec_Zero(), Diagonal(1, 1, 1));
  EXPECT_EQ(qvBody_GetMass(s), 3.0f);
}

TEST_F(QvBodyMotionTest, KindChangesResetMassAndContacts) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle f = qvBody_CreateFixture(h, SphereFixture(1));
  const qvHandle other = qvBody_CreateFixture(qvBody_Create(id, BodyAt(1, 0, 0)), SphereFixture(1));
  const float mass = qvBody_GetMass(h);
  qvBody_SetLinearVelocity(h, qvVec_Set(1, 2, 3));
  qvBody_SetAngularVelocity(h, qvVec_Set(1, 0, 0));
  qvBody_ApplyForce(h, qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0), 0);
  ASSERT_GE(Touch(f, other), 0);
  qvWorld* w = qvWorld_Get(id);
  // Creating the fixtures has already set this flag and filled the move buffer. Both are cleared
  // so that what is found after the change of kind was put there by that change.
  w->flags &= static_cast<uint8_t>(~QV_WORLD_NEW_FIXTURES);
  w->broadPhase.moveCount = 0;

  qvBody_SetType(h, QV_BODY_STATIC);
  EXPECT_EQ(qvBody_GetType(h), 2u);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(h), 0, 0, 0, 0);
  EXPECT_EQ(qvBody_GetMass(h), 0.0f);
  EXPECT_VEC3_NEAR(BodyRecord(h)->force, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(BodyRecord(h)->torque, 0, 0, 0, 0);
  EXPECT_EQ(ContactCount(id), 0);
  EXPECT_TRUE(w->flags & QV_WORLD_NEW_FIXTURES);
  // The contacts are gone, so the body's one fixture goes back into the move buffer to have its
  // pairs looked for again. The other body's fixture is not queued.
  ASSERT_EQ(w->broadPhase.moveCount, 1);
  EXPECT_EQ(w->broadPhase.moveBuffer[0], FixtureRecord(f)->proxy);

  qvBody_SetType(h, QV_BODY_DYNAMIC);
  EXPECT_FLOAT_EQ(qvBody_GetMass(h), mass) << "recomputed from the fixtures";

  qvBody_SetLinearVelocity(h, qvVec_Set(4, 0, 0));
  qvBody_SetType(h, QV_BODY_KINEMATIC);
  EXPECT_EQ(qvBody_GetMass(h), 0.0f);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 4, 0, 0, 0);  // a kinematic body keeps moving
  EXPECT_VEC3_NEAR(qvBody_GetInverseInertia(h).row[0], 0, 0, 0, 0);

  // Kinds outside the known ones are ignored, and the body stays kinematic, which reads back as 1.
  for (int32_t bad : {3, -1, 7}) {
    qvBody_SetType(h, bad);
    EXPECT_EQ(qvBody_GetType(h), 1u) << bad;
  }
  // Changing the kind destroys contacts and alters mass, so a valid kind is refused too while the
  // world is stepping.
  SetStepping(id, true);
  qvBody_SetType(h, QV_BODY_DYNAMIC);
  SetStepping(id, false);
  EXPECT_EQ(qvBody_GetType(h), 1u);
}

TEST_F(QvBodyMotionTest, TeleportsCheckAndNormaliseTheirArguments) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  // The centre of mass is set 1 away from the origin so that position and world centre differ, and
  // a mix-up of the two would show.
  qvBody_SetMassData(h, 1, qvVec_Set(1, 0, 0), Diagonal(1, 1, 1));
  qvBody_SetLinearVelocity(h, qvVec_Set(3, 0, 0));

  // The quaternion has length 2 and must be stored with length 1; the centre then lands at 1 + 1 =
  // 2 in x.
  qvBody_SetTransform(h, {qvVec_Set(0, 0, 0, 2), qvVec_Set(1, 2, 3)});
  EXPECT_NEAR(qvVec_W(qvBody_GetOrientation(h)), 1.0f, 1e-6f);
  EXPECT_VEC3_NEAR(qvBody_GetPosition(h), 1, 2, 3, 0);
  EXPECT_VEC3_NEAR(qvBody_GetWorldCenter(h), 2, 2, 3, 1e-6f);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 3, 0, 0, 0);  // a teleport keeps the velocity

  // A zero quaternion has no direction to normalise to. The valid position beside it is dropped as
  // well, so a refused teleport never applies half its arguments.
  qvBody_SetTransform(h, {qvVec_Zero(), qvVec_Set(9, 9, 9)});
  qvBody_SetTransform(h, {qvVec_Set(0, 0, 0, 1), qvVec_Set(9, NAN, 9)});
  qvBody_SetPosition(h, qvVec_Set(1, INFINITY, 2));
  EXPECT_VEC3_NEAR(qvBody_GetPosition(h), 1, 2, 3, 0);
  ASSERT_EQ(Logs().size(), 3u);
  EXPECT_EQ(Logs()[0], "Bad arguments passed to qvBody_SetTransform: q=[0, 0, 0, 0], p=[9, 9, 9]\n");
  EXPECT_EQ(Logs()[1], "Bad arguments passed to qvBody_SetTransform: q=[0, 0, 0, 1], p=[9, nan, 9]\n");
  EXPECT_EQ(Logs()[2], "Bad argument passed to qvBody_SetPosition: p=[1, inf, 2]\n");

  // A quarter turn keeps the turn and moves the centre with it.
  qvBody_SetTransform(h, {AxisAngle(0, 0, 1, QV_HALF_PI), qvVec_Zero()});
  qvBody_SetPosition(h, qvVec_Set(10, 0, 0));
  // The quarter turn about z takes the local centre (1, 0, 0) to (0, 1, 0), and adding the new
  // position gives (10, 1, 0).
  EXPECT_VEC3_NEAR(qvBody_GetWorldCenter(h), 10, 1, 0, 1e-5f);
  const qvBody* b = BodyRecord(h);
  // The start and end of the sweep must both move. A start left at the old place would make the
  // teleport look like motion across the gap.
  EXPECT_VEC3_EQ_VEC(b->sweep.c0, b->sweep.c, 0);

  // While the world steps a valid teleport is refused silently.
  SetStepping(id, true);
  qvBody_SetPosition(h, qvVec_Set(0, 0, 0));
  // The arguments are checked before the stepping state, so this call logs its message, the
  // fourth, while the valid call above it logs nothing.
  qvBody_SetPosition(h, qvVec_Set(NAN, 0, 0));
  SetStepping(id, false);
  EXPECT_VEC3_NEAR(qvBody_GetPosition(h), 10, 0, 0, 0);
  EXPECT_EQ(Logs().size(), 4u) << "the bad argument is still reported";
}

TEST_F(QvBodyMotionTest, ATeleportMovesTheProxiesOutOfTheirFatBoxes) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle f = qvBody_CreateFixture(h, SphereFixture(1));
  qvWorld* w = qvWorld_Get(id);
  // Creating the fixture queued its proxy; emptying the buffer lets the counts below show the
  // teleports alone.
  w->broadPhase.moveCount = 0;
  qvBody_SetPosition(h, qvVec_Set(0.5f, 0, 0));  // inside the fat box: the proxy stays
  EXPECT_EQ(w->broadPhase.moveCount, 0);
  // The fixture's tight box follows the body at once, 0.5 - 1 = -0.5, even though the enlarged box
  // in the tree is left alone. Small moves therefore cost no new search for pairs.
  EXPECT_VEC3_NEAR(qvFixture_GetBox(f).lower, -0.5f, -1, -1, 1e-6f);
  qvBody_SetPosition(h, qvVec_Set(50, 0, 0));
  EXPECT_EQ(w->broadPhase.moveCount, 1);
  const qvAABB fat = qvFixture_GetProxyBox(FixtureRecord(f), w);
  EXPECT_TRUE(qvAABB_Contains(fat, qvFixture_GetBox(f)));
  // The sphere's lower side is at 50 - 1 = 49, and the new fat box adds the tree margin beyond it.
  EXPECT_NEAR(X(fat.lower), 49 - QV_TREE_MARGIN, 1e-4f);
}

TEST_F(QvBodyMotionTest, SleepingStopsTheBodyAndWakingStartsItsClock) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody* b = BodyRecord(h);
  qvBody_SetLinearVelocity(h, qvVec_Set(1, 0, 0));
  // A value is planted in the sleep clock so that a reset can be seen.
  b->sleepTime = 0.3f;
  qvBody_SetAwake(h, 0);  // already awake: nothing happens
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 1, 0, 0, 0);
  // Passing 1 puts the body to sleep and 0 wakes it.
  qvBody_SetAwake(h, 1);
  EXPECT_TRUE(qvBody_IsAsleep(h));
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(h), 0, 0, 0, 0);
  // Neither the wake call on an awake body nor going to sleep touches the clock; waking from sleep
  // sets it to zero.
  EXPECT_FLOAT_EQ(b->sleepTime, 0.3f);
  qvBody_SetAwake(h, 0);
  EXPECT_FALSE(qvBody_IsAsleep(h));
  EXPECT_EQ(b->sleepTime, 0.0f);

  qvBody_SetAwake(h, 1);
  qvBody_SetSleepingAllowed(h, 0);
  EXPECT_FALSE(qvBody_IsAsleep(h)) << "disallowing sleep wakes the body";
  EXPECT_FALSE(b->flags & QV_BODY_SLEEPING_ALLOWED);
  qvBody_SetSleepingAllowed(h, 1);
  EXPECT_TRUE(b->flags & QV_BODY_SLEEPING_ALLOWED);
  // Allowing sleep again sets the flag but does not send the body back to sleep.
  EXPECT_FALSE(qvBody_IsAsleep(h));
}

TEST_F(QvBodyMotionTest, ForcesWakeTheBodyUnlessToldNotTo) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_SetMassData(h, 2.0f, qvVec_Zero(), Diagonal(4, 4, 4));
  qvBody* b = BodyRecord(h);
  qvBody_SetAwake(h, 1);
  // The last argument 1 means a sleeping body is left alone: the push is dropped, not stored for
  // when it wakes. With 0 the body is woken first and the push counts.
  qvBody_ApplyForce(h, qvVec_Set(1, 0, 0), qvVec_Zero(), 1);
  qvBody_ApplyTorque(h, qvVec_Set(1, 0, 0), 1);
  qvBody_ApplyLinearImpulse(h, qvVec_Set(1, 0, 0), qvVec_Zero(), 1);
  qvBody_ApplyAngularImpulse(h, qvVec_Set(1, 0, 0), 1);
  EXPECT_TRUE(qvBody_IsAsleep(h));
  EXPECT_VEC3_NEAR(b->force, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(b->torque, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(b->linearVelocity, 0, 0, 0, 0);

  qvBody_ApplyForce(h, qvVec_Set(0, 2, 0), qvVec_Set(3, 0, 0), 0);
  EXPECT_FALSE(qvBody_IsAsleep(h));
  EXPECT_VEC3_NEAR(b->force, 0, 2, 0, 0);
  // Torque is arm cross force: (3, 0, 0) x (0, 2, 0) = (0, 0, 6). Later forces and torques add to
  // these sums.
  EXPECT_VEC3_NEAR(b->torque, 0, 0, 6, 0);
  qvBody_ApplyTorque(h, qvVec_Set(1, 0, 0), 0);
  EXPECT_VEC3_NEAR(b->torque, 1, 0, 6, 0);
  qvBody_ApplyForce(h, qvVec_Set(NAN, 0, 0), qvVec_Zero(), 0);
  // The NaN force is refused before it reaches the sum, which would otherwise stay NaN.
  EXPECT_VEC3_NEAR(b->force, 0, 2, 0, 0);

  // Impulses through the world inverse inertia: the body is turned a
  // quarter about z, so local x (inertia 4) faces world y.
  qvBody_SetMassData(h, 2.0f, qvVec_Zero(), Diagonal(4, 1, 1));
  qvBody_SetTransform(h, {AxisAngle(0, 0, 1, QV_HALF_PI), qvVec_Zero()});
  qvBody_ApplyAngularImpulse(h, qvVec_Set(0, 8, 0), 0);
  // World y meets the local inertia of 4, so 8 / 4 = 2. Using the local inertia without turning it
  // would give 8 / 1 = 8.
  EXPECT_VEC3_NEAR(b->angularVelocity, 0, 2, 0, 1e-5f);
  qvBody_ApplyLinearImpulse(h, qvVec_Set(0, 0, 2), qvVec_Set(1, 0, 0), 0);
  EXPECT_VEC3_NEAR(b->linearVelocity, 0, 0, 1, 1e-6f);
  // The arm (1, 0, 0) cross the impulse (0, 0, 2) is (0, -2, 0); divided by 4 it takes 0.5 from
  // the spin of 2. The linear part is 2 / 2 = 1.
  EXPECT_VEC3_NEAR(b->angularVelocity, 0, 2 - 0.5f, 0, 1e-5f);
}

TEST_F(QvBodyMotionTest, DeactivatingRemovesProxiesAndContacts) {
  const uint16_t id = MakeWorld();
  qvBodyDef def = BodyAt(0, 0, 0);
  def.active = 0;
  const qvHandle h = qvBody_Create(id, def);
  const qvHandle f = qvBody_CreateFixture(h, SphereFixture(1));
  EXPECT_EQ(FixtureRecord(f)->proxy, -1) << "an inactive body's fixture has no proxy";
  qvWorld* w = qvWorld_Get(id);
  // The flags are cleared so that the new-fixtures flag checked below must come from the
  // activation.
  w->flags = 0;
  qvBody_SetActive(h, 1);
  const int32_t proxy = FixtureRecord(f)->proxy;
  ASSERT_GE(proxy, 0);
  EXPECT_EQ(w->broadPhase.moveBuffer[w->broadPhase.moveCount - 1], proxy);
  EXPECT_TRUE(w->flags & QV_WORLD_NEW_FIXTURES);
  const qvHandle other = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), SphereFixture(1));
  ASSERT_GE(Touch(f, other), 0);
  qvBody_SetActive(h, 0);
  EXPECT_EQ(FixtureRecord(f)->proxy, -1);
  EXPECT_EQ(ContactCount(id), 0);
  // The contact has to leave the lists of both fixtures, or the still active one would keep a link
  // to a destroyed contact.
  EXPECT_EQ(FixtureRecord(other)->contactCount, 0);
  EXPECT_EQ(w->broadPhase.proxyCount, 1);
}

// Two bodies hung on a revolute joint, the child three times as heavy as
// the parent.
struct Chain {
  qvHandle parent;
  qvHandle child;
  qvHandle joint;
};

// Inertia is set equal to mass on each axis, so the radius of gyration is 1 for any mass but zero.
// With the child's anchor at (0, 0, 1) both anchors meet at z = -1.
Chain MakeChain(uint16_t id, float parentMass, float childMass, qvVec anchorOnChild) {
  Chain c;
  c.parent = qvBody_Create(id, BodyAt(0, 0, 0));
  c.child = qvBody_Create(id, BodyAt(0, 0, -2));
  qvBody_SetMassData(c.parent, parentMass, qvVec_Zero(), Diagonal(parentMass, parentMass, parentMass));
  qvBody_SetMassData(c.child, childMass, qvVec_Zero(), Diagonal(childMass, childMass, childMass));
  qvJointDef def{};
  def.kind = QV_JOINT_REVOLUTE;
  def.bodyA = c.parent;
  def.bodyB = c.child;
  def.revolute.frameA = def.revolute.frameB = qvVec_Set(0, 0, 0, 1);
  def.revolute.localAnchorA = qvVec_Set(0, 0, -1);
  def.revolute.localAnchorB = anchorOnChild;
  c.joint = qvJoint_Create(id, def);
  return c;
}

TEST_F(QvBodyMotionTest, ConditioningCapsAChildAtTheRatioAndKeepsTheTotal) {
  const uint16_t id = MakeWorld();
  // Radius of gyration sqrt(I / m) = 1; anchors 1 away: no extra factor.
  const Chain c = MakeChain(id, 2.0f, 6.0f, qvVec_Set(0, 0, 1));
  ASSERT_NE(c.joint, QV_NULL_HANDLE);
  qvBody_ConditionJointChain(c.parent, 1.5f, 0.5f);
  // Step 2: the child is capped at 1 and both inertias grow by 1.5; step 4
  // scales both by 8 / 3.
  const float s = 8.0f / 3.0f;
  // The cap is 0.5 x 2 = 1, which leaves 2 + 1 = 3 of the original 8. Scaling by 8 / 3 gives about
  // 5.333 and 2.667 and keeps the ratio.
  EXPECT_NEAR(qvBody_GetMass(c.parent), 2 * s, 1e-5f);
  EXPECT_NEAR(qvBody_GetMass(c.child), 1 * s, 1e-5f);
  EXPECT_NEAR(qvBody_GetMass(c.parent) + qvBody_GetMass(c.child), 8.0f, 1e-5f);
  EXPECT_NEAR(qvBody_GetInverseMass(c.child), 1 / s, 1e-5f);
  EXPECT_NEAR(X(qvBody_GetInertia(c.parent).row[0]), 2 * 1.5f * s, 1e-4f);
  // The child's inertia falls with its mass, 6 / 6 = 1, then grows by 1.5 and by 8 / 3 to 4. The
  // parent ends at 2 x 1.5 x 8 / 3 = 8.
  EXPECT_NEAR(X(qvBody_GetInertia(c.child).row[0]), 6 * (1.5f / 6) * s, 1e-4f);
  EXPECT_NEAR(X(qvBody_GetInverseInertia(c.child).row[0]) * X(qvBody_GetInertia(c.child).row[0]), 1, 1e-4f);
  // The walk marks the bodies it has collected and must clear the marks when done, or a later walk
  // would take them for visited.
  EXPECT_EQ(BodyRecord(c.parent)->collected, 0);
  EXPECT_EQ(BodyRecord(c.child)->collected, 0);
}

TEST_F(QvBodyMotionTest, ConditioningGrowsInertiaWhereAnchorsLieBeyondTheRadiusOfGyration) {
  const uint16_t id = MakeWorld();
  const Chain c = MakeChain(id, 1.0f, 1.0f, qvVec_Set(0, 0, 3));  // child's anchor 3 from its centre
  qvBody_ConditionJointChain(c.child, 2.0f, 10.0f);
  // Walking from the child: its factor is (3 / 1)^2 x 2; the parent hangs
  // from it and is not capped (ratio 10).
  EXPECT_NEAR(X(qvBody_GetInertia(c.child).row[0]), 18.0f, 1e-4f);
  // The parent's anchor is 1 from its centre, equal to its radius of gyration, so it gets the
  // plain factor of 2.
  EXPECT_NEAR(X(qvBody_GetInertia(c.parent).row[0]), 2.0f, 1e-4f);
  EXPECT_NEAR(qvBody_GetMass(c.child), 1.0f, 1e-6f);

  // Invalid factors change nothing.
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
    // Each bad value is tried in both places, with a valid 1 in the other.
    qvBody_ConditionJointChain(c.child, bad, 1.0f);
    qvBody_ConditionJointChain(c.child, 1.0f, bad);
  }
  EXPECT_NEAR(X(qvBody_GetInertia(c.child).row[0]), 18.0f, 1e-4f);
}

TEST_F(QvBodyMotionTest, AMasslessBodyInAChainKeepsAFiniteInertia) {
  const uint16_t id = MakeWorld();
  const Chain c = MakeChain(id, 2.0f, 6.0f, qvVec_Set(0, 0, 1));
  // The radius of gyration sqrt(I / m) would be 0 / 0 for this body, and a NaN from it could
  // spread into its inertia.
  qvBody_SetMassData(c.child, 0.0f, qvVec_Zero(), Diagonal(0, 0, 0));  // dynamic, but no mass
  qvBody_ConditionJointChain(c.parent, 1.5f, 0.5f);
  EXPECT_EQ(qvBody_GetMass(c.child), 0.0f);
  for (const qvVec& row : qvBody_GetInertia(c.child).row) EXPECT_TRUE(qvVec_IsFinite3(row));
  for (const qvVec& row : qvBody_GetInverseInertia(c.child).row) EXPECT_TRUE(qvVec_IsFinite3(row));
  // The total is 2 before and after, so the parent's mass is not rescaled.
  EXPECT_NEAR(qvBody_GetMass(c.parent), 2.0f, 1e-6f);
}

TEST_F(QvBodyMotionTest, ConditioningWalksLongChainsWithoutRevisitingABody) {
  const uint16_t id = MakeWorld(200);
  std::vector<qvHandle> bodies;
  float total = 0;
  for (int32_t i = 0; i < 100; ++i) {  // past the walk's inline room
    bodies.push_back(qvBody_Create(id, BodyAt(0, 0, -2.0f * i)));
    // Masses run 1 to 5 over and over, so many bodies outweigh a neighbour and the cap has work to
    // do. The total is 20 x 15 = 300.
    const float m = 1.0f + static_cast<float>(i % 5);
    qvBody_SetMassData(bodies.back(), m, qvVec_Zero(), Diagonal(m, m, m));
    total += m;
  }
  qvJointDef def{};
  def.kind = QV_JOINT_SPHERICAL;
  for (int32_t i = 1; i < 100; ++i) {
    def.bodyA = bodies[i - 1];
    def.bodyB = bodies[i];
    ASSERT_NE(qvJoint_Create(id, def), QV_NULL_HANDLE);
  }
  // With the loop closed, every body can be reached from both sides. A body collected twice would
  // be counted twice in the totals.
  def.bodyA = bodies[99];  // a loop back to the first
  def.bodyB = bodies[0];
  ASSERT_NE(qvJoint_Create(id, def), QV_NULL_HANDLE);
  qvBody_ConditionJointChain(bodies[50], 1.0f, 0.8f);
  float after = 0;
  for (qvHandle b : bodies) {
    after += qvBody_GetMass(b);
    EXPECT_EQ(BodyRecord(b)->collected, 0);
  }
  // The tolerance is wide because rounding builds up over a hundred capped and rescaled masses.
  EXPECT_NEAR(after, total, 1e-2f);
}

TEST_F(QvBodyMotionTest, FastBodiesForTheirSizeNeedContinuousCollision) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  qvBody_CreateFixture(h, SphereFixture(2, qvVec_Set(0, 0, 0)));
  qvBody_CreateFixture(h, SphereFixture(1, qvVec_Set(4, 0, 0)));
  const qvBody* b = BodyRecord(h);
  const float dt = 1.0f / 60.0f;
  struct Case {
    qvVec v;
    qvVec w;
    bool expected;
  };
  // Smallest radius 1: a quarter of it is 0.25 per step, 15 per second. The
  // origin lies off the centre of mass, so spinning about it moves it.
  const qvVec toOrigin = qvVec_Sub(b->transform.p, b->sweep.c);
  // At 60 steps a second, 14 moves 0.233 a step and 16 moves 0.267, on either side of 0.25. The
  // masses are 8 to 1, so the centre lies at x = 4 / 9. Spin 3 gives (3 x 4 + 3 x 0.444) / 60 =
  // 0.222, and spin 4 gives 0.296.
  for (const Case& c : {Case{qvVec_Set(14, 0, 0), qvVec_Zero(), false}, Case{qvVec_Set(16, 0, 0), qvVec_Zero(), true},
                        Case{qvVec_Zero(), qvVec_Set(0, 0, 3.0f), false}, Case{qvVec_Zero(), qvVec_Set(0, 0, 4.0f), true}}) {
    qvBody_SetLinearVelocity(h, c.v);
    qvBody_SetAngularVelocity(h, c.w);
    // This speed and the spin term below feed the failure message; the verdict comes from the
    // library call.
    const float vo = X(qvVec_Length3(qvVec_Add(c.v, qvVec_Cross(c.w, toOrigin))));
    const float spin = X(qvVec_Length3(c.w)) * 4.0f;
    EXPECT_EQ(qvBody_NeedsContinuous(b, dt), c.expected) << X(c.v) << " " << Z(c.w) << " " << (spin + vo) * dt;
  }
}

TEST_F(QvBodyMotionTest, AfterAStepTheProxiesCoverTheWholeSweep) {
  const uint16_t id = MakeWorld();
  const qvHandle h = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle f = qvBody_CreateFixture(h, SphereFixture(1));
  qvBody* b = BodyRecord(h);
  // As the solver leaves it: the sweep's start at the origin, the body at x = 30.
  b->sweep.c = qvVec_Set(30, 0, 0);
  // The sphere is centred on the body's origin, so the centre of mass and the position are the
  // same point and have to be moved together.
  b->transform.p = qvVec_Set(30, 0, 0);
  qvWorld* w = qvWorld_Get(id);
  qvBody_SynchronizeFixtures(w, b);
  const qvAABB box = qvFixture_GetBox(f);
  EXPECT_VEC3_NEAR(box.lower, -1, -1, -1, 1e-5f);
  // The box joins the sphere at the start, -1 to 1, with the sphere at the end, 29 to 31. A box at
  // the end alone would miss whatever the body passed on its way.
  EXPECT_VEC3_NEAR(box.upper, 31, 1, 1, 1e-5f);
  EXPECT_TRUE(qvAABB_Contains(qvFixture_GetProxyBox(FixtureRecord(f), w), box));
}

}  // namespace
