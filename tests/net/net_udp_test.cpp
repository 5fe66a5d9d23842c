// The UDP socket, the packet path and the SOCKS 5 relay on 127.0.0.1: every
// case binds its own ports on the loopback interface only (the cases hold a
// CTest resource lock on the network ports), and the relay is a fake one
// listening on 127.0.0.1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "net/net.h"
#include "net/net_test_udp.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"

namespace {

class NetUdpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
  }
  void SetUp() override {
    // The cases' ports: a run of free ones from the default port on, since
    // an engine running beside the tests holds the first of them.
    testPort = TestFreePortRun(NET_PORT_TRIES, NET_DEFAULT_PORT);
    ASSERT_NE(testPort, 0);
    Live_StandInResetPacketPath();
    // As a session being set up: every sender that passes the checks is
    // taken (the table's own cases say who is refused).
    NET_SetPacketHooks({nullptr, nullptr, [](const uint8_t*, int32_t) { return true; }});
    Dvar_SetStringByName("net_ip", "127.0.0.1");
    Dvar_SetIntByName("net_port", testPort);
    Dvar_SetBoolByName("net_noudp", false);
    Dvar_SetBoolByName("net_socksEnabled", false);
    Dvar_SetStringByName("net_socksUsername", "");
    Dvar_SetStringByName("net_socksPassword", "");
  }
  void TearDown() override {
    NET_Shutdown();
    NET_SetPacketHooks({});
    Live_StandInResetPacketPath();
    if (ShimClock_IsVirtual()) ShimClock_UninstallVirtual();
  }
  static uint16_t boundPort() { return static_cast<uint16_t>(Dvar_GetIntByName("net_port")); }

  uint16_t testPort = 0;

  // An IP address the online stand-in routes to a test socket.
  static NetAdr adrOf(const TestUdpSocket& s) {
    uint32_t index = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(s.port()));
    NetAdr adr{};
    EXPECT_TRUE(NET_MakeOnlineAdr(&index, htons(s.port()), &adr));
    return adr;
  }

  bool getPacket(NetAdr* from, std::vector<uint8_t>* body, int32_t maxSize = 2048) {
    std::vector<uint8_t> buffer(static_cast<size_t>(maxSize));
    MsgBuffer msg;
    MSG_Init(&msg, buffer.data(), maxSize);
    // Loopback datagrams arrive at once, but give the kernel a moment.
    for (int32_t tries = 0; tries < 50; ++tries) {
      if (Sys_GetPacket(from, &msg)) {
        EXPECT_EQ(msg.readCount, 0);
        body->assign(buffer.begin(), buffer.begin() + msg.curSize);
        return true;
      }
      usleep(1000);
    }
    return false;
  }
};

TEST_F(NetUdpTest, BindsTheFirstFreeOfTenPorts) {
  TestUdpSocket a(testPort), b(testPort + 1), c(testPort + 2);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  NET_Config(true);
  ASSERT_TRUE(NET_IsUdpSocketOpen());
  EXPECT_EQ(boundPort(), testPort + 3);
  EXPECT_FALSE(NET_IsLanSocketOpen());
  // Bound to one interface, that interface is the local address.
  ASSERT_EQ(NET_GetLocalAddressCount(), 1);
  EXPECT_EQ(NET_GetLocalAddress(0).ip[0], 127);
  EXPECT_EQ(NET_GetLocalAddress(1).type, NA_BAD);
}

TEST_F(NetUdpTest, NoUdpOpensNothing) {
  Dvar_SetBoolByName("net_noudp", true);
  NET_Config(true);
  EXPECT_FALSE(NET_IsUdpSocketOpen());
  EXPECT_FALSE(NET_IsLanSocketOpen());
}

TEST_F(NetUdpTest, AChangedDvarReopensTheSocket) {
  NET_Config(true);
  ASSERT_EQ(boundPort(), testPort);
  Dvar_SetIntByName("net_port", testPort + 5);
  NET_Config(true);
  EXPECT_EQ(boundPort(), testPort + 5);
  TestUdpSocket probe(testPort);  // the first port was given back
  EXPECT_TRUE(probe.ok());
  NET_Config(false);
  EXPECT_FALSE(NET_IsUdpSocketOpen());
}

