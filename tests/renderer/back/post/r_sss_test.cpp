// Subsurface scattering: the kernel of each preset against a
// double-precision construction of the profile's importance sampling, the
// offsets against the cumulative profile, the importance channel and the
// centre-first order; the pass's skips, its rebuild test (only the first
// changed dvar is cleared), its constants and its targets.
#include "renderer/back/post/r_sss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/front/r_dvars.h"
#include "script/scr_stringlist.h"

namespace {

// ---- a reference in double precision ----

struct Reference {
  std::vector<double> offsets;                 // in sample order
  std::vector<std::array<double, 3>> weights;  // in sample order
  // Entry i is the share of the profile in the first i of 1024 cells, running from 0 to 1 after
  // normalisation.
  std::vector<double> cumulative;              // 1025 entries
};

// Maps x from -1..1 to three times the widest radius of any channel, so all channels share one
// scale, then blends a narrow and a wide Gaussian. Dividing by s gives both equal area. The
// constant 1/sqrt(2 pi) is left out, so the kernel weights need not sum to 1.
double profile(const GfxSssProfile& p, int c, double x) {
  const double span = 3.0 * std::max({p.wide[0], p.wide[1], p.wide[2]});
  const double d = x * span;
  auto g = [d](double s) { return std::exp(-d * d / (2.0 * s * s)) / s; };
  return p.blend * g(p.narrow[c]) + (1.0 - p.blend) * g(p.wide[c]);
}

// Sums the chosen channel's profile into a cumulative table, inverts that table to place the
// samples, then integrates every channel over the interval around each sample. The table is built
// in the same way for any n, so only the placement depends on the sample count.
Reference reference(const GfxSssProfile& p, uint32_t n, int channel) {
  Reference r;
  r.cumulative.assign(1025, 0.0);
  for (int i = 0; i < 1024; ++i)
    r.cumulative[i + 1] = r.cumulative[i] + profile(p, channel, i * (2.0 / 1023) - 1) / 1024;
  const double last = r.cumulative.back();
  for (double& c : r.cumulative) c /= last;
  for (uint32_t s = 0; s < n; ++s) {
    // The midpoints of n equal slices of probability; for n = 5 they are 0.1, 0.3, 0.5, 0.7 and
    // 0.9.
    const double u = (2.0 * s + 1) / (2.0 * n);
    // Finds the cell whose lower entry is at most u and whose upper entry is above it. The clamp
    // keeps i + 1 inside the 1025 entries if rounding puts u at an end.
    int i = int(std::upper_bound(r.cumulative.begin(), r.cumulative.end(), u) - r.cumulative.begin()) - 1;
    i = std::clamp(i, 0, 1023);
    // Interpolates linearly within the cell, then turns the cell position 0..1024 into an offset
    // from -1 to 1.
    r.offsets.push_back(((u - r.cumulative[i]) / (r.cumulative[i + 1] - r.cumulative[i]) + i) / 1024 * 2 - 1);
  }
  for (uint32_t s = 0; s < n; ++s) {
    // Interval edges lie halfway between neighbouring samples, and the outer ones are pinned to -1
    // and 1, so the intervals cover the whole range without gaps or overlap.
    const double a = s == 0 ? -1.0 : (r.offsets[s - 1] + r.offsets[s]) / 2;
    const double e = s + 1 == n ? 1.0 : (r.offsets[s] + r.offsets[s + 1]) / 2;
    std::array<double, 3> w{};
    // Simpson's rule over the interval: the ends count once, the middle four times, times the
    // width over 6. The three channels share intervals that were placed by the importance channel
    // alone.
    for (int c = 0; c < 3; ++c)
      w[c] = (profile(p, c, a) + 4 * profile(p, c, (a + e) / 2) + profile(p, c, e)) * (e - a) / 6;
    r.weights.push_back(w);
  }
  return r;
}

// Sample s of the block as built: the centre first, then the others in
// order.
uint32_t builtIndex(uint32_t s, uint32_t n) {
  // For n = 5 the samples 0, 1, 2, 3, 4 are found at entries 1, 2, 0, 3, 4. Samples before the
  // centre move up by one to make room; those after it keep their place.
  const uint32_t mid = n / 2;
  return s == mid ? 0 : s < mid ? s + 1 : s;
}

// Red is widest here and green in the profile below, so the two cover different importance
// channels.
const GfxSssProfile DEFAULTS{{1.0f, 0.3f, 0.05f}, {0.25f, 0.08f, 0.02f}, 0.6f};
const GfxSssProfile GREEN_WIDE{{0.2f, 0.7f, 0.4f}, {0.05f, 0.3f, 0.1f}, 0.35f};

TEST(SssKernel, EachPresetMatchesTheImportanceSampledReference) {
  for (const GfxSssProfile* p : {&DEFAULTS, &GREEN_WIDE}) {
    for (uint32_t preset = 0; preset < R_SSS_PRESETS; ++preset) {
      const uint32_t n = R_SSS_SAMPLES[preset];
      SCOPED_TRACE(testing::Message() << "wide " << p->wide[0] << " samples " << n);
      // Sized for the largest preset; only the first n entries are filled and read.
      GfxSssKernelEntry k[R_SSS_MAX_SAMPLES];
      R_BuildSssKernelBlock(p, n, k);
      // The channel comes from the tested code itself, so a wrong choice would not show here. The
      // importance channel test below checks it separately.
      const Reference r = reference(*p, n, int(R_SssImportanceChannel(p)));
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0, want = 0.0;
        for (uint32_t s = 0; s < n; ++s) {
          const GfxSssKernelEntry& e = k[builtIndex(s, n)];
          // The tolerance is relative to the weight, with a small absolute part for weights in the
          // tail that are almost 0.
          EXPECT_NEAR(e.weight[c], r.weights[s][c], 2e-4 * r.weights[s][c] + 1e-6) << "sample " << s;
          sum += e.weight[c];
          want += r.weights[s][c];
        }
        // Compared with the reference's sum and not with 1, because the profile is not normalised.
        EXPECT_NEAR(sum, want, 1e-3) << "channel " << c;
      }
      for (uint32_t s = 0; s < n; ++s) {
        const float offset = k[builtIndex(s, n)].offset;
        EXPECT_NEAR(offset, r.offsets[s], 1e-4) << "sample " << s;
        // The offset sits where the cumulative profile reaches (2s+1)/2n:
        // evenly spaced in probability, crowded where the profile is strong.
        const double pos = (offset + 1.0) / 2.0 * 1024.0;
        const int i = std::clamp(int(pos), 0, 1023);
        // Runs the reference's interpolation backwards: from the built offset to the probability
        // reached there.
        const double at = r.cumulative[i] + (pos - i) * (r.cumulative[i + 1] - r.cumulative[i]);
        EXPECT_NEAR(at, (2.0 * s + 1) / (2.0 * n), 1e-4);
        if (s > 0) {
          EXPECT_LT(k[builtIndex(s - 1, n)].offset, offset) << "in order outside the centre";
        }
      }
      // The middle sample has u = 0.5, and on a symmetric profile that is offset 0.
      EXPECT_NEAR(k[0].offset, 0.0f, 1e-3) << "the centre sample is first";
    }
  }
}

