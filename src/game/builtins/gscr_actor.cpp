// The actor methods: thin script calls on an actor's entity that check
// their object and arguments, then set actor fields or call the actor
// code (animation modes and orientation, state changes, goals, paths,
// awareness, look-at and the dog's command record).
#include "game/builtins/gscr_actor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "anim/xanim_actor_services.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_query.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/builtins/gscr_anim.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

namespace {

// The actor of the method's object; anything else is a script error.
Actor* selfActor(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (!ent->actor || !ent->actor->inUse || !ent->actor->ent) {
    Scr_Error();
    return nullptr;
  }
  return ent->actor;
}

Actor* selfDog(ScrEntRef self) {
  Actor* actor = selfActor(self);
  if (!actor) return nullptr;
  if (actor->species != AI_SPECIES_DOG || !actor->dogInfo) {
    Scr_Error();
    return nullptr;
  }
  return actor;
}

bool argDefined(uint32_t index) { return Scr_GetNumParam() > index && Scr_GetType(index) != VAR_UNDEFINED; }

void addEntityOrNothing(const GameEntity* ent) {
  if (ent && ent->inUse) Scr_AddEntity(ent);
}

void addNodeOrNothing(const PathNode* node) {
  if (node) Scr_AddPathnode(node);
}

// The script's own orientation record takes the mode.
void setScriptOrientMode(Actor* actor, int32_t mode) { actor->scriptOrient.mode = mode; }

// The goal volume holds the point (no volume holds every point).
bool volumeHolds(const GameEntity* volume, const float* point) {
  return !volume || G_EntityContactPoint(point, volume);
}

// The per-slot settings that live beside the actor record: each keeps
// the entity it was set for (number and spawn time), so a slot taken by
// another actor starts from the defaults.
struct ActorScriptExtras {
  uint16_t entnum;
  int32_t spawnTime;
  uint8_t used;
  uint8_t allowedStances;  // bit 0 stand, 1 crouch, 2 prone
  uint8_t traverseAnimMode;
  uint32_t nodeGroups;
  GScrGrenadePlan grenadePlan;
};
ActorScriptExtras g_extras[ACTOR_MAX_COUNT];

constexpr uint8_t STANCE_ALL = 7;
constexpr uint8_t TRAVERSE_ANIMMODE_DEFAULT = 2;

ActorScriptExtras& extrasOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  ActorScriptExtras& e = g_extras[slot >= 0 && slot < ACTOR_MAX_COUNT ? slot : 0];
  const GameEntity* ent = actor->ent;
  if (!e.used || e.entnum != ent->number || e.spawnTime != ent->spawnTime) {
    e = ActorScriptExtras{};
    e.used = 1;
    e.entnum = ent->number;
    e.spawnTime = ent->spawnTime;
    e.allowedStances = STANCE_ALL;
    e.traverseAnimMode = TRAVERSE_ANIMMODE_DEFAULT;
  }
  return e;
}

uint8_t stanceBit(ScrString name) {
  if (name == scr_const.stand) return 1;
  if (name == scr_const.crouch) return 2;
  if (name == scr_const.prone) return 4;
  return 0;
}

// The script goal takes the position and node (the shared body of
// SetGoalPos and SetGoalNode).
void setScriptGoal(Actor* actor, const float* pos, PathNode* node) {
  EntHandle_SetEnt(&actor->goalEnt, nullptr);
  ActorGoal& goal = actor->scriptGoal;
  const bool same = goal.node == node && goal.pos[0] == pos[0] && goal.pos[1] == pos[1] && goal.pos[2] == pos[2];
  if (!same) {
    actor->keepclaimednode = 0;
    actor->requestarrivalnotify = 0;
    actor->goingtoruntopos = 0;
    std::memcpy(goal.pos, pos, sizeof(goal.pos));
    goal.node = node;
    Actor_MarkGoalChanged(actor);
  }
  if (goal.volume && !volumeHolds(goal.volume, goal.pos)) goal.volume = nullptr;
}

// The look-at limit reached at `now` in the running blend.
float lookLimitReached(float target, float rate, int32_t endTime, int32_t now) {
  return std::clamp(target - static_cast<float>(std::max(0, endTime - now)) * rate, 0.0f, 180.0f);
}

constexpr float LOOK_MIN_TURN_RATE = 20.0f;

}  // namespace

void GScr_ResetActorScriptExtras() { std::memset(g_extras, 0, sizeof(g_extras)); }

uint8_t GScr_GetActorAllowedStances(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).allowedStances : STANCE_ALL; }

void GScr_SetActorGrenadePlan(Actor* actor, const float* origin, const float* velocity) {
  if (!actor || !actor->ent) return;
  GScrGrenadePlan& plan = extrasOf(actor).grenadePlan;
  plan.planned = 1;
  std::memcpy(plan.origin, origin, sizeof(plan.origin));
  std::memcpy(plan.velocity, velocity, sizeof(plan.velocity));
}

const GScrGrenadePlan* GScr_GetActorGrenadePlan(const Actor* actor) {
  return actor && actor->ent ? &extrasOf(actor).grenadePlan : nullptr;
}

