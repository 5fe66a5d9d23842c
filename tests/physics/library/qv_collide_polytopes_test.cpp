// Contacts of convex polytopes: against a capsule (the distance query's near
// route and the separating-axis route) and against another polytope (face
// and edge contacts, the per-pair cache, the tolerances between them).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_contact_queries.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope_builders.h"
#include "qv_test_support.h"

namespace {

// A box polytope that owns its data.
struct Box {
  qvPolytopeData data;
  qvPolytope shape;
  explicit Box(qvVec half, float skin = QV_POLYTOPE_RADIUS) {
    qvPolytopeData_Init(&data);
    qvPolytopeData_SetBoxIdentity(&data, half);
    qvPolytope_Set(&shape, &data, qvTransform_Identity(), 1.0f, nullptr, true);
    shape.radius = skin;
  }
  ~Box() { qvPolytopeData_Clear(&data); }
  // The face whose outward normal is n.
  int32_t Face(qvVec n) const {
    for (int32_t f = 0; f < shape.faceCount; ++f)
      if (qvVec_Dot3f(shape.planes[f], n) > 0.999f) return f;
    return -1;
  }
};

qvCapsule Capsule(qvVec a, qvVec b, float r) {
  qvCapsule c;
  qvCapsule_Set(&c, a, b, r);
  return c;
}

qvSeparationCache EmptyCache() { return {0.0f, 0, 0, QV_SEPARATION_EMPTY, 0}; }

class QvPolytopeCapsuleTest : public QvTest {
 protected:
  void SetUp() override {
    QvTest::SetUp();
    box = std::make_unique<Box>(qvVec_Set(2, 2, 1), 0.1f);
  }
  void TearDown() override {
    box.reset();
    QvTest::TearDown();
  }
  qvManifold Collide(const qvCapsule& c) {
    qvManifold m{};
    m.pointCount = 9;
    qvSimplexCache cache = qvSimplexCache_Empty();
    qvCollidePolytopeCapsule(&m, &cache, &box->shape, &c);
    return m;
  }
  std::unique_ptr<Box> box;
};

TEST_F(QvPolytopeCapsuleTest, ACapsuleLyingOnAFaceGetsBothEndsClippedToIt) {
  // Core face at z = 1; the segment 0.5 above it, rA 0.1, rB 0.5.
  const qvManifold m = Collide(Capsule(qvVec_Set(-1, 0, 1.5f), qvVec_Set(3, 0, 1.5f), 0.5f));
  ASSERT_EQ(m.pointCount, 2);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  const int32_t top = box->Face(qvVec_Set(0, 0, 1));
  // The first end lies over the face; the second is clipped back to the
  // side plane x = 2 and keyed by that edge.
  EXPECT_VEC3_NEAR(m.points[0].position, -1, 0, 1, 1e-5f);
  EXPECT_EQ(m.points[0].key.feature.indexA, top);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_FACE);
  EXPECT_EQ(m.points[0].key.feature.indexB, 0);
  EXPECT_EQ(m.points[0].key.feature.kindB, QV_FEATURE_VERTEX);
  EXPECT_VEC3_NEAR(m.points[1].position, 2, 0, 1, 1e-5f);
  EXPECT_EQ(m.points[1].key.feature.kindA, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[1].key.feature.kindB, QV_FEATURE_EDGE);
  for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(m.points[i].separation, -0.1f, 1e-5f);
}

TEST_F(QvPolytopeCapsuleTest, ATiltedCapsuleKeepsOnlyTheEndWithinReach) {
  const qvManifold m = Collide(Capsule(qvVec_Set(-1, 0, 1.5f), qvVec_Set(1, 0, 1.65f), 0.5f));
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.points[0].position, -1, 0, 1, 1e-5f);
  EXPECT_NEAR(m.points[0].separation, -0.1f, 1e-5f);
  EXPECT_EQ(m.points[0].key.feature.indexB, 0);
}

