// The co-op session frame, the loading wait, the pending error, the resets
// and teardown, and the small server operations about the local clients.
#include "server/sv_coop_frame.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "effects/fx_public.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "localchan/lchan.h"
#include "online/live_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_session.h"
#include "server/sv_coop_stats.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "server/sv_snapshot.h"
#include "server/sv_sync.h"

namespace {

constexpr int32_t PEER_SLOT = 0;
// Connection states of local client 0 the rules compare with.
constexpr int32_t CA_CHALLENGING = 3;
constexpr uint32_t PARTY_VALIDATE_BITS = 3u;
constexpr float PI = 3.14159265358979f;

struct CoopFrameState {
  std::atomic<bool> loading{false};
  std::atomic<bool> syncActive{false};
  // The pending error: written by whichever thread notes it first, read by
  // the main thread's server frame; guarded by the server lock.
  bool hasPendingError = false;
  char pendingError[COOP_PENDING_ERROR_SIZE] = "";
};
CoopFrameState g_frame;

int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }
bool coopMode() { return CL_IsCoopSession(); }
CoopPeerConnection* peerSlot() { return CL_GetClientConnection(PEER_SLOT); }

bool peerIsRemote() {
  const CoopPeerConnection* c = peerSlot();
  return c && c->serverAddress.type != NA_BOT && c->serverAddress.type != NA_LOOPBACK;
}

// How long the exchange has waited; 0 when not linked or idle.
int32_t exchangeWait() {
  const CoopPeerConnection* c = peerSlot();
  if (!SV_CoopIsLinked() || !c || c->statsState == 0) return 0;
  const int32_t wait = now() - c->statsTime;
  return wait < 0 ? 0 : wait;
}

int32_t sessionPlayerCount() {
  if (coopMode()) return peerSlot() && peerSlot()->serverAddress.type != NA_BOT ? 1 : 0;
  return SV_GetLocalClientCount();
}

