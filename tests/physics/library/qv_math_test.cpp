// Frames, small inverses and solves, quaternion conversions, the approximate
// arctangent and inertia shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/library/qv_math.h"
#include "qv_test_support.h"

namespace {

using QvMathTest = QvTest;

qvMat33 Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return {{qvVec_Set(a, b, c), qvVec_Set(d, e, f), qvVec_Set(g, h, i)}};
}

// Compares the nine x, y and z lanes and leaves w out, so tests that care about w check it
// themselves. An eps of 0 demands exact values. The checks are non-fatal, so one run reports each
// lane that differs.
void ExpectMatNear(const qvMat33& a, const qvMat33& b, float eps) {
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(qvVec_Lane(a.row[r], c), qvVec_Lane(b.row[r], c), eps) << "row " << r << " col " << c;
}

const qvMat33 IDENTITY = Rows(1, 0, 0, 0, 1, 0, 0, 0, 1);

TEST_F(QvMathTest, Mat33InvertOfIdentityGeneralAndSingular) {
  ExpectMatNear(qvMat33_Invert(IDENTITY), IDENTITY, 1e-6f);
  // The determinant is 4 * 15.5 - 1 * 2 + 2 * (-6) = 48, well away from singular. The matrix is
  // not symmetric, so an inverse returned transposed would fail the products below.
  const qvMat33 a = Rows(4, 1, 2, 0, 3, -1, 2, 0.5f, 5);
  ExpectMatNear(qvMat33_Multiply(a, qvMat33_Invert(a)), IDENTITY, 1e-5f);
  ExpectMatNear(qvMat33_Multiply(qvMat33_Invert(a), a), IDENTITY, 1e-5f);
  // Determinant 1e-36: at or below the zero threshold.
  const qvMat33 tiny = Rows(1e-12f, 0, 0, 0, 1e-12f, 0, 0, 0, 1e-12f);
  // The tolerance is 0: a singular input must give exactly the zero matrix, not huge or infinite
  // entries.
  ExpectMatNear(qvMat33_Invert(tiny), Rows(0, 0, 0, 0, 0, 0, 0, 0, 0), 0.0f);
  // Just above the threshold it still inverts.
  const qvMat33 small = Rows(1e-11f, 0, 0, 0, 1e-11f, 0, 0, 0, 1e-11f);
  // The determinant is now 1e-33. An error of 1e5 on 1e11 is one part in a million, about twelve
  // float steps at that size.
  EXPECT_NEAR(qvVec_X(qvMat33_Invert(small).row[0]), 1e11f, 1e5f);
}

TEST_F(QvMathTest, Mat33SolveByCramersRule) {
  const qvMat33 a = Rows(4, 1, 2, 0, 3, -1, 2, 0.5f, 5);
  const qvVec x = qvVec_Set(1.5f, -2.0f, 0.25f);
  // The right-hand side is made from a known x, so the solve is checked against MulVec's own
  // convention for rows and columns.
  const qvVec b = qvMat33_MulVec(a, x);
  const qvVec solved = qvMat33_Solve(a, b);
  EXPECT_VEC3_EQ_VEC(solved, x, 1e-5f);
  EXPECT_EQ(qvVec_W(solved), 0.0f);
  // The second row is twice the first, so the determinant is 0. Since b is not zero, the zero
  // result can only come from the singular case.
  const qvVec none = qvMat33_Solve(Rows(1, 2, 3, 2, 4, 6, 0, 0, 1), b);  // rank 2
  EXPECT_VEC3_NEAR(none, 0, 0, 0, 0.0f);
}

TEST_F(QvMathTest, Mat22UsesTheUpperLeftSymmetricBlock) {
  // Element (1, 0) is ignored: (0, 1) stands for both off-diagonals.
  const qvMat33 a = Rows(3, 1, 9, 7, 2, 9, 9, 9, 9);
  // The block read is (3, 1; 1, 2) with determinant 5, which gives 2/5, -1/5 and 3/5. The 7 and
  // the 9s are there to spoil the result if they are ever read.
  const qvMat33 inv = qvMat22_InvertSymmetric(a);
  ExpectMatNear(inv, Rows(0.4f, -0.2f, 0, -0.2f, 0.6f, 0, 0, 0, 0), 1e-6f);
  // x = 0.4 * 5 - 0.2 * 5 = 1 and y = -0.2 * 5 + 0.6 * 5 = 2. The 100 in z must be dropped, and z
  // comes back as 0.
  const qvVec x = qvMat22_Solve(a, qvVec_Set(5, 5, 100));
  EXPECT_VEC3_NEAR(x, 1.0f, 2.0f, 0.0f, 1e-5f);
  // With (0, 1) used twice the block is (1, 1; 1, 1), which is singular. Reading the stored 0 at
  // (1, 0) would give determinant 1 and a non-zero inverse.
  ExpectMatNear(qvMat22_InvertSymmetric(Rows(1, 1, 0, 0, 1, 0, 0, 0, 0)), Rows(0, 0, 0, 0, 0, 0, 0, 0, 0), 0.0f);
}

