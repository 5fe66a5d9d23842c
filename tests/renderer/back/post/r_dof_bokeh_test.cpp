// Physical depth of field with bokeh: the CoC equation through the client
// game's lens against the thin-lens formula in double precision (the focus
// floors, the radius cap, the zero radius), the blur parameters, each
// shape's passes against the table they are drawn from, the pass's
// constants, suite reset and swap, the activity tests and the dvars.
#include "renderer/back/post/r_dof_bokeh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cgame/cg_lens.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/front/r_scene.h"
#include "script/scr_stringlist.h"

namespace {

// The two pointers are how the renderer under test reaches the lens maths. The object is static,
// so its address stays valid between installing it in SetUp and clearing it in TearDown.
constexpr RDofLensHooks CLIENT_LENS = {Lens_FocalLength, Lens_CocScaleBias};

// Fields not set here are zero, so reducedRadius is off. At the 720 lines of SHAPE the blur radius
// comes to 12 * 720 / 480 = 18 pixels, under the cap of 32, which leaves room for tests to change
// one field at a time.
GfxDofBlock block() {
  GfxDofBlock d{};
  d.physicalEnabled = d.bokehEnabled = 1;
  d.bokehRotation = 30.0f;
  d.bokehSharpness = 0.8f;
  d.filmDiagonal = 43.2f;
  d.minFocusDistance = 9.0f;
  d.maxCocDiameter = 12.0f;
  d.fStop = 2.8f;
  d.focusDistance = 120.0f;
  d.physicalWeight = 1.0f;
  d.viewModelFStop = 4.0f;
  d.viewModelFocusDistance = 10.0f;
  d.bokehQuality = 2;
  return d;
}
constexpr GfxDofViewShape SHAPE{1280.0f, 720.0f, 1.0f, 1.4f, 4.0f};

// The thin lens of one range, in double precision.
void thinLens(const GfxDofBlock& d, const GfxDofViewShape& s, bool viewModel, double* scale, double* bias) {
  const double f = s.focalLength;
  const double N = viewModel ? d.viewModelFStop : d.fStop;
  // The minimum is a floor for both ranges: a focus of 3 with a minimum of 9 is computed as 9,
  // while the view model's 10 passes unchanged.
  const double S = std::max<double>(viewModel ? d.viewModelFocusDistance : d.focusDistance, d.minFocusDistance);
  const double u = viewModel ? 0.1 : s.nearPlane;
  // Where scale * z + bias is zero, z = u * k0 / S - k1. With S equal to u that gives 0.984375 for
  // the world and 1 for the view model; as S grows it falls towards 0 and 0.984375. The two ranges
  // therefore meet at 0.984375 without overlapping.
  const double k0 = viewModel ? 0.015625 : 0.984375, k1 = viewModel ? -0.984375 : 0.0, k2 = 1.0;
  // S - f is a divisor below. A focus exactly at the focal length makes it 0, so the tiny floor
  // keeps scale and bias finite.
  const double A = f / N, dd = std::max(S - f, 1.1920929e-7);
  // Ratio of the image diagonal to the film diagonal. For 1280 by 720 at an aspect of 1 and a film
  // diagonal of 43.2 it is about 1468.6 / 1.7008 = 863.5.
  const double toPixels = std::sqrt(double(s.width) * s.aspect * s.width * s.aspect + double(s.height) * s.height) /
                          (d.filmDiagonal * 0.0393701);
  *scale = -(A * k2 * f * S) / (u * k0 * dd) * toPixels;
  *bias = (1.0 - S / (u * k0) * k1) * A * f / dd * toPixels;
}

// Components 0 and 1 are the world's scale and bias, 2 and 3 the view model's. The radius is a
// divisor here, so callers must pass a block whose maxCocDiameter is above zero; the zero case has
// its own test.
void expectEquation(const GfxDofBlock& d, const GfxDofViewShape& s, const float* got) {
  const double R = std::min(d.maxCocDiameter * s.height / 480.0 * (d.reducedRadius ? 0.5 : 1.0), 32.0);
  double want[4];
  thinLens(d, s, false, &want[0], &want[1]);
  thinLens(d, s, true, &want[2], &want[3]);
  for (int i = 0; i < 4; ++i) {
    const double w = want[i] * d.physicalWeight / R;
    // The tolerance is relative because the code under test returns floats and the components
    // differ widely in size. The small constant keeps it above zero when the expected value is
    // close to zero.
    EXPECT_NEAR(got[i], w, std::fabs(w) * 2e-5 + 1e-7) << "component " << i;
  }
}

class DofTest : public ::testing::Test {
 protected:
  void SetUp() override { R_SetDofLensHooks(&CLIENT_LENS); }
  void TearDown() override { R_SetDofLensHooks(nullptr); }
};

TEST_F(DofTest, TheEquationIsTheThinLensOfBothRangesPerUnitOfRadius) {
  struct Case {
    const char* what;
    float focus, minFocus, focal, maxCoc;
    uint8_t reduced;
    float weight;
  };
  // Each row after the first moves away from the plain one to reach a particular branch. At 720
  // lines a diameter of 30 gives 45 pixels, capped to 32, while the reduced row gives 22.5 and
  // stays below the cap.
  const Case cases[] = {
      {"plain", 120.0f, 9.0f, 1.4f, 12.0f, 0, 1.0f},
      {"weighted", 300.0f, 9.0f, 2.0f, 8.0f, 0, 0.35f},
      {"focus below the minimum", 3.0f, 9.0f, 1.4f, 12.0f, 0, 1.0f},
      {"focus at the focal length", 1.4f, 0.0f, 1.4f, 12.0f, 0, 1.0f},
      {"radius capped", 120.0f, 9.0f, 1.4f, 30.0f, 0, 1.0f},
      {"reduced radius", 120.0f, 9.0f, 1.4f, 30.0f, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxDofBlock d = block();
    d.focusDistance = c.focus;
    d.minFocusDistance = c.minFocus;
    d.maxCocDiameter = c.maxCoc;
    d.reducedRadius = c.reduced;
    d.physicalWeight = c.weight;
    GfxDofViewShape s = SHAPE;
    s.focalLength = c.focal;
    float eq[4];
    R_SetDofEquation(&d, &s, eq);
    for (float v : eq) EXPECT_TRUE(std::isfinite(v));
    expectEquation(d, s, eq);
  }
  // Below the minimum is the minimum.
  GfxDofBlock below = block(), at = block();
  // Both blocks must enter the formula with a focus of 9, so the results can be compared byte for
  // byte instead of with a tolerance. Only the world pair is compared, since focusDistance does
  // not feed the view model's.
  below.focusDistance = 2.0f;
  at.focusDistance = at.minFocusDistance;
  float a[4], b[4];
  R_SetDofEquation(&below, &SHAPE, a);
  R_SetDofEquation(&at, &SHAPE, b);
  EXPECT_EQ(std::memcmp(a, b, 2 * sizeof(float)), 0);
}

TEST_F(DofTest, TheRadiusIsConvertedHalvedThenCapped) {
  struct Case {
    float maxCoc, height;
    uint8_t reduced;
    float radius;
  };
  // The rows fix the order of the steps. 16 at 1080 lines is 36, halved to 18; capping first would
  // give 32 and then 16. 32 is 72, halved to 36 and then capped to 32.
  const Case cases[] = {
      {12.0f, 480.0f, 0, 12.0f},  {12.0f, 1080.0f, 0, 27.0f}, {16.0f, 1080.0f, 0, 32.0f},  // capped
      {16.0f, 1080.0f, 1, 18.0f},                                                          // halved first
      {32.0f, 1080.0f, 1, 32.0f},                                                          // 36 capped
      {0.0f, 1080.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    GfxDofBlock d = block();
    d.maxCocDiameter = c.maxCoc;
    d.reducedRadius = c.reduced;
    EXPECT_FLOAT_EQ(R_DofMaxBlurRadius(&d, c.height), c.radius) << c.maxCoc << " " << c.height << " " << int(c.reduced);
  }
}

TEST_F(DofTest, AZeroRadiusOrNoLensWritesZeroConstants) {
  GfxDofBlock d = block();
  d.maxCocDiameter = 0.0f;
  // The nines show that the function really writes the zeros, rather than leaving the array
  // untouched.
  float eq[4] = {9, 9, 9, 9};
  R_SetDofEquation(&d, &SHAPE, eq);
  for (float v : eq) EXPECT_EQ(v, 0.0f);
  R_SetDofLensHooks(nullptr);
  // The block gets its normal radius back, so the zeros that follow can come only from the missing
  // lens. SetUp installs the hooks again for the next test.
  d = block();
  std::fill(eq, eq + 4, 9.0f);
  R_SetDofEquation(&d, &SHAPE, eq);
  for (float v : eq) EXPECT_EQ(v, 0.0f);
}

TEST_F(DofTest, TheBlurParametersCarryTheAspectAndTheSharpness) {
  GfxDofBlock d = block();
  GfxDofViewShape s = SHAPE;
  // SHAPE's own aspect of 1 would hide a missing factor, so this test uses 1.25.
  s.aspect = 1.25f;
  float p[4];
  R_SetDofParams(&d, &s, 0.125f, p);
  // Half the blur radius: 18 / 2 = 9 pixels. The scale of 0.125 applies to the two steps but not
  // to p[2], so p[1] is 9 * 0.125 / 720 = 0.0015625 while p[2] stays 9.
  const float r = 12.0f * 720.0f / 480.0f * 0.5f;
  EXPECT_FLOAT_EQ(p[0], r * 0.125f / (1.25f * 1280.0f));
  EXPECT_FLOAT_EQ(p[1], r * 0.125f / 720.0f);
  EXPECT_FLOAT_EQ(p[2], r);
  EXPECT_FLOAT_EQ(p[3], 1.0f - 0.8f);
}

// ---- the passes ----

struct WantPass {
  std::string material;
  // Used slots only, in slot order.
  std::vector<uint32_t> targets;
  // Pairs of the texture's id and the render target it reads, in binding order.
  std::vector<std::pair<uint32_t, uint32_t>> textures;
};

void expectPlan(const GfxDofBokehPlan& plan, const std::vector<WantPass>& want) {
  // A wrong count ends this helper before want is indexed past its end. It returns only from the
  // helper, so the calling test carries on.
  ASSERT_EQ(plan.passCount, want.size());
  for (uint32_t i = 0; i < plan.passCount; ++i) {
    SCOPED_TRACE(testing::Message() << "pass " << i);
    const GfxDofPass& p = plan.passes[i];
    EXPECT_EQ(std::string(p.material), want[i].material);
    std::vector<uint32_t> targets;
    // Unused slots are dropped, so a pass with a single target compares equal to a list of one.
    for (uint32_t t : p.targets)
      if (t != R_RENDERTARGET_NONE) targets.push_back(t);
    EXPECT_EQ(targets, want[i].targets);
    std::vector<std::pair<uint32_t, uint32_t>> textures;
    for (uint32_t t = 0; t < p.textureCount; ++t) textures.emplace_back(p.textures[t].id, p.textures[t].target);
    EXPECT_EQ(textures, want[i].textures);
  }
}

constexpr uint32_t CUR = R_RENDERTARGET_SCENE, OTHER = R_RENDERTARGET_SCENE_PINGPONG;
// A tile covers 16 by 16 depth texels: 1280 / 80 and 720 / 45.
constexpr uint16_t Z_SIZE[2] = {1280, 720}, TILE_SIZE[2] = {80, 45};

// The prefix shared by all the shapes, which is why their own passes start at index 3. Each pass
// reads what the one before it wrote, ending in DOF_TILE1.
std::vector<WantPass> tilePasses() {
  return {
      {"dof_tile_downsample_0",
       {R_RENDERTARGET_DOF_TILE0_PINGPONG},
       {{TEXTURE_SRC_CODE_FLOATZ, R_RENDERTARGET_FLOAT_Z}}},
      {"dof_tile_downsample_1",
       {R_RENDERTARGET_DOF_TILE0},
       {{TEXTURE_SRC_CODE_DOF_TILE0, R_RENDERTARGET_DOF_TILE0_PINGPONG}}},
      {"dof_tile_neighbor", {R_RENDERTARGET_DOF_TILE1}, {{TEXTURE_SRC_CODE_DOF_TILE0, R_RENDERTARGET_DOF_TILE0}}},
  };
}
// Writes colour and depth together; fromResolved then reads both and writes OTHER. The tables
// alternate the two, and every fromScene pass reads CUR again, which no pass in them writes.
WantPass fromScene(const char* material) {
  return {material,
          {R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_DOF_FLOATZ},
          {{TEXTURE_SRC_CODE_RESOLVED_SCENE, CUR}, {TEXTURE_SRC_CODE_DOF_FLOATZ, R_RENDERTARGET_FLOAT_Z}}};
}
WantPass fromResolved(const char* material) {
  return {material,
          {OTHER},
          {{TEXTURE_SRC_CODE_RESOLVED_SCENE, R_RENDERTARGET_RESOLVED_SCENE},
           {TEXTURE_SRC_CODE_DOF_FLOATZ, R_RENDERTARGET_DOF_FLOATZ}}};
}

TEST_F(DofTest, TheTileMaximaComeFirstWithTheirParameters) {
  const GfxDofBlock d = block();
  GfxDofBokehPlan plan;
  R_PlanDofBokeh(&d, &SHAPE, R_DOF_SHAPE_CIRCULAR, CUR, OTHER, Z_SIZE, TILE_SIZE, &plan);
  ASSERT_GE(plan.passCount, 3u);
  ASSERT_TRUE(plan.passes[0].tileParamsSet);
  // Moves from a tile's centre to the centre of its first texel: back half a tile, forward half a
  // texel. In texels that is 0.5 - 8 = -7.5. The first pass works across the width, the second
  // does the same down the height.
  EXPECT_FLOAT_EQ(plan.passes[0].tileParams[0], 0.5f / 1280 - 0.5f / 80);
  EXPECT_EQ(plan.passes[0].tileParams[1], 0.0f);
  EXPECT_FLOAT_EQ(plan.passes[0].tileParams[2], 1.0f / 1280);
  ASSERT_TRUE(plan.passes[1].tileParamsSet);
  EXPECT_FLOAT_EQ(plan.passes[1].tileParams[1], 0.5f / 720 - 0.5f / 45);
  EXPECT_FLOAT_EQ(plan.passes[1].tileParams[3], 1.0f / 720);
  EXPECT_FALSE(plan.passes[2].tileParamsSet);
  float base[4];
  R_SetDofParams(&d, &SHAPE, 1.0f, base);
  // The tile passes carry the plain blur parameters at a scale of 1, compared as bytes because
  // both sides come from the same function.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(plan.passes[i].params, base, sizeof(base)), 0);
}

TEST_F(DofTest, EachShapeDrawsItsTableOfPasses) {
  struct Case {
    const char* what;
    uint32_t shape, quality;
    uint8_t reduced;
    std::vector<WantPass> passes;
    // A directional pass puts this weight in params[3], where R_SetDofParams puts one minus the
    // sharpness.
    std::vector<float> weights;  // of the directional passes
  };
  const Case cases[] = {
      {"hexagonal, medium",
       R_DOF_SHAPE_HEXAGONAL,
       1,
       0,
       {fromScene("dof_box_half_med"), fromResolved("dof_box_half_med"), fromScene("dof_box_half_max_med"),
        fromResolved("dof_box_half_med")},
       {1.0f, 1.0f, 0.5f, 0.6666667f}},
      {"octagonal, low",
       R_DOF_SHAPE_OCTAGONAL,
       0,
       0,
       {fromScene("dof_box_low"), fromResolved("dof_box_low"), fromScene("dof_box_low"),
        fromResolved("dof_box_min_low")},
       {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxDofBlock d = block();
    d.bokehQuality = c.quality;
    GfxDofBokehPlan plan;
    R_PlanDofBokeh(&d, &SHAPE, c.shape, CUR, OTHER, Z_SIZE, TILE_SIZE, &plan);
    EXPECT_EQ(plan.shape, c.shape);
    std::vector<WantPass> want = tilePasses();
    want.insert(want.end(), c.passes.begin(), c.passes.end());
    expectPlan(plan, want);
    const float r = R_DofMaxBlurRadius(&d, SHAPE.height) * 0.5f;
    // The second bound matters when the plan is too short: expectPlan has then reported the count,
    // but this loop still runs.
    for (uint32_t i = 0; i < c.weights.size() && 3 + i < plan.passCount; ++i) {
      const float* p = plan.passes[3 + i].params;
      EXPECT_FLOAT_EQ(p[2], r);
      EXPECT_FLOAT_EQ(p[3], c.weights[i]) << "pass " << 3 + i;
      // The direction has no aspect factor: its length in pixels.
      EXPECT_GT(std::hypot(p[0] * SHAPE.width, p[1] * SHAPE.height), 0.0f);
    }
  }
  // The hexagon's first direction (0, 1.1547) turned by 30 degrees.
  GfxDofBlock d = block();
  GfxDofBokehPlan plan;
  R_PlanDofBokeh(&d, &SHAPE, R_DOF_SHAPE_HEXAGONAL, CUR, OTHER, Z_SIZE, TILE_SIZE, &plan);
  const float r = R_DofMaxBlurRadius(&d, SHAPE.height) * 0.5f;
  const float a = 30.0f * 0.017453292f;
  // Worked through with r = 9: x is 9 * -0.57735 / 1280, about -0.00406, and y is 9 * 1.0 / 720 =
  // 0.0125.
  EXPECT_NEAR(plan.passes[3].params[0], r * (-1.1547f * std::sin(a)) / SHAPE.width, 1e-6f);
  EXPECT_NEAR(plan.passes[3].params[1], r * (1.1547f * std::cos(a)) / SHAPE.height, 1e-6f);
  // The third hexagonal pass reuses the second direction.
  EXPECT_FLOAT_EQ(plan.passes[5].params[0], plan.passes[4].params[0]);
}

TEST_F(DofTest, TheCircularShapeAndAnyOtherValue) {
  struct Case {
    const char* what;
    uint32_t shape, quality;
    uint8_t reduced;
    const char* gather;
    float prepassScale;
  };
  // The prepass scale follows the quality alone: 1/8, 1/6 and 1/4 for high, medium and low. The
  // reduced radius changes only the gather material, so the last row pairs the low gather with the
  // high scale of 0.125.
  const Case cases[] = {
      {"circular, high", R_DOF_SHAPE_CIRCULAR, 2, 0, "dof_circular_high", 0.125f},
      {"circular, medium", R_DOF_SHAPE_CIRCULAR, 1, 0, "dof_circular_med", 1.0f / 6.0f},
      {"a shape of 5", 5, 0, 0, "dof_circular_low", 0.25f},
      {"reduced radius takes low", R_DOF_SHAPE_CIRCULAR, 2, 1, "dof_circular_low", 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxDofBlock d = block();
    d.bokehQuality = c.quality;
    d.reducedRadius = c.reduced;
    GfxDofBokehPlan plan;
    R_PlanDofBokeh(&d, &SHAPE, c.shape, CUR, OTHER, Z_SIZE, TILE_SIZE, &plan);
    // The plan records the shape actually drawn, so a request for 5 reads back as circular.
    EXPECT_EQ(plan.shape, R_DOF_SHAPE_CIRCULAR);
    std::vector<WantPass> want = tilePasses();
    want.push_back({"dof_prepass",
                    {R_RENDERTARGET_DOF_HALF_PREPASS, R_RENDERTARGET_DOF_HALF_COLOR},
                    {{TEXTURE_SRC_CODE_RESOLVED_SCENE, CUR}}});
    // The gather writes the ping-pong pair because it reads DOF_HALF_COLOR. The median then reads
    // that pair and writes back to the half-size colour and alpha, which the upsample combines
    // with the untouched scene.
    want.push_back({c.gather,
                    {R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG, R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG},
                    {{TEXTURE_SRC_CODE_RESOLVED_SCENE, R_RENDERTARGET_DOF_HALF_COLOR}}});
    want.push_back({"dof_median",
                    {R_RENDERTARGET_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_ALPHA},
                    {{TEXTURE_SRC_CODE_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG},
                     {TEXTURE_SRC_CODE_DOF_HALF_ALPHA, R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG}}});
    want.push_back({"dof_upsample",
                    {OTHER},
                    {{TEXTURE_SRC_CODE_RESOLVED_SCENE, CUR},
                     {TEXTURE_SRC_CODE_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_COLOR},
                     {TEXTURE_SRC_CODE_DOF_HALF_ALPHA, R_RENDERTARGET_DOF_HALF_ALPHA}}});
    expectPlan(plan, want);
    float scaled[4], base[4];
    R_SetDofParams(&d, &SHAPE, c.prepassScale, scaled);
    R_SetDofParams(&d, &SHAPE, 1.0f, base);
    EXPECT_EQ(std::memcmp(plan.passes[3].params, scaled, sizeof(scaled)), 0) << "the prepass's scale";
    for (uint32_t i = 4; i < 7; ++i) EXPECT_EQ(std::memcmp(plan.passes[i].params, base, sizeof(base)), 0);
  }
}

// ---- the pass on a view ----

class DofPass : public DofTest {
 protected:
  // The string list and dvars belong to the whole process and may already be up from another
  // suite, so each is checked before it is started. The dvars must exist before a test runs the
  // pass or looks one up.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDofBokehDvars();
  }
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it; without the call no lens is
    // installed and the equation would be all zeros.
    DofTest::SetUp();
    info = std::make_unique<GfxViewInfo>();
    float* v = info->setup.dof.values;
    // Slots 8 to 19 follow the order in which block() sets its fields: 8 and 9 are the two enable
    // values, 17 is the physical weight. The activity test overwrites slots by these indices.
    const float values[20] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 5, 0.8f, 43.2f, 9, 12, 2.8f, 120, 1, 4, 10};
    std::memcpy(v, values, sizeof(values));
    info->setup.dof.bokehPreset = 2;
    info->viewParms.tanHalfFovY = 0.5f;
    info->viewParms.tanHalfFovX = 0.8f;
    info->viewParms.zNear = 4.0f;
    // A fresh view puts the ping-pong pair back in its starting order for each test. It holds a
    // raw pointer to info, which the fixture owns.
    view = GfxScenePassView{};
    view.info = info.get();
    view.pingPong[0] = CUR;
    view.pingPong[1] = OTHER;
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
  }
  std::unique_ptr<GfxViewInfo> info;
  GfxScenePassView view{};
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
};

TEST_F(DofPass, TheRunSetsTheConstantsResetsTheSuiteAndSwapsThePair) {
  EXPECT_TRUE(R_DofBokehActive(info.get()));
  // A value no reset would leave behind, so finding R_RENDERTARGET_NONE afterwards proves that the
  // suite was cleared.
  for (uint32_t& t : source->targetSuites[R_DOF_MRT_SUITE]) t = 77;
  R_DofPhysicalBokeh(GfxDrawContext{source.get(), device.get()}, &view);
  const GfxDofBokehPlan* plan = R_GetLastDofBokehPlan();
  EXPECT_EQ(plan->shape, R_DOF_SHAPE_CIRCULAR) << "the shape dvar's default";
  EXPECT_EQ(std::memcmp(source->input.consts[CONST_SRC_CODE_DOF_EQUATION], plan->equation, sizeof(plan->equation)), 0);
  EXPECT_NE(plan->equation[0], 0.0f) << "the client game's lens is installed";
  const GfxDofPass& last = plan->passes[plan->passCount - 1];
  // The passes share one constant, so after the run it holds the parameters of the last pass.
  EXPECT_EQ(std::memcmp(source->input.consts[CONST_SRC_CODE_DOF_PARAMS], last.params, sizeof(last.params)), 0);
  for (uint32_t t : source->targetSuites[R_DOF_MRT_SUITE]) EXPECT_EQ(t, uint32_t(R_RENDERTARGET_NONE));
  EXPECT_EQ(source->forceTargetSetRebind, 1);
  EXPECT_EQ(R_CurrentSceneTarget(&view), OTHER) << "the blurred target is current";
  // The shape dvar picks the branch.
  Dvar_SetInt(Dvar_FindVar("r_dof_physical_bokehShape"), 0);
  R_DofPhysicalBokeh(GfxDrawContext{source.get(), device.get()}, &view);
  EXPECT_EQ(R_GetLastDofBokehPlan()->shape, R_DOF_SHAPE_HEXAGONAL);
  EXPECT_EQ(R_GetLastDofBokehPlan()->passes[3].textures[0].target, OTHER) << "reads the now current target";
  EXPECT_EQ(R_CurrentSceneTarget(&view), CUR);
  // Dvars outlive the test, so the default goes back for whatever runs next.
  Dvar_SetInt(Dvar_FindVar("r_dof_physical_bokehShape"), 2);
}

TEST_F(DofPass, ActivityNeedsAnActiveBlockAndBothBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> set;
    bool active, enabled;
  };
  // Slot 17 is set to zero in the rows for the classic ranges, since a weight of 1 would make the
  // block active by itself. The limits are strict: a weight of 0.01 is not enough, nor is a
  // view-model range from 1 to 2, while 1 to 2.5 is. The far range also needs blur in slot 7.
  const Case cases[] = {
      {"physical weight", {}, true, true},
      {"weight at 0.01", {{17, 0.01f}}, false, true},
      {"classic view-model range", {{17, 0.0f}, {0, 1.0f}, {1, 2.5f}}, true, true},
      {"view-model range of 1", {{17, 0.0f}, {0, 1.0f}, {1, 2.0f}}, false, true},
      {"near range", {{17, 0.0f}, {2, 0.0f}, {3, 5.0f}}, true, true},
      {"far range without blur", {{17, 0.0f}, {4, 0.0f}, {5, 50.0f}}, false, true},
      {"far range with blur", {{17, 0.0f}, {4, 0.0f}, {5, 50.0f}, {7, 1.0f}}, true, true},
      {"physical off", {{8, 0.0f}}, false, false},
      {"bokeh off", {{9, 0.0f}}, false, false},
  };
  const std::vector<float> saved(info->setup.dof.values, info->setup.dof.values + 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from the saved values, so its overrides do not leak into the next.
    std::copy(saved.begin(), saved.end(), info->setup.dof.values);
    for (const auto& [i, v] : c.set) info->setup.dof.values[i] = v;
    EXPECT_EQ(R_DofBokehEnabled(info.get()), c.enabled);
    EXPECT_EQ(R_DofBokehActive(info.get()), c.active);
  }
  EXPECT_FALSE(R_DofBokehActive(nullptr));
}

TEST_F(DofPass, TheFourDvarsAreRegisteredWithTheirDefaults) {
  struct Case {
    const char* name;
    float reset;
    uint32_t flags;
  };
  const Case cases[] = {
      {"r_dof_physical_bokehPreset", 2, DVAR_NO_CONFIG},
      {"r_dof_physical_bokehShape", 2, DVAR_NO_CONFIG},
      {"r_dof_physical_bokehRotation", 5.0f, DVAR_NO_CONFIG},
      {"r_dof_physical_bokehSharpness", 0.8f, DVAR_SAVEGAME},
  };
  for (const Case& c : cases) {
    const dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    // An enum dvar keeps its default as an integer index, the others here as a float; both are
    // compared as floats.
    const float reset = d->type == DVAR_TYPE_ENUM ? float(d->reset.integer) : d->reset.value;
    EXPECT_EQ(reset, c.reset) << c.name;
    // Only these two flags are compared, so other flags on the dvar do not matter.
    EXPECT_EQ(d->flags & (DVAR_NO_CONFIG | DVAR_SAVEGAME), c.flags) << c.name;
  }
  const dvar* shape = Dvar_FindVar("r_dof_physical_bokehShape");
  // The position of a name is the shape's value: setting the dvar to 0 draws the hexagonal passes
  // and 2 the circular ones, so reordering the names would change what a setting draws.
  EXPECT_STREQ(shape->domain.enumeration.strings[0], "Hexagonal");
  EXPECT_STREQ(shape->domain.enumeration.strings[2], "Circular");
}

}  // namespace
