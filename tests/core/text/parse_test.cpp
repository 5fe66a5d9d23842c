// The tokenizer: token forms, modes, limits, push-back and sessions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/com_parse.h"
#include "core/text/error_capture.h"
#include "platform/win/sys_threads.h"

namespace {

// Each test starts with one open session named test.txt, so the session depth is 1 when its body
// runs. Modes, line counts and a pushed-back token live in the session, and the reset in TearDown
// keeps them from reaching the next test. The text position is not part of that state: the caller
// holds it and passes its address to each parse call.
class ParseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sys_InitMainThread(); }
  void SetUp() override {
    Com_InitParseSessions();
    Com_BeginParseSession("test.txt");
  }
  void TearDown() override { Com_ResetParseSessions(); }
};

// The end shows as a null pointer, not as an empty token, so the check sits between the call and
// the store and the closing "" is left out. Tokens are copied at once, so the list does not depend
// on how long a returned pointer stays valid.
std::vector<std::string> AllTokens(const char* text) {
  std::vector<std::string> tokens;
  const char* p = text;
  // The cap turns a tokenizer that stops advancing into a failed comparison instead of an endless
  // loop.
  for (int32_t guard = 0; guard < 1000; ++guard) {
    const char* token = Com_Parse(&p);
    if (!p) break;
    tokens.emplace_back(token);
  }
  return tokens;
}

struct TokenCase {
  const char* text;
  bool spaceDelimited;
  std::vector<std::string> tokens;
};

TEST_F(ParseTest, TokenForms) {
  const TokenCase cases[] = {
      {"x+=1", false, {"x", "+=", "1"}},
      {"1.5e+3 -2", false, {"1.5e+3", "-", "2"}},
      {"a&&b||c!=d", false, {"a", "&&", "b", "||", "c", "!=", "d"}},
      {"foo_bar9 .5 .", false, {"foo_bar9", ".5", "."}},
      {"a<=b>=c==d++--", false, {"a", "<=", "b", ">=", "c", "==", "d", "++", "--"}},
      {"(1,2)", false, {"(", "1", ",", "2", ")"}},
      {"a // line comment\nb", false, {"a", "b"}},
      {"a /* block\ncomment */ b", false, {"a", "b"}},
      {"a /* never closed", false, {"a"}},
      {"\"quoted \\\"text\\\"\" next", false, {"quoted \"text\"", "next"}},
      {"\"back\\\\slash\\n\"", false, {"back\\slash\\n"}},
      {"\"unterminated", false, {"unterminated"}},
      {"a+=b c", true, {"a+=b", "c"}},
      {"  x\ty\r\n z", true, {"x", "y", "z"}},
      {"\"a b\" c", true, {"a b", "c"}},
      {"a\x80\xff" "b", true, {"a", "b"}},  // high bytes count as white space
      {"", true, {}},
      {"   \n\n ", true, {}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The mode stays set in the session, so each row sets it again rather than inherit the
    // previous row's.
    Com_SetSpaceDelimited(c.spaceDelimited);
    EXPECT_EQ(AllTokens(c.text), c.tokens);
  }
}

// Reading the last token leaves the pointer valid; only the following call nulls it. Parsing again
// with a null pointer is allowed and gives "" once more.
TEST_F(ParseTest, EndOfTextNullsThePointer) {
  const char* p = "only";
  EXPECT_STREQ(Com_Parse(&p), "only");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(Com_Parse(&p), "");
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(Com_Parse(&p), "");
  EXPECT_EQ(p, nullptr);
}

TEST_F(ParseTest, ParseOnLineStopsAtTheLineBreak) {
  const char* text = "a // comment\nb";
  const char* p = text;
  EXPECT_STREQ(Com_ParseOnLine(&p), "a");
  const char* afterA = p;
  // At the line break the call returns "" and moves neither the pointer nor the line count, even
  // though a comment lies in between. A caller gets to the next line only through
  // Com_SkipRestOfLine or Com_Parse.
  EXPECT_STREQ(Com_ParseOnLine(&p), "");
  EXPECT_EQ(p, afterA);
  EXPECT_EQ(Com_GetCurrentParseLine(), 1);
  Com_SkipRestOfLine(&p);
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
  EXPECT_STREQ(Com_ParseOnLine(&p), "b");

  p = text;
  EXPECT_STREQ(Com_Parse(&p), "a");
  EXPECT_STREQ(Com_Parse(&p), "b");
}

// The limit includes the terminator, so MAX_TOKEN_CHARS - 1 characters remain. The surplus is
// consumed, not returned as further tokens, which is why four words give exactly four tokens. The
// 2000 must stay above the limit for the cut to happen.
TEST_F(ParseTest, LongTokensAreCutAndTheRestSkipped) {
  const std::string word(2000, 'w');
  const std::string text = word + " next \"" + word + "\" last";
  const std::vector<std::string> tokens = AllTokens(text.c_str());
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0], std::string(MAX_TOKEN_CHARS - 1, 'w'));
  EXPECT_EQ(tokens[1], "next");
  EXPECT_EQ(tokens[2], std::string(MAX_TOKEN_CHARS - 1, 'w'));
  EXPECT_EQ(tokens[3], "last");
}

