// Stand-in of the game's snapshot services until the scriptables arrive:
// plain tables a test fills.
#include <cstring>

#include "game/g_level.h"
#include "game/g_snapshot.h"
#include "game/g_snapshot_standin.h"
#include "net/net_msg.h"

namespace {

struct SnapshotServicesStandIn {
  uint8_t scriptableState[G_SCRIPTABLE_STATE_BYTES];
};
SnapshotServicesStandIn gSnapshot;

}  // namespace

const void* G_GetScriptableState() { return gSnapshot.scriptableState; }


GameFxEntity* G_StandInGetFxEntity(int32_t i) {
  if (i < 0 || i >= G_MAX_FX_ENTITIES) return nullptr;
  return &G_GetFxEntityRecords()[i];
}

uint8_t* G_StandInGetScriptableState() { return gSnapshot.scriptableState; }
// The previous time and the spawning flag are the level record's.
void G_StandInSetPreviousTime(int32_t time) { G_GetLevel()->previousTime = time; }
void G_StandInSetLevelSpawning(bool spawning) { G_GetLevel()->spawning = spawning ? 1 : 0; }

void G_StandInResetSnapshotServices() {
  gSnapshot = SnapshotServicesStandIn{};
  G_GetLevel()->previousTime = 0;
  G_GetLevel()->spawning = 0;
}
