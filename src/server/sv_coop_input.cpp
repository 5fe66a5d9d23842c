// Co-op input frames: the input packet reader, the frame wait, the running
// of both players' frames, the sender of this machine's frames and the
// tuning of the frame dvars.
#include "server/sv_coop_input.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "bgame/bg_weapons.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_coop.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "localchan/lchan.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "net/net.h"
#include "net/net_chan.h"
#include "net/net_protocol.h"
#include "online/live_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_session.h"
#include "server/sv_coop_usercmd.h"
#include "server/sv_local.h"
#include "server/sv_sync.h"

// The host reads the frames a co-operative client writes: both ends keep to
// one set of limits.
static_assert(COOP_MAX_PACKET_FRAMES == CL_COOP_PACKET_RECORDS);
static_assert(COOP_MAX_FRAME_DATA == CL_COOP_RECORD_DATA);
static_assert(COOP_MAX_FRAME_COMMANDS == CL_COOP_RECORD_CMDS);
static_assert(COOP_MAX_FRAME_STRINGS == CL_COOP_RECORD_TEXTS);
static_assert(COOP_FRAME_STRING_BYTES == CL_COOP_RECORD_TEXT_BYTES);
static_assert(COOP_FRAME_STRING_BYTES == CL_RELIABLE_SLOT_BYTES);

namespace {

// Server time is counted here in steps of 50 ms. Frame times, the input delay and the index into
// the sync history use the same step, so they have to change together.
constexpr int32_t FRAME_MSEC = 50;
constexpr int32_t PEER_SLOT = 0;
// An input packet is built in this many bytes: eight frames of one command
// and 32 full texts each fit, and the peer reads as much.
constexpr int32_t SEND_BUFFER = COOP_PACKET_BUFFER;

// Packets and frames are filed at number & (COOP_INPUT_SLOTS - 1), which needs a power of two.
// With 16 entries, frames 5 and 21 share entry 5, so an entry's own number must be compared before
// its contents are believed. The functions that fill or run these tables hold
// CRITSECT_SERVER_COMMANDS.
CoopInputTables g_in;
CoopWaitInfo g_wait;

// The checksum this machine put into its frame for one server time. The flag is needed because a
// cleared record has serverTime 0, which would otherwise pass for a real entry at time 0.
struct SyncRecord {
  int32_t serverTime;
  int32_t checksum;
  bool set;
};
SyncRecord g_syncHistory[COOP_SYNC_HISTORY];

// A packet is read whole into this copy first; the tables take it only
// when every field was in range and nothing was read past the end.
struct StagedFrame {
  int32_t number;
  int32_t serverTime;
  int32_t checksum;
  int32_t dataLength;
  int32_t commandCount;
  int32_t stringCount;
  uint8_t data[COOP_MAX_FRAME_DATA];
  char strings[COOP_MAX_FRAME_STRINGS][COOP_FRAME_STRING_BYTES];
};
struct StagedPacket {
  int32_t number;
  int32_t ackCount;
  int32_t acks[COOP_MAX_PACKET_ACKS];
  int32_t frameCount;
  StagedFrame frames[COOP_MAX_PACKET_FRAMES];
};
// Filled and committed within one SV_CoopReadInputPacket call, under its lock, so a single
// instance is enough. After a refused packet it holds partial data that the next packet
// overwrites.
StagedPacket g_stage;

uint8_t g_receiveBuffer[COOP_PACKET_BUFFER];
uint8_t g_sendBuffer[SEND_BUFFER];

int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }
bool coopMode() { return CL_IsCoopSession(); }

CoopPeerConnection* peerSlot() { return CL_GetClientConnection(PEER_SLOT); }

// True for a peer reached over an IP address. SV_CoopSendInputPacket sends nothing to other
// address types.
bool peerIsRemote() {
  const CoopPeerConnection* c = peerSlot();
  return c && c->serverAddress.type == NA_IP;
}

// The input delay in milliseconds, at least one frame: a dvar value of 3 gives 150, and 0 or a
// negative value gives 50.
int32_t frameDelayMsec() {
  const int32_t frames = Dvar_GetIntByName("coop_frameDelay");
  return (frames < 1 ? 1 : frames) * FRAME_MSEC;
}

