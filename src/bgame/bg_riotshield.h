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

// ---------------------------------------------------------------------------
// Planting the shield and its model variant.
// ---------------------------------------------------------------------------

#include <cstdint>

struct PlayerState;
struct XModel;

// The weapon actors carrying an exo riot shield use.
const char* BG_GetNpcRiotShieldWeaponName();

// Where the shield in front of the player would stand and whether it may be
// planted there: a point probe 26 units ahead along a 20 degree downward
// look, then a 40-unit box dropped 60 units, traced through the handler
// row's trace (handlerRow, PMOVE_HANDLER_*). Only world ground that tilts at
// most 20 degrees in pitch and 25 in roll and lies within 30 units of the
// player's height is accepted. outPos (the shield's foot) and outAngles
// (pitch always 0) are written whatever the answer.
bool BG_RiotShieldDeployTrace(const PlayerState* ps, float* outPos, float* outAngles, uint8_t handlerRow);

// Shows the shield's variant model (1) or its normal one (0) by setting the
// current weapon's alternate-model bit, when the weapon has a variant view
// model.
void BG_SetShieldModelVariant(PlayerState* ps, bool variant);
// Every held shield-like weapon back to its normal model.
void BG_ResetShieldModelVariants(PlayerState* ps);
