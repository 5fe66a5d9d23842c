// Test controls of the shared game code stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

int32_t BG_StandInGetScriptedViewmodelAnimCount();
void BG_StandInReset();
