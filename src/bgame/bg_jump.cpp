// Jump, high jump and slam.
#include "bgame/bg_jump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_dodge.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_weapon_states.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

JumpDvars jump_dvars;

namespace {

JumpDvars& d = jump_dvars;

// Every jump dvar is saved with the game and refused to the console while
// the permit is off.
constexpr uint32_t JUMP_FLAGS = 0xC4;

// Each float or int row gives name, default, minimum, maximum, flags and the slot in jump_dvars
// that the readers below look at; bool rows have no range.
constexpr BgDvarDef JUMP_DVARS[] = {
    BG_DvarFloat("jump_height", 39.0f, 0.0f, 1000.0f, JUMP_FLAGS, &d.jump_height),
    BG_DvarFloat("high_jump_height", 180.0f, 0.0f, 1000.0f, JUMP_FLAGS, &d.high_jump_height),
    BG_DvarFloat("high_jump_boost_time", 0.5f, 0.0f, 10.0f, JUMP_FLAGS, &d.high_jump_boost_time),
    BG_DvarFloat("high_jump_boost_scalar", 715.0f, 2.0f, 1000000.0f, JUMP_FLAGS, &d.high_jump_boost_scalar),
    BG_DvarFloat("high_jump_boost_exp", 0.1f, 0.000001f, 1000000.0f, JUMP_FLAGS, &d.high_jump_boost_exp),
    BG_DvarFloat("high_jump_initial_accel_time", 0.1f, 0.0f, 100.0f, JUMP_FLAGS, &d.high_jump_initial_accel_time),
    BG_DvarFloat("high_jump_initial_speed", 150.0f, 0.0f, 10000.0f, JUMP_FLAGS, &d.high_jump_initial_speed),
    BG_DvarBool("high_jump_auto_mantle", false, JUMP_FLAGS, &d.high_jump_auto_mantle),
    BG_DvarBool("jump_auto_mantle", false, JUMP_FLAGS, &d.jump_auto_mantle),
    BG_DvarFloat("jump_auto_mantle_max_z_vel", 0.0f, -10000.0f, 100000.0f, JUMP_FLAGS, &d.jump_auto_mantle_max_z_vel),
    BG_DvarFloat("high_jump_drop_acceleration", 1750.0f, 0.0f, 10000.0f, JUMP_FLAGS, &d.high_jump_drop_acceleration),
    BG_DvarFloat("high_jump_drop_initial_speed", 50.0f, 0.0f, 10000.0f, JUMP_FLAGS, &d.high_jump_drop_initial_speed),
    BG_DvarFloat("high_jump_drop_max_speed", 5000.0f, 0.0f, 10000.0f, JUMP_FLAGS, &d.high_jump_drop_max_speed),
    BG_DvarFloat("high_jump_drop_pitch_limit_up", 53.0f, 0.0f, 90.0f, JUMP_FLAGS, &d.high_jump_drop_pitch_limit_up),
    BG_DvarFloat("high_jump_drop_min_ground_dist", 100.0f, 0.0f, 10000.0f, JUMP_FLAGS,
                 &d.high_jump_drop_min_ground_dist),
    BG_DvarInt("high_jump_drop_jump_disabled_ms", 650, 0, 5000, JUMP_FLAGS, &d.high_jump_drop_jump_disabled_ms),
    BG_DvarInt("high_jump_drop_preempt_trace_ms", 200, 0, 5000, JUMP_FLAGS, &d.high_jump_drop_preempt_trace_ms),
    BG_DvarBool("high_jump_double_tap", false, JUMP_FLAGS, &d.high_jump_double_tap),
};

// Stance buttons: a new press of either in the air starts a slam.
constexpr uint32_t STANCE_BUTTONS = BUTTON_PRONE | BUTTON_CROUCH;
// The slam's id packs the player's client number in its low five bits.
constexpr int32_t SLAM_ID_CLIENT_BITS = 32;
// The ground probe starts this far above the origin.
constexpr float GROUND_PROBE_LIFT = 0.25f;

// The fallback serves while the slot is null. Callers pass the default from JUMP_DVARS again, so a
// changed default has to be changed in both places.
float dvarValue(const dvar* var, float fallback) { return var ? var->current.value : fallback; }
int32_t dvarInt(const dvar* var, int32_t fallback) { return var ? var->current.integer : fallback; }
bool dvarOn(const dvar* var) { return var && var->current.enabled; }

bool newlyPressed(const Pmove* pm, uint32_t button) {
  return (pm->cmd.buttons & button) && !(pm->oldcmd.buttons & button);
}

bool slamming(const PlayerState* ps) { return (ps->highJumpFlags & HIGH_JUMP_SLAMMING) != 0; }

// sqrt(2 g d) for a height d above the player, or a negative answer when
// the gravity does not pull down: such a jump has no apex.
float speedToReach(float gravity, float height) {
  // With gravity 800 and a height of 39 the answer is sqrt(62400), about 250 units per second.
  if (gravity <= 0.0f) return -1.0f;
  return std::sqrt(2.0f * gravity * height);
}

// The hands are busy with an offhand or with the riot shield: no slam then.
bool weaponStateBlocksSlam(uint32_t state) {
  // Both ranges are inclusive and lean on the order of the weapon states: a state inserted between
  // two ends blocks the slam too.
  return (state >= WS_OFFHAND_INIT && state <= WS_OFFHAND_END) || (state >= WS_SHIELD_PREPARE && state <= WS_SHIELD_LOWER);
}

}  // namespace

