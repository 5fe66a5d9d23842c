// The HUD-lighting view: the camera the lit HUD items (hud elements, the
// Lua interface's 3D widgets) are lit from. The renderer opens it with the
// view's origin and axis right before the view's HUD frame and closes it
// right after, so a lit draw outside the HUD frame finds it inactive.
// Main thread.
#pragma once

#include <cstdint>

struct CgHudLightingView {
  uint8_t active;
  int32_t localClientNum;
  float origin[3];
  float axis[3][3];
};

void CG_BeginHudLightingView(int32_t localClientNum, const float* origin, const float (*axis)[3]);
void CG_EndHudLightingView(int32_t localClientNum);
// Zeroes the record and the flag: the renderer abandoned its frame.
void CG_ResetHudLightingView();
const CgHudLightingView* CG_GetHudLightingView();
