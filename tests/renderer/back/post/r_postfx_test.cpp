// The post effects on the recording device: the composite's variant and
// extra passes by view setting, its blur and copy, the composite depth of
// field's constants, the HUD outline's fill and apply, motion blur, post
// anti-aliasing and the flare elements. Every pass is seen as the material
// it drew, the target it drew into and the code textures it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_composite_dof.h"
#include "renderer/back/post/r_flares_draw.h"
#include "renderer/back/post/r_hud_outline.h"
#include "renderer/back/post/r_motion_blur.h"
#include "renderer/back/post/r_post_aa.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_flares.h"

namespace {

// ---- the composite names ----------------------------------------------------

// The names as the material table lists them: every combination without
// grain, and the six grain forms.
std::set<std::string> expectedCompositeNames() {
  // Two daltonize choices, three chromatic, three depth-of-field, three colour and two table
  // choices give 2 x 3 x 3 x 3 x 2 = 108 names. The loop nesting is the order of the suffixes, so
  // swapping two loops' parts in the joined string would spell names no variant asks for.
  std::set<std::string> names;
  for (const char* d : {"", "_daltonize"})
    for (const char* c : {"", "_chromab", "_chromabhud"})
      for (const char* f : {"", "_dof", "_dofphy"})
        for (const char* g : {"", "_color", "_color2"})
          for (const char* l : {"", "_clut"}) names.insert(std::string("postfx") + d + c + f + g + l);
  // Grain combines with classic depth of field and the colour suffix alone: 2 x 3 = 6 names, which
  // bring the set to 114.
  for (const char* f : {"", "_dof"})
    for (const char* g : {"", "_color", "_color2"}) names.insert(std::string("postfx_grain") + f + g);
  return names;
}

// The match is tested from both sides: every name a variant gives must be in the expected set and
// be given once, and the final set comparison catches an expected name that no variant gives.
TEST(PostFxNames, The114CompositeNamesAreTheVariantsThatExist) {
  const std::set<std::string> expected = expectedCompositeNames();
  ASSERT_EQ(expected.size(), size_t(R_POSTFX_COMPOSITE_COUNT));
  std::set<std::string> named;
  for (uint32_t v = 0; v < R_POSTFX_VARIANT_COUNT; ++v) {
    const char* name = R_PostFxCompositeName(v);
    // Null marks a bit combination without a material, so most of the checks below apply just to
    // the combinations that exist.
    if (!name) continue;
    EXPECT_TRUE(expected.count(name)) << "variant " << v << " asks for " << name;
    EXPECT_TRUE(named.insert(name).second) << name << " named twice";
  }
  EXPECT_EQ(named, expected);
  // The bits spell the suffixes in order.
  EXPECT_STREQ(R_PostFxCompositeName(0), "postfx");
  EXPECT_STREQ(R_PostFxCompositeName(R_POSTFX_DALTONIZE | R_POSTFX_CHROMABHUD | R_POSTFX_DOFPHY | R_POSTFX_COLOR2 |
                                     R_POSTFX_CLUT),
               "postfx_daltonize_chromabhud_dofphy_color2_clut");
  // Grain moves to the front of the name, directly after "postfx", while the other suffixes keep
  // their order.
  EXPECT_STREQ(R_PostFxCompositeName(R_POSTFX_GRAIN | R_POSTFX_DOF | R_POSTFX_COLOR), "postfx_grain_dof_color");
  EXPECT_EQ(R_PostFxCompositeName(R_POSTFX_GRAIN | R_POSTFX_CLUT | R_POSTFX_COLOR), nullptr);
  EXPECT_EQ(R_PostFxCompositeName(3), nullptr) << "colour bits 3 are no variant";
  // The count is one past the last variant; an index out of range must come back as null like a
  // combination that does not exist.
  EXPECT_EQ(R_PostFxCompositeName(R_POSTFX_VARIANT_COUNT), nullptr);
}

// Each axis is source over destination, halved in integers. 1280x960 into 320x240 is 4 and 4,
// halves 2 and 2, so 4x4; 1280x480 gives 2 and 1, so 4x2. 1600x1200 has the ratio 5, whose half is
// still 2, and keeps 4x4. Equal sizes halve to 0 and take the plain replace. A destination of 0 by
// 0 must take it too, without dividing by zero.
TEST(PostFxNames, CopiesChooseTheirMaterialByTheIntegerHalvesOfTheRatio) {
  struct Case {
    uint32_t sw, sh, dw, dh;
    bool gamma;
    const char* name;
  };
  const Case cases[] = {
      {1280, 960, 320, 240, false, "downsample_4x4"},  {1280, 480, 320, 240, false, "downsample_4x2"},
      {1600, 1200, 320, 240, false, "downsample_4x4"}, {640, 480, 640, 480, false, "feedbackreplace"},
      {640, 480, 640, 480, true, "feedbackreplace_gamma"}, {640, 480, 320, 240, true, "feedbackreplace_gamma"},
      {640, 480, 0, 0, false, "feedbackreplace"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(R_PostFxCopyMaterialName(c.sw, c.sh, c.dw, c.dh, c.gamma), c.name)
        << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh;
}

TEST(PostFxBlur, BelowThreePixelsTheBlurIsDrawnAtThatRadiusFaded) {
  struct Case {
    float blur, viewBlur;
    int32_t height;
    float radius;
    uint8_t alpha;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 1080, 1440.0f / 1080.0f, 96},  // floor(0.375 x 255 + 0.5)
      {3.0f, 4.0f, 1080, 5.0f, 255},              // the two amounts add as squares
      {0.0f, 0.0f, 480, 3.0f, 0},
      {1.0f, 0.0f, 0, 1440.0f, 0},  // no viewport height: no division by zero
  };
  for (const Case& c : cases) {
    float r = 0.0f;
    uint8_t a = 0;
    R_PostFxBlurRadius(c.blur, c.viewBlur, c.height, &r, &a);
    EXPECT_NEAR(r, c.radius, 1e-4f) << c.blur << " at " << c.height;
    EXPECT_EQ(a, c.alpha) << c.blur << " at " << c.height;
  }
}

// ---- the composite depth of field's constants -----------------------------

GfxCompositeDofSettings classicDof() {
  // Zeroing the record first leaves physical and bokeh off; tests that want them set those fields
  // on top of this one. The ranges are chosen for easy divisors: the near one is 50 wide, the far
  // one 1500 and the view model's 6.
  GfxCompositeDofSettings d{};
  d.nearPlane = 4.0f;
  d.nearStart = 10.0f, d.nearEnd = 60.0f;
  d.farStart = 500.0f, d.farEnd = 2000.0f;
  d.viewModelStart = 2.0f, d.viewModelEnd = 8.0f;
  d.nearBlur = 6.0f, d.farBlur = 2.0f;
  return d;
}

// One NaN or infinity among the four fails it, which is how the tests below notice a division by
// zero in any component.
bool finite4(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]); }

