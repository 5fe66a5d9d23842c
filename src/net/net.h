// The lowest network layer: the address every network user shares, the UDP
// socket (optionally through a SOCKS 5 relay), a second UDP socket on port
// 2069 for LAN strings, the checksum every datagram carries, out-of-band
// packets and the hand-off of addressed packets to the online layer.
//
// Datagram format on the UDP socket: the body, then the 2-byte checksum of
// the body, most significant byte first (NET_Checksum). An out-of-band body
// starts with FF FF FF FF. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"
#include "net/net_msg.h"

// The default port: the first UDP port tried, and the port of addresses
// written without one.
inline constexpr uint16_t NET_DEFAULT_PORT = 27016;
// UDP ports tried from "net_port" upward before giving up.
inline constexpr int32_t NET_PORT_TRIES = 10;
// The LAN socket's port.
inline constexpr uint16_t NET_LAN_PORT = 2069;
// Longest body NET_SendPacket sends: its buffer holds this and the checksum.
inline constexpr int32_t NET_MAX_PACKET_BODY = 1286;
// The out-of-band block: the FF FF FF FF marker and the data.
inline constexpr int32_t NET_OOB_BLOCK_SIZE = 4096;
// The LAN block: the marker, the text and its zero.
inline constexpr int32_t NET_LAN_BLOCK_SIZE = 256;
inline constexpr int32_t NET_MAX_LAN_TEXT = NET_LAN_BLOCK_SIZE - 4 - 1;
// Local IPv4 addresses listed after the socket opens.
inline constexpr int32_t NET_MAX_LOCAL_ADDRESSES = 16;
// Address texts keep this many characters.
inline constexpr int32_t NET_MAX_ADDRESS_TEXT = 1023;
// Datagrams one read may drop before it gives up until the next call.
inline constexpr int32_t NET_MAX_DROPPED_PER_READ = 256;
// The SOCKS user name/password request is built in this many bytes.
inline constexpr int32_t NET_SOCKS_AUTH_BLOCK = 64;

// Which socket an out-of-band packet goes on (kept for callers; there is one).
enum NetSrc : int32_t {
  NS_CLIENT = 0,
  NS_SERVER = 1,
};

// ---------------------------------------------------------------------------
// Start-up and configuration
// ---------------------------------------------------------------------------

// Common start-up: registers the dvars, opens the sockets (NET_Config with
// networking on) and installs the event loop's packet reader.
void NET_Init();
// Registers the network dvars again; true when any of them changed since
// the last call.
bool NET_RegisterDvars();
// Networking on or off: opens the sockets when it goes on (unless
// "net_noudp"), closes them when it goes off, reopens them when it stays on
// and a network dvar changed.
void NET_Config(bool enable);
// Closes every socket and forgets the relay and local addresses (tests,
// shutdown).
void NET_Shutdown();
// Whether the UDP socket / the LAN socket / the relay is open (tests and the
// console).
bool NET_IsUdpSocketOpen();
bool NET_IsLanSocketOpen();
bool NET_IsSocksActive();

// What the event loop's packet reader hands packets to, and who may speak
// first; the server installs it in its start-up. Without it the reader
// reads nothing and no sender the online layer does not know is read.
struct NetPacketHooks {
  bool (*acceptsPackets)();                          // a co-op session is running
  void (*packetEvent)(NetAdr from, MsgBuffer* msg);  // one received packet
  // A checked datagram body from a sender the online layer does not know:
  // true when it opens a session this machine is setting up, so that the
  // sender is registered and the datagram read.
  bool (*admitsSender)(const uint8_t* body, int32_t length);
};
void NET_SetPacketHooks(const NetPacketHooks& hooks);

// ---------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------

