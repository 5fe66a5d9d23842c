// The sun's scene steps and the volume light scatter.
#include "renderer/back/post/r_sun_post.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_backend_utils.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Runs the sun's drawing steps and the volume light scatter as passes on the immediate context.
// Each pass refills one shared source record, takes the context lock, points the batch at that
// record and puts everything back at its end. The two "before" fields hold a single saved value
// each, so passes cannot nest: an inner one would overwrite what the outer one has to restore. The
// scatter is planned by plain arithmetic first, and the device is touched only when the plan
// succeeds.
struct SunPostModule {
  std::unique_ptr<GfxSourceState> source;  // the render thread's post-pass record
  std::atomic<GfxViewFlareDraw> flares{nullptr};
  GfxSourceState* batchBefore = nullptr;  // the batch's record outside a post pass
  ID3D11DeviceContext* contextBefore = nullptr;  // the shared record's context outside one
  std::atomic<uint32_t> scatters{0};
};
SunPostModule& post() {
  static SunPostModule* m = new SunPostModule();
  return *m;
}

// Made at first use and then shared by all the passes here, which is why each one starts with
// R_InitSourceState: the record still holds the previous pass's constants and textures.
GfxSourceState* postSource() {
  SunPostModule& m = post();
  if (!m.source) m.source = std::make_unique<GfxSourceState>();
  return m.source.get();
}

bool hasDevice() { return R_GetCreatedContext() != nullptr; }

// A scope on the shared record of the immediate context, which the batch
// draws with: held under the context lock, the record names the immediate
// context for the pass (a record nobody has drawn with yet names none).
GfxDrawContext beginImmediateScope(GfxSourceState* source) {
  // Taken before anything is read or saved, and held until endImmediateScope, so each begin needs
  // exactly one end on the same thread.
  R_LockGfxContext();
  GfxDeviceState* device = R_GetImmediateDeviceState();
  SunPostModule& m = post();
  // Saved before the next line may fill it in, so that the end of the scope can put back even an
  // empty context.
  m.contextBefore = device->context;
  if (!device->context) device->context = R_GetCreatedContext();
  R_BeginStateScope(source, device);
  m.batchBefore = R_GetBatchDrawContext().source;
  R_SetBatchDrawContext(source);
  return GfxDrawContext{source, device};
}
void endImmediateScope(GfxDrawContext c) {
  // Leftover vertices are submitted while the batch still uses this pass's record and targets;
  // after the next steps they would be drawn with the outer ones. The rest undoes
  // beginImmediateScope in reverse order, with the unlock last.
  if (R_GetBatchSurface()->vertexCount) R_EndBatchSurface();
  SunPostModule& m = post();
  R_SetBatchDrawContext(m.batchBefore);
  R_EndStateScope(c.source, c.device);
  c.device->context = m.contextBefore;
  R_UnlockGfxContext();
}

// r_postfx_enable is on unless set off (its default).
bool postFxEnabled() { return !rdv.r_postfx_enable || rdv.r_postfx_enable->current.enabled; }

// The values index the NAMES table below, so both have to keep the same order. SCATTER_MATERIALS
// is the count.
enum ScatterMaterial : int32_t { BLUR0, BLUR1, BLUR2, APPLY, APPLY_DEPTH, SCATTER_MATERIALS };
const Material* scatterMaterial(int32_t which) {
  // All the names are looked up in one search at the first call. A name that is not found stays at
  // -1 and gives a null material, for which the callers skip the draw.
  static const auto rows = [] {
    constexpr const char* NAMES[SCATTER_MATERIALS] = {
        "volume_light_scatter_blur0", "volume_light_scatter_blur1", "volume_light_scatter_blur2",
        "volume_light_scatter_apply", "volume_light_scatter_apply_depth_atten"};
    std::array<int32_t, SCATTER_MATERIALS> found{};
    found.fill(-1);
    for (int32_t r = 0; r < R_BUILTIN_MATERIAL_COUNT; ++r)
      for (int32_t k = 0; k < SCATTER_MATERIALS; ++k)
        if (const char* name = R_BuiltinMaterialName(r); name && std::strcmp(name, NAMES[k]) == 0) found[k] = r;
    return found;
  }();
  return rows[size_t(which)] >= 0 ? R_GetBuiltinMaterial(rows[size_t(which)]) : nullptr;
}

