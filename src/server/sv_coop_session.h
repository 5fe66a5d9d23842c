// The co-op session protocol: how a searching player is invited, how the
// joining machine connects and is accepted, how the session's settings
// travel, how the mission is launched and restarted, and which
// connectionless commands a co-op machine answers. The commands come as
// plain connectionless packets or as messages of the reliable channel
// (sv_coop_channel.h); both reach one dispatcher.
//
// Each command is a command line (the word, zero-terminated) and binary
// fields, little-endian; strings zero-terminated; "player data" is the
// party member block of the client shell:
//   coopInviteRequest  i32 protocol, i32 data checksum, i64 player id, name
//   coopInvitation     i64 + 61 bytes of the session description, i64
//                      inviter id, inviter gamertag, 2 description bytes
//   coopSearchedReject <reason>   (reason as the second word)
//   coopConnect        i32 protocol, i32 checksum, i64 player id, name,
//                      i32 party member value
//   coopReject <reason>
//   coopAccept         u8 peer slot, u8 player count, map name, i32 server
//                      id, u8 g_gameskill, u8 joiner's skill, i32 upload,
//                      i32 download, u8 coop_matching_type_search, u8
//                      specops_map_groupnum, u8 specops_map_itemnum, u8
//                      so_survival, 1 bit mission flag, i32 party value,
//                      player data, u8 coop_validateData, coop_start,
//                      i64 + 61 bytes description, i64 sender id, sender
//                      gamertag, 2 description bytes
//   coopAcceptAck      i64 player id, i32 upload, i32 download, player data
//   coopLaunch         u8 player count, map name, i32 server id,
//                      coop_start, i32 level seed, (u8 member, u8 skill)
//                      pairs ended by u8 1, u8 groupnum, u8 itemnum, u8
//                      so_survival, u8 frame delay, 1 bit mission flag, u8
//                      g_gameskill
//   coopRestart        i32 server id, i32 level seed
//   coopDis            reason text
// Values a peer sends are checked before any is used: slots, member
// indexes and player counts against the real tables, map names against
// CL_IsValidCoopMapName; a command with a bad one is ignored whole.
//
// Each command acts only for the sender the session's state names, and is
// dropped unanswered from any other: "coopInvitation" and
// "coopSearchedReject" from the lobby this machine asked for one,
// "coopAccept" from the host it sent its connect to, "coopLaunch" and
// "coopReject" from the host it joins (in the peer slot once linked, the
// host of its connect before), "coopAcceptAck", "coopDis" and
// "coopRestart" from the peer.
//
// The peer slot is the client shell's first connection record. Linked: in
// co-op mode, its address type is not 0 (outside co-op mode: the level
// player count is at least 1). Linked locally: in co-op mode, its address
// is of the loopback type. Linked remotely: linked, not locally. Once a
// session is linked the slot holds the peer's registered address and its
// packet channel leads there.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"
#include "net/net_msg.h"

// Names and texts the commands carry.
inline constexpr int32_t COOP_NAME_SIZE = 33;         // player names: up to 32 characters
inline constexpr int32_t COOP_START_SIZE = 256;       // "coop_start"
inline constexpr int32_t COOP_DISCONNECT_TEXT = 512;  // a "coopDis" reason
// Invitation requests from others are refused this long after an
// invitation or acceptance.
inline constexpr int32_t COOP_INVITE_LOCKOUT_MSEC = 2000;
// Players of a session: one per connection slot.
inline constexpr int32_t COOP_MAX_PLAYERS = 2;
// The port of the machine's LAN socket, where port probes go.
inline constexpr uint16_t COOP_PROBE_PORT = 2069;
// The byte that ends coopLaunch's member pairs.
inline constexpr int32_t COOP_LAUNCH_PAIRS_END = 1;

// Registers the co-op dvars (and the session dvars the commands carry when
// nobody registered them yet). Called once by SV_Init.
void SV_CoopRegisterDvars();
// Installs the client shell's senders and clears the session state.
void SV_CoopInitSession();

// The dispatcher: the command line is tokenized (Cmd_Argv), msg positioned
// behind it. True when the command was one it knows (handled, or ignored
// by rule).
bool SV_CoopConnectionlessCommand(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg, int32_t time);
// The reliable channel's handler: tokenizes the command line and dispatches.
bool SV_CoopReliableMsgHandler(int32_t localClientNum, const NetAdr& from, const char* commandLine, MsgBuffer* msg,
                               int32_t time);
