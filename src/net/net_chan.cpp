// The net channel: sequencing, fragmenting and reassembly of one peer's
// messages.
#include "net/net_chan.h"

#include <cstring>

#include "core/error.h"
#include "net/net.h"

namespace {

// The fragment header: sequence, start, length.
constexpr int32_t FRAGMENT_HEADER = 4 + 4 + 2;
// Only the peer size is checked, because loopback messages never reach NET_SendPacket.
static_assert(NETCHAN_FRAGMENT_SIZE + FRAGMENT_HEADER <= NET_MAX_PACKET_BODY,
              "a fragment to a peer must fit one datagram");
static_assert(NETCHAN_FRAGMENT_SIZE + 4 <= NET_MAX_PACKET_BODY, "a whole message must fit one datagram");

// Bot and bad addresses cannot be sent to; loopback counts as sent.
bool sendDatagram(const NetChan* chan, const MsgBuffer& msg) {
  switch (chan->remoteAddress.type) {
    case NA_BOT:
    case NA_BAD:
      return false;
    case NA_LOOPBACK:
      return true;
    default:
      return NET_SendPacket(msg.curSize, msg.data, chan->remoteAddress);
  }
}

}  // namespace

int32_t Netchan_FragmentSize(const NetChan* chan) {
  // Netchan_Process takes a fragment of exactly this size to mean that more follow, so both ends
  // must arrive at the same size.
  return chan->remoteAddress.type == NA_LOOPBACK ? NETCHAN_LOOPBACK_FRAGMENT_SIZE : NETCHAN_FRAGMENT_SIZE;
}

void Netchan_Setup(int32_t sock, NetChan* chan, const NetAdr& remote, int32_t, uint8_t* unsentBuffer,
                   int32_t unsentSize, uint8_t* fragmentBuffer, int32_t fragmentSize) {
  *chan = NetChan{};
  chan->sock = sock;
  chan->remoteAddress = remote;
  // Netchan_Process accepts only sequences above incomingSequence, which starts at 0; a first
  // message numbered 0 would be refused.
  chan->outgoingSequence = 1;
  chan->unsentBuffer = unsentBuffer;
  // A null buffer gets size 0, so the size checks in the other functions turn away what would need
  // it.
  chan->unsentBufferSize = unsentBuffer ? unsentSize : 0;
  chan->fragmentBuffer = fragmentBuffer;
  chan->fragmentBufferSize = fragmentBuffer ? fragmentSize : 0;
}

bool Netchan_TransmitNextFragment(NetChan* chan) {
  if (!chan->unsentFragments) return false;
  const int32_t fragmentSize = Netchan_FragmentSize(chan);
  int32_t length = chan->unsentLength - chan->unsentFragmentStart;
  if (length > fragmentSize) length = fragmentSize;

  uint8_t buffer[NETCHAN_PACKET_BUFFER];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  // The sequence stays the same for all fragments of a message, since it moves on only after the
  // last one.
  MSG_WriteLong(&msg, static_cast<int32_t>(static_cast<uint32_t>(chan->outgoingSequence) | NETCHAN_FRAGMENT_BIT));
  MSG_WriteLong(&msg, chan->unsentFragmentStart);
  MSG_WriteShort(&msg, length);
  MSG_WriteData(&msg, chan->unsentBuffer + chan->unsentFragmentStart, length);
  const bool sent = sendDatagram(chan, msg);

  // The start advances even when the send failed: a lost fragment is not sent again, and the
  // receiver never completes that message.
  chan->unsentFragmentStart += length;
  // A full-size fragment never ends a message. 3000 bytes to a peer go out as 1246, 1246 and 508;
  // 2492 bytes go out as 1246, 1246 and 0.
  if (chan->unsentFragmentStart == chan->unsentLength && length != fragmentSize) {
    ++chan->outgoingSequence;
    chan->unsentFragments = 0;
  }
  return sent;
}

