// World ray casts and box queries: the nearest accepted hit whatever the
// walk's order, filters and the ignored body, rays that only cross fat
// boxes, rays that are not numbers, and result lists that outgrow their
// inline room.
#include <gtest/gtest.h>

#include <random>

#include "physics/library/qv_world_query.h"
#include "qv_scene_fixtures.h"

namespace {

using QvWorldQueryTest = QvSceneTest;

// The default filter carries the category and full mask that SphereFixture gives its spheres, so a
// plain Ray accepts them; tests pass their own filter to leave fixtures out.
qvWorldRayCastInput Ray(qvVec from, qvVec to, qvFilter filter = {1u, 0xFFFFFFFFu, 0}) {
  return {from, to, filter, 0xFFFFFFFFu};
}

TEST_F(QvWorldQueryTest, TheNearestAcceptedFixtureIsReportedWhateverTheWalkOrder) {
  const uint16_t w = MakeScene(256);
  std::mt19937 rng(7);
  // Keeps every sphere of radius 2 clear of both ray ends, at 0 and 1000, so that no ray starts
  // inside a shape.
  std::uniform_real_distribution<float> along(20.0f, 980.0f);
  std::vector<std::pair<float, qvHandle>> spheres;
  for (int32_t i = 0; i < 60; ++i) {
    const float x = along(rng);
    const qvHandle b = qvBody_Create(w, BodyAt(x, 0, 0, QV_BODY_STATIC));
    spheres.push_back({x, qvBody_CreateFixture(b, SphereFixture(2.0f))});
  }
  // Pairs compare by x first. All radii are equal, so the lowest center also has the nearest
  // surface, even where spheres overlap.
  const auto nearest = *std::min_element(spheres.begin(), spheres.end());
  for (const bool forward : {true, false}) {
    const float start = forward ? 0.0f : 1000.0f;
    const float end = forward ? 1000.0f : 0.0f;
    qvWorldRayCastResult r;
    ASSERT_TRUE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Set(start, 0, 0), qvVec_Set(end, 0, 0)), &r));
    const auto want = forward ? nearest : *std::max_element(spheres.begin(), spheres.end());
    EXPECT_EQ(r.fixture, want.second);
    // A sphere at 100 is met at 98 going forward, a fraction of 0.098, and at 102 coming back, a
    // fraction of |102 - 1000| / 1000 = 0.898.
    const float surface = forward ? want.first - 2.0f : want.first + 2.0f;
    EXPECT_NEAR(X(r.point), surface, 1e-3f);
    EXPECT_NEAR(r.fraction, std::fabs(surface - start) / 1000.0f, 1e-5f);
    EXPECT_VEC3_NEAR(r.normal, forward ? -1.0f : 1.0f, 0, 0, 1e-4f);
  }
}

TEST_F(QvWorldQueryTest, RaysSkipFilteredAndIgnoredFixturesAndShapesTheyOnlyPassNear) {
  const uint16_t w = MakeScene();
  const qvHandle near = qvBody_Create(w, BodyAt(20, 0, 0, QV_BODY_STATIC));
  qvFixtureDef f = SphereFixture(2.0f);
  // Category 2 is outside the mask 1 of the first ray but inside the full mask of the default one,
  // so the same sphere is skipped first and hit next.
  f.filter = {2u, 0xFFFFFFFFu, 0};
  qvBody_CreateFixture(near, f);
  const qvHandle far = qvBody_Create(w, BodyAt(60, 0, 0, QV_BODY_STATIC));
  const qvHandle farFixture = qvBody_CreateFixture(far, SphereFixture(2.0f));

  qvWorldRayCastResult r;
  r.fraction = -7.0f;
  ASSERT_TRUE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Zero(), qvVec_Set(100, 0, 0), {1u, 1u, 0}), &r));
  EXPECT_EQ(r.fixture, farFixture) << "the nearer sphere's category is not in the ray's mask";

  ASSERT_TRUE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Zero(), qvVec_Set(100, 0, 0)), &r));
  EXPECT_NE(r.fixture, farFixture);
  ASSERT_TRUE(qvWorld_RayCast(w, near, Ray(qvVec_Zero(), qvVec_Set(100, 0, 0)), &r));
  EXPECT_EQ(r.fixture, farFixture) << "fixtures of the ignored body are skipped";
  // A hit's fraction lies between 0 and 1, so -7 can only survive if nothing wrote to the result.
  // It stays in place through the failing casts below, and the later check covers those too.
  r.fraction = -7.0f;
  // Starts at 40, beyond the near sphere's end at 22, which leaves the ignored body as the sole
  // candidate on the path.
  EXPECT_FALSE(qvWorld_RayCast(w, far, Ray(qvVec_Set(40, 0, 0), qvVec_Set(100, 0, 0)), &r));
  EXPECT_EQ(r.fraction, -7.0f) << "a miss leaves the result alone";

  // Inside the far sphere's fat box, past its surface.
  EXPECT_FALSE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Set(60, 3, -10), qvVec_Set(60, 3, 10)), &r));

  EXPECT_FALSE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Zero(), qvVec_Set(std::nanf(""), 0, 0)), &r));
  EXPECT_FALSE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Set(INFINITY, 0, 0), qvVec_Set(100, 0, 0)), &r));
  EXPECT_EQ(r.fraction, -7.0f) << "a ray that is not a number hits nothing, at no fraction";
  EXPECT_FALSE(qvWorld_RayCast(200, QV_NULL_HANDLE, Ray(qvVec_Zero(), qvVec_Set(100, 0, 0)), &r));
}

