// Convex polytope shape: sharing and copying its data, scaling, bounds, ray
// casts, mass, projected area, submerged volume, overlap and the half-edge
// queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/library/qv_math.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_polytope_builders.h"
#include "qv_test_support.h"

namespace {

constexpr float PI = 3.14159265f;

// A box hull of half extents (1, 2, 3) built at run time, for each test.
class QvPolytopeTest : public QvTest {
 protected:
  // The box is built after the base set-up and released before the base tear-down, so its memory
  // comes and goes within the base fixture's lifetime.
  void SetUp() override {
    QvTest::SetUp();
    qvPolytopeData_Init(&box);
    qvPolytopeData_SetBoxIdentity(&box, qvVec_Set(1, 2, 3));
  }
  void TearDown() override {
    qvPolytopeData_Clear(&box);
    QvTest::TearDown();
  }
  // Polytopes that share this data point straight into its arrays, so it must outlive them. Those
  // local to a test body are gone before TearDown clears it.
  qvPolytopeData box;
};

// Hit fractions run from 0 at p1 to 1 at p2, so the expected values in the tests depend on how
// long the ray is.
qvRayCastInput Ray(qvVec p1, qvVec p2, float maxFraction = 1.0f, float radius = 0.0f) {
  return {p1, p2, qvVec_Splat(maxFraction), qvVec_Splat(radius), 0xFFFFFFFFu};
}

TEST_F(QvPolytopeTest, IdentityAlignedDataIsShared) {
  qvPolytope p;
  EXPECT_EQ(p.type, QV_SHAPE_POLYTOPE);
  EXPECT_FLOAT_EQ(p.radius, 0.39370078f);
  // The last argument asks for sharing. It is granted only for an identity placement and aligned
  // vertex and plane arrays; otherwise the call warns and makes a copy.
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  EXPECT_EQ(p.shared, &box);
  EXPECT_EQ(p.vertices, box.vertices);
  EXPECT_EQ(p.halfEdges, box.halfEdges);
  EXPECT_EQ(p.vertexCount, 8);
  EXPECT_EQ(p.faceCount, 6);
  EXPECT_EQ(p.halfEdgeCount, 24);
  EXPECT_TRUE(Warnings().empty());
  // The identity test ignores the quaternion's w.
  qvPolytope q;
  // A quaternion and its negative describe the same rotation, so the data can be shared here
  // without turning anything.
  qvPolytope_Set(&q, &box, {qvVec_Set(0, 0, 0, -1), qvVec_Zero()}, 1.0f, nullptr, true);
  EXPECT_EQ(q.shared, &box);
}

TEST_F(QvPolytopeTest, AnyOtherPlacementWarnsAndCopies) {
  box.tag = 12;
  box.subTag = 3;
  const qvTransform xf = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(5, 0, 0)};
  qvPolytope p;
  qvPolytope_Set(&p, &box, xf, 2.0f, nullptr, true);
  // A refused request to share is no failure: the polytope is complete and usable, it just owns
  // its arrays.
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0],
            "Shallow copy failed because either transform was not identity: YES AND/OR polytope vertex and plane "
            "data was not aligned: NO");
  EXPECT_EQ(p.shared, nullptr);
  EXPECT_NE(p.vertices, box.vertices);
  EXPECT_EQ(p.tag, 12);
  EXPECT_EQ(p.subTag, 3);
  // Scaling by 2 multiplies volume by 8 and area by 4, so 48 becomes 384 and 88 becomes 352.
  EXPECT_NEAR(p.volume, 8.0f * box.volume, 1e-3f);
  EXPECT_NEAR(p.surfaceArea, 4.0f * box.surfaceArea, 1e-3f);
  // Vertex 6 (+, +, +) scaled to (2, 4, 6), turned to (-4, 2, 6), moved to (1, 2, 6).
  EXPECT_VEC3_NEAR(p.vertices[6], 1, 2, 6, 1e-5f);
  // Face 2 (+x): normal turned to +y, offset 2 * 1 + (0, 1, 0) . (5, 0, 0).
  EXPECT_VEC3_NEAR(p.planes[2], 0, 1, 0, 1e-6f);
  EXPECT_NEAR(qvVec_W(p.planes[2]), 2.0f, 1e-5f);
  EXPECT_VEC3_NEAR(p.centroid, 5, 0, 0, 1e-6f);
  // Turning, moving and uniform scaling leave the topology alone, so the half-edges are copied
  // byte for byte.
  EXPECT_EQ(0, std::memcmp(p.halfEdges, box.halfEdges, 24 * sizeof(qvHalfEdge)));
}

