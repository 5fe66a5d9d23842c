// The separable Gaussian blur: pass lists and tap weights on the CPU, then
// the passes drawn through ping-pong targets.
#include "renderer/back/post/r_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"

namespace {

// Blurs one render target into another with a series of small Gaussian passes. The radius becomes
// a sigma per axis in pixels, R_BuildGaussianPasses splits those into 2D and single-axis passes
// with their taps, and R_RunBlurPasses draws them, alternating between targets so that each pass
// reads what the one before wrote. Filter materials are found by name in the built-in table and
// cached in g_rows until R_InitBlur runs again. Both entry points, R_BlurTarget and
// R_BlurTargetEx, unbind the shader textures before and after the passes.
constexpr const char* FILTER_PREFIX = "filter_symmetric_";

// Rows of the filter materials in the built-in table, [variant][taps - 1];
// -1 until looked up. The table's order never changes.
struct BlurRows {
  int32_t rows[2][R_BLUR_MAX_TAPS];
  bool found;
};
// Row 0 is a valid row, so these zeros mean nothing until findRows has run; R_GetBlurMaterial
// calls it before each read.
BlurRows g_rows{};

void findRows() {
  if (g_rows.found) return;
  for (auto& variant : g_rows.rows) std::fill(std::begin(variant), std::end(variant), -1);
  const size_t prefix = std::strlen(FILTER_PREFIX);
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const char* name = R_BuiltinMaterialName(row);
    if (!name || std::strncmp(name, FILTER_PREFIX, prefix) != 0) continue;
    char* end = nullptr;
    const long taps = std::strtol(name + prefix, &end, 10);
    if (taps < 1 || taps > static_cast<long>(R_BLUR_MAX_TAPS)) continue;
    // The text after the number picks the variant: "filter_symmetric_5_lin" goes to rows[1][4],
    // "filter_symmetric_5" to rows[0][4], and any other ending is skipped. A name without digits
    // parses as 0 and was rejected above.
    const int32_t variant = std::strcmp(end, "_lin") == 0 ? 1 : (*end == '\0' ? 0 : -1);
    if (variant >= 0) g_rows.rows[variant][taps - 1] = row;
  }
  g_rows.found = true;
}

// A size of 0 becomes 1 because R_GetBlurRadiusPixels divides by the width and by a ratio of the
// two.
void renderSize(float* width, float* height) {
  uint16_t w = 0, h = 0;
  R_GetPassRenderSize(&w, &h);
  *width = w ? static_cast<float>(w) : 1.0f;
  *height = h ? static_cast<float>(h) : 1.0f;
}

float pixelAspect() {
  const VidConfig* vid = R_GetVidConfig();
  return vid && vid->pixelAspect > 0.0f ? vid->pixelAspect : 1.0f;
}

GfxBlurPass pass1D(float sigma, float size, bool xAxis, uint32_t variant) {
  GfxBlurPass p{};
  float offsets[R_BLUR_MAX_TAPS], weights[R_BLUR_MAX_TAPS];
  // Source and destination size are the same here, so the taps are centred on a texel. Only the
  // first tapCount entries of the arrays may be read; the rest can be unset.
  p.tapCount = R_GaussianTaps(sigma, size, size, R_BLUR_MAX_TAPS, offsets, weights);
  p.material = R_GetBlurMaterial(variant, p.tapCount);
  for (uint32_t i = 0; i < p.tapCount; ++i) {
    p.taps[i].offset[0] = xAxis ? offsets[i] : 0.0f;
    p.taps[i].offset[1] = xAxis ? 0.0f : offsets[i];
    p.taps[i].weight = weights[i];
  }
  p.samplerFilterCap = R_BLUR_NO_FILTER_CAP;
  return p;
}