int32_t GScr_GetActorTraverseAnimMode(const Actor* actor) {
  return actor && actor->ent ? extrasOf(actor).traverseAnimMode : TRAVERSE_ANIMMODE_DEFAULT;
}

// ---- goals ------------------------------------------------------------------------------------

void ActorScr_GetFixedNodeSafeVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  addEntityOrNothing(EntHandle_GetEnt(actor->fixedNodeSafeVolume));
}

void ActorScr_ClearFixedNodeSafeVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  EntHandle_SetEnt(&actor->fixedNodeSafeVolume, nullptr);
  actor->fixedNodeSafeExtentSq = 0.0f;
}

void ActorScr_IsInGoal(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  float point[3];
  Scr_GetVector(0, point);
  Scr_AddInt(Actor_PointInGoal(point, &actor->goal) ? 1 : 0);
}

void ActorScr_SetRunToPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float pos[3];
  Scr_GetVector(0, pos);
  const bool same = actor->goingtoruntopos && actor->runToPos[0] == pos[0] && actor->runToPos[1] == pos[1] &&
                    actor->runToPos[2] == pos[2];
  actor->goingtoruntopos = 1;
  std::memcpy(actor->runToPos, pos, sizeof(actor->runToPos));
  if (!same) Scr_Notify(actor->ent, scr_const.goal_changed, 0);
}

void ActorScr_IsNearNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = Scr_GetPathnode(0);
  if (!node) return;
  const float* o = actor->ent->currentOrigin;
  const float dx = o[0] - node->origin[0];
  const float dy = o[1] - node->origin[1];
  const float dz = o[2] - node->origin[2];
  Scr_AddInt(dx * dx + dy * dy <= 15.0f * 15.0f && std::fabs(dz) <= 80.0f ? 1 : 0);
}

void ActorScr_IsAtClaimedNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Scr_AddInt(Actor_IsAtNode(actor) ? 1 : 0);
}

void ActorScr_IsFacingClaimedNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (!node || !Actor_IsAtNode(actor)) {
    Scr_AddInt(0);
    return;
  }
  const float nodeYaw = node->angles;
  Scr_AddInt(std::fabs(AngleDelta(actor->ent->currentAngles[1], nodeYaw)) <= 15.0f ? 1 : 0);
}

void ActorScr_IsClaimedNodeBusy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  const int32_t team = actor->sentient ? actor->sentient->team : 0;
  if (!node || !Actor_IsAtNode(actor) || team < TEAM_AXIS || team > TEAM_THREE) {
    Scr_AddInt(0);
    return;
  }
  Scr_AddInt(node->teamBlockTimes[team - 1] > G_GetTime() + 15000 ? 1 : 0);
}

// ---- enemies and targets ------------------------------------------------------------------------

void ActorScr_ClearEnemy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->sentient) return;
  Sentient* s = actor->sentient;
  GameEntity* enemy = Sentient_GetEnemy(s);
  if (enemy && enemy->sentient) {
    if (SentientInfo* info = Sentient_GetInfo(s, enemy->sentient)) info->lastSeenTime = 0;
  }
  if (enemy && EntHandle_GetEnt(s->entityTarget) == enemy) {
    EntHandle_SetEnt(&s->entityTarget, nullptr);
    s->targetThreat = 0.0f;
  }
  Sentient_SetEnemy(s, nullptr, false);
}

void ActorScr_SetEntityTarget(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->sentient) return;
  GameEntity* target = Scr_GetEntity(0);
  if (!target) return;
  if (target->sentient) {
    Scr_Error("the target may not be a sentient");
    return;
  }
  float weight = 1.0f;
  if (Scr_GetNumParam() > 1) weight = std::clamp(Scr_GetFloat(1), 0.0f, 1.0f);
  Sentient* s = actor->sentient;
  EntHandle_SetEnt(&s->entityTarget, target);
  s->targetThreat = weight;
  if (weight == 1.0f) Sentient_SetEnemy(s, target, true);
}

void ActorScr_ClearEntityTarget(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->sentient) return;
  Sentient* s = actor->sentient;
  GameEntity* target = EntHandle_GetEnt(s->entityTarget);
  if (target && Sentient_GetEnemy(s) == target) Sentient_SetEnemy(s, nullptr, false);
  EntHandle_SetEnt(&s->entityTarget, nullptr);
  s->targetThreat = 0.0f;
}

void ActorScr_SetThreatDirection(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  const float yaw = Scr_GetFloat(0);
  if (ActorPerception* p = Actor_GetPerception(actor)) Actor_SetThreatDirection(&p->threatDirection, yaw);
}

void ActorScr_ClearThreatDirection(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (Scr_GetNumParam() != 0) {
    Scr_Error();
    return;
  }
  if (ActorPerception* p = Actor_GetPerception(actor)) Actor_ClearThreatDirection(&p->threatDirection);
}

void ActorScr_SetFlashBanged(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor_SetFlashbanged(actor, Scr_GetInt(0) != 0);
}

