// Fixtures: creation on active and inactive bodies, the shapes they own and
// their radii, destruction (also of a fixture named with the wrong body),
// contact lists, filters and the filter hook, proxy tags and the pair
// pre-filter at body slots beyond what a tag holds exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/library/qv_sphere.h"
#include "qv_world_fixtures.h"

namespace {

using QvFixtureTest = QvWorldTest;

// The rows pin one rule: equal nonzero groups decide by their sign, and otherwise each mask must
// share a bit with the other side's category. In the second row 0xFFFF & 0x0004 and 0x0002 &
// 0x0002 are both nonzero, so the pair collides. In the row with groups 2 and 5 the masks are
// empty, so two different positive groups do not help.
TEST_F(QvFixtureTest, TheFilterTableDecidesWhichPairsCollide) {
  struct Case {
    qvFilter a;
    qvFilter b;
    bool collide;
  };
  const Case cases[] = {
      {{0x0002, 0xFFFF, 0}, {0x0004, 0x0001, 0}, false},  // B's mask excludes A's category
      {{0x0002, 0xFFFF, 0}, {0x0004, 0x0002, 0}, true},
      {{0x0002, 0x0000, 0}, {0x0004, 0xFFFF, 0}, false},  // A's mask excludes B
      {{0x0000, 0x0000, 3}, {0x0000, 0x0000, 3}, true},   // same positive group: always
      {{0xFFFF, 0xFFFF, -3}, {0xFFFF, 0xFFFF, -3}, false},  // same negative group: never
      {{0xFFFF, 0xFFFF, -3}, {0xFFFF, 0xFFFF, -4}, true},   // different groups: the bits
      {{0x0001, 0x0000, 2}, {0x0001, 0x0000, 5}, false},
      {{0x0001, 0x0001, 0}, {0x0001, 0x0001, 0}, true},   // group 0 is no group
  };
  for (const Case& c : cases) {
    // A failing row prints A's category and group, which is enough to find it in the table.
    EXPECT_EQ(qvFilter_ShouldCollide(c.a, c.b), c.collide) << c.a.categoryBits << "/" << c.a.group;
    EXPECT_EQ(qvFilter_ShouldCollide(c.b, c.a), c.collide) << "the test is symmetric";
  }
}

// Inner radius and reach are stored per fixture. Reach is the distance from the body's origin to
// the farthest centre, segment end or vertex and leaves the rounding radius out: the sphere at (3,
// 4, 0) gives 5, not 5.5, and the capsule's far end (0, 6, 8) gives 10. The box has its smallest
// half extent, 1, as inner radius and its corner distance, sqrt(1 + 4 + 9), as reach.
TEST_F(QvFixtureTest, EachShapeKindGetsItsInnerRadiusAndReach) {
  const uint16_t id = MakeWorld();
  const qvHandle b = qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_STATIC));
  BoxData box(qvVec_Set(1, 2, 3));
  const qvHeightSample samples[9] = {};
  const qvHeightFieldDesc field = {3, 3, 2.0f, samples, 0.0f, 1.0f, 9};
  // The sphere helper only supplies the common fields here; the shape type is then switched and
  // the height-field description filled in.
  qvFixtureDef hf = SphereFixture(1);
  hf.shapeType = QV_FIXTURE_HEIGHT_FIELD;
  // The definition stores a pointer, so the description and its samples have to outlive the
  // creation call in the loop below.
  hf.heightField.desc = &field;
  struct Case {
    const char* what;
    qvFixtureDef def;
    uint32_t shapeType;
    float inner;
    float reach;
  };
  const Case cases[] = {
      {"sphere", SphereFixture(0.5f, qvVec_Set(3, 4, 0)), QV_SHAPE_SPHERE, 0.5f, 5.0f},
      {"capsule", CapsuleFixture(qvVec_Set(0, 0, 1), qvVec_Set(0, 6, 8), 0.25f), QV_SHAPE_CAPSULE, 0.25f, 10.0f},
      {"polytope", PolytopeFixture(&box.data), QV_SHAPE_POLYTOPE, 1.0f, std::sqrt(14.0f)},
      {"height field", hf, QV_SHAPE_MESH, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const qvHandle f = qvBody_CreateFixture(b, c.def);
    ASSERT_NE(f, QV_NULL_HANDLE) << c.what;
    const qvFixture* r = FixtureRecord(f);
    // Asserted rather than expected, because the next line reads through the pointer.
    ASSERT_NE(r->shape, nullptr) << c.what;
    EXPECT_EQ(r->shape->type, c.shapeType) << c.what;
    EXPECT_NEAR(r->innerRadius, c.inner, 1e-5f) << c.what;
    EXPECT_NEAR(r->reach, c.reach, 1e-5f) << c.what;
    EXPECT_EQ(qvFixture_GetShape(f), r->shape);
    EXPECT_EQ(qvFixture_GetAttachment(f), QV_FIXTURE_ON_BODY);
    EXPECT_EQ(qvFixture_GetBody(f), b);
  }
  // A polytope keeps a copy of the data; a shape type outside the table
  // makes a fixture without a shape (and without a proxy).
  qvFixtureDef none = SphereFixture(1);
  none.shapeType = 9;
  const qvHandle empty = qvBody_CreateFixture(b, none);
  ASSERT_NE(empty, QV_NULL_HANDLE);
  EXPECT_EQ(qvFixture_GetShape(empty), nullptr);
  // A proxy index of -1 means the fixture has no leaf in the broad phase.
  EXPECT_EQ(FixtureRecord(empty)->proxy, -1);
  EXPECT_EQ(qvFixture_GetMass(empty), 0.0f);
}

