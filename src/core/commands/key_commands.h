// Key commands and button notifications. A fixed table numbers the bound
// commands that matter to the game (movement, weapons, stances, menus); when
// one runs, the client sends "n <number>" to the server, and the game calls
// Cmd_NotifyButtonCommand, which notifies the game scripts that asked for it
// through the button-notification list. The list belongs to the game: it is
// cleared at game start and saved and restored with save games. Server thread.
#pragma once

#include <cstdint>

struct MemFile;

// Index 0 is the empty name: no key command.
inline constexpr int32_t KEY_COMMAND_COUNT = 103;
inline constexpr int32_t MAX_BUTTON_NOTIFIES = 64;

// First index whose name equals name case-insensitively; 0 when none.
int32_t Key_GetCommandIndex(const char* name);
// The table entry; "" for an index out of range.
const char* Key_GetCommandName(int32_t index);

// entityNum -1 means any entity. An unknown command does nothing; the same
// entry twice is kept once; a sixty-fifth entry is a script runtime error.
void Cmd_AddButtonNotify(int32_t entityNum, const char* command, const char* notify);
void Cmd_RemoveButtonNotify(int32_t entityNum, const char* command, const char* notify);
// The client command "n <index>" of entityNum's client arrived (tokenized on
// the server-side argument stack).
void Cmd_NotifyButtonCommand(int32_t entityNum);
void Cmd_ClearButtonNotifies();
void Cmd_SaveButtonNotifies(MemFile* memFile);
// A saved count above MAX_BUTTON_NOTIFIES raises ERR_DROP.
void Cmd_LoadButtonNotifies(MemFile* memFile);

// Inspection.
struct ButtonNotifyInfo {
  int32_t entityNum;
  uint16_t command;
  uint32_t notify;  // canonical string
};
int32_t Cmd_GetButtonNotifyCount();
ButtonNotifyInfo Cmd_GetButtonNotify(int32_t index);

// The game-script services of the list: the notification (Scr_NotifyEntityNum
// of the builtin library) and the script runtime error of a full list
// (Scr_Error of the script VM); each installs its own when it starts. Null
// entries are skipped.
struct ButtonNotifyHooks {
  void (*notifyEntityNum)(int32_t entityNum, uint32_t notify);
  void (*scriptError)(const char* text);
};
// Both at once (tests).
void Cmd_SetButtonNotifyHooks(const ButtonNotifyHooks& hooks);
void Cmd_SetButtonNotifyHook(void (*notifyEntityNum)(int32_t entityNum, uint32_t notify));
void Cmd_SetButtonNotifyErrorHook(void (*scriptError)(const char* text));
