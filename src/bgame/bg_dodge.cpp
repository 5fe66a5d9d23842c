// Dodge.
#include "bgame/bg_dodge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// Action buttons that refuse a dodge: attack, sprint-melee, use-reload,
// ADS and the two offhands.
constexpr uint32_t DODGE_REFUSING_BUTTONS = 0xC901;
// A dodge waits this long after a slide's or a slam's end.
constexpr int32_t DODGE_AFTER_SLAM_MS = 500;
// The double-tap byte of the command.
constexpr uint8_t TAP_FORWARD = 1;
constexpr uint8_t TAP_BACK = 2;
constexpr uint8_t TAP_LEFT = 3;
constexpr uint8_t TAP_RIGHT = 4;
// The direction in the event's parameter.
constexpr uint32_t DODGE_EVENT_DIRECTION_SHIFT = 15;
// A normal shorter than this is no plane.
constexpr float CLIMB_NORMAL_MIN_LENGTH_SQ = 0.001f;

// The flag outlives dodgeEndTime until finishIfOver clears it, so code that needs a dodge still in
// its time must compare the clock as well.
bool dodging(const PlayerState* ps) { return (ps->dodgeFlags & DODGE_FLAG_ACTIVE) != 0; }

// The stick's request, when it makes one. In the air either axis past the
// threshold dodges its way, the side axis winning only when it is pushed
// further; on the ground a forward push of DODGE_GROUND_FORWARD_LIMIT or
// more rules a stick dodge out.
bool stickRequest(int32_t f, int32_t r, bool airborne, uint32_t* direction) {
  if (!airborne && f >= DODGE_GROUND_FORWARD_LIMIT) return false;
  bool passed = false;
  if (airborne && f >= DODGE_STICK_THRESHOLD) {
    *direction = DODGE_FORWARD;
    passed = true;
  } else if (f <= -DODGE_STICK_THRESHOLD) {
    *direction = DODGE_BACK;
    passed = true;
  }
  // The comparison is strict, so a tie keeps forward or back. In the air f = 110 with r = -120
  // first picks forward, then left replaces it. With f = -110 and r = 110 it stays back.
  if (std::abs(f) < std::abs(r)) {
    if (r >= DODGE_STICK_THRESHOLD) {
      *direction = DODGE_RIGHT;
      passed = true;
    } else if (r <= -DODGE_STICK_THRESHOLD) {
      *direction = DODGE_LEFT;
      passed = true;
    }
  }
  return passed;
}

// A double-tapped direction while the stick is pushed; never forward on
// the ground.
bool tapRequest(uint8_t tap, int32_t f, int32_t r, bool airborne, uint32_t* direction) {
  if (f == 0 && r == 0) return false;
  switch (tap) {
    case TAP_FORWARD:
      if (!airborne) return false;
      *direction = DODGE_FORWARD;
      return true;
    case TAP_BACK: *direction = DODGE_BACK; return true;
    case TAP_LEFT: *direction = DODGE_LEFT; return true;
    case TAP_RIGHT: *direction = DODGE_RIGHT; return true;
    default: return false;
  }
}

// The dodge is over: the flag goes and the stance is told to stand.
void finishIfOver(PlayerState* ps) {
  if (!dodging(ps) || ps->commandTime <= ps->dodgeEndTime) return;
  ps->dodgeFlags &= ~DODGE_FLAG_ACTIVE;
  BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
}

// A running dodge that the view turned away from ends now.
void endOnTurn(PlayerState* ps) {
  if (!dodging(ps) || ps->commandTime > ps->dodgeEndTime) return;
  // Both yaws are wrapped first and their difference is not: a turn across
  // the wrap counts as the long way round.
  const float yaw = AngleDelta(ps->viewAngles[1], 0.0f);
  // A dodge begun at yaw 170 ends when the view reaches -170, since the difference is 340. Putting
  // the end one millisecond in the past lets finishIfOver clear the flag in the same command, and
  // the recharge and the repeat wait count from there.
  if (std::fabs(yaw - ps->dodgeYaw) > 180.0f) ps->dodgeEndTime = ps->commandTime - 1;
}

}  // namespace

int32_t PM_GetDodgeEnergyMax() { return DODGE_ENERGY_MAX; }

int32_t PM_GetDodgeEnergy(const PlayerState* ps, int32_t time) {
  // An end time of 0 stands for never having dodged, so the stored energy is not read.
  if (ps->dodgeEndTime == 0) return DODGE_ENERGY_MAX;
  if (time <= ps->dodgeEndTime) return ps->dodgeEnergy;
  // The sum is taken in 64 bits because 20 per millisecond would overflow 32 bits after about 30
  // hours without a dodge. From 50000 stored, 1000 ms after the end gives 70000.
  const int64_t recharged =
      static_cast<int64_t>(ps->dodgeEnergy) + static_cast<int64_t>(DODGE_ENERGY_PER_MS) * (static_cast<int64_t>(time) - ps->dodgeEndTime);
  return static_cast<int32_t>(std::min<int64_t>(recharged, DODGE_ENERGY_MAX));
}

