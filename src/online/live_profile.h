// What the gamer profile and the unlock tables use of the stats storage and
// the online services: the persistent player data, the unlock status of the
// campaign's unlock rows, the side mode's rank and the clan tag.
#pragma once

#include <cstdint>

struct StringTable;

// The 8188 bytes of persistent player data of a controller's stats; null
// while the stats are not read.
uint8_t* LiveStorage_GetPersistentData(int32_t controller);
bool LiveStorage_GetPersistentDataBuffer(uint8_t** out, int32_t controller);
bool LiveStorage_AreStatsRead(int32_t controller);
void LiveStorage_SetStatsChanged(int32_t controller);
// 0 when the row of the unlock table is unlocked.
int32_t LiveStorage_GetUnlockTableItemStatus(int32_t localClientNum, const StringTable* table, int32_t row);
// Whether campaign unlock row `row` is still locked.
bool LiveStorage_IsUnlockRowLocked(int32_t controller, int32_t row);
// Marks bit `bit` of the player-data place `place` (two places resolved
// when the stats storage started: 0 and 1).
void LiveStorage_MarkPlayerDataBit(int32_t controller, int32_t place, int32_t bit);
int32_t LiveStorage_GetSideModeRank(int32_t controller);
// The tag of the controller's clan ("" without one).
const char* Live_GetClanTag(int32_t controller);

// Told when a controller's stats were read (the profile syncs its unlocks).
using LiveStatsReadListener = void (*)(int32_t controller);
void LiveStorage_SetStatsReadListener(LiveStatsReadListener listener);  // null: none
void LiveStorage_NotifyStatsRead(int32_t controller);