TEST_F(QvFixtureTest, FixturesListNewestFirstAndEndWithTheNullHandle) {
  const uint16_t id = MakeWorld();
  const qvHandle b = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle f1 = qvBody_CreateFixture(b, SphereFixture(1));
  const qvHandle f2 = qvBody_CreateFixture(b, SphereFixture(2));
  EXPECT_EQ(qvBody_GetFirstFixture(b), f2);
  EXPECT_EQ(qvFixture_GetNext(f2), f1);
  // The literal pins the bit pattern that the other tests compare with as QV_NULL_HANDLE, so a
  // change of the constant shows up here.
  EXPECT_EQ(qvFixture_GetNext(f1), 0xFFFF0000FFFFFFFFull);
  // The radius of 2 enters as its cube: 4/3 x pi x 8 is about 33.5, which is the mass at density
  // 1.
  EXPECT_NEAR(qvFixture_GetMass(f2), 4.0f / 3.0f * QV_PI * 8.0f, 1e-3f);
  // While the world is marked as stepping, the mass getter answers 0, creation returns the null
  // handle and destruction does nothing. The list is read again only after the mark is cleared,
  // because reads are refused too.
  SetStepping(id, true);
  EXPECT_EQ(qvFixture_GetMass(f2), 0.0f);
  EXPECT_EQ(qvBody_CreateFixture(b, SphereFixture(1)), QV_NULL_HANDLE);
  qvBody_DestroyFixture(b, f1);
  SetStepping(id, false);
  // The link to f1 is still there, so the destruction asked for during the step was dropped and
  // not put off until later.
  EXPECT_EQ(qvFixture_GetNext(f2), f1);
}

// Removing the last fixture leaves the body's mass as it was instead of recomputing it from an
// empty list, which would give no mass at all. The proxy and the pool slot are still released.
TEST_F(QvFixtureTest, DestroyingTheOnlyFixtureKeepsTheMass) {
  const uint16_t id = MakeWorld();
  const qvHandle b = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle f = qvBody_CreateFixture(b, SphereFixture(1));
  // Read before the destruction, so that the comparison below is with the mass the sphere gave.
  const float mass = qvBody_GetMass(b);
  qvWorld* w = qvWorld_Get(id);
  EXPECT_EQ(w->broadPhase.proxyCount, 1);
  qvBody_DestroyFixture(b, f);
  EXPECT_EQ(BodyRecord(b)->firstFixture, -1);
  EXPECT_EQ(qvBody_GetMass(b), mass);
  EXPECT_EQ(w->broadPhase.proxyCount, 0);
  EXPECT_EQ(w->pools[QV_POOL_FIXTURES].count, 0);
  EXPECT_EQ(qvFixture_GetShape(f), nullptr) << "the handle is stale";
  qvBody_DestroyFixture(b, f);  // a second time does nothing
}

