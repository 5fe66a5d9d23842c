// Input: one control byte (bits 0-1: how the text runs, bits 2-7: argument limit), then console text.
//
// Runs arbitrary console and configuration text through the command buffer
// with the dvar commands ("set", "seta", "toggle", "reset", typed dvar
// names) live: every line must end in a command, a dvar change or the
// engine's error, and leave the argument stacks empty.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void discardPrint(int32_t, const char*) {}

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
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    startModules();
    return true;
  }();
  (void)started;
  // External dvars created by "set" pile up; start over now and then.
  if (++inputs % 512 == 0 || Dvar_GetCount() > DVAR_COUNT / 2) startModules();
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (control & 3) {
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
      default:
        tokenize(text.c_str(), control >> 2, 0);
        break;
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Cmd_ResetState();
    Dvar_ResetLocks();
  }
  checkStacksEmpty();
  // Whatever a "wait" left queued is dropped before the next input.
  if (Cbuf_GetTextSize(0) > 0 || Cmd_GetWaitCount() > 0) {
    Cbuf_Init();
    Cmd_ExecuteSingleCommand(0, 0, "wait 0");
  }
  return 0;
}