TEST_F(QvPolytopeTest, UnalignedDataIsCopiedWithAWarning) {
  // The same hull with its vertex array 4 bytes off a 16-byte boundary.
  std::vector<float> raw(8 * 4 + 4);
  // The four spare floats leave room for the shift. One float forward from a 16-byte boundary is
  // enough to break the alignment; storage that is already off one is used where it starts.
  float* shifted = raw.data() + ((reinterpret_cast<uintptr_t>(raw.data()) % 16 == 0) ? 1 : 0);
  if (reinterpret_cast<uintptr_t>(shifted) % 16 == 0) ++shifted;
  std::memcpy(shifted, box.vertices, 8 * sizeof(qvVec));
  // Only the vertex pointer of this copy differs; the other arrays are still those of box. It is
  // never cleared, because that would free them under the fixture.
  qvPolytopeData off = box;
  off.vertices = reinterpret_cast<qvVec*>(shifted);
  qvPolytope p;
  qvPolytope_Set(&p, &off, qvTransform_Identity(), 1.0f, nullptr, true);
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("not identity: NO AND/OR"), std::string::npos);
  EXPECT_NE(Warnings()[0].find("not aligned: YES"), std::string::npos);
  EXPECT_EQ(p.shared, nullptr);
  // The copy is exact, hence the tolerance of 0: an identity placement at scale 1 must not disturb
  // a single coordinate.
  for (int32_t i = 0; i < 8; ++i) EXPECT_VEC3_EQ_VEC(p.vertices[i], box.vertices[i], 0.0f);
}

TEST_F(QvPolytopeTest, CopiesFromABlockAllocatorGoBackToIt) {
  qvBlockAllocator blocks;
  qvBlockAllocator_Init(&blocks);
  {
    // The inner scope ends the polytope's life while the allocator is still alive. Its destructor
    // hands the arrays back through p.allocator, so the allocator must not be cleared before that.
    qvPolytope p;
    qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, &blocks, false);
    EXPECT_EQ(p.allocator, &blocks);
    EXPECT_GT(blocks.chunkCount, 0);
    // Writing to an owned copy is allowed; through a shared polytope the same line would change
    // the box for everyone using it.
    p.vertices[0] = qvVec_Set(9, 9, 9);
    EXPECT_VEC3_NEAR(box.vertices[0], -1, -2, -3, 0.0f);  // the data is untouched
  }
  // The arrays went back to their classes: a second copy reuses them.
  const int32_t chunks = blocks.chunkCount;
  {
    qvPolytope p;
    qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, &blocks, false);
    EXPECT_EQ(blocks.chunkCount, chunks);
  }
  qvBlockAllocator_Clear(&blocks);
}

TEST_F(QvPolytopeTest, ScalingASharedCopyMakesItsOwnFirst) {
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  const float volume = p.volume, area = p.surfaceArea;
  // Scaling in place would reshape each polytope that shares the data, so Scale first copies the
  // arrays and drops the link. Uneven factors also tilt slanted faces, so plane normals cannot
  // simply be scaled along with the points.
  p.Scale(qvVec_Set(2, 1, 0.5f));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0],
            "Trying to apply scale on a shallow copy of the qvPolytopeData, so now creating a deep copy of "
            "polytopeData to apply scale.");
  EXPECT_EQ(p.shared, nullptr);
  EXPECT_NE(p.vertices, box.vertices);
  EXPECT_VEC3_NEAR(box.vertices[6], 1, 2, 3, 0.0f);  // the shared data is not scaled
  EXPECT_VEC3_NEAR(p.vertices[6], 2, 2, 1.5f, 0.0f);
  // Planes rebuilt from the scaled loops.
  EXPECT_VEC3_NEAR(p.planes[2], 1, 0, 0, 1e-6f);
  // The +x face moves from 1 to 1 * 2 = 2 and the +z face from 3 to 3 * 0.5 = 1.5.
  EXPECT_NEAR(qvVec_W(p.planes[2]), 2.0f, 1e-5f);
  EXPECT_VEC3_NEAR(p.planes[4], 0, 0, 1, 1e-6f);
  EXPECT_NEAR(qvVec_W(p.planes[4]), 1.5f, 1e-5f);
  // Volume and area stay as they were.
  EXPECT_EQ(p.volume, volume);
  EXPECT_EQ(p.surfaceArea, area);
}