TEST_F(NetUdpTest, PasswordIsNotSaved) {
  NET_RegisterDvars();
  const dvar* password = Dvar_FindVar("net_socksPassword");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->flags & DVAR_SAVED, 0u);
  EXPECT_NE(password->flags & DVAR_LATCHED, 0u);
  EXPECT_NE(Dvar_FindVar("net_socksUsername")->flags & DVAR_SAVED, 0u);
}

TEST_F(NetUdpTest, OutOfBandPackets) {
  NET_Config(true);
  TestUdpSocket peer;
  const NetAdr to = adrOf(peer);
  ASSERT_TRUE(NET_OutOfBandPrint(NS_CLIENT, to, "coopAccept"));
  std::vector<uint8_t> d;
  ASSERT_TRUE(peer.receive(&d));
  std::vector<uint8_t> body = {0xFF, 0xFF, 0xFF, 0xFF};
  for (const char* p = "coopAccept"; *p; ++p) body.push_back(static_cast<uint8_t>(*p));
  body.push_back(0);
  EXPECT_EQ(d, TestDatagram(body));

  // Loopback succeeds and sends nothing; bot and bad fail.
  NetAdr lo{}, bot{}, bad{};
  NET_SetAdrType(&lo, NA_LOOPBACK);
  NET_SetAdrType(&bot, NA_BOT);
  bad.type = NA_BAD;
  const int32_t sent = Live_StandInGetSentPacketCount();
  EXPECT_TRUE(NET_OutOfBandPrint(NS_CLIENT, lo, "x"));
  EXPECT_FALSE(NET_OutOfBandPrint(NS_CLIENT, bot, "x"));
  EXPECT_FALSE(NET_OutOfBandPrint(NS_CLIENT, bad, "x"));
  EXPECT_EQ(Live_StandInGetSentPacketCount(), sent);

  // The body must fit the datagram buffer: 4 + 1282 bytes go, one more does not.
  std::vector<uint8_t> data(NET_OOB_BLOCK_SIZE - 4, 'a');
  EXPECT_TRUE(NET_OutOfBandData(NS_CLIENT, to, data.data(), NET_MAX_PACKET_BODY - 4));
  ASSERT_TRUE(peer.receive(&d));
  EXPECT_EQ(d.size(), static_cast<size_t>(NET_MAX_PACKET_BODY + 2));
  EXPECT_FALSE(NET_OutOfBandData(NS_CLIENT, to, data.data(), NET_MAX_PACKET_BODY - 3));
  EXPECT_FALSE(NET_OutOfBandData(NS_CLIENT, to, data.data(), NET_OOB_BLOCK_SIZE - 4));
  EXPECT_FALSE(NET_OutOfBandData(NS_CLIENT, to, data.data(), NET_OOB_BLOCK_SIZE - 3));
  EXPECT_FALSE(peer.receive(&d, 50));
}

TEST_F(NetUdpTest, SendToABadTypeIsAnError) {
  NetAdr lo{};
  NET_SetAdrType(&lo, NA_LOOPBACK);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { NET_SendPacket(1, "x", lo); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "NET_SendPacket: bad address type 2");
}

TEST_F(NetUdpTest, ReceivedDatagramsAreCheckedBeforeUse) {
  NET_Config(true);
  const uint16_t port = boundPort();
  TestUdpSocket peer;
  const std::vector<uint8_t> body = {1, 2, 3, 4, 5};
  NetAdr from{};
  std::vector<uint8_t> got;

  ASSERT_TRUE(peer.sendTo(port, TestDatagram(body)));
  ASSERT_TRUE(getPacket(&from, &got));
  EXPECT_EQ(got, body);
  EXPECT_EQ(from.type, NA_IP);
  EXPECT_EQ(from.port, htons(peer.port()));
  // The sender is registered: a reply through the online layer reaches it.
  ASSERT_TRUE(NET_SendPacket(3, "abc", from));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(peer.receive(&reply));
  EXPECT_EQ(reply, TestDatagram({'a', 'b', 'c'}));

  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  std::vector<uint8_t> wrong = TestDatagram(body);
  wrong.back() ^= 1;
  const Case dropped[] = {
      {"wrong checksum", wrong},
      {"shorter than the checksum", {0x01}},
      {"empty", {}},
      {"fills the buffer", TestDatagram(std::vector<uint8_t>(62, 9))},
  };
  for (const Case& c : dropped) {
    ASSERT_TRUE(peer.sendTo(port, c.datagram)) << c.what;
    EXPECT_FALSE(getPacket(&from, &got, 64)) << c.what;
  }
  // Just under the buffer size still comes.
  ASSERT_TRUE(peer.sendTo(port, TestDatagram(std::vector<uint8_t>(61, 9))));
  ASSERT_TRUE(getPacket(&from, &got, 64));
  EXPECT_EQ(got.size(), 61u);
}