void Jump_RegisterDvars() { BG_RegisterDvarTable(JUMP_DVARS); }

// ---------------------------------------------------------------------------
// Jump
// ---------------------------------------------------------------------------

float Jump_GetHeight(const PlayerState* ps) {
  // Only a high jump without HIGH_JUMP_BOOST aims for high_jump_height; a boosted one keeps the
  // plain height here and gains the rest from thrust. The apex functions below ask again on each
  // call, so their target drops as soon as HIGH_JUMP_ACTIVE is cleared.
  if (ps && (ps->highJumpFlags & HIGH_JUMP_ACTIVE) && !(ps->highJumpFlags & HIGH_JUMP_BOOST))
    return dvarValue(d.high_jump_height, 180.0f);
  return dvarValue(d.jump_height, 39.0f);
}

// Runs the refusals first, then picks plain or high jump and starts it; true means the velocity,
// flags and event have been set. A refusal before the button test leaves the jump button in the
// command.
bool Jump_Check(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const int32_t now = ps->commandTime;
  if (ps->pmFlags & PMF_NO_JUMP) return false;
  const bool doubleTap = dvarOn(d.high_jump_double_tap);
  // With double tap the first press makes a plain jump from the ground and a second one in the air
  // makes the high jump, once per jump and not in the same command as the take-off.
  if (doubleTap) {
    if (ps->highJumpFlags & HIGH_JUMP_ACTIVE) return false;
    if (pml->inAir && !(ps->highJumpFlags & HIGH_JUMP_ALLOWED)) return false;
    if (now == ps->jumpTime) return false;
  } else if (pml->inAir) {
    return false;
  }
  // The wait does not hold while PMF_JUMPING is set with pmTime still 0, a jump whose slowdown has
  // not begun; that lets the second press of a double tap through at once. The subtraction is
  // widened so that it cannot overflow.
  if (static_cast<int64_t>(now) - ps->jumpTime < JUMP_REPEAT_MS && !((ps->pmFlags & PMF_JUMPING) && ps->pmTime == 0))
    return false;
  if (ps->pmFlags & (PMF_WAIT_BUTTON_RELEASE | PMF_MANTLE)) return false;
  if (ps->mantle.flags & MANTLE_FLAG_WAIT_ADS) return false;
  if (ps->pmType >= PM_DEAD) return false;
  if (!PM_DodgeAllowsJump(pm)) return false;
  if (!HighJump_SlamCooldownOver(ps)) {
    if (newlyPressed(pm, BUTTON_JUMP)) BG_ExoPowerNotReadyEvent(pm);
    return false;
  }
  // Only a new press jumps; a held button is taken out of the command so
  // that nothing later in the slice sees it either.
  const bool pressed = newlyPressed(pm, BUTTON_JUMP);
  if ((pm->cmd.buttons & BUTTON_JUMP) && (pm->oldcmd.buttons & BUTTON_JUMP)) pm->cmd.buttons &= ~BUTTON_JUMP;
  if (!pressed) return false;

  // Without double tap the permission alone turns a ground jump into a high jump. High jumps skip
  // the stance and slide tests below.
  const bool high = doubleTap ? pml->inAir != 0 : (ps->highJumpFlags & HIGH_JUMP_ALLOWED) != 0;
  if (high) {
    ps->highJumpFlags |= HIGH_JUMP_ACTIVE;
  } else {
    if (pml->inAir) return false;
    if (Slide_JumpRequested(pm)) Slide_Cancel(ps);
    else if (PM_GetStance(ps) != PM_STANCE_STAND) return false;
  }
  // HIGH_JUMP_ACTIVE has to be settled by now, since the height, the launch and the event all read
  // it. The ladder push comes last because it scales the upward speed that Jump_Start sets.
  Jump_Start(pm, pml, Jump_GetHeight(ps));
  Jump_AddEvent(ps, pml);
  if (ps->pmFlags & PMF_LADDER) Jump_PushOffLadder(ps, pml);
  return true;
}

