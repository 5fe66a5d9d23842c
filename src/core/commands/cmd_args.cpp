// Argument stacks: command lines split into arguments, one nesting level per
// command that is running, with the client-side and server-side stacks kept
// apart so that the server thread never disturbs the main thread's commands.
#include <cstring>

#include "core/commands/cmd.h"
#include "core/commands/cmd_local.h"
#include "core/print.h"

namespace {

struct ArgStack {
  int32_t nesting = -1;  // index of the current level, -1 when nothing is tokenized
  int32_t localClientNum[CMD_MAX_NESTING];
  int32_t controllerIndex[CMD_MAX_NESTING];
  int32_t argc[CMD_MAX_NESTING];
  const char** argv[CMD_MAX_NESTING];
  int32_t usedTextPool[CMD_MAX_NESTING];
  int32_t totalUsedArgvPool;
  int32_t totalUsedTextPool;
  // Levels pushed while all CMD_MAX_NESTING were in use. They hold no
  // arguments and are popped before any real level.
  int32_t refusedLevels;
  char textPool[CMD_TEXT_POOL_SIZE];
  const char* argvPool[MAX_STRING_TOKENS];
};

ArgStack g_clientArgs;
ArgStack g_serverArgs;

// Exactly the bytes 7 to 13, 24 to 27 and the space separate arguments; every
// other non-zero byte belongs to one.
inline bool isArgWhite(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= 7 && b <= 13) || (b >= 24 && b <= 27) || b == 32;
}

inline bool startsComment(const char* s) { return s[0] == '/' && (s[1] == '/' || s[1] == '*'); }

void resetStack(ArgStack& stack) {
  stack.nesting = -1;
  stack.totalUsedArgvPool = 0;
  stack.totalUsedTextPool = 0;
  stack.refusedLevels = 0;
  for (int32_t i = 0; i < CMD_MAX_NESTING; ++i) {
    stack.argc[i] = 0;
    stack.usedTextPool[i] = 0;
  }
}

// Splits text into the new level's arguments. The write position of the text
// pool stops at its last usable byte, so a pool that runs full garbles the
// tail of the arguments but never writes outside the pool.
int32_t tokenizeInto(ArgStack& stack, const char* text, int32_t maxArgs, const char** argv) {
  int32_t position = stack.totalUsedTextPool;
  auto write = [&](char c) {
    stack.textPool[position] = c;
    if (position < CMD_TEXT_POOL_LAST) ++position;
  };

  int32_t argc = 0;
  const char* s = text;
  for (;;) {
    while (*s && isArgWhite(*s)) ++s;
    if (!*s) break;
    if (s[0] == '/' && s[1] == '/') break;
    if (s[0] == '/' && s[1] == '*') {
      const char* end = std::strstr(s + 2, "*/");
      if (!end) break;
      s = end + 2;
      continue;
    }
    argv[argc++] = stack.textPool + position;
    if (argc == maxArgs) {
      // The last argument the level can hold takes the rest as it stands.
      while (*s) write(*s++);
      write(0);
      break;
    }
    if (*s == '"') {
      ++s;
      while (*s && *s != '"') {
        if (s[0] == '\\' && s[1] == '"') {
          write('"');
          s += 2;
          continue;
        }
        write(*s++);
      }
      write(0);
      if (!*s) break;
      ++s;  // the closing quote; the next argument may follow at once
      continue;
    }
    while (*s && !isArgWhite(*s) && !startsComment(s)) write(*s++);
    write(0);
  }

  const int32_t level = stack.nesting;
  stack.usedTextPool[level] = position - stack.totalUsedTextPool;
  stack.totalUsedTextPool = position;
  return argc;
}

void tokenizeString(ArgStack& stack, const char* text, int32_t maxArgs) {
  if (stack.nesting >= CMD_MAX_NESTING - 1) {
    ++stack.refusedLevels;
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "Commands nested deeper than %d levels; line ignored\n",
                     CMD_MAX_NESTING);
    return;
  }
  const int32_t level = ++stack.nesting;
  stack.localClientNum[level] = -1;
  stack.controllerIndex[level] = 0;
  stack.argv[level] = stack.argvPool + stack.totalUsedArgvPool;
  stack.argc[level] = 0;
  stack.usedTextPool[level] = 0;

  const int32_t freeEntries = MAX_STRING_TOKENS - stack.totalUsedArgvPool;
  if (maxArgs <= 0 || maxArgs > freeEntries) maxArgs = freeEntries;
  if (maxArgs <= 0 || !text) return;

  const int32_t argc = tokenizeInto(stack, text, maxArgs, stack.argv[level]);
  stack.argc[level] = argc;
  stack.totalUsedArgvPool += argc;
}

