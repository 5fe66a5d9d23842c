// The riot shield: its tuning dvars.
#pragma once

#include "core/dvars/dvar.h"

struct RiotShieldDvars {
  dvar* riotshield_deploy_limit_radius;
  dvar* riotshield_bullet_damage_scale;
  dvar* riotshield_explosive_damage_scale;
  dvar* riotshield_melee_damage_scale;
  dvar* riotshield_projectile_damage_scale;
  dvar* riotshield_deployed_health;
  dvar* riotshield_destroyed_cleanup_time;
  dvar* riotshield_deploy_trace_parallel;
};
// Null until RiotShield_RegisterDvars has run.
extern RiotShieldDvars riotshield_dvars;

void RiotShield_RegisterDvars();
