// Test controls of the actors' recording stand-ins: the team answers of the
// AI and the calls made (CallLog lines "CG_GetActorTeam n",
// "CG_HudUpdateActorMarker n").
#pragma once

#include <cstdint>

#include "cgame/cg_actors.h"

void CG_ActorStandInReset();
void CG_ActorStandInSetTeam(int32_t entityNum, int32_t team);  // 0: no answer
