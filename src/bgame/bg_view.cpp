/*
 * Turns the angles of a command into the player's view angles and then holds them inside the
 * limits of what the player is doing. PM_UpdateViewAngles drives it: it rebuilds the view from
 * command plus deltaAngles, then picks the link, mantle, ladder or prone limits from the player
 * state. Most yaw and pitch limits go through holdAround, which shifts the view and deltaAngles by
 * the same amount. The clamps therefore need the freshly rebuilt angles and must run after that
 * step.
 */
#include "bgame/bg_view.h"

#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_prone.h"
#include "bgame/bg_stance.h"
#include "core/math/math_angles.h"

namespace {

float cmdDegrees(int32_t value) { return static_cast<float>(value) * PM_CMD_ANGLE_TO_DEGREES; }

float dvarOr(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Holds angle within limit of centre by moving deltaAngles: the view lands
// on the near edge and the excess goes into delta.
void holdAround(float* angle, float* delta, float centre, float offset, float limit, bool wrap360) {
  // The offset is centre minus angle. With centre 90, limit 85 and a view at 0, the offset is 90
  // and the excess 5, so delta grows by 5 and the view lands on 5, which is 90 - 85.
  if (std::fabs(offset) <= limit) return;
  const float excess = offset > 0.0f ? offset - limit : offset + limit;
  *delta += excess;
  const float edge = excess > 0.0f ? centre - limit : centre + limit;
  *angle = wrap360 ? PM_AngleWrap360(edge) : PM_AngleWrap180(edge);
}

// The heading of the vector's horizontal part in 0 to 360 degrees: (0, -1) gives -90 and is
// answered as 270. A vertical or zero vector answers 0.
float yawOf(const float* v) {
  if (v[0] == 0.0f && v[1] == 0.0f) return 0.0f;
  float yaw = std::atan2(v[1], v[0]) * (180.0f / 3.14159265f);
  if (yaw < 0.0f) yaw += 360.0f;
  return yaw;
}

}  // namespace

float PM_AngleWrap180(float angle) {
  const float turns = angle / 360.0f;
  // Rounds to the nearest whole turn and removes it: 190 becomes -170. Exactly 180 becomes -180,
  // so the upper end of the range is not produced.
  return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

float PM_AngleWrap360(float angle) {
  const float turns = angle / 360.0f;
  float wrapped = (turns - std::floor(turns)) * 360.0f;
  // A tiny negative angle can round up to exactly one whole turn in float; this folds it back to
  // 0.
  if (wrapped >= 360.0f) wrapped -= 360.0f;
  return wrapped;
}

bool PM_IsViewLinked(const PlayerState* ps) {
  return (ps->pmType == PM_NORMAL_LINKED && !(ps->linkFlags & LINK_FREE_VIEW)) ||
         (ps->linkFlags & LINK_VIEW_FOLLOWS) || (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON);
}

// No limit applies and deltaAngles is only read, so the view follows the command freely.
void PM_SetViewAnglesUnclamped(PlayerState* ps, const UserCmd* cmd) {
  for (int i = 0; i < 3; ++i) ps->viewAngles[i] = PM_AngleWrap180(cmdDegrees(cmd->angles[i]) + ps->deltaAngles[i]);
}

void PM_SetViewAnglesFromCmd(PlayerState* ps, const UserCmd* cmd) {
  float up = dvarOr(bg_dvars.player_view_pitch_up, 85.0f);
  float down = dvarOr(bg_dvars.player_view_pitch_down, 85.0f);
  // The suit code gets both limits by pointer, so this has to come before they are compared with
  // the pitch.
  PM_MechPitchClamps(ps, &up, &down);
  const bool freePitch =
      (ps->pmType == PM_NORMAL_LINKED || ps->pmType == PM_DEAD_LINKED) && (ps->linkFlags & LINK_FREE_VIEW);
  for (int i = 0; i < 3; ++i) {
    const float a = cmdDegrees(cmd->angles[i]);
    float v = PM_AngleWrap180(a + ps->deltaAngles[i]);
    // Only pitch is limited here, with positive values looking down; yaw and roll pass through.
    if (i == 0 && !freePitch) {
      if (v > down) {
        v = down;
        // A command pitch of 100 with no delta and a limit of 85 stores a delta of -15. When the
        // next command says 95, the view is at 80 at once instead of first working off the
        // overshoot.
        ps->deltaAngles[0] = down - a;
      } else if (v < -up) {
        v = -up;
        ps->deltaAngles[0] = -up - a;
      }
    }
    ps->viewAngles[i] = PM_AngleWrap180(v);
  }
}

void PM_ClampLinkedView(PlayerState* ps, float oldYaw) {
  for (int axis = 0; axis < 2; ++axis) {
    const float clamp = ps->linkViewClamp[axis];
    // A clamp of 180 or more covers the whole circle, so that axis is free.
    if (clamp >= 180.0f) continue;
    const float centre = ps->linkViewCenter[axis];
    // Measured through the old yaw: a turn of more than half a circle in
    // one slice still counts the right way round.
    const float offset = axis == 0 ? AngleDelta(centre, ps->viewAngles[0])
                                   : AngleDelta(centre, oldYaw) + AngleDelta(oldYaw, ps->viewAngles[1]);
    // With centre 0, limit 90 and a yaw going from 170 to 190, the offset is -170 - 20 = -190 and
    // the view lands on 90, the side it came from. A direct measurement would give +170 and throw
    // it to the opposite edge at 270.
    holdAround(&ps->viewAngles[axis], &ps->deltaAngles[axis], centre, offset, clamp, true);
  }
}

void PM_ClampLadderYaw(PlayerState* ps) {
  // The player looks against the ladder's normal, hence the half turn. The sum may exceed 360; the
  // angle difference and the final wrap take care of that.
  const float facing = yawOf(ps->ladderNormal) + 180.0f;
  const float d = AngleDelta(facing, ps->viewAngles[1]);
  holdAround(&ps->viewAngles[1], &ps->deltaAngles[1], facing, d, PM_LADDER_YAW_LIMIT, true);
}

// The delta must be proneDirection minus the present view yaw, measured after any turn of the
// body.
void PM_ClampProneViewYaw(PlayerState* ps, float delta) {
  holdAround(&ps->viewAngles[1], &ps->deltaAngles[1], ps->proneDirection, delta, PM_PRONE_VIEW_YAW_LIMIT, true);
}

void PM_ClampProneViewPitch(PlayerState* ps) {
  const float e = AngleDelta(ps->proneViewPitch, ps->viewAngles[0]);
  // Wrapped to the signed range, so that an upward pitch stays negative for the comparisons made
  // on it.
  holdAround(&ps->viewAngles[0], &ps->deltaAngles[0], ps->proneViewPitch, e, PM_PRONE_VIEW_PITCH_LIMIT, false);
}

void PM_UpdateProneYaw(Pmove* pm, PlayerState* ps, float msec, const UserCmd* cmd, uint8_t handler, float) {
  const float d = AngleDelta(ps->proneDirection, ps->viewAngles[1]);
  const bool moving = cmd->forwardMove != 0 || cmd->rightMove != 0;
  // A resting body waits until the view is more than 80 degrees off. Moving or holding the prone
  // button makes it follow any difference.
  if (std::fabs(d) > PM_PRONE_BODY_LAG || (moving && d != 0.0f) || (cmd->buttons & BUTTON_PRONE)) {
    // At 55 degrees per second, a slice of 50 ms turns the body by 2.75 degrees.
    const float step = msec * PM_PRONE_TURN_RATE * 0.001f;
    float direction;
    // A step larger than the remaining difference ends exactly on the view, so the body does not
    // overshoot and swing back.
    if (step > std::fabs(d)) direction = ps->viewAngles[1];
    else if (d > 0.0f) direction = ps->proneDirection - step;
    else direction = ps->proneDirection + step;
    BG_UpdateProneAngles(pm, ps, direction, handler);
    ps->proneDirection = direction;
  }
  // Measured again because the body may just have turned; the old difference would clamp the view
  // too tightly.
  const float d2 = AngleDelta(ps->proneDirection, ps->viewAngles[1]);
  if (d2 != 0.0f) BG_UpdateProneAngles(pm, ps, ps->proneDirection, handler);
  PM_ClampProneViewYaw(ps, d2);
  PM_ClampProneViewPitch(ps);
}

void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float msec, UserCmd* cmd, uint8_t handler) {
  // The dead and all types ordered after them keep the angles they had.
  if (ps->pmType >= PM_DEAD) return;
  if ((ps->pmFlags & PMF_CONTROLS_LOCKED) || (cmd->buttons & BUTTON_LOCK_VIEW)) {
    PM_SetViewAnglesUnclamped(ps, cmd);
    return;
  }
  // Saved before the rebuild overwrites it; the linked clamp needs it to tell which way the view
  // turned.
  const float oldYaw = ps->viewAngles[1];
  PM_SetViewAnglesFromCmd(ps, cmd);
  // A linked view returns here, so the mantle, ladder and prone limits do not add to the link's
  // own clamp.
  if (PM_IsViewLinked(ps)) {
    PM_ClampLinkedView(ps, oldYaw);
    constexpr uint32_t ALL = PMF_PRONE | PMF_STAND_DISALLOWED | PMF_CROUCH_DISALLOWED;
    // With all three flags set the body simply takes the view's yaw, which leaves no offset
    // between them.
    if ((ps->pmFlags & ALL) == ALL) ps->proneDirection = ps->viewAngles[1];
    return;
  }
  if (ps->pmFlags & PMF_MANTLE) {
    const bool changed = cmd->angles[0] != pm->oldcmd.angles[0] || cmd->angles[1] != pm->oldcmd.angles[1] ||
                         cmd->angles[2] != pm->oldcmd.angles[2];
    Mantle_ApplyViewLimits(ps, cmd, changed);
    return;
  }
  // A player with his feet on something may turn freely even while the ladder flag is set.
  if ((ps->pmFlags & PMF_LADDER) && ps->groundEntityNum == ENTITYNUM_NONE) PM_ClampLadderYaw(ps);
  if (ps->pmFlags & PMF_PRONE) PM_UpdateProneYaw(pm, ps, msec, cmd, handler, oldYaw);
}
