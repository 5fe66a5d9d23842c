// Contacts against mesh triangles: capsules (seams, ridges, back faces,
// normals into a neighbour's region), spheres and polytopes (face and edge
// contacts, the cached axis, the triangle index in every key) and the
// polygon clipper.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_contact_queries.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope_builders.h"
#include "qv_test_support.h"

namespace {

using QvCollideMeshTest = QvTest;

constexpr float SKIN = QV_MESH_TRIANGLE_RADIUS;

// A triangle as a mesh hands it out; a neighbour vector of null means no
// neighbour across that edge (the own opposite vertex is filled in).
qvTriangle Triangle(qvVec a, qvVec b, qvVec c, const qvVec* nab = nullptr, const qvVec* nbc = nullptr,
                    const qvVec* nca = nullptr, int32_t index = 7) {
  qvTriangle t;
  t.vertices[0] = a;
  t.vertices[1] = b;
  t.vertices[2] = c;
  const qvVec* n[3] = {nab, nbc, nca};
  const qvVec own[3] = {c, a, b};
  for (int32_t e = 0; e < 3; ++e) {
    t.neighbors[e] = n[e] ? *n[e] : own[e];
    t.edgeFlags[e] = n[e] ? 1 : 0;
  }
  t.triangleIndex = index;
  return t;
}

qvCapsule Capsule(qvVec a, qvVec b, float r) {
  qvCapsule c;
  qvCapsule_Set(&c, a, b, r);
  return c;
}

qvManifold CapsuleContact(const qvTriangle& t, const qvCapsule& c) {
  qvManifold m{};
  m.pointCount = 9;
  qvSimplexCache cache = qvSimplexCache_Empty();
  qvCollideCapsuleTriangle(&m, &cache, &t, &c);
  return m;
}

// ---- capsules ---------------------------------------------------------------

TEST_F(QvCollideMeshTest, ACapsuleAcrossAFlatSeamGetsOneEndFromEachTriangle) {
  // Two coplanar triangles share BC; the capsule lies across it.
  const qvVec A = qvVec_Set(0, 0, 0), B = qvVec_Set(2, 0, 0), C = qvVec_Set(0, 2, 0), D = qvVec_Set(2, 2, 0);
  const qvTriangle t1 = Triangle(A, B, C, nullptr, &D, nullptr, 1);
  const qvTriangle t2 = Triangle(B, D, C, nullptr, nullptr, &A, 2);
  const qvCapsule c = Capsule(qvVec_Set(0.5f, 0.5f, 0.3f), qvVec_Set(1.5f, 1.5f, 0.3f), 0.2f);
  const qvManifold m1 = CapsuleContact(t1, c), m2 = CapsuleContact(t2, c);
  ASSERT_EQ(m1.pointCount, 1);
  ASSERT_EQ(m2.pointCount, 1);
  EXPECT_VEC3_NEAR(m1.normal, 0, 0, 1, 1e-6f);
  EXPECT_VEC3_NEAR(m1.points[0].position, 0.5f, 0.5f, 0.1f, 1e-5f);
  EXPECT_VEC3_NEAR(m2.points[0].position, 1.5f, 1.5f, 0.1f, 1e-5f);
  EXPECT_NEAR(m1.points[0].separation, 0.3f - (SKIN + 0.2f), 1e-5f);
  // Face of the triangle against each end point, stamped with the index.
  EXPECT_EQ(m1.points[0].key.feature.kindA, QV_FEATURE_FACE);
  EXPECT_EQ(m1.points[0].key.feature.indexB, 0);
  EXPECT_EQ(m2.points[0].key.feature.indexB, 1);
  EXPECT_EQ(m1.points[0].key.triangle, 1u);
  EXPECT_EQ(m2.points[0].key.triangle, 2u);
  // Without the neighbour the clipped point at the real edge stays.
  const qvTriangle alone = Triangle(A, B, C, nullptr, nullptr, nullptr, 1);
  const qvManifold m3 = CapsuleContact(alone, c);
  ASSERT_EQ(m3.pointCount, 2);
  EXPECT_EQ(m3.points[1].key.feature.kindA, QV_FEATURE_EDGE);
  EXPECT_EQ(m3.points[1].key.feature.indexA, 1);
}

TEST_F(QvCollideMeshTest, ACapsuleCentredBehindTheTriangleGetsNothing) {
  const qvTriangle t = Triangle(qvVec_Set(0, 0, 0), qvVec_Set(2, 0, 0), qvVec_Set(0, 2, 0));
  EXPECT_EQ(CapsuleContact(t, Capsule(qvVec_Set(0.5f, 0.5f, -0.1f), qvVec_Set(0.7f, 0.5f, -0.1f), 0.5f)).pointCount, 0);
  // The same capsule mirrored to the front touches.
  EXPECT_EQ(CapsuleContact(t, Capsule(qvVec_Set(0.5f, 0.5f, 0.1f), qvVec_Set(0.7f, 0.5f, 0.1f), 0.5f)).pointCount, 2);
}

TEST_F(QvCollideMeshTest, ACapsuleWithoutASegmentLeavesAnEmptyManifold) {
  const qvTriangle t = Triangle(qvVec_Set(0, 0, 0), qvVec_Set(2, 0, 0), qvVec_Set(0, 2, 0));
  // The caller appends every manifold with points; a stale count from the
  // previous triangle would be taken for a contact.
  EXPECT_EQ(CapsuleContact(t, Capsule(qvVec_Set(0.5f, 0.5f, 0.1f), qvVec_Set(0.5f, 0.5f, 0.1f), 0.5f)).pointCount, 0);
}

struct RidgeCase {
  const char* name;
  float fold;  // height of the neighbour's far vertex: negative folds down
  bool edge;   // an edge contact at the ridge
};

TEST_F(QvCollideMeshTest, EdgeAxesOnlyAtConvexRidges) {
  // Triangle in z = 0 with edge AB along x; the neighbour across AB lies at
  // y < 0, folded by the case's height. The capsule crosses the ridge just
  // above it, its lower end over the neighbour.
  const qvVec A = qvVec_Set(0, 0, 0), B = qvVec_Set(4, 0, 0), C = qvVec_Set(2, 4, 0);
  const RidgeCase cases[] = {
      {"convex ridge", -2.0f, true},
      {"flat seam", 0.0f, false},
      {"concave seam", 2.0f, false},
  };
  for (const RidgeCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    const qvVec N = qvVec_Set(2, -4, rc.fold);
    const qvTriangle t = Triangle(A, B, C, &N, nullptr, nullptr);
    const qvManifold m = CapsuleContact(t, Capsule(qvVec_Set(2, -2, -0.2f), qvVec_Set(2, 2, 0.3f), 0.2f));
    ASSERT_GE(m.pointCount, 1);
    const bool edge = m.points[0].key.feature.kindA == QV_FEATURE_EDGE && m.points[0].key.feature.kindB == QV_FEATURE_EDGE &&
                      m.pointCount == 1 && Y(m.normal) < -1e-3f;
    EXPECT_EQ(edge, rc.edge);
    if (rc.edge) {
      EXPECT_EQ(m.points[0].key.feature.indexA, 0);
      EXPECT_EQ(m.points[0].key.triangle, 7u);
    } else {
      // The face of the triangle carries the contact.
      EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
    }
  }
}

TEST_F(QvCollideMeshTest, ANormalIntoANeighboursRegionIsLeftToTheNeighbour) {
  // The capsule's end lies off vertex A, over the neighbours of AB and CA.
  const qvVec A = qvVec_Set(0, 0, 0), B = qvVec_Set(4, 0, 0), C = qvVec_Set(0, 4, 0);
  const qvVec below = qvVec_Set(2, -4, 0), left = qvVec_Set(-4, 2, 0);
  const qvCapsule c = Capsule(qvVec_Set(-0.3f, -0.3f, 0.2f), qvVec_Set(-1, -1, 0.9f), 0.2f);
  EXPECT_EQ(CapsuleContact(Triangle(A, B, C, &below, nullptr, &left), c).pointCount, 0);
  // A lone triangle owns its corner: one point keyed by the vertex.
  const qvManifold m = CapsuleContact(Triangle(A, B, C), c);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.points[0].key.feature.indexA, 0);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_VERTEX);
  EXPECT_EQ(m.points[0].key.feature.kindB, QV_FEATURE_VERTEX);
  EXPECT_EQ(m.points[0].key.feature.indexB, 0);
}

