#include "cgame/hud/cg_hud_lighting.h"

#include <cstring>

namespace {
CgHudLightingView view{};
}  // namespace

void CG_BeginHudLightingView(int32_t localClientNum, const float* origin, const float (*axis)[3]) {
  view.localClientNum = localClientNum;
  if (origin)
    std::memcpy(view.origin, origin, sizeof(view.origin));
  else
    std::memset(view.origin, 0, sizeof(view.origin));
  if (axis)
    std::memcpy(view.axis, axis, sizeof(view.axis));
  else
    std::memset(view.axis, 0, sizeof(view.axis));
  view.active = 1;
}

void CG_EndHudLightingView(int32_t) { view.active = 0; }

void CG_ResetHudLightingView() { view = CgHudLightingView{}; }

const CgHudLightingView* CG_GetHudLightingView() { return &view; }
