// Night-vision goggles on the view: whether the night vision slot is shown
// and the fade to and from black while the goggles go on and come off (two
// weapon states of the player), the night and thermal fog overrides the
// server installs in the renderer's override fog slot while they are in
// use, and the digital-distortion parameters. Main thread.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

struct PlayerState;

void CG_RegisterNightVisionDvars();
// Pending overrides and the distortion forgotten (a new map).
void CG_ResetNightVision(int32_t localClientNum);

bool CG_NightVisionActive(int32_t localClientNum);
// Active, or forced on by the player state.
bool CG_NightVisionOn(int32_t localClientNum);
// The fade and CG_NightVisionOn.
bool CG_NightVisionState(int32_t localClientNum, float* fade);
float CG_NightVisionFade(int32_t localClientNum);
bool CG_NightVisionDark(int32_t localClientNum);

// The fog overrides behind "nightfog", "thermalfog", "clearnightfog" and
// "clearthermalfog": kept, and applied at once while their mode is on.
void CG_SetNightFog(int32_t localClientNum, float seconds, const GfxFogBlock* fog);
void CG_SetThermalFog(int32_t localClientNum, float seconds, const GfxFogBlock* fog);
void CG_ClearNightFog(int32_t localClientNum);
void CG_ClearThermalFog(int32_t localClientNum);
// The frame: installs or restores a pending override when night vision or
// the thermal view switched since the last frame.
void CG_UpdateFogOverrides(int32_t localClientNum);

void CG_SetDigitalDistortion(int32_t localClientNum, float amount, float rate);
float CG_GetDigitalDistortion(int32_t localClientNum, float* rate);