bool PM_DodgeEnergyReady(PlayerState* ps, int32_t time) {
  if (ps->dodgeEndTime == 0) ps->dodgeEnergy = DODGE_ENERGY_MAX;
  return PM_GetDodgeEnergy(ps, time) >= DODGE_ENERGY_COST;
}

bool PM_CanDodge(const PlayerState* ps, const UserCmd* cmd, bool airborne, bool byDoubleTap, bool* outOnLadder) {
  *outOnLadder = false;
  if (cmd->buttons & DODGE_REFUSING_BUTTONS) return false;
  // These button locks bind the stick dodge only; a double tap does not use the button and skips
  // them.
  if (!byDoubleTap &&
      (ps->sprintButtonUpRequired || ps->dodgeButtonUpRequired || (airborne && ps->dodgeButtonHeldOnGround)))
    return false;
  // Widened so that adding the waits below cannot overflow. Both bounds are inclusive: a
  // slamEndTime of 1000 refuses up to 1500 and lets 1501 through.
  const int64_t now = ps->commandTime;
  if (static_cast<int64_t>(ps->slideTime) + 1 >= now) return false;
  if ((ps->highJumpFlags & HIGH_JUMP_SLAMMING) || static_cast<int64_t>(ps->slamEndTime) + DODGE_AFTER_SLAM_MS >= now)
    return false;
  const uint32_t state = ps->weaponHands[0].weaponState;
  if (state >= WS_OFFHAND_INIT && state <= WS_OFFHAND_END) return false;
  if (ps->weaponFlags & WF_OFFHAND_MELEE) return false;
  if (dodging(ps)) return false;
  if (BG_PlayerAdsUsesViewMode(ps)) return false;
  // The ladder is tested last, so outOnLadder is true only when nothing else refused the dodge.
  // PM_CheckDodge gives its not-ready event on that answer and stays silent on the other refusals.
  if (ps->pmFlags & PMF_LADDER) {
    *outOnLadder = true;
    return false;
  }
  return true;
}

// Checks nothing itself: PM_CheckDodge has already passed the player through PM_CanDodge, the
// repeat wait, the energy and the room below.
void PM_StartDodge(Pmove* pm, PmoveLocals* pml, uint32_t direction, bool byDoubleTap) {
  PlayerState* ps = pm->ps;
  const int32_t now = ps->commandTime;
  ps->dodgeYaw = AngleDelta(ps->viewAngles[1], 0.0f);
  // Must run before dodgeEndTime is overwritten, because PM_GetDodgeEnergy works out the recharge
  // from the previous dodge's end. The stored value then stands still while the dodge runs.
  ps->dodgeEnergy = std::clamp(PM_GetDodgeEnergy(ps, now) - DODGE_ENERGY_COST, 0, DODGE_ENERGY_MAX);
  ps->dodgeFlags |= DODGE_FLAG_ACTIVE;
  // Set or cleared on every start, since finishIfOver drops only the active flag and the last
  // dodge's bits would otherwise carry over.
  if (PM_IsAirborne(pm)) ps->dodgeFlags |= DODGE_FLAG_FROM_AIR;
  else ps->dodgeFlags &= ~DODGE_FLAG_FROM_AIR;
  ps->dodgeDirection = direction;
  ps->dodgeEndTime = now + DODGE_DURATION_MS;
  if (byDoubleTap) ps->dodgeFlags |= DODGE_FLAG_DOUBLE_TAP;
  else ps->dodgeFlags &= ~DODGE_FLAG_DOUBLE_TAP;
  BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
  const uint32_t parm = BG_PackMovementEventParm(PM_GroundSurfaceType(pml), 0) | (direction << DODGE_EVENT_DIRECTION_SHIFT);
  BG_AddPlayerStateEvent(EV_DODGE, parm, ps);
}