TEST_F(QvPolytopeCapsuleTest, AnEndBeyondAnEdgeIsKeyedByThatEdge) {
  // The end lies diagonally off the edge x = 2, z = 1: the direction is 45
  // degrees from both faces.
  const qvManifold m = Collide(Capsule(qvVec_Set(2.15f, 0, 1.15f), qvVec_Set(4, 0, 3), 0.2f));
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_VEC3_NEAR(m.normal, 0.70710677f, 0, 0.70710677f, 1e-4f);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[0].key.feature.kindB, QV_FEATURE_VERTEX);
  EXPECT_EQ(m.points[0].key.feature.indexB, 0);
  // The named edge joins the two vertices at x = 2, z = 1.
  const qvPolytope& p = box->shape;
  const int32_t e = m.points[0].key.feature.indexA;
  ASSERT_EQ(e % 2, 0);
  const qvVec v0 = p.vertices[p.halfEdges[e].origin], v1 = p.vertices[p.halfEdges[e + 1].origin];
  EXPECT_FLOAT_EQ(X(v0), 2);
  EXPECT_FLOAT_EQ(Z(v0), 1);
  EXPECT_FLOAT_EQ(X(v1), 2);
  EXPECT_FLOAT_EQ(Z(v1), 1);
  const float d = std::sqrt(2 * 0.15f * 0.15f);
  EXPECT_NEAR(m.points[0].separation, d - 0.3f, 1e-5f);
}

TEST_F(QvPolytopeCapsuleTest, APenetratingSegmentUsesTheSeparatingAxes) {
  // Through the box just under the top face: the top face is the best axis.
  qvManifold m = Collide(Capsule(qvVec_Set(-1, 0.5f, 0.8f), qvVec_Set(1, -0.5f, 0.8f), 0.3f));
  ASSERT_EQ(m.pointCount, 2);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  EXPECT_NEAR(m.points[0].separation, -0.2f - 0.4f, 1e-5f);

  // Through a vertical edge region, crossing it: an edge axis beats the
  // faces only by the 0.9 relative and 0.098 absolute margins.
  m = Collide(Capsule(qvVec_Set(1.8f, 2.1f, 0), qvVec_Set(2.1f, 1.8f, 0.2f), 0.3f));
  ASSERT_GE(m.pointCount, 1);
  EXPECT_GT(X(m.normal), 0.5f);
  EXPECT_GT(Y(m.normal), 0.5f);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_EDGE);
}

TEST_F(QvPolytopeCapsuleTest, FaceClipAndParallelEdgeSteps) {
  const int32_t top = box->Face(qvVec_Set(0, 0, 1));
  qvPolytopeCapsuleQuery q{&box->shape, Capsule(qvVec_Set(2.5f, -1, 1.2f), qvVec_Set(3.5f, 1, 1.2f), 0.5f),
                           qvVec_Splat(0.1f), qvVec_Splat(0.5f), qvVec_Splat(-QV_FLT_MAX), top, QV_BEST_FACE};
  qvManifold m{};
  m.pointCount = 5;
  // The segment lies outside the face's side plane x = 2: no face points.
  qvPolytopeCapsuleQuery_FaceContact(&q, &m);
  EXPECT_EQ(m.pointCount, 0);
  // A segment parallel to an edge never makes that edge the axis.
  q.capsule = Capsule(qvVec_Set(2.5f, -1, 1.2f), qvVec_Set(2.5f, 1, 1.2f), 0.5f);
  const qvPolytope& p = box->shape;
  for (int32_t e = 0; e + 1 < p.halfEdgeCount; e += 2) {
    const qvVec edge = qvVec_Sub(p.vertices[p.halfEdges[e + 1].origin], p.vertices[p.halfEdges[e].origin]);
    const bool alongY = std::fabs(Y(edge)) > 0;
    const float s = X(qvPolytopeCapsuleQuery_EdgeSeparation(&q, e));
    if (alongY) {
      EXPECT_EQ(s, -QV_FLT_MAX);
    } else {
      EXPECT_GT(s, -QV_FLT_MAX);
    }
  }
}

TEST_F(QvPolytopeCapsuleTest, NoContactBeyondTheSummedRadii) {
  EXPECT_EQ(Collide(Capsule(qvVec_Set(-1, 0, 1.61f), qvVec_Set(1, 0, 1.61f), 0.5f)).pointCount, 0);
  EXPECT_EQ(Collide(Capsule(qvVec_Set(5, 5, 5), qvVec_Set(6, 6, 6), 0.5f)).pointCount, 0);
}

// ---- polytope pairs ---------------------------------------------------------

