// The co-op level in the started engine against a test socket standing in
// for the peer machine: input packets and frames, the frame wait and the
// running of frames, the sync checksum and the frame tuning; the player
// data, its "N" commands and the chunk exchange; the session step, the
// pending error and the small server operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/cl_cmd_queue.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "effects/fx_standin.h"
#include "server/sv_game_standin.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_public.h"
#include "net/net.h"
#include "net/net_protocol.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/test_engine.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_session.h"
#include "server/sv_coop_usercmd.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "server/sv_sync.h"
#include "support/expect_error.h"

namespace {

// The joiner's side: the peer (the lobby) is client 0, this machine 1.
constexpr int32_t PEER = 0;
// These number the player slots for SV_GetClient and SV_CoopRunInputFrame. The peer's connection
// is a separate numbering: the tests reach it as CL_GetClientConnection(0).
constexpr int32_t SELF = 1;

// The peer machine: a socket the online stand-in knows.
class PeerSocket {
 public:
  PeerSocket() {
    EXPECT_TRUE(socket_.ok());
    adr_.type = NA_IP;
    adr_.addrIndex = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(socket_.port()));
    adr_.port = htons(socket_.port());
    Live_FillRegisteredAdr(&adr_);
  }
  // This is the registered form of the address, the one to pass as the sender when a test calls a
  // packet handler directly instead of using the socket.
  const NetAdr& adr() const { return adr_; }
  // A datagram (body and checksum) to this machine's online router.
  bool send(const std::vector<uint8_t>& body) const {
    return socket_.sendTo(Live_StandInGetRouterPort(), TestDatagram(body));
  }
  // The bodies of the datagrams that came within timeoutMs.
  std::vector<std::vector<uint8_t>> received(int timeoutMs = 30) {
    // The bodies come in order of arrival, and an empty result means nothing came within the first
    // wait. Once one datagram is in, each further wait is cut to 10 ms, so draining a burst costs
    // little more than the first timeout.
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> d;
    while (socket_.receive(&d, timeoutMs)) {
      // The last two bytes of each datagram are its checksum and are cut off here. The channel's
      // sequence number, or the four 0xFF bytes of a connectionless packet, stays at the front,
      // which is why many tests start reading at offset 4.
      out.emplace_back(d.begin(), d.end() - 2);
      timeoutMs = 10;
    }
    return out;
  }

 private:
  TestUdpSocket socket_;
  NetAdr adr_{};
};

// One frame of a test packet; counts and length as written unless set.
struct Frame {
  int32_t number;
  int32_t serverTime;
  std::vector<UserCmd> cmds = {};
  std::vector<std::string> strings = {};
  int32_t checksum = 0;
  // In this field and the two counts below, -1 means the true value. Any value from 0 up changes
  // just the number announced in the frame's head, while the bytes behind it stay as coded, so a
  // test can announce more than it sends.
  int32_t length = -1;
  int32_t commandCount = -1;
  int32_t stringCount = -1;
};
// The tests fill this by position: number, acks, frames, cutTo, dropTail. A field inserted between
// these would silently shift the meaning of their initialisers.
struct Packet {
  int32_t number;
  std::vector<int32_t> acks = {};
  std::vector<Frame> frames = {};
  int32_t cutTo = -1;    // keep only this many bytes
  int32_t dropTail = 0;  // or drop this many from the end
};

// The packet's bytes behind its server id, the commands coded against
// *base as the peer's sender codes them.
std::vector<uint8_t> build(const Packet& p, UserCmd* base) {
  std::vector<uint8_t> bytes(65536);
  MsgBuffer m;
  MSG_Init(&m, bytes.data(), static_cast<int32_t>(bytes.size()));
  MSG_WriteLong(&m, p.number);
  // Both counts come straight from the vectors, with no limit applied here, so that a 17th ack or
  // a ninth frame reaches the reader as a well-formed but excessive packet.
  MSG_WriteByte(&m, static_cast<int32_t>(p.acks.size()));
  for (int32_t a : p.acks) MSG_WriteLong(&m, a);
  MSG_WriteByte(&m, static_cast<int32_t>(p.frames.size()));
  for (const Frame& f : p.frames) {
    // The commands are coded into a buffer of their own first, because their byte length stands in
    // the frame's head, ahead of the data itself.
    uint8_t data[4096];
    MsgBuffer d;
    MSG_Init(&d, data, sizeof(data));
    // Each command is coded against the one before it, across frames and also across packets,
    // since *base keeps the last command after the return. Leaving a packet out or reading it
    // twice would therefore put the sender's base and the reader's out of step.
    for (UserCmd c : f.cmds) {
      MSG_WriteCoopUsercmd(&d, base, &c);
      *base = c;
    }
    MSG_WriteLong(&m, f.number);
    MSG_WriteLong(&m, f.serverTime);
    MSG_WriteLong(&m, f.checksum);
    // The head of a frame is 4 + 4 + 4 + 2 + 1 + 1 = 16 bytes: number, time, checksum, data
    // length, command count and string count.
    MSG_WriteShort(&m, f.length >= 0 ? f.length : d.curSize);
    MSG_WriteByte(&m, f.commandCount >= 0 ? f.commandCount : static_cast<int32_t>(f.cmds.size()));
    MSG_WriteByte(&m, f.stringCount >= 0 ? f.stringCount : static_cast<int32_t>(f.strings.size()));
    MSG_WriteData(&m, data, d.curSize);
    for (const std::string& s : f.strings) MSG_WriteString(&m, s.c_str());
  }
  // A cutTo of 0 or more wins and dropTail is then ignored. With the defaults of -1 and 0 the
  // packet is exactly what was written.
  bytes.resize(static_cast<size_t>(p.cutTo >= 0 ? p.cutTo : m.curSize - p.dropTail));
  return bytes;
}

// The time given here is the command's own. The frame that carries it has a separate serverTime,
// and the tests that run peer frames set both to the same value.
UserCmd command(int32_t time, int8_t forward, uint32_t weapon = 0) {
  UserCmd c{};
  c.serverTime = time;
  c.forwardMove = forward;
  c.weapon = weapon;
  c.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
  return c;
}

