// Test controls of the asset database stand-in: the material remaps it
// keeps for the frame.
// Only tests include this header.
#pragma once

#include <cstdint>

// The remap pairs queued.
struct DBStandInMaterialRemap {
  uint32_t materialIndex;
  uint32_t replacementIndex;
};
int32_t DB_StandInGetMaterialRemaps(const DBStandInMaterialRemap** outRemaps);
void DB_StandInClearFrameNotes();
