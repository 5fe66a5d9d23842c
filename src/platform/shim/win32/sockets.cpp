// POSIX sockets behind the Windows Sockets stand-in.
#include "platform/shim/win32/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One value per thread, like errno, so a failure on one thread does not overwrite what another is
// about to read.
thread_local ShimSocketError lastError = SHIM_SOCK_OK;

void noteErrno() {
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two codes differ; equal ones would make a duplicate case label.
    case EWOULDBLOCK:
#endif
      lastError = SHIM_SOCK_WOULD_BLOCK;
      break;
    case ECONNREFUSED:
      lastError = SHIM_SOCK_CONNECTION_REFUSED;
      break;
    case EHOSTUNREACH:
    case ENETUNREACH:
      lastError = SHIM_SOCK_HOST_UNREACHABLE;
      break;
    default:
      lastError = SHIM_SOCK_OTHER;
      break;
  }
}

sockaddr_in toSockaddr(const ShimSockAddr& addr) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = addr.port;
  std::memcpy(&sa.sin_addr.s_addr, addr.ip, 4);
  return sa;
}

void fromSockaddr(const sockaddr_in& sa, ShimSockAddr* out) {
  std::memcpy(out->ip, &sa.sin_addr.s_addr, 4);
  out->port = sa.sin_port;
}

// Result of a call returning -1 on failure, with the error noted.
template <typename T>
T checked(T result) {
  // Success resets lastError, so ShimSock_LastError describes the latest call that went through
  // here, not the latest failure. errno is read straight after the system call, before anything
  // else can change it.
  if (result < 0)
    noteErrno();
  else
    lastError = SHIM_SOCK_OK;
  return result;
}

}  // namespace

ShimSocket ShimSock_Open(ShimSocketProtocol protocol) {
  const int type = protocol == SHIM_PROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
  const int proto = protocol == SHIM_PROTO_TCP ? IPPROTO_TCP : IPPROTO_UDP;
  // SOCK_CLOEXEC keeps the descriptor from leaking into a program started with exec.
  const int s = checked(socket(AF_INET, type | SOCK_CLOEXEC, proto));
  return s < 0 ? SHIM_INVALID_SOCKET : s;
}

void ShimSock_Close(ShimSocket s) {
  // Bypasses checked, so closing a socket after a failure leaves that failure readable in
  // lastError.
  if (s != SHIM_INVALID_SOCKET) close(s);
}

bool ShimSock_SetNonBlocking(ShimSocket s) {
  const int flags = fcntl(s, F_GETFL, 0);
  // The current flags are read first and O_NONBLOCK is added to them, because F_SETFL replaces the
  // whole set.
  return flags >= 0 && checked(fcntl(s, F_SETFL, flags | O_NONBLOCK)) >= 0;
}

bool ShimSock_SetBroadcast(ShimSocket s) {
  const int on = 1;
  return checked(setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on))) == 0;
}

bool ShimSock_Bind(ShimSocket s, const ShimSockAddr& addr) {
  const sockaddr_in sa = toSockaddr(addr);
  return checked(bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa))) == 0;
}

bool ShimSock_GetBoundAddr(ShimSocket s, ShimSockAddr* out) {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  // Bound to port 0, the socket gets its port from the system; this call is what reveals it.
  if (checked(getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len)) != 0) return false;
  fromSockaddr(sa, out);
  return true;
}

bool ShimSock_Connect(ShimSocket s, const ShimSockAddr& addr) {
  const sockaddr_in sa = toSockaddr(addr);
  // On a datagram socket this sends nothing: it fixes the peer that ShimSock_Send then addresses
  // and from which ShimSock_Recv accepts datagrams.
  return checked(connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa))) == 0;
}

int32_t ShimSock_SendTo(ShimSocket s, const void* data, int32_t length, const ShimSockAddr& to) {
  // Refused before the cast to size_t, which would turn -1 into an enormous length.
  if (length < 0) return -1;
  const sockaddr_in sa = toSockaddr(to);
  // Without MSG_NOSIGNAL, sending on a stream the peer has closed would raise SIGPIPE, which by
  // default ends the process; with it the call just fails.
  return static_cast<int32_t>(checked(sendto(s, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                             reinterpret_cast<const sockaddr*>(&sa), sizeof(sa))));
}

int32_t ShimSock_RecvFrom(ShimSocket s, void* buffer, int32_t size, ShimSockAddr* from) {
  if (size < 0) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  const ssize_t n = checked(recvfrom(s, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&sa), &len));
  // The sender is optional and is written only on success, so after a failure *from keeps its old
  // content.
  if (n >= 0 && from) fromSockaddr(sa, from);
  return static_cast<int32_t>(n);
}

int32_t ShimSock_Send(ShimSocket s, const void* data, int32_t length) {
  if (length < 0) return -1;
  return static_cast<int32_t>(checked(send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL)));
}

int32_t ShimSock_Recv(ShimSocket s, void* buffer, int32_t size) {
  if (size < 0) return -1;
  return static_cast<int32_t>(checked(recv(s, buffer, static_cast<size_t>(size), 0)));
}

ShimSocketError ShimSock_LastError() { return lastError; }

bool ShimSock_ParseDotted(const char* text, uint8_t out[4]) {
  in_addr a{};
  // inet_pton answers 1 only for a full four-part address, so "10.1" is refused and out stays
  // untouched.
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

int32_t ShimSock_ResolveHost(const char* name, uint8_t (*out)[4], int32_t maxCount) {
  if (!name || !*name || maxCount <= 0) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return 0;
  int32_t count = 0;
  // Stops when out is full; further addresses are dropped, and the whole list is still freed
  // below.
  for (addrinfo* ai = list; ai && count < maxCount; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    std::memcpy(out[count++], &sa->sin_addr.s_addr, 4);
  }
  freeaddrinfo(list);
  return count;
}

bool ShimSock_GetHostName(char* out, int32_t size) {
  if (size <= 0 || gethostname(out, static_cast<size_t>(size)) != 0) return false;
  // gethostname need not terminate a name it had to cut, so the last byte is always set.
  out[size - 1] = '\0';
  return true;
}

uint16_t ShimSock_HostToNetShort(uint16_t v) { return htons(v); }
uint16_t ShimSock_NetToHostShort(uint16_t v) { return ntohs(v); }
