// Run-time hull builders: boxes, cylinders and prisms, their half-edge
// structure and their mass properties.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope_builders.h"
#include "qv_test_support.h"

namespace {

using QvBuildersTest = QvTest;

constexpr float PI = 3.14159265f;

// Checks that data describes a closed convex hull: twins pair up, every face
// loop closes over half-edges of that face, each loop winds counter-clockwise
// about its outward plane normal and all vertices lie on or inside every
// plane.
void ExpectValidHull(const qvPolytopeData& d, float eps) {
  // The ASSERT macros return from this helper only, which is why it must be void; the calling test
  // carries on after a failure here. Empty data counts as a failure, so callers must not pass a
  // cleared hull.
  ASSERT_GT(d.vertexCount, 0);
  std::vector<int32_t> seen(d.halfEdgeCount, 0);
  for (int32_t e = 0; e < d.halfEdgeCount; ++e) {
    const qvHalfEdge& h = d.halfEdges[e];
    // Twins sit next to each other and twin is a relative offset, not an index: half-edge 4 holds
    // +1 and half-edge 5 holds -1. Code that adds or reorders half-edges must keep these even-odd
    // pairs.
    ASSERT_EQ(h.twin, e % 2 == 0 ? +1 : -1) << "half-edge " << e;
    const qvHalfEdge& twin = d.halfEdges[e + h.twin];
    EXPECT_EQ(twin.origin, d.halfEdges[h.next].origin) << "the twin of " << e << " starts where it ends";
    EXPECT_NE(twin.face, h.face);
  }
  for (int32_t f = 0; f < d.faceCount; ++f) {
    const qvVec plane = d.planes[f];
    EXPECT_NEAR(X(qvVec_Length3(plane)), 1.0f, 1e-5f) << "face " << f;
    // Summing the cross products of successive vertices round a closed loop gives twice its area
    // along the normal the winding implies, wherever the origin lies. A counter-clockwise unit
    // square in the xy plane sums to (0, 0, 2); a clockwise one would give -1 in the dot product
    // below.
    qvVec newell = qvVec_Zero();
    int32_t e = d.faceStarts[f], steps = 0;
    do {
      // A chain of next links that never returns to its start would spin here for ever, so the
      // walk is cut off after as many steps as there are half-edges.
      ASSERT_LT(steps++, d.halfEdgeCount) << "face " << f << " never closes";
      EXPECT_EQ(d.halfEdges[e].face, f);
      ++seen[e];
      const qvVec p = d.vertices[d.halfEdges[e].origin];
      const qvVec q = d.vertices[d.halfEdges[d.halfEdges[e].next].origin];
      // A plane keeps its unit normal in xyz and its offset in w, so a point on it satisfies
      // dot(normal, p) = w.
      EXPECT_NEAR(qvVec_Dot3f(plane, p), qvVec_W(plane), eps) << "face " << f << " vertex off its plane";
      newell = qvVec_Add(newell, qvVec_Cross(p, q));
      e = d.halfEdges[e].next;
    } while (e != d.faceStarts[f]);
    EXPECT_GT(qvVec_Dot3f(qvVec_Normalize3(newell), plane), 0.999f) << "face " << f << " winds the wrong way";
    for (int32_t v = 0; v < d.vertexCount; ++v)
      EXPECT_LE(qvVec_Dot3f(plane, d.vertices[v]), qvVec_W(plane) + eps) << "vertex " << v << " outside face " << f;
  }
  // A count of 0 means a half-edge no face loop reaches, and 2 means one that two loops share; the
  // loop walk alone would miss the first.
  for (int32_t e = 0; e < d.halfEdgeCount; ++e) EXPECT_EQ(seen[e], 1) << "half-edge " << e << " in one loop";
}

struct HullCase {
  const char* name;
  std::function<void(qvPolytopeData*)> build;
  int32_t vertices, faces, halfEdges;
  float volume;
};

TEST_F(QvBuildersTest, EveryBuilderMakesAClosedConvexHull) {
  const qvVec triangle[3] = {qvVec_Set(0, 0, 0), qvVec_Set(2, 0, 0), qvVec_Set(0, 2, 0)};
  qvVec hexagon[6];
  for (int32_t i = 0; i < 6; ++i)
    hexagon[i] = qvVec_Set(std::cos(static_cast<float>(i) * PI / 3), std::sin(static_cast<float>(i) * PI / 3), 0);
  // A regular n-gon of radius r has area n/2 * r^2 * sin(2 pi / n). The length is that of the axis
  // from (1, 1, 1) to (4, 1, 5), which is (3, 0, 4), so 5.
  const float cylinderVolume = 0.5f * 16 * 4.0f * std::sin(2 * PI / 16) * 5.0f;  // 16-gon of radius 2, length 5
  // A prism with n sides has 2n vertices, n + 2 faces and 6n half-edges, two for each of its 3n
  // edges. The 16-sided cylinder thus has 32, 18 and 96. The box volume is 8 * 1 * 2 * 3 = 48, and
  // placing the box changes neither counts nor volume.
  const HullCase cases[] = {
      {"box", [](qvPolytopeData* d) { qvPolytopeData_SetBoxIdentity(d, qvVec_Set(1, 2, 3)); }, 8, 6, 24, 48},
      {"placed box",
       [](qvPolytopeData* d) {
         qvPolytopeData_SetBox(d, {AxisAngle(0.6f, 0, 0.8f, 0.9f), qvVec_Set(4, -3, 7)}, qvVec_Set(1, 2, 3));
       },
       8, 6, 24, 48},
      {"triangular prism",
       [&](qvPolytopeData* d) { qvPolytopeData_SetPrism(d, triangle, 3, qvVec_Set(0, 0, 1), 3.0f); }, 6, 5, 18, 6},
      {"hexagonal prism",
       [&](qvPolytopeData* d) {
         qvPolytopeData_SetPrism(d, hexagon, 6, qvVec_Set(0, 0, 1), 2.0f);
       },
       12, 8, 36, 2 * 1.5f * std::sqrt(3.0f)},
      {"cylinder on a slanted axis",
       [](qvPolytopeData* d) { qvPolytopeData_SetCylinder(d, qvVec_Set(1, 1, 1), qvVec_Set(4, 1, 5), 2.0f); }, 32,
       18, 96, cylinderVolume},
  };
  for (const HullCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvPolytopeData d;
    qvPolytopeData_Init(&d);
    c.build(&d);
    EXPECT_EQ(d.vertexCount, c.vertices);
    EXPECT_EQ(d.faceCount, c.faces);
    EXPECT_EQ(d.halfEdgeCount, c.halfEdges);
    EXPECT_NEAR(d.volume, c.volume, 1e-3f * c.volume);
    EXPECT_EQ(d.faceMaterials, nullptr);
    EXPECT_EQ(d.vertexMaterials, nullptr);
    for (const void* p : {static_cast<const void*>(d.vertices), static_cast<const void*>(d.planes)})
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "shareable by polytopes";
    // The tolerance grows with the hull, as rounding errors do: about 1e-3 for the box of volume
    // 48.
    ExpectValidHull(d, 2e-5f * (1.0f + std::fabs(d.volume)));
    qvPolytopeData_Clear(&d);
    EXPECT_EQ(d.vertices, nullptr);
    EXPECT_EQ(d.vertexCount, 0);
    EXPECT_EQ(d.tag, -1);
  }
}

TEST_F(QvBuildersTest, BoxHalfExtentsHaveAFloor) {
  qvPolytopeData d;
  qvPolytopeData_Init(&d);
  // The zero x extent is raised to the floor while the two of 5 stay as given. Vertex 1 and plane
  // 2 both lie on the +x side, so corners, planes and volume must agree on the raised value.
  qvPolytopeData_SetBoxIdentity(&d, qvVec_Set(0, 5, 5));
  EXPECT_FLOAT_EQ(X(d.vertices[1]), 0.78740156f);
  EXPECT_FLOAT_EQ(qvVec_W(d.planes[2]), 0.78740156f);
  EXPECT_NEAR(d.volume, 8 * 0.78740156f * 25, 1e-3f);
  qvPolytopeData_Clear(&d);
}

TEST_F(QvBuildersTest, ClosedFormBoxMassMatchesTheFaceIntegrals) {
  qvPolytopeData d;
  qvPolytopeData_Init(&d);
  qvPolytopeData_SetBoxIdentity(&d, qvVec_Set(1, 2, 3));
  // These copies must be taken before ComputeMassProperties, which overwrites the same fields of
  // d.
  const float volume = d.volume, area = d.surfaceArea;
  float inertia[6];
  for (int32_t i = 0; i < 6; ++i) inertia[i] = d.inertia[i];
  EXPECT_FLOAT_EQ(volume, 48.0f);
  EXPECT_FLOAT_EQ(area, 88.0f);
  // The moments are for unit density: Ixx = m (y^2 + z^2) / 3 = 48 * (4 + 9) / 3 = 208. Entries 0
  // to 2 are the diagonal, 3 to 5 the products of inertia.
  EXPECT_FLOAT_EQ(inertia[0], 48.0f * 13 / 3);
  EXPECT_TRUE(qvPolytopeData_ComputeMassProperties(&d));
  EXPECT_NEAR(d.volume, volume, 1e-4f);
  EXPECT_NEAR(d.surfaceArea, area, 1e-4f);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(d.centroid[i], 0.0f, 1e-6f);
  for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(d.inertia[i], inertia[i], 1e-3f) << "inertia " << i;
  qvPolytopeData_Clear(&d);
}

TEST_F(QvBuildersTest, APlacedBoxCarriesItsMassPropertiesAlong) {
  qvPolytopeData plain, placed;
  qvPolytopeData_Init(&plain);
  qvPolytopeData_Init(&placed);
  qvPolytopeData_SetBoxIdentity(&plain, qvVec_Set(1, 2, 3));
  const qvTransform xf = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(2, 0, 0)};
  // The plain box has moments 208, 160 and 80. The quarter turn makes that 160, 208 and 80, and
  // the shift adds 48 * 2^2 = 192 to the last two, giving 160, 400 and 272. The stored inertia is
  // therefore about the data's origin, not about the centroid.
  qvPolytopeData_SetBox(&placed, xf, qvVec_Set(1, 2, 3));
  EXPECT_NEAR(placed.volume, 48.0f, 1e-3f);
  EXPECT_NEAR(placed.centroid[0], 2.0f, 1e-5f);
  // Turned a quarter about z the x and y moments swap; then the parallel-axis
  // shift by (2, 0, 0) adds m d^2 to Iyy and Izz.
  EXPECT_NEAR(placed.inertia[0], plain.inertia[1], 1e-2f);
  EXPECT_NEAR(placed.inertia[1], plain.inertia[0] + 48 * 4, 1e-2f);
  EXPECT_NEAR(placed.inertia[2], plain.inertia[2] + 48 * 4, 1e-2f);
  // A shift along a single axis adds no products of inertia, since each of them needs two non-zero
  // offsets.
  for (int32_t i = 3; i < 6; ++i) EXPECT_NEAR(placed.inertia[i], 0.0f, 1e-2f);
  qvPolytopeData_Clear(&plain);
  qvPolytopeData_Clear(&placed);
}