// The scene constant holds the near slope, the far slope, the near offset and the far offset in
// that order. Apart from the 0.984375 x near plane factor, the near pair is the line (60 - z) /
// 50, 1 at the near start and 0 at the near end, and the far pair is (z - 500) / 1500, 0 at the
// far start and 1 at the far end.
TEST(CompositeDof, ClassicRangesAndTheirSubstitutions) {
  GfxCompositeDofConstants k{};
  const float bias = 0.5f, D = 1080.0f;
  GfxCompositeDofSettings d = classicDof();
  R_ComputeCompositeDofConstants(&d, 1920, 1080, D, 1.0f, bias, &k);
  EXPECT_FLOAT_EQ(k.scene[0], 0.984375f * 4.0f / (10.0f - 60.0f));
  EXPECT_FLOAT_EQ(k.scene[2], 60.0f / 50.0f);
  EXPECT_FLOAT_EQ(k.scene[1], 0.984375f * 4.0f / 1500.0f);
  EXPECT_FLOAT_EQ(k.scene[3], 500.0f / -1500.0f);
  EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[0], 0.0015625f / (2.0f - 8.0f));
  // The far slope is stored a second time beside the view model's, so both copies have to change
  // together.
  EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[1], k.scene[1]);
  EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[2], 8.0f / 6.0f);
  // Far blur is kept relative to the near blur and bent by the bias: (2 / 6) to the power 0.5 is
  // about 0.577.
  EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[3], std::pow(2.0f / 6.0f, bias));
  EXPECT_FLOAT_EQ(k.rowDelta[1], 1.0f / D);
  // Here p is about 0.322 and q about 0.516. The second segment, -x / (q - p) + q / (q - p), is 1
  // at p and 0 at q; the first falls with the slope -1 / p, and the last offset uses the distance
  // from q to 1. All of them divide by p, q - p or 1 - q, which is why the next tests drive those
  // to zero.
  const float p = std::pow(672.0f / D / 6.0f, bias), q = std::pow(1728.0f / D / 6.0f, bias);
  EXPECT_FLOAT_EQ(k.lerpScale[0], -1.0f / p);
  EXPECT_FLOAT_EQ(k.lerpScale[1], -1.0f / (q - p));
  EXPECT_FLOAT_EQ(k.lerpBias[1], q / (q - p));
  EXPECT_FLOAT_EQ(k.lerpBias[3], -(q / (1.0f - q)));

  // Near start below the near plane, near end at or below it: (0, z_n / 2).
  d = classicDof();
  // The offset tells the substituted range from the given one: (0, 2) gives 2 / 2 = 1, where the
  // raw 1 and 3 would give 3 / 2 = 1.5.
  d.nearStart = 1.0f, d.nearEnd = 3.0f;
  R_ComputeCompositeDofConstants(&d, 1920, 1080, D, 1.0f, bias, &k);
  EXPECT_FLOAT_EQ(k.scene[0], 0.984375f * 4.0f / (0.0f - 2.0f));
  EXPECT_FLOAT_EQ(k.scene[2], 1.0f);
  // Far start at or past far end: both far coefficients 0.
  for (float fs : {2000.0f, 2500.0f}) {
    // 2000 equals the far end and would divide by zero; 2500 lies past it and would turn the
    // slope's sign around. Both must switch the far range off, in the copy beside the view model's
    // slope as well.
    d = classicDof();
    d.farStart = fs;
    R_ComputeCompositeDofConstants(&d, 1920, 1080, D, 1.0f, bias, &k);
    EXPECT_EQ(k.scene[1], 0.0f);
    EXPECT_EQ(k.scene[3], 0.0f);
    EXPECT_EQ(k.viewModelAndFarBlur[1], 0.0f);
  }
  // A view-model end at or below 0.1: (0, 0.05).
  for (float ve : {0.1f, 0.05f}) {
    d = classicDof();
    // The end of 0.1 shows that the limit itself is included: unreplaced it would divide by -0.1.
    // The end of 0.05 already equals the substitute and shows that a smaller value gives the same
    // range.
    d.viewModelStart = 0.0f, d.viewModelEnd = ve;
    R_ComputeCompositeDofConstants(&d, 1920, 1080, D, 1.0f, bias, &k);
    EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[0], 0.0015625f / -0.05f);
    EXPECT_FLOAT_EQ(k.viewModelAndFarBlur[2], 1.0f);
  }
}

// Any positive base to the power 0 is 1, so a bias of 0 makes p and q equal and leaves both q - p
// and 1 - q at zero.
TEST(CompositeDof, ABiasOfZeroOrABlendCurveWithoutWidthStillGivesFiniteConstants) {
  GfxCompositeDofConstants k{};
  GfxCompositeDofSettings d = classicDof();
  // Bias 0 (r_dof_bias's default): p = q = 1.
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.0f, &k);
  for (const float* v : {k.scene, k.viewModelAndFarBlur, k.lerpScale, k.lerpBias, k.rowDelta})
    EXPECT_TRUE(finite4(v)) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
  EXPECT_EQ(k.lerpScale[0], -1.0f) << "p = 1 is kept";
  // The zero width is replaced by a tiny positive one, so the slope is huge and negative yet
  // finite. Losing the sign here would turn the blend around.
  EXPECT_LT(k.lerpScale[1], -1e6f) << "a steep step where q = p";
  // A near blur making q = 1728 / 1080 / b = 1 exactly: 1 - q = 0.
  d.nearBlur = 1.6f;
  // With the near blur at 1.6 just 1 - q vanishes; p is about 0.62, so q - p keeps a real width.
  // This separates the guard on the last segment from the one on the middle segment.
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.5f, &k);
  for (const float* v : {k.lerpScale, k.lerpBias}) EXPECT_TRUE(finite4(v)) << v[0] << " " << v[2] << " " << v[3];
  // Away from those points the stated curve is unchanged.
  d.nearBlur = 4.0f;
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.5f, &k);
  // For a near blur of 4, p is about 0.394 and q about 0.632, far from both guards. The guards
  // must not shift the result here.
  const float p = std::pow(672.0f / 1080.0f / 4.0f, 0.5f), q = std::pow(1728.0f / 1080.0f / 4.0f, 0.5f);
  EXPECT_FLOAT_EQ(k.lerpScale[1], -1.0f / (q - p));
  EXPECT_FLOAT_EQ(k.lerpBias[3], -(q / (1.0f - q)));
}

// The far blur ratio, p and q all divide by the near blur, and the physical path divides by the
// maximum circle of confusion. Either may be zero in a valid view.
TEST(CompositeDof, ANearBlurOrMaximumCocOfZeroStillGivesFiniteConstants) {
  GfxCompositeDofConstants k{};
  // Classic with a far range alone: the near blur is 0.
  GfxCompositeDofSettings d = classicDof();
  // Start and end are both 0, so the near range has no width either; its substitution and the near
  // blur's guard are needed in the same call.
  d.nearStart = d.nearEnd = 0.0f;
  d.nearBlur = 0.0f;
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.5f, &k);
  for (const float* v : {k.scene, k.viewModelAndFarBlur, k.lerpScale, k.lerpBias, k.rowDelta})
    EXPECT_TRUE(finite4(v)) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
  // Physical with a maximum CoC of 0.
  d = GfxCompositeDofSettings{};
  d.physical = 1;
  d.nearPlane = 4.0f, d.focalLength = 2.0f, d.filmDiagonal = 43.0f, d.minFocusDistance = 10.0f;
  d.fStop = 2.8f, d.focusDistance = 200.0f, d.viewModelFStop = 4.0f, d.viewModelFocusDistance = 20.0f;
  // A weight of 1 takes the physical settings fully. The diameter of 0 would make the scale 1 /
  // (1080 / 480 x 0) infinite.
  d.physicalWeight = 1.0f, d.maxCocDiameter = 0.0f;
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.5f, &k);
  for (const float* v : {k.scene, k.viewModelAndFarBlur, k.lerpScale, k.lerpBias, k.rowDelta})
    EXPECT_TRUE(finite4(v)) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
  // With a CoC the scene equation is the lens routine's, scaled.
  d.maxCocDiameter = 8.0f;
  R_ComputeCompositeDofConstants(&d, 1920, 1080, 1080, 1.0f, 0.5f, &k);
  // The expected slope and offset come from the lens routine itself, called with the same inputs.
  // This test therefore pins the scale, the signs and the slots, and leaves the lens formula to
  // the routine.
  const float kScene[3] = {0.984375f, 0.0f, 1.0f};
  float m = 0.0f, c = 0.0f;
  R_DofLensScaleBias(2.0f, 2.8f, 200.0f, 10.0f, 4.0f, kScene, 1920, 1080, 1.0f, 43.0f, &m, &c);
  // The diameter is given for 480 lines: 8 becomes 8 x 1080 / 480 = 18 at this height, so the
  // scale is 1 / 18.
  const float n = 1.0f / (1080.0f / 480.0f * 8.0f);
  // Near and far come from one lens line, hence the same slope with opposite signs.
  EXPECT_FLOAT_EQ(k.scene[0], -m * n);
  EXPECT_FLOAT_EQ(k.scene[1], m * n);
  EXPECT_FLOAT_EQ(k.scene[3], c * n);
  // The two slots that classic mode fills with the far slope and the blur ratio get neutral values
  // in physical mode.
  EXPECT_EQ(k.viewModelAndFarBlur[1], 0.0f);
  EXPECT_EQ(k.viewModelAndFarBlur[3], 1.0f);
}

