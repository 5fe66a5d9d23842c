// The HUD's step at the end of the effect update pass.
#include "cgame/hud/cg_hud.h"

void CG_UpdateAfterEffects2(int32_t) {}
