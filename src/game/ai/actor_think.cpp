// The actor think: the queued state changes, the top state's think, then
// the actor's fixed per-frame work (placement, sentient, triggers, goal
// notifies, weapon drops, corpse on death); yielding, the waits-for chain,
// the restart of all actors and the actor's place in the game's start-up.
#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "anim/xanim_update.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "bgame/bg_trajectory.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_death.h"
#include "game/ai/corpse.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/ai_events.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_move_probe.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_services.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/ai_entity.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_turret.h"
#include "game/ai/actor_badplace_state.h"
#include "game/ai/actor_dog.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_negotiation.h"
#include "game/ai/actor_pain.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_types.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "script/scr_const_strings.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// A yielding actor lets go once the other is this far away in the plane,
// and steps aside no longer for one this far away that it moves away from.
constexpr float YIELD_RELEASE_DIST_SQ = 37.5f * 37.5f;
constexpr float YIELD_MOVE_AWAY_DIST_SQ = 30.0f * 30.0f;
// The player's box the yield contact test uses, and how far ahead of him
// (in seconds of his velocity) it is placed.
constexpr float PLAYER_YIELD_HALF[3] = {15.0f, 15.0f, 35.0f};
constexpr float PLAYER_YIELD_LEAD = 0.1f;
// A path whose end lies this close counts as done when the player barges in.
constexpr float PATH_END_NEAR_2D = 2.0f;
constexpr float PATH_END_NEAR_Z = 80.0f;
// The run-to position counts as reached within the larger of this and the
// frame's step.
constexpr float RUNTO_ARRIVE_DIST = 4.0f;
// Slack after a head's team-move wait while its own think of the frame is
// still to come.
constexpr int32_t WAIT_CHAIN_SLACK_MS = 50;
// Split steps of one frame's tree update before the rest of it is dropped.
constexpr int32_t MAX_TREE_UPDATE_STEPS = 16;

int32_t g_restartCount;

float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

const ActorStateHandlers* topRow(const Actor* actor) {
  return Actor_GetStateHandlers(actor->species, actor->stateStack[actor->stateLevel]);
}

bool stillOurs(const GameEntity* ent, const Actor* actor) { return ent->inUse && ent->actor == actor && actor->inUse; }

bool copyIfChanged(float* to, const float* from) {
  const bool changed = std::memcmp(to, from, 3 * sizeof(float)) != 0;
  std::memcpy(to, from, 3 * sizeof(float));
  return changed;
}

// The trajectory rests at the current value; late and fixed kinds stay
// fixed, any other becomes an interpolated one.
bool pointTrajectoryAt(Trajectory* tr, const float* value) {
  const bool changed = copyIfChanged(tr->trBase, value);
  tr->trType = (tr->trType == TR_LINEAR_LATE || tr->trType == TR_GRAVITY_LATE || tr->trType == TR_FIXED)
                   ? static_cast<uint32_t>(TR_FIXED)
                   : static_cast<uint32_t>(TR_INTERPOLATE);
  tr->trTime = G_GetTime();
  tr->trDuration = 0;
  std::memset(tr->trDelta, 0, sizeof(tr->trDelta));
  return changed;
}

GameEntity* firstPlayer() {
  GameEntity* player = G_GetEntity(0);
  return player && player->inUse && player->client ? player : nullptr;
}

int32_t teamOf(const GameEntity* ent) { return ent && ent->sentient ? ent->sentient->team : TEAM_NONE; }

constexpr EntityHandler ACTOR_ROW = {
    .think = Actor_Think,
    .reached = nullptr,
    .blocked = nullptr,
    .touch = Actor_TouchDispatch,
    .use = nullptr,
    .pain = Actor_Pain,
    .die = Actor_Die,
    .entInfo = nullptr,
    .controller = Actor_ProneBoneController,
};

}  // namespace

// ---- the think ------------------------------------------------------------------