// Gives the entry a server time maps to, which may still hold another time that shares it. The
// caller has to compare serverTime. Time 1200, for example, is step 24, and the index is 24 modulo
// COOP_SYNC_HISTORY.
SyncRecord& syncRecordFor(int32_t serverTime) {
  const uint32_t index = static_cast<uint32_t>(serverTime / FRAME_MSEC) % COOP_SYNC_HISTORY;
  return g_syncHistory[index];
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool readFrames(MsgBuffer* msg) {
  g_stage.frameCount = MSG_ReadByte(msg);
  if (msg->overflowed || g_stage.frameCount > COOP_MAX_PACKET_FRAMES) return false;
  // Which number each received-frame entry would hold, and whether it ran,
  // as the packet's earlier frames leave them.
  int32_t held[COOP_INPUT_SLOTS];
  bool consumed[COOP_INPUT_SLOTS];
  // Work on copies: the real table must stay untouched until the whole packet is accepted, yet two
  // frames of one packet that share an entry must be judged one after the other.
  for (int32_t i = 0; i < COOP_INPUT_SLOTS; ++i) {
    held[i] = g_in.receivedFrames[i].number;
    consumed[i] = g_in.receivedFrames[i].consumedTime != -1;
  }
  for (int32_t f = 0; f < g_stage.frameCount; ++f) {
    StagedFrame& frame = g_stage.frames[f];
    frame.number = MSG_ReadLong(msg);
    frame.serverTime = MSG_ReadLong(msg);
    frame.checksum = MSG_ReadLong(msg);
    // The cast restores the sign of the 16-bit length, so 0xFFFF becomes -1 and fails the range
    // check below instead of passing as a large count.
    frame.dataLength = static_cast<int16_t>(MSG_ReadShort(msg));
    frame.commandCount = MSG_ReadByte(msg);
    frame.stringCount = MSG_ReadByte(msg);
    if (msg->overflowed) return false;
    // These checks come before the data and texts are read, because the lengths and counts decide
    // how much is written into the fixed arrays of the staged frame.
    if (frame.number < 0 || frame.dataLength < 0 || frame.dataLength > COOP_MAX_FRAME_DATA ||
        frame.commandCount < 0 || frame.commandCount > COOP_MAX_FRAME_COMMANDS || frame.stringCount < 0 ||
        frame.stringCount > COOP_MAX_FRAME_STRINGS)
      return false;
    const int32_t slot = frame.number & (COOP_INPUT_SLOTS - 1);
    // The peer ran more than 16 frames ahead of what this machine ran.
    if (held[slot] != frame.number && held[slot] >= 0 && !consumed[slot]) return false;
    // A frame not yet in the table takes the entry over as not run. One that is already there
    // keeps its run state, since the peer repeats frames until it sees them acknowledged.
    if (held[slot] != frame.number) {
      held[slot] = frame.number;
      consumed[slot] = false;
    }
    MSG_ReadData(msg, frame.data, frame.dataLength);
    for (int32_t s = 0; s < frame.stringCount; ++s)
      MSG_ReadString(msg, frame.strings[s], COOP_FRAME_STRING_BYTES);
    if (msg->overflowed) return false;
  }
  return true;
}

// Moves the staged packet into the tables and cannot refuse it any more; SV_CoopReadInputPacket
// calls it after the last check. It files the packet number so that later packets from here
// acknowledge it, then takes the peer's acknowledgements, then the frames.
void commitPacket() {
  const int32_t t = now();
  CoopReceivedPacket& packet = g_in.receivedPackets[g_stage.number & (COOP_INPUT_SLOTS - 1)];
  packet.number = g_stage.number;
  packet.receiveTime = t;
  packet.frameCount = g_stage.frameCount;
  for (int32_t f = 0; f < g_stage.frameCount; ++f) packet.frames[f] = g_stage.frames[f].number;
  // The client's own packets of records are acknowledged by the same
  // numbers.
  CL_CoopPacketReceived(g_stage.number);
  for (int32_t a = 0; a < g_stage.ackCount; ++a) CL_CoopPacketAcknowledged(g_stage.acks[a], t);

  for (int32_t a = 0; a < g_stage.ackCount; ++a) {
    const int32_t m = g_stage.acks[a];
    CoopSentPacket& sent = g_in.sentPackets[m & (COOP_INPUT_SLOTS - 1)];
    // The peer lists the same packet in many acknowledgements, and the first one sets the time. An
    // entry that has since been reused for a newer packet has another number and is passed over.
    if (sent.number != m || sent.ackTime != -1) continue;
    sent.ackTime = t;
    for (int32_t f = 0; f < sent.frameCount; ++f) {
      CoopSentFrame& frame = g_in.sentFrames[sent.frames[f] & (COOP_INPUT_SLOTS - 1)];
      // An acknowledged packet acknowledges the frames it carried. The number is compared again
      // because the frame's entry may have been reused since that packet was sent.
      if (frame.number == sent.frames[f] && frame.sendTime != 0 && frame.ackTime == -1) frame.ackTime = t;
    }
  }

  for (int32_t f = 0; f < g_stage.frameCount; ++f) {
    const StagedFrame& in = g_stage.frames[f];
    CoopReceivedFrame& frame = g_in.receivedFrames[in.number & (COOP_INPUT_SLOTS - 1)];
    // For a new number the entry starts as not run. A repeated frame skips this, so its arrival
    // time and consumedTime survive; resetting consumedTime would make a frame that already ran
    // look unrun to SV_CoopInputReady.
    if (frame.number != in.number) {
      frame.number = in.number;
      frame.arrivalTime = t;
      frame.consumedTime = -1;
    }
    // A frame that came again is taken again whole.
    frame.serverTime = in.serverTime;
    frame.checksum = in.checksum;
    frame.dataLength = in.dataLength;
    frame.commandCount = in.commandCount;
    frame.stringCount = in.stringCount;
    std::memcpy(frame.data, in.data, static_cast<size_t>(in.dataLength));
    for (int32_t s = 0; s < in.stringCount; ++s) I_strncpyz(frame.strings[s], in.strings[s], COOP_FRAME_STRING_BYTES);
  }
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

bool holdsWeapon(const PlayerState& ps, uint32_t weapon) {
  // The masked index is only used for the range check. The comparison below takes the whole value,
  // so the same index with different upper bits does not count as held.
  const uint32_t index = weapon & COOP_WEAPON_INDEX_BITS;
  if (index == 0 || index >= BG_GetNumWeapons()) return false;
  for (uint32_t held : ps.heldWeapons)
    if (held == weapon) return true;
  return false;
}

// One decoded command of client clientNum.
void applyCommand(int32_t clientNum, UserCmd cmd) {
  // The command arrives by value, so the weapon correction below stays out of the caller's delta
  // base. The next command was encoded against the command as sent, not as corrected.
  ServerClient* client = SV_GetClient(clientNum);
  if (!client) return;
  SV_CoopFixCommandWeapons(clientNum, &cmd);
  // The first command that arrives in the BEGIN state starts the client and is not itself passed
  // to G_ClientThink. In the ACTIVE state the command is stored before the think call. In other
  // states it has no effect here, though the delta base has already moved past it.
  if (client->coopState == SV_COOP_CONN_BEGIN) {
    SV_ClientBeginCoop(clientNum);
  } else if (client->coopState == SV_COOP_CONN_ACTIVE) {
    SV_SetUsercmd(clientNum, cmd);
    G_ClientThink(clientNum);
  }
}

// Decodes count commands of data against *base (which follows them).
void runCommands(int32_t clientNum, const uint8_t* data, int32_t length, int32_t count, UserCmd* base) {
  MsgBuffer msg;
  // The read-only set-up is what makes dropping const acceptable: the message is only decoded from
  // this memory.
  MSG_InitReadOnly(&msg, const_cast<uint8_t*>(data), length);
  MSG_BeginReading(&msg);
  for (int32_t i = 0; i < count; ++i) {
    UserCmd cmd;
    MSG_ReadCoopUsercmd(&msg, base, &cmd);
    // A command cut off by the data's end is no command.
    if (msg.overflowed) return;
    *base = cmd;
    applyCommand(clientNum, cmd);
  }
}

// Runs this machine's own frames for one server time, decoding them from the same encoded bytes
// the peer receives. Both machines then feed their simulation the decoded command rather than the
// original one.
void runLocalFrames(int32_t clientNum, int32_t serverTime) {
  CoopSentFrame* frames[COOP_INPUT_SLOTS];
  int32_t count = 0;
  for (CoopSentFrame& f : g_in.sentFrames)
    if (f.number >= 0 && f.serverTime == serverTime && !f.ranLocally) frames[count++] = &f;
  // Table order is not number order: with 16 entries, frame 16 sits in entry 0, ahead of frame 15
  // in entry 15. The delta chain needs ascending numbers.
  std::sort(frames, frames + count, [](const CoopSentFrame* a, const CoopSentFrame* b) { return a->number < b->number; });
  ServerClient* client = SV_GetClient(clientNum);
  for (int32_t i = 0; i < count; ++i) {
    CoopSentFrame& f = *frames[i];
    // Marks the frame as done here. It will not be picked again, and once the peer has
    // acknowledged it too, SV_CoopMakeInputFrames may reuse the entry.
    f.ranLocally = true;
    // The texts first, in the order the peer runs them from its copy.
    for (int32_t s = 0; s < f.stringCount; ++s) {
      if (client) I_strncpyz(client->lastClientCommand, f.strings[s], SV_CLIENT_COMMAND_BYTES);
      ++g_in.localStringsRun;
      if (SV_IsInGame()) G_ClientCommand(clientNum, f.strings[s]);
    }
    if (serverTime >= COOP_INPUT_START_MSEC)
      runCommands(clientNum, f.data, f.dataLength, f.commandCount, &g_in.lastLocalRunCmd);
  }
}

// Looks up the own frame made for the same server time and compares the checksums. If that entry
// has already been reused, nothing is compared. A mismatch is counted each time but printed only
// the first time, and it does not end the session here.
void comparePeerChecksum(const CoopReceivedFrame& frame) {
  for (const CoopSentFrame& own : g_in.sentFrames) {
    if (own.number < 0 || own.serverTime != frame.serverTime) continue;
    ++g_in.checksumsCompared;
    if (own.checksum != frame.checksum) {
      if (g_in.checksumMismatches++ == 0)
        Com_Printf(CON_CHANNEL_SYSTEM, "co-op: the peer's sync checksum differs at server time %i\n", frame.serverTime);
    }
    return;
  }
}

// Runs the peer's frames for one server time in the same order as runLocalFrames: by number, and
// within a frame the texts before the commands.
void runPeerFrames(int32_t clientNum, int32_t serverTime) {
  CoopReceivedFrame* frames[COOP_INPUT_SLOTS];
  int32_t count = 0;
  for (CoopReceivedFrame& f : g_in.receivedFrames)
    if (f.number >= 0 && f.serverTime == serverTime) frames[count++] = &f;
  std::sort(frames, frames + count,
            [](const CoopReceivedFrame* a, const CoopReceivedFrame* b) { return a->number < b->number; });
  ServerClient* client = SV_GetClient(clientNum);
  for (int32_t i = 0; i < count; ++i) {
    CoopReceivedFrame& f = *frames[i];
    // Lets SV_CoopInputReady step past this frame and readFrames accept a newer one into its
    // entry. A frame left unmarked would turn into an error in either place.
    f.consumedTime = now();
    for (int32_t s = 0; s < f.stringCount; ++s) {
      if (client) I_strncpyz(client->lastClientCommand, f.strings[s], SV_CLIENT_COMMAND_BYTES);
      ++g_in.peerStringsRun;
      if (SV_IsInGame()) G_ClientCommand(clientNum, f.strings[s]);
    }
    comparePeerChecksum(f);
    if (serverTime >= COOP_INPUT_START_MSEC)
      runCommands(clientNum, f.data, f.dataLength, f.commandCount, &g_in.lastReceivedCmd);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

void SV_CoopResetInput() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  g_in = CoopInputTables{};
  for (int32_t i = 0; i < COOP_INPUT_SLOTS; ++i) {
    // Zero is a real packet and frame number, so empty entries need -1. With 0 left in entry 0,
    // the peer's first packet, number 0, would be ignored as a repeat.
    g_in.receivedPackets[i].number = -1;
    g_in.sentPackets[i].number = -1;
    g_in.sentPackets[i].ackTime = -1;
    g_in.sentFrames[i].number = -1;
    g_in.sentFrames[i].ackTime = -1;
    g_in.receivedFrames[i].number = -1;
    g_in.receivedFrames[i].consumedTime = -1;
  }
  for (SyncRecord& r : g_syncHistory) r = SyncRecord{};
  g_wait = CoopWaitInfo{};
}

// These two hand out pointers to the live data without taking the lock, so the contents can change
// while a caller on another thread reads them.
const CoopInputTables* SV_CoopGetInputTables() { return &g_in; }
const CoopWaitInfo* SV_CoopGetWaitInfo() { return &g_wait; }

// False when nothing was recorded for this exact time, or when a later time has taken over its
// entry. The checksum pointer may be null to ask only whether there is a record.
bool SV_CoopGetRecordedChecksum(int32_t serverTime, int32_t* checksum) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  const SyncRecord& r = syncRecordFor(serverTime);
  if (!r.set || r.serverTime != serverTime) return false;
  if (checksum) *checksum = r.checksum;
  return true;
}

int32_t SV_CoopLocalClientNum() {
  // The lobby keeps accepting joiners; the joiner stops when accepted.
  if (!coopMode()) return 0;
  return SV_CoopGetState()->acceptingJoiners ? 0 : 1;
}

// The two client numbers are 0 and 1, so this gives the other one. Outside co-op mode the local
// client is 0 and this returns 1.
int32_t SV_CoopPeerClientNum() { return 1 - SV_CoopLocalClientNum(); }

// ---------------------------------------------------------------------------
// Packets
// ---------------------------------------------------------------------------

void SV_CoopPacketEvent(const NetAdr& from, MsgBuffer* msg) {
  // The four-byte minimum covers the marker test below, which reads data[0] to data[3]. Four bytes
  // of 0xFF mark a connectionless packet, which goes to the session code without touching the
  // channel.
  if (!msg || msg->curSize < 4) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF && msg->data[3] == 0xFF) {
    SV_CoopConnectionlessPacket(0, from, msg, now());
    return;
  }
  CoopPeerConnection* conn = peerSlot();
  ServerClient* peer = SV_GetClient(SV_CoopPeerClientNum());
  if (!conn || !peer || conn->serverAddress.type == NA_BOT || peer->coopState == SV_COOP_CONN_NONE ||
      !NET_CompareAdr(conn->serverAddress, from)) {
    NET_OutOfBandPrint(NS_SERVER, from, "coopDis");
    return;
  }
  MSG_BeginReading(msg);
  // The channel has to process its header first, since the fields below follow it. A packet it
  // does not pass on ends here.
  if (!Netchan_Process(&conn->netchan, msg)) return;
  if (peer->coopState == SV_COOP_CONN_WAITING) return;
  // Set before the protocol and server id are compared, so a packet that still carries another
  // server id also counts as a sign of life.
  peer->lastInputPacketTime = now();
  const uint32_t protocol = static_cast<uint32_t>(MSG_ReadLong(msg));
  const uint32_t serverId = static_cast<uint32_t>(MSG_ReadLong(msg));
  if (msg->overflowed) Com_Error(ERR_DROP, "A network error has occurred");
  // A mismatch is ignored rather than raised as an error: a packet for another server id can still
  // be under way when the level changes, and its frame numbers would not fit the tables.
  if (protocol != Com_GetNetworkProtocol() || serverId != SV_GetServerId()) return;
  if (!SV_CoopReadInputPacket(msg)) Com_Error(ERR_DROP, "A network error has occurred");
}

void SV_CoopReadPackets() {
  if (!coopMode()) return;
  MsgBuffer msg;
  MSG_Init(&msg, g_receiveBuffer, sizeof(g_receiveBuffer));
  NetAdr from;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Drains the socket. The message is set up again after each packet because reading it has moved
  // its position and size.
  while (NET_GetPacket(&from, &msg)) {
    SV_CoopPacketEvent(from, &msg);
    MSG_Init(&msg, g_receiveBuffer, sizeof(g_receiveBuffer));
  }
}

// False means a malformed packet, for which SV_CoopPacketEvent ends the game. True means no error,
// and includes an old packet that was ignored. The read order must match what
// SV_CoopSendInputPacket writes after the protocol and server id.
bool SV_CoopReadInputPacket(MsgBuffer* msg) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  g_stage.number = MSG_ReadLong(msg);
  if (msg->overflowed) return false;
  // The number is compared with its own entry, not with the newest packet. Packet 18 arriving
  // after 19 is still taken, while with 16 entries packet 4 is ignored once 20 is there. Empty
  // entries hold -1, so a negative number is ignored too.
  const CoopReceivedPacket& slot = g_in.receivedPackets[g_stage.number & (COOP_INPUT_SLOTS - 1)];
  // Old (or repeated): ignored with its acknowledgements and frames.
  if (slot.number >= g_stage.number) return true;
  g_stage.ackCount = MSG_ReadByte(msg);
  if (msg->overflowed || g_stage.ackCount > COOP_MAX_PACKET_ACKS) return false;
  for (int32_t a = 0; a < g_stage.ackCount; ++a) g_stage.acks[a] = MSG_ReadLong(msg);
  if (msg->overflowed) return false;
  if (!readFrames(msg)) return false;
  commitPacket();
  return true;
}

