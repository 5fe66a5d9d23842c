// The composite depth of field: constants and passes.
#include "renderer/back/post/r_composite_dof.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"

namespace {

// Stored depth runs to 63/64 of the range for the scene, the last 1/64 is
// the view model's.
constexpr float SCENE_DEPTH_SCALE = 0.984375f;
constexpr float VIEWMODEL_DEPTH_SCALE = 0.015625f;
constexpr float VIEWMODEL_NEAR_PLANE = 0.1f;
constexpr float INCHES_PER_MM = 0.0393701f;

void set4(float* out, float x, float y, float z, float w) {
  out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// The result is a divisor later on, so it is kept above 0: the configured height, else the frame
// buffer's, else 480.
float displayHeight() {
  const VidConfig* v = R_GetVidConfig();
  if (v && v->displayHeight > 0) return static_cast<float>(v->displayHeight);
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  return h ? static_cast<float>(h) : 480.0f;
}

// The shape of one render pixel, not of the screen. A 1280 x 1080 scene shown at 16:9 gives 1080 *
// 1.7778 / 1280 = 1.5; a 1920 x 1080 one gives 1. An empty width gives 1.
float renderAspect(float sceneW, float sceneH) {
  const VidConfig* v = R_GetVidConfig();
  const float display = v && v->displayAspect > 0.0f ? v->displayAspect : sceneW / std::max(sceneH, 1.0f);
  return sceneW > 0.0f ? sceneH * display / sceneW : 1.0f;
}

void sceneSize(const GfxScenePassView* view, float* w, float* h) {
  *w = view->sceneViewport[2] > 0 ? view->sceneViewport[2] : 0.0f;
  *h = view->sceneViewport[3] > 0 ? view->sceneViewport[3] : 0.0f;
  // Width and height come from the same source: if either viewport side is not positive, both are
  // replaced by the scene target's.
  if (*w > 0.0f && *h > 0.0f) return;
  uint16_t tw = 0, th = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &tw, &th);
  *w = tw, *h = th;
}

// The blur radius both modes share: physical settings store a diameter, hence the half. The lerp
// curve and the blur passes must use the same base.
float blurBase(const GfxCompositeDofSettings& d) { return d.physical ? d.maxCocDiameter * 0.5f : d.nearBlur; }


// The viewport is derived from the target, so the target is set first. Call it again after a clear
// or a blur, which bind targets of their own.
void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
  R_CommitViewport(c);
}

void drawOverView(const char* name, const GfxPassView* view) {
  // A missing material skips the draw, yet the batch surface is still ended below.
  if (const Material* m = R_PostFxMaterial(name)) {
    R_TracePostFxDraw(m, R_GetBatchDrawContext().device->renderTarget);
    R_DrawViewPass(m, view);
  }
  R_EndBatchSurface();
}

}  // namespace

// Thin lens circle of confusion as scale * depth + bias, negative in front of the focus. With k[1]
// = 0 and depth = u * k[0] / z it is aperture * f / (s - f) * (1 - s / z). For f = 2, fStop = 2, s
// = 102 and z = 204 that is 0.02 * 0.5 = 0.01 inches.
void R_DofLensScaleBias(float f, float fStop, float focus, float minFocus, float u, const float* k, float sceneW,
                        float sceneH, float aspect, float filmDiagonal, float* scale, float* bias) {
  const float s = std::max(focus, minFocus);
  const float aperture = f / fStop;
  // A focus at or inside the focal length would give a zero or negative divisor.
  const float d = std::max(s - f, R_DOF_MIN_DIVISOR);
  float m = -(aperture * k[2] * f * s) / (u * k[0] * d);
  float c = (1.0f - s / (u * k[0]) * k[1]) * aperture * f / d;
  // From sensor size to pixels.
  const float wa = sceneW * aspect;
  // Pixels per inch along the diagonal, the width first corrected for non-square pixels. 1920 x
  // 1080 on a 50.8 mm diagonal gives 2203 / 2, about 1101, so 0.01 inches become 11 pixels.
  const float toPixels = std::sqrt(wa * wa + sceneH * sceneH) / (filmDiagonal * INCHES_PER_MM);
  *scale = m * toPixels;
  *bias = c * toPixels;
}