class QvPolytopesTest : public QvTest {
 protected:
  void TearDown() override {
    a.reset();
    b.reset();
    QvTest::TearDown();
  }
  qvManifold Collide(const qvTransform& bInA, qvSeparationCache* cache) {
    qvManifold m{};
    m.pointCount = 9;
    qvCollidePolytopes(&m, cache, &a->shape, &b->shape, bInA);
    return m;
  }
  std::unique_ptr<Box> a, b;
};

TEST_F(QvPolytopesTest, StackedCubesTouchAtFourCornersAndReuseTheCachedFace) {
  a = std::make_unique<Box>(qvVec_Set(1, 1, 1));
  b = std::make_unique<Box>(qvVec_Set(1, 1, 1));
  const float r = 2 * QV_POLYTOPE_RADIUS;
  // Core gap 0.5: the skins overlap by r - 0.5.
  const qvTransform bInA = {qvVec_Set(0, 0, 0, 1), qvVec_Set(0.1f, 0.2f, 2.5f)};
  qvSeparationCache cache = EmptyCache();
  qvManifold m = Collide(bInA, &cache);
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  const int32_t top = a->Face(qvVec_Set(0, 0, 1));
  std::set<int32_t> vertices;
  for (int32_t i = 0; i < 4; ++i) {
    const qvContactFeature& k = m.points[i].key.feature;
    EXPECT_EQ(k.indexA, top);
    EXPECT_EQ(k.kindA, QV_FEATURE_FACE);
    EXPECT_EQ(k.kindB, QV_FEATURE_VERTEX);
    vertices.insert(k.indexB);
    EXPECT_NEAR(m.points[i].separation, 0.5f - r, 1e-5f);
    EXPECT_NEAR(Z(m.points[i].position), 1.0f, 1e-5f);
  }
  EXPECT_EQ(vertices.size(), 4u);
  EXPECT_EQ(cache.kind, QV_SEPARATION_FACE_A);
  EXPECT_EQ(cache.indexA, top);
  EXPECT_NEAR(cache.separation, 0.5f - r, 1e-5f);

  // Next step, a little lower: the cached face still holds, the contact is
  // built from it alone and the cache is left as it was.
  const qvSeparationCache before = cache;
  const qvTransform lower = {bInA.q, qvVec_Set(0.1f, 0.2f, 2.45f)};
  m = Collide(lower, &cache);
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_NEAR(m.points[0].separation, 0.45f - r, 1e-5f);
  EXPECT_EQ(cache.separation, before.separation);
  // Moved by more than the slop the full search runs and rewrites it.
  const qvTransform deeper = {bInA.q, qvVec_Set(0.1f, 0.2f, 2.2f)};
  m = Collide(deeper, &cache);
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_NEAR(cache.separation, 0.2f - r, 1e-5f);
}

TEST_F(QvPolytopesTest, ACubeTurned45DegreesClipsToAnOctagonReducedToFour) {
  // Cubes large enough that the turned square reaches past the side planes
  // (pushed out by the skins): the clip leaves an octagon.
  const float h = 3.0f, r = 2 * QV_POLYTOPE_RADIUS;
  a = std::make_unique<Box>(qvVec_Set(h, h, h));
  b = std::make_unique<Box>(qvVec_Set(h, h, h));
  const qvTransform bInA = {AxisAngle(0, 0, 1, 0.78539816f), qvVec_Set(0, 0, 2 * h + 0.2f)};
  qvSeparationCache cache = EmptyCache();
  const qvManifold m = Collide(bInA, &cache);
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  std::set<uint64_t> keys;
  for (int32_t i = 0; i < 4; ++i) {
    const qvVec p = m.points[i].position;
    const float x = std::fabs(X(p)), y = std::fabs(Y(p));
    // Octagon corners: where a side plane of the square cuts an edge of the
    // turned square, keyed by the two edges.
    EXPECT_NEAR(std::fmax(x, y), h + r, 1e-4f) << i;
    EXPECT_NEAR((x + y) / std::sqrt(2.0f), h, 1e-4f) << i;
    EXPECT_NEAR(Z(p), h, 1e-5f);
    EXPECT_EQ(m.points[i].key.feature.kindA, QV_FEATURE_EDGE);
    EXPECT_EQ(m.points[i].key.feature.kindB, QV_FEATURE_EDGE);
    keys.insert(qvContactKey_Value(m.points[i].key));
  }
  EXPECT_EQ(keys.size(), 4u);
  // The four span most of the octagon, not one side of it.
  const qvVec p0 = m.points[0].position, p1 = m.points[1].position, p2 = m.points[2].position;
  EXPECT_GT(std::fabs(Z(qvVec_Cross(qvVec_Sub(p1, p0), qvVec_Sub(p2, p0)))), 2 * h * h);
}

