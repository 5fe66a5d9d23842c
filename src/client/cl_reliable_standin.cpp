// Stand-in of the client shell's side of the local server's hand-over: the
// reliable commands go to the client game's copy, the player's record is
// kept for the client game.
#include <cstring>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_public.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "game/g_entity.h"

namespace {

struct ServerDataStandIn {
  GameClient players[CG_MAX_LOCAL_CLIENTS];
  int32_t playerStatesTaken[CG_MAX_LOCAL_CLIENTS];
};
ServerDataStandIn clServerData;

}  // namespace

void CL_TakeReliableCommands(int32_t localClientNum, const ReliableCommandQueue* queue) {
  CL_ReceiveServerCommands(localClientNum, queue);
  ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum);
  if (!copy || !queue) return;
  // The server empties its queue after each hand-over, so commands up to its
  // acknowledge are gone from it: the copy can only resume after them.
  const int32_t acknowledge = copy->acknowledge > queue->acknowledge ? copy->acknowledge : queue->acknowledge;
  *copy = *queue;
  copy->acknowledge = acknowledge;
}

void CL_TakePlayerState(int32_t localClientNum, const GameClient* client) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || !client) return;
  std::memcpy(&clServerData.players[localClientNum], client, sizeof(GameClient));
  CL_SetPlayerState(localClientNum, &client->ps);
  ++clServerData.playerStatesTaken[localClientNum];
}

const GameClient* CL_StandInGetPlayerState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &clServerData.players[localClientNum];
}

int32_t CL_StandInGetPlayerStatesTaken(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return 0;
  return clServerData.playerStatesTaken[localClientNum];
}

void CL_StandInResetServerData() { clServerData = ServerDataStandIn{}; }
