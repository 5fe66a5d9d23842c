// Stand-in of the game's snapshot services until the glass system, the FX
// entities and the scriptables arrive: plain tables a test fills.
#include <cstring>
#include <string>
#include <vector>

#include "core/text/com_string.h"
#include "game/g_snapshot.h"
#include "game/g_snapshot_standin.h"
#include "net/net_msg.h"

namespace {

// Slots of the sound alias range (slot 0 means none).
constexpr size_t SOUND_ALIAS_SLOTS = 256;

struct SnapshotServicesStandIn {
  GameFxEntity fx[G_MAX_FX_ENTITIES];
  uint8_t scriptableState[G_SCRIPTABLE_STATE_BYTES];
  int32_t previousTime;
  bool spawning;
  int32_t glassValue;
  int32_t glassBits;
  int32_t glassSinceTime;
  int32_t preparations;
};
SnapshotServicesStandIn gSnapshot;
std::vector<std::string> soundAliasNames;

}  // namespace

void G_PrepareSnapshot() { ++gSnapshot.preparations; }

void G_WriteGlassChanges(MsgBuffer* msg, int32_t sinceTime) {
  gSnapshot.glassSinceTime = sinceTime;
  if (gSnapshot.glassBits > 0) MSG_WriteBits(msg, gSnapshot.glassValue, gSnapshot.glassBits);
}

const GameFxEntity* G_GetFxEntity(int32_t i) {
  if (i < 0 || i >= G_MAX_FX_ENTITIES) return nullptr;
  return &gSnapshot.fx[i];
}

const void* G_GetScriptableState() { return gSnapshot.scriptableState; }
int32_t G_GetPreviousTime() { return gSnapshot.previousTime; }
bool G_IsLevelSpawning() { return gSnapshot.spawning; }

uint16_t G_SoundAliasIndex(const char* name) {
  if (!name || !*name) return 0;
  for (size_t i = 0; i < soundAliasNames.size(); ++i)
    if (I_stricmp(soundAliasNames[i].c_str(), name) == 0) return uint16_t(i + 1);
  if (soundAliasNames.size() + 1 >= SOUND_ALIAS_SLOTS) return 0;
  soundAliasNames.emplace_back(name);
  return uint16_t(soundAliasNames.size());
}

GameFxEntity* G_StandInGetFxEntity(int32_t i) {
  if (i < 0 || i >= G_MAX_FX_ENTITIES) return nullptr;
  return &gSnapshot.fx[i];
}

uint8_t* G_StandInGetScriptableState() { return gSnapshot.scriptableState; }
void G_StandInSetPreviousTime(int32_t time) { gSnapshot.previousTime = time; }
void G_StandInSetLevelSpawning(bool spawning) { gSnapshot.spawning = spawning; }

void G_StandInSetGlassChangeBits(int32_t value, int32_t n) {
  gSnapshot.glassValue = value;
  gSnapshot.glassBits = n;
}

int32_t G_StandInGetGlassSinceTime() { return gSnapshot.glassSinceTime; }
int32_t G_StandInGetSnapshotPreparations() { return gSnapshot.preparations; }

void G_StandInResetSnapshotServices() {
  gSnapshot = SnapshotServicesStandIn{};
  soundAliasNames.clear();
}
