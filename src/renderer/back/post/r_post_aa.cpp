// Post anti-aliasing: FXAA and SMAA with its temporal and filmic forms.
#include "renderer/back/post/r_post_aa.h"

#include <cstring>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/back/post/r_postfx_settings.h"

namespace {

// The blend weights are read point-sampled, clamped, while SMAA resolves.
constexpr uint8_t BLEND_SAMPLER = 0x61;
// The sizes of the two history rings, which the frame counter walks through with a modulo.
constexpr uint32_t TEMPORAL_TARGETS = 4;
constexpr uint32_t FILMIC_TARGETS = 2;
constexpr uint32_t MRT_SUITE = R_RENDERTARGET_SUITE_GENERIC;



// The viewport is derived from the target, so it is set again with every change of target.
void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
  R_CommitViewport(c);
}



// Two targets written at once through the multiple-target suite; its
// previous ids come back afterwards.
struct MrtBinding {
  // A copy, but its source pointer still leads to the shared state, so the suite ids written here
  // are seen by later draws.
  GfxDrawContext c;
  uint32_t saved[3];
  MrtBinding(GfxDrawContext context, uint32_t first, uint32_t second) : c(context) {
    std::memcpy(saved, c.source->targetSuites[MRT_SUITE], sizeof(saved));
    uint32_t* ids = c.source->targetSuites[MRT_SUITE];
    ids[0] = first, ids[1] = second, ids[2] = R_RENDERTARGET_NONE;
    // The suite's number stays the same while its ids change, so the rebind has to be forced.
    c.source->forceTargetSetRebind = 1;
    R_SetRenderTargetSuite(c, MRT_SUITE);
    R_SetTargetViewport(c.source, first);
    R_CommitViewport(c);
  }
  // Restores the ids without binding anything; the forced rebind makes the next binding pick them
  // up. The scope must therefore enclose the draw.
  ~MrtBinding() {
    std::memcpy(c.source->targetSuites[MRT_SUITE], saved, sizeof(saved));
    c.source->forceTargetSetRebind = 1;
  }
};

// Draws a border into the source itself before reading it, so the source is modified, and it must
// be a different target from the destination.
void fxaa(GfxDrawContext c, const GfxScenePassView* view, uint32_t source, uint32_t destination) {
  const GfxPassView pv = R_ScenePassViewport(view);
  bindTarget(c, source);
  R_DrawViewBorder(c, &pv, R_BORDER_LEFT | R_BORDER_TOP | R_BORDER_RIGHT | R_BORDER_BOTTOM, 1, 1);
  // The border has to be drawn while the source is still bound and before the pass samples it.
  R_EndBatchSurface();
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(source, &w, &h);
  const float fw = w ? float(w) : 1.0f, fh = h ? float(h) : 1.0f;
  const float s = view->post.fxaaSubpixel;
  // Two texels, then the subpixel setting in texels. For 1280 x 720 and a setting of 0.5 this is
  // 0.0015625, 0.0027778, 0.00039063 and 0.00069444.
  R_SetCodeConstant(c.source, CONST_SRC_CODE_FXAA_RCPFRAMEOPT, 2.0f / fw, 2.0f / fh, s / fw, s / fh);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, source);
  bindTarget(c, destination);
  R_DrawPostFxPass("fxaa", &pv);
}