void R_ComputeCompositeDofConstants(const GfxCompositeDofSettings* dof, float w, float h, float displayH, float a,
                                    float bias, GfxCompositeDofConstants* out) {
  const GfxCompositeDofSettings& d = *dof;
  const float zn = d.nearPlane;
  if (d.physical) {
    const float kScene[3] = {SCENE_DEPTH_SCALE, 0.0f, 1.0f};
    const float kModel[3] = {VIEWMODEL_DEPTH_SCALE, 0.0f, 1.0f};
    float m1, c1, m2, c2;
    R_DofLensScaleBias(d.focalLength, d.fStop, d.focusDistance, d.minFocusDistance, zn, kScene, w, h, a,
                       d.filmDiagonal, &m1, &c1);
    R_DofLensScaleBias(d.focalLength, d.viewModelFStop, d.viewModelFocusDistance, d.minFocusDistance,
                       VIEWMODEL_NEAR_PLANE, kModel, w, h, a, d.filmDiagonal, &m2, &c2);
    // A maximum CoC of 0 would divide the weight by 0.
    const float n = d.physicalWeight / (h / 480.0f * std::max(d.maxCocDiameter, R_DOF_MIN_DIVISOR));
    // Rescales from pixels so that a circle of the maximum diameter yields physicalWeight. A
    // maximum of 10 at height 1080 is 22.5 pixels.
    m1 *= n, c1 *= n, m2 *= n, c2 *= n;
    // Scales sit in x and y, biases in z and w. The near pair is the far pair negated, so one is
    // positive in front of the focus and the other behind it.
    set4(out->scene, -m1, m1, -c1, c1);
    set4(out->viewModelAndFarBlur, -m2, 0.0f, -c2, 1.0f);
  } else {
    float ns = d.nearStart, ne = d.nearEnd;
    // An empty range, or one ending before the near plane, is moved to 0 .. zn / 2. At z = zn the
    // ramp is then already -1, so nothing visible gets near blur.
    if (std::max(ns, zn) >= ne) ns = 0.0f, ne = 0.5f * zn;
    // With depth = SCENE_DEPTH_SCALE * zn / z, near0 / depth + near1 is (ne - z) / (ne - ns): 1 at
    // the start, 0 at the end. The far pair rises from 0 at fs to 1 at fe.
    const float near0 = SCENE_DEPTH_SCALE * zn / (ns - ne), near1 = ne / (ne - ns);
    const float fs = d.farStart, fe = d.farEnd;
    float far0 = 0.0f, far1 = 0.0f;
    if (std::max(zn, fs) < fe) {
      far0 = SCENE_DEPTH_SCALE * zn / (fe - fs);
      far1 = fs / (fs - fe);
    }
    set4(out->scene, near0, far0, near1, far1);
    float vs = d.viewModelStart, ve = d.viewModelEnd;
    if (std::max(vs, VIEWMODEL_NEAR_PLANE) >= ve) vs = 0.0f, ve = 0.05f;
    // A far range alone leaves the near blur at 0.
    const float nearBlur = std::max(d.nearBlur, R_DOF_MIN_DIVISOR);
    // 0.0015625 is VIEWMODEL_DEPTH_SCALE * VIEWMODEL_NEAR_PLANE; change them together.
    set4(out->viewModelAndFarBlur, 0.0015625f / (vs - ve), far0, ve / (ve - vs), std::pow(d.farBlur / nearBlur, bias));
  }
  set4(out->rowDelta, 0.0f, 1.0f / displayH, 0.0f, 0.0f);
  const float b = std::max(blurBase(d), R_DOF_MIN_DIVISOR);
  const float p = std::pow(672.0f / displayH / b, bias);
  const float q = std::pow(1728.0f / displayH / b, bias);
  // A bias of 0 (the default) makes p = q = 1, and other inputs can meet
  // q = p or q = 1 too: the divisors keep their sign but stay off 0, so the
  // curve turns into a steep but finite step instead of infinities.
  auto awayFromZero = [](float x) {
    return std::fabs(x) >= R_DOF_MIN_DIVISOR ? x : (x < 0.0f ? -R_DOF_MIN_DIVISOR : R_DOF_MIN_DIVISOR);
  };
  const float pq = awayFromZero(q - p);
  const float oneQ = awayFromZero(1.0f - q);
  const float pp = awayFromZero(p);
  // Scale * t + bias gives four ramps: x falls from 1 at t = 0 to 0 at p, y from 1 at p to 0 at q,
  // z from 1 at q to 0 at 1, and w rises from 0 at q to 1 at 1.
  set4(out->lerpScale, -1.0f / pp, -1.0f / pq, -1.0f / oneQ, 1.0f / oneQ);
  set4(out->lerpBias, 1.0f, q / pq, 1.0f / oneQ, -(q / oneQ));
}

