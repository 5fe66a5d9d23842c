// Physics objects: defaults with and without a preset, the handle rules
// (0 and stale handles, handles of another world), interpolation between
// the last two runs of steps, mass changes, and the entity slots' proxies.
#include <cmath>
#include <limits>

#include "core/math/math_quat.h"
#include "phys_test_env.h"

namespace {

// Exercises physics objects through the engine calls and compares the results with the library
// body and the engine's own record behind the same handle. A handle leads to a body in a world's
// pool and to a PhysBodyUserData record, which keeps the previous pose, mass, owner value and
// contact callback. Worlds have to exist before objects are made in them, and each world's ground
// body takes one record too, so an otherwise empty world counts 1 in use. Interpolation blends the
// record's previous pose with the body's current one by the world's fraction. The second fixture
// further down does the same for motion, in the server world alone.
class PhysObjectTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    // Damping is copied into a body when it is created, so drag has to be off before a test makes
    // its first object.
    noDrag();
    Phys_CreateClientWorlds();
    Phys_CreateServerWorld();
  }
  static constexpr PhysWorldId W = PHYS_ID_CLIENT_ENTS;
};

TEST_F(PhysObjectTest, WithoutAPresetAnObjectIsKinematicWithTheDefaultRecord) {
  const float origin[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  const PhysObjHandle h = Phys_ObjCreate(W, origin, PHYS_TEST_IDENTITY, v, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(Phys_ObjIsKinematic(W, h));
  EXPECT_EQ(Phys_ObjGetMass(W, h), 0.0f);
  EXPECT_FLOAT_EQ(Phys_ObjGetFriction(W, h), 0.6f);
  EXPECT_EQ(Phys_ObjGetContents(W, h), 0x280E491u);
  EXPECT_EQ(Phys_ObjGetSurfaceType(W, h), 128);
  float p[3], vel[3];
  Phys_ObjGetPosition(W, h, p);
  Phys_ObjGetLinearVelocity(W, h, vel);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i], origin[i]);
    EXPECT_EQ(vel[i], v[i]);
  }
  const PhysBodyUserData* ud = Phys_GetUserData(W, h);
  ASSERT_NE(ud, nullptr);
  // Creation also fills the previous pose, so an interpolated read before the first step blends
  // two equal poses instead of starting from an unset one.
  EXPECT_EQ(ud->prevOrigin[2], 3.0f);
  EXPECT_EQ(ud->prevQuat[3], 1.0f);
  const qvBody* b = body(h);
  // The mask picks four flags and the comparison is exact: sleeping allowed and active must be
  // set, asleep and the user flag must be clear.
  EXPECT_EQ(b->flags & (QV_BODY_SLEEPING_ALLOWED | QV_BODY_ASLEEP | QV_BODY_ACTIVE | QV_BODY_USER_FLAG),
            QV_BODY_SLEEPING_ALLOWED | QV_BODY_ACTIVE);
  EXPECT_FLOAT_EQ(b->linearDamping, 0.0f);  // "phys_dragLinear" at creation
}

TEST_F(PhysObjectTest, WithAPresetAnObjectIsDynamicWithThePresetsValues) {
  setDvar("phys_dragLinear", 0.25f);
  // The preset arguments are mass, friction, restitution, surface type and contents, as the checks
  // below read them back.
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(12.0f, 0.3f, 0.4f, 7, 0x11u));
  EXPECT_FALSE(Phys_ObjIsKinematic(W, h));
  EXPECT_EQ(qvBody_GetType(Phys_ToLib(h)), static_cast<uint32_t>(PHYS_BODY_DYNAMIC));
  EXPECT_FLOAT_EQ(Phys_ObjGetFriction(W, h), 0.3f);
  EXPECT_EQ(Phys_ObjGetContents(W, h), 0x11u);
  EXPECT_EQ(Phys_ObjGetSurfaceType(W, h), 7);
  // Fixture densities make the body weigh the preset's mass.
  EXPECT_NEAR(Phys_ObjGetMass(W, h), 12.0f, 1e-3f);
  EXPECT_FLOAT_EQ(body(h)->linearDamping, 0.25f);
  const qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(h));
  qvWorld* w = qvWorld_FromHandle(f);
  const qvFixture* fixture = qvWorld_ResolveRecord<qvFixture>(w, QV_POOL_FIXTURES, f);
  ASSERT_NE(fixture, nullptr);
  EXPECT_FLOAT_EQ(fixture->friction, 0.3f);
  EXPECT_FLOAT_EQ(fixture->restitution, 0.4f);
  EXPECT_FLOAT_EQ(fixture->rollingCoefficient, 0.2f);
  // A preset's contents end up in the fixture's mask, while its category has every bit set.
  // Phys_ObjSetContents, tested further down, sets both words itself.
  EXPECT_EQ(fixture->filter.categoryBits, 0xFFFFFFFFu);
  EXPECT_EQ(fixture->filter.maskBits, 0x11u);
}

