// The co-op session protocol in the started engine, against a peer that is
// a test socket on 127.0.0.1 registered with the online stand-in: the
// dispatcher's words and their case rules, invitation with its lock-out
// and the smaller-id rule, connection and acceptance on both sides, launch
// and reject, and the checks on what a peer sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "net/net.h"
#include "net/net_protocol.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "support/expect_error.h"

namespace {

// The id this machine plays under in the tests. Plain peers use ids well above it, such as 0x5000;
// the tests of the smaller-id rule use its direct neighbours, 0xFFF and 0x1001.
constexpr uint64_t OWN_ID = 0x1000;

// One message of the reliable channel as the peer got it.
struct Message {
  // The first string of the message, up to its terminator. Arguments written into the same string
  // belong to it, so a refusal reads "coopSearchedReject COOP_FULL", while the reason of a
  // "coopDis" is a string of its own and is read through the reader.
  std::string line;
  std::vector<uint8_t> bytes;  // the whole message
  // Reading behind the command line.
  MsgBuffer reader;
  // Points the reader at this object's own bytes, so it has to run once the message lies where it
  // will stay: a copy made afterwards would hold a reader that still points into the bytes of the
  // original.
  void begin() {
    MSG_InitReadOnly(&reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    MSG_BeginReading(&reader);
    // The command line is read once and thrown away, which leaves the reader on the first value
    // behind its terminator. Tests can then read values in the order the sender wrote them.
    char skip[1024];
    MSG_ReadString(&reader, skip, sizeof(skip));
  }
};

// A peer machine: a socket registered with the online stand-in, which
// sends connectionless packets into the dispatcher and collects the
// reliable messages it is sent (acknowledging them, as a peer would).
class Peer {
 public:
  Peer() {
    EXPECT_TRUE(socket_.ok());
    const int32_t index = Live_StandInRegisterLoopbackPort(socket_.port());
    adr_ = NetAdr{};
    adr_.type = NA_IP;
    adr_.addrIndex = static_cast<uint32_t>(index);
    adr_.port = htons(socket_.port());
    Live_FillRegisteredAdr(&adr_);
  }
  const NetAdr& adr() const { return adr_; }

  // A connectionless packet built by write (after the marker).
  void deliver(const std::function<void(MsgBuffer*)>& write) {
    uint8_t data[2048];
    MsgBuffer m;
    MSG_Init(&m, data, sizeof(data));
    // Minus one gives the four 0xFF bytes that mark a connectionless packet.
    MSG_WriteLong(&m, -1);
    write(&m);
    // A fatal assertion in a helper returns from the helper only; the packet is then not
    // delivered, but the calling test goes on and fails at its next check.
    ASSERT_EQ(m.overflowed, 0);
    // The packet is handed to the dispatcher directly, without the socket or the event loop. An
    // engine error raised by a command therefore passes out through deliver, which is what lets a
    // test wrap this call in ExpectComError.
    SV_CoopConnectionlessPacket(0, adr_, &m, static_cast<int32_t>(Sys_Milliseconds()));
  }
  // For commands whose arguments all stand in the command line, with no values behind it.
  void deliverText(const char* text) {
    deliver([text](MsgBuffer* m) { MSG_WriteString(m, text); });
  }

  // The messages of the datagrams waiting for the peer.
  std::vector<Message> received(int timeoutMs = 50) {
    std::vector<Message> out;
    std::vector<uint8_t> d;
    // Reads until one wait runs out, so a test that expects silence pays the whole timeout. After
    // a first datagram the wait drops to 20 ms, because whatever else was sent is then already on
    // its way.
    while (socket_.receive(&d, timeoutMs)) {
      // The last two bytes of each datagram on the wire are not part of the packet, so they are
      // cut off before anything is compared.
      const std::vector<uint8_t> body(d.begin(), d.end() - 2);
      raw_.push_back(body);
      // The seven bytes are the marker, the letters RM and the literal's own terminator, so the
      // comparison covers the end of the command word too. Other datagrams, such as the five-byte
      // probe answer, are kept in raw_ alone.
      if (body.size() < 7 || std::memcmp(body.data(), "\xFF\xFF\xFF\xFFRM", 7) != 0) continue;
      size_t at = 7;
      int32_t last = -1;
      // One datagram can carry several records: a sequence byte, a four-byte length, then that
      // many bytes. For an "SP" reply, the record at 7 has sequence 0 and length 3, its text lies
      // at 12 to 14, and the next record would start at 7 + 5 + 3 = 15, the end of the body.
      while (at + 5 <= body.size()) {
        int32_t length;
        std::memcpy(&length, &body[at + 1], 4);
        last = body[at];
        Message msg;
        msg.bytes.assign(body.begin() + static_cast<long>(at) + 5,
                         body.begin() + static_cast<long>(at) + 5 + length);
        msg.line = reinterpret_cast<const char*>(msg.bytes.data());
        out.push_back(msg);
        at += 5 + static_cast<size_t>(length);
      }
      // One acknowledgement, naming the last record's sequence, answers the whole datagram. The
      // value stays -1 when the datagram held no record, and then nothing is acknowledged.
      if (last >= 0) {
        uint8_t seq = static_cast<uint8_t>(last);
        MsgBuffer ack;
        MSG_Init(&ack, &seq, 1);
        // The sequence byte is in the buffer already, so setting the size by hand is what turns it
        // into a message of one byte.
        ack.curSize = 1;
        // The acknowledgement goes straight to the channel's handler and not through the
        // dispatcher, so collecting messages does not exercise the command words a test may be
        // checking.
        ReliableMsg_HandleAck(adr_, "RA", &ack);
      }
      timeoutMs = 20;
    }
    // The readers are set up after the vector is complete, because push_back stored copies of the
    // local message and each reader must point into the stored one.
    for (Message& m : out) m.begin();
    return out;
  }
  // Takes the messages off the socket, so a second call shows only what was sent since. An empty
  // result is how the tests state that a packet got no answer.
  std::vector<std::string> lines(int timeoutMs = 50) {
    std::vector<std::string> l;
    for (const Message& m : received(timeoutMs)) l.push_back(m.line);
    return l;
  }
  // Every datagram body the peer got so far.
  const std::vector<std::vector<uint8_t>>& raw() const { return raw_; }

