// The UDP socket, the LAN socket on port 2069, the SOCKS 5 relay and the
// packet path: datagrams out through the socket or the online layer, in
// from the socket with the online layer as fallback.
//
// Every received datagram is checked in one order before anyone reads it:
// it did not fill the buffer, its relay header (when it came through the
// relay) is whole, it holds at least its header and checksum, and the
// checksum matches. Only then is the body moved to the front of the buffer,
// so readers never see header bytes or a datagram that was cut.
#include <cstring>

#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "net/net.h"
#include "online/live_public.h"
#include "platform/shim/win32/sockets.h"

namespace {

// Flag words of the network dvars.
constexpr uint32_t NET_SETTING_FLAGS = DVAR_SAVED | DVAR_LATCHED;
// The relay password is a secret: latched like the other relay settings,
// never written to "config.cfg".
constexpr uint32_t NET_SECRET_FLAGS = DVAR_LATCHED;
constexpr int32_t SOCKS_REPLY_BLOCK = 64;
// The relay's UDP header: 00 00 00 01, IPv4, port.
constexpr int32_t SOCKS_UDP_HEADER = 10;
constexpr uint8_t BROADCAST_IP[4] = {255, 255, 255, 255};

struct NetDvars {
  dvar* noudp;
  dvar* socksEnabled;
  dvar* socksServer;
  dvar* socksPort;
  dvar* socksUsername;
  dvar* socksPassword;
  dvar* ip;
  dvar* port;
  dvar* authPort;
  dvar* masterServerPort;
};

struct NetState {
  NetDvars dvars;
  ShimSocket udp = SHIM_INVALID_SOCKET;
  ShimSocket lan = SHIM_INVALID_SOCKET;
  ShimSocket socksTcp = SHIM_INVALID_SOCKET;
  bool socksActive = false;
  ShimSockAddr socksRelay{};
  bool networkingEnabled = false;
  NetAdr localAddresses[NET_MAX_LOCAL_ADDRESSES];
  int32_t localAddressCount = 0;
  NetPacketHooks hooks{};
};
NetState net;

const char* text(dvar* d) { return Dvar_GetString(d); }

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

bool bindsAnyAddress(const char* iface) { return !iface || !*iface || I_stricmp(iface, "localhost") == 0; }

// An interface text to a socket address (IPv4 only).
bool stringToSockaddr(const char* host, ShimSockAddr* out) {
  if (*host >= '0' && *host <= '9') return ShimSock_ParseDotted(host, out->ip);
  uint8_t found[1][4];
  if (ShimSock_ResolveHost(host, found, 1) != 1) return false;
  std::memcpy(out->ip, found[0], 4);
  return true;
}

// A non-blocking IPv4 socket with broadcast allowed, bound to iface (any
// address for "" or "localhost") at port (any for -1).
ShimSocket ipSocket(const char* iface, int32_t port, ShimSocketProtocol protocol) {
  if (port < -1 || port > 65535) return SHIM_INVALID_SOCKET;
  ShimSockAddr addr{};
  if (!bindsAnyAddress(iface) && !stringToSockaddr(iface, &addr)) return SHIM_INVALID_SOCKET;
  addr.port = port == -1 ? 0 : ShimSock_HostToNetShort(static_cast<uint16_t>(port));
  const ShimSocket s = ShimSock_Open(protocol);
  if (s == SHIM_INVALID_SOCKET) return s;
  if (!ShimSock_SetNonBlocking(s) || !ShimSock_SetBroadcast(s) || !ShimSock_Bind(s, addr)) {
    ShimSock_Close(s);
    return SHIM_INVALID_SOCKET;
  }
  return s;
}

void closeSocket(ShimSocket* s) {
  ShimSock_Close(*s);
  *s = SHIM_INVALID_SOCKET;
}

// This machine's IPv4 addresses. Bound to one interface, that interface is
// the only address the socket can use; bound to any, the host name's.
void listLocalAddresses() {
  net.localAddressCount = 0;
  uint8_t found[NET_MAX_LOCAL_ADDRESSES][4];
  int32_t count = 0;
  if (!bindsAnyAddress(text(net.dvars.ip))) {
    ShimSockAddr addr{};
    if (stringToSockaddr(text(net.dvars.ip), &addr)) {
      std::memcpy(found[0], addr.ip, 4);
      count = 1;
    }
  } else {
    char host[256];
    if (ShimSock_GetHostName(host, sizeof(host))) count = ShimSock_ResolveHost(host, found, NET_MAX_LOCAL_ADDRESSES);
  }
  for (int32_t i = 0; i < count; ++i) {
    NetAdr& a = net.localAddresses[net.localAddressCount++];
    a = NetAdr{};
    a.type = NA_IP;
    std::memcpy(a.ip, found[i], 4);
  }
}

// ---------------------------------------------------------------------------
// The SOCKS 5 relay (RFC 1928, user name/password RFC 1929)
// ---------------------------------------------------------------------------

bool sendAll(ShimSocket s, const uint8_t* data, int32_t length) {
  return ShimSock_Send(s, data, length) == length;
}

// Builds the user name/password request; false when the name or the
// password does not fit the request block.
bool buildAuthRequest(uint8_t* out, int32_t* length) {
  const char* user = text(net.dvars.socksUsername);
  const char* pass = text(net.dvars.socksPassword);
  const size_t ulen = std::strlen(user);
  const size_t plen = std::strlen(pass);
  if (ulen > 255 || plen > 255 || 3 + ulen + plen > static_cast<size_t>(NET_SOCKS_AUTH_BLOCK)) return false;
  int32_t n = 0;
  out[n++] = 1;
  out[n++] = static_cast<uint8_t>(ulen);
  std::memcpy(out + n, user, ulen);
  n += static_cast<int32_t>(ulen);
  out[n++] = static_cast<uint8_t>(plen);
  std::memcpy(out + n, pass, plen);
  n += static_cast<int32_t>(plen);
  *length = n;
  return true;
}

// Any failure leaves the relay inactive; the TCP socket stays for the close.
void openSocks(uint16_t port) {
  net.socksActive = false;
  net.socksTcp = ShimSock_Open(SHIM_PROTO_TCP);
  if (net.socksTcp == SHIM_INVALID_SOCKET) return;
  ShimSockAddr server{};
  const char* host = text(net.dvars.socksServer);
  if (!*host || !stringToSockaddr(host, &server)) return;
  server.port = ShimSock_HostToNetShort(static_cast<uint16_t>(net.dvars.socksPort->current.integer));
  if (!ShimSock_Connect(net.socksTcp, server)) return;

  const bool credentials = *text(net.dvars.socksUsername) || *text(net.dvars.socksPassword);
  const uint8_t greetingAuth[] = {5, 2, 2, 0};
  const uint8_t greetingNone[] = {5, 1, 0};
  const bool sent = credentials ? sendAll(net.socksTcp, greetingAuth, sizeof(greetingAuth))
                                : sendAll(net.socksTcp, greetingNone, sizeof(greetingNone));
  if (!sent) return;
  uint8_t reply[SOCKS_REPLY_BLOCK];
  int32_t n = ShimSock_Recv(net.socksTcp, reply, sizeof(reply));
  if (n != 2 || reply[0] != 5) return;
  if (reply[1] == 2) {
    uint8_t request[NET_SOCKS_AUTH_BLOCK];
    int32_t length = 0;
    if (!buildAuthRequest(request, &length) || !sendAll(net.socksTcp, request, length)) return;
    n = ShimSock_Recv(net.socksTcp, reply, sizeof(reply));
    if (n != 2 || reply[0] != 1 || reply[1] != 0) return;
  } else if (reply[1] != 0) {
    return;
  }

  const uint16_t portNet = ShimSock_HostToNetShort(port);
  const uint8_t associate[10] = {5, 3, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(portNet & 0xFF),
                                 static_cast<uint8_t>(portNet >> 8)};
  if (!sendAll(net.socksTcp, associate, sizeof(associate))) return;
  n = ShimSock_Recv(net.socksTcp, reply, sizeof(reply));
  // The relay's address and port follow in bytes 4..9: a shorter reply has
  // none to take.
  if (n < 10 || reply[0] != 5 || reply[1] != 0 || reply[3] != 1) return;
  std::memcpy(net.socksRelay.ip, reply + 4, 4);
  std::memcpy(&net.socksRelay.port, reply + 8, 2);
  net.socksActive = true;
}

void openIP() {
  net.dvars.ip = Dvar_RegisterString("net_ip", "localhost", DVAR_LATCHED);
  net.dvars.port = Dvar_RegisterInt("net_port", NET_DEFAULT_PORT, 0, 65535, DVAR_LATCHED);
  const int32_t first = net.dvars.port->current.integer;
  for (int32_t i = 0; i < NET_PORT_TRIES; ++i) {
    net.udp = ipSocket(text(net.dvars.ip), first + i, SHIM_PROTO_UDP);
    if (net.udp == SHIM_INVALID_SOCKET) continue;
    Dvar_SetInt(net.dvars.port, first + i);
    if (net.dvars.socksEnabled->current.enabled) openSocks(static_cast<uint16_t>(first + i));
    listLocalAddresses();
    return;
  }
  net.lan = ipSocket(text(net.dvars.ip), NET_LAN_PORT, SHIM_PROTO_UDP);
}

void closeSockets() {
  closeSocket(&net.udp);
  closeSocket(&net.lan);
  closeSocket(&net.socksTcp);
  net.socksActive = false;
  net.localAddressCount = 0;
}

// ---------------------------------------------------------------------------
// The event loop's packet reader
// ---------------------------------------------------------------------------

void readNetworkPackets(uint8_t* block, int32_t size) {
  if (!net.hooks.acceptsPackets || !net.hooks.packetEvent || !net.hooks.acceptsPackets()) return;
  MsgBuffer msg;
  MSG_Init(&msg, block, size);
  NetAdr from;
  while (NET_GetPacket(&from, &msg)) {
    net.hooks.packetEvent(from, &msg);
    MSG_Init(&msg, block, size);
  }
}

// Checks a datagram of length bytes in data whose body starts at start and
// moves the body to the front; its length, or -1 when it is dropped.
int32_t acceptDatagram(uint8_t* data, int32_t length, int32_t start) {
  if (length < start + 2) return -1;
  const uint16_t sum = static_cast<uint16_t>(data[length - 2] << 8 | data[length - 1]);
  if (sum != NET_Checksum(data, length - 2)) return -1;
  const int32_t body = length - 2 - start;
  if (start > 0) std::memmove(data, data + start, static_cast<size_t>(body));
  return body;
}

enum DatagramResult { DATAGRAM_NONE, DATAGRAM_DROPPED, DATAGRAM_READ };

// One datagram from the UDP socket, else from the online layer, checked.
DatagramResult readDatagram(NetAdr* from, MsgBuffer* msg) {
  int32_t n = -1;
  int32_t start = 0;
  bool fromSocket = false;
  LiveAddrRecord record{};
  if (net.udp != SHIM_INVALID_SOCKET) {
    ShimSockAddr sender{};
    n = ShimSock_RecvFrom(net.udp, msg->data, msg->maxSize, &sender);
    if (n >= 0) {
      fromSocket = true;
      if (net.socksActive && std::memcmp(sender.ip, net.socksRelay.ip, 4) == 0 && sender.port == net.socksRelay.port) {
        if (n < SOCKS_UDP_HEADER || msg->data[0] != 0 || msg->data[1] != 0 || msg->data[2] != 0 || msg->data[3] != 1)
          return DATAGRAM_DROPPED;
        std::memcpy(record.ip, msg->data + 4, 4);
        std::memcpy(&record.port, msg->data + 8, 2);
        start = SOCKS_UDP_HEADER;
      } else {
        std::memcpy(record.ip, sender.ip, 4);
        record.port = sender.port;
      }
    } else {
      const ShimSocketError e = ShimSock_LastError();
      if (e != SHIM_SOCK_WOULD_BLOCK && e != SHIM_SOCK_CONNECTION_REFUSED) return DATAGRAM_NONE;
    }
  }
  if (!fromSocket) {
    n = Live_ReceivePacket(from, msg->data, msg->maxSize);
    if (n < 0) return DATAGRAM_NONE;
  }
  // It may have been cut.
  if (n >= msg->maxSize) return DATAGRAM_DROPPED;
  const int32_t body = acceptDatagram(msg->data, n, start);
  if (body < 0) return DATAGRAM_DROPPED;
  // Only a checked datagram names its sender: one the online layer knows
  // keeps its index; a stranger is registered only for a datagram that
  // opens a session this machine sets up, so strangers cannot fill the
  // table the peers of a running session live in.
  const bool known = fromSocket ? Live_FindAddrRecord(from, &record) : from->addrIndex != LIVE_NO_ADDRESS_INDEX;
  if (!known && (!net.hooks.admitsSender || !net.hooks.admitsSender(msg->data, body) || !Live_RegisterSenderAddr(from)))
    return DATAGRAM_DROPPED;
  msg->curSize = body;
  MSG_BeginReading(msg);
  return DATAGRAM_READ;
}

}  // namespace