// ---------------------------------------------------------------------------
// The frame wait and the running of frames
// ---------------------------------------------------------------------------

bool SV_CoopInputReady(int32_t serverTime) {
  if (serverTime < COOP_INPUT_START_MSEC || !SV_CoopIsLinked()) return true;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  for (int32_t n = g_in.nextFrameToCheck;; ++n) {
    const CoopReceivedFrame& f = g_in.receivedFrames[n & (COOP_INPUT_SLOTS - 1)];
    // A gap in the numbers means a frame is still missing, even if later ones have arrived.
    // Running on would break the order the delta chain depends on.
    if (f.number != n) return false;
    if (f.serverTime >= serverTime) return true;
    // This frame's time has passed without it being run here, so the two simulations no longer had
    // the same input.
    if (f.consumedTime == -1) Com_Error(ERR_DROP, "@COOP_CLIENTDROP");
    // Remembers the progress for the next call. If frame 7 was for 5050 and has run, a check for
    // 5100 moves on to frame 8 and later checks start there.
    g_in.nextFrameToCheck = n + 1;
  }
}

// Runs the frames of both players, not just the peer's. The lock is taken again by the functions
// called inside, so it has to allow re-entry by the same thread.
void SV_CoopRunPeerInput(int32_t serverTime) {
  if (!SV_CoopIsLinked()) return;
  const ServerClient* first = SV_GetClient(0);
  if (!first || first->state < SV_COOP_CONN_BEGIN) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Client order, the same on both machines.
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) SV_CoopRunInputFrame(c, serverTime);
  // Before the input start time neither the position hash nor the run counters are touched.
  if (serverTime < COOP_INPUT_START_MSEC) return;
  // Where the players stand after their input is part of what both
  // machines must agree on.
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c)
    if (const GameClient* client = G_GetLocalClient(c)) SV_SyncHashVec3(client->ps.origin, __FILE__, __LINE__);
  ++g_in.framesRun;
  g_in.lastRunTime = serverTime;
}