// type := type; bot and loopback addresses take the online layer's
// own-address index.
void NET_SetAdrType(NetAdr* adr, NetAdrType type);
// "localhost" is the loopback address; otherwise "host[:port]" with a
// dotted address or a host name (one of its addresses at random), port
// NET_DEFAULT_PORT without one. The address is registered with the online
// layer so that it can be sent to. False (type bad) when the host does not
// resolve, is 255.255.255.255, the port text is not a number in 0..65535
// or the online layer's table is full.
bool NET_StringToAdr(const char* text, NetAdr* adr);
// "a.b.c.d:port" ("loopback", "bot", "broadcast", "bad" for those types)
// into a rotating buffer valid for a few calls.
const char* NET_AdrToString(const NetAdr& adr);
// Same peer: types equal; IP and broadcast by address index; others true.
bool NET_CompareAdr(const NetAdr& a, const NetAdr& b);
// Same peer and port: bot and loopback by port, IP by address index.
bool NET_CompareAdrExact(const NetAdr& a, const NetAdr& b);
// Bot or loopback.
bool NET_IsLocalAddress(const NetAdr& adr);

// ---------------------------------------------------------------------------
// Packets
// ---------------------------------------------------------------------------

// The ones'-complement sum of the bytes as big-endian 16-bit words (a last
// odd byte as the low byte of a word), carries folded back in, inverted.
uint16_t NET_Checksum(const uint8_t* data, int32_t length);
// Sends body + checksum: broadcast over the UDP socket to
// 255.255.255.255 at the address's port, IP through the online layer.
// False when the send failed, there is no socket or the body is longer than
// NET_MAX_PACKET_BODY. Other types raise Com_Error code 0.
bool NET_SendPacket(int32_t length, const void* data, const NetAdr& adr);
// FF FF FF FF and the data (text and its zero): false for bot and bad
// addresses and for data that does not fit; true without sending for
// loopback; else the result of NET_SendPacket.
bool NET_OutOfBandData(NetSrc sock, const NetAdr& adr, const uint8_t* data, int32_t length);
bool NET_OutOfBandPrint(NetSrc sock, const NetAdr& adr, const char* text);
// Reads one datagram into msg (its data and maxSize set by the caller) from
// the UDP socket, else from the online layer. Dropped and false: a
// datagram that filled the buffer, a bad relay header, one shorter than its
// header and checksum, a wrong checksum, and one from a sender the online
// layer does not know unless the admitsSender hook takes it (the sender is
// then registered; a full table drops it). A dropped datagram is passed
// over for the next one waiting (up to NET_MAX_DROPPED_PER_READ a call);
// false when none is left. On true msg holds the body from byte 0 (curSize
// its length, read cursors at 0) and from its sender.
bool Sys_GetPacket(NetAdr* from, MsgBuffer* msg);
bool NET_GetPacket(NetAdr* from, MsgBuffer* msg);
// FF FF FF FF, text and its zero over the LAN socket to port 2069
// (255.255.255.255 for broadcast), without checksum; adr's port becomes
// 2069. The byte count when all went, -1 when the host is unreachable,
// else 0 (also for text longer than NET_MAX_LAN_TEXT and without the LAN
// socket).
int32_t NET_SendLanString(const char* text, NetAdr* adr);
int32_t NET_GetLocalAddressCount();
// The i-th local IPv4 address (type IP, port 0); a bad address out of range.
NetAdr NET_GetLocalAddress(int32_t i);

// ---------------------------------------------------------------------------
// Online-layer bridges
// ---------------------------------------------------------------------------

// Type IP with the index *indexPtr and port (network order); the online
// layer fills the IPv4. False for an unknown index.
bool NET_MakeOnlineAdr(const uint32_t* indexPtr, uint16_t port, NetAdr* adr);
// The online layer turns record into an address; *index its address index,
// *port NET_DEFAULT_PORT (network order) unless it is this machine or
// loopback (then 0). The online layer's result.
struct LiveAddrRecord;
bool NET_ResolveOnlineAdr(const LiveAddrRecord* record, uint32_t* index, uint16_t* port);
// *indexPtr is the online layer's own-address index.
bool NET_IsOwnAddressIndex(const uint32_t* indexPtr);
void NET_GetLoopbackIP(uint8_t out[4]);
void NET_CopyIP(const uint8_t from[4], uint8_t to[4]);
