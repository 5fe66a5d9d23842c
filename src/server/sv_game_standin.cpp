// Test controls of the game services the server hands on: the effect
// volumes' answer and the clients' player data (sv_game_standin.h).
#include <cstring>

#include <atomic>

#include "server/sv_coop_frame.h"
#include "server/sv_game_standin.h"
#include "server/sv_local.h"

namespace {
std::atomic<float> g_fxVisibility{1.0f};
float answerFxVisibility(const float*, const float*) { return g_fxVisibility.load(); }
}  // namespace

void SV_StandInSetFxVisibility(float visibility) {
  g_fxVisibility.store(visibility);
  SV_SetFxVisibilityQuery(answerFxVisibility);
}

void SV_StandInResetGame() {
  SV_SetFxVisibilityQuery(nullptr);
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) {
    ServerClient* client = SV_GetClient(c);
    std::memset(client->playerData, 0, sizeof(client->playerData));
    std::memset(client->playerDataDirty, 0, sizeof(client->playerDataDirty));
    client->playerDataChanged = 0;
  }
}
