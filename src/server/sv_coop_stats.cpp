// Co-op player data: the buffers, the "N" changed-byte commands and the
// chunk exchange after loading.
#include "server/sv_coop_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_public.h"
#include "net/net.h"
#include "online/live_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "server/sv_commands.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"

// Moves whole player records between two linked co-op machines and afterwards sends clients the
// bytes that change. SV_CoopStartStatsExchange arms the connection slot, and repeated calls of
// SV_CoopSendStatsChunk send the local player's record piece by piece. SV_CoopHandleStats stores
// the peer's pieces and answers with a mask of those still missing, which SV_CoopHandleStatsAck
// turns into the sender's remaining work until it is 0. Later changes travel as text built from
// dirty bits, which are cleared as their bytes are written. The exchange functions share the
// slot's stats fields and take the server command lock around them.
static_assert(COOP_STATS_CHUNK_COUNT == CL_COOP_STATS_CHUNKS, "the connection record keeps one time per chunk");
// The last chunk must start inside the buffer and end at or past its end, so it holds at least one
// byte and SV_CoopStatsChunkSize never has to return a negative size for a valid index.
static_assert((COOP_STATS_CHUNK_COUNT - 1) * COOP_STATS_CHUNK_SIZE < SV_PLAYER_DATA_BYTES &&
                  COOP_STATS_CHUNK_COUNT * COOP_STATS_CHUNK_SIZE >= SV_PLAYER_DATA_BYTES,
              "the chunks cover the buffer exactly");
// The header written by SV_CoopSendStatsChunk is "stats" with its zero and one index byte, 7 bytes
// in all.
static_assert(COOP_STATS_CHUNK_SIZE + 16 <= COOP_STATS_PACKET_SIZE, "a chunk and its header fit the packet");

namespace {

constexpr int32_t PEER_SLOT = 0;
// One bit per chunk. The masks on the wire, in the slot and in receivedChunks are 8 bits wide, so
// more than 8 chunks would need wider fields everywhere.
constexpr uint8_t ALL_CHUNKS = (1u << COOP_STATS_CHUNK_COUNT) - 1;
// A run ends when this many unchanged bytes follow its last changed one.
constexpr int32_t RUN_GAP = 4;
// Room a command needs at least: the header, one run head and a byte.
constexpr int32_t MIN_COMMAND_ROOM = 16;

// Signed milliseconds: times are compared by the sign or size of their difference, not directly.
int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }
bool coopMode() { return CL_IsCoopSession(); }
CoopPeerConnection* peerSlot() { return CL_GetClientConnection(PEER_SLOT); }
// Bit k of the storage layer's group mask stands for chunk k here.
uint8_t available() { return LiveStorage_GetAvailableStatsGroups() & ALL_CHUNKS; }

// Bit i belongs to data byte i counted after the record's header: byte 13 is bit 5 of
// playerDataDirty[1].
bool bitSet(const ServerClient& c, int32_t i) { return (c.playerDataDirty[i >> 3] >> (i & 7)) & 1; }
void clearBit(ServerClient& c, int32_t i) { c.playerDataDirty[i >> 3] &= static_cast<uint8_t>(~(1u << (i & 7))); }

// The next run at or after from: [*first, *last]; false when none.
bool nextRun(const ServerClient& c, int32_t from, int32_t* first, int32_t* last) {
  int32_t i = from;
  while (i < SV_PLAYER_DATA_PROPER) {
    // At a multiple of 8 with no bit set, eight bytes are skipped at once. The jump may pass the
    // end, which is why the test after the loop is >= and not ==.
    if ((i & 7) == 0 && c.playerDataDirty[i >> 3] == 0) {
      i += 8;
      continue;
    }
    if (bitSet(c, i)) break;
    ++i;
  }
  if (i >= SV_PLAYER_DATA_PROPER) return false;
  *first = *last = i;
  // Taken in while fewer than RUN_GAP clear bytes lie between.
  for (int32_t j = i + 1; j < SV_PLAYER_DATA_PROPER && j - *last <= RUN_GAP; ++j)
    if (bitSet(c, j)) *last = j;
  return true;
}

// Must agree with appendByte, since both the length measure and the room check rely on it.
int32_t byteChars(uint8_t b) { return b <= 1 ? 1 : 2; }

// Writes 0 as Z, 1 as O and other values as two hex digits, so 0x2F gives "2F". Neither letter is
// a hex digit, so a reader can tell the forms apart without separators. No terminator is written.
int32_t appendByte(char* out, uint8_t b) {
  if (b == 0) {
    out[0] = 'Z';
    return 1;
  }
  if (b == 1) {
    out[0] = 'O';
    return 1;
  }
  static const char HEX[] = "0123456789ABCDEF";
  out[0] = HEX[b >> 4];
  out[1] = HEX[b & 15];
  return 2;
}

