// Test controls of the game's save stand-in: the save files it knows, the
// in-memory save and the saves written. Only tests include this header.
#pragma once

#include <string>
#include <vector>

#include "game/g_save.h"

// A save file of that name with that header (the version as given).
void SaveGame_StandInAddFile(const char* fileName, const SaveHeader& header);
// The in-memory save: its name and header (empty name: none).
void SaveGame_StandInSetMemorySave(const char* saveName, const SaveHeader& header);
void SaveGame_StandInSetProfileSaveName(const char* saveName);
std::vector<SaveRequest> SaveGame_StandInWritten();
// The last G_SetSaveToLoad ("" before any).
std::string SaveGame_StandInSaveToLoad();
void SaveGame_StandInReset();