void ActorScr_SetEngagementMinDist(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->engagemindist = Scr_GetFloat(0);
  actor->engageminfalloffdist = Scr_GetFloat(1);
  if (actor->engageminfalloffdist > actor->engagemindist) Scr_Error("falloff beyond the minimum distance");
}

void ActorScr_SetEngagementMaxDist(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->engagemaxdist = Scr_GetFloat(0);
  actor->engagemaxfalloffdist = Scr_GetFloat(1);
  if (actor->engagemaxdist > actor->engagemaxfalloffdist) Scr_Error("the maximum distance beyond its falloff");
}

void ActorScr_SetSpeciesMask(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  uint32_t mask = 0;
  const uint32_t count = Scr_GetNumParam();
  for (uint32_t i = 0; i < count; ++i) {
    const ScrString name = Scr_GetConstString(i);
    if (name == scr_const.all) {
      actor->speciesMask = 0xFFFFFFFFu;
      return;
    }
    const int32_t species = Actor_GetSpeciesForName(name);
    if (species >= 0) mask |= 1u << species;
  }
  actor->speciesMask = mask;
}

// ---- collision ------------------------------------------------------------------------------------

void ActorScr_SetNotSolid(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->ent->contents = 0;
  actor->ent->clipmask = 0;
  G_LinkEntity(actor->ent);
}

void ActorScr_SetSolid(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->ent->contents = 0x4000;
  actor->ent->clipmask = 0x2820011;
  G_LinkEntity(actor->ent);
}

// ---- animation modes and orientation ----------------------------------------------------------------

void ActorScr_StopUseTurret(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor_ClearTurret(actor);
}

void ActorScr_SetTraverseAnimMode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ScrString mode = Scr_GetConstString(0);
  uint8_t value;
  if (mode == scr_const.gravity) value = 1;
  else if (mode == scr_const.nogravity) value = 2;
  else if (mode == scr_const.noclip) value = 3;
  else {
    Scr_Error("unknown traverse anim mode");
    return;
  }
  extrasOf(actor).traverseAnimMode = value;
}

void ActorScr_SetAnimMode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ScrString name = Scr_GetConstString(0);
  int32_t mode;
  if (name == scr_const.none) mode = ACTOR_ANIMMODE_NONE;
  else if (name == scr_const.normal) mode = ACTOR_ANIMMODE_NORMAL;
  else if (name == scr_const.angle_deltas) mode = ACTOR_ANIMMODE_ANGLE_DELTAS;
  else if (name == scr_const.gravity) mode = ACTOR_ANIMMODE_GRAVITY;
  else if (name == scr_const.gravity_noclip) mode = ACTOR_ANIMMODE_GRAVITY_NOCLIP;
  else if (name == scr_const.nogravity) mode = ACTOR_ANIMMODE_NOGRAVITY;
  else if (name == scr_const.zonly_physics) mode = ACTOR_ANIMMODE_ZONLY_PHYSICS;
  else if (name == scr_const.nophysics) mode = ACTOR_ANIMMODE_NOPHYSICS;
  else {
    Scr_Error("unknown anim mode");
    return;
  }
  const bool clearPath = Scr_GetNumParam() < 2 || Scr_GetInt(1) != 0;
  if (mode != ACTOR_ANIMMODE_NONE && clearPath) Actor_ClearPath(actor);
  // A body held by its parent's link keeps the mode the link gave it.
  if (EntHandle_GetEnt(actor->ent->parent) && actor->ent->tagInfo) return;
  actor->requestedAnimMode = mode;
  if (mode == ACTOR_ANIMMODE_NOPHYSICS) actor->ent->flags |= 0x1000u;
  else actor->ent->flags &= ~0x1000u;
}

void ActorScr_SetOrientMode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const char* name = Scr_GetString(0);
  const uint32_t count = Scr_GetNumParam();
  const bool flagGiven = count > 2;
  const int32_t flag = flagGiven ? Scr_GetInt(2) : 0;
  const int32_t holdMode = flagGiven && flag != 0 ? ACTOR_ORIENT_HOLD_SET : ACTOR_ORIENT_HOLD;
  ActorOrient* orient = &actor->scriptOrient;
  if (!std::strcmp(name, "face angle")) {
    const float yaw = Scr_GetFloat(1);
    setScriptOrientMode(actor, holdMode);
    Actor_SetOrientYaw(orient, yaw);
  } else if (!std::strcmp(name, "face angle 3d")) {
    float angles[3];
    Scr_GetVector(1, angles);
    setScriptOrientMode(actor, holdMode);
    Actor_SetOrientAngles3(orient, angles);
  } else if (!std::strcmp(name, "face current")) {
    setScriptOrientMode(actor, holdMode);
    Actor_SetOrientYaw(orient, actor->desiredYaw[0]);
  } else if (!std::strcmp(name, "face direction")) {
    float dir[3];
    Scr_GetVector(1, dir);
    if (dir[0] == 0.0f && dir[1] == 0.0f) {
      Scr_Error("a face direction needs a horizontal part");
      return;
    }
    setScriptOrientMode(actor, holdMode);
    Actor_SetOrientDir(orient, dir, false);
  } else if (!std::strcmp(name, "face point")) {
    float point[3];
    Scr_GetVector(1, point);
    setScriptOrientMode(actor, ACTOR_ORIENT_HOLD_SET);
    const float* o = actor->ent->currentOrigin;
    const float dir[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
    if (dir[0] * dir[0] + dir[1] * dir[1] >= 1.0f) Actor_SetOrientDir(orient, dir, false);
  } else if (!std::strcmp(name, "face motion")) {
    setScriptOrientMode(actor, ACTOR_ORIENT_MOTION);
  } else if (!std::strcmp(name, "face enemy")) {
    setScriptOrientMode(actor, ACTOR_ORIENT_ENEMY);
  } else if (!std::strcmp(name, "face enemy or motion")) {
    setScriptOrientMode(actor, ACTOR_ORIENT_ENEMY_OR_MOTION);
  } else if (!std::strcmp(name, "face goal")) {
    setScriptOrientMode(actor, ACTOR_ORIENT_GOAL);
  } else if (!std::strcmp(name, "face default")) {
    Actor_ReleaseScriptOrient(actor);
    return;
  } else {
    Scr_Error("unknown orient mode");
    return;
  }
  if (flagGiven && flag >= 1) Actor_SetEntityYaw(actor, orient->yaw);
}

