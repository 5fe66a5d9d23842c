// The post-effect composite and the post-effect copy.
#include "renderer/back/post/r_postfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/back/post/r_composite_dof.h"
#include "renderer/back/post/r_hud_outline.h"
#include "renderer/back/post/r_clut.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"

namespace {

// The stencil read of the scene depth-stencil is sampled point, clamped.
constexpr uint8_t STENCIL_SAMPLER = 0x61;

// Names are at most "postfx" and five suffixes.
constexpr size_t NAME_BYTES = 64;

// One slot per variant number. A combination without a material keeps an empty text and exists =
// false. The text lives as long as the state, so pointers to it can be handed out and cached.
struct CompositeName {
  char text[NAME_BYTES];
  bool exists;
};

// Built-in rows are resident for the renderer's life and are kept once
// found; other materials come and go with their zones and are asked for
// each time.
struct FoundMaterial {
  // The pointer is stored and the characters are not copied, so the string must outlive the entry.
  // Literals and the texts in CompositeName do.
  const char* name;
  const Material* material;
};
// Once the table is full, further built-ins are still found and returned, but they are looked up
// again on each request.
constexpr uint32_t FOUND_CAPACITY = 192;

// State shared by the functions below. The lock covers the variant names and the found table;
// lentContext is used just between the start and end of a scope.
struct PostFxState {
  GfxPostFxMaterialFinder finder = nullptr;
  bool namesBuilt = false;
  CompositeName composite[R_POSTFX_VARIANT_COUNT] = {};
  FoundMaterial found[FOUND_CAPACITY] = {};
  uint32_t foundCount = 0;
  // The scope lent the immediate device state the immediate context.
  bool lentContext = false;
  // The render thread looks up; a device reset on the main thread forgets.
  std::mutex lock;
};
PostFxState& state() {
  // Allocated once and not freed, so the names and the lock stay valid while other static objects
  // are being destroyed at exit.
  static PostFxState* s = new PostFxState();
  return *s;
}

// A variable that is not registered counts as off, and as 0 in dvarFloat. postFxEnabled takes the
// opposite default: without its variable the effects are on.
bool dvarOn(const dvar* d) { return d && d->current.enabled; }
float dvarFloat(const dvar* d) { return d ? d->current.value : 0.0f; }
bool postFxEnabled() { return !rdv.r_postfx_enable || rdv.r_postfx_enable->current.enabled; }

// Rejects the combinations that have no material: both colour forms at once, both chromatic
// aberration forms, both depth of field forms. Each of these pairs shares a single place in the
// name, so accepting both bits would give two variants the same name.
bool compositeExists(uint32_t v) {
  const uint32_t colour = v & R_POSTFX_COLOR_BITS;
  if (colour == 3) return false;
  if ((v & R_POSTFX_CHROMAB) && (v & R_POSTFX_CHROMABHUD)) return false;
  if ((v & R_POSTFX_DOF) && (v & R_POSTFX_DOFPHY)) return false;
  if (v & R_POSTFX_GRAIN) {
    // Grain exists only plain or with the classic depth of field, in the
    // three colour forms.
    if (v & (R_POSTFX_DALTONIZE | R_POSTFX_CHROMAB | R_POSTFX_CHROMABHUD | R_POSTFX_CLUT | R_POSTFX_DOFPHY))
      return false;
  }
  return v < R_POSTFX_VARIANT_COUNT;
}

void buildNames() {
  PostFxState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The table is built on first use and then kept, so later calls cost a lock and this test.
  if (s.namesBuilt) return;
  for (uint32_t v = 0; v < R_POSTFX_VARIANT_COUNT; ++v) {
    CompositeName& n = s.composite[v];
    n.exists = compositeExists(v);
    if (!n.exists) continue;
    const uint32_t colour = v & R_POSTFX_COLOR_BITS;
    // The suffixes follow a fixed order. Daltonize, classic depth of field and the second colour
    // form together give "postfx_daltonize_dof_color2", and variant 0 is plain "postfx". The
    // longest combination, "postfx_daltonize_chromabhud_dofphy_color2_clut", has 46 characters and
    // fits the buffer.
    std::snprintf(n.text, sizeof(n.text), "postfx%s%s%s%s%s%s", (v & R_POSTFX_DALTONIZE) ? "_daltonize" : "",
                  (v & R_POSTFX_CHROMAB) ? "_chromab" : (v & R_POSTFX_CHROMABHUD) ? "_chromabhud" : "",
                  (v & R_POSTFX_GRAIN) ? "_grain" : "",
                  (v & R_POSTFX_DOF) ? "_dof" : (v & R_POSTFX_DOFPHY) ? "_dofphy" : "",
                  colour == 1 ? "_color" : colour == 2 ? "_color2" : "", (v & R_POSTFX_CLUT) ? "_clut" : "");
  }
  s.namesBuilt = true;
}

const Material* engineFinder(const char* name) {
  return R_FindBuiltinMaterial(name);
}

// The default material is turned into null, so that callers can test whether an effect's material
// is there and skip the effect or choose another variant.
const Material* loadedMaterial(const char* name) {
  Material* m = R_FindMaterial(name);
  return m && !R_MaterialIsDefaultMaterial(m) ? m : nullptr;
}



// Sets the viewport in the source state; callers that draw next follow with R_CommitViewport.
void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
}

