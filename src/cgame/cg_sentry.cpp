// The placement ghost of the local player.
#include "cgame/cg_sentry.h"

#include "bgame/bg_sentry.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"

namespace {

// The client number an entity stands for: a player's, else none.
int32_t entityClientNum(const ClientEntity* cent) {
  // Missing entities, unused slots and non-players all give the one value that the caller rejects.
  if (!cent || !cent->inUse || cent->currentState.eType != ET_PLAYER) return static_cast<int32_t>(ENTITYNUM_NONE);
  return cent->currentState.clientByte;
}

}  // namespace

bool CG_LocalSentryPlacementTrace(int32_t localClientNum, int32_t entityNum, float* outPos, float* outAngles,
                                  float reach) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const int32_t client = entityClientNum(CG_GetEntity(entityNum));
  // ENTITYNUM_NONE is refused by itself, so it can never pass by matching the predicted state's
  // client number. Both output arrays are still untouched here.
  if (!ps || client == static_cast<int32_t>(ENTITYNUM_NONE) || client != ps->clientNum) return false;
  // The eye is the origin raised along z by the current view height, so it follows changes of
  // stance.
  const float eye[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
  return BG_SentryPlacementTrace(SENTRY_SIDE_CLIENT, entityNum, ps->clientNum, ps->origin, eye, ps->viewAngles, outPos,
                                 outAngles, nullptr, reach);
}