TEST_F(QvCollideMeshTest, ACapsuleParallelToAnEdgeHasNoAxisThere) {
  qvTriangleCapsuleQuery q;
  q.triangle = Triangle(qvVec_Set(0, 0, 0), qvVec_Set(4, 0, 0), qvVec_Set(0, 4, 0));
  q.capsule = Capsule(qvVec_Set(1, -0.1f, 0.1f), qvVec_Set(3, -0.1f, 0.1f), 0.2f);
  qvVec axis;
  EXPECT_EQ(X(qvTriangleCapsuleQuery_EdgeSeparation(&q, &axis, 0)), -QV_FLT_MAX);
  EXPECT_VEC3_NEAR(axis, 0, 0, 0, 0);
  EXPECT_GT(X(qvTriangleCapsuleQuery_EdgeSeparation(&q, &axis, 1)), -QV_FLT_MAX);
  EXPECT_GT(X(qvTriangleCapsuleQuery_EdgeSeparation(&q, &axis, 2)), -QV_FLT_MAX);
}

// ---- spheres ----------------------------------------------------------------

TEST_F(QvCollideMeshTest, SpheresCollideFromTheFrontOnly) {
  const qvTriangle t = Triangle(qvVec_Set(0, 0, 0), qvVec_Set(4, 0, 0), qvVec_Set(0, 4, 0), nullptr, nullptr, nullptr, 31);
  const struct {
    const char* name;
    float z;
    int32_t points;
  } cases[] = {{"above", 0.5f, 1}, {"centre on the plane", 0.0f, 1}, {"just behind", -0.01f, 0}, {"far above", 2.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvSphere s;
    qvSphere_Set(&s, qvVec_Set(1, 1, c.z), 0.5f);
    qvManifold m{};
    m.pointCount = 9;
    qvSimplexCache cache = qvSimplexCache_Empty();
    qvCollideSphereTriangle(&m, &cache, &t, &s);
    ASSERT_EQ(m.pointCount, c.points);
    if (c.points) {
      EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
      EXPECT_NEAR(m.points[0].separation, c.z - (SKIN + 0.5f), 1e-5f);
      EXPECT_EQ(m.points[0].key.triangle, 31u);
    }
  }
}

// ---- polytopes --------------------------------------------------------------

struct OwnedBox {
  qvPolytopeData data;
  qvPolytope shape;
  explicit OwnedBox(qvVec half) {
    qvPolytopeData_Init(&data);
    qvPolytopeData_SetBoxIdentity(&data, half);
    qvPolytope_Set(&shape, &data, qvTransform_Identity(), 1.0f, nullptr, true);
  }
  ~OwnedBox() { qvPolytopeData_Clear(&data); }
};

class QvPolytopeTriangleTest : public QvTest {
 protected:
  void TearDown() override {
    box.reset();
    QvTest::TearDown();
  }
  qvManifold Collide(const qvTriangle& t, const qvTransform& xf, qvSeparationCache* cache) {
    qvManifold m{};
    m.pointCount = 9;
    qvCollidePolytopeTriangle(&m, cache, &t, &box->shape, xf);
    return m;
  }
  std::unique_ptr<OwnedBox> box;
};

qvSeparationCache EmptyCache() { return {0.0f, 0, 0, QV_SEPARATION_EMPTY, 0}; }

TEST_F(QvPolytopeTriangleTest, ABoxRestingOnATriangleGetsFourFacePoints) {
  box = std::make_unique<OwnedBox>(qvVec_Set(1, 1, 1));
  const qvTriangle t = Triangle(qvVec_Set(-10, -10, 0), qvVec_Set(10, -10, 0), qvVec_Set(0, 10, 0), nullptr, nullptr,
                                nullptr, 12);
  const float R = QV_POLYTOPE_RADIUS + SKIN;
  qvSeparationCache cache = EmptyCache();
  const qvTransform xf = {qvVec_Set(0, 0, 0, 1), qvVec_Set(0.5f, -2, 1.2f)};
  const qvManifold m = Collide(t, xf, &cache);
  ASSERT_EQ(m.pointCount, 4);
  EXPECT_VEC3_NEAR(m.normal, 0, 0, 1, 1e-6f);
  std::set<int32_t> vertices;
  for (int32_t i = 0; i < 4; ++i) {
    const qvContactKey& k = m.points[i].key;
    EXPECT_EQ(k.feature.indexA, 0);
    EXPECT_EQ(k.feature.kindA, QV_FEATURE_FACE);
    EXPECT_EQ(k.feature.kindB, QV_FEATURE_VERTEX);
    EXPECT_EQ(k.triangle, 12u);
    vertices.insert(k.feature.indexB);
    EXPECT_NEAR(m.points[i].separation, 0.2f - R, 1e-5f);
    EXPECT_NEAR(Z(m.points[i].position), 0.0f, 1e-5f);
  }
  EXPECT_EQ(vertices.size(), 4u);
  EXPECT_EQ(cache.kind, QV_SEPARATION_FACE_A);
  EXPECT_EQ(cache.indexA, 0);
  EXPECT_NEAR(cache.separation, 0.2f - R, 1e-5f);

  // A little lower, the cached face is trusted and the cache left alone; by
  // more than the slop the full search runs again.
  const qvSeparationCache before = cache;
  const qvManifold again = Collide(t, {xf.q, qvVec_Set(0.5f, -2, 1.15f)}, &cache);
  EXPECT_EQ(again.pointCount, 4);
  EXPECT_EQ(cache.separation, before.separation);
  Collide(t, {xf.q, qvVec_Set(0.5f, -2, 0.9f)}, &cache);
  EXPECT_NEAR(cache.separation, -0.1f - R, 1e-5f);
}

TEST_F(QvPolytopeTriangleTest, ClippedPointsCarryTheTriangleIndex) {
  // A box wider than the triangle: every point comes out of clipping, and
  // the points of two triangles never share a key.
  box = std::make_unique<OwnedBox>(qvVec_Set(3, 3, 1));
  const qvTriangle t1 = Triangle(qvVec_Set(-1, -1, 0), qvVec_Set(1, -1, 0), qvVec_Set(-1, 1, 0), nullptr, nullptr, nullptr, 40);
  const qvTriangle t2 = Triangle(qvVec_Set(1, -1, 0), qvVec_Set(1, 1, 0), qvVec_Set(-1, 1, 0), nullptr, nullptr, nullptr, 41);
  const qvTransform xf = {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 1.3f)};
  std::set<uint64_t> keys;
  int32_t total = 0;
  for (const qvTriangle* t : {&t1, &t2}) {
    qvSeparationCache cache = EmptyCache();
    const qvManifold m = Collide(*t, xf, &cache);
    ASSERT_EQ(m.pointCount, 3);
    for (int32_t i = 0; i < m.pointCount; ++i) {
      EXPECT_EQ(m.points[i].key.feature.kindA, QV_FEATURE_EDGE);
      EXPECT_EQ(m.points[i].key.triangle, static_cast<uint32_t>(t->triangleIndex));
      keys.insert(qvContactKey_Value(m.points[i].key));
      ++total;
    }
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(total));
}

