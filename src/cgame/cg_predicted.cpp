// The predicted player state of the local client: the client-game state's.
#include "cgame/cg_predicted.h"

#include "cgame/cg_snapshot.h"

PlayerState* CG_GetPredictedPlayerState(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}
