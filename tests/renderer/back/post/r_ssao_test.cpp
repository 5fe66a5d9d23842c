// Screen-space ambient occlusion: the settings' mode rule and tweak
// sources, the calculation material rule, the passes of both paths on the
// recording device (materials, targets, code textures, constants), the
// library call against a fake context, and the random-rotation texels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/front/r_dvars.h"

namespace {

// Only the two strengths vary between tests, because they are the values the mode rule looks at
// for zero. The other four stay fixed; the fourth, 1.25, is what the tweaks test expects back as
// hemiPower.
GfxAoSceneValues scene(float strength = 2.0f, float hemiStrength = 0.5f) {
  return GfxAoSceneValues{strength, 1.5f, hemiStrength, 1.25f, 0.5f, 0.75f};
}

// Dvars outlive a single test, so every fixture test starts by putting these back.
// r_ssaoScriptScale and r_hbaoStrengthBlend are not in the list, so a test that changes one of
// them has to restore it itself.
void setDefaults() {
  Dvar_SetFromStringByName("r_ssao", "2_High");
  Dvar_SetIntByName("r_ssaoLimit", 3);
  Dvar_SetBoolByName("r_hemiAoEnable", false);
  Dvar_SetBoolByName("r_ssaoUseTweaks", false);
  Dvar_SetBoolByName("r_ssaoDownsample", true);
  Dvar_SetBoolByName("r_ssaoMultiRes", false);
  Dvar_SetFromStringByName("r_ssaoDebug", "Disabled");
  Dvar_SetFromStringByName("r_ssaoSampleCount", "auto");
  Dvar_SetFromStringByName("r_ssaoMethod", "QX6");
  R_SetAoLibraryContext(nullptr);
}

// ---- a fake library context that keeps what it was handed ----

struct FakeLibrary : GfxAoLibraryContext {
  int calls = 0;
  GfxHbaoInput input{};
  // The viewport and the projection get their own copies because the input block only points at
  // them, and the caller's storage need not outlive the call.
  GfxHbaoViewport viewport{};
  float projection[16] = {};
  GfxHbaoParams params{};
  void* target = nullptr;
  uint32_t mask = 0;
  void slot0() override {}
  void slot1() override {}
  // Copies everything while the pointers are still valid, then lets the test compare after the
  // draw has returned. The pointers inside the copied input must not be followed later; the tests
  // read viewport and projection instead.
  int32_t RenderAO(void*, const GfxHbaoInput* in, const GfxHbaoParams* p, void* rtv, uint32_t m) override {
    ++calls;
    input = *in;
    viewport = *in->viewport;
    std::memcpy(projection, in->projection, sizeof(projection));
    params = *p;
    target = rtv;
    mask = m;
    return 0;
  }
};

// ---- the passes on the recording device ----

std::vector<GfxAoPassRecord> g_passes;
// Appends a copy of each record, so the index in g_passes is the drawing order. The recorder is a
// plain function with no object behind it, which is why the list lives at file level.
void recordPass(const GfxAoPassRecord& r) { g_passes.push_back(r); }

class SsaoPasses : public BatchScene {
 protected:
  // The base scene comes first. The list is emptied before the recorder is installed, since the
  // tests address passes by fixed index from 0.
  void SetUp() override {
    BatchScene::SetUp();
    setDefaults();
    g_passes.clear();
    R_SetAoPassRecorder(recordPass);
    R_InitSsaoImages();
  }
  // A library set by a test is a local of the test body and is already destroyed when this runs,
  // so the pointer is dropped before the images are shut down.
  void TearDown() override {
    R_SetAoPassRecorder(nullptr);
    R_SetAoLibraryContext(nullptr);
    R_ShutdownSsaoImages();
    BatchScene::TearDown();
  }
  static GfxImage* image(uint32_t target) { return R_GetRenderTarget(target)->image; }
  // Reads the dvars and the library context at the moment of the call, so a test must set both
  // before calling it. The fixed scene() values supply the rest.
  static GfxSsaoSettings settings() {
    GfxSsaoSettings s;
    R_SetupSsaoSettings(&s, scene(), false);
    return s;
  }
  // Builds strings so that whole pass sequences compare by text and not by pointer, and a failure
  // prints the full list.
  static std::vector<std::string> materials() {
    std::vector<std::string> out;
    for (const GfxAoPassRecord& r : g_passes) out.push_back(r.material);
    return out;
  }
  // Counted row by row, the matrix has 0 at element 10 and 2 at element 14, which the library test
  // looks for. The 640 x 480 viewport makes the first downsampled level 320 x 240.
  GfxSsaoView view{0, false, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 2, 0}}, {0, 0, 640, 480}};
  GfxSsaoPassParams params{0.8f, 2.0f, 5.0f, 0.0f, 0.0f, {0.1f, 0.2f, 0.3f}, 0.9f};
};