// The engine is started once for the whole suite and stays up, so SetUp and TearDown have to put
// back whatever state the tests share. Dvars are not among it: a test that changes one the others
// rely on sets it back itself before it ends.
class CoopFrames : public ::testing::Test {
 protected:
  // The install folder and the console input are created before the engine starts and are held by
  // static pointers that are not deleted, so they last as long as the engine that was started with
  // them.
  static void SetUpTestSuite() {
    static TestInstallFolder* install = new TestInstallFolder();
    static TestConsoleInput* console = new TestConsoleInput();
    (void)install;
    (void)console;
    TestStartEngine();
    ASSERT_TRUE(Com_IsInitDone());
  }
  void SetUp() override {
    // The virtual clock runs on from test to test. The jump of ten seconds makes times left over
    // from an earlier test clearly old.
    ShimClock_AdvanceMs(10000);
    SV_CoopReset();
    Live_StandInReset();
    Live_StandInResetCoop();
    ReliableMsg_ResetAll();
    Cbuf_Init();
    // Registered after the reset, which forgets every address.
    peer = std::make_unique<PeerSocket>();
    // A linked session as the joiner sees it: the lobby is the peer.
    CL_SetCoopSession(true);
    // The connection's address and the packet channel must name the same peer. Input from another
    // address is answered with a disconnect instead of being read, as the stranger in the channel
    // test shows.
    CL_GetClientConnection(0)->serverAddress = peer->adr();
    CL_SetupCoopChannel(0, peer->adr());
    SV_SetLocalClientCount(2);
    SV_CoopResetSession();
    // Clearing the whole client also empties its player data, dirty bits, received chunk mask and
    // last command, so a test can compare these with zero. Both states are set afterwards, as the
    // memset would wipe them.
    for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) {
      ServerClient* client = SV_GetClient(c);
      std::memset(client, 0, sizeof(*client));
      client->state = SV_CLIENT_ACTIVE;
      client->coopState = SV_COOP_CONN_ACTIVE;
    }
    // The coding base goes back to an empty command together with the input tables reset above.
    // Both ends have to start from the same command, or the first coded one would be decoded to
    // other values.
    base = UserCmd{};
  }
  // This leaves a single local client and no co-op state behind. The command buffer is emptied
  // too, so no text queued by a test is run later.
  void TearDown() override {
    SV_CoopReset();
    SV_SetLocalClientCount(1);
    SV_CoopResetSession();
    for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) std::memset(SV_GetClient(c), 0, sizeof(ServerClient));
    Live_StandInResetCoop();
    Cbuf_Init();
  }
  // SV_CoopReadInputPacket on the packet's bytes.
  bool read(const Packet& p) {
    // Building moves the fixture's base on even when the reader then refuses the packet. A test
    // that goes on with commands after a refusal has to reset base and the tables together.
    std::vector<uint8_t> bytes = build(p, &base);
    MsgBuffer m;
    MSG_InitReadOnly(&m, bytes.data(), static_cast<int32_t>(bytes.size()));
    MSG_BeginReading(&m);
    return SV_CoopReadInputPacket(&m);
  }
  // This returns whatever the slot holds, not necessarily the frame asked for. Frames 3 and 19
  // share a slot, since 19 & 15 = 3, so a test checks the number field to learn whether its frame
  // is there; -1 marks an empty slot.
  const CoopReceivedFrame& frame(int32_t number) {
    return SV_CoopGetInputTables()->receivedFrames[number & (COOP_INPUT_SLOTS - 1)];
  }
  std::unique_ptr<PeerSocket> peer;
  UserCmd base{};
};

// ---------------------------------------------------------------------------
// Input packets
// ---------------------------------------------------------------------------

TEST_F(CoopFrames, MalformedPacketsFailAndLeaveNothingOfThemBehind) {
  std::vector<Frame> nine;
  for (int32_t i = 0; i < 9; ++i) nine.push_back({i, 300 + 50 * i});
  std::vector<int32_t> seventeen(17, 0);
  struct Case {
    const char* what;
    Packet packet;
    bool ok;
  };
  // The limits come in pairs, the last value accepted beside the first one refused: 8 and 9
  // frames, 16 and 17 acks, 32 and 33 commands. In the cut strings case "say hi" takes 7 bytes
  // with its terminator, and dropping 3 leaves "say " without an end.
  const Case cases[] = {
      {"eight frames", {1, {}, std::vector<Frame>(nine.begin(), nine.begin() + 8)}, true},
      {"a ninth frame", {1, {}, nine}, false},
      {"16 acks", {1, std::vector<int32_t>(16, 0), {{0, 300}}}, true},
      {"a 17th ack", {1, seventeen, {{0, 300}}}, false},
      {"length 2048", {1, {}, {{0, 300, {}, {}, 0, 2048}}, -1}, false},  // 2048 announced, none there
      {"length 2049", {1, {}, {{0, 300, {}, {}, 0, 2049}}}, false},
      {"32 commands", {1, {}, {{0, 300, std::vector<UserCmd>(32, command(300, 1))}}}, true},
      {"33 commands", {1, {}, {{0, 300, {}, {}, 0, -1, 33}}}, false},
      {"33 strings", {1, {}, {{0, 300, {}, {}, 0, -1, -1, 33}}}, false},
      {"a negative frame number", {1, {}, {{-1, 300}}}, false},
      // Packet head 6 bytes, frame head 16: the data starts at 22.
      {"cut inside a frame's data", {1, {}, {{0, 300, {command(300, 5)}, {"say hi"}}}, 24}, false},
      {"cut inside its strings", {1, {}, {{0, 300, {command(300, 5)}, {"say hi"}}}, -1, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case sends packet number 1. Without this reset an accepted case would leave number 1
    // in its slot, and the next packet would count as a repeat instead of being judged on its
    // contents.
    SV_CoopResetInput();
    base = UserCmd{};
    EXPECT_EQ(read(c.packet), c.ok);
    const CoopInputTables* t = SV_CoopGetInputTables();
    if (!c.ok) {
      EXPECT_EQ(t->receivedPackets[1].number, -1) << "the packet is not kept";
      // All slots are checked, not just those of the bad frame. With nine frames the first eight
      // are well formed, and none of them may stay: a packet is taken whole or not at all.
      for (const CoopReceivedFrame& f : t->receivedFrames) EXPECT_EQ(f.number, -1) << "nor any frame of it";
    } else {
      EXPECT_EQ(t->receivedPackets[1].number, 1);
    }
  }
}

TEST_F(CoopFrames, APacketAtOrBelowItsSlotsNumberIsIgnoredWithItsAcksAndFrames) {
  // Packets 5, 21 and 37 share slot 5, as each leaves 5 when masked with 15. Once 21 is in, 5 is
  // older and a second 21 is a repeat, so both are skipped with a result of true; 37 is newer and
  // replaces it.
  ASSERT_TRUE(read({21, {}, {{0, 300}}}));
  EXPECT_TRUE(read({5, {}, {{1, 350}}})) << "old: ignored, not malformed";
  EXPECT_TRUE(read({21, {}, {{2, 400}}}));
  EXPECT_EQ(frame(1).number, -1);
  EXPECT_EQ(frame(2).number, -1);
  EXPECT_EQ(SV_CoopGetInputTables()->receivedPackets[5].number, 21);
  // Frame 1 was carried by the ignored packet 5 as well. It is taken now, which shows that
  // ignoring that packet left no trace that would block the frame later.
  EXPECT_TRUE(read({37, {}, {{1, 350}}}));
  EXPECT_EQ(frame(1).number, 1);
}

TEST_F(CoopFrames, ARepeatedFrameOverwritesAndOneSixteenAheadOfAnUnconsumedOneFails) {
  ASSERT_TRUE(read({0, {}, {{3, 300, {command(300, 1)}}}}));
  const int32_t arrival = frame(3).arrivalTime;
  // The clock moves between the two copies so that a new arrival stamp would differ from the first
  // one. The content of the repeat is taken over, the time of arrival is not.
  ShimClock_AdvanceMs(10);
  ASSERT_TRUE(read({1, {}, {{3, 350, {command(350, 2)}}}}));
  EXPECT_EQ(frame(3).serverTime, 350);
  EXPECT_EQ(frame(3).arrivalTime, arrival) << "the same frame again";
  // Frame 19 needs the slot of frame 3, which has not run yet. Overwriting it would lose input
  // that this machine still has to run, so the packet fails instead.
  EXPECT_FALSE(read({2, {}, {{19, 400}}})) << "frame 3 never ran";
  // The frame is found by time 350, the value of the second copy; the 300 it first came with is
  // gone. Running it marks it consumed and frees the slot for frame 19.
  SV_CoopRunInputFrame(PEER, 350);
  EXPECT_TRUE(read({3, {}, {{19, 400}}}));
  EXPECT_EQ(frame(19).number, 19);
  EXPECT_EQ(frame(19).consumedTime, -1);
}

TEST_F(CoopFrames, ThroughThePacketChannelAMalformedPacketEndsTheSession) {
  // The datagram body as the peer's packet channel sends it.
  auto deliver = [&](int32_t sequence, uint32_t serverId, const Packet& p) {
    // Twelve bytes go in front of the packet: the channel's sequence, the protocol and the server
    // id, four bytes each. There is no checksum, because the body is handed to SV_CoopPacketEvent
    // without passing through a socket.
    std::vector<uint8_t> body(4);
    std::memcpy(body.data(), &sequence, 4);
    const int32_t head[2] = {static_cast<int32_t>(Com_GetNetworkProtocol()), static_cast<int32_t>(serverId)};
    body.resize(12);
    std::memcpy(body.data() + 4, head, sizeof(head));
    const std::vector<uint8_t> rest = build(p, &base);
    body.insert(body.end(), rest.begin(), rest.end());
    MsgBuffer m;
    MSG_InitReadOnly(&m, body.data(), static_cast<int32_t>(body.size()));
    SV_CoopPacketEvent(peer->adr(), &m);
  };
  // The sequence numbers rise with each new delivery, so the server id is the single reason for
  // this packet to be dropped.
  deliver(1, SV_GetServerId() + 1, {0, {}, {{0, 300}}});
  EXPECT_EQ(frame(0).number, -1) << "another level's packet is dropped";
  deliver(2, SV_GetServerId(), {0, {}, {{0, 300}}});
  EXPECT_EQ(frame(0).number, 0);
  EXPECT_EQ(SV_GetClient(PEER)->lastInputPacketTime, static_cast<int32_t>(Sys_Milliseconds()));
  // Packet 1 and frame 1 are both new to the input tables. What is repeated is the channel
  // sequence 2, so the refusal has to come from the channel, before the input reader.
  deliver(2, SV_GetServerId(), {1, {}, {{1, 350}}});
  EXPECT_EQ(frame(1).number, -1) << "the channel refuses a repeated sequence";
  std::string text;
  // The sequence is fresh and the server id right, so the packet gets as far as the input reader,
  // which refuses the length of 2049. On this path the refusal is raised as a drop error, where a
  // direct read just returns false.
  EXPECT_EQ(ExpectComError([&] { deliver(3, SV_GetServerId(), {1, {}, {{1, 350, {}, {}, 0, 2049}}}); }, &text),
            ERR_DROP);
  EXPECT_EQ(text, "A network error has occurred");
  // A stranger's input packet is answered "coopDis".
  PeerSocket stranger;
  // The first four bytes are 0 and not -1, so this is not taken for a connectionless packet but
  // goes the way of channel traffic, where the unknown address is noticed.
  std::vector<uint8_t> body(16, 0);
  MsgBuffer m;
  MSG_InitReadOnly(&m, body.data(), static_cast<int32_t>(body.size()));
  SV_CoopPacketEvent(stranger.adr(), &m);
  const auto answers = stranger.received();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers[0].data()) + 4), "coopDis");
}

