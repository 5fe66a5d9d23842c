// Mantle.
#include "bgame/bg_mantle.h"

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"

MantleDvars mantle_dvars;

namespace {

MantleDvars& d = mantle_dvars;

constexpr BgDvarDef MANTLE_DVARS[] = {
    BG_DvarBool("mantle_enable", true, 0xC4, &d.mantle_enable),
    BG_DvarFloat("mantle_check_range", 40.0f, 0.0f, 64.0f, 0xC4, &d.mantle_check_range),
    BG_DvarFloat("mantle_check_radius", 0.1f, 0.0f, 15.0f, 0x84, &d.mantle_check_radius),
    BG_DvarFloat("mantle_check_angle", 60.0f, 0.0f, 180.0f, 0x84, &d.mantle_check_angle),
    BG_DvarFloat("mantle_view_yawcap", 60.0f, 0.0f, 180.0f, 0x84, &d.mantle_view_yawcap),
    BG_DvarFloat("mantle_max_vertical_end_velocity", 0.0f, 0.0f, 1000.0f, 0x84, &d.mantle_max_vertical_end_velocity),
    BG_DvarFloat("mantle_check_range_smooth", 64.0f, 0.0f, 64.0f, 0x84, &d.mantle_check_range_smooth),
    BG_DvarBool("mantle_use_approach_angle", true, 0x84, &d.mantle_use_approach_angle),
    BG_DvarInt("mantle_max_time", 2000, 0, 2000, 0x84, &d.mantle_max_time),
    BG_DvarFloat("mantle_over_height_offset", 5.0f, 0.0f, 12.0f, 0x84, &d.mantle_over_height_offset),
    BG_DvarFloat("mantle_end_height_tolerance", 24.0f, 0.0f, 48.0f, 0x84, &d.mantle_end_height_tolerance),
    BG_DvarFloat("mantle_anim_rate_max", 1.5f, 1.0f, 5.0f, 0x84, &d.mantle_anim_rate_max),
    BG_DvarInt("mantle_pitch_default_contact_time", 400, 0, 60000, 0x84, &d.mantle_pitch_default_contact_time),
    BG_DvarInt("mantle_pitch_default_return_time_over", 900, 0, 60000, 0x84,
               &d.mantle_pitch_default_return_time_over),
    BG_DvarInt("mantle_pitch_default_return_time_on", 500, 0, 60000, 0x84, &d.mantle_pitch_default_return_time_on),
    BG_DvarInt("mantle_pitch_return_lerp_time", 1000, 0, 60000, 0x84, &d.mantle_pitch_return_lerp_time),
    BG_DvarFloat("mantle_min_over_dist", 30.0f, 30.0f, 84.0f, 0x84, &d.mantle_min_over_dist),
    BG_DvarFloat("mantle_over_dist_64", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[0]),
    BG_DvarFloat("mantle_over_dist_56", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[1]),
    BG_DvarFloat("mantle_over_dist_48", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[2]),
    BG_DvarFloat("mantle_over_dist_40", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[3]),
    BG_DvarFloat("mantle_over_dist_32", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[4]),
    BG_DvarFloat("mantle_over_dist_24", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[5]),
    BG_DvarFloat("mantle_over_dist_16", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[6]),
    BG_DvarFloat("mantle_on_dist_override", 0.0f, 0.0f, 10000.0f, 0xC4, &d.mantle_on_dist_override),
};

}  // namespace

void Mantle_RegisterDvars() { BG_RegisterDvarTable(MANTLE_DVARS); }

void Mantle_ClearCheckFlags(PlayerState* ps) {
  ps->mantle.flags &= ~(MANTLE_FLAG_LEDGE_IN_RANGE | MANTLE_FLAG_FINISHED | MANTLE_FLAG_LEDGE_IN_JUMP_REACH);
}
