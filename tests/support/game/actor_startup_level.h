// Steps of the actor tests that run a writer-made level through the
// engine's own start-up: one frame on the virtual clock, the level's first
// actor, and the spawn with the AI held off (a level without models gives
// an actor its body only when the test does).
#pragma once

#include <cstdint>
#include <string>

#include "core/dvars/dvar.h"
#include "game/ai/actor_animscript.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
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