// The body handle passed to the destruction must be the fixture's owner. Unlinking fb1 by way of
// a's list would damage the lists, so the call is refused with one log line and both lists are
// walked afterwards to show that nothing moved.
TEST_F(QvFixtureTest, AFixtureNamedWithAnotherBodyIsNotDestroyed) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(5, 0, 0));
  const qvHandle fa = qvBody_CreateFixture(a, SphereFixture(1));
  const qvHandle fb1 = qvBody_CreateFixture(b, SphereFixture(1));
  const qvHandle fb2 = qvBody_CreateFixture(b, SphereFixture(2));
  qvBody_DestroyFixture(a, fb1);
  // Exactly one line also shows that the creations above logged nothing; the assert guards the
  // index below.
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_NE(Logs()[0].find("not destroyed"), std::string::npos);
  // Both lists are whole and the fixture still works.
  EXPECT_EQ(qvBody_GetFirstFixture(a), fa);
  EXPECT_EQ(qvFixture_GetNext(fa), QV_NULL_HANDLE);
  EXPECT_EQ(qvBody_GetFirstFixture(b), fb2);
  EXPECT_EQ(qvFixture_GetNext(fb2), fb1);
  EXPECT_NE(qvFixture_GetShape(fb1), nullptr);
  // With the right owner the same handle works, so the refused call did not make it stale.
  qvBody_DestroyFixture(b, fb1);
  EXPECT_EQ(qvFixture_GetNext(fb2), QV_NULL_HANDLE);
  // A fixture handle of another world is not looked for at all.
  const uint16_t other = MakeWorld();
  // A handle carries its world, and slots are numbered per world, so a lookup by slot alone could
  // land on a fixture of a's world.
  const qvHandle foreign = qvBody_CreateFixture(qvBody_Create(other, BodyAt(0, 0, 0)), SphereFixture(1));
  qvBody_DestroyFixture(a, foreign);
  EXPECT_NE(qvFixture_GetShape(foreign), nullptr);
}