 private:
  TestUdpSocket socket_;
  NetAdr adr_{};
  // Grows over the peer's whole life and includes bodies that are not reliable messages, which
  // received leaves out of its result.
  std::vector<std::vector<uint8_t>> raw_;
};

// With the defaults this is a request the lobby accepts: the protocol is read at each call and
// checksum 0 matches the one of the test engine. A test spoils one of them to reach the matching
// refusal.
void writeInviteRequest(MsgBuffer* m, uint64_t id, uint32_t protocol = Com_GetNetworkProtocol(), uint32_t checksum = 0) {
  MSG_WriteString(m, "coopInviteRequest");
  MSG_WriteLong(m, static_cast<int32_t>(protocol));
  MSG_WriteLong(m, static_cast<int32_t>(checksum));
  MSG_WriteInt64(m, static_cast<int64_t>(id));
  MSG_WriteString(m, "Searcher");
}

// Has the same head as the invitation request, so both can be run through the same refusal cases.
// One value follows the name.
void writeConnect(MsgBuffer* m, uint64_t id, uint32_t protocol = Com_GetNetworkProtocol(), uint32_t checksum = 0) {
  MSG_WriteString(m, "coopConnect");
  MSG_WriteLong(m, static_cast<int32_t>(protocol));
  MSG_WriteLong(m, static_cast<int32_t>(checksum));
  MSG_WriteInt64(m, static_cast<int64_t>(id));
  MSG_WriteString(m, "Joiner");
  // The joiner's player value; the lobby's party member 1 must show the same 77 after the accept.
  MSG_WriteLong(m, 77);
}

// A "coopAccept" as a lobby sends it, with the values a test may spoil.
struct AcceptValues {
  // The defaults form an accept the joiner takes. Each refused case changes one of them, so the
  // refusal can be laid to that value.
  int32_t peerSlot = 0;
  int32_t playerCount = 1;
  std::string mapName = "sv_test_level";
  int32_t gameSkill = 2;
  std::string start = "start";
  // Ends the message after the player data, behind the map name and the skill. A reader that
  // applied values while reading would already have changed settings by then.
  bool truncate = false;
};
void writeAccept(MsgBuffer* m, const AcceptValues& v) {
  MSG_WriteString(m, "coopAccept");
  MSG_WriteByte(m, v.peerSlot);
  MSG_WriteByte(m, v.playerCount);
  MSG_WriteString(m, v.mapName.c_str());
  // Comes back as the session state's serverId on the joiner.
  MSG_WriteLong(m, 0x1234);
  MSG_WriteByte(m, v.gameSkill);
  MSG_WriteByte(m, 1);
  MSG_WriteLong(m, 500);
  MSG_WriteLong(m, 600);
  MSG_WriteByte(m, 0);
  // The joiner must show this 3 as specops_map_groupnum. The launch message sends 5 for the same
  // setting, so the two sources can be told apart.
  MSG_WriteByte(m, 3);
  MSG_WriteByte(m, 4);
  MSG_WriteByte(m, 1);
  MSG_WriteBit1(m);
  MSG_WriteLong(m, 9);
  MSG_WriteLong(m, 42);  // player data: profile value and card
  MSG_WriteString(m, "lobby card");
  if (v.truncate) return;
  MSG_WriteByte(m, 2);
  MSG_WriteString(m, v.start.c_str());
  // From here on the lobby describes its session: value, block, player id and name. The joiner
  // files the name under party member 0.
  MSG_WriteInt64(m, 0x55);
  uint8_t block[LIVE_SESSION_BLOCK_SIZE] = {};
  MSG_WriteData(m, block, sizeof(block));
  MSG_WriteInt64(m, 0x2000);
  MSG_WriteString(m, "Lobby");
  MSG_WriteByte(m, 0);
  MSG_WriteByte(m, 0);
}

struct LaunchValues {
  int32_t playerCount = 1;
  std::string mapName = "sv_test_level";
  // Pairs of party member and skill: {0, 3} gives member 0 skill 3. The member must lie below
  // PARTY_MAX_MEMBERS.
  std::vector<std::pair<int32_t, int32_t>> pairs = {{0, 3}};
  bool endPairs = true;
  // Zero is below the lowest delay allowed; a launch that is taken must turn it into 1.
  int32_t frameDelay = 0;
};
void writeLaunch(MsgBuffer* m, const LaunchValues& v) {
  MSG_WriteString(m, "coopLaunch");
  MSG_WriteByte(m, v.playerCount);
  MSG_WriteString(m, v.mapName.c_str());
  MSG_WriteLong(m, 0x77);
  MSG_WriteString(m, "begin");
  // A value that is easy to recognise, found again as the session state's levelSeed.
  MSG_WriteLong(m, 31337);
  // The pairs carry no count; the reader goes on until it meets the end mark in the place of a
  // member number.
  for (const auto& [member, skill] : v.pairs) {
    MSG_WriteByte(m, member);
    MSG_WriteByte(m, skill);
  }
  // Without the mark the message stops after the last pair, and the receiver has to notice that it
  // ran out of data instead of starting the map.
  if (!v.endPairs) return;
  MSG_WriteByte(m, COOP_LAUNCH_PAIRS_END);
  // Becomes specops_map_groupnum on the joiner.
  MSG_WriteByte(m, 5);
  MSG_WriteByte(m, 6);
  MSG_WriteByte(m, 0);
  MSG_WriteByte(m, v.frameDelay);
  MSG_WriteBit0(m);
  MSG_WriteByte(m, 1);
}

// The text queued on local client 0's command buffer, taken off it.
std::string takeQueued() {
  char text[4096];
  // The text is read first and the buffer emptied afterwards. Nothing queued is run, so a "map" or
  // "connect" command can be checked without starting it, and a second call returns an empty
  // string.
  Cbuf_GetText(0, text, sizeof(text));
  Cbuf_Init();
  return text;
}

// The engine is started once for the whole suite and shared by its tests. Whatever SetUp does not
// put back, dvars above all, is carried into the next test, so a test restores the dvars that
// could disturb others.
class CoopSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The install folder and the console input are made before the engine starts and are never
    // deleted, so they are there for as long as the engine runs.
    static TestInstallFolder* install = new TestInstallFolder();
    static TestConsoleInput* console = new TestConsoleInput();
    (void)install;
    (void)console;
    TestStartEngine();
    ASSERT_TRUE(Com_IsInitDone());
  }
  void SetUp() override {
    // Past the resend interval, so each sender's service pass sends.
    ShimClock_AdvanceMs(10000);
    SV_CoopReset();
    Live_StandInReset();
    // Forgets channels left from earlier tests, so the first message to a peer has sequence 0
    // again; the event loop test compares that byte exactly.
    ReliableMsg_ResetAll();
    Live_StandInSetXuid(OWN_ID);
    CL_SetConnectionState(0, 0);
    Cbuf_Init();
  }
  void TearDown() override {
    SV_CoopReset();
    ReliableMsg_ResetAll();
    Cbuf_Init();
  }
};

TEST_F(CoopSessionTest, TheServersStartUpRegistersTheCoopDvars) {
  struct Case {
    const char* name;
    const char* value;  // the default, as the console shows it
    uint32_t flags;
  };
  const Case cases[] = {
      {"coop_validateData", "0", 0},          {"coop_hosttimeout", "10000", 0},
      {"coop_maxServerLoadWaitTime", "90000", 0}, {"coop_autoLaunch", "0", 0},
      {"coop_maxFramesClientCanBeBehind", "10", 0}, {"coop_minFramesClientCanBeBehind", "5", 0},
      {"coop_maxFramesPerPacket", "10", 0},   {"coop_fastForwardThreshold", "100", 0},
      {"coop_maxPacketUserCmds", "5", 0},     {"coop_debugPackets", "0", 0},
      {"coop_backoffScheme", "exponential", 0}, {"coop_waitWarnDelay", "2000", 0},
      {"coop_waitWarnRate", "0.5", 0},        {"coop_mapName", "so_nyse_manhattan", 0},
      {"coop_start", "", 0},                  {"coop", "0", 0x2080},
      {"coop_frameDelay", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, c.flags);
    // Values are compared as text, which lets one table hold integers, floats, booleans, strings
    // and the named value "exponential".
    EXPECT_STREQ(Dvar_GetValueStringByName(c.name), c.value);
  }
  // Out of range settings are kept inside the range.
  Dvar_SetIntByName("coop_frameDelay", 0);
  EXPECT_EQ(Dvar_GetIntByName("coop_frameDelay"), 1);
  Dvar_SetIntByName("coop_validateData", 3);
  // The check leaves open how the range is kept: the setting may become 2 or stay at its old
  // value, but 3 must not get in.
  EXPECT_LE(Dvar_GetIntByName("coop_validateData"), 2);
  // Put back to the default, since the dvar lives on in the shared engine.
  Dvar_SetIntByName("coop_validateData", 0);
}

