// The command lists, the dispatch of one command line, and the "exec" and
// "wait" commands.
#include <cstdlib>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/commands/cmd_local.h"
#include "core/commands/key_commands.h"
#include "core/hook_records.h"
#include "core/memory/scratch_stack.h"
#include "core/print.h"
#include "core/text/com_string.h"

namespace {

// Keeps registered commands in two linked lists and turns a line of text into a call. A line is
// split onto the client-side argument stack and looked up in the main list; a placeholder entry
// sends the same text on through the server list and the server-side stack. A name without a
// usable main-list entry is offered to the dvar, game and forward hooks in turn. "exec" feeds file
// text back into the same dispatch, so levels nest, and guards pop each level on the way out.
struct CmdGlob {
  CmdFunction* mainList;    // most recently used first
  CmdFunction* serverList;  // most recently used first
  CmdHooks hooks;
  CmdFunction execRecord;
  CmdFunction waitRecord;
  CmdFunction internalRecords[CMD_INTERNAL_RECORD_COUNT];
  // Pool records handed out so far; it does not go down when a command is removed, whose record is
  // found again by scanning.
  int32_t internalRecordsUsed;
};
CmdGlob g_cmd;

// Lines of "config.cfg" and "keys.cfg" that may run; each prefix is compared
// over its own length, so "bind " and "seta " include their blank.
constexpr const char* kConfigLinePrefixes[] = {"unbindall", "bind ", "seta "};

CmdFunction* findExact(CmdFunction* list, const char* name) {
  for (CmdFunction* cmd = list; cmd; cmd = cmd->next) {
    if (std::strcmp(cmd->name, name) == 0) return cmd;
  }
  return nullptr;
}

void addToList(CmdFunction** list, const char* name, xcommand_t function, CmdFunction* record) {
  // Names are compared with case here but without it on lookup, so "Foo" and "foo" can both be
  // linked and the one nearer the head runs.
  if (!record || findExact(*list, name)) return;
  record->name = name;
  record->function = function;
  record->next = *list;
  *list = record;
}

// Finds a command case-insensitively and moves it to the head of its list,
// so that the commands used most are found first.
CmdFunction* findAndPromote(CmdFunction** list, const char* name) {
  CmdFunction* previous = nullptr;
  for (CmdFunction* cmd = *list; cmd; previous = cmd, cmd = cmd->next) {
    if (I_stricmp(cmd->name, name) != 0) continue;
    // At the head nothing moves; relinking there would make the record its own successor. Looking
    // up C in A, B, C leaves C, A, B.
    if (previous) {
      previous->next = cmd->next;
      cmd->next = *list;
      *list = cmd;
    }
    return cmd;
  }
  return nullptr;
}

// Pops an argument level however the command that used it ends.
struct ClientLevel {
  ~ClientLevel() { Cmd_EndTokenizedString(); }
};
struct ServerLevel {
  ~ServerLevel() { SV_Cmd_EndTokenizedString(); }
};

// The scratch block "exec" reads a raw file into; given back however the
// execution ends.
class RawFileBlock {
 public:
  RawFileBlock() { ScratchStack_Alloc(&block_, CMD_EXEC_RAWFILE_SIZE); }
  ~RawFileBlock() { ScratchStack_Free(&block_); }
  RawFileBlock(const RawFileBlock&) = delete;
  RawFileBlock& operator=(const RawFileBlock&) = delete;
  char* data() { return static_cast<char*>(ScratchStack_GetPtr(&block_)); }