// Each contact sits in two lists, one per fixture, and owns a cache record in a second pool. The
// test builds three contacts on one centre fixture, then removes the middle one and finally the
// centre, checking after each step that links, counts and caches agree.
TEST_F(QvFixtureTest, ContactsLinkIntoBothFixturesAndLeaveCleanly) {
  const uint16_t id = MakeWorld();
  BoxData box(qvVec_Set(1, 1, 1));
  qvFixtureDef boxDef = PolytopeFixture(&box.data);
  // Chosen so that the mix is exact: friction combines as the square root of the product,
  // sqrt(0.25 x 1) = 0.5.
  boxDef.friction = 0.25f;
  boxDef.restitution = 0.7f;
  const qvHandle centre = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), boxDef);
  std::vector<qvHandle> others;
  for (int32_t i = 0; i < 3; ++i) {
    qvFixtureDef def = SphereFixture(1);
    def.friction = 1.0f;
    // The sensor is the second of three, so its contact ends up in the middle of the centre's list
    // and is the one removed later.
    def.sensor = i == 1;
    def.rollingCoefficient = 0.5f;
    others.push_back(qvBody_CreateFixture(qvBody_Create(id, BodyAt(1.5f, 0, 0)), def));
  }
  std::vector<int32_t> contacts;
  // The sphere is named first; the polytope (the larger shape type) becomes A.
  for (qvHandle o : others) contacts.push_back(Touch(o, centre));
  qvWorld* w = qvWorld_Get(id);
  for (int32_t i = 0; i < 3; ++i) {
    const qvContact* c = qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], contacts[i]);
    EXPECT_EQ(c->fixtureA, Slot(centre));
    EXPECT_EQ(c->kind, QV_CONTACT_CONVEX);
    EXPECT_FLOAT_EQ(c->friction, 0.5f);
    // The pair takes the 0.7 set on the box and, below, the 0.5 set on the sphere, not an average
    // with the other fixture's value.
    EXPECT_FLOAT_EQ(c->restitution, 0.7f);
    EXPECT_FLOAT_EQ(c->rollingResistance, 0.5f);
    EXPECT_EQ(c->flags, i == 1 ? 0 : QV_CONTACT_ENABLED) << "a sensor's contact is never enabled";
    const qvConvexCache* cache = qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], c->cache);
    // The marker in the first simplex slot says that the cache holds no earlier result to start
    // from.
    EXPECT_EQ(cache->simplex.indexA[0], QV_CACHE_UNUSED);
  }
  EXPECT_EQ(FixtureRecord(centre)->contactCount, 3);
  // Newest first in the centre's list.
  std::vector<qvHandle> listed;
  // The fixture has to be passed along with the contact, since the same contact has a different
  // successor in each of its two lists.
  for (qvHandle c = qvFixture_GetFirstContact(centre); c != QV_NULL_HANDLE; c = qvFixture_GetNextContact(centre, c))
    listed.push_back(c);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(qvHandle_Slot(listed[0]), static_cast<uint32_t>(contacts[2]));
  EXPECT_EQ(qvHandle_Slot(listed[2]), static_cast<uint32_t>(contacts[0]));
  // listed[1] joins the centre with others[1]. Asked for the next contact on behalf of others[0],
  // the getter notices that the fixture is on neither side and returns null instead of following a
  // foreign link.
  EXPECT_EQ(qvFixture_GetNextContact(others[0], listed[1]), QV_NULL_HANDLE) << "not one of its contacts";

  // Friction follows the fixture: sqrt(1 x 0.04).
  qvFixture_SetFriction(centre, 0.04f);
  EXPECT_FLOAT_EQ(qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], contacts[0])->friction, 0.2f);

  // Destroying the middle of the list keeps both neighbours linked.
  qvBody_DestroyFixture(qvFixture_GetBody(others[1]), others[1]);
  listed.clear();
  for (qvHandle c = qvFixture_GetFirstContact(centre); c != QV_NULL_HANDLE; c = qvFixture_GetNextContact(centre, c))
    listed.push_back(c);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(FixtureRecord(centre)->contactCount, 2);
  EXPECT_EQ(ContactCount(id), 2);
  // A contact's cache goes back to its pool with it; a count of 3 here would mean a leaked record.
  EXPECT_EQ(w->pools[QV_POOL_CONVEX_CONTACT_DATA].count, 2);
  // Destroying the body removes its fixture and the two remaining contacts. The surviving spheres
  // must end with an empty edge list, or they would point at freed contact slots.
  qvBody_Destroy(qvFixture_GetBody(centre));
  EXPECT_EQ(ContactCount(id), 0);
  EXPECT_EQ(FixtureRecord(others[0])->firstContactEdge, -1);
  EXPECT_EQ(FixtureRecord(others[0])->contactCount, 0);
}

