// Derived code matrices: the depth hack's projection term and its way into
// the world-view-projection, eye-relative shadow lookups and world matrices,
// the previous-frame and head-rotation setters' caching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/math/math_matrix.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/front/r_scene.h"

namespace {

// Sets up a view with matrices chosen so that each product can be told from its inputs, and a
// source state that has entered 3D mode for it. The state goes on using the view, so the view must
// outlive it.
class CodeMatrices : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitCodeInputs();
    view = std::make_unique<GfxViewInfo>();
    GfxViewParms& p = view->viewParms;
    MatrixIdentity44(p.viewMatrix);
    p.viewMatrix[0][1] = 0.5f;  // something a product shows
    MatrixIdentity44(p.projectionMatrix);
    // This element is the projection term that the depth hack swaps for depthHackNear; 4 and 0.1
    // are far enough apart to show which one is in use.
    p.projectionMatrix[3][2] = 4.0f;
    p.projectionMatrix[2][3] = 1.0f;
    MatrixMultiply44(p.viewMatrix, p.projectionMatrix, p.viewProjectionMatrix);
    p.viewProjectionMatrix[1][1] = 9.0f;  // the view's own, told apart from view x projection
    // The near-plane constants divide by a term taken from this matrix. Identity makes the divisor
    // 1, where a zeroed matrix would make it 0.
    MatrixIdentity44(p.inverseViewProjectionMatrix);
    // The origin has to be set before R_SetupSourceStateForView, which builds the eye-relative
    // world matrix from it.
    p.origin[0] = 100, p.origin[1] = 200, p.origin[2] = 300;
    p.depthHackNear = 0.1f;
    s = std::make_unique<GfxSourceState>();
    R_InitSourceState(s.get(), R_GetCodeInputTemplate(), true);
    R_SetupSourceStateForView(s.get(), nullptr, view.get(), nullptr);
  }
  // The matrix is brought up to date on each call, so checks after a setter should ask again and
  // not reuse an older row pointer.
  const float* get(uint32_t id, uint32_t row) { return R_GetCodeMatrix(s.get(), id, row); }
  std::unique_ptr<GfxViewInfo> view;
  std::unique_ptr<GfxSourceState> s;
};

// Without the hack the product uses the view's stored view-projection, with it a fresh view x
// hacked projection. Element [1][1] tells them apart: 9 in the stored matrix, 1 in the computed
// one.
TEST_F(CodeMatrices, TheDepthHackSwitchesTheWorldViewProjectionAndBack) {
  const GfxViewParms& p = view->viewParms;
  // Without the hack: world (identity, eye-relative) x the view's own.
  EXPECT_EQ(get(CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, 1)[1], p.viewProjectionMatrix[1][1]);
  R_SetDepthHack(s.get(), 1);
  EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_PROJECTION_MATRIX, 3)[2], 0.1f);
  Mat44 projection, expected;
  // Works on a copy, so the view's own projection keeps its 4 for the check after the hack is off.
  std::memcpy(projection, p.projectionMatrix, sizeof(Mat44));
  projection[3][2] = 0.1f;
  // The eye-relative identity world differs from a plain identity only in row 3, which holds minus
  // the eye. That's why the comparison leaves row 3 out.
  MatrixMultiply44(p.viewMatrix, projection, expected);
  // Rows 0-2 of the eye-relative identity world pass the product through.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, r)[c], expected[r][c]) << r << c;
  R_SetDepthHack(s.get(), 0);
  EXPECT_EQ(get(CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, 1)[1], p.viewProjectionMatrix[1][1]);
  EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_PROJECTION_MATRIX, 3)[2], 4.0f);
}

// The eye (100, 200, 300) runs through the lookup's first three rows, here identity, and is added
// to row 3: (1, 0, 0, 1) becomes (101, 200, 300, 1).
TEST_F(CodeMatrices, ShadowLookupsAreReBasedOnTheEye) {
  Mat44 lookup;
  MatrixIdentity44(lookup);
  lookup[3][0] = 1.0f;
  R_SetShadowLookupMatrix(s.get(), &lookup[0][0], 2);
  const float* row3 = get(CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX2, 3);
  EXPECT_FLOAT_EQ(row3[0], 101.0f);
  EXPECT_FLOAT_EQ(row3[1], 200.0f);
  EXPECT_FLOAT_EQ(row3[2], 300.0f);
  EXPECT_FLOAT_EQ(row3[3], 1.0f);
}

