// The shape interface's base behaviour, mesh candidate lists and the overlap
// test shared by the mesh kinds.
#include <gtest/gtest.h>

#include "physics/library/qv_math.h"
#include "physics/library/qv_shape.h"
#include "physics/library/qv_triangle.h"
#include "qv_test_support.h"

namespace {

using QvShapeTest = QvTest;

// Only the abstract operations: everything else is the base class's.
class PointShape : public qvShape {
 public:
  // The radius is nonzero so that the scaling check below can tell an untouched radius from a
  // zeroed one; multiplying it by 3 would give 1.5.
  PointShape() : qvShape(QV_SHAPE_SPHERE, 0.5f) {}
  // These bounds are deliberately not zero. The swept bounds expected below are zero, so an answer
  // derived from this box would fail.
  qvAABB ComputeBounds(const qvFrame&) const override { return {qvVec_Splat(-1), qvVec_Splat(1)}; }
  bool RayCast(qvRayCastOutput*, const qvRayCastInput&, const qvTransform&) const override { return false; }
  bool TestPoint(qvVec, float) const override { return false; }
};

TEST_F(QvShapeTest, TheBaseClassGivesExactZeros) {
  PointShape s;
  // The frame is both turned and moved, so a base operation that let the transform leak into its
  // result would not give zeros.
  const qvFrame f = qvFrame_FromTransform({AxisAngle(1, 0, 0, 1), qvVec_Set(5, 5, 5)});
  const qvAABB swept = qvShape_ComputeSweptBounds(&s, f, f);
  EXPECT_VEC3_NEAR(swept.lower, 0, 0, 0, 0.0f);
  EXPECT_VEC3_NEAR(swept.upper, 0, 0, 0, 0.0f);
  const qvMassData m = qvShape_ComputeMass(&s, 3.0f);
  EXPECT_EQ(m.mass, 0.0f);
  for (const qvVec& row : m.inertia.row) EXPECT_VEC3_NEAR(row, 0, 0, 0, 0.0f);
  EXPECT_VEC3_NEAR(qvShape_GetCentroid(&s), 0, 0, 0, 0.0f);
  EXPECT_EQ(X(qvShape_GetSurfaceArea(&s)), 0.0f);
  EXPECT_EQ(X(qvShape_GetVolume(&s)), 0.0f);
  EXPECT_EQ(X(qvShape_GetProjectedArea(&s, qvVec_Set(0, 0, 1))), 0.0f);
  // Starting at 7 shows that the call writes the centroid even when there is no volume to report.
  qvVec centroid = qvVec_Splat(7);
  // With normal +z and offset 100 the surface is the plane z = 100, far above the shape, so the
  // zero volume is not simply that of a shape out of the fluid.
  const qvVec v = qvShape_ComputeSubmergedVolume(&s, &centroid, qvTransform_Identity(), qvVec_Set(0, 0, 1),
                                                 qvVec_Splat(100));
  EXPECT_EQ(X(v), 0.0f);
  EXPECT_VEC3_NEAR(centroid, 0, 0, 0, 0.0f);
  qvShape_Scale(&s, qvVec_Splat(3));
  EXPECT_EQ(s.radius, 0.5f);
  EXPECT_EQ(s.type, QV_SHAPE_SPHERE);
}

TEST_F(QvShapeTest, IndexListsMoveToTheHeapWhenFullAndReleaseIt) {
  {
    // The inner scope ends the list's life before the last check, so that check sees what the
    // destructor released.
    qvIndexList list;
    for (uint32_t i = 0; i < 128; ++i) qvIndexList_Push(&list, i);
    EXPECT_EQ(list.data, list.inlineRoom);
    EXPECT_EQ(CountingHeap::Get().allocations, 0);
    // Entry 129 is the first that does not fit the inline room: the list moves to a heap block of
    // twice the size, 256 entries.
    qvIndexList_Push(&list, 128);
    EXPECT_NE(list.data, list.inlineRoom);
    EXPECT_EQ(list.capacity, 256);
    // Reaching 300 entries passes 256 and forces a second growth, this time from one heap block to
    // another.
    for (uint32_t i = 129; i < 300; ++i) qvIndexList_Push(&list, i);
    EXPECT_EQ(list.capacity, 512);
    EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 1) << "the 256-entry block went back";
    // Reading back every entry proves that both moves kept the contents and their order.
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(list.data[i], i);
  }
  EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 0);
}