void Jump_Start(Pmove* pm, PmoveLocals* pml, float height) {
  PlayerState* ps = pm->ps;
  pml->walking = 0;
  pml->groundPlane = 0;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->jumpTime = ps->commandTime;
  ps->jumpOriginZ = ps->origin[2];
  if (ps->highJumpFlags & HIGH_JUMP_ACTIVE) {
    // Restarts both clocks of HighJump_ApplyBoost: the boost time counts up from 0, the launch
    // time counts down to 0.
    ps->highJumpBoostTime = 0.0f;
    ps->highJumpAccelTime = dvarValue(d.high_jump_initial_accel_time, 0.1f);
    ps->velocity[2] = dvarValue(d.high_jump_initial_speed, 150.0f);
  } else {
    const float gravity = static_cast<float>(ps->gravity);
    // The absolute value keeps the root real for a negative gravity, and the next line then turns
    // the jump downward, against the pull.
    const float speed = std::sqrt(std::fabs(2.0f * height * gravity));
    ps->velocity[2] = gravity < 0.0f ? -speed : speed;
  }
  PM_MechJumpVelocity(ps, ps->velocity);
  // A pmTime of 0 together with PMF_JUMPING marks a jump still under way: HighJump_Update keeps
  // HIGH_JUMP_ACTIVE only in that state, and Jump_ApplySlowdown starts its timer from it.
  ps->pmTime = 0;
  ps->aimSpreadScale = std::min(ps->aimSpreadScale + JUMP_AIM_SPREAD_ADD, JUMP_AIM_SPREAD_MAX);
  ps->sprintButtonUpRequired = 0;
  ps->pmFlags = (ps->pmFlags & ~(PMF_TIME_KNOCKBACK | PMF_TIME_LAND)) | PMF_JUMPING;
}

void Jump_AddEvent(PlayerState* ps, const PmoveLocals* pml) {
  const int32_t surface = PM_GroundSurfaceType(pml);
  const bool high = (ps->highJumpFlags & HIGH_JUMP_ACTIVE) != 0;
  // A plain jump off surface type 0 stays silent, while a high jump adds its event whatever the
  // surface.
  if (surface == 0 && !high) return;
  const uint32_t event = high ? EV_HIGHJUMP : EV_JUMP;
  BG_AddPlayerStateEvent(event, BG_PackMovementEventParm(surface, 0), ps);
  SND_RecordMovementEvent(ps, event, surface);
}

