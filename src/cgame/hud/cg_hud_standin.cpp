// Recording stand-ins of the HUD's drawing parts the frame calls
// (cg_hud_services.h): each call goes to the call log.
#include "cgame/hud/cg_hud_services.h"

#include "core/calllog.h"

void CG_DrawRemoteViewOverlay(int32_t lc) { CallLog_Recordf("CG_DrawRemoteViewOverlay %d", lc); }
void CG_BeginHud3DEffects(int32_t lc) { CallLog_Recordf("CG_BeginHud3DEffects %d", lc); }
int32_t CG_CurrentRenderViewIndex() { return 0; }
void CG_EndHud3DEffects(int32_t lc, int32_t viewIndex) { CallLog_Recordf("CG_EndHud3DEffects %d %d", lc, viewIndex); }
