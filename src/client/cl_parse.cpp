// The local client's ClientActive record, the server message reader and the
// take of what the server handed over in the local channel.
//
// The server hands its player state and message over on its own thread at
// the end of its frame, and the capture that follows runs there too (the
// client game takes the message's time and flags from the channel and the
// rest of the capture from the server's own record); the
// main thread reads the player state only through the channel's locked
// copy, and the command ring under the commands' lock.
#include "client/cl_parse.h"

#include <cstring>

#include "cgame/cg_public.h"
#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_coop.h"
#include "client/cl_messages.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "game/g_entity.h"
#include "localchan/lchan.h"
#include "net/net_msg.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

ClientActive active;

// Seconds of one server frame: the animation carried over at each capture.
constexpr float SERVER_FRAME_SECONDS = 0.05f;

bool validClient(int32_t n) { return n == 0; }

// A read that ran past the message's end leaves the reader no way on.
void checkEnd(const MsgBuffer* msg) {
  if (msg->overflowed || msg->readCount > msg->curSize)
    Com_Error(ERR_DROP, "\x1f" "CL_ParseServerMessage: read past end of server message");
}

void parseSnapshot(MsgBuffer* msg, uint32_t sequence) {
  const int32_t serverTime = MSG_ReadLong(msg);
  const int32_t flags = MSG_ReadByte(msg);
  checkEnd(msg);
  // The glass states of the frame go to the client game's received updates.
  CG_ParseGlassStates(msg);
  checkEnd(msg);
  // The server thread writes what the main thread's refresh reads.
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  active.serverTime = serverTime;
  active.snapshotFlags = uint32_t(flags);
  active.snapshotSequence = sequence;
  ++active.snapshotsRead;
  // What the client game's capture takes of the message.
  LChan_PublishSnapshotHeader(uint32_t(serverTime), uint32_t(flags));
}

}  // namespace

ClientActive* CL_GetClientActive(int32_t n) { return validClient(n) ? &active : nullptr; }

int32_t CL_GetSnapshotServerTime(int32_t n) {
  if (!validClient(n)) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  return active.serverTime;
}

void CL_ClearClientActive(int32_t n) {
  if (!validClient(n)) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  std::memset(&active, 0, sizeof(active));
  LChan_PublishSnapshotHeader(0, 0);
  static const PlayerState zero{};
  LChan_SetLocalPlayerState(n, zero);
  LChan_ClearUserCmds(n);
}


// ---- player state and user commands ---------------------------------------------

void CL_SetPlayerState(int32_t clientNum, const PlayerState* ps) {
  if (!ps) return;
  // In co-operation the server hands the state of its client number; the
  // connection's peer number says which one is this machine's player.
  int32_t n = clientNum;
  if (CL_IsCoopSession()) {
    const CoopPeerConnection* conn = CL_CoopGetConnection();
    if (conn && conn->coopState != CL_COOP_CONN_NONE) {
      if (clientNum != conn->peerClientNum) return;
      n = 0;
    }
  }
  if (!validClient(n)) return;
  // The input code and the client game's captures copy it from the channel.
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  LChan_SetLocalPlayerState(n, *ps);
  active.havePlayerState = true;
}

void CL_PublishLocalPlayerState(int32_t n) {
  if (!validClient(n)) return;
  // A state the channel still holds stays; a dropped one starts from zero.
  static PlayerState held;
  static const PlayerState zero{};
  if (!LChan_CopyLocalPlayerState(n, &held)) LChan_SetLocalPlayerState(n, zero);
}

void CL_TakeReliableCommands(int32_t localClientNum, const ReliableCommandQueue* queue) {
  CL_ReceiveServerCommands(localClientNum, queue);
  ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum);
  if (!copy || !queue) return;
  // The server empties its queue after each hand-over, so commands up to its
  // acknowledge are gone from it: the copy can only resume after them.
  const int32_t acknowledge = copy->acknowledge > queue->acknowledge ? copy->acknowledge : queue->acknowledge;
  *copy = *queue;
  copy->acknowledge = acknowledge;
}

