// Dodge: a short powered dash forward, back, left or right, started from
// the move stick with the dodge button or by a double tap of a direction,
// on the ground or in the air. It lasts DODGE_DURATION_MS and spends half
// of an energy that recharges over time; the walk and air moves read its
// speed scale and acceleration, the slide move stops it from climbing
// walls and the jump waits for it to end.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// dodgeFlags.
inline constexpr uint32_t DODGE_FLAG_ACTIVE = 0x1;
inline constexpr uint32_t DODGE_FLAG_ALLOWED = 0x2;  // set by the game
inline constexpr uint32_t DODGE_FLAG_FROM_AIR = 0x4;
inline constexpr uint32_t DODGE_FLAG_DOUBLE_TAP = 0x8;

enum DodgeDirection : uint32_t {
  DODGE_FORWARD = 0,
  DODGE_BACK = 1,
  DODGE_LEFT = 2,
  DODGE_RIGHT = 3,
};

// Energy: full, the cost (and the least needed) of a dodge, and the
// recharge per millisecond after a dodge ends: 2500 ms from empty to the
// next dodge, 5000 ms to full.
inline constexpr int32_t DODGE_ENERGY_MAX = 100000;
inline constexpr int32_t DODGE_ENERGY_COST = 50000;
inline constexpr int32_t DODGE_ENERGY_PER_MS = 20;
inline constexpr int32_t DODGE_DURATION_MS = 350;
// A new dodge needs more than this since the last one ended.
inline constexpr int32_t DODGE_REPEAT_MS = 150;
// Stick thresholds: a dodge direction, and the forward push under which a
// ground dodge is possible at all.
inline constexpr int32_t DODGE_STICK_THRESHOLD = 106;
inline constexpr int32_t DODGE_GROUND_FORWARD_LIMIT = 57;
// An air dodge needs a rising jump or this much room below.
inline constexpr float DODGE_AIR_GROUND_DISTANCE = 25.0f;
// The move while dodging.
inline constexpr float DODGE_MOVE_SCALE = 5.0f;
inline constexpr float DODGE_GROUND_ACCEL = 4.3f;
inline constexpr float DODGE_AIR_ACCEL = 2.5f;
// After a dodge the air speed is blended down to this over this long.
inline constexpr float DODGE_AIR_SPEED_LIMIT = 240.0f;
inline constexpr int32_t DODGE_AIR_LIMIT_MS = 300;
// A dodge stops a climb up planes steeper than this normal z.
inline constexpr float DODGE_CLIMB_NORMAL_Z = 0.87f;

// Once per command before the move: the button bookkeeping, a new dodge
// from the stick or a double tap, and the end of a running one.
void PM_CheckDodge(Pmove* pm, PmoveLocals* pml);
// Whether the player may dodge now; a refusal on a ladder is reported.
bool PM_CanDodge(const PlayerState* ps, const UserCmd* cmd, bool airborne, bool byDoubleTap, bool* outOnLadder);
void PM_StartDodge(Pmove* pm, PmoveLocals* pml, uint32_t direction, bool byDoubleTap);
// The energy at time (derived from the last dodge; full before any).
int32_t PM_GetDodgeEnergy(const PlayerState* ps, int32_t time);
int32_t PM_GetDodgeEnergyMax();
// Enough energy for a dodge at time; before the first dodge it also stores
// the full energy.
bool PM_DodgeEnergyReady(PlayerState* ps, int32_t time);
// No dodge runs and the last one is over.
bool PM_DodgeAllowsJump(const Pmove* pm);
// The move-speed scale while dodging.
void PM_DodgeMoveScale(Pmove* pm, float* inOutScale);
// The acceleration while dodging.
float PM_DodgeAcceleration(const PlayerState* ps);
// The move input while dodging: a ground dodge drops a forward push, a
// double-tapped one is pushed fully its way.
void PM_DodgeOverrideMove(Pmove* pm, int8_t* forwardMove, int8_t* rightMove);
// A plane too steep for a dodge to climb.
bool PM_DodgeBlocksClimb(const float* normal);
// For a while after a dodge, a fast player in the air is slowed down.
void PM_DodgeLimitAirSpeed(Pmove* pm, PmoveLocals* pml);
