// The button-notification list in save games.
#include <cstdint>

#include "core/commands/key_commands.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "script/scr_stringlist.h"

namespace key_internal {
void SetEntry(int32_t index, int32_t entityNum, uint16_t command, uint32_t notify);
void SetCount(int32_t count);
}  // namespace key_internal

void Cmd_SaveButtonNotifies(MemFile* memFile) {
  const int32_t count = Cmd_GetButtonNotifyCount();
  MemFile_WriteData(memFile, sizeof(count), &count);
  for (int32_t i = 0; i < count; ++i) {
    const ButtonNotifyInfo e = Cmd_GetButtonNotify(i);
    MemFile_WriteData(memFile, sizeof(e.entityNum), &e.entityNum);
    MemFile_WriteData(memFile, sizeof(e.command), &e.command);
    MemFile_WriteString(memFile, ScrString_GetText(e.notify));
  }
}

void Cmd_LoadButtonNotifies(MemFile* memFile) {
  key_internal::SetCount(0);
  int32_t count = 0;
  MemFile_ReadData(memFile, sizeof(count), &count);
  // The list has a fixed size; a larger count can only come from a damaged
  // save and must not be read into it.
  if (count < 0 || count > MAX_BUTTON_NOTIFIES) {
    Com_Error(ERR_DROP, "\x1f" "Cmd_LoadButtonNotifies: bad button notification count %d (max %d)", count,
              MAX_BUTTON_NOTIFIES);
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t entityNum = 0;
    uint16_t command = 0;
    MemFile_ReadData(memFile, sizeof(entityNum), &entityNum);
    MemFile_ReadData(memFile, sizeof(command), &command);
    const char* text = MemFile_ReadString(memFile);
    key_internal::SetEntry(i, entityNum, command, ScrString_Intern(text ? text : "", 0));
  }
  key_internal::SetCount(count);
}
