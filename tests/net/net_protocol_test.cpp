// The protocol number, launch modes, identifier texts and the edit line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net_protocol.h"
#include "online/live_standin.h"
#include "platform/win/sys_threads.h"
#include "support/expect_error.h"

namespace {

// The build value sits above the fixed low half 0x8590 and under a top bit that is set in each
// expected number: 0x1234 gives 0x92348590. With no build value the upper half is 0xFFFE, which
// keeps it distinct from a build value of 0.
TEST(NetProtocol, NumberCarriesTheBuildValue) {
  Live_StandInSetBuildValue(LIVE_BUILD_VALUE_NONE);
  EXPECT_EQ(Com_GetNetworkProtocol(), 0xFFFE8590u);
  Live_StandInSetBuildValue(0);
  EXPECT_EQ(Com_GetNetworkProtocol(), 0x80008590u);
  Live_StandInSetBuildValue(0x1234);
  EXPECT_EQ(Com_GetNetworkProtocol(), 0x80000000u | 0x1234u << 16 | 0x8590u);
  // The build value outlives the test body, so it is put back for whatever runs next in this
  // process.
  Live_StandInSetBuildValue(LIVE_BUILD_VALUE_NONE);
}

TEST(NetProtocol, LaunchModeTags) {
  // Starts at 1 because mode 0 has the empty tag, which Com_IsLaunchModeTag refuses.
  for (int32_t mode = 1; mode < LAUNCH_MODE_COUNT; ++mode) {
    Com_SetLaunchMode(mode);
    const LaunchMode* row = Com_GetCurrentLaunchMode();
    EXPECT_EQ(row->mode, static_cast<uint32_t>(mode));
    EXPECT_TRUE(Com_IsLaunchModeTag(row->tag));
    EXPECT_EQ(Com_GetLaunchModeForTag(row->tag), mode);
    EXPECT_EQ(Com_IsLaunchMode4(), mode == 4);
  }
  Com_ResetLaunchMode();
  EXPECT_EQ(Com_GetLaunchMode(), 0);
  EXPECT_STREQ(Com_GetCurrentLaunchMode()->tag, "");
  EXPECT_FALSE(Com_IsLaunchModeTag(""));
  EXPECT_FALSE(Com_IsLaunchModeTag(nullptr));
  EXPECT_FALSE(Com_IsLaunchModeTag("MP"));  // case-sensitive
  Com_SetLaunchMode(6);                      // out of the table: ignored
  EXPECT_EQ(Com_GetLaunchMode(), 0);
}

TEST(NetProtocol, UnknownLaunchModeTagIsAnError) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  std::string text;
  EXPECT_EQ(ExpectComError([] { Com_GetLaunchModeForTag("nosuchmode"); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Could not find MP Launch Mode for server command, nosuchmode.\n");
}

TEST(NetProtocol, XuidText) {
  char out[XUID_STRING_SIZE];
  // Both halves are non-zero and differ (1 and 0x2a), so swapped words or lost zero padding would
  // show in the text.
  const uint64_t id = 1ull << 32 | 42;
  Com_XuidToString(id, out);
  EXPECT_STREQ(out, "000000010000002a");
  uint64_t back = 0;
  Com_HexStringToXuid(out, &back);
  EXPECT_EQ(back, id);
  Com_XuidToString(0xFEDCBA9876543210ull, out);
  EXPECT_STREQ(out, "fedcba9876543210");

  // Room for five digits and the terminator: the text is cut at its end, keeping the leading
  // digits.
  char small[6];
  Com_XuidToHexString(id, small, sizeof(small));
  EXPECT_STREQ(small, "00000");

  struct Case {
    const char* text;
    uint64_t id;
  };
  // The first eight characters make the high word, and a short word counts by its value without
  // padding on the right: "1" is 1, not 0x10000000.
  const Case cases[] = {
      {"", 0},
      {"1", 1ull << 32},                  // a short high word, no low word
      {"0000000100", 1ull << 32},         // the text ends inside the low word
      {"FEDCBA9876543210", 0xFEDCBA9876543210ull},
      {"0000000x12345678", 0},            // stops at the first other character
  };
  for (const Case& c : cases) {
    // Starts non-zero so that a call that leaves the output unwritten fails the cases expecting 0.
    uint64_t v = 77;
    Com_HexStringToXuid(c.text, &v);
    EXPECT_EQ(v, c.id) << c.text;
  }
}

TEST(NetProtocol, KeyText) {
  uint8_t key[KEY_SIZE];
  // The text follows the value of each 32-bit word, not the order of its bytes in memory.
  const uint32_t words[4] = {0x01234567, 0x89abcdef, 0, 0xffffffff};
  std::memcpy(key, words, sizeof(words));
  char out[KEY_STRING_SIZE];
  Com_KeyToHexString(key, out);
  EXPECT_STREQ(out, "0123456789abcdef00000000ffffffff");
  uint8_t back[KEY_SIZE];
  std::memset(back, 0x55, sizeof(back));
  Com_HexStringToKey(out, back);
  EXPECT_EQ(std::memcmp(back, key, KEY_SIZE), 0);
  // A short text fills what it holds; the rest is 0, nothing is read past it.
  Com_HexStringToKey("01234567ab", back);
  // The buffer still held the full key before this call, so the zero in got[3] replaces
  // 0xffffffff.
  uint32_t got[4];
  std::memcpy(got, back, sizeof(got));
  EXPECT_EQ(got[0], 0x01234567u);
  EXPECT_EQ(got[1], 0xabu);
  EXPECT_EQ(got[2], 0u);
  EXPECT_EQ(got[3], 0u);
}

TEST(NetProtocol, ClearEditField) {
  EditField field;
  // Filled with non-zero bytes so that each zero checked below must come from the call.
  std::memset(&field, 0x7F, sizeof(field));
  Com_ClearEditField(&field);
  EXPECT_EQ(field.cursor, 0);
  EXPECT_EQ(field.capacity, 256);
  for (char c : field.text) EXPECT_EQ(c, 0);
}

}  // namespace
