// A view's render-pixel viewports, matrices, jitter, sub-window and LOD
// parameters, and the culling view frozen by "r_lockPvs".
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "renderer/front/r_view.h"
#include "renderer/r_public.h"

namespace {

void SetVec4(dvar* record, float x, float y, float z, float w) {
  DvarValue value{};
  value.vector[0] = x;
  value.vector[1] = y;
  value.vector[2] = z;
  value.vector[3] = w;
  Dvar_SetVariant(record, value, DVAR_SOURCE_CODE);
}

TEST(RenderPixels, ConvertsEachCornerOnItsOwn) {
  struct Case {
    int16_t in[4];
    int32_t renderW, renderH, windowW, windowH;
    int16_t out[4];
  } cases[] = {
      {{0, 0, 640, 480}, 1920, 1080, 1280, 720, {0, 0, 960, 720}},
      {{640, 0, 640, 720}, 1920, 1080, 1280, 720, {960, 0, 960, 1080}},
      // Three adjacent thirds of 1000 rendered at 640 meet without a gap.
      {{0, 0, 333, 10}, 640, 10, 1000, 10, {0, 0, 213, 10}},
      {{333, 0, 333, 10}, 640, 10, 1000, 10, {213, 0, 213, 10}},
      {{666, 0, 334, 10}, 640, 10, 1000, 10, {426, 0, 214, 10}},
      {{-10, -10, 20, 20}, 2, 2, 4, 4, {-5, -5, 10, 10}},
  };
  for (const Case& c : cases) {
    int16_t out[4];
    R_ConvertRectToRenderPixels(c.in, c.renderW, c.renderH, c.windowW, c.windowH, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << c.in[0] << "," << c.in[2] << " field " << i;
  }
}

class ViewParms : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    blur_ = Dvar_RegisterFloat("r_blur", 0.0f, 0.0f, 32.0f, 0);
    subwindow_ = Dvar_RegisterVec4("r_subwindow", 0, 1, 0, 1, -16.0f, 16.0f, 0);
    znear_ = Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
    lockPvs_ = Dvar_RegisterBool("r_lockPvs", false, 0);
    clamp_ = Dvar_RegisterFloat("r_clampLodScale", 0.0f, 0.0f, 2.0f, 0);
    Dvar_ClearModified(lockPvs_);
    R_ClearViewState();
    refdef_ = RefDef{};
    refdef_.width = 640;
    refdef_.height = 480;
    refdef_.view.tanHalfFovX = 1.0f;
    refdef_.view.tanHalfFovY = 0.75f;
    const float origin[3] = {10, 20, 30};
    std::memcpy(refdef_.view.origin, origin, sizeof(origin));
    const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // looking along +y
    std::memcpy(refdef_.view.axis, axis, sizeof(axis));
  }
  void TearDown() override {
    R_ClearViewState();
    Dvar_Shutdown();
  }
  // Clip coordinates of a point `dist` ahead, `sx` right and `sy` up.
  static void Project(const GfxViewParms& vp, float dist, float sx, float sy, float* clip) {
    const float rel[4] = {sx, dist, sy, 1.0f};  // looking along +y, right is +x
    MatrixTransformVector44(rel, vp.viewProjectionMatrix, clip);
  }

  dvar* blur_;
  dvar* subwindow_;
  dvar* znear_;
  dvar* lockPvs_;
  dvar* clamp_;
  RefDef refdef_;
};

