// Soak: two channels talk through a forwarder on 127.0.0.1 that drops,
// repeats and holds back (reorders) 5 % of the datagrams each. Every message
// that arrives must be byte-exact; losses are only counted. Runs 100,000
// messages of 1..16384 bytes or 60 s, whichever comes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "net/net.h"
#include "net/net_chan.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"

namespace {

constexpr int32_t SOAK_MESSAGES = 100000;
constexpr int32_t SOAK_SECONDS = 60;

// One direction of the forwarder: what the sender's channel sends to its
// socket goes on to the online layer's router, the receiving end.
struct Forwarder {
  TestUdpSocket socket;
  std::vector<uint8_t> held;  // a datagram held back until the next one passes
  bool holding = false;
  int64_t dropped = 0, repeated = 0, reordered = 0;

  void pump(std::mt19937& rng, uint16_t router) {
    std::vector<uint8_t> d;
    while (socket.receive(&d, 0)) {
      const uint32_t roll = rng() % 100;
      if (roll < 5) {
        ++dropped;
        continue;
      }
      if (roll < 10 && !holding) {
        ++reordered;
        held = d;
        holding = true;
        continue;
      }
      socket.sendTo(router, d);
      if (roll < 15) {
        ++repeated;
        socket.sendTo(router, d);
      }
      if (holding) {
        socket.sendTo(router, held);
        holding = false;
      }
    }
  }
  void flush(uint16_t router) {
    if (holding) socket.sendTo(router, held);
    holding = false;
  }
};

struct End {
  NetChan chan{};
  std::vector<uint8_t> unsent = std::vector<uint8_t>(NETCHAN_MAX_MESSAGE);
  std::vector<uint8_t> fragments = std::vector<uint8_t>(NETCHAN_MAX_MESSAGE);
  std::map<int32_t, std::vector<uint8_t>> sent;  // by sequence
  int64_t delivered = 0, mismatched = 0;
};

TEST(NetSoak, WholeMessagesArriveByteExactThroughALossyForwarder) {
  Live_StandInResetPacketPath();
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  Forwarder toB, toA;
  ASSERT_TRUE(toB.socket.ok() && toA.socket.ok());
  End a, b;
  uint32_t ia = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(toB.socket.port()));
  uint32_t ib = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(toA.socket.port()));
  NetAdr remoteOfA{}, remoteOfB{};
  ASSERT_TRUE(NET_MakeOnlineAdr(&ia, htons(toB.socket.port()), &remoteOfA));
  ASSERT_TRUE(NET_MakeOnlineAdr(&ib, htons(toA.socket.port()), &remoteOfB));
  Netchan_Setup(0, &a.chan, remoteOfA, 0, a.unsent.data(), NETCHAN_MAX_MESSAGE, a.fragments.data(),
                NETCHAN_MAX_MESSAGE);
  Netchan_Setup(0, &b.chan, remoteOfB, 0, b.unsent.data(), NETCHAN_MAX_MESSAGE, b.fragments.data(),
                NETCHAN_MAX_MESSAGE);

  std::mt19937 rng(86);
  std::vector<uint8_t> packet(NETCHAN_MAX_MESSAGE + 64);
  // Reads what reached the router and hands each packet to the channel its
  // forwarder serves.
  auto receive = [&] {
    NetAdr from{};
    MsgBuffer msg;
    MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
    while (NET_GetPacket(&from, &msg)) {
      const bool forB = from.port == htons(toB.socket.port());
      End& to = forB ? b : a;
      End& sender = forB ? a : b;
      if (Netchan_Process(&to.chan, &msg)) {
        const std::vector<uint8_t> got(msg.data + msg.readCount, msg.data + msg.curSize);
        const auto it = sender.sent.find(to.chan.incomingSequence);
        if (it == sender.sent.end() || it->second != got)
          ++to.mismatched;
        else
          ++to.delivered;
        if (it != sender.sent.end()) sender.sent.erase(sender.sent.begin(), std::next(it));
      }
      MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
    }
  };

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(SOAK_SECONDS);
  int32_t messages = 0;
  for (; messages < SOAK_MESSAGES && std::chrono::steady_clock::now() < deadline; ++messages) {
    End& from = (messages & 1) ? b : a;
    Forwarder& via = (messages & 1) ? toA : toB;
    const int32_t length = 1 + static_cast<int32_t>(rng() % NETCHAN_MAX_MESSAGE);
    std::vector<uint8_t> m(static_cast<size_t>(length));
    // Four bytes a draw: drawing each byte alone took most of the soak's
    // time in an unoptimised test build.
    for (size_t i = 0; i < m.size(); i += 4) {
      const uint32_t word = rng();
      std::memcpy(&m[i], &word, std::min<size_t>(4, m.size() - i));
    }
    from.sent[from.chan.outgoingSequence] = m;
    ASSERT_TRUE(Netchan_Transmit(&from.chan, length, m.data()));
    while (from.chan.unsentFragments) ASSERT_TRUE(Netchan_TransmitNextFragment(&from.chan));
    via.pump(rng, router);
    receive();
  }
  toA.flush(router);
  toB.flush(router);
  receive();

  const int64_t delivered = a.delivered + b.delivered;
  EXPECT_EQ(a.mismatched + b.mismatched, 0);
  // With 5 % of datagrams dropped and 5 % held back, messages of many
  // fragments are often lost, but most of them arrive.
  EXPECT_GT(delivered, messages / 4);
  EXPECT_GT(toA.dropped + toB.dropped, 0);
  EXPECT_GT(toA.repeated + toB.repeated, 0);
  EXPECT_GT(toA.reordered + toB.reordered, 0);
  RecordProperty("messages", messages);
  RecordProperty("delivered", static_cast<int>(delivered));
  std::printf("soak: %d messages, %lld delivered, %lld lost\n", messages, static_cast<long long>(delivered),
              static_cast<long long>(messages - delivered));
  Live_StandInResetPacketPath();
}

}  // namespace