void endTokenizedString(ArgStack& stack) {
  if (stack.refusedLevels > 0) {
    --stack.refusedLevels;
    return;
  }
  if (stack.nesting < 0) return;
  const int32_t level = stack.nesting--;
  stack.totalUsedArgvPool -= stack.argc[level];
  stack.totalUsedTextPool -= stack.usedTextPool[level];
  stack.argc[level] = 0;
  stack.usedTextPool[level] = 0;
}

int32_t argc(const ArgStack& stack) {
  if (stack.refusedLevels > 0 || stack.nesting < 0) return 0;
  return stack.argc[stack.nesting];
}

const char* argv(const ArgStack& stack, int32_t index) {
  if (index < 0 || index >= argc(stack)) return "";
  return stack.argv[stack.nesting][index];
}

}  // namespace

namespace cmd_internal {
void ResetArgStacks() {
  resetStack(g_clientArgs);
  resetStack(g_serverArgs);
}
}  // namespace cmd_internal

// ===========================================================================
// Client side
// ===========================================================================

void Cmd_TokenizeString(const char* text, int32_t maxArgs) { tokenizeString(g_clientArgs, text, maxArgs); }

void Cmd_Tokenize(const char* text) {
  tokenizeString(g_clientArgs, text, MAX_STRING_TOKENS - g_clientArgs.totalUsedArgvPool);
}

void Cmd_EndTokenizedString() { endTokenizedString(g_clientArgs); }

int32_t Cmd_Argc() { return argc(g_clientArgs); }

const char* Cmd_Argv(int32_t index) { return argv(g_clientArgs, index); }

void Cmd_ArgsBuffer(int32_t first, char* buffer, int32_t size) {
  if (size <= 0) return;
  int32_t length = 0;
  const int32_t count = Cmd_Argc();
  for (int32_t i = first < 0 ? 0 : first; i < count && length < size - 1; ++i) {
    if (i > first && length < size - 1) buffer[length++] = ' ';
    for (const char* a = Cmd_Argv(i); *a && length < size - 1; ++a) buffer[length++] = *a;
  }
  buffer[length] = 0;
}

int32_t Cmd_LocalClientNum() {
  const ArgStack& s = g_clientArgs;
  if (s.refusedLevels > 0 || s.nesting < 0) return -1;
  return s.localClientNum[s.nesting];
}

int32_t Cmd_GetControllerIndex() {
  const ArgStack& s = g_clientArgs;
  if (s.refusedLevels > 0 || s.nesting < 0) return 0;
  return s.controllerIndex[s.nesting];
}

// Cmd_ExecuteSingleCommand stamps the issuing client on the level it pushed.
namespace cmd_internal {
void SetIssuer(int32_t localClientNum, int32_t controllerIndex) {
  ArgStack& s = g_clientArgs;
  if (s.refusedLevels > 0 || s.nesting < 0) return;
  s.localClientNum[s.nesting] = localClientNum;
  s.controllerIndex[s.nesting] = controllerIndex;
}
}  // namespace cmd_internal

int32_t Cmd_GetNesting() { return g_clientArgs.nesting; }
int32_t Cmd_GetArgEntriesInUse() { return g_clientArgs.totalUsedArgvPool; }
int32_t Cmd_GetTextBytesInUse() { return g_clientArgs.totalUsedTextPool; }

// ===========================================================================
// Server side
// ===========================================================================

void SV_Cmd_TokenizeString(const char* text) {
  tokenizeString(g_serverArgs, text, MAX_STRING_TOKENS - g_serverArgs.totalUsedArgvPool);
}

void SV_Cmd_EndTokenizedString() { endTokenizedString(g_serverArgs); }

int32_t SV_Cmd_Argc() { return argc(g_serverArgs); }

const char* SV_Cmd_Argv(int32_t index) { return argv(g_serverArgs, index); }

void SV_Cmd_ArgvBuffer(int32_t index, char* buffer, int32_t size) {
  if (size <= 0) return;
  const char* a = SV_Cmd_Argv(index);
  int32_t length = 0;
  for (; a[length] && length < size - 1; ++length) buffer[length] = a[length];
  buffer[length] = 0;
}

int32_t SV_Cmd_GetNesting() { return g_serverArgs.nesting; }
