/*
 * Queries a small hand-built table of two splines through the free Spline functions. SetUp fills
 * arrays owned by the fixture, links nodes, records and table by pointer, and hands the table over
 * with Spline_SetTable; TearDown calls Spline_Shutdown while those arrays still exist. Splines are
 * numbered from 1 and nodes from 0. The coefficients put the cubic, square and linear terms on
 * separate axes, so a wrong term shows up in one component.
 */
#include "core/math/spline.h"

#include "core/math/math_test_engine.h"
#include "core/math/math_test_util.h"

namespace {

// Two splines: the first with three nodes, the second with one.
class SplineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 3; ++n) {
      SplineNode& node = nodes_[n];
      node = {};
      node.intValue = 100 + n;
      node.label = labels_[n];
      node.valueA = 1.5f * n;
      node.valueB = -2.0f * n;
      node.vectorA[0] = static_cast<float>(n);
      node.vectorB[2] = static_cast<float>(n + 10);
      node.corridor[0] = 10.0f * (n + 1);
      node.corridor[1] = 20.0f * (n + 1);
      // a = (1, 0, 0), b = (0, 2, 0), c = (0, 0, 3), d = (n, n, n)
      float* pos = positions_[n];
      for (int k = 0; k < 12; ++k) pos[k] = 0.0f;
      pos[0] = 1;
      pos[4] = 2;
      pos[8] = 3;
      pos[9] = pos[10] = pos[11] = static_cast<float>(n);
      float* tan = tangents_[n];
      for (int k = 0; k < 9; ++k) tan[k] = 0.0f;
      // The derivative of the position cubic: 3a = 3, 2b = 4 and c = 3.
      tan[0] = 3;  // e = (3, 0, 0)
      tan[4] = 4;  // f = (0, 4, 0)
      tan[8] = 3;  // g = (0, 0, 3)
      node.position = pos;
      node.tangent = tan;
    }
    // A shallow copy: it shares node 1's coefficient arrays and has its corridor of 20 and 40.
    lone_ = nodes_[1];
    splines_[0] = {3, 7.5f, nodes_};
    splines_[1] = {1, -1.0f, &lone_};
    table_ = {2, splines_};
    Spline_SetTable(&table_);
  }
  void TearDown() override { Spline_Shutdown(); }

  const char* labels_[3] = {"start", "middle", "end"};
  SplineNode nodes_[3];
  SplineNode lone_;
  // The nodes point into these arrays, so they must stay in place while the table is set.
  float positions_[3][12];
  float tangents_[3][9];
  SplineRecord splines_[2];
  SplineTable table_;
};

}  // namespace

TEST_F(SplineTest, CountsAndNodeValues) {
  EXPECT_EQ(Spline_GetCount(), 2);
  EXPECT_EQ(Spline_GetNodeCount(1), 3);
  EXPECT_EQ(Spline_GetNodeCount(2), 1);
  EXPECT_EQ(Spline_GetValue(1), 7.5f);
  EXPECT_EQ(Spline_GetNodeInt(1, 2), 102u);
  EXPECT_STREQ(Spline_GetNodeLabel(1, 1), "middle");
  EXPECT_EQ(Spline_GetNodeValueA(1, 2), 3.0f);
  EXPECT_EQ(Spline_GetNodeValueB(1, 1), -2.0f);
  float v[3], c[2];
  Spline_GetNodeVectorA(1, 2, v);
  EXPECT_VEC3_NEAR(v, 2.0f, 0.0f, 0.0f, 0.0f);
  Spline_GetNodeVectorB(1, 0, v);
  EXPECT_VEC3_NEAR(v, 0.0f, 0.0f, 10.0f, 0.0f);
  Spline_GetNodeCorridor(1, 1, c);
  EXPECT_EQ(c[0], 20.0f);
  EXPECT_EQ(c[1], 40.0f);
}

TEST_F(SplineTest, PositionAndTangentOfASegment) {
  float p[3];
  Spline_GetPosition(1, 1, 0.0f, p);
  EXPECT_VEC3_NEAR(p, 1.0f, 1.0f, 1.0f, 0.0f);  // d
  Spline_GetPosition(1, 1, 1.0f, p);
  EXPECT_VEC3_NEAR(p, 2.0f, 3.0f, 4.0f, 0.0f);  // a + b + c + d
  // At t = 0.5 the terms are 1 * 0.125, 2 * 0.25 and 3 * 0.5; d is zero for node 0.
  Spline_GetPosition(1, 0, 0.5f, p);
  EXPECT_VEC3_NEAR(p, 0.125f, 0.5f, 1.5f, 0.0f);
  float t[3];
  Spline_GetTangent(1, 0, 0.0f, t);
  EXPECT_VEC3_NEAR(t, 0.0f, 0.0f, 3.0f, 0.0f);  // g
  // 3 * 0.25 on x, 4 * 0.5 on y and the constant 3 on z.
  Spline_GetTangent(1, 0, 0.5f, t);
  EXPECT_VEC3_NEAR(t, 0.75f, 2.0f, 3.0f, 0.0f);  // not normalised
}

TEST_F(SplineTest, CorridorLerpAndLastNodeClamp) {
  float c[2];
  Spline_LerpCorridor(1, 0, 0.0f, c);
  EXPECT_EQ(c[0], 10.0f);
  Spline_LerpCorridor(1, 0, 1.0f, c);
  EXPECT_EQ(c[0], 20.0f);
  EXPECT_EQ(c[1], 40.0f);
  // Halfway between node 1's 20 and node 2's 30.
  Spline_LerpCorridor(1, 1, 0.5f, c);
  EXPECT_EQ(c[0], 25.0f);
  // The last node has no next node: its own corridor, whatever t.
  Spline_LerpCorridor(1, 2, 0.7f, c);
  EXPECT_EQ(c[0], 30.0f);
  EXPECT_EQ(c[1], 60.0f);
  Spline_LerpCorridor(2, 0, 1.0f, c);
  EXPECT_EQ(c[0], 20.0f);
}

TEST_F(SplineTest, OutOfTableCallsAreErrors) {
  float v[3];
  // Valid spline numbers here are 1 and 2, so 0 and 3 lie just outside.
  EXPECT_COM_ERROR(Spline_GetNodeCount(0));
  EXPECT_EQ(MathTest_LastError().code, ERR_DROP);
  EXPECT_COM_ERROR(Spline_GetValue(3));
  // Spline 1 has nodes 0 to 2, which makes 3 the first bad index.
  EXPECT_COM_ERROR(Spline_GetPosition(1, 3, 0.0f, v));
  EXPECT_NE(MathTest_LastError().text.find("bad node 3"), std::string::npos);
  // A null table counts as no splines, so spline 1, valid until now, becomes an error.
  Spline_SetTable(nullptr);
  EXPECT_EQ(Spline_GetCount(), 0);
  EXPECT_COM_ERROR(Spline_GetNodeCount(1));
}
