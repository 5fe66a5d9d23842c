// Ground, air and friction: whether the player stands on something (with
// the recovery of a player stuck in solid), the friction that slows a
// walking player, the acceleration toward the wished direction, the move
// input turned into a wished speed, and the walk and air moves that end in
// the step-slide move. Everything lives in the player state, the movement
// record and the slice's locals.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"
#include "collision/cm_public.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// The ground trace runs from the origin this far above to this far below.
inline constexpr float PM_GROUND_PROBE = 0.25f;
// Smallest normal z (or dot with a platform's up axis) that counts as ground.
inline constexpr float PM_MIN_WALK_NORMAL = 0.7f;
// Speed away from the ground plane above which a rising player leaves it.
inline constexpr float PM_LEAVE_GROUND_SPEED = 10.0f;
// Friction: the smallest control speed and the ground factor.
inline constexpr float PM_STOP_SPEED = 100.0f;
inline constexpr float PM_FRICTION = 5.5f;
inline constexpr float PM_LAND_FRICTION_SCALE = 0.3f;
// Walk accelerations by stance, on slick ground and the landing factor.
inline constexpr float PM_ACCEL_STAND = 9.0f;
inline constexpr float PM_ACCEL_CROUCH = 12.0f;
inline constexpr float PM_ACCEL_PRONE = 19.0f;
inline constexpr float PM_ACCEL_SLICK = 1.0f;
inline constexpr float PM_LAND_ACCEL_SCALE = 0.25f;
inline constexpr float PM_AIR_ACCEL = 1.0f;
// Move-input factors.
inline constexpr float PM_BACKWARD_SCALE = 0.7f;
inline constexpr float PM_STRAFE_SCALE = 0.8f;
inline constexpr float PM_SPRINT_STRAFE_SCALE = 0.667f;
inline constexpr float PM_AIM_WALK_SCALE = 0.4f;
inline constexpr float PM_SURVIVAL_SPRINT_SCALE = 1.4f;
// The freeing of a stuck player: a point is free when the shape fits there
// and the ground lies within this distance below it.
inline constexpr float PM_CORRECT_ALL_SOLID_PROBE = 1.25f;
inline constexpr int32_t PM_CORRECT_ALL_SOLID_OFFSETS = 26;


// Decides groundEntityNum, walking, groundPlane and groundTrace; the landing
// runs when the player lands. Called twice per normal slice.
void PM_GroundTrace(Pmove* pm, PmoveLocals* pml);
// The ground trace from start to end: with useRef and the ground-reference
// entity's up axis, start and end move onto that axis through origin at
// their distances above and below it.
void PM_GroundTraceAlongRef(Pmove* pm, TraceResult* results, const float* start, const float* end,
                            const float* origin, bool useRef);
// Frees a player stuck in solid: the first of the 26 offsets (times scale)
// where the shape fits and a probe PM_CORRECT_ALL_SOLID_PROBE down from it
// starts free; the origin moves to where the probe stopped and results
// (and groundTrace) take the probe. False when none fits.
bool PM_CorrectAllSolid(Pmove* pm, PmoveLocals* pml, TraceResult* results, float scale);

void PM_Friction(Pmove* pm, PmoveLocals* pml);
void PM_Accelerate(PlayerState* ps, const PmoveLocals* pml, const float* wishDir, float wishSpeed, float accel);

void PM_WalkMove(Pmove* pm, PmoveLocals* pml);
void PM_AirMove(Pmove* pm, PmoveLocals* pml);

// Projects v onto the plane of normal keeping its length; out may be v.
// Left unwritten when the plane is vertical, v has no horizontal part, or
// the projection would only lift a descending v on level ground.
void PM_ProjectOnPlane(const float* v, const float* normal, float* out);

// The wished speed per unit of input: the air and ladder scale, its 3D form
// (noclip and flying), the walk scale with every speed factor, and the
// stance's own factor.
float PM_CmdScale(const PlayerState* ps, const UserCmd* cmd);
float PM_CmdScale3D(const PlayerState* ps, float forward, float right, float up);
float PM_CmdScaleWalk(const Pmove* pm, const UserCmd* cmd);
float PM_StanceSpeedScale(const Pmove* pm);