void Actor_Think(GameEntity* ent) {
  const int32_t now = G_GetTime();
  if (!Actor_IsAiEnabled()) {
    ent->nextthink = now + ACTOR_THINK_INTERVAL;
    return;
  }
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    G_FreeEntity(ent);
    return;
  }
  if (!obj->tree) {
    const ScrString species = Actor_GetSpeciesName(ent->species);
    Com_Error(ERR_DROP, "AI species '%s' does not have anim tree set. Check that 'useAnimTree' has been called",
              species ? ScrString_GetText(species) : "");
  }
  Actor* actor = ent->actor;
  if (!actor || !actor->inUse) return;

  if (actor->sentient) Actor_UpdateSuppression(actor->sentient);
  // What the actor sees this think, then whom it fights (twice a second).
  if (actor->sentient && actor->motion.isAlive) {
    Actor_UpdatePerception(actor);
    if (!stillOurs(ent, actor)) return;
    Actor_SelectEnemy(actor);
    if (!stillOurs(ent, actor)) return;
    Actor_UpdateLastEnemySightPos(actor);
  }
  if (actor->motion.isAlive) Actor_UpdateWaitsFor(actor);
  Actor_UpdateOnMovingGround(actor);

  int32_t result = ACTOR_THINK_DONE;
  for (int32_t pass = 0;; ++pass) {
    if (actor->transitionCount) Actor_ProcessTransitions(actor);
    if (!stillOurs(ent, actor)) return;
    Actor_UpdateYield(actor);
    const ActorStateHandlers* row = topRow(actor);
    actor->debugStateName = Actor_GetStateName(actor->stateStack[actor->stateLevel]);
    result = row && row->think ? row->think(actor) : ACTOR_THINK_DONE;
    if (!stillOurs(ent, actor)) return;
    if (result != ACTOR_THINK_AGAIN) break;
    if (pass + 1 >= ACTOR_MAX_THINK_PASSES) {
      Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "actor %d (entity %d): state %s asked to think again %d times\n",
                       Actor_GetSlotIndex(actor), ent->number, actor->debugStateName, ACTOR_MAX_THINK_PASSES);
      result = ACTOR_THINK_DONE;
      break;
    }
  }

  const bool originChanged = pointTrajectoryAt(&ent->pos, ent->currentOrigin);
  const bool anglesChanged = pointTrajectoryAt(&ent->apos, ent->currentAngles);
  if (originChanged) {
    G_LinkEntity(ent);
    ActorPhys_PostMoveEvents(actor);
  }
  if (Sentient* s = actor->sentient) {
    if (Sentient_NearestNodeCheckDue(s, originChanged)) Sentient_InvalidateNearestNode(s);
    Sentient_Update(s);
  }
  if (BG_FadeTimerIsOn(&actor->proneFade, now)) {
    if (originChanged || anglesChanged) Actor_UpdateProneBlend(actor, true);
  } else {
    actor->proneStance = 0;
  }
  Actor_UpdateLookAtBlend(actor);
  Actor_UpdateGroundEntityBelow(actor);

  if (actor->delayeddeath && !Actor_IsScriptedStateInStack(actor)) {
    G_Damage(ent, nullptr, nullptr, nullptr, ent->currentOrigin, ent->health + 1, 0, 0, 0, 0, 0);
    if (!stillOurs(ent, actor)) return;
  }
  if (actor->motion.isAlive && !actor->ignoretriggers) {
    G_TouchTriggers(ent);
    if (!stillOurs(ent, actor)) return;
  }

  if (result != ACTOR_THINK_DIED) {
    Actor_UpdateWeaponDrops(actor);
    Actor_CheckGoalNotifies(actor);
    ent->nextthink = now + ACTOR_THINK_INTERVAL;
    return;
  }
  Actor_FinishWeaponDrops(actor);
  if (!Actor_BecomeCorpse(actor)) G_FreeEntity(ent);
}

void Actor_TouchDispatch(GameEntity* self, GameEntity* other, int32_t) {
  Actor* actor = self->actor;
  if (!actor || !actor->inUse) return;
  const ActorStateHandlers* row = topRow(actor);
  if (row && row->touch) row->touch(actor, other);
}

void Actor_PainDispatch(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
                        const float* dir, int32_t hitLoc, uint32_t) {
  Actor* actor = self->actor;
  if (!actor || !actor->inUse) return;
  const ActorStateHandlers* row = topRow(actor);
  if (row && row->pain) row->pain(actor, attacker, damage, point, mod, dir, hitLoc);
}

// ---- waits-for and yielding --------------------------------------------------------

void Actor_UpdateWaitsFor(Actor* actor) {
  if (actor->animMode != 1 || !actor->waitsFor) {
    Actor_ClearWaitFor(actor);
    return;
  }
  // Follow the chain to the actor that waits for itself.
  Actor* head = actor->waitsFor;
  GameEntity* headEnt = actor->waitsForEnt;
  for (int32_t links = 0;; ++links) {
    if (links >= ACTOR_MAX_WAIT_CHAIN || !head->inUse || !headEnt || head->ent != headEnt || !head->waitsFor) {
      Actor_ClearWaitFor(actor);
      return;
    }
    if (head->waitsFor == head) break;
    headEnt = head->waitsForEnt;
    head = head->waitsFor;
  }
  const int32_t now = G_GetTime();
  const bool headThought = head->ent->nextthink > now;
  const bool waiting = headThought ? now < head->teammovewaittime
                                   : now < head->teammovewaittime + WAIT_CHAIN_SLACK_MS;
  if (waiting && actor->ent != head->waitsForEnt) {
    actor->waitsFor = head;
    actor->waitsForEnt = head->ent;
  } else {
    Actor_ClearWaitFor(actor);
  }
}

