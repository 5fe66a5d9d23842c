// Test controls of the online layer stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

void Steam_StandInSetInitResult(bool ok);
void Live_StandInSetTaskStateCount(int32_t count);
int32_t Live_StandInGetTaskStateFlag();
void Live_StandInSetConnectionError(bool error);
void Live_StandInSetPartyState(bool inParty);
// The profile text the stats file name is made from.
void LiveStorage_StandInSetProfileText(const char* text);
// Results Stats_ReadFile / Stats_WriteFile give for a location (-1: use
// the stored files).
void Stats_StandInSetReadResult(int32_t location, int32_t result);
void Stats_StandInSetWriteFails(int32_t location, bool fails);
// The last reason given to LiveStorage_OnStatsReadError (-1: none).
int32_t LiveStorage_StandInGetLastReadError();
void Live_StandInReset();
