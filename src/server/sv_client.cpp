// The local client on the level: solo play makes client 0 active and
// spawns its player.
#include <cstring>

#include "game/g_entity.h"
#include "game/g_frame.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"

void SV_InitLocalClient() {
  ServerClient* client = SV_GetClient(0);
  std::memset(client, 0, sizeof(*client));
  client->state = SV_CLIENT_ACTIVE;
  SV_SetSnapshotSequence(1);
}

void SV_ClientBeginCoop(int32_t clientNum) {
  // The game spawns the player and links its entity into the world.
  G_ClientBegin(clientNum);
}

void SV_SetUsercmd(int32_t clientNum, const UserCmd& cmd) {
  ServerClient* client = SV_GetClient(clientNum);
  if (!client) return;
  std::memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));
  client->lastUsercmd.cmd = cmd;
}
