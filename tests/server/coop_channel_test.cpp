// The co-op reliable channel on the virtual clock, its packets going
// through the online stand-in's router to test sockets on 127.0.0.1:
// queueing limits and resets, resends and giving up, acknowledgements with
// wrap-around, and the receiving of malformed and repeated "RM" packets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "net/net.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "server/sv_coop_channel.h"

namespace {

// Plays both ends of the co-op reliable channel. For sending, a test queues messages, lets
// ReliableMsg_Frame transmit them, decodes what reaches the peer's socket and feeds
// acknowledgements straight into ReliableMsg_HandleAck. For receiving, it hands hand-built packet
// bodies to ReliableMsg_HandlePacket and reads the "RA" reply from the socket. Resend and give-up
// times follow the virtual clock, which moves when a test advances it, while the socket waits have
// timeouts of their own. The channels are global state, so the fixture resets them before and
// after each test.
struct Record {
  int32_t sequence;
  std::vector<uint8_t> bytes;
};

// A message: the command line with its terminator, then filler up to
// length bytes (at least the line's).
std::vector<uint8_t> message(const std::string& line, int32_t length = 0) {
  // The filler letter depends on the position in the message, so bytes that end up shifted inside
  // the channel's buffer no longer compare equal. A length shorter than the line and its
  // terminator changes nothing: message("ab") is 3 bytes.
  std::vector<uint8_t> m(line.begin(), line.end());
  m.push_back(0);
  while (static_cast<int32_t>(m.size()) < length) m.push_back(static_cast<uint8_t>('a' + m.size() % 26));
  return m;
}

class CoopChannelTest : public ::testing::Test {
 protected:
  // One peer more than the channels can serve at once, which the dropped-peer test relies on.
  static constexpr int32_t PEERS = 3;

  void SetUp() override {
    // A queued message's transmit time is 0, so the clock must be past the
    // resend interval for the first pass to send.
    ShimClock_InstallVirtual(1000);
    Sys_Milliseconds();  // the engine's clock counts from its first reading
    ShimClock_AdvanceMs(1000);
    Live_StandInReset();
    ReliableMsg_ResetAll();
    for (int32_t i = 0; i < PEERS; ++i) {
      sockets_[i] = std::make_unique<TestUdpSocket>();
      ASSERT_TRUE(sockets_[i]->ok());
      ASSERT_EQ(Live_StandInRegisterLoopbackPort(sockets_[i]->port()), i);
      peers_[i] = NetAdr{};
      peers_[i].type = NA_IP;
      peers_[i].addrIndex = static_cast<uint32_t>(i);
      ASSERT_TRUE(Live_FillRegisteredAdr(&peers_[i]));
    }
  }
  void TearDown() override {
    ReliableMsg_ResetAll();
    Live_StandInReset();
    ShimClock_UninstallVirtual();
  }