// The view's viewport: its scene viewport, else the whole render size.
void viewportOf(const GfxScenePassView* view, int16_t* out) {
  // Both sizes must be positive; otherwise the whole rectangle is replaced, its origin included.
  if (view->sceneViewport[2] > 0 && view->sceneViewport[3] > 0) {
    std::memcpy(out, view->sceneViewport, sizeof(int16_t) * 4);
    return;
  }
  uint16_t w = 0, h = 0;
  R_GetPassRenderSize(&w, &h);
  out[0] = 0;
  out[1] = 0;
  out[2] = int16_t(w);
  out[3] = int16_t(h);
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Draws one blur pass into `target` and resolves it into the target's image
// for the next pass.
void scatterPass(GfxDrawContext c, uint32_t target, const Material* material, const int16_t* viewport,
                 uint32_t codeTexture) {
  // The resolve has to follow the draw and come before the texture is set, because the next pass
  // samples the resolved image. Without a material the draw is skipped, but the target is still
  // resolved and bound.
  R_SetTargetViewport(c.source, target);
  R_SetRenderTarget(c, target);
  if (material) R_DrawTargetRectWhite(material, viewport, false);
  R_ResolveBoundColourInto(c, target);
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  R_SetCodeImageTexture(c.source, codeTexture, t ? t->image : nullptr, R_CodeTextureDefaultSampler(codeTexture));
}

}  // namespace

// ---- the computations ---------------------------------------------------------

float R_SrgbToLinear(float c) {
  // The two factors are 1 / 12.92 and 1 / 1.055 of the sRGB curve. An input of 0.5 gives about
  // 0.214. Small and negative inputs take the linear branch, so pow never sees a negative base.
  if (c <= 0.03928f) return c * 0.07739938f;
  return std::pow((c + 0.055f) * 0.94786733f, 2.4f);
}