void ActorScr_ShouldFaceMotion(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Scr_AddInt(Actor_PreferMotionOverEnemy(actor) ? 1 : 0);
}

void ActorScr_GetGroundEntType(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint16_t ground = actor->motion.groundEntNum;
  if (ground == ENTITYNUM_NONE) {
    Scr_AddConstString(scr_const.none);
    return;
  }
  const GameEntity* ent = ground < ENTITYNUM_WORLD ? G_GetEntity(ground) : nullptr;
  Scr_AddConstString(ent && (ent->flags & 0x400u) ? scr_const.obstacle : scr_const.world);
}

// ---- states --------------------------------------------------------------------------------------

void ActorScr_AnimCustom(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint32_t main = Scr_GetFunction(0);
  const uint32_t end = argDefined(1) ? Scr_GetFunction(1) : 0;
  if (Actor_PushState(actor, AI_STATE_ANIMCUSTOM)) Actor_SetCustomAnimScript(actor, main, end);
}

void ActorScr_IsInScriptedState(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  bool scripted = false;
  for (uint32_t i = 0; i <= actor->simulatedStateLevel && i < ACTOR_STATE_STACK_SIZE; ++i) {
    const int32_t s = actor->simulatedStateStack[i];
    if (s == AI_STATE_ANIMSCRIPTED || s == AI_STATE_ANIMCUSTOM || s == AI_STATE_NEGOTIATION) scripted = true;
  }
  Scr_AddInt(scripted ? 1 : 0);
}

// ---- traversals along the path ---------------------------------------------------------------------

void ActorScr_GetTraversalStartNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorPath& path = actor->path;
  if (!Path_HasTraversal(&path)) return;
  addNodeOrNothing(Path_NodeFromIndex(path.points[path.traversalIndex].node));
}

void ActorScr_GetTraversalEndNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorPath& path = actor->path;
  if (!Path_HasTraversal(&path)) return;
  addNodeOrNothing(Path_NodeFromIndex(path.points[path.traversalIndex - 1].node));
}

void ActorScr_GetNodeAfterTraversal(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorPath& path = actor->path;
  if (!Path_HasTraversal(&path) || path.traversalIndex < 2) return;
  addNodeOrNothing(Path_NodeFromIndex(path.points[path.traversalIndex - 2].node));
}

void ActorScr_GetNextTraversalNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorPath& path = actor->path;
  for (int32_t i = path.pointCount - 1; i >= 0; --i) {
    const PathNode* node = Path_NodeFromIndex(path.points[i].node);
    if (node && (node->type == NODE_DOOR || node->type == NODE_DOOR_INTERIOR)) {
      Scr_AddPathnode(node);
      return;
    }
  }
}

void ActorScr_SetCollideWithBodies(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  constexpr uint32_t CONTENTS_BODY = 0x2000000u;
  if (Scr_GetInt(0) == 0) actor->motion.contentMask |= CONTENTS_BODY;
  else actor->motion.contentMask &= ~CONTENTS_BODY;
}

void ActorScr_SetGoalNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  PathNode* node = Scr_GetPathnode(0);
  if (!node) return;
  setScriptGoal(actor, node->origin, node);
}

void ActorScr_SetGoalPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float pos[3];
  Scr_GetVector(0, pos);
  setScriptGoal(actor, pos, nullptr);
}

void ActorScr_SetGoalEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* target = Scr_GetEntity(0);
  if (!target) return;
  const int32_t interval = Scr_GetNumParam() > 1 ? Scr_GetInt(1) : actor->goalEntFollowInterval;
  Actor_ClearKeepNode(actor);
  EntHandle_SetEnt(&actor->goalEnt, target);
  actor->scriptGoal.node = nullptr;
  actor->scriptGoal.volume = nullptr;
  actor->goalEntFollowInterval = interval;
  Actor_MarkGoalChanged(actor);
}