  void send(int32_t peer, const std::vector<uint8_t>& m) {
    ReliableMsg_Send(peers_[peer], m.data(), static_cast<int32_t>(m.size()));
  }
  void sendN(int32_t peer, int32_t count) {
    for (int32_t i = 0; i < count; ++i) send(peer, message("m" + std::to_string(i)));
  }
  // The peer's next datagram, checked and split: true for an "RM" packet.
  bool receiveRM(int32_t peer, std::vector<Record>* records, int timeoutMs = 200) {
    // False means either silence or a datagram of another kind. An "RM" packet without records
    // gives true and an empty list.
    std::vector<uint8_t> d;
    records->clear();
    if (!sockets_[peer]->receive(&d, timeoutMs)) return false;
    EXPECT_GE(d.size(), 9u);
    // The last two bytes are a trailer outside the message. Building the datagram again from the
    // body and comparing it with the received one checks them.
    const std::vector<uint8_t> body(d.begin(), d.end() - 2);
    EXPECT_EQ(TestDatagram(body), d);
    EXPECT_LE(body.size(), static_cast<size_t>(4 + RELIABLE_PACKET_SIZE));
    // Seven bytes are four 0xFF, the two letters and the string's terminator, so a longer name
    // that merely begins with RM does not match.
    if (std::memcmp(body.data(), "\xFF\xFF\xFF\xFFRM", 7) != 0) return false;
    // A record is one sequence byte, a four-byte length and that many bytes. For "exe_check" the
    // length is 10, so the position moves from 7 to 7 + 5 + 10 = 22, the end of the body.
    size_t at = 7;
    while (at < body.size()) {
      Record r;
      r.sequence = body[at];
      int32_t length;
      std::memcpy(&length, &body[at + 1], 4);
      r.bytes.assign(body.begin() + static_cast<long>(at) + 5, body.begin() + static_cast<long>(at) + 5 + length);
      records->push_back(r);
      at += 5 + static_cast<size_t>(length);
    }
    return true;
  }
  // The "RA" the peer got, its sequence; -1 when none came.
  int32_t receiveRA(int32_t peer) {
    std::vector<uint8_t> d;
    if (!sockets_[peer]->receive(&d, 200)) return -1;
    const std::vector<uint8_t> expectHead{0xFF, 0xFF, 0xFF, 0xFF, 'R', 'A', 0};
    // Behind the seven-byte head come the sequence and the two trailer bytes. -2 marks a datagram
    // of another form; like -1 it lies outside the sequence range 0 to 255.
    if (d.size() != expectHead.size() + 3 || !std::equal(expectHead.begin(), expectHead.end(), d.begin())) return -2;
    return d[7];
  }
  bool nothingFor(int32_t peer) {
    std::vector<uint8_t> d;
    // A datagram that does arrive is consumed by this check.
    return !sockets_[peer]->receive(&d, 30);
  }
  void ack(int32_t peer, int32_t sequence) {
    uint8_t data[1] = {static_cast<uint8_t>(sequence)};
    MsgBuffer m;
    MSG_Init(&m, data, sizeof(data));
    m.curSize = 1;
    // True says that the packet was recognised as an "RA", not that it released anything: stale
    // and never-sent sequences come through here as well.
    EXPECT_TRUE(ReliableMsg_HandleAck(peers_[peer], "RA", &m));
  }
  const ReliableChannel* channelOf(int32_t peer) {
    // A channel with no used bytes counts as free even if its peer address still matches, so
    // nullptr means that nothing is queued for the peer. A pointer fetched earlier can still be
    // read after its channel empties.
    for (int32_t i = 0; i < RELIABLE_CHANNEL_COUNT; ++i) {
      const ReliableChannel* ch = ReliableMsg_GetChannel(i);
      if (ch->usedBytes > 0 && NET_CompareAdr(ch->peer, peers_[peer])) return ch;
    }
    return nullptr;
  }