// The requested mode is capped by what is available and by the limit, then forced to 0 when a
// strength that counts is 0 or the targets were made without AO. For example, a request of 3 gives
// 2 without the library, and 1 with the library and a limit of 1.
TEST_F(SsaoPasses, TheModeRuleFallsBackWithoutTheLibraryAndObeysTheLimitAndStrengths) {
  struct Case {
    const char* name;
    const char* ssao;
    int limit;
    bool hemi;
    float strength, hemiStrength;
    bool library;
    bool noTargets;
    uint8_t mode;
  };
  const Case cases[] = {
      {"HBAO without the library is High", "3_HBAO", 3, false, 2, 1, false, false, 2},
      {"HBAO with the library", "3_HBAO", 3, false, 2, 1, true, false, 3},
      {"the limit 1 lowers HBAO", "3_HBAO", 1, false, 2, 1, true, false, 1},
      {"Low", "1_Low", 3, false, 2, 1, false, false, 1},
      {"a strength of 0 is off", "2_High", 3, false, 0, 1, false, false, 0},
      {"a hemi strength of 0 with HemiAO is off", "2_High", 3, true, 2, 0, false, false, 0},
      {"a hemi strength of 0 without HemiAO does not matter", "2_High", 3, false, 2, 0, false, false, 2},
      {"targets made without AO", "2_High", 3, false, 2, 1, false, true, 0},
  };
  FakeLibrary library;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dvar_SetFromStringByName("r_ssao", c.ssao);
    Dvar_SetIntByName("r_ssaoLimit", c.limit);
    Dvar_SetBoolByName("r_hemiAoEnable", c.hemi);
    // Set in every row, also to null, so that a row with the library cannot influence the one
    // after it.
    R_SetAoLibraryContext(c.library ? &library : nullptr);
    GfxSsaoSettings s;
    R_SetupSsaoSettings(&s, scene(c.strength, c.hemiStrength), c.noTargets);
    EXPECT_EQ(s.mode, c.mode);
    // Downsampling is honoured unless the library draws.
    EXPECT_EQ(s.downsample, c.mode == 3 ? 0 : 1);
    // The HemiAO flag needs both the dvar and mode 1 or 2. The row that turns the dvar on ends in
    // mode 0, so it expects 0 as well.
    EXPECT_EQ(s.hemiEnable, (c.hemi && (c.mode == 1 || c.mode == 2)) ? 1 : 0);
  }
}

