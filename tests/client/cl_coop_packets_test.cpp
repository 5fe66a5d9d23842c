// The co-operative client's packets in the started engine: the client's
// records go through its packet channel over UDP on 127.0.0.1 to a
// forwarder that drops one datagram and hands the others to the host's
// packet reader; the host acknowledges what it read. Every record reaches
// the host, and the host's frames hold each user command once, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/cl_coop.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "net/net_protocol.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/test_engine.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_usercmd.h"

namespace {

// The forwarder: a socket the online stand-in knows, standing between the
// client and the host.
class Forwarder {
 public:
  Forwarder() {
    EXPECT_TRUE(socket_.ok());
    adr_.type = NA_IP;
    adr_.addrIndex = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(socket_.port()));
    adr_.port = htons(socket_.port());
    Live_FillRegisteredAdr(&adr_);
  }
  const NetAdr& adr() const { return adr_; }
  // The bodies of the datagrams that came, without their checksum.
  std::vector<std::vector<uint8_t>> received() {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> d;
    int timeoutMs = 200;
    while (socket_.receive(&d, timeoutMs)) {
      out.emplace_back(d.begin(), d.end() - 2);
      timeoutMs = 10;
    }
    return out;
  }

 private:
  TestUdpSocket socket_;
  NetAdr adr_{};
};

class CoopClientPackets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TestInstallFolder* install = new TestInstallFolder();
    static TestConsoleInput* console = new TestConsoleInput();
    (void)install;
    (void)console;
    TestStartEngine();
    ASSERT_TRUE(Com_IsInitDone());
  }
  void SetUp() override {
    ShimClock_AdvanceMs(10000);
    Live_StandInReset();
    SV_CoopResetInput();
    forwarder = std::make_unique<Forwarder>();
    CL_SetCoopSession(true);
    CL_ClearClientActive(0);
    conn = CL_GetClientConnection(0);
    conn->serverAddress = forwarder->adr();
    CL_SetupCoopChannel(0, forwarder->adr());
    conn->coopState = CL_COOP_CONN_CLIENT;
    Dvar_SetIntByName("cl_paused", 0);
  }
  void TearDown() override {
    CL_ClearClientConnections();
    CL_ClearClientActive(0);
    CL_SetCoopSession(false);
    SV_CoopResetInput();
  }

  // The host's reading of one body: the channel's sequence, the protocol
  // and server id, then the packet. Returns the packet number.
  static int32_t hostReads(std::vector<uint8_t> body) {
    MsgBuffer m;
    MSG_InitReadOnly(&m, body.data(), static_cast<int32_t>(body.size()));
    MSG_BeginReading(&m);
    MSG_ReadLong(&m);
    EXPECT_EQ(static_cast<uint32_t>(MSG_ReadLong(&m)), Com_GetNetworkProtocol());
    EXPECT_EQ(MSG_ReadLong(&m), CL_GetServerId());
    const int32_t start = m.readCount;
    const int32_t number = MSG_ReadLong(&m);
    m.readCount = start;
    EXPECT_TRUE(SV_CoopReadInputPacket(&m));
    return number;
  }

  std::unique_ptr<Forwarder> forwarder;
  CoopPeerConnection* conn = nullptr;
};

