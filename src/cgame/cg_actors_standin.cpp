// Recording stand-ins of what the actors ask of the AI's sentients and the
// HUD, until those reach the client.
#include <map>
#include <mutex>

#include "cgame/cg_actors.h"
#include "cgame/cg_actors_standin.h"
#include "cgame/cg_public.h"
#include "core/calllog.h"

namespace {

// Answers the actors' team query from a map that tests fill, and logs that query and the marker
// update; a mutex guards the map between setters and the query.
struct Answers {
  std::mutex lock;
  std::map<int32_t, int32_t> teams;
};
Answers answers;

}  // namespace

void CG_ActorStandInReset() {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.teams.clear();
}
void CG_ActorStandInSetTeam(int32_t entityNum, int32_t team) {
  std::lock_guard<std::mutex> hold(answers.lock);
  // Team 0 removes the entry, so a later query returns false instead of reporting team 0.
  if (team)
    answers.teams[entityNum] = team;
  else
    answers.teams.erase(entityNum);
}

bool CG_GetActorTeam(int32_t entityNum, int32_t* sentient, int32_t* team) {
  CallLog_Recordf("CG_GetActorTeam %d", entityNum);
  std::lock_guard<std::mutex> hold(answers.lock);
  auto it = answers.teams.find(entityNum);
  if (it == answers.teams.end()) return false;
  // The sentient reported is the entity number itself. Either output may be null, and neither is
  // written when no team is set.
  if (sentient) *sentient = entityNum;
  if (team) *team = it->second;
  return true;
}
void CG_HudFadeColorStep(const float* color, float, float fraction, float* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = color[i] * fraction;
}
void CG_HudUpdateActorMarker(int32_t, int32_t entityNum) { CallLog_Recordf("CG_HudUpdateActorMarker %d", entityNum); }

