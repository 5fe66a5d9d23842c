// Jump, high jump and slam: the tuning dvars.
#pragma once

#include "core/dvars/dvar.h"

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