// With tweaks on, a specific dvar counts only while it is marked modified; otherwise the shared
// r_ao value is used. With tweaks off, the scene's values win.
TEST_F(SsaoPasses, TweaksTakeTheModifiedVariablesElseTheSharedOnes) {
  Dvar_SetBoolByName("r_ssaoUseTweaks", true);
  Dvar_SetFloatByName("r_aoStrength", 4.0f);
  Dvar_SetFloatByName("r_aoPower", 3.0f);
  Dvar_SetFloatByName("r_ssaoScriptScale", 0.5f);
  // The marks may still be set from registration or an earlier test. Without clearing them, the
  // specific dvars would be chosen and the shared values of 4 and 3 would never show.
  Dvar_ClearModified(rdv.r_ssaoStrength);
  Dvar_ClearModified(rdv.r_ssaoPower);
  Dvar_ClearModified(rdv.r_hemiAoStrength);
  Dvar_ClearModified(rdv.r_hemiAoPower);
  GfxSsaoSettings s;
  R_SetupSsaoSettings(&s, scene(), false);
  EXPECT_FLOAT_EQ(s.strength, 2.0f) << "r_aoStrength times the script scale";
  EXPECT_FLOAT_EQ(s.power, 3.0f);
  // The shared strength of 4 arrives whole: the script scale of 0.5 applies to the SSAO strength
  // but not to the hemi strength.
  EXPECT_FLOAT_EQ(s.hemiStrength, 4.0f);
  // Setting the dvar marks it modified, so it replaces the shared 4.0 and gives 6.0 x 0.5 = 3.0.
  Dvar_SetFloatByName("r_ssaoStrength", 6.0f);
  R_SetupSsaoSettings(&s, scene(), false);
  EXPECT_FLOAT_EQ(s.strength, 3.0f) << "the modified r_ssaoStrength";
  // The modified r_ssaoStrength of 6 is now ignored: the scene's 2.0 x 0.5 gives 1.0.
  Dvar_SetBoolByName("r_ssaoUseTweaks", false);
  R_SetupSsaoSettings(&s, scene(), false);
  EXPECT_FLOAT_EQ(s.strength, 1.0f) << "the scene's value times the script scale";
  EXPECT_FLOAT_EQ(s.hemiPower, 1.25f);
  // setDefaults leaves this dvar alone, so a scale of 0.5 would carry over into later tests.
  Dvar_SetFloatByName("r_ssaoScriptScale", 1.0f);
}

TEST_F(SsaoPasses, TheCalculationMaterialFollowsMethodCountModeAndResolution) {
  GfxSsaoSettings s = settings();
  struct Case {
    uint8_t method, count, mode, downsample, multiRes;
    const char* material;
  };
  // With method 1, count 4 leaves the choice to mode and resolution: 4 or 7 samples at full size
  // for modes 1 and 2, 8 for downsampled mode 1, 16 for multi-resolution. Counts 2 and 3 fix 8 and
  // 16 regardless. With method 0 the mode alone picks lq or hq in these rows.
  const Case cases[] = {
      {1, 4, 1, 0, 0, "ssao_calc_4"},  {1, 4, 2, 0, 0, "ssao_calc_7"},
      {1, 4, 1, 1, 0, "ssao_calc_8"},  {1, 4, 2, 0, 1, "ssao_calc_16"},
      {1, 2, 2, 1, 1, "ssao_calc_8"},  {1, 3, 1, 0, 0, "ssao_calc_16"},
      {0, 4, 1, 1, 0, "ssao_calc_original_lq"}, {0, 0, 2, 0, 0, "ssao_calc_original_hq"},
  };
  for (const Case& c : cases) {
    // The fields are written directly, past the dvars, and all five are replaced in each row so
    // nothing carries over.
    s.method = c.method;
    s.sampleCount = c.count;
    s.mode = c.mode;
    s.downsample = c.downsample;
    s.multiRes = c.multiRes;
    EXPECT_STREQ(R_SsaoCalcMaterialName(s), c.material);
  }
}