TEST_F(CoopSessionTest, AnInviteRequestIsAnsweredWithAnInvitationAndLocksOthersOut) {
  // Without an open lobby the same request would be refused with COOP_WRONGSTATE.
  SV_CoopOpenLobby();
  Peer searcher;
  searcher.deliver([](MsgBuffer* m) { writeInviteRequest(m, 0x5000); });
  std::vector<Message> got = searcher.received();
  // Stops the test here if the count is wrong, because the lines below index the first element.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, "coopInvitation");
  MsgBuffer* r = &got[0].reader;
  LiveSessionDescription own{};
  // The invitation is compared with the session description the online layer gives out now, not
  // with fixed bytes.
  Live_GetSessionDescription(&own);
  EXPECT_EQ(MSG_ReadInt64(r), own.value);
  uint8_t block[LIVE_SESSION_BLOCK_SIZE];
  MSG_ReadData(r, block, sizeof(block));
  EXPECT_EQ(std::memcmp(block, own.block, sizeof(block)), 0);
  EXPECT_EQ(static_cast<uint64_t>(MSG_ReadInt64(r)), OWN_ID);
  char tag[33];
  MSG_ReadString(r, tag, sizeof(tag));
  EXPECT_STREQ(tag, Live_GetLocalGamertag());
  MSG_ReadByte(r);
  MSG_ReadByte(r);
  EXPECT_EQ(r->overflowed, 0);
  // The two checks together pin the length: no overflow means no value was missing, and a read
  // count equal to the size means nothing follows the two last bytes.
  EXPECT_EQ(r->readCount, r->curSize);
  EXPECT_EQ(SV_CoopGetState()->pendingInvitee, 0x5000u);

  // The lock-out runs from the invitation for its length.
  const int32_t deadline = SV_CoopGetState()->inviteLockout;
  // An upper bound and not an equality, because the clock may have moved between the invitation
  // and this line.
  EXPECT_LE(deadline - static_cast<int32_t>(Sys_Milliseconds()), COOP_INVITE_LOCKOUT_MSEC);

  // Within the lock-out: the invitee again gets no answer, another player
  // gets COOP_FULL; after it, the other is invited. The engine's threads
  // move the virtual clock too while they sleep: the last millisecond
  // before the deadline is reached from the deadline itself, and a try in
  // which the clock passed it meanwhile says nothing of the lock-out.
  Peer other;
  bool withinChecked = false;
  // The distance to the last millisecond of the lock-out: with 3000 ms left the clock moves by
  // 2999. A negative result means the deadline has come already and the try is left out.
  const int32_t left = deadline - 1 - static_cast<int32_t>(Sys_Milliseconds());
  if (left >= 0) {
    ShimClock_AdvanceMs(static_cast<uint32_t>(left));
    searcher.deliver([](MsgBuffer* m) { writeInviteRequest(m, 0x5000); });
    const std::vector<std::string> again = searcher.lines();
    other.deliver([](MsgBuffer* m) { writeInviteRequest(m, 0x6000); });
    const std::vector<std::string> refused = other.lines();
    // The clock is read after both answers are in. If it is still before the deadline now, both
    // requests were handled inside the lock-out and their results may be judged.
    if (static_cast<int32_t>(Sys_Milliseconds()) < deadline) {
      EXPECT_TRUE(again.empty());
      EXPECT_EQ(refused, std::vector<std::string>{"coopSearchedReject COOP_FULL"});
      withinChecked = true;
    }
  }
  // The skip macro returns from the test, so the part after the lock-out is not run either in that
  // case.
  if (!withinChecked) GTEST_SKIP() << "the engine's threads moved the clock past the lock-out before it was tried";
  const int32_t past = deadline - static_cast<int32_t>(Sys_Milliseconds());
  // Moves only if time is left: a negative distance cast to unsigned would become a jump of weeks.
  if (past > 0) ShimClock_AdvanceMs(static_cast<uint32_t>(past));
  other.deliver([](MsgBuffer* m) { writeInviteRequest(m, 0x6000); });
  EXPECT_EQ(other.lines(), std::vector<std::string>{"coopInvitation"});
}

TEST_F(CoopSessionTest, AnInvitationIsTakenUpOnlyByAMachineWaitingForIt) {
  struct Case {
    const char* name;
    bool request;        // this machine asked for an invitation
    bool joiningOther;   // its matchmaking joins another machine's session
    int32_t connection;  // local client 0's connection state
    bool joins;
  };
  // Each refused row differs from "asked" in a single field, so the condition it names is the one
  // that stops the connect.
  const Case cases[] = {
      {"asked", true, false, 0, true},
      {"not asked", false, false, 0, false},
      {"joining another session", true, true, 0, false},
      {"already connecting", true, false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SV_CoopReset();
    Live_StandInResetCoop();
    Cbuf_Init();
    Peer lobby;
    Peer other;
    // Set for every row, also the one that never starts a search, so that row lacks the request
    // and not the co-op mode.
    CL_SetCoopSession(true);
    if (c.request) SV_CoopStartSearch(lobby.adr());
    // Takes the search's own request off the socket.
    lobby.lines();
    if (c.joiningOther) Matchmaking_StandInSetJoining(&other.adr());
    // The state is changed after the search was started, so it is the invitation that meets it.
    CL_SetConnectionState(0, c.connection);
    // The lobby's session block names its router, where the joiner connects.
    lobby.deliver([](MsgBuffer* m) {
      MSG_WriteString(m, "coopInvitation");
      MSG_WriteInt64(m, 0x55);
      uint8_t block[LIVE_SESSION_BLOCK_SIZE] = {127, 0, 0, 1, 0x12, 0x34};
      MSG_WriteData(m, block, sizeof(block));
      MSG_WriteInt64(m, 0x2000);
      MSG_WriteString(m, "Lobby");
      MSG_WriteShort(m, 0);
    });
    CL_SetConnectionState(0, 0);
    const std::string queued = takeQueued();
    // Only the beginning is compared: rfind with position 0 matches a prefix. The address behind
    // "connect " is not checked here.
    EXPECT_EQ(queued.rfind("connect ", 0) == 0, c.joins) << queued;
    // Taking an invitation up uses up the wait for it. An invitation that is passed over leaves
    // the wait as it was: still on for the two rows that had asked, still off for the one that had
    // not.
    EXPECT_EQ(SV_CoopGetState()->awaitingInvitation, c.request && !c.joins);
  }
}

TEST_F(CoopSessionTest, ADisconnectGoesToTheLinkedPeerOnly) {
  SV_CoopSendDisconnect("EXE_DISCONNECTED");  // no peer: nothing to send
  SV_CoopOpenLobby();
  Peer joiner;
  joiner.deliver([](MsgBuffer* m) { writeConnect(m, 0x5000); });
  // Takes the accept away, so that the list read after the disconnect holds the disconnect alone.
  joiner.lines();
  SV_CoopSendDisconnect("EXE_DISCONNECTED");
  std::vector<Message> got = joiner.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, "coopDis");
  char reason[64];
  MSG_ReadString(&got[0].reader, reason, sizeof(reason));
  EXPECT_STREQ(reason, "EXE_DISCONNECTED");
  // Leaving co-op mode before joining another session.
  const uint8_t block[LIVE_SESSION_BLOCK_SIZE] = {127, 0, 0, 1, 0x12, 0x34};
  EXPECT_TRUE(SV_CoopLeaveBeforeConnect(block));
  EXPECT_FALSE(CL_IsCoopSession());
  EXPECT_FALSE(SV_CoopIsLinked() && CL_IsCoopSession());
  NetAdr host{};
  EXPECT_TRUE(Party_GetHostAddress(&host));
}