TEST_F(NetUdpTest, OnlineLayerIsTheFallbackReceive) {
  NET_Config(true);
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  TestUdpSocket peer;
  ASSERT_TRUE(peer.sendTo(router, TestDatagram({7, 7, 7})));
  NetAdr from{};
  std::vector<uint8_t> got;
  ASSERT_TRUE(getPacket(&from, &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(from.port, htons(peer.port()));
  // Without a UDP socket the online layer is asked alone.
  NET_Shutdown();
  ASSERT_TRUE(peer.sendTo(router, TestDatagram({8})));
  ASSERT_TRUE(getPacket(&from, &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{8}));
}

// ---------------------------------------------------------------------------
// The SOCKS 5 relay
// ---------------------------------------------------------------------------

// A relay on 127.0.0.1 that answers one connection's requests from a
// script: for each request it reads, the next reply (an empty reply closes
// the connection).
class FakeRelay {
 public:
  explicit FakeRelay(std::vector<std::vector<uint8_t>> replies) : replies_(std::move(replies)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = TestUdpSocket::loopback(0);
    bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    listen(listen_, 1);
    socklen_t len = sizeof(sa);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeRelay() {
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  // The requests it read (valid once the engine closed the connection).
  const std::vector<std::vector<uint8_t>>& requests() {
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  void serve() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    const int c = accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    for (const std::vector<uint8_t>& reply : replies_) {
      uint8_t buf[512];
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 5000) != 1) break;
      const ssize_t n = recv(c, buf, sizeof(buf), 0);
      if (n <= 0) break;
      requests_.emplace_back(buf, buf + n);
      if (reply.empty()) break;
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    close(c);
  }

  std::vector<std::vector<uint8_t>> replies_;
  std::vector<std::vector<uint8_t>> requests_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::vector<uint8_t> associateReply(uint16_t udpPort) {
  return {5, 0, 0, 1, 127, 0, 0, 1, static_cast<uint8_t>(udpPort >> 8), static_cast<uint8_t>(udpPort & 0xFF)};
}

struct RelayCase {
  const char* what;
  const char* user;
  const char* password;
  std::vector<std::vector<uint8_t>> replies;
  bool active;
  size_t requests;
};

TEST_F(NetUdpTest, RelayHandshakes) {
  TestUdpSocket relayUdp;
  const std::vector<uint8_t> assoc = associateReply(relayUdp.port());
  const std::string longName(40, 'u'), longPass(30, 'p');
  const RelayCase cases[] = {
      {"no authentication", "", "", {{5, 0}, assoc}, true, 2},
      {"user name and password", "user", "secret", {{5, 2}, {1, 0}, assoc}, true, 3},
      {"password refused", "user", "bad", {{5, 2}, {1, 1}}, false, 2},
      {"no acceptable method", "", "", {{5, 0xFF}}, false, 1},
      {"greeting reply too short", "", "", {{5}}, false, 1},
      {"greeting reply too long", "", "", {{5, 0, 0}}, false, 1},
      {"wrong version", "", "", {{4, 0}}, false, 1},
      {"associate refused", "", "", {{5, 0}, {5, 1, 0, 1, 127, 0, 0, 1, 0, 1}}, false, 2},
      {"associate reply without an address", "", "", {{5, 0}, {5, 0, 0, 1}}, false, 2},
      {"associate reply not IPv4", "", "", {{5, 0}, {5, 0, 0, 3, 127, 0, 0, 1, 0, 1}}, false, 2},
      {"relay closes", "", "", {{}}, false, 1},
      // 3 + 40 + 30 bytes do not fit the 64-byte request: nothing is sent.
      {"credentials too long", longName.c_str(), longPass.c_str(), {{5, 2}, {1, 0}, assoc}, false, 1},
  };
  for (const RelayCase& c : cases) {
    FakeRelay relay(c.replies);
    Dvar_SetBoolByName("net_socksEnabled", true);
    Dvar_SetStringByName("net_socksServer", "127.0.0.1");
    Dvar_SetIntByName("net_socksPort", relay.port());
    Dvar_SetStringByName("net_socksUsername", c.user);
    Dvar_SetStringByName("net_socksPassword", c.password);
    NET_Config(true);
    EXPECT_EQ(NET_IsSocksActive(), c.active) << c.what;
    NET_Shutdown();  // closes the relay connection
    const auto& requests = relay.requests();
    EXPECT_EQ(requests.size(), c.requests) << c.what;
    if (requests.empty()) continue;
    const bool credentials = *c.user || *c.password;
    EXPECT_EQ(requests[0], credentials ? (std::vector<uint8_t>{5, 2, 2, 0}) : (std::vector<uint8_t>{5, 1, 0}))
        << c.what;
    if (std::string(c.what) == "user name and password") {
      EXPECT_EQ(requests[1], (std::vector<uint8_t>{1, 4, 'u', 's', 'e', 'r', 6, 's', 'e', 'c', 'r', 'e', 't'}));
      const uint16_t port = testPort;
      EXPECT_EQ(requests[2], (std::vector<uint8_t>{5, 3, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(port >> 8),
                                                   static_cast<uint8_t>(port & 0xFF)}));
    }
  }
}

TEST_F(NetUdpTest, RelayedDatagramsCarryTheSendersAddress) {
  TestUdpSocket relayUdp;
  FakeRelay relay({{5, 0}, associateReply(relayUdp.port()), {}});
  Dvar_SetBoolByName("net_socksEnabled", true);
  Dvar_SetStringByName("net_socksServer", "127.0.0.1");
  Dvar_SetIntByName("net_socksPort", relay.port());
  NET_Config(true);
  ASSERT_TRUE(NET_IsSocksActive());
  const uint16_t port = boundPort();

  // Header 00 00 00 01, the sender 10.9.8.7:4000, the body; the checksum
  // covers the header too.
  const std::vector<uint8_t> framed = {0, 0, 0, 1, 10, 9, 8, 7, 0x0F, 0xA0, 'h', 'i'};
  ASSERT_TRUE(relayUdp.sendTo(port, TestDatagram(framed)));
  NetAdr from{};
  std::vector<uint8_t> got;
  ASSERT_TRUE(getPacket(&from, &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{'h', 'i'}));
  const uint8_t ip[4] = {10, 9, 8, 7};
  EXPECT_EQ(std::memcmp(from.ip, ip, 4), 0);
  EXPECT_EQ(from.port, htons(4000));

  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  std::vector<uint8_t> badHeader = framed;
  badHeader[3] = 3;
  const Case dropped[] = {
      {"header not 00 00 00 01", TestDatagram(badHeader)},
      {"shorter than the header", {0, 0, 0, 1, 10, 9, 8}},
      {"header without checksum", {0, 0, 0, 1, 10, 9, 8, 7, 0x0F, 0xA0}},
      {"header and one byte", {0, 0, 0, 1, 10, 9, 8, 7, 0x0F, 0xA0, 0}},
  };
  for (const Case& c : dropped) {
    ASSERT_TRUE(relayUdp.sendTo(port, c.datagram)) << c.what;
    EXPECT_FALSE(getPacket(&from, &got)) << c.what;
  }
  // Only an empty body: header and checksum alone still come.
  ASSERT_TRUE(relayUdp.sendTo(port, TestDatagram({0, 0, 0, 1, 10, 9, 8, 7, 0x0F, 0xA0})));
  ASSERT_TRUE(getPacket(&from, &got));
  EXPECT_TRUE(got.empty());
  NET_Shutdown();
}

// The online layer's table as received datagrams fill it: a stranger's
// datagram is read (and its sender registered) only when the session takes
// it; known senders are read whatever the session says, a full table
// refuses strangers without losing them, and this machine's index stays.
TEST_F(NetUdpTest, StrangersAreRegisteredOnlyWhenTheSessionTakesThem) {
  ShimClock_InstallVirtual(1000);
  static bool admit = false;
  static int32_t asked = 0;
  NET_SetPacketHooks({nullptr, nullptr, [](const uint8_t*, int32_t) {
                        ++asked;
                        return admit;
                      }});
  Dvar_SetBoolByName("net_noudp", true);
  NET_Config(true);
  const uint16_t router = Live_StandInGetRouterPort();
  ASSERT_NE(router, 0);
  NetAdr from{};
  std::vector<uint8_t> got;
  auto arrives = [&](TestUdpSocket& s, std::vector<uint8_t> datagram) {
    EXPECT_TRUE(s.sendTo(router, datagram));
    return getPacket(&from, &got);
  };

  TestUdpSocket known;
  const NetAdr knownAdr = adrOf(known);
  TestUdpSocket stranger;
  struct Case {
    const char* what;
    TestUdpSocket* sender;
    std::vector<uint8_t> datagram;
    bool admit;
    bool read;
    int32_t askedAfter;  // how often the session was asked so far
    int32_t registered;
  };
  std::vector<uint8_t> spoiled = TestDatagram({1, 2, 3});
  spoiled.back() ^= 1;
  const Case cases[] = {
      {"a stranger the session does not take", &stranger, TestDatagram({1, 2, 3}), false, false, 1, 1},
      {"a stranger with a wrong checksum is not even asked about", &stranger, spoiled, true, false, 1, 1},
      {"a known sender is read without asking", &known, TestDatagram({4}), false, true, 1, 1},
      {"a stranger the session takes", &stranger, TestDatagram({5}), true, true, 2, 2},
      {"and is known from then on", &stranger, TestDatagram({6}), false, true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    admit = c.admit;
    EXPECT_EQ(arrives(*c.sender, c.datagram), c.read);
    EXPECT_EQ(asked, c.askedAfter);
    EXPECT_EQ(Live_StandInGetRegisteredCount(), c.registered);
    if (c.read) {
      EXPECT_EQ(from.port, htons(c.sender->port()));
    }
  }
  LiveAddrRecord record{};
  ASSERT_TRUE(Live_GetRegisteredAddr(&knownAdr, &record));
  EXPECT_EQ(record.port, htons(known.port())) << "the known index names the same sender";

  // Strangers fill the table to the last entry; one more is refused and
  // every one taken before is still read.
  admit = true;
  std::vector<std::unique_ptr<TestUdpSocket>> crowd;
  while (Live_StandInGetRegisteredCount() < LIVE_MAX_REGISTERED_ADDRS) {
    crowd.push_back(std::make_unique<TestUdpSocket>());
    ASSERT_TRUE(arrives(*crowd.back(), TestDatagram({7})));
  }
  TestUdpSocket late;
  EXPECT_FALSE(arrives(late, TestDatagram({8}))) << "no room for another stranger";
  EXPECT_TRUE(arrives(known, TestDatagram({9})));
  EXPECT_TRUE(arrives(*crowd.front(), TestDatagram({9})));
  EXPECT_EQ(Live_GetOwnAddressIndex(), LIVE_OWN_ADDRESS_INDEX);

  // A released entry is free at once; one nobody holds goes after its quiet
  // spell, one the session holds stays.
  EXPECT_TRUE(arrives(*crowd[1], TestDatagram({10})));
  Live_HoldRegisteredAddr(&from);
  const NetAdr held = from;
  EXPECT_TRUE(arrives(*crowd[2], TestDatagram({11})));
  EXPECT_TRUE(Live_ReleaseRegisteredAddr(&from));
  EXPECT_EQ(Live_StandInGetRegisteredCount(), LIVE_MAX_REGISTERED_ADDRS - 1);
  EXPECT_FALSE(Live_ReleaseRegisteredAddr(&knownAdr)) << "the online layer's own member stays";
  EXPECT_TRUE(arrives(late, TestDatagram({12})));
  ShimClock_AdvanceMs(LIVE_ADDR_QUIET_MSEC);
  EXPECT_TRUE(arrives(known, TestDatagram({13}))) << "a known sender is read as before";
  TestUdpSocket later;
  EXPECT_TRUE(arrives(later, TestDatagram({14}))) << "the quiet strangers made room";
  EXPECT_EQ(Live_StandInGetRegisteredCount(), 3) << "the online layer's member, the held one and the newcomer";
  EXPECT_TRUE(Live_GetRegisteredAddr(&held, &record));
  EXPECT_EQ(record.port, htons(crowd[1]->port()));
  EXPECT_EQ(Live_GetOwnAddressIndex(), LIVE_OWN_ADDRESS_INDEX);
}

}  // namespace