void SV_CoopRunInputFrame(int32_t clientNum, int32_t serverTime) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Client numbers mean the same player on both machines, but which one is local differs. The
  // choice of table is made here so that the loop above can be identical on both.
  if (clientNum == SV_CoopLocalClientNum())
    runLocalFrames(clientNum, serverTime);
  else
    runPeerFrames(clientNum, serverTime);
}

// Replaces a weapon or offhand the player does not hold with the one in the player state. It runs
// after decoding on both machines, so equal player states lead to equal corrections.
void SV_CoopFixCommandWeapons(int32_t clientNum, UserCmd* cmd) {
  const GameClient* client = G_GetLocalClient(clientNum);
  if (!client || !cmd) return;
  if (!holdsWeapon(client->ps, cmd->weapon)) cmd->weapon = client->ps.weapon;
  if (!holdsWeapon(client->ps, cmd->offhand)) cmd->offhand = client->ps.offhandWeapon;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

void SV_CoopMakeInputFrames(int32_t serverTime) {
  if (!coopMode() || !SV_CoopIsLinked()) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  UserCmd cmd{};
  CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd);
  const int32_t until = serverTime + frameDelayMsec();
  // Carries on from the last time made, or starts at serverTime when none was. With a delay of 3,
  // a first call at 5000 makes frames for 5000, 5050, 5100 and 5150; the call at 5050 then adds
  // just 5200. A call with nothing left to make does nothing.
  int32_t t = g_in.lastMadeTime != 0 ? g_in.lastMadeTime + FRAME_MSEC : serverTime;
  for (; t <= until; t += FRAME_MSEC) {
    g_in.lastMadeTime = t;
    // The level's first frames run without input; none is made for them.
    if (t < COOP_INPUT_START_MSEC) continue;
    const int32_t number = g_in.nextFrameNumber;
    CoopSentFrame& frame = g_in.sentFrames[number & (COOP_INPUT_SLOTS - 1)];
    // The entry's frame must have reached the peer and run here before it
    // is reused; otherwise the two machines cannot meet again.
    if (frame.number >= 0 && (frame.ackTime == -1 || !frame.ranLocally)) {
      SV_CoopSetPendingError("COOP_CLIENTDROP");
      return;
    }
    // The number is used up only after the entry proved free. The peer waits for consecutive
    // numbers, so a skipped one would stall its SV_CoopInputReady.
    ++g_in.nextFrameNumber;
    frame = CoopSentFrame{};
    frame.number = number;
    frame.ackTime = -1;
    frame.serverTime = t;
    // This is the hash at the moment of making, not at time t: with a delay of 3, the frame for
    // 5150 carries the hash taken at 5000. Comparing by server time therefore needs the same frame
    // delay on both machines.
    frame.checksum = static_cast<int32_t>(SV_SyncHashGet());
    cmd.serverTime = t;
    MsgBuffer data;
    MSG_Init(&data, frame.data, sizeof(frame.data));
    // Encoded against the previous frame's command, whatever has been acknowledged so far. That is
    // why frames must reach the peer without gaps and be run in number order.
    MSG_WriteCoopUsercmd(&data, &g_in.lastSentCmd, &cmd);
    g_in.lastSentCmd = cmd;
    frame.dataLength = data.curSize;
    frame.commandCount = 1;
    // The texts the local client queued go with the frame: the delivery
    // does not run in a session, so they would otherwise stay queued.
    frame.stringCount = LChan_TakeTexts(0, frame.strings, COOP_MAX_FRAME_STRINGS);
    SyncRecord& r = syncRecordFor(t);
    r = {t, frame.checksum, true};
  }
}