void ActorScr_SetGoalVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* volume = Scr_GetEntity(0);
  if (!volume) return;
  EntHandle_SetEnt(&actor->goalEnt, nullptr);
  if (!G_EntityContactPoint(actor->scriptGoal.pos, volume)) {
    Scr_Error("the goal volume does not hold the goal position");
    return;
  }
  Actor_ClearKeepNode(actor);
  actor->scriptGoal.volume = volume;
  Actor_MarkGoalChanged(actor);
}

void ActorScr_SetGoalVolumeAuto(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* volume = Scr_GetEntity(0);
  if (!volume) return;
  EntHandle_SetEnt(&actor->goalEnt, nullptr);
  actor->scriptGoal.volume = nullptr;
  setScriptGoal(actor, volume->absMidPoint, nullptr);
  const float* half = volume->absHalfSize;
  Actor_SetGoalRadius(&actor->scriptGoal, std::max(std::hypot(half[0], half[1]) + 15.0f, 64.0f));
  Actor_SetGoalHeight(actor, &actor->scriptGoal, half[2] + 36.0f);
  Actor_ClearKeepNode(actor);
  actor->scriptGoal.volume = volume;
}

void ActorScr_GetGoalVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  addEntityOrNothing(actor->scriptGoal.volume);
}

void ActorScr_ClearGoalVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (actor->scriptGoal.volume) {
    actor->scriptGoal.volume = nullptr;
    Actor_MarkGoalChanged(actor);
  }
}

void ActorScr_SetFixedNodeSafeVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* volume = Scr_GetEntity(0);
  if (!volume) return;
  EntHandle_SetEnt(&actor->fixedNodeSafeVolume, volume);
  const float x = std::fabs(volume->box.midPoint[0]) + volume->box.halfSize[0];
  const float y = std::fabs(volume->box.midPoint[1]) + volume->box.halfSize[1];
  actor->fixedNodeSafeExtentSq = x * x + y * y;
}

// ---- look-at --------------------------------------------------------------------------------------

void ActorScr_SetLookAtLimits(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float yaw = Scr_GetFloat(0);
  const float pitch = Scr_GetFloat(1);
  const float time = Scr_GetFloat(2);
  Actor::LookAt& la = actor->lookAt;
  if (yaw == la.limit && pitch == la.range) return;
  const int32_t now = G_GetTime();
  const float startYaw = lookLimitReached(la.limit, la.limitFade, la.fadeEndTime, now);
  const float startPitch = lookLimitReached(la.range, la.rangeFade, la.fadeEndTime, now);
  la.limit = yaw;
  la.range = pitch;
  la.fadeEndTime = now + static_cast<int32_t>(time * 1000.0f);
  if (time == 0.0f) {
    la.limitFade = 9999.0f;
    la.rangeFade = 9999.0f;
  } else {
    la.limitFade = (yaw - startYaw) * 0.001f / time;
    la.rangeFade = (pitch - startPitch) * 0.001f / time;
  }
}

void ActorScr_StopLookAt(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor::LookAt& la = actor->lookAt;
  la.hasTarget = 0;
  if (Scr_GetNumParam() > 0) {
    const float rate = Scr_GetFloat(0);
    if (rate > LOOK_MIN_TURN_RATE) la.maxSpeed = rate;
  }
  actor->ent->lookAtEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

// ---- paths ---------------------------------------------------------------------------------------------

void ActorScr_IsPathShorterThan(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float distance = Scr_GetFloat(0);
  Scr_AddFloat(Path_Exists(&actor->path) && Path_ShorterThan(&actor->path, distance) ? 1.0f : 0.0f);
}

void ActorScr_IsLookaheadAtPathEnd(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Scr_AddInt(Path_Exists(&actor->path) && Path_LookaheadReachedEnd(&actor->path) ? 1 : 0);
}

void ActorScr_SetAllowedStances(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint32_t count = Scr_GetNumParam();
  if (count == 0) {
    Scr_Error("no stance given");
    return;
  }
  uint8_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t bit = stanceBit(Scr_GetConstString(i));
    if (!bit) {
      Scr_Error("unknown stance");
      return;
    }
    mask |= bit;
  }
  extrasOf(actor).allowedStances = mask ? mask : STANCE_ALL;
}

void ActorScr_IsStanceAllowed(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint8_t bit = stanceBit(Scr_GetConstString(0));
  if (!bit) {
    Scr_Error("unknown stance");
    return;
  }
  const uint32_t mask = extrasOf(actor).allowedStances;
  uint32_t allowed = mask;
  if (Path_Exists(&actor->path)) {
    allowed = mask & Path_GetAllowedStances(&actor->path);
  } else if (actor->sentient && actor->sentient->node && Actor_IsAtNode(actor)) {
    const int32_t flags = actor->sentient->node->spawnflags;
    uint32_t nodeStances = STANCE_ALL;
    if (flags & PNF_NO_STAND) nodeStances &= ~1u;
    if (flags & PNF_NO_CROUCH) nodeStances &= ~2u;
    if (flags & PNF_NO_PRONE) nodeStances &= ~4u;
    allowed = mask & nodeStances;
  }
  if (!allowed) allowed = mask;
  Scr_AddInt((allowed & bit) ? 1 : 0);
}