TEST_F(ViewParms, MatricesMapTheViewAndInvertToWorldSpace) {
  GfxViewParms vp;
  R_BuildViewParms(&refdef_, &vp);
  EXPECT_EQ(vp.zNear, 4.0f);  // the view's 0 selects "r_znear"
  EXPECT_EQ(vp.depthHackNear, 0.1f);
  float clip[4];
  Project(vp, 100.0f, 100.0f, 75.0f, clip);  // the top-right corner
  EXPECT_NEAR(clip[0] / clip[3], 1.0f, 1e-5f);
  EXPECT_NEAR(clip[1] / clip[3], 1.0f, 1e-5f);
  Project(vp, 4.0f, 0, 0, clip);
  EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-6f);  // the near plane at depth 1
  // The inverse takes clip space to world points, not eye-relative ones.
  const float clipCorner[4] = {-1.0f, 1.0f, 0.5f, 1.0f};
  float world[4];
  MatrixTransformVector44(clipCorner, vp.inverseViewProjectionMatrix, world);
  const float w[3] = {world[0] / world[3], world[1] / world[3], world[2] / world[3]};
  EXPECT_NEAR(w[1] - 20.0f, 8.0f, 1e-3f);  // depth 0.5 lies at twice the near distance
  EXPECT_NEAR(w[0] - 10.0f, -8.0f, 1e-3f);
  EXPECT_NEAR(w[2] - 30.0f, 6.0f, 1e-3f);

  refdef_.view.zNear = 2.5f;
  R_BuildViewParms(&refdef_, &vp);
  EXPECT_EQ(vp.zNear, 2.5f);
}

TEST_F(ViewParms, SubWindowIsNeverEmpty) {
  const float half[4] = {0.5f, 0.5f, 0.0f, 1.0f};
  SetVec4(subwindow_, half[0], half[1], half[2], half[3]);
  GfxViewParms vp;
  R_BuildViewParms(&refdef_, &vp);
  EXPECT_FLOAT_EQ(vp.subWindow[0], 0.5f);
  EXPECT_FLOAT_EQ(vp.subWindow[1], 0.0f);
  EXPECT_FLOAT_EQ(vp.subWindow[2], 0.5001f);
  EXPECT_FLOAT_EQ(vp.subWindow[3], 1.0f);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(vp.projectionMatrix[r][c]));
  }
  EXPECT_TRUE(std::isfinite(vp.inverseViewProjectionMatrix[0][0]));

  // The right half of the view fills the viewport.
  SetVec4(subwindow_, 0.5f, 1.0f, 0.0f, 1.0f);
  R_BuildViewParms(&refdef_, &vp);
  float clip[4];
  Project(vp, 100.0f, 0.0f, 0.0f, clip);  // the view's centre: the left edge
  EXPECT_NEAR(clip[0] / clip[3], -1.0f, 1e-5f);
  Project(vp, 100.0f, 100.0f, 0.0f, clip);
  EXPECT_NEAR(clip[0] / clip[3], 1.0f, 1e-5f);
}

TEST_F(ViewParms, JitterByModeAndBlur) {
  const bool odd = (R_GetFrameCount() & 1) != 0;
  const float ex = (odd ? 0.25f : -0.25f) * 2.0f / 640.0f;
  const float ey = (odd ? -0.25f : 0.25f) * 2.0f / 480.0f;
  struct Case {
    int32_t mode;
    float dvarBlur, sceneBlur;
    bool jitters;
  } cases[] = {
      {REFDEF_AA_NONE, 0, 0, false},           {1, 0, 0, false},
      {REFDEF_AA_SMAA_T2X, 0, 0, true},        {REFDEF_AA_FILMIC_SMAA_1X, 0, 0, false},
      {REFDEF_AA_FILMIC_SMAA_T2X, 0, 0, true}, {REFDEF_AA_FILMIC_SMAA_T2X, 2, 0, false},
      {REFDEF_AA_SMAA_T2X, 0, 0.5f, false},
  };
  for (const Case& c : cases) {
    Dvar_SetFloat(blur_, c.dvarBlur);
    refdef_.sceneBlur = c.sceneBlur;
    refdef_.antiAlias.mode = c.mode;
    GfxViewParms vp;
    R_BuildViewParms(&refdef_, &vp);
    EXPECT_FLOAT_EQ(vp.jitterX, c.jitters ? ex : 0.0f) << c.mode;
    EXPECT_FLOAT_EQ(vp.jitterY, c.jitters ? ey : 0.0f) << c.mode;
    // Clip x moves by the jitter times w.
    GfxViewParms still;
    refdef_.antiAlias.mode = REFDEF_AA_NONE;
    R_BuildViewParms(&refdef_, &still);
    float a[4], b[4];
    Project(vp, 50.0f, 3.0f, 2.0f, a);
    Project(still, 50.0f, 3.0f, 2.0f, b);
    EXPECT_NEAR(a[0] - b[0], vp.jitterX * b[3], 1e-4f);
    EXPECT_NEAR(a[1] - b[1], vp.jitterY * b[3], 1e-4f);
  }
}

