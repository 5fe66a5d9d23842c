// Input: one control byte (bit 0 mode 1, bit 1 translation off), then a message text.
//
// Assembles arbitrary messages the way texts from zones, scripts and the
// network are shown: with references that translate to texts holding slots
// and control bytes of their own, every message must give a result of at
// most 1023 characters (null only in mode 1), and substitution and the
// UTF-8 helpers must stay inside their texts.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_engine.h"
#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "script/scr_stringlist.h"

namespace {

struct Entry {
  const char* name;
  const char* text;
};
constexpr Entry ENTRIES[] = {
    {"A1", "&&1"},
    {"A2", "&&2 &&1 &&3"},
    {"AB", "x&&1y&&9z&&0"},
    {"AC", "\x16&&1\x1e\x1f&&&&1"},
    {"AD", "^1\xc3\xa9\x10\x11&&1"},
};

const char* find(const char* reference) {
  for (const Entry& e : ENTRIES)
    if (std::strcmp(reference, e.name) == 0) return e.text;
  return nullptr;
}

void trapUnless(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    Loc_RegisterDvars();
    Loc_SetHooks(LocHooks{find});
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::string message(reinterpret_cast<const char*>(data + 1), size - 1);
  const int32_t mode = control & 1;
  Dvar_SetBoolByName("loc_translate", !(control & 2));

  const char* result = Loc_LocalizeTextMessage(message.c_str(), "fuzz", mode);
  trapUnless(result || mode == 1);
  if (result) {
    const size_t length = std::strlen(result);
    trapUnless(length < static_cast<size_t>(LOC_TEXT_SIZE));
    trapUnless(Loc_CountVisibleChars(result) <= static_cast<int32_t>(length));
  }

  const LocParams params{3, {"p1", nullptr, "a longer third parameter"}};
  char out[64];
  Loc_SubstituteParams(message.c_str(), &params, out, sizeof(out));
  trapUnless(std::strlen(out) < sizeof(out));

  const char* end = message.c_str() + std::strlen(message.c_str());
  for (const char* p = message.c_str(); *p;) {
    const char* before = p;
    Loc_ReadUtf8Char(&p);
    trapUnless(p > before && p - before <= 4 && p <= end);
  }
  trapUnless(Loc_SafeTranslateString(message.c_str()) != nullptr);
  return 0;
}
