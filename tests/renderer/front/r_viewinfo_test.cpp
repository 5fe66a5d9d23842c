// The view-info set-up on the calling thread: the tweak-or-scene choice of
// the blocks, the derived values (sun-shadow scale and sizes, the HUD
// outline mode, the bokeh preset limit, the tessellation cut-off, film),
// the view flags from the depth prepass, and the frame alternation's hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/dvars/dvar.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_viewinfo.h"

namespace {

// The index of a name is the dvar's value, so 0, 1 and 2 select None, Near and All, and the null
// entry ends the list.
const char* const depthPrepassNames[] = {"None", "Near", "All", nullptr};

// Each test registers just the dvars it works with, after Dvar_Init and before the first call
// under test. The view and scene are built anew for each test, but they are kept across the calls
// within one, so fields written by an earlier call or by the test itself are still there for the
// next.
class ViewInfoSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    // The alternation remembers its last decision and the time of it outside the view, so without
    // this reset a test could inherit a hold from the one before it.
    R_ResetFrameAlternation();
    R_SetFrameRateStatsSource(nullptr);
    // The first size is used without a shadowed spot in view and the second with one, as the
    // sun-shadow cases below show.
    R_SetSunShadowMapSizes(2048, 4096);
    view_ = std::make_unique<GfxViewInfo>();
    scene_ = std::make_unique<GfxSceneDef>();
    parms_ = GfxViewParms{};
    // The two scales and two offsets all differ, so a swapped index or a lost sign shows up in the
    // inverse-projection test.
    parms_.projectionMatrix[0][0] = 2.0f;
    parms_.projectionMatrix[1][1] = 4.0f;
    parms_.projectionMatrix[2][0] = 0.5f;
    parms_.projectionMatrix[2][1] = -1.0f;
    for (int i = 0; i < 4; ++i) parms_.viewMatrix[i][i] = 1.0f;
  }
  void TearDown() override {
    // The source is dropped here so that no later test reads the fake rates by accident.
    R_SetFrameRateStatsSource(nullptr);
    Dvar_Shutdown();
  }
  // No previous view is passed. A test that needs one calls R_PrepareViewInfo itself.
  void setup() { R_PrepareViewInfo(view_.get(), scene_.get(), &parms_, nullptr, true); }
  std::unique_ptr<GfxViewInfo> view_;
  std::unique_ptr<GfxSceneDef> scene_;
  GfxViewParms parms_;
};

// The four dvars hold four different values, so the result tells which one was read. Mode 1 has no
// value of its own: it is stored as mode 0 and takes 1.0 from "r_hudOutlineWhen".
TEST_F(ViewInfoSetup, HudOutlineModeChoosesItsWhenValue) {
  Dvar_RegisterFloat("r_hudOutlineWhen", 1.0f, 0, 10, 0);
  Dvar_RegisterFloat("r_hudOutlineHaloWhen", 2.0f, 0, 10, 0);
  Dvar_RegisterFloat("r_hudOutlineCurvyWhen", 3.0f, 0, 10, 0);
  Dvar_RegisterFloat("r_hudOutlineCloakWhen", 4.0f, 0, 10, 0);
  dvar* mode = Dvar_RegisterInt("r_hudOutlinePostMode", 0, 0, 4, 0);
  struct Case {
    int32_t mode, usedMode;
    float when;
  };
  for (const Case& c : {Case{0, 0, 1.0f}, Case{1, 0, 1.0f}, Case{2, 2, 2.0f}, Case{3, 3, 3.0f}, Case{4, 4, 4.0f}}) {
    SCOPED_TRACE(c.mode);
    Dvar_SetInt(mode, c.mode);
    setup();
    EXPECT_EQ(view_->setup.hudOutline.mode, c.usedMode);
    EXPECT_EQ(view_->setup.hudOutline.when, c.when);
  }
}