GfxBlurPass pass2D(float sigma, float srcW, float srcH, float dstW, float dstH, uint32_t variant) {
  float ox[R_BLUR_MAX_TAPS], wx[R_BLUR_MAX_TAPS], oy[R_BLUR_MAX_TAPS], wy[R_BLUR_MAX_TAPS];
  // Two pairs per axis whatever the count kept: a dropped pair weighs 0.
  std::fill(std::begin(ox), std::end(ox), 0.0f);
  std::fill(std::begin(wx), std::end(wx), 0.0f);
  std::fill(std::begin(oy), std::end(oy), 0.0f);
  std::fill(std::begin(wy), std::end(wy), 0.0f);
  // The returned counts are not used, since both pairs of each axis go into the table. For a sigma
  // of 0 the function writes pair 0 alone, with offset 0 and weight 0.5, so pair 1 depends on the
  // zero fill. With both axes like that, taps 0 and 1 weigh 0.25 each and the other six 0.
  R_GaussianTaps(sigma, srcW, dstW, 2, ox, wx);
  R_GaussianTaps(sigma, srcH, dstH, 2, oy, wy);
  GfxBlurPass p{};
  const float taps[8][3] = {{-ox[0], oy[0], wx[0] * wy[0]}, {ox[0], oy[0], wx[0] * wy[0]},
                            {-ox[1], oy[0], wx[1] * wy[0]}, {ox[1], oy[0], wx[1] * wy[0]},
                            {-ox[0], oy[1], wx[0] * wy[1]}, {ox[0], oy[1], wx[0] * wy[1]},
                            {-ox[1], oy[1], wx[1] * wy[1]}, {ox[1], oy[1], wx[1] * wy[1]}};
  for (int32_t i = 0; i < 8; ++i) {
    p.taps[i].offset[0] = taps[i][0];
    p.taps[i].offset[1] = taps[i][1];
    p.taps[i].weight = taps[i][2];
  }
  p.tapCount = 8;
  p.material = R_GetBlurMaterial(variant, 8);
  p.samplerFilterCap = R_BLUR_NO_FILTER_CAP;
  return p;
}

bool coversFrameBuffer(const GfxBlurView* view) {
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  return view->targetWidth == w && view->targetHeight == h;
}


void setSrgbRead(uint32_t target, bool on) { R_SetImageColorSpace(R_GetRenderTargetImage(target), on); }

// R_RunBlurPasses calls this with 1 before its passes and 0 after, so the targets do not stay
// switched. With a single pass no intermediate target is read and nothing needs switching.
void pingPongSrgb(GfxBlurSetup* s, GfxDeviceState* device, uint32_t on) {
  if (s->passCount < 2 || !s->srgbSwitch) return;
  R_UnbindShaderTextures(device);
  s->srgbState = on;
  if (s->pingPongMode == 1) {
    setSrgbRead(s->destination, on != 0);
    setSrgbRead(s->pingPong[0], on != 0);
  } else {
    setSrgbRead(s->pingPong[0], on != 0);
    setSrgbRead(s->pingPong[1], on != 0);
  }
}

struct PassTargets {
  GfxImage* source;
  uint32_t destination;
  bool clear;
};

PassTargets passTargets(const GfxBlurSetup* s, uint32_t p, uint64_t flags, bool coversFb, bool full,
                        bool cleared[2]) {
  const uint32_t n = s->passCount;
  const bool keep = (flags & (p == 0 ? R_BLUR_FLAG_KEEP_FIRST : R_BLUR_FLAG_KEEP_LATER)) != 0;
  PassTargets t{};
  if (s->pingPongMode == 1) {
    // Mode 1 alternates between the destination and one extra target, counted so that the last
    // pass lands in the destination. With three passes, pass 0 writes the destination, pass 1
    // reads it and writes pingPong[0], and pass 2 writes the destination again.
    const bool intoDestination = ((n ^ p) & 1) != 0;
    const uint32_t from = intoDestination ? s->pingPong[0] : s->destination;
    t.destination = intoDestination ? s->destination : s->pingPong[0];
    t.source = p == 0 ? s->sourceImage : R_GetRenderTargetImage(from);
    const uint32_t slot = (n ^ p) & 1;
    if (!keep && !cleared[slot] && !coversFb) {
      t.clear = true;
      cleared[slot] = true;
    }
    return t;
  }
  // Mode 2 keeps the destination for the last pass. With three passes, pass 0 writes pingPong[0],
  // pass 1 reads it and writes pingPong[1], and pass 2 reads that. Each intermediate is cleared at
  // most once per run.
  t.source = p == 0 ? s->sourceImage : R_GetRenderTargetImage(s->pingPong[(p & 1) ? 0 : 1]);
  if (p + 1 < n) {
    t.destination = s->pingPong[p & 1];
    if (!keep && !cleared[p & 1] && !coversFb) {
      t.clear = true;
      cleared[p & 1] = true;
    }
  } else {
    t.destination = s->destination;
    t.clear = !keep && !full;
  }
  return t;
}