// The four floats change their meaning with the mode, so the packing has to agree with the
// material drawn for that mode. The lum and darken scales sit in the last two slots for halo,
// curvy and cloak; pixel uses these slots for an alpha and the width.
TEST(HudOutlineParms, EachModeGivesItsFour) {
  GfxHudOutlineSettings h{};
  h.width = 2.0f, h.alpha0 = 0.85f, h.alpha1 = 0.65f;
  h.haloLumScale = 3.0f, h.haloDarkenScale = 4.0f;
  h.curvyWidth = 0.25f, h.curvyDepth = 0.45f, h.curvyLumScale = 5.0f, h.curvyDarkenScale = 6.0f;
  h.cloakLumScale = 7.0f, h.cloakDarkenScale = 8.0f;
  float p[4];
  h.mode = R_HUD_OUTLINE_MODE_HALO;
  EXPECT_EQ(R_SetHudOutlineParms(p, &h), R_HUD_OUTLINE_MODE_HALO);
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0, 0, 3, 4}));
  h.mode = R_HUD_OUTLINE_MODE_CURVY;
  R_SetHudOutlineParms(p, &h);
  // First comes width over curvy width, 2 / 0.25 = 8, then minus that quotient times the depth, -8
  // x 0.45 = -3.6.
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{8.0f, -8.0f * 0.45f, 5, 6}));
  h.curvyWidth = 0.0f, h.curvyDepth = 0.0f;  // both floored at 0.01
  R_SetHudOutlineParms(p, &h);
  // With both floors at work the quotient is 2 / 0.01 = 200, and the depth term is -200 x 0.01 =
  // -2.
  EXPECT_FLOAT_EQ(p[0], 200.0f);
  EXPECT_FLOAT_EQ(p[1], -2.0f);
  h.mode = R_HUD_OUTLINE_MODE_CLOAK;
  R_SetHudOutlineParms(p, &h);
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0, 0, 7, 8}));
  h.mode = R_HUD_OUTLINE_MODE_PIXEL;
  R_SetHudOutlineParms(p, &h);
  // Pixel mode stores alpha1 before alpha0, the reverse of their order in the settings.
  EXPECT_EQ(p[1], 0.65f);
  EXPECT_EQ(p[2], 0.85f);
  EXPECT_EQ(p[3], 2.0f);
}

TEST(SmaaTargets, TheTemporalTargetsRotateWithTheFrameCounter) {
  // c = 5: writes 0, reads 3 as history and 1 as the previous frame's.
  EXPECT_EQ(R_SmaaTemporalWriteTarget(5), uint32_t(R_RENDERTARGET_SMAA_TEMPORAL_0));
  EXPECT_EQ(R_SmaaTemporalHistoryTarget(5), uint32_t(R_RENDERTARGET_SMAA_TEMPORAL_0 + 3));
  EXPECT_EQ(R_SmaaTemporalPreviousTarget(5), uint32_t(R_RENDERTARGET_SMAA_TEMPORAL_0 + 1));
  // Eight counters in a row also cover the wrap of the rotation. A target must not be read in the
  // frame that writes it, and this frame's output has to be the history at counter c + 1; a change
  // to one index function without its partner breaks one of the two.
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_NE(R_SmaaTemporalWriteTarget(c), R_SmaaTemporalHistoryTarget(c));
    EXPECT_EQ(R_SmaaTemporalWriteTarget(c), R_SmaaTemporalHistoryTarget(c + 1)) << "what is written is read next";
    EXPECT_NE(R_SmaaFilmicWriteTarget(c), R_SmaaFilmicReadTarget(c));
    EXPECT_EQ(R_SmaaFilmicWriteTarget(c), R_SmaaFilmicReadTarget(c + 1));
  }
}

// ---- on the recording device ----------------------------------------------

struct Drawn {
  std::string material;
  uint32_t target;
  // The two outputs of a bound target set, for passes that write two targets at once; both are the
  // "none" target when no set is bound.
  uint32_t suite[2];
  // The top byte of the first vertex's colour, by which the blur's apply pass fades; 0 for a draw
  // without vertices.
  uint32_t alpha;
  // The images are kept as pointers and compared with those of the render targets. A null means
  // that the source had no texture there when the pass was drawn.
  const GfxImage* feedback;
  const GfxImage* resolved;
  const GfxImage* postfx[4];
  const GfxImage* rawStencil;
};
// Draws in the order they happened, across tests a shared list that SetUp empties. Pointers into
// it, such as drawnOf's, last until the next recorded draw or clear.
std::vector<Drawn> g_drawn;

// Installed as the batch's vertex filter, it sees device and source as they stand for that draw.
// Reading them after the pass would show what the pass had restored or bound next.
void record(GfxDrawContext c, GfxBatchVertex* v, uint32_t n) {
  Drawn d{};
  d.material = R_MaterialName(c.device->material);
  d.target = c.device->renderTarget;
  // The suite's targets are read just while a set is bound, so that targets left from an earlier
  // set are not taken for this draw's.
  d.suite[0] = c.device->renderTargetSet == R_RENDERTARGET_SET_NONE ? R_RENDERTARGET_NONE : c.device->suiteTargets[0];
  d.suite[1] = c.device->renderTargetSet == R_RENDERTARGET_SET_NONE ? R_RENDERTARGET_NONE : c.device->suiteTargets[1];
  d.alpha = n ? v[0].color >> 24 : 0;
  d.feedback = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, nullptr);
  d.resolved = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, nullptr);
  for (uint32_t i = 0; i < 4; ++i)
    d.postfx[i] = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_0 + i, nullptr);
  d.rawStencil = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_RAW_STENCIL, nullptr);
  g_drawn.push_back(d);
}

class PostFxRun;
// The material finder is a plain function without a context argument, so it reaches the running
// fixture through this pointer.
PostFxRun* g_run = nullptr;