TEST_F(ParseTest, LineNumbersCountEveryNewline) {
  const char* p = "a\n\"two\nlines\"\n/* x\n */ b";
  Com_Parse(&p);
  EXPECT_EQ(Com_GetCurrentParseLine(), 1);
  EXPECT_STREQ(Com_Parse(&p), "two\nlines");
  EXPECT_EQ(Com_GetCurrentParseLine(), 3);
  EXPECT_STREQ(Com_Parse(&p), "b");
  EXPECT_EQ(Com_GetCurrentParseLine(), 5);
}

TEST_F(ParseTest, UngetTokenRereadsTheSameTokenAndLine) {
  const char* p = "a\n\nb c";
  EXPECT_STREQ(Com_Parse(&p), "a");
  EXPECT_STREQ(Com_Parse(&p), "b");
  EXPECT_EQ(Com_GetCurrentParseLine(), 3);
  const char* lastPos = Com_GetLastTokenPos();
  EXPECT_EQ(*lastPos, 'b');
  // Reading "b" passed two line breaks. Rereading it must not count them again, so the line stays
  // 3.
  UngetToken();
  EXPECT_STREQ(Com_Parse(&p), "b");
  EXPECT_EQ(Com_GetCurrentParseLine(), 3);
  EXPECT_STREQ(Com_Parse(&p), "c");

  UngetToken();
  // Only one token can be held, so a second push-back with no parse in between raises a drop
  // error.
  auto error = CaptureComError([] { UngetToken(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_NE(error->text.find("File test.txt, line 3: UngetToken called twice"), std::string::npos);
}

TEST_F(ParseTest, UngetOnLineOutsideSpaceDelimitedReturnsTheHeldToken) {
  Com_SetSpaceDelimited(false);
  const char* p = "x y";
  EXPECT_STREQ(Com_ParseOnLine(&p), "x");
  UngetToken();
  EXPECT_STREQ(Com_ParseOnLine(&p), "x");
  EXPECT_STREQ(Com_ParseOnLine(&p), "y");
}

struct CsvCase {
  // The number of expected fields also decides how many calls the test makes.
  const char* text;
  std::vector<std::string> fields;  // fields of the first line
};

TEST_F(ParseTest, CsvFields) {
  // Inside quotes a doubled quote stands for one, and text after the closing quote joins the same
  // field. A trailing comma yields an empty last field, and a carriage return is dropped before a
  // comma or a newline.
  const CsvCase cases[] = {
      {"a,\"b,c\",d\nnext", {"a", "b,c", "d"}},
      {"x,y,\nnext", {"x", "y", ""}},
      {"say,\"\"\"hi\"\" there\"x,b", {"say", "\"hi\" there" "x", "b"}},
      {"a\r,b\r\n", {"a", "b"}},
      {",,", {"", "", ""}},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.text);
    Com_SetCSVMode(true);
    std::vector<std::string> fields;
    const char* p = c.text;
    // An empty string is a valid field, so it cannot serve as the stop condition.
    for (size_t i = 0; i < c.fields.size(); ++i) fields.emplace_back(Com_ParseOnLine(&p));
    EXPECT_EQ(fields, c.fields);
  }
}

TEST_F(ParseTest, CsvEmptyLastFieldThenEndOfText) {
  Com_SetCSVMode(true);
  const char* p = "a,b,";
  EXPECT_STREQ(Com_ParseOnLine(&p), "a");
  EXPECT_STREQ(Com_ParseOnLine(&p), "b");
  // The empty last field and the null pointer arrive from the same call, so a null pointer alone
  // does not mean that no field was read.
  EXPECT_STREQ(Com_ParseOnLine(&p), "");
  EXPECT_EQ(p, nullptr);
}

TEST_F(ParseTest, CsvRowsAcrossLines) {
  Com_SetCSVMode(true);
  const char* p = "h1,h2\nv1,v2\n";
  std::vector<std::string> fields;
  while (p) {
    const char* field = Com_Parse(&p);
    // A field that comes with a null pointer is kept only if it has text. This drops the ""
    // returned after the final newline.
    if (p || *field) fields.emplace_back(field);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"h1", "h2", "v1", "v2"}));
}

