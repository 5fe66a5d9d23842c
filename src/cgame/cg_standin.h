// Test controls of the client game's stand-ins: the impact effects played.
// Only tests include this header.
#pragma once

#include <cstdint>
#include <vector>

struct ImpactEffectRecord {
  int32_t localClientNum;
  int32_t entityNum;
  float origin[3];
  float direction[3];
};
std::vector<ImpactEffectRecord> CG_StandInImpactEffects();
void CG_StandInReset();