TEST_F(CoopClientPackets, ADroppedPacketsRecordsAreSentAgainAndEachCommandArrivesOnce) {
  constexpr int32_t FRAMES = 10;
  constexpr int32_t CMDS_PER_FRAME = 4;
  int8_t next = 1;
  int32_t datagrams = 0;
  for (int32_t f = 0; f < FRAMES; ++f) {
    for (int32_t c = 0; c < CMDS_PER_FRAME; ++c) {
      UserCmd cmd{};
      cmd.forwardMove = next++;
      CL_QueueUserCmd(0, cmd);
    }
    if (f == 1) {
      // Reliable commands are queued only while a game runs.
      Dvar_SetBoolByName("sv_running", true);
      CL_AddReliableCommand(0, "n 47");
      Dvar_SetBoolByName("sv_running", false);
    }
    CL_CoopSendFrame(0);
    for (const std::vector<uint8_t>& body : forwarder->received()) {
      // The second datagram never arrives.
      if (++datagrams == 2) continue;
      const int32_t number = hostReads(body);
      CL_CoopPacketAcknowledged(number, static_cast<int32_t>(Sys_Milliseconds()));
    }
    ShimClock_AdvanceMs(50);
  }
  EXPECT_EQ(datagrams, FRAMES) << "one packet per frame";

  // Every record is on the host; its commands, each frame run once in
  // number order, are 1 .. 40 once each.
  const CoopInputTables* host = SV_CoopGetInputTables();
  UserCmd base{};
  std::vector<int32_t> forward;
  std::vector<std::string> texts;
  for (int32_t n = 0; n < FRAMES; ++n) {
    const CoopReceivedFrame& frame = host->receivedFrames[n & (COOP_INPUT_SLOTS - 1)];
    ASSERT_EQ(frame.number, n);
    MsgBuffer m;
    MSG_InitReadOnly(&m, const_cast<uint8_t*>(frame.data), frame.dataLength);
    MSG_BeginReading(&m);
    for (int32_t c = 0; c < frame.commandCount; ++c) {
      MSG_ReadCoopUsercmd(&m, &base, &base);
      forward.push_back(base.forwardMove);
    }
    for (int32_t s = 0; s < frame.stringCount; ++s) texts.emplace_back(frame.strings[s]);
  }
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= FRAMES * CMDS_PER_FRAME; ++i) expected.push_back(i);
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(texts, (std::vector<std::string>{"n 47"}));
  // Everything the host read is acknowledged: nothing is left to resend.
  for (int32_t n = 0; n < FRAMES; ++n) EXPECT_NE(CL_CoopRecordAck(conn, n)->ackTime, -1) << n;
}

TEST_F(CoopClientPackets, WithoutAcknowledgementsRecordsGoAgainAfterTheDelay) {
  // The engine's own threads advance the virtual clock while they sleep, so
  // the time between two sends is at least what the test advances and
  // perhaps a little more: every step is set from the send times the
  // records carry, and only needs the extra time to stay under half the
  // delay.
  const int32_t resendAfter = (Dvar_GetIntByName("coop_frameDelay") + 2) * 50;
  auto sendTime = [&](int32_t n) { return CL_CoopRecordAck(conn, n)->sendTime; };
  auto advanceTo = [](int32_t time) {
    const int32_t now = static_cast<int32_t>(Sys_Milliseconds());
    if (time > now) ShimClock_AdvanceMs(uint32_t(time - now));
  };
  auto sendFrame = [&](int32_t f) {
    UserCmd cmd{};
    cmd.forwardMove = int8_t(f + 1);
    CL_QueueUserCmd(0, cmd);
    CL_CoopSendFrame(0);
  };
  auto framesOf = [](int32_t number) {
    const CoopReceivedPacket& p = SV_CoopGetInputTables()->receivedPackets[number & (COOP_INPUT_SLOTS - 1)];
    EXPECT_EQ(p.number, number);
    return std::set<int32_t>(p.frames, p.frames + p.frameCount);
  };
  // Two frames whose packets the host never acknowledges.
  sendFrame(0);
  sendFrame(1);
  EXPECT_EQ(forwarder->received().size(), 2u);
  const int32_t sent1 = sendTime(1);

  // Half the delay later only the new record goes, with the one before it.
  advanceTo(sent1 + resendAfter / 2);
  sendFrame(2);
  std::vector<std::vector<uint8_t>> bodies = forwarder->received();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_EQ(hostReads(bodies[0]), 3);
  ASSERT_LT(sendTime(2) - sendTime(0), resendAfter) << "the engine's threads slept past the delay";
  EXPECT_EQ(framesOf(3), (std::set<int32_t>{1, 2}));
  EXPECT_EQ(sendTime(1), sent1) << "going along as the one before does not time a record again";

  // Past the delay from the first sends, records 0 and 1 go again; record
  // 2 goes as the one before the new record.
  advanceTo(sent1 + resendAfter + 1);
  sendFrame(3);
  bodies = forwarder->received();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_EQ(hostReads(bodies[0]), 4);
  EXPECT_EQ(framesOf(4), (std::set<int32_t>{0, 1, 2, 3}));
}

}  // namespace