// A limit above 0 caps the preset at limit - 1: limit 2 with preset 2 gives 1, and limit 3 with
// preset 1 stays at 1. Limit 0 is no cap here, so preset 2 passes through unchanged.
TEST_F(ViewInfoSetup, DepthOfFieldLimitBoundsTheBokehPreset) {
  dvar* limit = Dvar_RegisterInt("r_dof_limit", 2, 0, 3, 0);
  dvar* preset = Dvar_RegisterInt("r_dof_physical_bokehPreset", 2, 0, 3, 0);
  struct Case {
    int32_t limit, preset, used;
  };
  for (const Case& c : {Case{1, 2, 0}, Case{2, 2, 1}, Case{3, 2, 2}, Case{3, 1, 1}, Case{0, 2, 2}, Case{2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.preset);
    Dvar_SetInt(limit, c.limit);
    Dvar_SetInt(preset, c.preset);
    setup();
    EXPECT_EQ(view_->setup.dof.bokehPreset, c.used);
  }
}

// The steps build on each other: the limit stays 0 from the second step on, so the third also
// shows that the tweaks are used whatever the limit says.
TEST_F(ViewInfoSetup, DepthOfFieldTakesTheSceneOnlyWhenEnabledAndNotLimitedAway) {
  dvar* limit = Dvar_RegisterInt("r_dof_limit", 2, 0, 3, 0);
  dvar* tweak = Dvar_RegisterInt("r_dof_tweak", 0, 0, 2, 0);
  Dvar_RegisterBool("r_dof_enable", true, 0);
  Dvar_RegisterFloat("r_dof_nearStart", 7.0f, 0, 100, 0);
  scene_->post.depthOfField[2] = 3.0f;
  setup();
  EXPECT_EQ(view_->setup.dof.values[2], 3.0f) << "the scene's values";
  Dvar_SetInt(limit, 0);
  setup();
  EXPECT_EQ(view_->setup.dof.values[2], 0.0f) << "limit 0 turns the scene's blur off";
  Dvar_SetInt(tweak, 1);
  setup();
  EXPECT_EQ(view_->setup.dof.values[2], 7.0f) << "the tweaks";
  EXPECT_EQ(view_->setup.dof.values[17], 1.0f) << "the block's constant";
  Dvar_SetInt(tweak, 2);
  setup();
  EXPECT_EQ(view_->setup.dof.values[2], 0.0f) << "any other mode is off";
}

// The start is distance minus falloff and the scale is 1 / falloff: 100 and 4 give 96 and 0.25. A
// falloff of exactly 0.001 still gives scale 0, which keeps tiny values out of the division, while
// the start is still moved by it. Values 0 and 2 of "r_tessellation" both leave start and scale at
// 0.
TEST_F(ViewInfoSetup, TessellationCutoffScaleNeedsAFalloffAboveOneThousandth) {
  dvar* on = Dvar_RegisterInt("r_tessellation", 1, 0, 2, 0);
  Dvar_RegisterFloat("r_tessellationCutoffDistance", 100.0f, 0, 1e4f, 0);
  dvar* falloff = Dvar_RegisterFloat("r_tessellationCutoffFalloff", 0.0f, -1e4f, 1e4f, 0);
  dvar* factor = Dvar_RegisterFloat("r_tessellationFactor", 0.0f, 0, 100, 0);
  struct Case {
    int32_t on;
    float falloff, start, scale;
  };
  for (const Case& c : {Case{1, 0.0005f, 99.9995f, 0.0f}, Case{1, 0.001f, 99.999f, 0.0f}, Case{1, 4.0f, 96.0f, 0.25f},
                        Case{0, 4.0f, 0.0f, 0.0f}, Case{2, 4.0f, 0.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.on << " " << c.falloff);
    Dvar_SetInt(on, c.on);
    Dvar_SetFloat(falloff, c.falloff);
    setup();
    EXPECT_FLOAT_EQ(view_->setup.tessellation.cutoffStart, c.start);
    EXPECT_FLOAT_EQ(view_->setup.tessellation.cutoffScale, c.scale);
  }
  // The loop ended with "r_tessellation" at 2, so the lower bound of the factor holds even when
  // the cut-off is not set.
  EXPECT_FLOAT_EQ(view_->setup.tessellation.factor, 1e-5f) << "the factor is kept above 0";
  Dvar_SetFloat(factor, 3.0f);
  setup();
  EXPECT_FLOAT_EQ(view_->setup.tessellation.factor, 3.0f);
}

TEST_F(ViewInfoSetup, SunShadowScaleIsClampedAndDoubledForAShadowedSpot) {
  Dvar_RegisterBool("sm_shadowUseTweaks", true, 0);
  dvar* scale = Dvar_RegisterFloat("sm_sunShadowScale", 0.1f, 0, 2, 0);
  dvar* locked = Dvar_RegisterBool("sm_sunShadowScaleLocked", false, 0);
  Dvar_RegisterFloat("sm_sunFilterRadius", 4.0f, 0, 16, 0);
  struct Case {
    float scale;
    bool locked, spot;
    float used;
    int32_t size, effective, partitions, slot;
  };
  // The effective size is the map size times the used scale: 2048 * 0.25 = 512 and 4096 * 0.5 =
  // 2048. The last case gives 2048 * 0.333 = 681.98 and expects 682, so the product is not simply
  // truncated.
  for (const Case& c : {Case{0.1f, false, false, 0.25f, 2048, 512, 3, 26}, Case{0.1f, false, true, 0.5f, 4096, 2048, 4, 27},
                        Case{0.8f, false, true, 1.0f, 4096, 4096, 4, 27}, Case{2.0f, false, false, 1.0f, 2048, 2048, 3, 26},
                        Case{0.3f, true, false, 1.0f, 2048, 2048, 3, 26}, Case{0.333f, false, false, 0.333f, 2048, 682, 3, 26}}) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.locked << " " << c.spot);
    Dvar_SetFloat(scale, c.scale);
    Dvar_SetBool(locked, c.locked);
    // The flag is an input that must be set before the call; it selects the larger map, the fourth
    // partition and the other slots.
    view_->setup.spotShadowInView = c.spot ? 1 : 0;
    R_SetupSunShadowParams(view_.get(), scene_.get(), true, &parms_);
    const GfxSunShadowSetup& sun = view_->setup.sun;
    EXPECT_FLOAT_EQ(sun.scale, c.used);
    EXPECT_EQ(sun.mapSize, c.size);
    EXPECT_EQ(sun.effectiveSize, c.effective);
    EXPECT_EQ(sun.partitions, c.partitions);
    EXPECT_EQ(sun.mapSlots[0], c.slot);
    EXPECT_EQ(sun.mapSlots[1], c.slot + 2);
    // The filter radius of 4 is divided by partitions times the full map size, not the effective
    // one: 4 / (3 * 2048) without a spot, whatever the scale.
    EXPECT_FLOAT_EQ(sun.texel[0], 4.0f / (float(c.partitions) * float(c.size)));
  }
  // Without active sun shadows the spot flag does not survive.
  view_->setup.spotShadowInView = 1;
  // The flag is 1 on entry, yet three partitions come out, so the count follows the cleared flag
  // and not the value passed in.
  R_SetupSunShadowParams(view_.get(), scene_.get(), false, &parms_);
  EXPECT_EQ(view_->setup.spotShadowInView, 0);
  EXPECT_EQ(view_->setup.sun.partitions, 3);
}

