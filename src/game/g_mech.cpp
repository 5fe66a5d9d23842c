// The server game's questions to the mech suit.
#include "game/g_mech.h"

#include "bgame/bg_mech.h"

bool G_MechCanSelfDamage(const PlayerState* ps) {
  if (!PM_IsInMechSuit(ps)) return true;
  const dvar* stop = mech_dvars.mechStopSelfDamage;
  return !(stop ? stop->current.enabled : true);
}
