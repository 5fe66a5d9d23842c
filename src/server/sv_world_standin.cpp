// Recording stand-in of the server world's per-entity routines: each call
// is recorded and answered from the test controls.
#include <vector>

#include "server/sv_world.h"
#include "server/sv_world_standin.h"

namespace {

// One global instance holds the preset answers, indexed by entity number, and the visit log. The
// routines below log first and answer second, so misses are logged too.
struct WorldStandIn {
  float hitFraction[CM_MAX_ENTITY_LINKS];
  uint32_t sightAnswer[CM_MAX_ENTITY_LINKS];
  bool recording;
  std::vector<SvWorldStandInVisit> visits;

  WorldStandIn() { reset(); }
  void reset() {
    // Zero would not do as the default: 0 is below a fresh result's 1 and would count as a hit.
    for (float& f : hitFraction) f = -1.0f;
    for (uint32_t& a : sightAnswer) a = 0;
    recording = false;
    visits.clear();
  }
  void record(SvWorldStandInRoutine routine, uint16_t entnum) {
    if (recording) visits.push_back({routine, entnum});
  }
  void clip(uint16_t entnum, TraceResult* result) {
    const float f = hitFraction[entnum];
    // Only a strictly nearer hit wins: with the result at 0.5, a preset of 0.25 replaces it, while
    // another 0.5 leaves the earlier entity's hit.
    if (f < 0.0f || !(f < result->fraction)) return;
    result->fraction = f;
    result->hitType = TRACE_HITTYPE_ENTITY;
    result->hitId = entnum;
  }
};
WorldStandIn g_standIn;

}  // namespace

void SV_ClipMoveToEntity(const CmMoveClip*, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  g_standIn.record(SV_STANDIN_CLIP_MOVE, entnum);
  g_standIn.clip(entnum, result);
}

void SV_ClipMoveToEntityModel(const CmPointTrace*, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  g_standIn.record(SV_STANDIN_CLIP_MOVE_MODEL, entnum);
  g_standIn.clip(entnum, result);
}

uint32_t SV_PointSightTraceToEntity(const CmPointTrace*, const CmSectorLink* link) {
  // The sight routines are passed no entity number, so it comes from the link.
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  g_standIn.record(SV_STANDIN_POINT_SIGHT, entnum);
  return g_standIn.sightAnswer[entnum];
}

uint32_t SV_SightTraceToEntity(const CmMoveClip*, const CmSectorLink* link) {
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  g_standIn.record(SV_STANDIN_BOX_SIGHT, entnum);
  return g_standIn.sightAnswer[entnum];
}

void SV_StandInSetEntityHitFraction(uint16_t entnum, float fraction) {
  // An out-of-range number is ignored, as the write would land past the array.
  if (entnum < CM_MAX_ENTITY_LINKS) g_standIn.hitFraction[entnum] = fraction;
}

void SV_StandInSetEntitySightAnswer(uint16_t entnum, uint32_t answer) {
  if (entnum < CM_MAX_ENTITY_LINKS) g_standIn.sightAnswer[entnum] = answer;
}

// Switching off keeps the visits logged so far.
void SV_StandInRecordVisits(bool enable) { g_standIn.recording = enable; }

// This is the live log: later recorded calls and a reset change what the caller's reference shows.
const std::vector<SvWorldStandInVisit>& SV_StandInGetVisits() { return g_standIn.visits; }

void SV_StandInResetWorld() { g_standIn.reset(); }