// Sixty-four machines sending from their own ports, each an opening request
// of this build and an input packet like the peer's, register nothing and
// leave the peer connected: its own packets are read as before.
TEST_F(CoopFrames, SpoofedSourcesLeaveTheRunningSessionsPeerConnectedAndItsPacketsRead) {
  // The layout is that of the channel test above, but the body is returned instead of delivered:
  // here it travels through a real socket and the online router.
  auto inputPacket = [&](int32_t sequence, const Packet& p) {
    std::vector<uint8_t> body(12);
    const int32_t head[3] = {sequence, static_cast<int32_t>(Com_GetNetworkProtocol()),
                             static_cast<int32_t>(SV_GetServerId())};
    std::memcpy(body.data(), head, sizeof(head));
    const std::vector<uint8_t> rest = build(p, &base);
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
  };
  std::vector<uint8_t> opening(256);
  MsgBuffer m;
  MSG_Init(&m, opening.data(), static_cast<int32_t>(opening.size()));
  // A leading -1 marks a connectionless packet. The protocol written below is this machine's own,
  // so the request cannot be turned away for a mismatch there.
  MSG_WriteLong(&m, -1);
  MSG_WriteString(&m, "coopConnect");
  MSG_WriteLong(&m, static_cast<int32_t>(Com_GetNetworkProtocol()));
  MSG_WriteLong(&m, 0);
  MSG_WriteInt64(&m, 0x6000);
  MSG_WriteString(&m, "Spoofer");
  MSG_WriteLong(&m, 0);
  opening.resize(static_cast<size_t>(m.curSize));

  const int32_t registered = Live_StandInGetRegisteredCount();
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  // The sockets are kept open to the end of the test. That gives 64 different ports at the same
  // time, and each can be asked afterwards whether an answer came.
  std::vector<std::unique_ptr<TestUdpSocket>> spoofed;
  for (int32_t i = 0; i < 64; ++i) {
    spoofed.push_back(std::make_unique<TestUdpSocket>());
    ASSERT_TRUE(spoofed.back()->sendTo(router, TestDatagram(opening)));
    // The spoofed command is coded against an empty base that is swapped in and out again, so the
    // fixture's base does not move. If it did, the peer's packet below would be coded against a
    // command the reader has not taken.
    UserCmd spoofBase{};
    std::swap(base, spoofBase);
    ASSERT_TRUE(spoofed.back()->sendTo(router, TestDatagram(inputPacket(1, {0, {}, {{0, 300, {command(300, 9)}}}}))));
    std::swap(base, spoofBase);
  }
  // Channel sequence, packet number and frame number are the same as in the spoofed packets. Had
  // one of those been accepted, this packet would be refused as a repeat.
  ASSERT_TRUE(peer->send(inputPacket(1, {0, {}, {{0, 300, {command(300, 3)}}}})));
  // The server frame's reader, until the peer's frame is in (datagrams on
  // loopback arrive at once; the loop gives a loaded machine a moment).
  for (int32_t i = 0; i < 200 && frame(0).number != 0; ++i) {
    SV_CoopReadPackets();
    usleep(1000);
  }
  // The loop stops as soon as the peer's frame is in. One more read takes in datagrams still
  // waiting behind it before the state is checked.
  SV_CoopReadPackets();
  EXPECT_EQ(frame(0).number, 0) << "the peer's frame was read";
  EXPECT_EQ(frame(0).serverTime, 300);
  EXPECT_EQ(Live_StandInGetRegisteredCount(), registered) << "no spoofed source was registered";
  EXPECT_TRUE(NET_CompareAdr(CL_GetClientConnection(0)->serverAddress, peer->adr()));
  EXPECT_FALSE(SV_CoopHasPendingError());
  EXPECT_FALSE(SV_CoopGetState()->acceptUnacknowledged) << "no spoofed request was taken";
  for (const auto& s : spoofed) {
    std::vector<uint8_t> d;
    // A timeout of 0 does not wait: an answer would already have been sent during the reads above.
    EXPECT_FALSE(s->receive(&d, 0)) << "nobody answers a spoofed source";
  }
  // The peer's next packet is read as well.
  ASSERT_TRUE(peer->send(inputPacket(2, {1, {}, {{1, 350, {command(350, 4)}}}})));
  for (int32_t i = 0; i < 200 && frame(1).number != 1; ++i) {
    SV_CoopReadPackets();
    usleep(1000);
  }
  EXPECT_EQ(frame(1).number, 1);
}

// ---------------------------------------------------------------------------
// The frame wait and running frames
// ---------------------------------------------------------------------------

