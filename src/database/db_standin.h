// Test controls of the asset database stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

// Makes the next DB_InitThread fail (fatal path).
void DB_StandInSetThreadStartFails(bool fails);
// Synchronous loads finish at once; asynchronous sets stay unfinished until
// the next DB_FinishZoneLoadsIfDone.
bool DB_StandInIsSetFinished();
int32_t DB_StandInGetLoadedZoneCount();
void DB_StandInReset();
