// Input: one byte giving the receive buffer's size (in 16-byte steps, at
// least 4 bytes), one byte choosing the path (its value modulo 3: through
// the online layer's router, straight to the UDP socket, or through the
// SOCKS relay with the relay's header in front; bit 6: from a sender the
// online layer does not know; bit 7: the session takes new senders), then
// one datagram.
//
// The datagram is sent over loopback and read back through Sys_GetPacket,
// the path every received datagram takes. The UDP socket is open and the
// relay active (a relay on 127.0.0.1 answered the handshake at start), so
// the socket's reads, the relay's header and the online layer's fallback
// all run. A datagram is accepted only when it fits the buffer, holds its
// checksum (over the relay header too), the relay's header is whole, and
// its sender is known or the session takes it; then the body is the bytes
// between header and checksum, at the front of the buffer with the read
// cursors at 0, from the sender the datagram (or its relay header) names.
// A sender taken for one input is let go again, so the online layer's
// table holds only the machines it knew from the start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "net/net.h"
#include "online/live_standin.h"
#include "script/scr_stringlist.h"

namespace {

// The first UDP port tried: one the other network fuzz targets do not use.
constexpr int32_t FIRST_PORT = 28736;
constexpr int32_t RELAY_HEADER = 10;
// The relayed sender the online layer knows (10.1.2.3:4000).
constexpr uint8_t KNOWN_RELAYED_IP[4] = {10, 1, 2, 3};
constexpr uint16_t KNOWN_RELAYED_PORT = 4000;

enum Path { ONLINE = 0, DIRECT = 1, RELAYED = 2 };

struct Socket {
  int fd = -1;
  uint16_t port = 0;  // host order
};

Socket udpSocket() {
  Socket s;
  s.fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(s.fd, reinterpret_cast<sockaddr*>(&sa), &len);
  s.port = ntohs(sa.sin_port);
  return s;
}

// Senders: a known and a strange one for the online router and for the UDP
// socket, and the relay's own UDP socket.
Socket g_senders[2][2];
Socket g_relay;
uint16_t g_router = 0;
uint16_t g_udpPort = 0;
bool g_admit = false;
int32_t g_pinned = 0;

// Answers one SOCKS 5 handshake: no authentication, then the association
// with the relay's UDP socket; keeps the connection open.
void relayHandshake(int listener) {
  const int c = accept(listener, nullptr, nullptr);
  if (c < 0) return;
  uint8_t buf[64];
  pollfd p{c, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1 || recv(c, buf, sizeof(buf), 0) <= 0) return;
  const uint8_t method[] = {5, 0};
  send(c, method, sizeof(method), MSG_NOSIGNAL);
  if (poll(&p, 1, 5000) != 1 || recv(c, buf, sizeof(buf), 0) <= 0) return;
  const uint8_t associate[10] = {5, 0, 0, 1, 127, 0, 0, 1, static_cast<uint8_t>(g_relay.port >> 8),
                                 static_cast<uint8_t>(g_relay.port & 0xFF)};
  send(c, associate, sizeof(associate), MSG_NOSIGNAL);
}

void start() {
  FuzzEngine_Start();
  ScrString_Init();
  Dvar_Init();
  g_relay = udpSocket();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listener, 1);
  socklen_t len = sizeof(sa);
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread relay(relayHandshake, listener);
  Dvar_SetBoolByName("net_noudp", false);
  Dvar_SetStringByName("net_ip", "127.0.0.1");
  Dvar_SetIntByName("net_port", FIRST_PORT);
  Dvar_SetBoolByName("net_socksEnabled", true);
  Dvar_SetStringByName("net_socksServer", "127.0.0.1");
  Dvar_SetIntByName("net_socksPort", ntohs(sa.sin_port));
  NET_Config(true);
  relay.join();
  close(listener);
  if (!NET_IsUdpSocketOpen() || !NET_IsSocksActive()) __builtin_trap();
  g_udpPort = static_cast<uint16_t>(Dvar_GetIntByName("net_port"));
  g_router = Live_StandInGetRouterPort();
  for (auto& path : g_senders)
    for (Socket& s : path) s = udpSocket();
  // The machines the online layer knows: one sender of each path.
  Live_StandInRegisterLoopbackPort(g_senders[ONLINE][0].port);
  Live_StandInRegisterLoopbackPort(g_senders[DIRECT][0].port);
  LiveAddrRecord relayed{};
  std::memcpy(relayed.ip, KNOWN_RELAYED_IP, 4);
  relayed.port = htons(KNOWN_RELAYED_PORT);
  NetAdr known{};
  Live_ResolveAddrRecord(&known, &relayed);
  Live_HoldRegisteredAddr(&known);
  g_pinned = Live_StandInGetRegisteredCount();
  NET_SetPacketHooks({nullptr, nullptr, [](const uint8_t*, int32_t) { return g_admit; }});
}