// The scale goes into rows 0 to 2 only. Row 3 is the placement's origin minus the eye, (110, 220,
// 330) - (100, 200, 300) = (10, 20, 30), and isn't multiplied by the 2.
TEST_F(CodeMatrices, APlacementBecomesAnEyeRelativeWorldMatrix) {
  const GfxPlacement placement{{0, 0, 0, 1}, {110, 220, 330}, 2.0f};
  R_SetWorldMatrixK(s.get(), &placement, 1);
  const float* r0 = get(CONST_SRC_CODE_WORLD_MATRIX1, 0);
  EXPECT_FLOAT_EQ(r0[0], 2.0f);
  const float* r3 = get(CONST_SRC_CODE_WORLD_MATRIX1, 3);
  EXPECT_FLOAT_EQ(r3[0], 10.0f);
  EXPECT_FLOAT_EQ(r3[1], 20.0f);
  EXPECT_FLOAT_EQ(r3[2], 30.0f);
  // The unscaled setter writes set 0 from the same placement and ignores its scale, while set 1
  // keeps its 2. That is why the world-view of set 1 below shows 2 * 0.5 = 1.
  R_SetWorldMatrixUnscaled(s.get(), &placement);
  EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_WORLD_MATRIX0, 0)[0], 1.0f);
  // The world-view of set 1 follows (view row 0 has 0.5 in column 1).
  EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_WORLD_VIEW_MATRIX1, 0)[1], 1.0f);
}

// The setter remembers the last placement it was given. An equal one returns early, so two calls
// move the group version by one step; a change in any origin component would be a new placement,
// as the moved copy shows for x.
TEST_F(CodeMatrices, TheSamePreviousPlacementIsComputedOnce) {
  const GfxPlacement placement{{0, 0, 0, 1}, {1, 2, 3}, 1.0f};
  const uint16_t before = s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD];
  R_SetPrevWorldMatrixCached(s.get(), &placement);
  R_SetPrevWorldMatrixCached(s.get(), &placement);
  EXPECT_EQ(s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD], uint16_t(before + 1));
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX], s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD]);
  // The previous world is made relative to the previous frame's eye, not to the current one.
  EXPECT_FLOAT_EQ(get(CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX, 3)[0], 1.0f - s->prevEyeOrigin[0]);
  GfxPlacement moved = placement;
  moved.origin[0] = 5;
  R_SetPrevWorldMatrixCached(s.get(), &moved);
  EXPECT_EQ(s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD], uint16_t(before + 2));
}

TEST_F(CodeMatrices, HeadRotationAndZeroOne) {
  // The quaternion is stored x, y, z, w, with sin 45 and cos 45 in the last two. Turning the x
  // axis by 90 degrees gives the y axis, so row 0 has its 1 in column 1.
  const float quarter[4] = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};  // 90 degrees about z
  R_SetHeadRotationMatrix(s.get(), quarter);
  const uint16_t version = s->constVersions[CONST_SRC_CODE_HEAD_ROT_MAT_R0];
  EXPECT_NEAR(s->input.consts[CONST_SRC_CODE_HEAD_ROT_MAT_R0][1], 1.0f, 1e-6f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_HEAD_ROT_MAT_R2][3], 0.0f);
  R_SetHeadRotationMatrix(s.get(), quarter);
  // The same rotation again is recognised and leaves the version where it was.
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_HEAD_ROT_MAT_R0], version);
  const uint16_t zeroOne = s->constVersions[CONST_SRC_CODE_CODE_MESH_ARG_0];
  R_SetCodeConstantZeroOne(s.get(), CONST_SRC_CODE_CODE_MESH_ARG_0);
  R_SetCodeConstantZeroOne(s.get(), CONST_SRC_CODE_CODE_MESH_ARG_0);
  // This setter doesn't compare: the second call writes the same value and still moves the
  // version.
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_CODE_MESH_ARG_0], uint16_t(zeroOne + 2));
  const float* v = s->input.consts[CONST_SRC_CODE_CODE_MESH_ARG_0];
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[2], 1.0f);
  EXPECT_EQ(v[3], 1.0f);
}

TEST_F(CodeMatrices, TheOutdoorLookupSitsBelowTheEye) {
  // Identity view: the eye's point 32 units down its forward axis.
  MatrixIdentity44(view->viewParms.viewMatrix);
  // Entering the mode that is already current does nothing. Clearing the mode first makes
  // R_Set3DMode rebuild its matrices from the changed view.
  s->viewMode = R_VIEW_MODE_NONE;
  R_Set3DMode(s.get());
  const float* row3 = get(CONST_SRC_CODE_WORLD_OUTDOOR_LOOKUP_MATRIX, 3);
  EXPECT_FLOAT_EQ(row3[0], 100.0f);
  EXPECT_FLOAT_EQ(row3[1], 200.0f);
  EXPECT_FLOAT_EQ(row3[2], 300.0f - 32.0f);
}

}  // namespace