bool R_PlanVolumeLightScatter(const GfxLightScatterInputs* in, GfxLightScatterPlan* out) {
  if (!in || !out) return false;
  *out = GfxLightScatterPlan{};
  const float* S = in->sunDirection;
  // Written as a negated test so that a NaN is refused along with a sun beside or behind the
  // viewer.
  if (!(dot3(S, in->forward) > 0.0f)) return false;
  const auto& M = in->viewProjection;
  // The direction is transformed as a point at infinity: its fourth component is 0, so the
  // matrix's translation row M[3] takes no part.
  const float x = S[0] * M[0][0] + S[1] * M[1][0] + S[2] * M[2][0];
  const float y = S[0] * M[0][1] + S[1] * M[1][1] + S[2] * M[2][1];
  const float w = S[0] * M[0][3] + S[1] * M[1][3] + S[2] * M[2][3];
  const float X = x / w, Y = y / w;
  // The sun must lie on the screen. The negated form also refuses the infinity or NaN that a w of
  // 0 produces.
  if (!(std::fabs(X) <= 1.0f) || !(std::fabs(Y) <= 1.0f)) return false;
  const float* v = in->settings;
  // Clip space becomes texture space with y turned over: X = 0.2, Y = 0.4 gives u = 0.6, vv = 0.3.
  const float u = X * 0.5f + 0.5f, vv = 1.0f - (Y * 0.5f + 0.5f);
  out->sunTexCoord[0] = u;
  out->sunTexCoord[1] = vv;
  // The lower bound keeps a distance of 0 from dividing by zero.
  out->invDistance = 1.0f / std::max(v[R_SCATTER_BACKGROUND_DISTANCE], 1.1920929e-7f);
  // The larger offset from the centre on either axis: 0 in the middle and 0.5 at an edge, never
  // more after the screen test above.
  const float d = std::max(std::fabs(u - 0.5f), std::fabs(vv - 0.5f));
  const float angular = v[R_SCATTER_ANGULAR_ATTEN];
  float t = (d - angular) / (0.5f - angular);
  // The negated test also catches the NaN of 0 / 0, which arises when the setting is 0.5 and the
  // sun lies exactly on the edge.
  if (!(t >= 0.0f)) t = 0.0f;
  // A smooth curve from 1 at the angular setting down to 0 at the screen edge. With a setting of
  // 0.3 and d = 0.4, t is 0.5 and the fade is 0.5.
  out->fade = 1.0f - (3.0f - 2.0f * t) * t * t;
  const float k = in->calibration > 0.0f ? in->calibration : 0.001f;
  // One step more of the EV setting doubles the intensity. With a calibration of 1, a setting of
  // 2.84 gives 1 and 3.84 gives 2.
  const float intensity = std::exp2(v[R_SCATTER_EV] - 2.84f) * k;
  out->strength = out->fade * intensity;
  out->scatter1[0] = u;
  out->scatter1[1] = vv;
  out->scatter1[2] = out->invDistance;
  out->scatter1[3] = v[R_SCATTER_LINEAR_ATTEN];

  const float rx = in->viewport[0], ry = in->viewport[1], rw = in->viewport[2], rh = in->viewport[3];
  const float Wc = in->sceneSize[0] ? in->sceneSize[0] : 1.0f, Hc = in->sceneSize[1] ? in->sceneSize[1] : 1.0f;
  // The rectangle is drawn in by half a texel on each side, so its limits are texel centres and
  // clamping to it keeps samples inside the viewport. A full 1280-wide view runs from 0.5 / 1280
  // to 1279.5 / 1280.
  out->sceneRect[0] = (rx + 0.5f) / Wc;
  out->sceneRect[1] = (ry + 0.5f) / Hc;
  out->sceneRect[2] = (rx + rw - 0.5f) / Wc;
  out->sceneRect[3] = (ry + rh - 0.5f) / Hc;
  const int32_t wc = in->sceneSize[0] ? in->sceneSize[0] : 1, hc = in->sceneSize[1] ? in->sceneSize[1] : 1;
  const int32_t wd = in->blurSize[0], hd = in->blurSize[1];
  const int32_t ix = in->viewport[0], iy = in->viewport[1], iw = in->viewport[2], ih = in->viewport[3];
  // The viewport is scaled to the blur target in whole texels, rounding down. A 1280-wide view on
  // a 320-wide target ends at 320, so the right limit becomes 319.5 / 320.
  const int32_t x0 = ix * wd / wc, y0 = iy * hd / hc, x1 = (ix + iw) * wd / wc, y1 = (iy + ih) * hd / hc;
  const float fwd = wd ? float(wd) : 1.0f, fhd = hd ? float(hd) : 1.0f;
  out->blurRect[0] = (float(x0) + 0.5f) / fwd;
  out->blurRect[1] = (float(y0) + 0.5f) / fhd;
  out->blurRect[2] = (float(x1) - 0.5f) / fwd;
  out->blurRect[3] = (float(y1) - 0.5f) / fhd;
  // The colour is made linear before it is scaled; scaling the sRGB value would change the
  // brightness unevenly. The fourth slot is no alpha but carries the quadratic attenuation.
  for (int32_t c = 0; c < 3; ++c) out->applyColor[c] = R_SrgbToLinear(v[R_SCATTER_COLOR + c]) * out->strength;
  out->applyColor[3] = v[R_SCATTER_QUADRATIC_ATTEN];
  const float nearD = v[R_SCATTER_DEPTH_NEAR], farD = v[R_SCATTER_DEPTH_FAR];
  // Two zero distances, or a far one below the near one, switch the depth attenuation off, and
  // scatter3 then stays zero.
  out->depthAttenuation = std::max(nearD, farD) > 0.0f && farD >= nearD;
  if (out->depthAttenuation) {
    out->scatter3[0] = nearD;
    // Equal distances would divide by zero, so a fixed reciprocal stands in. Near 100 and far 600
    // give 0.002.
    out->scatter3[1] = farD == nearD ? R_SCATTER_EQUAL_RANGE_RECIPROCAL : 1.0f / (farD - nearD);
  }
  return true;
}

