// Test controls of the server's game-service stand-ins (configstrings, save
// queue, entity contact, sight traces, effect visibility, the consistency
// checksum and the clients' persistent data). Only tests include this
// header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Configstrings the stand-in keeps: indices 0 .. SV_STANDIN_MAX_CONFIGSTRINGS - 1.
inline constexpr int32_t SV_STANDIN_MAX_CONFIGSTRINGS = 8192;

struct ConfigstringRecord {
  int32_t index;
  std::string text;
};
// Every SV_SetConfigstring since the last reset, oldest first.
std::vector<ConfigstringRecord> SV_StandInConfigstringSets();

struct QueuedSaveRecord {
  int32_t id;
  std::string fileName;
  std::string description;
  std::string screenshotName;
  int32_t saveType;
  uint32_t flags;
  bool last;
};
std::vector<QueuedSaveRecord> SV_StandInQueuedSaves();
// While set, SV_QueueSave answers -1.
void SV_StandInSetReloading(bool reloading);
// The pending saves are written: the queue is empty again.
void SV_StandInCompleteSaves();

// SV_FxVisibility's answer (1 by default).
void SV_StandInSetFxVisibility(float visibility);

// SyncCheck_AddString mixes texts only while gathering is on.
void SyncCheck_StandInSetGathering(bool on);
uint32_t SyncCheck_StandInGetChecksum();

// Configstrings, saves, answers, checksum and persistent data back to
// their start.
void SV_StandInResetGame();
