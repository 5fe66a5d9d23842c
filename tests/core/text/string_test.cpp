// String utilities, va and interned copies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/text/com_string.h"
#include "core/text/error_capture.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// Registers the main thread once and prepares nothing else, so tests that need thread buffers,
// text hooks or the script string table set these up themselves.
class StringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sys_InitMainThread(); }
};

TEST_F(StringTest, BoundedCopyAlwaysTerminates) {
  char buffer[8];
  // The fill makes sure the terminator found later was written by the copy and was not a stray
  // zero. Size 8 leaves room for seven characters, and size 1 for the terminator alone.
  std::memset(buffer, 'x', sizeof(buffer));
  I_strncpyz(buffer, "abcdefghijklmnopqrst", sizeof(buffer));
  EXPECT_STREQ(buffer, "abcdefg");

  I_strncpyz(buffer, "abc", sizeof(buffer));
  EXPECT_STREQ(buffer, "abc");
  I_strncpyz(buffer, "zzz", 1);
  EXPECT_STREQ(buffer, "");
}

TEST_F(StringTest, BoundedAppendAndOverflowError) {
  char buffer[8] = "abc";
  // Returns the number of characters added, not the new length: of the seven offered, four fit
  // after "abc".
  EXPECT_EQ(I_strncat(buffer, sizeof(buffer), "defghij"), 4);
  EXPECT_STREQ(buffer, "abcdefg");

  char full[4];
  // memcpy leaves out the literal's own terminator, which would need a fifth byte. Finding no zero
  // within the size, the append raises a fatal error instead of writing.
  std::memcpy(full, "abcd", 4);  // no terminator inside the size
  auto error = CaptureComError([&] { I_strncat(full, sizeof(full), "x"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_FATAL);
  EXPECT_NE(error->text.find("I_strncat: already overflowed"), std::string::npos);
}

TEST_F(StringTest, FormattedPrintReportsTruncation) {
  char buffer[6];
  EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%d", 12345), 5);
  EXPECT_STREQ(buffer, "12345");
  // Six digits and a terminator need seven bytes. The result is -1, yet the first five digits are
  // stored and terminated, so the return value cannot be used as a length without a check.
  EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%d", 123456), -1);
  EXPECT_STREQ(buffer, "12345");
}

TEST_F(StringTest, SprintfAppendMovesThePosition) {
  char buffer[8] = "";
  int32_t position = 0;
  EXPECT_EQ(Com_sprintfAppend(buffer, sizeof(buffer), &position, "%s", "abc"), 3);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(Com_sprintfAppend(buffer, sizeof(buffer), &position, "%s", "defg"), 4);
  EXPECT_EQ(position, 7);
  EXPECT_STREQ(buffer, "abcdefg");
  // Already at size - 1: nothing printed, position kept.
  EXPECT_EQ(Com_sprintfAppend(buffer, sizeof(buffer), &position, "%s", "x"), -1);
  EXPECT_EQ(position, 7);

  // Rewinding needs both the position and the terminator put back. Four of the five characters
  // then fit: the call returns -1, but the position still moves to 7, so -1 does not mean that
  // nothing was written.
  position = 3;
  buffer[3] = 0;
  EXPECT_EQ(Com_sprintfAppend(buffer, sizeof(buffer), &position, "%s", "defgh"), -1);
  EXPECT_EQ(position, 7);
  EXPECT_STREQ(buffer, "abcdefg");
}

// Results are compared exactly, so the functions must return -1, 0 or 1 and not just a value of
// the right sign.
struct CompareCase {
  const char* a;
  const char* b;
  int32_t strcmpResult;
  int32_t stricmpResult;
};

TEST_F(StringTest, ComparisonsFollowSignAndCaseRules) {
  // Byte 0x80 is -128 when signed, below 'a' (97), but 128 when unsigned, above it. A shorter
  // string sorts first because its terminator is less than the other's next character.
  const CompareCase cases[] = {
      {"abc", "abc", 0, 0},
      {"a", "B", 1, -1},      // case-sensitive: 'a' > 'B'; folded: 'a' < 'b'
      {"ABC", "abc", -1, 0},
      {"\x80", "a", -1, 1},   // signed bytes first, unsigned after folding
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"Z", "[", -1, 1},      // 'z' (folded) is above '['
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(I_strcmp(c.a, c.b), c.strcmpResult);
    EXPECT_EQ(I_stricmp(c.a, c.b), c.stricmpResult);
  }
  // A count of 3 hides the differing fourth character; a count of 4 reaches it.
  EXPECT_EQ(I_strncmp("abcX", "abcY", 3), 0);
  EXPECT_EQ(I_strnicmp("ABCx", "abcY", 3), 0);
  EXPECT_EQ(I_strnicmp("ABCx", "abcY", 4), -1);
}

TEST_F(StringTest, CaseInsensitiveSearch) {
  const char* text = "The Quick Fox";
  // The result points into the searched text, here at the Q.
  EXPECT_EQ(I_stristr(text, "quick"), text + 4);
  EXPECT_EQ(I_stristr(text, "slow"), nullptr);
  EXPECT_EQ(I_stristr("", "a"), nullptr);
}

struct WildcardCase {
  const char* pattern;
  const char* text;
  // Zero means a match and 1 means none, as with a string comparison, so this must not be read as
  // a boolean.
  int32_t result;
};

TEST_F(StringTest, WildcardCompare) {
  // A star may stand for nothing ("a*b" matches "ab"), while a question mark needs one character
  // ("abc?" fails on "abc"). The pattern has to cover the whole text, so "a*b" fails on "abx".
  // Case is ignored.
  const WildcardCase cases[] = {
      {"*.cfg", "CONFIG.CFG", 0}, {"a?c", "abc", 0},      {"abc?", "abc", 1},
      {"*", "", 0},               {"", "", 0},            {"", "a", 1},
      {"a*b*c", "axxbyyc", 0},    {"a*b", "ab", 0},       {"a*b", "abx", 1},
      {"*x*", "abc", 1},          {"mp_*", "MP_Backlot", 0}, {"?", "", 1},
  };
  for (const WildcardCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(I_WildcardCompare(c.pattern, c.text), c.result);
  }
}

TEST_F(StringTest, PrefixAndClassNames) {
  // The second argument is the prefix. It matches when the name ends there or goes on with an
  // underscore; the extra s in "weapons" makes it fail, and so does a name shorter than the
  // prefix.
  EXPECT_TRUE(I_stricmpPrefix("Weapon", "weapon"));
  EXPECT_TRUE(I_stricmpPrefix("weapon_ak", "WEAPON"));
  EXPECT_FALSE(I_stricmpPrefix("weapons", "weapon"));
  EXPECT_FALSE(I_stricmpPrefix("wea", "weapon"));
  EXPECT_TRUE(Com_IsActorClassname("Actor_enemy"));
  EXPECT_FALSE(Com_IsActorClassname("actorx"));
  EXPECT_TRUE(Com_IsDynEntClassname("dyn_brush"));
  EXPECT_TRUE(Com_IsNodeClassname("NODE_pathnode"));
  EXPECT_TRUE(AI_IsHumanCivilianOrMechSpecies(0));
  EXPECT_FALSE(AI_IsHumanCivilianOrMechSpecies(1));
  EXPECT_TRUE(AI_IsHumanCivilianOrMechSpecies(4));
}

TEST_F(StringTest, InPlaceEdits) {
  char text[] = "MiXeD 123 _";
  I_strlwr(text);
  EXPECT_STREQ(text, "mixed 123 _");
  I_strupr(text);
  EXPECT_STREQ(text, "MIXED 123 _");

  // A caret is removed only together with a valid code after it. In "^^2" the first caret is
  // followed by another caret and stays, while "^2" goes; "^z" stays whole. The tab and the 0x7f
  // byte are dropped as well.
  char colored[] = "^1Red^;X^^2\tTab\x7f^z";
  I_StripColorCodes(colored);
  EXPECT_STREQ(colored, "RedX^Tab^z");

  EXPECT_EQ(Com_ColorCodeIndex('0'), 0);
  // The index is the distance from '0': 59 - 48 = 11. A character outside the codes, such as 'a',
  // gives 7.
  EXPECT_EQ(Com_ColorCodeIndex(';'), 11);
  EXPECT_EQ(Com_ColorCodeIndex('a'), 7);
  EXPECT_TRUE(I_IsIdentChar('_'));
  EXPECT_FALSE(I_IsIdentChar('-'));
}

// Shared by two tests whose functions follow different rules, so the same path can have different
// results: "a.b.c" becomes "a" in one and "a.b" in the other.
struct PathCase {
  const char* path;
  const char* withoutExtension;
};

TEST_F(StringTest, PathHelpers) {
  EXPECT_STREQ(Com_FileNamePart("maps/mp\\test.d3dbsp"), "test.d3dbsp");
  EXPECT_STREQ(Com_FileNamePart("plain"), "plain");

  // Com_RemoveExtension cuts at the first dot of the last component, and a dot in a directory name
  // does not count. For "dir/.hidden" the result is empty, directory included.
  const PathCase cases[] = {
      {"maps/test.d3dbsp", "maps/test"}, {"dir.x/file", "dir.x/file"}, {".cfg", ""},
      {"dir/.hidden", ""},               {"a.b.c", "a"},              {"noext", "noext"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    Com_RemoveExtension(c.path, out, sizeof(out));
    EXPECT_STREQ(out, c.withoutExtension);
  }
  char small[4];
  Com_RemoveExtension("abcdefgh.cfg", small, sizeof(small));
  EXPECT_STREQ(small, "abc");
}

TEST_F(StringTest, StripExtensionDropsOnlyTheLastExtensionOfTheLastComponent) {
  // Here the cut is at the last dot of the last component, with either slash as separator, and the
  // directory is kept: "dir/.hidden" gives "dir/".
  const PathCase cases[] = {
      {"maps/a.b/c", "maps/a.b/c"}, {"c.d", "c"},           {"e", "e"},
      {"maps\\x.y\\z", "maps\\x.y\\z"}, {"a.b.c", "a.b"},   {"dir/.hidden", "dir/"},
      {"trailing.", "trailing"},    {"", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    // With no zero in the buffer beforehand, the string check also proves that a terminator was
    // written, even for the empty path.
    std::memset(out, '#', sizeof(out));
    Com_StripExtension(c.path, out, sizeof(out));
    EXPECT_STREQ(out, c.withoutExtension);
    // In place, as the light-grid log name is made from the world's name.
    char same[64];
    std::strcpy(same, c.path);
    Com_StripExtension(same, same, sizeof(same));
    EXPECT_STREQ(same, c.withoutExtension);
  }
  // Cut to the buffer, never past it.
  char small[5] = {'#', '#', '#', '#', '#'};
  // The function is told 4 although the array has 5 bytes, so the fifth shows any write past the
  // stated size.
  Com_StripExtension("abcdefgh.cfg", small, 4);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(small[4], '#');
}

TEST_F(StringTest, AppendExtensionIfMissing) {
  char path[64] = "config";
  Com_AppendExtensionIfMissing(path, sizeof(path), ".cfg");
  EXPECT_STREQ(path, "config.cfg");

  // The dot in "dir.v" belongs to a directory and does not count as an extension. Further down, a
  // name that already ends in ".txt" is left alone: any extension counts, not just the one asked
  // for.
  char dotted[64] = "dir.v/config";
  Com_AppendExtensionIfMissing(dotted, sizeof(dotted), ".cfg");
  EXPECT_STREQ(dotted, "dir.v/config.cfg");

  char has[64] = "config.txt";
  Com_AppendExtensionIfMissing(has, sizeof(has), ".cfg");
  EXPECT_STREQ(has, "config.txt");

  char longName[128];
  // memset writes no terminator, hence the explicit zero. The name is cut to 63 characters before
  // the extension is added, although the 128-byte buffer could hold all 70.
  std::memset(longName, 'n', 70);
  longName[70] = 0;
  Com_AppendExtensionIfMissing(longName, sizeof(longName), ".cfg");
  EXPECT_EQ(std::string(longName), std::string(63, 'n') + ".cfg");
}

struct NameCase {
  const char* name;
  // Size passed to the function, terminator included. It must not exceed the 32 bytes of the
  // test's output array.
  int32_t size;
  const char* expected;
};

TEST_F(StringTest, SanitizePlayerName) {
  // Colour codes vanish whole, but a caret before another character goes alone: "a^xb" gives
  // "axb". Five spaces shrink to three, and leading ones are removed. If nothing is left, the
  // fallback name is used, also cut to the size.
  const NameCase cases[] = {
      {"   ", 32, "UnnamedPlayer"}, {"  Bob", 32, "Bob"},      {"[{Bob}]", 32, "Bob"},
      {"^1Red^7", 32, "Red"},       {"a^xb", 32, "axb"},      {"a     b", 32, "a   b"},
      {"LongName", 5, "Long"},      {"", 6, "Unna"},          {"^1", 32, "UnnamedPlayer"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    char out[32];
    Com_SanitizePlayerName(c.name, out, c.size);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST_F(StringTest, VaRotatesFourBuffersPerThread) {
  const char* first = va("%d", 1);
  const char* second = va("%d", 2);
  const char* third = va("%d", 3);
  const char* fourth = va("%d", 4);
  EXPECT_STREQ(first, "1");
  EXPECT_STREQ(fourth, "4");
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(third, fourth);
  // The fifth call reuses the first buffer, so the text behind first is now "5". A result
  // therefore lasts through three more calls on its thread, and must be copied if needed longer.
  const char* fifth = va("%d", 5);
  EXPECT_EQ(fifth, first);
  EXPECT_STREQ(second, "2");
}

TEST_F(StringTest, VaRefusesOverrun) {
  const std::string fits(VA_BUFFER_SIZE - 1, 'a');
  EXPECT_EQ(std::strlen(va("%s", fits.c_str())), fits.size());

  // One character more than fits raises a drop error; unlike Com_sprintf, va does not hand back a
  // shortened string.
  const std::string tooLong(VA_BUFFER_SIZE, 'a');
  auto error = CaptureComError([&] { va("%s", tooLong.c_str()); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_NE(error->text.find("Attempted to overrun string in call to va()"), std::string::npos);
}

TEST_F(StringTest, VaResultsSurviveOtherThreads) {
  constexpr int32_t kThreads = 8;
  constexpr int32_t kRounds = 2000;
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The counter is
    // shared by reference and must be atomic.
    threads.emplace_back([t, &failures] {
      for (int32_t i = 0; i < kRounds; ++i) {
        const char* held = va("thread %d round %d", t, i);
        // Built without va, so that it neither uses up one of the buffers nor relies on the
        // function being tested.
        const std::string expected = "thread " + std::to_string(t) + " round " + std::to_string(i);
        // Three more calls on this thread leave the held result alone, however
        // busy the other threads are.
        for (int32_t k = 0; k < VA_BUFFER_COUNT - 1; ++k) va("filler %d %d", t, k);
        if (expected != held) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(StringTest, ThreadBufferIndex) {
  // Setting the index on this thread first shows that a new thread does not inherit it: it reads
  // -1 until it makes its own call.
  Com_InitThreadBuffers(0);
  EXPECT_EQ(Com_GetThreadBufferIndex(), 0);
  int32_t other = 99;
  std::thread([&] { other = Com_GetThreadBufferIndex(); }).join();
  EXPECT_EQ(other, -1);
  std::thread([&] {
    Com_InitThreadBuffers(10);
    other = Com_GetThreadBufferIndex();
  }).join();
  EXPECT_EQ(other, 10);
}

TEST_F(StringTest, ByteOrderAndNumericHelpers) {
  Com_InitTextHooks();
  EXPECT_EQ(Com_ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(Com_LittleEndian32(0x12345678u), 0x12345678u);
  // The values fit x * (2 - |x|): 0.5 * 1.5 = 0.75, with the sign carried through and 1 mapped to
  // 1.
  EXPECT_FLOAT_EQ(Com_EaseOutSigned(0.5f), 0.75f);
  EXPECT_FLOAT_EQ(Com_EaseOutSigned(-0.5f), -0.75f);
  EXPECT_FLOAT_EQ(Com_EaseOutSigned(1.0f), 1.0f);

  // The first three floats do not affect the result; the other nine are three axes. Each output is
  // the dot product of one axis with the vector: (0, 1, 0) gives 2, (-1, 0, 0) gives -1 and (0, 0,
  // 1) gives 3.
  const float orientation[12] = {100, 200, 300, 0, 1, 0, -1, 0, 0, 0, 0, 1};
  const float vector[3] = {1, 2, 3};
  float out[3];
  Com_RotateVectorByAxis(orientation, vector, out);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
}

TEST_F(StringTest, CopyStringSharesAndFreesCopies) {
  ScrString_Init();
  // Equal texts share one counted string, so both calls return the same pointer and each needs its
  // own FreeString. Looking the string up adds no reference: the count is 2, then 1, and after the
  // last free the lookup returns 0.
  const char* a = CopyString("shared value");
  const char* b = CopyString("shared value");
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "shared value");
  const ScrString n = ScrString_Find("shared value");
  ASSERT_NE(n, 0u);
  EXPECT_EQ(ScrString_GetRefCount(n), 2u);
  FreeString(a);
  EXPECT_EQ(ScrString_GetRefCount(n), 1u);
  FreeString(b);
  EXPECT_EQ(ScrString_Find("shared value"), 0u);
}

}  // namespace