TEST_F(QvWorldQueryTest, AShapeMadeFromNumbersThatAreNotNumbersIsNeverHit) {
  const uint16_t w = MakeScene();
  const qvHandle broken = qvBody_Create(w, BodyAt(0, 0, 0, QV_BODY_STATIC));
  qvBody_CreateFixture(broken, CapsuleFixture(qvVec_Set(std::nanf(""), -2, -6), qvVec_Set(-4, -6, 0), 8.0f));
  const qvHandle behind = qvBody_Create(w, BodyAt(-40, -40, -40, QV_BODY_STATIC));
  const qvHandle sphere = qvBody_CreateFixture(behind, SphereFixture(2.0f));
  qvWorldRayCastResult r;
  // The ray ends at the sphere's center about 80 units away, so it must enter the surface near
  // fraction 78 / 80 = 0.975 after passing the broken capsule's surroundings.
  ASSERT_TRUE(qvWorld_RayCast(w, QV_NULL_HANDLE, Ray(qvVec_Set(-14, 14, 13), qvVec_Set(-40, -40, -40)), &r));
  EXPECT_EQ(r.fixture, sphere);
  // Both comparisons are false for NaN, so together they also rule out a fraction that is not a
  // number.
  EXPECT_GE(r.fraction, 0.0f);
  EXPECT_LE(r.fraction, 1.0f);
}

TEST_F(QvWorldQueryTest, ABoxQueryListsEveryAcceptedFixtureAndGrowsPastItsInlineRoom) {
  const uint16_t w = MakeScene(128);
  std::vector<qvHandle> all;
  for (int32_t i = 0; i < 40; ++i) {
    const qvHandle b = qvBody_Create(w, BodyAt(i * 10.0f, 0, 0, QV_BODY_STATIC));
    qvFixtureDef f = SphereFixture(1.0f);
    // The first query has group 0 and still lists this fixture; the second shares its group -3 and
    // must leave it out.
    if (i == 7) f.filter.group = -3;
    all.push_back(qvBody_CreateFixture(b, f));
  }
  qvQueryResult list;
  qvQueryResult_Init(&list);
  qvWorld_QueryBox(w, &list, qvVec_Set(-5, -5, -5), qvVec_Set(400, 5, 5), {1u, 0xFFFFFFFFu, 0});
  EXPECT_EQ(list.count, 40);
  EXPECT_EQ(list.capacity, 64);
  EXPECT_NE(list.handles, list.inlineRoom);
  std::vector<qvHandle> got(list.handles, list.handles + list.count);
  // The walk's order is no part of the contract, so both lists are sorted before they are
  // compared.
  std::sort(got.begin(), got.end());
  std::vector<qvHandle> want = all;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // Reuses the filled list: 39 rather than 40 + 39 shows that a query starts the list over instead
  // of appending.
  qvWorld_QueryBox(w, &list, qvVec_Set(-5, -5, -5), qvVec_Set(400, 5, 5), {1u, 0xFFFFFFFFu, -3});
  EXPECT_EQ(list.count, 39);
  for (int32_t i = 0; i < list.count; ++i) EXPECT_NE(list.handles[i], all[7]) << "the query's own negative group";

  const int32_t count = list.count;
  qvWorld_QueryBox(128, &list, qvVec_Set(-5, -5, -5), qvVec_Set(5, 5, 5), {1u, 0xFFFFFFFFu, 0});
  EXPECT_EQ(list.count, count) << "an invalid world leaves the list alone";
  qvQueryResult_Release(&list);
  // Release also points the list back at its inline room, so it no longer refers to the grown
  // array.
  EXPECT_EQ(list.handles, list.inlineRoom);
}

}  // namespace