// Sends one packet of acknowledgements and unacknowledged frames. Repeating both in later packets
// is what makes up for lost ones; a single lost packet needs no special handling.
void SV_CoopSendInputPacket() {
  if (!coopMode() || !peerIsRemote()) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* conn = peerSlot();
  MsgBuffer msg;
  MSG_Init(&msg, g_sendBuffer, sizeof(g_sendBuffer));
  const int32_t number = g_in.nextPacketNumber++;
  MSG_WriteLong(&msg, static_cast<int32_t>(Com_GetNetworkProtocol()));
  MSG_WriteLong(&msg, static_cast<int32_t>(SV_GetServerId()));
  MSG_WriteLong(&msg, number);
  int32_t acks = 0;
  for (const CoopReceivedPacket& p : g_in.receivedPackets) acks += p.number >= 0;
  // The count is written ahead of the list, so this loop and the next must use the same condition,
  // or the peer would read the following fields at the wrong place.
  MSG_WriteByte(&msg, acks);
  for (const CoopReceivedPacket& p : g_in.receivedPackets)
    if (p.number >= 0) MSG_WriteLong(&msg, p.number);

  // The oldest frames the peer has not acknowledged.
  CoopSentFrame* pending[COOP_INPUT_SLOTS];
  int32_t count = 0;
  for (CoopSentFrame& f : g_in.sentFrames)
    if (f.number >= 0 && f.ackTime == -1) pending[count++] = &f;
  std::sort(pending, pending + count, [](const CoopSentFrame* a, const CoopSentFrame* b) { return a->number < b->number; });
  // The dvar may hold 0 or a value above the packet limit, and the peer refuses a packet with more
  // than COOP_MAX_PACKET_FRAMES frames. With five frames pending and a limit of 3, the three
  // lowest numbers go out, since the peer cannot pass a gap.
  const int32_t limit = std::clamp(Dvar_GetIntByName("coop_maxFramesPerPacket"), 1, COOP_MAX_PACKET_FRAMES);
  count = std::min(count, limit);
  MSG_WriteByte(&msg, count);
  CoopSentPacket& sent = g_in.sentPackets[number & (COOP_INPUT_SLOTS - 1)];
  sent = CoopSentPacket{};
  sent.number = number;
  sent.sendTime = now();
  sent.ackTime = -1;
  sent.frameCount = count;
  for (int32_t i = 0; i < count; ++i) {
    CoopSentFrame& f = *pending[i];
    MSG_WriteLong(&msg, f.number);
    MSG_WriteLong(&msg, f.serverTime);
    MSG_WriteLong(&msg, f.checksum);
    MSG_WriteShort(&msg, f.dataLength);
    MSG_WriteByte(&msg, f.commandCount);
    MSG_WriteByte(&msg, f.stringCount);
    MSG_WriteData(&msg, f.data, f.dataLength);
    for (int32_t s = 0; s < f.stringCount; ++s) MSG_WriteString(&msg, f.strings[s]);
    // Keeps the time of the first sending. Zero stands for not sent, and commitPacket tests for
    // it, so a clock reading of 0 is stored as 1.
    if (f.sendTime == 0) f.sendTime = sent.sendTime == 0 ? 1 : sent.sendTime;
    // Remembers which frames travelled in this packet, so that commitPacket can turn the packet's
    // acknowledgement into theirs.
    sent.frames[i] = f.number;
  }
  g_in.lastPacketSendTime = sent.sendTime;
  if (!msg.overflowed) Netchan_Transmit(&conn->netchan, msg.curSize, msg.data);
}

