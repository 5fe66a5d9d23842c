// Input: the text of a cinematic level list, run for a fixed map name.
//
// The machine never reads past the text nor writes past its slots: a
// program that runs names a movie of at most 63 characters, terminated in
// its 256-byte output; a program that fails raises the common error with
// code 0 and one of its four messages; either way the parse session it
// opened is closed again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_cinematic.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_parse.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void discardPrint(int32_t, const char*) {}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_SetPrintSink(discardPrint);
    Com_InitParseSessions();
    ScrString_Init();
    Dvar_Init();
    Dvar_RegisterString("fuzz_movie", "fuzz_movie_value", 0);
    return true;
  }();
  (void)ready;
  if (size > CINLEVELS_SCRATCH_SIZE - 1) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  char output[CINLEVELS_OUTPUT_SIZE + 16];
  std::memset(output, 0x5A, sizeof(output));
  try {
    CinLevels_Run(text.data(), "sp_fuzz", output);
    const size_t length = strnlen(output, CINLEVELS_OUTPUT_SIZE);
    check(length > 0 && length <= 63);
  } catch (const ComErrorUnwind& e) {
    check(e.code == ERR_FATAL);
    const std::string message = Com_GetErrorText();
    check(startsWith(message, "Stack underflow in video/cin_levels.txt") ||
          startsWith(message, "Stack overflow in video/cin_levels.txt") ||
          message == "Unterminated if in video/cin_levels.txt" ||
          message == "No loading movie specified by video/cin_levels.txt");
    Com_ResetErrorState();
  }
  for (size_t i = CINLEVELS_OUTPUT_SIZE; i < sizeof(output); ++i) check(output[i] == 0x5A);
  check(Com_GetParseSessionDepth() == 0);
  return 0;
}
