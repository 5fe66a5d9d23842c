// The tokenizer and its per-thread parse sessions.
#include "core/text/com_parse.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/memory/thread_storage.h"
#include "core/text/com_string.h"

namespace {

// Holds everything that must survive while another text is parsed in between. Returned tokens
// point into token, so opening a nested session leaves the outer session's last token intact,
// while the next parse in the same session overwrites it.
struct ParseSession {
  char token[MAX_TOKEN_CHARS];
  int32_t lines;
  bool ungetToken;
  bool spaceDelimited;
  bool parseCSV;
  // Where the current token began; a push-back restarts from here.
  int32_t backupLines;
  const char* backupText;
  char name[PARSE_SESSION_NAME_SIZE];
};

// Every thread has its own parse state, so parsing never needs a lock and a
// thread can never disturb another's session. Zero-initialised; the default
// session is set up on first use.
struct ParseThreadState {
  bool initialized;
  int32_t current;  // 0 is the default session, always there
  ParseSession sessions[PARSE_SESSION_COUNT];
  // Both positions belong to the thread, not to a session: tokens read in a nested session replace
  // them, and ending that session does not bring the old values back.
  const char* lastTokenPos;
  const char* prevTokenPos;
};
thread_local std::unique_ptr<ParseThreadState> t_parse;

// Two-character operators, tried in this order before single characters.
constexpr const char* kPunctuation[] = {"+=", "-=", "*=", "/=", "&=", "|=", "++",
                                        "--", "&&", "||", "<=", ">=", "==", "!="};

void resetSession(ParseSession& session, const char* name) {
  session.token[0] = 0;
  session.lines = 1;
  session.ungetToken = false;
  session.spaceDelimited = true;
  session.parseCSV = false;
  session.backupLines = 1;
  session.backupText = nullptr;
  I_strncpyz(session.name, name, PARSE_SESSION_NAME_SIZE);
}

// Gives the calling thread's state, setting up the default session on first use. The other
// sessions need no set-up here because Com_BeginParseSession resets each one as it is pushed.
ParseThreadState& threadState() {
  ParseThreadState& t = Mem_ThreadStorage(t_parse);
  if (!t.initialized) {
    t.initialized = true;
    t.current = 0;
    resetSession(t.sessions[0], "");
    t.lastTokenPos = nullptr;
    t.prevTokenPos = nullptr;
  }
  return t;
}

ParseSession& currentSession() {
  ParseThreadState& t = threadState();
  return t.sessions[t.current];
}

// The signed comparison makes the terminating 0 count as white, and also bytes from 0x80 up: 0xE9
// is -23, which is below 33. Loops that run until white space therefore stop at the end of the
// text.
inline bool isWhite(char c) { return static_cast<signed char>(c) < 33; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends to the token while there is room; the rest of a long token is
// consumed but dropped.
struct TokenWriter {
  char* token;
  int32_t length = 0;
  void put(char c) {
    // The last slot stays free for the 0 that finish writes, so length never exceeds
    // MAX_TOKEN_CHARS - 1.
    if (length < MAX_TOKEN_CHARS - 1) token[length++] = c;
  }
  const char* finish() {
    token[length] = 0;
    return token;
  }
};

// Reads one field for parseToken, which has already emptied s.token, saved the push-back point and
// ruled out a null text. White space inside a field is kept; only "\r" is dropped.
const char* parseCsvField(ParseThreadState& t, ParseSession& s, const char** textPtr, bool allowLineBreaks) {
  const char* data = *textPtr;
  if (allowLineBreaks) {
    while (*data == '\r' || *data == '\n') {
      if (*data == '\n') ++s.lines;
      ++data;
    }
  } else {
    if (*data == '\r') return s.token;
    if (*data == '\n') {
      ++s.lines;
      return s.token;
    }
  }
  t.prevTokenPos = t.lastTokenPos;
  t.lastTokenPos = data;

  TokenWriter out{s.token};
  // A line break ends the field but is not consumed, so the next call meets it and decides by
  // allowLineBreaks.
  while (*data && *data != ',' && *data != '\n') {
    const char c = *data++;
    if (c == '\r') continue;
    // A quote may open anywhere in the field, and commas inside the quoted part are plain text:
    // "a,""b""",c gives a,"b" and leaves the text at c.
    if (c != '"') {
      out.put(c);
      continue;
    }
    // A quoted part: "" stands for one quote, a single quote closes it.
    while (*data) {
      const char q = *data++;
      if (q == '"') {
        if (*data != '"') break;
        ++data;
        out.put('"');
        continue;
      }
      if (q == '\r') continue;
      if (q == '\n') ++s.lines;
      out.put(q);
    }
  }
  if (*data == ',') {
    // Stepping over the comma keeps empty fields apart from the end: a,,b gives "a", then an empty
    // token with a non-null text, then "b". Only an empty field at the terminating 0 sets the text
    // to null.
    ++data;
  } else if (!*data && out.length == 0) {
    *textPtr = nullptr;
    return out.finish();
  }
  *textPtr = data;
  return out.finish();
}

// Scans one token for Com_Parse and Com_ParseOnLine: it saves the push-back point, skips white
// space and comments, then picks a rule by the first character and the session's modes.
const char* parseToken(const char** textPtr, bool allowLineBreaks) {
  ParseThreadState& t = threadState();
  ParseSession& s = t.sessions[t.current];
  s.token[0] = 0;
  const char* data = *textPtr;
  // Saved before white space is skipped, so a push-back scans the same line breaks again and must
  // also restore the line count, or they would be counted twice.
  s.backupLines = s.lines;
  s.backupText = data;
  if (!data) return s.token;
  if (s.parseCSV) return parseCsvField(t, s, textPtr, allowLineBreaks);

  bool passedNewline = false;
  // White space and comments can alternate, so this repeats until neither is found.
  for (;;) {
    while (isWhite(*data)) {
      if (!*data) {
        *textPtr = nullptr;
        return s.token;
      }
      if (*data == '\n') {
        ++s.lines;
        passedNewline = true;
      }
      ++data;
    }
    if (passedNewline && !allowLineBreaks) {
      // *textPtr has not moved, so the breaks just passed will be met again; their count is taken
      // back here.
      s.lines = s.backupLines;
      return s.token;
    }
    // Stops in front of the line break, leaving the white-space loop above to count it and set
    // passedNewline.
    if (data[0] == '/' && data[1] == '/') {
      while (*data && *data != '\n') ++data;
      continue;
    }
    if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) {
        if (*data == '\n') ++s.lines;
        ++data;
      }
      if (*data) data += 2;
      continue;
    }
    break;
  }