TEST_F(ViewParms, LodRampAndItsClamp) {
  GfxLodParms lod;
  refdef_.view.tanHalfFovY = 0.3f / 2.118673f;  // a ramp of 0.3
  R_SetLodParms(&refdef_.view, &lod, 1.0f);
  EXPECT_NEAR(lod.ramp, 0.3f, 1e-6f);
  EXPECT_NEAR(lod.clampedRamp, 0.3f, 1e-6f);
  EXPECT_EQ(lod.lodScaleRigid, 1.0f);  // defaults while the dvars are missing
  EXPECT_EQ(lod.lodBiasSkinned, 0.0f);
  Dvar_SetFloat(clamp_, 0.5f);
  R_SetLodParms(&refdef_.view, &lod, 1.0f);
  EXPECT_FLOAT_EQ(lod.ramp, 0.5f);
  EXPECT_FLOAT_EQ(lod.clampedRamp, 0.5f);
  Dvar_SetFloat(clamp_, 0.0f);
  R_SetLodParms(&refdef_.view, &lod, 10.0f);  // only the last LOD's ramp stops at 1
  EXPECT_NEAR(lod.ramp, 3.0f, 1e-5f);
  EXPECT_EQ(lod.clampedRamp, 1.0f);
  EXPECT_FLOAT_EQ(lod.origin[1], 20.0f);
}

// The models' own LOD choice reads the client frame's parameters: the
// rigid pair for ramp type 0, the skinned pair for type 1, the ramp as the
// LOD factor and the clamped ramp as the cull factor; a view-state clear
// goes back to unscaled distances.
TEST_F(ViewParms, TheClientFrameViewIsWhatModelsChooseTheirLodsBy) {
  dvar* scaleRigid = Dvar_RegisterFloat("r_lodScaleRigid", 1.0f, 1.0f, 4.0f, 0);
  dvar* biasRigid = Dvar_RegisterFloat("r_lodBiasRigid", 0.0f, -1000.0f, 0.0f, 0);
  dvar* scaleSkinned = Dvar_RegisterFloat("r_lodScaleSkinned", 1.0f, 1.0f, 4.0f, 0);
  dvar* biasSkinned = Dvar_RegisterFloat("r_lodBiasSkinned", 0.0f, -1000.0f, 0.0f, 0);
  Dvar_SetFloat(scaleRigid, 2.0f);
  Dvar_SetFloat(biasRigid, -10.0f);
  Dvar_SetFloat(scaleSkinned, 3.0f);
  Dvar_SetFloat(biasSkinned, -20.0f);
  refdef_.view.tanHalfFovY = 0.8f / 2.118673f;  // ramp 0.8 at LOD scale 1
  R_SetClientFrameView(&refdef_, 2.0f);          // ramp 1.6, clamped to 1
  const RLodSettings* lod = R_GetLodSettings();
  EXPECT_FLOAT_EQ(lod->viewOrigin[0], 10.0f);
  EXPECT_FLOAT_EQ(lod->viewOrigin[1], 20.0f);
  EXPECT_FLOAT_EQ(lod->viewOrigin[2], 30.0f);
  EXPECT_FLOAT_EQ(lod->rampScale[0], 2.0f);
  EXPECT_FLOAT_EQ(lod->rampBias[0], -10.0f);
  EXPECT_FLOAT_EQ(lod->rampScale[1], 3.0f);
  EXPECT_FLOAT_EQ(lod->rampBias[1], -20.0f);
  EXPECT_NEAR(lod->lodScale, 1.6f, 1e-5f);
  EXPECT_FLOAT_EQ(lod->cullScale, 1.0f);
  EXPECT_FLOAT_EQ(lod->streamingFactor, 1.0f);

  // The next client frame's view replaces them.
  refdef_.view.origin[0] = -50.0f;
  R_SetClientFrameView(&refdef_, 1.0f);
  EXPECT_FLOAT_EQ(lod->viewOrigin[0], -50.0f);
  EXPECT_NEAR(lod->lodScale, 0.8f, 1e-5f);
  EXPECT_NEAR(lod->cullScale, 0.8f, 1e-5f);

  R_ClearViewState();
  EXPECT_FLOAT_EQ(lod->viewOrigin[0], 0.0f);
  EXPECT_FLOAT_EQ(lod->rampScale[0], 1.0f);
  EXPECT_FLOAT_EQ(lod->rampBias[1], 0.0f);
  EXPECT_FLOAT_EQ(lod->lodScale, 1.0f);
  EXPECT_FLOAT_EQ(lod->cullScale, 1.0f);
}

