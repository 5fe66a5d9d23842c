// Network addresses: their text forms, compares, the datagram checksum and
// the bridges to the online layer's registered addresses.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/math/math_random.h"
#include "net/net.h"
#include "online/live_public.h"
#include "platform/shim/win32/sockets.h"

namespace {

// Turns text and online records into NetAdr values and back, compares them and sums packet bytes.
// Text passes through stringToIp and parsePort into a LiveAddrRecord, and Live_ResolveAddrRecord
// then fills the address. From there on an IP address is known by its addrIndex, which is what
// both compares look at. Ports inside a NetAdr are in network byte order and are swapped only for
// printing.
constexpr uint8_t LOOPBACK_IP[4] = {127, 0, 0, 1};
// Addresses a host name may give; one of them is taken at random.
constexpr int32_t MAX_RESOLVED_ADDRESSES = 16;

// Host text to an IPv4: a text starting with a digit is a dotted address,
// anything else a host name.
bool stringToIp(const char* host, uint8_t out[4]) {
  if (!host || !*host) return false;
  // The first character alone decides, so a host name such as "1host" goes to the dotted parser
  // and is not looked up.
  if (*host >= '0' && *host <= '9') return ShimSock_ParseDotted(host, out);
  uint8_t found[MAX_RESOLVED_ADDRESSES][4];
  const int32_t count = ShimSock_ResolveHost(host, found, MAX_RESOLVED_ADDRESSES);
  if (count <= 0) return false;
  std::memcpy(out, found[RandomIntRange(0, count)], 4);
  return true;
}

// A decimal port 0..65535 and nothing else.
bool parsePort(const char* text, uint16_t* port) {
  // "host:" with nothing after the colon is an error, not a request for the default port.
  if (!*text) return false;
  uint32_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Checking after each digit keeps value from wrapping: it is at most 65535 * 10 + 9 here.
    // "65536" fails at its last digit.
    if (value > 65535) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void NET_SetAdrType(NetAdr* adr, NetAdrType type) {
  adr->type = type;
  // Other types keep the addrIndex they had.
  if (type == NA_BOT || type == NA_LOOPBACK) adr->addrIndex = Live_GetOwnAddressIndex();
}

bool NET_StringToAdr(const char* text, NetAdr* adr) {
  *adr = NetAdr{};
  if (!text) {
    adr->type = NA_BAD;
    return false;
  }
  // Only this exact text is loopback; "localhost:1000" goes on to the host lookup.
  if (std::strcmp(text, "localhost") == 0) {
    NET_SetAdrType(adr, NA_LOOPBACK);
    return true;
  }
  char host[NET_MAX_ADDRESS_TEXT + 1];
  std::snprintf(host, sizeof(host), "%s", text);
  char* portText = std::strchr(host, ':');
  if (portText) *portText++ = '\0';

  uint8_t ip[4];
  uint16_t port = NET_DEFAULT_PORT;
  if (!stringToIp(host, ip) || (ip[0] == 255 && ip[1] == 255 && ip[2] == 255 && ip[3] == 255) ||
      (portText && !parsePort(portText, &port))) {
    adr->type = NA_BAD;
    return false;
  }
  LiveAddrRecord record{};
  std::memcpy(record.ip, ip, 4);
  record.port = ShimSock_HostToNetShort(port);
  if (!Live_ResolveAddrRecord(adr, &record)) {
    *adr = NetAdr{};
    adr->type = NA_BAD;
    return false;
  }
  return true;
}

const char* NET_AdrToString(const NetAdr& adr) {
  static thread_local char buffers[4][32];
  static thread_local int32_t next;
  char* out = buffers[next++ & 3];
  switch (adr.type) {
    case NA_BOT:
      return "bot";
    case NA_LOOPBACK:
      return "loopback";
    case NA_BROADCAST:
    case NA_IP:
      std::snprintf(out, sizeof(buffers[0]), "%u.%u.%u.%u:%u", adr.ip[0], adr.ip[1], adr.ip[2], adr.ip[3],
                    ShimSock_NetToHostShort(adr.port));
      return out;
    default:
      return "bad";
  }
}

bool NET_CompareAdr(const NetAdr& a, const NetAdr& b) {
  if (a.type != b.type) return false;
  if (a.type == NA_LOOPBACK) return true;
  if (a.type == NA_BROADCAST || a.type == NA_IP) return a.addrIndex == b.addrIndex;
  // Two bots, or two bad addresses, are equal.
  return true;
}

bool NET_CompareAdrExact(const NetAdr& a, const NetAdr& b) {
  if (a.type != b.type) return false;
  if (a.type == NA_BOT || a.type == NA_LOOPBACK) return a.port == b.port;
  // The port is not compared for IP addresses, only for bots and loopback.
  if (a.type == NA_IP) return a.addrIndex == b.addrIndex;
  return true;
}

bool NET_IsLocalAddress(const NetAdr& adr) { return adr.type == NA_BOT || adr.type == NA_LOOPBACK; }

uint16_t NET_Checksum(const uint8_t* data, int32_t length) {
  uint32_t sum = 0;
  int32_t i = 0;
  for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
  // An odd last byte counts as the low half of a word: 01 02 03 sums to 0x0105 and gives 0xFEFA.
  if (i < length) sum += data[i];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool NET_MakeOnlineAdr(const uint32_t* indexPtr, uint16_t port, NetAdr* adr) {
  *adr = NetAdr{};
  adr->type = NA_IP;
  // Stored unswapped, so the caller passes network byte order.
  adr->port = port;
  adr->addrIndex = *indexPtr;
  return Live_FillRegisteredAdr(adr);
}

bool NET_ResolveOnlineAdr(const LiveAddrRecord* record, uint32_t* index, uint16_t* port) {
  NetAdr adr{};
  // index and port are written even when this fails, so check the result before using them.
  const bool ok = Live_ResolveAddrRecord(&adr, record);
  *index = adr.addrIndex;
  const bool local = adr.addrIndex == Live_GetOwnAddressIndex() || std::memcmp(adr.ip, LOOPBACK_IP, 4) == 0;
  *port = local ? 0 : ShimSock_HostToNetShort(NET_DEFAULT_PORT);
  return ok;
}

bool NET_IsOwnAddressIndex(const uint32_t* indexPtr) { return *indexPtr == Live_GetOwnAddressIndex(); }

void NET_GetLoopbackIP(uint8_t out[4]) { std::memcpy(out, LOOPBACK_IP, 4); }

void NET_CopyIP(const uint8_t from[4], uint8_t to[4]) { std::memcpy(to, from, 4); }