// The dvar holds 1.0 and the scene 0.5, so the result shows which source was used.
TEST_F(ViewInfoSetup, SunShadowBlockComesFromTheSceneWithoutTweaks) {
  Dvar_RegisterBool("sm_shadowUseTweaks", false, 0);
  Dvar_RegisterFloat("sm_sunShadowScale", 1.0f, 0, 2, 0);
  scene_->shadowTweaks.sunShadowScale = 0.5f;
  scene_->shadowTweaks.spotShadowQuality = 1;
  R_SetupSunShadowParams(view_.get(), scene_.get(), true, &parms_);
  EXPECT_FLOAT_EQ(view_->setup.sun.scale, 0.5f);
  EXPECT_EQ(view_->spotShadowQuality, 1);
}

TEST_F(ViewInfoSetup, DepthPrepassSetsTheViewFlags) {
  dvar* prepass = Dvar_RegisterEnum("r_depthPrepass", depthPrepassNames, 0, 0);
  struct Case {
    int32_t value;
    uint8_t flags;
  };
  // None sets both bits, Near only the near bit, and All neither.
  for (const Case& c : {Case{0, GFX_VIEW_NO_DEPTH_PREPASS | GFX_VIEW_NEAR_DEPTH_PREPASS},
                        Case{1, GFX_VIEW_NEAR_DEPTH_PREPASS}, Case{2, 0}}) {
    SCOPED_TRACE(c.value);
    Dvar_SetInt(prepass, c.value);
    // The flags are written again before each call so that bits from the previous case cannot leak
    // into this one.
    view_->viewFlags = GFX_VIEW_LISTS_ON_WORKERS;
    setup();
    EXPECT_EQ(view_->viewFlags, c.flags | GFX_VIEW_LISTS_ON_WORKERS) << "the backend's bit survives";
  }
  // A view-model prepass asked for by the backend means a prepass.
  Dvar_SetInt(prepass, 0);
  view_->viewFlags = GFX_VIEW_VIEWMODEL_PREPASS;
  setup();
  // The dvar still says None, but the no-prepass bit is absent, so the outcome is that of Near
  // plus the backend's own bit.
  EXPECT_EQ(view_->viewFlags, GFX_VIEW_VIEWMODEL_PREPASS | GFX_VIEW_NEAR_DEPTH_PREPASS);
}

