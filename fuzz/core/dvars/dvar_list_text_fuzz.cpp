// Input: the text of a listed-dvar settings file (a sun file).
//
// Reads arbitrary text against a fixed list of dvars: every text must leave
// each listed dvar with a value of its type and domain, never read past the
// text and never leave a parse session open; the list then written back
// must fit the file's buffer or report that it did not.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "script/scr_stringlist.h"

namespace {

const char* const kNames[] = {
    "fz_sun_shader", "fz_sun_size", "fz_sun_angle", "fz_sun_alpha", "fz_sun_position", "fz_sun_mode", "fz_sun_on",
};
constexpr int32_t kCount = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
const char* const kModes[] = {"off", "sprite", "flare", nullptr};

void registerDvars() {
  Dvar_RegisterString(kNames[0], "sun", 0);
  Dvar_RegisterFloat(kNames[1], 16, 0, 1000, 0);
  Dvar_RegisterFloat(kNames[2], 45, 0, 90, 0);
  Dvar_RegisterFloat(kNames[3], 1, 0, 1, 0);
  Dvar_RegisterVec3(kNames[4], 0, 0, 0, -360, 360, 0);
  Dvar_RegisterEnum(kNames[5], kModes, 1, 0);
  Dvar_RegisterBool(kNames[6], true, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  static bool registered = false;
  if (!registered) {
    Dvar_Shutdown();
    SL_Init();
    Dvar_Init();
    registerDvars();
    registered = true;
  }
  // An exact-size terminated copy, so a read past the text shows.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  try {
    (void)Dvar_SetListFromText(kNames, kCount, text.data(), "sun/fuzz.sun");
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Dvar_ResetLocks();
    Com_ResetParseSessions();
  }
  if (Com_GetParseSessionDepth() != 0) __builtin_trap();  // left a parse session open
  for (int32_t i = 0; i < kCount; ++i) {
    const dvar* record = Dvar_FindVar(kNames[i]);
    if (!record) __builtin_trap();
    const auto type = static_cast<DvarType>(record->type);
    if (type != DVAR_TYPE_STRING && !Dvar_ValueInDomain(type, record->current, record->domain)) __builtin_trap();
    if (type == DVAR_TYPE_STRING && std::strlen(Dvar_GetString(record)) >= static_cast<size_t>(DVAR_TEXT_BUFFER))
      __builtin_trap();
  }
  // Written back into a buffer of the file's size with a guard byte after
  // it: a report of success means the text is terminated inside it.
  static char out[8192 + 1];
  out[8192] = 0x5a;
  const int32_t fitted = Dvar_WriteListToText(kNames, kCount, out, 8192);
  if (out[8192] != 0x5a) __builtin_trap();
  if (fitted && std::memchr(out, 0, 8192) == nullptr) __builtin_trap();
  // Replaced strings are freed at once: no other thread reads dvars here.
  Dvar_ReclaimRetiredStrings();
  return 0;
}