// Finish a fragmented message before sending the next: both paths reset unsentFragmentStart, and
// the long one also overwrites the unsent buffer.
bool Netchan_Transmit(NetChan* chan, int32_t length, const uint8_t* data) {
  if (length > NETCHAN_MAX_MESSAGE) Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", length);
  if (length < 0) return false;
  const int32_t fragmentSize = Netchan_FragmentSize(chan);
  // A length equal to the fragment size already takes this path, so the longest whole message to a
  // peer is 1245 bytes.
  if (length >= fragmentSize) {
    // Every fragment is read from the unsent buffer: a message that does
    // not fit it is not sent at all.
    if (!chan->unsentBuffer || length > chan->unsentBufferSize) return false;
    chan->unsentFragmentStart = 0;
    chan->unsentFragments = 1;
    chan->unsentLength = length;
    std::memcpy(chan->unsentBuffer, data, static_cast<size_t>(length));
    return Netchan_TransmitNextFragment(chan);
  }
  chan->unsentFragmentStart = 0;
  uint8_t buffer[NETCHAN_PACKET_BUFFER];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, chan->outgoingSequence);
  MSG_WriteData(&msg, data, length);
  // A failed send uses up its number too, and the receiver counts it as dropped.
  ++chan->outgoingSequence;
  return sendDatagram(chan, msg);
}

bool Netchan_Process(NetChan* chan, MsgBuffer* msg) {
  MSG_BeginReading(msg);
  int32_t sequence = MSG_ReadLong(msg);
  const bool fragmented = (static_cast<uint32_t>(sequence) & NETCHAN_FRAGMENT_BIT) != 0;
  int32_t fragmentStart = 0;
  int32_t fragmentLength = 0;
  if (fragmented) {
    sequence = static_cast<int32_t>(static_cast<uint32_t>(sequence) & ~NETCHAN_FRAGMENT_BIT);
    fragmentStart = MSG_ReadLong(msg);
    fragmentLength = MSG_ReadShort(msg);
  }
  // A datagram too short for its own header is no packet of ours.
  if (msg->overflowed) return false;
  // Refuses repeats and late arrivals. Bit 31 is clear by now, so the signed compare works for
  // fragments as well.
  if (sequence <= chan->incomingSequence) return false;
  // With 5 accepted last, sequence 8 gives 2. Fragments set this too, before their message is
  // complete.
  chan->dropped = sequence - chan->incomingSequence - 1;

  if (fragmented) {
    // A fragment of any other message, newer or older, discards what was gathered so far.
    if (sequence != chan->fragmentSequence) {
      chan->fragmentSequence = sequence;
      chan->fragmentLength = 0;
    }
    // Fragments must arrive in order, each starting where the last one ended. After a gap the rest
    // of that message is refused, while a repeated fragment leaves the gathered bytes alone.
    if (fragmentStart != chan->fragmentLength || fragmentLength < 0 ||
        msg->readCount + fragmentLength > msg->curSize ||
        chan->fragmentLength + fragmentLength > chan->fragmentBufferSize)
      return false;
    MSG_ReadData(msg, chan->fragmentBuffer + chan->fragmentLength, fragmentLength);
    chan->fragmentLength += fragmentLength;
    if (fragmentLength == Netchan_FragmentSize(chan)) return false;
    // The rebuilt message is the sequence and the reassembled bytes: both
    // must fit msg.
    if (chan->fragmentLength + 4 > msg->maxSize) return false;
    const uint32_t s = static_cast<uint32_t>(sequence);
    // msg is rewritten to look like a whole message, with the sequence in little-endian order and
    // no fragment bit. Its old contents can go, as the fragment's bytes were copied out above.
    msg->data[0] = static_cast<uint8_t>(s);
    msg->data[1] = static_cast<uint8_t>(s >> 8);
    msg->data[2] = static_cast<uint8_t>(s >> 16);
    msg->data[3] = static_cast<uint8_t>(s >> 24);
    std::memcpy(msg->data + 4, chan->fragmentBuffer, static_cast<size_t>(chan->fragmentLength));
    msg->curSize = chan->fragmentLength + 4;
    chan->fragmentLength = 0;
    MSG_BeginReading(msg);
    // Skips the sequence, so the caller starts at the message bytes just as with an unfragmented
    // one.
    MSG_ReadLong(msg);
  }
  // Reached only by complete messages; one that stays partial therefore counts as dropped when a
  // later one arrives.
  chan->incomingSequence = sequence;
  return true;
}