// ---------------------------------------------------------------------------
// The game frame's wait
// ---------------------------------------------------------------------------

void SV_CoopFrameWait() {
  if (!coopMode() || !SV_CoopIsLinked() || SV_CoopIsLoading() || SV_CoopHasPendingError()) return;
  const int32_t serverTime = G_GetTime();
  SV_CoopFrame();
  SV_CoopMakeInputFrames(serverTime);
  // This machine's frames go out before the wait starts. If both machines waited first, neither
  // would have what the other needs and both would sit until the timeout.
  SV_CoopSendInputPacket();
  SV_CoopReadPackets();
  const int32_t start = now();
  int32_t lastSend = start;
  g_wait.hostTimeoutShown = false;
  for (;;) {
    // Asked first: a machine that restarts runs its frames without the peer
    // until the level loads again, and the peer's frames for those times,
    // which come late and never run, are no sign of a broken session.
    if (SV_CoopHasPendingError() || SV_CoopIsRestarting()) {
      g_wait.lastWaitMsec = now() - start;
      return;
    }
    if (SV_CoopInputReady(serverTime)) break;
    SV_CoopReadPackets();
    {
      CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
      // The wait can last many frames, and the reliable messages have to keep moving meanwhile.
      ReliableMsg_Frame();
    }
    const int32_t t = now();
    // Sends again at intervals during the wait. The peer may itself be waiting for frames or
    // acknowledgements from a packet that was lost.
    if (t - lastSend >= COOP_INPUT_RESEND_MSEC) {
      SV_CoopSendInputPacket();
      lastSend = t;
    }
    // Read on each pass, so a changed dvar applies to a wait already running. The notice drops the
    // fraction: 7500 ms is shown as 7 seconds.
    const int32_t timeout = Dvar_GetIntByName("coop_hosttimeout");
    if (t - start >= timeout) {
      // The peer is gone: the notice, then the session ends in order.
      g_wait.hostTimeoutShown = true;
      g_wait.hostTimeoutSeconds = timeout / 1000;
      Com_Printf(CON_CHANNEL_SYSTEM, "COOP_HOSTTIMEOUT %i\n", timeout / 1000);
      // This leaves an error pending, and the check at the top of the loop then returns before any
      // input is run.
      SV_CoopClientDrop();
      continue;
    }
    Sys_Sleep(1);
    // The engine's clock may be a test's virtual one, which the sleep only
    // moves: the real one must move too, or the peer gets no time at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_wait.lastWaitMsec = now() - start;
  SV_CoopRunPeerInput(serverTime);
}

// ---------------------------------------------------------------------------
// Tuning
// ---------------------------------------------------------------------------

void SV_CoopTuneFrameDvars() {
  // Worked through for a bandwidth of 128000: 128000 / 8 / 20 is 800, which gives 800 / 120 = 6
  // frames per packet and 800 / 40 = 20 user commands. Integer division rounds down at each step,
  // and the clamps hold very low or unmeasured values at 3.
  const int64_t bandwidth = Party_GetMeasuredBandwidth();
  const int32_t perPacket = static_cast<int32_t>(std::clamp<int64_t>(bandwidth / 8 / 20 / 120, 3, 20));
  Dvar_SetIntByName("coop_maxFramesPerPacket", perPacket);
  const int32_t maxBehind = std::max(3, Dvar_GetIntByName("coop_maxFramesClientCanBeBehind"));
  // With at most 10 frames behind and 6 per packet this gives 4. With 3 behind it would be
  // negative and is raised to 2, which stays below the maximum because that was raised to at least
  // 3 above.
  Dvar_SetIntByName("coop_minFramesClientCanBeBehind", std::max(2, std::min(maxBehind - perPacket, maxBehind - 2)));
  Dvar_SetIntByName("coop_maxPacketUserCmds",
                    static_cast<int32_t>(std::clamp<int64_t>(bandwidth / 8 / 20 / 40, 3, 32)));
  // In 64 bits: a measured bandwidth above 4.3 million would wrap 32.
  const int64_t packets = bandwidth * 995 / 1000000 + 5;
  if (dvar* maxPackets = Dvar_FindVar("cl_maxpackets"))
    Dvar_SetInt(maxPackets, static_cast<int32_t>(std::min<int64_t>(packets, 1000)));
  // The session's delay replaces whatever the dvar held; frameDelayMsec reads it back and raises
  // values below 1.
  Dvar_SetIntByName("coop_frameDelay", SV_CoopGetState()->frameDelay);
}
