// A recording entity row for the collision tests of the sector walks: the
// entities' contents and absolute boxes from their game entities, and
// per-entity routines that note every call and answer from the test's
// controls instead of tracing.
#pragma once

#include <cstdint>
#include <vector>

// Which routine the walk called.
enum CmTestWalkRoutine : uint8_t {
  CMTEST_WALK_CLIP_MOVE,
  CMTEST_WALK_CLIP_MOVE_MODEL,
  CMTEST_WALK_POINT_SIGHT,
  CMTEST_WALK_BOX_SIGHT,
};
struct CmTestWalkVisit {
  CmTestWalkRoutine routine;
  uint16_t entnum;
};

// Installs the recording row (CM_SetEntityHooks), every answer at its
// default and the record empty and off.
void CmTest_InstallWalkRecorder();
// Both sweeps record a hit on the entity at this fraction (when nearer than
// the result's); a negative fraction (the default) is a miss.
void CmTest_SetEntityHitFraction(uint16_t entnum, float fraction);
// Both sight routines answer this for the entity (default 0).
void CmTest_SetEntitySightAnswer(uint16_t entnum, uint32_t answer);
// The calls since the last reset, oldest first (recorded while enabled).
void CmTest_RecordWalkVisits(bool enable);
const std::vector<CmTestWalkVisit>& CmTest_GetWalkVisits();
// Every answer back to its default; the record emptied and off.
void CmTest_ResetWalkRecorder();