// ===========================================================================
// Start-up and configuration
// ===========================================================================

bool NET_RegisterDvars() {
  NetDvars& d = net.dvars;
  d.noudp = Dvar_RegisterBool("net_noudp", false, NET_SETTING_FLAGS);
  d.socksEnabled = Dvar_RegisterBool("net_socksEnabled", false, NET_SETTING_FLAGS);
  d.socksServer = Dvar_RegisterString("net_socksServer", "", NET_SETTING_FLAGS);
  d.socksPort = Dvar_RegisterInt("net_socksPort", 1080, 0, 65535, NET_SETTING_FLAGS);
  d.socksUsername = Dvar_RegisterString("net_socksUsername", "", NET_SETTING_FLAGS);
  d.socksPassword = Dvar_RegisterString("net_socksPassword", "", NET_SECRET_FLAGS);
  d.ip = Dvar_RegisterString("net_ip", "localhost", DVAR_LATCHED);
  d.port = Dvar_RegisterInt("net_port", NET_DEFAULT_PORT, 0, 65535, DVAR_LATCHED);
  d.authPort = Dvar_RegisterInt("net_authPort", 8766, 0, 65535, DVAR_WRITE_PROTECTED);
  d.masterServerPort = Dvar_RegisterInt("net_masterServerPort", 27017, 0, 65535, DVAR_WRITE_PROTECTED);
  bool modified = false;
  for (dvar* v : {d.noudp, d.socksEnabled, d.socksServer, d.socksPort, d.socksUsername, d.socksPassword, d.ip, d.port,
                  d.authPort, d.masterServerPort}) {
    if (v->modified) modified = true;
    Dvar_ClearModified(v);
  }
  return modified;
}