class PostFxRun : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    // The pointer is set before the finder is installed, since any lookup goes through it. The
    // base's set-up comes first because the rest works on the scene it builds.
    g_run = this;
    g_drawn.clear();
    R_SetBatchVertexFilter(record);
    R_SetPostFxMaterialFinder(find);
    decl.layouts[2] = layout;
    for (const char* d : {"r_postfx_enable", "r_clutCompositeVisionSet"}) ASSERT_NE(Dvar_FindVar(d), nullptr) << d;
    // Several tests change these dvars and leave them changed, so each test starts by writing the
    // values it relies on.
    Dvar_SetBoolByName("r_postfx_enable", true);
    Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
    Dvar_SetFloatByName("r_blur", 0.0f);
    Dvar_SetFloatByName("r_dof_bias", 0.5f);
    view = GfxScenePassView{};
    // Components 2 and 3 are the width and height. The test of the outline's fill depends on this
    // size covering the whole target.
    view.sceneViewport[2] = 640, view.sceneViewport[3] = 480;
    view.outputViewport[2] = 640, view.outputViewport[3] = 480;
    view.finalSceneTarget = R_RENDERTARGET_SCENE;
    // The final scene target is the first of the ping-pong pair, so the composite reads the scene
    // target itself.
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
  }
  void TearDown() override {
    // The finder is taken out before the pointer it uses is cleared, and the base goes last.
    R_SetPostFxMaterialFinder(nullptr);
    g_run = nullptr;
    BatchScene::TearDown();
  }
  // Every name asked for is a material unless the test took it away.
  static const Material* find(const char* name) {
    PostFxRun* r = g_run;
    if (!r) return nullptr;
    // The request is noted before the missing set is looked at, so a name the test took away still
    // counts as asked for.
    r->asked.insert(name);
    if (r->missing.count(name)) return nullptr;
    auto& slot = r->materials[name];
    // A material is made on its first request and handed out again afterwards, so one name always
    // has one address. The map owns it through a unique_ptr, and adding further names does not
    // move it.
    if (!slot) {
      slot = std::make_unique<BatchTestMaterial>();
      r->makeMaterial(*slot, 1);
      slot->name = name;
      // The record borrows the string's characters. The slot's name must be assigned first and not
      // changed afterwards.
      slot->record.name = slot->name.c_str();
    }
    return slot->material();
  }
  static GfxImage* image(uint32_t target) { return R_GetRenderTarget(target)->image; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Drawn& d : g_drawn) out.push_back(d.material);
    return out;
  }
  // Gives the first draw with that material, or null when there was none; tests assert on it
  // before they read through it.
  const Drawn* drawnOf(const std::string& name) const {
    for (const Drawn& d : g_drawn)
      if (d.material == name) return &d;
    return nullptr;
  }
  // The red-green-blue of the colour tint constants.
  void setTint(float value) {
    // All four constants get the same value. With 0 the grading counts as inactive and with 0.25
    // as active, which decides whether night vision may use a grain composite.
    for (uint32_t id : {CONST_SRC_CODE_COLOR_BIAS, CONST_SRC_CODE_COLOR_TINT_BASE, CONST_SRC_CODE_COLOR_TINT_DELTA,
                        CONST_SRC_CODE_COLOR_TINT_QUADRATIC_DELTA})
      R_SetCodeConstant(source.get(), id, value, value, value, 0.0f);
  }
  uint32_t materialPass() {
    // Emptying the list first makes its last entry the composite of this call, after any
    // depth-of-field passes. The value returned is the variant's bits.
    g_drawn.clear();
    return R_DrawPostFxMaterialPass(&view, view.sceneViewport, true, R_RENDERTARGET_FRAME_BUFFER);
  }

  std::map<std::string, std::unique_ptr<BatchTestMaterial>> materials;
  // Names the finder answers with null, to test the paths taken when a material does not exist.
  std::set<std::string> missing;
  // Grows over the whole test unless it is cleared; the sweep below clears it for each setting.
  std::set<std::string> asked;
  GfxScenePassView view{};
};

TEST_F(PostFxRun, EveryViewSettingDrawsOneOfTheCompositeNamesAndAsksForNoOther) {
  const std::set<std::string> composites = expectedCompositeNames();
  // The other materials the composite and its depth of field ask for.
  const std::set<std::string> others = {"blur_apply_film", "blur_apply_film_color2", "blur_apply_film_clut",
                                        "blur_apply_film_color2_clut", "dof_downsample", "dofphy_downsample",
                                        "dof_near_coc", "small_blur"};
  std::set<std::string> reached;
  // 576 is the product of the choices taken below: six of 2 and two of 3, 64 x 9. Adding a setting
  // means multiplying this bound by its number of choices, or some combinations are left out.
  for (uint32_t bits = 0; bits < 576; ++bits) {
    uint32_t b = bits;
    // Takes the lowest digit of a mixed-base number and drops it. For 19 the first four takes give
    // 1, 1, 0, 0 and leave 1, so the chromatic mode is 1: the second colour matrix, the look-up
    // table and full-screen aberration, with the rest off.
    auto take = [&b](uint32_t n) {
      const uint32_t v = b % n;
      b /= n;
      return v;
    };
    view.post = GfxPostFxViewSettings{};
    view.post.colorMatrixKind = uint8_t(take(2));
    view.post.clutActive = uint8_t(take(2));
    Dvar_SetBoolByName("r_clutCompositeVisionSet", take(2) != 0);
    view.post.daltonizeMode = uint8_t(take(2));
    view.post.chromabMode = take(3);
    // The strength stays at 1 so that the mode alone decides; without strength the aberration
    // would be left out whatever the mode.
    view.post.chromab[3] = 1.0f;
    const uint32_t dof = take(3);
    if (dof) view.post.dof = classicDof();
    if (dof == 2) {
      // The physical lens is laid over the classic ranges set just before. Weight, maximum
      // diameter and the lens values are all filled in, so this case computes a real lens
      // equation.
      view.post.dof.physical = 1, view.post.dof.physicalWeight = 1.0f, view.post.dof.maxCocDiameter = 8.0f;
      view.post.dof.filmDiagonal = 43.0f, view.post.dof.focalLength = 2.0f, view.post.dof.fStop = 2.8f;
      view.post.dof.viewModelFStop = 4.0f, view.post.dof.focusDistance = 100.0f;
    }
    view.post.nightVision = uint8_t(take(2));
    setTint(take(2) ? 0.25f : 0.0f);
    // Post effects are off for the six multiples of 97 below 576, 0 to 485. These are the settings
    // that reach the plain "postfx".
    Dvar_SetBoolByName("r_postfx_enable", bits % 97 != 0);
    asked.clear();
    materialPass();
    ASSERT_FALSE(g_drawn.empty()) << bits;
    // The composite has to be the last pass of the call, whatever depth-of-field passes came
    // before it.
    EXPECT_TRUE(composites.count(g_drawn.back().material)) << g_drawn.back().material;
    reached.insert(g_drawn.back().material);
    for (const std::string& n : asked) EXPECT_TRUE(composites.count(n) || others.count(n)) << "asked for " << n;
  }
  // The colour bits are 1 or 2, or 4 alone under the vision set's table:
  // the composites with neither colour nor table are reached only as
  // "postfx" (post effects off).
  std::set<std::string> unreached;
  for (const std::string& n : composites)
    if (!reached.count(n)) unreached.insert(n);
  for (const std::string& n : unreached) {
    EXPECT_EQ(n.find("_color"), std::string::npos) << n;
    EXPECT_EQ(n.find("_clut"), std::string::npos) << n;
  }
  EXPECT_EQ(reached.size() + unreached.size(), composites.size());
  // Without colour or table there are 2 x 3 x 3 = 18 names without grain, less "postfx" itself,
  // and the two grain names "postfx_grain" and "postfx_grain_dof": 17 + 2 = 19.
  EXPECT_EQ(unreached.size(), 19u);
  EXPECT_TRUE(reached.count("postfx"));
  Dvar_SetBoolByName("r_postfx_enable", true);
  Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
}

