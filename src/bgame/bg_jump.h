// Jump, high jump and slam: when a command starts a jump and what the jump
// does to the player state; the high jump that scripts enable (a fixed-speed
// start and one impulse toward its apex, or thrust while the button is held
// in boost mode); the slam, a dive from a high jump toward the ground; and
// the apex queries of the step-slide move. Everything lives in the player
// state, the movement record and the slice's locals; what leaves them are
// predictable events, the movement sound record and, on the server, one
// script notify of the slam's look-ahead.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// highJumpFlags. ALLOWED, BOOST and SLAM_ALLOWED belong to the script
// methods of the player; SLAM_HIT_SENT to the server's hit callback (the
// slam's end clears it).
inline constexpr uint32_t HIGH_JUMP_ALLOWED = 0x1;
inline constexpr uint32_t HIGH_JUMP_ACTIVE = 0x2;
inline constexpr uint32_t HIGH_JUMP_BOOST = 0x4;
inline constexpr uint32_t HIGH_JUMP_SLAM_ALLOWED = 0x8;
inline constexpr uint32_t HIGH_JUMP_SLAMMING = 0x10;
inline constexpr uint32_t HIGH_JUMP_SLAM_HIT_SENT = 0x20;

// A new jump needs this long since the last one, unless that one is still
// in the air with no slowdown timer running (a high jump's second press).
inline constexpr int32_t JUMP_REPEAT_MS = 500;
// The slowdown timer a landed jump leaves: long while the player is still
// below the step height above the take-off, short once above it.
inline constexpr int32_t JUMP_SLOWDOWN_LOW_MS = 1800;
inline constexpr int32_t JUMP_SLOWDOWN_HIGH_MS = 1200;
inline constexpr float JUMP_SLOWDOWN_STEP = 18.0f;
// Every jump spreads the aim this much, up to the scale's limit.
inline constexpr float JUMP_AIM_SPREAD_ADD = 64.0f;
inline constexpr float JUMP_AIM_SPREAD_MAX = 255.0f;
// Off a ladder: the vertical speed kept and the horizontal push.
inline constexpr float JUMP_LADDER_VERTICAL_SCALE = 0.75f;
inline constexpr float JUMP_LADDER_PUSH = 128.0f;
// The apex clamp zeroes the vertical speed this close below the apex.
inline constexpr float JUMP_APEX_EPSILON = 0.1f;
// A new slam needs this long since the last one ended.
inline constexpr int32_t SLAM_REPEAT_MS = 651;
// A slam goes on while its speed is at least this and its direction stays
// within SLAM_TURN_LIMIT degrees of where it started.
inline constexpr float SLAM_MIN_SPEED = 40.0f;
inline constexpr float SLAM_TURN_LIMIT = 10.0f;
// Speed a slam keeps when it ends.
inline constexpr float SLAM_END_SPEED = 100.0f;
// The not-ready feedback repeats at most this often.
inline constexpr int32_t EXO_NOT_READY_REPEAT_MS = 300;

struct JumpDvars {
  dvar* jump_height;
  dvar* high_jump_height;
  dvar* high_jump_boost_time;
  dvar* high_jump_boost_scalar;
  dvar* high_jump_boost_exp;
  dvar* high_jump_initial_accel_time;
  dvar* high_jump_initial_speed;
  dvar* high_jump_auto_mantle;
  dvar* jump_auto_mantle;
  dvar* jump_auto_mantle_max_z_vel;
  dvar* high_jump_drop_acceleration;
  dvar* high_jump_drop_initial_speed;
  dvar* high_jump_drop_max_speed;
  dvar* high_jump_drop_pitch_limit_up;
  dvar* high_jump_drop_min_ground_dist;
  dvar* high_jump_drop_jump_disabled_ms;
  dvar* high_jump_drop_preempt_trace_ms;
  dvar* high_jump_double_tap;
};
// Null until Jump_RegisterDvars has run.
extern JumpDvars jump_dvars;