  std::unique_ptr<TestUdpSocket> sockets_[PEERS];
  NetAdr peers_[PEERS];
};

TEST_F(CoopChannelTest, AMessageLeavesAtOnceAndIsResentEvery300MsUntilGivenUp) {
  send(0, message("exe_check"));
  ReliableMsg_Frame();
  std::vector<Record> records;
  ASSERT_TRUE(receiveRM(0, &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sequence, 0);
  EXPECT_EQ(records[0].bytes, message("exe_check"));

  // The resend is due at exactly 300 ms: nothing leaves at 299, and the next millisecond brings
  // the second copy.
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC - 1);
  ReliableMsg_Frame();
  EXPECT_TRUE(nothingFor(0));
  ShimClock_AdvanceMs(1);
  ReliableMsg_Frame();
  ASSERT_TRUE(receiveRM(0, &records));
  EXPECT_EQ(records.size(), 1u);

  // 30 s after the message was queued the channel still tries; past that it
  // gives up silently.
  ShimClock_AdvanceMs(RELIABLE_GIVE_UP_MSEC - RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  ASSERT_TRUE(receiveRM(0, &records));
  // The step before landed on exactly 30000 ms after queueing, which still sends. This one reaches
  // 30300, and the channel is emptied instead of sent.
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  EXPECT_TRUE(nothingFor(0));
  EXPECT_EQ(channelOf(0), nullptr);
}

TEST_F(CoopChannelTest, AddressesWithoutARemoteAddressAreDropped) {
  NetAdr unknown = peers_[0];
  unknown.addrIndex = 17;
  NetAdr own = peers_[0];
  own.addrIndex = Live_GetOwnAddressIndex();
  for (const NetAdr& to : {unknown, own}) {
    ReliableMsg_SendString(to, "coopLoaded");
    for (int32_t i = 0; i < RELIABLE_CHANNEL_COUNT; ++i) EXPECT_EQ(ReliableMsg_GetChannel(i)->usedBytes, 0);
  }
}

TEST_F(CoopChannelTest, AThirdPeerIsDroppedUntilAChannelFrees) {
  send(0, message("a"));
  send(1, message("b"));
  send(2, message("c"));
  // The message is discarded, not kept for later, which is why "c" has to be sent again once the
  // acknowledgement has freed peer 1's channel.
  EXPECT_EQ(channelOf(2), nullptr);
  ReliableMsg_Frame();
  std::vector<Record> records;
  EXPECT_TRUE(receiveRM(0, &records));
  EXPECT_TRUE(receiveRM(1, &records));
  EXPECT_TRUE(nothingFor(2));

  ack(1, 0);
  EXPECT_EQ(channelOf(1), nullptr);
  send(2, message("c"));
  ASSERT_NE(channelOf(2), nullptr);
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  ASSERT_TRUE(receiveRM(2, &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes, message("c"));
}

TEST_F(CoopChannelTest, TheTwentiethMessageQueuesTheTwentyFirstResetsTheChannel) {
  // These messages are 3 or 4 bytes long, 70 in all, so the slots run out long before the buffer
  // does, and all twenty records still share one packet.
  sendN(0, RELIABLE_SLOT_COUNT);
  const ReliableChannel* ch = channelOf(0);
  ASSERT_NE(ch, nullptr);
  int32_t inUse = 0;
  for (const ReliableSlot& s : ch->slots) inUse += s.inUse;
  EXPECT_EQ(inUse, RELIABLE_SLOT_COUNT);
  ReliableMsg_Frame();
  std::vector<Record> records;
  ASSERT_TRUE(receiveRM(0, &records));
  ASSERT_EQ(records.size(), static_cast<size_t>(RELIABLE_SLOT_COUNT));
  for (int32_t i = 0; i < RELIABLE_SLOT_COUNT; ++i) EXPECT_EQ(records[i].sequence, i);

  // The overflowing message is lost together with the twenty already queued, so no resend follows.
  send(0, message("one too many"));
  EXPECT_EQ(channelOf(0), nullptr);
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  EXPECT_TRUE(nothingFor(0));
}

TEST_F(CoopChannelTest, UsedPlusLengthOf4000CompactsOrResetsAnd3999Fits) {
  struct Case {
    bool ackFirst;
    int32_t lastLength;
    bool kept;  // the channel still holds the last message
  };
  // Three records of the largest size fill 3714 bytes.
  const int32_t full = 3 * RELIABLE_MAX_MESSAGE;
  // With three records queued, a last one of 285 bytes makes 3999 and fits, while 286 makes 4000
  // and resets the channel. If the first record is acknowledged beforehand, the same 286 bytes
  // fit, because its 1238 bytes can be reclaimed by moving the rest down.
  const Case cases[] = {
      {false, RELIABLE_BUFFER_SIZE - 1 - full, true},
      {false, RELIABLE_BUFFER_SIZE - full, false},
      {true, RELIABLE_BUFFER_SIZE - full, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ack first " << c.ackFirst << ", last " << c.lastLength);
    ReliableMsg_ResetAll();
    for (int32_t i = 0; i < 3; ++i) send(0, message("big" + std::to_string(i), RELIABLE_MAX_MESSAGE));
    if (c.ackFirst) ack(0, 0);
    const std::vector<uint8_t> last = message("last", c.lastLength);
    send(0, last);
    const ReliableChannel* ch = channelOf(0);
    ASSERT_EQ(ch != nullptr, c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(ch->usedBytes - ch->ackedBytes, (c.ackFirst ? 2 : 3) * RELIABLE_MAX_MESSAGE + c.lastLength);
    if (c.ackFirst) {
      EXPECT_EQ(ch->ackedBytes, 0) << "compacted";
    }
    // Every message in flight still reads as it was queued.
    std::vector<std::vector<uint8_t>> sent;
    // A record of the largest size fills a packet alone, so each round gets one message and must
    // acknowledge it before the next can follow. Four rounds cover big0, big1, big2 and the last
    // message; after an early acknowledgement three are enough. The clock step makes the next
    // message due.
    for (int32_t i = 0; i < 4; ++i) {
      std::vector<Record> records;
      ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
      ReliableMsg_Frame();
      ASSERT_TRUE(receiveRM(0, &records));
      if (records.empty()) break;
      for (const Record& r : records) sent.push_back(r.bytes);
      ack(0, records.back().sequence);
      if (!channelOf(0)) break;
    }
    ASSERT_EQ(sent.size(), c.ackFirst ? 3u : 4u);
    EXPECT_EQ(sent.back(), last);
    // big2 stood behind the released record, so with compaction its bytes have moved and must
    // still be intact.
    EXPECT_EQ(sent[sent.size() - 2], message("big2", RELIABLE_MAX_MESSAGE));
  }
}

TEST_F(CoopChannelTest, AcknowledgementsStaleNewestAndAcrossTheWrap) {
  sendN(0, 3);
  const ReliableChannel* ch = channelOf(0);
  ASSERT_NE(ch, nullptr);
  const int32_t used = ch->usedBytes;
  ack(0, 7);  // never sent
  EXPECT_EQ(ch->usedBytes, used);
  EXPECT_EQ(ch->oldestSequence, 0u);
  ack(0, 2);  // the newest acknowledges all
  EXPECT_EQ(channelOf(0), nullptr);
  ack(0, 1);  // stale now
  // Sequence numbers carry on after the channel empties, and the late acknowledgement must not
  // pull them back from 3.
  EXPECT_EQ(ReliableMsg_GetChannel(0)->oldestSequence, 3u);

  // Up to sequence 254, one at a time.
  for (int32_t s = 3; s < 255; ++s) {
    send(0, message("w"));
    ack(0, s);
  }
  send(0, message("s255"));
  send(0, message("s0"));
  ch = channelOf(0);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->oldestSequence, 255u);
  EXPECT_EQ(ch->nextSequence, 1u);
  ReliableMsg_Frame();
  std::vector<Record> records;
  ASSERT_TRUE(receiveRM(0, &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sequence, 255);
  EXPECT_EQ(records[1].sequence, 0);
  // 0 is the newest sequence here although it is the smaller number, so it must release 255 as
  // well. A plain numeric comparison would take it for an old one.
  ack(0, 0);
  EXPECT_EQ(channelOf(0), nullptr);

  // An "RA" cut before its sequence acknowledges nothing.
  send(0, message("kept"));
  MsgBuffer empty;
  MSG_Init(&empty, nullptr, 0);
  // The name matches, so the packet counts as taken even though it holds no sequence. The
  // lower-case name below is refused.
  EXPECT_TRUE(ReliableMsg_HandleAck(peers_[0], "RA", &empty));
  EXPECT_NE(channelOf(0), nullptr);
  EXPECT_FALSE(ReliableMsg_HandleAck(peers_[0], "ra", &empty));
}

TEST_F(CoopChannelTest, AMessageTooLongForAPacketIsDroppedAndLaterOnesFlow) {
  send(0, message("too long", RELIABLE_MAX_MESSAGE + 1));
  EXPECT_EQ(channelOf(0), nullptr);
  send(0, message("longest", RELIABLE_MAX_MESSAGE));
  send(0, message("next"));
  ReliableMsg_Frame();
  std::vector<Record> records;
  ASSERT_TRUE(receiveRM(0, &records));
  // The arithmetic is exact: 3 bytes of "RM" with its terminator, 5 of record header and 1238 of
  // message make the 1246 of RELIABLE_PACKET_SIZE, so "next" has to wait.
  ASSERT_EQ(records.size(), 1u) << "the longest fills a packet alone";
  EXPECT_EQ(records[0].bytes.size(), static_cast<size_t>(RELIABLE_MAX_MESSAGE));
  // The rejected message used up no sequence number, so the longest one is number 0.
  ack(0, 0);
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  ASSERT_TRUE(receiveRM(0, &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes, message("next"));
}

TEST_F(CoopChannelTest, TheOnlineConnectionStateGatesSending) {
  send(0, message("x"));
  // A pending connection holds the queue back without losing it; a failed one makes the next frame
  // drop it.
  Live_StandInSetConnectState(LIVE_CONNECT_PENDING);
  ReliableMsg_Frame();
  EXPECT_TRUE(nothingFor(0));
  EXPECT_NE(channelOf(0), nullptr);
  Live_StandInSetConnectState(LIVE_CONNECT_FAILED);
  ShimClock_AdvanceMs(RELIABLE_RESEND_MSEC);
  ReliableMsg_Frame();
  EXPECT_EQ(channelOf(0), nullptr);
  Live_StandInSetConnectState(-1);
  send(0, message("y"));
  ReliableMsg_ResetAdr(peers_[0]);
  EXPECT_EQ(channelOf(0), nullptr);
}

// ---- receiving ----

struct Handled {
  std::vector<std::string> lines;
  std::vector<std::string> args;  // the string behind each command line
};
// The handler is a plain function without a context argument, so it records here. Tests assign a
// fresh Handled before the run they check.
Handled g_handled;

bool recordingHandler(int32_t, const NetAdr&, const char* line, MsgBuffer* msg, int32_t) {
  g_handled.lines.emplace_back(line);
  char arg[64];
  MSG_ReadString(msg, arg, sizeof(arg));
  // Reading past the end sets overflowed, which tells a command without an argument from one with
  // an empty argument.
  g_handled.args.emplace_back(msg->overflowed ? "<none>" : arg);
  // Refusing one particular line lets a test see how a packet's overall result forms when its
  // commands disagree.
  return std::string(line) != "unknown";
}

// An "RM" body behind its header string: records of (sequence, length
// field, bytes).
struct RawRecord {
  int32_t sequence;
  // Written to the packet as it stands, whatever the size of bytes, so a record can claim too much
  // or a negative length.
  int32_t length;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> rmBody(const std::vector<RawRecord>& records) {
  std::vector<uint8_t> out;
  for (const RawRecord& r : records) {
    out.push_back(static_cast<uint8_t>(r.sequence));
    // The unsigned cast keeps the shifts well defined for negative lengths; -1 becomes four 0xFF
    // bytes.
    for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(r.length) >> (8 * i)));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  return out;
}

TEST_F(CoopChannelTest, ReceivedPacketsAreHandledAndAcknowledged) {
  std::vector<uint8_t> withArg = message("exe_check");
  const std::vector<uint8_t> arg = message("argument");
  withArg.insert(withArg.end(), arg.begin(), arg.end());
  struct Case {
    const char* name;
    std::vector<RawRecord> records;
    std::vector<std::string> lines;
    int32_t ra;
    bool handled;
  };
  // All 1247 bytes are really in the packet, so it is the size limit that ends the reading and not
  // a shortage of data.
  const std::vector<uint8_t> big(RELIABLE_PACKET_SIZE + 1, 'x');
  // The reply carries the sequence of the last record that was accepted: a bad record ends the
  // packet, but those before it stay handled and acknowledged. A packet without records is still
  // answered, with 0. In the two-record case the second command is refused, yet the packet as a
  // whole counts as handled.
  const Case cases[] = {
      {"no records", {}, {}, 0, false},
      {"two records", {{4, 10 + 9, withArg}, {5, 8, message("unknown")}}, {"exe_check", "unknown"}, 5, true},
      {"length 1247 ends the packet", {{7, 3, message("ab")}, {8, RELIABLE_PACKET_SIZE + 1, big}}, {"ab"}, 7, true},
      {"negative length ends it", {{9, 3, message("cd")}, {10, -1, message("zz")}}, {"cd"}, 9, true},
      {"a record cut short ends it", {{11, 3, message("ef")}, {12, 50, message("gh")}}, {"ef"}, 11, true},
      {"a line feed ends the line, % is kept out", {{1, 8, message("a%b\nc d")}}, {"a.b"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_handled = Handled{};
    std::vector<uint8_t> body = rmBody(c.records);
    MsgBuffer m;
    MSG_Init(&m, body.data(), static_cast<int32_t>(body.size()));
    m.curSize = static_cast<int32_t>(body.size());
    // Starting from the opposite of the expected value makes the check fail if the call never
    // writes its result.
    bool handled = !c.handled;
    ASSERT_TRUE(ReliableMsg_HandlePacket(0, "RM", peers_[1], &m, 5, recordingHandler, &handled));
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(g_handled.lines, c.lines);
    EXPECT_EQ(receiveRA(1), c.ra);
  }
  // The argument behind a command line is where the handler reads it.
  g_handled = Handled{};
  std::vector<uint8_t> body = rmBody({{4, 10 + 9, withArg}});
  MsgBuffer m;
  MSG_Init(&m, body.data(), static_cast<int32_t>(body.size()));
  m.curSize = static_cast<int32_t>(body.size());
  bool handled = false;
  ReliableMsg_HandlePacket(0, "RM", peers_[1], &m, 5, recordingHandler, &handled);
  EXPECT_EQ(g_handled.args, std::vector<std::string>{"argument"});
  receiveRA(1);
}

TEST_F(CoopChannelTest, OnlyExactlyRMIsTakenAndARepeatIsHandledAgain) {
  std::vector<uint8_t> body = rmBody({{3, 5, message("cmd1")}});
  for (const char* other : {"rm", "RA", "RMX", ""}) {
    MsgBuffer m;
    MSG_Init(&m, body.data(), static_cast<int32_t>(body.size()));
    m.curSize = static_cast<int32_t>(body.size());
    bool handled = false;
    EXPECT_FALSE(ReliableMsg_HandlePacket(0, other, peers_[0], &m, 0, recordingHandler, &handled)) << other;
    // A packet that is not taken must stay unread, so that its content is still there for whoever
    // handles that name.
    EXPECT_EQ(m.readCount, 0);
  }
  EXPECT_TRUE(nothingFor(0));
  g_handled = Handled{};
  // The receiver keeps no record of sequences it has seen. A sender that misses the "RA" resends,
  // so the same command can run twice, and both copies are acknowledged with 3.
  for (int32_t i = 0; i < 2; ++i) {
    MsgBuffer m;
    MSG_Init(&m, body.data(), static_cast<int32_t>(body.size()));
    m.curSize = static_cast<int32_t>(body.size());
    bool handled = false;
    EXPECT_TRUE(ReliableMsg_HandlePacket(0, "RM", peers_[0], &m, 0, recordingHandler, &handled));
    EXPECT_EQ(receiveRA(0), 3);
  }
  EXPECT_EQ(g_handled.lines, (std::vector<std::string>{"cmd1", "cmd1"}));
}

}  // namespace