// The UI blur of the 2D drawing: the copied target blurred into the other.
bool uiBlur(GfxDrawContext, uint32_t target, uint32_t pingPong, float radius, const int16_t* rect) {
  GfxBlurView view{};
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(target, &w, &h);
  for (int32_t i = 0; i < 4; ++i) view.pass.viewport[i] = rect ? rect[i] : 0;
  if (!rect) {
    view.pass.viewport[2] = static_cast<int16_t>(w);
    view.pass.viewport[3] = static_cast<int16_t>(h);
  }
  view.targetWidth = w;
  view.targetHeight = h;
  R_BlurTarget(radius, target, pingPong, &view);
  return true;
}

}  // namespace

const Material* R_GetBlurMaterial(uint32_t variant, uint32_t taps) {
  if (variant > 1 || taps < 1 || taps > R_BLUR_MAX_TAPS) return nullptr;
  findRows();
  const int32_t row = g_rows.rows[variant][taps - 1];
  return row >= 0 ? R_GetBuiltinMaterial(row) : nullptr;
}

void R_GetBlurRadiusPixels(float radius, float* sigmaX, float* sigmaY) {
  float w, h;
  renderSize(&w, &h);
  // The radius is measured on a screen 480 units high: 4 at a render height of 1080 gives a sigmaY
  // of 9 pixels.
  const float sy = h * radius / 480.0f;
  const float aspect = h * pixelAspect() / w;
  if (sigmaY) *sigmaY = sy;
  if (sigmaX) *sigmaX = aspect > 0.0f ? sy / aspect : sy;
}

uint32_t R_GaussianTapCount(float sigma) {
  const float k = -0.5f / (sigma * sigma);
  float c[R_BLUR_MAX_TAPS + 1];
  c[0] = 0.0f;
  for (uint32_t j = 0; j < R_BLUR_MAX_TAPS; ++j) {
    const float a = 2.0f * j + 0.5f, b = 2.0f * j + 1.5f;
    c[j + 1] = c[j] + std::exp(k * a * a) + std::exp(k * b * b);
  }
  // A sigma of 0 (k of minus infinity) sums to 0: one pair.
  if (!(c[R_BLUR_MAX_TAPS] > 0.001f)) return 1;
  // Finds the largest count whose last pair still adds at least 1 percent to the running sum. For
  // sigma 1 the first pair sums to about 1.207 and the second adds 0.046, or 3.7 percent, while
  // the third adds far less than 1 percent, so the result is 2.
  for (uint32_t n = R_BLUR_MAX_TAPS; n >= 2; --n)
    if (1.0f - c[n - 1] / c[n] >= 0.01f) return n;
  return 1;
}

void R_GetBlurKernelSizes(int32_t* widthX, int32_t* widthY, float radius) {
  float sx = 0.0f, sy = 0.0f;
  R_GetBlurRadiusPixels(radius, &sx, &sy);
  // The floor of 0.1 keeps sigma off zero. It gives one pair, so the narrowest width reported is
  // 3.
  if (widthX) *widthX = 2 * static_cast<int32_t>(R_GaussianTapCount(std::max(sx, 0.1f))) + 1;
  if (widthY) *widthY = 2 * static_cast<int32_t>(R_GaussianTapCount(std::max(sy, 0.1f))) + 1;
}

