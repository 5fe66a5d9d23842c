// What the client game asks of the console's game-message windows: a map
// start resets them, a game message prints into them, and a level save
// carries their lines and the console's channels. The console lies above
// the client game and installs the record from its own start-up
// (Con_InitGameMsgDvars); a null member does nothing (an archive member
// left empty archives nothing).
#pragma once

#include <cstdint>

struct MemFile;

struct CgGameMessageHooks {
  // The four windows reset and their channel filters registered again.
  void (*resetWindows)(int32_t localClientNum);
  // A line into the windows that show the channel.
  void (*print)(int32_t localClientNum, int32_t channel, const char* text, int32_t wrapWidth, uint32_t flags);
  // Save blocks, both directions (by the file's direction).
  void (*archiveChannels)(MemFile* file);
  void (*archiveWindows)(MemFile* file);
  // The window holds lines now (window 2: the subtitles).
  bool (*windowActive)(int32_t localClientNum, int32_t window);
};
void CG_SetGameMessageHooks(const CgGameMessageHooks* hooks);  // null: none
// The record installed now (all members null when none).
const CgGameMessageHooks* CG_GetGameMessageHooks();
