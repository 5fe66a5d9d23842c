// Recording stand-ins of what the actors ask of the AI's sentients and the
// HUD, and of what the beam pass asks of the
// weapon code's loop-fire presentation, until those reach the client.
#include <cstring>
#include <map>
#include <mutex>

#include "cgame/cg_actors.h"
#include "cgame/cg_actors_standin.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_public.h"
#include "core/calllog.h"

namespace {

struct Answers {
  std::mutex lock;
  std::map<int32_t, int32_t> teams;
  bool beamAccept = true;
  float beamStart[3] = {};
  float beamEnd[3] = {};
  float beamFraction = 1.0f;
};
Answers answers;

}  // namespace

void CG_ActorStandInReset() {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.teams.clear();
  answers.beamAccept = true;
  std::memset(answers.beamStart, 0, sizeof(answers.beamStart));
  std::memset(answers.beamEnd, 0, sizeof(answers.beamEnd));
  answers.beamFraction = 1.0f;
}
void CG_ActorStandInSetTeam(int32_t entityNum, int32_t team) {
  std::lock_guard<std::mutex> hold(answers.lock);
  if (team)
    answers.teams[entityNum] = team;
  else
    answers.teams.erase(entityNum);
}
void CG_ActorStandInSetBeamUpdate(bool accept, const float* start, const float* end, float fraction) {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.beamAccept = accept;
  if (start) std::memcpy(answers.beamStart, start, sizeof(answers.beamStart));
  if (end) std::memcpy(answers.beamEnd, end, sizeof(answers.beamEnd));
  answers.beamFraction = fraction;
}

bool CG_GetActorTeam(int32_t entityNum, int32_t* sentient, int32_t* team) {
  CallLog_Recordf("CG_GetActorTeam %d", entityNum);
  std::lock_guard<std::mutex> hold(answers.lock);
  auto it = answers.teams.find(entityNum);
  if (it == answers.teams.end()) return false;
  if (sentient) *sentient = entityNum;
  if (team) *team = it->second;
  return true;
}
void CG_HudFadeColorStep(const float* color, float, float fraction, float* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = color[i] * fraction;
}
void CG_HudUpdateActorMarker(int32_t, int32_t entityNum) { CallLog_Recordf("CG_HudUpdateActorMarker %d", entityNum); }

bool CG_UpdateBeamTrace(int32_t, LocalEntity* le, int32_t pass, CgBeamUpdate* out) {
  CallLog_Recordf("CG_UpdateBeamTrace %d %d", le->ownerNum, pass);
  std::lock_guard<std::mutex> hold(answers.lock);
  std::memcpy(out->start, answers.beamStart, sizeof(out->start));
  std::memcpy(out->end, answers.beamEnd, sizeof(out->end));
  out->fraction = answers.beamFraction;
  return answers.beamAccept;
}
uint64_t CG_PlayLoopFireStartSound(int32_t, LocalEntity* le) {
  CallLog_Recordf("CG_PlayLoopFireStartSound %d", le->ownerNum);
  return 1;
}
void CG_PlayTrackedWeaponSound(int32_t, LocalEntity* le) { CallLog_Recordf("CG_PlayTrackedWeaponSound %d", le->ownerNum); }
void CG_PlayCachedWeaponSound(int32_t, LocalEntity* le) { CallLog_Recordf("CG_PlayCachedWeaponSound %d", le->ownerNum); }
void CG_StopLoopFireSound(int32_t, LocalEntity* le) { CallLog_Recordf("CG_StopLoopFireSound %d", le->ownerNum); }
void CG_StopImpactSound(int32_t, LocalEntity* le) { CallLog_Recordf("CG_StopImpactSound %d", le->ownerNum); }
