// Contact manifolds: the reduction to four points and the generators of the
// round pairs (spheres, capsules, a polytope against a sphere) with their
// closest-point helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_polytope_builders.h"
#include "qv_test_support.h"

namespace {

using QvCollideRoundTest = QvTest;

qvSphere Sphere(qvVec c, float r) {
  qvSphere s;
  qvSphere_Set(&s, c, r);
  return s;
}

qvCapsule Capsule(qvVec a, qvVec b, float r) {
  qvCapsule c;
  qvCapsule_Set(&c, a, b, r);
  return c;
}

qvManifoldPoint Candidate(float x, float y, float separation) {
  qvManifoldPoint p{};
  p.position = qvVec_Set(x, y, 0);
  p.separation = separation;
  return p;
}

// ---- reduction --------------------------------------------------------------

TEST_F(QvCollideRoundTest, ReductionOfAFilledSquareKeepsItsCorners) {
  // A 3 x 3 grid of equally deep points, a corner first: the corners span
  // the largest area and win, in the order deepest, farthest, widest,
  // most outside.
  std::vector<qvManifoldPoint> candidates;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) candidates.push_back(Candidate(2.0f * i, 2.0f * j, -0.1f));
  for (size_t k = 0; k < candidates.size(); ++k) candidates[k].key = qvContactKey_Make(static_cast<uint8_t>(k), 0, 0, 2);
  qvManifold m{};
  m.normal = qvVec_Set(0, 0, 1);
  qvManifold_Reduce(&m, candidates.data(), static_cast<int32_t>(candidates.size()));
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_VEC3_NEAR(m.points[0].position, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(m.points[1].position, 4, 4, 0, 0);
  EXPECT_VEC3_NEAR(m.points[2].position, 0, 4, 0, 0);
  EXPECT_VEC3_NEAR(m.points[3].position, 4, 0, 0, 0);
  // Whole records are copied, keys included.
  EXPECT_EQ(m.points[2].key.feature.indexA, 2);
  EXPECT_EQ(m.points[3].key.feature.indexA, 6);
}

struct ReduceCase {
  const char* name;
  std::vector<qvManifoldPoint> candidates;
  int32_t count;
  int32_t first;  // index of the candidate chosen first
};

TEST_F(QvCollideRoundTest, ReductionStopsWhenAPointAddsTooLittle) {
  const ReduceCase cases[] = {
      {"all within 0.78 of the deepest", {Candidate(0, 0, -0.2f), Candidate(0.5f, 0.5f, -0.1f), Candidate(-0.7f, 0.1f, -0.1f)}, 1, 0},
      {"on a line", {Candidate(0, 0, -0.1f), Candidate(1, 0, -0.1f), Candidate(2, 0, -0.1f), Candidate(3, 0, -0.1f)}, 2, 0},
      {"a triangle with a point inside", {Candidate(0, 0, -0.1f), Candidate(4, 0, -0.1f), Candidate(0, 4, -0.1f), Candidate(1, 1, -0.1f)}, 3, 0},
      {"the deepest wins only by one percent", {Candidate(0, 0, -1.0f), Candidate(3, 0, -1.005f), Candidate(6, 0, -1.02f)}, 2, 2},
      {"a single candidate", {Candidate(5, 5, 0.0f)}, 1, 0},
  };
  for (const ReduceCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvManifold m{};
    m.normal = qvVec_Set(0, 0, 1);
    qvManifold_Reduce(&m, c.candidates.data(), static_cast<int32_t>(c.candidates.size()));
    EXPECT_EQ(m.pointCount, c.count);
    EXPECT_VEC3_EQ_VEC(m.points[0].position, c.candidates[c.first].position, 0);
  }
}

// ---- spheres and capsules ---------------------------------------------------

TEST_F(QvCollideRoundTest, SpheresTouchAlongTheLineOfCentres) {
  qvManifold m{};
  const qvSphere a = Sphere(qvVec_Set(1, 2, 3), 1), b = Sphere(qvVec_Set(2.5f, 2, 3), 1);
  qvCollideSpheres(&m, &a, &b);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 1, 0, 0, 1e-6f);
  EXPECT_VEC3_NEAR(m.points[0].position, 1.75f, 2, 3, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.5f, 1e-6f);
  EXPECT_EQ(qvContactKey_Value(m.points[0].key), 0u);

