// Test controls of the local client records: the server state and the number
// of local clients the server answers, set directly so that the reliable
// commands and the snapshots can be driven without a spawned level. Only
// tests include this header.
#pragma once

#include <cstdint>

// 0 dead, 1 loading, 2 game.
void SV_StandInSetServerState(int32_t state);
void SV_StandInSetLocalClientCount(int32_t count);
// Every client record zeroed, server state 0, one local client.
void SV_StandInResetClients();