// Right for v >= 0 only, which byte indexes always are; 0 counts as one digit.
int32_t digits(int32_t v) {
  int32_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The whole text's length, as one command would carry it.
int32_t measureChanges(const ServerClient& c) {
  // Starts with the 2 characters of "N ". Each run adds its index with a space on either side,
  // then its bytes: a run at 305 holding 0 and 0x2F makes 2 + 5 + 3 = 10. No bits are cleared
  // here.
  int32_t length = 2;
  int32_t first = 0;
  int32_t last = 0;
  for (int32_t from = 0; nextRun(c, from, &first, &last); from = last + 1) {
    length += 2 + digits(first);
    const uint8_t* data = c.playerData + SV_PLAYER_DATA_HEADER;
    for (int32_t i = first; i <= last; ++i) length += byteChars(data[i]);
  }
  return length;
}

// The peer's server client: the copy of the other machine's player.
ServerClient* peerClient() { return SV_GetClient(SV_CoopPeerClientNum()); }
ServerClient* ownClient() { return SV_GetClient(SV_CoopLocalClientNum()); }

// Only a peer reached over IP qualifies; a loopback or emptied slot matches no sender.
bool fromPeer(const CoopPeerConnection* slot, const NetAdr& from) {
  return slot && slot->serverAddress.type == NA_IP && NET_CompareAdr(slot->serverAddress, from);
}

// A client's text overflow: a remote peer loses its channel and its slot;
// the local player's game cannot go on.
void dropForOverflow(int32_t clientNum) {
  // In co-op mode the one local player has a known client number; otherwise the local players hold
  // the lowest numbers.
  const bool remote = coopMode() ? clientNum != SV_CoopLocalClientNum() : clientNum >= SV_GetLocalClientCount();
  if (!remote) Com_Error(ERR_DROP, "Too many stats changed at once");
  CoopPeerConnection* slot = peerSlot();
  if (slot && slot->serverAddress.type != NA_BOT) {
    // The channel is reset while the slot still holds the address; changing the type first would
    // lose the key to it.
    ReliableMsg_ResetAdr(slot->serverAddress);
    slot->serverAddress.type = NA_BOT;
  }
}

}  // namespace