TEST_F(QvPolytopeTriangleTest, APolytopeCentredBehindTheTriangleGetsNothing) {
  box = std::make_unique<OwnedBox>(qvVec_Set(1, 1, 1));
  const qvTriangle t = Triangle(qvVec_Set(-10, -10, 0), qvVec_Set(10, -10, 0), qvVec_Set(0, 10, 0));
  qvSeparationCache cache = EmptyCache();
  EXPECT_EQ(Collide(t, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, -0.01f)}, &cache).pointCount, 0);
  EXPECT_EQ(cache.kind, QV_SEPARATION_EMPTY);
  // Centred on the plane it collides.
  EXPECT_GT(Collide(t, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 0)}, &cache).pointCount, 0);
}

TEST_F(QvPolytopeTriangleTest, ABoxEdgeAcrossAConvexRidgeMakesAnEdgeContact) {
  // The triangle in z = 0, its edge AB along x a ridge folding down 45
  // degrees. A long box turned so that one edge runs nearly across the
  // ridge rests on it.
  box = std::make_unique<OwnedBox>(qvVec_Set(1, 2.5f, 1));
  const qvVec N = qvVec_Set(0, -10, -10);
  const qvTriangle t = Triangle(qvVec_Set(-10, 0, 0), qvVec_Set(10, 0, 0), qvVec_Set(0, 10, 0), &N, nullptr, nullptr, 3);
  const qvVec q = qvQuat_Multiply(AxisAngle(1, 0, 0, 0.35f), AxisAngle(0, 1, 0, 0.78539816f));
  // Lift the box so its lowest edge is 0.05 above the ridge line.
  const qvVec lowest = qvQuat_Rotate(q, qvVec_Set(1, 0, -1));  // middle of the lowest edge
  const qvTransform xf = {q, qvVec_Sub(qvVec_Set(0, 0, 0.05f), qvVec_Set(0, 0, Z(lowest)))};
  qvSeparationCache cache = EmptyCache();
  const qvManifold m = Collide(t, xf, &cache);
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.points[0].key.feature.indexA, 0);
  EXPECT_EQ(m.points[0].key.feature.kindA, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[0].key.feature.kindB, QV_FEATURE_EDGE);
  EXPECT_EQ(m.points[0].key.triangle, 3u);
  EXPECT_EQ(cache.kind, QV_SEPARATION_EDGES);
  EXPECT_LT(Y(m.normal), -0.05f);  // leaning over the ridge
  EXPECT_GT(Z(m.normal), 0.5f);
}

