// The local clients' newest user commands.
#include <cstring>

#include "game/g_entity.h"
#include "game/g_frame.h"
#include "localchan/lchan.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"

void SV_SetUsercmd(int32_t clientNum, const UserCmd& cmd) {
  ServerClient* client = SV_GetClient(clientNum);
  if (!client) return;
  std::memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));
  client->lastUsercmd.cmd = cmd;
  // The game's think of the client runs the command the channel holds.
  LChan_SetHeldUserCmd(clientNum, cmd);
}