// The order within a contact follows the shape type and not the order of the arguments, so the
// mesh is A even when it is named second. The kind of pair also selects the pool and the form of
// the cache.
TEST_F(QvFixtureTest, MeshesComeFirstAndTwoMeshesNeverTouch) {
  const uint16_t id = MakeWorld();
  const qvHeightSample samples[4] = {};
  // Two by two samples make a single cell, the smallest grid with triangles.
  const qvHeightFieldDesc field = {2, 2, 1.0f, samples, 0.0f, 1.0f, 4};
  qvFixtureDef ground = SphereFixture(1);
  ground.shapeType = QV_FIXTURE_HEIGHT_FIELD;
  ground.heightField.desc = &field;
  const qvHandle g1 = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_STATIC)), ground);
  const qvHandle g2 = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_STATIC)), ground);
  BoxData box(qvVec_Set(1, 1, 1));
  const qvHandle p = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 1)), PolytopeFixture(&box.data));
  const qvHandle p2 = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 1)), PolytopeFixture(&box.data));
  EXPECT_EQ(Touch(g1, g2), -1);
  qvWorld* w = qvWorld_Get(id);
  // The world has four fixtures at this point, so slot 99 is empty and no contact is made.
  EXPECT_EQ(Touch(p, qvHandle_Make(id, 1, 99)), -1) << "no live fixture in that slot";
  const int32_t c = Touch(p, g1);
  // The result is used as a pool index next, so -1 has to stop the test here.
  ASSERT_GE(c, 0);
  const qvContact* contact = qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], c);
  EXPECT_EQ(contact->fixtureA, Slot(g1));
  EXPECT_EQ(contact->kind, QV_CONTACT_MESH);
  const qvMeshCache* cache = qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], contact->cache);
  EXPECT_EQ(cache->count, 0);
  EXPECT_EQ(cache->candidates, nullptr);
  // Two polytopes keep a separation cache, emptied.
  const qvContact* hulls = qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], Touch(p, p2));
  EXPECT_EQ(qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], hulls->cache)->separation.kind,
            QV_SEPARATION_EMPTY);
}

// Rejects every pair that involves a sphere of radius 2.
void RejectBigSpheres(uint16_t, const qvShape* shape, qvFilter* filter) {
  // The shape may be null, as for a fixture made without one. Clearing the mask rejects the pair
  // unless both fixtures share a nonzero group, which would decide first.
  if (shape && shape->type == QV_SHAPE_SPHERE && shape->radius == 2.0f) filter->maskBits = 0;
}

// A changed filter is applied to existing contacts at once, but new pairs are only asked for
// through the last argument: 0 leaves the broad phase alone, 1 queues the fixture's proxy again
// and raises the new-fixtures flag.
TEST_F(QvFixtureTest, ANewFilterDestroysTheContactsItForbidsAndOnlyThose) {
  const uint16_t id = MakeWorld();
  qvFixtureDef def = SphereFixture(1);
  def.filter = {0x1, 0xFFFF, 0};
  const qvHandle f = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), def);
  def.filter = {0x2, 0xFFFF, 0};
  const qvHandle two = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), def);
  def.filter = {0x4, 0xFFFF, 0};
  const qvHandle four = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), def);
  const qvHandle big = qvBody_CreateFixture(qvBody_Create(id, BodyAt(0, 0, 0)), SphereFixture(2));
  Touch(f, two);
  Touch(f, four);
  Touch(f, big);
  // Set after the three contacts exist, so the hook has no say in their creation and acts only on
  // the later filter changes.
  qvSetFilterHook(&RejectBigSpheres);
  qvWorld* w = qvWorld_Get(id);

  // An equal filter does nothing, even though the hook now rejects a pair.
  qvFixture_SetFilter(f, {0x1, 0xFFFF, 0}, 1);
  EXPECT_EQ(ContactCount(id), 3);
  // Creating the fixtures left queued proxies and flags behind. They are cleared so that the
  // checks below see only what the filter change adds.
  w->flags = 0;
  w->broadPhase.moveCount = 0;
  // 0xFFFB lacks just bit 0x4. The contact with four goes because of the mask, the one with big
  // because of the hook, and the one with two stays since 0xFFFB & 0x2 is nonzero: three contacts
  // become one.
  qvFixture_SetFilter(f, {0x1, 0xFFFB, 0}, 0);  // no longer meets category 4
  EXPECT_EQ(ContactCount(id), 1);
  EXPECT_EQ(qvFixture_GetFirstContact(f), qvFixture_GetFirstContact(two));
  EXPECT_EQ(w->broadPhase.moveCount, 0);
  EXPECT_EQ(w->flags, 0);
  EXPECT_EQ(FixtureRecord(f)->filter.maskBits, 0xFFFBu) << "the hook never changes the stored filter";
  qvFixture_SetFilter(f, {0x1, 0xFFFF, 0}, 1);
  EXPECT_EQ(w->broadPhase.moveCount, 1);
  EXPECT_TRUE(w->flags & QV_WORLD_NEW_FIXTURES);
  // This getter returns the filter after the hook has worked on it, while the record read above
  // holds the filter as it was set.
  const qvFilter seen = qvFixture_GetFilter(FixtureRecord(big), w);
  EXPECT_EQ(seen.maskBits, 0u);
  SetStepping(id, true);
  // An all-zero filter would forbid the last contact. That it survives shows that the call is
  // ignored during a step.
  qvFixture_SetFilter(f, {0, 0, 0}, 1);
  SetStepping(id, false);
  EXPECT_EQ(ContactCount(id), 1);
}

