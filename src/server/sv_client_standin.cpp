// Stand-in of the local client records and the server state until the
// server's spawn and frame own them.
#include "server/sv_client.h"

#include <cstring>

#include "server/sv_client_standin.h"

namespace {

// Keeps the client records, server state and client count in one object that the getters read and
// the setters overwrite.
struct ClientStandIn {
  ServerClient clients[SV_MAX_LOCAL_CLIENTS];
  int32_t serverState;
  int32_t localClientCount = 1;
};
ClientStandIn svClients;

}  // namespace

ServerClient* SV_GetClient(int32_t clientNum) {
  // An index out of range gives null, which callers must check.
  if (clientNum < 0 || clientNum >= SV_MAX_LOCAL_CLIENTS) return nullptr;
  return &svClients.clients[clientNum];
}

int32_t SV_GetLocalClientCount() { return svClients.localClientCount; }
int32_t SV_GetServerState() { return svClients.serverState; }

void SV_GetUsercmd(int32_t clientNum, UserCmd* out) {
  const ServerClient* client = SV_GetClient(clientNum);
  // An unknown client leaves out untouched.
  if (!client || !out) return;
  std::memcpy(out, &client->lastUsercmd.cmd, sizeof(*out));
}

void SV_StandInSetServerState(int32_t state) { svClients.serverState = state; }
void SV_StandInSetLocalClientCount(int32_t count) { svClients.localClientCount = count; }
// A fresh object zeroes everything but the client count, whose initializer makes it 1.
void SV_StandInResetClients() { svClients = ClientStandIn{}; }