int32_t SV_CoopStatsChunkSize(int32_t index) {
  if (index < 0 || index >= COOP_STATS_CHUNK_COUNT) return 0;
  // Every chunk is full size except possibly the last, which gets what is left of the buffer.
  const int32_t start = index * COOP_STATS_CHUNK_SIZE;
  const int32_t left = SV_PLAYER_DATA_BYTES - start;
  return left < COOP_STATS_CHUNK_SIZE ? left : COOP_STATS_CHUNK_SIZE;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

void SV_LoadClientPlayerData(int32_t clientNum, ServerClient* client) {
  if (!client) return;
  // Only a player on this machine is filled from local storage. The peer's record is left alone,
  // as it arrives in chunks.
  const bool present = coopMode() ? clientNum == SV_CoopLocalClientNum() : clientNum < SV_GetLocalClientCount();
  if (!present) return;
  const uint8_t* stats = Live_GetStatsBuffer(CL_ControllerIndexForLocalClient(0));
  if (stats) std::memcpy(client->playerData, stats, SV_PLAYER_DATA_BYTES);
  client->receivedChunks = available();
}

// The pointer starts behind the header, so its indexes are the same as those of the dirty bits.
uint8_t* SV_GetClientPlayerData(int32_t clientNum) {
  ServerClient* c = SV_GetClient(clientNum);
  return c ? c->playerData + SV_PLAYER_DATA_HEADER : nullptr;
}

uint8_t* SV_GetClientPlayerDataDirtyBits(int32_t clientNum) {
  ServerClient* c = SV_GetClient(clientNum);
  return c ? c->playerDataDirty : nullptr;
}

void SV_MarkClientPlayerDataDirty(int32_t clientNum) {
  // Setting dirty bits is not enough: SV_CoopSendPlayerDataChanges returns at once while this flag
  // is 0.
  if (ServerClient* c = SV_GetClient(clientNum)) c->playerDataChanged = 1;
}

// ---------------------------------------------------------------------------
// "N" commands
// ---------------------------------------------------------------------------

int32_t SV_CoopFormatPlayerDataChanges(ServerClient* client, char* out, int32_t maxChars, bool* complete) {
  if (complete) *complete = true;
  // On -1 nothing is written to out and *complete is already true, so a caller must look at the
  // length as well.
  if (!client || maxChars < MIN_COMMAND_ROOM) return -1;
  int32_t length = 0;
  out[length++] = 'N';
  out[length++] = ' ';
  const uint8_t* data = client->playerData + SV_PLAYER_DATA_HEADER;
  int32_t first = 0;
  int32_t last = 0;
  int32_t from = 0;
  // The search may start at 0 on each call, because bytes sent by earlier commands no longer have
  // their bits set.
  while (nextRun(*client, from, &first, &last)) {
    char head[16];
    const int32_t headLength = std::snprintf(head, sizeof(head), " %d ", first);
    // The run's head and at least one byte must fit; a run longer than the
    // room left goes on in the next command from where this one stopped.
    if (length + headLength + 2 > maxChars) {
      if (complete) *complete = false;
      break;
    }
    std::memcpy(out + length, head, static_cast<size_t>(headLength));
    length += headLength;
    int32_t i = first;
    for (; i <= last; ++i) {
      if (length + byteChars(data[i]) > maxChars) break;
      length += appendByte(out + length, data[i]);
      // Cleared only once the byte is in the text. If a run 100 to 200 stops before 150, the bits
      // from 150 on remain and the next command picks up there.
      clearBit(*client, i);
    }
    if (i <= last) {
      if (complete) *complete = false;
      break;
    }
    from = last + 1;
  }
  // The text may fill all maxChars, so out needs one byte more for the terminator.
  out[length] = '\0';
  return length;
}

void SV_CoopSendPlayerDataChanges(int32_t clientNum) {
  ServerClient* client = SV_GetClient(clientNum);
  if (!client || !client->playerDataChanged) return;
  // The total is checked before anything is sent, so an oversized change is not sent in part.
  if (measureChanges(*client) > COOP_PLAYER_DATA_TEXT_MAX) {
    // The changed flag stays set.
    dropForOverflow(clientNum);
    return;
  }
  // As many commands as the client's queue takes now; what is left goes
  // with a later frame (its bits stay set, and so does the flag).
  for (;;) {
    const ReliableCommandQueue& q = client->reliable;
    // The queue is looked at anew in each pass, so commands added by the pass before count against
    // its limits.
    if (q.sequence - q.acknowledge >= SV_MAX_RELIABLE_COMMANDS) return;
    // One byte is kept for the terminator.
    int32_t room = SV_RELIABLE_TEXT_BYTES - q.used - 1;
    if (room > COOP_PLAYER_DATA_COMMAND_MAX) room = COOP_PLAYER_DATA_COMMAND_MAX;
    // With 16 characters the loop always advances: "N " takes 2, the longest 32-bit index with its
    // spaces 12, and one byte at most 2.
    if (room < MIN_COMMAND_ROOM) return;
    char text[COOP_PLAYER_DATA_COMMAND_MAX + 1];
    bool complete = true;
    const int32_t length = SV_CoopFormatPlayerDataChanges(client, text, room, &complete);
    // A length of 2 is the bare "N ", which happens when the flag was set but no bit was; nothing
    // is sent and the flag is cleared below.
    if (length > 2) SV_GameSendServerCommand(clientNum, text);
    if (complete) {
      client->playerDataChanged = 0;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The exchange
// ---------------------------------------------------------------------------

void SV_CoopHandleStats(const NetAdr& from, MsgBuffer* msg) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* slot = peerSlot();
  // State 0 means no exchange was started. A finished state still passes, because the peer may
  // have chunks to send after this machine's own were all acknowledged.
  if (!SV_CoopIsLinked() || !slot || slot->statsState == 0 || !fromPeer(slot, from)) return;
  const int32_t index = MSG_ReadByte(msg);
  if (msg->overflowed || index < 0 || index >= COOP_STATS_CHUNK_COUNT) return;
  // The chunk whole or nothing of it: a short one is not received.
  uint8_t chunk[COOP_STATS_CHUNK_SIZE];
  const int32_t size = SV_CoopStatsChunkSize(index);
  MSG_ReadData(msg, chunk, size);
  if (msg->overflowed) return;
  ServerClient* peer = peerClient();
  if (!peer) return;
  // Chunk offsets count from the start of the record, header included, unlike the dirty bits.
  std::memcpy(peer->playerData + index * COOP_STATS_CHUNK_SIZE, chunk, static_cast<size_t>(size));
  peer->receivedChunks |= static_cast<uint8_t>(1u << index);
  peer->lastChunkTime = now();
  const uint8_t groups = available();
  // A fresh copy has nothing changed.
  if ((peer->receivedChunks & groups) == groups) std::memset(peer->playerDataDirty, 0, sizeof(peer->playerDataDirty));
  char answer[32];
  // With groups 7 and chunks 0 and 2 received, the answer is "statsAck 2", bit 1 being the missing
  // chunk. Repeated chunks are answered too, so a lost answer is made good by the next resend.
  std::snprintf(answer, sizeof(answer), "statsAck %i", groups & ~peer->receivedChunks & ALL_CHUNKS);
  NET_OutOfBandPrint(NS_SERVER, from, answer);
}

void SV_CoopHandleStatsAck(int32_t, const NetAdr& from) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* slot = peerSlot();
  if (!slot || slot->statsState != 1 || !fromPeer(slot, from)) return;
  const int32_t missing = std::atoi(Cmd_Argv(1)) & ALL_CHUNKS;
  const int32_t t = now();
  // The peer's mask replaces the send mask, so chunks it has drop out and the others stay due for
  // resending.
  if (missing != 0) {
    slot->statsChunksToSend = static_cast<uint8_t>(missing);
    slot->statsLastAckTime = t;
    return;
  }
  slot->statsState = CL_COOP_STATS_DONE;
  slot->statsTime = t;
  slot->statsLastAckTime = t;
  slot->statsChunksToSend = 0;
}

void SV_CoopHandlePeerLoaded(const NetAdr& from, int32_t time) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* slot = peerSlot();
  // A slot whose exchange never started is left alone; a finished one starts over from state 1
  // with all available chunks.
  if (!slot || !fromPeer(slot, from) || slot->statsState == 0) return;
  slot->statsState = 1;
  slot->statsChunksToSend = available();
  for (int32_t& sent : slot->statsChunkSendTime) sent = 0;
  slot->statsLastAckTime = time;
}

void SV_CoopStartStatsExchange() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* slot = peerSlot();
  if (!slot) return;
  slot->statsState = 1;
  for (int32_t& sent : slot->statsChunkSendTime) sent = 0;
  slot->statsChunksToSend = available();
  slot->statsTime = now();
  // Zero lets the first chunk go out without waiting for the send interval.
  slot->statsLastSendTime = 0;
}

