// Test controls of the local client records (sv_client_controls.h).
#include "server/sv_client_controls.h"

#include "localchan/lchan.h"
#include "server/sv_local.h"

// Sets the server state and client count directly in the live server's own records.
void SV_StandInSetServerState(int32_t state) { SV_Level()->state = state; }

void SV_StandInSetLocalClientCount(int32_t count) { SV_SetLocalClientCount(count); }

// Held user commands live in the local channel, so they need their own clear.
void SV_StandInResetClients() {
  for (ServerClient& client : SV_Static()->clients) client = ServerClient{};
  LChan_ClearHeldUserCmds();
  SV_Level()->state = SS_DEAD;
  SV_SetLocalClientCount(1);
}
