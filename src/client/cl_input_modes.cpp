/*
 * Fills or bends a user command where the normal stick and mouse handling doesn't apply as it
 * stands. The map selection moves a cursor and an arrow kept in the client game's state, and
 * writes them to the command only when the keys have confirmed. Remote control lets a few buttons
 * through and packs pad or mouse movement into two signed bytes. The view pull reads the moves
 * already in the command, so these must be filled in before it runs, and keeps its fade between
 * frames in viewTargetBlend.
 */
#include "client/cl_input_modes.h"

#include <algorithm>
#include <cmath>

#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_input_buttons.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/dvars/dvar.h"

namespace {

constexpr float RAD_TO_DEG = 57.295779513082320876798f;
// A direction stick shorter than this leaves the arrow where it is.
constexpr float DIRECTION_DEADZONE = 0.2f;
// An arrow angle (0..360) as the command's byte.
constexpr float SELECT_ANGLE_SCALE = 0.7083333f;

float dvarValue(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

// Gives -180 up to but not including 180, so a difference of two angles comes out as the short way
// round: 350 becomes 530, then 170, then -10.
float wrap180(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}

float wrap360(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0.0f ? a + 360.0f : a;
}

// A cursor position (0..1) as the command's byte: the centre of the
// overlay is 0, the edges wrap through 255 + 128.
uint8_t selectByte(float v) {
  // v must lie in 0..1, which the clamps before the call ensure. 0.5 rounds to 128 and wraps to 0;
  // 0 gives 128 and 1 gives 127.
  const int32_t n = static_cast<int32_t>(std::floor(v * 255.0f + 0.5f));
  return static_cast<uint8_t>(((n % 256) + 128) % 256);
}

int8_t steerByte(float v) { return static_cast<int8_t>(std::floor(std::clamp(v, -1.0f, 1.0f) * 127.0f + 0.5f)); }

// An input button's bit while it is held or was pressed since the last
// command; the press is taken.
void buttonBit(int32_t localClientNum, int32_t slot, uint32_t bit, UserCmd* cmd) {
  InputButton* b = IN_GetButton(localClientNum, slot);
  if (!b) return;
  if (b->active || b->wasPressed) cmd->buttons |= bit;
  b->wasPressed = 0;
}

}  // namespace

bool CL_LocationSelectMove(int32_t localClientNum, UserCmd* cmd) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs || !cmd) return false;
  CgLocationSelect& sel = cgs->locationSelect;
  // 1: the server has ended the selection.
  if (sel.mode == 0) {
    Key_RemoveCatcher(localClientNum, ~static_cast<uint32_t>(KEYCATCH_LOCATION_SELECT));
    return false;
  }
  // 2
  CL_StanceBits(localClientNum, cmd);
  const float dt = static_cast<float>(cgs->frameTime) / 1000.0f;
  // An overlay without height counts as square.
  const float aspect = sel.overlayHeight != 0.0f ? sel.overlayWidth / sel.overlayHeight : 1.0f;
  // 3: the cursor
  float x = CL_GetGamepadAxisValue(localClientNum, VA_SIDE);
  float y = CL_GetGamepadAxisValue(localClientNum, VA_FORWARD);
  // Only a stick longer than 1 is shortened, so a diagonal of (1, 1) becomes (0.71, 0.71) and is
  // no faster than a straight push, while a light push stays slow.
  const float length = std::sqrt(x * x + y * y);
  if (length > 1.0f) {
    x /= length;
    y /= length;
  }
  const float speed = dvarValue("cg_mapLocationSelectionCursorSpeed", 0.6f);
  sel.selectionX += x * speed * dt;
  // Positions are fractions of the overlay, so y is scaled by the aspect to cover the same
  // distance: on a 200 by 100 overlay a y step is twice the x step. Pushing forward lowers y.
  sel.selectionY -= y * speed * dt * aspect;
  // 4: the arrow turns toward the direction stick
  const bool withDirection = sel.mode < 0;
  if (withDirection) {
    const float dx = CL_GetGamepadAxisValue(localClientNum, VA_PITCH);
    const float dy = -CL_GetGamepadAxisValue(localClientNum, VA_YAW);
    if (std::sqrt(dx * dx + dy * dy) > DIRECTION_DEADZONE) {
      const float target = wrap360(std::atan2(dy, dx) * RAD_TO_DEG);
      const float convergence = dvarValue("cl_dirSelConvergenceTime", 0.05f);
      // Turns the short way by a share of the gap: from 350 toward 10 the gap is 20, and 0.01 s of
      // 0.05 s gives a step of 4.
      const float step = wrap180(target - sel.selectionAngle) * dt / convergence;
      sel.selectionAngle = wrap360(sel.selectionAngle + step);
    }
  }
  // 5
  sel.selectionX = std::clamp(sel.selectionX, 0.0f, 1.0f);
  sel.selectionY = std::clamp(sel.selectionY, 0.0f, 1.0f);
  sel.selectionAngle = std::clamp(sel.selectionAngle, 0.0f, 360.0f);
  // 6: the answer the keys gave
  const KeyState* keys = Key_GetState(localClientNum);
  const int32_t answer = keys ? keys->locationAnswer : 0;
  if (answer == 1) {
    cmd->buttons |= BUTTON_LOCATION_CONFIRM;
    cmd->selectX = selectByte(sel.selectionX);
    cmd->selectY = selectByte(sel.selectionY);
    cmd->selectAngle =
        withDirection ? static_cast<uint8_t>(std::floor(sel.selectionAngle * SELECT_ANGLE_SCALE + 0.5f)) : 0;
  } else if (answer == 2) {
    cmd->buttons |= BUTTON_LOCATION_CANCEL;
  }
  return true;
}