 private:
  ScratchStackBlock block_{};
};

void execFilteredLine(int32_t localClientNum, int32_t controllerIndex, const char* line) {
  for (const char* prefix : kConfigLinePrefixes) {
    // Compared from the first character and without regard to case: "SETA x 1" runs, while "set x
    // 1", "bindlist" and a line with a leading blank are dropped silently.
    if (I_strnicmp(line, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0) {
      Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line);
      return;
    }
  }
}

void execFilteredText(int32_t localClientNum, int32_t controllerIndex, const char* text) {
  // Configuration files may not change dvars that only the player may set;
  // the permit comes back however the run ends.
  struct PermitGuard {
    PermitGuard() {
      if (g_cmd.hooks.setDvarPermit) g_cmd.hooks.setDvarPermit(0);
    }
    ~PermitGuard() {
      // Sets 1 whatever the permit was before. The lines run at once rather than being queued, so
      // they all finish before this.
      if (g_cmd.hooks.setDvarPermit) g_cmd.hooks.setDvarPermit(1);
    }
  } permit;
  Cbuf_ExecuteTextLines(localClientNum, controllerIndex, text, execFilteredLine);
}

void Cmd_Exec_f() {
  if (Cmd_Argc() != 2) return;
  const int32_t controllerIndex = Cmd_GetControllerIndex();
  char name[CMD_EXEC_NAME_SIZE];
  I_strncpyz(name, Cmd_Argv(1), sizeof(name));
  Com_AppendExtensionIfMissing(name, sizeof(name), ".cfg");

  // Checked after the extension is added, so "exec config" takes the filtered path too. Other
  // names are read through the raw-file hook and run unfiltered.
  const char* part = Com_FileNamePart(name);
  if (I_stricmp(part, "config.cfg") == 0) {
    Cmd_ExecFilteredFile(0, controllerIndex, name);
    return;
  }
  if (I_stricmp(part, "keys.cfg") == 0) {
    // The fallback is tried only when the first file could not be read, not when none of its lines
    // passed the filter.
    if (!Cmd_ExecFilteredFile(0, controllerIndex, name)) Cmd_ExecFilteredFile(0, controllerIndex, "keys_mp.cfg");
    return;
  }

  if (!g_cmd.hooks.readRawFile) return;
  RawFileBlock block;
  char* text = block.data();
  if (!g_cmd.hooks.readRawFile(name, text, CMD_EXEC_RAWFILE_SIZE)) return;
  // The line splitter runs until a zero byte, so the block must end in one even when the file
  // filled it.
  text[CMD_EXEC_RAWFILE_SIZE - 1] = 0;
  // Runs directly from the scratch block, so a "wait" in the script does not pause its remaining
  // lines; it holds back the queued text instead.
  Cbuf_ExecuteTextLines(0, controllerIndex, text, Cmd_ExecuteSingleCommand);
}

void Cmd_Wait_f() {
  // Cbuf_Execute spends one count each time it stops with text left. After "wait 3" the current
  // pass and the next two stop, and the third pass after this one runs the rest. Text that is no
  // number gives 0, no wait.
  int32_t count = 1;
  if (Cmd_Argc() == 2) count = static_cast<int32_t>(std::strtol(Cmd_Argv(1), nullptr, 10));
  // A negative count would hold the buffer for good.
  cmd_internal::SetWaitCount(count < 0 ? 0 : count);
}

}  // namespace

// Serves as a marker: Cmd_ExecuteSingleCommand compares the function pointer with it and goes to
// the server list instead of calling it.
void Cmd_ServerPlaceholder() {}

// Replaces every entry, nulls included, so entries installed earlier through the single setters
// are lost.
void Cmd_SetHooks(const CmdHooks& hooks) { g_cmd.hooks = hooks; }
const CmdHooks& Cmd_GetHooks() { return g_cmd.hooks; }

void Cmd_SetDvarHooks(bool (*dvarCommand)(), void (*setDvarPermit)(uint8_t permit)) {
  g_cmd.hooks.dvarCommand = dvarCommand;
  g_cmd.hooks.setDvarPermit = setDvarPermit;
}

void Cmd_SetFileHooks(int64_t (*readFile)(const char* name, void** buffer), void (*freeFile)(void* buffer)) {
  g_cmd.hooks.readFile = readFile;
  g_cmd.hooks.freeFile = freeFile;
}