void NET_Config(bool enable) {
  const bool modified = NET_RegisterDvars();
  const bool start = enable && !net.dvars.noudp->current.enabled;
  if (start != net.networkingEnabled) {
    net.networkingEnabled = start;
    if (start)
      openIP();
    else
      closeSockets();
    return;
  }
  if (!modified || !net.networkingEnabled) return;
  closeSockets();
  openIP();
}

void NET_Init() {
  NET_Config(true);
  Com_SetNetworkPacketHook(readNetworkPackets);
}

void NET_Shutdown() {
  closeSockets();
  net.networkingEnabled = false;
}

bool NET_IsUdpSocketOpen() { return net.udp != SHIM_INVALID_SOCKET; }
bool NET_IsLanSocketOpen() { return net.lan != SHIM_INVALID_SOCKET; }
bool NET_IsSocksActive() { return net.socksActive; }

void NET_SetPacketHooks(const NetPacketHooks& hooks) { net.hooks = hooks; }

namespace {
const HookRecordRegistration NET_PACKET_HOOKS_RECORD{
    "NetPacketHooks", [] { return hookRecord(&net.hooks); },
    HOOK_MEMBERS(NetPacketHooks,
                 HOOK_NEEDED(acceptsPackets),
                 HOOK_NEEDED(packetEvent),
                 HOOK_NEEDED(admitsSender))};
}  // namespace

