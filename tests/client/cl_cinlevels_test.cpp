// The cinematic level list's stack machine: the programs that choose a
// movie, every word, the skip counter and the four faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/cl_cinematic.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"

namespace {

// Runs small stack programs through CinLevels_Run and compares the movie name or the fault text.
// The run helper returns the name a program plays, and fault wraps run for programs that must end
// in a fatal error. Both expect the parse session depth to be back at zero, so one case can't
// leave a session open for the next. The set-up runs once for the suite, and its dvars are shared
// by the tests.
class CinLevels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    ScrString_Init();
    Dvar_Init();
    Dvar_RegisterString("cin_test_short", "sp_intro_movie", 0);
    // At 100 characters this value is longer than the 63 a stack value keeps, so reading it with
    // getdvar shows the cut.
    Dvar_RegisterString("cin_test_long", std::string(100, 'v').c_str(), 0);
    Dvar_RegisterInt("cin_test_int", 42, 0, 100, 0);
  }

  static std::string run(const std::string& program, const char* map = "sp_town") {
    char out[CINLEVELS_OUTPUT_SIZE];
    // With the buffer filled with a non-zero byte, the returned string ends where the run wrote
    // its terminator, not at a zero that was already there.
    std::memset(out, 'x', sizeof(out));
    CinLevels_Run(program.c_str(), map, out);
    EXPECT_EQ(Com_GetParseSessionDepth(), 0);
    return out;
  }
  static std::string fault(const std::string& program) {
    std::string text;
    EXPECT_EQ(ExpectComError([&] { run(program); }, &text), ERR_FATAL) << program;
    EXPECT_EQ(Com_GetParseSessionDepth(), 0) << "the parse session ends with the fault";
    return text;
  }
};

TEST_F(CinLevels, MapChoosesItsMovie) {
  // For sp_town strcmp gives 0, "!" turns it into 1 and the "if" body plays town_load, which ends
  // the program. For sp_docks strcmp is not 0, "!" gives 0, and words are skipped up to "then".
  const std::string program =
      "// the town has its own movie\n"
      "getmapname sp_town strcmp ! if\n"
      "  town_load play\n"
      "then\n"
      "other_load play\n";
  EXPECT_EQ(run(program, "sp_town"), "town_load");
  EXPECT_EQ(run(program, "sp_docks"), "other_load");
}

TEST_F(CinLevels, Programs) {
  struct Case {
    const char* program;
    const char* movie;
  };
  // The right operand is on top of the stack, so "5 3 -" is 2. Arithmetic and "==" read the
  // leading digits of a value: "7x" counts as 7 and "x" as 0. For wrapping, 99999999999 less 23
  // times 2^32 leaves 1215752191.
  const Case cases[] = {
      // Comparisons and arithmetic.
      {"3 4 > play", "0"},
      {"4 3 > play", "1"},
      {"-1 0 < play", "1"},
      {"abc abd strcmp play", "-1"},
      {"abd abc strcmp play", "1"},
      {"abc abc strcmp play", "0"},
      {"7 7 == play", "1"},
      {"7 07 == play", "1"},
      {"7x 7 == play", "1"},
      {"x 0 == play", "1"},
      {"5 3 - play", "2"},
      {"6 7 * play", "42"},
      {"0 ! play", "1"},
      {"9 ! play", "0"},
      // Stack words.
      {"5 dup + play", "10"},
      {"a b swap drop play", "b"},
      {"a b drop play", "a"},
      {"abc def strcat play", "abcdef"},
      // Dvars and the map.
      {"cin_test_short getdvar play", "sp_intro_movie"},
      {"cin_test_int getdvar 1 + play", "43"},
      {"getmapname _load strcat play", "sp_town_load"},
      // Skipping: a nested "if" inside a false one ends at the outer "then".
      {"0 if 1 if inner play then outer play then after play", "after"},
      {"1 if 0 if inner play then outer play then after play", "outer"},
      {"then first play", "first"},
      // Words are compared exactly; anything else is a literal.
      {"PLAY Play play", "Play"},
      // The program stops at the first "play".
      {"first play 1 +", "first"},
      // Values wrap in 32 bits.
      {"2147483647 1 + play", "-2147483648"},
      {"-2147483648 1 - play", "2147483647"},
      {"65536 65536 * play", "0"},
      {"99999999999 0 + play", "1215752191"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.program), c.movie) << c.program;
}

TEST_F(CinLevels, LongValuesAreCutTo63Characters) {
  const std::string cut(63, 'v');
  // The limit holds for each way a value gets onto the stack: a literal, a dvar's value and a
  // strcat result, where 40 + 40 = 80 characters become 63.
  EXPECT_EQ(run(std::string(100, 'v') + " play"), cut);
  EXPECT_EQ(run("cin_test_long getdvar play"), cut);
  EXPECT_EQ(run(std::string(40, 'v') + " " + std::string(40, 'v') + " strcat play"), cut);
  // A name beyond the slot is a different literal from the one cut.
  EXPECT_EQ(run(std::string(70, 'a') + " " + std::string(63, 'a') + " strcmp play"), "0");
}

TEST_F(CinLevels, Faults) {
  struct Case {
    const char* program;
    const char* message;
  };
  // Seven values fit, so the eighth push fails, whether it is the literal h or the copy made by
  // dup. In the last case the skipped inner "if" needs its own "then", so the single "then" closes
  // only that one and the program ends while still skipping.
  const Case cases[] = {
      {"a b c d e f g h play", "Stack overflow in video/cin_levels.txt, trying to push literal 'h'."},
      {"a b c d e f g dup", "Stack overflow in video/cin_levels.txt, trying to do special command 'dup'."},
      {"1 +", "Stack underflow in video/cin_levels.txt, trying to do special command '+'."},
      {"play", "Stack underflow in video/cin_levels.txt, trying to do special command 'play'."},
      {"if", "Stack underflow in video/cin_levels.txt, trying to do special command 'if'."},
      {"a b c", "No loading movie specified by video/cin_levels.txt"},
      {"", "No loading movie specified by video/cin_levels.txt"},
      {"0 if a play", "Unterminated if in video/cin_levels.txt"},
      {"0 if 1 if a play then", "Unterminated if in video/cin_levels.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault(c.program), c.message) << c.program;
  // Seven values are the limit, not a fault.
  EXPECT_EQ(run("a b c d e f g play"), "g");
}

}  // namespace
