// The HUD outline: the stencil fill and its blur, the apply passes, the
// record from its dvars.
#include "renderer/back/post/r_hud_outline.h"

#include <algorithm>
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
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"

namespace {

// Used for both stencil binds, in apply and in R_DrawHudOutlineFill, so the two read the stencil
// with the same sampler state.
constexpr uint8_t STENCIL_SAMPLER = 0x61;
// R_DrawHudOutlineFill raises smaller radii to this before it blurs, zero and negative dvar values
// included.
constexpr float MIN_BLUR_RADIUS = 0.1f;

// The fallback serves only a null dvar. A registered one answers its current value unchecked, so
// the place of use has to apply any limit.
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t dvarInt(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }

void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
  R_CommitViewport(c);
}

// Written every time: the shaders of both the fill and the apply read the
// slot, each with its own values.
void setOutlineParms(GfxSourceState* s, const float* v) {
  // v must point at four floats, one whole constant register.
  std::memcpy(s->input.consts[CONST_SRC_CODE_HUD_OUTLINE_PARMS], v, 4 * sizeof(float));
  // A write to consts alone doesn't mark the register as changed; raising its version does, and
  // that matters here because the fill and the apply write different values within one outline.
  R_RaiseConstVersion(s, CONST_SRC_CODE_HUD_OUTLINE_PARMS);
}

// Shared by both apply entry points. With bindStencil the shader reads the raw stencil; without it
// the blurred fill must already be bound to the feedback slot, as R_DrawHudOutline does before its
// call.
void apply(GfxScenePassView* view, bool fullScreen, uint32_t target, const int16_t* rect, bool bindStencil) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  const GfxHudOutlineSettings& h = view->post.hudOutline;
  // Surfaces still batched belong to the earlier target and constants, so they go out before
  // either changes.
  R_EndBatchSurface();
  bindTarget(c, R_HudOutlineApplyTarget(target));
  float parms[4];
  const uint8_t mode = R_SetHudOutlineParms(parms, &h);
  setOutlineParms(c.source, parms);
  if (bindStencil) R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RAW_STENCIL, R_GetStencilReadImage(), STENCIL_SAMPLER);
  // Any mode that isn't pixel, halo or curvy takes the cloak shader, just as the default case of
  // R_SetHudOutlineParms does. The two choices must stay in step, or a shader gets another mode's
  // parameters.
  const char* name = mode == R_HUD_OUTLINE_MODE_PIXEL  ? "hud_outline_stencil_apply"
                     : mode == R_HUD_OUTLINE_MODE_HALO ? "hud_outline_stencil_fill_apply"
                     : mode == R_HUD_OUTLINE_MODE_CURVY ? "hud_outline_stencil_fill_apply_curvy"
                                                        : "hud_outline_stencil_fill_apply_cloak";
  if (const Material* m = R_PostFxMaterial(name)) {
    R_TracePostFxDraw(m, c.device->renderTarget);
    R_DrawTargetRect(m, R_COLOR_WHITE, 1.0f, 1.0f, rect, fullScreen, false);
  }
  // Sends the rect out while this target and these constants are still set.
  R_EndBatchSurface();
}

}  // namespace

void R_FillHudOutlineSettings(GfxHudOutlineSettings* o) {
  *o = GfxHudOutlineSettings{};
  // A missing dvar counts as off.
  o->enabled = rdv.r_hudOutlineEnable && rdv.r_hudOutlineEnable->current.enabled ? 1 : 0;
  int32_t mode = dvarInt(rdv.r_hudOutlinePostMode, 0);
  // Values of 1, -1 and 5 all end as 0, while 2, 3 and 4 pass. The range check also makes the
  // narrowing to uint8_t below lossless.
  if (mode == 1 || mode < 0 || mode > 4) mode = 0;
  o->mode = uint8_t(mode);
  const dvar* when = mode == R_HUD_OUTLINE_MODE_HALO    ? rdv.r_hudOutlineHaloWhen
                     : mode == R_HUD_OUTLINE_MODE_CURVY ? rdv.r_hudOutlineCurvyWhen
                     : mode == R_HUD_OUTLINE_MODE_CLOAK ? rdv.r_hudOutlineCloakWhen
                                                        : rdv.r_hudOutlineWhen;
  // Used only when the chosen timing dvar is null: 2 for halo and cloak, 1 for the other modes.
  const int32_t fallbackWhen = mode == R_HUD_OUTLINE_MODE_HALO || mode == R_HUD_OUTLINE_MODE_CLOAK ? 2 : 1;
  // The clamp comes before the cast, so -1 becomes 0 and not 255, and 7 becomes 3.
  o->timing = uint8_t(std::clamp(dvarInt(when, fallbackWhen), 0, 3));
  // From here on the values are stored as the dvars give them. Where a floor is needed it is
  // applied at use: curvy width and depth in R_SetHudOutlineParms, blur radii in
  // R_DrawHudOutlineFill.
  o->width = dvarFloat(rdv.r_hudOutlineWidth, 1.0f);
  o->alpha0 = dvarFloat(rdv.r_hudOutlineAlpha0, 0.85f);
  o->alpha1 = dvarFloat(rdv.r_hudOutlineAlpha1, 0.65f);
  o->haloBlurRadius = dvarFloat(rdv.r_hudOutlineHaloBlurRadius, 1.0f);
  o->haloLumScale = dvarFloat(rdv.r_hudOutlineHaloLumScale, 1.0f);
  o->haloDarkenScale = dvarFloat(rdv.r_hudOutlineHaloDarkenScale, 1.0f);
  o->curvyBlurRadius = dvarFloat(rdv.r_hudOutlineCurvyBlurRadius, 1.5f);
  o->curvyWidth = dvarFloat(rdv.r_hudOutlineCurvyWidth, 0.25f);
  o->curvyDepth = dvarFloat(rdv.r_hudOutlineCurvyDepth, 0.45f);
  o->curvyLumScale = dvarFloat(rdv.r_hudOutlineCurvyLumScale, 1.0f);
  o->curvyDarkenScale = dvarFloat(rdv.r_hudOutlineCurvyDarkenScale, 1.0f);
  o->cloakBlurRadius = dvarFloat(rdv.r_hudOutlineCloakBlurRadius, 0.35f);
  o->cloakLumScale = dvarFloat(rdv.r_hudOutlineCloakLumScale, 0.75f);
  o->cloakDarkenScale = dvarFloat(rdv.r_hudOutlineCloakDarkenScale, 1.0f);
}

