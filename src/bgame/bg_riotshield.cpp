// The riot shield.
#include "bgame/bg_riotshield.h"

#include <cstdint>
#include <limits>

#include "bgame/bg_dvars.h"

// Holds the riot shield's dvar pointers and the table that registers them, each row carrying the
// address of the pointer it belongs to. The pointers start null through static storage, so code
// that may run before registration has to test them.
RiotShieldDvars riotshield_dvars;

namespace {

RiotShieldDvars& d = riotshield_dvars;

constexpr int32_t INT_MAX_VALUE = std::numeric_limits<int32_t>::max();

// The field addresses are constant expressions only because d refers to an object of static
// storage; a table bound to a local or allocated object would not compile as constexpr.
constexpr BgDvarDef RIOTSHIELD_DVARS[] = {
    BG_DvarFloat("riotshield_deploy_limit_radius", 100.0f, 0.0f, BG_FLT_MAX, 0x4, &d.riotshield_deploy_limit_radius),
    BG_DvarFloat("riotshield_bullet_damage_scale", 0.025f, 0.0f, 1.0f, 0x4, &d.riotshield_bullet_damage_scale),
    BG_DvarFloat("riotshield_explosive_damage_scale", 1.0f, 0.0f, 1.0f, 0x4, &d.riotshield_explosive_damage_scale),
    BG_DvarFloat("riotshield_melee_damage_scale", 1.0f, 0.0f, 1.0f, 0x4, &d.riotshield_melee_damage_scale),
    BG_DvarFloat("riotshield_projectile_damage_scale", 0.01f, 0.0f, 1.0f, 0x4,
                 &d.riotshield_projectile_damage_scale),
    BG_DvarInt("riotshield_deployed_health", 300, 0, INT_MAX_VALUE, 0x4, &d.riotshield_deployed_health),
    BG_DvarFloat("riotshield_destroyed_cleanup_time", 10.0f, 0.0f, BG_FLT_MAX, 0x4,
                 &d.riotshield_destroyed_cleanup_time),
    BG_DvarInt("riotshield_deploy_trace_parallel", 1, 0, 1, 0, &d.riotshield_deploy_trace_parallel),
};

}  // namespace

void RiotShield_RegisterDvars() { BG_RegisterDvarTable(RIOTSHIELD_DVARS); }