// A connectionless packet (starting with FF FF FF FF): "RM" packets go to
// the reliable channel, others to the dispatcher.
void SV_CoopConnectionlessPacket(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg, int32_t time);

// Handlers of the command table.
void SV_CoopHandleLaunch(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleInviteRequest(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleInvitation(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleConnect(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleAccept(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleReject(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleSearchedReject(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleAcceptAck(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg);

// Senders: each queues on the reliable channel and services it at once.
// Launch, disconnect and restart go to the peer, only while linked
// remotely; the restart only in co-op mode.
void SV_CoopSendLaunch();
void SV_CoopSendAcceptAck(const NetAdr& to);
void SV_CoopSendDisconnect(const char* reason);
void SV_CoopSendInviteRequest(const NetAdr& to);
void SV_CoopSendConnect(const NetAdr& to);
// An empty connectionless packet to port COOP_PROBE_PORT of the peer, or,
// while not linked remotely, of the party host when there is one.
void SV_CoopSendPortProbe();

// 0 when co-op mode is on and adr is the peer's address, else -1.
int32_t SV_CoopPeerIndexForAdr(const NetAdr& adr);
// Before the online layer joins a session: leaves the party or co-op mode,
// then registers the session's address with the party; the result of that.
bool SV_CoopLeaveBeforeConnect(const uint8_t* sessionBlock);

// The derived conditions.
bool SV_CoopIsLinked();
bool SV_CoopIsLinkedLocally();
bool SV_CoopIsLinkedRemotely();

// The lobby's side: opens a co-op lobby (co-op mode, accepting joiners,
// this machine as party member 0); the searching side: the request that
// starts waiting for an invitation.
void SV_CoopOpenLobby();
void SV_CoopStartSearch(const NetAdr& lobby);
// Leaves co-op mode as a reject does: the flags, "coop", the party lobby,
// matchmaking, the lock-out and the pending invitee.
void SV_CoopLeaveMode();

// Session state for the session frame, the console and tests.
struct CoopSessionState {
  bool acceptingJoiners;
  bool awaitingInvitation;
  bool awaitingAccept;
  bool acceptUnacknowledged;
  uint8_t playerCount;
  uint64_t pendingInvitee;
  int32_t inviteLockout;  // ms; 0 none
  int32_t checkCounter;
  bool restartUnderWay;
  int32_t serverId;       // the session's, as the host sent it
  int32_t levelSeed;      // the host's
  int32_t frameDelay;
  // Who this machine asked: the lobby of its invitation request, the host
  // of its connect (type 0: none). Answers come only from them.
  NetAdr askedLobby;
  NetAdr askedHost;
};
const CoopSessionState* SV_CoopGetState();
// The last "coopConnect" this machine took off the wire, whatever became of
// it, and how many came since the session module started: what a host's
// console and its tests show of a joiner that knocked.
struct CoopConnectRecord {
  int32_t count;
  uint32_t protocol;
  uint64_t xuid;
  char gamertag[COOP_NAME_SIZE];
};
const CoopConnectRecord* SV_CoopGetLastConnectRequest();
// Clears the session state (co-op reset).
void SV_CoopClearState();
// Lets go of the address entries the session held (its connection slots'
// peers, the host it joined, the lobby it asked), resetting the reliable
// channel to each: the session ends and the online layer frees them.
void SV_CoopReleaseAddresses();
// The network layer's question about a checked datagram from a sender it
// does not know: true only while this machine is a lobby (taking joiners,
// or the client shell's own) with none linked, for a "coopInviteRequest" or
// "coopConnect" (plain or as
// the first record of a reliable packet) that carries this build's network
// protocol.
bool SV_CoopAdmitsSender(const uint8_t* body, int32_t length);
// What the session frame changes of it: the restart flag, the level seed
// (0: none chosen yet), the invitation lock-out with its pending invitee.
void SV_CoopSetRestartUnderWay(bool underWay);
void SV_CoopSetLevelSeed(int32_t seed);
void SV_CoopClearInvitation();
// The level seed a co-op spawn starts from: the session's (the lobby
// chooses it when it launches), else fallback.
int32_t SV_CoopSpawnSeed(int32_t fallback);
