// Stand-ins of the server's own modules that are not here yet: the
// configstrings and reliable commands, the snapshot, and the co-op session,
// of which this build has none. The real modules replace them whole.
#include <atomic>

#include "core/calllog.h"
#include "game/g_frame.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

namespace {
// Snapshots built since start-up (read by tests through the counter below).
std::atomic<int32_t> g_snapshotsBuilt{0};
}  // namespace

int32_t SV_GetSnapshotsBuilt() { return g_snapshotsBuilt.load(); }

void SV_GameSendServerCommand(int32_t clientNum, const char* text) {
  CallLog_Recordf("SV_GameSendServerCommand %d %s", clientNum, text ? text : "");
}

void SV_ResetConfigstrings() {}
void SV_ReleaseConfigstrings() {}
void SV_SendClientSnapshots() { g_snapshotsBuilt.fetch_add(1); }

void SV_CoopReadPackets() {}
void SV_CoopResetSession() {}
void SV_CoopSendRestart() {}
void SV_CoopSetSyncActive() { G_SetCoopSyncActive(true); }
void SV_CoopClearSyncActive() { G_SetCoopSyncActive(false); }
bool SV_CoopTakePendingError() { return false; }
bool SV_CoopMainFrameChecks() { return true; }
bool SV_CoopIsLoading() { return false; }
void SV_CoopFrame() {}
void SV_CoopOnDisconnect() {}
bool SV_CoopIsActive() { return false; }
uint32_t SV_CoopNextSeed() { return 0; }
void SV_ClearLevelScratch() {}
