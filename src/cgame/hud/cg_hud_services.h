// What the HUD frame hands to the HUD's drawing parts. The damage and
// grenade indicators, the friendly-fire icon, the crosshair, the scope
// reticle pass and the night-vision flag live in cg_indicators.cpp and
// cg_crosshair.cpp, the objective follow text in cg_compass_objectives.cpp,
// the name texts in cg_names.h; the parts not built yet (the remote-view
// overlay, the HUD's 3D effects) are recording stand-ins
// (cg_hud_standin.cpp): each call goes to the call log; each part
// replaces its own.
#pragma once

#include <cstdint>

void CG_DrawRemoteViewOverlay(int32_t localClientNum);
void CG_UpdateNightVisionFlag(int32_t localClientNum);
void CG_DrawDamageFlash(int32_t localClientNum);
void CG_DrawDamageDirection(int32_t localClientNum);
void CG_DrawObjectiveFollowText(int32_t localClientNum);
// True when the friendly-fire crosshair was drawn (the normal one is then
// skipped); the test alone does not draw.
bool CG_DrawFriendlyFireCrosshair(int32_t localClientNum);
bool CG_IsFriendlyFireCrosshairShown(int32_t localClientNum);
void CG_DrawCrosshair(int32_t localClientNum);
void CG_DrawGrenadeIndicators(int32_t localClientNum);
void CG_DrawScopeReticlePass(int32_t localClientNum);
// The frame's HUD 3D effects: collection begun, and handed to a view.
void CG_BeginHud3DEffects(int32_t localClientNum);
int32_t CG_CurrentRenderViewIndex();
void CG_EndHud3DEffects(int32_t localClientNum, int32_t viewIndex);