TEST_F(QvPolytopeTest, BoundsIncludeTheSkin) {
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  const float r = p.radius;
  const qvTransform xf = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(0, 0, 1)};
  // The quarter turn swaps the x and y half extents to (2, 1, 3), and the shift moves z to the
  // range -2 to 4. The skin radius r is then added on every side.
  const qvAABB b = p.ComputeBounds(qvFrame_FromTransform(xf));
  EXPECT_VEC3_NEAR(b.lower, -2 - r, -1 - r, -2 - r, 1e-5f);
  EXPECT_VEC3_NEAR(b.upper, 2 + r, 1 + r, 4 + r, 1e-5f);
  const qvTransform moved = {qvVec_Set(0, 0, 0, 1), qvVec_Set(10, 0, 0)};
  // The swept box is the union of the boxes at both poses. The second pose spans x 9 to 11, y -2
  // to 2 and z -3 to 3, so the union reaches from (-2, -2, -3) to (11, 2, 4) before the skin.
  const qvAABB s = p.ComputeSweptBounds(qvFrame_FromTransform(xf), qvFrame_FromTransform(moved));
  EXPECT_VEC3_NEAR(s.lower, -2 - r, -2 - r, -3 - r, 1e-5f);
  EXPECT_VEC3_NEAR(s.upper, 11 + r, 2 + r, 4 + r, 1e-5f);
  // Without points: the inverted box.
  qvPolytope empty;
  // With lower at the largest float and upper at its negative, the box is neutral in a union:
  // merging it with another gives the other one back. Code that takes a size or a centre from it
  // must check for an empty polytope first.
  const qvAABB e = empty.ComputeBounds(qvFrame_FromTransform(xf));
  EXPECT_EQ(X(e.lower), 3.40282347e+38f);
  EXPECT_EQ(X(e.upper), -3.40282347e+38f);
}

// fraction and face mean something only for a hit; the rows that miss fill them with 0 and -1, and
// the loop skips them.
struct RayCase {
  const char* name;
  qvVec p1, p2;
  float rayRadius;
  bool hit;
  float fraction;
  int32_t face;
};

TEST_F(QvPolytopeTest, RayCastsAgainstTheBox) {
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  // A fraction is the distance to the face over the ray's length: from x = 5 to the face at 1 is 4
  // of 10, so 0.4. A ray radius of 1 moves the face out to 2 and gives 0.3. The polytope's skin is
  // not counted, or the first case would come out near 0.36. At the corner (1, 2), x/3 + y/4.5 is
  // 0.78, below the 1 that holds along the ray, so that ray passes outside.
  const RayCase cases[] = {
      {"onto +x", qvVec_Set(5, 0, 0), qvVec_Set(-5, 0, 0), 0, true, 0.4f, 2},
      {"onto -z", qvVec_Set(0.5f, 0.5f, -7), qvVec_Set(0.5f, 0.5f, 1), 0, true, 0.5f, 0},
      {"with a ray radius", qvVec_Set(5, 0, 0), qvVec_Set(-5, 0, 0), 1.0f, true, 0.3f, 2},
      {"starts inside", qvVec_Set(0, 0, 0), qvVec_Set(5, 0, 0), 0, false, 0, -1},
      {"parallel outside a face", qvVec_Set(1.5f, -5, 0), qvVec_Set(1.5f, 5, 0), 0, false, 0, -1},
      {"passes a corner", qvVec_Set(3, 0, 0), qvVec_Set(0, 4.5f, 0), 0, false, 0, -1},
      {"stops short", qvVec_Set(5, 0, 0), qvVec_Set(2, 0, 0), 0, false, 0, -1},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvRayCastOutput out{};
    ASSERT_EQ(p.RayCast(&out, Ray(c.p1, c.p2, 1.0f, c.rayRadius), qvTransform_Identity()), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(X(out.fraction), c.fraction, 1e-5f);
    // The feature index names the face that was hit, and the normal is that face's plane normal,
    // not the reversed ray direction.
    EXPECT_EQ(out.featureIndex, c.face);
    EXPECT_VEC3_EQ_VEC(out.normal, p.planes[c.face], 1e-6f);
  }
  // Turned a quarter about z: the +x face looks along +y in the world.
  const qvTransform xf = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(0, 0, 0)};
  qvRayCastOutput out{};
  // Ray and result are both in world space: the hit lies at y = 1, again 4 of 10, and the face's
  // local normal (1, 0, 0) comes back turned to (0, 1, 0).
  ASSERT_TRUE(p.RayCast(&out, Ray(qvVec_Set(0, 5, 0), qvVec_Set(0, -5, 0)), xf));
  EXPECT_NEAR(X(out.fraction), 0.4f, 1e-5f);
  EXPECT_VEC3_NEAR(out.normal, 0, 1, 0, 1e-5f);
}

