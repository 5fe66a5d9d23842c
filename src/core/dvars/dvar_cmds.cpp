// The dvar console commands ("set", "seta", "toggle", "reset",
// "setfromdvar"), the console fallback that treats "name value" as a setting,
// and the "seta" lines of "config.cfg". Every command is silent: a wrong
// argument count or an unknown name does nothing and prints nothing.
#include <cstring>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/dvars/dvar_local.h"
#include "core/files/fs.h"
#include "core/text/com_string.h"

using namespace dvar_internal;

namespace {

struct DvarCommandState {
  bool inConfigExec;
};

DvarCommandState g_cmds;

int32_t argCount() { return Cmd_Argc(); }
const char* arg(int32_t index) { return Cmd_Argv(index); }

// For an enum dvar, a value given as an index becomes that value's name.
const char* toggleCandidate(const dvar* record, const char* text) {
  if (record->type != DVAR_TYPE_ENUM || !*text) return text;
  const char* name = Dvar_IndexStringToEnumString(record, text);
  return *name ? name : text;
}

// A value written between double quotes on one line: a quote or a line
// break inside it would end the value early and let the rest of the text be
// read back as further commands, so they are replaced.
void writeSetaLine(const dvar* record, void* userData) {
  if (!(record->flags & DVAR_SAVED)) return;
  const int32_t handle = *static_cast<const int32_t*>(userData);
  char value[DVAR_COMBINED_STRING_SIZE];
  I_strncpyz(value, Dvar_LatchedValueToString(record), sizeof(value));
  for (char* p = value; *p; ++p) {
    if (*p == '"') *p = '\'';
    if (*p == '\n' || *p == '\r') *p = ' ';
  }
  FS_Printf(handle, "seta %s \"%s\"\n", record->name, value);
}

// Static records: the command list links them and keeps the names.
CmdFunction g_toggleCmd, g_togglepCmd, g_setCmd, g_setaCmd, g_resetCmd, g_setFromDvarCmd;

}  // namespace

void Dvar_AddCommands() {
  Cmd_AddCommand("toggle", Dvar_Toggle_f, &g_toggleCmd);
  Cmd_AddCommand("togglep", Dvar_Toggle_f, &g_togglepCmd);
  Cmd_AddCommand("set", Dvar_Set_f, &g_setCmd);
  Cmd_AddCommand("seta", Dvar_SetA_f, &g_setaCmd);
  Cmd_AddCommand("reset", Dvar_Reset_f, &g_resetCmd);
  Cmd_AddCommand("setfromdvar", Dvar_SetFromDvar_f, &g_setFromDvarCmd);
  // A console line that names a dvar sets or shows it.
  Cmd_SetDvarHooks(Dvar_Command, Dvar_SetPermit);
}

void Dvar_BeginConfigExec() { g_cmds.inConfigExec = true; }
void Dvar_EndConfigExec() { g_cmds.inConfigExec = false; }
bool Dvar_IsInConfigExec() { return g_cmds.inConfigExec; }

void Dvar_GetCombinedString(char* buffer, int32_t first) {
  buffer[0] = 0;
  const int32_t argc = argCount();
  int32_t total = 0;
  for (int32_t i = first; i < argc; ++i) {
    const char* a = arg(i);
    total += static_cast<int32_t>(std::strlen(a)) + 1;
    if (total >= DVAR_COMBINED_STRING_SIZE - 2) break;
    I_strncat(buffer, DVAR_COMBINED_STRING_SIZE, a);
    if (i != argc - 1) I_strncat(buffer, DVAR_COMBINED_STRING_SIZE, " ");
  }
}

void Dvar_SetCommand(const char* name, const char* text) {
  dvar* record = Dvar_FindVar(name);
  if (record)
    Dvar_SetFromStringFromSource(record, text, DVAR_SOURCE_CONSOLE);
  else
    Dvar_RegisterString(name, text, DVAR_EXTERNAL);
}

