#include "core/math/wildcard.h"

#include <string>

#include "core/math/math_test_util.h"

TEST(Wildcard, CaseTable) {
  struct Case {
    const char* pattern;
    const char* name;
    int caseSensitive;
    bool expected;
  } cases[] = {
      {"", "anything", 0, true},
      {"*", "", 0, true},
      {"*", "abc", 0, true},
      {"*.cfg", "config.cfg", 0, true},
      {"*.cfg", "a.cfgx", 0, false},      // the whole name must match
      {"*.cfg", "a.cfg.cfg", 0, true},    // needs backtracking past the first ".cfg"
      {"*.cfg", "a.cfg.bak", 0, false},
      {"*.CFG", "x.cfg", 0, true},
      {"*.CFG", "x.cfg", 1, false},
      {"abc", "abcdef", 0, false},
      {"abc*", "abcdef", 0, true},
      {"mp_?", "MP_1", 0, true},
      {"mp_?", "MP_1", 1, false},
      {"mp_?", "mp_", 0, false},          // "?" needs a character
      {"mp_??", "mp_1", 0, false},
      {"a?c", "abc", 1, true},
      {"*x*y*", "__x__y__", 0, true},
      {"*x*y*", "__y__x__", 0, false},
      {"[a-c]x", "bx", 0, true},
      {"[a-c]x", "dx", 0, false},
      {"[a-c]x", "Bx", 0, true},
      {"[a-c]x", "Bx", 1, false},
      {"[abc]", "c", 0, true},
      {"[]]]x", "]x", 0, true},           // "]]" is a literal member
      {"[[[]", "[", 0, true},             // "[[" at the start is a literal "["
      {"[abc", "a", 0, false},            // the set is never closed
      {"[a-", "a", 0, false},
      {"maps\\mp\\*.d3dbsp", "maps/mp/a.d3dbsp", 0, true},
      {"c:dir/*", "c/dir/x", 0, true},
      {"*[0-9]", "save9", 0, true},
      {"*[0-9]", "save", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Com_WildcardMatch(c.pattern, c.name, c.caseSensitive), c.expected)
        << "'" << c.pattern << "' vs '" << c.name << "' cs=" << c.caseSensitive;
  }
}

TEST(Wildcard, NullTextsCountAsEmpty) {
  EXPECT_TRUE(Com_WildcardMatch(nullptr, "x", 0));
  EXPECT_FALSE(Com_WildcardMatch("x", nullptr, 0));
  EXPECT_TRUE(Com_WildcardMatch("*", nullptr, 0));
}

TEST(Wildcard, LongNamesCompareOnTheirFirst63Characters) {
  const std::string prefix(63, 'a');
  const std::string longName = prefix + "ZZZ";
  EXPECT_TRUE(Com_WildcardMatch(prefix.c_str(), longName.c_str(), 1));
  EXPECT_TRUE(Com_WildcardMatch((prefix + "QQ").c_str(), longName.c_str(), 1));
  EXPECT_FALSE(Com_WildcardMatch(std::string(62, 'a').c_str(), longName.c_str(), 1));
}

TEST(Wildcard, QuestionMarksPastTheEndStayInsideTheName) {
  // Many "?" against a short name: each must fail cleanly at the name's
  // end (the sanitizer build checks no read goes past the buffers).
  EXPECT_FALSE(Com_WildcardMatch("??????????????????????????????", "ab", 0));
  EXPECT_FALSE(Com_WildcardMatch("a?", "a", 0));
  EXPECT_TRUE(Com_WildcardMatch("a?*", "ab", 0));
}
