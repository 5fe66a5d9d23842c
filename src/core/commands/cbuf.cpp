// The per-local-client command buffers: queued command text and callbacks,
// split into lines and executed by the main thread.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/commands/cmd_local.h"
#include "platform/win/sys_threads.h"

namespace {

struct CmdBuffer {
  char text[CMD_BUFFER_SIZE];
  int32_t maxsize;  // 0 until Cbuf_Init: text queued before then is dropped
  int32_t cursize;  // characters in use, terminator not counted
  // Where the last queued console line ends: the text before it may still
  // hold lines typed at the console. 0 when none waits.
  int32_t consoleEnd;
  CbufCallback callbacks[CMD_MAX_CALLBACKS];
  uint32_t callbackCount;
};

struct CbufGlob {
  CmdBuffer buffers[CMD_MAX_LOCAL_CLIENTS];
  int32_t waitCount;  // shared by all local clients
};
CbufGlob g_cbuf;

// Holds critical section CRITSECT_CBUF; can be left around a callback or a
// command and is given back however the scope ends.
class CbufLock {
 public:
  CbufLock() { enter(); }
  ~CbufLock() {
    if (held_) Sys_LeaveCriticalSection(CRITSECT_CBUF);
  }
  CbufLock(const CbufLock&) = delete;
  CbufLock& operator=(const CbufLock&) = delete;
  void enter() {
    Sys_EnterCriticalSection(CRITSECT_CBUF);
    held_ = true;
  }
  void leave() {
    held_ = false;
    Sys_LeaveCriticalSection(CRITSECT_CBUF);
  }

 private:
  bool held_ = false;
};

CmdBuffer* bufferFor(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CMD_MAX_LOCAL_CLIENTS) return nullptr;
  return &g_cbuf.buffers[localClientNum];
}

// Finds the first line of text[0..length), which also ends at a terminator.
// A ";" ends it only outside double quotes; a line feed or carriage return
// always does. Returns the line's length, cut to CMD_MAX_LINE_CHARS, and
// sets *consumed to the characters to remove: the whole line and its
// separator. The rest of an over-long line is dropped with it: run as a line
// of its own, with the quote count started afresh, it could turn the tail of
// a long quoted value into a command.
int32_t splitLine(const char* text, int32_t length, int32_t* consumed) {
  int32_t quotes = 0;
  int32_t i = 0;
  for (; i < length && text[i]; ++i) {
    const char c = text[i];
    if (c == '"') ++quotes;
    if ((c == ';' && !(quotes & 1)) || c == '\n' || c == '\r') {
      *consumed = i + 1;
      return std::min(i, CMD_MAX_LINE_CHARS);
    }
  }
  *consumed = i;
  return std::min(i, CMD_MAX_LINE_CHARS);
}

// The first consumed characters left the buffer.
void removeFrontLocked(CmdBuffer& buffer, int32_t consumed) {
  if (consumed >= buffer.cursize) {
    buffer.cursize = 0;
  } else {
    buffer.cursize -= consumed;
    std::memmove(buffer.text, buffer.text + consumed, static_cast<size_t>(buffer.cursize));
  }
  buffer.text[buffer.cursize] = 0;
  buffer.consoleEnd = std::max(buffer.consoleEnd - consumed, 0);
}

void appendLocked(CmdBuffer& buffer, const char* text, int64_t length) {
  std::memcpy(buffer.text + buffer.cursize, text, static_cast<size_t>(length));
  buffer.cursize += static_cast<int32_t>(length);
  buffer.text[buffer.cursize] = 0;
}

}  // namespace

namespace cmd_internal {
void SetWaitCount(int32_t count) { g_cbuf.waitCount = count; }
}  // namespace cmd_internal

void Cbuf_Init() {
  CbufLock lock;
  CmdBuffer& buffer = g_cbuf.buffers[0];
  buffer.maxsize = CMD_BUFFER_SIZE;
  buffer.cursize = 0;
  buffer.consoleEnd = 0;
  buffer.text[0] = 0;
  buffer.callbackCount = 0;
}

void Cbuf_AddText(int32_t localClientNum, const char* text) {
  CbufLock lock;
  if ((text[0] == 'p' || text[0] == 'P') && text[1] == '0') {
    localClientNum = 0;
    text += 2;
    while (*text == ' ') ++text;
  }
  CmdBuffer* buffer = bufferFor(localClientNum);
  if (!buffer) return;
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  if (buffer->cursize + length < buffer->maxsize) appendLocked(*buffer, text, length);
}

bool Cbuf_AddConsoleLine(int32_t localClientNum, const char* line) {
  CbufLock lock;
  CmdBuffer* buffer = bufferFor(localClientNum);
  if (!buffer) return false;
  // Queued as one piece: a line whose line feed would not fit must not run
  // together with whatever is queued after it.
  const int64_t length = static_cast<int64_t>(std::strlen(line));
  if (buffer->cursize + length + 1 >= buffer->maxsize) return false;
  appendLocked(*buffer, line, length);
  appendLocked(*buffer, "\n", 1);
  buffer->consoleEnd = buffer->cursize;
  return true;
}