void setPaused(int32_t value) {
  if (dvar* paused = SV_Dvars().cl_paused) Dvar_SetInt(paused, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The session step
// ---------------------------------------------------------------------------

void SV_CoopFrame() {
  if (!coopMode()) return;
  if (!g_frame.loading.load()) {
    // A peer that loaded again (a restart of its own) needs this machine's
    // data once more while this one already plays.
    SV_CoopSendStatsChunk();
    return;
  }
  CoopPeerConnection* slot = peerSlot();
  if (!slot) return;
  if (peerIsRemote() && !slot->coopLoadedSent) {
    slot->coopLoadedSent = true;
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    ReliableMsg_SendString(slot->serverAddress, "coopLoaded");
    ReliableMsg_Frame();
    return;
  }
  // The server thread calls this at its frame's start, where it may not
  // wait for itself.
  if (Sys_IsMainThread()) SV_WaitServer();
  // The exchange runs whenever the session is linked: a remote peer is the
  // one that has data to trade.
  if (SV_CoopIsLinked() && slot->statsState == 0) SV_CoopStartStatsExchange();
  SV_CoopReadPackets();
  if (!SV_CoopStatsTransferDone()) {
    if (exchangeWait() <= Dvar_GetIntByName("coop_maxServerLoadWaitTime")) {
      SV_CoopSendStatsChunk();
      return;
    }
    if (!SV_CoopGetState()->acceptingJoiners) {
      Party_SetDropFlag();
      SV_CoopSetPendingError("COOP_CLIENTDROP");
      return;
    }
    if (sessionPlayerCount() < COOP_NO_DROP_PLAYERS) {
      SV_CoopClientDrop();
      return;
    }
  }
  g_frame.loading.store(false);
  setPaused(0);
}

// True outside co-op mode, with one player, without a remote peer, while
// loading, and until "coopLoaded" went to the peer; otherwise the frames
// run (their wait reads the peer).
bool SV_CoopMainFrameChecks() {
  if (!coopMode() || SV_GetLocalClientCount() == 1) return true;
  if (!peerIsRemote() || g_frame.loading.load()) return true;
  const CoopPeerConnection* slot = peerSlot();
  return slot && !slot->coopLoadedSent;
}

// ---------------------------------------------------------------------------
// Level and session resets
// ---------------------------------------------------------------------------

void SV_CoopInitLevel() {
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    g_frame.hasPendingError = false;
    g_frame.pendingError[0] = '\0';
  }
  SV_CoopSetRestartUnderWay(false);
  const dvar* paused = SV_Dvars().cl_paused;
  if (!coopMode()) {
    g_frame.loading.store(false);
    if (paused && paused->current.integer != 0) setPaused(0);
    return;
  }
  g_frame.loading.store(true);
  if (paused && paused->current.integer == 0) setPaused(1);
  if (CoopPeerConnection* slot = peerSlot()) {
    slot->statsState = 0;
    slot->statsTime = 0;
    slot->statsLastSendTime = 0;
    slot->statsLastAckTime = 0;
    slot->statsChunksToSend = 0;
    for (int32_t& sent : slot->statsChunkSendTime) sent = 0;
    slot->coopLoadedSent = false;
  }
}

void SV_CoopResetSession() {
  SV_SyncHashReset();
  SV_CoopInitLevel();
  SV_CoopResetInput();
  SV_CoopClearInvitation();
}

void SV_CoopStartMap(int32_t localClientNum) {
  CL_SetConnectionState(localClientNum, CA_CHALLENGING);
  SV_CoopInitLevel();
  if (Party_IsMemberPresent(0)) {
    char name[32];
    std::snprintf(name, sizeof(name), "%s%i", "g_gameskill_player_", 1);
    Dvar_SetIntByName(name, Party_GetMemberGameSkill(0));
  }
  SV_CoopTuneFrameDvars();
  Party_Deactivate();
  char line[96];
  std::snprintf(line, sizeof(line), "map %s\n", Dvar_GetStringByName("coop_mapName"));
  Cbuf_AddText(0, line);
  CriticalSectionScope lock(CRITSECT_ERROR_POPUP);
  if (Dvar_FindVar("com_errorMessage")) Dvar_SetStringByName("com_errorMessage", "");
}

uint32_t SV_CoopNextSeed() {
  const int32_t seed = SV_CoopGetState()->levelSeed + COOP_SEED_STEP;
  SV_CoopSetLevelSeed(seed);
  return static_cast<uint32_t>(seed);
}

void SV_CoopReset() {
  SV_CoopLeaveMode();
  // The peers of the session that ends are nobody's any more.
  SV_CoopReleaseAddresses();
  SV_CoopClearState();
  CL_ClearClientConnections();
}

void SV_CoopOnDisconnect(const char* reason) {
  Dvar_SetIntByName("coop_validateData", 0);
  Party_SetFlags(Party_GetFlags() & ~PARTY_VALIDATE_BITS);
  SV_CoopSendDisconnect(reason);
  if (SV_CoopHasPendingError() && reason && reason[0]) Com_SetErrorMessage(reason);
  SV_CoopClearSyncActive();
  Party_Activate();
}

void SV_CoopClientDrop() {
  if (!SV_CoopIsLinkedLocally() && Party_IsMemberPresent(0)) {
    Party_RemoveMemberFromMatchmaking(0);
    Party_RemoveMember(0);
  }
  SV_CoopSetPendingError("COOP_CLIENTDROP");
}

// ---------------------------------------------------------------------------
// The pending error
// ---------------------------------------------------------------------------

void SV_CoopSetPendingError(const char* text) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (g_frame.hasPendingError) return;
  I_strncpyz(g_frame.pendingError, text ? text : "", sizeof(g_frame.pendingError));
  g_frame.hasPendingError = true;
}

bool SV_CoopHasPendingError() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  return g_frame.hasPendingError;
}

const char* SV_CoopGetPendingError() { return g_frame.pendingError; }

bool SV_CoopTakePendingError() {
  if (!SV_CoopHasPendingError()) return false;
  // The session ends: the peer counts as dropped whatever the error.
  if (coopMode()) SV_CoopClientDrop();
  char text[COOP_PENDING_ERROR_SIZE];
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    I_strncpyz(text, g_frame.pendingError, sizeof(text));
    g_frame.hasPendingError = false;
    g_frame.pendingError[0] = '\0';
  }
  Com_Error(ERR_DROP, "%s", text);
}

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

bool SV_CoopIsLoading() { return g_frame.loading.load(); }
bool SV_CoopIsSyncActive() { return g_frame.syncActive.load(); }

void SV_CoopSetSyncActive() {
  g_frame.syncActive.store(true);
  G_SetCoopSyncActive(true);
}

