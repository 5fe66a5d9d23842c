// Input: one byte giving the message buffer's size (in 64-byte steps, at
// least 16 bytes), then datagrams, each a 2-byte little-endian length and
// that many bytes (the last one takes what is left).
//
// Hands every datagram to one channel as a peer's packets would come: the
// channel must never read past the datagram, never write past msg's buffer
// or its reassembly buffer (both sit in blocks of exactly their size), keep
// its incoming sequence rising only with accepted messages, and leave an
// accepted message inside msg with the read cursor after the sequence.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "net/net_chan.h"

namespace {

constexpr int32_t REASSEMBLY_SIZE = 4000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    started = true;
  }
  if (size < 1) return 0;
  const int32_t msgSize = 16 + data[0] * 64;
  size_t at = 1;

  std::vector<uint8_t> reassembly(REASSEMBLY_SIZE);
  NetChan chan;
  NetAdr remote{};
  remote.type = NA_IP;
  Netchan_Setup(0, &chan, remote, 0, nullptr, 0, reassembly.data(), REASSEMBLY_SIZE);

  while (at < size) {
    size_t length = size - at;
    if (length >= 2) {
      const size_t wanted = data[at] | data[at + 1] << 8;
      at += 2;
      length = wanted < size - at ? wanted : size - at;
    } else {
      at = size;
      length = 0;
    }
    // The datagram in a block of exactly msg's size: what does not fit is
    // cut, as the socket would cut it.
    const int32_t n = static_cast<int32_t>(length < static_cast<size_t>(msgSize) ? length : msgSize);
    std::vector<uint8_t> block(static_cast<size_t>(msgSize));
    std::memcpy(block.data(), data + at, static_cast<size_t>(n));
    at += length;
    MsgBuffer msg;
    MSG_Init(&msg, block.data(), msgSize);
    msg.curSize = n;

    const int32_t before = chan.incomingSequence;
    const bool accepted = Netchan_Process(&chan, &msg);
    if (chan.fragmentLength < 0 || chan.fragmentLength > REASSEMBLY_SIZE) __builtin_trap();
    if (accepted) {
      if (chan.incomingSequence <= before) __builtin_trap();
      if (msg.curSize < 4 || msg.curSize > msgSize || msg.readCount != 4) __builtin_trap();
    } else if (chan.incomingSequence != before) {
      __builtin_trap();
    }
  }
  return 0;
}
