// The client game's side of the effect frame: it opens the frame with the
// frame's time, view origin and exposure, hands the effects the computed
// view, then runs the 3D pass's local entities and HUD, queues their update
// passes and the step of their physics world. The effects run only in a frame whose
// view is active.
#include <cstring>

#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "effects/fx_frame.h"
#include "effects/marks/fx_marks.h"

namespace {

// Whether this frame opened the effect frame (the later steps follow it).
bool g_effectFrameOpen = false;

}  // namespace

void CG_ResetEffectFrameLists() {
  g_effectFrameOpen = false;
  FX_BeginClientFrame(0);
}

void CG_BeginEffectsFrame(int32_t localClientNum, int32_t) {
  const ClientGameState* cg = CG_GetClientGameState(localClientNum);
  if (!cg) return;
  FX_BeginMarksFrame(localClientNum, CG_CurrentTime());
  // Effects light with the exposure the frame is tone-mapped with.
  FX_BeginFrame(localClientNum, CG_CurrentTime(), cg->refdef.origin, CG_GetExposureScale(localClientNum));
  g_effectFrameOpen = true;
}

void CG_EffectsPass(int32_t localClientNum, int32_t pass) {
  if (!g_effectFrameOpen) return;
  if (pass == 2) {
    const ClientGameState* cg = CG_GetClientGameState(localClientNum);
    if (!cg) return;
    FX_QueueGlassUpdate(localClientNum);
    const ViewDefinition& view = cg->refdef;
    FxViewParms parms{};
    std::memcpy(parms.origin, view.origin, sizeof(parms.origin));
    std::memcpy(parms.axis, view.axis, sizeof(parms.axis));
    parms.tanHalfFov[0] = view.tanHalfFovX;
    parms.tanHalfFov[1] = view.tanHalfFovY;
    parms.zNear = view.zNear;
    FX_SetCamera(localClientNum, &parms, false);
  } else if (pass == 4) {
    // The 3D pass's client-game part runs here on the main thread, ahead of
    // the update and draw passes, so its tracers, head icons and world
    // sprites are in this frame's lists when the workers draw them.
    CG_RunLocalEntities(localClientNum);
    CG_DrawHudIn3DPass(localClientNum);
    FX_QueueUpdatePasses(localClientNum);
  }
  // Pass 5 is queued by the update passes themselves.
}

void CG_QueueEffectsPhysics(int32_t localClientNum) {
  if (g_effectFrameOpen) FX_QueuePhysicsStep(localClientNum);
}