uint32_t R_GaussianTaps(float sigma, float s, float d, uint32_t n, float* offsets, float* weights) {
  n = std::clamp<uint32_t>(n, 1, R_BLUR_MAX_TAPS);
  // A sigma of 0 would give k = -0.5 / 0 and a centre weight of 0 x
  // infinity: every tap NaN. It is the single tap of a vanishing Gaussian.
  if (!(sigma > 0.0f) || !(d > 0.0f) || !(s > 0.0f)) {
    offsets[0] = 0.0f;
    weights[0] = 0.5f;
    return 1;
  }
  const float k = -0.5f / (sigma * sigma);
  // r is the number of source texels per destination pixel. When it is odd the pixel centre falls
  // on a texel centre, and texels lie at distances 0, 1, 2; when it is even the centre falls
  // between two, at 0.5, 1.5, 2.5. Halving 1280 to 640 gives 2, so the first pair is 0.5 and 1.5.
  const int32_t r = static_cast<int32_t>(std::floor(s / d + 0.5f));
  const bool odd = (r & 1) != 0;
  const float base = odd ? 0.0f : 0.5f;
  float total = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    const float a = 2.0f * i + base, b = 2.0f * i + 1.0f + base;
    float ea = std::exp(k * a * a);
    const float eb = std::exp(k * b * b);
    // The centre texel is read by both the + and the - sample.
    if (i == 0 && odd) ea *= 0.5f;
    const float w = ea + eb;
    weights[i] = w;
    // One tap stands for two neighbouring texels: placed at their weighted mean, a linear filter
    // blends them in the right ratio. With sigma 1 and an odd r, the halved centre 0.5 at 0 and
    // 0.607 at 1 put the tap 0.548 texels out; dividing by s makes that a texture coordinate. If
    // both weights underflow to 0, the midpoint avoids 0 / 0.
    offsets[i] = w != 0.0f ? (ea * a + eb * b) / (w * s) : (a + b) * 0.5f / s;
    total += w;
  }
  if (!(total > 0.001f)) {
    offsets[0] = 0.0f;
    weights[0] = 0.5f;
    return 1;
  }
  uint32_t count = n;
  // The weights are scaled to total 0.5 because each tap is sampled at both plus and minus its
  // offset.
  for (uint32_t i = 0; i < n; ++i) weights[i] *= 0.5f / total;
  // Walking down, count ends just past the lowest tap under 0.01, so that one is still kept.
  // Weights 0.3, 0.15, 0.04, 0.008, 0.002 give 4.
  for (uint32_t i = n; i-- > 0;)
    if (weights[i] < 0.01f) count = i + 1;
  return count;
}

uint32_t R_BuildGaussianPasses(float sigmaX, float sigmaY, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH,
                               uint32_t maxPasses, uint32_t variant, uint64_t flags, GfxBlurPass* passes) {
  if (!passes || maxPasses == 0) return 0;
  maxPasses = std::min(maxPasses, R_BLUR_MAX_PASSES);
  // Only the first pass uses variant 0. Whichever pass comes first, resizing or not, variant goes
  // back to 1 after it.
  const bool firstPlain = variant == 1 && (flags & R_BLUR_FLAG_PLAIN_FIRST);
  if (firstPlain) variant = 0;
  uint32_t count = 0;
  const float fw = static_cast<float>(dstW), fh = static_cast<float>(dstH);
  if (srcW != dstW || srcH != dstH) {
    const float s0 = std::min({sigmaX, sigmaY, R_BLUR_MAX_2D});
    passes[count++] =
        pass2D(s0, static_cast<float>(srcW), static_cast<float>(srcH), fw, fh, variant);
    // Blurs in sequence add by the squares of their sigmas, so the rest is a root of a difference,
    // rescaled to destination pixels. From sigma 5, a first pass of 3 leaves 4, which is 2 after
    // halving the width. s0 is the smallest of the three limits, so neither axis is blurred too
    // much, and max guards against rounding below 0.
    sigmaX = std::sqrt(std::max(sigmaX * sigmaX - s0 * s0, 0.0f)) * fw / static_cast<float>(srcW ? srcW : 1);
    sigmaY = std::sqrt(std::max(sigmaY * sigmaY - s0 * s0, 0.0f)) * fh / static_cast<float>(srcH ? srcH : 1);
    if (firstPlain) variant = 1;
  }
  if (count >= maxPasses) return count;
  for (;;) {
    // With equal sizes and sigmas this small the count is 0, and R_RunBlurPasses then draws
    // nothing.
    if (sigmaX < R_BLUR_MIN_PASS && sigmaY < R_BLUR_MIN_PASS) return count;
    if (std::fabs(sigmaX - sigmaY) < R_BLUR_MIN_PASS && (sigmaX + sigmaY) * 0.5f <= R_BLUR_MAX_2D) {
      passes[count] = pass2D((sigmaX + sigmaY) * 0.5f, fw, fh, fw, fh, variant);
      return count + 1;
    }
    const bool xAxis = sigmaX > sigmaY;
    float& axis = xAxis ? sigmaX : sigmaY;
    float sigmaP;
    if (xAxis ? axis < R_BLUR_MAX_1D : axis <= R_BLUR_MAX_1D) {
      sigmaP = axis;
      axis = 0.0f;
    } else {
      sigmaP = R_BLUR_MAX_1D;
      // A wide axis gives up one pass of the largest sigma and keeps the remainder for a later
      // turn. What is left when maxPasses is reached is dropped, so the result is then narrower
      // than asked.
      axis = std::sqrt(axis * axis - R_BLUR_MAX_1D_SQ);
    }
    if (sigmaP > 0.0f) passes[count++] = pass1D(sigmaP, xAxis ? fw : fh, xAxis, variant);
    if (firstPlain) variant = 1;
    if (sigmaP <= 0.0f || count >= maxPasses) return count;
  }
}

