// The predicted player state of the local client.
#include "cgame/cg_predicted.h"

#include "bgame/bg_player_state.h"

namespace {

PlayerState predicted;

}  // namespace

PlayerState* CG_GetPredictedPlayerState(int32_t localClientNum) { return localClientNum == 0 ? &predicted : nullptr; }
