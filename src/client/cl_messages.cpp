// The client's connection record, the store of the reliable server
// commands, the configstring handles, the server id, the client's reset at
// a new game and the save game's client flags.
//
// The local server hands its commands and configstrings over in the local
// channel at the end of a frame, and the client takes them when it receives
// that frame's message (CL_ReceiveHandOver); the reliable client-command
// queue in the same record is guarded by critical section 11
// (client/cl_cmd_queue.cpp).
#include "client/cl_messages.h"

#include <atomic>
#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_reliable_commands.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_model_transfer.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_coop.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "core/com_dvars.h"
#include "core/hook_records.h"
#include "localchan/lchan.h"
#include "core/memory/memfile.h"
#include "physics/phys_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/snd_public.h"

namespace {

static_assert(CL_SERVER_COMMAND_TEXT_BYTES == SV_RELIABLE_TEXT_BYTES);
static_assert(CL_SERVER_COMMAND_SLOTS == SV_MAX_RELIABLE_COMMANDS);

ClientConnection connection;
std::atomic<int32_t> serverId;
std::atomic<int32_t> lastPacketTime;

bool validClient(int32_t n) { return n == 0; }

constexpr uint32_t SAVE_FLAG_ADS_TOGGLE = 1u << 0;
constexpr uint32_t SAVE_FLAG_CLIENT_GAME = 1u << 1;

// The client's co-operative connection record: the one whose peer number
// names local client 0's player, else the first.
CoopPeerConnection* coopConnection() {
  for (int32_t i = 0; i < CL_COOP_CONNECTION_COUNT; ++i) {
    CoopPeerConnection* c = CL_GetClientConnection(i);
    if (c && c->coopState != CL_COOP_CONN_NONE) return c;
  }
  return CL_GetClientConnection(0);
}

// Whether the client game is to be told of changed configstrings: the
// server has a client (in co-operation, this end is the host end).
bool serverHasClient() {
  if (CL_IsCoopSession()) {
    const CoopPeerConnection* c = coopConnection();
    return c && c->coopState == CL_COOP_CONN_HOST;
  }
  return CL_ServerHasClient();
}

}  // namespace

ClientConnection* CL_GetConnection(int32_t n) { return validClient(n) ? &connection : nullptr; }

int32_t* CL_GetCommandQueueField(int32_t n) { return validClient(n) ? &connection.serverCommandSequence : nullptr; }

// ---- the reliable server commands -------------------------------------------------

void CL_ReceiveServerCommands(int32_t n, const ReliableCommandQueue* server) {
  ClientConnection* c = CL_GetConnection(n);
  if (!c || !server || server->sequence == c->serverCommandSequence) return;
  int32_t size = server->used;
  if (size < 0) size = 0;
  if (size > CL_SERVER_COMMAND_TEXT_BYTES) size = CL_SERVER_COMMAND_TEXT_BYTES;
  c->serverCommandTextSize = size;
  c->serverCommandSequence = server->sequence;
  c->serverCommandFirst = server->acknowledge;
  std::memcpy(c->serverCommandText, server->text, size_t(size));
  // The slots hold the last 128 numbers; older ones would only be
  // overwritten by newer ones in the same slot.
  int32_t from = server->acknowledge + 1;
  if (server->sequence - from >= CL_SERVER_COMMAND_SLOTS) from = server->sequence - CL_SERVER_COMMAND_SLOTS + 1;
  for (int32_t number = from; number <= server->sequence; ++number) {
    const int32_t slot = number & (CL_SERVER_COMMAND_SLOTS - 1);
    c->serverCommandOffsets[slot] = int32_t(server->offsets[slot]);
  }
}

const char* CL_GetServerCommandText(int32_t n, int32_t number) {
  const ClientConnection* c = CL_GetConnection(n);
  if (!c || number <= c->serverCommandFirst || number > c->serverCommandSequence ||
      c->serverCommandSequence - number >= CL_SERVER_COMMAND_SLOTS)
    return nullptr;
  const int32_t offset = c->serverCommandOffsets[number & (CL_SERVER_COMMAND_SLOTS - 1)];
  if (offset < 0 || offset >= c->serverCommandTextSize) return nullptr;
  // A text without its terminator inside the used bytes is no text.
  if (!std::memchr(c->serverCommandText + offset, '\0', size_t(c->serverCommandTextSize - offset))) return nullptr;
  return c->serverCommandText + offset;
}

void CL_AckReliableCommands(int32_t n, int32_t number) {
  ClientConnection* c = CL_GetConnection(n);
  if (!c || CL_GetConnectionState(n) < CA_CONNECTING) return;
  // Only what was queued and not yet taken can be acknowledged: a number
  // beyond the queue would count commands never queued as delivered.
  LChan_AcknowledgeTexts(n, number);
}