// ===========================================================================
// Packets
// ===========================================================================

bool NET_SendPacket(int32_t length, const void* data, const NetAdr& adr) {
  // The body must fit the datagram buffer; a longer one is refused rather
  // than cut.
  if (length < 0 || length > NET_MAX_PACKET_BODY) return false;
  uint8_t packet[NET_MAX_PACKET_BODY + 2];
  if (length > 0) std::memcpy(packet, data, static_cast<size_t>(length));
  const uint16_t sum = NET_Checksum(packet, length);
  packet[length] = static_cast<uint8_t>(sum >> 8);
  packet[length + 1] = static_cast<uint8_t>(sum & 0xFF);
  switch (adr.type) {
    case NA_BROADCAST: {
      if (net.udp == SHIM_INVALID_SOCKET) return false;
      ShimSockAddr to{};
      std::memcpy(to.ip, BROADCAST_IP, 4);
      to.port = adr.port;
      return ShimSock_SendTo(net.udp, packet, length + 2, to) >= 0;
    }
    case NA_IP:
      return Live_SendPacket(length + 2, packet, &adr) >= 0;
    default:
      Com_Error(ERR_FATAL, "NET_SendPacket: bad address type %i", static_cast<int32_t>(adr.type));
  }
}

bool NET_OutOfBandData(NetSrc, const NetAdr& adr, const uint8_t* data, int32_t length) {
  if (length < 0 || length + 4 > NET_OOB_BLOCK_SIZE) return false;
  if (adr.type == NA_BOT || adr.type == NA_BAD) return false;
  if (adr.type == NA_LOOPBACK) return true;
  uint8_t block[NET_OOB_BLOCK_SIZE];
  std::memset(block, 0xFF, 4);
  if (length > 0) std::memcpy(block + 4, data, static_cast<size_t>(length));
  return NET_SendPacket(length + 4, block, adr);
}