struct QuatCase {
  const char* name;
  qvVec q;
};

TEST_F(QvMathTest, QuaternionsRoundTripThroughMatricesOnEveryBranch) {
  // The trace of a rotation is 1 + 2 cos(angle). It is about 2.5 for the 0.7 turn but about -0.98
  // for a turn of 3.0, so the turns near pi leave the trace branch and go by the largest diagonal
  // element.
  const QuatCase cases[] = {
      {"identity (trace branch)", qvVec_Set(0, 0, 0, 1)},
      {"small turn (trace branch)", AxisAngle(0.6f, 0.0f, 0.8f, 0.7f)},
      {"x dominant", AxisAngle(1, 0, 0, 3.0f)},
      {"y dominant", AxisAngle(0, 1, 0, 2.9f)},
      {"z dominant", AxisAngle(0, 0, 1, 3.1f)},
      {"skew near half turn", AxisAngle(0.48f, 0.6f, 0.64f, 3.0f)},
  };
  for (const QuatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const qvMat33 m = qvMat33_FromQuat(c.q);
    const qvVec back = qvQuat_FromMatrix(m);
    // Matrices are compared rather than quaternions, because q and -q are the same rotation and
    // the conversion may return either.
    ExpectMatNear(qvMat33_FromQuat(back), m, 2e-5f);
    // The matrix rows are the images of the axes.
    EXPECT_VEC3_EQ_VEC(m.row[0], qvQuat_Rotate(c.q, qvVec_Set(1, 0, 0)), 1e-6f);
    EXPECT_VEC3_EQ_VEC(m.row[2], qvQuat_Rotate(c.q, qvVec_Set(0, 0, 1)), 1e-6f);
    EXPECT_NEAR(qvVec_X(qvVec_Dot4(back, back)), 1.0f, 1e-5f);
  }
  // A half turn about y has trace -1: the m11 branch, (0, 1, 0, 0) up to sign.
  const qvVec half = qvQuat_FromMatrix(Rows(-1, 0, 0, 0, 1, 0, 0, 0, -1));
  // Only the size of y is fixed, as the sign of the quaternion is free. The other three lanes must
  // vanish.
  EXPECT_NEAR(std::fabs(qvVec_Y(half)), 1.0f, 1e-6f);
  EXPECT_NEAR(qvVec_X(half), 0.0f, 1e-7f);
  EXPECT_NEAR(qvVec_Z(half), 0.0f, 1e-7f);
  EXPECT_NEAR(qvVec_W(half), 0.0f, 1e-7f);
}

TEST_F(QvMathTest, FrameInverseUndoesTheFrame) {
  const qvTransform xf = {AxisAngle(0.0f, 0.6f, 0.8f, 1.1f), qvVec_Set(3, -4, 5)};
  const qvFrame f = qvFrame_FromTransform(xf);
  const qvFrame inv = qvTransform_Invert(f);
  const qvVec p = qvVec_Set(0.5f, 2.0f, -7.0f);
  // The frame has to move points just as the transform it was built from does. The two lines below
  // then check two separate ways back: the inverted frame, and ApplyInverse on the transform
  // itself.
  EXPECT_VEC3_EQ_VEC(qvFrame_Apply(f, p), qvTransform_Apply(xf, p), 1e-5f);
  EXPECT_VEC3_EQ_VEC(qvFrame_Apply(inv, qvFrame_Apply(f, p)), p, 1e-5f);
  EXPECT_VEC3_EQ_VEC(qvTransform_ApplyInverse(xf, qvTransform_Apply(xf, p)), p, 1e-5f);
}

struct AtanCase {
  float y, x, expected, tolerance;
};