bool R_GetOcclusionViewOf(const GfxScenePassView* view, GfxOcclusionView* out) {
  if (!view || !view->info || !out) return false;
  *out = GfxOcclusionView{};
  const GfxViewParms& p = view->info->viewParms;
  out->localClient = view->localClient;
  out->frameCount = view->frame ? view->frame->frameCount : 0;
  std::memcpy(out->viewProjection, p.viewProjectionMatrix, sizeof(out->viewProjection));
  std::memcpy(out->origin, p.origin, sizeof(out->origin));
  std::memcpy(out->forward, p.axis[0], sizeof(out->forward));
  viewportOf(view, out->viewport);
  const VidConfig* vid = R_GetVidConfig();
  // A missing configuration or an aspect of 0 or less is taken as square pixels.
  out->pixelAspect = vid && vid->pixelAspect > 0.0f ? vid->pixelAspect : 1.0f;
  return true;
}

// ---- the passes -------------------------------------------------------------------

GfxDrawContext R_BeginViewPostPass(const GfxScenePassView* view, const char* stepName) {
  // Leaves the context locked and the batch on this pass's record, so the returned context has to
  // reach R_EndViewPostPass on every path.
  R_TraceScenePass(stepName);
  GfxSourceState* source = postSource();
  R_InitSourceState(source, R_GetCodeInputTemplate(), true);
  // The sun's quads and the full-screen draws go through the batch, which
  // draws with this pass's record.
  const GfxDrawContext c = beginImmediateScope(source);
  GfxDeviceState* device = c.device;
  const uint32_t target = R_CurrentSceneTarget(view);
  R_SetTargetViewport(source, target);
  // Without a device there is no context to bind on, but the record is still filled in so that the
  // rest of the pass can run.
  if (device->context) R_SetRenderTarget(c, target);
  R_SetupSourceStateForView(source, nullptr, view->info, nullptr);
  int16_t viewport[4];
  viewportOf(view, viewport);
  R_SetViewRect(source, viewport);
  R_Set2DMode(source);
  return c;
}

void R_EndViewPostPass(GfxDrawContext c) { endImmediateScope(c); }

void R_DrawOcclusionQueriesAndSun(const GfxScenePassView* view) {
  R_TraceScenePass("R_DrawOcclusionQueriesAndSun");
  GfxOcclusionView ov;
  if (!view || !R_GetOcclusionViewOf(view, &ov)) return;
  // Issued before R_DrawSun runs. The position that R_DrawSun sets can therefore only serve a
  // later issue, and the visibility it takes stems from queries placed earlier.
  if (R_HasOcclusionQueries(view->localClient)) {
    const GfxDrawContext c = R_BeginViewPostPass(view, "OccQueries");
    R_IssueOcclusionQueries(&ov);
    R_EndViewPostPass(c);
  }
  // This test also covers the settings' valid flag, which R_DrawSun does not check itself.
  if (R_SunDrawEnabled()) {
    const GfxDrawContext c = R_BeginViewPostPass(view, "Sun");
    R_DrawSun(&ov);
    R_EndViewPostPass(c);
  }
}

void R_DrawSunPost(GfxBackEndData* frame, const GfxScenePassView* view, const GfxDrawListView* lists) {
  R_TraceScenePass("R_DrawSunPost");
  // These lists are drawn before the tests below, so switching post effects off does not remove
  // them.
  if (lists) {
    R_DrawViewList(lists, frame, R_DRAWLIST_POST_RESOLVE_LIT);
    R_DrawViewList(lists, frame, R_DRAWLIST_EMISSIVE);
  }
  if (!view || !postFxEnabled()) return;
  GfxOcclusionView ov;
  const bool haveView = R_GetOcclusionViewOf(view, &ov);
  const GfxDrawContext c = R_BeginViewPostPass(view, "SunPost");
  // Uses the cosine and visibility that R_DrawSun stored, so R_DrawOcclusionQueriesAndSun has to
  // come earlier in the frame.
  if (haveView) R_DrawSunPostEffects(&ov, Sys_Milliseconds());
  // Loaded once into a local, so a hook cleared from another thread between test and call cannot
  // become a null call. It runs inside the open pass and must not begin one of its own.
  if (GfxViewFlareDraw flares = post().flares.load()) flares(view);
  R_EndViewPostPass(c);
}