// Also draws the passes, after the constants are set.
void R_SetCompositeDofConstants(GfxDrawContext c, GfxScenePassView* view) {
  float w = 0.0f, h = 0.0f;
  sceneSize(view, &w, &h);
  GfxCompositeDofConstants k{};
  const float bias = rdv.r_dof_bias ? rdv.r_dof_bias->current.value : 0.0f;
  R_ComputeCompositeDofConstants(&view->post.dof, w, h, displayHeight(), renderAspect(w, h), bias, &k);
  // Each is written (its counter raised) only when a component changed.
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_EQUATION_VIEWMODEL_AND_FAR_BLUR, k.viewModelAndFarBlur);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_EQUATION_SCENE, k.scene);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_LERP_SCALE, k.lerpScale);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_LERP_BIAS, k.lerpBias);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_ROW_DELTA, k.rowDelta);
  R_DrawCompositeDofPasses(c, view);
}

// The downsample goes to POSTFX_1 and its wide blur to POSTFX_0; the near step then fills
// PINGPONG, and its small blur replaces the downsample in POSTFX_1. The near step must follow the
// wide blur, which may use PINGPONG as its intermediate target.
void R_DrawCompositeDofPasses(GfxDrawContext c, GfxScenePassView* view) {
  const GfxCompositeDofSettings& d = view->post.dof;
  const float r = blurBase(d) * 0.25f;
  const GfxPassView pv = R_ScenePassViewport(view);
  R_EndBatchSurface();
  bindTarget(c, R_RENDERTARGET_HDR_POSTFX_1);
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const uint8_t all = R_CLEAR_COLOR | R_CLEAR_DEPTH | R_CLEAR_STENCIL;
  R_ClearRenderTarget(R_RENDERTARGET_HDR_POSTFX_0, all, zero, 0.0f, 0);
  R_ClearRenderTarget(R_RENDERTARGET_HDR_POSTFX_1, all, zero, 0.0f, 0);
  // The clears went through a scope of their own: bind again here.
  c.source->forceTargetSetRebind = 1;
  bindTarget(c, R_RENDERTARGET_HDR_POSTFX_1);
  drawOverView(d.physical ? "dofphy_downsample" : "dof_downsample", &pv);
  int32_t kx = 1, ky = 1;
  R_GetBlurKernelSizes(&kx, &ky, r);
  // The blur reads black outside the view.
  R_DrawViewBorder(c, &pv, R_BORDER_LEFT | R_BORDER_TOP | R_BORDER_RIGHT | R_BORDER_BOTTOM, kx, ky);
  R_EndBatchSurface();
  GfxBlurView bv{};
  bv.pass = pv;
  R_GetRenderTargetSize(R_RENDERTARGET_HDR_POSTFX_1, &bv.targetWidth, &bv.targetHeight);
  R_BlurTargetEx(r, R_RENDERTARGET_HDR_POSTFX_1, R_RENDERTARGET_HDR_POSTFX_0, &bv, R_BLUR_FLAG_LINEAR);
  bindTarget(c, R_RENDERTARGET_HDR_PINGPONG);
  drawOverView("dof_near_coc", &pv);
  R_DrawViewBorder(c, &pv, R_BORDER_LEFT | R_BORDER_TOP | R_BORDER_RIGHT | R_BORDER_BOTTOM, 1, 1);
  R_EndBatchSurface();
  bindTarget(c, R_RENDERTARGET_HDR_POSTFX_1);
  // Bound only now that PINGPONG is no longer the render target.
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_GetRenderTargetImage(R_RENDERTARGET_HDR_PINGPONG),
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
  drawOverView("small_blur", &pv);
}