void R_PackBlurTaps(const GfxBlurPass* pass, float constants[12][4]) {
  std::memset(constants, 0, sizeof(float) * 12 * 4);
  // Rows 0 to 7 hold two offsets each and rows 8 to 11 four weights each. Tap 5 goes to the last
  // two values of row 2 and its weight to row 9, column 1.
  for (uint32_t i = 0; i < pass->tapCount && i < R_BLUR_MAX_TAPS; ++i) {
    constants[i / 2][2 * (i % 2)] = pass->taps[i].offset[0];
    constants[i / 2][2 * (i % 2) + 1] = pass->taps[i].offset[1];
    constants[8 + i / 4][i % 4] = pass->taps[i].weight;
  }
}

void R_RunBlurPasses(GfxBlurSetup* s, const GfxBlurView* view, uint64_t flags) {
  if (!s || !view) return;
  const GfxDrawContext c = R_GetBatchDrawContext();
  R_EndBatchSurface();
  bool cleared[2] = {false, false};
  uint16_t boundW = 0, boundH = 0;
  if (c.device && c.device->renderTarget != R_RENDERTARGET_NONE)
    R_GetRenderTargetSize(c.device->renderTarget, &boundW, &boundH);
  // This compares the target bound on entry, so it must be worked out before the loop binds
  // others.
  const bool full = boundW == view->targetWidth && boundH == view->targetHeight;
  const bool coversFb = coversFrameBuffer(view);
  pingPongSrgb(s, c.device, 1);
  const uint8_t sampler = R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK);
  float sMin = 0.0f, tMin = 0.0f, sMax = 1.0f, tMax = 1.0f;
  if (flags & R_BLUR_FLAG_VIEWPORT_SOURCE) R_GetViewportTexRect(&view->pass, &sMin, &tMin, &sMax, &tMax);
  for (uint32_t p = 0; p < s->passCount; ++p) {
    const GfxBlurPass& pass = s->passes[p];
    const PassTargets t = passTargets(s, p, flags, coversFb, full, cleared);
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, t.source, sampler);
    R_SetTargetViewport(c.source, t.destination);
    R_SetRenderTarget(c, t.destination);
    if (t.clear) {
      const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      R_ClearBoundTargets(c.device, R_CLEAR_COLOR, black, 1.0f, 0);
    }
    float constants[12][4];
    R_PackBlurTaps(&pass, constants);
    for (uint32_t k = 0; k < 12; ++k) R_SetCodeConstantVec(c.source, CONST_SRC_CODE_FILTER_TAP_0 + k, constants[k]);
    c.source->samplerFilterCap = static_cast<uint8_t>(pass.samplerFilterCap);
    if (pass.material) {
      // With the viewport as source, only the first pass reads that part of the image, stretched
      // over the whole target. Later passes read a filled intermediate and so cover all of it.
      if (!(flags & R_BLUR_FLAG_VIEWPORT_SOURCE)) {
        R_DrawViewPass(pass.material, &view->pass);
      } else if (p == 0) {
        R_DrawFullScreenPicture(pass.material, 0.0f, 0.0f, c.source->targetWidth, c.source->targetHeight, sMin, tMin,
                                sMax, tMax);
      } else {
        R_DrawFullScreenPass(pass.material);
      }
    }
    c.source->samplerFilterCap = R_BLUR_NO_FILTER_CAP;
  }
  pingPongSrgb(s, c.device, 0);
}