TEST_F(QvPolytopeTriangleTest, TrianglesWithoutAreaMakeNoContact) {
  // Slivers and broken corners from loaded meshes: no face normal, so no
  // contact from any generator rather than points made of NaN.
  box = std::make_unique<OwnedBox>(qvVec_Set(1, 1, 1));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const qvTriangle slivers[] = {
      Triangle(qvVec_Set(-1, 0, 0), qvVec_Set(0, 0, 0), qvVec_Set(1, 0, 0)),
      Triangle(qvVec_Set(0, 0, 0), qvVec_Set(0, 0, 0), qvVec_Set(0, 0, 0)),
      Triangle(qvVec_Set(nan, 0, 0), qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0)),
  };
  for (const qvTriangle& t : slivers) {
    qvManifold m{};
    m.pointCount = 9;
    qvSeparationCache separation = EmptyCache();
    qvCollidePolytopeTriangle(&m, &separation, &t, &box->shape, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 0.5f)});
    EXPECT_EQ(m.pointCount, 0);
    qvSimplexCache simplex = qvSimplexCache_Empty();
    qvSphere s;
    qvSphere_Set(&s, qvVec_Set(0, 0, 0.2f), 0.5f);
    m.pointCount = 9;
    qvCollideSphereTriangle(&m, &simplex, &t, &s);
    EXPECT_EQ(m.pointCount, 0);
    m.pointCount = 9;
    const qvCapsule c = Capsule(qvVec_Set(-0.5f, 0, 0.2f), qvVec_Set(0.5f, 0, 0.2f), 0.3f);
    qvCollideCapsuleTriangle(&m, &simplex, &t, &c);
    EXPECT_EQ(m.pointCount, 0);
  }
}