void Jump_PushOffLadder(PlayerState* ps, const PmoveLocals* pml) {
  ps->velocity[2] *= JUMP_LADDER_VERTICAL_SCALE;
  float dir[3] = {pml->forward[0], pml->forward[1], 0.0f};
  Vec3Normalize(dir);
  // The test uses the full view direction, the push only its horizontal part. With dir (1, 0) and
  // a ladder normal of (-1, 0), along is -1 and the mirrored direction is (-1, 0), straight off
  // the ladder. A player looking away simply leaves along the view.
  if (Vec3Dot(pml->forward, ps->ladderNormal) < 0.0f) {
    // Facing the ladder: push away from it, mirrored at its plane.
    const float along = Vec3Dot(dir, ps->ladderNormal);
    Vec3Mad(dir, -2.0f * along, ps->ladderNormal, dir);
    Vec3Normalize(dir);
  }
  ps->velocity[0] = dir[0] * JUMP_LADDER_PUSH;
  ps->velocity[1] = dir[1] * JUMP_LADDER_PUSH;
  ps->pmFlags &= ~PMF_LADDER;
}

// Dropping PMF_JUMPING ends a high jump as well: the next HighJump_Update then clears
// HIGH_JUMP_ACTIVE.
void Jump_ClearState(PlayerState* ps) {
  ps->pmFlags &= ~PMF_JUMPING;
  ps->jumpOriginZ = 0.0f;
}

void Jump_ForceSlowdown(PlayerState* ps) {
  // A timer already running is kept, so repeated calls do not prolong the slowdown.
  if (ps->pmTime != 0) return;
  ps->pmFlags |= PMF_JUMPING;
  ps->pmTime = JUMP_SLOWDOWN_LOW_MS;
}

// Starts the timer when it is 0, choosing the value by whether the player is at least
// JUMP_SLOWDOWN_STEP above the take-off. A time from 1 to JUMP_SLOWDOWN_LOW_MS is left alone, and
// a longer one clears the jump state.
void Jump_ApplySlowdown(PlayerState* ps) {
  if (ps->pmTime > JUMP_SLOWDOWN_LOW_MS) {
    Jump_ClearState(ps);
  } else if (ps->pmTime == 0) {
    ps->pmTime = ps->origin[2] < ps->jumpOriginZ + JUMP_SLOWDOWN_STEP ? JUMP_SLOWDOWN_LOW_MS : JUMP_SLOWDOWN_HIGH_MS;
  }
}

float Jump_GetFrictionScale(PlayerState* ps) {
  // The returned scale is constant; what the call changes is the jump state.
  if (ps->pmTime > JUMP_SLOWDOWN_LOW_MS) Jump_ClearState(ps);
  return 1.0f;
}

void Jump_ClampVelocityToApex(PlayerState* ps, const float* point) {
  if (ps->origin[2] <= point[2]) return;
  const float left = Jump_GetHeight(ps) + ps->jumpOriginZ - ps->origin[2];
  // Above the apex left is negative and the root is not a number. The comparison with 0 is then
  // false, so the test on left still gets to stop the rise before limit is used.
  const float limit = speedToReach(static_cast<float>(ps->gravity), left);
  // Without a downward gravity there is no apex to stop at.
  if (limit < 0.0f) return;
  if (left < JUMP_APEX_EPSILON) {
    ps->velocity[2] = 0.0f;
    return;
  }
  // Lowers the speed but never raises it. Twenty units into a 39 unit jump, 19 are left, which at
  // gravity 800 allows about 174 units per second.
  ps->velocity[2] = std::min(ps->velocity[2], limit);
}