// The first of the sub-registrations of BG_RegisterDvars.
void Jump_RegisterDvars();

// ---------------------------------------------------------------------------
// Jump
// ---------------------------------------------------------------------------

// Decides and starts a jump for the slice: true when one (ordinary or high)
// started. A jump button held since the previous command is removed from
// the command's buttons. The air move sets pml->inAir first.
bool Jump_Check(Pmove* pm, PmoveLocals* pml);
// Leaves the ground with the speed that reaches height (the high jump's
// fixed start speed while a high jump is active).
void Jump_Start(Pmove* pm, PmoveLocals* pml, float height);
// high_jump_height while a high jump (not in boost mode) is active, else
// jump_height; jump_height for a null player.
float Jump_GetHeight(const PlayerState* ps);
// EV_JUMP or EV_HIGHJUMP with the ground's surface type (nothing for an
// ordinary jump from a surface of type 0).
void Jump_AddEvent(PlayerState* ps, const PmoveLocals* pml);
// A jump off a ladder pushes the player away from it.
void Jump_PushOffLadder(PlayerState* ps, const PmoveLocals* pml);
void Jump_ClearState(PlayerState* ps);
// The slowdown timers of a jump that came down (see the constants above).
void Jump_ForceSlowdown(PlayerState* ps);
void Jump_ApplySlowdown(PlayerState* ps);
// The ground friction factor while jumping: 1.0 (an expired slowdown timer
// clears the jump).
float Jump_GetFrictionScale(PlayerState* ps);
// Apex queries of the step-slide move: the vertical speed limited so that
// the player does not pass the apex from point; the step the jump still
// allows from point (false when the apex lies at or below it); whether the
// origin reached the apex. Without a downward gravity there is no apex: the
// clamp leaves the speed alone.
void Jump_ClampVelocityToApex(PlayerState* ps, const float* point);
bool Jump_GetStepSize(PlayerState* ps, const float* point, float* inOutSize);
bool Jump_ReachedApex(const PlayerState* ps);
// A jump asked for by a script: the repeat and dodge waits are taken as
// over; push (may be null) is added to the velocity of a jump that starts.
bool Jump_ForceStart(PlayerState* ps, const float* push);

// ---------------------------------------------------------------------------
// High jump and slam
// ---------------------------------------------------------------------------

// Once per slice before the move: the high jump's end, the slam's
// continuation and the boost.
void HighJump_Update(Pmove* pm, PmoveLocals* pml);
// The high jump's vertical speed for the slice (see HighJump_Update).
void HighJump_ApplyBoost(Pmove* pm, PmoveLocals* pml);
// From the stance update: a new stance press in the air starts a slam when
// it may, and otherwise answers with the not-ready feedback.
void HighJump_CheckSlam(Pmove* pm, PmoveLocals* pml);
// Whether a slam may start; *pressReported tells that the press itself was
// valid (a refusal after it earns the not-ready feedback).
bool HighJump_CanSlam(Pmove* pm, PmoveLocals* pml, bool* pressReported);
void HighJump_StartSlam(Pmove* pm, PmoveLocals* pml);
void HighJump_SlamAccelerate(Pmove* pm, PmoveLocals* pml);
void HighJump_EndSlam(PlayerState* ps);
// No slam runs and the jump lock after the last one is over.
bool HighJump_SlamCooldownOver(const PlayerState* ps);
// The server's look ahead of a slam: a player or an actor the slam will
// reach soon is reported to the scripts ("ground_slam_hit_player" on the
// player with the slam's id, slamStartTime * 32 + clientNum, and the
// entity). The movement is not changed.
void HighJump_SlamLookAhead(Pmove* pm, PmoveLocals* pml);
// Airborne, and nothing within distance below the player's shape.
bool HighJump_GroundIsFar(Pmove* pm, PmoveLocals* pml, float distance);
// EV_EXO_POWER_NOT_READY, at most every EXO_NOT_READY_REPEAT_MS.
void BG_ExoPowerNotReadyEvent(Pmove* pm);