TEST_F(PhysObjectTest, HandleZeroReadsTheLibrarysFallbacks) {
  // The outputs start at 9 so that a getter that returned without writing would fail the checks
  // for zero and identity.
  float p[3] = {9, 9, 9}, q[4] = {9, 9, 9, 9}, v[3] = {9, 9, 9}, axis[3][3];
  Phys_ObjGetPositionAndQuat(W, 0, p, q);
  Phys_ObjGetAngularVelocity(W, 0, v);
  Phys_ObjGetAxis(W, 0, axis);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i], 0.0f);
    EXPECT_EQ(q[i], 0.0f);
    EXPECT_EQ(v[i], 0.0f);
    EXPECT_NEAR(axis[i][i], 1.0f, 1e-6f);
  }
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(Phys_ObjGetMass(W, 0), 0.0f);
  EXPECT_FALSE(Phys_ObjIsAsleep(W, 0));
  // All bits set is the answer for no slot; the save number of handle 0 is the same value.
  EXPECT_EQ(Phys_ObjIndexFromHandle(W, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Phys_ObjGetOwnerValue(W, 0), 0u);
  Phys_ObjDestroy(W, 0);  // nothing
  Phys_ObjGetInterpolatedState(W, 0, p, q);
  EXPECT_EQ(q[3], 1.0f);
}

TEST_F(PhysObjectTest, HandlesAndPoolSlotsMapBothWays) {
  const PhysObjHandle a = box(W, 0, 0, 0, 8, preset(1.0f));
  const uint32_t slot = Phys_ObjIndexFromHandle(W, a);
  EXPECT_EQ(Phys_ObjHandleFromIndex(W, slot), a);
  // No body lives in slot 999, so the lookup gives handle 0 and not a handle that would fail
  // later.
  EXPECT_EQ(Phys_ObjHandleFromIndex(W, 999), 0u);
  // A save keeps the slot as the body's number.
  EXPECT_EQ(Phys_ObjGetSaveNumber(W, a), slot);
  EXPECT_EQ(Phys_ObjFromSaveNumber(W, Phys_ObjGetSaveNumber(W, a)), a);
  EXPECT_EQ(Phys_ObjGetSaveNumber(W, 0), 0xFFFFFFFFu);
  Phys_ObjDestroy(W, a);
  // The slot number outlives the body, but mapping it back must not bring the old handle to life.
  EXPECT_EQ(Phys_ObjHandleFromIndex(W, slot), 0u);
}