bool Jump_GetStepSize(PlayerState* ps, const float* point, float* inOutSize) {
  // The step may not lift the player past the apex. From a take-off at 100 with height 39 the apex
  // is 139, so a point at 130 allows a step of at most 9. A point at or above the apex gives false
  // and leaves the output unwritten.
  const float apex = Jump_GetHeight(ps) + ps->jumpOriginZ;
  if (apex <= point[2]) return false;
  float size = JUMP_SLOWDOWN_STEP;
  if (point[2] + size > apex) size = apex - point[2];
  *inOutSize = size;
  return true;
}

bool Jump_ReachedApex(const PlayerState* ps) { return ps->origin[2] >= ps->jumpOriginZ + Jump_GetHeight(ps); }

bool Jump_ForceStart(PlayerState* ps, const float* push) {
  Pmove pm;
  // The zeroed old command makes the jump button count as a new press, and the zeroed locals read
  // as not in the air.
  std::memset(&pm, 0, sizeof(pm));
  PmoveLocals pml;
  std::memset(&pml, 0, sizeof(pml));
  pm.ps = ps;
  pm.cmd.buttons = BUTTON_JUMP;
  // The check reads the player's time: a time past both waits lets the
  // script's jump through them. The player's own clock is left as it was.
  const int32_t realTime = ps->commandTime;
  const int64_t allowed = std::max<int64_t>(static_cast<int64_t>(ps->jumpTime) + JUMP_REPEAT_MS,
                                            static_cast<int64_t>(ps->dodgeEndTime) + JUMP_REPEAT_MS);
  // Jump_Start stores this borrowed time as jumpTime, because the real clock returns only after
  // the check.
  ps->commandTime = static_cast<int32_t>(std::min<int64_t>(allowed, INT32_MAX));
  pm.cmd.serverTime = ps->commandTime;
  const bool started = Jump_Check(&pm, &pml);
  ps->commandTime = realTime;
  // Added after the start, which overwrites the vertical speed. The push may be null.
  if (started && push) Vec3Add(ps->velocity, push, ps->velocity);
  return started;
}

// ---------------------------------------------------------------------------
// High jump
// ---------------------------------------------------------------------------

void HighJump_Update(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Runs first, so that a jump that has ended gets neither boost nor launch speed below.
  if (!((ps->pmFlags & PMF_JUMPING) && ps->pmTime == 0)) ps->highJumpFlags &= ~HIGH_JUMP_ACTIVE;

  if (slamming(ps)) {
    const float speed = Vec3Length(ps->velocity);
    float angles[3];
    VecToAngles(ps->velocity, angles);
    const float pitchLimit = dvarValue(d.high_jump_drop_pitch_limit_up, 53.0f);
    // The slam lasts while the player still dives roughly as it began; a deflected or braked dive
    // fails one of the tests. At the default limit of 53 degrees the cosine is about 0.6, so the
    // fall must be faster than 0.6 times SLAM_MIN_SPEED.
    const bool goesOn = PM_IsAirborne(pm) &&
                        ps->velocity[2] < -SLAM_MIN_SPEED * std::cos(pitchLimit * DEG2RAD) &&
                        speed >= SLAM_MIN_SPEED &&
                        std::fabs(AngleDelta(angles[0], static_cast<float>(ps->slamPitch))) <= SLAM_TURN_LIMIT &&
                        std::fabs(AngleDelta(angles[1], ps->slamYaw)) <= SLAM_TURN_LIMIT;
    if (goesOn) HighJump_SlamAccelerate(pm, pml);
    else HighJump_EndSlam(ps);
  }

  const uint32_t boosting = HIGH_JUMP_ACTIVE | HIGH_JUMP_BOOST;
  if ((ps->highJumpFlags & boosting) == boosting && (ps->pmFlags & PMF_JUMPING)) {
    // Releasing jump or pressing crouch marks the whole boost time as used, so pressing jump again
    // in the same jump brings no more thrust.
    if (!(pm->cmd.buttons & BUTTON_JUMP) || (pm->cmd.buttons & BUTTON_CROUCH))
      ps->highJumpBoostTime = dvarValue(d.high_jump_boost_time, 0.5f);
  }
  HighJump_ApplyBoost(pm, pml);
}