TEST_F(CoopFrames, TimesBelow250RunWithoutThePeerAndLaterOnesWaitForTheirFrame) {
  // The limit is exact: 249 needs no frame, 250 does.
  EXPECT_TRUE(SV_CoopInputReady(249));
  EXPECT_FALSE(SV_CoopInputReady(250));
  ASSERT_TRUE(read({0, {}, {{0, 250}, {1, 300}}}));
  EXPECT_TRUE(SV_CoopInputReady(250));
  SV_CoopRunInputFrame(PEER, 250);
  EXPECT_TRUE(SV_CoopInputReady(300));
  // Asking for 300 moved the check past frame 0, which has run, and stopped at frame 1, which has
  // not.
  EXPECT_EQ(SV_CoopGetInputTables()->nextFrameToCheck, 1);
  SV_CoopRunInputFrame(PEER, 300);
  EXPECT_FALSE(SV_CoopInputReady(350)) << "frame 2 has not come";
  // Frame 2 for 400 never ran, and 450 is asked for: the session broke.
  ASSERT_TRUE(read({1, {}, {{2, 400}}}));
  std::string text;
  // This is different from a frame that is merely late. A frame for 400 is there unused while the
  // game already asks for 450, so its input can no longer run at its time and waiting would not
  // help.
  EXPECT_EQ(ExpectComError([] { SV_CoopInputReady(450); }, &text), ERR_DROP);
  EXPECT_EQ(text, "@COOP_CLIENTDROP");
  // Outside a linked session every time is ready.
  CL_GetClientConnection(0)->serverAddress.type = NA_BOT;
  // Frame 2 for 400 is still unused, yet that no longer matters once the address type says there
  // is no linked peer.
  EXPECT_TRUE(SV_CoopInputReady(400));
}

TEST_F(CoopFrames, TwoFramesForOneTimeRunTogetherAndDriveThePeersPlayerInOrder) {
  // Both frames carry time 300, so one call has to run both, lower number first. The values 10 and
  // 20 and the two texts tell which came last.
  ASSERT_TRUE(read({0, {}, {{0, 300, {command(300, 10)}, {"first"}}, {1, 300, {command(300, 20)}, {"second"}}}}));
  SV_CoopRunInputFrame(PEER, 300);
  EXPECT_NE(frame(0).consumedTime, -1);
  EXPECT_NE(frame(1).consumedTime, -1);
  const ServerClient* client = SV_GetClient(PEER);
  EXPECT_EQ(client->lastUsercmd.cmd.forwardMove, 20) << "the later frame's command is the last";
  EXPECT_STREQ(client->lastClientCommand, "second");
  // The command the reader keeps as its last received one and the command the player was driven
  // with must agree in every byte, not just in the fields checked above.
  EXPECT_EQ(std::memcmp(&SV_CoopGetInputTables()->lastReceivedCmd, &client->lastUsercmd.cmd, sizeof(UserCmd)), 0);
  // Below 250 the strings are taken, the commands not.
  ASSERT_TRUE(read({1, {}, {{2, 200, {command(200, 99)}, {"early"}}}}));
  SV_CoopRunInputFrame(PEER, 200);
  EXPECT_EQ(client->lastUsercmd.cmd.forwardMove, 20);
  EXPECT_STREQ(client->lastClientCommand, "early");
}

