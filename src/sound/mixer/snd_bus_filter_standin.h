// Test controls of the bus filters' stand-in. Only tests include this
// header.
#pragma once

#include <cstdint>

struct SndBusFilterBand;

// Whether the band is enabled, and its last setting.
bool SND_StandInGetBusFilterBand(int32_t bus, int32_t path, int32_t stage, SndBusFilterBand* band);
