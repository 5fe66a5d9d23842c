// Test controls around the game's saves: the in-memory save and the profile's
// save name (both kept by systems not built yet), save files written for the
// server's loads, and the save requests the server handed over. Only tests
// include this header.
#pragma once

#include <string>
#include <vector>

#include "game/g_save.h"

// Writes a save file of that name holding just that header (the file system
// must be running).
void SaveGame_StandInAddFile(const char* fileName, const SaveHeader& header);
// The in-memory save: its name and header (empty name: none).
void SaveGame_StandInSetMemorySave(const char* saveName, const SaveHeader& header);
void SaveGame_StandInSetProfileSaveName(const char* saveName);
// The save requests handed to the game since the last reset, oldest first.
std::vector<SaveRequest> SaveGame_StandInWritten();
// The save the next level start restores ("" for none).
std::string SaveGame_StandInSaveToLoad();
// Forgets the above and starts recording the requests.
void SaveGame_StandInReset();