// A flat grid of n x n unit squares at z = 0, two triangles each, facing +z.
class GridMesh : public qvMesh {
 public:
  explicit GridMesh(int32_t n) : qvMesh(QV_MESH_HEIGHT_FIELD, 0.0f), n_(n) { triangleCount = 2 * n * n; }
  mutable int32_t queries = 0;
  // Mutable because QueryAABB is const. It lets a test confirm that a query really outgrew the
  // list's inline room.
  mutable int32_t lastCandidates = 0;

  qvAABB ComputeBounds(const qvFrame&) const override { return {qvVec_Zero(), qvVec_Splat(float(n_))}; }
  bool RayCast(qvRayCastOutput*, const qvRayCastInput&, const qvTransform&) const override { return false; }
  bool IsTriangleEnabled(int32_t) const override { return true; }
  void GetTriangle(qvTriangle* out, int32_t t) const override {
    // Two triangles share a cell, and cells run along y first. With n = 20, triangle 87 is in cell
    // 43, so i = 2 and j = 3; being odd, it is the half with corners (2,3), (3,4), (2,4).
    const int32_t cell = t / 2, i = cell / n_, j = cell % n_;
    const float x = float(i), y = float(j);
    if (t % 2 == 0) {
      out->vertices[0] = qvVec_Set(x, y, 0);
      out->vertices[1] = qvVec_Set(x + 1, y, 0);
      out->vertices[2] = qvVec_Set(x + 1, y + 1, 0);
    } else {
      out->vertices[0] = qvVec_Set(x, y, 0);
      out->vertices[1] = qvVec_Set(x + 1, y + 1, 0);
      out->vertices[2] = qvVec_Set(x, y + 1, 0);
    }
  }
  void GetWorldTriangle(qvTriangle* out, int32_t t, const qvTransform&) const override { GetTriangle(out, t); }
  // Only the three vertices are written; any adjacency data in out stays as the caller left it.
  void GetTriangleWithAdjacency(qvTriangle* out, int32_t t) const override { GetTriangle(out, t); }
  uint16_t GetTriangleMaterial(int32_t) const override { return 0; }
  // Every triangle whose cell meets the box in x and y, in index order.
  void QueryAABB(qvIndexList* out, const qvAABB& box) const override {
    ++queries;
    for (int32_t t = 0; t < triangleCount; ++t) {
      const int32_t cell = t / 2, i = cell / n_, j = cell % n_;
      // Cells that merely touch the box count: a lower x of 3 still takes cell 2, whose far edge
      // is at 3. Height is not compared, so a box far above the grid still collects candidates.
      if (float(i + 1) < X(box.lower) || float(i) > X(box.upper)) continue;
      if (float(j + 1) < Y(box.lower) || float(j) > Y(box.upper)) continue;
      qvIndexList_Push(out, static_cast<uint32_t>(t));
    }
    lastCandidates = out->count;
  }

 private:
  int32_t n_;
};

TEST_F(QvShapeTest, MeshOverlapTestsTheCandidateTriangles) {
  GridMesh mesh(20);
  EXPECT_EQ(mesh.type, QV_SHAPE_MESH);
  EXPECT_EQ(mesh.meshType, QV_MESH_HEIGHT_FIELD);
  // The point lies over the inside of a triangle, so its distance is just its height: 0.2 is
  // within the radius 0.25, while 0.3 below is not.
  EXPECT_TRUE(mesh.TestPoint(qvVec_Set(3.3f, 4.6f, 0.2f), 0.25f));
  EXPECT_FALSE(mesh.TestPoint(qvVec_Set(3.3f, 4.6f, 0.3f), 0.25f));
  EXPECT_FALSE(mesh.TestPoint(qvVec_Set(30, 30, 0), 1.0f)) << "no candidates";
  // A query sphere that spans more than 128 candidates: the list moves to
  // the heap and is released before the test returns, hit or miss.
  EXPECT_FALSE(mesh.TestPoint(qvVec_Set(10, 10, 7.5f), 7.0f));
  // A sphere box from 3 to 17 meets cells 2 to 17 on each axis: 256 cells, 512 triangles. The miss
  // is decided by the triangle tests, since height 7.5 exceeds the radius 7.
  EXPECT_GT(mesh.lastCandidates, 128);
  EXPECT_GT(CountingHeap::Get().allocations, 0);
  EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 0);
  EXPECT_TRUE(mesh.TestPoint(qvVec_Set(10, 10, 6.5f), 7.0f));
  EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 0);
}

}  // namespace