void SV_CoopClearSyncActive() {
  g_frame.syncActive.store(false);
  G_SetCoopSyncActive(false);
}

bool SV_CoopIsRestarting() { return SV_CoopGetState()->restartUnderWay; }
bool SV_CoopIsAcceptPending() { return SV_CoopGetState()->acceptUnacknowledged; }

bool SV_CoopIsInvitationLocked(int32_t time) {
  const int32_t lockout = SV_CoopGetState()->inviteLockout;
  return lockout != 0 && lockout - time > 0;
}

bool SV_CoopIsActive() { return coopMode() && SV_CoopIsLinked(); }

bool SV_CoopServerReadsPackets() {
  const dvar* running = SV_Dvars().sv_running;
  return running && running->current.enabled && SV_CoopIsActive();
}

bool SV_CoopPlayerDataReady() {
  if (!coopMode()) return false;
  const CoopPeerConnection* slot = peerSlot();
  if (!slot || slot->serverAddress.type == NA_BOT) return true;
  if (slot->serverAddress.type == NA_LOOPBACK) return SV_CoopStatsTransferDone();
  const ServerClient* peer = SV_GetClient(SV_CoopPeerClientNum());
  const uint8_t groups = LiveStorage_GetAvailableStatsGroups();
  return peer && (peer->receivedChunks & groups) == groups;
}

float SV_CoopWaitPulse(int32_t localClientNum) {
  if (CL_GetConnectionState(localClientNum) != CA_ACTIVE || !coopMode() || !peerIsRemote() ||
      !g_frame.loading.load())
    return 0.0f;
  const int32_t w = exchangeWait() - Dvar_GetIntByName("coop_waitWarnDelay");
  if (w < 1) return 0.0f;
  const float rate = Dvar_GetFloatByName("coop_waitWarnRate");
  return (std::sin(rate * PI * static_cast<float>(w) / 1000.0f + 1.5f * PI) + 1.0f) * 0.5f;
}

// ---------------------------------------------------------------------------
// Small server operations
// ---------------------------------------------------------------------------

// Every player of the level gets its server client: in a linked co-op
// session both (the lobby's player 0, the joiner's 1), else the one local
// player; each is active and plays from its entity's first frame.
void SV_InitLocalClient() {
  const int32_t count = SV_CoopIsActive() ? SV_MAX_LOCAL_CLIENTS : 1;
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) {
    ServerClient* client = SV_GetClient(c);
    std::memset(client, 0, sizeof(*client));
    if (c >= count) continue;
    client->state = SV_CLIENT_ACTIVE;
    client->playerDataGroups = LiveStorage_GetAvailableStatsGroups();
    if (Dvar_GetBoolByName("specialops") || coopMode()) SV_LoadClientPlayerData(c, client);
    if (SV_CoopIsActive()) client->coopState = SV_COOP_CONN_ACTIVE;
  }
  SV_SetSnapshotSequence(1);
}

void SV_ClientBeginCoop(int32_t clientNum) {
  ServerClient* client = SV_GetClient(clientNum);
  if (!client) return;
  // The game spawns the player and links its entity into the world.
  G_ClientBegin(clientNum);
  client->lastUsercmd.cmd.serverTime = G_GetTime();
  LChan_SetHeldUserCmd(clientNum, client->lastUsercmd.cmd);
  if (client->coopState == SV_COOP_CONN_BEGIN) client->coopState = SV_COOP_CONN_ACTIVE;
}

void SV_ClientThinkDirect(int32_t clientNum, const UserCmd& cmd) {
  SV_SetUsercmd(clientNum, cmd);
  G_ClientThink(clientNum);
}

void SV_ClientCommandDirect(int32_t clientNum, const char* text) { G_ClientCommand(clientNum, text); }

void SV_ClearLevelScratch() {
  SV_WaitServer();
}

namespace {
std::atomic<SvFxVisibilityQuery> g_fxVisibilityQuery{FX_GetServerVisibility};
}  // namespace

void SV_SetFxVisibilityQuery(SvFxVisibilityQuery query) {
  g_fxVisibilityQuery.store(query ? query : FX_GetServerVisibility);
}

float SV_FxVisibility(const float* start, const float* end) {
  if (coopMode()) return 1.0f;
  return g_fxVisibilityQuery.load()(start, end);
}

bool SV_AnyClientConnected() {
  const ServerClient* first = SV_GetClient(0);
  return first && first->state >= 2;
}