void Actor_UpdateYield(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return;
  if (actor->yieldTo) {
    GameEntity* other = EntHandle_GetEnt(actor->yieldTo);
    if (!other || !other->inUse) {
      actor->yieldTo = 0;
    } else if (planarDistSq(other->currentOrigin, ent->currentOrigin) >= YIELD_RELEASE_DIST_SQ) {
      actor->yieldTo = 0;
      if (other->actor && other->actor->inUse && other->actor->yieldTo == static_cast<EntHandle>(ent->number + 1))
        other->actor->yieldTo = 0;
    } else if (other->actor && other->actor->inUse && other->actor->waitsForEnt == ent) {
      actor->yieldTo = 0;
    }
  }
  GameEntity* player = firstPlayer();
  if (player && actor->yieldTo != static_cast<EntHandle>(player->number + 1)) Actor_CheckPlayerYield(actor, player);

  if (!actor->yieldTo || actor->waitsFor || actor->animMode != 1) return;
  const GameEntity* other = EntHandle_GetEnt(actor->yieldTo);
  if (!other || planarDistSq(other->currentOrigin, ent->currentOrigin) < YIELD_MOVE_AWAY_DIST_SQ) return;
  if (!Actor_HasPath(actor)) return;
  const float toOther[2] = {other->currentOrigin[0] - ent->currentOrigin[0],
                            other->currentOrigin[1] - ent->currentOrigin[1]};
  if (actor->path.lookaheadDir[0] * toOther[0] + actor->path.lookaheadDir[1] * toOther[1] < 0.0f) actor->yieldTo = 0;
}

void Actor_CheckPlayerYield(Actor* actor, GameEntity* player) {
  GameEntity* ent = actor->ent;
  if (!ent || !player || actor->dontavoidplayer != 0) return;
  if (!(actor->motion.contentMask & 0x2000000u)) return;
  if (actor->stateStack[actor->stateLevel] == AI_STATE_TURRET) return;
  const int32_t actorTeam = teamOf(ent);
  const uint32_t playerTeam = static_cast<uint32_t>(teamOf(player)) & 31u;
  if (Sentient_EnemyMask(actorTeam) & (1u << playerTeam)) return;
  float at[3];
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  if (player->client) std::memcpy(velocity, player->client->ps.velocity, sizeof(velocity));
  float mins[3];
  float maxs[3];
  for (int k = 0; k < 3; ++k) {
    at[k] = player->currentOrigin[k] + velocity[k] * PLAYER_YIELD_LEAD;
    if (k == 2) at[k] += PLAYER_YIELD_HALF[2];
    mins[k] = at[k] - PLAYER_YIELD_HALF[k];
    maxs[k] = at[k] + PLAYER_YIELD_HALF[k];
  }
  if (!G_EntityContact(mins, maxs, ent)) return;
  if (Actor_IsAtNode(actor) && actor->sentient && player->sentient)
    Sentient_GiveClaimedNodeTo(actor->sentient, player->sentient);
  if (Actor_HasPath(actor) && planarDistSq(actor->path.endPos, ent->currentOrigin) <= PATH_END_NEAR_2D * PATH_END_NEAR_2D &&
      std::fabs(actor->path.endPos[2] - ent->currentOrigin[2]) <= PATH_END_NEAR_Z)
    Actor_ClearPath(actor);
  if (actor->species != AI_SPECIES_DOG) actor->yieldTo = static_cast<EntHandle>(player->number + 1);
}

// ---- goals and weapon drops ---------------------------------------------------------

bool Actor_PointInGoal(const float* point, const ActorGoal* goal) {
  const float dz = point[2] - goal->pos[2];
  if (dz * dz > goal->height * goal->height) return false;
  if (planarDistSq(point, goal->pos) > goal->radius * goal->radius) return false;
  return !goal->volume || AI_PointInEntity(point, goal->volume);
}