bool isKnown(const uint8_t ip[4], uint16_t portNet) {
  LiveAddrRecord record{};
  std::memcpy(record.ip, ip, 4);
  record.port = portNet;
  NetAdr adr{};
  return Live_FindAddrRecord(&adr, &record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (start(), true);
  (void)started;
  if (size < 2 || g_router == 0) return 0;
  const int32_t maxSize = 4 + data[0] * 16;
  const Path path = static_cast<Path>((data[1] & 0x3F) % 3);
  const bool stranger = (data[1] & 0x40) != 0;
  g_admit = (data[1] & 0x80) != 0;
  const uint8_t* datagram = data + 2;
  const int32_t length = static_cast<int32_t>(size - 2);
  if (length > 60000) return 0;

  const Socket& from = path == RELAYED ? g_relay : g_senders[path][stranger ? 1 : 0];
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(path == ONLINE ? g_router : g_udpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(from.fd, datagram, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != length)
    return 0;

  // What the datagram should give.
  const int32_t start = path == RELAYED ? RELAY_HEADER : 0;
  uint8_t senderIp[4] = {127, 0, 0, 1};
  uint16_t senderPort = htons(from.port);
  bool sound = length < maxSize && length >= start + 2 &&
               NET_Checksum(datagram, length - 2) ==
                   static_cast<uint16_t>(datagram[length - 2] << 8 | datagram[length - 1]);
  if (path == RELAYED) {
    sound = sound && datagram[0] == 0 && datagram[1] == 0 && datagram[2] == 0 && datagram[3] == 1;
    if (length >= RELAY_HEADER) {
      std::memcpy(senderIp, datagram + 4, 4);
      std::memcpy(&senderPort, datagram + 8, 2);
    }
  }
  const bool known = isKnown(senderIp, senderPort);
  const bool expected = sound && (known || g_admit);

  std::vector<uint8_t> block(static_cast<size_t>(maxSize));
  MsgBuffer msg;
  MSG_Init(&msg, block.data(), maxSize);
  NetAdr got{};
  // Loopback datagrams are there at once.
  const bool accepted = Sys_GetPacket(&got, &msg);
  FuzzCheck(accepted == expected);
  if (accepted) {
    FuzzCheck(msg.curSize == length - 2 - start && msg.readCount == 0 && msg.bit == 0 && !msg.overflowed);
    FuzzCheck(std::memcmp(block.data(), datagram + start, static_cast<size_t>(msg.curSize)) == 0);
    FuzzCheck(got.type == NA_IP && std::memcmp(got.ip, senderIp, 4) == 0 && got.port == senderPort);
    LiveAddrRecord record{};
    FuzzCheck(Live_GetRegisteredAddr(&got, &record) && record.port == senderPort);
    // A sender taken for this input only is let go again.
    if (!known) FuzzCheck(Live_ReleaseRegisteredAddr(&got));
  }
  // Nothing is left over for the next input, and only the machines known
  // from the start are in the table.
  while (Sys_GetPacket(&got, &msg)) MSG_Init(&msg, block.data(), maxSize);
  FuzzCheck(Live_StandInGetRegisteredCount() == g_pinned);
  FuzzCheck(Live_GetOwnAddressIndex() == LIVE_OWN_ADDRESS_INDEX);
  return 0;
}
