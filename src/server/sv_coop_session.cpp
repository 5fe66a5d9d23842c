// The co-op session protocol: the dvars, the connectionless dispatcher, the
// handlers of invitation, connection, acceptance, rejection and launch, and
// the senders.
#include "server/sv_coop_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "net/net.h"
#include "net/net_protocol.h"
#include "online/live_public.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_stats.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

namespace {

// Connection states of local client 0 the rules compare with.
constexpr int32_t CA_CHALLENGING = 3;
// The joiner's address goes into this slot on the lobby, and its number travels in "coopAccept" as
// the slot the joiner links the host to. Both sides thus look for their peer in slot 0, the one
// slot that peerSlot() and the link tests below examine.
constexpr int32_t PEER_SLOT = 0;
constexpr int32_t MAX_COMMAND_LINE = RELIABLE_COMMAND_LINE_SIZE;
// Messages are built here: the longest the channel carries.
constexpr int32_t MESSAGE_SIZE = RELIABLE_MAX_MESSAGE;
// Party flag bits mirroring "coop_validateData".
constexpr uint32_t PARTY_FLAG_VALIDATE_1 = 1u;
constexpr uint32_t PARTY_FLAG_VALIDATE_2 = 2u;

CoopSessionState g_session;
CoopConnectRecord g_lastConnect;

// The order is part of the registration: default index 1 of "coop_backoffScheme" picks
// "exponential" here. The null pointer ends the list and has to stay last.
const char* const BACKOFF_SCHEMES[] = {"none", "exponential", "linear", nullptr};

// Pointers kept from registration for the dvars this code reads or sets directly; the rest are
// looked up by name. SV_CoopRegisterDvars fills them, so it has to run before a lobby opens or a
// message is dispatched, because the pointers are used without a null test.
struct CoopDvars {
  dvar* coop;
  dvar* validateData;
  dvar* autoLaunch;
  dvar* mapName;
  dvar* start;
  dvar* frameDelay;
};
CoopDvars g_dvars;

int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }

bool coopMode() { return CL_IsCoopSession(); }
bool svRunning() { return Dvar_GetBoolByName("sv_running"); }

CoopPeerConnection* peerSlot() { return CL_GetClientConnection(PEER_SLOT); }

// The peer's address: the slot's, while it names a remote machine. The
// slot keeps the peer's registered address once linked: the online layer's
// own-address index moves as addresses are registered, so an address
// standing for this machine could later name a peer.
bool peerAddress(NetAdr* out) {
  // A missing slot, an empty one and one standing for this machine all give false and leave the
  // output untouched. Callers therefore use the address only after a true result.
  const CoopPeerConnection* slot = peerSlot();
  if (!slot || slot->serverAddress.type != NA_IP) return false;
  *out = slot->serverAddress;
  return true;
}

// This machine in the party's member records.
NetAdr ownMemberAdr() {
  NetAdr self{};
  self.type = NA_LOOPBACK;
  return self;
}

void sendMessage(const NetAdr& to, const MsgBuffer& msg) {
  // A message that outgrew its buffer is dropped whole, since the receiver reads its fields by
  // position and a cut message would not parse. The sender gets no notice, so a new field has to
  // fit the buffer chosen by the calling function.
  if (msg.overflowed) return;
  ReliableMsg_SendMsgBuffer(to, &msg);
  ReliableMsg_Frame();
}

void sendText(const NetAdr& to, const char* text) {
  ReliableMsg_SendString(to, text);
  ReliableMsg_Frame();
}

void sendReason(const NetAdr& to, const char* word, const char* reason) {
  char line[64];
  std::snprintf(line, sizeof(line), "%s %s", word, reason);
  sendText(to, line);
}

void resetCheckCounter() { g_session.checkCounter = 0; }

// Zero is reserved for "no lockout"; otherwise the value is the time at which it ends. With a
// deadline of 5000 the lockout holds at 4999 and is over at 5000.
bool lockoutActive() { return g_session.inviteLockout != 0 && g_session.inviteLockout - now() > 0; }

void setLockout() {
  g_session.inviteLockout = now() + COOP_INVITE_LOCKOUT_MSEC;
  // A deadline that happens to land on 0 would read as no lockout at all, so it moves by one
  // millisecond.
  if (g_session.inviteLockout == 0) g_session.inviteLockout = 1;
}

// Both bits are cleared first so that an old setting cannot survive next to the new one. Flags 7
// with validate 1 become 7 & ~3 = 4, then 4 | 1 = 5. Zero leaves both bits clear, and values above
// 2, which a peer's byte can hold, count as 2.
void setPartyValidateFlags(int32_t validate) {
  uint32_t flags = Party_GetFlags() & ~(PARTY_FLAG_VALIDATE_1 | PARTY_FLAG_VALIDATE_2);
  if (validate == 1) flags |= PARTY_FLAG_VALIDATE_1;
  if (validate >= 2) flags |= PARTY_FLAG_VALIDATE_2;
  Party_SetFlags(flags);
}

// The description's extra bytes are not written here: the invitation and the acceptance send them
// after the gamertag, behind this part. readDescription mirrors this order, and its callers fetch
// the extra bytes themselves.
void writeDescription(MsgBuffer* msg, const LiveSessionDescription& d) {
  MSG_WriteInt64(msg, d.value);
  MSG_WriteData(msg, d.block, LIVE_SESSION_BLOCK_SIZE);
}

void readDescription(MsgBuffer* msg, LiveSessionDescription* d) {
  d->value = MSG_ReadInt64(msg);
  MSG_ReadData(msg, d->block, LIVE_SESSION_BLOCK_SIZE);
}

// The slot linked to the peer: its address, its packet channel. The
// session holds the peer's address entry until it ends.
void linkSlot(int32_t slot, const NetAdr& peer) {
  // The hold taken at the end is given back by SV_CoopReleaseAddresses, which finds it through the
  // slot's serverAddress. The address must therefore stay in the slot until then. A slot number
  // without a connection changes nothing and takes no hold.
  CoopPeerConnection* c = CL_GetClientConnection(slot);
  if (!c) return;
  CL_SetupCoopChannel(slot, peer);
  c->serverAddress = peer;
  Live_HoldRegisteredAddr(&peer);
}

// The machine this one asked: the lobby of its invitation request, the
// host of its connect. Each is held until the session ends.
void rememberAsked(NetAdr* slot, const NetAdr& to) {
  *slot = to;
  // A joiner can hold the same host twice, once from here and once from linkSlot.
  // SV_CoopReleaseAddresses goes through both places, so the holds and releases pair up.
  Live_HoldRegisteredAddr(&to);
}

bool sameAsked(const NetAdr& asked, const NetAdr& from) {
  return asked.type != NA_BOT && NET_CompareAdr(asked, from);
}