TEST_F(CoopFrames, WeaponsThePlayerDoesNotHoldBecomeItsCurrentOnes) {
  GameClient* player = G_GetLocalClient(PEER);
  ASSERT_NE(player, nullptr);
  // These two values are what the player holds. They differ from each other, so a mix-up of main
  // and offhand weapon would be seen.
  player->ps.weapon = 0x1234;
  player->ps.offhandWeapon = 0x77;
  struct Case {
    const char* what;
    uint32_t weapon;
    uint32_t offhand;
  };
  // In 0x200 and 0x400 just bits above the index part are set, so the index is 0. In 0x1FF and
  // 0x1FE the index is 511 and 510, past the end of the weapon table. Both ways the command's
  // weapon is replaced by the current one.
  const Case cases[] = {
      {"index part 0", 0x200, 0x400},
      {"index beyond the weapon count", 0x1FF, 0x1FE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserCmd cmd = command(300, 0, c.weapon);
    cmd.offhand = c.offhand;
    SV_CoopFixCommandWeapons(PEER, &cmd);
    EXPECT_EQ(cmd.weapon, 0x1234u);
    EXPECT_EQ(cmd.offhand, 0x77u);
  }
  *player = GameClient{};
}

TEST_F(CoopFrames, OwnFramesAreMadeAheadRunHereAtTheirTimeAndResentUntilAcknowledged) {
  Dvar_SetIntByName("coop_frameDelay", 2);
  UserCmd own = command(0, 64);
  CL_StandInQueueUserCmd(0, own);
  // The checksum has to be on before frames are made, since each frame made records the value of
  // that moment.
  SV_SyncHashEnable();
  SV_CoopMakeInputFrames(1000);
  const CoopInputTables* t = SV_CoopGetInputTables();
  // Frames for 1000, 1050 and 1100 (two frames of delay).
  EXPECT_EQ(t->nextFrameNumber, 3);
  EXPECT_EQ(t->sentFrames[2].serverTime, 1100);
  int32_t checksum = 0;
  // The frame made last at game time 1000 is the one for 1100, so the checksum is looked up under
  // the frame's time and not under the time it was taken.
  ASSERT_TRUE(SV_CoopGetRecordedChecksum(1100, &checksum));
  EXPECT_EQ(checksum, static_cast<int32_t>(SV_SyncHashGet()));
  // With two frames of delay, time 1050 asks for frames up to 1150. Those up to 1100 exist
  // already, so a single one is added.
  SV_CoopMakeInputFrames(1050);
  EXPECT_EQ(t->nextFrameNumber, 4) << "one more: 1150";

  // The packets are numbered 0 and 1. Nothing has been acknowledged between them, so the second
  // repeats all four frames instead of relying on the first to arrive.
  SV_CoopSendInputPacket();
  SV_CoopSendInputPacket();
  std::vector<std::vector<uint8_t>> sent = peer->received();
  ASSERT_EQ(sent.size(), 2u);
  // Behind the channel's sequence: protocol, server id, packet number, acks,
  // frames: all four, unacknowledged, in both.
  for (size_t i = 0; i < sent.size(); ++i) {
    MsgBuffer m;
    MSG_InitReadOnly(&m, sent[i].data(), static_cast<int32_t>(sent[i].size()));
    MSG_BeginReading(&m);
    MSG_ReadLong(&m);
    EXPECT_EQ(static_cast<uint32_t>(MSG_ReadLong(&m)), Com_GetNetworkProtocol());
    EXPECT_EQ(static_cast<uint32_t>(MSG_ReadLong(&m)), SV_GetServerId());
    EXPECT_EQ(MSG_ReadLong(&m), static_cast<int32_t>(i));
    EXPECT_EQ(MSG_ReadByte(&m), 0);
    EXPECT_EQ(MSG_ReadByte(&m), 4);
  }
  // The peer acknowledges packet 1: its frames are not sent again.
  ASSERT_TRUE(read({0, {1}, {}}));
  EXPECT_NE(t->sentFrames[0].ackTime, -1);
  SV_CoopSendInputPacket();
  sent = peer->received();
  ASSERT_EQ(sent.size(), 1u);
  MsgBuffer m;
  MSG_InitReadOnly(&m, sent[0].data(), static_cast<int32_t>(sent[0].size()));
  MSG_BeginReading(&m);
  // The four values skipped are the channel sequence, the protocol, the server id and the packet
  // number.
  for (int i = 0; i < 4; ++i) MSG_ReadLong(&m);
  EXPECT_EQ(MSG_ReadByte(&m), 1) << "the packet received is acknowledged";
  EXPECT_EQ(MSG_ReadLong(&m), 0);
  EXPECT_EQ(MSG_ReadByte(&m), 0) << "no frame is left to send";

  // This machine's frame for 1000 runs here at 1000 with its command.
  SV_CoopRunInputFrame(SELF, 1000);
  EXPECT_EQ(SV_GetClient(SELF)->lastUsercmd.cmd.forwardMove, 64);
  EXPECT_EQ(SV_GetClient(SELF)->lastUsercmd.cmd.serverTime, 1000);
  EXPECT_TRUE(t->sentFrames[0].ranLocally);
  EXPECT_FALSE(t->sentFrames[1].ranLocally);
  // Dvars outlive the test, so the delay goes back to one frame here, and the checksum is switched
  // off below.
  Dvar_SetIntByName("coop_frameDelay", 1);
  SV_SyncHashReset();
}

TEST_F(CoopFrames, QueuedTextsGoWithTheNextFrameMadeAndRunHereOnceAtItsTime) {
  Dvar_SetIntByName("coop_frameDelay", 1);
  // Texts left by another test would otherwise go into the first frame and spoil the counts below.
  CL_ClearReliableCommands(0);
  // Texts are queued only while a game runs.
  Dvar_SetBoolByName("sv_running", true);
  CL_AddReliableCommand(0, "n 1");
  CL_AddReliableCommand(0, "n 2");
  Dvar_SetBoolByName("sv_running", false);
  const CoopInputTables* t = SV_CoopGetInputTables();
  // This counter runs on over the whole life of the input code, so the test compares its growth
  // and not its value.
  const int32_t ranBefore = t->localStringsRun;
  // Frames for 1000 and 1050: the first takes both texts off the queue.
  SV_CoopMakeInputFrames(1000);
  ASSERT_EQ(t->nextFrameNumber, 2);
  EXPECT_EQ(t->sentFrames[0].stringCount, 2);
  EXPECT_EQ(t->sentFrames[1].stringCount, 0);
  // Acknowledge catching up with sequence is how the queue shows that it is empty. The texts now
  // live in the frame, which resends them itself until the peer acknowledges it.
  EXPECT_EQ(CL_GetReliableAcknowledge(0), CL_GetReliableSequence(0)) << "nothing is left queued";

  // They go out with the frame, behind its commands.
  SV_CoopSendInputPacket();
  std::vector<std::vector<uint8_t>> sent = peer->received();
  ASSERT_EQ(sent.size(), 1u);
  MsgBuffer m;
  MSG_InitReadOnly(&m, sent[0].data(), static_cast<int32_t>(sent[0].size()));
  MSG_BeginReading(&m);
  for (int i = 0; i < 4; ++i) MSG_ReadLong(&m);
  EXPECT_EQ(MSG_ReadByte(&m), 0);
  EXPECT_EQ(MSG_ReadByte(&m), 2);
  EXPECT_EQ(MSG_ReadLong(&m), 0);
  EXPECT_EQ(MSG_ReadLong(&m), 1000);
  // This skips the frame's checksum, which plays no part in the test.
  MSG_ReadLong(&m);
  const int32_t length = MSG_ReadShort(&m);
  EXPECT_EQ(MSG_ReadByte(&m), 1);
  EXPECT_EQ(MSG_ReadByte(&m), 2);
  // The length read from the head jumps over the coded command, so the strings can be reached
  // without decoding it.
  m.readCount += length;
  char text[COOP_FRAME_STRING_BYTES];
  for (const char* expected : {"n 1", "n 2"}) {
    MSG_ReadString(&m, text, sizeof(text));
    EXPECT_STREQ(text, expected);
  }
  EXPECT_FALSE(m.overflowed);

  // Here they run at the frame's time as this machine's player's, once.
  SV_CoopRunInputFrame(SELF, 1000);
  // The second call for the same time must do nothing. Running the texts again would raise the
  // counter by four instead of two.
  SV_CoopRunInputFrame(SELF, 1000);
  EXPECT_EQ(t->localStringsRun - ranBefore, 2);
  EXPECT_STREQ(SV_GetClient(SELF)->lastClientCommand, "n 2");
  Dvar_SetIntByName("coop_frameDelay", 1);
}

TEST_F(CoopFrames, TheHostTimeOutEndsTheWaitWithTheClientDrop) {
  Dvar_SetIntByName("coop_hosttimeout", 200);
  // Starting the level puts it in the loading state, where the frame wait does not apply. The
  // steps below finish the loading: own data marked as sent, all of the peer's chunks marked as
  // received, one frame for the notice and one to leave the state.
  SV_CoopInitLevel();
  // Not loading any more, the level past its first frames.
  CL_GetClientConnection(0)->statsState = CL_COOP_STATS_DONE;
  SV_GetClient(PEER)->receivedChunks = LiveStorage_GetAvailableStatsGroups();
  SV_CoopFrame();  // "coopLoaded" to the peer
  SV_CoopFrame();
  ASSERT_FALSE(SV_CoopIsLoading());
  // Time 5000 is far above 250 and no frame of the peer has come, so the wait cannot be satisfied.
  G_SetTime(5000);
  SV_CoopFrameWait();
  EXPECT_TRUE(SV_CoopGetWaitInfo()->hostTimeoutShown);
  EXPECT_GE(SV_CoopGetWaitInfo()->lastWaitMsec, 200);
  EXPECT_TRUE(SV_CoopHasPendingError());
  // The time-out does not raise the error on the spot. It is left pending for
  // SV_CoopTakePendingError, in contrast to the broken session in SV_CoopInputReady, which raises
  // at once.
  EXPECT_STREQ(SV_CoopGetPendingError(), "COOP_CLIENTDROP");
  // The frames it made went to the peer meanwhile, more than once.
  EXPECT_GE(peer->received().size(), 2u);
  Dvar_SetIntByName("coop_hosttimeout", 10000);
}

// A machine told to restart runs its frames without the peer until the
// level loads again; the peer's frames for those times come late and are
// never run. Taking them for a broken session would drop the session the
// restart is meant to keep.
TEST_F(CoopFrames, ARestartUnderWayEndsTheWaitAndTheFramesItSkippedDoNotBreakTheSession) {
  SV_CoopInitLevel();
  CL_GetClientConnection(0)->statsState = CL_COOP_STATS_DONE;
  SV_GetClient(PEER)->receivedChunks = LiveStorage_GetAvailableStatsGroups();
  SV_CoopFrame();  // "coopLoaded" to the peer
  SV_CoopFrame();
  ASSERT_FALSE(SV_CoopIsLoading());
  // The flag is set before the wait. With it the wait at 5000 returns although the peer's frame is
  // missing, and no time-out is recorded.
  SV_CoopSetRestartUnderWay(true);
  G_SetTime(5000);
  SV_CoopFrameWait();
  EXPECT_FALSE(SV_CoopGetWaitInfo()->hostTimeoutShown);
  // The peer's frame for 5000 arrives after this machine went past it.
  ASSERT_TRUE(read({0, {}, {{0, 5000}}}));
  G_SetTime(5050);
  // Without the flag this is the case of a broken session: a frame for 5000 is present and unused
  // while 5050 is asked for, which would raise a drop.
  SV_CoopFrameWait();
  EXPECT_FALSE(SV_CoopHasPendingError());
  EXPECT_EQ(Com_GetErrorText()[0], '\0') << Com_GetErrorText();
  SV_CoopSetRestartUnderWay(false);
}

TEST_F(CoopFrames, SyncChecksumRules) {
  struct Case {
    const char* what;
    std::function<void()> feed;
    uint32_t expected;
  };
  const float v[3] = {1.0f, -2.0f, 0.5f};
  uint32_t vec = 0;
  for (float f : v) {
    uint32_t bits;
    // The checksum works on the float's bit pattern, copied here with memcpy, so 1.0f counts as
    // 0x3F800000 and not as 1. The sums wrap at 32 bits.
    std::memcpy(&bits, &f, 4);
    vec += 3253 + bits * 3253;
  }
  // For the two-character string the byte 0xC8 counts as signed, -56, so the sum is -56 + 97 +
  // 4447 = 4488 and the result 2791 + 4488 * 2791 = 12528799. The literal is split because the hex
  // escape would otherwise swallow the "a". For -3 the result wraps to 4294961714.
  const Case cases[] = {
      {"an empty string", [] { SV_SyncHashString("", __FILE__, __LINE__); }, 2791},
      {"an int", [] { SV_SyncHashInt(-3, __FILE__, __LINE__); }, 2791u + uint32_t(-3) * 2791u},
      {"a string", [] { SV_SyncHashString("\xC8" "a", __FILE__, __LINE__); },
       2791u + (uint32_t(-56) + uint32_t('a') + 4447u) * 2791u},
      {"three floats", [&] { SV_SyncHashVec3(v, __FILE__, __LINE__); }, vec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset both clears the value and switches the checksum off, so each case starts from 0
    // whatever ran before it.
    SV_SyncHashReset();
    c.feed();
    EXPECT_EQ(SV_SyncHashGet(), 0u) << "off: nothing changes it";
    SV_SyncHashEnable();
    c.feed();
    EXPECT_EQ(SV_SyncHashGet(), c.expected);
  }
  SV_SyncHashReset();
}

TEST_F(CoopFrames, TheFrameTuningFromTheMeasuredBandwidth) {
  struct Case {
    int32_t bandwidth;
    int32_t perPacket, minBehind, userCmds, maxPackets;
  };
  // With a limit of 10 frames behind, the smallest distance is 10 - 3 = 7 in the first case. For
  // 15 and 20 frames per packet the difference is negative, so the floor of 2 holds. The product
  // in the last case is 4378000000, above the 4294967295 an unsigned 32-bit value can hold.
  const Case cases[] = {
      {0, 3, 7, 3, 5},  // the larger of 2 and m - 3
      {300000, 15, 2, 32, 303},
      // 4400000 * 995 does not fit 32 bits; in 64 it passes the cap.
      {4400000, 20, 2, 32, 1000},
  };
  Dvar_SetIntByName("coop_maxFramesClientCanBeBehind", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bandwidth);
    Party_StandInSetMeasuredBandwidth(c.bandwidth);
    SV_CoopTuneFrameDvars();
    EXPECT_EQ(Dvar_GetIntByName("coop_maxFramesPerPacket"), c.perPacket);
    EXPECT_EQ(Dvar_GetIntByName("coop_minFramesClientCanBeBehind"), c.minBehind);
    EXPECT_EQ(Dvar_GetIntByName("coop_maxPacketUserCmds"), c.userCmds);
    EXPECT_EQ(Dvar_GetIntByName("cl_maxpackets"), c.maxPackets);
  }
  Dvar_SetIntByName("coop_maxFramesPerPacket", 10);
}

// ---------------------------------------------------------------------------
// Player data
// ---------------------------------------------------------------------------

// The text of the changed bytes given as {index, value}.
std::string changesText(const std::vector<std::pair<int32_t, uint8_t>>& bytes) {
  ServerClient client{};
  for (const auto& [i, b] : bytes) {
    // Index i counts from behind the header, while the dirty bits have no header part. Index 10 is
    // thus bit 2 of mask byte 1, and a shift between the two would send the wrong bytes.
    client.playerData[SV_PLAYER_DATA_HEADER + i] = b;
    client.playerDataDirty[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  }
  char text[COOP_PLAYER_DATA_COMMAND_MAX + 1];
  // The formatter sets this when all changed bytes found room in the text. Otherwise the rest
  // would stay dirty for a later command, as the queue test below relies on.
  bool complete = false;
  SV_CoopFormatPlayerDataChanges(&client, text, COOP_PLAYER_DATA_COMMAND_MAX, &complete);
  EXPECT_TRUE(complete);
  for (uint8_t m : client.playerDataDirty) EXPECT_EQ(m, 0) << "every byte written is clear";
  return text;
}

TEST_F(CoopFrames, ChangedBytesAsTheirText) {
  struct Case {
    std::vector<std::pair<int32_t, uint8_t>> bytes;
    const char* text;
  };
  // A byte of 0 is written as Z, 1 as O and others as two hex digits. Bytes 5 and 9 share a run
  // because the three between them go along; with 5 and 10 the gap is four bytes, and a new run
  // with its own index starts.
  const Case cases[] = {
      {{{10, 0}, {11, 1}, {12, 0x2A}, {40, 0xFF}}, "N  10 ZO2A 40 FF"},
      {{{5, 2}, {9, 3}}, "N  5 02ZZZ03"},  // three unchanged bytes go along
      {{{5, 2}, {10, 3}}, "N  5 02 10 03"},
      {{{0, 0}, {8187, 0xAB}}, "N  0 Z 8187 AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(changesText(c.bytes), c.text);
}

TEST_F(CoopFrames, EveryByteChangedGoesOutInCommandsThatFitTheQueue) {
  SV_CoopReset();  // outside co-op: client 0 takes commands
  SV_SetLocalClientCount(1);
  ServerClient* client = SV_GetClient(0);
  std::memset(client, 0, sizeof(*client));
  client->state = SV_CLIENT_ACTIVE;
  for (int32_t i = 0; i < SV_PLAYER_DATA_PROPER; ++i) client->playerData[SV_PLAYER_DATA_HEADER + i] = uint8_t(i * 7 + 2);
  // Every dirty bit is set by hand, but the sender also goes by the client's changed flag, which
  // the call below sets.
  std::memset(client->playerDataDirty, 0xFF, sizeof(client->playerDataDirty));
  SV_MarkClientPlayerDataDirty(0);
  // The text would be 16381 characters: more than the queue's 5120 bytes.
  std::vector<uint8_t> rebuilt(SV_PLAYER_DATA_PROPER, 0);
  int32_t commands = 0;
  // Each round fills the queue as far as it goes, reads it out and empties it. Bytes that did not
  // fit stay dirty and follow in the next round; the limit of 10 keeps a sender that makes no
  // progress from looping forever.
  for (int32_t frame = 0; frame < 10 && client->playerDataChanged; ++frame) {
    SV_CoopSendPlayerDataChanges(0);
    ReliableCommandQueue& q = client->reliable;
    for (int32_t n = q.acknowledge + 1; n <= q.sequence; ++n) {
      // The offset table is a ring indexed by the command number, so the mask is needed once the
      // numbers pass its size.
      const char* text = q.text + q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)];
      ++commands;
      EXPECT_LE(static_cast<int32_t>(std::strlen(text)), COOP_PLAYER_DATA_COMMAND_MAX);
      ASSERT_EQ(std::strncmp(text, "N ", 2), 0);
      // " <index> <bytes>" runs.
      const char* p = text + 2;
      while (*p == ' ') {
        char* end = nullptr;
        // The index ends at a space, so the bytes start one character behind where strtol stopped.
        // From there the index rises by one for each byte decoded, until the next space or the
        // end.
        int32_t at = static_cast<int32_t>(std::strtol(p + 1, &end, 10));
        p = end + 1;
        while (*p && *p != ' ') {
          // Neither Z nor O is a hex digit, so the first character alone decides whether a byte
          // takes one character or two.
          if (*p == 'Z' || *p == 'O') {
            rebuilt[static_cast<size_t>(at++)] = *p == 'O';
            ++p;
          } else {
            char hex[3] = {p[0], p[1], 0};
            rebuilt[static_cast<size_t>(at++)] = static_cast<uint8_t>(std::strtol(hex, nullptr, 16));
            p += 2;
          }
        }
      }
    }
    // The client took them over.
    q.acknowledge = q.sequence;
    // Both the acknowledgement and the fill level have to be put back, or the next round would
    // find no room for its text.
    q.used = 0;
  }
  EXPECT_FALSE(client->playerDataChanged);
  EXPECT_GT(commands, 16);
  EXPECT_EQ(std::memcmp(rebuilt.data(), client->playerData + SV_PLAYER_DATA_HEADER, rebuilt.size()), 0);
  std::memset(client, 0, sizeof(*client));
}

TEST_F(CoopFrames, ChunksAreReadWholeIntoThePeersCopyAndAnsweredWithWhatIsMissing) {
  // Six chunks of 1240 bytes make 7440, and the remaining 752 complete the 8192 bytes of player
  // data. An index past the last chunk has size 0.
  EXPECT_EQ(SV_CoopStatsChunkSize(0), 1240);
  EXPECT_EQ(SV_CoopStatsChunkSize(5), 1240);
  EXPECT_EQ(SV_CoopStatsChunkSize(6), 752);
  EXPECT_EQ(SV_CoopStatsChunkSize(7), 0);
  // The packet is four 0xFF bytes, "stats" with its terminator, the chunk index at offset 10 and
  // the data from offset 11. The byte count is free, so a test can send a chunk of the wrong size.
  auto deliver = [&](const NetAdr& from, int32_t index, int32_t bytes, uint8_t fill) {
    std::vector<uint8_t> packet(4 + 6 + 1 + static_cast<size_t>(bytes), fill);
    std::memset(packet.data(), 0xFF, 4);
    std::memcpy(packet.data() + 4, "stats", 6);
    packet[10] = static_cast<uint8_t>(index);
    MsgBuffer m;
    MSG_InitReadOnly(&m, packet.data(), static_cast<int32_t>(packet.size()));
    SV_CoopConnectionlessPacket(0, from, &m, static_cast<int32_t>(Sys_Milliseconds()));
  };
  ServerClient* copy = SV_GetClient(PEER);
  ServerClient* own = SV_GetClient(SELF);
  deliver(peer->adr(), 0, 1240, 0x11);
  EXPECT_EQ(copy->receivedChunks, 0) << "idle: ignored";
  SV_CoopStartStatsExchange();
  deliver(peer->adr(), 0, 1240, 0x11);
  EXPECT_EQ(copy->receivedChunks, 1);
  EXPECT_EQ(copy->playerData[1239], 0x11);
  EXPECT_EQ(own->playerData[0], 0) << "never into this machine's own player";
  // The last chunk must be exactly 752 bytes. One byte less leaves both the mask and the data
  // untouched, so no half chunk is ever stored.
  deliver(peer->adr(), 6, 751, 0x66);
  EXPECT_EQ(copy->receivedChunks, 1) << "a short chunk is not received";
  EXPECT_EQ(copy->playerData[6 * 1240], 0);
  deliver(peer->adr(), 6, 752, 0x66);
  // Bit k stands for chunk k, so chunks 0 and 6 give 0x41. The byte at 8191 is the last one of the
  // player data and shows that the short chunk fills it to the end.
  EXPECT_EQ(copy->receivedChunks, 0x41);
  EXPECT_EQ(copy->playerData[8191], 0x66);
  deliver(peer->adr(), 7, 1240, 0x77);
  PeerSocket stranger;
  deliver(stranger.adr(), 1, 1240, 0x22);
  EXPECT_EQ(copy->receivedChunks, 0x41) << "index 7 and strangers are ignored";
  std::vector<std::string> answers;
  for (const auto& d : peer->received()) answers.emplace_back(reinterpret_cast<const char*>(d.data()) + 4);
  // Each ack names the chunks still missing as a mask: 0x7F without bit 0 is 126, and without bits
  // 0 and 6 it is 62. The chunks that were ignored get no answer at all.
  EXPECT_EQ(answers, (std::vector<std::string>{"statsAck 126", "statsAck 62"}));
  // All of it: the copy counts as fresh.
  copy->playerDataDirty[0] = 0xFF;
  // With 1 to 5 delivered all seven bits are set. The dirty bits are then cleared, as the copy now
  // equals what the peer sent and holds no changes of its own.
  for (int32_t k = 1; k < 6; ++k) deliver(peer->adr(), k, 1240, uint8_t(k));
  EXPECT_EQ(copy->receivedChunks, 0x7F);
  EXPECT_EQ(copy->playerDataDirty[0], 0);
  EXPECT_TRUE(SV_CoopPlayerDataReady());
}

TEST_F(CoopFrames, AnAcknowledgementOfNothingMissingEndsTheExchangeOnlyWhileSending) {
  auto ack = [&](const char* text) {
    // Four 0xFF bytes, then the text with its terminator.
    const std::string bytes = std::string(4, '\xFF') + text;
    std::vector<uint8_t> packet(bytes.begin(), bytes.end());
    packet.push_back(0);
    MsgBuffer m;
    MSG_InitReadOnly(&m, packet.data(), static_cast<int32_t>(packet.size()));
    SV_CoopConnectionlessPacket(0, peer->adr(), &m, static_cast<int32_t>(Sys_Milliseconds()));
  };
  CoopPeerConnection* slot = CL_GetClientConnection(0);
  // These are the states before and after sending. The time 5 serves as a mark: an ack that was
  // acted on would overwrite it with the current time.
  for (int32_t state : {0, 2}) {
    slot->statsState = state;
    slot->statsTime = 5;
    ack("statsAck 0");
    EXPECT_EQ(slot->statsState, state);
    EXPECT_EQ(slot->statsTime, 5);
  }
  SV_CoopStartStatsExchange();
  // The number is the mask of missing chunks: 12 is 4 + 8, so chunks 2 and 3 are still wanted and
  // the exchange stays in the sending state.
  ack("statsAck 12");
  EXPECT_EQ(slot->statsState, 1);
  EXPECT_EQ(slot->statsChunksToSend, 12);
  ack("statsAck 0");
  EXPECT_EQ(slot->statsState, CL_COOP_STATS_DONE);
  EXPECT_EQ(slot->statsChunksToSend, 0);
  EXPECT_EQ(slot->statsTime, static_cast<int32_t>(Sys_Milliseconds()));
}

TEST_F(CoopFrames, ChunksGoOut200MsApartCyclingThroughWhatIsUnacknowledged) {
  ServerClient* own = SV_GetClient(SELF);
  // Every byte holds its chunk's index plus one, so the data of a received chunk can be matched
  // with the index it came under. Adding one keeps chunk 0 apart from the zeroed data of the other
  // player.
  for (int32_t i = 0; i < SV_PLAYER_DATA_BYTES; ++i) own->playerData[i] = uint8_t(i / COOP_STATS_CHUNK_SIZE + 1);
  SV_CoopStartStatsExchange();
  std::vector<int32_t> sent;
  // The engine's threads move the virtual clock too while they sleep: the
  // window is what the clock says, not the sum of the test's own steps.
  const uint32_t start = Sys_Milliseconds();
  for (int32_t step = 0; step < 40; ++step) {
    SV_CoopSendStatsChunk();
    // The first read waits longer and the later ones just 2 ms, which keeps 40 rounds short. A
    // datagram that misses its round is picked up by a later one or by the last read after the
    // loop.
    for (const auto& d : peer->received(step == 0 ? 30 : 2)) {
      ASSERT_GE(d.size(), 11u);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 4), "stats");
      const int32_t index = d[10];
      EXPECT_EQ(static_cast<int32_t>(d.size()) - 11, SV_CoopStatsChunkSize(index));
      EXPECT_EQ(d[11], index + 1) << "this machine's own player's chunk";
      sent.push_back(index);
    }
    ShimClock_AdvanceMs(50);
  }
  const uint32_t window = Sys_Milliseconds() - start;
  for (const auto& d : peer->received(50)) sent.push_back(d[10]);
  // 2000 ms or a little more: one send every 200 ms, all seven once and
  // then the oldest again.
  EXPECT_GE(sent.size(), 10u);
  // The upper limit follows the measured window: 2000 ms allow 2000 / 200 + 1 = 11 sends, counting
  // the one at the start.
  EXPECT_LE(sent.size(), size_t(window / 200 + 1));
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], int32_t(i % 7)) << "send " << i;
}