// The material drawn over a rectangle, viewport-relative, colour white
// unless given.
void drawRect(const char* name, const int16_t* rect, bool fullScreen, uint32_t colour = R_COLOR_WHITE) {
  const Material* m = R_PostFxMaterial(name);
  // A missing material draws nothing and reports nothing, so an effect simply drops out.
  if (!m) return;
  R_TracePostFxDraw(m, R_GetBatchDrawContext().device->renderTarget);
  R_DrawTargetRect(m, colour, 1.0f, 1.0f, rect, fullScreen, false);
}

// The view rectangle scaled from the scene's size to the target's.
void scaledRect(const GfxScenePassView* view, uint32_t target, int16_t* out) {
  uint16_t tw = 0, th = 0, sw = 0, sh = 0;
  R_GetRenderTargetSize(target, &tw, &th);
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &sw, &sh);
  int16_t r[4];
  R_PostFxViewRect(view, r);
  // With no known scene size there is no ratio to scale by, so the rectangle is passed on
  // unchanged.
  if (!sw || !sh) {
    std::memcpy(out, r, sizeof(r));
    return;
  }
  // Multiplied before dividing, in 32 bits, because a product such as 1920 x 960 does not fit in
  // 16. A scene of 1920 x 1080 and a target of 960 x 540 turn (0, 0, 1920, 1080) into (0, 0, 960,
  // 540); fractions are dropped.
  out[0] = int16_t(int32_t(r[0]) * tw / sw);
  out[1] = int16_t(int32_t(r[1]) * th / sh);
  out[2] = int16_t(int32_t(r[2]) * tw / sw);
  out[3] = int16_t(int32_t(r[3]) * th / sh);
}

bool blurAmountPositive(const GfxScenePassView* view) {
  return dvarFloat(rdv.r_blur) > 0.0f || view->post.blurAmount > 0.0f;
}

}  // namespace

// ---- materials ---------------------------------------------------------

void R_SetPostFxMaterialFinder(GfxPostFxMaterialFinder finder) {
  // While a finder is set it answers each request and the found table is bypassed. The table is
  // emptied here so that nothing found earlier survives the change.
  state().finder = finder;
  R_ClearPostFxMaterials();
}

void R_ClearPostFxMaterials() {
  PostFxState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Resetting the count is enough, as entries past it are not read. The variant names do not
  // depend on the device and are kept.
  s.foundCount = 0;
}

// Asks in order: the finder if one is set, the built-ins already found, the built-in table, and
// last the loaded materials. A failed search is not remembered, so a material loaded later is
// found on the next call.
const Material* R_PostFxMaterial(const char* name) {
  if (!name) return nullptr;
  PostFxState& s = state();
  if (s.finder) return s.finder(name);
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (uint32_t i = 0; i < s.foundCount; ++i)
      if (s.found[i].name == name || std::strcmp(s.found[i].name, name) == 0) return s.found[i].material;
    if (const Material* m = engineFinder(name)) {
      // Loaded materials do not reach this point, which keeps the table free of pointers that
      // would outlive their zone.
      if (s.foundCount < FOUND_CAPACITY) s.found[s.foundCount++] = {name, m};
      return m;
    }
  }
  return loadedMaterial(name);
}

