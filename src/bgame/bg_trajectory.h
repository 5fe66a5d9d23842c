// Trajectories: the position and velocity of anything that moves on its own
// (movers, missiles, items, effects) at a given time, and the copy of a
// player's state into the entity state that stands for him.
#pragma once

#include <cstdint>

#include "bgame/bg_entity_state.h"

struct PlayerState;

enum TrajectoryType : uint32_t {
  TR_STATIONARY = 0,
  TR_INTERPOLATE = 1,
  TR_LINEAR = 2,
  TR_LINEAR_STOP = 3,
  TR_SINE = 4,
  TR_GRAVITY = 5,
  TR_GRAVITY_FIXED = 6,
  TR_ACCELERATE = 7,
  TR_DECELERATE = 8,
  TR_UNUSED_9 = 9,
  TR_UNUSED_10 = 10,
  TR_LINEAR_LATE = 11,   // as TR_LINEAR
  TR_GRAVITY_LATE = 12,  // as TR_GRAVITY
  TR_FIXED = 13,         // stays at its base
  TR_TYPE_COUNT = 14,
};

// The gravity of TR_GRAVITY_FIXED, whatever g_gravity says.
inline constexpr float TR_FIXED_GRAVITY = 800.0f;

// The position at time (ms). Never fails: a type without a position rule
// answers trBase.
void BG_EvaluateTrajectory(const Trajectory* tr, int32_t time, float* result);
// The velocity at time (ms). A type without a velocity rule (9, 10, above
// 13) raises the recoverable error.
void BG_EvaluateTrajectoryDelta(const Trajectory* tr, int32_t time, float* result);
// Sets the type; a stationary trajectory has no duration.
void BG_SetTrajectoryType(Trajectory* tr, uint32_t type);

// Fills the player's entity state from his player state; the events are
// copied separately (BG_PlayerStateToEntityStateEvents). clientByte and
// stateByte belong to the caller's records and keep their values.
void BG_PlayerStateToEntityState(const PlayerState* ps, EntityState* es, bool unused);