void PM_CheckDodge(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const UserCmd* cmd = &pm->cmd;
  const bool airborne = PM_IsAirborne(pm);
  const bool held = (cmd->buttons & BUTTON_SPRINT) != 0;
  if (!held) {
    ps->dodgeButtonUpRequired = 0;
    if (airborne) ps->dodgeButtonHeldOnGround = 0;
  } else {
    // Remembers a button pressed on the ground, so that holding it through a jump does not start a
    // stick dodge in the air. Only a command in the air without the button clears it.
    if (!airborne) ps->dodgeButtonHeldOnGround = 1;
    if (ps->adsFraction >= 1.0f) ps->dodgeButtonUpRequired = 1;
  }

  // Losing the permission, being linked or mantling cuts a running dodge short at once, and no new
  // one is looked for. The button bookkeeping above still runs, so a release is not missed
  // meanwhile.
  if (!(ps->dodgeFlags & DODGE_FLAG_ALLOWED) || ps->pmType == PM_NORMAL_LINKED || (ps->pmFlags & PMF_MANTLE)) {
    if (dodging(ps)) {
      ps->dodgeEndTime = ps->commandTime - 1;
      finishIfOver(ps);
    }
    return;
  }

  const int32_t f = cmd->forwardMove;
  const int32_t r = cmd->rightMove;
  uint32_t direction = DODGE_FORWARD;
  const bool byStick = stickRequest(f, r, airborne, &direction) && held;
  // Comes after the stick so that a tap overwrites its direction when both ask. The tap writes the
  // direction only when it returns true, so a failed tap leaves the stick's choice.
  const bool byTap = tapRequest(cmd->doubleTap, f, r, airborne, &direction);
  if (byStick || byTap) {
    bool onLadder = false;
    if (!PM_CanDodge(ps, cmd, airborne, byTap, &onLadder)) {
      if (onLadder) {
        ps->dodgeButtonUpRequired = 1;
        BG_ExoPowerNotReadyEvent(pm);
      }
    } else {
      // The press is used up even if the dodge is then refused, so a held button does not repeat
      // the not-ready event each command.
      ps->dodgeButtonUpRequired = 1;
      // The bound is inclusive: after an end at 1000, a dodge is too soon up to 1150 and possible
      // from 1151.
      const bool tooSoon = static_cast<int64_t>(ps->commandTime) - ps->dodgeEndTime <= DODGE_REPEAT_MS;
      const bool rising = (ps->pmFlags & PMF_JUMPING) && ps->pmTime == 0 && ps->velocity[2] > 0.0f;
      const bool noRoomBelow = airborne && !rising && !HighJump_GroundIsFar(pm, pml, DODGE_AIR_GROUND_DISTANCE);
      if (tooSoon || !PM_DodgeEnergyReady(ps, ps->commandTime) || noRoomBelow) BG_ExoPowerNotReadyEvent(pm);
      else PM_StartDodge(pm, pml, direction, byTap);
    }
  }

  // The turn test goes first because it only moves the end time; finishIfOver then sees it passed
  // and closes the dodge.
  endOnTurn(ps);
  finishIfOver(ps);
}

bool PM_DodgeAllowsJump(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  return !dodging(ps) && ps->commandTime > ps->dodgeEndTime;
}

void PM_DodgeMoveScale(Pmove* pm, float* inOutScale) {
  const PlayerState* ps = pm->ps;
  // Replaces the caller's scale rather than multiplying it, and leaves it alone when no dodge is
  // in its time.
  if (dodging(ps) && ps->commandTime <= ps->dodgeEndTime) *inOutScale = DODGE_MOVE_SCALE;
}

float PM_DodgeAcceleration(const PlayerState* ps) {
  // Does not ask whether a dodge is running; the from-air flag still describes the last one after
  // it ends.
  return (ps->dodgeFlags & DODGE_FLAG_FROM_AIR) ? DODGE_AIR_ACCEL : DODGE_GROUND_ACCEL;
}

void PM_DodgeOverrideMove(Pmove* pm, int8_t* forwardMove, int8_t* rightMove) {
  const PlayerState* ps = pm->ps;
  if (!dodging(ps)) return;
  if (!(ps->dodgeFlags & DODGE_FLAG_FROM_AIR) && *forwardMove > 0) *forwardMove = 0;
  // A stick dodge keeps the player's own input from here on. A double-tapped one has a single axis
  // forced, and the other stays as pushed.
  if (!(ps->dodgeFlags & DODGE_FLAG_DOUBLE_TAP)) return;
  switch (ps->dodgeDirection) {
    case DODGE_FORWARD: *forwardMove = 127; break;
    case DODGE_BACK: *forwardMove = -127; break;
    case DODGE_LEFT: *rightMove = -127; break;
    case DODGE_RIGHT: *rightMove = 127; break;
    default: break;
  }
}

bool PM_DodgeBlocksClimb(const float* normal) {
  return Vec3LengthSq(normal) >= CLIMB_NORMAL_MIN_LENGTH_SQ && normal[2] < DODGE_CLIMB_NORMAL_Z;
}

void PM_DodgeLimitAirSpeed(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  const int64_t since = static_cast<int64_t>(ps->commandTime) - ps->dodgeEndTime;
  if (since >= DODGE_AIR_LIMIT_MS || dodging(ps) || !PM_IsAirborne(pm) || (ps->highJumpFlags & HIGH_JUMP_SLAMMING))
    return;
  const float speed = Vec2Length(ps->velocity);
  if (speed <= DODGE_AIR_SPEED_LIMIT) return;
  // The pull towards the limit grows from nothing at the dodge's end to nearly full at 300 ms. At
  // speed 480 and 150 ms, f and scale are both 0.5, so one call brings it to 360. Each command
  // works on the speed the last one left, so the slowing adds up. Vertical speed is neither
  // measured nor changed.
  const float f = std::clamp(static_cast<float>(since) / static_cast<float>(DODGE_AIR_LIMIT_MS), 0.0f, 1.0f);
  const float scale = DODGE_AIR_SPEED_LIMIT / speed;
  for (int i = 0; i < 2; ++i) ps->velocity[i] += (ps->velocity[i] * scale - ps->velocity[i]) * f;
}