TEST(SssKernel, TheImportanceChannelIsTheWidestWithRedOnTies) {
  struct Case {
    float wide[3];
    uint32_t channel;
  };
  // A later channel wins only by being strictly larger. In the last row blue ties with red at 0.9,
  // and red keeps the place.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0},  // equal: red
      {{0.5f, 0.6f, 0.1f}, 1},  // green strictly larger
      {{0.5f, 0.6f, 0.6f}, 1},  // blue only when strictly larger than green
      {{0.1f, 0.2f, 0.3f}, 2}, {{0.9f, 0.2f, 0.9f}, 0},
  };
  for (const Case& c : cases) {
    // Starts again from the defaults in each row, so only the wide radii differ.
    GfxSssProfile p = DEFAULTS;
    std::copy(std::begin(c.wide), std::end(c.wide), p.wide);
    EXPECT_EQ(R_SssImportanceChannel(&p), c.channel) << c.wide[0] << " " << c.wide[1] << " " << c.wide[2];
  }
}

TEST(SssKernel, FiveSamplesComeOutCentreFirstThenInOrder) {
  GfxSssKernelEntry k[5];
  R_BuildSssKernelBlock(&DEFAULTS, 5, k);
  const Reference r = reference(DEFAULTS, 5, 0);
  // The reverse of builtIndex: which sample each entry holds. Writing it out by hand checks the
  // order without relying on that helper.
  const uint32_t order[5] = {2, 0, 1, 3, 4};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(k[i].offset, r.offsets[order[i]], 1e-4) << "entry " << i;
}

// ---- the pass ----

