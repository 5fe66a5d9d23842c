// The co-op reliable channel: queueing into a channel's buffer, the service
// pass that sends and resends, and the receiving and acknowledging of "RM"
// and "RA" packets.
#include "server/sv_coop_channel.h"

#include <cstring>

#include "core/com_clock.h"
#include "net/net.h"
#include "online/live_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// The online layer's answers of Live_GetAddrConnectState.
constexpr int32_t CONNECT_PENDING = 0;
constexpr int32_t CONNECT_READY = 1;

struct ChannelState {
  ReliableChannel channels[RELIABLE_CHANNEL_COUNT];
  // The outgoing "RM" and "RA" packets are built here.
  uint8_t scratch[RELIABLE_PACKET_SIZE];
};
ChannelState g_rm;

int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }

void resetChannel(ReliableChannel* ch) { std::memset(ch, 0, sizeof(*ch)); }

// The channel of a peer; with claim, a free one is taken for it. Null when
// the online layer has no remote address for it (which covers the machine's
// own loopback index) or, when claiming, both channels are busy.
ReliableChannel* findChannel(const NetAdr& peer, bool claim) {
  LiveAddrRecord record{};
  if (!Live_GetRegisteredAddr(&peer, &record)) return nullptr;
  for (ReliableChannel& ch : g_rm.channels)
    if (NET_CompareAdr(ch.peer, peer)) return &ch;
  if (!claim) return nullptr;
  for (ReliableChannel& ch : g_rm.channels) {
    if (ch.usedBytes == 0) {
      ch.peer = peer;
      return &ch;
    }
  }
  return nullptr;
}

ReliableSlot* slotForSequence(ReliableChannel* ch, uint32_t sequence) {
  for (ReliableSlot& slot : ch->slots)
    if (slot.inUse && slot.sequence == sequence) return &slot;
  return nullptr;
}

// Moves the unacknowledged bytes to the front of the buffer.
void compact(ReliableChannel* ch) {
  const int32_t acked = ch->ackedBytes;
  std::memmove(ch->buffer, ch->buffer + acked, static_cast<size_t>(ch->usedBytes - acked));
  for (ReliableSlot& slot : ch->slots)
    if (slot.inUse) slot.msg.data -= acked;
  ch->usedBytes -= acked;
  ch->ackedBytes = 0;
}

void ackOldest(ReliableChannel* ch) {
  ReliableSlot* slot = slotForSequence(ch, ch->oldestSequence);
  if (!slot) return;  // unreachable while the invariant holds
  ch->ackedBytes += slot->msg.curSize;
  std::memset(slot, 0, sizeof(*slot));
  ch->oldestSequence = (ch->oldestSequence + 1) & 255u;
  if (ch->ackedBytes == ch->usedBytes) {
    ch->ackedBytes = 0;
    ch->usedBytes = 0;
  }
}

// Builds the channel's pending messages, oldest first, into the scratch
// buffer; the first that does not fit ends the packet. Returns its size.
int32_t writePending(ReliableChannel* ch) {
  MsgBuffer out;
  MSG_Init(&out, g_rm.scratch, sizeof(g_rm.scratch));
  MSG_WriteString(&out, "RM");
  uint32_t sequence = ch->oldestSequence;
  for (int32_t i = 0; i < RELIABLE_SLOT_COUNT; ++i) {
    const ReliableSlot* slot = slotForSequence(ch, sequence);
    if (!slot) break;
    const int32_t length = slot->msg.curSize;
    if (out.curSize + RELIABLE_RECORD_HEAD_SIZE + length > RELIABLE_PACKET_SIZE) break;
    MSG_WriteByte(&out, static_cast<int32_t>(sequence));
    MSG_WriteLong(&out, length);
    MSG_WriteData(&out, slot->msg.data, length);
    sequence = (sequence + 1) & 255u;
  }
  return out.curSize;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queueing
// ---------------------------------------------------------------------------

void ReliableMsg_Send(const NetAdr& peer, const void* data, int32_t length) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (!data || length < 0 || length > RELIABLE_MAX_MESSAGE) return;
  ReliableChannel* ch = findChannel(peer, true);
  if (!ch) return;
  if (ch->usedBytes + length >= RELIABLE_BUFFER_SIZE) {
    if (ch->usedBytes - ch->ackedBytes + length >= RELIABLE_BUFFER_SIZE) {
      resetChannel(ch);
      return;
    }
    compact(ch);
  }
  ReliableSlot* slot = nullptr;
  for (ReliableSlot& s : ch->slots) {
    if (!s.inUse) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    resetChannel(ch);
    return;
  }
  MSG_Init(&slot->msg, ch->buffer + ch->usedBytes, RELIABLE_BUFFER_SIZE - ch->usedBytes);
  MSG_WriteData(&slot->msg, data, length);
  slot->sequence = ch->nextSequence;
  ch->nextSequence = (ch->nextSequence + 1) & 255u;
  ch->lastTransmitTime = 0;
  ch->lastQueueTime = now();
  ch->usedBytes += length;
  slot->inUse = 1;
}