// Depth is reduced to half size, AO is calculated from it, and only the vertical half of the blur
// gets a pass of its own. The horizontal step travels in the constants used when the AO is
// applied.
TEST_F(SsaoPasses, SingleResolutionDownsampledCalculatesBlursAndApplies) {
  GfxSsaoSettings s = settings();
  R_DrawSsao(s, view, &params);
  // Fatal on a mismatch, because the lines below index the list without a bounds check.
  ASSERT_EQ(materials(), (std::vector<std::string>{"ssao_zdownsample", "ssao_calc_16", "ssao_blur_lq"}));
  EXPECT_EQ(g_passes[0].target, uint32_t(R_RENDERTARGET_SSAO_FLOATZ_MIP1));
  EXPECT_EQ(g_passes[0].floatZ, image(R_RENDERTARGET_FLOAT_Z));
  const GfxAoPassRecord& calc = g_passes[1];
  EXPECT_EQ(calc.target, uint32_t(R_RENDERTARGET_SSAO + 1));
  EXPECT_EQ(calc.floatZ, image(R_RENDERTARGET_SSAO_FLOATZ_MIP1));
  EXPECT_EQ(calc.randomRotations, R_GetRandomRotationsImage());
  ASSERT_NE(calc.randomRotations, nullptr);
  // The calculation constants for the 320 x 240 target.
  const float w = 320.0f, h = 240.0f, sc = h * s.widthScale;
  // The expected values are worked out from the settings, so a changed dvar default does not break
  // the test, while a changed formula does.
  EXPECT_FLOAT_EQ(calc.calc[0][0], -1.0f / s.gapFalloff);
  EXPECT_FLOAT_EQ(calc.calc[0][1], s.gradientFalloff * s.gradientFalloff);
  EXPECT_FLOAT_EQ(calc.calc[0][3], s.depthScaleViewModel * s.depthScale);
  // 320 / 8 = 40 and 240 / 8 = 30, the number of times an 8 x 8 rotation tile fits across and down
  // the target.
  EXPECT_FLOAT_EQ(calc.calc[1][0], w / 8.0f);
  EXPECT_FLOAT_EQ(calc.calc[1][1], h / 8.0f);
  // The radius is scaled by the height and then divided by the width, here 0.75 x widthScale,
  // which keeps the sampled area round on a target that is not square.
  EXPECT_FLOAT_EQ(calc.calc[2][0], sc / w);
  EXPECT_FLOAT_EQ(calc.calc[2][2], -s.widthScale);
  EXPECT_FLOAT_EQ(calc.calc[3][0], 1.0f / w);
  // The fade depth is capped by rejectDepth before the reciprocal is taken.
  EXPECT_FLOAT_EQ(calc.calc[3][3], 1.0f / std::min(sc * s.fadeDepth / s.minPixelWidth, s.rejectDepth));
  // The vertical blur into the downsampled intermediate.
  const GfxAoPassRecord& blur = g_passes[2];
  EXPECT_EQ(blur.target, uint32_t(R_RENDERTARGET_SSAO_BLURRED_W1H0));
  EXPECT_EQ(blur.ssao, image(R_RENDERTARGET_SSAO + 1));
  // Components 2 and 3 are the horizontal and vertical steps. A zero in one of them makes this a
  // blur in a single direction.
  EXPECT_FLOAT_EQ(blur.powerStep[2], 0.0f);
  EXPECT_FLOAT_EQ(blur.powerStep[3], 2.0f / 240.0f);
  EXPECT_FLOAT_EQ(blur.colorCoeff[3], 0.9f);
  // Applied: the intermediate, the step over its width, depth set back.
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_SSAO, nullptr), image(R_RENDERTARGET_SSAO_BLURRED_W1H0));
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_FLOATZ, nullptr), image(R_RENDERTARGET_FLOAT_Z));
  const float* k = source->input.consts[CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP];
  EXPECT_FLOAT_EQ(k[0], 0.8f);
  EXPECT_FLOAT_EQ(k[1], 5.0f);
  EXPECT_FLOAT_EQ(k[2], 2.0f / 320.0f);
  takeFrame();
}

