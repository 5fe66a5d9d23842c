// Recording stand-ins of the server services the game asks for through its
// row (GServerHooks): configstrings, the save queue, entity contact, sight
// traces, effect visibility, the consistency checksum and the clients'
// persistent data.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "core/calllog.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_trace.h"
#include "server/sv_client.h"
#include "server/sv_game_standin.h"
#include "server/sv_game_services.h"

namespace {

// Saves that may wait at once; one more is refused.
constexpr int32_t MAX_PENDING_SAVES = 3;
// Save type of an autosave.
constexpr int32_t SAVE_TYPE_AUTOSAVE = 1;
// The checksum's fixed mixing constants (the same on every peer).
constexpr uint32_t SYNC_HASH_MULTIPLIER = 31;
constexpr uint32_t SYNC_MIX_MULTIPLIER = 0x01000193;

struct GameServices {
  std::string configstrings[SV_STANDIN_MAX_CONFIGSTRINGS];
  std::vector<ConfigstringRecord> sets;
  std::vector<QueuedSaveRecord> saves;
  int32_t pendingSaves = 0;
  bool autosavePending = false;
  bool reloading = false;
  int32_t nextSaveId = 0;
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

void checkIndex(const char* where, int32_t index) {
  if (index < 0 || index >= SV_STANDIN_MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "%s: bad index %i", where, index);
}

bool boxesTouch(const float* mins, const float* maxs, const GameEntity* ent) {
  for (int i = 0; i < 3; ++i) {
    if (mins[i] > ent->absMidPoint[i] + ent->absHalfSize[i]) return false;
    if (maxs[i] < ent->absMidPoint[i] - ent->absHalfSize[i]) return false;
  }
  return true;
}

}  // namespace

void SV_SetConfigstring(int32_t index, const char* text) {
  checkIndex("SV_SetConfigstring", index);
  CallLog_Recordf("SV_SetConfigstring %d", index);
  std::lock_guard<std::mutex> hold(lock);
  services()->configstrings[index] = text ? text : "";
  services()->sets.push_back({index, text ? text : ""});
}

void SV_GetConfigstring(int32_t index, char* buffer, int32_t size) {
  if (size < 1) Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", size);
  checkIndex("SV_GetConfigstring", index);
  std::lock_guard<std::mutex> hold(lock);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", services()->configstrings[index].c_str());
}

int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last) {
  CallLog_Recordf("SV_QueueSave %s", fileName ? fileName : "");
  std::lock_guard<std::mutex> hold(lock);
  GameServices& s = *services();
  if (s.reloading) return G_SAVE_QUEUE_RELOADING;
  if (saveType == SAVE_TYPE_AUTOSAVE && s.autosavePending) return G_SAVE_QUEUE_AUTOSAVE_PENDING;
  if (s.pendingSaves >= MAX_PENDING_SAVES) return G_SAVE_QUEUE_FULL;
  ++s.pendingSaves;
  if (saveType == SAVE_TYPE_AUTOSAVE) s.autosavePending = true;
  const int32_t id = s.nextSaveId++;
  s.saves.push_back({id, fileName ? fileName : "", description ? description : "", screenshotName ? screenshotName : "",
                     saveType, flags, last});
  return id;
}

void SV_UnlinkEntity(GameEntity* ent) {
  CallLog_Recordf("SV_UnlinkEntity %u", uint32_t(ent->number));
  ent->linkFlags &= static_cast<uint8_t>(~ENT_LINKED);
  if (ent->number < CM_MAX_ENTITY_LINKS) CM_UnlinkEntity(CM_GetEntityLink(ent->number));
}

bool SV_EntityContact(const float* mins, const float* maxs, const GameEntity* ent) {
  return (ent->linkFlags & ENT_LINKED) && boxesTouch(mins, maxs, ent);
}

bool SV_EntityContactPoint(const float* point, const GameEntity* ent) { return SV_EntityContact(point, point, ent); }

void SV_SightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                   int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask) {
  CmBounds box{};  // null bounds: a point
  for (int i = 0; mins && maxs && i < 3; ++i) {
    box.midPoint[i] = (mins[i] + maxs[i]) * 0.5f;
    box.halfSize[i] = (maxs[i] - mins[i]) * 0.5f;
  }
  const uint32_t mask = static_cast<uint32_t>(contentmask);
  // The world with the box, the entities along the centre line.
  *hit = CM_BoxSightTrace(0, start, end, &box, 0, mask, nullptr) != CM_SIGHT_CLEAR ? 1 : 0;
  if (!*hit && !G_LocationalTracePassed(start, end, static_cast<uint16_t>(passEntityNum0),
                                        static_cast<uint16_t>(passEntityNum1), contentmask))
    *hit = 1;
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

std::vector<ConfigstringRecord> SV_StandInConfigstringSets() {
  std::lock_guard<std::mutex> hold(lock);
  return services()->sets;
}

std::vector<QueuedSaveRecord> SV_StandInQueuedSaves() {
  std::lock_guard<std::mutex> hold(lock);
  return services()->saves;
}

void SV_StandInSetReloading(bool reloading) {
  std::lock_guard<std::mutex> hold(lock);
  services()->reloading = reloading;
}

void SV_StandInCompleteSaves() {
  std::lock_guard<std::mutex> hold(lock);
  services()->pendingSaves = 0;
  services()->autosavePending = false;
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
  for (std::string& c : s.configstrings) c.clear();
  s.sets.clear();
  s.saves.clear();
  s.pendingSaves = 0;
  s.autosavePending = false;
  s.reloading = false;
  s.nextSaveId = 0;
  s.fxVisibility = 1.0f;
  s.syncGathering = false;
  s.syncChecksum = 0;
  std::memset(s.persistentData, 0, sizeof(s.persistentData));
  std::memset(s.persistentDirty, 0, sizeof(s.persistentDirty));
}
