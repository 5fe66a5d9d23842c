// Stand-ins of the co-op session's input frames, loading wait and
// teardown, of which this build has none: every question answers "no
// session running" and those steps do nothing.
#include "game/g_frame.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

void SV_CoopResetSession() {}
void SV_CoopSetSyncActive() { G_SetCoopSyncActive(true); }
void SV_CoopClearSyncActive() { G_SetCoopSyncActive(false); }
bool SV_CoopTakePendingError() { return false; }
bool SV_CoopMainFrameChecks() { return true; }
bool SV_CoopIsLoading() { return false; }
// Of the session step, only its reading of the peer's packets, which keeps
// the session protocol answering while a level runs.
void SV_CoopFrame() { SV_CoopReadPackets(); }
void SV_CoopOnDisconnect() {}
bool SV_CoopIsActive() { return false; }
uint32_t SV_CoopNextSeed() { return 0; }
void SV_ClearLevelScratch() {}
