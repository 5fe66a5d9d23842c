// The co-op reliable channel: command messages to the other machine of a
// two-player session, numbered with an 8-bit sequence, sent in batches in
// "RM" packets, acknowledged cumulatively by "RA" packets, resent every
// RELIABLE_RESEND_MSEC until acknowledged and given up together when
// nothing newer was queued for RELIABLE_GIVE_UP_MSEC.
//
// Packets (connectionless: FF FF FF FF, then the body; little-endian):
//   "RM\0", then records: u8 sequence, i32 length, that many bytes;
//   "RA\0", u8 sequence: the last record handled of the packet answered
//   (0 when it held none).
// A message is a command line (zero-terminated) and the command's binary
// arguments. The receiver keeps no record of what it handled: a lost "RA"
// makes the sender resend and the messages are handled again, so handlers
// must tolerate repeats.
//
// Every failure is silent: a message that cannot be queued is dropped, a
// channel that cannot go on is reset and loses what it held. The session
// protocol notices a lost peer through its own time-outs. The main loop and
// the server thread's frame wait both use the channels: each entry holds
// the server lock (critical section 11, recursive) while it works.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"
#include "net/net_msg.h"

// Peers served at once: a two-player session needs one; the second lets a
// new peer be served while the old one's messages are still in flight.
inline constexpr int32_t RELIABLE_CHANNEL_COUNT = 2;
// Bytes of messages in flight per channel. A buffer never holds this many:
// a message that would reach the end compacts the buffer or resets it.
inline constexpr int32_t RELIABLE_BUFFER_SIZE = 4000;
// Messages in flight per channel.
inline constexpr int32_t RELIABLE_SLOT_COUNT = 20;
// Largest "RM" body, so that a packet stays under the usual path size.
inline constexpr int32_t RELIABLE_PACKET_SIZE = 1246;
// Header string of a packet and the head of each record.
inline constexpr int32_t RELIABLE_HEADER_SIZE = 3;
inline constexpr int32_t RELIABLE_RECORD_HEAD_SIZE = 5;
// The longest message an "RM" packet can carry; a longer one could never
// leave and would stall the channel until it gave up, so it is dropped when
// queued.
inline constexpr int32_t RELIABLE_MAX_MESSAGE = RELIABLE_PACKET_SIZE - RELIABLE_HEADER_SIZE - RELIABLE_RECORD_HEAD_SIZE;
// A message's command line is read into this many bytes.
inline constexpr int32_t RELIABLE_COMMAND_LINE_SIZE = 1024;
// Resend interval and the time after the newest message's queueing after
// which unacknowledged messages are given up.
inline constexpr int32_t RELIABLE_RESEND_MSEC = 300;
inline constexpr int32_t RELIABLE_GIVE_UP_MSEC = 30000;
static_assert(RELIABLE_SLOT_COUNT < 256, "the slots' sequences must stay distinct in 8 bits");
static_assert(RELIABLE_MAX_MESSAGE > 0 && RELIABLE_MAX_MESSAGE < RELIABLE_BUFFER_SIZE);

struct ReliableSlot {
  uint8_t inUse;
  uint32_t sequence;
  MsgBuffer msg;  // data into the channel's buffer; curSize the message's length
};

// Invariant: the messages in flight carry consecutive sequences from
// oldestSequence on; their bytes lie back to back between ackedBytes and
// usedBytes; when both become equal they are both set to 0 and the channel
// is free again (a channel is free when usedBytes is 0).
struct ReliableChannel {
  NetAdr peer;
  int32_t lastTransmitTime;  // 0 after a queueing: the next service pass sends
  int32_t lastQueueTime;
  uint32_t nextSequence;     // 0..255
  uint32_t oldestSequence;   // oldest unacknowledged, 0..255
  int32_t usedBytes;
  int32_t ackedBytes;
  uint8_t buffer[RELIABLE_BUFFER_SIZE];
  ReliableSlot slots[RELIABLE_SLOT_COUNT];
};

// What ReliableMsg_HandlePacket calls for each message: the local client,
// the sender, the command line, the message positioned behind the command
// line and the receive time; true when it knew the command.
using ReliableMsgHandler = bool (*)(int32_t localClientNum, const NetAdr& from, const char* commandLine,
                                    MsgBuffer* msg, int32_t time);

// Queues one message of length bytes for the peer. Dropped: a peer without
// a registered remote address (the machine's own loopback index included),
// a third peer while both channels are busy, a message longer than
// RELIABLE_MAX_MESSAGE; a message that does not fit even after compaction,
// or a 21st in flight, resets the channel and is dropped with it.
void ReliableMsg_Send(const NetAdr& peer, const void* data, int32_t length);
// The bytes written into msg (data, curSize).
void ReliableMsg_SendMsgBuffer(const NetAdr& peer, const MsgBuffer* msg);
// The text and its terminator.
void ReliableMsg_SendString(const NetAdr& peer, const char* text);

// The service pass: for each busy channel not sent to within
// RELIABLE_RESEND_MSEC, gives it up after RELIABLE_GIVE_UP_MSEC without a
// newer message, else sends its pending messages in one "RM" packet when
// the online layer's connection to the peer is ready (a failed connection or
// send resets it; while it is being established nothing happens).
void ReliableMsg_Frame();

// Offers a connectionless packet: false, touching nothing, unless
// firstString is exactly "RM"; otherwise handles each record through
// handler (*handled becomes the or of its results), answers "RA" and gives
// true. A malformed record ends the packet; what came before it is still
// handled and acknowledged.
bool ReliableMsg_HandlePacket(int32_t localClientNum, const char* firstString, const NetAdr& from, MsgBuffer* msg,
                              int32_t time, ReliableMsgHandler handler, bool* handled);
// Offers a connectionless packet: false unless firstString is exactly "RA";
// otherwise acknowledges the sender's messages up to the sequence read and
// gives true. A sequence no message in flight holds, or one cut off by the
// packet's end, changes nothing.
bool ReliableMsg_HandleAck(const NetAdr& from, const char* firstString, MsgBuffer* msg);

// Gives up everything queued for the peer.
void ReliableMsg_ResetAdr(const NetAdr& peer);
// Resets both channels (start-up).
void ReliableMsg_ResetAll();

// Read-only view of a channel (tests and the console); index 0..1.
const ReliableChannel* ReliableMsg_GetChannel(int32_t index);