bool Cbuf_HasConsoleText(int32_t localClientNum) {
  CbufLock lock;
  const CmdBuffer* buffer = bufferFor(localClientNum);
  return buffer && buffer->consoleEnd > 0;
}

void Cbuf_EndWait() {
  CbufLock lock;
  g_cbuf.waitCount = 0;
}

void Cbuf_InsertText(int32_t localClientNum, const char* text) {
  CbufLock lock;
  CmdBuffer* buffer = bufferFor(localClientNum);
  if (!buffer) return;
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  // The queued text stays terminated, as after Cbuf_AddText.
  if (buffer->cursize + length + 1 >= buffer->maxsize) return;
  std::memmove(buffer->text + length + 1, buffer->text, static_cast<size_t>(buffer->cursize));
  std::memcpy(buffer->text, text, static_cast<size_t>(length));
  buffer->text[length] = '\n';
  buffer->cursize += static_cast<int32_t>(length) + 1;
  buffer->text[buffer->cursize] = 0;
  if (buffer->consoleEnd) buffer->consoleEnd += static_cast<int32_t>(length) + 1;
}

void Cbuf_AddCallback(int32_t localClientNum, CbufCallback function) {
  CbufLock lock;
  CmdBuffer* buffer = bufferFor(localClientNum);
  if (!buffer || buffer->callbackCount >= CMD_MAX_CALLBACKS) return;
  buffer->callbacks[buffer->callbackCount++] = function;
}

void Cbuf_Execute(int32_t localClientNum, int32_t controllerIndex) {
  CmdBuffer* buffer = bufferFor(localClientNum);
  if (!buffer) return;
  CbufLock lock;

  // Callbacks run outside the lock, after the server thread has reached its
  // wait point; callbacks queued meanwhile run in the same pass.
  while (buffer->callbackCount) {
    const CbufCallback callback = buffer->callbacks[0];
    --buffer->callbackCount;
    std::memmove(buffer->callbacks, buffer->callbacks + 1, buffer->callbackCount * sizeof(CbufCallback));
    lock.leave();
    if (Cmd_GetHooks().waitServer) Cmd_GetHooks().waitServer();
    if (callback) callback(localClientNum);
    lock.enter();
  }

  char line[CMD_LINE_BUFFER_SIZE];
  while (buffer->cursize) {
    if (g_cbuf.waitCount) {
      --g_cbuf.waitCount;
      break;
    }
    int32_t consumed = 0;
    // splitLine never answers more than a line holds; the clamp says so to
    // the compiler as well.
    const int32_t length = std::clamp(splitLine(buffer->text, buffer->cursize, &consumed), 0, CMD_MAX_LINE_CHARS);
    std::memcpy(line, buffer->text, static_cast<size_t>(length));
    line[length] = 0;
    removeFrontLocked(*buffer, consumed);

    // Commands run outside the lock, so they may queue more text.
    lock.leave();
    Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line);
    lock.enter();
  }
}

void Cbuf_ExecuteTextLines(int32_t localClientNum, int32_t controllerIndex, const char* text,
                           CbufLineFunction lineFunction) {
  char line[CMD_LINE_BUFFER_SIZE];
  const char* s = text;
  while (*s) {
    int32_t consumed = 0;
    const int32_t length = splitLine(s, INT32_MAX, &consumed);
    std::memcpy(line, s, static_cast<size_t>(length));
    line[length] = 0;
    s += consumed;
    lineFunction(localClientNum, controllerIndex, line);
  }
  // Cached menu expressions may depend on what just ran.
  if (Cmd_GetHooks().bumpExpressionCounter) Cmd_GetHooks().bumpExpressionCounter();
}

void Cbuf_ExecuteText(int32_t localClientNum, int32_t controllerIndex, const char* text) {
  Cbuf_ExecuteTextLines(localClientNum, controllerIndex, text, Cmd_ExecuteSingleCommand);
}

int32_t Cbuf_GetTextSize(int32_t localClientNum) {
  CbufLock lock;
  const CmdBuffer* buffer = bufferFor(localClientNum);
  return buffer ? buffer->cursize : 0;
}

int32_t Cbuf_GetText(int32_t localClientNum, char* out, int32_t size) {
  if (size <= 0) return 0;
  CbufLock lock;
  const CmdBuffer* buffer = bufferFor(localClientNum);
  const int32_t length = buffer ? std::min(buffer->cursize, size - 1) : 0;
  if (length) std::memcpy(out, buffer->text, static_cast<size_t>(length));
  out[length] = 0;
  return length;
}

int32_t Cbuf_GetCallbackCount(int32_t localClientNum) {
  CbufLock lock;
  const CmdBuffer* buffer = bufferFor(localClientNum);
  return buffer ? static_cast<int32_t>(buffer->callbackCount) : 0;
}

int32_t Cmd_GetWaitCount() { return g_cbuf.waitCount; }