TEST_F(QvMathTest, Atan2ApproxQuadrantsAndAxes) {
  // With z = y / x, the expected values are z / (1 + 0.28 z^2) for |z| < 1 and pi/2 - z / (z^2 +
  // 0.28) from 1 up, shifted by pi towards the sign of y when x is negative. For (2, 1) that is
  // 1.5708 - 2 / 4.28, about 1.1035, where the true angle is 1.1071. The origin and the y axis
  // must be exact.
  const AtanCase cases[] = {
      {0, 0, 0.0f, 0.0f},
      {1, 0, 1.5707964f, 0.0f},
      {-1, 0, -1.5707964f, 0.0f},
      {-1, -1, 0.7895464f - 3.1415927f, 1e-6f},  // |z| >= 1, y < 0: a - pi, about -2.35
      {0.5f, 1, 0.5f / (1.0f + 0.28f * 0.25f), 1e-7f},
      {0.5f, -1, -0.5f / (1.0f + 0.28f * 0.25f) + 3.1415927f, 1e-6f},
      {-0.5f, -1, 0.5f / (1.0f + 0.28f * 0.25f) - 3.1415927f, 1e-6f},
      {2, 1, 1.5707964f - 2.0f / 4.28f, 1e-6f},
  };
  for (const AtanCase& c : cases) {
    EXPECT_NEAR(qvAtan2Approx(c.y, c.x), c.expected, c.tolerance) << c.y << ", " << c.x;
    // The check above pins the formula, and this one bounds its error. At y = x = -1 the two
    // differ by about 0.0042, so 0.005 leaves little room.
    EXPECT_NEAR(qvAtan2Approx(c.y, c.x), std::atan2(c.y, c.x), 0.005f) << "close to the true angle";
  }
}

struct ArcCase {
  qvVec u, v;
  qvVec expected;  // up to sign
};

TEST_F(QvMathTest, ShortestArcTurnsUOntoV) {
  const float r = 1.0f / std::sqrt(2.0f);
  // Opposite vectors have no unique arc: any axis perpendicular to u would do. The first two cases
  // pin the axis chosen, -y for u = x and -z for u = y. The quarter turn from x to y has sin 45
  // and cos 45 degrees, both r, in z and w.
  const ArcCase cases[] = {
      {qvVec_Set(1, 0, 0), qvVec_Set(-1, 0, 0), qvVec_Set(0, -1, 0, 0)},
      {qvVec_Set(0, 1, 0), qvVec_Set(0, -1, 0), qvVec_Set(0, 0, -1, 0)},
      {qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0), qvVec_Set(0, 0, r, r)},
      {qvVec_Set(0, 0, 1), qvVec_Set(0, 0, 1), qvVec_Set(0, 0, 0, 1)},
  };
  for (const ArcCase& c : cases) {
    const qvVec q = qvQuat_ShortestArc(c.u, c.v);
    // Flips q into the same half space as the expected value, so either sign of the quaternion
    // passes.
    const float sign = qvVec_X(qvVec_Dot4(q, c.expected)) < 0.0f ? -1.0f : 1.0f;
    for (int32_t lane = 0; lane < 4; ++lane)
      EXPECT_NEAR(sign * qvVec_Lane(q, lane), qvVec_Lane(c.expected, lane), 1e-6f) << "lane " << lane;
    EXPECT_VEC3_EQ_VEC(qvQuat_Rotate(q, c.u), c.v, 1e-5f);
  }
  // A general pair, neither parallel, opposite nor perpendicular. Both are normalised first.
  const qvVec u = qvVec_Normalize3(qvVec_Set(1, 2, 3)), v = qvVec_Normalize3(qvVec_Set(-2, 0.5f, 1));
  EXPECT_VEC3_EQ_VEC(qvQuat_Rotate(qvQuat_ShortestArc(u, v), u), v, 1e-5f);
}

TEST_F(QvMathTest, TransformTensorIsATransposeBA) {
  // Neither symmetric nor orthogonal, so A B A^T, the product in the other order, would give a
  // different matrix.
  const qvMat33 a = Rows(1, 2, 0, -1, 0.5f, 3, 2, 1, 1);
  const qvMat33 b = Rows(2, 0.1f, 0.2f, 0.1f, 3, 0.3f, 0.2f, 0.3f, 4);
  const qvMat33 expected = qvMat33_Multiply(qvMat33_Multiply(qvMat33_Transpose(a), b), a);
  ExpectMatNear(qvMat33_TransformTensor(a, b), expected, 1e-4f);
  // With a rotation in the axis layout the diagonal tensor turns with it:
  // the axis of the largest moment follows the rotated y axis.
  const qvMat33 rot = qvMat33_FromQuat(AxisAngle(0, 0, 1, 1.5707964f));
  // The y row of rot is (-1, 0, 0), so element (0, 0) of the result is (-1)^2 * 5 = 5, and element
  // (1, 1) takes the moment 1 from x.
  const qvMat33 turned = qvMat33_TransformTensor(rot, Rows(1, 0, 0, 0, 5, 0, 0, 0, 1));
  EXPECT_NEAR(qvVec_X(turned.row[0]), 5.0f, 1e-5f) << "y turned onto -x carries the moment 5";
  EXPECT_NEAR(qvVec_Y(turned.row[1]), 1.0f, 1e-5f);
}

