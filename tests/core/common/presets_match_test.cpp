// The preset table's find-string matcher and its checksum.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/com_presets.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"

namespace {

struct MatchCase {
  const char* find;
  const char* text;
  bool matches;
};

class PresetMatch : public ::testing::Test {
 protected:
  void SetUp() override { ScrTest_StartEngine(); }
  void TearDown() override { ScrTest_StopEngine(); }
};

TEST_F(PresetMatch, FindStringsNameCardDescriptions) {
  const MatchCase cases[] = {
      // A blank stands for any run without a digit, so a model number is
      // never found inside a longer one.
      {"GTX 680", "NVIDIA GeForce GTX 680", true},
      {"GTX 680", "GTX680", true},
      {"GTX 680", "GTX Titan 680", true},
      {"GTX 680", "GTX 1680", false},
      {"GTX 680", "GTX 6800", true},
      {"Radeon HD 7", "AMD Radeon HD 7950", true},
      {"Radeon HD 7", "ATI Radeon HD 7", true},
      {"Radeon HD 7", "Radeon HD 17", false},
      // Runs of white space in the find string are one blank.
      {"GTX \t  680", "GTX Titan 680", true},
      // Letters in either case; other characters exactly.
      {"nvidia", "NVIDIA GeForce", true},
      {"HD-7", "HD 7950", false},
      {"R?  9", "R9 290", false},
      {"R? 290", "R9 290", true},
      {"GTX*80", "GTX 980 Ti", true},
      {"GTX*80*", "GTX 970", false},
      {"Unknown video card", "Unknown video card", true},
      {"", "anything", true},
      {"Intel", "Unknown video card", false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(Com_PresetMatch(c.find, c.text), c.matches) << "\"" << c.find << "\" in \"" << c.text << "\"";
}

TEST_F(PresetMatch, ABuiltPatternIsAnchoredAndOrdersItsMisses) {
  struct OrderCase {
    const char* pattern;
    const char* text;
    int32_t result;
  };
  const OrderCase cases[] = {
      {"abc", "abc", 0},    {"ABC", "abc", 0},  {"abc", "abd", -1}, {"abd", "abc", 1},
      {"ab", "abc", -1},    {"abc", "ab", 1},   {"a?c", "axc", 0},  {"a*", "abc", 0},
      {"*c", "abc", 0},     {"a b", "a-b", 0},  {"a b", "a1b", 1},  {"a b", "ab", 0},
      {"abc", "", 1},       {"", "", 0},        {"*", "", 0},       {" ", "", 0},
  };
  for (const OrderCase& c : cases)
    EXPECT_EQ(Com_PresetMatchPattern(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
}

// Every run can start anywhere; a search that tried each split afresh would
// not finish.
TEST_F(PresetMatch, PatternsFullOfRunsStayFast) {
  const std::string text(2000, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Com_PresetMatch("x*x*x*x*x*x*x*x*x*x*x*x*x*x*x y", text.c_str()));
  EXPECT_FALSE(Com_PresetMatch("x x x x x x x x x x x x x x x x 1", text.c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PresetMatch, AFindStringTooLongForAPatternIsFatal) {
  // The pattern holds "*", the find string and "*": 1021 characters fit.
  EXPECT_TRUE(Com_PresetMatch(std::string(1021, 'a').c_str(), std::string(1021, 'A').c_str()));
  std::string text;
  EXPECT_EQ(ExpectComError([] { Com_PresetMatch(std::string(1022, 'a').c_str(), "a"); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "\x1f" "configure.csv: \"find\" string is too long\n");
}

TEST_F(PresetMatch, TheChecksumIsNeverZero) {
  struct ChecksumCase {
    const char* text;
    int32_t checksum;
  };
  const ChecksumCase cases[] = {
      {"", 1},
      {"a", 98},
      {"ab", 97 * 31337 + 98 + 1},
      // Bytes count as signed values; only the low 28 bits are kept.
      {"\xff", 0x10000000},
      {"\x80\x80", static_cast<int32_t>(((static_cast<uint32_t>(-128) * 31337u + static_cast<uint32_t>(-128)) &
                                         0x0FFFFFFFu) + 1)},
  };
  for (const ChecksumCase& c : cases) EXPECT_EQ(Com_PresetTableChecksum(c.text), c.checksum) << c.text;
}

}  // namespace