TEST_F(QvPolytopesTest, CrossedEdgesMakeOnePointBetweenThem) {
  a = std::make_unique<Box>(qvVec_Set(1, 1, 1));
  b = std::make_unique<Box>(qvVec_Set(1, 1, 1));
  // A's edge along x at (y 1, z 1) rotated 45 degrees about x; B
  // turned 45 degrees about y, so its lowest edge runs along y.
  const qvVec qa = AxisAngle(1, 0, 0, 0.78539816f);
  const qvVec qb = AxisAngle(0, 1, 0, 0.78539816f);
  // Everything in A's frame: B's orientation relative to A.
  const qvVec rel = qvQuat_Multiply(qvVec_Set(-X(qa), -Y(qa), -Z(qa), qvVec_W(qa)), qb);
  const float gap = 0.3f;
  const qvVec worldB = qvVec_Set(0, 0, 2 * 1.4142135f + gap);
  const qvTransform bInA = {rel, qvQuat_RotateInverse(qa, worldB)};
  qvSeparationCache cache = EmptyCache();
  const qvManifold m = Collide(bInA, &cache);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[0].key.feature.kindB, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[0].key.feature.indexA % 2, 0);
  EXPECT_EQ(m.points[0].key.feature.indexB % 2, 0);
  EXPECT_NEAR(m.points[0].separation, gap - 2 * QV_POLYTOPE_RADIUS, 1e-4f);
  // The normal is world up seen from A; the point midway between the edges.
  EXPECT_VEC3_EQ_VEC(m.normal, qvQuat_RotateInverse(qa, qvVec_Set(0, 0, 1)), 1e-4f);
  EXPECT_VEC3_EQ_VEC(m.points[0].position, qvQuat_RotateInverse(qa, qvVec_Set(0, 0, 1.4142135f + gap / 2)), 1e-4f);
  EXPECT_EQ(cache.kind, QV_SEPARATION_EDGES);
}

TEST_F(QvPolytopesTest, SeparationAlongAFaceOfBIsCachedAsKindTwo) {
  // Large cubes; B turned 45 degrees about z and placed along the diagonal:
  // every face of A still overlaps, one face of B separates.
  a = std::make_unique<Box>(qvVec_Set(5, 5, 5));
  b = std::make_unique<Box>(qvVec_Set(5, 5, 5));
  const qvTransform bInA = {AxisAngle(0, 0, 1, 0.78539816f), qvVec_Set(10, 10, 0)};
  qvPolytopeQuery q;
  q.frameBinA = qvFrame_FromTransform(bInA);
  q.frameAinB = qvTransform_Invert(q.frameBinA);
  q.polytopeA = &a->shape;
  q.polytopeB = &b->shape;
  q.radius = qvVec_Splat(2 * QV_POLYTOPE_RADIUS);
  for (int32_t f = 0; f < a->shape.faceCount; ++f) {
    qvFeatureQuery r;
    qvPolytopeQuery_FaceSeparationA(&q, &r, f);
    EXPECT_LT(X(r.separation), 0.0f);
  }
  qvSeparationCache cache = EmptyCache();
  const qvManifold m = Collide(bInA, &cache);
  EXPECT_EQ(m.pointCount, 0);
  EXPECT_EQ(cache.kind, QV_SEPARATION_FACE_B);
  EXPECT_GT(cache.separation, 0.0f);
  // The separated cached face ends the next call at once, cache untouched.
  const qvSeparationCache before = cache;
  EXPECT_EQ(Collide(bInA, &cache).pointCount, 0);
  EXPECT_EQ(cache.separation, before.separation);
  EXPECT_EQ(cache.indexB, before.indexB);
}

