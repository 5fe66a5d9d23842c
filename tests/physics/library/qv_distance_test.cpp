// Distance query: distances and witness points against closed forms, the
// termination codes, the simplex cache and the solvers' slot order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "physics/library/qv_distance.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_sphere.h"
#include "qv_test_support.h"

namespace {

constexpr float PI = 3.14159265f;

qvDistanceInput Input(const qvDistanceProxy& a, const qvDistanceProxy& b, const qvTransform& ta, const qvTransform& tb,
                      bool useRadii) {
  qvDistanceInput in;
  in.proxyA = a;
  in.proxyB = b;
  in.transformA = ta;
  in.transformB = tb;
  // An empty cache makes each query start cold. Tests that want a warm start set the cache
  // afterwards.
  in.cache = qvSimplexCache_Empty();
  in.useRadii = useRadii ? 1 : 0;
  return in;
}

// The default rotation is the identity, with the scalar part last.
qvTransform At(float x, float y, float z, qvVec q = qvVec_Set(0, 0, 0, 1)) { return {q, qvVec_Set(x, y, z)}; }

// Holds one cube with half extents of 1, used as both A and B in most tests. The proxy is set from
// the polytope and the polytope from its data, so all three are members and live as long as the
// test.
class QvDistanceTest : public QvTest {
 protected:
  void SetUp() override {
    QvTest::SetUp();
    qvPolytopeData_Init(&cubeData);
    qvPolytopeData_SetBoxIdentity(&cubeData, qvVec_Set(1, 1, 1));
    // The order matters: the data must hold the box before the polytope is set from it, and the
    // polytope must be ready before the proxy reads it.
    qvPolytope_Set(&cube, &cubeData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvDistanceProxy_Set(&cubeProxy, &cube);
  }
  void TearDown() override {
    qvPolytopeData_Clear(&cubeData);
    QvTest::TearDown();
  }
  qvPolytopeData cubeData;
  qvPolytope cube;
  qvDistanceProxy cubeProxy;
};

TEST_F(QvDistanceTest, TwoSpheresFiveApart) {
  qvSphere a, b;
  qvSphere_Set(&a, qvVec_Zero(), 1.0f);
  qvSphere_Set(&b, qvVec_Zero(), 1.0f);
  qvDistanceProxy pa, pb;
  qvDistanceProxy_Set(&pa, &a);
  qvDistanceProxy_Set(&pb, &b);
  EXPECT_EQ(pa.count, 1);
  EXPECT_EQ(X(pa.radius), 1.0f);
  // The offset is (3, 4, 0), so the cores are 5 apart along (0.6, 0.8, 0). With radii of 1 the gap
  // is 5 - 2 = 3, and the witness points move inwards by one unit along the normal: A from (1, 2)
  // to (1.6, 2.8) and B from (4, 6) to (3.4, 5.2).
  const qvTransform ta = At(1, 2, 3), tb = At(4, 6, 3);  // 3-4-5
  for (bool useRadii : {false, true}) {
    SCOPED_TRACE(useRadii);
    qvDistanceOutput out;
    qvDistance(&out, Input(pa, pb, ta, tb, useRadii));
    EXPECT_NEAR(X(out.distance), useRadii ? 3.0f : 5.0f, 1e-5f);
    EXPECT_VEC3_NEAR(out.normal, 0.6f, 0.8f, 0, 1e-5f);
    EXPECT_VEC3_NEAR(out.pointA, useRadii ? 1.6f : 1.0f, useRadii ? 2.8f : 2.0f, 3, 1e-5f);
    EXPECT_VEC3_NEAR(out.pointB, useRadii ? 3.4f : 4.0f, useRadii ? 5.2f : 6.0f, 3, 1e-5f);
    // A sphere has a single core vertex, so the first support search can only return the pair
    // already in the simplex, and the query stops there.
    EXPECT_EQ(out.termination, QV_DISTANCE_REPEATED_SUPPORT);
    EXPECT_EQ(out.iterations, 1u);
    EXPECT_EQ(out.cache.indexA[0], 0);
    EXPECT_EQ(out.cache.indexA[1], QV_CACHE_UNUSED);
    // One vertex spans no length, so its metric is zero.
    EXPECT_EQ(out.cache.metric, 0.0f);
  }
  // Closer than the radii: touching, both points on A's core.
  qvDistanceOutput out;
  // The radii add up to 2 but the centres are only 1.5 apart. The distance is held at zero and
  // does not become -0.5.
  qvDistance(&out, Input(pa, pb, At(0, 0, 0), At(1.5f, 0, 0), true));
  EXPECT_EQ(X(out.distance), 0.0f);
  EXPECT_VEC3_EQ_VEC(out.pointB, out.pointA, 0.0f);
}

// Box A stays at the origin, and b is the pose of the second box. The distance is between the
// cores, because the query runs without radii.
struct BoxCase {
  const char* name;
  qvTransform b;
  float distance;
};

TEST_F(QvDistanceTest, BoxToBoxDistances) {
  // Each half extent is 1, so an offset of 5 leaves 5 - 2 = 3 between faces, and an offset of 4
  // leaves 2 on each axis it applies to: sqrt(12) over three axes, sqrt(8) over two. The box
  // turned by 45 degrees reaches sqrt(2) towards A, leaving 4 - 1 - sqrt(2).
  const BoxCase cases[] = {
      {"face to face", At(5, 0, 0), 3.0f},
      {"corner to corner", At(4, 4, 4), std::sqrt(12.0f)},
      {"edge to edge", At(4, 4, 0), std::sqrt(8.0f)},
      {"turned corner to face", At(4, 0, 0, AxisAngle(0, 0, 1, PI / 4)), 3.0f - std::sqrt(2.0f)},
      {"slightly apart", At(0, 2.01f, 0.3f), 0.01f},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvDistanceOutput out;
    qvDistance(&out, Input(cubeProxy, cubeProxy, qvTransform_Identity(), c.b, false));
    EXPECT_NEAR(X(out.distance), c.distance, 1e-4f);
    // The witness points are that far apart, along the normal.
    const qvVec gap = qvVec_Sub(out.pointB, out.pointA);
    EXPECT_NEAR(X(qvVec_Length3(gap)), c.distance, 1e-4f);
    EXPECT_VEC3_EQ_VEC(qvVec_Scale(out.normal, c.distance), gap, 1e-4f);
    EXPECT_NEAR(X(qvVec_Length3(out.normal)), 1.0f, 1e-5f);
    // Point A lies on box A's surface.
    const float ax = std::fabs(X(out.pointA)), ay = std::fabs(Y(out.pointA)), az = std::fabs(Z(out.pointA));
    // For this cube a point is on the surface when its largest coordinate is 1 in size. The check
    // holds whichever face, edge or corner is nearest.
    EXPECT_NEAR(std::fmax(ax, std::fmax(ay, az)), 1.0f, 1e-4f);
  }
}

TEST_F(QvDistanceTest, OverlappingHullsStopWithCode4) {
  qvDistanceOutput out;
  // Each offset is smaller than the full width of 2, so the cubes overlap on every axis. There is
  // no separating direction, and the normal is zero.
  qvDistance(&out, Input(cubeProxy, cubeProxy, qvTransform_Identity(), At(0.5f, 0.3f, -0.2f), true));
  EXPECT_EQ(out.termination, QV_DISTANCE_OVERLAP);
  EXPECT_EQ(X(out.distance), 0.0f);
  EXPECT_VEC3_NEAR(out.normal, 0, 0, 0, 0.0f);
  EXPECT_VEC3_EQ_VEC(out.pointA, out.pointB, 0.0f);
  EXPECT_NE(out.cache.indexA[3], QV_CACHE_UNUSED) << "four vertices cached";
}

TEST_F(QvDistanceTest, SphereAgainstPolytopeAppliesBothRadii) {
  qvSphere s;
  qvSphere_Set(&s, qvVec_Zero(), 0.5f);
  qvDistanceProxy ps;
  qvDistanceProxy_Set(&ps, &s);
  qvDistanceOutput out;
  qvDistance(&out, Input(cubeProxy, ps, At(0, 0, 0, AxisAngle(1, 0, 0, 0.2f)), At(0.2f, -0.1f, 4.5f), true));
  // The turned box's top face: the nearest core point is on its plane.
  const qvVec up = qvQuat_Rotate(AxisAngle(1, 0, 0, 0.2f), qvVec_Set(0, 0, 1));
  // The height of the sphere's centre along the turned normal is about 4.43. Taking off 1 for the
  // face leaves 3.43, and the two radii bring the distance to about 2.54. The centre lies over the
  // inside of the face, so the distance to its plane is the distance to the box.
  const float core = qvVec_Dot3f(up, qvVec_Set(0.2f, -0.1f, 4.5f)) - 1.0f;
  EXPECT_NEAR(X(out.distance), core - 0.5f - 0.39370078f, 1e-4f);
  EXPECT_VEC3_EQ_VEC(out.normal, up, 1e-4f);
}

TEST_F(QvDistanceTest, SupportTakesTheLowestOfEqualVertices) {
  // Four vertices of the cube tie along +x, and the lowest index is taken. A zero direction makes
  // all of them tie and gives 0. A fixed choice among ties keeps the results repeatable.
  EXPECT_EQ(qvDistanceProxy_GetSupport(&cubeProxy, qvVec_Set(1, 0, 0)), 1);
  EXPECT_EQ(qvDistanceProxy_GetSupport(&cubeProxy, qvVec_Set(0, 1, 0)), 4);
  EXPECT_EQ(qvDistanceProxy_GetSupport(&cubeProxy, qvVec_Set(1, 1, 1)), 6);
  EXPECT_EQ(qvDistanceProxy_GetSupport(&cubeProxy, qvVec_Zero()), 0);
}

TEST_F(QvDistanceTest, CoincidentPointsStopAtOnceWithAZeroNormal) {
  const qvVec p[1] = {qvVec_Set(1, 1, 1)};
  // A proxy can also be made by hand from a vertex array, a count and a radius. It points to the
  // array, which therefore has to outlive the query.
  const qvDistanceProxy a = {p, 1, qvVec_Zero()};
  qvDistanceOutput out;
  qvDistance(&out, Input(a, a, At(2, 0, 0), At(2, 0, 0), false));
  // The only vertices coincide, so there is no direction to search in. The query ends before it
  // counts an iteration.
  EXPECT_EQ(out.termination, QV_DISTANCE_DEGENERATE_DIRECTION);
  EXPECT_EQ(out.iterations, 0u);
  EXPECT_EQ(X(out.distance), 0.0f);
  EXPECT_VEC3_NEAR(out.normal, 0, 0, 0, 0.0f);
}

TEST_F(QvDistanceTest, TheCacheRestartsTheNextQueryFromTheFinalSimplex) {
  const qvTransform tb = At(3.2f, 2.1f, 0.4f, AxisAngle(0.0f, 0.6f, 0.8f, 0.5f));
  qvDistanceInput in = Input(cubeProxy, cubeProxy, qvTransform_Identity(), tb, false);
  qvDistanceOutput first;
  qvDistance(&first, in);
  EXPECT_GT(first.iterations, 1u);
  // The transforms stay the same and only the cache changes, so any saving in iterations comes
  // from the cached simplex.
  in.cache = first.cache;
  qvDistanceOutput second;
  qvDistance(&second, in);
  EXPECT_EQ(second.iterations, 1u) << "the cached simplex is already the answer";
  EXPECT_EQ(second.termination, QV_DISTANCE_REPEATED_SUPPORT);
  EXPECT_NEAR(X(second.distance), X(first.distance), 1e-5f);
  EXPECT_VEC3_EQ_VEC(second.pointA, first.pointA, 1e-5f);
  // The answer has to leave the cache byte for byte as it was, or repeated queries on resting
  // shapes would drift.
  EXPECT_EQ(0, std::memcmp(&second.cache, &first.cache, sizeof(qvSimplexCache)));
}

TEST_F(QvDistanceTest, AnUntrustworthyCacheIsDiscarded) {
  const qvTransform tb = At(3.2f, 2.1f, 0.4f, AxisAngle(0.0f, 0.6f, 0.8f, 0.5f));
  qvDistanceInput in = Input(cubeProxy, cubeProxy, qvTransform_Identity(), tb, false);
  qvDistanceOutput fresh;
  qvDistance(&fresh, in);
  // The cases below scale the metric, which would mean nothing for a single vertex, whose metric
  // is zero.
  ASSERT_NE(fresh.cache.indexA[1], QV_CACHE_UNUSED) << "the final simplex has two or more vertices";
  const float metric = fresh.cache.metric;
  struct Case {
    const char* name;
    float metric;
    bool reused;
  };
  // The stored metric is changed instead of the shapes, so the names tell how the real simplex
  // compares with it. A stored value of metric / 4.5 makes the simplex look 4.5 times larger, past
  // the limit of four, while metric / 3 stays within it.
  const Case cases[] = {
      {"grew more than four times", metric / 4.5f, false},
      {"shrank below a quarter", metric * 4.5f, false},
      {"below epsilon", 0.0f, false},
      {"grew threefold", metric / 3.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.cache = fresh.cache;
    in.cache.metric = c.metric;
    qvDistanceOutput out;
    qvDistance(&out, in);
    if (c.reused) {
      EXPECT_EQ(out.iterations, 1u);
    } else {
      // The same number of iterations as a cold start, and below exactly the same point, show that
      // nothing of the cache was used.
      EXPECT_EQ(out.iterations, fresh.iterations) << "started again from vertex 0";
      EXPECT_VEC3_EQ_VEC(out.pointA, fresh.pointA, 0.0f);
    }
    EXPECT_NEAR(X(out.distance), X(fresh.distance), 1e-5f);
  }
  // A cache naming vertices the proxies do not have is not read.
  in.cache = fresh.cache;
  // The cube has eight vertices, so index 200 would read far outside the vertex array. The metric
  // is still good, so only a check of the indices can turn this cache away.
  in.cache.indexA[0] = 200;
  qvDistanceOutput out;
  qvDistance(&out, in);
  EXPECT_EQ(out.iterations, fresh.iterations);
}

TEST_F(QvDistanceTest, ACachedSimplexThatStopsInItsFirstPassRestartsFromTheFirstVertex) {
  // A segment through the origin of B: the cached two-vertex simplex solves
  // to a closest point at the origin with no direction left (code 3), which
  // would restore the cached simplex that no solve ever gave weights to.
  const qvVec segment[2] = {qvVec_Set(-1, 0, 0), qvVec_Set(3, 0, 0)};
  const qvVec point[1] = {qvVec_Zero()};
  const qvDistanceProxy a = {segment, 2, qvVec_Zero()}, b = {point, 1, qvVec_Zero()};
  qvDistanceInput in = Input(a, b, qvTransform_Identity(), qvTransform_Identity(), false);
  qvDistanceOutput fresh;
  // The cold run is the reference, and the cached run below must repeat it exactly.
  qvDistance(&fresh, in);
  in.cache = qvSimplexCache_Empty();
  in.cache.indexA[0] = 0;
  in.cache.indexA[1] = 1;
  in.cache.indexB[0] = 0;
  in.cache.indexB[1] = 0;
  // The vertices lie at -1 and 3 on the x axis, 4 apart, which gives 16. It matches the real
  // simplex, so the cache passes the metric test and the restart has to come from the failed first
  // pass.
  in.cache.metric = 16.0f;  // |w2 - w1|^2: trusted
  qvDistanceOutput cached;
  qvDistance(&cached, in);
  EXPECT_EQ(cached.termination, fresh.termination);
  EXPECT_EQ(cached.iterations, fresh.iterations);
  EXPECT_VEC3_EQ_VEC(cached.pointA, fresh.pointA, 0.0f);
  EXPECT_VEC3_EQ_VEC(cached.pointB, fresh.pointB, 0.0f);
  EXPECT_EQ(X(cached.distance), X(fresh.distance));
  // Both witness points are points of the sets, not weightless sums.
  EXPECT_LE(std::fabs(X(cached.pointA)), 3.0f);
}

// Makes a solver vertex at a given point of the difference B - A, with A's point at the origin so
// that w and wB are equal. The id goes into indexA, where it shows which input vertex ended up in
// which slot.
qvSimplexVertex Vertex(float x, float y, float z, uint32_t id) {
  qvSimplexVertex v;
  v.w = qvVec_Set(x, y, z);
  v.wA = qvVec_Zero();
  v.wB = v.w;
  v.weight = qvVec_Zero();
  v.indexA = id;
  v.indexB = 0;
  return v;
}

TEST_F(QvDistanceTest, SolversKeepSurvivorsInTheirSlots) {
  // Triangle whose edge 23 is nearest the origin: vertex 3 fills slot 1.
  qvSimplex s;
  // The nearest edge runs from (-1, 1) to (3, 1), with its closest point at (0, 1). Vertex 2 is
  // three times nearer to it than vertex 3, so it weighs 0.75 and vertex 3 weighs 0.25: -0.75 +
  // 0.75 = 0.
  s.v[0] = Vertex(0, 5, 0, 1);
  s.v[1] = Vertex(-1, 1, 0, 2);
  s.v[2] = Vertex(3, 1, 0, 3);
  s.count = 3;
  qvVec d;
  ASSERT_TRUE(qvSimplex_Solve3(&s, &d));
  ASSERT_EQ(s.count, 2u);
  EXPECT_EQ(s.v[0].indexA, 3u);
  EXPECT_EQ(s.v[1].indexA, 2u);
  EXPECT_NEAR(X(s.v[0].weight), 0.25f, 1e-6f);  // closest point (0, 1, 0)
  EXPECT_NEAR(X(s.v[1].weight), 0.75f, 1e-6f);
  // The search direction points from the closest point towards the origin.
  EXPECT_VEC3_NEAR(qvVec_Normalize3(d), 0, -1, 0, 1e-6f);

  // Tetrahedron whose face 234 is nearest: slots 4, 2, 3.
  s.v[0] = Vertex(0, 0, 5, 1);
  s.v[1] = Vertex(2, -1, 1, 2);
  s.v[2] = Vertex(-1, 2, 1, 3);
  s.v[3] = Vertex(-1, -1, 1, 4);
  s.count = 4;
  ASSERT_TRUE(qvSimplex_Solve4(&s, &d));
  ASSERT_EQ(s.count, 3u);
  EXPECT_EQ(s.v[0].indexA, 4u);
  EXPECT_EQ(s.v[1].indexA, 2u);
  EXPECT_EQ(s.v[2].indexA, 3u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(X(s.v[i].weight), 1.0f / 3, 1e-6f);
  EXPECT_VEC3_NEAR(qvVec_Normalize3(d), 0, 0, -1, 1e-6f);

  // The origin inside: all four kept, no direction.
  s.v[0] = Vertex(0, 0, 3, 1);
  s.v[1] = Vertex(2, -1, -1, 2);
  s.v[2] = Vertex(-1, 2, -1, 3);
  s.v[3] = Vertex(-1, -1, -1, 4);
  s.count = 4;
  ASSERT_TRUE(qvSimplex_Solve4(&s, &d));
  EXPECT_EQ(s.count, 4u);
  float sum = 0;
  for (int32_t i = 0; i < 4; ++i) sum += X(s.v[i].weight);
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_VEC3_NEAR(d, 0, 0, 0, 0.0f);
}

TEST_F(QvDistanceTest, DegenerateSimplicesAreReportedNotDividedBy) {
  // A triangle so small that its face coordinates and their sum are
  // denormal: the reciprocal estimate of such a sum is infinite, and the
  // weights would poison the closest point. The solver calls it degenerate.
  qvSimplex s;
  // The edges are about 1e-10 long, so the areas are about 1e-20, and a product of two areas is
  // about 1e-40, below the smallest normal float.
  s.v[0] = Vertex(1e-10f, 0, -1, 1);
  s.v[1] = Vertex(0, 1e-10f, -1, 2);
  s.v[2] = Vertex(-1e-10f, -1e-10f, -1, 3);
  s.count = 3;
  qvVec d;
  EXPECT_FALSE(qvSimplex_Solve3(&s, &d));
  // The same triangle at a normal size solves to its face.
  s.v[0] = Vertex(1, 0, -1, 1);
  s.v[1] = Vertex(0, 1, -1, 2);
  s.v[2] = Vertex(-1, -1, -1, 3);
  s.count = 3;
  ASSERT_TRUE(qvSimplex_Solve3(&s, &d));
  EXPECT_EQ(s.count, 3u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(X(s.v[i].weight), 1.0f / 3, 1e-6f);
  // A tetrahedron flattened to denormal volume is refused the same way.
  s.v[0] = Vertex(1, 0, -1e-21f, 1);
  s.v[1] = Vertex(-1, 1, -1e-21f, 2);
  s.v[2] = Vertex(-1, -1, -1e-21f, 3);
  s.v[3] = Vertex(0, 0, 1e-21f, 4);
  s.count = 4;
  // Either result is accepted here. If the solver does answer, every weight it kept has to be
  // finite.
  const bool solved = qvSimplex_Solve4(&s, &d);
  if (solved) {
    for (uint32_t i = 0; i < s.count; ++i) EXPECT_TRUE(std::isfinite(X(s.v[i].weight))) << "slot " << i;
  }
}

TEST_F(QvDistanceTest, RandomHullPairsStayWithinTheIterationLimit) {
  uint32_t seed = 99;
  auto rnd = [&] {
    // A small generator with a fixed seed, so every run tries the same poses and a failure can be
    // repeated. The unsigned product wraps by design, and the top 24 bits give a float from 0 up
    // to but not including 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  std::set<uint32_t> codes;
  for (int32_t trial = 0; trial < 300; ++trial) {
    // The z part is at least 0.1, so the axis can never be too short to normalize.
    const qvVec axis = qvVec_Normalize3(qvVec_Set(rnd() - 0.5f, rnd() - 0.5f, rnd() + 0.1f));
    const qvTransform tb = At(6 * rnd() - 3, 6 * rnd() - 3, 6 * rnd() - 3, AxisAngle(X(axis), Y(axis), Z(axis), 6 * rnd()));
    qvDistanceOutput out;
    qvDistance(&out, Input(cubeProxy, cubeProxy, qvTransform_Identity(), tb, false));
    EXPECT_LE(out.iterations, QV_DISTANCE_MAX_ITERATIONS);
    EXPECT_NE(out.termination, 1u);
    codes.insert(out.termination);
    // Overlapping pairs report a distance of zero, to which the bounds below do not apply. Nearly
    // touching pairs are left out as well.
    if (out.termination != QV_DISTANCE_OVERLAP && X(out.distance) > 1e-3f) {
      // Between the gaps of the cubes' inscribed spheres (radius 1) and of
      // their circumscribed spheres (radius sqrt 3).
      const float centres = X(qvVec_Length3(tb.p));
      // Each cube contains a sphere of radius 1 and fits in one of radius sqrt(3). With centres 5
      // apart, the distance must lie between about 1.54 and 3, however the second cube is turned.
      EXPECT_LE(X(out.distance), centres - 2.0f + 1e-4f);
      EXPECT_GE(X(out.distance), centres - 2.0f * std::sqrt(3.0f) - 1e-4f);
    }
  }
  // Offsets run from -3 to 3 on each axis. This makes sure the trials covered overlaps and not
  // only separated pairs.
  EXPECT_TRUE(codes.count(QV_DISTANCE_OVERLAP)) << "some pairs overlap";
}

}  // namespace