void CL_RemoteControlMove(int32_t localClientNum, UserCmd* cmd) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca || !cmd) return;
  // 1: only fire, use and use-reload get through, with the stance
  buttonBit(localClientNum, KB_ATTACK, BUTTON_ATTACK, cmd);
  buttonBit(localClientNum, KB_ACTIVATE, BUTTON_USE, cmd);
  buttonBit(localClientNum, KB_USE_RELOAD, BUTTON_USE_RELOAD, cmd);
  CL_StanceBits(localClientNum, cmd);
  cmd->buttons |= BUTTON_LOCK_VIEW;
  // 2: steering from the pad or the mouse
  float p;
  float y;
  if (CL_IsGamepadEnabled(localClientNum)) {
    const GamerProfile* profile = GamerProfile_GetForController(localClientNum);
    const float sign = profile && profile->invertedPitch ? 1.0f : -1.0f;
    p = (CL_GetGamepadAxisValue(localClientNum, VA_PITCH) + CL_GetGamepadAxisValue(localClientNum, VA_FORWARD)) *
        sign;
    y = -CL_GetGamepadAxisValue(localClientNum, VA_YAW) - CL_GetGamepadAxisValue(localClientNum, VA_SIDE);
  } else {
    float mx = 0.0f;
    float my = 0.0f;
    CL_GetMouseMovement(ca, &mx, &my);
    // Ten mouse units at 0.022 give 0.22, the byte 28; from 46 units on the steering is full.
    p = my * dvarValue("m_pitch", 0.022f);
    y = -mx * dvarValue("m_yaw", 0.022f);
  }
  // 3
  buttonBit(localClientNum, KB_ATTACK_AKIMBO, BUTTON_ATTACK, cmd);
  // 4
  cmd->remotePitch = steerByte(p);
  cmd->remoteYaw = steerByte(y);
}

bool CL_ViewTargetConvergence(int32_t localClientNum, UserCmd* cmd, float frameSeconds, float* pitch, float* yaw) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca || !cmd || !pitch || !yaw) return false;
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  const PlayerViewTarget& target = ps.viewTarget;
  // 1
  if (ps.pmType == PM_UFO) return false;
  // 2
  const bool on = (ps.otherFlags & POF_VIEW_TARGET) != 0;
  if (!on) {
    // With the flag off the pull goes on until the blend has faded to 0; a zero blend time ends it
    // at once.
    if (ca->viewTargetBlend == 0.0f) return false;
    if (target.blendTime == 0.0f) {
      ca->viewTargetBlend = 0.0f;
      return false;
    }
  }
  // 3: the pull replaces aim assist's target
  cmd->aimTarget = CL_AIM_TARGET_NONE;
  cmd->meleeDistance = 0;
  // 4
  float blend = ca->viewTargetBlend;
  // A zero blend time can't be divided by, so the blend jumps to its end instead. With 0.5 s, a
  // frame of 0.05 s moves it by 0.1.
  if (target.blendTime == 0.0f)
    blend = on ? 1.0f : 0.0f;
  else
    blend += (on ? frameSeconds : -frameSeconds) / target.blendTime;
  blend = std::clamp(blend, 0.0f, 1.0f);
  ca->viewTargetBlend = blend;
  // 5
  const float weight = frameSeconds * target.convergenceRate * blend;
  const float offsets[2] = {std::clamp(cmd->pitchMove / 127.0f, -1.0f, 1.0f),
                            std::clamp(cmd->yawMove / 127.0f, -1.0f, 1.0f)};
  // 6
  float* given[2] = {pitch, yaw};
  for (int32_t axis = 0; axis < 2; ++axis) {
    const float view = ca->viewAngles[axis];
    const float current = wrap180(view + ps.deltaAngles[axis] - target.angles[axis]);
    const float wanted = target.offsetRange[axis] * offsets[axis];
    float next = current + (wanted - current) * weight;
    const bool sameSide = wanted == 0.0f || (wanted > 0.0f) == (current > 0.0f);
    const float limit = frameSeconds * target.maxSpeed * target.offsetRange[axis];
    // The speed limit holds only while the view drifts back toward the wanted offset on the same
    // side. With range 15, maxSpeed 1 and 0.02 s it is 0.3, so a current 20 that would go to 18
    // goes to 19.7.
    if (sameSide && std::fabs(current) > std::fabs(wanted) && std::fabs(current - next) > limit)
      next = current > 0.0f ? current - limit : current + limit;
    // Adding the change to the view, and not using the wrapped offset itself, keeps the view from
    // jumping by a whole turn or by deltaAngles.
    const float newAngle = view + (next - current);
    *given[axis] = (1.0f - blend) * *given[axis] + blend * newAngle;
  }
  return true;
}
