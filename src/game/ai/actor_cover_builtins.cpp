// The script side of cover, arrival and corpses: the actor methods that
// search and take cover nodes, start the cover arrival and ask where the
// path leads, and the entity method and functions on corpses.
#include <cmath>
#include <cstdint>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_state.h"
#include "game/ai/corpse.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "script/scr_stack.h"

namespace {

// The actor a method is called on; anything else is a script error.
Actor* selfActor(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (!ent->actor || !ent->actor->inUse) {
    Scr_Error();
    return nullptr;
  }
  return ent->actor;
}

void addNode(const PathNode* node) {
  if (node) Scr_AddPathnode(node);
}

bool optionalArg(uint32_t index) { return Scr_GetNumParam() > index && Scr_GetType(index) != VAR_UNDEFINED; }

}  // namespace

// ([node]): the yaw aim limits from the node's arc; +-45 without one.
void ActorScr_SetAimLimitsFromNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = optionalArg(0) ? Scr_GetPathnode(0) : nullptr;
  Actor_SetAimLimitsFromNode(actor, node);
}

// (position, yaw, [pitch], [angles, angles]): the cover arrival; returns
// its (pitch, yaw, roll).
void ActorScr_StartCoverArrival(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) Actor_StartScriptedMove(actor, AI_STATE_COVER_ARRIVAL);
}

// (point): whether the next path points lead toward the point.
void ActorScr_IsPathLeadingToward(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float point[3];
  Scr_GetVector(0, point);
  Scr_AddInt(Actor_PathLeadsToward(actor, point));
}

// A neighbour of the claimed node to shift to.
void ActorScr_FindBestCoverNode(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) addNode(Actor_FindLinkedCoverNode(actor));
}

// (radius): the best cover node near the actor.
void ActorScr_FindCoverNodeNear(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->ent) return;
  const float radius = Scr_GetFloat(0);
  addNode(Actor_FindCoverNodeNear(actor, actor->ent->currentOrigin, radius));
}

void ActorScr_GatherCoverNodes(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) Actor_FindCoverNodeList(actor);
}

void ActorScr_FindFirstCoverNode(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) addNode(Actor_FindBestCoverNode(actor));
}

void ActorScr_NextCoverNode(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) addNode(Actor_NextCoverCandidate(actor));
}

// (node): takes the node as cover; refused for an actor tied to its node.
void ActorScr_UseCoverNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  PathNode* node = Scr_GetPathnode(0);
  if (!node) return;
  if (actor->fixednode || Actor_KeepClaimedNode(actor)) {
    Scr_Error();
    return;
  }
  Actor_ClearPath(actor);
  actor->badPathRetryTime = 0;
  Scr_AddInt(Actor_UseCoverNode(actor, node));
}

// Whether the claimed node's arc covers the enemy; undefined without a
// claimed node.
void ActorScr_IsClaimedNodeSafe(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->sentient || !actor->sentient->node) return;
  Scr_AddInt(Actor_EnemyInNodeArc(actor, actor->sentient->node));
}

// (seconds): a corpse's removal time from now.
void GScr_SetCorpseRemoveTime(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  const float seconds = Scr_GetFloat(0);
  if (ent->eType != ET_ACTOR_CORPSE || !std::isfinite(seconds)) {
    Scr_Error();
    return;
  }
  const double ms = std::fmin(std::fmax(static_cast<double>(seconds) * 1000.0, 0.0), 2147483647.0);
  Corpse_SetRemovalTime(ent, static_cast<int32_t>(ms));
}

// Every corpse goes (the limit follows its dvars again next frame).
void GScr_RemoveAllCorpses(ScrEntRef, uint32_t) { Corpse_SetLimit(0); }

// The corpses of the slots below the limit, in slot order.
void GScr_GetCorpseArray(ScrEntRef, uint32_t) {
  Scr_MakeArray();
  for (int32_t i = 0; i < Corpse_GetLimit(); ++i) {
    const CorpseSlot* slot = Corpse_GetSlot(i);
    if (!slot || slot->entnum <= 0) continue;
    const GameEntity* ent = G_GetEntity(static_cast<uint32_t>(slot->entnum));
    if (!ent || !ent->inUse) continue;
    Scr_AddEntity(ent);
    Scr_AddArray();
  }
}