TEST_F(QvMathTest, InertiaTranslateIsTheParallelAxisShift) {
  const qvMat33 about = Rows(2, 0.5f, -0.25f, 99, 3, 0.75f, 99, 99, 4);  // lower triangle ignored
  // Each diagonal element gains m times the sum of the other two squares, so the first is 2 + 2 *
  // (4 + 9) = 28. Each off-diagonal loses m times the product of its two coordinates, so (0, 1) is
  // 0.5 - 2 * 1 * 2 = -3.5. The lower half of the result mirrors the upper.
  const qvMat33 moved = qvInertia_Translate(about, qvVec_Set(1, 2, 3), 2.0f);
  ExpectMatNear(moved, Rows(2 + 2 * 13, 0.5f - 4, -0.25f - 6, 0.5f - 4, 3 + 2 * 10, 0.75f - 12, -0.25f - 6,
                            0.75f - 12, 4 + 2 * 5),
                1e-5f);
  // ExpectMatNear skips w, so it is checked here, and exactly.
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(qvVec_W(moved.row[r]), 0.0f);
}

struct SupportCase {
  const char* name;
  std::vector<float> heights;  // x of each point; the direction is +x
  int32_t expected;
};

TEST_F(QvMathTest, SupportIndexIsTheFirstOfEqualMaxima) {
  // Blocks are four points wide and the remainder is the tail. On a tie the lowest index wins,
  // wherever the equal values sit: in {0, 0, 0, 7, 0, 7, 0, 0} lane 3 of the first block beats
  // lane 1 of the second. An empty set also gives 0, so callers can't tell it from a hit on point
  // 0.
  const SupportCase cases[] = {
      {"empty", {}, 0},
      {"single", {-5}, 0},
      {"in the tail", {1, 2, 3}, 2},
      {"tie across lanes of one block", {0, 4, 1, 4}, 1},
      {"tie across blocks, later lane first", {0, 0, 0, 7, 0, 7, 0, 0}, 3},
      {"tie across blocks, earlier lane later", {0, 0, 0, 0, 0, 9, 9, 0}, 5},
      {"block against tail tie", {2, 8, 0, 0, 8}, 1},
      {"tail beats the blocks", {2, 3, 0, 1, 0, 0, 0, 1, 5}, 8},
      {"all equal", {1, 1, 1, 1, 1, 1}, 0},
      {"all negative", {-3, -2, -9, -4, -8}, 1},
  };
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvVec points[16];
    const int32_t n = static_cast<int32_t>(c.heights.size());
    // y rises and z falls with the index, so a dot product that let them in could pick another
    // point. Entries from n on stay unset and must not affect the result.
    for (int32_t i = 0; i < n; ++i)
      points[i] = qvVec_Set(c.heights[i], static_cast<float>(i), -static_cast<float>(i));
    EXPECT_EQ(qvSupportIndex(points, n, qvVec_Set(1, 0, 0)), c.expected);
  }
}

TEST_F(QvMathTest, RefinedEstimatesAreCloseToExactValues) {
  // The expanded reciprocal squares its estimate, so it holds only within
  // about 1e-19 .. 1e19; the library never divides by magnitudes beyond that.
  const float values[] = {1e-12f, 0.001f, 0.5f, 1.0f, 3.0f, 1234.5f, 1e12f};
  for (float x : values) {
    const float exact = 1.0f / x, rsq = 1.0f / std::sqrt(x);
    // Dividing by the exact value makes this a relative error, the only kind that suits inputs
    // from 1e-12 to 1e12. The bound of 1e-6 is about eight float epsilons.
    EXPECT_NEAR(qvVec_X(qvVec_RcpNewton(qvVec_Splat(x))) / exact, 1.0f, 1e-6f) << x;
    EXPECT_NEAR(qvVec_X(qvVec_RcpNewtonExpanded(qvVec_Splat(x))) / exact, 1.0f, 1e-6f) << x;
    EXPECT_NEAR(qvVec_X(qvVec_RsqrtNewton(qvVec_Splat(x))) / rsq, 1.0f, 1e-6f) << x;
    EXPECT_NEAR(qvVec_X(qvVec_RsqrtNewtonIncrement(qvVec_Splat(x))) / rsq, 1.0f, 1e-6f) << x;
  }
}

}  // namespace