TEST_F(ViewInfoSetup, TechniquesTimeAndInverseProjection) {
  scene_->time = 2500;
  scene_->timeValues[5] = 9.0f;
  setup();
  const GfxViewSetup& s = view_->setup;
  for (int32_t t : s.fixedTechniques) EXPECT_EQ(t, 304);
  for (int32_t t : s.drawTechniques) EXPECT_EQ(t, R_VIEW_DEFAULT_TECHNIQUE);
  // The block starts with the time in milliseconds and then in seconds. The scene's value 5 lands
  // at index 7, behind those two.
  EXPECT_EQ(s.timeBlock[0], 2500.0);
  EXPECT_DOUBLE_EQ(s.timeBlock[1], 2.5);
  EXPECT_EQ(s.timeBlock[7], 9.0);
  EXPECT_FLOAT_EQ(s.inverseProjection[0], 0.25f);
  EXPECT_FLOAT_EQ(s.inverseProjection[1], 0.5f);
  // The last two terms are the negated offsets over their scales: -(0.5 / 2) = -0.25 and -(-1 / 4)
  // = 0.25.
  EXPECT_FLOAT_EQ(s.inverseProjection[2], -0.25f);
  EXPECT_FLOAT_EQ(s.inverseProjection[3], 0.25f);
  EXPECT_EQ(view_->prevViewParms.projectionMatrix[1][1], 4.0f) << "no previous view: the current one";
}

// Index 6 carries the exposure and index 8 the adaptation speed.
TEST_F(ViewInfoSetup, TonemapTakesTweaksOrSceneAndStopsAdaptation) {
  dvar* useTweaks = Dvar_RegisterBool("r_tonemapUseTweaks", false, 0);
  Dvar_RegisterFloat("r_tonemapExposure", 5.0f, -10, 10, 0);
  Dvar_RegisterFloat("r_tonemapAdaptSpeed", 0.5f, 0, 10, 0);
  scene_->post.tonemap[6] = -2.0f;
  scene_->post.tonemap[8] = 0.75f;
  scene_->tonemapAdaptation = 1;
  setup();
  EXPECT_EQ(view_->setup.tonemap.values[6], -2.0f);
  EXPECT_EQ(view_->setup.tonemap.values[8], 0.75f);
  Dvar_SetBool(useTweaks, true);
  // This scene flag also overrides the tweaks: the speed comes out as 0 although the dvar holds
  // 0.5.
  scene_->tonemapAdaptation = 0;
  setup();
  EXPECT_EQ(view_->setup.tonemap.values[6], 5.0f);
  EXPECT_EQ(view_->setup.tonemap.values[8], 0.0f) << "a view that stops adaptation";
}

