// The game's entry to the save queue, and the stand-ins of the effect
// volumes, the consistency checksum's text input and the clients'
// persistent data (sv_game_services.h).
#include <cstring>
#include <mutex>

#include "game/g_public.h"
#include "server/sv_client.h"
#include "server/sv_game_services.h"
#include "server/sv_game_standin.h"
#include "server/sv_local.h"

namespace {

// The checksum's fixed mixing constants (the same on every peer).
constexpr uint32_t SYNC_HASH_MULTIPLIER = 31;
constexpr uint32_t SYNC_MIX_MULTIPLIER = 0x01000193;

struct GameServices {
  float fxVisibility = 1.0f;
  bool syncGathering = false;
  uint32_t syncChecksum = 0;
  uint8_t persistentData[SV_MAX_LOCAL_CLIENTS][G_PERSISTENT_DATA_SIZE] = {};
  uint8_t persistentDirty[SV_MAX_LOCAL_CLIENTS][G_PERSISTENT_DIRTY_MASK_SIZE] = {};
};
GameServices* services() {
  static GameServices s;
  return &s;
}
std::mutex lock;

}  // namespace

int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last) {
  return SV_QueueSaveRequest(fileName, description, screenshotName, static_cast<uint32_t>(saveType), flags,
                             last ? 1 : 0);
}

float SV_FxVisibility(const float*, const float*) {
  std::lock_guard<std::mutex> hold(lock);
  return services()->fxVisibility;
}

void SyncCheck_AddString(const char* text) {
  std::lock_guard<std::mutex> hold(lock);
  GameServices& s = *services();
  if (!s.syncGathering || !text) return;
  uint32_t hash = 0;
  for (const char* c = text; *c; ++c) hash = hash * SYNC_HASH_MULTIPLIER + static_cast<uint8_t>(*c);
  s.syncChecksum = (s.syncChecksum ^ hash) * SYNC_MIX_MULTIPLIER;
}

uint8_t* SV_GetClientPersistentData(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= SV_MAX_LOCAL_CLIENTS) return nullptr;
  return services()->persistentData[clientNum];
}

uint8_t* SV_GetClientPersistentDirtyMask(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= SV_MAX_LOCAL_CLIENTS) return nullptr;
  return services()->persistentDirty[clientNum];
}

void SV_StandInSetFxVisibility(float visibility) {
  std::lock_guard<std::mutex> hold(lock);
  services()->fxVisibility = visibility;
}

void SyncCheck_StandInSetGathering(bool on) {
  std::lock_guard<std::mutex> hold(lock);
  services()->syncGathering = on;
}

uint32_t SyncCheck_StandInGetChecksum() {
  std::lock_guard<std::mutex> hold(lock);
  return services()->syncChecksum;
}

void SV_StandInResetGame() {
  std::lock_guard<std::mutex> hold(lock);
  GameServices& s = *services();
  s.fxVisibility = 1.0f;
  s.syncGathering = false;
  s.syncChecksum = 0;
  std::memset(s.persistentData, 0, sizeof(s.persistentData));
  std::memset(s.persistentDirty, 0, sizeof(s.persistentDirty));
}
