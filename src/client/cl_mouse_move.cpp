// The mouse's share of the user command: the movement accumulated from the
// cursor, filtered and accelerated, turns the view or strafes.
#include <algorithm>
#include <cmath>

#include "cgame/cg_aimassist.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_input_buttons.h"
#include "client/cl_mouse.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_window.h"

namespace {

// Mouse deltas arrive event by event in CL_MouseEvent, which first decides whether a menu, the
// console or the game owns the cursor. Those for the game add up in one of two slots in
// ClientActive until CL_MouseMove builds a command. It drains them through CL_GetMouseMovement,
// which scales them and swaps the slots, so each read consumes the movement. turnByMouse then
// changes view angles or move bytes, and aim assist has the final word on the angles.
constexpr int32_t DISPLAY_FULLSCREEN = 0;
constexpr int32_t DISPLAY_WINDOWED = 2;

float dvarValue(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
bool dvarEnabled(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
bool buttonActive(int32_t slot) {
  const InputButton* b = IN_GetButton(0, slot);
  return b && b->active;
}
// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int32_t roundHalfUp(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }
// The range is symmetric, leaving out -128, so a clamped value still fits an int8_t when negated.
int32_t clampMove(int32_t v) { return v < -127 ? -127 : (v > 127 ? 127 : v); }

// A limit of 0 means none. At 90 degrees per second a 16 ms frame allows 1.44 degrees, so a delta
// of -2 becomes -1.44.
float limitStep(float delta, float limitPerSecond, uint32_t frameMsec) {
  if (limitPerSecond == 0.0f) return delta;
  const float limit = static_cast<float>(frameMsec) * limitPerSecond / 1000.0f;
  return delta > limit ? limit : (delta < -limit ? -limit : delta);
}

void turnByMouse(ClientActive* ca, const PlayerState& ps, UserCmd* cmd, float mx, float my, uint32_t frameMsec);

}  // namespace

// True means the game owns the cursor, even when the movement is dropped for want of a client or
// during a pause.
bool CL_MouseEvent(int32_t x, int32_t y, int32_t dx, int32_t dy) {
  const uint32_t catchers = Key_GetCatchers(0);
  const ClUiHooks& ui = CL_GetUiHooks();
  const bool windowedMode = Dvar_GetIntByName("r_displayMode") != DISPLAY_FULLSCREEN;
  // A legacy menu: the cursor is its pointer.
  if (catchers & KEYCATCH_UI) {
    if (ui.uiMouseEvent) ui.uiMouseEvent(0, x, y);
    if (windowedMode) IN_ClipCursorToClient(false);
    return false;
  }
  // With both catchers set the console wins and this menu gets no movement.
  if (!(catchers & KEYCATCH_CONSOLE) && (catchers & KEYCATCH_LUI)) {
    IN_ShowCursor(false);
    if (windowedMode) IN_ClipCursorToClient(false);
    if (const auto move = CL_GetLuiHooks().luiMouseMoveEvent) move(0, x, y);
    return false;
  }
  if (catchers & KEYCATCH_CONSOLE) {
    // The console types; the desktop may have the cursor in a framed window.
    if (Dvar_GetIntByName("r_displayMode") == DISPLAY_WINDOWED) IN_ShowCursor(true);
    if (windowedMode) IN_ClipCursorToClient(false);
    return false;
  }
  // Playing: the game owns the cursor.
  IN_ShowCursor(false);
  IN_ClipCursorToClient(true);
  ClientActive* ca = CL_GetClientActive(0);
  if (!ca) return true;
  // Paused: re-centred but not turning.
  if (com_dvars.sv_running && com_dvars.sv_running->current.enabled && com_dvars.cl_paused &&
      com_dvars.cl_paused->current.integer == 1)
    return true;
  // Added, not assigned, as several events may come between two reads.
  ca->mouseDx[ca->mouseIndex] += dx;
  ca->mouseDy[ca->mouseIndex] += dy;
  return true;
}

void CL_GetMouseMovement(ClientActive* ca, float* outX, float* outY) {
  *outX = *outY = 0.0f;
  if (!ca) return;
  float mx;
  float my;
  // The filter averages this read's slot with the previous one: 10 now and 4 before give 7. Each
  // movement counts half in two successive reads.
  if (dvarEnabled("m_filter")) {
    mx = static_cast<float>(ca->mouseDx[0] + ca->mouseDx[1]) * 0.5f;
    my = static_cast<float>(ca->mouseDy[0] + ca->mouseDy[1]) * 0.5f;
  } else {
    mx = static_cast<float>(ca->mouseDx[ca->mouseIndex]);
    my = static_cast<float>(ca->mouseDy[ca->mouseIndex]);
  }
  // The slot just read stays as the filter's previous one, and the other is emptied for new
  // events. This comes before the gamepad return, so movement made while a gamepad is enabled is
  // dropped rather than saved up.
  ca->mouseIndex ^= 1;
  ca->mouseDx[ca->mouseIndex] = 0;
  ca->mouseDy[ca->mouseIndex] = 0;
  if (CL_IsGamepadEnabled(0)) return;
  // Callers outside the command builder may come with a zero frame: no
  // acceleration term then rather than a division by zero.
  const uint32_t frameMsec = IN_GetFrameMsec();
  // Speed in counts per millisecond raises the sensitivity: a move of 30, 40 in 10 ms is 5, which
  // at an acceleration of 0.1 adds 0.5.
  const float rate = frameMsec ? std::sqrt(mx * mx + my * my) / static_cast<float>(frameMsec) * dvarValue("cl_mouseAccel", 0.0f) : 0.0f;
  const float scale = ca->mouseSensitivityScale != 0.0f ? ca->mouseSensitivityScale : 1.0f;
  const float factor = (rate + dvarValue("sensitivity", 5.0f)) * scale;
  *outX = factor * mx;
  *outY = factor * my;
  AimAssist_ScaleMouseInput(0, outX, outY);
}

void CL_MouseMove(UserCmd* cmd, float frameSeconds) {
  const uint32_t frameMsec = IN_GetFrameMsec();
  ClientActive* ca = CL_GetClientActive(0);
  // Leaving before the read keeps the accumulated movement for the next command.
  if (!ca || frameMsec == 0) return;
  float mx;
  float my;
  // Read before the frozen check, so movement made while frozen is discarded and cannot jerk the
  // view afterwards.
  CL_GetMouseMovement(ca, &mx, &my);
  ca->lastMousePitch = ca->lastMouseYaw = ca->lastMouseSpare = 0.0f;
  const ClInputPlayerState input(0);
  const PlayerState& ps = input.get();
  if (ps.pmFlags & PMF_FROZEN) return;
  if (mx != 0.0f || my != 0.0f) turnByMouse(ca, ps, cmd, mx, my, frameMsec);
  // Aim assist may pull the view on.
  // The mouse has no axes or speed limits of its own to hand over.
  const AimInput in{frameSeconds, static_cast<float>(CL_GetClientFrameMsec()) / 1000.0f, ca->viewAngles[0], 0.0f, 0.0f,
                    ca->viewAngles[1], 0.0f, 0.0f, 0.0f, 0.0f, cmd->buttons, 0, cmd->aimTarget, cmd->meleeDistance};
  // All four results are copied back unconditionally, so a hook must fill each one: a field left
  // alone would put zero into the view or the command.
  AimOutput out{};
  if (const auto assist = CL_GetCommandGameHooks().mouseAimAssist)
    assist(&in, &out);
  else
    AimAssist_UpdateMouse(&in, &out);
  ca->viewAngles[0] = out.pitch;
  ca->viewAngles[1] = out.yaw;
  cmd->aimTarget = out.aimTarget;
  cmd->meleeDistance = out.meleeDistance;
}

namespace {

void turnByMouse(ClientActive* ca, const PlayerState& ps, UserCmd* cmd, float mx, float my, uint32_t frameMsec) {
  const bool strafe = buttonActive(KB_STRAFE);
  if (strafe) {
    cmd->rightMove = static_cast<int8_t>(clampMove(cmd->rightMove + roundHalfUp(mx * dvarValue("m_side", 0.25f))));
  } else {
    // At the default 0.022, an mx of 50 turns 1.1 degrees; rightward movement lowers the yaw.
    const float yawDelta = limitStep(mx * dvarValue("m_yaw", 0.022f), ca->yawSpeedLimit, frameMsec);
    ca->viewAngles[1] -= yawDelta;
    ca->lastMouseYaw = -yawDelta;
  }
  const dvar* freelook = Dvar_FindVar("cl_freelook");
  const bool freeLook = buttonActive(KB_MLOOK) || !freelook || freelook->current.enabled;
  // While strafing, vertical movement drives forwardMove even with free look on.
  if (freeLook && !strafe) {
    const float pitchDelta = limitStep(my * dvarValue("m_pitch", 0.022f), ca->pitchSpeedLimit, frameMsec);
    ca->lastMousePitch = pitchDelta;
    ca->viewAngles[0] += pitchDelta;
  } else {
    cmd->forwardMove = static_cast<int8_t>(clampMove(cmd->forwardMove - roundHalfUp(my * dvarValue("m_forward", 0.25f))));
  }
  // A vehicle the mouse steers: its stick bytes follow the mouse.
  if (ps.otherFlags & POF_MOUSE_STEERS_DIRECT) {
    cmd->yawMove = static_cast<int8_t>(clampMove(cmd->yawMove + roundHalfUp(-2.0f * mx)));
    cmd->pitchMove = static_cast<int8_t>(clampMove(cmd->pitchMove + roundHalfUp(2.0f * my)));
  } else if (ps.otherFlags & POF_MOUSE_STEERS_VEHICLE) {
    const float sensitivity = dvarValue("m_vehMouseSteerSensitivity", 2.0f);
    // Clamped as a float first, so the conversion to an integer stays in range.
    const float yawSteer = std::clamp(mx * sensitivity, -127.0f, 127.0f);
    cmd->yawMove = static_cast<int8_t>(-clampMove(cmd->yawMove + roundHalfUp(yawSteer)));
    // Only the sign of m_pitch matters here: an inverted mouse also steers inverted.
    const float pitchSign = dvarValue("m_pitch", 0.022f) < 0.0f ? -1.0f : 1.0f;
    const float pitchSteer = std::clamp(pitchSign * my * sensitivity, -127.0f, 127.0f);
    cmd->pitchMove = static_cast<int8_t>(clampMove(cmd->pitchMove + roundHalfUp(pitchSteer)));
  }
}

}  // namespace