TEST_F(QvFixtureTest, ProxiesCarryTheirFixtureUntilTheTagsAreRefreshed) {
  const uint16_t id = MakeWorld();
  const qvHandle b = qvBody_Create(id, BodyAt(0, 0, 0, QV_BODY_KINEMATIC));
  // Takes up body slot 1, so that b2 lands in slot 2 and its tag cannot be confused with a zero
  // field.
  qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b2 = qvBody_Create(id, BodyAt(0, 0, 0));
  qvHandle f[3];
  for (qvHandle& h : f) h = qvBody_CreateFixture(b2, SphereFixture(1));
  qvBody_CreateFixture(b, SphereFixture(1));
  qvWorld* w = qvWorld_Get(id);
  // Looks the proxy index up on each call instead of keeping it, and reads the tag straight from
  // the tree leaf.
  auto tag = [&](qvHandle h) { return qvDynamicTree_GetUserData(&w->broadPhase.tree, FixtureRecord(h)->proxy); };
  // Before the refresh the tag is the bare fixture slot; kind, ordinal, body and attachment all
  // read 0.
  EXPECT_EQ(tag(f[1]), qvHandle_Slot(f[1]));
  qvBody_RefreshFixtures(b2);
  // List order is newest first: f[2] has ordinal 0.
  for (int32_t i = 0; i < 3; ++i) {
    const uint64_t t = tag(f[i]);
    EXPECT_EQ(qvProxyTag_Fixture(t), qvHandle_Slot(f[i]));
    EXPECT_EQ(qvProxyTag_Kind(t), 0u);
    EXPECT_EQ(qvProxyTag_Ordinal(t), static_cast<uint32_t>(2 - i));
    EXPECT_EQ(qvProxyTag_Body(t), 2u);
    EXPECT_EQ(qvProxyTag_Attachment(t), QV_FIXTURE_ON_BODY);
  }
  // The shifts give the layout: 30 bits of fixture slot, 2 of kind, 17 of ordinal, 13 of body slot
  // and 2 of attachment.
  EXPECT_EQ(qvProxyTag_Make(5, 2, 1, 3, 1), 5ull | (2ull << 30) | (1ull << 32) | (3ull << 49) | (1ull << 62));
  // The refresh takes the body's current kind.
  qvBody_SetType(b2, QV_BODY_STATIC);
  qvBody_RefreshFixtures(b2);
  EXPECT_EQ(qvProxyTag_Kind(tag(f[0])), 2u);
}