void R_SetPostFxTexture(GfxSourceState* source, uint32_t id, uint32_t target) {
  R_SetCodeImageTexture(source, id, R_GetRenderTargetImage(target), R_CodeTextureDefaultSampler(id));
}

void R_DrawPostFxPass(const char* name, const GfxPassView* view) {
  if (const Material* m = R_PostFxMaterial(name)) {
    R_TracePostFxDraw(m, R_GetBatchDrawContext().device->renderTarget);
    R_DrawViewPass(m, view);
  }
  // The surface is ended even when the material is missing, so whatever was batched before the
  // call is closed in both cases.
  R_EndBatchSurface();
}

void R_TracePostFxDraw(const Material* material, uint32_t target) {
  char text[160];
  // Reads the material's name through its record layout. A null material or name is printed as
  // "?", and a text too long for the buffer is cut short.
  const GfxMaterialRecord* r = reinterpret_cast<const GfxMaterialRecord*>(material);
  std::snprintf(text, sizeof(text), "post %s into %s", r && r->name ? r->name : "?",
                target == R_RENDERTARGET_NONE ? "none" : R_RenderTargetName(target));
  R_TraceScenePass(text);
}

const char* R_PostFxCompositeName(uint32_t variant) {
  // Checked before the table is indexed. Null means either a number out of range or a combination
  // without a material.
  if (variant >= R_POSTFX_VARIANT_COUNT) return nullptr;
  buildNames();
  const CompositeName& n = state().composite[variant];
  return n.exists ? n.text : nullptr;
}

const Material* R_PostFxCompositeMaterial(uint32_t variant) {
  const char* name = R_PostFxCompositeName(variant);
  return name ? R_PostFxMaterial(name) : nullptr;
}

const Material* R_PostFxBlurFilmMaterial(const GfxScenePassView* view) {
  static constexpr const char* NAMES[4] = {"blur_apply_film", "blur_apply_film_color2", "blur_apply_film_clut",
                                           "blur_apply_film_color2_clut"};
  // Bit 0 is the colour matrix and bit 1 the colour table, so a view with both takes entry 3,
  // "blur_apply_film_color2_clut".
  const uint32_t index = (view->post.colorMatrixKind != 0 ? 1u : 0u) + (view->post.clutActive ? 2u : 0u);
  return R_PostFxMaterial(NAMES[index]);
}

// ---- tests of the view ---------------------------------------------------

bool R_PostFxBlurActive(const GfxScenePassView* view) {
  // The film material serves as a test that blur is available for this view; the drawing itself is
  // done with "blur_apply_replace". Either the variable or the view's own amount can turn blur on.
  return R_PostFxBlurFilmMaterial(view) != nullptr && blurAmountPositive(view);
}

// Looks at the x, y and z of the four tint constants as they stand in the source state, so they
// must be set before the call. A single value above zero makes the tint active; w is ignored and
// negative values do not count.
bool R_ColorTintInactive(const GfxSourceState* source) {
  static constexpr uint32_t IDS[4] = {CONST_SRC_CODE_COLOR_BIAS, CONST_SRC_CODE_COLOR_TINT_BASE,
                                      CONST_SRC_CODE_COLOR_TINT_DELTA, CONST_SRC_CODE_COLOR_TINT_QUADRATIC_DELTA};
  for (uint32_t id : IDS)
    for (uint32_t k = 0; k < 3; ++k)
      if (source->input.consts[id][k] > 0.0f) return false;
  return true;
}

bool R_DofActive(const GfxScenePassView* view) {
  // A blur range has to be wider than one unit to count: a near range from 2 to 3 is off, 2 to 3.5
  // is on. The far range also needs a blur amount above zero.
  const GfxCompositeDofSettings& d = view->post.dof;
  return d.physicalWeight > 0.01f || d.viewModelEnd > d.viewModelStart + 1.0f || d.nearEnd > d.nearStart + 1.0f ||
         (d.farEnd > d.farStart + 1.0f && d.farBlur > 0.0f);
}

// ---- constants -------------------------------------------------------------

