// Test controls of the effects system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

void FX_StandInSetRestoreFlag(bool set);
bool FX_StandInGetRestoreFlag();
void FX_StandInReset();
