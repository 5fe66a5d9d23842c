// Test controls of the asset database stand-in: the frame notes it keeps.
// Only tests include this header.
#pragma once

#include <cstdint>

struct XModel;

// The last model distance noted and how many were; the remap pairs queued.
struct DBStandInModelDistance {
  const XModel* model;
  float distance;
  float factor;
};
struct DBStandInMaterialRemap {
  uint32_t materialIndex;
  uint32_t replacementIndex;
};
DBStandInModelDistance DB_StandInGetLastModelDistance();
int32_t DB_StandInGetModelDistanceCount();
int32_t DB_StandInGetMaterialRemaps(const DBStandInMaterialRemap** outRemaps);
void DB_StandInClearFrameNotes();
