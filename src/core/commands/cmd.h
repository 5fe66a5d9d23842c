// The command buffer and the console commands. Every text command (console
// lines, configuration scripts, the command line, key bindings, menu scripts,
// commands queued by modules) is queued per local client, executed by the
// main thread once or twice per frame, split into arguments and dispatched to
// a registered command, to the server's command list, to the dvar commands,
// or forwarded to the server as a client command.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Command buffers: this build has one local client.
inline constexpr int32_t CMD_MAX_LOCAL_CLIENTS = 1;
// Bytes of queued command text per local client; a text that would fill the
// buffer completely is dropped.
inline constexpr int32_t CMD_BUFFER_SIZE = 16384;
// Callbacks queued for the next execution.
inline constexpr int32_t CMD_MAX_CALLBACKS = 32;
// One executed line holds at most CMD_MAX_LINE_CHARS characters; the rest of a
// longer line, up to its separator, is dropped.
inline constexpr int32_t CMD_LINE_BUFFER_SIZE = 4096;
inline constexpr int32_t CMD_MAX_LINE_CHARS = CMD_LINE_BUFFER_SIZE - 1;
// Argument stacks: nesting levels (a command that runs commands that run
// commands ...), argument entries and text bytes shared by all levels.
inline constexpr int32_t CMD_MAX_NESTING = 8;
inline constexpr int32_t MAX_STRING_TOKENS = 512;
inline constexpr int32_t CMD_TEXT_POOL_SIZE = 16384;
// The text pool's write position never goes past this byte.
inline constexpr int32_t CMD_TEXT_POOL_LAST = CMD_TEXT_POOL_SIZE - 2;
// "exec": names are cut to this many bytes; raw files are read into a scratch
// block of this size.
inline constexpr int32_t CMD_EXEC_NAME_SIZE = 64;
inline constexpr int32_t CMD_EXEC_RAWFILE_SIZE = 98304;
// Records Cmd_AddCommand keeps for callers that give none.
inline constexpr int32_t CMD_INTERNAL_RECORD_COUNT = 128;

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

using xcommand_t = void (*)();

// A registered command. Records are static storage of the module that
// registers them; the name is not copied.
struct CmdFunction {
  CmdFunction* next;
  const char* name;
  xcommand_t function;
};

// The function of a main-list command whose real handler is registered under
// the same name in the server list.
void Cmd_ServerPlaceholder();

// Empties both argument stacks and registers "exec" and "wait".
void Cmd_Init();
// Registers in the main list. A name already there (compared byte for byte)
// leaves the list unchanged and the record unlinked.
void Cmd_AddCommand(const char* name, xcommand_t function, CmdFunction* record);
// The same with a record from a small internal pool (full: not registered).
void Cmd_AddCommand(const char* name, xcommand_t function);
void Cmd_AddServerCommand(const char* name, xcommand_t function, CmdFunction* record);
// Unlinks the first main-list record of that exact name; unknown: nothing.
void Cmd_RemoveCommand(const char* name);
// Empties both lists.
void Cmd_ClearAll();
// Looks a main-list command up (case-insensitively) without reordering.
CmdFunction* Cmd_FindCommand(const char* name);

// Tokenizes and runs one line on the client-side stack.
void Cmd_ExecuteSingleCommand(int32_t localClientNum, int32_t controllerIndex, const char* text);
// Tokenizes and runs one line from the server list on the server-side stack.
void Cmd_ExecuteServerCommand(const char* text);
// Error recovery: clears the button notifications and empties both stacks.
void Cmd_ResetState();

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// Pushes a client-side level holding the arguments of text. The maxArgs-th
// argument takes the rest of the text verbatim; maxArgs of 0 or less means as
// many as the stack has room for. With all CMD_MAX_NESTING levels in use, or
// no argument entry left, the level is pushed empty (no arguments).
void Cmd_TokenizeString(const char* text, int32_t maxArgs);
void Cmd_Tokenize(const char* text);
// Pops the level and gives its entries and text back.
void Cmd_EndTokenizedString();
int32_t Cmd_Argc();
// Argument index of the current level, "" when out of range.
const char* Cmd_Argv(int32_t index);
// Arguments first..last joined by single blanks, at most size - 1 characters.
void Cmd_ArgsBuffer(int32_t first, char* buffer, int32_t size);
// Who issued the running command (the current level's values).
int32_t Cmd_LocalClientNum();
int32_t Cmd_GetControllerIndex();

void SV_Cmd_TokenizeString(const char* text);
void SV_Cmd_EndTokenizedString();
int32_t SV_Cmd_Argc();
const char* SV_Cmd_Argv(int32_t index);
// The argument or "", cut to size - 1 characters.
void SV_Cmd_ArgvBuffer(int32_t index, char* buffer, int32_t size);

// ---------------------------------------------------------------------------
// Command buffer (any thread may queue)
// ---------------------------------------------------------------------------

using CbufCallback = void (*)(int32_t localClientNum);
using CbufLineFunction = void (*)(int32_t localClientNum, int32_t controllerIndex, const char* line);

