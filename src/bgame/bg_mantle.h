// Mantle: the tuning dvars and the per-command clearing of the ledge flags.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct PlayerState;

// MantleState::flags bits.
inline constexpr uint32_t MANTLE_FLAG_VAULT = 0x1;
inline constexpr uint32_t MANTLE_FLAG_CROUCH_AT_CONTACT = 0x2;
inline constexpr uint32_t MANTLE_FLAG_STAND_AT_END = 0x4;
inline constexpr uint32_t MANTLE_FLAG_LEDGE_IN_RANGE = 0x8;
inline constexpr uint32_t MANTLE_FLAG_FINISHED = 0x10;
inline constexpr uint32_t MANTLE_FLAG_SCRIPT_ALLOWED = 0x20;
inline constexpr uint32_t MANTLE_FLAG_FALL = 0x40;
inline constexpr uint32_t MANTLE_FLAG_LANDED = 0x80;
inline constexpr uint32_t MANTLE_FLAG_LEDGE_IN_JUMP_REACH = 0x100;
inline constexpr uint32_t MANTLE_FLAG_WAIT_ADS = 0x200;

// One over-distance dvar per mantle type, tallest first.
inline constexpr int32_t MANTLE_TYPE_COUNT = 7;

struct MantleDvars {
  dvar* mantle_enable;
  dvar* mantle_check_range;
  dvar* mantle_check_radius;
  dvar* mantle_check_angle;
  dvar* mantle_view_yawcap;
  dvar* mantle_max_vertical_end_velocity;
  dvar* mantle_check_range_smooth;
  dvar* mantle_use_approach_angle;
  dvar* mantle_max_time;
  dvar* mantle_over_height_offset;
  dvar* mantle_end_height_tolerance;
  dvar* mantle_anim_rate_max;
  dvar* mantle_pitch_default_contact_time;
  dvar* mantle_pitch_default_return_time_over;
  dvar* mantle_pitch_default_return_time_on;
  dvar* mantle_pitch_return_lerp_time;
  dvar* mantle_min_over_dist;
  dvar* mantle_over_dist[MANTLE_TYPE_COUNT];  // "mantle_over_dist_64" ... "mantle_over_dist_16"
  dvar* mantle_on_dist_override;
};
// Null until Mantle_RegisterDvars has run.
extern MantleDvars mantle_dvars;

void Mantle_RegisterDvars();

// Clears the ledge-in-range, finished and ledge-in-jump-reach flags; the
// movement frame does it at the start of every slice.
void Mantle_ClearCheckFlags(PlayerState* ps);
