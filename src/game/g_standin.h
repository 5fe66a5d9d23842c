// Test controls of the game logic stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

void SaveGame_StandInSetState(int32_t state);
void G_StandInSetFrameCounter(int32_t count);
bool Scriptable_StandInTablesBuilt();
void G_StandInReset();