void Cbuf_Init();
// Appends text; callers end every command with "\n". A leading "p0" (any
// case) and the blanks after it are skipped. Text that does not fit is dropped
// without a message.
void Cbuf_AddText(int32_t localClientNum, const char* text);
// Puts text and "\n" in front of the queued text (dropped when it would leave
// no room for the terminator).
void Cbuf_InsertText(int32_t localClientNum, const char* text);
// Queues a function for the next execution (at most CMD_MAX_CALLBACKS).
void Cbuf_AddCallback(int32_t localClientNum, CbufCallback function);
// Runs queued callbacks, then queued lines until the buffer is empty or a
// "wait" holds the rest.
void Cbuf_Execute(int32_t localClientNum, int32_t controllerIndex);
// Executes every line of text at once (no queue, no wait).
void Cbuf_ExecuteText(int32_t localClientNum, int32_t controllerIndex, const char* text);
// Splits text into lines (";" outside double quotes, line feed, carriage
// return) and hands each to lineFunction. A line longer than
// CMD_MAX_LINE_CHARS keeps its first CMD_MAX_LINE_CHARS characters; the rest
// up to its separator is dropped.
void Cbuf_ExecuteTextLines(int32_t localClientNum, int32_t controllerIndex, const char* text,
                           CbufLineFunction lineFunction);
// A line typed on the console: queued with its "\n" as one piece. A line
// that does not fit is not queued (false), so the caller can keep it until
// the buffer has room.
bool Cbuf_AddConsoleLine(int32_t localClientNum, const char* line);
// True while a line queued by Cbuf_AddConsoleLine has not yet been taken
// from the buffer to run.
bool Cbuf_HasConsoleText(int32_t localClientNum);
// Ends a pending "wait": the next execution runs the queued lines. For the
// console's end, after which nothing typed can follow the wait.
void Cbuf_EndWait();

// "exec" of a configuration file: only lines beginning "unbindall", "bind " or
// "seta " run. Returns whether the file existed.
bool Cmd_ExecFilteredFile(int32_t localClientNum, int32_t controllerIndex, const char* name);

// Inspection for tests and the console.
int32_t Cbuf_GetTextSize(int32_t localClientNum);
// Copies the queued text (at most size - 1 characters, terminated) under the
// buffer's lock; returns the characters copied.
int32_t Cbuf_GetText(int32_t localClientNum, char* out, int32_t size);
int32_t Cbuf_GetCallbackCount(int32_t localClientNum);
int32_t Cmd_GetWaitCount();
int32_t Cmd_GetNesting();       // client-side stack, -1 when empty
int32_t SV_Cmd_GetNesting();    // server-side stack
int32_t Cmd_GetArgEntriesInUse();
int32_t Cmd_GetTextBytesInUse();

// ---------------------------------------------------------------------------
// Services of other subsystems
// ---------------------------------------------------------------------------

// What this module needs of the dvars, the file system, the asset database,
// the server, the client and the menus. Every entry may be null (the call is
// skipped, a lookup finds nothing, a dvar check answers "no dvar"), so the
// module runs alone in tests; each owner installs its own entries when it
// starts, through the setters below.
struct CmdHooks {
  bool (*dvarCommand)();                                   // Dvar_Command
  void (*setDvarPermit)(uint8_t permit);                   // Dvar_SetPermit
  int64_t (*readFile)(const char* name, void** buffer);    // FS_ReadFile
  void (*freeFile)(void* buffer);                          // FS_FreeFile
  char* (*readRawFile)(const char* name, char* destination, int32_t size);  // DB_ReadRawFile
  void (*forwardUnknownCommand)(int32_t localClientNum, const char* line);  // CL_ForwardUnknownCommand
  void (*waitServer)();                                    // SV_WaitServer
  void (*checkError)();                                    // Com_CheckError
  void (*bumpExpressionCounter)();                         // UI_BumpExpressionCounter
  bool (*gameCommand)();                                   // SV_GameCommand
};
// All entries at once (tests).
void Cmd_SetHooks(const CmdHooks& hooks);
const CmdHooks& Cmd_GetHooks();
// The dvars: a console line naming a dvar, and the dvar permit around the
// commands of a configuration file.
void Cmd_SetDvarHooks(bool (*dvarCommand)(), void (*setDvarPermit)(uint8_t permit));
// The file system: loose configuration files for "exec".
void Cmd_SetFileHooks(int64_t (*readFile)(const char* name, void** buffer), void (*freeFile)(void* buffer));
// The asset database: raw-file assets for "exec".
void Cmd_SetRawFileHook(char* (*readRawFile)(const char* name, char* destination, int32_t size));
// The client: console lines that are no command go to the server.
void Cmd_SetForwardHook(void (*forwardUnknownCommand)(int32_t localClientNum, const char* line));
// The server: before a server command runs, its thread is brought to its
// wait point, then the command stops if an error came up meanwhile.
void Cmd_SetServerSyncHooks(void (*waitServer)(), void (*checkError)());
// The server: a console line no list knows is offered to the running game
// (true: handled) before it goes to the server as a client command.
void Cmd_SetGameCommandHook(bool (*gameCommand)());
// The menus: executing a buffer makes cached menu expressions be evaluated
// again.
void Cmd_SetExpressionCounterHook(void (*bumpExpressionCounter)());