TEST_F(CoopSessionTest, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    uint32_t protocol;
    uint32_t checksum;
    bool full;
    bool lobby;
    uint64_t id;
    const char* invite;
    const char* connect;
  };
  const uint32_t p = Com_GetNetworkProtocol();
  // The rows are built so that later reasons apply too: the wrong protocol and the wrong checksum
  // both meet a full party and are still the reason given. The last two rows have room, which lets
  // the check of the state be reached.
  const Case cases[] = {
      {"wrong protocol even when full", p ^ 1, 0, true, true, 0x5000, "coopSearchedReject COOP_WRONGPROTOCOL",
       "coopReject COOP_WRONGPROTOCOL"},
      {"wrong checksum", p, 9, true, true, 0x5000, "coopSearchedReject COOP_WRONGCHECKSUM",
       "coopReject COOP_WRONGCHECKSUM"},
      {"full", p, 0, true, true, 0x5000, "coopSearchedReject COOP_FULL", "coopReject COOP_FULL"},
      {"no lobby open", p, 0, false, false, 0x5000, "coopSearchedReject COOP_WRONGSTATE",
       "coopReject COOP_WRONGSTATE"},
      {"its own player", p, 0, false, true, OWN_ID, "coopSearchedReject COOP_WRONGSTATE",
       "coopReject COOP_WRONGSTATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SV_CoopReset();
    Live_StandInResetCoop();
    Live_StandInSetXuid(OWN_ID);
    CL_SetCoopSession(true);
    if (c.lobby) SV_CoopOpenLobby();
    Party_StandInSetSessionFull(c.full);
    Peer peer;
    // The same peer sends both kinds of request in turn. The first was refused, so the second
    // meets the same state.
    peer.deliver([&](MsgBuffer* m) { writeInviteRequest(m, c.id, c.protocol, c.checksum); });
    EXPECT_EQ(peer.lines(), std::vector<std::string>{c.invite});
    peer.deliver([&](MsgBuffer* m) { writeConnect(m, c.id, c.protocol, c.checksum); });
    EXPECT_EQ(peer.lines(), std::vector<std::string>{c.connect});
    EXPECT_FALSE(SV_CoopIsLinked());
  }
}

TEST_F(CoopSessionTest, OfTwoMachinesInvitingEachOtherTheSmallerIdInvites) {
  // Gives 0xFFF and 0x1001, one id on each side of this machine's own 0x1000.
  for (const uint64_t peerId : {OWN_ID - 1, OWN_ID + 1}) {
    SCOPED_TRACE(peerId);
    SV_CoopReset();
    Live_StandInResetCoop();
    Live_StandInSetXuid(OWN_ID);
    SV_CoopOpenLobby();
    Peer peer;
    // This machine is itself joining the peer's session.
    Matchmaking_StandInSetJoining(&peer.adr());
    // A machine it is not joining gets no answer.
    Peer stranger;
    // Both stranger ids, 0x1009 and 0x100B, are larger than this machine's. By the id rule alone
    // they would be invited, so the silence shows that the check for the machine being joined
    // comes into it.
    stranger.deliver([&](MsgBuffer* m) { writeInviteRequest(m, peerId + 10); });
    EXPECT_TRUE(stranger.lines().empty());
    peer.deliver([&](MsgBuffer* m) { writeInviteRequest(m, peerId); });
    // With 0x1001 this machine has the smaller id and invites. With 0xFFF the peer has it, and the
    // request is refused so that only one side becomes the lobby.
    EXPECT_EQ(peer.lines(), std::vector<std::string>{peerId > OWN_ID ? "coopInvitation"
                                                                       : "coopSearchedReject COOP_WRONGSTATE"});
  }
}

// The smaller machine invited the larger and is then refused by it: the
// larger connects at once, and the refusal's restart must not open the
// lobby again behind that connect (it would drop the accepted joiner and
// refuse its resent connect). Once the invitation's lock-out is over, a
// refusal restarts the search as before.
TEST_F(CoopSessionTest, ARefusalFromTheMachineJustInvitedKeepsTheLobbyForItsConnect) {
  struct Case {
    const char* name;
    int32_t sinceInvitation;  // ms between the invitation and the refusal
    bool restartQueued;
  };
  const Case cases[] = {
      {"refused right after inviting", 0, false},
      {"refused after the lock-out", COOP_INVITE_LOCKOUT_MSEC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SV_CoopReset();
    Live_StandInResetCoop();
    Cbuf_Init();
    Live_StandInSetXuid(OWN_ID);
    SV_CoopOpenLobby();
    Peer peer;
    Matchmaking_StandInSetJoining(&peer.adr());
    // Now both directions are open: the lobby takes requests while this machine waits for an
    // invitation from the same peer.
    SV_CoopStartSearch(peer.adr());
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"coopInviteRequest"});
    // The larger id, so this machine is the one that invites.
    peer.deliver([](MsgBuffer* m) { writeInviteRequest(m, OWN_ID + 1); });
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"coopInvitation"});
    ShimClock_AdvanceMs(c.sinceInvitation);
    // The log is emptied and switched on just around the refusal, so the restart found in it was
    // caused by that packet.
    CallLog_Clear();
    CallLog_Enable(true);
    peer.deliverText("coopSearchedReject COOP_WRONGSTATE");
    const std::vector<std::string> calls = CallLog_Entries();
    CallLog_Enable(false);
    // The restart is called in both cases; what differs is its argument, 1 when it is queued and 0
    // when it is not. The count alone could not tell the cases apart, hence the search in the call
    // log.
    EXPECT_EQ(Matchmaking_StandInGetRestartCount(), 1);
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        c.restartQueued ? "Matchmaking_RestartTwoPlayerSearch 1" : "Matchmaking_RestartTwoPlayerSearch 0"),
              calls.end());
    if (c.restartQueued) continue;
    // The connect is accepted before the command buffer runs; the link
    // survives it and the acknowledgement completes the acceptance.
    peer.deliver([](MsgBuffer* m) { writeConnect(m, OWN_ID + 1); });
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"coopAccept"});
    // Runs whatever the refusal may have queued. A lobby opened again here would drop the joiner,
    // which the checks below would show.
    Cbuf_Execute(0, 0);
    EXPECT_TRUE(SV_CoopIsLinked());
    EXPECT_EQ(SV_CoopPeerIndexForAdr(peer.adr()), 0);
    peer.deliver([](MsgBuffer* m) {
      MSG_WriteString(m, "coopAcceptAck");
      MSG_WriteInt64(m, OWN_ID + 1);
      MSG_WriteLong(m, 1);
      MSG_WriteLong(m, 2);
      MSG_WriteLong(m, 0);
      MSG_WriteString(m, "");
    });
    EXPECT_FALSE(SV_CoopGetState()->acceptUnacknowledged);
  }
}

