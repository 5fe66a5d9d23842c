// Test controls of the stats storage's unlock and clan stand-ins.
#pragma once

#include <cstdint>

// Campaign unlock rows the stand-in reports unlocked (all locked at first).
void LiveStorage_StandInSetRowUnlocked(int32_t row, bool unlocked);
void LiveStorage_StandInSetSideModeRank(int32_t rank);
void Live_StandInSetClanTag(const char* tag);
// The player-data bits marked since the last reset, as (place, bit) pairs.
int32_t LiveStorage_StandInGetMarkedBitCount();
bool LiveStorage_StandInGetMarkedBit(int32_t index, int32_t* place, int32_t* bit);
void LiveStorage_StandInResetProfileData();
