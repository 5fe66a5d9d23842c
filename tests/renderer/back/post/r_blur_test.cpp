// The separable Gaussian blur: the pass lists a sigma becomes, the tap
// weights against a direct Gaussian sum, the filter-tap constants, and on
// the recording device which target each pass reads, writes and clears in
// both ping-pong modes; the UI blur of the 2D drawing through it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/front/r_dvars.h"

namespace {

GfxBlurPass g_passes[R_BLUR_MAX_PASSES];

uint32_t build(float sx, float sy, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint64_t flags = 0,
               uint32_t variant = 1) {
  return R_BuildGaussianPasses(sx, sy, sw, sh, dw, dh, R_BLUR_MAX_PASSES, variant, flags, g_passes);
}

bool isXPass(const GfxBlurPass& p) {
  for (uint32_t i = 0; i < p.tapCount; ++i)
    if (p.taps[i].offset[1] != 0.0f) return false;
  return true;
}

TEST(BlurPasses, SigmasBecomeTheirPassLists) {
  struct Case {
    const char* name;
    float sx, sy;
    uint32_t sw, sh, dw, dh;
    uint32_t passes;
  };
  const Case cases[] = {
      {"below the smallest pass on both axes", 0.3f, 0.2f, 640, 480, 640, 480, 0},
      {"equal and small: one 2D pass", 1.9f, 1.9f, 640, 480, 640, 480, 1},
      {"nearly equal and small: one 2D pass", 1.0f, 1.3f, 640, 480, 640, 480, 1},
      {"small but unequal: one pass per axis", 1.0f, 1.5f, 640, 480, 640, 480, 2},
      {"sigma 40 along x: four full passes and the rest", 40.0f, 0.1f, 640, 480, 640, 480, 5},
      {"half size: the 2D resize pass first", 4.0f, 4.0f, 640, 480, 320, 240, 2},
      {"a resize with sigma 0 still resizes", 0.0f, 0.0f, 640, 480, 320, 240, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = build(c.sx, c.sy, c.sw, c.sh, c.dw, c.dh);
    EXPECT_EQ(n, c.passes);
    for (uint32_t p = 0; p < n; ++p) {
      EXPECT_EQ(g_passes[p].samplerFilterCap, R_BLUR_NO_FILTER_CAP);
      for (uint32_t t = 0; t < g_passes[p].tapCount; ++t) {
        EXPECT_TRUE(std::isfinite(g_passes[p].taps[t].weight));
        EXPECT_TRUE(std::isfinite(g_passes[p].taps[t].offset[0]) && std::isfinite(g_passes[p].taps[t].offset[1]));
      }
    }
  }
  // The 2D pass: eight taps, mirrored in x, the products of the axes.
  ASSERT_EQ(build(1.5f, 1.5f, 640, 480, 640, 480), 1u);
  EXPECT_EQ(g_passes[0].tapCount, 8u);
  EXPECT_EQ(g_passes[0].taps[0].offset[0], -g_passes[0].taps[1].offset[0]);
  EXPECT_EQ(g_passes[0].taps[0].offset[1], g_passes[0].taps[1].offset[1]);
  float sum = 0.0f;
  for (uint32_t t = 0; t < 8; ++t) sum += g_passes[0].taps[t].weight;
  EXPECT_NEAR(sum, 0.5f, 1e-5f) << "both halves of each tap together sum to one";

  // Sigma 40: four x passes of the largest sigma, then sqrt(40^2 - 4 x
  // 338.88892) = 15.635 in the fifth.
  ASSERT_EQ(build(40.0f, 0.1f, 640, 480, 640, 480), 5u);
  float offsets[R_BLUR_MAX_TAPS], weights[R_BLUR_MAX_TAPS];
  const uint32_t full = R_GaussianTaps(R_BLUR_MAX_1D, 640, 640, R_BLUR_MAX_TAPS, offsets, weights);
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_TRUE(isXPass(g_passes[p]));
    ASSERT_EQ(g_passes[p].tapCount, full);
    EXPECT_FLOAT_EQ(g_passes[p].taps[full - 1].offset[0], offsets[full - 1]);
  }
  const float rest = std::sqrt(40.0f * 40.0f - 4.0f * R_BLUR_MAX_1D_SQ);
  EXPECT_NEAR(rest, 15.63f, 0.01f);
  const uint32_t last = R_GaussianTaps(rest, 640, 640, R_BLUR_MAX_TAPS, offsets, weights);
  ASSERT_EQ(g_passes[4].tapCount, last);
  EXPECT_FLOAT_EQ(g_passes[4].taps[0].weight, weights[0]);
}

TEST(BlurPasses, TheVariantFollowsTheFlags) {
  // Linear everywhere; plain first then linear with flag bit 1.
  ASSERT_EQ(build(1.0f, 6.0f, 640, 480, 640, 480, 0, 1), 2u);
  EXPECT_EQ(g_passes[0].material, R_GetBlurMaterial(1, g_passes[0].tapCount));
  ASSERT_EQ(build(1.0f, 6.0f, 640, 480, 640, 480, R_BLUR_FLAG_PLAIN_FIRST, 1), 2u);
  EXPECT_EQ(g_passes[0].material, R_GetBlurMaterial(0, g_passes[0].tapCount));
  EXPECT_EQ(g_passes[1].material, R_GetBlurMaterial(1, g_passes[1].tapCount));
}

TEST(BlurTaps, KeptWeightsAreAGaussiansHalfAndOffsetsItsPairsCentres) {
  for (float sigma : {0.8f, 2.0f, 5.0f, 11.0f, 18.408936f}) {
    for (float ratio : {1.0f, 2.0f, 3.0f}) {
      SCOPED_TRACE(testing::Message() << "sigma " << sigma << " ratio " << ratio);
      const float s = 600.0f, d = s / ratio;
      float offsets[R_BLUR_MAX_TAPS], weights[R_BLUR_MAX_TAPS];
      const uint32_t n = R_GaussianTaps(sigma, s, d, R_BLUR_MAX_TAPS, offsets, weights);
      // The direct sum over the same texels, in double precision.
      const int r = static_cast<int>(std::floor(s / d + 0.5));
      const double base = r % 2 ? 0.0 : 0.5, k = -0.5 / (double(sigma) * sigma);
      double total = 0.0;
      std::vector<double> w(R_BLUR_MAX_TAPS), centre(R_BLUR_MAX_TAPS);
      for (uint32_t i = 0; i < R_BLUR_MAX_TAPS; ++i) {
        const double a = 2.0 * i + base, b = a + 1.0;
        const double ea = std::exp(k * a * a) * (i == 0 && r % 2 ? 0.5 : 1.0), eb = std::exp(k * b * b);
        w[i] = ea + eb;
        centre[i] = (ea * a + eb * b) / (ea + eb) / s;
        total += w[i];
      }
      float kept = 0.0f;
      for (uint32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(weights[i], 0.5 * w[i] / total, 1e-5);
        EXPECT_NEAR(offsets[i], centre[i], 1e-6);
        kept += weights[i];
      }
      // What the tail past the first small weight, or past 16 pairs,
      // carried is dropped.
      EXPECT_GT(kept, 0.48f);
      EXPECT_LE(kept, 0.5f + 1e-5f);
      if (n < R_BLUR_MAX_TAPS) {
        EXPECT_LT(weights[n - 1], 0.01f);
      }
      for (uint32_t i = 0; i + 1 < n; ++i) EXPECT_GE(weights[i], 0.01f);
    }
  }
  // Ratio 2 samples between texels: half-texel positions; ratio 3 centres
  // the first tap on a texel with half its weight.
  float o[2], w[2];
  R_GaussianTaps(1.0f, 100.0f, 50.0f, 2, o, w);
  EXPECT_GT(o[0] * 100.0f, 0.5f);
  EXPECT_LT(o[0] * 100.0f, 1.5f);
  R_GaussianTaps(1.0f, 90.0f, 30.0f, 2, o, w);
  const double e1 = std::exp(-0.5);
  EXPECT_NEAR(o[0] * 90.0f, e1 / (0.5 + e1), 1e-5);
}

TEST(BlurTaps, AVanishingOrZeroSigmaIsOneTapOfAHalf) {
  for (float sigma : {0.05f, 0.0f, -1.0f}) {
    SCOPED_TRACE(sigma);
    float o[R_BLUR_MAX_TAPS], w[R_BLUR_MAX_TAPS];
    ASSERT_EQ(R_GaussianTaps(sigma, 640, 320, R_BLUR_MAX_TAPS, o, w), 1u);
    EXPECT_EQ(w[0], 0.5f);
    EXPECT_EQ(o[0], 0.0f);
  }
  // A resize pass of sigma 0 is finite (a division by zero gave NaN taps).
  ASSERT_EQ(build(0.0f, 0.0f, 640, 480, 320, 240), 1u);
  for (uint32_t t = 0; t < g_passes[0].tapCount; ++t) EXPECT_TRUE(std::isfinite(g_passes[0].taps[t].weight));
}

TEST(BlurTaps, TapCountsGrowWithSigma) {
  struct Case {
    float sigma;
    uint32_t taps;
  };
  // A tiny sigma gives one pair; counts grow to the 16 of the largest
  // (sigma 4: the sixth pair adds under 1 % to the first five's sum).
  const Case cases[] = {{0.1f, 1}, {0.0f, 1}, {1.0f, 2}, {4.0f, 5}, {R_BLUR_MAX_1D, 16}};
  for (const Case& c : cases) EXPECT_EQ(R_GaussianTapCount(c.sigma), c.taps) << c.sigma;
}

TEST(BlurTaps, TheConstantsPackOffsetsInPairsAndWeightsInFours) {
  GfxBlurPass p{};
  p.tapCount = 5;
  for (uint32_t i = 0; i < 5; ++i) p.taps[i] = {{float(i) + 0.25f, float(i) + 0.5f}, 0.0f, float(i) + 0.75f};
  float c[12][4];
  R_PackBlurTaps(&p, c);
  EXPECT_EQ(c[0][0], 0.25f);
  EXPECT_EQ(c[0][1], 0.5f);
  EXPECT_EQ(c[0][2], 1.25f);
  EXPECT_EQ(c[0][3], 1.5f);
  EXPECT_EQ(c[2][0], 4.25f);
  EXPECT_EQ(c[2][2], 0.0f) << "taps past the count stay zero";
  EXPECT_EQ(c[8][0], 0.75f);
  EXPECT_EQ(c[8][3], 3.75f);
  EXPECT_EQ(c[9][0], 4.75f);
  EXPECT_EQ(c[9][1], 0.0f);
}

// ---- the passes on the recording device ----

struct Drawn {
  uint32_t target;
  const GfxImage* source;
};
std::vector<Drawn> g_drawn;
void recordTarget(GfxDrawContext c, GfxBatchVertex*, uint32_t) {
  g_drawn.push_back({c.device->renderTarget, R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, nullptr)});
}