TEST_F(QvPolytopesTest, AFaceOfBMustBeatTheBestFaceOfAByTheMargin) {
  // A small cube under a large slab tilted about y: B's bottom face gains on
  // A's top face as the tilt grows, and takes over only past the margin.
  a = std::make_unique<Box>(qvVec_Set(1, 1, 1));
  b = std::make_unique<Box>(qvVec_Set(6, 6, 1));
  for (float tilt : {0.0f, 0.002f, 0.01f, 0.05f, 0.1f}) {
    SCOPED_TRACE(tilt);
    const qvTransform bInA = {AxisAngle(0, 1, 0, tilt), qvVec_Set(0, 0, 2.2f)};
    qvPolytopeQuery q;
    q.frameBinA = qvFrame_FromTransform(bInA);
    q.frameAinB = qvTransform_Invert(q.frameBinA);
    q.polytopeA = &a->shape;
    q.polytopeB = &b->shape;
    q.radius = qvVec_Splat(2 * QV_POLYTOPE_RADIUS);
    float bestA = -QV_FLT_MAX, bestB = -QV_FLT_MAX;
    for (int32_t f = 0; f < 6; ++f) {
      qvFeatureQuery r;
      qvPolytopeQuery_FaceSeparationA(&q, &r, f);
      bestA = std::fmax(bestA, X(r.separation));
      qvPolytopeQuery_FaceSeparationB(&q, &r, f);
      bestB = std::fmax(bestB, X(r.separation));
    }
    qvSeparationCache cache = EmptyCache();
    const qvManifold m = Collide(bInA, &cache);
    ASSERT_GT(m.pointCount, 0);
    const bool bWins = bestB > bestA * 0.98f + 0.0984251945f;
    EXPECT_EQ(cache.kind, bWins ? QV_SEPARATION_FACE_B : QV_SEPARATION_FACE_A);
    if (tilt == 0.0f) {
      EXPECT_EQ(cache.kind, QV_SEPARATION_FACE_A);
    }
    if (tilt == 0.1f) {
      EXPECT_EQ(cache.kind, QV_SEPARATION_FACE_B);
    }
    // The normal always runs from A towards B.
    EXPECT_GT(Z(m.normal), 0.9f);
  }
}

// Random placements against the distance query: cores within the summed
// skins always touch; cores apart never do unless only a corner-wise axis
// could show it (the axes tested are face normals and edge crossings, whose
// separation is at least the distance over sqrt(3)).
TEST_F(QvPolytopesTest, ContactAgreesWithTheDistanceOfTheCores) {
  a = std::make_unique<Box>(qvVec_Set(1, 0.6f, 0.8f));
  b = std::make_unique<Box>(qvVec_Set(0.7f, 1.1f, 0.5f));
  const float r = 2 * QV_POLYTOPE_RADIUS;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(-1, 1);
  int32_t touching = 0, checked = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    qvVec axis = qvVec_Set(u(rng), u(rng), u(rng));
    if (qvVec_LengthSq3f(axis) < 1e-3f) continue;
    axis = qvVec_Normalize3(axis);
    const qvTransform bInA = {AxisAngle(X(axis), Y(axis), Z(axis), 3.1f * u(rng)),
                              qvVec_Set(2.5f * u(rng), 2.5f * u(rng), 2.5f * u(rng))};
    qvDistanceInput in;
    qvDistanceProxy_Set(&in.proxyA, &a->shape);
    qvDistanceProxy_Set(&in.proxyB, &b->shape);
    in.transformA = qvTransform_Identity();
    in.transformB = bInA;
    in.cache = qvSimplexCache_Empty();
    in.useRadii = 0;
    qvDistanceOutput out;
    qvDistance(&out, in);
    const float d = X(out.distance);
    if (std::fabs(d - r) < 1e-3f) continue;
    ++checked;
    qvSeparationCache cache = EmptyCache();
    const qvManifold m = Collide(bInA, &cache);
    if (d < r) {
      EXPECT_GT(m.pointCount, 0) << "case " << i << " distance " << d;
    }
    if (d > r * std::sqrt(3.0f) + 1e-3f) {
      EXPECT_EQ(m.pointCount, 0) << "case " << i << " distance " << d;
    }
    if (m.pointCount > 0) {
      ++touching;
      EXPECT_NEAR(qvVec_LengthSq3f(m.normal), 1.0f, 1e-4f);
    }
  }
  EXPECT_GT(checked, 2900);
  EXPECT_GT(touching, 500);
}

}  // namespace