TEST_F(ViewParms, LockPvsFreezesTheCullingViewWhileTheImageFollows) {
  Dvar_SetBool(lockPvs_, true);
  refdef_.time = 1500;
  refdef_.timeValues[5] = 7.0f;
  R_SetClientFrameView(&refdef_, 1.0f);
  EXPECT_FALSE(lockPvs_->modified);
  EXPECT_FLOAT_EQ(R_GetLockedViewParms()->origin[0], 10.0f);
  EXPECT_EQ(R_GetFrameTimeBlock()->timeMs, 1500u);
  EXPECT_FLOAT_EQ(R_GetFrameTimeBlock()->timeSeconds, 1.5f);
  EXPECT_EQ(R_GetFrameTimeBlock()->values[5], 7.0f);

  // The view moves: the locked copy and the LOD origin stay behind.
  refdef_.view.origin[0] = 500.0f;
  refdef_.view.tanHalfFovY = 0.2f;
  R_SetClientFrameView(&refdef_, 1.0f);
  EXPECT_FLOAT_EQ(R_GetLockedViewParms()->origin[0], 10.0f);
  EXPECT_FLOAT_EQ(R_GetClientFrameLodParms()->origin[0], 10.0f);
  EXPECT_NEAR(R_GetClientFrameLodParms()->ramp, 0.75f * 2.118673f, 1e-5f);
  GfxViewParms image;
  R_BuildViewParms(&refdef_, &image);
  EXPECT_FLOAT_EQ(image.origin[0], 500.0f);

  // Unlocking follows the view again.
  Dvar_SetBool(lockPvs_, false);
  R_SetClientFrameView(&refdef_, 1.0f);
  EXPECT_FLOAT_EQ(R_GetLockedViewParms()->origin[0], 500.0f);
  EXPECT_FLOAT_EQ(R_GetClientFrameLodParms()->origin[0], 500.0f);
}

TEST_F(ViewParms, SceneDefCopiesTheViewAndPicksTheAlternateViewport) {
  refdef_.x = 8;
  refdef_.altViewport[0] = 100;
  refdef_.altViewport[2] = 50;
  refdef_.secondRect[3] = 9;
  refdef_.shadowTweaks.sunCascadeCount = 3;
  refdef_.sunIntensityOverride = 2.0f;
  GfxSceneDef scene;
  R_BuildSceneDef(&refdef_, 12, &scene);
  // No window yet: render and window pixels are the same.
  EXPECT_EQ(scene.viewport[0], 8);
  EXPECT_EQ(scene.viewportUnconverted[2], 640);
  EXPECT_EQ(scene.altViewport[0], 8);  // unused: the main viewport
  EXPECT_EQ(scene.altViewport[2], 640);
  EXPECT_EQ(scene.secondRect[3], 9);
  EXPECT_EQ(scene.primaryLightCount, 12u);
  EXPECT_EQ(scene.shadowTweaks.sunCascadeCount, 3);
  EXPECT_EQ(scene.sunIntensityOverride, 2.0f);
  EXPECT_EQ(std::memcmp(&scene.view, &refdef_.view, sizeof(scene.view)), 0);
  refdef_.altViewportUsed = 1;
  R_BuildSceneDef(&refdef_, 0, &scene);
  EXPECT_EQ(scene.altViewport[0], 100);
  EXPECT_EQ(scene.altViewport[2], 50);
}

}  // namespace
