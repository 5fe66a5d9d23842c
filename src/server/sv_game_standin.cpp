// Test controls of the game services the server hands on: the effect
// volumes' answer and the clients' player data (sv_game_standin.h).
#include <cstring>

#include "effects/fx_standin.h"
#include "server/sv_game_standin.h"
#include "server/sv_local.h"

void SV_StandInSetFxVisibility(float visibility) { FX_StandInSetVolumeVisibility(visibility); }

void SV_StandInResetGame() {
  FX_StandInSetVolumeVisibility(1.0f);
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) {
    ServerClient* client = SV_GetClient(c);
    std::memset(client->playerData, 0, sizeof(client->playerData));
    std::memset(client->playerDataDirty, 0, sizeof(client->playerDataDirty));
    client->playerDataChanged = 0;
  }
}
