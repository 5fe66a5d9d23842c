// The bus filters' bands: per bus (0..31) two paths of two stages each.
#pragma once

#include <cstdint>

struct SndBusFilterBand {
  int32_t type;  // SND_GetFilterTypeIndex
  float gain;    // dB
  float frequency;
  float q;
};

inline constexpr int32_t SND_BUS_FILTER_PATHS = 2;
inline constexpr int32_t SND_BUS_FILTER_STAGES = 2;

// Sets and enables one band; a bus, path or stage outside the table: nothing.
void SND_SetBusFilterBand(int32_t bus, int32_t path, int32_t stage, const SndBusFilterBand& band);
void SND_DisableBusFilterBand(int32_t bus, int32_t path, int32_t stage);
// Every band of every bus disabled.
void SND_DisableAllBusFilterBands();
