// Test controls of the server's game services (effect visibility outside
// co-op and the clients' player data). Only tests include this header.
#pragma once

// SV_FxVisibility's answer outside co-op mode, in place of the effects'
// answer until SV_StandInResetGame.
void SV_StandInSetFxVisibility(float visibility);

// The answer back to 1 and every client's player data cleared.
void SV_StandInResetGame();
