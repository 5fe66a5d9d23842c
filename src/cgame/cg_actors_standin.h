// Test controls of the actors' and beams' recording stand-ins: the team
// answers of the AI, the beam weapon's update answer, and the
// calls made (CallLog lines "CG_GetActorTeam n", "CG_HudUpdateActorMarker
// n", "CG_StopLoopFireSound owner", ...).
#pragma once

#include <cstdint>

#include "cgame/cg_actors.h"

void CG_ActorStandInReset();
void CG_ActorStandInSetTeam(int32_t entityNum, int32_t team);  // 0: no answer
// What CG_UpdateBeamTrace answers (refuse: false).
void CG_ActorStandInSetBeamUpdate(bool accept, const float* start, const float* end, float fraction);