// ---- suppression -----------------------------------------------------------------------------------------

void ActorScr_IsSuppressionWaiting(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Scr_AddInt(actor->sentient && Actor_IsSuppressionWaiting(actor->sentient) ? 1 : 0);
}

void ActorScr_IsSuppressed(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorSuppression* s = actor->sentient ? Actor_GetSuppression(actor->sentient) : nullptr;
  Scr_AddInt(s && (s->suppressionmeter > 0.0f || s->suppressionstarttime > 0) ? 1 : 0);
}

void ActorScr_HasSuppressor(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Scr_AddInt(actor->sentient && Actor_HasSuppressor(actor->sentient) ? 1 : 0);
}

// ---- grenades ----------------------------------------------------------------------------------------------

// The throw of the planned grenade from the plan's origin with its
// velocity: a grenade returned from the hand goes back out, else a new
// grenade of the actor's grenade weapon is launched with the weapon's fuse
// and the ammunition goes down by one. The plan is used up.
void ActorScr_ThrowGrenade(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (actor->ent->health <= 0) return;
  GScrGrenadePlan& plan = extrasOf(actor).grenadePlan;
  GameEntity* held = EntHandle_GetEnt(actor->grenade);
  if (!plan.planned && !held) {
    Scr_Error("no grenade in hand and no throw planned");
    return;
  }
  if (held && actor->simulatedStateStack[actor->simulatedStateLevel] == AI_STATE_GRENADE) {
    EntHandle_SetEnt(&actor->grenade, nullptr);
    GameEntity* thrown = G_FireGrenade(actor->ent, plan.origin, plan.velocity, static_cast<uint32_t>(actor->grenadeweapon), 1,
                                       held->explodeTime > G_GetTime() ? held->explodeTime - G_GetTime() : 0);
    if (thrown) G_FreeEntity(held);
  } else {
    if (actor->grenadeweapon <= 0) {
      Scr_Error("the actor has no grenade weapon");
      return;
    }
    const WeaponDef* def = BG_GetWeaponDef(static_cast<uint32_t>(actor->grenadeweapon), false);
    const int32_t fuse = def ? def->fuseTime : 0;
    G_FireGrenade(actor->ent, plan.origin, plan.velocity, static_cast<uint32_t>(actor->grenadeweapon), 1, fuse);
    if (actor->grenadeammo > 0) --actor->grenadeammo;
  }
  plan = GScrGrenadePlan{};
}

// ---- look-at, continued ------------------------------------------------------------------------------------

void ActorScr_SetLookAtAnims(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(actor->ent);
  if (!tree) return;
  uint32_t anims[3];
  for (uint32_t i = 0; i < 3; ++i) anims[i] = Scr_GetAnim(i, tree->anims) & 0xFFFFu;
  Actor::LookAt& la = actor->lookAt;
  for (uint32_t i = 0; i < 3; ++i) la.anims[i] = static_cast<uint16_t>(anims[i]);
  if (DObj* obj = Com_GetServerDObjForEnt(actor->ent)) {
    XAnimSetWeightImmediate(obj, anims[0], 1.0f);
    XAnimSetWeightImmediate(obj, anims[1], 0.0f);
    XAnimSetWeightImmediate(obj, anims[2], 0.0f);
    GScr_MarkEntAnimChanged(actor->ent, obj);
  }
  la.limitFade = 0.0f;
  la.rangeFade = 0.0f;
  la.active = 1;
  la.fadeEndTime = G_GetTime();
}

void ActorScr_LookAtPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor::LookAt& la = actor->lookAt;
  if (!la.active) {
    Scr_Error("SetLookAtAnims first");
    return;
  }
  float point[3];
  Scr_GetVector(0, point);
  if (Scr_GetNumParam() > 1) {
    const float rate = Scr_GetFloat(1);
    if (rate > LOOK_MIN_TURN_RATE) la.maxSpeed = rate;
  }
  std::memcpy(la.target, point, sizeof(la.target));
  la.hasTarget = 1;
  la.maxSpeed = std::max(la.maxSpeed, LOOK_MIN_TURN_RATE);
}

void ActorScr_LookAtEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* target = Scr_GetNumParam() > 0 ? Scr_GetEntity(0) : nullptr;
  actor->ent->lookAtEntNum =
      static_cast<uint16_t>(target && target != actor->ent ? target->number : ENTITYNUM_NONE);
}

// ---- scripted animations ----------------------------------------------------------------------------------

void ActorScr_StartAnimScripted(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 4 || count > 7) {
    Scr_Error();
    return;
  }
  GScr_AnimScripted(self, 0);
}

// ---- dogs ----------------------------------------------------------------------------------------------------

void ActorScr_SetDogTarget(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const GameEntity* target = Scr_GetNumParam() > 0 && argDefined(0) ? Scr_GetEntity(0) : nullptr;
  actor->dogInfo->handler = target ? target->number : static_cast<int32_t>(ENTITYNUM_NONE);
}

