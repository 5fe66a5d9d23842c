// Test controls of the local server stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/sv_public.h"

// The next SV_InitServerThread fails (fatal path).
void SV_StandInSetThreadStartFails(bool fails);
// Frame milliseconds SV_AdjustFrameMsec takes off (models an overrun).
void SV_StandInSetFrameOverrun(int32_t msec);
// Packets NET_GetPacket hands out, oldest first (at most 8 are kept).
void NET_StandInQueuePacket(const netadr_t& from, const uint8_t* data, int32_t length);
// The reason of the last SV_Shutdown ("" before any).
const char* SV_StandInGetShutdownReason();
void SV_StandInClearShutdownReason();
void SV_StandInReset();

// Every SV_GameSendServerCommand since the last clear, oldest first.
struct ServerCommandRecord {
  int32_t clientNum;
  std::string text;
};
std::vector<ServerCommandRecord> SV_StandInServerCommands();
void SV_StandInClearServerCommands();