TEST_F(CoopSessionTest, TheLobbyAcceptsAConnectAndTheAcknowledgementCompletesIt) {
  SV_CoopOpenLobby();
  Dvar_SetStringByName("coop_mapName", "sv_test_level");
  // Automatic launch is on while the acknowledgement arrives and is switched off again before the
  // launch is sent by hand.
  Dvar_SetBoolByName("coop_autoLaunch", true);
  Peer joiner;
  joiner.deliver([](MsgBuffer* m) { writeConnect(m, 0x5000); });
  std::vector<Message> got = joiner.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, "coopAccept");
  MsgBuffer* r = &got[0].reader;
  EXPECT_EQ(MSG_ReadByte(r), 0);  // peer slot
  EXPECT_EQ(MSG_ReadByte(r), 1);  // players
  char text[256];
  MSG_ReadString(r, text, sizeof(text));
  EXPECT_STREQ(text, "sv_test_level");
  // The joiner is told the id the server uses at this moment, so it is compared with the live
  // value.
  EXPECT_EQ(static_cast<uint32_t>(MSG_ReadLong(r)), SV_GetServerId());

  // Linked: the slot stands for this machine, its channel reaches the joiner.
  EXPECT_TRUE(SV_CoopIsLinked());
  EXPECT_TRUE(SV_CoopIsLinkedRemotely());
  const CoopPeerConnection* slot = CL_GetClientConnection(0);
  EXPECT_TRUE(NET_CompareAdr(slot->serverAddress, joiner.adr()));
  EXPECT_TRUE(NET_CompareAdr(slot->netchan.remoteAddress, joiner.adr()));
  EXPECT_EQ(SV_CoopPeerIndexForAdr(joiner.adr()), 0);
  EXPECT_TRUE(Dvar_GetBoolByName("coop"));
  EXPECT_TRUE(SV_CoopGetState()->acceptUnacknowledged);
  // Fatal, because the lines below read the member's fields.
  ASSERT_TRUE(Party_StandInGetMember(1)->present);
  EXPECT_STREQ(Party_StandInGetMember(1)->gamertag, "Joiner");
  EXPECT_EQ(Party_StandInGetMember(1)->value, 77);
  // The same request again (a resend after a lost acknowledgement) finds
  // the party full, but it is the accepted joiner's: no refusal.
  joiner.deliver([](MsgBuffer* m) { writeConnect(m, 0x5000); });
  EXPECT_TRUE(joiner.lines().empty());
  EXPECT_TRUE(SV_CoopIsLinked());
  // Another player is refused.
  Peer late;
  late.deliver([](MsgBuffer* m) { writeConnect(m, 0x7000); });
  EXPECT_EQ(late.lines(), std::vector<std::string>{"coopReject COOP_FULL"});

  // The acknowledgement carries the joiner's id, which must match the accepted connect, then two
  // bandwidth figures, the player value and the card. The checks below find 111, 5 and the card
  // again on the lobby's side.
  joiner.deliver([](MsgBuffer* m) {
    MSG_WriteString(m, "coopAcceptAck");
    MSG_WriteInt64(m, 0x5000);
    MSG_WriteLong(m, 111);
    MSG_WriteLong(m, 222);
    MSG_WriteLong(m, 5);
    MSG_WriteString(m, "joiner card");
  });
  EXPECT_FALSE(SV_CoopGetState()->acceptUnacknowledged);
  // The joiner is settled, so the lock-out that held the place for an invitee is cleared.
  EXPECT_EQ(SV_CoopGetState()->inviteLockout, 0);
  EXPECT_EQ(Party_StandInGetMember(1)->uploadBandwidth, 111);
  EXPECT_EQ(CL_StandInGetPeerPartyValue(), 5);
  EXPECT_STREQ(CL_StandInGetPeerPartyCard(), "joiner card");
  EXPECT_EQ(Party_StandInGetBandwidthTestCount(), 1);
  EXPECT_TRUE(Party_StandInIsPumpEnabled());
  Dvar_SetBoolByName("coop_autoLaunch", false);

  // The launch goes to the joiner.
  SV_CoopSendLaunch();
  EXPECT_EQ(joiner.lines(), std::vector<std::string>{"coopLaunch"});
}