TEST_F(SsaoPasses, DebugModesAndModelAoChangeTheSingleResolutionPasses) {
  GfxSsaoSettings s = settings();
  s.debug = R_SSAO_DEBUG_CALCULATED;
  // At full size no depth reduction pass is needed, and the AO goes to the base SSAO target
  // instead of the one after it.
  s.downsample = 0;
  R_DrawSsao(s, view, &params);
  EXPECT_EQ(materials(), (std::vector<std::string>{"ssao_calc_7"})) << "no blur";
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_SSAO, nullptr), image(R_RENDERTARGET_SSAO))
      << "the raw AO is applied";
  g_passes.clear();
  s.debug = R_SSAO_DEBUG_BLURRED;
  R_DrawSsao(s, view, &params);
  // This mode runs both blur directions as passes: vertical into the intermediate, then horizontal
  // back into the SSAO target, so the finished blur is what gets applied.
  ASSERT_EQ(materials(), (std::vector<std::string>{"ssao_calc_7", "ssao_blur_lq", "ssao_blur_lq"}));
  EXPECT_EQ(g_passes[1].target, uint32_t(R_RENDERTARGET_SSAO_BLURRED));
  EXPECT_EQ(g_passes[2].target, uint32_t(R_RENDERTARGET_SSAO));
  EXPECT_FLOAT_EQ(g_passes[2].powerStep[2], 2.0f / 640.0f);
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_SSAO, nullptr), image(R_RENDERTARGET_SSAO));
  // Model AO: the scaled model-AO depth, then the merge.
  g_passes.clear();
  s = settings();
  view.modelAo = true;
  R_DrawSsao(s, view, &params);
  // The scaled model-AO depth stands in for the reduced scene depth, so the ssao_zdownsample pass
  // drops out although downsampling is on.
  ASSERT_EQ(materials(), (std::vector<std::string>{"ssao_calc_16", "ssao_blur_lq", "feedbackmin"}));
  EXPECT_EQ(g_passes[0].floatZ, image(R_RENDERTARGET_MDAO_FLOATZ_SCALED));
  EXPECT_EQ(g_passes[2].feedback, image(R_RENDERTARGET_MDAO));
  EXPECT_EQ(g_passes[2].target, uint32_t(R_RENDERTARGET_SSAO + 1));
  takeFrame();
}