class SssPass : public ::testing::Test {
 protected:
  // Runs once for the suite. The string list and the dvar system are guarded because another suite
  // in the same process may already have started them. The dvars must be registered before SetUp,
  // which goes through the pointers in rdv.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
    R_RegisterSssDvars();
  }
  void SetUp() override {
    // These two are written straight into the current value, while the others go through the
    // setters, which leave the changed marks the rebuild test relies on.
    rdv.r_sssLimit->current.integer = 1;
    rdv.r_depthPrepass->current.integer = 1;
    Dvar_SetBool(rdv.r_sssEnable, true);
    Dvar_SetFloat(rdv.r_sssGlobalRadius, 0.48f);
    Dvar_SetVec3(rdv.r_sssWideRadius, 1.0f, 0.3f, 0.05f);
    Dvar_SetVec3(rdv.r_sssNarrowRadius, 0.25f, 0.08f, 0.02f);
    Dvar_SetFloat(rdv.r_sssBlendWeight, 0.6f);
    Dvar_SetFloat(rdv.r_sssJitterRadius, 0.11f);
    Dvar_SetInt(rdv.r_sssPreset, 1);
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    view = GfxScenePassView{};
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
    view.sceneViewport[2] = 640;
    view.sceneViewport[3] = 480;
    // Settle every changed mark before a case counts rebuilds.
    for (int i = 0; i < 5; ++i) run();
  }
  // Hands back a reference to the pass's own record, not a copy, so a value from one frame has to
  // be read out before the next run.
  const GfxSssPassRecord& run() {
    R_DrawSubsurfaceScattering(GfxDrawContext{source.get(), device.get()}, &view);
    return *R_GetLastSssPass();
  }
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxScenePassView view{};
};

TEST_F(SssPass, OneChangeRebuildsOnceAndTwoChangesRebuildInTwoFrames) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and reach the dvars
    // through rdv.
    void (*change)();
    uint32_t rebuildFrames;
  };
  // The rows run on one fixture and their settings add up, so each new value differs from the one
  // the previous rows left behind. The wide radius goes from 1.0 to 0.9 and later to 0.8.
  const Case cases[] = {
      {"wide radius", [] { Dvar_SetVec3(rdv.r_sssWideRadius, 0.9f, 0.3f, 0.05f); }, 1},
      {"narrow radius", [] { Dvar_SetVec3(rdv.r_sssNarrowRadius, 0.2f, 0.08f, 0.02f); }, 1},
      {"blend weight", [] { Dvar_SetFloat(rdv.r_sssBlendWeight, 0.5f); }, 1},
      {"preset", [] { Dvar_SetInt(rdv.r_sssPreset, 2); }, 1},
      {"wide and blend",
       [] {
         Dvar_SetVec3(rdv.r_sssWideRadius, 0.8f, 0.3f, 0.05f);
         Dvar_SetFloat(rdv.r_sssBlendWeight, 0.4f);
       },
       2},
      {"narrow and preset",
       [] {
         Dvar_SetVec3(rdv.r_sssNarrowRadius, 0.3f, 0.08f, 0.02f);
         Dvar_SetInt(rdv.r_sssPreset, 0);
       },
       2},
      {"the jitter shapes no kernel", [] { Dvar_SetFloat(rdv.r_sssJitterRadius, 0.2f); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The counter keeps running across rows and tests, so only the difference means anything.
    const uint32_t before = R_GetSssKernelBuilds();
    std::vector<bool> rebuilt;
    for (int frame = 0; frame < 3; ++frame) rebuilt.push_back(run().rebuilt);
    EXPECT_EQ(R_GetSssKernelBuilds() - before, c.rebuildFrames);
    // Rebuilds must fall in the first frames without a pause: two changes give true, true, false.
    // The last frame shows that the marks have settled.
    for (uint32_t f = 0; f < 3; ++f) EXPECT_EQ(rebuilt[f], f < c.rebuildFrames) << "frame " << f;
  }
}

TEST_F(SssPass, TheConstantsFollowTheDvarsAndTheView) {
  Dvar_SetInt(rdv.r_sssPreset, 2);
  view.sceneViewport[2] = 800;
  view.sceneViewport[3] = 400;
  const GfxSssPassRecord& r = run();
  ASSERT_TRUE(r.ran);
  // SetUp settled the marks with preset 1, so the change to 2 forces this rebuild.
  EXPECT_TRUE(r.rebuilt);
  // The pixel aspect is 1 without a device: a = 800 / 400; s = 1 without
  // the front end's view.
  EXPECT_FLOAT_EQ(r.params[0], 2.0f);
  EXPECT_FLOAT_EQ(r.params[1], 0.5f);
  EXPECT_FLOAT_EQ(r.params[2], 0.11f);
  EXPECT_FLOAT_EQ(r.scale[0], 0.5f * 0.48f);
  // Three times the widest radius, the same span the kernel covers, over the global radius: 3 /
  // 0.48 = 6.25.
  EXPECT_FLOAT_EQ(r.scale[1], 3.0f * 1.0f / 0.48f);
  EXPECT_FLOAT_EQ(r.scale[2], 1.0f / (2.0f * std::log(2.0f) * 1.0f));
  // The record alone does not show what was sent, so the source state's constants are checked as
  // well.
  const float* params = source->input.consts[CONST_SRC_CODE_SSSS_PARAMS];
  EXPECT_FLOAT_EQ(params[0], 2.0f);
  EXPECT_FLOAT_EQ(source->input.consts[CONST_SRC_CODE_SSSS_SCALE][1], r.scale[1]);
  // The thirteen entries of the High block, each sent again every frame.
  ASSERT_EQ(r.kernelCount, 13u);
  // The blocks of all presets share one array; this is where the block of preset 2 starts.
  const GfxSssKernelEntry* k = R_GetSssKernels() + R_SSS_FIRST[2];
  uint16_t versions[13];
  for (uint32_t i = 0; i < 13; ++i) {
    const float* v = source->input.consts[CONST_SRC_CODE_SSSS_KERNEL_0 + i];
    EXPECT_EQ(v[0], k[i].weight[0]);
    EXPECT_EQ(v[3], k[i].offset);
    versions[i] = source->constVersions[CONST_SRC_CODE_SSSS_KERNEL_0 + i];
  }
  // Nothing changed since the last frame, yet each version must rise by exactly one: the kernel is
  // sent even when it is not rebuilt. The sum is cut back to 16 bits, so a counter wrapping from
  // 65535 to 0 still matches.
  run();
  for (uint32_t i = 0; i < 13; ++i)
    EXPECT_EQ(uint16_t(source->constVersions[CONST_SRC_CODE_SSSS_KERNEL_0 + i]), uint16_t(versions[i] + 1));
  EXPECT_STREQ(r.horizontalMaterial, "sss_reflectance_x_high");
  EXPECT_STREQ(r.verticalMaterial, "sss_reflectance_y_high");
}

TEST_F(SssPass, WithTheEnableOffItStillRunsWithNoRadiusAndTheFlooredDivisor) {
  Dvar_SetBool(rdv.r_sssEnable, false);
  // Green is widest here, so the expected 0.7 shows that the largest radius is taken and not
  // simply red's.
  Dvar_SetVec3(rdv.r_sssWideRadius, 0.5f, 0.7f, 0.2f);
  const GfxSssPassRecord& r = run();
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.scale[0], 0.0f);
  // With no radius the divisor would be 0. The floor of 1.1920929e-7, the float epsilon, keeps the
  // result large but finite, about 1.76e7.
  EXPECT_FLOAT_EQ(r.scale[1], 3.0f * 0.7f / 1.1920929e-7f);
  EXPECT_TRUE(std::isfinite(r.scale[1]));
}

