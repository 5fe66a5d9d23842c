// Input: one control byte (bit 0 CSV mode, bit 1 space-delimited off, bits 2-3 how tokens are read, bit 4 text names the session, bit 5 script error), then an arbitrary text.
//
// Tokenizes the text the way configuration, menu and CSV files are read:
// every text must end in tokens or the engine's script error, never a crash,
// an overrun or a tokenizer that stops advancing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_parse.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

// A token is at most MAX_TOKEN_CHARS - 1 characters.
void checkToken(const char* token) {
  if (std::strlen(token) >= static_cast<size_t>(MAX_TOKEN_CHARS)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    Com_InitParseSessions();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const uint8_t control = data[0];
  // Terminated copy of exactly the text's size, so reads past the end show.
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  const char* const end = text.data() + text.size() - 1;
  try {
    // File names reach the session too; long ones are cut.
    Com_BeginParseSession(control & 16 ? text.data() : "fuzz");
    Com_SetCSVMode(control & 1);
    Com_SetSpaceDelimited(!(control & 2));
    const int mode = (control >> 2) & 3;
    const char* p = text.data();
    // Every call must move forward, so the text's length bounds the loop.
    for (size_t step = 0; p && step < text.size() * 2 + 8; ++step) {
      const char* before = p;
      if (mode == 0 || (mode == 2 && (step & 1))) {
        checkToken(Com_Parse(&p));
        if (p == before) __builtin_trap();  // Com_Parse did not advance
      } else {
        const char* token = Com_ParseOnLine(&p);
        checkToken(token);
        if (!*token && p == before) Com_SkipRestOfLine(&p);
      }
      if (p && (p < text.data() || p > end)) __builtin_trap();  // left the text
      if (p && mode == 3 && (step % 3) == 0) {
        UngetToken();
        checkToken(Com_Parse(&p));
      }
      if (p && (control & 32) && step == 7) Com_ScriptError("unexpected %s", Com_Parse(&p));
      (void)Com_GetLastTokenPos();
      (void)Com_GetCurrentParseLine();
    }
    Com_EndParseSession();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Com_ResetParseSessions();
  }
  if (Com_GetParseSessionDepth() != 0) __builtin_trap();
  return 0;
}