void ReliableMsg_SendMsgBuffer(const NetAdr& peer, const MsgBuffer* msg) {
  if (msg) ReliableMsg_Send(peer, msg->data, msg->curSize);
}

void ReliableMsg_SendString(const NetAdr& peer, const char* text) {
  const char* t = text ? text : "";
  ReliableMsg_Send(peer, t, static_cast<int32_t>(std::strlen(t) + 1));
}

// ---------------------------------------------------------------------------
// Service pass
// ---------------------------------------------------------------------------

void ReliableMsg_Frame() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  for (ReliableChannel& ch : g_rm.channels) {
    if (ch.usedBytes == 0) continue;
    const int32_t t = now();
    if (t - ch.lastTransmitTime < RELIABLE_RESEND_MSEC) continue;
    if (t - ch.lastQueueTime > RELIABLE_GIVE_UP_MSEC) {
      resetChannel(&ch);
      continue;
    }
    ch.lastTransmitTime = t;
    const int32_t size = writePending(&ch);
    const int32_t state = Live_GetAddrConnectState(&ch.peer);
    if (state == CONNECT_READY) {
      if (!NET_OutOfBandData(NS_SERVER, ch.peer, g_rm.scratch, size)) resetChannel(&ch);
    } else if (state != CONNECT_PENDING) {
      resetChannel(&ch);
    }
  }
}

// ---------------------------------------------------------------------------
// Receiving and acknowledging
// ---------------------------------------------------------------------------

bool ReliableMsg_HandlePacket(int32_t localClientNum, const char* firstString, const NetAdr& from, MsgBuffer* msg,
                              int32_t time, ReliableMsgHandler handler, bool* handled) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (!firstString || std::strcmp(firstString, "RM") != 0) return false;
  int32_t lastHandled = 0;
  bool anyHandled = false;
  int32_t sequence = MSG_ReadByte(msg);
  while (!msg->overflowed) {
    const int32_t length = MSG_ReadLong(msg);
    if (msg->overflowed || length < 0 || length > RELIABLE_PACKET_SIZE) break;
    // One byte more than the longest record, for the terminator that keeps a
    // command line without its own inside the buffer.
    uint8_t work[RELIABLE_PACKET_SIZE + 1];
    MSG_ReadData(msg, work, length);
    if (msg->overflowed) break;
    lastHandled = sequence;
    work[length] = 0;
    MsgBuffer record;
    MSG_Init(&record, work, sizeof(work));
    MSG_InitReadOnly(&record, work, length);
    MSG_BeginReading(&record);
    char commandLine[RELIABLE_COMMAND_LINE_SIZE];
    MSG_ReadStringLine(&record, commandLine, sizeof(commandLine));
    if (handler && handler(localClientNum, from, commandLine, &record, time)) anyHandled = true;
    sequence = MSG_ReadByte(msg);
  }
  if (handled) *handled = anyHandled;

  MsgBuffer ack;
  uint8_t ackData[RELIABLE_HEADER_SIZE + 1];
  MSG_Init(&ack, ackData, sizeof(ackData));
  MSG_WriteString(&ack, "RA");
  MSG_WriteByte(&ack, lastHandled);
  NET_OutOfBandData(NS_SERVER, from, ack.data, ack.curSize);
  return true;
}

bool ReliableMsg_HandleAck(const NetAdr& from, const char* firstString, MsgBuffer* msg) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (!firstString || std::strcmp(firstString, "RA") != 0) return false;
  const int32_t value = MSG_ReadByte(msg);
  // A packet cut before its sequence acknowledges nothing: reading past the
  // end would name sequence 255 and could free messages never delivered.
  if (msg->overflowed) return true;
  const uint32_t sequence = static_cast<uint32_t>(value) & 255u;
  ReliableChannel* ch = findChannel(from, false);
  if (!ch || !slotForSequence(ch, sequence)) return true;
  // The messages in flight are consecutive from the oldest, so the named one
  // is reached within the slot count.
  for (int32_t i = 0; i < RELIABLE_SLOT_COUNT && ch->oldestSequence != sequence; ++i) ackOldest(ch);
  ackOldest(ch);
  return true;
}

// ---------------------------------------------------------------------------
// Resets
// ---------------------------------------------------------------------------

void ReliableMsg_ResetAdr(const NetAdr& peer) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // By the address alone: the online layer may have let go of it already.
  for (ReliableChannel& ch : g_rm.channels)
    if (NET_CompareAdr(ch.peer, peer)) resetChannel(&ch);
}

void ReliableMsg_ResetAll() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  for (ReliableChannel& ch : g_rm.channels) resetChannel(&ch);
}

const ReliableChannel* ReliableMsg_GetChannel(int32_t index) {
  if (index < 0 || index >= RELIABLE_CHANNEL_COUNT) return nullptr;
  return &g_rm.channels[index];
}