TEST_F(QvBuildersTest, CylinderStandsOnAAndReachesB) {
  qvPolytopeData d;
  qvPolytopeData_Init(&d);
  const qvVec a = qvVec_Set(0, 0, 0), b = qvVec_Set(0, 0, 10);
  qvPolytopeData_SetCylinder(&d, a, b, 3.0f);
  ASSERT_EQ(d.vertexCount, 32);
  // The first 16 vertices form the ring round a and the next 16 the ring round b, in the same
  // order.
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(Z(d.vertices[i]), 0.0f, 1e-5f);
    EXPECT_NEAR(Z(d.vertices[16 + i]), 10.0f, 1e-5f);
    EXPECT_NEAR(X(qvVec_Length3(d.vertices[i])), 3.0f, 1e-5f);
  }
  // The ring vertices lie on the circle, so the hull is inscribed and falls short of the true
  // cylinder: about 275.5 against 282.7.
  EXPECT_LT(d.volume, PI * 9 * 10);
  EXPECT_NEAR(d.volume, 8 * 9 * std::sin(PI / 8) * 10, 1e-2f);
  EXPECT_NEAR(d.centroid[2], 5.0f, 1e-4f);
  EXPECT_NEAR(d.centroid[0], 0.0f, 1e-4f);
  // Symmetric about its axis: equal moments across it, none off-diagonal.
  EXPECT_NEAR(d.inertia[0], d.inertia[1], 1e-2f);
  for (int32_t i = 3; i < 6; ++i) EXPECT_NEAR(d.inertia[i], 0.0f, 1e-2f);
  qvPolytopeData_Clear(&d);
}