class BlurRun : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    g_drawn.clear();
    R_SetBatchVertexFilter(recordTarget);
  }
  GfxBlurSetup setupOf(uint32_t passes, uint32_t mode, uint32_t destination) {
    GfxBlurSetup s{};
    s.passCount = passes;
    for (uint32_t p = 0; p < passes; ++p) {
      s.passes[p].material = a.material();
      s.passes[p].tapCount = 1;
      s.passes[p].taps[0].weight = 0.5f;
      s.passes[p].samplerFilterCap = R_BLUR_NO_FILTER_CAP;
    }
    s.sourceImage = image(R_RENDERTARGET_SCENE);
    s.destination = destination;
    s.pingPongMode = mode;
    if (mode == 1) {
      s.pingPong[0] = R_RENDERTARGET_HDR_PINGPONG;
    } else {
      s.pingPong[0] = R_RENDERTARGET_PINGPONG_0;
      s.pingPong[1] = R_RENDERTARGET_PINGPONG_1;
    }
    return s;
  }
  static GfxImage* image(uint32_t target) { return R_GetRenderTarget(target)->image; }
  static GfxBlurView smallView() {
    GfxBlurView v{};
    v.pass.viewport[2] = 320;
    v.pass.viewport[3] = 240;
    v.targetWidth = 320;
    v.targetHeight = 240;
    return v;
  }
};