void R_SetCompositeFxConstants(GfxSourceState* s, const GfxScenePassView* view) {
  const GfxPostFxViewSettings& p = view->post;
  // The second distortion value is passed on as its reciprocal, with 0 or less giving 0 instead of
  // a division by zero.
  R_SetCodeConstant(s, CONST_SRC_CODE_COMPOSITE_FX_DISTORTION, p.distortion[0], p.distortion[2],
                    p.distortion[1] > 0.0f ? 1.0f / p.distortion[1] : 0.0f, p.distortion[3]);
  // The result equals (b - a) / d: with a = 5000, b = 5400 and d = 1000 the sum is 600 and f is
  // 0.4. Adding d before the conversion keeps the unsigned value small while b is no more than d
  // ahead of a. A zero duration gives 0.
  const uint32_t a = p.fadeTimes[0], b = p.fadeTimes[1], d = p.fadeTimes[2];
  // The times wrap: their difference is taken in unsigned 32 bits.
  const float f = d != 0 ? 1.0f - static_cast<float>(a - b + d) / static_cast<float>(d) : 0.0f;
  R_SetCodeConstant(s, CONST_SRC_CODE_POSTFX_FADE_EFFECT, 0.0f, 1.0f, 0.0f, f);
}

void R_SetChromaticAberrationConstants(GfxSourceState* s, const GfxScenePassView* view) {
  // The parameters and the stencil image are set together because both forms of the effect go
  // through here.
  R_SetCodeConstantVec(s, CONST_SRC_CODE_CHROMATIC_ABERRATION_PARMS, view->post.chromab);
  R_SetCodeImageTexture(s, TEXTURE_SRC_CODE_RAW_STENCIL, R_GetStencilReadImage(), STENCIL_SAMPLER);
}

// ---- the scope ----------------------------------------------------------------

void R_PostFxViewRect(const GfxScenePassView* view, int16_t* out) {
  // Writes x, y, width and height. A viewport with no width or height stands for a view covering
  // the whole scene target.
  if (view->sceneViewport[2] > 0 && view->sceneViewport[3] > 0) {
    std::memcpy(out, view->sceneViewport, 4 * sizeof(int16_t));
    return;
  }
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
  out[0] = out[1] = 0;
  out[2] = int16_t(w), out[3] = int16_t(h);
}

void R_PostFxOutputRect(const GfxScenePassView* view, int16_t* out) {
  // Same rule as R_PostFxViewRect, but for the output viewport, with the frame buffer as the
  // fallback size.
  if (view->outputViewport[2] > 0 && view->outputViewport[3] > 0) {
    std::memcpy(out, view->outputViewport, 4 * sizeof(int16_t));
    return;
  }
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  out[0] = out[1] = 0;
  out[2] = int16_t(w), out[3] = int16_t(h);
}

// Opens the state in which post effects are drawn; R_EndPostFxScope must follow. Scopes cannot be
// nested, because one flag remembers whether the context was lent. The source state is reset here,
// so textures and constants for the effects have to be set after this call.
void R_BeginPostFxScope(const GfxScenePassView* view, const int16_t* camera) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  PostFxState& s = state();
  s.lentContext = false;
  // The device state may be without a context. It then borrows the created one, and the flag lets
  // the end of the scope take back just what was lent.
  if (!c.device->context) {
    c.device->context = R_GetCreatedContext();
    s.lentContext = c.device->context != nullptr;
  }
  R_InitSourceState(c.source, R_GetCodeInputTemplate(), true);
  R_BeginStateScope(c.source, c.device);
  R_SetupSourceStateForView(c.source, nullptr, view ? view->info : nullptr, nullptr);
  // Applied after the view set-up so that the caller's rectangle is the one that stays. An empty
  // or null rectangle leaves the set-up's own.
  if (camera && camera[2] > 0 && camera[3] > 0) R_SetViewRect(c.source, camera);
}

void R_EndPostFxScope() {
  const GfxDrawContext c = R_GetBatchDrawContext();
  // The last surface is drawn while the view, the context and the scope's states are still in
  // place; the steps below take them away.
  R_EndBatchSurface();
  R_EndStateScope(c.source, c.device);
  // The view belongs to this frame: the batch's command state must not keep
  // pointing into it once the frame's record is written again.
  c.source->viewInfo = nullptr;
  c.source->eyeOffsetSource = nullptr;
  PostFxState& s = state();
  // A context that was there before the scope is left alone.
  if (s.lentContext) c.device->context = nullptr;
  s.lentContext = false;
}

// ---- the composite ----------------------------------------------------------