// A jump with HIGH_JUMP_BOOST gets thrust that fades over the boost time. One without it is held
// at the initial speed for the launch time and then gets a single impulse.
void HighJump_ApplyBoost(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!(ps->highJumpFlags & HIGH_JUMP_ACTIVE) || !(ps->pmFlags & PMF_JUMPING) || slamming(ps)) return;
  const float dt = pml->frametime;
  const float gravity = static_cast<float>(ps->gravity);
  if (ps->highJumpFlags & HIGH_JUMP_BOOST) {
    ps->highJumpBoostTime += dt;
    const float boostTime = dvarValue(d.high_jump_boost_time, 0.5f);
    // Thrust only against a gravity that pulls down.
    if (ps->highJumpBoostTime < boostTime && ps->velocity[2] > 0.0f && gravity > 0.0f) {
      // A boost time of 0 fails the test above, so it is never divided by. Halfway through, the
      // default exponent 0.1 leaves f near 0.067; with height 39, scalar 715 and gravity 800 the
      // root is about 1222, or 61 units per second added in a 0.05 second frame.
      const float used = ps->highJumpBoostTime / boostTime;
      const float f = std::clamp(1.0f - std::pow(used, dvarValue(d.high_jump_boost_exp, 0.1f)), 0.0f, 1.0f);
      const float thrust = Jump_GetHeight(ps) * dvarValue(d.high_jump_boost_scalar, 715.0f) * f * gravity;
      ps->velocity[2] += std::sqrt(thrust) * dt;
    }
    return;
  }
  // At or below zero the impulse has been given, so it comes once per jump. With 0.1 seconds and
  // frames of 0.04, two frames hold the initial speed and the third crosses zero and goes on to
  // the impulse.
  if (ps->highJumpAccelTime <= 0.0f) return;
  ps->highJumpAccelTime -= dt;
  if (ps->highJumpAccelTime > 0.0f) {
    ps->velocity[2] = dvarValue(d.high_jump_initial_speed, 150.0f);
    return;
  }
  // The fixed-speed start is over: one impulse that carries the jump to
  // its full height above the take-off.
  const float left = dvarValue(d.high_jump_height, 180.0f) + ps->jumpOriginZ - ps->origin[2];
  if (left <= 0.0f) return;
  const float speed = speedToReach(gravity, left);
  // Raises the speed only. After a climb of 15 units, 165 of 180 are left, which at gravity 800
  // takes about 514 units per second.
  if (speed > ps->velocity[2]) ps->velocity[2] = speed;
}

// ---------------------------------------------------------------------------
// Slam
// ---------------------------------------------------------------------------

bool HighJump_SlamCooldownOver(const PlayerState* ps) {
  if (slamming(ps)) return false;
  // The comparison is strict: a slam that ended at 10000 with a wait of 650 permits a jump from
  // 10651. The sum is made in 64 bits against overflow.
  return static_cast<int64_t>(ps->slamEndTime) + dvarInt(d.high_jump_drop_jump_disabled_ms, 650) < ps->commandTime;
}

