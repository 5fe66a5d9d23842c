// Test controls of the server's game-service stand-ins (effect visibility,
// the consistency checksum and the clients' persistent data). Only tests
// include this header.
#pragma once

#include <cstdint>

// SV_FxVisibility's answer (1 by default).
void SV_StandInSetFxVisibility(float visibility);

// SyncCheck_AddString mixes texts only while gathering is on.
void SyncCheck_StandInSetGathering(bool on);
uint32_t SyncCheck_StandInGetChecksum();

// Answers, checksum and persistent data back to their start.
void SV_StandInResetGame();
