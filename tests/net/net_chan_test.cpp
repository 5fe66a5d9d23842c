// The net channel over loopback UDP: the sender's datagrams go through the
// online layer's stand-in to a test socket on 127.0.0.1, and the test hands
// each one (checksum checked and taken off) to the receiving channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/net_chan.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/win/sys_threads.h"
#include "support/expect_error.h"

namespace {

// A datagram header as header() decodes it. The sequence has the fragment bit removed, start stays
// 0 for an unfragmented body, and length counts payload bytes without the header.
struct Fragment {
  bool fragmented;
  int32_t sequence;
  int32_t start;
  int32_t length;
};

// Holds a sending and a receiving channel. Nothing reaches rxChan by itself: a test takes bodies
// from send() and passes them to process(), so it can drop, repeat or reorder them.
class NetChanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Live_StandInResetPacketPath();
    ASSERT_TRUE(rx.ok());
    // The order matters: the socket's port is registered first, because the index this returns is
    // what NET_MakeOnlineAdr turns into the address both channels are set up with.
    uint32_t index = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(rx.port()));
    ASSERT_TRUE(NET_MakeOnlineAdr(&index, htons(rx.port()), &remote));
    // The channels work in buffers owned by the fixture's vectors, so those must not be resized
    // while a channel uses them.
    Netchan_Setup(0, &tx, remote, 0, unsent.data(), static_cast<int32_t>(unsent.size()), txFrag.data(),
                  static_cast<int32_t>(txFrag.size()));
    // This channel only receives, so it gets no unsent buffer, just one for reassembly.
    Netchan_Setup(0, &rxChan, remote, 0, nullptr, 0, rxFrag.data(), static_cast<int32_t>(rxFrag.size()));
  }
  void TearDown() override { Live_StandInResetPacketPath(); }

  // The next datagram body the sender sent (checksum checked).
  std::vector<uint8_t> nextBody() {
    std::vector<uint8_t> d;
    if (!rx.receive(&d)) {
      ADD_FAILURE() << "no datagram";
      return {};
    }
    EXPECT_GE(d.size(), 2u);
    // The checksum is the last two bytes, high byte first, whereas the header fields are
    // little-endian.
    const uint16_t sum = static_cast<uint16_t>(d[d.size() - 2] << 8 | d.back());
    // The checksum does not cover itself, so it must come off before the sum is computed again.
    d.resize(d.size() - 2);
    EXPECT_EQ(sum, NET_Checksum(d.data(), static_cast<int32_t>(d.size())));
    return d;
  }
  // Layout: four bytes of sequence with bit 31 as the fragment flag, then for fragments four bytes
  // of start and two of length, then the payload. The bytes 1, 0, 0, 0x80 mean a fragment of
  // sequence 1.
  static Fragment header(const std::vector<uint8_t>& body) {
    Fragment f{};
    uint32_t s;
    std::memcpy(&s, body.data(), 4);
    f.fragmented = (s & 0x80000000u) != 0;
    f.sequence = static_cast<int32_t>(s & 0x7FFFFFFFu);
    if (f.fragmented) {
      std::memcpy(&f.start, body.data() + 4, 4);
      // The length is a signed 16-bit field, so 0xFF 0xFF reads as -1.
      int16_t len;
      std::memcpy(&len, body.data() + 8, 2);
      f.length = len;
    } else {
      f.length = static_cast<int32_t>(body.size()) - 4;
    }
    return f;
  }
  // Hands a body to the receiving channel; true with the message in *out.
  bool process(const std::vector<uint8_t>& body, std::vector<uint8_t>* out = nullptr,
               int32_t msgSize = NETCHAN_MAX_MESSAGE + 4) {
    // The storage covers the larger of the two sizes, so the copy fits even if msgSize is smaller
    // than the body; the channel is told only msgSize.
    buffer.assign(static_cast<size_t>(std::max<int32_t>(msgSize, static_cast<int32_t>(body.size()))), 0);
    std::memcpy(buffer.data(), body.data(), body.size());
    MsgBuffer msg;
    MSG_Init(&msg, buffer.data(), msgSize);
    msg.curSize = static_cast<int32_t>(body.size());
    // False means either a refused datagram or a fragment that did not complete its message; the
    // tests tell them apart by the channel's fields.
    if (!Netchan_Process(&rxChan, &msg)) return false;
    // On success readCount stands after the header, so the rest up to curSize is the message
    // itself, whether it came whole or was reassembled.
    if (out) out->assign(msg.data + msg.readCount, msg.data + msg.curSize);
    return true;
  }
  static std::vector<uint8_t> message(int32_t length, uint8_t seed) {
    std::vector<uint8_t> m(static_cast<size_t>(length));
    // The pattern repeats every 256 bytes, and 1246 is no multiple of that, so a fragment put at
    // the wrong place changes the content.
    for (int32_t i = 0; i < length; ++i) m[i] = static_cast<uint8_t>(seed + i * 7);
    return m;
  }
  // Sends m whole or in fragments and returns the bodies that went out.
  std::vector<std::vector<uint8_t>> send(const std::vector<uint8_t>& m) {
    std::vector<std::vector<uint8_t>> bodies;
    EXPECT_TRUE(Netchan_Transmit(&tx, static_cast<int32_t>(m.size()), m.data()));
    bodies.push_back(nextBody());
    // Each datagram is read right after it is sent. The loop also collects the empty last fragment
    // of a message whose length is a multiple of the fragment size.
    while (tx.unsentFragments) {
      EXPECT_TRUE(Netchan_TransmitNextFragment(&tx));
      bodies.push_back(nextBody());
    }
    return bodies;
  }

  TestUdpSocket rx;
  NetAdr remote{};
  NetChan tx{}, rxChan{};
  std::vector<uint8_t> unsent = std::vector<uint8_t>(NETCHAN_MAX_MESSAGE);
  std::vector<uint8_t> txFrag = std::vector<uint8_t>(NETCHAN_MAX_MESSAGE);
  std::vector<uint8_t> rxFrag = std::vector<uint8_t>(NETCHAN_MAX_MESSAGE);
  // Backs the MsgBuffer in process() and is refilled on each call.
  std::vector<uint8_t> buffer;
};

