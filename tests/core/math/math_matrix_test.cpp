/*
 * Checks the 3x3, 4x3 and 4x4 matrix functions mainly by identities: a transform followed by its
 * inverse, a product against two separate steps, and an optimised result against a plain loop.
 * Vectors are rows multiplied from the left, so a product applies its first matrix first, and
 * translation sits in row 3. The rows of an Axis are forward, left and up. Two helpers supply a
 * general rotation and an invertible matrix that is not a rotation.
 */
#include "core/math/math_matrix.h"

#include <cmath>

#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

namespace {

// All three angles are nonzero, so mixed-up rows, columns or signs change the result.
void someAxis(Axis out) {
  const float a[3] = {20, 130, -35};
  AnglesToAxis(a, out);
}

// The entries are small binary fractions whose products and sums are exact in float. That is why
// products can be compared for equality, whatever order the terms are added in.
void someMat44(Mat44 m) {
  const float v[16] = {2, 0.5f, -1, 0, 0.25f, 3, 1, 0.5f, 1, -2, 4, 0, 3, 1, -0.5f, 1};
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}

}  // namespace

TEST(MathMatrix, TransformThenTransposeTransformReturnsInput) {
  Axis axis;
  someAxis(axis);
  const float v[3] = {3, -4, 5};
  float w[3], back[3];
  // For a rotation the transpose is the inverse, so the second call must undo the first.
  MatrixTransformVector(v, axis, w);
  MatrixTransposeTransformVector(w, axis, back);
  EXPECT_VEC3_NEAR(back, 3.0f, -4.0f, 5.0f, 1e-5f);
  // Row convention: the unit x axis maps to row 0.
  const float ex[3] = {1, 0, 0};
  MatrixTransformVector(ex, axis, w);
  EXPECT_VEC3_NEAR(w, axis[0][0], axis[0][1], axis[0][2], 0.0f);
}

TEST(MathMatrix, MultiplyAppliesFirstThenSecond) {
  Axis a, b, ab;
  // Quarter turns about different axes do not commute, so multiplying in the wrong order would
  // give another vector.
  YawToAxis(90, a);
  const float pitch[3] = {90, 0, 0};
  AnglesToAxis(pitch, b);
  MatrixMultiply(a, b, ab);
  const float v[3] = {1, 2, 3};
  float step[3], twice[3], once[3];
  MatrixTransformVector(v, a, step);
  MatrixTransformVector(step, b, twice);
  MatrixTransformVector(v, ab, once);
  EXPECT_VEC3_NEAR(once, twice[0], twice[1], twice[2], 1e-5f);
}