TEST_F(PostFxRun, ViewSettingsReachTheirCompositeVariants) {
  struct Case {
    const char* name;
    // The setters capture nothing, so they convert to plain function pointers and the table can
    // stay constant.
    void (*set)(GfxScenePassView&);
    bool tint;
    const char* drawn;
  };
  const Case cases[] = {
      {"plain", [](GfxScenePassView&) {}, false, "postfx_color"},
      {"second colour matrix", [](GfxScenePassView& v) { v.post.colorMatrixKind = 2; }, false, "postfx_color2"},
      {"look-up table", [](GfxScenePassView& v) { v.post.clutActive = 1; }, false, "postfx_color_clut"},
      {"daltonize", [](GfxScenePassView& v) { v.post.daltonizeMode = 1; }, false, "postfx_daltonize_color"},
      {"daltonize mode 2 is off", [](GfxScenePassView& v) { v.post.daltonizeMode = 2; }, false, "postfx_color"},
      {"full-screen chromatic aberration",
       [](GfxScenePassView& v) { v.post.chromabMode = 1, v.post.chromab[3] = 0.5f; }, false, "postfx_chromab_color"},
      {"HUD chromatic aberration",
       [](GfxScenePassView& v) { v.post.chromabMode = 2, v.post.chromab[3] = 0.5f, v.post.colorMatrixKind = 1; },
       false, "postfx_chromabhud_color2"},
      {"chromatic aberration without strength", [](GfxScenePassView& v) { v.post.chromabMode = 1; }, false,
       "postfx_color"},
      {"night vision with grading active: grain", [](GfxScenePassView& v) { v.post.nightVision = 1; }, true,
       "postfx_grain_color"},
      {"night vision with grading inactive: no grain", [](GfxScenePassView& v) { v.post.nightVision = 1; }, false,
       "postfx_color"},
      {"grain with the look-up table falls back",
       [](GfxScenePassView& v) { v.post.nightVision = 1, v.post.clutActive = 1; }, true, "postfx_color_clut"},
      {"grain with daltonization falls back",
       [](GfxScenePassView& v) { v.post.nightVision = 1, v.post.daltonizeMode = 1; }, true,
       "postfx_daltonize_color"},
      {"classic depth of field", [](GfxScenePassView& v) { v.post.dof = classicDof(); }, false, "postfx_dof_color"},
      {"grain with classic depth of field",
       [](GfxScenePassView& v) { v.post.dof = classicDof(), v.post.nightVision = 1; }, true,
       "postfx_grain_dof_color"},
      {"physical depth of field",
       [](GfxScenePassView& v) {
         // Classic ranges are filled in as well, so the result shows that the physical flag wins
         // over them.
         v.post.dof = classicDof(), v.post.dof.physical = 1, v.post.dof.physicalWeight = 1.0f;
         v.post.dof.maxCocDiameter = 8.0f, v.post.dof.filmDiagonal = 43.0f, v.post.dof.focalLength = 2.0f;
         v.post.dof.fStop = 2.8f, v.post.dof.viewModelFStop = 4.0f, v.post.dof.focusDistance = 100.0f;
       },
       false, "postfx_dofphy_color"},
      {"physical with bokeh leaves depth of field to the bokeh pass",
       [](GfxScenePassView& v) {
         // The physical flag is still set here; the bokeh flag alone takes the depth-of-field
         // suffix off the composite.
         v.post.dof = classicDof(), v.post.dof.physical = 1, v.post.dof.bokeh = 1, v.post.dof.physicalWeight = 1.0f;
       },
       false, "postfx_color"},
      {"everything",
       [](GfxScenePassView& v) {
         v.post.colorMatrixKind = 1, v.post.clutActive = 1, v.post.daltonizeMode = 1, v.post.chromabMode = 2;
         v.post.chromab[3] = 1.0f, v.post.dof = classicDof();
       },
       false, "postfx_daltonize_chromabhud_dof_color2_clut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from zeroed settings, so its setter names everything that differs from the
    // plain view and the order of the table does not matter.
    view.post = GfxPostFxViewSettings{};
    c.set(view);
    setTint(c.tint ? 0.25f : 0.0f);
    materialPass();
    ASSERT_FALSE(g_drawn.empty());
    // Grain is a request that gives way: it needs active grading, and it is dropped where a table
    // or daltonization is on, because no grain material exists for those combinations.
    EXPECT_EQ(g_drawn.back().material, c.drawn);
    EXPECT_EQ(g_drawn.back().target, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
    EXPECT_EQ(g_drawn.back().postfx[0], nullptr);
    // The post-effect textures are the HDR targets while the composite draws.
    EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, nullptr),
              image(R_RENDERTARGET_POST_EFFECT_0)) << "given back afterwards";
  }
  // The look-up table of the vision set replaces every colour bit.
  Dvar_SetBoolByName("r_clutCompositeVisionSet", true);
  // The view's own table flag stays 0 here: the dvar alone brings the table in, and neither matrix
  // kind may leave a colour bit beside it.
  for (uint8_t kind : {0, 1}) {
    view.post = GfxPostFxViewSettings{};
    view.post.colorMatrixKind = kind;
    setTint(0.0f);
    EXPECT_EQ(materialPass(), R_POSTFX_CLUT);
    EXPECT_EQ(g_drawn.back().material, "postfx_clut");
  }
  // The matrix kind is still 1 from the loop's last turn, yet the name has no "_color2": the rule
  // also holds when depth of field is added.
  view.post.dof = classicDof();
  materialPass();
  EXPECT_EQ(g_drawn.back().material, "postfx_dof_clut");
}

// The expected list fixes the order as well: the composite, the distortion, the outline timed
// after colourizing, and the goggles overlay last. Grain is part of the composite here, so it does
// not show up as a pass of its own.
TEST_F(PostFxRun, TheCompositeDrawsItsExtraPassesOnlyWithPostEffectsOn) {
  view.post.nightVision = 1;
  view.post.digitalDistortAmount = 0.5f;
  // The outline's mode stays at zero, which draws the single stencil apply without a fill.
  view.post.hudOutline.enabled = 1;
  view.post.hudOutline.timing = R_HUD_OUTLINE_AFTER_COLORIZE;
  setTint(0.25f);
  R_DrawPostFxComposite(&view, true);
  const std::vector<std::string> on = names();
  EXPECT_EQ(on, (std::vector<std::string>{"postfx_grain_color", "digital_distort", "hud_outline_stencil_apply",
                                          "nightvision_overlay_goggles_grain"}));
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_COMPOSITE_FX_DISTORTION][0], 0.5f);
  // Without the blur and the water sheeting the night-vision grain pass
  // stays off; the goggles overlay is drawn.
  g_drawn.clear();
  Dvar_SetBoolByName("r_postfx_enable", false);
  R_DrawPostFxComposite(&view, true);
  EXPECT_EQ(names(), (std::vector<std::string>{"postfx"})) << "variant 0 and no extra pass";
  EXPECT_EQ(g_drawn[0].target, uint32_t(R_RENDERTARGET_FRAME_BUFFER)) << "straight into the output";
  // A view with anti-aliasing composes into the low-range ping-pong.
  g_drawn.clear();
  // Anti-aliasing needs the finished composite as a texture to read, so the composite may not go
  // straight into the frame buffer.
  view.aaMode = R_AA_FXAA;
  R_DrawPostFxComposite(&view, true);
  EXPECT_EQ(g_drawn[0].target, uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_1));
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_1)) << "the output bound at the end";
}