// The host that may launch this machine's session or turn it away: once
// linked remotely as the joiner, the host in the peer slot; before that,
// the host this machine sent its connect to. A lobby has none.
bool fromJoinedHost(const NetAdr& from) {
  // acceptingJoiners marks the lobby side, which takes neither a launch nor a rejection.
  // SV_CoopHandleAccept clears it on the joiner. Once the joiner is linked, the sender has to
  // match both the peer slot and the asked host; matching one of them is not enough.
  if (g_session.acceptingJoiners) return false;
  if (SV_CoopIsLinkedRemotely()) {
    NetAdr peer{};
    return peerAddress(&peer) && NET_CompareAdr(peer, from) && sameAsked(g_session.askedHost, from);
  }
  return sameAsked(g_session.askedHost, from);
}

// A placeholder fills a connection slot of a player that is not a peer:
// an address no sender can match.
NetAdr placeholderAdr(int32_t slot) {
  NetAdr placeholder{};
  placeholder.type = NA_IP;
  placeholder.ip[0] = 127;
  placeholder.ip[3] = 1;
  placeholder.port = static_cast<uint16_t>(100 + slot);
  placeholder.addrIndex = LIVE_NO_ADDRESS_INDEX;
  return placeholder;
}

// Reads a peer's map name; false when it is no name a session may start.
bool readMapName(MsgBuffer* msg, char* out, int32_t size) {
  // The string is consumed even when the name is refused, so the fields behind it still line up.
  // Callers keep the result and test it after reading the whole message.
  MSG_ReadString(msg, out, size);
  return CL_IsValidCoopMapName(out);
}

// ---------------------------------------------------------------------------
// The command table
// ---------------------------------------------------------------------------

using CoopHandler = void (*)(int32_t, const NetAdr&, MsgBuffer*);
struct CoopCommand {
  const char* word;
  CoopHandler handler;
};
// Words in this table are matched without regard to case, and their handlers run only in co-op
// mode while no server is running. A command that has to work during a game, as "coopRestart"
// does, needs its own branch in the dispatcher instead.
constexpr CoopCommand COOP_COMMANDS[] = {
    {.word = "coopLaunch", .handler = SV_CoopHandleLaunch},
    {.word = "coopInviteRequest", .handler = SV_CoopHandleInviteRequest},
    {.word = "coopInvitation", .handler = SV_CoopHandleInvitation},
    {.word = "coopConnect", .handler = SV_CoopHandleConnect},
    {.word = "coopAccept", .handler = SV_CoopHandleAccept},
    {.word = "coopReject", .handler = SV_CoopHandleReject},
    {.word = "coopSearchedReject", .handler = SV_CoopHandleSearchedReject},
    {.word = "coopAcceptAck", .handler = SV_CoopHandleAcceptAck},
};

// The client layer is handed the address of this object rather than a copy, so it has static
// lifetime.
const ClCoopSenderHooks CLIENT_SENDERS{SV_CoopSendInviteRequest, SV_CoopSendConnect};

}  // namespace

// ---------------------------------------------------------------------------
// Dvars and state
// ---------------------------------------------------------------------------

void SV_CoopRegisterDvars() {
  constexpr int32_t INT_MAX_VALUE = 2147483647;
  g_dvars.validateData = Dvar_RegisterInt("coop_validateData", 0, 0, 2, 0);
  Dvar_RegisterInt("coop_hosttimeout", 10000, 0, INT_MAX_VALUE, 0);
  Dvar_RegisterInt("coop_maxServerLoadWaitTime", 90000, 0, INT_MAX_VALUE, 0);
  g_dvars.autoLaunch = Dvar_RegisterBool("coop_autoLaunch", false, 0);
  Dvar_RegisterInt("coop_maxFramesClientCanBeBehind", 10, 0, 20, 0);
  Dvar_RegisterInt("coop_minFramesClientCanBeBehind", 5, 0, 20, 0);
  Dvar_RegisterInt("coop_maxFramesPerPacket", 10, 0, 20, 0);
  Dvar_RegisterInt("coop_fastForwardThreshold", 100, 0, INT_MAX_VALUE, 0);
  Dvar_RegisterInt("coop_maxPacketUserCmds", 5, 0, 32, 0);
  Dvar_RegisterBool("coop_debugPackets", false, 0);
  Dvar_RegisterEnum("coop_backoffScheme", BACKOFF_SCHEMES, 1, 0);
  Dvar_RegisterInt("coop_waitWarnDelay", 2000, 0, INT_MAX_VALUE, 0);
  Dvar_RegisterFloat("coop_waitWarnRate", 0.5f, 0.001f, 1000.0f, 0);
  g_dvars.mapName = Dvar_RegisterString("coop_mapName", "so_nyse_manhattan", 0);
  g_dvars.start = Dvar_RegisterString("coop_start", "", 0);
  g_dvars.coop = Dvar_RegisterBool("coop", false, 0x2080);
  g_dvars.frameDelay = Dvar_RegisterInt("coop_frameDelay", 1, 1, INT_MAX_VALUE, 0);
  // The session settings the commands carry belong to the menus and the
  // online layer; this build registers them here when nobody did.
  for (const char* name : {"specops_map_groupnum", "specops_map_itemnum"})
    if (!Dvar_FindVar(name)) Dvar_RegisterInt(name, 0, 0, 255, 0);
  for (const char* name : {"coop_matching_type_search", "ui_online_coop"})
    if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, false, 0);
}

void SV_CoopInitSession() {
  // The record of the last connect request is cleared here and not in SV_CoopClearState, so it
  // outlives the end of a session.
  CL_SetCoopSenderHooks(&CLIENT_SENDERS);
  SV_CoopClearState();
  g_lastConnect = CoopConnectRecord{};
}

const CoopSessionState* SV_CoopGetState() { return &g_session; }
const CoopConnectRecord* SV_CoopGetLastConnectRequest() { return &g_lastConnect; }

void SV_CoopClearState() {
  // This forgets the asked host and lobby without giving up their holds, so
  // SV_CoopReleaseAddresses has to come first when a session took any. The frame delay starts at
  // 1, the same lower bound that the dvar and the launch message use.
  g_session = CoopSessionState{};
  g_session.frameDelay = 1;
}

void SV_CoopReleaseAddresses() {
  // Room for the two asked addresses and one per connection slot. Equal entries must not be
  // merged, because each stands for a hold of its own. The type test in the loop below skips empty
  // and loopback entries; afterwards the asked addresses are cleared while the slots keep theirs.
  NetAdr held[CL_COOP_CONNECTION_COUNT + 2];
  int32_t count = 0;
  held[count++] = g_session.askedHost;
  held[count++] = g_session.askedLobby;
  for (int32_t i = 0; i < CL_COOP_CONNECTION_COUNT; ++i)
    if (const CoopPeerConnection* c = CL_GetClientConnection(i)) held[count++] = c->serverAddress;
  for (int32_t i = 0; i < count; ++i) {
    // A freed entry may soon name another machine: nothing more goes there.
    if (held[i].type == NA_IP && Live_ReleaseRegisteredAddr(&held[i])) ReliableMsg_ResetAdr(held[i]);
  }
  g_session.askedHost = NetAdr{};
  g_session.askedLobby = NetAdr{};
}

