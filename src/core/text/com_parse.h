// The tokenizer behind every engine text format that is not a fast-file
// record: configuration and preset tables, menu texts, CSV tables, anim-tree
// and script-set texts. The caller owns the text pointer and advances it one
// token at a time; the tokenizer's state (token, line number, push-back,
// modes) lives in parse sessions, a stack per thread, so that a file being
// parsed can open another one.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Tokens hold at most MAX_TOKEN_CHARS - 1 characters; the rest of a longer
// token is skipped.
inline constexpr int32_t MAX_TOKEN_CHARS = 1024;
// Sessions per thread, the always-present default session included, so at
// most PARSE_SESSION_COUNT - 1 may be open at once.
inline constexpr int32_t PARSE_SESSION_COUNT = 16;
// Session names (the file being parsed) are cut to this many bytes.
inline constexpr int32_t PARSE_SESSION_NAME_SIZE = 256;
// Com_ScriptError formats into this many bytes.
inline constexpr int32_t SCRIPT_ERROR_TEXT_SIZE = 4096;

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

// Resets the calling thread's parse state to the default session alone (line
// 1, space-delimited, no push-back). Every thread owns a parse state; one
// that never called this starts in the same state.
void Com_InitParseSessions();
// Pushes a fresh session (line 1, space-delimited) for the named text. With
// PARSE_SESSION_COUNT - 1 sessions already open raises ERR_FATAL.
void Com_BeginParseSession(const char* name);
// Pops the current session; with none open raises ERR_FATAL.
void Com_EndParseSession();
// Drops every open session of the calling thread (error recovery).
void Com_ResetParseSessions();
// Number of sessions open on the calling thread (0 when only the default).
int32_t Com_GetParseSessionDepth();

// Session modes. Space-delimited: tokens end only at white space (the
// default of every session). CSV: tokens are comma-separated fields.
void Com_SetSpaceDelimited(bool on);
void Com_SetCSVMode(bool on);

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

// The next token, crossing line breaks. At the end of the text the token is
// empty and *text becomes null. The token lives in the current session and
// is overwritten by the next parse.
const char* Com_Parse(const char** text);
// The next token of the current line; at a line break the token is empty and
// *text stays before the break.
const char* Com_ParseOnLine(const char** text);
// Advances past the next line break (counting it) or to the end of the text.
void Com_SkipRestOfLine(const char** text);
// Makes the last token be read again; twice in a row is a script error.
void UngetToken();
// Where the last token began.
const char* Com_GetLastTokenPos();
// Line number of the current session (1 at its start).
int32_t Com_GetCurrentParseLine();

// Raises ERR_DROP with "File <name>, line <n>: <text>" of the current session
// (the bare text when no session is open).
void Com_ScriptError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats the text and discards it.
void Com_ScriptWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