// A blurred view takes one more step: the sharp composite goes into a ping-pong target, a blurred
// image is made, and the apply pass lays it over the output with the radius's fade as its alpha.
TEST_F(PostFxRun, TheBlurComposesIntoThePingPongAndAppliesFadedIntoTheOutput) {
  Dvar_SetFloatByName("r_blur", 0.5f);
  view.post.nightVision = 1;
  setTint(0.25f);
  R_DrawPostFxComposite(&view, true);
  const Drawn* composite = drawnOf("postfx_color");
  ASSERT_NE(composite, nullptr) << "no grain while the blur is on";
  EXPECT_EQ(composite->target, uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_0));
  const Drawn* apply = drawnOf("blur_apply_replace");
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->target, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  // The apply pass reads the blurred image as feedback and the sharp composite as the resolved
  // scene. Swapping them would fade the wrong way.
  EXPECT_EQ(apply->feedback, image(R_RENDERTARGET_POST_EFFECT_0));
  EXPECT_EQ(apply->resolved, image(R_RENDERTARGET_LDR_SCENE_PINGPONG_0));
  // 480 lines: 3 is the radius of 3 pixels, 0.5 of it is faded to 43.
  EXPECT_EQ(apply->alpha, uint32_t(std::floor(0.5f / 3.0f * 255.0f + 0.5f)));
  EXPECT_NE(drawnOf("nightvision_grain"), nullptr) << "grain as its own pass over the blur";
  // Without the blur-film material of the grading there is no blur.
  g_drawn.clear();
  // The material is missing just for the fixture's finder. The composite then behaves as if no
  // blur were asked for, which also brings grain back into the composite itself.
  missing.insert("blur_apply_film");
  R_DrawPostFxComposite(&view, true);
  EXPECT_EQ(drawnOf("blur_apply_replace"), nullptr);
  EXPECT_NE(drawnOf("postfx_grain_color"), nullptr);
}

TEST_F(PostFxRun, WaterSheetingReplacesTheCompositeAndSetsItsConstants) {
  view.post.waterSheeting = 1;
  // The constant is not a plain copy of these four: (1, 4, 2, 3) arrives as (1, 2, 0.25, 3), with
  // the 2 moved forward and the 4 turned into a divisor.
  view.post.distortion[0] = 1.0f, view.post.distortion[1] = 4.0f, view.post.distortion[2] = 2.0f;
  view.post.distortion[3] = 3.0f;
  // a - b wraps below zero: the difference is taken unsigned.
  view.post.fadeTimes[0] = 100, view.post.fadeTimes[1] = 150, view.post.fadeTimes[2] = 200;
  R_DrawPostFxComposite(&view, true);
  ASSERT_FALSE(g_drawn.empty());
  EXPECT_EQ(g_drawn[0].material, "postfx_watersheeting_color2");
  EXPECT_EQ(g_drawn[0].feedback, image(R_RENDERTARGET_SCENE));
  const float* d = source->input.consts[CONST_SRC_CODE_COMPOSITE_FX_DISTORTION];
  EXPECT_EQ(std::vector<float>(d, d + 4), (std::vector<float>{1.0f, 2.0f, 0.25f, 3.0f}));
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_POSTFX_FADE_EFFECT][3], 1.0f - 150.0f / 200.0f);
  const uint16_t version = source->constVersions[CONST_SRC_CODE_POSTFX_FADE_EFFECT];
  R_SetCompositeFxConstants(source.get(), &view);
  // The second call computes the same values, and the version has to stay the same: versions mark
  // real changes of a constant.
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_POSTFX_FADE_EFFECT], version) << "unchanged: not written";
  // A duration of 0 would be a division by zero; the fade is 0 instead.
  view.post.fadeTimes[2] = 0;
  R_SetCompositeFxConstants(source.get(), &view);
  EXPECT_EQ(source->input.consts[CONST_SRC_CODE_POSTFX_FADE_EFFECT][3], 0.0f);
  g_drawn.clear();
  view.post.daltonizeMode = 1;
  R_DrawPostFxComposite(&view, true);
  // In this family the daltonize suffix comes last, unlike in the composite names, where it comes
  // first.
  EXPECT_EQ(g_drawn[0].material, "postfx_watersheeting_color2_daltonize");
}

TEST_F(PostFxRun, TheCopyReadsTheSourceAndDrawsIntoTheDestination) {
  R_CopyPostFxTarget(&view, R_RENDERTARGET_LDR_SCENE_PINGPONG_0, R_RENDERTARGET_FRAME_BUFFER, true, false);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].material, "feedbackreplace");
  EXPECT_EQ(g_drawn[0].target, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  EXPECT_EQ(g_drawn[0].feedback, image(R_RENDERTARGET_LDR_SCENE_PINGPONG_0));
}

// The composite's depth of field prepares its inputs in three passes before the composite samples
// them. Its constants are rewritten just where the value differs, which the versions show.
TEST_F(PostFxRun, TheCompositeDofPassesFillBothPostEffectTargetsAndKeepUnchangedConstants) {
  view.post.dof = classicDof();
  materialPass();
  const std::vector<std::string> seen = names();
  // A name that was not drawn gets the list's size as its index, so a missing middle pass fails
  // the comparison with the pass after it.
  auto at = [&](const std::string& n) { return std::find(seen.begin(), seen.end(), n) - seen.begin(); };
  ASSERT_LT(at("dof_downsample"), long(seen.size()));
  EXPECT_LT(at("dof_downsample"), at("dof_near_coc"));
  EXPECT_LT(at("dof_near_coc"), at("small_blur"));
  EXPECT_LT(at("small_blur"), at("postfx_dof_color"));
  EXPECT_EQ(drawnOf("dof_downsample")->target, uint32_t(R_RENDERTARGET_HDR_POSTFX_1));
  EXPECT_EQ(drawnOf("dof_near_coc")->target, uint32_t(R_RENDERTARGET_HDR_PINGPONG));
  EXPECT_EQ(drawnOf("small_blur")->target, uint32_t(R_RENDERTARGET_HDR_POSTFX_1));
  // The near circle of confusion is read back from the ping-pong target and the small blur draws
  // into the downsample's own target, so these passes cannot change places.
  EXPECT_EQ(drawnOf("small_blur")->feedback, image(R_RENDERTARGET_HDR_PINGPONG));
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_FLOATZ, nullptr), image(R_RENDERTARGET_FLOAT_Z));
  const uint32_t ids[5] = {CONST_SRC_CODE_DOF_EQUATION_VIEWMODEL_AND_FAR_BLUR, CONST_SRC_CODE_DOF_EQUATION_SCENE,
                           CONST_SRC_CODE_DOF_LERP_SCALE, CONST_SRC_CODE_DOF_LERP_BIAS, CONST_SRC_CODE_DOF_ROW_DELTA};
  uint16_t before[5];
  // The first pass has already written all five constants, so the second pass with the same
  // settings must leave each version alone.
  for (int i = 0; i < 5; ++i) before[i] = source->constVersions[ids[i]];
  materialPass();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(source->constVersions[ids[i]], before[i]) << "constant " << ids[i];
  // The near blur enters p and q, and so the blend curve, but not the scene's ranges. Indices 2
  // and 1 below are the blend scale and the scene equation in the list above.
  view.post.dof.nearBlur = 3.0f;
  materialPass();
  EXPECT_NE(source->constVersions[CONST_SRC_CODE_DOF_LERP_SCALE], before[2]);
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_DOF_EQUATION_SCENE], before[1]);
}

