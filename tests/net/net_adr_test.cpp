// Addresses and the checksum: text forms, compares, the bridges to the
// online layer, and the checksum's sums and carries.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <cstring>
#include <vector>

#include "net/net.h"
#include "online/live_standin.h"

namespace {

class NetAdrTest : public ::testing::Test {
 protected:
  void SetUp() override { Live_StandInResetPacketPath(); }
  void TearDown() override { Live_StandInResetPacketPath(); }
};

// One body and the checksum it must give, as a plain number and not as the two bytes that go on
// the wire.
struct ChecksumCase {
  std::vector<uint8_t> body;
  uint16_t sum;
};

TEST(NetChecksum, OnesComplementOfBigEndianWords) {
  // The result is the complement of the folded sum. An empty body sums to 0 and gives 0xFFFF;
  // {0x01, 0x02} sums to 0x0102 and gives 0xFEFD. In the last row 0x8000 + 0x8000 carries to
  // 0x0001, and the odd zero byte adds nothing, so 0xFFFE is left.
  const ChecksumCase cases[] = {
      {{}, 0xFFFF},
      {{0x01}, 0xFFFE},
      {{0x01, 0x02}, 0xFEFD},
      // An odd last byte is added as the low byte of a word.
      {{0x01, 0x02, 0x03}, static_cast<uint16_t>(~(0x0102 + 0x03))},
      // 0xFFFF + 0x0001 = 0x10000: the carry folds back to 0x0001.
      {{0xFF, 0xFF, 0x00, 0x01}, 0xFFFE},
      // Carries that fold twice: 0xFFFF * 3 = 0x2FFFD -> 0xFFFF.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0000},
      {{0x80, 0x00, 0x80, 0x00, 0x00}, 0xFFFE},
  };
  // The empty row passes length 0 with a data() pointer that may be null.
  for (const ChecksumCase& c : cases)
    EXPECT_EQ(NET_Checksum(c.body.data(), static_cast<int32_t>(c.body.size())), c.sum)
        << "body of " << c.body.size() << " bytes";
}

TEST(NetChecksum, OddLengthsMatchTheWordSum) {
  // Against the rule written out in 32 bits with a final fold.
  std::vector<uint8_t> body;
  // The body grows by one byte a round, so lengths 1 to 64 are checked and odd and even lengths
  // alternate.
  for (int32_t n = 0; n < 64; ++n) {
    // The cast wraps the value to a byte: 11, 48, 85 and so on, with 270 at n = 7 stored as 14.
    body.push_back(static_cast<uint8_t>(n * 37 + 11));
    uint64_t sum = 0;
    // Testing i + 1 against the size leaves an odd last byte out of the pairs; the next line adds
    // it by itself. The first pair, 11 and 48, adds 0x0B30.
    for (size_t i = 0; i + 1 < body.size(); i += 2) sum += (body[i] << 8) | body[i + 1];
    if (body.size() & 1) sum += body.back();
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The complement sets the high bits of the wide sum too, so the cast must cut it back to 16
    // bits.
    EXPECT_EQ(NET_Checksum(body.data(), static_cast<int32_t>(body.size())), static_cast<uint16_t>(~sum));
  }
}

// One address text with its expected parse. portHost is in host order, and ip and portHost are
// compared only in rows whose type is NA_IP.
struct TextCase {
  const char* text;
  bool ok;
  NetAdrType type;
  uint8_t ip[4];
  uint16_t portHost;
};

TEST_F(NetAdrTest, TextForms) {
  // A numeric address without a port gets 27016, while an explicit port 0 is kept as 0. Ports must
  // lie in 0 to 65535, and a colon with nothing after it is refused.
  const TextCase cases[] = {
      {"localhost", true, NA_LOOPBACK, {0, 0, 0, 0}, 0},
      {"127.0.0.1", true, NA_IP, {127, 0, 0, 1}, 27016},
      {"127.0.0.1:28000", true, NA_IP, {127, 0, 0, 1}, 28000},
      {"127.0.0.1:0", true, NA_IP, {127, 0, 0, 1}, 0},
      {"127.0.0.1:65535", true, NA_IP, {127, 0, 0, 1}, 65535},
      // "localhost" with a port is a host name, resolved.
      {"localhost:28001", true, NA_IP, {127, 0, 0, 1}, 28001},
      {"255.255.255.255", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"255.255.255.255:28000", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"127.0.0.1:65536", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"127.0.0.1:-1", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"127.0.0.1:99999999999", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"127.0.0.1:", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"1.2.3", false, NA_BAD, {0, 0, 0, 0}, 0},
      {"", false, NA_BAD, {0, 0, 0, 0}, 0},
  };
  for (const TextCase& c : cases) {
    NetAdr adr;
    EXPECT_EQ(NET_StringToAdr(c.text, &adr), c.ok) << c.text;
    // The type is checked for refused texts as well: a failed parse must leave NA_BAD in the
    // output.
    EXPECT_EQ(adr.type, c.type) << c.text;
    if (c.type == NA_IP) {
      EXPECT_EQ(std::memcmp(adr.ip, c.ip, 4), 0) << c.text;
      // NetAdr holds its port in network order, hence the htons on the expected value.
      EXPECT_EQ(adr.port, htons(c.portHost)) << c.text;
    }
  }
}

TEST_F(NetAdrTest, AddressTextIsCutAt1023Characters) {
  // Only the refusal is asserted here: the call returns false and the address is marked NA_BAD.
  std::string text(2000, '1');
  NetAdr adr;
  EXPECT_FALSE(NET_StringToAdr(text.c_str(), &adr));
  EXPECT_EQ(adr.type, NA_BAD);
}

TEST_F(NetAdrTest, LoopbackAndBotTakeTheOwnAddressIndex) {
  // Two ports are registered first so that the table is not empty; the own address index must not
  // depend on how many entries it has.
  Live_StandInRegisterLoopbackPort(30001);
  Live_StandInRegisterLoopbackPort(30002);
  NetAdr a{};
  NET_SetAdrType(&a, NA_LOOPBACK);
  EXPECT_EQ(a.addrIndex, LIVE_OWN_ADDRESS_INDEX) << "past the table, however many it holds";
  NetAdr b{};
  NET_SetAdrType(&b, NA_BOT);
  EXPECT_EQ(b.addrIndex, LIVE_OWN_ADDRESS_INDEX);
  NetAdr c{};
  // Setting the type to NA_IP must leave an index that is already there alone, unlike the loopback
  // and bot types above.
  c.addrIndex = 7;
  NET_SetAdrType(&c, NA_IP);
  EXPECT_EQ(c.addrIndex, 7u);
}

TEST_F(NetAdrTest, CompareByTypeIndexAndPort) {
  NetAdr a, b, c;
  ASSERT_TRUE(NET_StringToAdr("127.0.0.1:28000", &a));
  ASSERT_TRUE(NET_StringToAdr("127.0.0.1:28000", &b));
  // The same host with another port: both compares must tell it from a.
  ASSERT_TRUE(NET_StringToAdr("127.0.0.1:28001", &c));
  EXPECT_EQ(a.addrIndex, b.addrIndex);  // registered once
  EXPECT_TRUE(NET_CompareAdr(a, b));
  EXPECT_TRUE(NET_CompareAdrExact(a, b));
  EXPECT_FALSE(NET_CompareAdr(a, c));
  EXPECT_FALSE(NET_CompareAdrExact(a, c));

  NetAdr l1{}, l2{};
  NET_SetAdrType(&l1, NA_LOOPBACK);
  NET_SetAdrType(&l2, NA_LOOPBACK);
  l2.port = htons(5);
  EXPECT_TRUE(NET_CompareAdr(l1, l2));        // loopback: always the same peer
  EXPECT_FALSE(NET_CompareAdrExact(l1, l2));  // but not the same port
  EXPECT_FALSE(NET_CompareAdr(l1, a));        // types differ

  NetAdr bot1{}, bot2{};
  NET_SetAdrType(&bot1, NA_BOT);
  NET_SetAdrType(&bot2, NA_BOT);
  EXPECT_TRUE(NET_CompareAdr(bot1, bot2));
  EXPECT_TRUE(NET_CompareAdrExact(bot1, bot2));
  EXPECT_TRUE(NET_IsLocalAddress(bot1));
  EXPECT_TRUE(NET_IsLocalAddress(l1));
  EXPECT_FALSE(NET_IsLocalAddress(a));

  // The two broadcast addresses differ only in addrIndex, 1 against 0, which is enough for
  // NET_CompareAdr to call them different.
  NetAdr x{}, y{};
  x.type = y.type = NA_BROADCAST;
  x.addrIndex = 1;
  EXPECT_FALSE(NET_CompareAdr(x, y));
  EXPECT_TRUE(NET_CompareAdrExact(x, y));  // broadcast: any other type compares equal
}

TEST_F(NetAdrTest, OnlineBridges) {
  const int32_t index = Live_StandInRegisterLoopbackPort(30010);
  ASSERT_EQ(index, 0);
  const uint32_t own = Live_GetOwnAddressIndex();
  EXPECT_EQ(own, LIVE_OWN_ADDRESS_INDEX);
  NetAdr adr;
  // Index 0 is the entry registered at the top of this test.
  uint32_t idx = 0;
  // The port in the result is the one passed in, 1234, and not the registered 30010.
  ASSERT_TRUE(NET_MakeOnlineAdr(&idx, htons(1234), &adr));
  EXPECT_EQ(adr.type, NA_IP);
  EXPECT_EQ(adr.port, htons(1234));
  EXPECT_EQ(adr.ip[0], 127);
  ASSERT_TRUE(NET_MakeOnlineAdr(&own, 0, &adr));  // this machine
  const uint8_t lo[4] = {127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(adr.ip, lo, 4), 0);
  // Only index 0 is registered at this point, so 5 names no entry and the call must fail.
  const uint32_t unknown = 5;
  EXPECT_FALSE(NET_MakeOnlineAdr(&unknown, 0, &adr));
  EXPECT_TRUE(NET_IsOwnAddressIndex(&own));
  EXPECT_FALSE(NET_IsOwnAddressIndex(&idx));

  const LiveAddrRecord remote{{10, 1, 2, 3}, htons(4000)};
  // The outputs start at values that differ from the expected ones, so a call that wrote nothing
  // would be noticed.
  uint32_t gotIndex = 99;
  uint16_t gotPort = 1;
  ASSERT_TRUE(NET_ResolveOnlineAdr(&remote, &gotIndex, &gotPort));
  // Index 0 is taken by the loopback port, so the new remote address gets 1. The port comes back
  // as 27016 and not as the 4000 in the record.
  EXPECT_EQ(gotIndex, 1u);
  EXPECT_EQ(gotPort, htons(27016));
  const LiveAddrRecord local{{127, 0, 0, 1}, htons(4000)};
  ASSERT_TRUE(NET_ResolveOnlineAdr(&local, &gotIndex, &gotPort));
  EXPECT_EQ(gotPort, 0);

  uint8_t ip[4], copy[4];
  NET_GetLoopbackIP(ip);
  EXPECT_EQ(std::memcmp(ip, lo, 4), 0);
  NET_CopyIP(ip, copy);
  EXPECT_EQ(std::memcmp(copy, lo, 4), 0);
}

}  // namespace