TEST_F(ViewInfoSetup, FilmOffIsNeutralAndOnAdjustsAndGrades) {
  dvar* useTweaks = Dvar_RegisterBool("r_filmUseTweaks", false, 0);
  Dvar_RegisterBool("r_filmTweakEnable", true, 0);
  Dvar_RegisterFloat("r_filmTweakContrast", 1.5f, 0, 4, 0);
  Dvar_RegisterFloat("r_filmTweakDesaturation", 0.5f, 0, 1, 0);
  Dvar_RegisterFloat("r_desaturation", 0.5f, 0, 1, 0);
  Dvar_RegisterFloat("r_contrast", 2.0f, 0, 4, 0);
  Dvar_RegisterFloat("r_brightness", 0.1f, -1, 1, 0);
  scene_->post.film[2] = 7.0f;  // film off in the scene: these are ignored
  scene_->post.film[3] = 0.9f;
  setup();
  // This is a reference into the view, so the checks after the second setup read the new values.
  const GfxFilmSetup& f = view_->setup.film;
  // The general dvars for brightness, contrast and desaturation are already registered with
  // non-neutral values, so this also shows that they have no effect while film is off.
  EXPECT_EQ(f.values[1], 0.0f);
  EXPECT_EQ(f.values[2], 1.0f);
  EXPECT_EQ(f.values[3], 0.0f);
  for (int i = 6; i < 15; ++i) EXPECT_EQ(f.values[i], 1.0f);
  Dvar_SetBool(useTweaks, true);
  setup();
  // d = ((1 - 0.5) * 0.5 + 0.5) * 0.5; contrast 1.5 * 2; brightness +0.1.
  EXPECT_FLOAT_EQ(f.values[3], 0.375f);
  EXPECT_FLOAT_EQ(f.values[2], 3.0f);
  EXPECT_FLOAT_EQ(f.values[1], 0.1f);
  // Grading: c' = contrast * des (no black level); white tints.
  EXPECT_FLOAT_EQ(f.grading[0], 3.0f * 0.375f);
  EXPECT_FLOAT_EQ(f.grading[4], 0.0f) << "light minus dark tint";
  // The offset is brightness + 0.5 - contrast / 2, here 0.1 + 0.5 - 1.5 = -0.9, which keeps
  // mid-grey fixed when only the contrast changes.
  EXPECT_FLOAT_EQ(f.grading[12], 0.1f + 0.5f - 1.5f);
  EXPECT_FLOAT_EQ(f.grading[15], 1.0f / 0.375f - 1.0f);
}

TEST_F(ViewInfoSetup, RimLightNormalisesAndClampsThePower) {
  Dvar_RegisterBool("r_rimLightUseTweaks", true, 0);
  Dvar_RegisterFloat("r_rimLightPower", 0.0f, 0, 100, 0);
  Dvar_RegisterFloat("r_rimLightDiffuseIntensity", 2.0f, 0, 100, 0);
  Dvar_RegisterFloat("r_rimLightFalloffMinDistance", 10.0f, 0, 100, 0);
  Dvar_RegisterFloat("r_rimLightFalloffMaxDistance", 5.0f, 0, 100, 0);
  setup();
  const GfxRimLightSetup& r = view_->setup.rimLight;
  EXPECT_FLOAT_EQ(r.power, 0.001f);
  // The intensity is scaled by (power + 8) / (8 * pi) using the clamped power, hence 8.001 rather
  // than 8.
  EXPECT_FLOAT_EQ(r.diffuse[0], 2.0f * 8.001f / 25.132742f);
  EXPECT_EQ(r.falloffRange, 0.0f) << "max below min";
  EXPECT_FLOAT_EQ(r.direction[2], 1.0f) << "heading 0, pitch 0 points along z";
}

// The lambdas below capture nothing, so the values live in statics. They outlast a test, so each
// test must set the ones it relies on.
struct FakeStats {
  static inline float fps = 60.0f;
  static inline float jitter = 0.0f;
};
const RFrameRateStats FAKE_STATS{[] { return FakeStats::fps; }, [] { return FakeStats::jitter; }};

