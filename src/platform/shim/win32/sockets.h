// Sockets in place of Windows Sockets: IPv4 UDP and TCP sockets over the
// POSIX calls, with the few error kinds the network layer tells apart.
// Addresses and ports cross this interface in network byte order, as the
// Windows calls take them.
#pragma once

#include <cstdint>

// A socket handle; SHIM_INVALID_SOCKET when there is none.
using ShimSocket = int32_t;
inline constexpr ShimSocket SHIM_INVALID_SOCKET = -1;

enum ShimSocketProtocol : int32_t {
  SHIM_PROTO_UDP = 0,
  SHIM_PROTO_TCP = 1,
};

// The last failure of a call on this thread, in the kinds callers act on.
enum ShimSocketError : int32_t {
  SHIM_SOCK_OK = 0,
  SHIM_SOCK_WOULD_BLOCK = 1,         // nothing waiting on a non-blocking socket
  SHIM_SOCK_CONNECTION_REFUSED = 2,  // an earlier datagram came back refused
  SHIM_SOCK_HOST_UNREACHABLE = 3,
  SHIM_SOCK_OTHER = 4,
};

// An IPv4 socket address: address and port in network order.
struct ShimSockAddr {
  uint8_t ip[4];
  uint16_t port;
};

// Datagram (UDP) or stream (TCP) socket; SHIM_INVALID_SOCKET on failure.
ShimSocket ShimSock_Open(ShimSocketProtocol protocol);
void ShimSock_Close(ShimSocket s);
bool ShimSock_SetNonBlocking(ShimSocket s);
bool ShimSock_SetBroadcast(ShimSocket s);
bool ShimSock_Bind(ShimSocket s, const ShimSockAddr& addr);
// The address a bound socket holds (its port when bound to port 0).
bool ShimSock_GetBoundAddr(ShimSocket s, ShimSockAddr* out);
bool ShimSock_Connect(ShimSocket s, const ShimSockAddr& addr);
// Bytes sent or received; -1 on failure (ShimSock_LastError says why).
// ShimSock_Recv gives 0 when the peer closed the stream.
int32_t ShimSock_SendTo(ShimSocket s, const void* data, int32_t length, const ShimSockAddr& to);
int32_t ShimSock_RecvFrom(ShimSocket s, void* buffer, int32_t size, ShimSockAddr* from);
int32_t ShimSock_Send(ShimSocket s, const void* data, int32_t length);
int32_t ShimSock_Recv(ShimSocket s, void* buffer, int32_t size);
ShimSocketError ShimSock_LastError();

// A dotted IPv4 text ("a.b.c.d"); false when the text is not one.
bool ShimSock_ParseDotted(const char* text, uint8_t out[4]);
// The IPv4 addresses of a host name, at most maxCount; the count found
// (0 when the name does not resolve).
int32_t ShimSock_ResolveHost(const char* name, uint8_t (*out)[4], int32_t maxCount);
// This machine's host name; false when there is none.
bool ShimSock_GetHostName(char* out, int32_t size);

// Byte order.
uint16_t ShimSock_HostToNetShort(uint16_t v);
uint16_t ShimSock_NetToHostShort(uint16_t v);