  const qvSphere same = Sphere(qvVec_Set(1, 2, 3), 0.5f);
  qvCollideSpheres(&m, &a, &same);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0, 1, 0, 0);
  EXPECT_VEC3_NEAR(m.points[0].position, 1, 2, 3, 0);
  EXPECT_FLOAT_EQ(m.points[0].separation, -1.5f);

  const qvSphere apart = Sphere(qvVec_Set(3.01f, 2, 3), 1);
  m.pointCount = 3;
  qvCollideSpheres(&m, &a, &apart);
  EXPECT_EQ(m.pointCount, 0);
}

TEST_F(QvCollideRoundTest, CapsuleAgainstSphere) {
  qvManifold m{};
  const qvCapsule down = Capsule(qvVec_Set(0, 0, 2), qvVec_Set(0, 0, -2), 0.5f);
  // On the axis: a perpendicular of the axis, the centre as the position.
  const qvSphere onAxis = Sphere(qvVec_Set(0, 0, 1), 0.25f);
  qvCollideCapsuleSphere(&m, &down, &onAxis);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, -1, 0, 0, 1e-6f);
  EXPECT_VEC3_NEAR(m.points[0].position, 0, 0, 1, 1e-6f);
  EXPECT_FLOAT_EQ(m.points[0].separation, -0.75f);
  // Beside the segment: normal away from the axis, the point midway
  // between the two surfaces.
  const qvSphere beside = Sphere(qvVec_Set(1, 0, 0.5f), 0.75f);
  qvCollideCapsuleSphere(&m, &down, &beside);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 1, 0, 0, 1e-6f);
  EXPECT_VEC3_NEAR(m.points[0].position, 0.375f, 0, 0.5f, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.25f, 1e-6f);
  // Past an end cap.
  const qvSphere beyond = Sphere(qvVec_Set(0, 0, -3.5f), 1.1f);
  qvCollideCapsuleSphere(&m, &down, &beyond);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, -1, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.1f, 1e-6f);
  const qvSphere far = Sphere(qvVec_Set(0, 0, -3.5f), 0.5f);
  qvCollideCapsuleSphere(&m, &down, &far);
  EXPECT_EQ(m.pointCount, 0);
}

TEST_F(QvCollideRoundTest, CapsulePairs) {
  qvManifold m{};
  // Crossing axes that touch: the default normal, the point moved half the
  // radius difference along it.
  const qvCapsule a = Capsule(qvVec_Set(-1, 0, 0), qvVec_Set(1, 0, 0), 0.5f);
  const qvCapsule b = Capsule(qvVec_Set(0, -1, 0), qvVec_Set(0, 1, 0), 0.25f);
  qvCollideCapsules(&m, &a, &b);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 1, 0, 0, 0);
  EXPECT_VEC3_NEAR(m.points[0].position, 0.125f, 0, 0, 1e-6f);
  EXPECT_FLOAT_EQ(m.points[0].separation, -0.75f);
  // Parallel overlapping axes: the parallel solve starts at s = 0 and the
  // clamp of t moves s to the start of the overlap.
  const qvCapsule c = Capsule(qvVec_Set(-0.5f, 0.6f, 0), qvVec_Set(1.5f, 0.6f, 0), 0.25f);
  qvCollideCapsules(&m, &a, &c);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0, 1, 0, 1e-6f);
  EXPECT_VEC3_NEAR(m.points[0].position, -0.5f, 0.425f, 0, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.15f, 1e-6f);
  // Parallel, apart.
  const qvCapsule d = Capsule(qvVec_Set(-0.5f, 0.8f, 0), qvVec_Set(1.5f, 0.8f, 0), 0.25f);
  qvCollideCapsules(&m, &a, &d);
  EXPECT_EQ(m.pointCount, 0);
}