// Fills four floats whose meaning depends on the mode, so they only fit the apply shader chosen
// for that same mode.
uint8_t R_SetHudOutlineParms(float* out, const GfxHudOutlineSettings* h) {
  switch (h->mode) {
    case R_HUD_OUTLINE_MODE_PIXEL:
      // The sample count is read from its dvar at draw time; it isn't part of the settings record.
      out[0] = static_cast<float>(dvarInt(rdv.r_aaSamples, 1));
      // Slot 1 takes alpha1 and slot 2 takes alpha0; swapping them would exchange the two alphas
      // in the shader.
      out[1] = h->alpha1;
      out[2] = h->alpha0;
      out[3] = h->width;
      break;
    case R_HUD_OUTLINE_MODE_HALO:
      out[0] = 0.0f, out[1] = 0.0f, out[2] = h->haloLumScale, out[3] = h->haloDarkenScale;
      break;
    case R_HUD_OUTLINE_MODE_CURVY: {
      // The floor of 0.01 prevents a division by zero and caps w at 200. With the fallback width
      // 0.25 and depth 0.45, w is 8 and the second slot is -3.6.
      const float w = 2.0f / std::max(h->curvyWidth, 0.01f);
      out[0] = w;
      out[1] = -w * std::max(h->curvyDepth, 0.01f);
      out[2] = h->curvyLumScale;
      out[3] = h->curvyDarkenScale;
      break;
    }
    default:
      out[0] = 0.0f, out[1] = 0.0f, out[2] = h->cloakLumScale, out[3] = h->cloakDarkenScale;
      break;
  }
  return h->mode;
}

uint32_t R_HudOutlineApplyTarget(uint32_t target) {
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  // An unknown target, or one without a depth view, needs no alias and comes back unchanged.
  if (!t || !t->depthView) return target;
  if (target == R_RENDERTARGET_FRAME_BUFFER) return R_RENDERTARGET_FRAME_BUFFER_NODEPTH;
  if (target == R_RENDERTARGET_SCENE) return R_RENDERTARGET_SCENE_NODEPTH;
  // Every remaining target with a depth view ends here, so callers should pass only the frame
  // buffer, the scene or its ping-pong partner.
  return R_RENDERTARGET_SCENE_PINGPONG_NODEPTH;
}

int32_t R_DrawHudOutline(GfxScenePassView* view, bool fullScreen, uint32_t target, const int16_t* rect) {
  if (!view || !view->post.hudOutline.enabled) return 0;
  // Modes from halo upward need the filled and blurred stencil; pixel mode works straight from the
  // stencil in a single pass.
  if (view->post.hudOutline.mode >= R_HUD_OUTLINE_MODE_HALO) {
    R_DrawHudOutlineFill(view, fullScreen);
    const GfxDrawContext c = R_GetBatchDrawContext();
    // The fill leaves its blurred result in this target, so the fill has to run before the bind
    // and the bind before the apply.
    const GfxRenderTarget* blurred = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_1);
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, blurred ? blurred->image : nullptr,
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
    R_ApplyHudOutlineFill(view, target, fullScreen, rect);
  } else {
    R_ApplyHudOutline(view, fullScreen, target, rect);
  }
  return 1;
}

void R_ApplyHudOutline(GfxScenePassView* view, bool fullScreen, uint32_t target, const int16_t* rect) {
  apply(view, fullScreen, target, rect, true);
}

// The order of target and fullScreen is the reverse of R_ApplyHudOutline's. Both convert to each
// other silently, so the compiler won't catch a swapped call.
void R_ApplyHudOutlineFill(GfxScenePassView* view, uint32_t target, bool fullScreen, const int16_t* rect) {
  apply(view, fullScreen, target, rect, false);
}