// ---- clipping and admissible normals ----------------------------------------

// Vertices (x, y) in the plane z = 0, keyed as incident face vertices.
std::vector<qvClipVertex> Polygon(const std::vector<std::pair<float, float>>& points, uint32_t triangle) {
  std::vector<qvClipVertex> v;
  for (size_t i = 0; i < points.size(); ++i) {
    const uint8_t n = static_cast<uint8_t>(i);
    v.push_back({qvVec_Set(points[i].first, points[i].second, 0), n,
                 qvContactKey_Make(0, n, QV_FEATURE_FACE, QV_FEATURE_VERTEX, triangle)});
  }
  return v;
}

TEST_F(QvCollideMeshTest, ClippingKeepsTheInsideAndKeysTheCrossings) {
  const qvVec n = qvVec_Set(1, 0, 0);
  qvClipVertex out[QV_CLIP_MAX_VERTICES];
  // A triangle cut by the plane x = 1 through its vertex (1, 0): that vertex
  // is kept once, no crossing is made at it.
  auto tri = Polygon({{0, -1}, {1, 0}, {0, 1}}, 9);
  EXPECT_EQ(qvClipPolygonByPlane(out, tri.data(), 3, n, 1.0f, 4), 3);
  // Cut through two edges: the square x in [0, 2] at x = 1 keeps 2 + 2.
  auto square = Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 9);
  const int32_t count = qvClipPolygonByPlane(out, square.data(), 4, n, 1.0f, 6);
  ASSERT_EQ(count, 4);
  int32_t crossings = 0;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_LE(X(out[i].point), 1.0f);
    if (out[i].key.feature.kindA == QV_FEATURE_EDGE) {
      ++crossings;
      EXPECT_EQ(out[i].key.feature.indexA, 6);
      EXPECT_EQ(out[i].key.feature.kindB, QV_FEATURE_EDGE);
      EXPECT_EQ(out[i].key.triangle, 9u);
      EXPECT_FLOAT_EQ(X(out[i].point), 1.0f);
      // Keyed by the vertex the crossing edge starts from.
      EXPECT_EQ(out[i].key.feature.indexB, out[i].featureWord);
    }
  }
  EXPECT_EQ(crossings, 2);
  // Everything outside, a segment across, a point.
  EXPECT_EQ(qvClipPolygonByPlane(out, square.data(), 4, n, -1.0f, 0), 0);
  EXPECT_EQ(qvClipPolygonByPlane(out, square.data(), 2, n, 1.0f, 0), 2);
  EXPECT_FLOAT_EQ(X(out[1].point), 1.0f);
  EXPECT_EQ(qvClipPolygonByPlane(out, square.data(), 1, n, 1.0f, 0), 1);
  EXPECT_EQ(qvClipPolygonByPlane(out, square.data() + 1, 1, n, 1.0f, 0), 0);
}