TEST_F(CoopSessionTest, TheJoinerTakesAnAcceptOnlyWhenEveryValueFits) {
  struct Case {
    const char* name;
    AcceptValues values;
    bool taken;
  };
  // Builds a row's values from the valid defaults with one change applied, which keeps each row
  // down to what it spoils.
  auto with = [](auto change) {
    AcceptValues v;
    change(v);
    return v;
  };
  // The map name later goes into a "map" console command, so a separator such as ';' would start a
  // second command and ".." would leave the map folder. The length limit is met from both sides:
  // 63 characters are taken, 64 are refused.
  const Case cases[] = {
      {"valid", AcceptValues{}, true},
      {"peer slot past the records", with([](AcceptValues& v) { v.peerSlot = CL_COOP_CONNECTION_COUNT; }), false},
      {"too many players", with([](AcceptValues& v) { v.playerCount = COOP_MAX_PLAYERS + 1; }), false},
      {"a path for a map", with([](AcceptValues& v) { v.mapName = "../../cfg"; }), false},
      {"a command in the map name", with([](AcceptValues& v) { v.mapName = "x;quit"; }), false},
      {"an empty map name", with([](AcceptValues& v) { v.mapName = ""; }), false},
      {"a map name of 64", with([](AcceptValues& v) { v.mapName = std::string(64, 'm'); }), false},
      {"a map name of 63", with([](AcceptValues& v) { v.mapName = std::string(63, 'm'); }), true},
      {"cut short", with([](AcceptValues& v) { v.truncate = true; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SV_CoopReset();
    Live_StandInResetCoop();
    Live_StandInSetXuid(OWN_ID);
    // A marker value: if it is still there after a refusal, nothing of the message was applied.
    // That matters most for the row cut short, whose map name is valid and comes before the cut.
    Dvar_SetStringByName("coop_mapName", "unchanged");
    Peer lobby;
    CL_SendCoopConnect(lobby.adr());
    EXPECT_EQ(lobby.lines(), std::vector<std::string>{"coopConnect"});
    EXPECT_TRUE(SV_CoopGetState()->awaitingAccept);
    lobby.deliver([&](MsgBuffer* m) { writeAccept(m, c.values); });
    // A refused accept does not end the wait; the joiner remains as it was before the packet.
    EXPECT_EQ(SV_CoopGetState()->awaitingAccept, !c.taken);
    EXPECT_EQ(SV_CoopIsLinked(), c.taken);
    if (!c.taken) {
      EXPECT_STREQ(Dvar_GetStringByName("coop_mapName"), "unchanged");
      EXPECT_TRUE(lobby.lines().empty());
      continue;
    }
    EXPECT_STREQ(Dvar_GetStringByName("coop_mapName"), c.values.mapName.c_str());
    EXPECT_STREQ(Dvar_GetStringByName("coop_start"), "start");
    EXPECT_EQ(Dvar_GetIntByName("g_gameskill"), 2);
    EXPECT_EQ(Dvar_GetIntByName("specops_map_groupnum"), 3);
    EXPECT_TRUE(Dvar_GetBoolByName("coop"));
    EXPECT_TRUE(Dvar_GetBoolByName("ui_online_coop"));
    EXPECT_TRUE(CL_GetMissionUiFlag());
    // Of the two lowest party flags, the second must be set and the first clear.
    EXPECT_EQ(Party_GetFlags() & 3u, 2u);
    EXPECT_EQ(SV_CoopGetState()->serverId, 0x1234);
    EXPECT_EQ(CL_StandInGetPeerPartyValue(), 42);
    EXPECT_STREQ(Party_StandInGetMember(0)->gamertag, "Lobby");
    EXPECT_TRUE(Party_StandInGetMember(1)->present);
    std::vector<Message> ack = lobby.received();
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].line, "coopAcceptAck");
    EXPECT_EQ(static_cast<uint64_t>(MSG_ReadInt64(&ack[0].reader)), OWN_ID);
    // The accept changed the skill in the shared engine, so it is set to 1 for the next row and
    // the next test.
    Dvar_SetIntByName("g_gameskill", 1);
  }
}

TEST_F(CoopSessionTest, ALaunchStartsTheMapOnlyWithValidValuesAndADisconnectedClient) {
  struct Case {
    const char* name;
    LaunchValues values;
    int32_t connectionState;
    bool started;
  };
  auto with = [](auto change) {
    LaunchValues v;
    change(v);
    return v;
  };
  const Case cases[] = {
      {"valid", LaunchValues{}, 0, true},
      {"already connecting", LaunchValues{}, 3, false},
      {"member past the party", with([](LaunchValues& v) { v.pairs = {{PARTY_MAX_MEMBERS, 2}}; }), 0, false},
      {"pairs never ended", with([](LaunchValues& v) {
         v.pairs = {{0, 2}};
         v.endPairs = false;
       }),
       0, false},
      {"too many players", with([](LaunchValues& v) { v.playerCount = CL_COOP_CONNECTION_COUNT + 1; }), 0, false},
      {"a bad map name", with([](LaunchValues& v) { v.mapName = "a b"; }), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SV_CoopReset();
    Live_StandInResetCoop();
    CL_SetCoopSession(true);
    // The launch's pair names member 0, so the party needs that member for the skill to land on.
    Party_AddMember(0, "Host", 1, true, 0, 0, false, NetAdr{}, 1, 0);
    // The launch comes from the host this machine asked to join.
    Peer host;
    CL_SendCoopConnect(host.adr());
    host.lines();
    // Set after the connect was sent, so the state is met by the launch and not by the request.
    CL_SetConnectionState(0, c.connectionState);
    host.deliver([&](MsgBuffer* m) { writeLaunch(m, c.values); });
    CL_SetConnectionState(0, 0);
    // The map starts through the server's "map" command, queued.
    EXPECT_EQ(takeQueued(), c.started ? "map sv_test_level\n" : "");
    EXPECT_EQ(Party_StandInIsPumpEnabled(), c.started);
    if (!c.started) continue;
    EXPECT_EQ(Party_StandInGetMember(0)->gameSkill, 3);
    EXPECT_EQ(SV_CoopGetState()->levelSeed, 31337);
    EXPECT_EQ(SV_CoopGetState()->frameDelay, 1) << "a delay below 1 becomes 1";
    EXPECT_EQ(Dvar_GetIntByName("specops_map_groupnum"), 5);
    // The session's player has no address of its own here, so slot 0 gets a placeholder whose port
    // is 100 plus the slot number.
    EXPECT_EQ(CL_GetClientConnection(0)->serverAddress.port, 100);
  }
}

TEST_F(CoopSessionTest, ARejectLeavesCoopModeWithItsReasonAsTheErrorText) {
  Peer lobby;
  CL_SendCoopConnect(lobby.adr());
  lobby.lines();
  // Switched on by hand, so that the check below shows the reject clearing it.
  Dvar_SetBoolByName("coop", true);
  std::string text;
  const int32_t code =
      ExpectComError([&] { lobby.deliverText("coopReject COOP_WRONGSTATE"); }, &text);
  EXPECT_EQ(code, ERR_DROP);
  EXPECT_EQ(text, "COOP_WRONGSTATE");
  EXPECT_FALSE(CL_IsCoopSession());
  EXPECT_FALSE(Dvar_GetBoolByName("coop"));
  EXPECT_EQ(Party_StandInGetDisbandCount(), 1);
  // A reason with format directives reaches the text as it was sent (the
  // line reader keeps '%' out of command lines, so the text shows '.').
  CL_SetCoopSession(true);
  ExpectComError([&] { lobby.deliverText("coopReject %s%n%x"); }, &text);
  // Each '%' became '.', so "%s%n%x" reads ".s.n.x". Had the text been used as a format, the
  // directives would have been expanded instead.
  EXPECT_EQ(text, ".s.n.x");
}

TEST_F(CoopSessionTest, CommandWordsAndTheirCase) {
  CL_SetCoopSession(true);
  struct Case {
    const char* line;
    bool known;
  };
  // Two rules are mixed here. Words such as "coopAccept", "v" and "openport" match in any case,
  // while "chkint", "RA", "coopDis", "coopLoaded" and "coopRestart" must match exactly. A longer
  // word such as "coopAcceptX" is unknown, so the whole word counts.
  const Case cases[] = {
      {"COOPACCEPT", true},    {"coopaccept", true},   {"CoopLaunch", true},  {"V", true},
      {"OPENPORT", true},      {"vT", true},           {"chkint 5", true},    {"CHKINT 5", false},
      {"RA", true},            {"ra", false},          {"coopDis bye", true}, {"COOPDIS bye", false},
      {"coopLoaded", true},    {"COOPLOADED", false},  {"coopRestart", true}, {"COOPRESTART", false},
      {"exe_check_fail", true}, {"infoResponse", true}, {"getinfo", true},    {"stats", true},
      {"coopAcceptX", false},  {"hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint8_t none[1];
    MsgBuffer m;
    // A message of size zero: commands that want values find none, and the return value tells only
    // whether the word was recognised.
    MSG_Init(&m, none, 0);
    // The command function is called below the packet entry, so the line is tokenized by hand.
    // Each tokenizing needs its matching end call before the next row.
    Cmd_TokenizeString(c.line, 0);
    const bool known = SV_CoopConnectionlessCommand(0, NetAdr{}, &m, 0);
    Cmd_EndTokenizedString();
    EXPECT_EQ(known, c.known);
  }
}

TEST_F(CoopSessionTest, ExecutableChecksAndTheLaunchModeHandOver) {
  CL_SetCoopSession(true);
  Peer peer;
  peer.deliverText("exe_check");
  EXPECT_EQ(peer.lines(), std::vector<std::string>{"SP"});
  peer.deliverText("party joinParty 3");
  EXPECT_EQ(peer.lines(), std::vector<std::string>{"exe_check_fail"});
  // The second word decides here: the line is refused although its first word is not a command.
  peer.deliverText("x pa_joinrequest");
  EXPECT_EQ(peer.lines(), std::vector<std::string>{"exe_check_fail"});

  peer.deliverText("SP");
  EXPECT_EQ(Matchmaking_GetLaunchState(), 0) << "only while joining";
  // "SP" was ignored in the state before; the same word now moves the state on from joining to
  // continue.
  Matchmaking_StandInSetLaunchState(MATCHMAKING_LAUNCH_JOINING);
  peer.deliverText("SP");
  EXPECT_EQ(Matchmaking_GetLaunchState(), MATCHMAKING_LAUNCH_CONTINUE);

  // Set again because the "SP" above has moved the state on.
  Matchmaking_StandInSetLaunchState(MATCHMAKING_LAUNCH_JOINING);
  peer.deliverText("coop");
  EXPECT_TRUE(Matchmaking_StandInIsLaunchSignalled());
  EXPECT_EQ(Com_GetLaunchMode(), Com_GetLaunchModeForTag("coop"));
  EXPECT_EQ(takeQueued(), std::string(Com_GetCurrentLaunchMode()->startCommandLine) + "\n");
  // The launch mode belongs to the engine and no reset in SetUp puts it back.
  Com_ResetLaunchMode();
}

TEST_F(CoopSessionTest, OnlyThePeerEndsTheSessionAndOnlyThePartyHostOpensAPort) {
  SV_CoopOpenLobby();
  Peer joiner;
  joiner.deliver([](MsgBuffer* m) { writeConnect(m, 0x5000); });
  joiner.lines();
  Peer stranger;
  stranger.deliver([](MsgBuffer* m) {
    MSG_WriteString(m, "coopDis");
    MSG_WriteString(m, "from a stranger");
  });
  EXPECT_FALSE(SV_CoopHasPendingError());
  joiner.deliver([](MsgBuffer* m) {
    MSG_WriteString(m, "coopDis");
    // The directive must come out unchanged, which shows the reason is stored as text and not
    // formatted.
    MSG_WriteString(m, "COOP_CLIENTDROP %d");
  });
  EXPECT_TRUE(SV_CoopHasPendingError());
  EXPECT_STREQ(SV_CoopGetPendingError(), "COOP_CLIENTDROP %d");
  joiner.deliver([](MsgBuffer* m) {
    MSG_WriteString(m, "coopDis");
    MSG_WriteString(m, "second");
  });
  EXPECT_STREQ(SV_CoopGetPendingError(), "COOP_CLIENTDROP %d") << "the first stays pending";

  // "openport" from the party host while its session connects: this machine
  // connects to the sender. From anybody else: nothing.
  SV_CoopReset();
  Peer host;
  Party_StandInSetActive(true);
  Party_StandInSetConnecting(host.adr());
  CL_SetCoopSession(true);
  stranger.deliverText("openport");
  // The connect is made through the command buffer, so it is run before looking at the socket. For
  // the stranger this makes the silence meaningful: a queued connect would have been sent by now.
  Cbuf_Execute(0, 0);
  EXPECT_TRUE(stranger.lines().empty());
  host.deliverText("openport");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(host.lines(), std::vector<std::string>{"coopConnect"});
  EXPECT_TRUE(SV_CoopGetState()->awaitingAccept);
}

TEST_F(CoopSessionTest, APortProbeAnswersTheCheckBeforeTheCurrentOne) {
  Peer host;
  CL_SetCoopSession(true);
  Party_StandInSetHostAddress(&host.adr());
  host.deliverText("chkint 0");
  EXPECT_TRUE(host.lines().empty());
  EXPECT_TRUE(host.raw().empty());
  // Minus one asks for the check before the current one, and this is the one that is answered; 0,
  // just above, gets no reply.
  host.deliverText("chkint -1");
  // Called to move the datagram from the socket into raw_. The answer is no reliable message, so
  // the list returned here is of no use.
  host.lines();
  ASSERT_EQ(host.raw().size(), 1u);
  EXPECT_EQ(host.raw()[0], (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0}));
}

TEST_F(CoopSessionTest, PacketsComeThroughTheEventLoopInCoopMode) {
  Peer peer;
  // A bare socket and not a Peer, because the packet has to travel through the router's port and
  // the engine's own reading.
  TestUdpSocket sender;
  // A machine the online layer knows: a stranger's datagram is read only
  // when it opens a session.
  ASSERT_GE(Live_StandInRegisterLoopbackPort(sender.port()), 0);
  // A datagram to the online router, as the peer's machine sends it.
  uint8_t data[32];
  MsgBuffer m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, -1);
  MSG_WriteString(&m, "exe_check");
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  ASSERT_TRUE(sender.sendTo(router, TestDatagram(std::vector<uint8_t>(data, data + m.curSize))));
  CL_SetCoopSession(true);
  std::vector<uint8_t> reply;
  bool answered = false;
  // Each round gives the loop a chance to read the datagram and waits up to 5 ms for the answer,
  // so a missing answer fails after about half a second instead of hanging.
  for (int32_t i = 0; i < 100 && !answered; ++i) {
    Com_EventLoop();
    answered = sender.receive(&reply, 5);
  }
  ASSERT_TRUE(answered);
  // Marker, "RM" with its terminator, sequence 0, the length 3 with its lowest byte first, then
  // "SP" with its terminator: 4 + 3 + 1 + 4 + 3 = 15 bytes.
  const std::vector<uint8_t> expected{0xFF, 0xFF, 0xFF, 0xFF, 'R', 'M', 0, 0, 3, 0, 0, 0, 'S', 'P', 0};
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.end() - 2), expected);
}