TEST_F(QvPolytopeTest, MassOfOwnedAndSharedGeometryAgree) {
  const float rho = 0.5f;
  qvPolytope shared, owned;
  // The same box is held once by reference and once as its own copy, so that both kinds of storage
  // are measured against the closed form.
  qvPolytope_Set(&shared, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  qvPolytope_Set(&owned, &box, qvTransform_Identity(), 1.0f, nullptr, false);
  const qvMassData a = shared.ComputeMass(rho), b = owned.ComputeMass(rho);
  const float m = rho * 48.0f;
  EXPECT_NEAR(a.mass, m, 1e-4f);
  EXPECT_NEAR(b.mass, m, 1e-3f);
  // With m = 24 the diagonal is 104, 80 and 40. Mass and inertia scale linearly with the density,
  // while the geometry is stored for unit density.
  const float diag[3] = {m * (4 + 9) / 3, m * (1 + 9) / 3, m * (1 + 4) / 3};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      const float expected = r == c ? diag[r] : 0.0f;
      EXPECT_NEAR(qvVec_Lane(a.inertia.row[r], c), expected, 1e-3f);
      EXPECT_NEAR(qvVec_Lane(b.inertia.row[r], c), expected, 1e-3f);
    }
  // Moved off the origin, the owned copy reports its inertia about the shape
  // origin: the parallel-axis terms appear.
  qvPolytope moved;
  const qvVec c = qvVec_Set(2, 0, -1);
  qvPolytope_Set(&moved, &box, {qvVec_Set(0, 0, 0, 1), c}, 1.0f, nullptr, false);
  const qvMassData mm = moved.ComputeMass(rho);
  EXPECT_VEC3_NEAR(mm.center, 2, 0, -1, 1e-5f);
  // The unmoved box is centred on the origin, so its inertia can be shifted directly. For c = (2,
  // 0, -1) the shift adds 24 * 1, 24 * 5 and 24 * 4 to the diagonal, giving 128, 200 and 136, and
  // leaves an xz term of size 48.
  const qvMat33 expected = qvInertia_Translate(a.inertia, c, m);
  for (int32_t r = 0; r < 3; ++r) EXPECT_VEC3_EQ_VEC(mm.inertia.row[r], expected.row[r], 2e-3f);
}

TEST_F(QvPolytopeTest, ProjectedAreaCountsTheFacesTurnedTowardsTheDirection) {
  // Only faces turned towards the direction may count. Over a closed hull the signed areas cancel,
  // so including the far side would always give 0.
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  EXPECT_NEAR(X(p.GetProjectedArea(qvVec_Set(1, 0, 0))), 4 * 6, 1e-4f);
  EXPECT_NEAR(X(p.GetProjectedArea(qvVec_Set(0, 0, -1))), 2 * 4, 1e-4f);
  const float k = 1.0f / std::sqrt(2.0f);
  // Two faces contribute here, +x with area 24 and +y with area 12, each reduced by the cosine k:
  // 36 * 0.7071 is about 25.46.
  EXPECT_NEAR(X(p.GetProjectedArea(qvVec_Set(k, k, 0))), (24 + 12) * k, 1e-3f);
  EXPECT_NEAR(X(p.GetVolume()), 48.0f, 1e-4f);
  EXPECT_NEAR(X(p.GetSurfaceArea()), 2 * (8 + 12 + 24), 1e-4f);
}

struct SubmergedCase {
  const char* name;
  qvTransform xf;
  float surface;  // world height of the surface (normal +z)
  float volume;
  qvVec centroid;
};