// A stale handle (its body destroyed, its slot perhaps holding a newer body)
// and a handle of another world reach no engine record: destroying twice
// returns the record once, and the newer body keeps its record.
TEST_F(PhysObjectTest, StaleHandlesNeverFreeARecordTwiceNorTouchTheNewerBody) {
  const PhysPreset* p = preset(5.0f);
  // The baseline already counts the ground body, so the later checks compare against it and not
  // against zero.
  const int32_t before = g_phys.bodyPools[W].inUse;
  const PhysObjHandle a = box(W, 0, 0, 0, 8, p);
  Phys_ObjDestroy(W, a);
  Phys_ObjDestroy(W, a);  // stale
  EXPECT_EQ(g_phys.bodyPools[W].inUse, before);

  // Two new objects get two records: the free list was not looped.
  const PhysObjHandle b = box(W, 0, 0, 0, 8, p);
  const PhysObjHandle c = box(W, 50, 0, 0, 8, p);
  // The index is read from the handle itself, so it still works for the stale a. Both handles name
  // the same slot and differ in their generation, which is why they compare unequal.
  EXPECT_EQ(Phys_ObjIndexFromHandle(W, b), Phys_ObjIndexFromHandle(W, a));  // the slot came back
  EXPECT_NE(b, a);
  // Had the second destroy put the record on the free list again, b and c would have been given
  // the same one.
  EXPECT_NE(Phys_GetUserData(W, b), Phys_GetUserData(W, c));
  Phys_ObjSetOwnerValue(W, b, 1);
  Phys_ObjSetOwnerValue(W, c, 2);
  // c was written after b, so a shared record would read 2 here.
  EXPECT_EQ(Phys_ObjGetOwnerValue(W, b), 1u);

  // The stale handle reaches neither b's record nor its body.
  Phys_ObjSetOwnerValue(W, a, 99);
  Phys_ObjSetFriction(W, a, 0.01f);
  Phys_ObjSetContactCallback(W, a, [](PhysObjHandle, PhysObjHandle, const float*, const float*, float, float, uint8_t,
                                      uint8_t, void*) {}, nullptr);
  const float far[3] = {1000, 0, 0};
  // Setting a position also resets the previous pose in the record, so a leak through the stale
  // handle would show up as prevOrigin[0] being 1000 below.
  Phys_ObjSetPosition(W, a, far);
  Phys_ObjDestroy(W, a);
  EXPECT_EQ(Phys_ObjGetOwnerValue(W, b), 1u);
  // 0.5 is the friction b got from its preset; the stale write tried to make it 0.01.
  EXPECT_FLOAT_EQ(Phys_ObjGetFriction(W, b), 0.5f);
  EXPECT_EQ(Phys_GetUserData(W, b)->contactCallback, nullptr);
  EXPECT_EQ(Phys_GetUserData(W, b)->prevOrigin[0], 0.0f);
  EXPECT_NE(body(b), nullptr);
  EXPECT_EQ(g_phys.bodyPools[W].inUse, before + 2);

  // A handle of another world: destroying it there does nothing.
  Phys_ObjDestroy(PHYS_ID_EFFECTS, c);
  EXPECT_NE(body(c), nullptr);
  // The one record in use is the effects world's own ground body: c's destroy in the wrong world
  // returned none from this pool.
  EXPECT_EQ(g_phys.bodyPools[PHYS_ID_EFFECTS].inUse, 1);
  Phys_ObjDestroy(W, b);
  Phys_ObjDestroy(W, c);
  EXPECT_EQ(g_phys.bodyPools[W].inUse, before);
}