  t.prevTokenPos = t.lastTokenPos;
  t.lastTokenPos = data;
  TokenWriter out{s.token};
  const char c = *data;

  if (c == '"') {
    ++data;
    while (*data) {
      const char q = *data++;
      if (q == '\\' && (*data == '"' || *data == '\\')) {
        out.put(*data++);
        continue;
      }
      if (q == '"') break;
      if (q == '\n') ++s.lines;
      out.put(q);
    }
  } else if (s.spaceDelimited) {
    while (!isWhite(*data)) out.put(*data++);
  } else if (isDigit(c) || (c == '.' && isDigit(data[1]))) {
    while (isDigit(*data) || *data == '.') out.put(*data++);
    // Takes an exponent as part of the number: 1.5e-3 is one token, not "1.5e", "-" and "3".
    if (*data == 'e' || *data == 'E') {
      out.put(*data++);
      if (*data == '+' || *data == '-') out.put(*data++);
      if (*data) out.put(*data++);
      while (isDigit(*data)) out.put(*data++);
    }
  } else if (isAlpha(c) || c == '_' || c == '\\' || c == '/') {
    // A slash or backslash is accepted only as the first character, so maps/foo splits into "maps"
    // and "/foo" when the session is not space-delimited.
    out.put(*data++);
    while (isAlpha(*data) || isDigit(*data) || *data == '_') out.put(*data++);
  } else {
    bool matched = false;
    for (const char* punct : kPunctuation) {
      if (data[0] == punct[0] && data[1] == punct[1]) {
        out.put(*data++);
        out.put(*data++);
        matched = true;
        break;
      }
    }
    // Anything unmatched becomes a token of one character. This always consumes something, so the
    // caller moves forward.
    if (!matched) out.put(*data++);
  }
  *textPtr = data;
  return out.finish();
}

}  // namespace