TEST_F(PostFxRun, TheHudOutlineByMode) {
  view.post.hudOutline.enabled = 1;
  // Pixel: no fill, the stencil read bound, drawn into the depth-less
  // alias of the scene target.
  view.post.hudOutline.mode = R_HUD_OUTLINE_MODE_PIXEL;
  EXPECT_EQ(R_DrawHudOutline(&view, true, R_RENDERTARGET_SCENE, view.sceneViewport), 1);
  ASSERT_EQ(names(), (std::vector<std::string>{"hud_outline_stencil_apply"}));
  // The pass samples the stencil, which cannot at the same time be bound for writing; the alias
  // draws to the scene's colour without it.
  EXPECT_EQ(g_drawn[0].target, uint32_t(R_RENDERTARGET_SCENE_NODEPTH));
  EXPECT_EQ(g_drawn[0].rawStencil, R_GetStencilReadImage());
  struct Case {
    uint8_t mode;
    const char* fill;
    const char* apply;
  };
  const Case cases[] = {
      {R_HUD_OUTLINE_MODE_HALO, "hud_outline_stencil_fill", "hud_outline_stencil_fill_apply"},
      {R_HUD_OUTLINE_MODE_CURVY, "hud_outline_stencil_fill_curvy", "hud_outline_stencil_fill_apply_curvy"},
      {R_HUD_OUTLINE_MODE_CLOAK, "hud_outline_stencil_fill", "hud_outline_stencil_fill_apply_cloak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    g_drawn.clear();
    // Ends the recorded frame, so each mode starts with an empty list of device operations.
    takeFrame();
    view.post.hudOutline.mode = c.mode;
    EXPECT_EQ(R_DrawHudOutline(&view, true, R_RENDERTARGET_LDR_SCENE_PINGPONG_0, view.sceneViewport), 1);
    const Drawn* fill = drawnOf(c.fill);
    const Drawn* apply = drawnOf(c.apply);
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(fill->target, uint32_t(R_RENDERTARGET_POST_EFFECT_0));
    EXPECT_EQ(apply->target, uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_0)) << "no depth-stencil: as given";
    // The fill goes into the first post-effect target and its blur into the second; the apply has
    // to read the second, or the outline would lose its soft edge.
    EXPECT_EQ(apply->feedback, image(R_RENDERTARGET_POST_EFFECT_1)) << "the blurred fill";
    // Both pointers lie in the same list, so their offsets from its start are the draw positions.
    EXPECT_LT(fill - g_drawn.data(), apply - g_drawn.data());
  }
  // A disabled record draws nothing.
  g_drawn.clear();
  view.post.hudOutline.enabled = 0;
  EXPECT_EQ(R_DrawHudOutline(&view, true, R_RENDERTARGET_SCENE, view.sceneViewport), 0);
  EXPECT_TRUE(g_drawn.empty());
}

// The number of clears is compared between two runs and not with a fixed count, so clears made
// elsewhere in the frame do not matter.
TEST_F(PostFxRun, TheFillClearsOnlyAViewThatDoesNotCoverItsTarget) {
  view.post.hudOutline.enabled = 1;
  view.post.hudOutline.mode = R_HUD_OUTLINE_MODE_HALO;
  takeFrame();
  R_DrawHudOutlineFill(&view, true);
  const uint32_t wholeClears = countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET);
  // Half the width stays outside the view. Those pixels would keep what an earlier pass left in
  // the shared target, and the blur could pull them in, so one clear is added.
  view.sceneViewport[2] = 320;
  R_DrawHudOutlineFill(&view, true);
  const uint32_t partClears = countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET);
  EXPECT_EQ(partClears, wholeClears + 1);
  // The fill's constant is the stencil's texel size, written every time.
  const uint16_t version = source->constVersions[CONST_SRC_CODE_HUD_OUTLINE_PARMS];
  R_DrawHudOutlineFill(&view, true);
  // The version changes although the value is the same, unlike the depth-of-field constants, which
  // are compared before they are written.
  EXPECT_NE(source->constVersions[CONST_SRC_CODE_HUD_OUTLINE_PARMS], version);
}

// The dvar for the timing depends on the mode: pixel reads one, halo another, so the mode has to
// be settled before the timing is chosen.
TEST_F(PostFxRun, TheOutlineRecordFollowsItsDvars) {
  Dvar_SetIntByName("r_hudOutlinePostMode", 1);
  Dvar_SetBoolByName("r_hudOutlineEnable", true);
  GfxHudOutlineSettings h{};
  R_FillHudOutlineSettings(&h);
  EXPECT_EQ(h.mode, R_HUD_OUTLINE_MODE_PIXEL) << "\"(deprecated)\" is pixel";
  EXPECT_EQ(h.timing, 1u) << "r_hudOutlineWhen";
  EXPECT_EQ(h.enabled, 1u);
  Dvar_SetIntByName("r_hudOutlinePostMode", 2);
  R_FillHudOutlineSettings(&h);
  EXPECT_EQ(h.timing, 2u) << "r_hudOutlineHaloWhen";
  EXPECT_FLOAT_EQ(h.curvyBlurRadius, 1.5f);
  EXPECT_FLOAT_EQ(h.cloakLumScale, 0.75f);
  // The outline's dvars are put back because the fixture's set-up does not reset them.
  Dvar_SetIntByName("r_hudOutlinePostMode", 0);
  Dvar_SetBoolByName("r_hudOutlineEnable", false);
}

TEST_F(PostFxRun, MotionBlurReducesVelocityThenBlursIntoTheOtherTarget) {
  const GfxDrawContext ctx{source.get(), device};
  view.post.motionBlurQuality = 2;
  // With the fast path on, quality 2 picks the "high" material; with it off further down, the same
  // quality draws "mblur_old".
  Dvar_SetBoolByName("r_mbFastEnable", true);
  R_DrawMotionBlur(ctx, &view, R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY, R_RENDERTARGET_SCENE,
                   R_RENDERTARGET_SCENE_PINGPONG, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"mblur_tile_downsample_0", "mblur_tile_downsample_1",
                                               "mblur_tile_neighbor", "mblur_high"}));
  // The velocity shrinks through two tile targets, spreads to neighbouring tiles in a third, and
  // the scene is then blurred by that result. Each target is written before a later pass needs it.
  const uint32_t into[4] = {R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG, R_RENDERTARGET_SCENE_VELOCITY_TILE0,
                            R_RENDERTARGET_SCENE_VELOCITY_TILE1, R_RENDERTARGET_SCENE_PINGPONG};
  // The second bound keeps a list that came out too short a test failure and not a read past its
  // end.
  for (size_t i = 0; i < 4 && i < g_drawn.size(); ++i) EXPECT_EQ(g_drawn[i].target, into[i]) << i;
  EXPECT_EQ(g_drawn.back().resolved, image(R_RENDERTARGET_SCENE));
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_SCENE_VELOCITY, nullptr),
            image(R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY));
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_RESOLVED_SCENE, nullptr),
            image(R_RENDERTARGET_SCENE_PINGPONG)) << "the blurred scene is the one read next";
  g_drawn.clear();
  Dvar_SetBoolByName("r_mbFastEnable", false);
  R_DrawMotionBlur(ctx, &view, R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY, R_RENDERTARGET_SCENE,
                   R_RENDERTARGET_SCENE_PINGPONG, 1);
  EXPECT_EQ(names().back(), "mblur_old");
}