TEST_F(PhysObjectTest, TheInterpolatedStateBlendsThePoseBeforeTheLastRunWithTheCurrentOne) {
  const PhysObjHandle h = box(W, 0, 0, 1000, 8, preset(1.0f));
  const float spin[3] = {0, 0, 10};
  Phys_ObjSetAngularVelocity(W, h, spin);
  Phys_RunToTimeNow(W, 17);
  Phys_RunToTimeNow(W, 34);
  // The steps end at 17 and 34, so time 25 lies (25 - 17) / 17 = 8/17 of the way through the last
  // one. The earlier time runs no step; it changes the fraction only.
  Phys_RunToTimeNow(W, 25);  // between the last two steps
  ASSERT_FLOAT_EQ(Phys_GetFrac(W), 8.0f / 17.0f);
  const PhysBodyUserData* ud = Phys_GetUserData(W, h);
  float cur[3], curQuat[4], p[3], q[4];
  Phys_ObjGetPositionAndQuat(W, h, cur, curQuat);
  Phys_ObjGetInterpolatedState(W, h, p, q);
  const float f = 8.0f / 17.0f;
  EXPECT_NEAR(p[2], ud->prevOrigin[2] + (cur[2] - ud->prevOrigin[2]) * f, 1e-4f);
  // The box is falling, so its previous height is the larger one. The strict bounds rule out a
  // result that simply returns either end.
  EXPECT_LT(p[2], ud->prevOrigin[2]);
  EXPECT_GT(p[2], cur[2]);
  float expected[4];
  QuatLerp(ud->prevQuat, curQuat, f, expected);
  // A linear blend of two unit quaternions is shorter than 1, so the expected value is scaled back
  // to unit length before it is compared.
  const float len = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2] +
                              expected[3] * expected[3]);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], expected[i] / len, 1e-5f);

  // After a teleport the interpolated state is the new pose whatever the
  // fraction.
  const float to[3] = {5, 6, 7};
  // A quaternion holds half the angle, so 0.3 here is a turn of 0.6 radians about z.
  float turn[4] = {0, 0, std::sin(0.3f), std::cos(0.3f)};
  Phys_ObjSetTransform(W, h, to, turn);
  for (float frac : {0.0f, 0.3f, 1.0f}) {
    // The fraction is written straight into the world so that both ends and a middle value can be
    // tried without running steps. They agree only if the teleport replaced the previous pose as
    // well as the current one.
    g_phys.worlds[W].frac = frac;
    Phys_ObjGetInterpolatedState(W, h, p, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], to[i], 1e-5f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], turn[i], 1e-5f);
  }
}

TEST_F(PhysObjectTest, HalfwayBetweenAnOrientationAndItsNegationIsThatOrientation) {
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(1.0f));
  const float q[4] = {0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f)};
  Phys_ObjSetTransform(W, h, PHYS_TEST_ZERO, q);
  // The body turns to -q behind the record's back (as a step could leave it).
  qvBody_SetTransform(Phys_ToLib(h), {qvVec_Set(-q[0], -q[1], -q[2], -q[3]), qvVec_Zero()});
  // q and -q are the same orientation, but their plain average at one half is the zero quaternion,
  // which has no direction to normalize. The blend has to flip the sign of one of them first.
  g_phys.worlds[W].frac = 0.5f;
  float p[3], out[4];
  Phys_ObjGetInterpolatedState(W, h, p, out);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-5f);
}

TEST_F(PhysObjectTest, MassChangesScaleTheInertiaAndMassPropertiesMoveItToTheCentre) {
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(4.0f));
  float before[9], after[9];
  Phys_ObjGetInertia(W, h, before);
  Phys_ObjSetMass(W, h, 8.0f);
  Phys_ObjGetInertia(W, h, after);
  EXPECT_FLOAT_EQ(Phys_ObjGetMass(W, h), 8.0f);
  // The mass is kept twice, in the library body and in the engine's record, and a change must
  // reach both.
  EXPECT_FLOAT_EQ(Phys_GetUserData(W, h)->mass, 8.0f);
  // The mass goes from 4 to 8, so each inertia entry doubles.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(after[i], 2.0f * before[i], 1e-3f) << i;

  // Per-unit-mass inertia about the origin of a point mass 2 units up x:
  // about the centre there is none left but the given diagonal.
  const float props[9] = {2, 0, 0, 1, 5, 5, 0, 0, 0};
  Phys_ObjSetMassProperties(W, h, 3.0f, props);
  Phys_ObjGetInertia(W, h, after);
  EXPECT_FLOAT_EQ(Phys_ObjGetMass(W, h), 3.0f);
  EXPECT_FLOAT_EQ(after[0], 3.0f);                      // 3 * 1 - 3 * (0 + 0)
  EXPECT_FLOAT_EQ(after[4], 3.0f * 5 - 3.0f * 4.0f);    // 3 * 5 - 3 * 2^2
  EXPECT_FLOAT_EQ(after[8], 3.0f * 5 - 3.0f * 4.0f);
  float c[3];
  Phys_ObjGetCenterOfMass(W, h, c);
  EXPECT_FLOAT_EQ(c[0], 2.0f);
}

