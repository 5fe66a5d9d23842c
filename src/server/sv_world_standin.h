// Test controls of the server world stand-in: the entities its per-entity
// routines were asked about and the answers they give. Only tests include
// this header.
#pragma once

#include <cstdint>
#include <vector>

// Which routine was called.
enum SvWorldStandInRoutine : uint8_t {
  SV_STANDIN_CLIP_MOVE,
  SV_STANDIN_CLIP_MOVE_MODEL,
  SV_STANDIN_POINT_SIGHT,
  SV_STANDIN_BOX_SIGHT,
};
struct SvWorldStandInVisit {
  SvWorldStandInRoutine routine;
  uint16_t entnum;
};

// Both sweeps record a hit on the entity at this fraction (when nearer than
// the result's); a negative fraction (the default) is a miss.
void SV_StandInSetEntityHitFraction(uint16_t entnum, float fraction);
// Both sight routines answer this for the entity (default 0).
void SV_StandInSetEntitySightAnswer(uint16_t entnum, uint32_t answer);
// The calls since the last reset, oldest first (recorded while enabled).
void SV_StandInRecordVisits(bool enable);
const std::vector<SvWorldStandInVisit>& SV_StandInGetVisits();
// Every answer back to its default; the record emptied and off.
void SV_StandInResetWorld();