void Actor_CheckGoalNotifies(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return;
  const bool pathEndInside = !Actor_HasPath(actor) || Actor_PointInGoal(actor->path.endPos, &actor->scriptGoal);
  if (Actor_PointInGoal(ent->currentOrigin, &actor->scriptGoal) && pathEndInside && Actor_GoalTestPasses(actor))
    Scr_Notify(ent, scr_const.goal, 0);
  if (!actor->goingtoruntopos) return;
  const float* step = actor->motion.prevanimdelta;
  const float reach = std::fmax(RUNTO_ARRIVE_DIST, std::sqrt(step[0] * step[0] + step[1] * step[1]));
  if (planarDistSq(ent->currentOrigin, actor->runToPos) <= reach * reach) {
    actor->goingtoruntopos = 0;
    Scr_Notify(ent, scr_const.runto_arrived, 0);
  }
}

void Actor_UpdateWeaponDrops(Actor* actor) {
  const int32_t now = G_GetTime();
  for (int32_t i = 0; i < ACTOR_WEAPON_DROP_COUNT; ++i) {
    ActorWeaponDrop& drop = actor->weaponDrops[i];
    if (drop.state == WEAPON_DROP_REQUESTED) {
      drop.entnum = Actor_SpawnDroppedWeapon(actor, i);
      drop.state = WEAPON_DROP_DROPPED;
      drop.time = now;
    } else if (drop.state == WEAPON_DROP_DROPPED && drop.time <= now) {
      Actor_PlaceDroppedWeapon(actor, i, false);
      drop.state = WEAPON_DROP_FREE;
      GameEntity* item = G_GetEntity(static_cast<uint32_t>(drop.entnum));
      if (actor->ent && item && item->inUse) {
        // The item goes with the notify wherever scripts can hold it.
        const bool withItem = Scr_IsSystemActive() && Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY) != 0;
        if (withItem) Scr_AddEntity(item);
        Scr_Notify(actor->ent, scr_const.weapon_dropped, withItem ? 1 : 0);
      }
    }
  }
}

void Actor_FinishWeaponDrops(Actor* actor) {
  const int32_t now = G_GetTime();
  for (int32_t i = 0; i < ACTOR_WEAPON_DROP_COUNT; ++i) {
    ActorWeaponDrop& drop = actor->weaponDrops[i];
    if (drop.state == WEAPON_DROP_FREE) continue;
    if (drop.state == WEAPON_DROP_REQUESTED) drop.entnum = Actor_SpawnDroppedWeapon(actor, i);
    Actor_PlaceDroppedWeapon(actor, i, !(drop.state == WEAPON_DROP_DROPPED && drop.time <= now));
    drop.state = WEAPON_DROP_FREE;
  }
}

// ---- restart -------------------------------------------------------------------------

void Actor_RestartBaseState(Actor* actor) {
  const ActorStateHandlers* row = Actor_GetStateHandlers(actor->species, actor->stateStack[0]);
  if (row && row->start) row->start(actor, AI_STATE_NONE);
  if (GameEntity* ent = actor->ent) {
    ent->handler = ENT_HANDLER_ACTOR;
    ent->nextthink = G_GetTime();
  }
}

void Actor_RestartAll() {
  ++g_restartCount;
  for (Actor* a = Actor_First(0xFFFFFFFFu); a; a = Actor_Next(a, 0xFFFFFFFFu)) {
    Actor_RestartBaseState(a);
    Actor_RunSpawnScript(a);
  }
}

int32_t Actor_GetRestartCount() { return g_restartCount; }

// ---- the game's start-up --------------------------------------------------------------

namespace {

// What the sentient and path-node code asks of an actor: its species for the
// node rules, its eye, motion and box, what it knew of a sentient that went,
// and its copy of the team, which its path searches use for badplaces. The
// row keeps whatever members another module installed.
void installSentientRow() {
  static AiActorHooks row;
  row = AI_GetActorHooks();
  row.actorType = [](const Actor* actor) { return actor->species; };
  row.eyePosition = Actor_GetEyePosition;
  row.velocity = [](const Actor* actor, float* out) { std::memcpy(out, actor->motion.velocity, 3 * sizeof(float)); };
  row.bounds = [](const Actor* actor, float* out6) {
    std::memcpy(out6, actor->motion.boxMid, 3 * sizeof(float));
    std::memcpy(out6 + 3, actor->motion.boxHalf, 3 * sizeof(float));
  };
  row.forgetSentient = Actor_ForgetSentient;
  row.teamChanged = [](Actor* actor, int32_t team) { actor->path.team = team; };
  row.enemyChanged = Actor_OnEnemyChanged;
  row.moveTest = Actor_MoveTestFor;
  // Against anyone: the weapon's "AI vs AI" graph (no weapon: 0; a weapon
  // without the graph ends the map).
  row.weaponAccuracy = [](const Actor* actor, float distance) {
    return Actor_GetAccuracyGraphValue(actor, distance, Actor_GetWeapon(actor), AI_ACCURACY_GRAPH_AI);
  };
  AI_SetActorHooks(&row);
}

}  // namespace