// ---------------------------------------------------------------------------
// The session step and its small operations
// ---------------------------------------------------------------------------

TEST_F(CoopFrames, TheLoadingWaitSendsALoadedNoticeThenChunksAndDropsThePeerPastItsLimit) {
  // A limit of 0 lets the test pass it by moving the clock a single millisecond.
  Dvar_SetIntByName("coop_maxServerLoadWaitTime", 0);
  SV_CoopInitLevel();
  EXPECT_TRUE(SV_CoopIsLoading());
  EXPECT_TRUE(SV_CoopMainFrameChecks()) << "loading: the main frame holds the game";
  SV_CoopFrame();
  EXPECT_TRUE(CL_GetClientConnection(0)->coopLoadedSent);
  EXPECT_EQ(CL_GetClientConnection(0)->statsState, 0) << "that frame only sent the notice";
  SV_CoopFrame();
  EXPECT_EQ(CL_GetClientConnection(0)->statsState, 1);
  EXPECT_FALSE(SV_CoopHasPendingError()) << "a wait of 0 is within the limit";
  bool chunk = false;
  for (const auto& d : peer->received())
    chunk |= d.size() > 10 && std::string(reinterpret_cast<const char*>(d.data()) + 4) == "stats";
  EXPECT_TRUE(chunk);
  // The two frames above ran without a step of the clock between them by this test. This
  // millisecond makes the wait longer than the limit, and the next frame drops the peer.
  ShimClock_AdvanceMs(1);
  SV_CoopFrame();
  EXPECT_TRUE(SV_CoopHasPendingError());
  EXPECT_STREQ(SV_CoopGetPendingError(), "COOP_CLIENTDROP");
  EXPECT_TRUE(Party_StandInGetDropFlag());
  Dvar_SetIntByName("coop_maxServerLoadWaitTime", 90000);
}