void Cmd_SetRawFileHook(char* (*readRawFile)(const char* name, char* destination, int32_t size)) {
  g_cmd.hooks.readRawFile = readRawFile;
}

void Cmd_SetForwardHook(void (*forwardUnknownCommand)(int32_t localClientNum, const char* line)) {
  g_cmd.hooks.forwardUnknownCommand = forwardUnknownCommand;
}

void Cmd_SetServerSyncHooks(void (*waitServer)(), void (*checkError)()) {
  g_cmd.hooks.waitServer = waitServer;
  g_cmd.hooks.checkError = checkError;
}

void Cmd_SetGameCommandHook(bool (*gameCommand)()) { g_cmd.hooks.gameCommand = gameCommand; }

void Cmd_SetExpressionCounterHook(void (*bumpExpressionCounter)()) {
  g_cmd.hooks.bumpExpressionCounter = bumpExpressionCounter;
}

namespace {
const HookRecordRegistration CMD_HOOKS_RECORD{
    "CmdHooks", [] { return hookRecord(&g_cmd.hooks); },
    HOOK_MEMBERS(CmdHooks,
                 HOOK_NEEDED(dvarCommand),
                 HOOK_NEEDED(setDvarPermit),
                 HOOK_NEEDED(readFile),
                 HOOK_NEEDED(freeFile),
                 HOOK_NEEDED(readRawFile),
                 HOOK_NEEDED(forwardUnknownCommand),
                 HOOK_NEEDED(waitServer),
                 HOOK_NEEDED(checkError),
                 HOOK_NEEDED(bumpExpressionCounter),
                 HOOK_NEEDED(gameCommand))};
}  // namespace

// ===========================================================================
// Registry
// ===========================================================================

void Cmd_Init() {
  cmd_internal::ResetArgStacks();
  // The lists are not emptied here, and a second call finds both names present and leaves them as
  // they are.
  Cmd_AddCommand("exec", Cmd_Exec_f, &g_cmd.execRecord);
  Cmd_AddCommand("wait", Cmd_Wait_f, &g_cmd.waitRecord);
}

void Cmd_AddCommand(const char* name, xcommand_t function, CmdFunction* record) {
  addToList(&g_cmd.mainList, name, function, record);
}

void Cmd_AddCommand(const char* name, xcommand_t function) {
  // Checked before a record is chosen: the last line raises the used count even if addToList then
  // refuses the name, which would waste a record.
  if (findExact(g_cmd.mainList, name)) return;
  // A record that is no longer linked (removed or cleared) may be reused.
  for (int32_t i = 0; i < g_cmd.internalRecordsUsed; ++i) {
    CmdFunction* record = &g_cmd.internalRecords[i];
    bool linked = false;
    // Membership in the main list is the only sign that a pool record is taken. With three handed
    // out and the second removed, the next command gets the second and the count stays 3.
    for (CmdFunction* cmd = g_cmd.mainList; cmd && !linked; cmd = cmd->next) linked = cmd == record;
    if (!linked) {
      addToList(&g_cmd.mainList, name, function, record);
      return;
    }
  }
  if (g_cmd.internalRecordsUsed >= CMD_INTERNAL_RECORD_COUNT) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "Cmd_AddCommand: no free command record for %s (%d in use)\n", name,
                     CMD_INTERNAL_RECORD_COUNT);
    return;
  }
  addToList(&g_cmd.mainList, name, function, &g_cmd.internalRecords[g_cmd.internalRecordsUsed++]);
}

void Cmd_AddServerCommand(const char* name, xcommand_t function, CmdFunction* record) {
  addToList(&g_cmd.serverList, name, function, record);
}

