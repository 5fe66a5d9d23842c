// The spline debug dvars. Kept apart from the table access so that code
// which only reads splines does not pull in the dvar registry.
#include "core/dvars/dvar.h"
#include "core/math/spline.h"

namespace {
// DVAR_NO_CONFIG, DVAR_SAVEGAME and the render-backend denial.
inline constexpr uint32_t SPLINE_DEBUG_DVAR_FLAGS = 0xC4;
}  // namespace

void Spline_RegisterDvars() {
  Dvar_RegisterBool("cSplineDebugRender", false, SPLINE_DEBUG_DVAR_FLAGS);
  Dvar_RegisterBool("cSplineDebugRenderData", false, SPLINE_DEBUG_DVAR_FLAGS);
  Dvar_RegisterBool("cSplineDebugRenderCorridor", false, SPLINE_DEBUG_DVAR_FLAGS);
  Dvar_RegisterInt("cSplineDebugRenderSplineId", 0, 0, 2048, SPLINE_DEBUG_DVAR_FLAGS);
}