void R_DrawViewPostFx(GfxScenePassView* view, GfxBackEndData* frame, bool fullScreen) {
  if (!view) return;
  // A null frame keeps the one the view already has.
  view->frame = frame ? frame : view->frame;
  int16_t camera[4];
  R_PostFxViewRect(view, camera);
  R_BeginPostFxScope(view, camera);
  // Must come after the scope has begun, since opening it resets the code textures.
  R_SetPostFxTexture(R_GetBatchDrawContext().source, TEXTURE_SRC_CODE_RESOLVED_SCENE, view->finalSceneTarget);
  R_DrawPostFxComposite(view, fullScreen);
  R_EndPostFxScope();
}

// Draws the view into its output target and leaves that target bound. The order is: base material
// or water sheeting, digital distortion, HUD outline, blur, then night vision. It relies on an
// open scope with the resolved scene already bound, as R_DrawViewPostFx arranges.
void R_DrawPostFxComposite(GfxScenePassView* view, bool fullScreen) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  const GfxPostFxViewSettings& p = view->post;
  // When anti-aliasing or more than one output follows, the result goes to an intermediate target
  // they can read; otherwise it goes straight to the frame buffer.
  const uint32_t out = view->aaMode != 0 || view->extraOutputs > 1 ? R_RENDERTARGET_LDR_SCENE_PINGPONG_1
                                                                   : R_RENDERTARGET_FRAME_BUFFER;
  const bool enabled = postFxEnabled();
  const bool blur = R_PostFxBlurActive(view);
  // Blur needs the finished picture as a texture, so the composite is first drawn to another
  // target, and the blur pass then carries it into the output.
  const uint32_t target = enabled && blur ? R_RENDERTARGET_LDR_SCENE_PINGPONG_0 : out;

  bindTarget(c, target);
  int16_t scaled[4];
  scaledRect(view, target, scaled);
  R_SetViewRect(c.source, scaled);
  R_CommitViewport(c);
  int16_t rect[4];
  if (fullScreen)
    std::memcpy(rect, scaled, sizeof(rect));
  else
    R_PostFxViewRect(view, rect);

  // The view's colour table brought up to date and bound for the "_clut"
  // materials.
  if (view->info) R_UpdateViewClut(view->info, c.source);

  // Water sheeting takes the place of the normal material pass, so none of the variant bits apply
  // to it.
  if (p.waterSheeting) {
    R_SetCompositeFxConstants(c.source, view);
    R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, view->finalSceneTarget);
    drawRect(p.daltonizeMode == 1 ? "postfx_watersheeting_color2_daltonize" : "postfx_watersheeting_color2", rect,
             fullScreen);
  } else {
    R_DrawPostFxMaterialPass(view, rect, fullScreen, target);
  }

  // With post effects turned off the base pass above still draws, as variant 0, and just the
  // additions are skipped.
  if (enabled) {
    if (p.digitalDistortAmount > 0.0f && !p.digitalDistortSuppressed && R_PostFxMaterial("digital_distort")) {
      // Reuses the slot that water sheeting fills, which is possible because the sheeting has
      // already been queued for drawing. The material is tested beforehand so the constant is not
      // overwritten for nothing.
      R_SetCodeConstant(c.source, CONST_SRC_CODE_COMPOSITE_FX_DISTORTION, p.digitalDistortAmount,
                        p.digitalDistortParm, 0.0f, 0.0f);
      drawRect("digital_distort", rect, fullScreen);
    }
    // Drawn before the blur step, so the outline is part of the picture that gets blurred.
    if (p.hudOutline.timing == R_HUD_OUTLINE_AFTER_COLORIZE) R_DrawHudOutline(view, fullScreen, target, rect);
    if (blur) {
      // From here on drawing goes to the output, so the night vision passes below land on top of
      // the blurred picture.
      bindTarget(c, out);
      int16_t outRect[4];
      scaledRect(view, out, outRect);
      R_SetViewRect(c.source, outRect);
      R_CommitViewport(c);
      R_DrawPostFxBlur(view, rect, fullScreen, target, out);
    }
    // The material pass adds grain by itself when it can, but not while blur is active and not
    // under water sheeting. Those two cases get the separate grain pass here.
    const bool tintInactive = R_ColorTintInactive(c.source);
    if (!tintInactive && p.nightVision && !p.nightVisionGrainSuppressed && (blur || p.waterSheeting))
      drawRect("nightvision_grain", rect, fullScreen);
    if (p.nightVision) drawRect("nightvision_overlay_goggles_grain", rect, fullScreen);
  }
  R_EndBatchSurface();
  // The passes above may have bound other targets; whatever ran, the caller finds the output bound
  // with its viewport committed.
  bindTarget(c, out);
  R_CommitViewport(c);
}