// Times are in microseconds. The frame numbers 7, 9 and 11 are all odd, so the parity itself is 1
// throughout and a 0 in parityWhenStable can come only from the stability decision.
TEST_F(ViewInfoSetup, FrameRateDipClearsParityOnlyAfterThreeSeconds) {
  R_SetFrameRateStatsSource(&FAKE_STATS);
  FakeStats::fps = 60.0f;
  FakeStats::jitter = 1.0f;
  GfxFrameAlternation a{};
  const uint64_t t0 = 1'000'000;
  R_SetupFrameAlternation(&a, 7, 0, t0);
  EXPECT_EQ(a.parity, 1.0f);
  EXPECT_EQ(a.parityWhenStable, 1.0f);
  EXPECT_EQ(a.applied, 1.0f);
  FakeStats::fps = 25.0f;
  R_SetupFrameAlternation(&a, 9, 0, t0 + 1'000'000);
  EXPECT_EQ(a.parityWhenStable, 1.0f) << "the decision is held";
  R_SetupFrameAlternation(&a, 9, 0, t0 + 3'000'000);
  EXPECT_EQ(a.parityWhenStable, 1.0f) << "three seconds exactly are not enough";
  R_SetupFrameAlternation(&a, 9, 0, t0 + 3'000'001);
  EXPECT_EQ(a.parityWhenStable, 0.0f);
  // Recovery is held as long, from the change.
  FakeStats::fps = 60.0f;
  // The decision last changed at t0 + 3'000'001. This call comes 1'999'999 later and is held; the
  // next comes 3'000'001 later and may change it.
  R_SetupFrameAlternation(&a, 11, 0, t0 + 5'000'000);
  EXPECT_EQ(a.parityWhenStable, 0.0f);
  R_SetupFrameAlternation(&a, 11, 0, t0 + 6'000'002);
  EXPECT_EQ(a.parityWhenStable, 1.0f);
  // Jitter above 3 ms is unstable as well.
  FakeStats::jitter = 3.5f;
  // This is 3'099'998 after the recovery, so the hold has run out and the jitter alone decides,
  // with the rate still at 60.
  R_SetupFrameAlternation(&a, 11, 0, t0 + 9'100'000);
  EXPECT_EQ(a.parityWhenStable, 0.0f);
}

TEST_F(ViewInfoSetup, TemporalModesThreeAndFiveAlwaysAlternate) {
  R_SetFrameRateStatsSource(&FAKE_STATS);
  FakeStats::fps = 10.0f;
  for (int32_t mode : {3, 5}) {
    GfxFrameAlternation a{};
    R_SetupFrameAlternation(&a, 5, mode, 0);
    EXPECT_EQ(a.parityWhenStable, 1.0f) << mode;
    EXPECT_EQ(a.applied, 0.0f) << mode;
  }
  GfxFrameAlternation a{};
  // At time 0 no three seconds have passed, so after a reset an unstable rate counts at once.
  R_SetupFrameAlternation(&a, 5, 4, 0);
  EXPECT_EQ(a.parityWhenStable, 0.0f) << "mode 4 follows the frame rate";
}