TEST_F(BlurRun, ModeOneAlternatesWithTheDestinationAndEndsInIt) {
  const GfxBlurView view = smallView();
  for (uint32_t n : {3u, 4u}) {
    SCOPED_TRACE(n);
    g_drawn.clear();
    GfxBlurSetup s = setupOf(n, 1, R_RENDERTARGET_HDR_POSTFX_0);
    R_RunBlurPasses(&s, &view, 0);
    ASSERT_EQ(g_drawn.size(), n);
    // Odd counts write the destination first, even ones the ping-pong.
    const uint32_t firstInto = n % 2 ? R_RENDERTARGET_HDR_POSTFX_0 : R_RENDERTARGET_HDR_PINGPONG;
    EXPECT_EQ(g_drawn[0].target, firstInto);
    EXPECT_EQ(g_drawn[0].source, image(R_RENDERTARGET_SCENE));
    EXPECT_EQ(g_drawn.back().target, uint32_t(R_RENDERTARGET_HDR_POSTFX_0));
    for (uint32_t p = 1; p < n; ++p) {
      EXPECT_NE(g_drawn[p].target, g_drawn[p - 1].target);
      EXPECT_EQ(g_drawn[p].source, image(g_drawn[p - 1].target)) << "pass " << p << " reads the previous one";
    }
    EXPECT_EQ(source->samplerFilterCap, R_BLUR_NO_FILTER_CAP);
    // Each target cleared once at most (the first draw into it).
    EXPECT_EQ(countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 2u);
  }
}

