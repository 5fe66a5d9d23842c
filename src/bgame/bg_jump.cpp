// Jump, high jump and slam.
#include "bgame/bg_jump.h"

#include "bgame/bg_dvars.h"

JumpDvars jump_dvars;

namespace {

JumpDvars& d = jump_dvars;

// Every jump dvar is saved with the game and refused to the console while
// the permit is off.
constexpr uint32_t JUMP_FLAGS = 0xC4;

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

}  // namespace

void Jump_RegisterDvars() { BG_RegisterDvarTable(JUMP_DVARS); }
