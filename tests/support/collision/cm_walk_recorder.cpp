// The recording entity row of the sector-walk tests.
#include "cm_walk_recorder.h"

#include "collision/cm_public.h"
#include "game/g_entity.h"

namespace {

// Answers the collision world's per-entity hooks from two tables indexed by entity number, and
// logs the calls while recording is on. CmTest_InstallWalkRecorder hands the hooks to the
// collision code; the sweep hooks then go through clip(), and the sight hooks first ask the link
// for its entity number. They all share g_recorder, so a test sets its answers after installing,
// turns recording on, runs a walk and reads the visits back.
struct WalkRecorder {
  float hitFraction[CM_MAX_ENTITY_LINKS];
  uint32_t sightAnswer[CM_MAX_ENTITY_LINKS];
  bool recording;
  std::vector<CmTestWalkVisit> visits;

  WalkRecorder() { reset(); }
  void reset() {
    for (float& f : hitFraction) f = -1.0f;
    for (uint32_t& a : sightAnswer) a = 0;
    recording = false;
    visits.clear();
  }
  void record(CmTestWalkRoutine routine, uint16_t entnum) {
    if (recording) visits.push_back({routine, entnum});
  }
  // Equal fractions keep the earlier hit: with the result at 0.5, an entity set to 0.25 takes it
  // over, while one set to 0.5 leaves it alone. A fraction of 0 counts as a hit.
  void clip(uint16_t entnum, TraceResult* result) {
    const float f = hitFraction[entnum];
    if (f < 0.0f || !(f < result->fraction)) return;
    result->fraction = f;
    result->hitType = TRACE_HITTYPE_ENTITY;
    result->hitId = entnum;
  }
};
WalkRecorder g_recorder;

void clipMove(const CmMoveClip*, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  g_recorder.record(CMTEST_WALK_CLIP_MOVE, entnum);
  g_recorder.clip(entnum, result);
}

void clipMoveModel(const CmPointTrace*, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  g_recorder.record(CMTEST_WALK_CLIP_MOVE_MODEL, entnum);
  g_recorder.clip(entnum, result);
}

uint32_t pointSight(const CmPointTrace*, const CmSectorLink* link) {
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  g_recorder.record(CMTEST_WALK_POINT_SIGHT, entnum);
  return g_recorder.sightAnswer[entnum];
}

uint32_t boxSight(const CmMoveClip*, const CmSectorLink* link) {
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  g_recorder.record(CMTEST_WALK_BOX_SIGHT, entnum);
  return g_recorder.sightAnswer[entnum];
}

}  // namespace

// The reset comes first, so answers set before this call are lost. Contents and boxes are read
// from the game entity at each call, so later changes to it show.
void CmTest_InstallWalkRecorder() {
  g_recorder.reset();
  CmEntityHooks hooks{};
  hooks.contents = [](uint16_t entnum) { return G_GetEntity(entnum)->contents; };
  hooks.absBox = [](uint16_t entnum, float* midPoint, float* halfSize) {
    const GameEntity* ent = G_GetEntity(entnum);
    for (int i = 0; i < 3; ++i) {
      midPoint[i] = ent->absMidPoint[i];
      halfSize[i] = ent->absHalfSize[i];
    }
  };
  hooks.clipMoveToEntity = clipMove;
  hooks.clipMoveToEntityModel = clipMoveModel;
  hooks.pointSightTraceToEntity = pointSight;
  hooks.sightTraceToEntity = boxSight;
  CM_SetEntityHooks(&hooks);
}

void CmTest_SetEntityHitFraction(uint16_t entnum, float fraction) {
  if (entnum < CM_MAX_ENTITY_LINKS) g_recorder.hitFraction[entnum] = fraction;
}

void CmTest_SetEntitySightAnswer(uint16_t entnum, uint32_t answer) {
  if (entnum < CM_MAX_ENTITY_LINKS) g_recorder.sightAnswer[entnum] = answer;
}

void CmTest_RecordWalkVisits(bool enable) { g_recorder.recording = enable; }

// This is the live list, not a copy: further calls append to it and a reset empties it.
const std::vector<CmTestWalkVisit>& CmTest_GetWalkVisits() { return g_recorder.visits; }

void CmTest_ResetWalkRecorder() { g_recorder.reset(); }