// The viewport covers 400x300 of an 800x600 target. R_SetViewportConstants is called directly, so
// the test fills in the view origins that a full setup would otherwise supply.
TEST_F(ViewInfoSetup, ViewportConstantsMapTheViewportAndTheSecondRectangle) {
  Dvar_RegisterFloat("r_ssrPositionCorrection", 0.5f, 0, 1, 0);
  const int16_t vp[4] = {100, 50, 400, 300};
  std::copy(vp, vp + 4, scene_->viewport);
  const int16_t alt[4] = {0, 0, 800, 600};
  std::copy(alt, alt + 4, scene_->altViewport);
  view_->viewParms.origin[0] = 10.0f;
  view_->prevViewParms.origin[0] = 6.0f;
  R_SetViewportConstants(view_.get(), scene_.get(), 800, 600);
  const GfxViewSetup& s = view_->setup;
  // The camera moved by 10 - 6 = 4, and the correction of 0.5 scales that to 2.
  EXPECT_FLOAT_EQ(s.ssrCorrection[0], 2.0f);
  EXPECT_FLOAT_EQ(s.ssrCorrection[3], 0.5f);
  // Scale and offset take clip space to texture space: x = -1 gives 0.375 - 0.25 = 0.125, which is
  // 100 / 800, and x = 1 gives 0.625, the right edge at 500 / 800. The y scale is negative because
  // texture rows run downwards.
  EXPECT_FLOAT_EQ(s.viewportToTexture[0], 0.25f);
  EXPECT_FLOAT_EQ(s.viewportToTexture[1], -0.25f);
  EXPECT_FLOAT_EQ(s.viewportToTexture[2], 0.125f + 0.25f);
  EXPECT_FLOAT_EQ(s.viewportToTexture[3], 50.0f / 600 + 0.25f);
  // The rectangle is inset by half a texel on each side, so filtering at its edge does not reach
  // beyond it.
  EXPECT_FLOAT_EQ(s.altTextureRect[0], 0.5f / 800);
  EXPECT_FLOAT_EQ(s.altTextureRect[3], 599.5f / 600);
  // No second rectangle: the alternate viewport is the target.
  EXPECT_FLOAT_EQ(s.secondRectTransform[0], 2.0f);
  // The offset is the target's corner minus the viewport's corner times the scale: 0 - 100 * 2 =
  // -200. With the second rectangle it is 100 - 100 * 0.5 = 50.
  EXPECT_FLOAT_EQ(s.secondRectTransform[2], -200.0f / 800);
  EXPECT_FLOAT_EQ(s.secondRectTransform[3], 100.0f / 600) << "the last offset negated";
  const int16_t second[4] = {100, 50, 200, 150};
  std::copy(second, second + 4, scene_->secondRect);
  R_SetViewportConstants(view_.get(), scene_.get(), 800, 600);
  EXPECT_FLOAT_EQ(s.secondRectTransform[0], 0.5f);
  EXPECT_FLOAT_EQ(s.secondRectTransform[1], 0.5f);
  EXPECT_FLOAT_EQ(s.secondRectTransform[2], 50.0f / 800);
}

TEST_F(ViewInfoSetup, CachedShadowsNeedOneGpuAndNoSunBoundsOverride) {
  dvar* multi = Dvar_RegisterBool("r_multiGPU", false, 0);
  Dvar_RegisterBool("sm_cacheSpotShadows", true, 0);
  Dvar_RegisterBool("sm_cacheSunShadow", true, 0);
  dvar* bounds = Dvar_RegisterBool("sm_sunShadowBoundsOverride", false, 0);
  struct Case {
    bool multi, bounds;
    uint8_t spot, sun;
  };
  // More than one GPU turns both caches off, while the bounds override affects only the sun's.
  for (const Case& c : {Case{false, false, 1, 1}, Case{true, false, 0, 0}, Case{false, true, 1, 0}}) {
    Dvar_SetBool(multi, c.multi);
    Dvar_SetBool(bounds, c.bounds);
    setup();
    EXPECT_EQ(view_->setup.cachedSpotShadows, c.spot) << c.multi << c.bounds;
    EXPECT_EQ(view_->setup.cachedSunShadow, c.sun) << c.multi << c.bounds;
  }
}

TEST_F(ViewInfoSetup, MotionBlurPresetLimitAndVelocityNeed) {
  dvar* limit = Dvar_RegisterInt("r_mbLimit", 2, 0, 3, 0);
  dvar* preset = Dvar_RegisterInt("r_mbFastPreset", 0, -1, 3, 0);
  dvar* enable = Dvar_RegisterInt("r_mbEnable", 0, 0, 2, 0);
  struct Case {
    int32_t limit, preset, used;
  };
  // As with the bokeh preset, a limit above 0 caps at limit - 1 and limit 0 leaves the preset
  // alone. A preset of -1 is below every cap and passes through.
  for (const Case& c : {Case{1, -1, -1}, Case{1, 0, 0}, Case{1, 2, 0}, Case{2, 3, 1}, Case{3, 3, 2}, Case{3, 1, 1},
                        Case{0, 3, 3}}) {
    Dvar_SetInt(limit, c.limit);
    Dvar_SetInt(preset, c.preset);
    setup();
    EXPECT_EQ(view_->setup.motionBlurPreset, c.used) << c.limit << " " << c.preset;
  }
  struct Need {
    int32_t mode, limit, enable;
    uint8_t need;
  };
  // The need is a bit mask: 1 for motion blur, which takes both the enable and a non-zero limit,
  // and 2 for anti-aliasing modes 3 and 5. Mode 5 with blur on gives 3.
  for (const Need& n : {Need{0, 2, 0, 0}, Need{0, 2, 1, 1}, Need{0, 0, 1, 0}, Need{3, 0, 0, 2}, Need{5, 2, 1, 3},
                        Need{6, 0, 0, 0}}) {
    scene_->antiAlias.mode = n.mode;
    Dvar_SetInt(limit, n.limit);
    Dvar_SetInt(enable, n.enable);
    setup();
    EXPECT_EQ(view_->setup.velocityNeeded, n.need) << n.mode << " " << n.limit << " " << n.enable;
  }
}