// Refusals before pressReported is set are silent; those after it make HighJump_CheckSlam report
// that the exo power is not ready. Moving a test across that line changes what the player is told.
bool HighJump_CanSlam(Pmove* pm, PmoveLocals* pml, bool* pressReported) {
  PlayerState* ps = pm->ps;
  *pressReported = false;
  if (ps->pmFlags & PMF_FROZEN) return false;
  if (!(ps->highJumpFlags & HIGH_JUMP_SLAM_ALLOWED) || slamming(ps)) return false;
  if (!(pm->cmd.buttons & ~pm->oldcmd.buttons & STANCE_BUTTONS)) return false;
  if (!PM_IsAirborne(pm) || (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) || (ps->pmFlags & PMF_SLIDE)) return false;
  *pressReported = true;
  if (ps->pmFlags & (PMF_LADDER | PMF_MANTLE)) return false;
  if (weaponStateBlocksSlam(ps->weaponHands[0].weaponState)) return false;
  if (ps->weaponFlags & WF_OFFHAND_MELEE) return false;
  if (static_cast<int64_t>(ps->commandTime) - ps->slamEndTime < SLAM_REPEAT_MS) return false;
  // The trace comes after the cheap tests, so it runs only for a press that has passed them.
  if (!HighJump_GroundIsFar(pm, pml, dvarValue(d.high_jump_drop_min_ground_dist, 100.0f))) return false;
  return (ps->highJumpFlags & HIGH_JUMP_SLAM_ALLOWED) != 0;
}

void HighJump_CheckSlam(Pmove* pm, PmoveLocals* pml) {
  bool pressReported = false;
  if (HighJump_CanSlam(pm, pml, &pressReported)) HighJump_StartSlam(pm, pml);
  else if (pressReported) BG_ExoPowerNotReadyEvent(pm);
}

void HighJump_StartSlam(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  ps->highJumpFlags |= HIGH_JUMP_SLAMMING;
  ps->slamStartTime = ps->commandTime;
  // The dive points at least this far down (pitch grows downward).
  float angles[3] = {AngleDelta(ps->viewAngles[0], 0.0f), ps->viewAngles[1], ps->viewAngles[2]};
  // A view pitch of 20 is raised to 53 by default, while one of 80 stays.
  angles[0] = std::max(angles[0], dvarValue(d.high_jump_drop_pitch_limit_up, 53.0f));
  // The fraction is cut off, so the turn test in HighJump_Update compares against whole degrees.
  ps->slamPitch = static_cast<int32_t>(angles[0]);
  ps->slamYaw = angles[1];
  float forward[3];
  AngleVectors(angles, forward, nullptr, nullptr);
  // Replaces the old velocity instead of adding to it. At pitch 53 and speed 50 the player moves
  // about 40 down and 30 forward per second.
  Vec3Scale(forward, dvarValue(d.high_jump_drop_initial_speed, 50.0f), ps->velocity);
  BG_AddPlayerStateEvent(EV_SLAM, 0, ps);
}

void HighJump_SlamAccelerate(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  float dir[3];
  // Only the length changes, the direction stays. By default a 0.05 second frame takes 50 to
  // 137.5.
  const float speed = Vec3NormalizeTo(ps->velocity, dir);
  const float most = dvarValue(d.high_jump_drop_max_speed, 5000.0f);
  // The last frame's gain may take the speed past the maximum once.
  const float next = speed >= most ? most : speed + dvarValue(d.high_jump_drop_acceleration, 1750.0f) * pml->frametime;
  Vec3Scale(dir, next, ps->velocity);
  // Cancels what is left of the launch time, so HighJump_ApplyBoost does not throw the player
  // upward once the slam is over.
  ps->highJumpAccelTime = 0.0f;
}

void HighJump_EndSlam(PlayerState* ps) {
  float dir[3];
  const float speed = Vec3NormalizeTo(ps->velocity, dir);
  // A slower player keeps the speed; only the excess is cut.
  if (speed > SLAM_END_SPEED) Vec3Scale(dir, SLAM_END_SPEED, ps->velocity);
  ps->highJumpFlags &= ~(HIGH_JUMP_SLAMMING | HIGH_JUMP_SLAM_HIT_SENT);
  // Both waits count from here: the one before the next slam and the one before the next jump.
  ps->slamEndTime = ps->commandTime;
}

