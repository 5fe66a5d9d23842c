// The network address every network user shares: the network layer, the
// online layer that registers peers' addresses, and the co-op code above
// both. Only the record lives here; its functions are the network layer's
// (net/net.h).
#pragma once

#include <cstdint>

enum NetAdrType : uint32_t {
  NA_BOT = 0,        // local, cannot send
  NA_BAD = 1,
  NA_LOOPBACK = 2,
  NA_BROADCAST = 3,
  NA_IP = 4,
};

// An in-memory record, never sent as it is.
struct NetAdr {
  NetAdrType type;
  uint8_t ip[4];          // IPv4, first octet first
  uint16_t port;          // network byte order
  uint32_t addrIndex;     // IP: index into the online layer's registered addresses (just past them: this machine)
};