TEST_F(PhysObjectTest, AnEntitysProxyMovesInPlaceAndIsRebuiltOnlyWhenItsStanceChanges) {
  const PhysWorldId s = PHYS_ID_SERVER;
  const float at[3] = {10, 0, 0};
  // The last two arguments are the mask and then the category, the reverse of the order in which
  // Phys_ObjSetContents takes them.
  Phys_EntityObjSetStance(s, 12, at, PHYS_TEST_ZERO, 1, 0x2000000u, 0x4u);
  const PhysObjHandle proxy = Phys_EntityObjGet(s, 12);
  ASSERT_NE(proxy, 0u);
  EXPECT_TRUE(Phys_ObjIsKinematic(s, proxy));
  const qvHandle first = qvBody_GetFirstFixture(Phys_ToLib(proxy));
  ASSERT_NE(first, QV_NULL_HANDLE);

  const float moved[3] = {20, 0, 0};
  // Only the position differs from the first call, so the body is moved and its fixture handle
  // stays valid.
  Phys_EntityObjSetStance(s, 12, moved, PHYS_TEST_ZERO, 1, 0x2000000u, 0x4u);
  EXPECT_EQ(Phys_EntityObjGet(s, 12), proxy);
  EXPECT_EQ(qvBody_GetFirstFixture(Phys_ToLib(proxy)), first);  // same fixture
  EXPECT_FLOAT_EQ(z(s, proxy), 0.0f);
  float p[3];
  Phys_ObjGetPosition(s, proxy, p);
  EXPECT_EQ(p[0], 20.0f);

  Phys_EntityObjSetStance(s, 12, moved, PHYS_TEST_ZERO, 2, 0x2000000u, 0x4u);
  // A new stance swaps the fixture, not the body: proxy still works, but the handle in first must
  // not be used any more.
  const qvHandle rebuilt = qvBody_GetFirstFixture(Phys_ToLib(proxy));
  EXPECT_NE(rebuilt, first);
  const qvCapsule* capsule = static_cast<const qvCapsule*>(qvFixture_GetShape(rebuilt));
  // The cast above is unchecked, so the type is asserted before the capsule's ends are read.
  ASSERT_EQ(capsule->type, QV_SHAPE_CAPSULE);
  EXPECT_FLOAT_EQ(qvVec_Z(capsule->ends[0]), 15.0f);
  EXPECT_FLOAT_EQ(qvVec_Z(capsule->ends[1]), 35.0f);
  // The filter is the caller's.
  qvWorld* w = qvWorld_FromHandle(rebuilt);
  const qvFixture* f = qvWorld_ResolveRecord<qvFixture>(w, QV_POOL_FIXTURES, rebuilt);
  EXPECT_EQ(f->filter.categoryBits, 0x4u);
  EXPECT_EQ(f->filter.maskBits, 0x2000000u);

  EXPECT_EQ(g_phys.entitySlotsInUse[s], 1);
  Phys_EntityObjDestroy(s, 12);
  EXPECT_EQ(Phys_EntityObjGet(s, 12), 0u);
  EXPECT_EQ(body(proxy), nullptr);
  Phys_EntityObjDestroy(s, 12);  // nothing left
  EXPECT_EQ(g_phys.entitySlotsInUse[s], 0);
  // The proxy's record went back once despite the two destroys, which leaves the ground body's.
  EXPECT_EQ(g_phys.bodyPools[s].inUse, 1);

  // Entity numbers outside the slots are ignored.
  Phys_EntityObjSetStance(s, PHYS_ENTITY_SLOT_COUNT, at, PHYS_TEST_ZERO, 1, 1, 1);
  // PHYS_ENTITY_SLOT_COUNT is the first number past the last slot; no body may be made for it.
  EXPECT_EQ(g_phys.bodyPools[s].inUse, 1);
}

TEST_F(PhysObjectTest, ProxiesGoWithTheirWorldAndTheirRecordsReturn) {
  const PhysWorldId s = PHYS_ID_SERVER;
  for (int32_t e = 0; e < 5; ++e) Phys_EntityObjSetStance(s, e * 100, PHYS_TEST_ZERO, PHYS_TEST_ZERO, 0, 1, 1);
  // Five proxies, for entities 0, 100, 200, 300 and 400, and the ground body.
  EXPECT_EQ(g_phys.bodyPools[s].inUse, 6);
  Phys_DestroyServerWorld(false);
  EXPECT_EQ(g_phys.bodyPools[s].inUse, 0);
  Phys_CreateServerWorld();
  // The slots were cleared along with the world. A handle left behind in one would point into the
  // new world's pool.
  EXPECT_EQ(Phys_EntityObjGet(s, 100), 0u);
}