void R_BlurTarget(float radius, uint32_t source, uint32_t destination, const GfxBlurView* view) {
  const GfxRenderTarget* src = R_GetRenderTarget(source);
  const GfxRenderTarget* dst = R_GetRenderTarget(destination);
  if (!src || !dst || !view) return;
  float sx = 0.0f, sy = 0.0f;
  R_GetBlurRadiusPixels(radius, &sx, &sy);
  GfxBlurSetup setup{};
  setup.sourceImage = src->image;
  setup.destination = destination;
  setup.pingPongMode = 2;
  setup.pingPong[0] = R_RENDERTARGET_PINGPONG_0;
  setup.pingPong[1] = R_RENDERTARGET_PINGPONG_1;
  setup.passCount = R_BuildGaussianPasses(sx, sy, src->width, src->height, dst->width, dst->height, R_BLUR_MAX_PASSES,
                                          1, 0, setup.passes);
  GfxDeviceState* device = R_GetBatchDrawContext().device;
  R_UnbindShaderTextures(device);
  R_RunBlurPasses(&setup, view, 0);
  R_UnbindShaderTextures(device);
}

void R_BlurTargetEx(float radius, uint32_t source, uint32_t destination, const GfxBlurView* view, uint64_t flags) {
  const GfxRenderTarget* src = R_GetRenderTarget(source);
  const GfxRenderTarget* dst = R_GetRenderTarget(destination);
  if (!src || !dst || !view) return;
  float sx = 0.0f, sy = 0.0f;
  R_GetBlurRadiusPixels(radius, &sx, &sy);
  // srgb is taken before the next line drops the plain-first flag, and it serves as both the
  // material variant and the ping-pong switch.
  const uint32_t srgb = (flags & (R_BLUR_FLAG_LINEAR | R_BLUR_FLAG_PLAIN_FIRST)) ? 1 : 0;
  if (flags & R_BLUR_FLAG_LINEAR) flags &= ~R_BLUR_FLAG_PLAIN_FIRST;
  GfxBlurSetup setup{};
  setup.sourceImage = src->image;
  setup.destination = destination;
  if (R_IsFloatRenderTarget(source) && R_IsFloatRenderTarget(destination)) {
    setup.pingPongMode = 1;
    setup.pingPong[0] = R_RENDERTARGET_HDR_PINGPONG;
  } else {
    setup.pingPongMode = 2;
    setup.pingPong[0] = R_RENDERTARGET_PINGPONG_0;
    setup.pingPong[1] = R_RENDERTARGET_PINGPONG_1;
  }
  setup.srgbSwitch = srgb;
  if (flags & R_BLUR_FLAG_VIEWPORT_SOURCE) {
    float sMin, tMin, sMax, tMax;
    R_GetViewportTexRect(&view->pass, &sMin, &tMin, &sMax, &tMax);
    // The viewport's part is stretched to the full target, so sigma grows by the same factor: a
    // part from 0.25 to 0.75 turns 3 into 6. An empty part leaves it unchanged.
    if (sMax > sMin) sx /= sMax - sMin;
    if (tMax > tMin) sy /= tMax - tMin;
  }
  setup.passCount = R_BuildGaussianPasses(sx, sy, src->width, src->height, dst->width, dst->height, R_BLUR_MAX_PASSES,
                                          srgb, flags, setup.passes);
  GfxDeviceState* device = R_GetBatchDrawContext().device;
  R_UnbindShaderTextures(device);
  R_SetImageColorSpace(src->image, (flags & R_BLUR_FLAG_PLAIN_FIRST) != 0);
  // Even with no passes, control goes on to the lines below, which set the source image's colour
  // space back to false.
  if (setup.passCount > 0) R_RunBlurPasses(&setup, view, flags);
  R_UnbindShaderTextures(device);
  R_SetImageColorSpace(src->image, false);
}

void R_InitBlur() {
  // Forces a new name lookup at the next R_GetBlurMaterial call.
  g_rows.found = false;
  R_SetUiBlurFunction(uiBlur);
}
