// The game's level save as the server uses it: the save header of a save
// file, the save requests the server queues for the game's writer, the
// save to restore at the next game start and the save error path.
#pragma once

#include <cstdint>

// The header that opens every save file (1280 bytes).
inline constexpr uint32_t SAVE_VERSION = 95;
inline constexpr int32_t SAVE_HEADER_BYTES = 1280;
inline constexpr int32_t SAVE_TEXT_BYTES = 64;
inline constexpr int32_t SAVE_DESCRIPTION_BYTES = 256;
struct SaveHeader {
  uint32_t version;
  uint32_t saveValue;
  char mapName[SAVE_TEXT_BYTES];
  char campaign[SAVE_TEXT_BYTES];
  char description[SAVE_DESCRIPTION_BYTES];
  char transientZones[2][SAVE_TEXT_BYTES];
  uint8_t reserved[SAVE_HEADER_BYTES - 8 - 3 * SAVE_TEXT_BYTES - SAVE_DESCRIPTION_BYTES - SAVE_TEXT_BYTES];
};
static_assert(sizeof(SaveHeader) == SAVE_HEADER_BYTES);

// One save the server hands to the game's writer between frames.
struct SaveRequest {
  char name[SAVE_TEXT_BYTES];
  char description[SAVE_DESCRIPTION_BYTES];
  char third[SAVE_TEXT_BYTES];
  uint32_t saveId;
  uint32_t saveType;   // 1 level-start save, 0 internal
  uint32_t saveFlags;  // 2 map_restart, 6 start of map, 4 internal restarts
  uint8_t continueFlag;
};

// True when the file opens and its header holds SAVE_VERSION.
bool SaveGame_ReadHeader(const char* fileName, SaveHeader* out);
bool SaveGame_CheckVersion(const char* fileName);
// The header of the in-memory save when it is that save ("dummy" names the
// in-memory save itself), else null.
const SaveHeader* SaveGame_GetMemorySaveHeader(const char* saveName);
// The next save id of a level-start save (a counter per request).
uint32_t SaveGame_NextId();
// Writes the save (the game's writer).
void G_WriteSaveRequest(const SaveRequest* request, uint32_t checksum);
// The save to restore at the next game start.
void G_SetSaveToLoad(const char* saveName);
// The current save name of the primary controller's profile.
const char* SaveGame_GetProfileSaveName();
// Save buffer upkeep around spawns and restarts.
void SaveGame_ResetBuffers();
void SaveGame_ResetBufferPointers();
void SaveGame_CancelCommit();
// Code 1 ends the program with the text (Sys_Error); any other code raises
// the recoverable error (code 1) with it. Never returns.
[[noreturn]] void G_SaveError(int32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// savegame_lastcommit: writes the current save buffer to its file when it is
// not the in-memory save and waits to be committed.
void SaveGame_CommitCurrent();
