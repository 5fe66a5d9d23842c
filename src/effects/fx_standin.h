// Test controls of the effects system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

void FX_StandInSetRestoreFlag(bool set);
bool FX_StandInGetRestoreFlag();
void FX_StandInReset();

// Effects played with FX_PlayOrientedEffect, oldest first.
#include <cstdint>
#include <vector>
struct FxEffectDef;
struct OrientedEffectRecord {
  int32_t localClientNum;
  const FxEffectDef* def;
  int32_t startTime;
  float origin[3];
  float axis[3][3];
};
std::vector<OrientedEffectRecord> FX_StandInOrientedEffects();
void FX_StandInClearOrientedEffects();