bool SV_CoopAdmitsSender(const uint8_t* body, int32_t length) {
  // Strangers speak first only to a lobby (the session's, or the one the
  // client shell hosts) that has no joiner yet.
  const bool lobby = g_session.acceptingJoiners || CL_IsCoopHost();
  // This looks at a packet from an unknown sender before it is dispatched, and changes no session
  // state. The cheap state tests come first, so the body is not parsed when no joiner could be
  // taken anyway.
  if (!coopMode() || !lobby || SV_CoopIsLinkedRemotely() || svRunning()) return false;
  if (!body || length < 4) return false;
  uint8_t* bytes = const_cast<uint8_t*>(body);  // read, never written
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, bytes, length);
  MSG_BeginReading(&msg);
  if (MSG_ReadLong(&msg) != -1) return false;
  char line[MAX_COMMAND_LINE];
  MSG_ReadStringLine(&msg, line, sizeof(line));
  // The copy carries the read position, so a bare request goes on right behind its command word.
  // For a packet of the reliable channel it is set up again below to cover just the first record's
  // bytes.
  MsgBuffer request = msg;
  if (!std::strcmp(line, "RM")) {
    // The channel's first record: its sequence, its length, its bytes.
    MSG_ReadByte(&msg);
    const int32_t size = MSG_ReadLong(&msg);
    // The record's length is the sender's claim and must fit what is left of the packet. With 60
    // bytes in all and 12 already read, a size of 48 passes and 49 is refused, as are zero and
    // negative sizes.
    if (msg.overflowed || size <= 0 || size > length - msg.readCount) return false;
    MSG_InitReadOnly(&request, bytes + msg.readCount, size);
    MSG_BeginReading(&request);
    MSG_ReadStringLine(&request, line, sizeof(line));
  }
  if (request.overflowed) return false;
  // The request word alone, as the dispatcher compares it.
  if (char* blank = std::strchr(line, ' ')) *blank = '\0';
  if (I_stricmp(line, "coopInviteRequest") != 0 && I_stricmp(line, "coopConnect") != 0) return false;
  // The protocol can be tested here because writeIdentity puts it first in both requests. Moving
  // another field ahead of it would turn every new joiner away.
  const uint32_t protocol = static_cast<uint32_t>(MSG_ReadLong(&request));
  return !request.overflowed && protocol == Com_GetNetworkProtocol();
}

// While this is set, the dispatcher drops further "coopRestart" messages. It sets the flag itself
// when it queues a restart, so the flag has to be cleared through here, or by SV_CoopClearState,
// before another one is taken.
void SV_CoopSetRestartUnderWay(bool underWay) { g_session.restartUnderWay = underWay; }
void SV_CoopSetLevelSeed(int32_t seed) { g_session.levelSeed = seed; }

void SV_CoopClearInvitation() {
  g_session.inviteLockout = 0;
  g_session.pendingInvitee = 0;
}

int32_t SV_CoopSpawnSeed(int32_t fallback) {
  // A level seed of 0 means none was agreed, and the caller's own value is used. SV_CoopSendLaunch
  // avoids 0 when it makes a seed, so an agreed seed is not mistaken for a missing one.
  return coopMode() && SV_CoopIsLinked() && g_session.levelSeed != 0 ? g_session.levelSeed : fallback;
}

bool SV_CoopIsLinked() {
  // Outside co-op mode "linked" just means that there is a local client. In co-op mode a slot with
  // address type 0 is empty, and a loopback address counts as linked too; callers that mean
  // another machine use SV_CoopIsLinkedRemotely.
  if (!coopMode()) return SV_GetLocalClientCount() >= 1;
  const CoopPeerConnection* slot = peerSlot();
  return slot && slot->serverAddress.type != 0;
}

bool SV_CoopIsLinkedLocally() {
  if (!coopMode()) return SV_GetLocalClientCount() >= 1;
  const CoopPeerConnection* slot = peerSlot();
  return slot && slot->serverAddress.type == NA_LOOPBACK;
}

bool SV_CoopIsLinkedRemotely() { return coopMode() && SV_CoopIsLinked() && !SV_CoopIsLinkedLocally(); }

int32_t SV_CoopPeerIndexForAdr(const NetAdr& adr) {
  // The result is 0 for the peer and -1 for anyone else. A loopback slot matches nobody, since
  // peerAddress accepts network addresses only.
  if (!coopMode()) return -1;
  NetAdr peer{};
  return peerAddress(&peer) && NET_CompareAdr(peer, adr) ? 0 : -1;
}

void SV_CoopOpenLobby() {
  CL_SetCoopSession(true);
  Dvar_SetBool(g_dvars.coop, true);
  g_session.acceptingJoiners = true;
  // The lobby's player is member 0 here and the joiner becomes member 1 in SV_CoopHandleConnect.
  // SV_CoopHandleAccept builds the same order on the joiner, so member numbers in later messages
  // mean the same player on both machines.
  Party_AddMember(0, Live_GetLocalGamertag(), Live_GetXuid(0), true, 0, 0, false, ownMemberAdr(),
                  Dvar_GetIntByName("g_gameskill"), 0);
}

void SV_CoopStartSearch(const NetAdr& lobby) {
  // The mode has to be on before the request goes out, because the dispatcher ignores an
  // invitation that arrives outside co-op mode.
  CL_SetCoopSession(true);
  SV_CoopSendInviteRequest(lobby);
}

