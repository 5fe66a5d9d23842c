// The client game's placement ghost: the placement test for the local
// player's predicted state.
#pragma once

#include <cstdint>

// The placement test of the shared code through the client's traces, for
// an entity that is the local client's predicted player (a player entity
// whose client number is the predicted player state's): its predicted
// origin, eye at the current view height and view angles. False for any
// other entity (nothing written). reach below 0 is the trace radius dvar.
bool CG_LocalSentryPlacementTrace(int32_t localClientNum, int32_t entityNum, float* outPos, float* outAngles,
                                  float reach);