TEST_F(ParseTest, SessionLimitsAndNames) {
  // The fixture's own session would take one of the places, so the count has to start from zero.
  Com_ResetParseSessions();
  for (int32_t i = 0; i < PARSE_SESSION_COUNT - 1; ++i) Com_BeginParseSession("nested.txt");
  EXPECT_EQ(Com_GetParseSessionDepth(), PARSE_SESSION_COUNT - 1);
  auto overflow = CaptureComError([] { Com_BeginParseSession("one_too_many.txt"); });
  ASSERT_TRUE(overflow);
  EXPECT_EQ(overflow->code, ERR_FATAL);
  EXPECT_NE(overflow->text.find("Com_BeginParseSession: session overflow trying to parse one_too_many.txt"),
            std::string::npos);
  EXPECT_EQ(Com_GetParseSessionDepth(), PARSE_SESSION_COUNT - 1);

  for (int32_t i = 0; i < PARSE_SESSION_COUNT - 1; ++i) Com_EndParseSession();
  auto underflow = CaptureComError([] { Com_EndParseSession(); });
  ASSERT_TRUE(underflow);
  EXPECT_NE(underflow->text.find("Com_EndParseSession: session underflow"), std::string::npos);
}

TEST_F(ParseTest, SessionsKeepTheirOwnState) {
  const char* outer = "o1 o2";
  EXPECT_STREQ(Com_Parse(&outer), "o1");
  Com_BeginParseSession("inner.txt");
  Com_SetSpaceDelimited(false);
  const char* inner = "i+=1";
  EXPECT_STREQ(Com_Parse(&inner), "i");
  // The message gets the innermost session's file name and line. In the expected text the \x1f
  // stands apart because the F of "File" is a hex digit.
  auto error = CaptureComError([] { Com_ScriptError("bad %d", 5); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "\x1f" "File inner.txt, line 1: bad 5");
  Com_EndParseSession();
  // The outer session is still space-delimited.
  const char* more = "a+=b";
  EXPECT_STREQ(Com_Parse(&more), "a+=b");
  EXPECT_STREQ(Com_Parse(&outer), "o2");
}

TEST_F(ParseTest, ScriptErrorWithoutSession) {
  Com_ResetParseSessions();
  auto error = CaptureComError([] { Com_ScriptError("plain %s", "text"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_EQ(error->text, "plain text");
  // Runs outside CaptureComError: with no session open, a warning must simply return.
  Com_ScriptWarning("ignored %d", 1);
}

TEST_F(ParseTest, ThreadsParseInTheirOwnSessions) {
  const char* p = "main1 main2";
  EXPECT_STREQ(Com_Parse(&p), "main1");
  std::thread([] {
    Com_BeginParseSession("worker.txt");
    Com_SetSpaceDelimited(false);
    const char* q = "w+=1";
    Com_Parse(&q);
    // The worker ends its session with a token still held and the mode changed, so any state
    // shared with the main thread would spoil the checks after the join.
    UngetToken();
    Com_EndParseSession();
  }).join();
  EXPECT_EQ(Com_GetParseSessionDepth(), 1);
  EXPECT_STREQ(Com_Parse(&p), "main2");
  UngetToken();  // the worker's push-back did not reach this session
  EXPECT_STREQ(Com_Parse(&p), "main2");
}

}  // namespace