TEST_F(SsaoPasses, ThePyramidBuildsFiveLevelsBlursAndCombinesCoarseToFine) {
  GfxSsaoSettings s = settings();
  s.multiRes = 1;
  R_DrawSsao(s, view, &params);
  // The 25 records fall into fixed ranges: 0 to 4 depth, 5 to 9 calculation, 10 to 19 blur, 20 to
  // 24 combination. The index arithmetic below depends on this order.
  ASSERT_EQ(g_passes.size(), 5u + 5u + 10u + 5u);
  for (uint32_t l = 1; l <= 5; ++l) {
    const GfxAoPassRecord& z = g_passes[l - 1];
    EXPECT_STREQ(z.material, "ssao_zdownsample");
    EXPECT_EQ(z.target, R_RENDERTARGET_SSAO_FLOATZ_MIP1 + l - 1);
    // Each depth level is made from the level above it; only level 1 reads the full-size depth.
    EXPECT_EQ(z.floatZ, image(l == 1 ? uint32_t(R_RENDERTARGET_FLOAT_Z) : R_RENDERTARGET_SSAO_FLOATZ_MIP1 + l - 2));
    const GfxAoPassRecord& c = g_passes[5 + l - 1];
    EXPECT_STREQ(c.material, "ssao_calc_16");
    EXPECT_EQ(c.target, R_RENDERTARGET_SSAO + l);
    EXPECT_EQ(c.floatZ, image(R_RENDERTARGET_SSAO_FLOATZ_MIP1 + l - 1));
    // The blur takes two records per level, vertical then horizontal: level 3 is at 14 and 15.
    const GfxAoPassRecord& v = g_passes[10 + 2 * (l - 1)];
    const GfxAoPassRecord& hz = g_passes[11 + 2 * (l - 1)];
    EXPECT_EQ(v.target, R_RENDERTARGET_SSAO_BLURRED + l);
    EXPECT_EQ(hz.target, R_RENDERTARGET_SSAO + l);
    EXPECT_EQ(v.floatZ, image(R_RENDERTARGET_SSAO_FLOATZ_MIP1 + l - 1));
  }
  const float weights[4] = {0.5f, 0.67f, 0.75f, 0.875f};
  // Step k reads level 5 - k and writes the next finer one. Step 0 goes from level 5 to level 4;
  // step 4 goes from level 1 to the full-size target, replacing its content instead of blending.
  for (uint32_t k = 0; k < 5; ++k) {
    const GfxAoPassRecord& u = g_passes[20 + k];
    SCOPED_TRACE(k);
    EXPECT_STREQ(u.material, k < 4 ? "ssao_bilateral_upsample_blend" : "ssao_bilateral_upsample_replace");
    EXPECT_EQ(u.ssao, image(R_RENDERTARGET_SSAO + 5 - k));
    EXPECT_EQ(u.target, k < 4 ? R_RENDERTARGET_SSAO + 4 - k : uint32_t(R_RENDERTARGET_SSAO));
    // The second depth is that of the level being written: for k = 0 it is level 4, stored at MIP1
    // + 3.
    EXPECT_EQ(u.feedback, image(k < 4 ? R_RENDERTARGET_SSAO_FLOATZ_MIP1 + 3 - k : uint32_t(R_RENDERTARGET_FLOAT_Z)));
    // There are four weights for five steps; the last step reuses 0.875.
    EXPECT_FLOAT_EQ(u.colorCoeff[3], weights[std::min(k, 3u)]);
  }
  // "Blurred" blurs the levels but does not combine them.
  g_passes.clear();
  s.debug = R_SSAO_DEBUG_BLURRED;
  R_DrawSsao(s, view, &params);
  EXPECT_EQ(g_passes.size(), 20u);
  g_passes.clear();
  s.debug = R_SSAO_DEBUG_CALCULATED;
  R_DrawSsao(s, view, &params);
  EXPECT_EQ(g_passes.size(), 10u);
  takeFrame();
}