void HighJump_SlamLookAhead(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  if (!slamming(ps)) return;
  float dir[3];
  const float speed = Vec3NormalizeTo(ps->velocity, dir);
  const float most = dvarValue(d.high_jump_drop_max_speed, 5000.0f);
  const float accel = dvarValue(d.high_jump_drop_acceleration, 1750.0f);
  const float ahead = static_cast<float>(dvarInt(d.high_jump_drop_preempt_trace_ms, 200)) / 1000.0f;
  // The distance the slam covers in the look-ahead time: accelerating up
  // to the maximum speed, then at it.
  float accelerating = 0.0f;
  // An acceleration of 0 is not divided by; the current speed then holds for the whole look-ahead.
  if (speed < most) accelerating = accel > 0.0f ? std::min(ahead, (most - speed) / accel) : ahead;
  // At speed 50 with the defaults the maximum is not reached within 0.2 seconds, so the distance
  // is (175 + 50) * 0.2 = 45 units and the last term is 0.
  const float distance = (0.5f * accel * accelerating + speed) * accelerating + (ahead - accelerating) * most;
  float end[3];
  Vec3Mad(ps->origin, distance, dir, end);
  TraceResult trace;
  PM_TraceNoTouch(pm, &trace, ps->origin, end, &pm->bounds, ps->clientNum, pm->tracemask);
  if (trace.hitType != TRACE_HITTYPE_ENTITY) return;
  const uint16_t hit = Trace_GetEntityHitId(&trace);
  const void* record = BG_HandlerEntityRecord(pm->handler, hit);
  if (!record) return;
  // Reads the entity type as the first byte of the record, so it depends on that layout.
  const uint8_t type = *static_cast<const uint8_t*>(record);
  if (type != ET_PLAYER && type != ET_ACTOR) return;
  // Nobody listens while the scripts are not running.
  if (!Scr_IsSystemActive()) return;
  const ScrString name = ScrString_Find("ground_slam_hit_player");
  if (!name) return;  // never interned: no script waits for it
  // Start time 1000 and client 3 give 32003; the remainder by 32 is the client again.
  Scr_AddInt(ps->slamStartTime * SLAM_ID_CLIENT_BITS + ps->clientNum);
  Scr_AddEntityNum(hit, SCR_CLASS_ENTITY);
  // The 2 is the number of values pushed above and must change with them.
  Scr_NotifyNum(static_cast<uint32_t>(ps->clientNum), SCR_CLASS_ENTITY, name, 2);
}

bool HighJump_GroundIsFar(Pmove* pm, PmoveLocals*, float distance) {
  PlayerState* ps = pm->ps;
  if (!PM_IsAirborne(pm)) return false;
  const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + GROUND_PROBE_LIFT};
  const float end[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - distance};
  TraceResult trace;
  PM_TraceNoTouch(pm, &trace, start, end, &pm->bounds, ps->clientNum, pm->tracemask);
  // Starting inside something with touch contents would hide the distance to the ground. It is
  // recorded as touched, and the sweep is repeated without those contents.
  if (trace.startSolid && (trace.contents & PM_TOUCH_CONTENTS)) {
    PM_AddTouchEnt(pm, Trace_GetEntityHitId(&trace));
    PM_TraceNoTouch(pm, &trace, start, end, &pm->bounds, ps->clientNum, pm->tracemask & ~PM_TOUCH_CONTENTS);
  }
  // Exactly 1 means the player's box met nothing on the whole way down.
  return trace.fraction == 1.0f;
}

void BG_ExoPowerNotReadyEvent(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // Limits the event to one per EXO_NOT_READY_REPEAT_MS, however often the callers are refused.
  if (ps->commandTime <= ps->exoNotReadyTime) return;
  ps->exoNotReadyTime = ps->commandTime + EXO_NOT_READY_REPEAT_MS;
  BG_AddPlayerStateEvent(EV_EXO_POWER_NOT_READY, 0, ps);
}
