// Stand-in of the world surfaces' preparation after a material sort: the
// world surface ordering is not built yet, so the step is recorded (tests
// see whether it ran and in which form).
#include "core/calllog.h"
#include "renderer/back/material/r_material.h"

void R_PrepareWorldSurfaces(bool refreshOnly) { CallLog_Recordf("R_PrepareWorldSurfaces %d", refreshOnly ? 1 : 0); }