TEST_F(SsaoPasses, TheLibraryGetsItsBlocksInOrderAndTheBlurUsesTheFullIntermediate) {
  FakeLibrary library;
  R_SetAoLibraryContext(&library);
  Dvar_SetFromStringByName("r_ssao", "3_HBAO");
  Dvar_SetFloatByName("r_hbaoStrengthBlend", 0.25f);
  Dvar_SetFloatByName("r_hbaoStrengthFixed", 2.0f);
  Dvar_SetFloatByName("r_hbaoStrengthScale", 1.0f);
  // Must come after the library and r_ssao are set, or the mode would fall back to High and the
  // library would not be called.
  GfxSsaoSettings s = settings();
  ASSERT_EQ(s.mode, 3);
  view.viewport[0] = 10;
  view.viewport[2] = 600;
  R_DrawSsao(s, view, &params);
  ASSERT_EQ(library.calls, 1);
  // The library call leaves a record too, named "hbao". No depth reduction comes before it, since
  // downsampling is off in this mode.
  ASSERT_EQ(materials(), (std::vector<std::string>{"hbao", "ssao_blur_lq"}));
  EXPECT_EQ(g_passes[1].target, uint32_t(R_RENDERTARGET_SSAO_BLURRED));
  EXPECT_EQ(library.input.depthKind, 0u);
  EXPECT_EQ(library.projection[10], 0.0f);
  EXPECT_EQ(library.projection[14], 2.0f);
  EXPECT_FLOAT_EQ(library.input.metersToViewUnits, 16.0f);
  EXPECT_EQ(library.input.subBlock[0], 1.0f);
  // The width handed over runs from the left edge of the target: x 10 plus width 600 gives 610.
  EXPECT_EQ(library.viewport.width, 610u);
  EXPECT_EQ(library.viewport.height, 480u);
  EXPECT_EQ(library.viewport.maxDepth, 1.0f);
  EXPECT_EQ(library.target, static_cast<void*>(R_GetRenderTarget(R_RENDERTARGET_SSAO)->colourView));
  EXPECT_EQ(library.mask, 3u);
  // A blend between the scaled and the fixed strength. With s.strength at 2 it is 2 x 0.75 + 0.25
  // x 2 = 2, so words 2 and 3 become 1 and 2.
  const float strength = s.strength * 1.0f * 0.75f + 0.25f * 2.0f;
  // The block mixes floats and integers in 32-bit words. Copying the bytes reads the bits as a
  // float without breaking the aliasing rules.
  auto asFloat = [&](int k) {
    float v;
    std::memcpy(&v, &library.params.words[k], 4);
    return v;
  };
  EXPECT_FLOAT_EQ(asFloat(0), 1.1f);
  EXPECT_FLOAT_EQ(asFloat(1), 0.2f);
  EXPECT_FLOAT_EQ(asFloat(2), strength * 0.5f);
  EXPECT_FLOAT_EQ(asFloat(3), strength * 1.0f);
  EXPECT_FLOAT_EQ(asFloat(4), 1.1f);
  EXPECT_EQ(library.params.words[5] | library.params.words[6] | library.params.words[7], 0u);
  EXPECT_FLOAT_EQ(asFloat(8), 100.0f);
  EXPECT_EQ(library.params.words[9], 1u);
  EXPECT_EQ(library.params.words[10], 2u);
  EXPECT_FLOAT_EQ(asFloat(11), 8.0f);
  EXPECT_EQ(library.params.words[12], 0u);
  EXPECT_FLOAT_EQ(asFloat(13), 4.0f);
  EXPECT_FLOAT_EQ(asFloat(14), 0.0f);
  EXPECT_FLOAT_EQ(asFloat(15), 1.0f);
  EXPECT_EQ(library.params.words[16], 1u) << "1 unless r_hbaoDebug";
  for (int k = 18; k < 23; ++k) EXPECT_EQ(library.params.words[k], 0u);
  // The target was cleared to white first.
  EXPECT_GE(countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 1u);
  // Not covered by setDefaults. At a blend of 0 the fixed strength has no weight, so its 2.0 can
  // stay.
  Dvar_SetFloatByName("r_hbaoStrengthBlend", 0.0f);
}

TEST(SsaoImages, RandomRotationsAreTheTablesAnglesAsHalfFloats) {
  uint16_t texels[64][2];
  R_BuildRandomRotations(texels);
  // Decodes a 16-bit half float: sign, 5 exponent bits biased by 15, 10 mantissa bits. 0x3C00 has
  // e = 15 and m = 0 and gives 1. Exponent 0 is the subnormal case; exponent 31 gets no handling
  // because sine and cosine stay within 1.
  auto half = [](uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
    return (h & 0x8000) ? -v : v;
  };
  // Row 0 column 0 is k = 12, row 4 column 6 is k = 0, row 6 column 7 k = 63.
  const struct {
    int texel, k;
  } samples[] = {{0, 12}, {4 * 8 + 6, 0}, {6 * 8 + 7, 63}, {7 * 8 + 3, 44}};
  for (const auto& s : samples) {
    // 64 steps of 5.625 degrees make a full turn, starting at 3.90625. For k = 12 the angle is
    // 71.40625 degrees.
    const double a = (3.90625 + 5.625 * s.k) * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(half(texels[s.texel][0]), std::cos(a), 1e-3) << s.k;
    EXPECT_NEAR(half(texels[s.texel][1]), std::sin(a), 1e-3) << s.k;
  }
  // Every k of 0..63 once: 64 different angles.
  std::vector<uint32_t> seen;
  // Packs each cosine and sine pair into one integer, so equal rotations become equal numbers.
  for (auto& t : texels) seen.push_back(uint32_t(t[0]) << 16 | t[1]);
  // std::unique only drops neighbouring duplicates, so the list has to be sorted first.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

}  // namespace
