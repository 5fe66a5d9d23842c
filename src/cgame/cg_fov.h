// The field of view: the player's, the zoom and variable zoom, the lerps the
// server starts, the player scale and the vehicle mapping, and the view
// tangents and focal length with the focus-dependent field of view. Beside
// it: the zoom scale and the radar jam.
#pragma once

#include <cstdint>

struct ClientGameState;
struct MemFile;
struct PlayerState;

inline constexpr float CG_FOV_MAX = 170.0f;
inline constexpr uint32_t CG_WEAPON_STATE_ZOOM_IN = 47;
inline constexpr uint32_t CG_WEAPON_STATE_ZOOM_OUT = 48;
// Variable-zoom direction: toward zoom level 1 or toward zoom level 0.
inline constexpr int32_t CG_VARIABLE_ZOOM_TO_1 = 2;
inline constexpr int32_t CG_VARIABLE_ZOOM_TO_0 = 3;

float CG_ComputeFieldOfView(int32_t localClientNum);
// Sets the view tangents from CG_ComputeFieldOfView (the lerps count down
// there), then the focal length and the focus-dependent field of view.
void CG_ComputeFovAndFocalLength(int32_t localClientNum);
// The field of view of this frame's view in degrees (as the last
// CG_ComputeFovAndFocalLength found it, zoom and weapon state included; 0
// before the first view).
float CG_GetViewFov(int32_t localClientNum);
// 0 when not in a variable-zoom transition.
float CG_GetVariableZoomFov(int32_t localClientNum, const PlayerState* ps, uint32_t weapon);
void CG_SetVariableZoom(int32_t localClientNum, int32_t direction, float fraction);
float CG_GetZoomScale(int32_t localClientNum);

// The radar jam from the frame's jam distance.
bool CG_IsRadarJammedAt(float distance);
float CG_GetRadarJamFraction(float distance);
bool CG_IsRadarJammed();

// Level save: the two lerps as nine 4-byte values (start, target,
// remaining and duration of the field-of-view lerp; start, current and
// target scale, remaining and duration of the scale lerp), and the view's
// turret byte; each restore reads what its save wrote, in that order.
void CG_SaveFovState(MemFile* file);
void CG_RestoreFovState(MemFile* file);
void CG_SaveViewByte(MemFile* file);
void CG_RestoreViewByte(MemFile* file);

void CG_RegisterFovDvars();