// ---- server id and packet time ---------------------------------------------------------

void CL_SetServerId(int32_t id) { serverId.store(id); }
int32_t CL_GetServerId() { return serverId.load(); }
int32_t CL_GetLastPacketTime() { return lastPacketTime.load(); }
void CL_SetLastPacketTime(int32_t time) { lastPacketTime.store(time); }

// ---- configstrings ------------------------------------------------------------------------

void CL_UpdateConfigstrings(const ScrString* table) {
  if (!table) return;
  const ClientStatic* cls = CL_GetStatic();
  const bool live = cls->cgameConfigstringsLive;
  if (live) {
    CG_SetTimeFromServer(CL_GetSnapshotServerTime(0));
    CL_SetAnimStep(0);
  }
  // The client game runs the noted changes' reactions on its own thread.
  const bool notify = live && serverHasClient();
  // The client game's table is the client's only copy.
  static_assert(CL_MAX_CONFIGSTRINGS == CG_MAX_CONFIGSTRINGS);
  for (int32_t i = 0; i < CL_MAX_CONFIGSTRINGS; ++i) {
    const ScrString next = table[i];
    const ScrString held = CG_GetConfigstringHandle(i);
    if (held == next && next != 0) continue;
    CG_SetConfigstringHandle(i, next);
    if (notify) CG_NoteConfigstringChanged(0, i);
  }
}

ScrString CL_GetConfigstringHandle(int32_t index) { return CG_GetConfigstringHandle(index); }

void CL_ReleaseConfigStringHandles() { CG_ReleaseConfigstrings(); }

// ---- a new game ----------------------------------------------------------------------------

void CL_ClearClientState() {
  Phys_WaitForWorkerCmds();
  // The last server frame leaves the client game: a capture of time 0.
  const CoopPeerConnection* coop = coopConnection();
  const bool remoteCoop = CL_IsCoopSession() && coop && coop->coopState == CL_COOP_CONN_CLIENT;
  const bool connected = remoteCoop ? coop->coopState != CL_COOP_CONN_NONE : CL_ServerHasClient();
  const int32_t localClientNum = 0;
  if (CL_GetStatic()->cgameInitialized) {
    if (connected) CG_ClearViewLinkedFlags(localClientNum);
    CG_CaptureServerFrame(0.0f, 0);
    if (connected) CG_CapturePlayerState(localClientNum, 0);
    CG_TransitionEntities();
    if (connected) CG_TransitionPlayerState(localClientNum);
  }
  SND_StopSounds(0);
  CG_ClearSoundCache();
  CG_ClearSubmixCache();
  CL_ReleaseConfigStringHandles();
  if (connected) {
    CL_ClearClientActive(localClientNum);
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    std::memset(&connection, 0, sizeof(connection));
    LChan_ClearTexts(localClientNum);
  }
  // The entities' copies of the server's models go with their trees and
  // any copy still pending; the view models' trees are their own code's.
  for (int32_t entnum = 0; entnum < int32_t(MAX_GENTITIES); ++entnum) CG_FreeClientModelInstance(entnum);
  for (int32_t entnum = 0; entnum < DOBJ_CLIENT_HANDLE_COUNT; ++entnum) Com_SafeClientDObjFree(entnum);
  CL_ClearInputButtons(localClientNum);
  CL_GetStatic()->cgameMapStarted = false;
}

// ---- the save game's client flags ---------------------------------------------------------

void CL_SaveClientFlags(MemFile* save, int32_t n) {
  const ClientActive* ca = CL_GetClientActive(n);
  if (!save || !ca) return;
  uint32_t flags = 0;
  if (ca->adsToggle) flags |= SAVE_FLAG_ADS_TOGGLE;
  if (ca->clientGameFlag) flags |= SAVE_FLAG_CLIENT_GAME;
  MemFile_WriteData(save, sizeof(flags), &flags);
}

void CL_RestoreClientFlags(MemFile* save, int32_t n) {
  ClientActive* ca = CL_GetClientActive(n);
  if (!save || !ca) return;
  uint32_t flags = 0;
  MemFile_ReadData(save, sizeof(flags), &flags);
  if (BG_GetAltWeapon(ca->weapon) == 0) flags &= ~SAVE_FLAG_CLIENT_GAME;
  ca->adsToggle = (flags & SAVE_FLAG_ADS_TOGGLE) ? 1 : 0;
  ca->clientGameFlag = (flags & SAVE_FLAG_CLIENT_GAME) ? 1 : 0;
}