// A description made for a level load also carries the body's mass data,
// sweep, accumulated force and sleep state.
TEST_F(PhysObjectTest, ARestoringDescriptionSetsTheSavedBodyState) {
  PhysObjDesc d;
  // Fields that are not set below have to read as zero. The quaternions then need their w set to
  // 1, since an all-zero one is no rotation.
  std::memset(&d, 0, sizeof(d));
  d.kind = PHYS_BODY_DYNAMIC;
  d.origin[2] = 40;
  d.quat[3] = 1;
  d.linearVelocity[0] = 3;
  d.sweepStartCenter[2] = 39;
  d.sweepStartQuat[3] = 1;
  // The pose is consistent: origin 40 plus the local centre 1 gives the sweep's centre 41, and the
  // step started from 39.
  d.sweepCenter[2] = 41;
  d.sweepQuat[3] = 1;
  d.localCenter[2] = 1;
  d.sweepFraction = 0.25f;
  d.force[1] = 7;
  d.torque[2] = 8;
  d.localInertia[0] = d.localInertia[4] = d.localInertia[8] = 30;
  d.smallestFixtureRadius = 2;
  d.largestFixtureReach = 9;
  d.continuousSubSteps = 0x305;  // only the low byte counts
  d.contents = 5;
  d.mass = 6;
  d.friction = 0.4f;
  d.surfaceType = 2;
  d.sleepTime = 0.125f;
  d.gravityScale = 0.5f;
  d.sleepingAllowed = 1;
  d.active = 1;
  d.gameContactFlag = 1;
  // The last argument selects restoring, in which the saved mass data, sweep and forces overwrite
  // what creation worked out.
  const PhysObjHandle h = Phys_ObjCreateFromDesc(PHYS_ID_SERVER, &d, true);
  ASSERT_NE(h, 0u);
  const qvBody* b = body(h);
  EXPECT_EQ(b->mass, 6.0f);
  EXPECT_EQ(qvVec_X(b->localInertia.row[0]), 30.0f);
  EXPECT_EQ(qvVec_Z(b->sweep.localCenter), 1.0f);
  EXPECT_EQ(qvVec_Z(b->sweep.c0), 39.0f);
  EXPECT_EQ(qvVec_Z(b->sweep.c), 41.0f);
  EXPECT_EQ(qvVec_W(b->sweep.alpha0), 0.25f);
  EXPECT_EQ(qvVec_Y(b->force), 7.0f);
  EXPECT_EQ(qvVec_Z(b->torque), 8.0f);
  EXPECT_EQ(b->largestFixtureReach, 9.0f);
  // 0x305 cut to its low byte is 5.
  EXPECT_EQ(b->continuousSubSteps, 5);
  EXPECT_EQ(b->sleepTime, 0.125f);
  EXPECT_EQ(b->gravityScale, 0.5f);
  // The description's gameContactFlag is carried by the library body as its user flag.
  EXPECT_TRUE(qvBody_GetUserFlag(Phys_ToLib(h)));
  EXPECT_EQ(qvVec_X(b->linearVelocity), 3.0f);
  EXPECT_EQ(Phys_ObjGetContents(PHYS_ID_SERVER, h), 5u);
  // Creation mode leaves the library's own mass data.
  const PhysObjHandle fresh = Phys_ObjCreateFromDesc(PHYS_ID_SERVER, &d, false);
  EXPECT_NE(body(fresh)->mass, 6.0f);
  EXPECT_EQ(qvVec_Y(body(fresh)->force), 0.0f);
}

