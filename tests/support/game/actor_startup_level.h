// Steps of the actor tests that run a writer-made level through the
// engine's own start-up: one frame on the virtual clock, the level's first
// actor, and the spawn with the AI held off (a level without models gives
// an actor its body only when the test does).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_path.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

// One common frame of ms, the server's frame finished.
inline void ActorStartup_Frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

// Puts the local players at (x, y, 0), away from the actors, so that no
// actor yields to them.
inline void ActorStartup_MovePlayersTo(float x, float y) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* p = G_GetEntity(i);
    if (!p->inUse || !p->client) continue;
    const float away[3] = {x, y, 0};
    G_SetOrigin(p, away);
    G_LinkEntity(p);
  }
}

inline GameEntity* ActorStartup_FirstActor() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor) return ent;
  }
  return nullptr;
}

// For the scope's life the actors see no state scripts (every level loads
// the default set): they move by the plain move alone, whose displacement
// the test gives them in place of a walking animation.
struct ActorStartupPlainMove {
  ActorStartupPlainMove() { Actor_SetAnimScriptSetSource([](int32_t) -> const AnimScriptSet* { return nullptr; }); }
  ~ActorStartupPlainMove() { Actor_SetAnimScriptSetSource(nullptr); }
  ActorStartupPlainMove(const ActorStartupPlainMove&) = delete;
  ActorStartupPlainMove& operator=(const ActorStartupPlainMove&) = delete;
};

// Writes the level into the install, spawns it with "g_ai" off and gives
// back false (with the writer's error) when the level could not be written.
inline bool ActorStartup_SpawnWithAIHeld(const std::filesystem::path& install, const TestLevelContent& level,
                                         std::string* error) {
  if (!TestLevel_WriteZone(install, level, error)) return false;
  ActorStartup_Frame(10);
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer(level.name.c_str(), false, 0, 0, 1);
  ActorStartup_Frame(10);
  return true;
}

// What a walking animation would do for an actor without models: moves it
// stride units (at most its path's lookahead) along the lookahead, up to what
// its body hits, and leaves the displacement as its animation delta and
// velocity; at rest, or while it yields when stopWhileYielding, none.
inline void ActorStartup_StepAlongPath(GameEntity* ent, float stride, bool stopWhileYielding) {
  Actor* a = ent->actor;
  float moved[3] = {0.0f, 0.0f, 0.0f};
  if (a->movemode >= ACTOR_MOVEMODE_WALK && Path_Exists(&a->path) && !(stopWhileYielding && a->yieldTo)) {
    float dir[3];
    Path_GetLookaheadDir(&a->path, dir);
    Path_DirLocalToWorld(&a->path, dir);
    const float len = std::hypot(dir[0], dir[1]);
    if (len > 0.0f) {
      const float step = std::min(stride, a->path.lookaheadDist);
      const float* o = ent->currentOrigin;
      const float to[3] = {o[0] + dir[0] / len * step, o[1] + dir[1] / len * step, o[2]};
      TraceResult tr;
      G_TraceCapsule(&tr, o, to, &ent->box, static_cast<int32_t>(ent->number),
                     static_cast<int32_t>(a->motion.contentMask));
      if (!tr.startSolid) {
        for (int k = 0; k < 2; ++k) moved[k] = (to[k] - o[k]) * tr.fraction;
        const float end[3] = {o[0] + moved[0], o[1] + moved[1], o[2]};
        G_SetOrigin(ent, end);
        G_LinkEntity(ent);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    a->motion.prevanimdelta[k] = moved[k];
    a->motion.velocity[k] = moved[k] * 20.0f;
  }
}