// ---------------------------------------------------------------------------
// Who may speak
// ---------------------------------------------------------------------------

// Each command acts for the sender the session's state names and does
// nothing when the same bytes come from another machine, however well
// known: every case is arranged afresh and delivered once from each.
TEST_F(CoopSessionTest, EachCommandActsOnlyForTheSenderItsStateNames) {
  struct Case {
    const char* name;
    // Brings the session into the state in which the named peer is the one entitled to send the
    // command, and empties that peer's socket where messages were sent.
    std::function<void(Peer& named)> arrange;
    std::function<void(MsgBuffer*)> write;
    // Tells whether the command took effect. The cases that look at queued commands take them off
    // the buffer, so it is called once for each delivery.
    std::function<bool()> acted;
    bool raises = false;  // acting is the common error
  };
  auto acceptFrom = [](Peer& host) {
    CL_SendCoopConnect(host.adr());
    host.lines();
  };
  auto joinerAccepted = [](Peer& joiner) {
    SV_CoopOpenLobby();
    joiner.deliver([](MsgBuffer* m) { writeConnect(m, 0x5000); });
    joiner.lines();
  };
  const Case cases[] = {
      {"coopAccept from the host asked", acceptFrom, [](MsgBuffer* m) { writeAccept(m, AcceptValues{}); },
       [] { return SV_CoopIsLinked(); }},
      {"coopLaunch from the host being joined", acceptFrom, [](MsgBuffer* m) { writeLaunch(m, LaunchValues{}); },
       [] { return takeQueued() == "map sv_test_level\n"; }},
      {"coopLaunch from the connected host",
       [&](Peer& host) {
         acceptFrom(host);
         host.deliver([](MsgBuffer* m) { writeAccept(m, AcceptValues{}); });
         host.lines();
         ASSERT_TRUE(SV_CoopIsLinkedRemotely());
       },
       [](MsgBuffer* m) { writeLaunch(m, LaunchValues{}); }, [] { return takeQueued() == "map sv_test_level\n"; }},
      {"coopReject from the host being joined", acceptFrom,
       [](MsgBuffer* m) { MSG_WriteString(m, "coopReject COOP_FULL"); }, [] { return !CL_IsCoopSession(); }, true},
      {"coopInvitation from the lobby asked",
       [](Peer& lobby) {
         SV_CoopStartSearch(lobby.adr());
         lobby.lines();
       },
       [](MsgBuffer* m) {
         MSG_WriteString(m, "coopInvitation");
         MSG_WriteInt64(m, 0x55);
         uint8_t block[LIVE_SESSION_BLOCK_SIZE] = {127, 0, 0, 1, 0x12, 0x34};
         MSG_WriteData(m, block, sizeof(block));
         MSG_WriteInt64(m, 0x2000);
         MSG_WriteString(m, "Lobby");
         MSG_WriteShort(m, 0);
       },
       [] { return takeQueued().rfind("connect ", 0) == 0; }},
      {"coopSearchedReject from the lobby asked",
       [](Peer& lobby) {
         SV_CoopStartSearch(lobby.adr());
         lobby.lines();
         // A refusal is tied to the session being joined as well as to the search, so matchmaking
         // is pointed at the same lobby.
         Matchmaking_StandInSetJoining(&lobby.adr());
       },
       [](MsgBuffer* m) { MSG_WriteString(m, "coopSearchedReject COOP_FULL"); },
       [] { return !SV_CoopGetState()->awaitingInvitation; }},
      {"coopAcceptAck from the joiner", joinerAccepted,
       [](MsgBuffer* m) {
         MSG_WriteString(m, "coopAcceptAck");
         MSG_WriteInt64(m, 0x5000);
         MSG_WriteLong(m, 1);
         MSG_WriteLong(m, 2);
         MSG_WriteLong(m, 3);
         MSG_WriteString(m, "card");
       },
       [] { return !SV_CoopGetState()->acceptUnacknowledged; }},
      {"coopDis from the peer", joinerAccepted,
       [](MsgBuffer* m) {
         MSG_WriteString(m, "coopDis");
         MSG_WriteString(m, "bye");
       },
       [] { return SV_CoopHasPendingError(); }},
  };
  for (const Case& c : cases) {
    for (const bool fromNamed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fromNamed ? "" : ", sent by another machine"));
      SV_CoopReset();
      SV_CoopInitLevel();  // no pending error
      Live_StandInReset();
      Live_StandInSetXuid(OWN_ID);
      ReliableMsg_ResetAll();
      Cbuf_Init();
      CL_SetConnectionState(0, 0);
      Peer named;
      Peer other;
      CL_SetCoopSession(true);
      c.arrange(named);
      // Drops anything the arrangement itself queued, so that acted sees only what the delivery
      // causes.
      takeQueued();
      Peer& sender = fromNamed ? named : other;
      std::string text;
      // Only the named sender's packet should raise the error. The other machine's packet is
      // delivered without the wrapper, as it must pass without one.
      if (c.raises && fromNamed) {
        EXPECT_EQ(ExpectComError([&] { sender.deliver(c.write); }, &text), ERR_DROP);
      } else {
        sender.deliver(c.write);
      }
      EXPECT_EQ(c.acted(), fromNamed);
      if (!fromNamed) {
        EXPECT_TRUE(other.lines().empty()) << "dropped unanswered";
      }
      Dvar_SetIntByName("g_gameskill", 1);
    }
  }
  // The last case leaves a pending error behind, which the level initialisation clears and
  // TearDown does not touch.
  SV_CoopReset();
  SV_CoopInitLevel();
}