// A message length and the datagrams expected for it; an empty list means only the round trip is
// checked.
struct SplitCase {
  int32_t length;
  std::vector<Fragment> fragments;
};

TEST_F(NetChanTest, MessagesSplitAtTheFragmentSize) {
  // A fragment shorter than 1246 bytes ends a message, so exact multiples need an empty one: 2492
  // goes out as 1246, 1246 and 0, while 3000 ends with 508. All fragments of a message share its
  // sequence.
  const SplitCase cases[] = {
      {1245, {{false, 1, 0, 1245}}},
      {1246, {{true, 2, 0, 1246}, {true, 2, 1246, 0}}},
      {3000, {{true, 3, 0, 1246}, {true, 3, 1246, 1246}, {true, 3, 2492, 508}}},
      {0, {{false, 4, 0, 0}}},
      {2492, {{true, 5, 0, 1246}, {true, 5, 1246, 1246}, {true, 5, 2492, 0}}},
      {NETCHAN_MAX_MESSAGE, {}},
  };
  // Each message gets another seed, so bytes left over from an earlier one would not match.
  uint8_t seed = 1;
  for (const SplitCase& c : cases) {
    const std::vector<uint8_t> m = message(c.length, seed++);
    const auto bodies = send(m);
    if (!c.fragments.empty()) {
      ASSERT_EQ(bodies.size(), c.fragments.size()) << c.length;
      for (size_t i = 0; i < bodies.size(); ++i) {
        const Fragment f = header(bodies[i]);
        EXPECT_EQ(f.fragmented, c.fragments[i].fragmented) << c.length << " #" << i;
        EXPECT_EQ(f.sequence, c.fragments[i].sequence) << c.length << " #" << i;
        EXPECT_EQ(f.start, c.fragments[i].start) << c.length << " #" << i;
        EXPECT_EQ(f.length, c.fragments[i].length) << c.length << " #" << i;
      }
    }
    std::vector<uint8_t> got;
    // Each fragment before the last returns false, as the message is not complete yet.
    for (size_t i = 0; i + 1 < bodies.size(); ++i) EXPECT_FALSE(process(bodies[i])) << c.length;
    ASSERT_TRUE(process(bodies.back(), &got)) << c.length;
    EXPECT_EQ(got, m) << c.length;
    EXPECT_EQ(rxChan.dropped, 0);
  }
  // Six messages used sequences 1 to 6, however many datagrams each took.
  EXPECT_EQ(tx.outgoingSequence, 7);
}