TEST_F(CoopFrames, TheFirstPendingErrorWinsAndItsRaiseEndsTheGame) {
  // With nothing pending the call returns false and raises nothing, so it can be made at any time.
  EXPECT_FALSE(SV_CoopTakePendingError());
  SV_CoopSetPendingError("first");
  SV_CoopSetPendingError("second");
  EXPECT_STREQ(SV_CoopGetPendingError(), "first");
  std::string text;
  EXPECT_EQ(ExpectComError([] { SV_CoopTakePendingError(); }, &text), ERR_DROP);
  EXPECT_EQ(text, "first");
  // The error was taken out before it was raised. If it stayed, the next check would raise it
  // again, and a later error could not be set.
  EXPECT_FALSE(SV_CoopHasPendingError());
  SV_CoopSetPendingError("again");
  EXPECT_STREQ(SV_CoopGetPendingError(), "again");
  SV_CoopInitLevel();
  EXPECT_FALSE(SV_CoopHasPendingError());
}

TEST_F(CoopFrames, TheWaitPulseFadesInAfterTheDelayAndPulsesAtItsRate) {
  Dvar_SetIntByName("coop_waitWarnDelay", 1000);
  Dvar_SetFloatByName("coop_waitWarnRate", 0.5f);
  SV_CoopInitLevel();
  CL_SetConnectionState(0, CA_ACTIVE);
  // Starting the exchange stamps statsTime, which the pulse uses as the beginning of the wait.
  SV_CoopStartStatsExchange();
  struct Case {
    int32_t waited;
    float pulse;
  };
  // At rate 0.5 a period is four seconds: 0.5 after one, 1 after two.
  const Case cases[] = {{0, 0.0f}, {1000, 0.0f}, {1001, 0.0f}, {2000, 0.5f}, {3000, 1.0f}, {5000, 0.0f}};
  const int32_t start = CL_GetClientConnection(0)->statsTime;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waited);
    // The step is worked out from the clock's present value and not from the previous case, so
    // movement of the virtual clock by other threads does not add up over the cases.
    ShimClock_AdvanceMs(static_cast<uint32_t>(start + c.waited - static_cast<int32_t>(Sys_Milliseconds())));
    EXPECT_NEAR(SV_CoopWaitPulse(0), c.pulse, 1e-3f);
  }
  CL_SetCoopSession(false);
  EXPECT_EQ(SV_CoopWaitPulse(0), 0.0f);
  CL_SetConnectionState(0, 0);
}