// Builds the variant number from the view's settings, sets the inputs each bit needs and draws the
// matching material. It returns the number used, which is 0 with post effects off. A combination
// without a material is returned as well, though nothing is drawn for it.
uint32_t R_DrawPostFxMaterialPass(GfxScenePassView* view, const int16_t* rect, bool fullScreen, uint32_t target) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  const GfxPostFxViewSettings& p = view->post;
  // The two slots point at the HDR effect targets for this pass and are switched to the ordinary
  // post-effect targets before the function returns.
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_0, R_RENDERTARGET_HDR_POSTFX_0);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_1, R_RENDERTARGET_HDR_POSTFX_1);

  // A view with a colour matrix, an active colour table and daltonize mode 1 ends up with
  // "postfx_daltonize_color2_clut". The r_clutCompositeVisionSet variable replaces the colour bits
  // with the table bit instead of adding to them.
  uint32_t v = p.colorMatrixKind != 0 ? R_POSTFX_COLOR2 : R_POSTFX_COLOR;
  if (dvarOn(rdv.r_clutCompositeVisionSet))
    v = R_POSTFX_CLUT;
  else if (p.clutActive)
    v |= R_POSTFX_CLUT;
  if (p.daltonizeMode == 1) v |= R_POSTFX_DALTONIZE;
  // Grain is left out while blur is active, because the composite then adds it in a pass of its
  // own after the blur.
  if (p.nightVision && !R_PostFxBlurActive(view) && !R_ColorTintInactive(c.source)) v |= R_POSTFX_GRAIN;
  if (p.chromab[3] > 0.0f) {
    if (p.chromabMode == R_CHROMAB_FULL_SCREEN) {
      R_SetChromaticAberrationConstants(c.source, view);
      v |= R_POSTFX_CHROMAB;
    } else if (p.chromabMode == R_CHROMAB_HUD) {
      R_SetChromaticAberrationConstants(c.source, view);
      bindTarget(c, target);
      float parms[4];
      R_SetHudOutlineParms(parms, &p.hudOutline);
      // The outline's parameters are written every time (the outline's
      // own passes write the slot with their values).
      std::memcpy(c.source->input.consts[CONST_SRC_CODE_HUD_OUTLINE_PARMS], parms, sizeof(parms));
      // The copy writes straight into the constant array, so the version is raised by hand to mark
      // the slot as changed.
      R_RaiseConstVersion(c.source, CONST_SRC_CODE_HUD_OUTLINE_PARMS);
      v |= R_POSTFX_CHROMABHUD;
    }
  }
  // Physical depth of field with bokeh adds no bit here, so the composite samples no depth for it.
  if (R_DofActive(view) && !(p.dof.physical && p.dof.bokeh)) {
    R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, R_RENDERTARGET_FLOAT_Z);
    R_SetCompositeDofConstants(c, view);
    bindTarget(c, target);
    v |= p.dof.physical ? R_POSTFX_DOFPHY : R_POSTFX_DOF;
  }
  // A grain variant that does not exist falls back to the same without.
  if (!R_PostFxCompositeMaterial(v)) v &= ~R_POSTFX_GRAIN;
  // Bound once more before the draw, so the target and viewport are right whichever branches ran
  // above.
  bindTarget(c, target);
  R_CommitViewport(c);
  // Comes after the inputs are set, so turning post effects off changes the material alone and the
  // slots end up the same.
  if (!postFxEnabled()) v = 0;
  if (const Material* m = R_PostFxCompositeMaterial(v)) {
    R_TracePostFxDraw(m, c.device->renderTarget);
    R_DrawTargetRect(m, R_COLOR_WHITE, 1.0f, 1.0f, rect, fullScreen, false);
  }
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_0, R_RENDERTARGET_POST_EFFECT_0);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_1, R_RENDERTARGET_POST_EFFECT_1);
  return v;
}