// A push with a point or an impulse that is not finite is dropped whole: it
// neither moves nor wakes the object.
TEST_F(PhysObjectTest, ImpulsesWithNonFiniteVectorsAreIgnored) {
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(2.0f));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float c[3];
  Phys_ObjGetCenterOfMass(W, h, c);
  // The rows put a NaN and an infinity in the impulse, in the point and in the angular impulse,
  // since a test for NaN alone would let the infinities through. The angular rows leave the point
  // unused.
  struct Case {
    float point[3];
    float impulse[3];
    bool angular;
  } cases[] = {
      {{c[0], c[1], c[2]}, {nan, 0, 0}, false},
      {{c[0], c[1], c[2]}, {0, inf, 0}, false},
      {{nan, c[1], c[2]}, {4, 0, 0}, false},
      {{c[0], c[1], -inf}, {4, 0, 0}, false},
      {{0, 0, 0}, {0, 0, nan}, true},
      {{0, 0, 0}, {-inf, 0, 0}, true},
  };
  for (const Case& k : cases) {
    // The body is put to sleep again for each case, because a push that woke it without changing
    // its velocity would otherwise go unnoticed.
    Phys_ObjSetAsleep(W, h, true);
    if (k.angular)
      Phys_ObjAddAngularImpulse(W, h, k.impulse);
    else
      Phys_ObjAddImpulse(W, h, k.point, k.impulse);
    EXPECT_TRUE(Phys_ObjIsAsleep(W, h)) << k.impulse[0] << " " << k.impulse[1] << " " << k.impulse[2];
    float v[3];
    Phys_ObjGetLinearVelocity(W, h, v);
    // The exact comparison fails for a NaN too, since NaN equals nothing.
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
  }
}

TEST_F(PhysObjectTest, ForcesAndImpulsesMoveDynamicObjects) {
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(2.0f));
  Phys_ObjSetAsleep(W, h, true);
  EXPECT_TRUE(Phys_ObjIsAsleep(W, h));
  const float impulse[3] = {4, 0, 0};
  float c[3];
  Phys_ObjGetCenterOfMass(W, h, c);
  Phys_ObjAddImpulse(W, h, c, impulse);  // wakes it
  EXPECT_FALSE(Phys_ObjIsAsleep(W, h));
  float v[3];
  Phys_ObjGetLinearVelocity(W, h, v);
  // The impulse of 4 acts at the centre on mass 2, so the speed is 4 / 2 = 2.
  EXPECT_NEAR(v[0], 2.0f, 1e-4f);
  // A torque about the body's own x, turned a quarter about z, spins it about y.
  const float quarter[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  Phys_ObjSetTransform(W, h, c, quarter);
  const float torque[3] = {10, 0, 0};
  Phys_ObjAddLocalTorque(W, h, torque);
  // The torque is read from the body's accumulator, in world axes, with no step run in between.
  EXPECT_NEAR(qvVec_X(body(h)->torque), 0.0f, 1e-4f);
  EXPECT_NEAR(qvVec_Y(body(h)->torque), 10.0f, 1e-4f);
}

}  // namespace

namespace {

// Uses the server world with drag off, so that velocities change only through the calls under test
// and gravity.
class PhysObjectMotionTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateServerWorld();
  }
  static constexpr PhysWorldId S = PHYS_ID_SERVER;
};

// A body turned 90 degrees about z: its forward axis is the world's +y, its
// left axis the world's -x.
TEST_F(PhysObjectMotionTest, ALocalAngularImpulseTurnsTheBodyAboutItsOwnAxes) {
  struct Case {
    float local[3];
    float worldDirection[3];
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {-1, 0, 0}},
      {{0, 0, 1}, {0, 0, 1}},
  };
  const float s = std::sqrt(0.5f);
  const float turned[4] = {0.0f, 0.0f, s, s};
  for (const Case& c : cases) {
    const float origin[3] = {0.0f, 0.0f, 100.0f};
    const PhysObjHandle h = Phys_ObjCreate(S, origin, turned, PHYS_TEST_ZERO, preset(10.0f));
    // The box is a cube, so its inertia is the same about each axis and the angular velocity
    // points exactly along the impulse. Sides of different lengths would bend it for a skewed
    // impulse.
    const PhysBounds b = {{0, 0, 0}, {8, 8, 8}};
    Phys_ObjAddBox(S, h, &b, false);
    Phys_ObjAddLocalAngularImpulse(S, h, c.local);
    float w[3];
    Phys_ObjGetAngularVelocity(S, h, w);
    const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Guards the division by len below and fails if the impulse had no effect at all.
    ASSERT_GT(len, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i] / len, c.worldDirection[i], 1e-4f) << "axis " << i;
    Phys_ObjDestroy(S, h);
  }
}

