// Triangle shape: construction, bounds, front-face ray casts, overlap, the
// support vertex and the clip planes built from the neighbourhood.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/library/qv_math.h"
#include "physics/library/qv_triangle.h"
#include "qv_test_support.h"

namespace {

using QvTriangleTest = QvTest;

// A = (0, 0, 0), B = (2, 0, 0), C = (0, 2, 0): the front face looks along +z.
qvTriangle MakeTriangle() {
  // The order A, B, C sets the front: (B - A) x (C - A) = (2, 0, 0) x (0, 2, 0) = (0, 0, 4).
  // Swapping two vertices would turn the face to -z and change what the ray and clip plane tests
  // expect.
  qvTriangle t;
  t.vertices[0] = qvVec_Set(0, 0, 0);
  t.vertices[1] = qvVec_Set(2, 0, 0);
  t.vertices[2] = qvVec_Set(0, 2, 0);
  return t;
}

TEST_F(QvTriangleTest, ConstructionGivesTheStateMeshesFillFrom) {
  qvTriangle t;
  // These three are dirtied after construction, so the checks on them pass only if Reset writes
  // them back.
  t.vertexIds[2] = 7;
  t.edgeFlags[1] = 1;
  t.material = 3;
  t.Reset();
  EXPECT_EQ(t.type, QV_SHAPE_TRIANGLE);
  EXPECT_FLOAT_EQ(t.radius, 0.39370078f);
  for (int32_t id : t.vertexIds) EXPECT_EQ(id, -1);
  for (uint8_t f : t.edgeFlags) EXPECT_EQ(f, 0);
  EXPECT_EQ(t.triangleIndex, -1);
  EXPECT_EQ(t.material, 0);
  EXPECT_EQ(t.attribute, 0);
  EXPECT_EQ(t.flags, 0u);
  EXPECT_VEC3_NEAR(t.neighbors[0], 0, 0, 0, 0.0f);
}

TEST_F(QvTriangleTest, BoundsLeaveOutTheSkin) {
  const qvTriangle t = MakeTriangle();
  // The quaternion has w last, so this pose has no rotation. Its offset takes the vertices to (1,
  // 1, 1), (3, 1, 1) and (1, 3, 1): the box is flat in z, and the zero tolerance lets no margin
  // through.
  const qvTransform xf = {qvVec_Set(0, 0, 0, 1), qvVec_Set(1, 1, 1)};
  const qvAABB box = t.ComputeBounds(qvFrame_FromTransform(xf));
  EXPECT_VEC3_NEAR(box.lower, 1, 1, 1, 0.0f);
  EXPECT_VEC3_NEAR(box.upper, 3, 3, 1, 0.0f);
  const qvTransform up = {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 5)};
  // The second pose alone gives (0, 0, 5) to (2, 2, 5). The swept box is the union with the first
  // one, so its lower x and y come from one pose and its upper x and y from the other.
  const qvAABB swept = t.ComputeSweptBounds(qvFrame_FromTransform(xf), qvFrame_FromTransform(up));
  EXPECT_VEC3_NEAR(swept.lower, 0, 0, 1, 0.0f);
  EXPECT_VEC3_NEAR(swept.upper, 3, 3, 5, 0.0f);
  EXPECT_VEC3_NEAR(t.GetCentroid(), 2.0f / 3, 2.0f / 3, 0, 1e-6f);
  // No mass, no volume.
  EXPECT_EQ(t.ComputeMass(1.0f).mass, 0.0f);
  EXPECT_EQ(X(t.GetVolume()), 0.0f);
}

struct RayCase {
  const char* name;
  qvVec p, q;
  float maxFraction;
  bool hit;
  // Compared only in rows where hit is set.
  float fraction;
};