void ActorScr_SetDogCommand(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const char* name = Scr_GetString(0);
  static constexpr struct {
    const char* name;
    int32_t command;
  } COMMANDS[] = {{"stay", 400}, {"attack", 401}, {"follow", 402}, {"driven", 403}, {"cover", 404}, {"berserk", 405}};
  for (const auto& c : COMMANDS)
    if (!std::strcmp(name, c.name)) {
      actor->dogInfo->requestedSubState = c.command;
      return;
    }
  Scr_Error("unknown dog command");
}

void ActorScr_SetDogFloatA(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  actor->dogInfo->attackRadius = Scr_GetFloat(0);
}

void ActorScr_IsDogFollowingGoalEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const ActorDogInfo* dog = actor->dogInfo;
  const GameEntity* target =
      dog->handler >= 0 && dog->handler < static_cast<int32_t>(ENTITYNUM_WORLD) ? G_GetEntity(dog->handler) : nullptr;
  const bool following = (dog->requestedSubState == 401 || dog->requestedSubState == 402) && target &&
                         target->inUse && EntHandle_GetEnt(actor->goalEnt) == target;
  Scr_AddInt(following ? 1 : 0);
}

void ActorScr_SetDogFloatB(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const float value = Scr_GetFloat(0);
  if (value <= 0.0f) {
    actor->dogInfo->drivenSpeed = 1.0f;
    Scr_Error("the value must be above 0");
    return;
  }
  actor->dogInfo->drivenSpeed = value;
}

void ActorScr_IsDogDriven(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  Scr_AddInt(actor->dogInfo->requestedSubState == 403 ? 1 : 0);
}

void ActorScr_SetDogByteA(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  actor->dogInfo->attackWhileDriven = Scr_GetInt(0) != 0 ? 1 : 0;
}

void ActorScr_SetDogByteB(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  actor->dogInfo->ignoreMovingBump = Scr_GetInt(0) != 0 ? 1 : 0;
}

void ActorScr_GetDogNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  if (actor->dogInfo->attackNode) Scr_AddPathnode(actor->dogInfo->attackNode);
  else Scr_AddUndefined();
}

void ActorScr_GetDogSecondEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const int32_t num = actor->dogInfo->bumpTarget;
  const GameEntity* ent = num >= 0 && num < static_cast<int32_t>(ENTITYNUM_WORLD) ? G_GetEntity(num) : nullptr;
  if (ent && ent->inUse && ent->health > 0) Scr_AddEntity(ent);
  else Scr_AddUndefined();
}

void ActorScr_ClearDogAttackFlags(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  actor->dogInfo->attackWhileDriven = 0;
  actor->dogInfo->ignoreMovingBump = 0;
}

void ActorScr_SetDogAttackFlags(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  actor->dogInfo->attackWhileDriven = 1;
  actor->dogInfo->ignoreMovingBump = 1;
}

// ---- firing, notices and entity flags ------------------------------------------------------------------------

void ActorScr_StopFiring(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  G_AddEvent(actor->ent, EV_FIRE_WEAPON_END, 0);
}

void ActorScr_GetLastNoticeReason(ScrEntRef self, uint32_t) {
  static constexpr const char* REASONS[] = {
      "ev_footstep", "ev_footstep_walk", "ev_footstep_sprint", "ev_new_enemy", "ev_pain", "ev_death",
      "ev_explosion", "ev_grenade_ping", "ev_projectile_ping", "ev_gunshot", "ev_gunshot_teammate",
      "ev_silenced_shot", "ev_exo_power", "ev_bullet", "ev_projectile_impact", "perfect_enemy_info",
      "spawn_share_info", "favorite_enemy", "highly_aware_radius", "set_attacker", "get_enemy_info",
      "grenade_escape", "grenade_return", "exposed_touch", "turret_touch", "can_see", "radar"};
  Actor* actor = selfActor(self);
  if (!actor) return;
  const GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  if (!other->sentient) {
    Scr_Error("the entity has no sentient");
    return;
  }
  const SentientInfo* info = actor->sentient ? Sentient_GetInfo(actor->sentient, other->sentient) : nullptr;
  if (!info || info->knownTime == 0 || info->source >= sizeof(REASONS) / sizeof(REASONS[0])) {
    Scr_AddUndefined();
    return;
  }
  Scr_AddString(REASONS[info->source]);
}

void ActorScr_SetEntityFlag16(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->ent->svFlags |= SVF_SCRIPT_FLAG16;
  G_LinkEntity(actor->ent);
}

// ---- motion, turrets and nodes along the path --------------------------------------------------------