TEST_F(NetChanTest, RepeatsAreRefusedAndGapsCounted) {
  std::vector<std::vector<uint8_t>> bodies;
  // Ten bytes fit one datagram, so index 0 is the whole message; the sequences are 1 to 7.
  for (int32_t i = 0; i < 7; ++i) bodies.push_back(send(message(10, static_cast<uint8_t>(i)))[0]);
  ASSERT_TRUE(process(bodies[0]));  // 1
  ASSERT_TRUE(process(bodies[3]));  // 4
  // After 1 the next expected is 2; getting 4 means 2 and 3 are missing.
  EXPECT_EQ(rxChan.dropped, 2);
  EXPECT_FALSE(process(bodies[3]));  // the same again
  EXPECT_EQ(rxChan.dropped, 2);
  EXPECT_FALSE(process(bodies[1]));  // older
  ASSERT_TRUE(process(bodies[6]));   // 7 after 4
  // dropped holds the gap before the latest accepted message, here 5 and 6, and is not a running
  // total, which would be 4.
  EXPECT_EQ(rxChan.dropped, 2);
  EXPECT_EQ(rxChan.incomingSequence, 7);
}

TEST_F(NetChanTest, LostFragmentLosesTheMessageOnly) {
  const auto first = send(message(3000, 9));
  const auto second = send(message(2000, 3));
  EXPECT_FALSE(process(first[0]));
  // This fragment starts at 2492, but only 1246 bytes have been reassembled.
  EXPECT_FALSE(process(first[2]));  // the middle one never came: start check fails
  EXPECT_FALSE(process(first[1]));  // late: it fits after the first, but the last was refused
  std::vector<uint8_t> got;
  // A new sequence must start reassembly from zero. Otherwise its start of 0 would not match the
  // bytes held from the first message.
  EXPECT_FALSE(process(second[0]));
  ASSERT_TRUE(process(second[1], &got));
  EXPECT_EQ(got, message(2000, 3));
  // Sequence 2 is the first one accepted, so the lost sequence 1 counts as one dropped message,
  // not as three fragments.
  EXPECT_EQ(rxChan.dropped, 1);
}

TEST_F(NetChanTest, ReassembledMessageMustFitWithItsSequence) {
  const std::vector<uint8_t> m = message(2000, 5);
  const auto bodies = send(m);
  // The reassembled 2000 bytes fit a 2000-byte message, the sequence does not.
  std::vector<uint8_t> body1 = bodies[1];
  // 2000 bytes plus the 4-byte sequence need 2004, one more than the message can hold.
  EXPECT_FALSE(process(bodies[0], nullptr, 2003));
  EXPECT_FALSE(process(body1, nullptr, 2003));
  EXPECT_EQ(rxChan.incomingSequence, 0);
}