TEST(MathMatrix, InverseAndTranspose) {
  // The determinant is 25 and the rows are not orthogonal, so a transpose could not pass for the
  // inverse here.
  const Axis m = {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
  Axis inv, prod, id;
  MatrixInverse(m, inv);
  MatrixMultiply(m, inv, prod);
  AxisIdentity(id);
  ExpectAxisNear(prod, id, 1e-6f);
  Axis t, tt, copy;
  MatrixTranspose(m, t);
  // This entry was m[1][0] = 1, while m[0][1] is 0.
  EXPECT_EQ(t[0][1], 1.0f);
  MatrixTranspose(t, tt);
  AxisCopy(tt, copy);
  ExpectAxisNear(copy, m, 0.0f);
}

TEST(MathMatrix, AxisAngleRotations) {
  const float z[3] = {0, 0, 1};
  const float p[3] = {1, 0, 0};
  float out[3];
  // The angle is in degrees here, but MatrixFromAxisAngle below takes radians.
  RotatePointAroundVector(out, z, p, 90);
  EXPECT_VEC3_NEAR(out, 0.0f, 1.0f, 0.0f, 1e-6f);  // counter-clockwise about the axis
  Axis m;
  MatrixFromAxisAngle(z, 0.5f, m);
  EXPECT_NEAR(m[0][1], -std::sin(0.5f), 1e-7f);   // column form
}

TEST(MathMatrix, AxisToAxisAngleCases) {
  float axis[3], angle;
  Axis id;
  AxisIdentity(id);
  // Without a rotation no axis is defined; the function reports angle 0 and the zero vector.
  AxisToAxisAngle(id, axis, &angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_FALSE(Vec3IsNonZero(axis));
  // MatrixFromAxisAngle stores the column form, the transpose of an axis
  // whose rows are the images of the unit axes, so the axis may come back
  // reversed; it must still be the rotation's fixed line.
  const float dir[3] = {0.267261f, 0.534522f, 0.801784f};
  Axis r;
  MatrixFromAxisAngle(dir, 1.2f, r);
  AxisToAxisAngle(r, axis, &angle);
  EXPECT_NEAR(angle, 1.2f, 1e-5f);
  EXPECT_NEAR(std::fabs(Vec3Dot(axis, dir)), 1.0f, 1e-5f);
  // Half turns about each coordinate axis go through the diagonal branch.
  const Axis halfX = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  AxisToAxisAngle(halfX, axis, &angle);
  EXPECT_FLOAT_EQ(angle, 3.1415927f);
  EXPECT_VEC3_NEAR(axis, 1.0f, 0.0f, 0.0f, 1e-6f);
  const Axis halfY = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  AxisToAxisAngle(halfY, axis, &angle);
  EXPECT_VEC3_NEAR(axis, 0.0f, 1.0f, 0.0f, 1e-6f);
  const Axis halfZ = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  AxisToAxisAngle(halfZ, axis, &angle);
  EXPECT_VEC3_NEAR(axis, 0.0f, 0.0f, 1.0f, 1e-6f);
}

TEST(MathMatrix, MxNProducts) {
  const float a[2 * 3] = {1, 2, 3, 4, 5, 6};
  const float b[3 * 2] = {7, 8, 9, 10, 11, 12};
  float out[4] = {};
  // The sizes are the rows of a, the shared inner size and the columns of b; the first entry is
  // 1*7 + 2*9 + 3*11 = 58. The transposed forms take the same sizes, those of the logical product,
  // even though one input is stored the other way round.
  MatrixMultiplyMxN(2, 3, 2, a, b, out);
  EXPECT_EQ(out[0], 58.0f);
  EXPECT_EQ(out[1], 64.0f);
  EXPECT_EQ(out[2], 139.0f);
  EXPECT_EQ(out[3], 154.0f);
  const float bt[2 * 3] = {7, 9, 11, 8, 10, 12};  // b transposed
  float outB[4] = {};
  MatrixMultiplyMxNTransposeB(2, 3, 2, a, bt, outB);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(outB[i], out[i]);
  const float at[3 * 2] = {1, 4, 2, 5, 3, 6};  // a transposed
  float outA[4] = {};
  MatrixMultiplyMxNTransposeA(2, 3, 2, at, b, outA);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(outA[i], out[i]);
  // Longer inner dimension exercises the four-term steps and the tail.
  float x[9], y[9], r = 0;
  for (int i = 0; i < 9; ++i) {
    x[i] = static_cast<float>(i + 1);
    y[i] = 1.0f;
  }
  // 1 + 2 + ... + 9 = 45; losing the ninth term would give 36.
  MatrixMultiplyMxN(1, 9, 1, x, y, &r);
  EXPECT_EQ(r, 45.0f);
  float untouched = -1.0f;
  // With no rows to produce, whether the count is zero or negative, the output must not be
  // touched.
  MatrixMultiplyMxN(0, 3, 1, a, b, &untouched);
  MatrixMultiplyMxNTransposeA(-1, 3, 1, a, b, &untouched);
  MatrixMultiplyMxNTransposeB(0, 3, 1, a, b, &untouched);
  EXPECT_EQ(untouched, -1.0f);
}

TEST(MathMatrix, Rigid43TransformsAndInverse) {
  Mat43 m;
  // This fills the three rotation rows; row 3 stays unset until the next line writes the
  // translation.
  someAxis(m);
  Vec3Set(m[3], 10, -20, 30);
  const float v[3] = {1, 2, 3};
  float w[3], back[3];
  MatrixTransformVector43(v, m, w);
  MatrixTransposeTransformVector43(w, m, back);
  EXPECT_VEC3_NEAR(back, 1.0f, 2.0f, 3.0f, 1e-4f);
  Mat43 inv;
  // This inverse relies on the upper rows being a pure rotation, which someAxis guarantees.
  MatrixInverseOrthogonal43(m, inv);
  MatrixTransformVector43(w, inv, back);
  EXPECT_VEC3_NEAR(back, 1.0f, 2.0f, 3.0f, 1e-4f);
  Mat43 both;
  MatrixMultiply43(m, inv, both);
  // The zero vector isolates the translation: the two offsets must cancel in the product.
  const float z[3] = {0, 0, 0};
  MatrixTransformVector43(z, both, back);
  EXPECT_VEC3_NEAR(back, 0.0f, 0.0f, 0.0f, 1e-4f);
  // a * b applies a first.
  Mat43 shift;
  AxisIdentity(shift);
  Vec3Set(shift[3], 1, 0, 0);
  Mat43 ms;
  MatrixMultiply43(m, shift, ms);
  float viaProduct[3];
  MatrixTransformVector43(v, ms, viaProduct);
  // The shift comes after m, so it adds 1 to x of the finished result without being rotated.
  EXPECT_VEC3_NEAR(viaProduct, w[0] + 1.0f, w[1], w[2], 1e-4f);
}

TEST(MathMatrix, Mat44MatchesRowVectorFormulas) {
  alignas(16) Mat44 a, b, out, id;
  someMat44(a);
  // A matrix times its own transpose is symmetric, so this product would not reveal swapped rows
  // and columns in the result; the product with the identity below does.
  MatrixTranspose44(a, b);
  MatrixMultiply44(a, b, out);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float ref = 0.0f;
      for (int k = 0; k < 4; ++k) ref += a[i][k] * b[k][j];
      EXPECT_EQ(out[i][j], ref) << i << "," << j;
    }
  MatrixIdentity44(id);
  MatrixMultiply44(a, id, out);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i / 4][i % 4], a[i / 4][i % 4]);
  const float v[4] = {1, 2, 3, 1};
  alignas(16) float r[4];
  MatrixTransformVector44(v, a, r);
  // Component j is the row vector times column j.
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r[j], v[0] * a[0][j] + v[1] * a[1][j] + v[2] * a[2][j] + v[3] * a[3][j]);
  alignas(16) Mat44 inv, prod;
  MatrixInverse44(a, inv);
  MatrixMultiply44(a, inv, prod);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

