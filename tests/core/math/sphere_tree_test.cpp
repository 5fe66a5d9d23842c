/*
 * Builds a tiny sphere tree by hand and queries it with spheres of various sizes. A query starts
 * at the root, tests the spheres listed there and goes down the sides of the plane it reaches,
 * writing ids until the capacity is used up. The last case damages the tree to show that bad
 * indices and cycles raise an error.
 */
#include "core/math/sphere_tree.h"

#include <algorithm>
#include <vector>

#include "core/math/math_test_engine.h"
#include "core/math/math_test_util.h"

namespace {

// Root splits x at 0: sphere 0 straddles the plane (kept at the root),
// the low leaf holds spheres 1 and 2 (x < 0), the high leaf sphere 3.
class SphereTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spheres_[0] = {{0, 0, 0}, 2, 100};
    spheres_[1] = {{-10, 0, 0}, 1, 101};
    spheres_[2] = {{-5, 5, 0}, 1, 102};
    spheres_[3] = {{10, 0, 0}, 1, 103};
    // A node gives its axis, plane position, sphere count, sphere list, and low and high child.
    // Axis -1 marks a leaf, whose child fields of 0 are not links to the root.
    nodes_[0] = {0, 0.0f, 1, rootList_, 1, 2};
    nodes_[1] = {-1, 0.0f, 2, lowList_, 0, 0};
    nodes_[2] = {-1, 0.0f, 1, highList_, 0, 0};
    tree_ = {nodes_, 3, spheres_, 4};
  }

  std::vector<uint32_t> query(float x, float y, float z, float r, int capacity = 16) {
    results_.assign(16, 0xDEADu);
    // The buffer holds 16 ids, so capacity must not exceed that. The count starts at -1 to show
    // that the query sets it.
    SphereTreeQuery q = {{x, y, z}, r, results_.data(), capacity, -1};
    const int32_t n = SphereTree_Query(&tree_, &q);
    EXPECT_EQ(n, q.count);
    std::vector<uint32_t> ids(results_.begin(), results_.begin() + n);
    // Sorting keeps the tests independent of the order in which the tree is walked.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  uint32_t rootList_[1] = {0};
  uint32_t lowList_[2] = {1, 2};
  uint32_t highList_[1] = {3};
  SphereTreeSphere spheres_[4];
  SphereTreeNode nodes_[3];
  SphereTree tree_;
  std::vector<uint32_t> results_;
};

}  // namespace

TEST_F(SphereTreeTest, FindsTouchingSpheres) {
  EXPECT_EQ(query(-10, 0, 0, 0.5f), (std::vector<uint32_t>{101}));
  EXPECT_EQ(query(10, 0, 0, 0.5f), (std::vector<uint32_t>{103}));
  EXPECT_EQ(query(0, 0, 0, 0.1f), (std::vector<uint32_t>{100}));
  EXPECT_TRUE(query(0, 50, 0, 1).empty());
}

TEST_F(SphereTreeTest, ExactTouchCountsAsHit) {
  // Sphere 3 at x = 10 with radius 1; a query of radius 1 at x = 12 touches.
  EXPECT_EQ(query(12, 0, 0, 1), (std::vector<uint32_t>{103}));
  // The gap of 2.01 between centres is just more than the radii, 1 + 1.
  EXPECT_TRUE(query(12.01f, 0, 0, 1).empty());
}

TEST_F(SphereTreeTest, QueryAcrossThePlaneSeesBothSides) {
  EXPECT_EQ(query(0, 0, 0, 12), (std::vector<uint32_t>{100, 101, 102, 103}));
}

TEST_F(SphereTreeTest, CapacityLimitsResults) {
  results_.assign(16, 0xDEADu);
  SphereTreeQuery none = {{0, 0, 0}, 12, results_.data(), 0, -1};
  EXPECT_EQ(SphereTree_Query(&tree_, &none), 0);
  EXPECT_EQ(results_[0], 0xDEADu);  // nothing written
  EXPECT_EQ(query(0, 0, 0, 12, 2).size(), 2u);
  // The slot after the second id must keep its filler.
  EXPECT_EQ(results_[2], 0xDEADu);
}

TEST_F(SphereTreeTest, CorruptTreesAreErrors) {
  nodes_[0].highChild = 7;
  // The query spans x = 4 to 6, wholly on the high side, so it must follow the child that was
  // changed.
  SphereTreeQuery q = {{5, 0, 0}, 1, nullptr, 0, 0};
  EXPECT_COM_ERROR(SphereTree_Query(&tree_, &q));
  nodes_[0].highChild = 0;  // a cycle
  EXPECT_COM_ERROR(SphereTree_Query(&tree_, &q));
  EXPECT_NE(MathTest_LastError().text.find("cycle"), std::string::npos);
  // The link is repaired first, so the error can only come from sphere index 9 in a tree of four.
  nodes_[0].highChild = 2;
  highList_[0] = 9;
  EXPECT_COM_ERROR(SphereTree_Query(&tree_, &q));
}
