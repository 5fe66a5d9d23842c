// Input: one control byte (bits 0-2: how the text runs, bits 3-7: argument limit), then console text.
//
// Runs arbitrary console and configuration text through the command buffer
// with the dvar commands ("set", "seta", "toggle", "reset", typed dvar
// names) live: every line must end in a command, a dvar change or the
// engine's error, and leave the argument stacks empty.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_engine.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

const char* const kEnumNames[] = {"low", "medium", "high", "extra", nullptr};

// Dvars of every type, some with the flags that refuse console changes.
void registerDvars() {
  Dvar_RegisterBool("fz_bool", false, 0);
  Dvar_RegisterBool("fz_bool_saved", true, DVAR_SAVED);
  Dvar_RegisterInt("fz_int", 5, -10, 100, 0);
  Dvar_RegisterInt("fz_int_latched", 1, 0, 4, DVAR_LATCHED);
  Dvar_RegisterFloat("fz_float", 0.5f, 0.0f, 1.0f, 0);
  Dvar_RegisterFloat("fz_float_wide", 0.0f, -1e30f, 1e30f, DVAR_SAVED);
  Dvar_RegisterString("fz_string", "hello", 0);
  Dvar_RegisterString("fz_string_ro", "fixed", DVAR_READ_ONLY);
  Dvar_RegisterString("fz_string_wp", "code", DVAR_WRITE_PROTECTED);
  Dvar_RegisterString("fz_string_nc", "noconfig", DVAR_NO_CONFIG);
  Dvar_RegisterEnum("fz_enum", kEnumNames, 1, 0);
  Dvar_RegisterVec2("fz_vec2", 0.0f, 1.0f, -5.0f, 5.0f, 0);
  Dvar_RegisterVec3("fz_vec3", 1.0f, 2.0f, 3.0f, -100.0f, 100.0f, 0);
  Dvar_RegisterVec4("fz_vec4", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0);
  Dvar_RegisterColor("fz_color", 1.0f, 0.5f, 0.25f, 1.0f, 0);
  Dvar_RegisterColorVec3("fz_colorvec3", 0.1f, 0.2f, 0.3f, 2.0f, 0);
}

// Brings the command, buffer and dvar modules back to their start-up state.
void startModules() {
  Dvar_Shutdown();
  Cmd_ClearAll();
  SL_Init();
  Cbuf_Init();
  Cmd_Init();
  Dvar_Init();
  // Only the dvar services: no file system, so "exec" finds nothing.
  CmdHooks hooks{};
  hooks.dvarCommand = Dvar_Command;
  hooks.setDvarPermit = Dvar_SetPermit;
  Cmd_SetHooks(hooks);
  registerDvars();
}

// The argument stacks and their pools are empty between lines.
void checkStacksEmpty() {
  if (Cmd_GetNesting() != -1 || SV_Cmd_GetNesting() != -1) __builtin_trap();
  if (Cmd_GetArgEntriesInUse() != 0 || Cmd_GetTextBytesInUse() != 0) __builtin_trap();
}

// Console text may not change what only code may change, and every value
// stays inside its domain.
void checkDvar(const dvar* record, void*) {
  if (!record->name || record->type >= DVAR_TYPE_COUNT) __builtin_trap();
  const auto type = static_cast<DvarType>(record->type);
  if (type != DVAR_TYPE_STRING && !Dvar_ValueInDomain(type, record->current, record->domain)) __builtin_trap();
  if (record->flags & (DVAR_READ_ONLY | DVAR_WRITE_PROTECTED)) {
    if (type != DVAR_TYPE_STRING || !record->current.string || !record->reset.string ||
        std::strcmp(record->current.string, record->reset.string) != 0)
      __builtin_trap();
  }
}

// Every executed line, one at a time.
void runSingle(int32_t localClientNum, int32_t controllerIndex, const char* line) {
  Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line);
}

void tokenize(const char* text, int32_t maxArgs, int depth) {
  Cmd_TokenizeString(text, maxArgs);
  const int32_t argc = Cmd_Argc();
  if (argc < 0 || argc > MAX_STRING_TOKENS) __builtin_trap();
  for (int32_t i = 0; i <= argc; ++i) (void)std::strlen(Cmd_Argv(i));
  char joined[256];
  Cmd_ArgsBuffer(1, joined, sizeof(joined));
  if (std::strlen(joined) >= sizeof(joined)) __builtin_trap();
  // Nest past the stack's depth: the extra levels must come back empty.
  if (depth < CMD_MAX_NESTING + 1) tokenize(text, maxArgs, depth + 1);
  Cmd_EndTokenizedString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int inputs = 0;
  static bool started = [] {
    FuzzEngine_Start();
    startModules();
    return true;
  }();
  (void)started;
  // External dvars created by "set" pile up; start over now and then.
  if (++inputs % 512 == 0 || Dvar_GetCount() > 512) startModules();
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (control & 7) {
      case 0:
        Cbuf_AddText(0, text.c_str());
        Cbuf_AddText(0, "\n");
        // "wait" holds the rest for later frames; run a few.
        for (int frame = 0; frame < 4 && Cbuf_GetTextSize(0) > 0; ++frame) Cbuf_Execute(0, 0);
        break;
      case 1:
        Cbuf_ExecuteText(0, 0, text.c_str());
        break;
      case 2:
        Cbuf_ExecuteTextLines(0, 0, text.c_str(), runSingle);
        break;
      case 3:
        tokenize(text.c_str(), control >> 3, 0);
        break;
      case 4:
        // A console line, then text put in front of it, run together.
        Cbuf_AddConsoleLine(0, text.c_str());
        Cbuf_InsertText(0, text.c_str());
        Cbuf_Execute(0, 0);
        break;
      case 5:
        Cmd_ExecuteServerCommand(text.c_str());
        break;
      case 6:
        SV_Cmd_TokenizeString(text.c_str());
        for (int32_t i = 0; i <= SV_Cmd_Argc(); ++i) {
          char arg[64];
          SV_Cmd_ArgvBuffer(i, arg, sizeof(arg));
          if (std::strlen(arg) >= sizeof(arg)) __builtin_trap();
        }
        SV_Cmd_EndTokenizedString();
        break;
      default:
        Dvar_SetCommand("fz_set_command", text.c_str());
        break;
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Cmd_ResetState();
    Dvar_ResetLocks();
  }
  checkStacksEmpty();
  Dvar_ForEach(checkDvar, nullptr);
  // Whatever a "wait" left queued is dropped before the next input.
  if (Cbuf_GetTextSize(0) > 0 || Cmd_GetWaitCount() > 0) {
    Cbuf_Init();
    Cmd_ExecuteSingleCommand(0, 0, "wait 0");
  }
  return 0;
}