TEST_F(QvCollideMeshTest, ClippingNeverWritesPastThePolygonLimit) {
  std::vector<qvClipVertex> ring;
  for (int32_t i = 0; i < QV_CLIP_MAX_VERTICES; ++i) {
    const float a = 6.2831855f * static_cast<float>(i) / QV_CLIP_MAX_VERTICES;
    ring.push_back({qvVec_Set(std::cos(a), std::sin(a), 0), static_cast<uint32_t>(i), qvContactKey_Make(0, 0, 0, 2)});
  }
  // A plane that cuts off one vertex adds two crossings for it: 33 points
  // would come out of a full ring.
  qvClipVertex out[QV_CLIP_MAX_VERTICES + 8];
  const int32_t count = qvClipPolygonByPlane(out, ring.data(), QV_CLIP_MAX_VERTICES, qvVec_Set(1, 0, 0), 0.99f, 0);
  EXPECT_EQ(count, QV_CLIP_MAX_VERTICES);
}

TEST_F(QvCollideMeshTest, AdmissibleNormalsDependOnTheEdgeTheyLeaveThrough) {
  const qvVec A = qvVec_Set(0, 0, 0), B = qvVec_Set(4, 0, 0), C = qvVec_Set(0, 4, 0);
  const qvVec flat = qvVec_Set(2, -4, 0), down = qvVec_Set(2, -4, -4);
  const qvVec outward = qvVec_Normalize3(qvVec_Set(0, -1, 2));  // leaving through AB
  const struct {
    const char* name;
    const qvVec* neighbor;
    qvVec direction;
    bool admissible;
  } cases[] = {
      {"near the face normal", &flat, qvVec_Normalize3(qvVec_Set(0, -0.05f, 1)), true},
      {"over a flat seam", &flat, outward, false},
      {"over a 45 degree ridge", &down, outward, true},
      {"beyond the ridge's neighbour", &down, qvVec_Normalize3(qvVec_Set(0, -3, 1)), false},
      {"at a boundary edge", nullptr, outward, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qvTriangle t = Triangle(A, B, C, c.neighbor, nullptr, nullptr);
    qvTriangleClipView view;
    qvTriangle_BuildClipPlanes(&view, &t);
    EXPECT_EQ(qvTriangle_IsNormalAdmissible(&view, c.direction), c.admissible);
  }
}

}  // namespace