void SV_CoopSendStatsChunk() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopPeerConnection* slot = peerSlot();
  if (!slot || !SV_CoopIsLinked() || slot->statsState != 1) return;
  // Picks a due chunk that was never sent, else the one sent longest ago: times 500, 300, 400 give
  // chunk 1. Sending does not remove a chunk from the mask, so unacknowledged ones take turns.
  int32_t pick = -1;
  for (int32_t k = 0; k < COOP_STATS_CHUNK_COUNT; ++k) {
    if (!(slot->statsChunksToSend & (1u << k))) continue;
    if (slot->statsChunkSendTime[k] == 0) {
      pick = k;
      break;
    }
    if (pick < 0 || slot->statsChunkSendTime[k] - slot->statsChunkSendTime[pick] < 0) pick = k;
  }
  if (pick < 0) return;
  const int32_t t = now();
  // At most one chunk leaves per interval, however often this is called.
  if (slot->statsLastSendTime != 0 && t - slot->statsLastSendTime < COOP_STATS_SEND_INTERVAL_MSEC) return;
  const ServerClient* own = ownClient();
  if (!own) return;
  uint8_t data[COOP_STATS_PACKET_SIZE];
  MsgBuffer msg;
  MSG_Init(&msg, data, sizeof(data));
  // The order must match the receiver: the command word for the dispatcher, then the index byte
  // and the data that SV_CoopHandleStats reads.
  MSG_WriteString(&msg, "stats");
  MSG_WriteByte(&msg, pick);
  MSG_WriteData(&msg, own->playerData + pick * COOP_STATS_CHUNK_SIZE, SV_CoopStatsChunkSize(pick));
  if (slot->serverAddress.type == NA_IP) NET_OutOfBandData(NS_SERVER, slot->serverAddress, msg.data, msg.curSize);
  // Zero means "never": a send at time 0 counts as time 1.
  slot->statsLastSendTime = t != 0 ? t : 1;
  slot->statsChunkSendTime[pick] = slot->statsLastSendTime;
}

bool SV_CoopStatsTransferDone() {
  // With no linked peer there is nothing to wait for.
  if (!SV_CoopIsLinked()) return true;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  const CoopPeerConnection* slot = peerSlot();
  const ServerClient* peer = peerClient();
  const uint8_t groups = available();
  // Both directions must be finished: the state says the peer has this machine's chunks, the mask
  // that its own have arrived here.
  return slot && peer && slot->statsState == CL_COOP_STATS_DONE && (peer->receivedChunks & groups) == groups;
}