TEST_F(SssPass, TheSkipsAndTheTargets) {
  const GfxSssPassRecord& r = run();
  ASSERT_TRUE(r.ran);
  // The horizontal pass writes to the other target and the vertical pass writes back, so the
  // result ends where the scene started and the index needs no flip.
  EXPECT_EQ(r.horizontalSource, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(r.horizontalTarget, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  EXPECT_EQ(r.verticalSource, uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  EXPECT_EQ(r.verticalTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_TRUE(r.cleared);
  EXPECT_EQ(view.pingPongIndex, 0u) << "the pass leaves the pair's index alone";
  // With the index at 1 the two targets trade roles.
  view.pingPongIndex = 1;
  EXPECT_EQ(run().horizontalTarget, uint32_t(R_RENDERTARGET_SCENE));
  view.pingPongIndex = 0;
  struct Case {
    const char* what;
    uint8_t viewFlags;
    int32_t limit, prepass;
  };
  // Each row has one reason to skip and leaves the other two inputs at passing values, so each
  // reason is shown to be enough alone.
  const Case cases[] = {
      {"the view's SSS-off flag", R_SCENE_VIEW_NO_SSS, 1, 1},
      {"r_sssLimit 0", 0, 0, 1},
      {"r_depthPrepass 0", 0, 1, 0},
  };
  for (const Case& c : cases) {
    view.flags = c.viewFlags;
    rdv.r_sssLimit->current.integer = c.limit;
    rdv.r_depthPrepass->current.integer = c.prepass;
    EXPECT_FALSE(run().ran) << c.what;
    // Availability depends on the two dvars only: in the first row the view's flag skips the pass,
    // yet it still counts as available.
    EXPECT_EQ(R_SssAvailable(), c.limit && c.prepass) << c.what;
  }
}

}  // namespace