// ===========================================================================
// Sessions
// ===========================================================================

void Com_InitParseSessions() {
  // Clearing the flag makes threadState run its first-use set-up again, which also returns current
  // to 0.
  ParseThreadState& t = Mem_ThreadStorage(t_parse);
  t.initialized = false;
  threadState();
}

void Com_BeginParseSession(const char* name) {
  ParseThreadState& t = threadState();
  if (t.current >= PARSE_SESSION_COUNT - 1) {
    Com_Error(ERR_FATAL, "\x1f" "Com_BeginParseSession: session overflow trying to parse %s\n", name);
  }
  // The session starts with default modes, so Com_SetSpaceDelimited and Com_SetCSVMode must be
  // called after this, not before. The outer session keeps its own modes.
  ++t.current;
  resetSession(t.sessions[t.current], name);
}

void Com_EndParseSession() {
  ParseThreadState& t = threadState();
  if (t.current <= 0) Com_Error(ERR_FATAL, "\x1f" "Com_EndParseSession: session underflow");
  --t.current;
}

// Only the index goes back. The default session keeps its line number, modes and any pending
// push-back.
void Com_ResetParseSessions() { threadState().current = 0; }

int32_t Com_GetParseSessionDepth() { return threadState().current; }

void Com_SetSpaceDelimited(bool on) { currentSession().spaceDelimited = on; }

// CSV mode is tested first in parseToken, so while it is on the space-delimited setting has no
// effect.
void Com_SetCSVMode(bool on) { currentSession().parseCSV = on; }

// ===========================================================================
// Tokens
// ===========================================================================

const char* Com_Parse(const char** text) {
  ParseSession& s = currentSession();
  if (s.ungetToken) {
    s.ungetToken = false;
    *text = s.backupText;
    s.lines = s.backupLines;
  }
  return parseToken(text, true);
}

const char* Com_ParseOnLine(const char** text) {
  ParseSession& s = currentSession();
  if (s.ungetToken) {
    s.ungetToken = false;
    // The token is still in the session and *text already stands behind it, so it is returned
    // without a new scan. In space-delimited mode the rescan below may instead stop at a line
    // break that Com_Parse had crossed, giving an empty token.
    if (!s.spaceDelimited) return s.token;
    *text = s.backupText;
    s.lines = s.backupLines;
  }
  return parseToken(text, false);
}

void Com_SkipRestOfLine(const char** text) {
  const char* data = *text;
  if (!data) return;
  ParseSession& s = currentSession();
  while (*data) {
    if (*data++ == '\n') {
      ++s.lines;
      break;
    }
  }
  *text = data;
}

void UngetToken() {
  ParseSession& s = currentSession();
  if (s.ungetToken) {
    Com_ScriptError("UngetToken called twice");
    return;
  }
  // Only sets a flag; the caller's text pointer moves back at the next Com_Parse or
  // Com_ParseOnLine.
  s.ungetToken = true;
}

const char* Com_GetLastTokenPos() { return threadState().lastTokenPos; }

int32_t Com_GetCurrentParseLine() { return currentSession().lines; }

void Com_ScriptError(const char* fmt, ...) {
  char text[SCRIPT_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  ParseThreadState& t = threadState();
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  if (t.current == 0) Com_Error(ERR_DROP, "%s", text);
  const ParseSession& s = t.sessions[t.current];
  Com_Error(ERR_DROP, "\x1f" "%sFile %s, line %i: %s", "", s.name, s.lines, text);
}

void Com_ScriptWarning(const char* fmt, ...) {
  char text[SCRIPT_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
}