TEST_F(QvPolytopeTest, SubmergedVolumeBelowTheSurface) {
  qvPolytopeData cube;
  qvPolytopeData_Init(&cube);
  qvPolytopeData_SetBoxIdentity(&cube, qvVec_Set(1, 1, 1));
  qvPolytope p;
  qvPolytope_Set(&p, &cube, qvTransform_Identity(), 1.0f, nullptr, true);
  const qvVec still = qvVec_Set(0, 0, 0, 1);
  // The cube spans 2 * 2 in plan, so the volume is 4 times the depth: a surface at -0.5 covers z
  // from -1 to -0.5, giving 2 with the centroid at -0.75. In the tilted case the lower half has a
  // triangular section with its tip at -sqrt(2); a triangle's centroid lies a third of its height
  // from the base, so at -sqrt(2) / 3 = -0.4714.
  const SubmergedCase cases[] = {
      {"wholly below", {still, qvVec_Set(3, 0, -5)}, 0.0f, 8.0f, qvVec_Set(3, 0, -5)},
      {"wholly above", {still, qvVec_Set(3, 0, 5)}, 0.0f, 0.0f, qvVec_Zero()},
      {"half", {still, qvVec_Set(3, 0, 0)}, 0.0f, 4.0f, qvVec_Set(3, 0, -0.5f)},
      {"a quarter", {still, qvVec_Set(0, 0, 0)}, -0.5f, 2.0f, qvVec_Set(0, 0, -0.75f)},
      {"three quarters", {still, qvVec_Set(0, 0, 0)}, 0.5f, 6.0f, qvVec_Set(0, 0, -0.25f)},
      // Turned 45 degrees about x with the surface through the centre: half by
      // symmetry; the centroid of the lower half lies on the z axis.
      {"tilted half", {AxisAngle(1, 0, 0, PI / 4), qvVec_Zero()}, 0.0f, 4.0f, qvVec_Set(0, 0, -0.4714045f)},
  };
  for (const SubmergedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 99s show that the centroid is written even when nothing is submerged: the case above the
    // surface expects zeros, not the old value.
    qvVec centroid = qvVec_Splat(99);
    const qvVec v = p.ComputeSubmergedVolume(&centroid, c.xf, qvVec_Set(0, 0, 1), qvVec_Splat(c.surface));
    EXPECT_NEAR(X(v), c.volume, 1e-4f);
    EXPECT_VEC3_EQ_VEC(centroid, c.centroid, 1e-4f);
  }
  // p still points into the cube's arrays at this point, so no query on p may follow this line.
  qvPolytopeData_Clear(&cube);
}

TEST_F(QvPolytopeTest, OverlapWithAQuerySphere) {
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  EXPECT_TRUE(p.TestPoint(qvVec_Set(0, 0, 0), 0.1f)) << "inside";
  EXPECT_TRUE(p.TestPoint(qvVec_Set(1.4f, 0, 0), 0.5f));
  // The point is 0.6 from the face and the query radius 0.5. The skin is not added, since with its
  // 0.39 the two would overlap.
  EXPECT_FALSE(p.TestPoint(qvVec_Set(1.6f, 0, 0), 0.5f));
  // The point is 0.5 beyond both the +x and the +y face, so testing each plane against 0.7 would
  // report an overlap. The true distance is to the edge, sqrt(0.5^2 + 0.5^2) = 0.707, which only a
  // closest-point test gets right.
  EXPECT_FALSE(p.TestPoint(qvVec_Set(1.5f, 2.5f, 0), 0.7f)) << "off the edge by 0.707";
  EXPECT_TRUE(p.TestPoint(qvVec_Set(1.5f, 2.5f, 0), 0.72f));
}