// A launch fills the slots of the session's players that have no address
// with placeholders: none of them is an address any sender comes from.
TEST_F(CoopSessionTest, APlaceholderSlotMatchesNoSender) {
  CL_SetCoopSession(true);
  Peer first;  // the first address the online layer registered
  Peer host;
  CL_SendCoopConnect(host.adr());
  host.lines();
  LaunchValues launch;
  // Two players give slots 0 and 1, with the placeholder ports 100 and 101.
  launch.playerCount = 2;
  host.deliver([&](MsgBuffer* m) { writeLaunch(m, launch); });
  ASSERT_EQ(takeQueued(), "map sv_test_level\n");
  for (int32_t slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    const NetAdr& placeholder = CL_GetClientConnection(slot)->serverAddress;
    EXPECT_EQ(placeholder.type, NA_IP);
    EXPECT_EQ(placeholder.port, 100 + slot);
    // Asks only whether the address is registered; no record is wanted, so the pointer is null.
    EXPECT_FALSE(Live_GetRegisteredAddr(&placeholder, nullptr));
    for (const Peer* p : {&first, &host}) EXPECT_FALSE(NET_CompareAdr(placeholder, p->adr()));
  }
  EXPECT_LT(SV_CoopPeerIndexForAdr(first.adr()), 0) << "the first registered machine is no peer";
}

// The lobby registers a stranger only for an opening request of this build
// while it takes joiners and has none; once its joiner is linked, a crowd
// of strangers registers nothing and the joiner is read as before; when the
// joiner leaves (its "coopDis" ends the game through the frame's error
// path), its entry is freed.
TEST_F(CoopSessionTest, StrangersOpenOnlyALobbyAndALeavingPeerFreesItsEntry) {
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  // Packs a packet for the wire, since these tests send through the router's port and not through
  // deliver.
  auto datagram = [](const std::function<void(MsgBuffer*)>& write) {
    uint8_t data[256];
    MsgBuffer m;
    MSG_Init(&m, data, sizeof(data));
    MSG_WriteLong(&m, -1);
    write(&m);
    return TestDatagram(std::vector<uint8_t>(data, data + m.curSize));
  };
  // Twenty rounds with a short pause, so that datagrams sent over loopback have time to arrive.
  // The checks for "nothing happened" depend on this wait too.
  auto pump = [] {
    for (int32_t i = 0; i < 20; ++i) {
      Com_EventLoop();
      usleep(500);
    }
  };
  // The joiner and the crowd send these same bytes with the same player id, so the address they
  // come from is the only thing that sets them apart.
  const std::vector<uint8_t> connect = datagram([](MsgBuffer* m) { writeConnect(m, 0x5000); });
  const std::vector<uint8_t> otherBuild =
      datagram([](MsgBuffer* m) { writeConnect(m, 0x5000, Com_GetNetworkProtocol() ^ 1); });
  const std::vector<uint8_t> probe = datagram([](MsgBuffer* m) { MSG_WriteString(m, "exe_check"); });

  SV_CoopOpenLobby();
  // Counted after the lobby is open; the later checks compare with this number and not with a
  // fixed one.
  const int32_t before = Live_StandInGetRegisteredCount();
  TestUdpSocket stranger;
  for (const auto* d : {&otherBuild, &probe}) {
    ASSERT_TRUE(stranger.sendTo(router, *d));
    pump();
    EXPECT_EQ(Live_StandInGetRegisteredCount(), before) << "no opening request of this build";
  }
  EXPECT_FALSE(SV_CoopIsLinked());

  // A plain socket, because a Peer would register itself and hide whether the lobby does it.
  TestUdpSocket joiner;
  ASSERT_TRUE(joiner.sendTo(router, connect));
  pump();
  ASSERT_TRUE(SV_CoopIsLinkedRemotely());
  EXPECT_EQ(Live_StandInGetRegisteredCount(), before + 1);
  // A copy and not a reference: the slot is given up when the joiner leaves, and the address is
  // needed after that to ask for its entry.
  const NetAdr joinerAdr = CL_GetClientConnection(0)->serverAddress;
  LiveAddrRecord record{};
  ASSERT_TRUE(Live_GetRegisteredAddr(&joinerAdr, &record));
  EXPECT_EQ(record.port, htons(joiner.port()));
  std::vector<uint8_t> reply;
  EXPECT_TRUE(joiner.receive(&reply, 200)) << "the accept went to the joiner";

  // The sockets are kept open together, so each of the 64 has its own port and counts as a
  // different machine.
  std::vector<std::unique_ptr<TestUdpSocket>> crowd;
  for (int32_t i = 0; i < 64; ++i) {
    crowd.push_back(std::make_unique<TestUdpSocket>());
    ASSERT_TRUE(crowd.back()->sendTo(router, connect));
  }
  pump();
  EXPECT_EQ(Live_StandInGetRegisteredCount(), before + 1) << "the linked lobby takes no stranger";
  EXPECT_TRUE(NET_CompareAdr(CL_GetClientConnection(0)->serverAddress, joinerAdr));
  // This joiner has not acknowledged yet, so the crowd came while the acceptance was still open.
  ASSERT_TRUE(SV_CoopIsAcceptPending());
  ASSERT_TRUE(joiner.sendTo(router, datagram([](MsgBuffer* m) {
    MSG_WriteString(m, "coopAcceptAck");
    MSG_WriteInt64(m, 0x5000);
    MSG_WriteLong(m, 1);
    MSG_WriteLong(m, 2);
    MSG_WriteLong(m, 3);
    MSG_WriteString(m, "card");
  })));
  pump();
  EXPECT_FALSE(SV_CoopIsAcceptPending()) << "the joiner is still read";

  ASSERT_TRUE(joiner.sendTo(router, datagram([](MsgBuffer* m) {
    MSG_WriteString(m, "coopDis");
    MSG_WriteString(m, "EXE_LEFT");
  })));
  pump();
  ASSERT_TRUE(SV_CoopHasPendingError());
  // The pending error is taken from inside the command buffer, so it is raised while Com_Frame
  // runs and is caught where the frame handles errors, not in the test.
  Cbuf_AddCallback(0, [](int32_t) { SV_CoopTakePendingError(); });
  // Gives the frame some time to run on, as the virtual clock is otherwise not moved here.
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_FALSE(CL_IsCoopSession());
  EXPECT_EQ(Live_StandInGetRegisteredCount(), before) << "the joiner's entry is free";
  EXPECT_FALSE(Live_GetRegisteredAddr(&joinerAdr, nullptr));
  // Freeing the joiner's entry must leave this machine's own entry where it was.
  EXPECT_EQ(Live_GetOwnAddressIndex(), LIVE_OWN_ADDRESS_INDEX);
}

}  // namespace