TEST(MathMatrix, Set44AndToQuat) {
  Axis axis;
  someAxis(axis);
  const float origin[3] = {5, 6, 7};
  alignas(16) Mat44 m;
  // The scale multiplies the rotation rows but not the origin row: m[3][0] stays 5.
  MatrixSet44(m, origin, axis, 2.0f);
  EXPECT_EQ(m[1][2], axis[1][2] * 2.0f);
  EXPECT_EQ(m[2][3], 0.0f);
  EXPECT_EQ(m[3][0], 5.0f);
  EXPECT_EQ(m[3][3], 1.0f);
  // The matrix is rebuilt at scale 1 so that its rotation part equals axis and the two quaternions
  // can match exactly.
  MatrixSet44(m, origin, axis, 1.0f);
  float q44[4], q[4];
  MatrixToQuat44(m, q44);
  AxisToQuat(axis, q);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q44[i], q[i]);
}

TEST(MathMatrix, ViewerMatrixMapsForwardToDepth) {
  const float angles[3] = {10, 40, 5};
  Axis axis;
  AnglesToAxis(angles, axis);
  const float origin[3] = {100, -50, 20};
  alignas(16) Mat44 view;
  MatrixForViewer(origin, axis, view);
  // A point ahead of the viewer lands on view z; one to its left on -x; one
  // above on +y.
  const float dists[3] = {7, 3, 2};
  // Each pass steps from the viewer along one axis row: 7 forward, 3 left or 2 up. View space has
  // x to the right, so the step to the left gives -3.
  for (int row = 0; row < 3; ++row) {
    float p[4] = {origin[0] + axis[row][0] * dists[row], origin[1] + axis[row][1] * dists[row],
                  origin[2] + axis[row][2] * dists[row], 1};
    alignas(16) float r[4];
    MatrixTransformVector44(p, view, r);
    const float expected[3][3] = {{0, 0, 7}, {-3, 0, 0}, {0, 2, 0}};
    EXPECT_VEC3_NEAR(r, expected[row][0], expected[row][1], expected[row][2], 1e-4f);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
  }
  alignas(16) Mat44 rot;
  // The rotation-only matrix has the same orientation entries but no translation.
  MatrixForViewerRotation(axis, rot);
  EXPECT_EQ(rot[3][0], 0.0f);
  EXPECT_EQ(rot[0][2], view[0][2]);
}

// Depth is reversed: 1 at the near plane, falling toward 0 with distance. With an infinite far
// plane it is near / z, so 4 / 8 gives 0.5; the finite matrix reaches 0 at its far plane of 1000.
TEST(MathMatrix, ProjectionDepthRunsFromOneAtNear) {
  alignas(16) Mat44 inf, fin;
  InfinitePerspectiveMatrix(1.0f, 0.75f, 4.0f, inf);
  PerspectiveMatrix(1.0f, 0.75f, 4.0f, 1000.0f, fin);
  auto depth = [](const Mat44 m, float z) {
    const float p[4] = {0, 0, z, 1};
    alignas(16) float c[4];
    MatrixTransformVector44(p, m, c);
    // Depth is defined after the division by w.
    return c[2] / c[3];
  };
  EXPECT_FLOAT_EQ(depth(inf, 4.0f), 1.0f);
  EXPECT_FLOAT_EQ(depth(inf, 8.0f), 0.5f);
  EXPECT_NEAR(depth(fin, 4.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth(fin, 1000.0f), 0.0f, 1e-6f);
  // The diagonal holds the reciprocals of the half-angle tangents passed in.
  EXPECT_FLOAT_EQ(inf[0][0], 1.0f);
  EXPECT_FLOAT_EQ(inf[1][1], 1.0f / 0.75f);
}

TEST(MathMatrix, CalcTanHalfFovFromFourThreeHorizontal) {
  float x, y;
  // The angle is the horizontal one of a 4:3 view. It fixes y at tan(45) * 3/4 = 0.75, and x then
  // follows the real aspect ratio: 0.75 * 16/9 = 1.3333, so a wider screen shows more at the
  // sides.
  CalcTanHalfFov(90.0f, 16.0f / 9.0f, &x, &y);
  EXPECT_FLOAT_EQ(y, 0.75f);
  EXPECT_FLOAT_EQ(x, 1.3333334f);
}