// The pre-filter sees nothing but two tags, so it may drop a pair only when the tags prove it
// useless. Static against kinematic is such a pair, and so are two fixtures of body 3.
TEST_F(QvFixtureTest, ThePreFilterDropsOnlyPairsOfOneBodyOrOfTwoBodiesThatCannotMove) {
  const uint64_t dyn3a = qvProxyTag_Make(10, QV_BODY_DYNAMIC, 0, 3, 1);
  const uint64_t dyn3b = qvProxyTag_Make(11, QV_BODY_DYNAMIC, 1, 3, 1);
  const uint64_t dyn4 = qvProxyTag_Make(12, QV_BODY_DYNAMIC, 0, 4, 1);
  const uint64_t stat5 = qvProxyTag_Make(13, QV_BODY_STATIC, 0, 5, 1);
  const uint64_t kin6 = qvProxyTag_Make(14, QV_BODY_KINEMATIC, 0, 6, 1);
  // Its body field and kind are 0 only because nothing was written there. Paired with itself it
  // looks like one body, yet it must be kept, because attachment 0 says that the fields carry no
  // information.
  const uint64_t fresh = 15;  // never refreshed: attachment 0
  struct Case {
    uint64_t a;
    uint64_t b;
    bool drop;
  };
  for (const Case& c : {Case{dyn3a, dyn3b, true}, Case{dyn3a, dyn4, false}, Case{dyn4, stat5, false},
                        Case{stat5, kin6, true}, Case{fresh, dyn3a, false}, Case{fresh, fresh, false}}) {
    EXPECT_EQ(qvProxyTag_DropPair(c.a, c.b), c.drop);
    EXPECT_EQ(qvProxyTag_DropPair(c.b, c.a), c.drop);
  }
}

// Thirteen bits count up to 8191, and that top value is reserved to mean "too large to tell".
// Slots up to 8190 are exact; from 8191 on the field saturates, and a saturated tag proves nothing
// about which body it belongs to.
TEST_F(QvFixtureTest, BodySlotsBeyondTheTagFieldNeverAliasAnotherBody) {
  const uint16_t id = MakeWorld(8200);
  std::vector<qvHandle> bodies;
  // Bodies fill a fresh world's slots in order, so the vector index is also the body slot.
  for (int32_t i = 0; i < 8200; ++i) bodies.push_back(qvBody_Create(id, BodyAt(0, 0, 0)));
  qvWorld* w = qvWorld_Get(id);
  auto refreshedTag = [&](qvHandle body) {
    const qvHandle f = qvBody_CreateFixture(body, SphereFixture(1));
    qvBody_RefreshFixtures(body);
    return qvDynamicTree_GetUserData(&w->broadPhase.tree, FixtureRecord(f)->proxy);
  };
  const uint64_t at0 = refreshedTag(bodies[0]);
  const uint64_t at8190 = refreshedTag(bodies[8190]);
  const uint64_t at8191 = refreshedTag(bodies[8191]);
  const uint64_t at8192 = refreshedTag(bodies[8192]);
  const uint64_t at8193 = refreshedTag(bodies[8193]);
  EXPECT_EQ(qvProxyTag_Body(at8190), 8190u);
  EXPECT_EQ(qvProxyTag_Body(at8191), QV_TAG_BODY_SATURATED);
  EXPECT_EQ(qvProxyTag_Body(at8192), QV_TAG_BODY_SATURATED);
  // Slot 8192 would read as body 0 in thirteen bits, 8193 as body 1.
  EXPECT_FALSE(qvProxyTag_DropPair(at0, at8192));
  // Both fields hold the same saturated value although the bodies differ, so equal fields must not
  // count as one body here.
  EXPECT_FALSE(qvProxyTag_DropPair(at8191, at8192));
  EXPECT_FALSE(qvProxyTag_DropPair(at8192, at8193));
  EXPECT_FALSE(qvProxyTag_DropPair(at8190, at8191));
  // Two fixtures of one such body are left to the full test of the pair.
  const qvHandle second = qvBody_CreateFixture(bodies[8193], SphereFixture(1));
  qvBody_RefreshFixtures(bodies[8193]);
  // at8193 is a copy of the first fixture's tag from before this refresh; its body field is
  // saturated as well.
  const uint64_t again = qvDynamicTree_GetUserData(&w->broadPhase.tree, FixtureRecord(second)->proxy);
  EXPECT_FALSE(qvProxyTag_DropPair(again, at8193));
  // Seventeen bits hold at most 131071. Cut off instead of saturated, 200000 would read as ordinal
  // 68928.
  EXPECT_EQ(qvProxyTag_Ordinal(qvProxyTag_Make(1, 0, 200000, 1, 1)), QV_TAG_ORDINAL_SATURATED);
}

}  // namespace