void Actor_InstallGameHooks() {
  G_SetEntityHandler(ENT_HANDLER_ACTOR, &ACTOR_ROW);
  // The base state of the human-like species moves its actors until its own
  // behaviour comes: goal, the move or rest script and the motion it gives
  // (the plain move while no scripts are loaded).
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_CIVILIAN, AI_SPECIES_MECH}) {
    Actor_SetStateHandlers(species, AI_STATE_EXPOSED, nullptr);
    ActorStateHandlers row = *Actor_GetStateHandlers(species, AI_STATE_EXPOSED);
    row.think = Actor_ScriptedMoveThink;
    Actor_SetStateHandlers(species, AI_STATE_EXPOSED, &row);
  }
  Actor_InstallAnimScriptStates();
  Actor_InstallDeathState();
  Actor_InstallCoverArrivalState();
  Actor_InstallPainStates();
  Actor_InstallNegotiationState();
  Actor_InstallGrenadeState();
  Actor_InstallCoverSelection();
  Actor_InstallExposedState();
  Actor_InstallBadplaceFleeState();
  Actor_InstallTurretState();
  Dog_InstallExposedState();
  // The death is heard through the AI events, a corpse leaves their
  // listeners, and the reacquire heads for cover the cover search finds.
  Actor_SetDeathEventSink([](Actor* actor, int32_t type) { AIEvent_BroadcastFromSentient(actor->sentient, type); });
  Corpse_SetEventListenerRemoval([](GameEntity* ent) { AIEvent_RemoveEntity(ent->number); });
  Actor_SetExposedCoverSearch(Actor_FindCoverNodeNear);
  // Perception sees and shoots from the weapon's muzzle.
  static const AiSightHooks sight{Actor_GetWeaponFlashTag, nullptr};
  AI_SetSightHooks(&sight);
  installSentientRow();
}

void Actor_InitLevel() {
  Dog_ClearAttackSlots();
  Actor_RegisterDvars();
  GrenadeReact_ClearLevel();
  Actor_ClearPainRecords();
  Actor_ClearNegotiationRecords();
  Actor_RegisterAnimScriptDvars();
  Actor_RegisterCoverDvars();
  Actor_RegisterMotionDvars();
  Actor_RegisterCoverScoreDvars();
  Actor_RegisterExposedDvars();
  Actor_RegisterShootDvars();
  Actor_ClearSlots();
  Actor_ResetCorpseLimit();
  Corpse_InitLevel();
  Actor_CreateAnimTrees(nullptr);
}

void Actor_ShutdownLevel() {
  // The actors' skeletal objects point at the trees: they go first.
  for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
    const Actor* a = Actor_GetBySlot(i);
    if (a->inUse && a->ent) Com_SafeServerDObjFree(static_cast<int32_t>(a->ent->number));
  }
  Corpse_ShutdownLevel();
  Actor_FreeAnimTrees();
  for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
    Actor* a = Actor_GetBySlot(i);
    if (!a->inUse) continue;
    for (ScrString* s : {&a->name, &a->weapon, &a->damagelocation, &a->damageweapon, &a->grenadeString,
                         &a->animScriptString, &a->anim_pose, &a->bookkeepingString}) {
      if (*s) ScrString_RemoveRefToString(*s);
      *s = 0;
    }
  }
  Actor_ClearSlots();
}

// ---- the frame's anim trees ------------------------------------------------------------

void Actor_UpdateServerAnimTrees(float dt) {
  for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
    const Actor* a = Actor_GetBySlot(i);
    if (!a->inUse || !a->ent || !a->ent->inUse) continue;
    DObj* obj = Com_GetServerDObjForEnt(a->ent);
    if (!obj || !obj->tree) continue;
    XAnimPrepareUpdate(obj, dt);
    for (int32_t step = 0; step < MAX_TREE_UPDATE_STEPS && XAnimUpdateToNextNotify(obj, dt, true); ++step) {
      // Scripts woken by a notetrack run before the rest of the step.
      if (Scr_IsSystemActive()) Scr_RunCurrentThreads();
    }
  }
  Actor_UpdateClientSummary();
}