TEST_F(CoopFrames, SeedsStepBy1000AndEffectVolumesAreIgnoredInCoop) {
  SV_CoopSetLevelSeed(500);
  // The first step gives 1500 and the second 2500, which is the value checked.
  SV_CoopNextSeed();
  EXPECT_EQ(SV_CoopNextSeed(), 2500u);
  SV_StandInSetFxVisibility(0.1f);
  const float a[3] = {0, 0, 0};
  const float b[3] = {100, 0, 0};
  EXPECT_EQ(SV_FxVisibility(a, b), 1.0f);
  CL_SetCoopSession(false);
  EXPECT_EQ(SV_FxVisibility(a, b), 0.1f);
  EXPECT_FALSE(SV_CoopPlayerDataReady()) << "outside co-op mode";
  // Outside co-op the session step has nothing to do, and it must not take the absent peer for a
  // lost one.
  SV_CoopFrame();
  EXPECT_FALSE(SV_CoopHasPendingError());
  SV_SetFxVisibilityQuery(nullptr);
}

TEST_F(CoopFrames, TheStartOfACoopMapAndTheServersShutdownAroundIt) {
  SV_CoopSetLevelSeed(0);
  Party_StandInSetMeasuredBandwidth(0);
  Dvar_SetStringByName("coop_mapName", "sv_test_level");
  // The flag is set beforehand to prove that starting a map clears it. Left set, the new level
  // would not send its own notice to the peer.
  CL_GetClientConnection(0)->coopLoadedSent = true;
  SV_CoopStartMap(0);
  EXPECT_EQ(CL_GetConnectionState(0), 3);
  EXPECT_TRUE(SV_CoopIsLoading());
  EXPECT_FALSE(CL_GetClientConnection(0)->coopLoadedSent);
  EXPECT_EQ(Dvar_GetIntByName("cl_maxpackets"), 5) << "tuned";
  EXPECT_FALSE(Party_StandInIsActive());
  char queued[256];
  Cbuf_GetText(0, queued, sizeof(queued));
  EXPECT_STREQ(queued, "map sv_test_level\n");
  // The queued map command has been checked and must not run, so the buffer is emptied.
  Cbuf_Init();

  // The shutdown tells the peer why, switches the wait off and gives the
  // party back.
  Dvar_SetIntByName("coop_validateData", 2);
  // Of the flags 7 the shutdown leaves 4: it clears the two lowest bits and keeps the other.
  Party_SetFlags(7);
  SV_CoopSetSyncActive();
  SV_CoopSetPendingError("COOP_CLIENTDROP");
  SV_CoopOnDisconnect("EXE_SHUTDOWN");
  EXPECT_EQ(Dvar_GetIntByName("coop_validateData"), 0);
  EXPECT_EQ(Party_GetFlags(), 4u);
  EXPECT_FALSE(SV_CoopIsSyncActive());
  EXPECT_TRUE(Party_StandInIsActive());
  bool told = false;
  for (const auto& d : peer->received()) {
    // The body is copied by its length and not as a C string, because the reason may stand behind
    // a terminator and would then not be found.
    const std::string body(d.begin(), d.end());
    told |= body.find("coopDis") != std::string::npos && body.find("EXE_SHUTDOWN") != std::string::npos;
  }
  EXPECT_TRUE(told);
  CL_SetConnectionState(0, 0);
}

}  // namespace