TEST_F(PhysObjectMotionTest, AFrozenBodyRestsAndAWokenOneFallsAgain) {
  const float velocity[3] = {50.0f, 0.0f, 20.0f};
  const PhysObjHandle h = box(S, 0, 0, 200, 8, preset(10.0f));
  Phys_ObjSetLinearVelocity(S, h, velocity);
  Phys_ObjSetAngularVelocity(S, h, velocity);
  Phys_ObjFreeze(S, h);
  EXPECT_TRUE(Phys_ObjIsAsleep(S, h));
  float v[3], w[3];
  Phys_ObjGetLinearVelocity(S, h, v);
  Phys_ObjGetAngularVelocity(S, h, w);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v[i], 0.0f);
    EXPECT_EQ(w[i], 0.0f);
  }
  for (int i = 0; i < 10; ++i) Phys_RunFrame(S, 1.0f / 60.0f);
  // Exact equality holds because a sleeping body is left out of the steps; even one step of
  // gravity would change the height.
  EXPECT_EQ(z(S, h), 200.0f) << "asleep in the air";
  Phys_ObjSetAwake(S, h, true);
  EXPECT_FALSE(Phys_ObjIsAsleep(S, h));
  for (int i = 0; i < 10; ++i) Phys_RunFrame(S, 1.0f / 60.0f);
  // Ten frames are a sixth of a second, long enough for gravity to move the body well beyond
  // rounding error.
  EXPECT_LT(z(S, h), 200.0f) << "falls once woken";
}

TEST_F(PhysObjectMotionTest, ContentsReachEveryFixtureAndInertiaScalesAlone) {
  const PhysObjHandle h = box(S, 0, 0, 100, 8, preset(10.0f));
  const PhysBounds second = {{0, 0, 20}, {4, 4, 4}};
  Phys_ObjAddBox(S, h, &second, false);
  // The contents become the category of each fixture and the next argument its mask. The second
  // box is there to show that the call goes past the first fixture.
  Phys_ObjSetContents(S, h, 0x800211u, 0x800000u, false);
  EXPECT_EQ(Phys_ObjGetContents(S, h), 0x800211u);
  int32_t fixtures = 0;
  for (qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(h)); f != QV_NULL_HANDLE; f = qvFixture_GetNext(f)) {
    const qvFixture* record = qvWorld_ResolveRecord<qvFixture>(qvWorld_FromHandle(f), QV_POOL_FIXTURES, f);
    EXPECT_EQ(record->filter.categoryBits, 0x800211u);
    EXPECT_EQ(record->filter.maskBits, 0x800000u);
    ++fixtures;
  }
  // Without this count the loop would also pass if the list held one fixture, or none.
  EXPECT_EQ(fixtures, 2);

  float before[9], after[9], centerBefore[3], centerAfter[3];
  Phys_ObjGetInertia(S, h, before);
  Phys_ObjGetCenterOfMass(S, h, centerBefore);
  const float mass = Phys_ObjGetMass(S, h);
  Phys_ObjScaleInertia(S, h, 2.5f);
  Phys_ObjGetInertia(S, h, after);
  Phys_ObjGetCenterOfMass(S, h, centerAfter);
  // The tolerance grows with the entry, and the small constant covers entries that are zero.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(after[i], 2.5f * before[i], 1e-3f * std::fabs(before[i]) + 1e-6f) << i;
  // The second box pulls the centre of mass off the body's origin, so a scaling that also
  // disturbed the centre would be seen here.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(centerAfter[i], centerBefore[i], 1e-4f);
  EXPECT_EQ(Phys_ObjGetMass(S, h), mass);
}

}  // namespace
