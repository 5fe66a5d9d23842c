// The post-opaque composite and model AO: the material index by AO value
// and fog (thresholds exactly at their limits), fog activity, the AO
// record, the composite's pass and flip on the recording device, the
// model-AO tile grid, constant block and its dispatches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"

namespace {

// Reading from null constants fills the record with its no-fog defaults; only density and start
// are then replaced. The sun-fog fields therefore stay off unless a test sets them.
GfxAoFogInputs normalFog(float density, float start) {
  GfxAoFogInputs f{};
  R_ReadAoFogInputs(nullptr, &f);
  f.density = density;
  f.start = start;
  return f;
}

// The expected indices are sums: AO gives 0, 1 or 2 (3 counts as 2), normal fog adds 4, sun fog 8,
// _hf 16 and _fsf 32. High AO with dense, far normal fog is 2 + 4 + 16 = 22.
TEST(PostOpaqueIndex, AoValueAndFogKindChooseTheMaterial) {
  // Fog of density d reaches half strength at distance ln 2 / d, so writing a density as ln2 /
  // 99000 states its half distance directly.
  const float ln2 = 0.69314718f;
  struct Case {
    const char* name;
    uint32_t ao;
    GfxAoFogInputs fog;
    uint32_t index;
    const char* material;
  };
  GfxAoFogInputs sun = normalFog(0, 0);
  sun.sunFog = true;
  // Moves the parameters away from (0, 1, 0, 0), which would count as no sun fog. The start
  // distance stays 0, yet the sun cases below expect no _fsf: only normal fog uses the start
  // limit.
  sun.sunFogParams[0] = 0.5f;
  sun.sunFogDensity = ln2 / 1000.0f;
  GfxAoFogInputs sunThin = sun;
  sunThin.sunFogDensity = ln2 / 200000.0f;
  // The limits are strict: a half distance of 99000 or a start of 8910 does not add its suffix,
  // while 98000 or 8909 does. Each such pair changes only one input, so a wrong comparison shows
  // in a single row.
  const Case cases[] = {
      {"no AO, no fog", 0, normalFog(0, 0), 0, nullptr},
      {"low AO only", 1, normalFog(0, 0), 1, "postopaquefx_ssaolq"},
      {"library AO counts as high", 3, normalFog(0, 0), 2, "postopaquefx_ssaohq"},
      {"thin far fog", 0, normalFog(ln2 / 200000.0f, 20000.0f), 4, "postopaquefx_fog"},
      {"half distance exactly 99000: no _hf", 2, normalFog(ln2 / 99000.0f, 20000.0f), 6, "postopaquefx_ssaohq_fog"},
      {"half distance below: _hf", 2, normalFog(ln2 / 98000.0f, 20000.0f), 22, "postopaquefx_ssaohq_fog_hf"},
      {"start exactly 8910: no _fsf", 1, normalFog(ln2 / 200000.0f, 8910.0f), 5, "postopaquefx_ssaolq_fog"},
      {"start below: _fsf", 1, normalFog(ln2 / 200000.0f, 8909.0f), 37, "postopaquefx_ssaolq_fog_fsf"},
      {"dense near fog", 0, normalFog(ln2 / 500.0f, 0.0f), 52, "postopaquefx_fog_hf_fsf"},
      {"sun fog, dense", 2, sun, 26, "postopaquefx_ssaohq_dfog_hf"},
      {"sun fog, thin", 1, sunThin, 9, "postopaquefx_ssaolq_dfog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t index = R_PostOpaqueMaterialIndex(c.ao, c.fog);
    EXPECT_EQ(index, c.index);
    // Index 0 means there is nothing to draw, so its row has no material name to compare.
    if (c.material) {
      EXPECT_STREQ(R_PostOpaqueMaterialName(index), c.material);
    }
  }
  // Every index of the list has its name; no others.
  uint32_t named = 0;
  for (uint32_t i = 0; i < 64; ++i) named += R_PostOpaqueMaterialName(i) != nullptr;
  // Three AO values times seven fog forms (none, four of normal fog, two of sun fog) make 21;
  // leaving out index 0 gives 20.
  EXPECT_EQ(named, 20u);
}

// Normal fog is active by its density alone, whatever its start. Sun fog is judged by its four
// parameters instead, and the normal density is then ignored.
TEST(PostOpaqueIndex, FogActivity) {
  EXPECT_FALSE(R_FogActive(normalFog(0, 100)));
  EXPECT_TRUE(R_FogActive(normalFog(0.001f, 100)));
  GfxAoFogInputs sun = normalFog(1.0f, 0);
  sun.sunFog = true;
  EXPECT_FALSE(R_FogActive(sun)) << "(0, 1, 0, 0) is no sun fog, whatever the normal density";
  // NaN compares unequal to every number, so a test for difference from (0, 1, 0, 0) takes it as
  // active fog.
  sun.sunFogParams[3] = std::nanf("");
  EXPECT_TRUE(R_FogActive(sun)) << "a NaN fourth value counts as different";
  // The normal fog from its constant (0, 1 - opacity, -d, d * s0).
  float consts[R_CODE_VECTOR_COUNT][4] = {};
  // The reader has to undo the packing: density is the negated third value, 0.002, and start is
  // the fourth divided by it, 0.6 / 0.002 = 300.
  consts[CONST_SRC_CODE_FOG][2] = -0.002f;
  consts[CONST_SRC_CODE_FOG][3] = 0.002f * 300.0f;
  GfxAoFogInputs f;
  R_ReadAoFogInputs(consts, &f);
  EXPECT_FLOAT_EQ(f.density, 0.002f);
  EXPECT_FLOAT_EQ(f.start, 300.0f);
  EXPECT_FALSE(f.sunFog);
}

TEST(PostOpaqueIndex, TheViewsOwnFogConstantsGiveItsFog) {
  // Two views with different fog; the code-input template holds a third
  // that neither may read.
  auto infos = std::make_unique<GfxViewInfo[]>(2);
  // A view stores only the fog constants, starting at R_FOG_CONST_FIRST, so the id is shifted down
  // to index them. The result points into the view, and writes through it change the view.
  auto at = [](GfxViewInfo& v, uint32_t id) { return v.setup.fogConstants[id - R_FOG_CONST_FIRST]; };
  const float ln2 = 0.69314718f;
  // View 0: normal fog, density ln 2 / 98000, start 300.
  float* fog0 = at(infos[0], CONST_SRC_CODE_FOG);
  // Chosen to fall on the near side of both limits: half distance 98000 is below 99000 and start
  // 300 is below 8910. With high AO the index is 2 + 4 + 16 + 32 = 54.
  const float d0 = ln2 / 98000.0f;
  fog0[1] = 1.0f;
  fog0[2] = -d0;
  fog0[3] = d0 * 300.0f;
  // View 1: sun-direction fog, density 0.01 scaled by 2 toward the sun.
  float* fog1 = at(infos[1], CONST_SRC_CODE_FOG);
  fog1[1] = 0.5f;
  // The normal density differs from the sun density set below, so the check for 0.02 fails if the
  // reader takes the wrong constant.
  fog1[2] = -0.01f;
  fog1[3] = 0.0f;
  at(infos[1], CONST_SRC_CODE_FOG_SUN_CONSTS)[0] = -0.02f;
  at(infos[1], CONST_SRC_CODE_FOG_SUN_DIR)[0] = 0.6f;
  at(infos[1], CONST_SRC_CODE_FOG_SUN_DIR)[2] = 0.8f;
  infos[1].setup.sunDirFog = 1;
  // The template is shared by the whole process, so its values are saved here and put back right
  // after the three reads. The values written in between stand for density 1 and start 1, which
  // match neither view and would show up in the checks if read.
  float* tmpl = R_GetCodeInputTemplate()->consts[CONST_SRC_CODE_FOG];
  const float saved[4] = {tmpl[0], tmpl[1], tmpl[2], tmpl[3]};
  tmpl[2] = -1.0f;
  tmpl[3] = 1.0f;

  GfxAoFogInputs f0, f1, none;
  R_ReadViewAoFog(&infos[0], &f0);
  R_ReadViewAoFog(&infos[1], &f1);
  // No view means no fog: the checks below expect it inactive and its material index 0.
  R_ReadViewAoFog(nullptr, &none);
  std::memcpy(tmpl, saved, sizeof(saved));

  EXPECT_FALSE(f0.sunFog);
  EXPECT_FLOAT_EQ(f0.density, d0);
  // The start comes from multiplying by a tiny density and dividing again, so a small rounding
  // error is allowed.
  EXPECT_NEAR(f0.start, 300.0f, 0.01f);
  EXPECT_EQ(R_PostOpaqueMaterialIndex(2, f0), 54u) << "dense and near: _hf and _fsf";
  EXPECT_TRUE(f1.sunFog);
  EXPECT_TRUE(R_FogActive(f1));
  EXPECT_FLOAT_EQ(f1.sunFogDensity, 0.02f);
  EXPECT_FLOAT_EQ(f1.sunFogDirection[0], 0.6f);
  EXPECT_FLOAT_EQ(f1.sunFogDirection[2], 0.8f);
  // Density 0.02 gives a half distance of about 35, far below the _hf limit, so the index is 8 +
  // 16 = 24.
  EXPECT_EQ(R_PostOpaqueMaterialIndex(0, f1), 24u) << "postopaquefx_dfog_hf";
  // A view whose fog is off keeps (0, 1, 0, 0): no sun-direction fog drawn
  // even with the flag.
  auto off = std::make_unique<GfxViewInfo>();
  at(*off, CONST_SRC_CODE_FOG)[1] = 1.0f;
  off->setup.sunDirFog = 1;
  GfxAoFogInputs fOff;
  R_ReadViewAoFog(off.get(), &fOff);
  EXPECT_FALSE(R_FogActive(fOff));
  EXPECT_FALSE(R_FogActive(none));
  EXPECT_EQ(R_PostOpaqueMaterialIndex(0, none), 0u);
}

// A view whose fog constants hold normal fog of density d (0: none).
void setViewFog(GfxViewInfo* info, float density) {
  float* fog = info->setup.fogConstants[CONST_SRC_CODE_FOG - R_FOG_CONST_FIRST];
  fog[0] = 0.0f;
  fog[1] = 1.0f;
  fog[2] = -density;
  fog[3] = density * 300.0f;
}

// When a composite will follow, the opaque scene is drawn to the ping-pong target first, so that
// the composite can end in the scene target. Model AO counts only with both the view flag and a
// mode other than 0, hence the two rows with just one of them.
TEST(PostOpaqueTarget, TheFrontEndsViewAloneChoosesTheFirstSceneTarget) {
  struct Case {
    const char* name;
    float fogDensity;
    uint8_t viewFlags;
    int32_t mdaoMode;
    uint32_t target;
  };
  const Case cases[] = {
      {"no AO, no fog", 0.0f, 0, 0, R_RENDERTARGET_SCENE},
      {"fog", 0.001f, 0, 0, R_RENDERTARGET_SCENE_PINGPONG},
      {"model AO", 0.0f, R_SCENE_VIEW_MODEL_AO, 1, R_RENDERTARGET_SCENE_PINGPONG},
      {"a model-AO mode without the view's flag", 0.0f, 0, 2, R_RENDERTARGET_SCENE},
      {"the flag with mode 0", 0.0f, R_SCENE_VIEW_MODEL_AO, 0, R_RENDERTARGET_SCENE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = std::make_unique<GfxViewInfo>();
    setViewFog(info.get(), c.fogDensity);
    info->viewFlags = c.viewFlags;
    info->setup.mdao.mode = c.mdaoMode;
    EXPECT_EQ(R_ViewFirstSceneTarget(info.get()), c.target);
  }
  EXPECT_EQ(R_ViewFirstSceneTarget(nullptr), uint32_t(R_RENDERTARGET_SCENE));
  // What a set-up names: either scene target, else none (the backend's own
  // choice then).
  auto info = std::make_unique<GfxViewInfo>();
  for (uint32_t t : {uint32_t(R_RENDERTARGET_SCENE), uint32_t(R_RENDERTARGET_SCENE_PINGPONG)}) {
    info->setup.firstSceneTarget = t;
    EXPECT_EQ(R_ViewSetupFirstSceneTarget(info.get()), t);
  }
  // A zeroed set-up therefore counts as having made no choice, which the view-record test below
  // relies on.
  for (uint32_t t : {0u, uint32_t(R_RENDERTARGET_POST_EFFECT_0)}) {
    info->setup.firstSceneTarget = t;
    EXPECT_EQ(R_ViewSetupFirstSceneTarget(info.get()), uint32_t(R_RENDERTARGET_NONE)) << t;
  }
}

// The viewport is halved and then cut into tiles of 16, rounding up both times, so one tile spans
// 32 full-size pixels. Width 34 gives 17, then 2 tiles; height 720 gives 360, then 23. A 1 x 1
// viewport still needs one tile, and an empty one gets none.
TEST(Mdao, TheTileGridCoversHalfResolutionInSixteens) {
  struct Case {
    int w, h;
    uint32_t tx, ty;
  } cases[] = {{1, 1, 1, 1}, {32, 32, 1, 1}, {34, 32, 2, 1}, {1280, 720, 40, 23}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    uint32_t tx, ty;
    R_MdaoTileGrid(c.w, c.h, &tx, &ty);
    EXPECT_EQ(tx, c.tx) << c.w;
    EXPECT_EQ(ty, c.ty) << c.h;
  }
}

TEST(Mdao, TheConstantBlockLayout) {
  static MdaoFrame frame{};
  // Above the limit of 512, so the block must hold the clamped count.
  frame.ellipsoidCount = 700;
  frame.strength = 1.5f;
  frame.fadeScale = 2.0f;
  frame.fadeOffset = -1.0f;
  const float origin[3] = {1, 2, 3};
  // The entries are distinct so that each can be traced: scales 2 and 4 come back as their
  // inverses 0.5 and 0.25, and the 5 in the last row appears both alone in b[7] and inside the
  // copied matrix. W is not symmetric, so a missing transpose would be seen.
  const float P[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0, 1}, {0, 0, 5, 0}};
  const float W[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const int16_t viewport[4] = {8, 4, 640, 360};
  R_BuildMdaoConstants(&frame, origin, P, W, viewport, 64, 32);
  float b[72];
  std::memcpy(b, frame.constants, sizeof(b));
  EXPECT_EQ(b[2], 3.0f);
  EXPECT_EQ(b[3], 1.0f);
  EXPECT_EQ(b[4], 0.5f);
  EXPECT_EQ(b[5], 0.25f);
  EXPECT_EQ(b[7], 5.0f);
  // Half of the 640 x 360 viewport, matching the half-size tile grid.
  EXPECT_EQ(b[10], 320.0f);
  EXPECT_EQ(b[11], 180.0f);
  // Three 16-float matrices follow each other from 12, 28 and 44. In the first, element 1 is
  // W[1][0] = -1; in the last, the same element is W[0][1] = 1, the matrix as passed.
  EXPECT_EQ(b[12 + 1], -1.0f) << "view-to-world is the transpose";
  EXPECT_EQ(b[28 + 14], 5.0f);
  EXPECT_EQ(b[44 + 1], 1.0f);
  uint32_t count;
  // The count is stored as an integer among floats, so its bits are copied out and not converted.
  std::memcpy(&count, &b[60], 4);
  EXPECT_EQ(count, 512u) << "clamped";
  EXPECT_FLOAT_EQ(b[61], 1.015873f);
  EXPECT_FLOAT_EQ(b[62], 0.984375f);
  EXPECT_EQ(b[63], 1.0f) << "parameter C clamped to 1";
  EXPECT_EQ(b[64], 2.0f);
  // These follow from the 64 x 32 size passed in: (64 - 1) / 64, half a texel 0.5 / 64, and (32 -
  // 1) / 32.
  EXPECT_FLOAT_EQ(b[68], 63.0f / 64.0f);
  EXPECT_FLOAT_EQ(b[69], 0.5f / 64.0f);
  EXPECT_FLOAT_EQ(b[70], 31.0f / 32.0f);
}

// The count starts at 900, above the limit, and the upload uses it up: it is back at 0 afterwards,
// so the next frame to use this record adds its occluders from an empty list. recordIndex selects
// the record.
TEST(Mdao, TheUploadClampsTheCountAndLeavesItAtZero) {
  static GfxBackEndData frame{};
  frame.recordIndex = 1;
  MdaoFrame* m = R_GetMdaoFrame(1);
  ASSERT_NE(m, nullptr);
  m->ellipsoidCount = 900;
  R_UploadMdaoOccluders(&frame);
  EXPECT_EQ(m->ellipsoidCount.load(), 0u);
  EXPECT_EQ(R_GetMdaoFrame(0)->ellipsoidCount.load(), 0u) << "only the frame's own record";
}

// ---- the passes on the recording device ----

std::vector<GfxAoPassRecord> g_passes;
// The recorder is a plain function without state, so records collect in a global list in call
// order; SetUp empties it for each test.
void recordPass(const GfxAoPassRecord& r) { g_passes.push_back(r); }
std::vector<GfxAoDispatchRecord> g_dispatches;
void recordDispatch(const GfxAoDispatchRecord& r) { g_dispatches.push_back(r); }

// Adds recorders for passes and dispatches to the batch scene. AO settings and fog are kept per
// view index outside the fixture, so the AO state is reset both before and after each test, and
// the hooks are removed before the base fixture is torn down.
class Composite : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    g_passes.clear();
    g_dispatches.clear();
    R_SetAoPassRecorder(recordPass);
    R_SetAoDispatchRecorder(recordDispatch);
    R_ResetAoState();
    // The tests fill the AO settings and fog of view 0, so the drawn view must carry the same
    // index.
    view.viewIndex = 0;
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
  }
  void TearDown() override {
    R_SetAoPassRecorder(nullptr);
    R_SetAoDispatchRecorder(nullptr);
    R_ResetAoState();
    BatchScene::TearDown();
  }
  static GfxImage* image(uint32_t target) { return R_GetRenderTarget(target)->image; }
  GfxScenePassView view{};
};

// The backend's record of a view takes the first target the front end
// chose: its workers drew the opaque lists there. AO switched on since then
// stays off for the frame; a view the front end did not set up is decided
// by the backend.
TEST_F(Composite, TheViewRecordTakesTheFrontEndsFirstTargetAndAgreesWithIt) {
  // The dvars ask for high SSAO throughout the first three steps; only the target named by the
  // front end changes between them. This shows that its choice, not the dvars alone, decides
  // whether AO runs.
  Dvar_SetFromStringByName("r_ssao", "2_High");
  Dvar_SetBoolByName("r_ssaoUseTweaks", true);
  Dvar_SetFloatByName("r_ssaoStrength", 2.0f);
  Dvar_SetBoolByName("r_hemiAoEnable", false);
  auto info = std::make_unique<GfxViewInfo>();
  GfxScenePassView v{};
  v.viewIndex = 0;
  // The backend's own decision, for a view without the front end's choice.
  R_FillScenePassView(&v, info.get(), nullptr);
  ASSERT_EQ(R_GetSsaoMode(0), 2u);
  EXPECT_EQ(v.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  EXPECT_EQ(v.postOpaqueComposite, 1u);
  // The front end saw no AO: the frame keeps to it.
  info->setup.firstSceneTarget = R_RENDERTARGET_SCENE;
  R_FillScenePassView(&v, info.get(), nullptr);
  EXPECT_EQ(v.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE));
  // The dvars still ask for mode 2, but the opaque scene is already in the scene target, so the AO
  // and its composite are both dropped.
  EXPECT_EQ(R_GetSsaoMode(0), 0u);
  EXPECT_EQ(v.postOpaqueComposite, 0u);
  EXPECT_FALSE(R_PostOpaqueActive(&v));
  // It saw the AO: so does the frame.
  info->setup.firstSceneTarget = R_ViewFirstSceneTarget(info.get());
  EXPECT_EQ(info->setup.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  R_FillScenePassView(&v, info.get(), nullptr);
  EXPECT_EQ(R_GetSsaoMode(0), 2u);
  EXPECT_EQ(v.postOpaqueComposite, 1u);
  // Fog alone, which the front end saw: the ping-pong target and the
  // composite.
  Dvar_SetFromStringByName("r_ssao", "0_Off");
  // With SSAO off, the fog density is the only thing left that can call for the composite.
  setViewFog(info.get(), 0.001f);
  info->setup.firstSceneTarget = R_ViewFirstSceneTarget(info.get());
  EXPECT_EQ(info->setup.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  R_FillScenePassView(&v, info.get(), nullptr);
  EXPECT_EQ(v.firstSceneTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  EXPECT_EQ(v.sceneTarget, uint32_t(R_RENDERTARGET_SCENE)) << "the scene still ends in the scene target";
  EXPECT_EQ(v.postOpaqueComposite, 1u);
  EXPECT_EQ(R_GetSsaoMode(0), 0u);
  Dvar_SetBoolByName("r_ssaoUseTweaks", false);
  R_ResetAoState();
}

// With material index 0 the composite returns without a pass and without a flip. A flip here would
// make later passes read a target that nothing was drawn to.
TEST_F(Composite, NoAoAndNoFogDrawsNothingAndKeepsTheIndex) {
  R_DrawPostOpaqueComposite(&view);
  EXPECT_TRUE(g_passes.empty());
  EXPECT_EQ(view.pingPongIndex, 0u);
  EXPECT_FALSE(R_PostOpaqueActive(&view));
  EXPECT_EQ(R_PostOpaqueSceneTarget(&view), uint32_t(R_RENDERTARGET_SCENE));
  takeFrame();
}

TEST_F(Composite, SsaoAndFogDrawTheAoThenTheCompositeIntoTheOtherTarget) {
  // The settings are written straight into the view's record, so the expected constants depend on
  // these numbers and not on dvar defaults.
  GfxSsaoSettings* s = R_GetViewSsaoSettings(0);
  *s = GfxSsaoSettings{};
  s->mode = 2;
  s->method = 1;
  s->sampleCount = R_SSAO_SAMPLES_AUTO;
  s->strength = 2.0f;
  s->power = 1.5f;
  s->diminish = 0.5f;
  s->blurStep = 1.6f;
  s->blurSharpness = 3.0f;
  s->widthScale = 0.05f;
  s->gapFalloff = 0.25f;
  s->fadeDepth = 2500.0f;
  s->rejectDepth = 2500.0f;
  s->minPixelWidth = 1.0f;
  *R_GetViewAoFog(0) = normalFog(0.69314718f / 200000.0f, 20000.0f);
  // Asked before the draw, this already names the target the composite will fill.
  EXPECT_EQ(R_PostOpaqueSceneTarget(&view), uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  R_DrawPostOpaqueComposite(&view);
  // Only the first and last passes are pinned down; those in between are left free. Mode 2 with
  // thin, far fog gives index 2 + 4 = 6, the ssaohq_fog material.
  ASSERT_GE(g_passes.size(), 3u);
  EXPECT_STREQ(g_passes[0].material, "ssao_calc_7");
  const GfxAoPassRecord& last = g_passes.back();
  EXPECT_STREQ(last.material, "postopaquefx_ssaohq_fog");
  EXPECT_EQ(last.target, uint32_t(R_RENDERTARGET_SCENE_PINGPONG_NODEPTH)) << "the depth-less alias";
  // The composite reads the scene target and writes the other one, then flips the index to 1 so
  // that later passes continue from its result.
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_RESOLVED_SCENE, nullptr), image(R_RENDERTARGET_SCENE));
  EXPECT_EQ(view.pingPongIndex, 1u);
  // The AO record: step = max(1, floor(2 x 1.6 + 0.5)) = 3; k = 0.5 x 2.
  const float* coeff = source->input.consts[CONST_SRC_CODE_SSAO_COLOR_COEFF];
  EXPECT_FLOAT_EQ(coeff[0], 0.299f);
  EXPECT_FLOAT_EQ(coeff[1], 0.587f);
  EXPECT_FLOAT_EQ(coeff[3], 0.5f);
  const float* step = source->input.consts[CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP];
  // Power and blur sharpness go through unchanged; only the step is worked out and then divided by
  // the width.
  EXPECT_FLOAT_EQ(step[0], 1.5f);
  EXPECT_FLOAT_EQ(step[1], 3.0f);
  EXPECT_FLOAT_EQ(step[2], 3.0f / 640.0f) << "over the applied image's width";
  // The float-depth sampler is restored.
  uint8_t sampler = 0;
  R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_FLOATZ, &sampler);
  EXPECT_NE(sampler, 0x18);
  takeFrame();
}

// With hemiEnable set, dispatches do the work of the SSAO and composite materials. The last one
// blurs, upsamples and applies the AO in one go, and the view still flips as it does after a
// material pass.
TEST_F(Composite, TheComputePathAppliesTheConstantsAndReplacesTheMaterialPass) {
  GfxSsaoSettings* s = R_GetViewSsaoSettings(0);
  *s = GfxSsaoSettings{};
  s->mode = 1;
  s->hemiEnable = 1;
  s->hemiHierarchyDepth = 1;
  s->hemiQualityLevel = 0;
  s->strength = 1.0f;
  s->power = 2.0f;
  s->diminish = 1.0f;
  // Small enough that rounding gives floor(0.7) = 0, so the lower bound of 1 is what sets the
  // step.
  s->blurStep = 0.2f;
  s->hemiDepthSquash = 2048.0f;
  s->hemiRejectionFalloff = 0.5f;
  // The effect is set up before the draw and shut down again while the device still exists, since
  // the fixture stops it only in TearDown.
  R_InitHemiAo();
  R_DrawPostOpaqueComposite(&view);
  EXPECT_TRUE(g_passes.empty()) << "no postopaquefx material";
  ASSERT_EQ(g_dispatches.size(), 2u);
  EXPECT_STREQ(g_dispatches[1].shader, "cs_hemi_ao_blur_upsample_ssao/main") << "low AO, no fog";
  EXPECT_EQ(view.pingPongIndex, 1u);
  // step = max(1, floor(1 x 0.2 + 0.5)) = 1 over the SSAO target's width.
  const float* step = source->input.consts[CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP];
  EXPECT_FLOAT_EQ(step[0], 2.0f);
  EXPECT_FLOAT_EQ(step[2], 1.0f / 640.0f);
  R_ShutdownHemiAo();
  takeFrame();
}

// The smallest viewport checks the rounding up in the tile grid: plain halving would give 0 tiles
// and empty dispatches.
TEST_F(Composite, TheModelAoPassDispatchesOneTileForAOnePixelViewport) {
  view.sceneViewport[2] = 1;
  view.sceneViewport[3] = 1;
  static GfxBackEndData frame{};
  MdaoFrame* m = R_GetMdaoFrame(0);
  m->volumeCount = 2;
  // Only the second volume gets this fade. Finding 0.25 in the constants after the draw shows that
  // the volumes are drawn in order and that each sets its own parameters.
  m->volumes[1].fade = 0.25f;
  R_DrawMdao(&frame, device, &view);
  EXPECT_EQ(m->volumeCount.load(), 0u) << "the volumes are used up";
  // Two downsampling passes come first, then one pass per volume, so two volumes make four.
  ASSERT_EQ(g_passes.size(), 4u);
  EXPECT_STREQ(g_passes[2].material, "mdao_volume");
  EXPECT_STREQ(g_passes[3].material, "mdao_volume");
  EXPECT_EQ(g_passes[3].target, uint32_t(R_RENDERTARGET_MDAO));
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_MDAO_VOLUME_PARAMS][1], 0.25f);
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_MDAO_SCREEN_PARAMS][0], 0.5f);
  // The order is part of the check: tile bounds, then culling of occluders, then the shadows, each
  // run over the same 1 x 1 x 1 grid.
  ASSERT_EQ(g_dispatches.size(), 3u);
  const char* shaders[3] = {"ambshadows_bboxes/compute_tile_bboxes", "ambshadows_culling/cull_ambient_occluders",
                            "ambshadows_gen/compute_ambient_shadows"};
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_STREQ(g_dispatches[k].shader, shaders[k]);
    EXPECT_EQ(g_dispatches[k].groups[0], 1u);
    EXPECT_EQ(g_dispatches[k].groups[1], 1u);
    EXPECT_EQ(g_dispatches[k].groups[2], 1u);
  }
  ASSERT_GE(g_passes.size(), 2u);
  EXPECT_STREQ(g_passes[0].material, "mdao_zdownsample");
  EXPECT_EQ(g_passes[0].target, uint32_t(R_RENDERTARGET_MDAO_FLOATZ_SCALED));
  // The recorded input image shows that each downsample starts from the full-size target: float
  // depth here, the highlight direction in the next pass.
  EXPECT_EQ(g_passes[0].feedback, image(R_RENDERTARGET_FLOAT_Z));
  EXPECT_STREQ(g_passes[1].material, "mdao_hdirdownsample");
  EXPECT_EQ(g_passes[1].feedback, image(R_RENDERTARGET_SCENE_HIGHLIGHTDIR));
  takeFrame();
}

}  // namespace