// Draws the marked stencil into POST_EFFECT_0 at that target's size, then blurs it into
// POST_EFFECT_1.
void R_DrawHudOutlineFill(GfxScenePassView* view, bool fullScreen) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  const GfxHudOutlineSettings& h = view->post.hudOutline;
  uint16_t tw = 0, th = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_POST_EFFECT_0, &tw, &th);
  const VidConfig* vc = R_GetVidConfig();
  uint32_t dw = vc && vc->displayWidth > 0 ? uint32_t(vc->displayWidth) : 0;
  uint32_t dh = vc && vc->displayHeight > 0 ? uint32_t(vc->displayHeight) : 0;
  // Without a display size the frame buffer's size stands in, and then 1, so the divisions below
  // never divide by zero.
  if (!dw || !dh) {
    uint16_t fw = 0, fh = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &fw, &fh);
    dw = fw ? fw : 1, dh = fh ? fh : 1;
  }
  int16_t v[4];
  R_PostFxViewRect(view, v);
  // Maps the view rect from display to effect-target pixels. With a 1920x1080 display and a
  // 480x270 target, 960 becomes 240 and 540 becomes 135. A product of two 16-bit values still fits
  // in uint32_t.
  int16_t scaled[4] = {
      int16_t(uint32_t(uint16_t(v[0])) * tw / dw), int16_t(uint32_t(uint16_t(v[1])) * th / dh),
      int16_t(uint32_t(uint16_t(v[2])) * tw / dw), int16_t(uint32_t(uint16_t(v[3])) * th / dh)};
  float radius = h.mode == R_HUD_OUTLINE_MODE_HALO    ? h.haloBlurRadius
                 : h.mode == R_HUD_OUTLINE_MODE_CURVY ? h.curvyBlurRadius
                                                      : h.cloakBlurRadius;
  radius = std::max(radius, MIN_BLUR_RADIUS);
  R_EndBatchSurface();
  bindTarget(c, R_RENDERTARGET_POST_EFFECT_0);
  const bool whole = scaled[0] == 0 && scaled[1] == 0 && scaled[2] == int16_t(tw) && scaled[3] == int16_t(th);
  // A view that covers only part of the target leaves the rest untouched, and the blur could draw
  // old contents in from there.
  if (!whole) {
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    R_ClearBoundTargets(c.device, R_CLEAR_COLOR, zero, 0.0f, 0);
  }
  // Saved after bindTarget, so the restore below brings back the rect and kind which that call
  // set. The scaled rect is meant for this one draw.
  int16_t savedRect[4];
  std::memcpy(savedRect, c.source->viewport, sizeof(savedRect));
  const uint32_t savedKind = c.source->targetViewportKind;
  c.source->targetViewportKind = 0;
  R_SetViewRect(c.source, scaled);
  GfxImage* stencil = R_GetStencilReadImage();
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RAW_STENCIL, stencil, STENCIL_SAMPLER);
  // A size of 1 keeps the divisions finite when there is no stencil image.
  float sw = 1.0f, sh = 1.0f;
  if (stencil && stencil->width > 0 && stencil->height > 0) sw = stencil->width, sh = stencil->height;
  // Offsets of -0.5 and +1.5 stencil texels, two texels apart. At a width of 1920 they are about
  // -0.00026 and 0.00078.
  const float parms[4] = {-0.5f / sw, -0.5f / sh, 1.5f / sw, 1.5f / sh};
  setOutlineParms(c.source, parms);
  // Halo and cloak share one fill shader and differ only in blur radius and apply.
  const char* name = h.mode == R_HUD_OUTLINE_MODE_CURVY ? "hud_outline_stencil_fill_curvy" : "hud_outline_stencil_fill";
  if (const Material* m = R_PostFxMaterial(name)) {
    R_TracePostFxDraw(m, c.device->renderTarget);
    R_DrawTargetRect(m, R_COLOR_WHITE, 1.0f, 1.0f, fullScreen ? scaled : v, fullScreen, false);
  }
  // Must come before the view rect is restored, or the batched rect could be drawn with the wrong
  // viewport.
  R_EndBatchSurface();
  R_SetViewRect(c.source, savedRect);
  c.source->targetViewportKind = savedKind;
  GfxBlurView bv{};
  std::memcpy(bv.pass.viewport, v, sizeof(bv.pass.viewport));
  bv.targetWidth = tw, bv.targetHeight = th;
  R_BlurTargetEx(radius, R_RENDERTARGET_POST_EFFECT_0, R_RENDERTARGET_POST_EFFECT_1, &bv,
                 R_BLUR_FLAG_KEEP_FIRST | R_BLUR_FLAG_KEEP_LATER);
}

// These three tests answer false for a null view, so callers needn't check first.
bool R_HudOutlineEnabled(const GfxScenePassView* view) { return view && view->post.hudOutline.enabled != 0; }
bool R_MotionBlurEnabled(const GfxScenePassView* view) { return view && view->motionBlur != 0; }
bool R_VelocityPassWanted(const GfxScenePassView* view) { return view && view->velocityMode != 0; }