TEST_F(QvBuildersTest, DegeneratePrismsLeaveTheDataEmpty) {
  const qvVec two[2] = {qvVec_Set(0, 0, 0), qvVec_Set(1, 0, 0)};
  const qvVec three[3] = {qvVec_Set(0, 0, 0), qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0)};
  qvVec many[43];
  for (int32_t i = 0; i < 43; ++i) {
    const float t = 2 * PI * static_cast<float>(i) / 43;
    many[i] = qvVec_Set(std::cos(t), std::sin(t), 0);
  }
  qvPolytopeData d;
  qvPolytopeData_Init(&d);
  qvPolytopeData_SetBoxIdentity(&d, qvVec_Set(1, 1, 1));  // cleared by each prism below
  // Two points enclose no area. The data ends up empty instead of keeping the box, so a caller has
  // to look at vertexCount to learn that nothing was built.
  qvPolytopeData_SetPrism(&d, two, 2, qvVec_Set(0, 0, 1), 1.0f);
  EXPECT_EQ(d.vertexCount, 0);
  EXPECT_EQ(d.vertices, nullptr);
  qvPolytopeData_SetPrism(&d, three, 3, qvVec_Set(0, 0, 1), 0.0f);
  EXPECT_EQ(d.vertexCount, 0);
  EXPECT_EQ(d.faceCount, 0);
  // More sides than 8-bit half-edge indices can describe.
  qvPolytopeData_SetPrism(&d, many, 43, qvVec_Set(0, 0, 1), 1.0f);
  EXPECT_EQ(d.halfEdgeCount, 0);
  // One message after three refusals: too few points and zero length are silent, and only the
  // outline with too many sides is logged, with its count.
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_NE(Logs()[0].find("43"), std::string::npos);
  // 42 sides need 6 * 42 = 252 half-edges, which 8 bits can index; 43 would need 258. This is the
  // largest prism allowed, and it must still be a valid hull.
  qvPolytopeData_SetPrism(&d, many, 42, qvVec_Set(0, 0, 1), 1.0f);
  EXPECT_EQ(d.halfEdgeCount, 252);
  ExpectValidHull(d, 1e-5f);
  // With both ends at the same point the axis has no direction, so the cylinder is refused like a
  // prism of zero length, and the 42-sided prism is cleared.
  qvPolytopeData_SetCylinder(&d, qvVec_Set(1, 1, 1), qvVec_Set(1, 1, 1), 1.0f);
  EXPECT_EQ(d.vertexCount, 0);
  qvPolytopeData_Clear(&d);
}

TEST_F(QvBuildersTest, AClockwiseOutlineGivesANegativeVolume) {
  // Seen from +z these points run clockwise while the prism is extruded towards +z, so its faces
  // wind inwards and the signed volume comes out negative. The builder does not refuse such an
  // outline; the sign, or the false from ComputeMassProperties, is how a caller notices.
  const qvVec clockwise[3] = {qvVec_Set(0, 0, 0), qvVec_Set(0, 2, 0), qvVec_Set(2, 0, 0)};
  qvPolytopeData d;
  qvPolytopeData_Init(&d);
  qvPolytopeData_SetPrism(&d, clockwise, 3, qvVec_Set(0, 0, 1), 3.0f);
  EXPECT_LT(d.volume, 0.0f);
  EXPECT_FALSE(qvPolytopeData_ComputeMassProperties(&d));
  for (float c : d.centroid) EXPECT_EQ(c, 0.0f);
  qvPolytopeData_Clear(&d);
}

}  // namespace