// The distance of two segments by a fine search over the first parameter,
// the second projected and clamped.
float BruteSegmentDistance(qvVec p1, qvVec p2, qvVec q1, qvVec q2) {
  const qvVec d2 = qvVec_Sub(q2, q1);
  const float e = qvVec_LengthSq3f(d2);
  float best = QV_FLT_MAX;
  for (int32_t i = 0; i <= 4000; ++i) {
    const float s = static_cast<float>(i) / 4000.0f;
    const qvVec x = qvVec_Add(p1, qvVec_Scale(qvVec_Sub(p2, p1), s));
    float t = e > 0 ? qvVec_Dot3f(qvVec_Sub(x, q1), d2) / e : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    best = std::fmin(best, std::sqrt(qvVec_LengthSq3f(qvVec_Sub(x, qvVec_Add(q1, qvVec_Scale(d2, t))))));
  }
  return best;
}

TEST_F(QvCollideRoundTest, SegmentClosestPointsMatchASearch) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int32_t i = 0; i < 300; ++i) {
    const qvVec p1 = qvVec_Set(u(rng), u(rng), u(rng)), p2 = qvVec_Set(u(rng), u(rng), u(rng));
    qvVec q1 = qvVec_Set(u(rng), u(rng), u(rng)), q2 = qvVec_Set(u(rng), u(rng), u(rng));
    if (i % 10 == 0) q2 = q1;  // a point
    if (i % 10 == 1) q2 = qvVec_Add(q1, qvVec_Sub(p2, p1));  // parallel
    const qvCapsule a = Capsule(p1, p2, 0), b = Capsule(q1, q2, 0);
    qvVec ca, cb;
    const float d = qvSegmentClosestPoints(&ca, &cb, &a, &b);
    EXPECT_NEAR(d, BruteSegmentDistance(p1, p2, q1, q2), 2e-3f) << "case " << i;
    if (d > 1e-3f) {
      EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(qvVec_Sub(cb, ca))), d, 1e-4f);
    }
    // With radii the surfaces move in by both.
    const qvCapsule ra = Capsule(p1, p2, 0.1f), rb = Capsule(q1, q2, 0.2f);
    qvVec sa, sb;
    const float dr = qvSegmentClosestPoints(&sa, &sb, &ra, &rb);
    EXPECT_NEAR(dr, d > 0.3f ? d - 0.3f : 0.0f, 1e-4f);
  }
}

// ---- polytope against sphere ------------------------------------------------

class QvPolytopeSphereTest : public QvTest {
 protected:
  void SetUp() override {
    QvTest::SetUp();
    qvPolytopeData_Init(&data);
    qvPolytopeData_SetBoxIdentity(&data, qvVec_Set(2, 1, 1));
    qvPolytope_Set(&box, &data, qvTransform_Identity(), 1.0f, nullptr, true);
  }
  void TearDown() override {
    qvPolytopeData_Clear(&data);
    QvTest::TearDown();
  }
  qvPolytopeData data;
  qvPolytope box;
};

TEST_F(QvPolytopeSphereTest, OutsideTheCoreTheWitnessPointsGiveTheNormal) {
  qvManifold m{};
  qvSimplexCache cache = qvSimplexCache_Empty();
  const float rA = box.radius;
  const qvSphere s = Sphere(qvVec_Set(0, 0, 1.5f), 0.5f);
  qvCollidePolytopeSphere(&m, &cache, &box, &s);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, 0.5f - (rA + 0.5f), 1e-5f);
  EXPECT_VEC3_NEAR(m.points[0].position, 0, 0, 1.5f - (rA + 0.5f), 1e-5f);
  EXPECT_NE(cache.indexA[0], QV_CACHE_UNUSED);  // the cache was written back

  const qvSphere far = Sphere(qvVec_Set(0, 0, 3), 0.5f);
  qvCollidePolytopeSphere(&m, &cache, &box, &far);
  EXPECT_EQ(m.pointCount, 0);
}

TEST_F(QvPolytopeSphereTest, InsideTheCoreTheShallowestFaceWins) {
  qvManifold m{};
  qvSimplexCache cache = qvSimplexCache_Empty();
  const float r = box.radius + 0.25f;
  // 0.01 behind the +y face, deeper behind every other.
  const qvSphere s = Sphere(qvVec_Set(0.3f, 0.99f, 0.1f), 0.25f);
  qvCollidePolytopeSphere(&m, &cache, &box, &s);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0, 1, 0, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.01f - r, 1e-5f);
  EXPECT_VEC3_NEAR(m.points[0].position, 0.3f, 0.99f - r, 0.1f, 1e-5f);
}

}  // namespace