bool NET_OutOfBandPrint(NetSrc sock, const NetAdr& adr, const char* text) {
  const char* t = text ? text : "";
  const size_t length = std::strlen(t) + 1;
  if (length > static_cast<size_t>(NET_OOB_BLOCK_SIZE)) return false;
  return NET_OutOfBandData(sock, adr, reinterpret_cast<const uint8_t*>(t), static_cast<int32_t>(length));
}

bool Sys_GetPacket(NetAdr* from, MsgBuffer* msg) {
  // A dropped datagram does not end the reading: the next one waiting is
  // read in its place, so a flood of bad ones cannot keep a peer's out.
  // The number passed over in one call is bounded, so the flood cannot
  // hold the caller either.
  for (int32_t dropped = 0; dropped < NET_MAX_DROPPED_PER_READ; ++dropped) {
    switch (readDatagram(from, msg)) {
      case DATAGRAM_READ:
        return true;
      case DATAGRAM_NONE:
        return false;
      case DATAGRAM_DROPPED:
        break;
    }
  }
  return false;
}

bool NET_GetPacket(NetAdr* from, MsgBuffer* msg) { return Sys_GetPacket(from, msg); }

int32_t NET_SendLanString(const char* text, NetAdr* adr) {
  const char* t = text ? text : "";
  const size_t length = std::strlen(t);
  adr->port = ShimSock_HostToNetShort(NET_LAN_PORT);
  if (length > static_cast<size_t>(NET_MAX_LAN_TEXT) || net.lan == SHIM_INVALID_SOCKET) return 0;
  ShimSockAddr to{};
  to.port = adr->port;
  if (adr->type == NA_BROADCAST)
    std::memcpy(to.ip, BROADCAST_IP, 4);
  else if (adr->type == NA_IP)
    std::memcpy(to.ip, adr->ip, 4);
  else
    to = ShimSockAddr{};
  uint8_t block[NET_LAN_BLOCK_SIZE];
  std::memset(block, 0xFF, 4);
  std::memcpy(block + 4, t, length + 1);
  const int32_t total = static_cast<int32_t>(length) + 5;
  const int32_t sent = ShimSock_SendTo(net.lan, block, total, to);
  if (sent == total) return sent;
  if (sent < 0 && ShimSock_LastError() == SHIM_SOCK_HOST_UNREACHABLE) return -1;
  return 0;
}

int32_t NET_GetLocalAddressCount() { return net.localAddressCount; }

NetAdr NET_GetLocalAddress(int32_t i) {
  if (i < 0 || i >= net.localAddressCount) {
    NetAdr bad{};
    bad.type = NA_BAD;
    return bad;
  }
  return net.localAddresses[i];
}
