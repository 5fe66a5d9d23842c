// The net channel: sequenced, unreliable messages to one peer, with
// messages too large for one datagram split into fragments the receiver
// reassembles. Losses are counted, never repaired.
//
// Packets (little-endian, inside the datagram body of net.h):
//   whole message: i32 sequence (bit 31 clear), the message bytes;
//   fragment:      i32 sequence | 0x80000000, i32 fragment start,
//                  i16 fragment length, that many bytes from the start.
// A message whose length is a multiple of the fragment size ends with an
// empty fragment, so the receiver knows it is complete.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"
#include "net/net_msg.h"

// Fragment sizes: datagrams to a peer stay under the usual path size;
// loopback has no path to fit.
inline constexpr int32_t NETCHAN_FRAGMENT_SIZE = 1246;
inline constexpr int32_t NETCHAN_LOOPBACK_FRAGMENT_SIZE = 8178;
// Longest message Netchan_Transmit takes.
inline constexpr int32_t NETCHAN_MAX_MESSAGE = 16384;
// The buffer each datagram is built in: a fragment's 10-byte header and the
// loopback fragment fit it.
inline constexpr int32_t NETCHAN_PACKET_BUFFER = 8192;
inline constexpr uint32_t NETCHAN_FRAGMENT_BIT = 0x80000000u;
static_assert(NETCHAN_LOOPBACK_FRAGMENT_SIZE + 10 <= NETCHAN_PACKET_BUFFER, "a fragment must fit the packet buffer");

// Owned by its user; Netchan_Setup zeroes it whole.
struct NetChan {
  int32_t outgoingSequence;  // of the next message sent; starts at 1
  int32_t sock;              // kept, not used to send
  int32_t dropped;           // messages lost just before the last accepted one
  int32_t incomingSequence;  // of the last accepted message
  NetAdr remoteAddress;
  int32_t fragmentSequence;  // message being reassembled
  int32_t fragmentLength;    // bytes reassembled so far
  uint8_t* fragmentBuffer;   // the caller's reassembly buffer
  int32_t fragmentBufferSize;
  int32_t unsentFragments;   // 1 while a fragmented message is still going out
  int32_t unsentFragmentStart;
  int32_t unsentLength;
  uint8_t* unsentBuffer;     // the caller's copy of that message
  int32_t unsentBufferSize;
};

// The fragment size toward chan's peer.
int32_t Netchan_FragmentSize(const NetChan* chan);
// Zeroes chan and sets it up; `ignored` is not read. The buffers stay the
// caller's and must outlive the channel.
void Netchan_Setup(int32_t sock, NetChan* chan, const NetAdr& remote, int32_t ignored, uint8_t* unsentBuffer,
                   int32_t unsentSize, uint8_t* fragmentBuffer, int32_t fragmentSize);
// Sends one message: whole when shorter than the fragment size, else its
// first fragment (call Netchan_TransmitNextFragment while unsentFragments
// is set). True when the first datagram was sent. A message over
// NETCHAN_MAX_MESSAGE raises Com_Error code 1 "Netchan_Transmit: length =
// %i"; a fragmented one that does not fit the unsent buffer gives false and
// leaves the channel as it was.
bool Netchan_Transmit(NetChan* chan, int32_t length, const uint8_t* data);
bool Netchan_TransmitNextFragment(NetChan* chan);
// Takes a received datagram body. True when msg now holds a whole message
// to read, positioned after its sequence; false for an old or repeated
// sequence, a fragment (more follow, or it did not fit), or a message too
// large for msg.
bool Netchan_Process(NetChan* chan, MsgBuffer* msg);
