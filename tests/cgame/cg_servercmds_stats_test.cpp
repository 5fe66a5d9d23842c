// The stats-delta command writes byte items into the persistent player data
// only when the whole delta is valid, and marks the stats changed; the
// transient-zone command hands its sub-commands (any letter case) to the
// database's transient requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "core/com_stats.h"
#include "core/commands/cmd.h"
#include "database/db_transient.h"
#include "online/live_profile.h"
#include "online/live_public.h"
#include "support/expect_error.h"

namespace {

// Valid byte indexes run from 0 to 8187. The rows near the end rest on this: "N 8186 FFZ" fills
// the last two bytes, while "N 8187 FFFF" would put its second byte at 8188 and is refused.
constexpr int32_t DATA_BYTES = 8188;

// Gives each test a stats record that counts as read and unchanged, with a known fill in its
// buffer. The record belongs to the online code and outlives the test, so a copy is kept and put
// back whole.
class StatsDeltaTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    stats = LiveStorage_GetStats(0);
    ASSERT_NE(stats, nullptr);
    saved = *stats;
    // The persistent data lies inside this buffer, so the fill reaches it too. 0x5A is none of the
    // bytes the deltas here write (00, 01, 0A, FF), so a byte that still holds it was not touched.
    std::memset(stats->statsBuffer, 0x5A, sizeof(stats->statsBuffer));
    stats->statsFetched = 1;
    stats->statsChanged = 0;
    data = LiveStorage_GetPersistentData(0);
    ASSERT_NE(data, nullptr);
  }
  void TearDown() override {
    *stats = saved;
    ServerCommandTest::TearDown();
  }
  LiveStorageStats* stats = nullptr;
  LiveStorageStats saved{};
  uint8_t* data = nullptr;
};

TEST_F(StatsDeltaTest, ItemsWriteConsecutiveBytesAndMarkTheStatsChanged) {
  struct Case {
    const char* line;
    int32_t at;
    std::vector<uint8_t> bytes;
  };
  // Z stands for the byte 00, O for 01, and two upper-case hex digits for themselves. "ZO0AFF" at
  // 20 therefore reads as Z, O, 0A, FF and fills bytes 20 to 23 with 00 01 0A FF.
  const Case cases[] = {
      {"N 10 Z0A", 10, {0x00, 0x0A}},
      {"N 20 ZO0AFF", 20, {0x00, 0x01, 0x0A, 0xFF}},
      {"N 8186 FFZ", 8186, {0xFF, 0x00}},
      {"N 0 O", 0, {0x01}},
      {"N 30 Z 40 O", 30, {0x00}},
  };
  for (const Case& c : cases) {
    std::memset(data, 0x5A, DATA_BYTES);
    stats->statsChanged = 0;
    run(c.line);
    for (size_t k = 0; k < c.bytes.size(); ++k) EXPECT_EQ(data[c.at + k], c.bytes[k]) << c.line << " byte " << k;
    const size_t after = size_t(c.at) + c.bytes.size();
    // The 8186 row ends at 8188, one past the data, so there is no following byte to look at.
    if (after < size_t(DATA_BYTES)) {
      EXPECT_EQ(data[after], 0x5A) << c.line << ": nothing past the items";
    }
    EXPECT_EQ(stats->statsChanged, 1) << c.line;
  }
  // A table row describes one run of bytes, so the second pair of this line is checked on its own
  // here.
  std::memset(data, 0x5A, DATA_BYTES);
  run("N 30 Z 40 O");
  EXPECT_EQ(data[30], 0x00);
  EXPECT_EQ(data[40], 0x01) << "every pair is written";
  stats->statsChanged = 0;
  run("N");
  EXPECT_EQ(stats->statsChanged, 1) << "no pairs: only marked";
}

// The whole delta has to be checked before the first byte is written. In "N 10 FF -1 Z" the first
// pair is good, yet byte 10 must keep its fill because the second pair's index is bad.
TEST_F(StatsDeltaTest, AMalformedDeltaRaisesItsMessageAndChangesNoByte) {
  struct Case {
    const char* line;
    const char* message;
  };
  // The argument count includes the command word, so "N 10 Z 11" has four and is refused.
  // Lower-case hex and a lone digit are no byte values. The index named in a range message is that
  // of the byte that does not fit, not the pair's first: 8187 plus one gives 8188.
  const Case cases[] = {
      {"N 10 Z 11", "\x1fReceived invalid stats delta: even number of arguments (see console)\n"},
      {"N 10 0a", "\x1fReceived invalid stats delta: byte values 0a are invalid (see console)\n"},
      {"N 10 F", "\x1fReceived invalid stats delta: byte values F are invalid (see console)\n"},
      {"N 10 ZX", "\x1fReceived invalid stats delta: byte values ZX are invalid (see console)\n"},
      {"N 8187 FFFF", "\x1fReceived invalid stats delta: byte index 8188 is out of range (see console)\n"},
      {"N 8188 Z", "\x1fReceived invalid stats delta: byte index 8188 is out of range (see console)\n"},
      {"N -1 Z", "\x1fReceived invalid stats delta: byte index -1 is out of range (see console)\n"},
      {"N -2147483648 Z", "\x1fReceived invalid stats delta: byte index -2147483648 is out of range (see console)\n"},
      // a bad pair after a good one: the good one is not written either
      {"N 10 Z0A 20 0g", "\x1fReceived invalid stats delta: byte values 0g are invalid (see console)\n"},
      {"N 10 FF -1 Z", "\x1fReceived invalid stats delta: byte index -1 is out of range (see console)\n"},
  };
  for (const Case& c : cases) {
    std::memset(data, 0x5A, DATA_BYTES);
    stats->statsChanged = 0;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { run(c.line); }, &text), 1) << c.line;
    EXPECT_EQ(text, c.message) << c.line;
    bool untouched = true;
    for (int32_t i = 0; i < DATA_BYTES; ++i) untouched = untouched && data[i] == 0x5A;
    EXPECT_TRUE(untouched) << c.line;
    EXPECT_EQ(stats->statsChanged, 0) << c.line;
  }
}

// While statsFetched is 0 a well-formed delta is dropped without an error, and the changed flag
// stays down as well.
TEST_F(StatsDeltaTest, StatsNotReadIgnoreTheDelta) {
  stats->statsFetched = 0;
  run("N 10 Z0A");
  stats->statsFetched = 1;
  EXPECT_EQ(data[10], 0x5A);
  EXPECT_EQ(stats->statsChanged, 0);
}

// The transient requests are started after the engine and string list of the base fixture and shut
// down before them.
class TransientCommandTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    DB_InitTransients();
  }
  void TearDown() override {
    DB_ShutdownTransients();
    ServerCommandTest::TearDown();
  }
};

TEST_F(TransientCommandTest, SubCommandsInAnyCaseReachTheTransientRequests) {
  run("transient LOAD zone_a_tr");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "zone_a_tr");
  run("transient Unload zone_a_tr");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");
  run("transient load zone_b_tr");
  run("transient UNLOADALL");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");
  run("transient sync");
  EXPECT_EQ(DB_GetTransientSyncState(), 1u);
  std::string text;
  // The message names the sub-command alone; the argument after it is left out.
  EXPECT_EQ(ExpectComError([] { run("transient bogus x"); }, &text), 1);
  EXPECT_EQ(text, "Unknown transient command: bogus\n");
}

}  // namespace