TEST_F(BlurRun, ModeTwoUsesBothPingPongsAndTheDestinationLast) {
  const GfxBlurView view = smallView();
  GfxBlurSetup s = setupOf(4, 2, R_RENDERTARGET_HDR_POSTFX_1);
  R_RunBlurPasses(&s, &view, 0);
  ASSERT_EQ(g_drawn.size(), 4u);
  const uint32_t into[4] = {R_RENDERTARGET_PINGPONG_0, R_RENDERTARGET_PINGPONG_1, R_RENDERTARGET_PINGPONG_0,
                            R_RENDERTARGET_HDR_POSTFX_1};
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(g_drawn[p].target, into[p]) << p;
  EXPECT_EQ(g_drawn[1].source, image(R_RENDERTARGET_PINGPONG_0));
  EXPECT_EQ(g_drawn[2].source, image(R_RENDERTARGET_PINGPONG_1));
  EXPECT_EQ(g_drawn[3].source, image(R_RENDERTARGET_PINGPONG_0));
  // Both ping-pongs once, and the destination (the bound target's size is
  // not the view's).
  EXPECT_EQ(countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 3u);

  // Flags 3 and 4 keep every target; a view of the frame buffer's size
  // never clears the ping-pongs.
  s = setupOf(4, 2, R_RENDERTARGET_HDR_POSTFX_1);
  R_RunBlurPasses(&s, &view, R_BLUR_FLAG_KEEP_FIRST | R_BLUR_FLAG_KEEP_LATER);
  EXPECT_EQ(countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 0u);
  GfxBlurView screen{};
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &screen.targetWidth, &screen.targetHeight);
  screen.pass.viewport[2] = int16_t(screen.targetWidth);
  screen.pass.viewport[3] = int16_t(screen.targetHeight);
  bindTarget(R_RENDERTARGET_SCENE);
  s = setupOf(4, 2, R_RENDERTARGET_HDR_POSTFX_1);
  R_RunBlurPasses(&s, &screen, 0);
  EXPECT_LE(countOps(takeFrame(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 1u);
}

TEST_F(BlurRun, TheUiBlurDrawsTheBlurredCopyBack) {
  R_InitBlur();
  const int16_t rect[4] = {0, 0, 640, 480};
  Dvar_SetFloatByName("r_blurdstGaussianBlurRadius", 4.0f);
  Dvar_SetIntByName("r_uiBlurDstMode", 2);
  R_DrawUiBlur(rect, 640, 480, R_RENDERTARGET_SCENE);
  // The blur's own passes have no materials here (no built-in tables):
  // the copy, and the blurred target drawn back over the source.
  ASSERT_GE(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn.back().target, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(g_drawn.back().source, image(R_RENDERTARGET_HDR_POSTFX_1)) << "the blurred target is drawn back";
  Dvar_SetIntByName("r_uiBlurDstMode", 0);
  R_SetUiBlurFunction(nullptr);
  takeFrame();
}

}  // namespace
