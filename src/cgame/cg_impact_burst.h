// Impact bursts: an impact effect that repeats a few times at jittered
// places and intervals after a hit. A ring of four bursts; a new burst
// takes the oldest slot. The settings come from a game-script builtin.
#pragma once

#include <cstdint>

inline constexpr int32_t CG_IMPACT_BURST_COUNT = 4;
static_assert((CG_IMPACT_BURST_COUNT & (CG_IMPACT_BURST_COUNT - 1)) == 0, "the ring index is masked");

struct ImpactBurst {
  int32_t localClientNum;
  uint16_t entityNum;  // ENTITYNUM_WORLD for the world
  uint8_t pad[2];
  float origin[3];
  float direction[3];
  int32_t repeatsLeft;
  int32_t nextTime;  // ms
};

struct ImpactBurstSettings {
  int32_t intervalMin;  // ms between plays
  int32_t intervalMax;
  float positionJitter;   // each origin component moves within +-half of it
  float directionJitter;  // each direction component likewise
  int32_t countMin;  // plays of a burst
  int32_t countMax;
};

// Back to one play, no interval and no jitter; the ring emptied (the client
// game's start).
void CG_ResetImpactBursts();
void CG_SetImpactBurstSettings(int32_t intervalMax, int32_t intervalMin, float directionJitter, float positionJitter,
                               int32_t countMin, int32_t countMax);
const ImpactBurstSettings* CG_GetImpactBurstSettings();
// Starts a burst at the time now in the next slot, playing it once at once
// when it has any play.
void CG_AddImpactBurst(int32_t localClientNum, int32_t entityNum, const float* origin, const float* direction,
                       int32_t now);
// One play of the burst at a jittered place; the next play is due after a
// random interval.
void CG_PlayImpactBurst(ImpactBurst* burst, int32_t now);
// The client game frame's part: plays every burst that has plays left and
// whose time has come.
void CG_UpdateImpactBursts(int32_t now);
// Slot i of the ring.
const ImpactBurst* CG_GetImpactBurst(int32_t index);