TEST_F(QvPolytopeTest, SupportVertexFaceAndEdgeQueries) {
  qvPolytope p;
  qvPolytope_Set(&p, &box, qvTransform_Identity(), 1.0f, nullptr, true);
  qvVec v;
  EXPECT_EQ(qvPolytope_GetSupport(&p, &v, qvVec_Set(1, 1, 1)), 6);
  EXPECT_VEC3_NEAR(v, 1, 2, 3, 0.0f);
  // Four vertices tie for this direction and the first one found is kept, so the answer is
  // repeatable from step to step.
  EXPECT_EQ(qvPolytope_GetSupport(&p, &v, qvVec_Set(1, 0, 0)), 1) << "lowest of the four +x vertices";
  // Around vertex 6 the faces are +x (2), +z (4) and +y (5).
  EXPECT_EQ(qvPolytope_GetSupportFace(&p, qvVec_Set(1, 0.1f, 0.1f), 6), 2);
  EXPECT_EQ(qvPolytope_GetSupportFace(&p, qvVec_Set(0, 1, 0.2f), 6), 5);
  EXPECT_EQ(qvPolytope_GetSupportFace(&p, qvVec_Set(0, 0, 1), 6), 4);
  // Only the faces meeting at the given vertex are searched. Their dot products are -1 for +x and
  // 0 for +z and +y, so face 4 wins the tie, although the box has a -x face that would fit the
  // direction exactly.
  EXPECT_EQ(qvPolytope_GetSupportFace(&p, qvVec_Set(-1, 0, 0), 6), 4) << "all turned away: the greatest still wins";
  qvPolytope none;
  EXPECT_EQ(qvPolytope_GetSupportFace(&none, qvVec_Set(1, 0, 0), 0), -1);
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t j = 0; j < 8; ++j) {
      // The search takes the vertices in either order and returns the even half-edge of the pair,
      // so e + 1 is its twin. All bits set means that no edge joins them, which includes i == j.
      const uint32_t e = qvPolytope_FindEdge(&p, i, j);
      if (e == 0xFFFFFFFFu) continue;
      EXPECT_EQ(e % 2, 0u);
      const int32_t a = p.halfEdges[e].origin, b = p.halfEdges[e + 1].origin;
      EXPECT_TRUE((a == i && b == j) || (a == j && b == i));
    }
  // The loop skips pairs without an edge and would pass if none were ever found; this line makes
  // sure that a real edge is.
  EXPECT_NE(qvPolytope_FindEdge(&p, 0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(qvPolytope_FindEdge(&p, 0, 6), 0xFFFFFFFFu) << "a diagonal is no edge";
  // The farthest corner is at sqrt(1 + 4 + 9), about 3.74, and the nearest face at 1; neither
  // includes the skin.
  EXPECT_NEAR(qvPolytope_GetMaxVertexDistance(&p), std::sqrt(14.0f), 1e-6f);
  EXPECT_NEAR(qvPolytope_GetMinFaceDistance(&p), 1.0f, 1e-6f);
  // Without vertices or faces each query returns the value its search starts from: 0 for a
  // maximum, the largest float for a minimum.
  EXPECT_EQ(qvPolytope_GetMaxVertexDistance(&none), 0.0f);
  EXPECT_EQ(qvPolytope_GetMinFaceDistance(&none), 3.40282347e+38f);
}

TEST_F(QvPolytopeTest, TriangleViewOverBorrowedArrays) {
  alignas(16) qvVec vertices[3] = {qvVec_Set(0, 0, 0), qvVec_Set(3, 0, 0), qvVec_Set(0, 3, 0)};
  // Left unset on purpose: SetAsTriangle computes both planes from the vertices and writes them
  // into the caller's array.
  alignas(16) qvVec planes[2];
  // Each entry holds twin offset, origin, face and next. The front runs 0, 2, 4 through vertices
  // 0, 1, 2; the back runs 1, 5, 3 through 1, 0, 2, the opposite way, so its normal points down. A
  // flat triangle thus passes as a closed hull with two faces.
  qvHalfEdge halfEdges[6] = {{+1, 0, 0, 2}, {-1, 1, 1, 5}, {+1, 1, 0, 4},
                             {-1, 2, 1, 1}, {+1, 2, 0, 0}, {-1, 0, 1, 3}};
  uint8_t starts[2] = {0, 1};
  {
    qvPolytope p;
    qvPolytope_SetAsTriangle(&p, vertices, planes, halfEdges, starts);
    EXPECT_EQ(p.borrowed, 1);
    EXPECT_EQ(p.vertexCount, 3);
    EXPECT_EQ(p.faceCount, 2);
    EXPECT_EQ(p.halfEdgeCount, 6);
    EXPECT_EQ(p.volume, 0.0f);
    // The area counts one side only, 3 * 3 / 2 = 4.5, although the view has a front and a back
    // face.
    EXPECT_NEAR(p.surfaceArea, 4.5f, 1e-6f);
    EXPECT_VEC3_NEAR(planes[0], 0, 0, 1, 1e-6f);
    EXPECT_VEC3_NEAR(planes[1], 0, 0, -1, 1e-6f);
    EXPECT_NEAR(qvVec_W(planes[1]), 0.0f, 1e-6f);
    EXPECT_VEC3_NEAR(p.centroid, 1, 1, 0, 1e-6f);
  }  // destruction leaves the borrowed arrays alone
  // The fixture's own box is freed only in TearDown, after this check, so a free counted here
  // would have to come from p releasing arrays it does not own.
  EXPECT_EQ(CountingHeap::Get().frees, 0);
}

}  // namespace