// Three passes, each feeding the next: edges from the source, blend weights from the edges, then
// the resolve of the source with the weights. The temporal modes resolve into a history target as
// well, and the filmic modes add a fourth pass that reads the resolve and its own history.
void smaa(GfxDrawContext c, const GfxScenePassView* view, uint32_t source, uint32_t intermediate,
          uint32_t destination, uint32_t counter) {
  const uint16_t mode = view->aaMode;
  const bool temporal = mode == R_AA_SMAA_T2X || mode == R_AA_SMAA_T2X_FILMIC;
  const bool filmic = mode == R_AA_SMAA_FILMIC || mode == R_AA_SMAA_T2X_FILMIC;
  const GfxPostFxViewSettings& p = view->post;
  const GfxPassView pv = R_ScenePassViewport(view);
  R_SetCodeConstant(c.source, CONST_SRC_CODE_POSTFX_CONTROL0, p.smaaThreshold[temporal ? 1 : 0], p.smaaValues[0],
                    p.smaaValues[1], 0.0f);
  // Edges.
  bindTarget(c, R_RENDERTARGET_SMAA_EDGES);
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  R_ClearBoundTargets(c.device, R_CLEAR_DEPTH, zero, 0.0f, 0);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, source);
  R_DrawPostFxPass("smaa_edge_detection", &pv);
  // Weights.
  bindTarget(c, R_RENDERTARGET_SMAA_BLEND);
  R_ClearBoundTargets(c.device, R_CLEAR_COLOR, zero, 0.0f, 0);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, R_RENDERTARGET_SMAA_EDGES);
  R_DrawPostFxPass("smaa_blending_weight_calculation", &pv);
  // Resolve.
  const uint32_t output = filmic ? intermediate : destination;
  uint8_t savedSampler = 0;
  GfxImage* savedImage = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_0, &savedSampler);
  (void)savedImage;
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, source);
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_0, R_GetRenderTargetImage(R_RENDERTARGET_SMAA_BLEND),
                        BLEND_SAMPLER);
  if (!temporal) {
    bindTarget(c, output);
    R_DrawPostFxPass("smaa_neighborhood_blending", &pv);
  } else {
    R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_1, R_SmaaTemporalHistoryTarget(counter));
    R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_2, R_RENDERTARGET_SCENE_VELOCITY);
    R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_3, R_SmaaTemporalPreviousTarget(counter));
    // The image and the history for later frames are written by one draw. The binding ends with
    // this block, so the suite has its old ids back before the filmic pass saves them again.
    MrtBinding mrt(c, output, R_SmaaTemporalWriteTarget(counter));
    R_DrawPostFxPass("smaa_neighborhood_blending_t2x", &pv);
  }
  // Only the sampler goes back; the slot keeps the blend weights as its image.
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_0, R_GetRenderTargetImage(R_RENDERTARGET_SMAA_BLEND),
                        savedSampler);
  if (!filmic) return;
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, intermediate);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_POSTFX_TEXTURE_0, R_SmaaFilmicReadTarget(counter));
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_SCENE_VELOCITY, R_RENDERTARGET_SCENE_VELOCITY);
  MrtBinding mrt(c, destination, R_SmaaFilmicWriteTarget(counter));
  R_DrawPostFxPass("smaa_filmic_filter", &pv);
}

}  // namespace

// The three temporal targets of one frame never coincide. With counter 5 the write goes to 0, the
// history is 3 and the previous is 1; with counter 6 the write goes to 1 and the history is 0, the
// target just written.
uint32_t R_SmaaTemporalWriteTarget(uint32_t c) { return R_RENDERTARGET_SMAA_TEMPORAL_0 + (c + 3) % TEMPORAL_TARGETS; }
uint32_t R_SmaaTemporalHistoryTarget(uint32_t c) { return R_RENDERTARGET_SMAA_TEMPORAL_0 + (c + 2) % TEMPORAL_TARGETS; }
uint32_t R_SmaaTemporalPreviousTarget(uint32_t c) { return R_RENDERTARGET_SMAA_TEMPORAL_0 + c % TEMPORAL_TARGETS; }
// The two filmic targets swap roles whenever the counter goes up by one: counter 6 writes 0 and
// reads 1, counter 7 writes 1 and reads 0.
uint32_t R_SmaaFilmicWriteTarget(uint32_t c) { return R_RENDERTARGET_SMAA_FILMIC_0 + c % FILMIC_TARGETS; }
uint32_t R_SmaaFilmicReadTarget(uint32_t c) { return R_RENDERTARGET_SMAA_FILMIC_0 + (1 - c % FILMIC_TARGETS); }

// False means that nothing was drawn and the destination is untouched, so the caller has to go on
// with the source. The counter picks the history targets and should advance by one per frame, or
// the history read is not the one last written.
bool R_DrawPostAAForFrame(GfxScenePassView* view, uint32_t source, uint32_t intermediate, uint32_t destination,
                          uint32_t counter) {
  if (!view || view->aaMode == R_AA_NONE || view->aaMode > R_AA_SMAA_T2X_FILMIC) return false;
  const GfxDrawContext c = R_GetBatchDrawContext();
  // Pending batch geometry belongs to the target bound so far, so it is drawn before the passes
  // bind their own.
  R_EndBatchSurface();
  if (view->aaMode == R_AA_FXAA)
    fxaa(c, view, source, destination);
  else
    smaa(c, view, source, intermediate, destination, counter);
  return true;
}

bool R_DrawPostAA(GfxScenePassView* view, uint32_t source, uint32_t intermediate, uint32_t destination) {
  return R_DrawPostAAForFrame(view, source, intermediate, destination, R_GetBackendFrameStarts());
}