void SV_CoopLeaveMode() {
  // From here on SV_CoopIsLinkedRemotely gives false and SV_CoopSendDisconnect sends nothing, so a
  // goodbye to the peer has to go out before this call. The peer slot and the held addresses are
  // left alone.
  CL_SetCoopSession(false);
  g_session.acceptingJoiners = false;
  Dvar_SetBool(g_dvars.coop, false);
  Party_DisbandLobby();
  Matchmaking_Reset();
  g_session.inviteLockout = 0;
  g_session.pendingInvitee = 0;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

bool SV_CoopConnectionlessCommand(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg, int32_t time) {
  // The command must already be tokenized and the message must stand behind its first line, as
  // SV_CoopReliableMsgHandler arranges. True means the word was recognised, even where its
  // conditions failed and nothing was done; false is left for unknown words. The branches are
  // tried in order, so an earlier match hides a later one.
  const char* word = Cmd_Argv(0);
  if (!I_stricmp(word, "v")) return true;
  if (!I_stricmp(word, "openport")) {
    // Only the party's host may make this machine connect somewhere.
    NetAdr host{};
    if (Party_IsConnectingRecently() && Party_GetHostAddress(&host) && NET_CompareAdr(host, from)) {
      NetAdr filled = from;
      Live_FillRegisteredAdr(&filled);
      // Addresses keep the port in network byte order, while the console command takes a plain
      // number. A stored value of 0x2071 swaps to 0x7120 and is printed as 28960.
      const uint16_t port = static_cast<uint16_t>((from.port >> 8) | (from.port << 8));
      char line[64];
      std::snprintf(line, sizeof(line), "connect %u.%u.%u.%u %u\n", filled.ip[0], filled.ip[1], filled.ip[2],
                    filled.ip[3], port);
      Cbuf_AddText(localClientNum, line);
    }
    return true;
  }
  if (!I_stricmp(word, "vt")) return true;
  if (ReliableMsg_HandleAck(from, word, msg)) return true;
  if (!std::strcmp(word, "chkint") || !std::strcmp(word, "chkfloat")) {
    const int32_t value = std::atoi(Cmd_Argv(1));
    // The peer has to echo the value just below the counter: with checkCounter at 3, an answer of
    // 2 sends a probe and any other number is ignored.
    if (value == g_session.checkCounter - 1) SV_CoopSendPortProbe();
    return true;
  }
  for (const CoopCommand& c : COOP_COMMANDS) {
    if (I_stricmp(word, c.word) != 0) continue;
    // In the wrong mode or during a running game the message is swallowed rather than passed on,
    // so the later branches and the caller do not see a session word as unknown.
    if (coopMode() && !svRunning()) c.handler(localClientNum, from, msg);
    return true;
  }
  if (Party_HandleCommand(localClientNum, word, from, msg)) return true;
  if (!std::strcmp(word, "coopDis")) {
    // Only the linked peer can end the session this way. Its reason is cut to the buffer's size
    // and handed to SV_CoopSetPendingError instead of being raised as an error in the middle of
    // packet handling.
    if (SV_CoopPeerIndexForAdr(from) >= 0) {
      char reason[COOP_DISCONNECT_TEXT];
      MSG_ReadString(msg, reason, sizeof(reason));
      SV_CoopSetPendingError(reason);
    }
    return true;
  }
  if (!std::strcmp(word, "coopLoaded")) {
    // The peer loaded its map (again): it needs this machine's player data.
    SV_CoopHandlePeerLoaded(from, time);
    return true;
  }
  if (!std::strcmp(word, "coopRestart")) {
    const int32_t serverId = MSG_ReadLong(msg);
    const int32_t seed = MSG_ReadLong(msg);
    // The server id ties the request to the level now running, so one meant for another level is
    // dropped. The restart flag does the same for a repeat that arrives before the first restart
    // is finished.
    if (!msg->overflowed && SV_CoopPeerIndexForAdr(from) >= 0 && svRunning() &&
        serverId == static_cast<int32_t>(SV_GetServerId()) && !g_session.restartUnderWay) {
      g_session.restartUnderWay = true;
      // The seed is stored before the restart is queued, so SV_CoopSpawnSeed already returns the
      // peer's seed when the level starts again.
      g_session.levelSeed = seed;
      Cbuf_AddText(localClientNum, "fast_restart\n");
    }
    return true;
  }
  if (Com_IsLaunchModeTag(word)) {
    // The tag counts only while this machine is joining through matchmaking; at other times it is
    // recognised and ignored. The mode's start command is queued as console text, not run on the
    // spot.
    if (Matchmaking_GetLaunchState() == MATCHMAKING_LAUNCH_JOINING) {
      Matchmaking_SignalLaunch();
      Com_SetLaunchMode(Com_GetLaunchModeForTag(word));
      const LaunchMode* mode = Com_GetCurrentLaunchMode();
      if (mode && mode->startCommandLine && *mode->startCommandLine) {
        char line[MAX_COMMAND_LINE];
        std::snprintf(line, sizeof(line), "%s\n", mode->startCommandLine);
        Cbuf_AddText(localClientNum, line);
      }
    }
    return true;
  }
  // The two join words are searched for anywhere in the whole line, not just as its first word.
  // This test stands before the exact ones below, so a line that contains either word is answered
  // here whatever it begins with.
  char line[MAX_COMMAND_LINE];
  Cmd_ArgsBuffer(0, line, sizeof(line));
  if (std::strstr(line, "joinParty") || std::strstr(line, "pa_joinrequest")) {
    sendText(from, "exe_check_fail");
    return true;
  }
  if (!std::strcmp(word, "exe_check")) {
    sendText(from, "SP");
    return true;
  }
  if (!std::strcmp(word, "exe_check_fail")) return true;
  if (!std::strcmp(word, "SP")) {
    // This is the second half of an exchange: "exe_check" is answered with "SP", and "SP" lets a
    // machine that is still joining go on. "exe_check_fail" is swallowed without an answer, so two
    // machines cannot bounce replies between them.
    if (Matchmaking_GetLaunchState() == MATCHMAKING_LAUNCH_JOINING) Matchmaking_ContinueJoin();
    return true;
  }
  if (!std::strcmp(word, "stats")) {
    SV_CoopHandleStats(from, msg);
    return true;
  }
  if (!std::strcmp(word, "statsAck")) {
    SV_CoopHandleStatsAck(localClientNum, from);
    return true;
  }
  if (!std::strcmp(word, "infoResponse") || !std::strcmp(word, "getinfo")) return true;
  return false;
}

bool SV_CoopReliableMsgHandler(int32_t localClientNum, const NetAdr& from, const char* commandLine, MsgBuffer* msg,
                               int32_t time) {
  // Tokenizing and Cmd_EndTokenizedString have to pair up, so the result is kept in a variable and
  // there is a single way out. Handlers read their arguments with Cmd_Argv, which is valid only
  // between the two calls.
  Cmd_TokenizeString(commandLine, 0);
  const bool handled = SV_CoopConnectionlessCommand(localClientNum, from, msg, time);
  Cmd_EndTokenizedString();
  return handled;
}

void SV_CoopConnectionlessPacket(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg, int32_t time) {
  MSG_BeginReading(msg);
  MSG_ReadLong(msg);  // the connectionless marker
  char first[MAX_COMMAND_LINE];
  MSG_ReadStringLine(msg, first, sizeof(first));
  bool handled = false;
  // The same handler serves both routes: the reliable channel is given it as a callback for the
  // messages it carries, and a plain packet reaches it directly below. A packet that the channel
  // took must not be dispatched a second time.
  if (ReliableMsg_HandlePacket(localClientNum, first, from, msg, time, SV_CoopReliableMsgHandler, &handled)) return;
  SV_CoopReliableMsgHandler(localClientNum, from, first, msg, time);
}

// ---------------------------------------------------------------------------
// Invitation
// ---------------------------------------------------------------------------

void SV_CoopHandleInviteRequest(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg) {
  // The fields are read in the order writeIdentity wrote them. A message that is too short is
  // dropped without an answer; one that is complete but unacceptable gets a "coopSearchedReject"
  // with the reason.
  const uint32_t protocol = static_cast<uint32_t>(MSG_ReadLong(msg));
  const uint32_t checksum = static_cast<uint32_t>(MSG_ReadLong(msg));
  const uint64_t requester = static_cast<uint64_t>(MSG_ReadInt64(msg));
  char name[COOP_NAME_SIZE];
  MSG_ReadString(msg, name, sizeof(name));
  if (msg->overflowed) return;
  if (protocol != Com_GetNetworkProtocol()) return sendReason(from, "coopSearchedReject", "COOP_WRONGPROTOCOL");
  if (checksum != Live_GetFFOTDChecksum()) return sendReason(from, "coopSearchedReject", "COOP_WRONGCHECKSUM");
  if (Party_IsSessionFull()) return sendReason(from, "coopSearchedReject", "COOP_FULL");
  if (lockoutActive()) {
    // During a lockout the place is reserved for the invited player. That player's repeated
    // request gets no answer, as its invitation was already handed to the reliable channel, while
    // others are told the session is full.
    if (requester != g_session.pendingInvitee) sendReason(from, "coopSearchedReject", "COOP_FULL");
    return;
  }
  const uint64_t self = Live_GetXuid(CL_ControllerIndexForLocalClient(localClientNum));
  if (coopMode() && g_session.acceptingJoiners && CL_GetConnectionState(0) < CA_CHALLENGING && requester != self) {
    // Two searching machines may ask each other at the same time, and comparing ids makes one of
    // them step back. With ids 5 and 9, machine 5 invites machine 9, while machine 9 refuses the
    // request of machine 5. SV_CoopHandleConnect applies the same rule, so the two have to change
    // together.
    if (Matchmaking_IsJoiningSession()) {
      if (!Matchmaking_IsCandidateAdr(from)) return;
      // The machine with the smaller id invites.
      if (self > requester) return sendReason(from, "coopSearchedReject", "COOP_WRONGSTATE");
    }
    uint8_t data[MESSAGE_SIZE];
    MsgBuffer out;
    MSG_Init(&out, data, sizeof(data));
    MSG_WriteString(&out, "coopInvitation");
    LiveSessionDescription description{};
    Live_GetSessionDescription(&description);
    writeDescription(&out, description);
    MSG_WriteInt64(&out, static_cast<int64_t>(self));
    MSG_WriteString(&out, Live_GetLocalGamertag());
    MSG_WriteData(&out, description.extra, sizeof(description.extra));
    sendMessage(from, out);
    // The reservation is made once the invitation is sent: the lockout turns other requesters
    // away, and in a matchmaking session SV_CoopHandleConnect admits only this id until it runs
    // out.
    g_session.pendingInvitee = requester;
    resetCheckCounter();
    setLockout();
    return;
  }
  sendReason(from, "coopSearchedReject", "COOP_WRONGSTATE");
}

void SV_CoopHandleInvitation(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg) {
  LiveSessionDescription description{};
  readDescription(msg, &description);
  MSG_ReadInt64(msg);  // the inviter's id
  char gamertag[COOP_NAME_SIZE];
  MSG_ReadString(msg, gamertag, sizeof(gamertag));
  MSG_ReadData(msg, description.extra, sizeof(description.extra));
  if (msg->overflowed) return;
  // A message that fails these tests or comes from another machine leaves awaitingInvitation set,
  // so the real answer can still arrive. The flag is cleared only once the invitation is taken,
  // which makes a repeat of it harmless.
  if (!coopMode() || CL_GetConnectionState(0) >= CA_CHALLENGING || !g_session.awaitingInvitation) return;
  // An invitation answers this machine's request: from the lobby it asked.
  if (!sameAsked(g_session.askedLobby, from)) return;
  if (Matchmaking_IsJoiningSession()) {
    if (!Matchmaking_IsCandidateAdr(from)) return;
    Matchmaking_HoldSearch();
  }
  g_session.awaitingInvitation = false;
  resetCheckCounter();
  Live_JoinSessionByDescription(description.block, CL_ControllerIndexForLocalClient(localClientNum), false);
}

void SV_CoopHandleSearchedReject(int32_t, const NetAdr& from, MsgBuffer*) {
  if (!g_session.awaitingInvitation || !sameAsked(g_session.askedLobby, from) || !Matchmaking_IsJoiningSession() ||
      !Matchmaking_IsCandidateAdr(from))
    return;
  g_session.awaitingInvitation = false;
  // Refused because this machine, the smaller id, invited the sender a
  // moment ago: the sender is about to connect. A restarted search would
  // open the lobby again and drop that joiner if the connect came before
  // the queued restart ran; the lobby stays as it is and the join ends.
  const bool invitedSender = lockoutActive() && g_session.pendingInvitee != 0;
  Matchmaking_RestartTwoPlayerSearch(!invitedSender);
}

// ---------------------------------------------------------------------------
// Connection and acceptance
// ---------------------------------------------------------------------------

void SV_CoopHandleConnect(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg) {
  const uint32_t protocol = static_cast<uint32_t>(MSG_ReadLong(msg));
  const uint32_t checksum = static_cast<uint32_t>(MSG_ReadLong(msg));
  const uint64_t joiner = static_cast<uint64_t>(MSG_ReadInt64(msg));
  char name[COOP_NAME_SIZE];
  MSG_ReadString(msg, name, sizeof(name));
  // The lobby does not interpret this value: it stores it with the party member and sends it back
  // unchanged in "coopAccept", where the joiner uses it for its own member records.
  const int32_t memberValue = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  // Requests that are refused further down are counted and recorded too, so this shows who last
  // asked and not who joined.
  ++g_lastConnect.count;
  g_lastConnect.protocol = protocol;
  g_lastConnect.xuid = joiner;
  std::snprintf(g_lastConnect.gamertag, sizeof(g_lastConnect.gamertag), "%s", name);
  // The joiner accepted already: a resent request (its acknowledgement was
  // lost) would find the session full and throw the joiner out. The
  // acceptance is on its way over the reliable channel.
  if (joiner == g_session.pendingInvitee && SV_CoopPeerIndexForAdr(from) == 0) return;
  if (protocol != Com_GetNetworkProtocol()) return sendReason(from, "coopReject", "COOP_WRONGPROTOCOL");
  if (checksum != Live_GetFFOTDChecksum()) return sendReason(from, "coopReject", "COOP_WRONGCHECKSUM");
  if (Party_IsSessionFull()) return sendReason(from, "coopReject", "COOP_FULL");
  const uint64_t self = Live_GetXuid(CL_ControllerIndexForLocalClient(localClientNum));
  if (!coopMode() || !g_session.acceptingJoiners || CL_GetConnectionState(0) > 2 || joiner == self)
    return sendReason(from, "coopReject", "COOP_WRONGSTATE");
  if (Dvar_GetBoolByName("coop_matching_type_search") && lockoutActive() && joiner != g_session.pendingInvitee)
    return sendReason(from, "coopReject", "COOP_FULL");
  // This is the other side of the id rule of the invitation. While both machines search, id 5
  // accepts a connect from 9, but id 9 refuses one from 5, so they cannot both become the host.
  if (Matchmaking_IsJoiningSession() && (!Matchmaking_IsCandidateAdr(from) || self > joiner))
    return sendReason(from, "coopReject", "COOP_WRONGSTATE");

  // Accept into the peer slot.
  CoopPeerConnection* slot = peerSlot();
  slot->serverAddress = from;
  SV_SetLocalClientCount(1);
  const int32_t joinerMember = 1;
  const int32_t joinerSkill = Party_IsMemberPresent(joinerMember) ? Party_GetMemberGameSkill(joinerMember)
                                                                   : Dvar_GetIntByName("g_gameskill");
  uint8_t data[MESSAGE_SIZE];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  // SV_CoopHandleAccept reads these fields purely by position, so a field that is added, removed
  // or resized here must change there as well, including the single bit for the mission flag.
  // "coopLaunch" and its reader depend on each other in the same way.
  MSG_WriteString(&out, "coopAccept");
  MSG_WriteByte(&out, PEER_SLOT);
  MSG_WriteByte(&out, SV_GetLocalClientCount());
  MSG_WriteString(&out, Dvar_GetString(g_dvars.mapName));
  MSG_WriteLong(&out, static_cast<int32_t>(SV_GetServerId()));
  MSG_WriteByte(&out, Dvar_GetIntByName("g_gameskill"));
  MSG_WriteByte(&out, joinerSkill);
  MSG_WriteLong(&out, Live_GetUploadBandwidth());
  MSG_WriteLong(&out, Live_GetDownloadBandwidth());
  MSG_WriteByte(&out, Dvar_GetBoolByName("coop_matching_type_search") ? 1 : 0);
  MSG_WriteByte(&out, Dvar_GetIntByName("specops_map_groupnum"));
  MSG_WriteByte(&out, Dvar_GetIntByName("specops_map_itemnum"));
  MSG_WriteByte(&out, Dvar_GetBoolByName("so_survival") ? 1 : 0);
  MSG_WriteBit(&out, CL_GetMissionUiFlag());
  MSG_WriteLong(&out, memberValue);
  CL_WritePartyMemberData(&out, CL_ControllerIndexForLocalClient(localClientNum));
  MSG_WriteByte(&out, g_dvars.validateData->current.integer);
  MSG_WriteString(&out, Dvar_GetString(g_dvars.start));
  LiveSessionDescription description{};
  Live_GetSessionDescription(&description);
  writeDescription(&out, description);
  MSG_WriteInt64(&out, static_cast<int64_t>(self));
  MSG_WriteString(&out, Live_GetLocalGamertag());
  MSG_WriteData(&out, description.extra, sizeof(description.extra));
  sendMessage(from, out);

  linkSlot(PEER_SLOT, from);
  g_session.playerCount = static_cast<uint8_t>(SV_GetLocalClientCount());
  g_session.acceptingJoiners = true;
  // This arms the one-time part of SV_CoopHandleAcceptAck, which clears it again.
  g_session.acceptUnacknowledged = true;
  Dvar_SetBool(g_dvars.coop, true);
  // A joiner that was never invited has to be remembered as well: the test for a resent request
  // near the top compares the sender's id with this one.
  g_session.pendingInvitee = joiner;
  resetCheckCounter();
  setLockout();
  Party_AddMember(localClientNum, name, joiner, false, joinerMember, 0, false, from, joinerSkill, memberValue);
  Matchmaking_AddPartyMember(name, joiner);
}

void SV_CoopHandleAccept(int32_t localClientNum, const NetAdr& from, MsgBuffer* msg) {
  // Everything is read into locals before the first test, and the session changes only after the
  // last one. A short message, a wrong sender or values out of range therefore leave the dvars,
  // the slots and the party as they were.
  const int32_t peerSlotIndex = MSG_ReadByte(msg);
  const int32_t playerCount = MSG_ReadByte(msg);
  // The buffer has room for CL_MAX_COOP_MAP_NAME + 1 characters and the terminator, so a name one
  // character over that limit reaches the validity check with its extra character.
  char mapName[CL_MAX_COOP_MAP_NAME + 2];
  const bool mapOk = readMapName(msg, mapName, sizeof(mapName));
  const int32_t serverId = MSG_ReadLong(msg);
  const int32_t gameSkill = MSG_ReadByte(msg);
  const int32_t joinerSkill = MSG_ReadByte(msg);
  const int32_t upload = MSG_ReadLong(msg);
  const int32_t download = MSG_ReadLong(msg);
  const int32_t matchingSearch = MSG_ReadByte(msg);
  const int32_t groupNum = MSG_ReadByte(msg);
  const int32_t itemNum = MSG_ReadByte(msg);
  const int32_t survival = MSG_ReadByte(msg);
  const bool missionFlag = MSG_ReadBits(msg, 1) == 1;
  const int32_t memberValue = MSG_ReadLong(msg);
  CL_ReadPartyMemberData(msg);
  const int32_t validate = MSG_ReadByte(msg);
  char start[COOP_START_SIZE];
  MSG_ReadString(msg, start, sizeof(start));
  LiveSessionDescription description{};
  readDescription(msg, &description);
  const uint64_t sender = static_cast<uint64_t>(MSG_ReadInt64(msg));
  char gamertag[COOP_NAME_SIZE];
  MSG_ReadString(msg, gamertag, sizeof(gamertag));
  MSG_ReadData(msg, description.extra, sizeof(description.extra));
  if (msg->overflowed) return;
  if (!coopMode() || CL_GetConnectionState(0) >= CA_CHALLENGING || !g_session.awaitingAccept) return;
  // Only the host this machine asked to join accepts it.
  if (!sameAsked(g_session.askedHost, from)) return;
  // A peer's values index this machine's tables and name its map.
  if (peerSlotIndex >= CL_COOP_CONNECTION_COUNT || playerCount > COOP_MAX_PLAYERS || !mapOk) return;

  // Clearing this first makes a second "coopAccept" fall out at the test above, so the party
  // members and the address hold are not added again.
  g_session.awaitingAccept = false;
  Matchmaking_LeaveSearchSession();
  Party_ClosePopupAcceptingInvite(localClientNum);
  // The member data was read further up to keep the message position right; it is committed here,
  // when the sender and the values have passed.
  CL_CommitPeerPartyMemberData();
  Dvar_SetIntByName("g_gameskill", gameSkill);
  setPartyValidateFlags(validate);
  g_session.serverId = serverId;
  Dvar_SetBoolByName("coop_matching_type_search", matchingSearch != 0);
  Dvar_SetIntByName("specops_map_groupnum", groupNum);
  Dvar_SetIntByName("specops_map_itemnum", itemNum);
  Dvar_SetBoolByName("so_survival", survival != 0);
  CL_SetMissionUiFlag(missionFlag);
  linkSlot(peerSlotIndex, from);
  SV_SetLocalClientCount(playerCount);
  g_session.playerCount = static_cast<uint8_t>(playerCount);
  // This machine is now the joiner. fromJoinedHost relies on it: were the flag still set from a
  // lobby of its own, the host's launch and rejection would both be ignored.
  g_session.acceptingJoiners = false;
  Dvar_SetBool(g_dvars.coop, true);
  Dvar_SetString(g_dvars.mapName, mapName);
  Dvar_SetString(g_dvars.start, start);
  Dvar_SetBoolByName("ui_online_coop", true);
  Party_AddMember(localClientNum, gamertag, sender, true, 0, 0, false, from, gameSkill, memberValue);
  Party_SetMemberUploadBandwidth(0, upload);
  Party_SetMemberDownloadBandwidth(0, download);
  Party_AddMember(localClientNum, Live_GetLocalGamertag(), Live_GetXuid(0), false, 1, 0, false, ownMemberAdr(), joinerSkill,
                  memberValue);
  Matchmaking_AddPartyMember(gamertag, sender);
  Matchmaking_AddPartyMember(Live_GetLocalGamertag(), Live_GetXuid(0));
  resetCheckCounter();
  // The acknowledgement goes last, when the link and the party are complete on this side. The
  // lobby starts its bandwidth test on receiving it, and with "coop_autoLaunch" on also the
  // session pump.
  SV_CoopSendAcceptAck(from);
}

void SV_CoopHandleAcceptAck(int32_t, const NetAdr& from, MsgBuffer* msg) {
  const uint64_t joiner = static_cast<uint64_t>(MSG_ReadInt64(msg));
  const int32_t upload = MSG_ReadLong(msg);
  const int32_t download = MSG_ReadLong(msg);
  CL_ReadPartyMemberData(msg);
  if (msg->overflowed || !coopMode() || SV_CoopPeerIndexForAdr(from) != 0) return;
  // The bandwidth figures are taken from every acknowledgement of the linked peer, repeated ones
  // included. The steps behind the acceptUnacknowledged test run once per acceptance.
  const int32_t member = Party_FindMemberByAdr(from);
  if (member >= 0) {
    Party_SetMemberUploadBandwidth(member, upload);
    Party_SetMemberDownloadBandwidth(member, download);
  }
  if (!g_session.acceptUnacknowledged) return;
  g_session.acceptUnacknowledged = false;
  // The lockout ends early because the awaited player is in. The pending id is kept on purpose of
  // the resend test: a late copy of the connect is still recognised by it.
  if (joiner == g_session.pendingInvitee) g_session.inviteLockout = 0;
  CL_CommitPeerPartyMemberData();
  Matchmaking_ClearActive();
  Party_StartBandwidthTest(from);
  if (g_dvars.autoLaunch->current.enabled) Party_EnableSessionPump();
}

void SV_CoopHandleReject(int32_t localClientNum, const NetAdr& from, MsgBuffer*) {
  // Only the host this machine joins may turn it away.
  if (!fromJoinedHost(from)) return;
  Party_ClosePopupAcceptingInvite(localClientNum);
  // Co-op mode is left before the error is raised, so the cleanup does not depend on Com_Error
  // returning. The argument shown is the reason word that sendReason put behind the command, such
  // as COOP_FULL.
  SV_CoopLeaveMode();
  // The reason is the peer's text: an argument, never the format.
  Com_Error(ERR_DROP, "%s", Cmd_Argv(1));
}

// ---------------------------------------------------------------------------
// Launch
// ---------------------------------------------------------------------------

void SV_CoopHandleLaunch(int32_t, const NetAdr& from, MsgBuffer* msg) {
  const int32_t playerCount = MSG_ReadByte(msg);
  char mapName[CL_MAX_COOP_MAP_NAME + 2];
  const bool mapOk = readMapName(msg, mapName, sizeof(mapName));
  const int32_t serverId = MSG_ReadLong(msg);
  char start[COOP_START_SIZE];
  MSG_ReadString(msg, start, sizeof(start));
  const int32_t seed = MSG_ReadLong(msg);
  struct Pair {
    int32_t member;
    int32_t skill;
  };
  Pair pairs[PARTY_MAX_MEMBERS];
  int32_t pairCount = 0;
  bool pairsOk = true;
  // The list ends on its end byte or on the message's end.
  for (int32_t member = MSG_ReadByte(msg); member != COOP_LAUNCH_PAIRS_END && !msg->overflowed;
       member = MSG_ReadByte(msg)) {
    const int32_t skill = MSG_ReadByte(msg);
    // Stopping here leaves the rest of the list unread, so the fields behind it come out of the
    // wrong bytes. That does no harm because pairsOk discards the whole message below. The member
    // number must be in range because it later selects a party member.
    if (member < 0 || member >= PARTY_MAX_MEMBERS || pairCount == PARTY_MAX_MEMBERS) {
      pairsOk = false;
      break;
    }
    pairs[pairCount++] = {member, skill};
  }
  const int32_t groupNum = MSG_ReadByte(msg);
  const int32_t itemNum = MSG_ReadByte(msg);
  const int32_t survival = MSG_ReadByte(msg);
  const int32_t frameDelay = MSG_ReadByte(msg);
  const bool missionFlag = MSG_ReadBits(msg, 1) == 1;
  const int32_t gameSkill = MSG_ReadByte(msg);
  if (msg->overflowed || !pairsOk || !mapOk || playerCount > CL_COOP_CONNECTION_COUNT) return;
  // A launch is taken only while the client is disconnected, so a repeat that arrives after the
  // map has begun to connect does not start it again.
  if (!coopMode() || CL_GetConnectionState(0) != CA_DISCONNECTED) return;
  // Only the host this machine joins starts its map.
  if (!fromJoinedHost(from)) return;

  g_session.playerCount = static_cast<uint8_t>(playerCount);
  Dvar_SetString(g_dvars.mapName, mapName);
  g_session.serverId = serverId;
  Dvar_SetString(g_dvars.start, start);
  g_session.levelSeed = seed;
  for (int32_t i = 0; i < pairCount; ++i)
    if (Party_IsMemberPresent(pairs[i].member)) Party_SetMemberGameSkill(pairs[i].member, pairs[i].skill);
  Dvar_SetIntByName("specops_map_groupnum", groupNum);
  Dvar_SetIntByName("specops_map_itemnum", itemNum);
  Dvar_SetBoolByName("so_survival", survival != 0);
  // A delay of 0 would leave no frame of lead for the input to reach the peer, so 1 is the least,
  // whatever the host sent.
  g_session.frameDelay = frameDelay < 1 ? 1 : frameDelay;
  CL_SetMissionUiFlag(missionFlag);
  Dvar_SetIntByName("g_gameskill", gameSkill);
  // Slots that already have an address keep it, so the host's link survives. With a playerCount of
  // 2 and the host in slot 0, just slot 1 gets a placeholder. The limit tested above keeps the
  // index inside the connection table.
  for (int32_t i = 0; i < playerCount; ++i) {
    CoopPeerConnection* c = CL_GetClientConnection(i);
    if (c->serverAddress.type != 0) continue;
    c->serverAddress = placeholderAdr(i);
  }
  // The map starts after the seed, frame delay, skill and slots are set, so the level's start
  // finds the host's values and not old ones.
  CL_StartCoopMap(mapName);
  Party_EnableSessionPump();
}

// ---------------------------------------------------------------------------
// Senders
// ---------------------------------------------------------------------------

void SV_CoopSendLaunch() {
  NetAdr peer{};
  if (!SV_CoopIsLinkedRemotely() || !peerAddress(&peer)) return;
  // Both machines run the level from the lobby's seed.
  if (g_session.levelSeed == 0) {
    // The mask keeps 30 bits, so the seed is never negative; a result of 0 becomes 1 because 0
    // stands for "no seed". A seed that already exists is sent again unchanged.
    g_session.levelSeed = static_cast<int32_t>(Sys_MillisecondsRaw() & 0x3FFFFFFF);
    if (g_session.levelSeed == 0) g_session.levelSeed = 1;
  }
  uint8_t data[MESSAGE_SIZE];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopLaunch");
  MSG_WriteByte(&out, g_session.playerCount);
  MSG_WriteString(&out, Dvar_GetString(g_dvars.mapName));
  MSG_WriteLong(&out, static_cast<int32_t>(SV_GetServerId()));
  MSG_WriteString(&out, Dvar_GetString(g_dvars.start));
  MSG_WriteLong(&out, g_session.levelSeed);
  if (Party_IsMemberPresent(0)) {
    MSG_WriteByte(&out, 0);
    MSG_WriteByte(&out, Party_GetMemberGameSkill(0));
  }
  // The end byte is needed even when there is no pair: without it the reader would take the group
  // number for a member and shift everything behind it. A host with skill 2 sends 0, 2 and the end
  // byte, which the joiner stores as the single pair {0, 2}.
  MSG_WriteByte(&out, COOP_LAUNCH_PAIRS_END);
  MSG_WriteByte(&out, Dvar_GetIntByName("specops_map_groupnum"));
  MSG_WriteByte(&out, Dvar_GetIntByName("specops_map_itemnum"));
  MSG_WriteByte(&out, Dvar_GetBoolByName("so_survival") ? 1 : 0);
  const int32_t delay = Party_GetFrameDelay();
  MSG_WriteByte(&out, delay < 1 ? 1 : delay);
  MSG_WriteBit(&out, CL_GetMissionUiFlag());
  MSG_WriteByte(&out, Dvar_GetIntByName("g_gameskill"));
  sendMessage(peer, out);
}

void SV_CoopSendAcceptAck(const NetAdr& to) {
  uint8_t data[MESSAGE_SIZE];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopAcceptAck");
  MSG_WriteInt64(&out, static_cast<int64_t>(Live_GetXuid(0)));
  MSG_WriteLong(&out, Live_GetUploadBandwidth());
  MSG_WriteLong(&out, Live_GetDownloadBandwidth());
  CL_WritePartyMemberData(&out, CL_GetPrimaryControllerIndex());
  sendMessage(to, out);
}

void SV_CoopSendDisconnect(const char* reason) {
  NetAdr peer{};
  // Without a remote peer there is nobody to tell and the call does nothing. It also needs co-op
  // mode, so it belongs before SV_CoopLeaveMode.
  if (!SV_CoopIsLinkedRemotely() || !peerAddress(&peer)) return;
  uint8_t data[MESSAGE_SIZE];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopDis");
  MSG_WriteString(&out, reason ? reason : "");
  sendMessage(peer, out);
}

void SV_CoopSendRestart() {
  NetAdr peer{};
  if (!coopMode() || !SV_CoopIsLinkedRemotely() || !peerAddress(&peer)) return;
  // The message takes 12 bytes for the word with its terminator and 4 each for the server id and
  // the seed, 20 in all, which fits the 32.
  uint8_t data[32];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopRestart");
  MSG_WriteLong(&out, static_cast<int32_t>(SV_GetServerId()));
  MSG_WriteLong(&out, g_session.levelSeed);
  sendMessage(peer, out);
}

namespace {
// Who is asking: protocol, content checksum, user id and gamertag, as the
// invite request and the connect both open with.
void writeIdentity(MsgBuffer* out) {
  // Three readers depend on this order: the two request handlers, and SV_CoopAdmitsSender, which
  // reads just the protocol.
  MSG_WriteLong(out, static_cast<int32_t>(Com_GetNetworkProtocol()));
  MSG_WriteLong(out, static_cast<int32_t>(Live_GetFFOTDChecksum()));
  MSG_WriteInt64(out, static_cast<int64_t>(Live_GetXuid(0)));
  MSG_WriteString(out, Live_GetLocalGamertag());
}
}  // namespace

void SV_CoopSendInviteRequest(const NetAdr& to) {
  // The word takes 18 bytes with its terminator and the fixed identity fields 16, which leaves 94
  // for the gamertag and its terminator. A longer one overflows the buffer and sendMessage drops
  // the request.
  uint8_t data[128];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopInviteRequest");
  writeIdentity(&out);
  // The flag and the asked address are set before sending, since an answer is accepted only when
  // both fit it.
  g_session.awaitingInvitation = true;
  rememberAsked(&g_session.askedLobby, to);
  sendMessage(to, out);
}

void SV_CoopSendConnect(const NetAdr& to) {
  uint8_t data[128];
  MsgBuffer out;
  MSG_Init(&out, data, sizeof(data));
  MSG_WriteString(&out, "coopConnect");
  writeIdentity(&out);
  // This is the member value that the lobby stores and echoes in its acceptance. It comes last
  // because SV_CoopHandleConnect reads it behind the identity.
  MSG_WriteLong(&out, 0);
  CL_SetCoopSession(true);
  g_session.awaitingAccept = true;
  rememberAsked(&g_session.askedHost, to);
  sendMessage(to, out);
}

void SV_CoopSendPortProbe() {
  NetAdr to{};
  if (!peerAddress(&to)) {
    // Before a link exists the probe goes to the party's host instead. The function gives up when
    // a remote link has no network address, or when no host is known.
    if (SV_CoopIsLinkedRemotely() || !Party_GetHostAddress(&to)) return;
  }
  // The two bytes are swapped into the network order that addresses use: a port constant of 0x1234
  // would be stored as 0x3412.
  to.port = static_cast<uint16_t>((COOP_PROBE_PORT >> 8) | ((COOP_PROBE_PORT & 0xFF) << 8));
  NET_OutOfBandPrint(NS_SERVER, to, "");
}

bool SV_CoopLeaveBeforeConnect(const uint8_t* sessionBlock) {
  // A matchmaking session just deactivates its party, while any other co-op session is reset in
  // full. The old session goes before the new address is registered.
  if (Dvar_GetBoolByName("coop_matching_type_search")) {
    Party_Deactivate();
  } else if (coopMode()) {
    SV_CoopReset();
  }
  // The index and port are required outputs that are not used here; the caller learns only whether
  // the registration worked.
  uint32_t index = 0;
  uint16_t port = 0;
  return Party_RegisterSessionAddress(sessionBlock, &index, &port);
}