TEST_F(PostFxRun, PostAntiAliasingByMode) {
  // 0 is no anti-aliasing and the other two are no known modes. False tells the caller that
  // nothing was drawn into the destination.
  for (uint16_t mode : {uint16_t(0), uint16_t(6), uint16_t(100)}) {
    view.aaMode = mode;
    EXPECT_FALSE(R_DrawPostAAForFrame(&view, R_RENDERTARGET_LDR_SCENE_PINGPONG_1, R_RENDERTARGET_LDR_SCENE_PINGPONG_0,
                                      R_RENDERTARGET_FRAME_BUFFER, 0));
  }
  EXPECT_TRUE(g_drawn.empty());
  // FXAA: the border into the source, the filter into the destination.
  view.aaMode = R_AA_FXAA;
  view.post.fxaaSubpixel = 0.75f;
  // After the view come the source, an intermediate target, the destination and the frame counter.
  // FXAA needs neither the intermediate nor the counter.
  EXPECT_TRUE(R_DrawPostAAForFrame(&view, R_RENDERTARGET_LDR_SCENE_PINGPONG_1, R_RENDERTARGET_LDR_SCENE_PINGPONG_0,
                                   R_RENDERTARGET_FRAME_BUFFER, 0));
  const Drawn* fxaa = drawnOf("fxaa");
  ASSERT_NE(fxaa, nullptr);
  EXPECT_EQ(fxaa->target, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  EXPECT_EQ(fxaa->resolved, image(R_RENDERTARGET_LDR_SCENE_PINGPONG_1));
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_LDR_SCENE_PINGPONG_1, &w, &h);
  const float* k = source->input.consts[CONST_SRC_CODE_FXAA_RCPFRAMEOPT];
  // The offsets are in texture units of the source's own size, 2 texels across in the first
  // component and the subpixel setting, 0.75 texel down, in the last.
  EXPECT_FLOAT_EQ(k[0], 2.0f / w);
  EXPECT_FLOAT_EQ(k[3], 0.75f / h);
  // SMAA T2x at frame 5 with the filmic filter.
  g_drawn.clear();
  view.aaMode = R_AA_SMAA_T2X_FILMIC;
  // The first threshold serves plain SMAA and the second the temporal modes. Two different values
  // show which one was chosen.
  view.post.smaaThreshold[0] = 0.1f, view.post.smaaThreshold[1] = 0.2f;
  EXPECT_TRUE(R_DrawPostAAForFrame(&view, R_RENDERTARGET_LDR_SCENE_PINGPONG_1, R_RENDERTARGET_LDR_SCENE_PINGPONG_0,
                                   R_RENDERTARGET_FRAME_BUFFER, 5));
  EXPECT_EQ(names(), (std::vector<std::string>{"smaa_edge_detection", "smaa_blending_weight_calculation",
                                               "smaa_neighborhood_blending_t2x", "smaa_filmic_filter"}));
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_POSTFX_CONTROL0][0], 0.2f) << "the temporal threshold";
  // The count is asserted before the list is indexed below.
  ASSERT_EQ(g_drawn.size(), 4u);
  EXPECT_EQ(g_drawn[0].target, uint32_t(R_RENDERTARGET_SMAA_EDGES));
  EXPECT_EQ(g_drawn[1].resolved, image(R_RENDERTARGET_SMAA_EDGES));
  const Drawn& t2x = g_drawn[2];
  // With the filmic filter still to come, the resolve goes into the intermediate target; its
  // second output is the history a later frame reads.
  EXPECT_EQ(t2x.suite[0], uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_0)) << "the intermediate";
  EXPECT_EQ(t2x.suite[1], uint32_t(R_RENDERTARGET_SMAA_TEMPORAL_0));
  EXPECT_EQ(t2x.postfx[0], image(R_RENDERTARGET_SMAA_BLEND));
  // Frame 5 gives history 3 and previous 1, the same indices as in the rotation test above.
  EXPECT_EQ(t2x.postfx[1], image(R_RENDERTARGET_SMAA_TEMPORAL_0 + 3));
  EXPECT_EQ(t2x.postfx[2], image(R_RENDERTARGET_SCENE_VELOCITY));
  EXPECT_EQ(t2x.postfx[3], image(R_RENDERTARGET_SMAA_TEMPORAL_0 + 1));
  const Drawn& filmic = g_drawn[3];
  EXPECT_EQ(filmic.suite[0], uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  // The filmic filter keeps its own pair of targets: at frame 5 it writes 1 and reads 0, and the
  // next frame reads what this one wrote.
  EXPECT_EQ(filmic.suite[1], uint32_t(R_RENDERTARGET_SMAA_FILMIC_0 + 1));
  EXPECT_EQ(filmic.postfx[0], image(R_RENDERTARGET_SMAA_FILMIC_0));
  EXPECT_EQ(filmic.resolved, image(R_RENDERTARGET_LDR_SCENE_PINGPONG_0));
  // Plain SMAA resolves straight into the destination.
  g_drawn.clear();
  view.aaMode = R_AA_SMAA;
  R_DrawPostAAForFrame(&view, R_RENDERTARGET_LDR_SCENE_PINGPONG_1, R_RENDERTARGET_LDR_SCENE_PINGPONG_0,
                       R_RENDERTARGET_FRAME_BUFFER, 5);
  ASSERT_NE(drawnOf("smaa_neighborhood_blending"), nullptr);
  EXPECT_EQ(drawnOf("smaa_neighborhood_blending")->target, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_POSTFX_CONTROL0][0], 0.1f);
}

TEST_F(PostFxRun, FlareElementsDrawByMaterialRunsAndSkipTheMaterialsWithoutTheTechnique) {
  // Four vertices and two triangles per sprite, three sprites.
  std::vector<GfxCodeMeshVertex> vertices(12);
  // Each sprite takes six indices, so the sprites start at 0, 6 and 12 in a list of 18.
  std::vector<uint16_t> indices;
  for (uint16_t q = 0; q < 3; ++q)
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(q * 4 + i));
  BatchTestMaterial noFlare;
  makeMaterial(noFlare, 1);
  // A null technique is how a material says it cannot be drawn as a flare; its elements must be
  // passed over and not stop the list.
  noFlare.set.techniques[R_TECHNIQUE_FLARE] = nullptr;
  // Two neighbours share a material and form one run. The last two elements both point at the
  // third sprite, so the one without the technique can be skipped while the two-pass one still
  // draws.
  std::vector<GfxFlareElement> elements = {
      {a.material(), 4, 0, 2, 0}, {a.material(), 4, 6, 2, 0}, {noFlare.material(), 4, 12, 2, 0},
      {twoPass.material(), 4, 12, 2, 0}};
  GfxFlareBuffer buffer{};
  // The buffer only borrows the vectors' memory, so they must not grow or go away while it is in
  // use.
  buffer.vertexData = reinterpret_cast<uint8_t*>(vertices.data());
  buffer.usedVertexBytes = uint32_t(vertices.size() * sizeof(GfxCodeMeshVertex));
  buffer.vertexStride = sizeof(GfxCodeMeshVertex);
  buffer.indexData = indices.data();
  buffer.usedIndices = uint32_t(indices.size());
  buffer.maxIndices = buffer.usedIndices;
  buffer.draws = elements.data();
  buffer.drawCount = uint32_t(elements.size());
  const GfxDrawContext ctx{source.get(), device};
  // Throws away operations recorded so far, so the counts below belong to the flare calls alone.
  takeFrame();
  EXPECT_EQ(R_DrawFlareElements(ctx, &view, &buffer, 0, 0), 0u) << "a range of 0 draws nothing";
  EXPECT_TRUE(draws(takeFrame()).empty());
  // Two of one material in its one pass, none of the second, one item in
  // each of the third's two passes.
  EXPECT_EQ(R_DrawFlareElements(ctx, &view, &buffer, 0, 4), 4u);
  EXPECT_EQ(draws(takeFrame()).size(), 4u);
  // Start 2 and length 1 select just the element without the technique.
  EXPECT_EQ(R_DrawFlareElements(ctx, &view, &buffer, 2, 1), 0u);
  EXPECT_EQ(R_DrawFlareElements(ctx, &view, &buffer, 9, 4), 0u) << "a range past the list";
  takeFrame();
}

}  // namespace