// The signed angle from the facing to the direction of motion: the
// velocity while it is more than 1 unit a second across (the last
// animation step instead when the actor stands on ground and was not
// blocked), else the path's look-ahead; 0 without either.
void ActorScr_GetMotionAngle(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorMotion& m = actor->motion;
  float dir[2] = {0.0f, 0.0f};
  if (m.velocity[0] * m.velocity[0] + m.velocity[1] * m.velocity[1] > 1.0f) {
    const bool useStep = m.hasGroundPlane && !m.blockedThisFrame;
    dir[0] = useStep ? m.prevanimdelta[0] : m.velocity[0];
    dir[1] = useStep ? m.prevanimdelta[1] : m.velocity[1];
  } else if (Path_Exists(&actor->path)) {
    dir[0] = actor->path.lookaheadDir[0];
    dir[1] = actor->path.lookaheadDir[1];
  }
  if (dir[0] == 0.0f && dir[1] == 0.0f) {
    Scr_AddFloat(0.0f);
    return;
  }
  const float yaw = std::atan2(dir[1], dir[0]) * (180.0f / 3.14159265358979f);
  Scr_AddFloat(AngleDelta(yaw, actor->ent->currentAngles[1]));
}

void ActorScr_GetTurret(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (actor->turret && Actor_IsUsingTurret(actor)) addEntityOrNothing(actor->turret);
}

void ActorScr_CanSeeEnemyNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Sentient* s = actor->sentient;
  const PathNode* own = s ? Sentient_GetNearestNode(s) : nullptr;
  const PathNode* enemy = s ? Sentient_GetEnemyNearestNode(s) : nullptr;
  Scr_AddInt(own && enemy && Path_NodesVisible(own, enemy) ? 1 : 0);
}

// The node is a point of the path, passed along the node's forward.
void ActorScr_IsNodeAlongPath(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = Scr_GetPathnode(0);
  if (!node) return;
  const int32_t index = static_cast<int32_t>(Path_NodeIndex(node));
  const ActorPath& path = actor->path;
  for (int32_t i = 0; i < path.pointCount; ++i) {
    if (path.points[i].node != index) continue;
    // Points run from the goal (index 0) back to the actor: the segment
    // arriving at point i comes from point i + 1.
    const float* d = path.points[i].dir;
    if (d[0] * node->forward[0] + d[1] * node->forward[1] > 0.0f) {
      Scr_AddInt(1);
      return;
    }
  }
  Scr_AddInt(0);
}

// ---- muzzle and sight -----------------------------------------------------------------------------------

void ActorScr_GetMuzzlePos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float pos[3];
  float dir[3];
  if (!Actor_GetMuzzle(actor, pos, dir)) Actor_GetEyePosition(actor, pos);
  Scr_AddVector(pos);
}

void ActorScr_GetMuzzleAngles(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float pos[3];
  float dir[3];
  if (!Actor_GetMuzzle(actor, pos, dir)) Actor_GetLookDir(actor, dir);
  float angles[3];
  VecToAngles(dir, angles);
  Scr_AddVector(angles);
}

// The origin moved along the right direction by the muzzle's sideways
// offset, at the muzzle's height; the eye without a muzzle.
void ActorScr_GetMuzzleSideOffsetPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float pos[3];
  float dir[3];
  if (!Actor_GetMuzzle(actor, pos, dir)) {
    Actor_GetEyePosition(actor, pos);
    Scr_AddVector(pos);
    return;
  }
  const float* o = actor->ent->currentOrigin;
  float forward[3];
  float right[3];
  AngleVectors(actor->ent->currentAngles, forward, right, nullptr);
  const float side = (pos[0] - o[0]) * right[0] + (pos[1] - o[1]) * right[1];
  const float out[3] = {o[0] + right[0] * side, o[1] + right[1] * side, pos[2]};
  Scr_AddVector(out);
}

void ActorScr_CanShootPoint(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float point[3];
  Scr_GetVector(0, point);
  float muzzle[3];
  float dir[3];
  if (!Actor_GetMuzzle(actor, muzzle, dir)) {
    Scr_AddInt(0);
    return;
  }
  if (argDefined(1)) {
    float offset[3];
    Scr_GetVector(1, offset);
    for (int k = 0; k < 3; ++k) muzzle[k] += offset[k];
  }
  Scr_AddInt(Actor_HasClearShot(actor, muzzle, point) ? 1 : 0);
}

void ActorScr_HasClearShot(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (!actor->sentient || !Sentient_GetEnemy(actor->sentient)) {
    Scr_Error("the actor has no target");
    return;
  }
  const int32_t ms = Scr_GetNumParam() > 0 ? Scr_GetInt(0) : 250;
  Scr_AddInt(Actor_CanShootEnemyCached(actor, ms) ? 1 : 0);
}

void ActorScr_CanSeeEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  if (!other->sentient) {
    Scr_AddInt(Actor_CanSeeEntity(actor, other) ? 1 : 0);
    return;
  }
  const int32_t latency = Scr_GetNumParam() > 1 ? Scr_GetInt(1) : std::max(actor->sightlatency, 250);
  Scr_AddInt(Actor_CanSeeSentientCached(actor, other->sentient, latency) ? 1 : 0);
}

void ActorScr_SawEntityRecently(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  const float seconds = Scr_GetFloat(1);
  if (!other->sentient) {
    Scr_AddInt(Actor_CanSeeEntity(actor, other) ? 1 : 0);
    return;
  }
  Scr_AddInt(Actor_SeenWithin(actor, other->sentient, static_cast<int32_t>(seconds * 1000.0f)) ? 1 : 0);
}
