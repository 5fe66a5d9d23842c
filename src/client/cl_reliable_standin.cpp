// Test controls over what the client took of the local server's hand-over:
// the player's record as the client holds it.
#include <cstring>

#include "cgame/cg_public.h"
#include "client/cl_parse.h"
#include "client/cl_standin.h"
#include "game/g_entity.h"

namespace {

GameClient taken[CG_MAX_LOCAL_CLIENTS];

}  // namespace

const GameClient* CL_StandInGetPlayerState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  CL_CopyPlayerState(localClientNum, &taken[localClientNum].ps);
  return &taken[localClientNum];
}

void CL_StandInResetServerData() {
  for (GameClient& c : taken) c = GameClient{};
}
