// Actors of the rig on a floor of our map builder, facing +x, with plain
// script sentients as the things they perceive, and a log of the
// notifications the actors get.
#pragma once

#include <string>
#include <vector>

#include "actor_test_env.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_perception_dvars.h"
#include "game/ai/ai_sight.h"
#include "game/g_public.h"
#include "server/sv_game_standin.h"

inline std::vector<std::string>& PerceptionNotifies() {
  static std::vector<std::string> log;
  return log;
}

class PerceptionTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    AI_RegisterEventDvars();
    addMapBrushes();
    installMap();
    SV_StandInSetFxVisibility(1.0f);
    rig().record(AI_SPECIES_HUMAN);
    G_SetTime(10000);
    PerceptionNotifies().clear();
    G_SetNotifyObserver([](const GameEntity* ent, ScrString name, uint32_t argCount) {
      PerceptionNotifies().push_back(std::to_string(ent ? ent->number : -1) + " " + ScrString_GetText(name) + "/" +
                                     std::to_string(argCount));
    });
  }
  void TearDown() override {
    G_SetNotifyObserver(nullptr);
    SV_StandInSetFxVisibility(1.0f);
    ActorTest::TearDown();
  }
  // The floor; fixtures add their own brushes before it is installed.
  virtual void addMapBrushes() { map_.addFloor(0.0f, -8192.0f, -8192.0f, 8192.0f, 8192.0f); }

  // An axis actor at the point looking along +x, spawned long enough ago
  // that new-enemy reactions are possible.
  Actor* actorAt(float x, float y, float z = 0.0f, int32_t team = TEAM_AXIS) {
    const float origin[3] = {x, y, z};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, team, origin);
    if (!a) return nullptr;
    a->ent->spawnTime = 0;
    a->lookforward[0] = 1.0f;
    a->lookforward[1] = 0.0f;
    a->lookforward[2] = 0.0f;
    return a;
  }
  // A plain sentient of the team standing at the point (eye 64 up).
  Sentient* targetAt(float x, float y, float z = 0.0f, int32_t team = TEAM_ALLIES) {
    GameEntity* ent = spawn(nextEnt_++, x, y, z);
    return sentientFor(ent, team);
  }
  void moveTo(Sentient* s, float x, float y, float z = 0.0f) {
    s->ent->currentOrigin[0] = x;
    s->ent->currentOrigin[1] = y;
    s->ent->currentOrigin[2] = z;
  }
  // The actor and its entity both go (a freed actor's entity stays linked).
  void dropActor(Actor* a) {
    GameEntity* ent = a->ent;
    Actor_Free(a);
    G_FreeEntity(ent);
  }
  int32_t notifyCount(const std::string& what) const {
    int32_t n = 0;
    for (const std::string& s : PerceptionNotifies())
      if (s.find(what) != std::string::npos) ++n;
    return n;
  }
  SentientInfo* info(Actor* a, Sentient* s) { return Sentient_GetInfo(a->sentient, s); }

  uint32_t nextEnt_ = 200;
};