void R_PostFxBlurRadius(float blur, float viewBlur, int32_t viewportHeight, float* radius, uint8_t* alpha) {
  // The two amounts combine as the length of a vector: 3 and 4 give 5.
  float b = std::sqrt(blur * blur + viewBlur * viewBlur);
  // The blur radius (1/480 of the height) that spans 3 pixels of this view.
  const float m = 1440.0f / static_cast<float>(std::max(viewportHeight, 1));
  uint8_t a = 255;
  // A radius below three pixels is not used. The minimum radius is kept and the blurred picture is
  // blended in more weakly instead. At a height of 1080, m is 1.333, so an amount of 0.5 gives
  // radius 1.333 and alpha 96.
  if (b < m) {
    a = static_cast<uint8_t>(std::clamp(std::floor(b / m * 255.0f + 0.5f), 0.0f, 255.0f));
    b = m;
  }
  if (radius) *radius = b;
  if (alpha) *alpha = a;
}

void R_DrawPostFxBlur(GfxScenePassView* view, const int16_t* rect, bool fullScreen, uint32_t source,
                      uint32_t destination) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  float radius = 0.0f;
  uint8_t alpha = 255;
  // The height of the view's scene viewport, whatever rectangle the
  // composite has set since.
  int16_t sceneRect[4];
  R_PostFxViewRect(view, sceneRect);
  R_PostFxBlurRadius(dvarFloat(rdv.r_blur), view->post.blurAmount, sceneRect[3], &radius, &alpha);
  GfxBlurView bv{};
  R_PostFxViewRect(view, bv.pass.viewport);
  R_GetRenderTargetSize(source, &bv.targetWidth, &bv.targetHeight);
  // The blurred copy goes into a post-effect target and the source stays untouched, since the
  // final draw reads both: the sharp picture as the resolved scene and the blurred one as
  // feedback.
  R_BlurTargetEx(radius, source, R_RENDERTARGET_POST_EFFECT_0, &bv, 0);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, source);
  bindTarget(c, destination);
  R_CommitViewport(c);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_RENDERTARGET_POST_EFFECT_0);
  // The blend weight travels in the top byte of the vertex colour: alpha 96 gives 0x60FFFFFF.
  drawRect("blur_apply_replace", rect, fullScreen, 0x00FFFFFFu | (uint32_t(alpha) << 24));
}

const char* R_PostFxCopyMaterialName(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, bool gamma) {
  // Half the size ratio in whole numbers. From 1920 x 1080 to 480 x 540 the ratios are 4 and 2,
  // giving 2 and 1 and so "downsample_4x2". Equal sizes give 0, and a destination size of zero
  // gives 0 without dividing.
  const uint32_t rx = dw ? (sw / dw) / 2 : 0, ry = dh ? (sh / dh) / 2 : 0;
  if (rx == 2 && ry == 2) return "downsample_4x4";
  if (rx == 2 && ry == 1) return "downsample_4x2";
  // The gamma choice applies to the plain copy alone; the downsampling materials ignore it.
  return gamma ? "feedbackreplace_gamma" : "feedbackreplace";
}

void R_CopyPostFxTarget(GfxScenePassView* view, uint32_t source, uint32_t destination, bool fullScreen, bool gamma) {
  // Held until the surface has ended, so the whole copy is issued under one lock.
  R_LockGfxContext();
  const GfxDrawContext c = R_GetBatchDrawContext();
  uint16_t sw = 0, sh = 0, dw = 0, dh = 0;
  R_GetRenderTargetSize(source, &sw, &sh);
  R_GetRenderTargetSize(destination, &dw, &dh);
  // A view without its own output viewport covers the destination.
  int16_t rect[4];
  R_PostFxOutputRect(view, rect);
  bindTarget(c, destination);
  R_SetViewRect(c.source, rect);
  R_CommitViewport(c);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, source);
  const char* name = R_PostFxCopyMaterialName(sw, sh, dw, dh, gamma);
  // The first letter tells the "downsample" names from the "feedbackreplace" ones. Only the former
  // are given the source size, and a new name starting with "d" would get it too.
  if (name[0] == 'd') R_SetRenderSourceSize(c.source, source);
  drawRect(name, rect, fullScreen);
  R_EndBatchSurface();
  R_UnlockGfxContext();
}