bool Dvar_Command() {
  dvar* record = Dvar_FindVar(arg(0));
  if (!record) return false;
  if (argCount() == 1) return true;
  char text[DVAR_COMBINED_STRING_SIZE];
  Dvar_GetCombinedString(text, 1);
  Dvar_SetCommand(arg(0), text);
  return true;
}

void Dvar_Set_f() {
  if (argCount() < 3) return;
  const char* name = arg(1);
  if (!Dvar_IsValidName(name)) return;
  char text[DVAR_COMBINED_STRING_SIZE];
  Dvar_GetCombinedString(text, 2);
  Dvar_SetCommand(name, text);
}

void Dvar_SetA_f() {
  if (argCount() < 3) return;
  if (!g_cmds.inConfigExec) {
    Dvar_Set_f();
    return;
  }
  dvar* record = Dvar_FindVar(arg(1));
  if (record && !(record->flags & (DVAR_EXTERNAL | DVAR_SAVED))) return;
  Dvar_Set_f();
  record = Dvar_FindVar(arg(1));
  if (record) Dvar_AddFlags(record, DVAR_SAVED);
}

void Dvar_Reset_f() {
  if (argCount() != 2) return;
  dvar* record = Dvar_FindVar(arg(1));
  if (record) Dvar_Reset(record, DVAR_SOURCE_CONSOLE);
}

void Dvar_SetFromDvar_f() {
  if (argCount() != 3) return;
  const dvar* source = Dvar_FindVar(arg(2));
  if (!source) return;
  char text[DVAR_COMBINED_STRING_SIZE];
  I_strncpyz(text, Dvar_CurrentValueToString(source), sizeof(text));
  Dvar_SetCommand(arg(1), text);
}

void Dvar_ToggleSimple(dvar* record) {
  DvarValue v = record->current;
  switch (record->type) {
    case DVAR_TYPE_BOOL:
      Dvar_SetBoolFromSource(record, !record->current.enabled, DVAR_SOURCE_CONSOLE);
      return;
    case DVAR_TYPE_FLOAT: {
      const float min = record->domain.value.min, max = record->domain.value.max;
      if (min <= 0.0f && max >= 1.0f)
        v.value = record->current.value == 0.0f ? 1.0f : 0.0f;
      else
        v.value = record->current.value == min ? max : min;
      break;
    }
    case DVAR_TYPE_INT: {
      const int32_t min = record->domain.integer.min, max = record->domain.integer.max;
      if (min < 1 && max >= 1)
        v.integer = record->current.integer == 0 ? 1 : 0;
      else
        v.integer = record->current.integer == min ? max : min;
      break;
    }
    case DVAR_TYPE_ENUM:
      if (record->domain.enumeration.stringCount <= 0) return;
      v.integer = (record->current.integer + 1) % record->domain.enumeration.stringCount;
      break;
    default:
      return;
  }
  Dvar_SetVariant(record, v, DVAR_SOURCE_CONSOLE);
}

void Dvar_Toggle_f() {
  const int32_t argc = argCount();
  if (argc < 2) return;
  dvar* record = Dvar_FindVar(arg(1));
  if (!record) return;
  if (argc == 2) {
    Dvar_ToggleSimple(record);
    return;
  }
  char name[DVAR_TEXT_BUFFER];
  I_strncpyz(name, arg(1), sizeof(name));
  char current[DVAR_COMBINED_STRING_SIZE];
  I_strncpyz(current, Dvar_CurrentValueToString(record), sizeof(current));
  for (int32_t i = 2; i < argc - 1; ++i) {
    if (I_stricmp(current, toggleCandidate(record, arg(i))) == 0) {
      char next[DVAR_TEXT_BUFFER];
      I_strncpyz(next, arg(i + 1), sizeof(next));
      Dvar_SetCommand(name, next);
      return;
    }
  }
  char first[DVAR_TEXT_BUFFER];
  I_strncpyz(first, toggleCandidate(record, arg(2)), sizeof(first));
  Dvar_SetCommand(name, first);
}

void Dvar_WriteVariables(int32_t fileHandle) { Dvar_ForEach(writeSetaLine, &fileHandle); }
