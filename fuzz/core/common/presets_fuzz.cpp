// Input: one control byte (bit 0: apply with restart, bit 1: match a find
// string against a text instead, the two split at the first zero byte), then
// the preset table's text.
//
// Reads arbitrary text as the preset table "configure.csv" against this
// machine: every text must end in applied presets or the engine's error,
// and either way the table's temporary memory and parse session are given
// back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/com_presets.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "core/text/com_parse.h"
#include "fuzz_engine.h"
#include "platform/win/sys_hardware.h"
#include "script/scr_stringlist.h"

namespace {

std::vector<char> g_table;

int32_t tableSize(const char* name) {
  return std::strcmp(name, PRESET_TABLE_NAME) == 0 ? static_cast<int32_t>(g_table.size()) : 0;
}

void readTable(const char*, char* destination, int32_t size) {
  std::memcpy(destination, g_table.data(), static_cast<size_t>(size));
  destination[size - 1] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    Com_InitParseSessions();
    SL_Init();
    Hunk_Init();
    Sys_DetectHardware();
    Com_SetPresetHooks({tableSize, readTable});
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const uint8_t control = data[0];
  g_table.assign(data + 1, data + size);
  g_table.push_back('\0');

  Dvar_Shutdown();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  const uint64_t tempMark = Hunk_GetMarks().lowTemp;
  try {
    if (control & 2) {
      const size_t split = std::strlen(g_table.data());
      const char* text = split + 1 < g_table.size() ? g_table.data() + split + 1 : "";
      Com_PresetMatch(g_table.data(), text);
    } else {
      Com_ApplyHardwarePresets(0, control & 1);
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  if (Com_GetParseSessionDepth() != 0) __builtin_trap();
  if (Hunk_GetMarks().lowTemp != tempMark) __builtin_trap();
  return 0;
}