void R_SetViewFlareDraw(GfxViewFlareDraw draw) { post().flares.store(draw); }

void R_DrawVolumeLightScatter(const GfxScenePassView* view) {
  R_TraceScenePass("R_DrawVolumeLightScatter");
  if (!view || !view->info) return;
  GfxSunSettings sun;
  if (!R_CopyWorldSunSettings(&sun)) return;
  GfxLightScatterInputs in{};
  std::memcpy(in.sunDirection, sun.direction, sizeof(in.sunDirection));
  const GfxViewParms& p = view->info->viewParms;
  std::memcpy(in.forward, p.axis[0], sizeof(in.forward));
  std::memcpy(in.viewProjection, p.viewProjectionMatrix, sizeof(in.viewProjection));
  viewportOf(view, in.viewport);
  // Remembered now because the blur passes bind other targets; the apply step returns to this one.
  const uint32_t current = R_CurrentSceneTarget(view);
  R_GetRenderTargetSize(current, &in.sceneSize[0], &in.sceneSize[1]);
  R_GetRenderTargetSize(R_RENDERTARGET_DEPTH_BLUR_0, &in.blurSize[0], &in.blurSize[1]);
  // The tone map's calibration is not carried by the view yet: unit.
  in.calibration = 1.0f;
  std::memcpy(in.settings, view->info->setup.volumeLightScatter, sizeof(in.settings));
  GfxLightScatterPlan plan;
  if (!R_PlanVolumeLightScatter(&in, &plan)) return;
  // Counted before the device test, so the count follows successful plans even when nothing can be
  // drawn.
  post().scatters.fetch_add(1, std::memory_order_relaxed);
  if (!hasDevice()) return;

  GfxSourceState* source = postSource();
  R_InitSourceState(source, R_GetCodeInputTemplate(), true);
  const GfxDrawContext c = beginImmediateScope(source);
  R_SetupSourceStateForView(source, nullptr, view->info, nullptr);
  R_SetCodeConstantVec(source, CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_1, plan.scatter1);
  // This constant is used three times over: the scene rectangle for the first blur, the blur
  // rectangle for the next two and the colour for the apply step. Each value has to be set just
  // before the draws that read it.
  R_SetCodeConstantVec(source, CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_2, plan.sceneRect);
  R_SetViewRect(source, in.viewport);
  // The passes alternate between two targets, 0, 1 and 0 again, so none samples the image it is
  // drawing to. The final result lies in target 0, whose texture is bound last.
  scatterPass(c, R_RENDERTARGET_DEPTH_BLUR_0, scatterMaterial(BLUR0), in.viewport, TEXTURE_SRC_CODE_DEPTH_BLUR_0);
  R_SetCodeConstantVec(source, CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_2, plan.blurRect);
  scatterPass(c, R_RENDERTARGET_DEPTH_BLUR_1, scatterMaterial(BLUR1), in.viewport, TEXTURE_SRC_CODE_DEPTH_BLUR_1);
  scatterPass(c, R_RENDERTARGET_DEPTH_BLUR_0, scatterMaterial(BLUR2), in.viewport, TEXTURE_SRC_CODE_DEPTH_BLUR_0);
  R_SetTargetViewport(source, current);
  R_SetRenderTarget(c, current);
  R_SetCodeConstantVec(source, CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_2, plan.applyColor);
  // Only the depth variant of the apply material is chosen together with this constant, so both
  // depend on the same flag.
  if (plan.depthAttenuation) R_SetCodeConstantVec(source, CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_3, plan.scatter3);
  const Material* apply = scatterMaterial(plan.depthAttenuation ? APPLY_DEPTH : APPLY);
  if (apply) R_DrawTargetRectWhite(apply, in.viewport, true);
  endImmediateScope(c);
}

uint32_t R_GetVolumeLightScatterCount() { return post().scatters.load(); }
