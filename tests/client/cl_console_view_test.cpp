// The drop-down console's ring of printed lines: line breaks, open lines,
// the dropped channel, the oldest lines giving way to new text, the line
// count limit and the cut of an over-long line.
#include <gtest/gtest.h>

#include <string>

#include "client/cl_console.h"
#include "client/cl_console_view.h"

namespace {

// Tests print into the console ring and read finished lines back by their distance from the
// newest, which is 0. An index with no held line gives "(none)", so it cannot be confused with an
// empty line. The ring outlives a single test, so the fixture clears it before and after each one.
std::string line(int32_t fromNewest) {
  char out[CON_LINE_MAX_BYTES + 1];
  return Con_GetConsoleLine(fromNewest, out, sizeof(out)) ? std::string(out) : std::string("(none)");
}

class ConsoleRing : public ::testing::Test {
 protected:
  void SetUp() override { Con_ClearConsole(); }
  void TearDown() override { Con_ClearConsole(); }
};

TEST_F(ConsoleRing, LineFeedsEndLinesAndTheOpenLineWaitsForTheNextPrint) {
  Con_ConsolePrint(0, "one\r\ntwo\n\nthree");
  // "three" has no line feed yet, so it is neither counted nor readable.
  EXPECT_EQ(Con_GetConsoleHeldLines(), 3);
  EXPECT_EQ(line(2), "one") << "a carriage return is dropped";
  EXPECT_EQ(line(1), "two");
  EXPECT_EQ(line(0), "") << "an empty line is kept";
  // The open line goes on although the channel changes from 0 to 16.
  Con_ConsolePrint(16, " and ^1more\n");
  EXPECT_EQ(Con_GetConsoleHeldLines(), 4);
  EXPECT_EQ(line(0), "three and ^1more") << "colour codes are kept for the text command";
  Con_ConsolePrint(CON_CHANNEL_LOGFILE_ONLY, "log only\n");
  Con_ConsolePrint(0, nullptr);
  EXPECT_EQ(Con_GetConsoleHeldLines(), 4);
  EXPECT_EQ(line(4), "(none)");
  EXPECT_EQ(line(-1), "(none)");
}

TEST_F(ConsoleRing, NewTextOverwritesTheOldestLinesWhole) {
  // 100 lines of 500 bytes: more than the ring holds.
  for (int i = 0; i < 100; ++i) {
    std::string text(499, char('a' + i % 26));
    text = std::to_string(i) + ":" + text.substr(0, 496) + "\n";
    Con_ConsolePrint(0, text.c_str());
  }
  const int32_t held = Con_GetConsoleHeldLines();
  EXPECT_LT(held, 100);
  // Only whole lines count, so the held text may fall short of the ring's size by up to two lines.
  EXPECT_GE(held * 499, CON_TEXT_RING_BYTES - 2 * 499);
  for (int32_t k = 0; k < held; ++k) {
    const std::string s = line(k);
    // The newest line is number 99, so k steps back is 99 - k.
    const int i = 99 - k;
    ASSERT_EQ(s.size(), std::to_string(i).size() + 1 + 496) << "line " << i << " is whole";
    EXPECT_EQ(s.substr(0, std::to_string(i).size() + 1), std::to_string(i) + ":");
    EXPECT_EQ(s.back(), char('a' + i % 26));
  }
}

TEST_F(ConsoleRing, TheLineCountAndTheLineLengthAreLimited) {
  // Ten lines too many push out "0" to "9", which makes "10" the oldest.
  for (int i = 0; i < CON_MAX_LINES + 10; ++i) Con_ConsolePrint(0, (std::to_string(i) + "\n").c_str());
  EXPECT_EQ(Con_GetConsoleHeldLines(), CON_MAX_LINES);
  EXPECT_EQ(line(0), std::to_string(CON_MAX_LINES + 9));
  EXPECT_EQ(line(CON_MAX_LINES - 1), "10");

  Con_ClearConsole();
  const std::string longLine(CON_LINE_MAX_BYTES * 2 + 5, 'x');
  Con_ConsolePrint(0, (longLine + "\n").c_str());
  // The text is split and not cut off: two full lines, then the five characters left over.
  EXPECT_EQ(Con_GetConsoleHeldLines(), 3);
  EXPECT_EQ(line(2).size(), size_t(CON_LINE_MAX_BYTES));
  EXPECT_EQ(line(1).size(), size_t(CON_LINE_MAX_BYTES));
  EXPECT_EQ(line(0), "xxxxx");
}

}  // namespace