void CL_CopyPlayerState(int32_t n, PlayerState* out) {
  if (!out) return;
  if (!LChan_CopyLocalPlayerState(n, out)) std::memset(static_cast<void*>(out), 0, sizeof(PlayerState));
}

namespace {
// The copy the open command build reads (main thread only).
struct CommandBuildState {
  PlayerState ps;
  bool open;
};
CommandBuildState buildState;
}  // namespace

ClCommandBuildScope::ClCommandBuildScope(int32_t n) : opened_(validClient(n) && !buildState.open) {
  if (!opened_) return;
  CL_CopyPlayerState(n, &buildState.ps);
  buildState.open = true;
}

ClCommandBuildScope::~ClCommandBuildScope() {
  if (opened_) buildState.open = false;
}

ClInputPlayerState::ClInputPlayerState(int32_t n) : ps_(&scratch_) {
  if (validClient(n) && buildState.open) {
    ps_ = &buildState.ps;
    return;
  }
  CL_CopyPlayerState(n, &scratch_);
}

void CL_QueueUserCmd(int32_t n, const UserCmd& cmd) {
  if (!validClient(n)) return;
  CL_UpdateDeliveryRoute(n);
  LChan_QueueUserCmd(n, cmd);
}

int32_t CL_GetCurrentCmdNumber(int32_t n) {
  if (!validClient(n)) return 0;
  return LChan_GetCmdNumber(n);
}

bool CL_GetUserCmd(int32_t n, int32_t cmdNumber, UserCmd* out) {
  if (!validClient(n) || !out) return false;
  int32_t newest;
  const LChanCmdRead read = LChan_ReadUserCmd(n, cmdNumber, out, &newest);
  if (read != LCHAN_CMD_NOT_MADE) return read == LCHAN_CMD_READ;
  // A command not made yet is a caller's fault, not a missing command.
  Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, newest);
  return false;
}


// ---- the server message ---------------------------------------------------------------

void CL_ParseServerMessage(MsgBuffer* msg, uint32_t sequence) {
  for (;;) {
    checkEnd(msg);
    const int32_t command = MSG_ReadByte(msg);
    checkEnd(msg);
    if (command == CL_SVC_END) return;
    if (command != CL_SVC_SNAPSHOT)
      Com_Error(ERR_DROP, "\x1f" "CL_ParseServerMessage: Illegible server message %d\n", command);
    parseSnapshot(msg, sequence);
  }
}

void CL_PacketEvent(MsgBuffer* msg, uint32_t sequence) {
  CL_SetLastPacketTime(static_cast<int32_t>(Sys_Milliseconds()));
  CL_ParseServerMessage(msg, sequence);
  CG_CaptureServerFrame(SERVER_FRAME_SECONDS, 1);
  bool haveState;
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    haveState = active.havePlayerState;
  }
  const bool connected = CL_GetConnectionState(0) >= CA_CONNECTING && haveState;
  if (connected) CG_CapturePlayerState(0, 1);
}

void CL_ReceiveHandOver() {
  // The table before the commands, which may name its changes.
  static ScrString table[CL_MAX_CONFIGSTRINGS];
  static_assert(CL_MAX_CONFIGSTRINGS == LCHAN_CONFIGSTRINGS && sizeof(ScrString) == sizeof(uint32_t));
  if (LChan_TakeConfigstrings(table)) CL_UpdateConfigstrings(table);
  static ReliableCommandQueue queue;
  for (int32_t c = 0; c < LCHAN_RELIABLE_SLOTS; ++c)
    if (LChan_TakeReliableCommands(c, &queue)) CL_TakeReliableCommands(c, &queue);
}

void CL_ReceiveServerMessage(MsgBuffer* msg, uint32_t sequence) {
  // What the server handed over before it built the snapshot comes first,
  // then the player states it published with it, as the message's reading
  // and the capture read them.
  CL_ReceiveHandOver();
  PlayerState published;
  for (int32_t c = 0; c < LCHAN_PLAYER_STATE_SLOTS; ++c)
    if (LChan_TakePlayerState(c, &published)) CL_SetPlayerState(c, &published);
  CL_PacketEvent(msg, sequence);
}