void Cmd_RemoveCommand(const char* name) {
  // Walks the pointers that lead to each record, so removing the head needs no separate case.
  for (CmdFunction** link = &g_cmd.mainList; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, name) == 0) {
      CmdFunction* cmd = *link;
      *link = cmd->next;
      cmd->next = nullptr;
      return;
    }
  }
}

void Cmd_ClearAll() {
  // Only the heads are dropped. The records keep old next pointers, which addToList overwrites on
  // registration; "exec" and "wait" are gone until Cmd_Init runs again.
  g_cmd.mainList = nullptr;
  g_cmd.serverList = nullptr;
}

CmdFunction* Cmd_FindCommand(const char* name) {
  for (CmdFunction* cmd = g_cmd.mainList; cmd; cmd = cmd->next) {
    if (I_stricmp(cmd->name, name) == 0) return cmd;
  }
  return nullptr;
}

void Cmd_ResetState() {
  Cmd_ClearButtonNotifies();
  cmd_internal::ResetArgStacks();
}

// ===========================================================================
// Execution
// ===========================================================================

void Cmd_ExecuteSingleCommand(int32_t localClientNum, int32_t controllerIndex, const char* text) {
  // Limits the line to the entries outer levels have left: with 500 of 512 in use, the twelfth
  // argument takes the rest of the line.
  Cmd_TokenizeString(text, MAX_STRING_TOKENS - Cmd_GetArgEntriesInUse());
  // Declared right after the push so that every return below pops exactly one level, the one for
  // an empty line included.
  ClientLevel level;
  if (!Cmd_Argc()) return;
  // Must follow the tokenizing, because the issuer belongs to the current level; set earlier it
  // would land on the caller's.
  cmd_internal::SetIssuer(localClientNum, controllerIndex);

  const CmdHooks& hooks = g_cmd.hooks;
  CmdFunction* cmd = findAndPromote(&g_cmd.mainList, Cmd_Argv(0));
  if (cmd && cmd->function == Cmd_ServerPlaceholder) {
    if (hooks.waitServer) hooks.waitServer();
    if (hooks.checkError) hooks.checkError();
    // Passes the whole line, which is split again on the server-side stack; the client-side level
    // stays pushed until the command returns.
    Cmd_ExecuteServerCommand(text);
    return;
  }
  // An entry with a null function falls through and is treated like an unknown name.
  if (cmd && cmd->function) {
    cmd->function();
    return;
  }
  // Not a command: a dvar name sets or shows the dvar, the running game may
  // take it, anything else goes to the server as a client command.
  if (hooks.dvarCommand && hooks.dvarCommand()) return;
  if (hooks.gameCommand && hooks.gameCommand()) return;
  if (hooks.forwardUnknownCommand) hooks.forwardUnknownCommand(localClientNum, text);
}

void Cmd_ExecuteServerCommand(const char* text) {
  SV_Cmd_TokenizeString(text);
  ServerLevel level;
  if (SV_Cmd_Argc() <= 0) return;
  CmdFunction* cmd = findAndPromote(&g_cmd.serverList, SV_Cmd_Argv(0));
  // A name the server list lacks is dropped here; it is not offered to the hooks or forwarded.
  if (cmd && cmd->function) cmd->function();
}

bool Cmd_ExecFilteredFile(int32_t localClientNum, int32_t controllerIndex, const char* name) {
  const CmdHooks& hooks = g_cmd.hooks;
  if (!hooks.readFile) return false;
  void* buffer = nullptr;
  // A file counts as found once there is a buffer, even with length 0. The guard below starts only
  // then, so a failed read frees nothing.
  if (hooks.readFile(name, &buffer) < 0 || !buffer) return false;
  struct FileGuard {
    void* buffer;
    ~FileGuard() {
      if (g_cmd.hooks.freeFile) g_cmd.hooks.freeFile(buffer);
    }
  } file{buffer};
  execFilteredText(localClientNum, controllerIndex, static_cast<const char*>(buffer));
  return true;
}
