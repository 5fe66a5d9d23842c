// What the terminal shows of printed lines.
#include <gtest/gtest.h>

#include <string>

#include "core/print.h"

namespace {

// Only the error gains a prefix, "Error: "; the warning prints just its own text.
TEST(Print, TheTerminalShowsErrorsAndWarningsWithoutTheirColourCodes) {
  testing::internal::CaptureStdout();
  Com_PrintError(CON_CHANNEL_ERROR, "Zone '%s' not found (%s)\n", "eng_x", "zone/eng_x.ff");
  Com_PrintWarning(CON_CHANNEL_SYSTEM, "low on %s\n", "memory");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Zone 'eng_x' not found (zone/eng_x.ff)\nlow on memory\n");
}

// The characters ':' and ';', which follow '9' in ASCII, count as colour digits too. In "^^7a" the
// first caret precedes another caret and stays, while "^7" goes, leaving "^a".
TEST(Print, OnlyACaretBeforeAColourDigitIsLeftOut) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"^1red^7 and ^;plain\n", "red and plain\n"},
      {"2^x3 ^^7a\n", "2^x3 ^a\n"},  // '^' before anything else stays
      {"ends with ^", "ends with ^"},
      {"100% ^:done\n", "100% done\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    // Passing the text through "%s" keeps the '%' in "100% ^:done" from being read as a format.
    Com_Printf(CON_CHANNEL_SYSTEM, "%s", c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.text;
  }
}

}  // namespace