TEST_F(ViewInfoSetup, MotionBlurBlendsThePreviousCameraByTheInfluences) {
  Dvar_RegisterInt("r_mbEnable", 1, 0, 2, 0);
  Dvar_RegisterInt("r_mbLimit", 2, 0, 3, 0);
  Dvar_RegisterFloat("r_mbVelocityScalar", 2.0f, 0, 10, 0);
  dvar* rotation = Dvar_RegisterFloat("r_mbCameraRotationInfluence", 1.0f, 0, 10, 0);
  dvar* translation = Dvar_RegisterFloat("r_mbCameraTranslationInfluence", 1.0f, 0, 10, 0);
  GfxViewParms prev = parms_;
  prev.origin[0] = 100.0f;
  // The previous view was copied before the axes were filled, so both get the identity here and
  // only the origins differ.
  for (int i = 0; i < 3; ++i) parms_.axis[i][i] = prev.axis[i][i] = 1.0f;
  parms_.zNear = 4.0f;
  R_PrepareViewInfo(view_.get(), scene_.get(), &parms_, &prev, true);
  const GfxMotionBlurSetup& mb = view_->setup.motionBlur;
  EXPECT_EQ(mb.blendedCamera, 0) << "full influence uses the camera's motion as is";
  EXPECT_FLOAT_EQ(mb.velocityScale, 2.0f);
  EXPECT_FLOAT_EQ(mb.velocityLimit, 15.0f);
  EXPECT_FLOAT_EQ(mb.eyeTerms[0][0], 4.0f * 0.984375f);
  Dvar_SetFloat(translation, 0.25f);
  Dvar_SetFloat(rotation, 0.0f);
  R_PrepareViewInfo(view_.get(), scene_.get(), &parms_, &prev, true);
  EXPECT_EQ(mb.blendedCamera, 1);
  // The blend starts at the current camera: 0 + 0.25 * (100 - 0) = 25. Influence 0 would leave the
  // current origin and 1 the previous one.
  EXPECT_FLOAT_EQ(mb.blendedOrigin[0], 25.0f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mb.blendedAxis[i][i], 1.0f, 1e-5f);
}

// The enum's default index 3 becomes the mode directly. The second block is seeded with 9, which
// differs from the dvar's 0.6, so an unwanted write would show.
TEST_F(ViewInfoSetup, PostAASettingsOnlyWhenEnabled) {
  const char* const names[] = {"Off", "FXAA", "SMAA", "SMAA T2x", nullptr};
  Dvar_RegisterEnum("r_postAA", names, 3, 0);
  Dvar_RegisterFloat("r_fxaaSubpixel", 0.6f, 0, 1, 0);
  RefDefAntiAlias aa{};
  R_SetPostAASettings(&aa, true);
  EXPECT_EQ(aa.mode, 3);
  EXPECT_FLOAT_EQ(aa.fxaaSubpixel, 0.6f);
  RefDefAntiAlias off{};
  off.fxaaSubpixel = 9.0f;
  R_SetPostAASettings(&off, false);
  EXPECT_EQ(off.mode, 0);
  EXPECT_EQ(off.fxaaSubpixel, 9.0f) << "mode 0 leaves the rest";
}

}  // namespace
