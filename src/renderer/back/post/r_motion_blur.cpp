// Motion blur: tile maxima, neighbourhood maxima and the blur.
#include "renderer/back/post/r_motion_blur.h"

#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/front/r_dvars.h"

namespace {



void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
  R_CommitViewport(c);
}



// An empty or unknown target gives 0 instead of infinity, so the shader constants stay finite.
float inverse(uint16_t size) { return size ? 1.0f / float(size) : 0.0f; }

// Reads the finished tile maxima from TILE0 and writes TILE1, so R_MotionBlurTileMax must have run
// first. It also rebinds the slot, which that function leaves on the ping-pong target.
void neighbourPass(GfxDrawContext c, const GfxScenePassView* view) {
  const GfxPassView pv = R_ScenePassViewport(view);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_SCENE_VELOCITY_TILE0, R_RENDERTARGET_SCENE_VELOCITY_TILE0);
  bindTarget(c, R_RENDERTARGET_SCENE_VELOCITY_TILE1);
  R_DrawPostFxPass("mblur_tile_neighbor", &pv);
}

void blurInto(GfxDrawContext c, const GfxScenePassView* view, const char* name, uint32_t source,
              uint32_t destination) {
  const GfxPassView pv = R_ScenePassViewport(view);
  bindTarget(c, destination);
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, source);
  R_DrawPostFxPass(name, &pv);
  // From here on the resolved-scene slot gives the blurred picture to whatever reads it next. This
  // waits until after the draw, when the destination is no longer being written by it.
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, destination);
}

}  // namespace

// Opens the post-effect scope and binds the current scene target; each call needs a matching
// R_EndMotionBlurPass to close the scope.
void R_BeginMotionBlurPass(GfxScenePassView* view) {
  int16_t camera[4];
  R_PostFxViewRect(view, camera);
  R_BeginPostFxScope(view, camera);
  const GfxDrawContext c = R_GetBatchDrawContext();
  const uint32_t current = R_CurrentSceneTarget(view);
  R_SetRenderTarget(c, current);
  R_SetTargetViewport(c.source, current);
  R_CommitViewport(c);
}

void R_EndMotionBlurPass(GfxScenePassView*) { R_EndPostFxScope(); }

// Reduces velocity to tiles in two passes, first along x into the ping-pong target, then along y
// into TILE0. Velocity serves here only for its size; this function doesn't bind it.
void R_MotionBlurTileMax(GfxDrawContext c, const GfxScenePassView* view, uint32_t velocity) {
  const GfxPassView pv = R_ScenePassViewport(view);
  uint16_t wv = 0, hv = 0, wt = 0, ht = 0;
  R_GetRenderTargetSize(velocity, &wv, &hv);
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE_VELOCITY_TILE0, &wt, &ht);
  // The start offset goes from a tile's centre to the centre of its first texel, followed by a
  // one-texel step. With 1920 texels in 96 tiles, a tile is 20 wide and the offset is -9.5 texels.
  R_SetCodeConstant(c.source, CONST_SRC_CODE_MOTION_BLUR_HQ_TILE_MAX_PARAMS, 0.5f * inverse(wv) - 0.5f * inverse(wt),
                    0.0f, inverse(wv), 0.0f);
  bindTarget(c, R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG);
  R_DrawPostFxPass("mblur_tile_downsample_0", &pv);
  R_SetCodeConstant(c.source, CONST_SRC_CODE_MOTION_BLUR_HQ_TILE_MAX_PARAMS, 0.0f,
                    0.5f * inverse(hv) - 0.5f * inverse(ht), 0.0f, inverse(hv));
  // The second pass reads the first one's output through the TILE0 slot, as the real TILE0 is now
  // the target.
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_SCENE_VELOCITY_TILE0, R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG);
  bindTarget(c, R_RENDERTARGET_SCENE_VELOCITY_TILE0);
  R_DrawPostFxPass("mblur_tile_downsample_1", &pv);
}

void R_MotionBlurFast(GfxDrawContext c, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                      uint32_t destination) {
  R_SetPostFxTexture(c.source, TEXTURE_SRC_CODE_SCENE_VELOCITY, velocity);
  R_MotionBlurTileMax(c, view, velocity);
  neighbourPass(c, view);
  static constexpr const char* QUALITY[3] = {"mblur_low", "mblur_med", "mblur_high"};
  const uint8_t q = view->post.motionBlurQuality;
  // Quality 3 and above uses the high shader, which keeps the index inside the table.
  blurInto(c, view, QUALITY[q < 3 ? q : 2], source, destination);
}

void R_MotionBlurOld(GfxDrawContext c, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                     uint32_t destination) {
  R_MotionBlurTileMax(c, view, velocity);
  neighbourPass(c, view);
  // This path ignores motionBlurQuality.
  blurInto(c, view, "mblur_old", source, destination);
}

void R_DrawMotionBlur(GfxDrawContext c, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                      uint32_t destination, uint32_t drawFlag) {
  // The draw flag asks the full-screen draws for the view's part of the
  // target; every pass here already draws over the view.
  (void)drawFlag;
  // Flushes surfaces batched for the earlier target before the passes rebind it.
  R_EndBatchSurface();
  // A missing dvar selects the old path.
  if (rdv.r_mbFastEnable && rdv.r_mbFastEnable->current.enabled)
    R_MotionBlurFast(c, view, velocity, source, destination);
  else
    R_MotionBlurOld(c, view, velocity, source, destination);
}
