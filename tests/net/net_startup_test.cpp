// The network layer in the started engine: start-up with the test install's
// "net_noudp" 1 opens no socket; switched to 127.0.0.1 with UDP on, the
// sockets reopen and a datagram a test socket sends reaches the server
// through the event loop's packet reader (checksum checked) while a co-op
// session runs, and is answered.
#include <gtest/gtest.h>

#include <vector>

#include "client/cl_public.h"
#include "core/com_events.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "net/net.h"
#include "net/net_msg.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/startup.h"
#include "server/sv_coop_channel.h"
#include "q7sp/test_engine.h"

namespace {

// A range of its own: other tests bind and probe the default ports at the
// same time when the binaries run side by side. Its first free run of ports
// from here is taken, whatever else runs on the machine.
constexpr uint16_t STARTUP_TEST_PORTS_FROM = 28416;

// A connectionless "exe_check" as a peer sends it.
std::vector<uint8_t> exeCheck() {
  uint8_t data[32];
  MsgBuffer m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, -1);
  MSG_WriteString(&m, "exe_check");
  return std::vector<uint8_t>(data, data + m.curSize);
}

// Runs what a common frame runs of the network until the peer got a
// datagram: the event loop reads the packets and the reliable channel's
// service pass sends the answers. The engine's clock moves 5 ms a pass (the
// channel's send timing reads it), and a loaded machine gets about five
// seconds of real time.
bool runEventLoopsUntilReply(const TestUdpSocket& peer, std::vector<uint8_t>* reply) {
  for (int32_t i = 0; i < 1000; ++i) {
    ShimClock_AdvanceMs(5);
    Com_EventLoop();
    ReliableMsg_Frame();
    if (peer.receive(reply, 5)) return true;
  }
  return false;
}

TEST(NetStartup, DatagramsReachTheServerThroughTheEventLoop) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_TRUE(Dvar_GetBoolByName("net_noudp"));
  EXPECT_FALSE(NET_IsUdpSocketOpen());
  EXPECT_FALSE(NET_IsLanSocketOpen());

  // The settings change as the console would change them; the next
  // configuration pass opens the socket on the loopback interface.
  Dvar_SetStringByName("net_ip", "127.0.0.1");
  const uint16_t startupTestPort = TestFreePortRun(NET_PORT_TRIES, STARTUP_TEST_PORTS_FROM);
  ASSERT_NE(startupTestPort, 0);
  Dvar_SetIntByName("net_port", startupTestPort);
  Dvar_SetBoolByName("net_noudp", false);
  NET_Config(true);
  ASSERT_TRUE(NET_IsUdpSocketOpen());
  const uint16_t port = static_cast<uint16_t>(Dvar_GetIntByName("net_port"));
  EXPECT_GE(port, startupTestPort);
  EXPECT_LT(port, startupTestPort + NET_PORT_TRIES);
  TestUdpSocket peer;
  ASSERT_TRUE(peer.ok());
  // The peer is a machine the online layer knows (a member of its session):
  // a stranger's datagram is read only when it opens a session.
  ASSERT_GE(Live_StandInRegisterLoopbackPort(peer.port()), 0);

  // Outside a co-op session nothing is read, so nothing is answered.
  ASSERT_TRUE(peer.sendTo(port, TestDatagram(exeCheck())));
  std::vector<uint8_t> reply;
  for (int32_t i = 0; i < 10; ++i) Com_EventLoop();
  EXPECT_FALSE(peer.receive(&reply, 50));

  CL_SetCoopSession(true);
  // That datagram is still waiting; it is read now. One with a wrong
  // checksum is dropped on the way, so exactly one answer comes.
  std::vector<uint8_t> wrong = TestDatagram(exeCheck());
  wrong.back() ^= 0x10;
  ASSERT_TRUE(peer.sendTo(port, wrong));
  ASSERT_TRUE(runEventLoopsUntilReply(peer, &reply));
  CL_SetCoopSession(false);
  // The answer: "SP" in the reliable channel's packet, with its checksum.
  ASSERT_GE(reply.size(), 2u);
  const std::vector<uint8_t> body(reply.begin(), reply.end() - 2);
  EXPECT_EQ(TestDatagram(body), reply);
  const std::vector<uint8_t> expected{0xFF, 0xFF, 0xFF, 0xFF, 'R', 'M', 0, 0, 3, 0, 0, 0, 'S', 'P', 0};
  EXPECT_EQ(body, expected);
  EXPECT_FALSE(peer.receive(&reply, 50));
}

}  // namespace