TEST_F(NetChanTest, HostileHeadersAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"too short for a sequence", {1, 0, 0}},
      {"fragment header cut", {1, 0, 0, 0x80, 0, 0, 0, 0, 5}},
      {"fragment past the datagram", {1, 0, 0, 0x80, 0, 0, 0, 0, 10, 0, 1, 2}},
      {"negative fragment length", {1, 0, 0, 0x80, 0, 0, 0, 0, 0xFF, 0xFF}},
      {"fragment not at the reassembled length", {1, 0, 0, 0x80, 4, 0, 0, 0, 1, 0, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(process(c.body)) << c.what;
    // A refused datagram must not advance the sequence, or the genuine message with that number
    // would later be taken for a repeat.
    EXPECT_EQ(rxChan.incomingSequence, 0) << c.what;
  }
  // A fragment that would overflow the reassembly buffer.
  Netchan_Setup(0, &rxChan, remote, 0, nullptr, 0, rxFrag.data(), 100);
  // A fragment of 101 bytes for a 100-byte buffer. The payload is added in full, so the buffer's
  // size is the only ground for refusing it.
  std::vector<uint8_t> big = {1, 0, 0, 0x80, 0, 0, 0, 0, 101, 0};
  big.resize(big.size() + 101, 7);
  EXPECT_FALSE(process(big));
  EXPECT_EQ(rxChan.fragmentLength, 0);
}

TEST_F(NetChanTest, MessageTooBigForTheUnsentBufferIsNotSent) {
  Netchan_Setup(0, &tx, remote, 0, unsent.data(), 2000, txFrag.data(), 2000);
  const NetChan before = tx;
  const std::vector<uint8_t> m = message(2001, 1);
  EXPECT_FALSE(Netchan_Transmit(&tx, 2001, m.data()));
  // The channel is unchanged, so the refused message has not used up a sequence number.
  EXPECT_EQ(std::memcmp(&before, &tx, sizeof(tx)), 0);
  std::vector<uint8_t> none;
  EXPECT_FALSE(rx.receive(&none, 50));
  // The limit is inclusive: exactly 2000 bytes are accepted and leave as 1246 and 754.
  EXPECT_EQ(send(message(2000, 1)).size(), 2u);  // what fits still goes
}

TEST_F(NetChanTest, OversizedMessageIsAnError) {
  std::vector<uint8_t> m(NETCHAN_MAX_MESSAGE + 1);
  std::string text;
  // A message above NETCHAN_MAX_MESSAGE raises ERR_DROP, unlike one that is merely too big for the
  // unsent buffer, where the call returns false.
  EXPECT_EQ(ExpectComError([&] { Netchan_Transmit(&tx, static_cast<int32_t>(m.size()), m.data()); }, &text),
            ERR_DROP);
  EXPECT_EQ(text, "Netchan_Transmit: length = 16385");
}

TEST_F(NetChanTest, LoopbackUsesLargeFragmentsAndSendsNothing) {
  NetAdr lo{};
  NET_SetAdrType(&lo, NA_LOOPBACK);
  Netchan_Setup(0, &tx, lo, 0, unsent.data(), static_cast<int32_t>(unsent.size()), txFrag.data(), 100);
  EXPECT_EQ(Netchan_FragmentSize(&tx), 8178);
  // One byte below the fragment size, so it goes whole and leaves no fragments pending.
  const std::vector<uint8_t> m = message(8177, 2);
  EXPECT_TRUE(Netchan_Transmit(&tx, static_cast<int32_t>(m.size()), m.data()));
  EXPECT_EQ(tx.unsentFragments, 0);
  const std::vector<uint8_t> f = message(9000, 2);
  EXPECT_TRUE(Netchan_Transmit(&tx, static_cast<int32_t>(f.size()), f.data()));
  // 9000 bytes split into 8178 and 822; after the first call the second part is still waiting.
  EXPECT_EQ(tx.unsentFragmentStart, 8178);
  EXPECT_TRUE(Netchan_TransmitNextFragment(&tx));
  EXPECT_EQ(tx.unsentFragments, 0);
  EXPECT_EQ(Live_StandInGetSentPacketCount(), 0);

  NetAdr bot{};
  NET_SetAdrType(&bot, NA_BOT);
  Netchan_Setup(0, &tx, bot, 0, nullptr, 0, nullptr, 0);
  // Transmitting to a bot returns false, and the channel is set up without any buffers.
  EXPECT_FALSE(Netchan_Transmit(&tx, 4, m.data()));
}

}  // namespace
