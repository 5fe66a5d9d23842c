// The network layer in the started engine: start-up with the test install's
// "net_noudp" 1 opens no socket; switched to 127.0.0.1 with UDP on, the
// sockets reopen and a datagram a test socket sends reaches the server
// through the event loop's packet reader (checksum checked) while a co-op
// session runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "net/net.h"
#include "net/net_msg.h"
#include "net/net_test_udp.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

constexpr int32_t STARTUP_TEST_PORT = 27016;

std::vector<std::string> packetEvents() {
  std::vector<std::string> packets;
  for (const std::string& e : CallLog_Entries())
    if (e.rfind("SV_PacketEvent", 0) == 0) packets.push_back(e);
  return packets;
}

// Runs event loops until n packet events came or a second passed.
std::vector<std::string> runEventLoops(size_t n) {
  CallLog_Clear();
  CallLog_Enable(true);
  for (int32_t i = 0; i < 200 && packetEvents().size() < n; ++i) {
    Com_EventLoop();
    usleep(5000);
  }
  CallLog_Enable(false);
  return packetEvents();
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
  Dvar_SetIntByName("net_port", STARTUP_TEST_PORT);
  Dvar_SetBoolByName("net_noudp", false);
  NET_Config(true);
  ASSERT_TRUE(NET_IsUdpSocketOpen());
  const uint16_t port = static_cast<uint16_t>(Dvar_GetIntByName("net_port"));
  EXPECT_GE(port, STARTUP_TEST_PORT);
  EXPECT_LT(port, STARTUP_TEST_PORT + NET_PORT_TRIES);

  // Built with the writers, sent with its checksum.
  uint8_t first[32];
  MsgBuffer a;
  MSG_Init(&a, first, sizeof(first));
  MSG_WriteLong(&a, -1);
  MSG_WriteString(&a, "coopAccept");
  ASSERT_EQ(a.overflowed, 0);
  const std::vector<uint8_t> body(first, first + a.curSize);
  TestUdpSocket peer;
  ASSERT_TRUE(peer.ok());

  // Outside a co-op session nothing is read.
  ASSERT_TRUE(peer.sendTo(port, TestDatagram(body)));
  CallLog_Clear();
  CallLog_Enable(true);
  Com_EventLoop();
  CallLog_Enable(false);
  EXPECT_TRUE(packetEvents().empty());

  CL_SetCoopSession(true);
  // A datagram with a wrong checksum is dropped on the way.
  std::vector<uint8_t> wrong = TestDatagram({1, 2, 3});
  wrong.back() ^= 0x10;
  ASSERT_TRUE(peer.sendTo(port, wrong));
  ASSERT_TRUE(peer.sendTo(port, TestDatagram({5, 6, 7})));
  const std::vector<std::string> events = runEventLoops(2);
  CL_SetCoopSession(false);
  EXPECT_EQ(events, (std::vector<std::string>{"SV_PacketEvent 15", "SV_PacketEvent 3"}));
}

}  // namespace
