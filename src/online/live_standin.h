// Test controls of the online layer stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

#include "online/live_public.h"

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
// The packet path: registers 127.0.0.1 at port (host order) and gives its
// address index (-1 when the table is full); the port the stand-in's own
// router socket is bound to on 127.0.0.1 (host order, opened on first
// use; 0 when it cannot be opened); the build value Live_GetBuildValue
// gives (LIVE_BUILD_VALUE_NONE: none); packets sent so far.
int32_t Live_StandInRegisterLoopbackPort(uint16_t port);
uint16_t Live_StandInGetRouterPort();
void Live_StandInSetBuildValue(int32_t value);
int32_t Live_StandInGetSentPacketCount();
// Closes the router socket and forgets every registered address (also done
// by Live_StandInReset).
void Live_StandInResetPacketPath();
void Live_StandInReset();