TEST_F(QvTriangleTest, OnlyTheFrontFaceIsHit) {
  // A hit lies at p + fraction * (q - p). In the slanted row that is (-1, 0.5, 2) + 0.5 * (2, 0,
  // -4) = (0, 0.5, 0), a point on edge CA, so the border counts as inside. The row short of the
  // plane would need a fraction of 0.5 but is allowed 0.4.
  const qvTriangle t = MakeTriangle();
  const RayCase cases[] = {
      {"down through the inside", qvVec_Set(0.5f, 0.5f, 1), qvVec_Set(0.5f, 0.5f, -1), 1, true, 0.5f},
      {"from the back", qvVec_Set(0.5f, 0.5f, -1), qvVec_Set(0.5f, 0.5f, 1), 1, false, 0},
      {"in the plane", qvVec_Set(-1, 0.5f, 0), qvVec_Set(3, 0.5f, 0), 1, false, 0},
      {"starting on the face, inwards", qvVec_Set(0.5f, 0.5f, 0), qvVec_Set(0.5f, 0.5f, -1), 1, true, 0.0f},
      {"starting behind", qvVec_Set(0.5f, 0.5f, -0.5f), qvVec_Set(0.5f, 0.5f, -2), 1, false, 0},
      {"through a vertex", qvVec_Set(2, 0, 1), qvVec_Set(2, 0, -1), 1, true, 0.5f},
      {"along an edge's line", qvVec_Set(1, 0, 1), qvVec_Set(1, 0, -1), 1, true, 0.5f},
      {"outside", qvVec_Set(1.5f, 1.5f, 1), qvVec_Set(1.5f, 1.5f, -1), 1, false, 0},
      {"short of the plane", qvVec_Set(0.5f, 0.5f, 1), qvVec_Set(0.5f, 0.5f, -1), 0.4f, false, 0},
      {"slanted", qvVec_Set(-1, 0.5f, 2), qvVec_Set(1, 0.5f, -2), 1, true, 0.5f},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvRayCastOutput out{};
    ASSERT_EQ(qvRayCastTriangle(&t, &out, c.p, c.q, qvVec_Splat(c.maxFraction)), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(X(out.fraction), c.fraction, 1e-6f);
    EXPECT_VEC3_NEAR(out.normal, 0, 0, 1, 1e-6f);
  }
  // Through the shape interface the ray is carried into the mesh's frame and
  // the normal back out: a triangle turned to face +x.
  const qvTransform xf = {AxisAngle(0, 1, 0, 1.5707964f), qvVec_Set(10, 0, 0)};
  // The quarter turn about y maps a local (x, y, z) to (z, y, -x), so the local point (0.5, 0.5,
  // 0) lands at (10, 0.5, -0.5). The ray runs from x = 12 to x = 8 and meets it halfway.
  const qvRayCastInput in = {qvVec_Set(12, 0.5f, -0.5f), qvVec_Set(8, 0.5f, -0.5f), qvVec_Splat(1), qvVec_Splat(3),
                             0};
  qvRayCastOutput out{};
  ASSERT_TRUE(t.RayCast(&out, in, xf));
  EXPECT_NEAR(X(out.fraction), 0.5f, 1e-5f);
  EXPECT_VEC3_NEAR(out.normal, 1, 0, 0, 1e-5f);
}

// The sphere's radius is held against the distance to the nearest point of the triangle, which
// lies in the face, at a vertex or on an edge depending on the query.
TEST_F(QvTriangleTest, OverlapWithAQuerySphere) {
  const qvTriangle t = MakeTriangle();
  EXPECT_TRUE(t.TestPoint(qvVec_Set(0.5f, 0.5f, 0.3f), 0.5f));
  EXPECT_FALSE(t.TestPoint(qvVec_Set(0.5f, 0.5f, 0.6f), 0.5f));
  EXPECT_TRUE(t.TestPoint(qvVec_Set(2.3f, 0, 0), 0.31f)) << "near vertex B";
  EXPECT_FALSE(t.TestPoint(qvVec_Set(1.5f, 1.5f, 0), 0.6f)) << "beyond the long edge by 0.707";
  EXPECT_TRUE(t.TestPoint(qvVec_Set(1.5f, 1.5f, 0), 0.75f));
}

TEST_F(QvTriangleTest, SupportTakesTheFirstOfEqualMaxima) {
  const qvTriangle t = MakeTriangle();
  qvVec v;
  EXPECT_EQ(qvTriangle_GetSupport(t.vertices, &v, qvVec_Set(1, 0, 0)), 1);
  EXPECT_EQ(qvTriangle_GetSupport(t.vertices, &v, qvVec_Set(0, 1, 0)), 2);
  // Both dot products are 2 and index 1 wins; a search that replaced its best on equality would
  // return 2.
  EXPECT_EQ(qvTriangle_GetSupport(t.vertices, &v, qvVec_Set(1, 1, 0)), 1) << "B and C tie";
  EXPECT_EQ(qvTriangle_GetSupport(t.vertices, &v, qvVec_Set(0, 0, 1)), 0) << "all tie";
  EXPECT_VEC3_NEAR(v, 0, 0, 0, 0.0f);
}

struct ClipCase {
  const char* name;
  uint8_t flag;
  qvVec neighbor;  // across edge AB
  qvVec normal;    // expected plane normal of edge AB
};

TEST_F(QvTriangleTest, EdgePlanesFollowTheNeighbours) {
  // The bent neighbour N = (1, -1, -1) shares AB run backwards, so that both faces wind the same
  // way: (A - B) x (N - B) = (0, -2, 2), which is (0, -k, k) at unit length.
  const float k = 1.0f / std::sqrt(2.0f);
  const ClipCase cases[] = {
      {"no neighbour", 0, qvVec_Zero(), qvVec_Set(0, 0, -1)},
      // Coplanar neighbour (1, -2, 0): its normal, the same as the face's.
      {"coplanar neighbour", 1, qvVec_Set(1, -2, 0), qvVec_Set(0, 0, 1)},
      // Neighbour bent down (convex edge): the neighbour's normal.
      {"neighbour below", 1, qvVec_Set(1, -1, -1), qvVec_Set(0, -k, k)},
      // Neighbour rising above the plane (concave edge): the face normal.
      {"neighbour above", 1, qvVec_Set(1, -1, 1), qvVec_Set(0, 0, 1)},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvTriangle t = MakeTriangle();
    // Only edge 0 varies between rows. Edges 1 and 2 keep the zero flags of construction and so
    // have no neighbour.
    t.edgeFlags[0] = c.flag;
    t.neighbors[0] = c.neighbor;
    qvTriangleClipView view;
    qvTriangle_BuildClipPlanes(&view, &t);
    // The face plane and one plane for each edge.
    EXPECT_EQ(view.planeCount, 4);
    EXPECT_VEC3_NEAR(view.face, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(qvVec_W(view.face), 0.0f, 1e-6f);
    EXPECT_VEC3_EQ_VEC(view.edges[0], c.normal, 1e-5f);
    // w holds the plane's offset, the normal dotted with a point of the edge. A is the origin, so
    // 0 is expected in each row.
    EXPECT_NEAR(qvVec_W(view.edges[0]), qvVec_Dot3f(c.normal, t.vertices[0]), 1e-6f);
    // Edges without neighbours get the reversed face normal, offset at their start.
    EXPECT_VEC3_NEAR(view.edges[1], 0, 0, -1, 1e-6f);
    EXPECT_NEAR(qvVec_W(view.edges[2]), 0.0f, 1e-6f);
    EXPECT_VEC3_NEAR(view.centroid, 2.0f / 3, 2.0f / 3, 0, 1e-6f);
  }
}

}  // namespace
