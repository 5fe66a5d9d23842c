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
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_trajectory.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_move_probe.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/ai_entity.h"
#include "game/ai/path_trace.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_query.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/actor_turret.h"
#include "game/ai/suppression.h"
#include "game/builtins/gscr_anim.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_level.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_trace.h"
#include "game/g_turret.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

namespace {

// The actor of the method's object; anything else is a script error.
Actor* selfActor(ScrEntRef self) {
  // A null result ends the call here with nothing raised by this function, and the callers in turn
  // return with nothing pushed for the script.
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  // These tests are what lets the methods use actor->ent without a check of their own. The
  // sentient is not part of the test, so a method that needs actor->sentient has to look at it
  // itself.
  if (!ent->actor || !ent->actor->inUse || !ent->actor->ent) {
    Scr_Error();
    return nullptr;
  }
  return ent->actor;
}

// Goes through selfActor first, then asks for the dog species and a dogInfo record, so the dog
// methods can read and write actor->dogInfo directly. A null return means the method just leaves.
Actor* selfDog(ScrEntRef self) {
  Actor* actor = selfActor(self);
  if (!actor) return nullptr;
  if (actor->species != AI_SPECIES_DOG || !actor->dogInfo) {
    Scr_Error();
    return nullptr;
  }
  return actor;
}

// The count is tested first, so the type is asked only of an argument that was passed. An argument
// passed as undefined counts as left out, which lets a script skip one optional argument and still
// give a later one.
bool argDefined(uint32_t index) { return Scr_GetNumParam() > index && Scr_GetType(index) != VAR_UNDEFINED; }

// A null entity, or one no longer in use, pushes nothing at all. The dog getters differ: they push
// an explicit undefined.
void addEntityOrNothing(const GameEntity* ent) {
  if (ent && ent->inUse) Scr_AddEntity(ent);
}

// Node lookups by path index can end in null, and the script then gets no value instead of a bad
// node.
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
  // Together with spawnTime this is the identity of the owner. An entity number is used again
  // after a respawn, so the number alone could not tell the old owner from the new one.
  uint16_t entnum;
  int32_t spawnTime;
  // Zero until extrasOf has filled the record. Without it a zeroed record would look like it
  // belonged to entity 0 spawned at time 0, and that entity would get zeros in place of the
  // defaults.
  uint8_t used;
  uint8_t allowedStances;  // bit 0 stand, 1 crouch, 2 prone
  // Holds 1 for gravity, 2 for nogravity and 3 for noclip, as ActorScr_SetTraverseAnimMode writes
  // them.
  uint8_t traverseAnimMode;
  // One bit for each node group, by the index the installed lookup gives (0 to 31). It starts at
  // 0, so an actor has no group bit until a script allows one.
  uint32_t nodeGroups;
  // Written by the grenade check methods and GScr_SetActorGrenadePlan, then used and cleared by
  // ActorScr_ThrowGrenade.
  GScrGrenadePlan grenadePlan;
  // A weapon index, where 0 means that no secondary weapon has been set. secondaryAmmo goes with
  // it and is set in the same call.
  uint32_t secondaryWeapon;
  int32_t secondaryAmmo;
  // Stays at 1 until ActorScr_UpdateEnemySightFactor works it out, and goes back to 1 when that
  // method finds no player as the enemy.
  float sightFactor;
  // Game time in milliseconds of the last charge check that passed, or 0 when none has.
  int32_t chargeTime;
  uint32_t turretAnim;
  // The animations and rates must be set before a blend can run; ActorScr_StartAimBlend checks
  // animsSet for that.
  GScrAimBlend aimBlend;
};
// Indexed by the actor's slot. Static storage starts zeroed, so the first use of a slot finds
// `used` at 0 and fills in the defaults.
ActorScriptExtras g_extras[ACTOR_MAX_COUNT];

// The three stance bits together: 1 + 2 + 4.
constexpr uint8_t STANCE_ALL = 7;
constexpr uint8_t TRAVERSE_ANIMMODE_DEFAULT = 2;

// Finds the record by slot and rebuilds it when the owner differs, so nothing has to clear a
// record when an actor goes. For example, a record kept for entity 40 spawned at 1000 no longer
// matches when entity 40 spawns again at 9000, and it starts over with stances 7, traverse mode 2
// and sight factor 1. The actor must have an entity, since its number and spawn time are read
// here.
ActorScriptExtras& extrasOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  ActorScriptExtras& e = g_extras[slot >= 0 && slot < ACTOR_MAX_COUNT ? slot : 0];
  const GameEntity* ent = actor->ent;
  if (!e.used || e.entnum != ent->number || e.spawnTime != ent->spawnTime) {
    // Everything is zeroed first and then the fields whose default is not zero are filled in. A
    // new field with a non-zero default has to be added to the lines below.
    e = ActorScriptExtras{};
    e.used = 1;
    e.entnum = ent->number;
    e.spawnTime = ent->spawnTime;
    e.allowedStances = STANCE_ALL;
    e.traverseAnimMode = TRAVERSE_ANIMMODE_DEFAULT;
    e.sightFactor = 1.0f;
  }
  return e;
}

// Zero is the answer for an unknown name, and the callers turn it into a script error.
uint8_t stanceBit(ScrString name) {
  if (name == scr_const.stand) return 1;
  if (name == scr_const.crouch) return 2;
  if (name == scr_const.prone) return 4;
  return 0;
}

// The script goal takes the position and node (the shared body of
// SetGoalPos and SetGoalNode).
void setScriptGoal(Actor* actor, const float* pos, PathNode* node) {
  // A fixed goal ends the following of a goal entity, even when the position and node are the ones
  // already set.
  EntHandle_SetEnt(&actor->goalEnt, nullptr);
  ActorGoal& goal = actor->scriptGoal;
  // Setting the same goal again, as a script may do in a loop, must not drop the claimed node or
  // mark the goal as changed, so the values are compared exactly. The node is part of the goal: a
  // node's origin given as a plain position, with a null node, counts as a new goal.
  const bool same = goal.node == node && goal.pos[0] == pos[0] && goal.pos[1] == pos[1] && goal.pos[2] == pos[2];
  if (!same) {
    actor->keepclaimednode = 0;
    actor->requestarrivalnotify = 0;
    actor->goingtoruntopos = 0;
    std::memcpy(goal.pos, pos, sizeof(goal.pos));
    goal.node = node;
    Actor_MarkGoalChanged(actor);
  }
  // Keeps the rule that a goal volume holds its goal position. Here the new position wins and the
  // volume is dropped; ActorScr_SetGoalVolume works the other way and refuses a volume that does
  // not hold the position.
  if (goal.volume && !volumeHolds(goal.volume, goal.pos)) goal.volume = nullptr;
}

// The look-at limit reached at `now` in the running blend.
float lookLimitReached(float target, float rate, int32_t endTime, int32_t now) {
  // Works back from the target by the time still to run. With a target of 60, a rate of 0.04
  // degrees a millisecond and 500 ms left, the limit reached is 60 - 20 = 40. Once the end time
  // has passed nothing is left to subtract and the target itself comes out.
  return std::clamp(target - static_cast<float>(std::max(0, endTime - now)) * rate, 0.0f, 180.0f);
}

// Look-at rates at or below this are ignored, and ActorScr_LookAtPos also raises the stored speed
// to at least this value.
constexpr float LOOK_MIN_TURN_RATE = 20.0f;

}  // namespace

// Zeroing clears `used` in each slot, so the next extrasOf call fills in the defaults again; the
// non-zero defaults need not be written here.
void GScr_ResetActorScriptExtras() { std::memset(g_extras, 0, sizeof(g_extras)); }

// A null actor, or one without an entity, gets the default mask, because extrasOf cannot be called
// for it. The other getters guard themselves the same way.
uint8_t GScr_GetActorAllowedStances(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).allowedStances : STANCE_ALL; }

// Stores a finished throw without a target. hasTarget stays 0, so ActorScr_ThrowGrenade uses this
// origin and velocity as they are and does not plan again from the hand.
void GScr_SetActorGrenadePlan(Actor* actor, const float* origin, const float* velocity) {
  if (!actor || !actor->ent) return;
  GScrGrenadePlan& plan = extrasOf(actor).grenadePlan;
  plan = GScrGrenadePlan{};
  plan.planned = 1;
  std::memcpy(plan.origin, origin, sizeof(plan.origin));
  std::memcpy(plan.velocity, velocity, sizeof(plan.velocity));
}

// The pointer leads into the shared table, so a later check, throw or new owner of the slot
// changes what it shows. It is also non-null when no throw is planned; the caller has to read
// `planned`.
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

// The volume and its squared extent are set as a pair in ActorScr_SetFixedNodeSafeVolume, so they
// are cleared as a pair too.
void ActorScr_ClearFixedNodeSafeVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  EntHandle_SetEnt(&actor->fixedNodeSafeVolume, nullptr);
  actor->fixedNodeSafeExtentSq = 0.0f;
}

// The point is tested against actor->goal, which is a separate record from the scriptGoal that the
// goal setters below write.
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

// Sends goal_changed only for a real change. The flag is part of the comparison because
// setScriptGoal clears goingtoruntopos but leaves runToPos in place: after a new goal, the same
// run-to position counts as new and notifies again.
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

// The test is an upright cylinder about the node, 15 units in radius and 80 up and down, with the
// edges included. An actor 9 and 12 units off in the plane gives 81 + 144 = 225, which is just
// within 15 squared.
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

// Answers 0 unless the actor both has a claimed node and stands at it. The facing may then differ
// from the node's yaw by up to 15 degrees to either side.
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

// Busy means that the node's block time for the actor's team lies more than 15 seconds ahead. At
// time 20000 a block until 36000 counts as busy and one until 35000 does not.
void ActorScr_IsClaimedNodeBusy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  const int32_t team = actor->sentient ? actor->sentient->team : 0;
  // The block times are indexed by team - 1, so the team range has to be checked before the array
  // is read.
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
  // The enemy may be a plain entity set through ActorScr_SetEntityTarget, which has no sentient
  // and so no sighting record to reset.
  if (enemy && enemy->sentient) {
    if (SentientInfo* info = Sentient_GetInfo(s, enemy->sentient)) info->lastSeenTime = 0;
  }
  // The entity target goes only when it is the enemy being cleared; a different target stays set
  // with its threat.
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
  // Sentients are refused, so an enemy that comes from this method is an entity without a sentient
  // record. Other code here tests enemy->sentient for that reason.
  if (target->sentient) {
    Scr_Error("the target may not be a sentient");
    return;
  }
  // The weight is 1 unless given, and a given one is held to 0 to 1.
  float weight = 1.0f;
  if (Scr_GetNumParam() > 1) weight = std::clamp(Scr_GetFloat(1), 0.0f, 1.0f);
  Sentient* s = actor->sentient;
  EntHandle_SetEnt(&s->entityTarget, target);
  s->targetThreat = weight;
  // Full weight makes the target the enemy at once. Anything lower records the target and its
  // threat and leaves the present enemy alone. The exact comparison works because both the default
  // and the clamp give exactly 1.
  if (weight == 1.0f) Sentient_SetEnemy(s, target, true);
}

void ActorScr_ClearEntityTarget(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor || !actor->sentient) return;
  Sentient* s = actor->sentient;
  GameEntity* target = EntHandle_GetEnt(s->entityTarget);
  // The comparison needs the old target, so it comes before the handle is emptied. An enemy other
  // than the target is kept.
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
  // The falloff distance may not be greater than the minimum distance: 200 with a falloff of 100
  // is accepted, and equal values are too.
  if (actor->engageminfalloffdist > actor->engagemindist) Scr_Error("falloff beyond the minimum distance");
}

void ActorScr_SetEngagementMaxDist(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  actor->engagemaxdist = Scr_GetFloat(0);
  actor->engagemaxfalloffdist = Scr_GetFloat(1);
  // The order is the reverse of the minimum pair, since the falloff lies outside the maximum: 1000
  // with a falloff of 1500 is accepted.
  if (actor->engagemaxdist > actor->engagemaxfalloffdist) Scr_Error("the maximum distance beyond its falloff");
}

// Replaces the whole mask, so a call without arguments leaves it at 0. The name `all` sets every
// bit and ends the reading there; a name for which no species is found is passed over without an
// error.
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
    // One bit for each species by its number: species 0 and 2 together give 1 + 4 = 5.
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
  // Contents and clip mask are changed first, so that the link is made with the new values.
  // ActorScr_SetSolid keeps the same order.
  G_LinkEntity(actor->ent);
}

void ActorScr_SetSolid(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  // Fixed values go in, not the ones the entity had before ActorScr_SetNotSolid; contents or a
  // mask set by other code do not come back through this call.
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

// An unknown name returns before the record is touched, so the earlier mode stays in force.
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
  // The path is cleared unless the second argument is given as 0. Mode `none` leaves the path
  // alone whatever that argument says.
  const bool clearPath = Scr_GetNumParam() < 2 || Scr_GetInt(1) != 0;
  if (mode != ACTOR_ANIMMODE_NONE && clearPath) Actor_ClearPath(actor);
  // A body held by its parent's link keeps the mode the link gave it.
  if (EntHandle_GetEnt(actor->ent->parent) && actor->ent->tagInfo) return;
  // A linked actor has returned by now, so for it the path may have been cleared while both the
  // mode and the flag below stay as they were.
  actor->requestedAnimMode = mode;
  // The entity flag follows the mode: set for nophysics and cleared for all the others. The two
  // must be changed together.
  if (mode == ACTOR_ANIMMODE_NOPHYSICS) actor->ent->flags |= 0x1000u;
  else actor->ent->flags &= ~0x1000u;
}

// The optional third argument does two things. Any value but 0 turns the hold mode into
// ACTOR_ORIENT_HOLD_SET, and a value of 1 or more also turns the entity to the resulting yaw at
// the end. A negative value therefore picks the mode without the turn.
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
    // Holds the yaw the actor is already turning toward, from desiredYaw, and not the angle the
    // entity shows at this moment.
    Actor_SetOrientYaw(orient, actor->desiredYaw[0]);
  } else if (!std::strcmp(name, "face direction")) {
    float dir[3];
    Scr_GetVector(1, dir);
    // A direction straight up or down has no yaw. The test comes before the mode is set, so the
    // error leaves the orientation as it was.
    if (dir[0] == 0.0f && dir[1] == 0.0f) {
      Scr_Error("a face direction needs a horizontal part");
      return;
    }
    setScriptOrientMode(actor, holdMode);
    Actor_SetOrientDir(orient, dir, false);
  } else if (!std::strcmp(name, "face point")) {
    float point[3];
    Scr_GetVector(1, point);
    // This mode takes ACTOR_ORIENT_HOLD_SET whether or not the flag is given; for a point the flag
    // only decides the turn at the end.
    setScriptOrientMode(actor, ACTOR_ORIENT_HOLD_SET);
    const float* o = actor->ent->currentOrigin;
    const float dir[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
    // Closer than 1 unit in the plane the direction says little about where to face, so the mode
    // changes but the yaw held before stays. An offset of 0.6 and 0.6 gives 0.72 and is passed
    // over.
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
    // Hands the orientation back and returns, so the turn at the end is not made for this name.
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

// Gives one of three names: `none` off the ground, `obstacle` for an entity with flag 0x400, and
// `world` for the world and for entities without that flag.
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
  // The scripts are stored only when the state was pushed, so a refused push leaves an earlier
  // custom script untouched. An end script left out is stored as 0.
  if (Actor_PushState(actor, AI_STATE_ANIMCUSTOM)) Actor_SetCustomAnimScript(actor, main, end);
}

void ActorScr_IsInScriptedState(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  bool scripted = false;
  // simulatedStateLevel is the index of the top entry, not a count, hence the <=. The whole stack
  // is read, so a scripted state lying under another one still counts.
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
  // Path points run from the goal at index 0 back toward the actor, so the higher index comes
  // first on the way. With traversalIndex 4 the traversal starts at point 4, ends at point 3, and
  // the node after it is point 2.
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
  // With traversalIndex 1 the traversal ends on point 0, the goal itself, and there is no point
  // after it to give.
  if (!Path_HasTraversal(&path) || path.traversalIndex < 2) return;
  addNodeOrNothing(Path_NodeFromIndex(path.points[path.traversalIndex - 2].node));
}

void ActorScr_GetNextTraversalNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const ActorPath& path = actor->path;
  // Goes from the highest index, nearest the actor, toward the goal, so the first door node met is
  // the next one on the way. Without one, nothing is pushed.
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
  if (Scr_GetInt(0) == 0) actor->motion.contentMask |= CONTENTS_PLAYER_BODY;
  else actor->motion.contentMask &= ~CONTENTS_PLAYER_BODY;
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
  // Without the second argument the interval from an earlier call stays.
  const int32_t interval = Scr_GetNumParam() > 1 ? Scr_GetInt(1) : actor->goalEntFollowInterval;
  Actor_ClearKeepNode(actor);
  EntHandle_SetEnt(&actor->goalEnt, target);
  // A node or volume belongs to a fixed goal and would not fit an entity that moves, so both are
  // dropped.
  actor->scriptGoal.node = nullptr;
  actor->scriptGoal.volume = nullptr;
  actor->goalEntFollowInterval = interval;
  // Unlike setScriptGoal there is no comparison here: setting the same entity again also marks the
  // goal as changed.
  Actor_MarkGoalChanged(actor);
}

void ActorScr_SetGoalVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* volume = Scr_GetEntity(0);
  if (!volume) return;
  EntHandle_SetEnt(&actor->goalEnt, nullptr);
  // The position already in scriptGoal must lie in the volume, so a script sets the goal first and
  // the volume second. ActorScr_SetGoalVolumeAuto does both in one call.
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
  // The old volume is taken off before the goal moves and the new one goes on at the very end, so
  // the volume test in setScriptGoal has nothing to check in between.
  actor->scriptGoal.volume = nullptr;
  setScriptGoal(actor, volume->absMidPoint, nullptr);
  const float* half = volume->absHalfSize;
  // The radius reaches from the centre to the corners of the volume's box, plus 15, and is at
  // least 64. Half sizes of 30 and 40 give 50 + 15 = 65, while 20 and 20 give about 43 and so 64.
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
  // Without a volume nothing changes, so the goal is not marked as changed.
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
  // The farthest the box reaches from its own zero point along this axis, whichever side its
  // middle lies on. A middle of 10 with a half size of 30 gives 40; with 30 on the other axis the
  // stored square is 1600 + 900 = 2500, a radius of 50. As a radius it holds for any yaw.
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
  // The same limits leave a running blend and its end time alone, so repeated calls do not start
  // it over.
  if (yaw == la.limit && pitch == la.range) return;
  const int32_t now = G_GetTime();
  // The new blend starts from the limits reached at this moment, so a change halfway through does
  // not jump. Both must be worked out before limit, range and fadeEndTime are overwritten below.
  const float startYaw = lookLimitReached(la.limit, la.limitFade, la.fadeEndTime, now);
  const float startPitch = lookLimitReached(la.range, la.rangeFade, la.fadeEndTime, now);
  la.limit = yaw;
  la.range = pitch;
  // However far off a script puts the end, it stays a game time; an end in
  // the past is the same as one now.
  la.fadeEndTime = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{now} + gscr::saturatedInt(time * 1000.0f), now, INT32_MAX));
  // Zero time would divide by zero below. The end is then the present moment, and the large rate
  // stands for a change made at once.
  if (time == 0.0f) {
    la.limitFade = 9999.0f;
    la.rangeFade = 9999.0f;
  } else {
    // The rate is in degrees a millisecond: from 0 to 60 in 2 seconds is 60 * 0.001 / 2 = 0.03. It
    // is negative when the limit shrinks, and lookLimitReached then adds instead: a target of 20
    // at -0.02 with 500 ms left gives 30.
    la.limitFade = (yaw - startYaw) * 0.001f / time;
    la.rangeFade = (pitch - startPitch) * 0.001f / time;
  }
}

void ActorScr_StopLookAt(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor::LookAt& la = actor->lookAt;
  // Only the target goes. The animations, the limits and `active` stay, so ActorScr_LookAtPos can
  // be called again without new animations.
  la.hasTarget = 0;
  if (Scr_GetNumParam() > 0) {
    const float rate = Scr_GetFloat(0);
    if (rate > LOOK_MIN_TURN_RATE) la.maxSpeed = rate;
  }
  // The entity's own look-at number, set by ActorScr_LookAtEntity, is cleared as well, so both
  // ways of looking end here.
  actor->ent->lookAtEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

// ---- paths ---------------------------------------------------------------------------------------------

void ActorScr_IsPathShorterThan(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float distance = Scr_GetFloat(0);
  // The answer is pushed as a float, unlike the integer answers of the neighbouring checks.
  // Without a path it is 0.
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
  // The mask is put together in full before it is stored, so an unknown name among good ones
  // leaves the earlier stances in force. Stand and prone give 1 + 4 = 5.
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
  // The script's stances are narrowed by the place: by the path when there is one, otherwise by
  // the claimed node when the actor stands at it. Without either they count as they are.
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
  // When the place rules out all that the script allows, the script's stances win, so that some
  // stance remains. With stand alone allowed at a node marked no-stand, the mask falls to 0 and
  // goes back to 1.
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
  // Either sign is enough: a meter above 0 or a start time that has been set. Without a sentient
  // or a record the answer is 0.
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
  // A dead actor does not throw, and that is not an error. The plan is left as it was.
  if (actor->ent->health <= 0) return;
  GScrGrenadePlan& plan = extrasOf(actor).grenadePlan;
  GameEntity* held = EntHandle_GetEnt(actor->grenade);
  if (!plan.planned && !held) {
    Scr_Error("no grenade in hand and no throw planned");
    return;
  }
  float origin[3];
  float velocity[3];
  // Copies are taken because a new plan from the hand may replace them below while the stored plan
  // stays unchanged until the end.
  std::memcpy(origin, plan.origin, sizeof(origin));
  std::memcpy(velocity, plan.velocity, sizeof(velocity));
  if (plan.hasTarget) {
    // Made again from the hand, where the grenade really leaves.
    float hand[3];
    if (!G_DObjGetWorldTagPos(actor->ent, scr_const.tag_inhand, hand)) {
      Scr_Error("no tag_inhand");
      return;
    }
    float v[3];
    float from[3];
    bool again;
    // The speed tells the two kinds of plan apart: planGrenadeLaunch stores the weapon's speed,
    // planGrenadeThrow stores 0. A launch is solved again at that speed, a throw by its method.
    if (plan.speed > 0.0f) {
      again = Actor_GrenadeLaunchAtSpeed(actor, hand, nullptr, plan.target, plan.speed, from, v);
    } else {
      GrenadeThrowRequest request{};
      std::memcpy(request.base, hand, sizeof(request.base));
      std::memcpy(request.target, plan.target, sizeof(request.target));
      // The checks made ahead of time plan with 0 here; at the throw itself the grenade may
      // already be in the hand, and that must not stop the plan.
      request.allowWhileHolding = 1;
      request.adjustForBounce = plan.adjustForBounce;
      // Only the method that worked in the check is tried again; the remaining entries stay null,
      // which ends the list.
      request.methods[0] = plan.method ? plan.method : "min energy";
      again = Actor_PlanGrenadeThrow(actor, &request, from, v);
    }
    // When no throw can be found from the hand, the origin and velocity of the earlier check stay
    // in use.
    if (again) {
      std::memcpy(origin, from, sizeof(origin));
      std::memcpy(velocity, v, sizeof(velocity));
    }
  }
  // The held grenade goes back out only while the grenade state is on top of the simulated stack.
  // In any other state a new grenade is launched, with the weapon's own fuse.
  if (held && actor->simulatedStateStack[actor->simulatedStateLevel] == AI_STATE_GRENADE) {
    Actor_ReleaseHeldGrenade(actor);
    EntHandle_SetEnt(&actor->grenade, nullptr);
    // The returned grenade keeps the fuse it has left: with an end at 12500 and the time at 12000
    // that is 500 ms, and 0 when the time has passed. This is read from the held entity, so that
    // entity must still exist here.
    GameEntity* thrown = G_FireGrenade(actor->ent, origin, velocity, static_cast<uint32_t>(actor->grenadeweapon), 1,
                                       held->explodeTime > G_GetTime() ? held->explodeTime - G_GetTime() : 0);
    // The old entity is freed only after its replacement exists, so a failed launch does not make
    // the grenade disappear.
    if (thrown) G_FreeEntity(held);
  } else {
    if (actor->grenadeweapon <= 0) {
      Scr_Error("the actor has no grenade weapon");
      return;
    }
    const WeaponDef* def = BG_GetWeaponDef(static_cast<uint32_t>(actor->grenadeweapon), false);
    const int32_t fuse = def ? def->fuseTime : 0;
    G_FireGrenade(actor->ent, origin, velocity, static_cast<uint32_t>(actor->grenadeweapon), 1, fuse);
    if (actor->grenadeammo > 0) --actor->grenadeammo;
  }
  // Clearing the plan means each check serves one throw; the next throw needs a new check or a
  // grenade in hand.
  plan = GScrGrenadePlan{};
}

// ---- look-at, continued ------------------------------------------------------------------------------------

void ActorScr_SetLookAtAnims(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(actor->ent);
  if (!tree) return;
  uint32_t anims[3];
  // The low 16 bits are the animation's index within the tree, which is what the look-at record
  // stores.
  for (uint32_t i = 0; i < 3; ++i) anims[i] = Scr_GetAnim(i, tree->anims) & 0xFFFFu;
  Actor::LookAt& la = actor->lookAt;
  for (uint32_t i = 0; i < 3; ++i) la.anims[i] = static_cast<uint16_t>(anims[i]);
  if (DObj* obj = Com_GetServerDObjForEnt(actor->ent)) {
    // The first animation starts at full weight and the other two at 0, set at once and not
    // blended.
    XAnimSetWeightImmediate(obj, anims[0], 1.0f);
    XAnimSetWeightImmediate(obj, anims[1], 0.0f);
    XAnimSetWeightImmediate(obj, anims[2], 0.0f);
    GScr_MarkEntAnimChanged(actor->ent, obj);
  }
  // Zero rates with an end time of now mean that no blend is running: lookLimitReached then gives
  // the limits exactly as they are stored.
  la.limitFade = 0.0f;
  la.rangeFade = 0.0f;
  la.active = 1;
  la.fadeEndTime = G_GetTime();
}

void ActorScr_LookAtPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Actor::LookAt& la = actor->lookAt;
  // `active` is set by ActorScr_SetLookAtAnims, which has to be called first, as there are no
  // animations to turn the actor with before that.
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
  // Makes sure of a usable speed when none was given or the given one was too low: a stored 0
  // becomes 20.
  la.maxSpeed = std::max(la.maxSpeed, LOOK_MIN_TURN_RATE);
}

void ActorScr_LookAtEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  // Called without an entity, or with the actor itself, this clears the look-at number. It writes
  // the entity's field and not the look-at record, so it needs no animations set beforehand.
  GameEntity* target = Scr_GetNumParam() > 0 ? Scr_GetEntity(0) : nullptr;
  actor->ent->lookAtEntNum =
      static_cast<uint16_t>(target && target != actor->ent ? target->number : ENTITYNUM_NONE);
}

// ---- scripted animations ----------------------------------------------------------------------------------

void ActorScr_StartAnimScripted(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint32_t count = Scr_GetNumParam();
  // The argument count is checked here for the actor; the arguments themselves are read by the
  // shared animation routine, which takes them from the same call.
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
  // The dog keeps the entity's number and not a handle, so a reader has to check the range and
  // inUse before relying on it.
  actor->dogInfo->handler = target ? target->number : static_cast<int32_t>(ENTITYNUM_NONE);
}

void ActorScr_SetDogCommand(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const char* name = Scr_GetString(0);
  // These numbers are compared directly in other dog methods: 401 and 402 in
  // ActorScr_IsDogFollowingGoalEntity and 403 in ActorScr_IsDogDriven. A change here has to be
  // made there too.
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
  // The command alone is not enough: the dog must be told to attack or follow, and its goal entity
  // must be the very entity set as its target.
  const bool following = (dog->requestedSubState == 401 || dog->requestedSubState == 402) && target &&
                         target->inUse && EntHandle_GetEnt(actor->goalEnt) == target;
  Scr_AddInt(following ? 1 : 0);
}

void ActorScr_SetDogFloatB(ScrEntRef self, uint32_t) {
  Actor* actor = selfDog(self);
  if (!actor) return;
  const float value = Scr_GetFloat(0);
  if (value <= 0.0f) {
    // Zero and negative values are replaced by 1 before the error is raised, so the stored value
    // stays above 0.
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
  // The field is an entity number that may outlive its entity. One out of range, no longer in use
  // or without health is answered with undefined.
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

// Sets in one call the two flags that ActorScr_SetDogByteA and ActorScr_SetDogByteB set one at a
// time; ActorScr_ClearDogAttackFlags takes both off.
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
  // Indexed directly by SentientInfo::source, so the order of the names has to follow the values
  // of that field.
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
  // A known time of 0 means the actor has not noticed the other, so there is no reason to give.
  // The size test keeps a source without a name from reading past the table.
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
    // Two conditions choose the source of the direction: with a ground plane and no block this
    // frame the animation's step counts, otherwise the velocity.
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
  // The turn is measured from the facing: motion along +y has yaw 90, and with a facing of 60 the
  // answer is 30.
  Scr_AddFloat(AngleDelta(yaw, actor->ent->currentAngles[1]));
}

void ActorScr_GetTurret(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  // Having a turret set is not enough; the actor must also be using it. Otherwise nothing is
  // pushed.
  if (actor->turret && Actor_IsUsingTurret(actor)) addEntityOrNothing(actor->turret);
}

void ActorScr_CanSeeEnemyNode(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  Sentient* s = actor->sentient;
  const PathNode* own = s ? Sentient_GetNearestNode(s) : nullptr;
  const PathNode* enemy = s ? Sentient_GetEnemyNearestNode(s) : nullptr;
  // Compares the nodes nearest to the two sides, not their exact positions, so it can differ from
  // a real sight check. A missing node on either side gives 0.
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
    // The search goes on after a point that fails the direction test, because a path may hold the
    // same node more than once.
    if (path.points[i].node != index) continue;
    // Points run from the goal (index 0) back to the actor: the segment
    // arriving at point i comes from point i + 1.
    const float* d = path.points[i].dir;
    // A positive dot product means that the path arrives within 90 degrees of the node's forward
    // in the plane.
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
  // Without a muzzle the eye position serves, so the script gets a usable point either way.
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
  // The part of the muzzle's offset that lies along the right direction. At yaw 0 right is (0,
  // -1): a muzzle 20 ahead and 6 to the right, at (20, -6), gives 6, and the result is the origin
  // moved by (0, -6). The 20 ahead is dropped.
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
  // Without a muzzle there is no shot, so the answer is 0; the eye is not used in its place as it
  // is in ActorScr_GetMuzzlePos.
  if (!Actor_GetMuzzle(actor, muzzle, dir)) {
    Scr_AddInt(0);
    return;
  }
  if (argDefined(1)) {
    float offset[3];
    Scr_GetVector(1, offset);
    // The offset is added along the world's axes and is not turned with the actor.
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
  // In milliseconds, and handed to the cached shot check; 250 when the script gives none.
  const int32_t ms = Scr_GetNumParam() > 0 ? Scr_GetInt(0) : 250;
  Scr_AddInt(Actor_CanShootEnemyCached(actor, ms) ? 1 : 0);
}

void ActorScr_CanSeeEntity(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  if (!other->sentient) {
    // An entity without a sentient has no cached sight, so it is checked directly and the latency
    // argument is not read.
    Scr_AddInt(Actor_CanSeeEntity(actor, other) ? 1 : 0);
    return;
  }
  // The default latency is the actor's own but at least 250 ms: an own value of 100 gives 250, and
  // 400 stays 400. A value from the script is taken as it is.
  const int32_t latency = Scr_GetNumParam() > 1 ? Scr_GetInt(1) : std::max(actor->sightlatency, 250);
  Scr_AddInt(Actor_CanSeeSentientCached(actor, other->sentient, latency) ? 1 : 0);
}

void ActorScr_SawEntityRecently(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  const float seconds = Scr_GetFloat(1);
  // No record of past sight is kept here for an entity without a sentient, so the answer is
  // whether it can be seen now and the seconds have no effect.
  if (!other->sentient) {
    Scr_AddInt(Actor_CanSeeEntity(actor, other) ? 1 : 0);
    return;
  }
  Scr_AddInt(Actor_SeenWithin(actor, other->sentient, gscr::saturatedInt(seconds * 1000.0f)) ? 1 : 0);
}

// ---- settings kept beside the record -----------------------------------------------------------

uint32_t GScr_GetActorSecondaryWeapon(const Actor* actor, int32_t* outAmmo) {
  // outAmmo may be null. When it is given it is written on this path too, so the caller does not
  // read an unset value.
  if (!actor || !actor->ent) {
    if (outAmmo) *outAmmo = 0;
    return 0;
  }
  const ActorScriptExtras& e = extrasOf(actor);
  if (outAmmo) *outAmmo = e.secondaryAmmo;
  return e.secondaryWeapon;
}

float GScr_GetActorSightFactor(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).sightFactor : 1.0f; }

int32_t GScr_GetActorChargeTime(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).chargeTime : 0; }

uint32_t GScr_GetActorTurretAnim(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).turretAnim : 0; }

const GScrAimBlend* GScr_GetActorAimBlend(const Actor* actor) {
  return actor && actor->ent ? &extrasOf(actor).aimBlend : nullptr;
}

namespace {

// Null until GScr_SetNodeGroupLookup installs one; until then the node group methods change
// nothing.
GScrNodeGroupLookup g_nodeGroupLookup = nullptr;

// Serves twice in teleportCommon: as the default limit of a move, and as the distance beyond which
// the players' view is checked.
constexpr float TELEPORT_DEFAULT_DIST = 10.0f;
constexpr float TELEPORT_FAR_DIST = 128.0f;

// Checks numbers from scripts before they reach movement code: a NaN fails every comparison, so
// range tests alone would not reliably catch it.
bool finiteVec(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

float planarDistSqOf(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// A hostile sentient the actor knew of within the last 10 s, alive, that
// stands where `inside` says (the fixed-node threat test's rules).
template <typename Inside>
bool threatWhere(const Actor* actor, Inside inside) {
  if (!actor->sentient) return false;
  const int32_t now = G_GetTime();
  // The walk covers only the teams in this mask, those hostile to the actor's team.
  const uint32_t enemies = Sentient_EnemyMask(actor->sentient->team);
  for (Sentient* s = Sentient_First(enemies); s; s = Sentient_Next(s, enemies)) {
    const SentientInfo* info = Sentient_GetInfo(actor->sentient, s);
    // A known time of 0 means not noticed at all. It is tested separately because early in a game
    // the difference from 0 could still be within the limit.
    if (!info || !info->knownTime || now - info->knownTime > ACTOR_ENEMY_NOTICE_MS) continue;
    const GameEntity* ent = s->ent;
    if (!ent || !ent->inUse || ent->health <= 0) continue;
    // Leaves out actors that a script has exempted and those already in a death state, which may
    // still have health.
    if (s->actor && (s->actor->ignoreforfixednodesafecheck || Actor_IsInDeathState(s->actor))) continue;
    if (inside(ent->currentOrigin)) return true;
  }
  return false;
}

bool mayUseTurret(const Actor* actor, const GameEntity* turret) {
  // turretOwner holds the entity number plus one, so actor entity 12 matches an owner of 13. An
  // actor that already has this turret passes without asking Turret_AcceptUser.
  const uint16_t own = static_cast<uint16_t>(actor->ent->number + 1);
  if (actor->turret == turret && turret->turretOwner == own) return true;
  return Turret_AcceptUser(turret, actor->ent);
}

// The turret argument: an entity with a turret record, else an error.
GameEntity* turretArg(uint32_t index) {
  GameEntity* turret = Scr_GetEntity(index);
  if (!turret) return nullptr;
  if (!turret->turret) {
    Scr_Error("not a turret");
    return nullptr;
  }
  return turret;
}

// The enemy sentient's position a grenade aims for: its origin plus its
// velocity (where it will be a second on).
bool enemyGrenadeTarget(const Actor* actor, float* out) {
  const GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy || !enemy->sentient) return false;
  float vel[3];
  Sentient_GetOrigin(enemy->sentient, out);
  Sentient_GetVelocity(enemy->sentient, vel);
  // Adding a velocity in units a second leads the target by one second: an enemy at x 100 moving
  // at 50 is aimed for at x 150.
  for (int k = 0; k < 3; ++k) out[k] += vel[k];
  return true;
}

// The outcome of a throw or launch plan: stored as the actor's plan
// (planned when it succeeded, with the target it was made toward so the
// throw can plan again from the hand), and the velocity pushed on success.
void storeGrenadePlan(Actor* actor, bool ok, const float* origin, const float* velocity, const float* target,
                      float speed, bool adjustForBounce) {
  GScrGrenadePlan& plan = extrasOf(actor).grenadePlan;
  // A failed check replaces the earlier plan as well. `planned` is then 0, and
  // ActorScr_ThrowGrenade raises its error unless a grenade is held.
  plan = GScrGrenadePlan{};
  plan.hasTarget = 1;
  std::memcpy(plan.target, target, sizeof(plan.target));
  plan.speed = speed;
  plan.adjustForBounce = adjustForBounce ? 1 : 0;
  if (!ok) return;
  plan.planned = 1;
  // The method is kept for throws alone, which are marked by a speed of 0, so that the throw from
  // the hand can use the same one.
  if (const ActorGrenadePlan* p = Actor_GetGrenadePlan(actor); p && speed <= 0.0f) plan.method = p->method;
  std::memcpy(plan.origin, origin, sizeof(plan.origin));
  std::memcpy(plan.velocity, velocity, sizeof(plan.velocity));
  Scr_AddVector(velocity);
}

// A throw planned by the given methods from the actor's origin plus the
// offset.
void planGrenadeThrow(Actor* actor, const float* offset, const float* target, float spread, bool adjustForBounce,
                      const char* const* methods) {
  GrenadeThrowRequest request{};
  std::memcpy(request.base, actor->ent->currentOrigin, sizeof(request.base));
  std::memcpy(request.offset, offset, sizeof(request.offset));
  std::memcpy(request.target, target, sizeof(request.target));
  request.spread = spread;
  // A plan made ahead of time is not allowed while the actor already holds a grenade;
  // ActorScr_ThrowGrenade sets this to 1 for its own plan.
  request.allowWhileHolding = 0;
  request.adjustForBounce = adjustForBounce ? 1 : 0;
  for (int i = 0; i < 4; ++i) request.methods[i] = methods[i];
  float origin[3];
  float velocity[3];
  const bool ok = Actor_PlanGrenadeThrow(actor, &request, origin, velocity);
  storeGrenadePlan(actor, ok, origin, velocity, target, 0.0f, adjustForBounce);
}

// A launch at the grenade weapon's speed from the actor's origin plus the
// offset.
// The launch check toward the throw target: the projectile throw check from
// the actor's origin; the plan (with the weapon's speed, for the throw to
// make again from the hand) and, on success, the velocity.
void planGrenadeLaunch(Actor* actor, const float* offset, const float* target) {
  ActorGrenadePlan* p = Actor_GetGrenadePlan(actor);
  if (!p) return;
  // The check below takes no target argument, so the target has to be in the actor's plan record
  // before the call.
  std::memcpy(p->throwTarget, target, sizeof(p->throwTarget));
  const bool ok = Actor_CheckProjectileThrow(actor, actor->ent->currentOrigin, offset);
  // The speed stays 0 when the weapon is missing or its index is out of range, and the function
  // then ends without storing a plan.
  int32_t speed = 0;
  int32_t secondSpeed = 0;
  const uint32_t index = BG_GetWeaponIndex(actor->ent->weapon);
  if (index != 0 && index < BG_GetNumWeapons())
    BG_GetWeaponProjectileSpeeds(actor->ent->weapon, false, &speed, &secondSpeed);
  if (speed <= 0) return;  // the check's script error
  storeGrenadePlan(actor, ok, p->origin, p->velocity, target, static_cast<float>(speed), false);
}

// The throw methods named from argument `first` on (at most four; null
// ends the list). The texts stay valid for the call.
bool readThrowMethods(uint32_t first, const char** out) {
  const uint32_t count = Scr_GetNumParam();
  for (int i = 0; i < 4; ++i) out[i] = nullptr;
  // `first` is the number of arguments before the names: with 2 of them, up to 6 arguments are
  // accepted.
  if (count > first + 4) {
    Scr_Error("at most four throw methods");
    return false;
  }
  for (uint32_t i = first; i < count; ++i) out[i - first] = Scr_GetString(i);
  return true;
}

// The move probe of a charge: [check drop (default on)], [ignore bodies
// (default off)] from argument first on; bad points never pass.
bool chargeProbe(Actor* actor, const float* from, const float* to, bool fromOwnPosition, uint32_t first) {
  // Left out, the drop check is on and ignoring bodies is off. The two defaults differ, which is
  // why one test uses "not defined or" and the other "defined and".
  const bool checkDrop = !argDefined(first) || Scr_GetInt(first) != 0;
  const bool ignoreBodies = argDefined(first + 1) && Scr_GetInt(first + 1) != 0;
  if (!finiteVec(from) || !finiteVec(to)) return false;
  return Actor_CheckMoveToPoint(actor, from, to, fromOwnPosition, checkDrop, ignoreBodies);
}

// Whether a player (the first, or a second in co-op) could see the point.
bool playerSeesPoint(const float* point, const GameEntity* self) {
  for (uint32_t n = 0; n < 2; ++n) {
    const GameEntity* player = G_GetEntity(n);
    // The first two entity numbers are taken as the players; an empty second slot or one without a
    // client is passed over.
    if (!player || !player->inUse || !player->client) continue;
    const Sentient* s = Sentient_ForEntity(player);
    if (!s) continue;
    float eye[3];
    Sentient_GetEyePosition(s, eye);
    if (AI_IsBoxPossiblyVisible(eye, point, static_cast<int32_t>(player->number), static_cast<int32_t>(self->number)))
      return true;
  }
  return false;
}

// The walk check toward the point: a body 15 in radius and 48 tall
// walks `distance` (and the margin beyond it) along the planar direction
// to the point.
bool mayWalkToward(Actor* actor, const float* point, float distance, float margin) {
  const float* o = actor->ent->currentOrigin;
  float dir[2] = {point[0] - o[0], point[1] - o[1]};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  if (!finiteVec(point) || !std::isfinite(len) || !std::isfinite(distance)) return false;
  // Already at the point in the plane: there is nothing to walk, and the division below would be
  // by zero.
  if (len <= 0.0f) return true;
  dir[0] /= len;
  dir[1] /= len;
  // The walk ends at the given distance or at the point, whichever is nearer, plus the margin. For
  // a distance of 100, a margin of 25 and a point 60 away the reach is min(125, 85) = 85. A
  // negative distance counts as 0.
  const float reach = std::min(std::max(0.0f, distance) + margin, len + margin);
  const float end[3] = {o[0] + dir[0] * reach, o[1] + dir[1] * reach, point[2]};
  return Path_TraceMove(o, end, static_cast<int32_t>(actor->ent->number), actor->motion.contentMask, nullptr,
                        PATH_WALK_STEP, false, false, nullptr, static_cast<int32_t>(actor->motion.groundEntNum));
}

// The kinds differ in what may refuse the move: Normal has the view and path rules, Within adds a
// greatest distance ahead of them, and Force skips them all.
enum class TeleportKind { Normal, Force, Within };

// While entities are still being spawned or the level is starting, teleportCommon makes no
// refusal, so scripts can place actors freely.
bool levelStartingUp() {
  const LevelLocals* level = G_GetLevel();
  return G_IsSpawning() || !level->started || level->startState != G_LEVEL_START_RUNNING;
}

// Reads all arguments, decides whether the move may happen, then moves the entity and resets what
// depended on the old place: motion, claimed node, orientation, nearest node and path. It pushes 1
// when moved and 0 when refused; bad numbers raise an error before anything changes.
void teleportCommon(ScrEntRef self, TeleportKind kind) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* ent = actor->ent;
  float origin[3];
  Scr_GetVector(0, origin);
  const bool hasAngles = argDefined(1);
  float angles[3] = {0.0f, 0.0f, 0.0f};
  if (hasAngles) Scr_GetVector(1, angles);
  // Only the Within kind reads a third argument as its limit; the others use 10 units.
  const float limit = kind == TeleportKind::Within && argDefined(2) ? Scr_GetFloat(2) : TELEPORT_DEFAULT_DIST;
  if (!finiteVec(origin) || !finiteVec(angles)) {
    Scr_Error("a teleport needs a finite origin and angles");
    return;
  }
  const float* from = ent->currentOrigin;
  const float dx = origin[0] - from[0];
  const float dy = origin[1] - from[1];
  const float dz = origin[2] - from[2];
  const float distSq = dx * dx + dy * dy + dz * dz;
  const bool attached = EntHandle_GetEnt(ent->parent) != nullptr;
  const bool starting = levelStartingUp();
  if (!attached && !starting && kind != TeleportKind::Force) {
    // The rules in order: Within refuses beyond its limit; beyond 10 units a move is refused if a
    // player might see either end of it, so that no actor vanishes or appears in view; shorter
    // steps meet the path rule alone.
    bool refused = false;
    if (kind == TeleportKind::Within && distSq > limit * limit) refused = true;
    else if (distSq > TELEPORT_DEFAULT_DIST * TELEPORT_DEFAULT_DIST)
      refused = playerSeesPoint(origin, ent) || playerSeesPoint(from, ent);
    // A short step is refused only while the walk to the path's end is timed.
    else if (Actor_HasPath(actor) && actor->path.arrivalDeadline > G_GetTime())
      refused = true;
    if (refused) {
      Scr_AddInt(0);
      return;
    }
  }
  // The bit is flipped, not set, so that each teleport shows as a change from the value before. A
  // linked actor flips it here at any distance; the flip further down is for actors that are not
  // linked, so it does not happen twice.
  if (attached) ent->eFlags ^= EF_TELEPORT_BIT;
  const bool far = distSq > limit * limit;
  G_SetOrigin(ent, origin);
  // The motion record keeps its own position, which has to follow the entity or the next move
  // would start from the old place. Velocity and the last animation step are cleared so that no
  // old motion carries on.
  std::memcpy(actor->motion.pos, origin, sizeof(actor->motion.pos));
  std::memset(actor->motion.velocity, 0, sizeof(actor->motion.velocity));
  std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
  if (actor->motion.swimmer) ActorPhys_RefreshGroundEntity(&actor->motion);
  // The claim on a node lasts only through a short move that ends inside the goal.
  if (far || !Actor_PointInGoal(origin, &actor->goal)) {
    actor->keepclaimednode = 0;
    actor->keepclaimednodeifvalid = 0;
  }
  if (hasAngles) {
    G_SetAngle(ent, angles);
    // Without this the actor would turn back to its old yaw. The script's orientation takes the
    // angles only when it holds a fixed direction; modes such as facing the enemy go on choosing
    // their own.
    Actor_SetOrientAngles3(&actor->codeOrient, angles);
    if (actor->scriptOrient.mode == ACTOR_ORIENT_HOLD || actor->scriptOrient.mode == ACTOR_ORIENT_HOLD_SET)
      Actor_SetOrientAngles3(&actor->scriptOrient, angles);
  }
  if (!attached && (starting || far)) {
    // The order matters: the nearest node is first made invalid and the path dropped, and then the
    // node is looked up again from the new origin, which was set above.
    if (actor->sentient) Sentient_InvalidateNearestNode(actor->sentient);
    Actor_ClearPath(actor);
    if (actor->sentient) (void)Sentient_GetNearestNode(actor->sentient);
    if (distSq > TELEPORT_FAR_DIST * TELEPORT_FAR_DIST) ent->eFlags ^= EF_TELEPORT_BIT;
    // A forced move of some distance also ends the running animation script, unless a state driven
    // by a script is on the stack.
    if (kind == TeleportKind::Force && !Actor_IsScriptDrivenStateInStack(actor)) Actor_KillAnimScript(actor);
  }
  G_LinkEntity(ent);
  Scr_AddInt(1);
}

void setNodeGroup(ScrEntRef self, bool on) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (Scr_GetNumParam() < 1 || Scr_GetType(0) != VAR_STRING) {
    Scr_Error("a node group name");
    return;
  }
  const ScrString name = Scr_GetConstString(0);
  // Without a lookup, or for a name it does not know, the call ends quietly. The range test below
  // keeps the shift within the 32 bits of the mask.
  const int32_t bit = g_nodeGroupLookup ? g_nodeGroupLookup(name) : -1;
  if (bit < 0 || bit >= 32) return;
  uint32_t& groups = extrasOf(actor).nodeGroups;
  // Group 5 is bit 0x20: allowing it adds that bit, disallowing it removes it, and the other
  // groups stay as they are.
  if (on) groups |= 1u << bit;
  else groups &= ~(1u << bit);
}

}  // namespace

void GScr_SetNodeGroupLookup(GScrNodeGroupLookup lookup) { g_nodeGroupLookup = lookup; }

namespace {
const HookRecordRegistration G_SCR_SET_NODE_GROUP_LOOKUP_RECORD{
    "GScr_SetNodeGroupLookup", [] { return hookRecord(&g_nodeGroupLookup); },
    HOOK_POINTER(decltype(g_nodeGroupLookup), lookup, HOOK_USE_UNOWNED)};
}  // namespace

uint32_t GScr_GetActorNodeGroups(const Actor* actor) { return actor && actor->ent ? extrasOf(actor).nodeGroups : 0; }

// ---- threats ----------------------------------------------------------------------------------

void ActorScr_IsThreatNearPoint(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float point[3];
  Scr_GetVector(0, point);
  const float radius = Scr_GetFloat(1);
  // The distance is measured in the plane, so a threat on another floor above or below the point
  // counts as well.
  const float radiusSq = radius * radius;
  Scr_AddInt(threatWhere(actor, [&](const float* at) { return planarDistSqOf(at, point) <= radiusSq; }) ? 1 : 0);
}

void ActorScr_IsThreatInVolume(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const GameEntity* volume = Scr_GetEntity(0);
  if (!volume) return;
  Scr_AddInt(threatWhere(actor, [&](const float* at) { return AI_PointInEntity(at, volume); }) ? 1 : 0);
}

// ---- weapons, turrets and grenades ------------------------------------------------------------

void ActorScr_SetSecondaryWeapon(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (!argDefined(0)) {
    Scr_Error("no weapon");
    return;
  }
  const uint32_t weapon = G_GetWeaponForName(Scr_GetString(0));
  if (!weapon) {
    Scr_Error("unknown weapon");
    return;
  }
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  ActorScriptExtras& e = extrasOf(actor);
  e.secondaryWeapon = weapon;
  // A full clip of the weapon, or 1 when the weapon has no clip size, so that it does not start
  // out empty.
  e.secondaryAmmo = def && def->clipSize > 0 ? def->clipSize : 1;
}

void ActorScr_PickUpGrenade(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  // Does nothing without a grenade entity to pick up, and that is not an error.
  if (EntHandle_GetEnt(actor->grenade)) Actor_PickUpGrenade(actor);
}

void ActorScr_UseTurret(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* turret = turretArg(0);
  if (!turret) return;
  // Manned from the turret state's start on.
  Scr_AddInt(Actor_SetTurret(actor, turret) ? 1 : 0);
}

void ActorScr_CanUseTurret(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const GameEntity* turret = turretArg(0);
  if (!turret) return;
  Scr_AddInt(mayUseTurret(actor, turret) ? 1 : 0);
}

void ActorScr_SetTurretAnim(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(actor->ent);
  if (!tree) return;
  extrasOf(actor).turretAnim = Scr_GetAnim(0, tree->anims) & 0xFFFFu;
}

void ActorScr_DropWeapon(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const char* name = Scr_GetString(0);
  const ScrString side = Scr_GetConstString(1);
  const float speed = Scr_GetFloat(2);
  if (!std::strcmp(name, "none")) return;
  const uint32_t weapon = G_GetWeaponForName(name);
  if (!weapon) {
    Scr_Error("unknown weapon");
    return;
  }
  // A side that is not one of the four names leaves the tag at 0, and the weapon then drops from
  // the actor's origin.
  ScrString tag = 0;
  if (side == scr_const.left) tag = scr_const.tag_weapon_left;
  else if (side == scr_const.right) tag = scr_const.tag_weapon_right;
  else if (side == scr_const.chest) tag = scr_const.tag_weapon_chest;
  else if (side == scr_const.back) tag = scr_const.tag_stowed_back;
  GameEntity* ent = actor->ent;
  float at[3];
  const bool tagFound = tag && G_DObjGetWorldTagPos(ent, tag, at);
  const bool onEntity = actor->motion.groundEntNum != ENTITYNUM_NONE && actor->motion.groundEntNum != ENTITYNUM_WORLD;
  // The usual way: the drop is noted in a free slot as requested, and nothing is pushed; the speed
  // is not used here. The weapon is dropped at once, below, when the tag is missing, when the
  // actor stands on an entity, or when no slot is free.
  if (tagFound && !onEntity) {
    for (ActorWeaponDrop& drop : actor->weaponDrops) {
      if (drop.state != WEAPON_DROP_FREE) continue;
      drop = ActorWeaponDrop{};
      std::memcpy(drop.origin, at, sizeof(drop.origin));
      std::memcpy(drop.angles, ent->currentAngles, sizeof(drop.angles));
      drop.weapon = static_cast<int32_t>(weapon);
      drop.state = WEAPON_DROP_REQUESTED;
      drop.entnum = ENTITYNUM_NONE;
      return;
    }
  }
  // At once: the item at the tag (or the body), thrown away from the
  // actor's centre, slightly raised.
  if (!tagFound) std::memcpy(at, ent->currentOrigin, sizeof(at));
  ActorWeaponDrop& slot = actor->weaponDrops[0];
  // Actor_SpawnDroppedWeapon takes a slot number, so slot 0 is borrowed for the call. It may hold
  // a drop still in progress, which is why its content is saved and put back straight after.
  const ActorWeaponDrop saved = slot;
  slot = ActorWeaponDrop{};
  std::memcpy(slot.origin, at, sizeof(slot.origin));
  std::memcpy(slot.angles, ent->currentAngles, sizeof(slot.angles));
  slot.weapon = static_cast<int32_t>(weapon);
  const int32_t num = Actor_SpawnDroppedWeapon(actor, 0);
  slot = saved;
  GameEntity* item = num >= 0 && num < static_cast<int32_t>(ENTITYNUM_WORLD) ? G_GetEntity(num) : nullptr;
  if (!item || !item->inUse) return;
  float dir[3] = {at[0] - ent->absMidPoint[0], at[1] - ent->absMidPoint[1], 0.0f};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  // With the drop point exactly over the centre there is no direction across, and the item gets
  // only the upward part.
  if (len > 0.0f) {
    dir[0] /= len;
    dir[1] /= len;
  }
  // Set after the horizontal part has been brought to length 1: a speed of 200 gives 200 across
  // and 50 upward.
  dir[2] = 0.25f;
  // Without a speed the item stays where it is; with one it follows a falling arc from trBase,
  // beginning at this time.
  item->pos.trType = speed > 0.0f ? TR_GRAVITY : TR_STATIONARY;
  item->pos.trTime = G_GetTime();
  std::memcpy(item->pos.trBase, at, sizeof(item->pos.trBase));
  for (int k = 0; k < 3; ++k) item->pos.trDelta[k] = speed > 0.0f ? dir[k] * speed : 0.0f;
  if (onEntity) {
    GameEntity* ground = G_GetEntity(actor->motion.groundEntNum);
    // The item takes over the entity the actor stands on as its ground.
    if (ground && ground->inUse) item->groundEntityNum = ground->number;
  }
  G_LinkEntity(item);
  Scr_AddEntity(item);
  // The item pushed on the line before is the one argument of the notice, so these two calls have
  // to stay in this order.
  Scr_Notify(ent, scr_const.weapon_dropped, 1);
}

void ActorScr_FireProjectile(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float* dir = nullptr;
  float toPoint[3];
  if (argDefined(0)) {
    float point[3];
    Scr_GetVector(0, point);
    float muzzle[3];
    float muzzleDir[3];
    if (!Actor_GetMuzzle(actor, muzzle, muzzleDir)) Actor_GetEyePosition(actor, muzzle);
    for (int k = 0; k < 3; ++k) toPoint[k] = point[k] - muzzle[k];
    // A point exactly at the muzzle has no direction; dir stays null then, as it does when no
    // point is given, and the choice is left to the firing routine.
    if (Vec3Normalize(toPoint) > 0.0f) dir = toPoint;
  }
  if (GameEntity* missile = Actor_FireProjectileAtEnemy(actor, dir)) Scr_AddEntity(missile);
}

void ActorScr_CheckGrenadeThrow(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float offset[3];
  Scr_GetVector(0, offset);
  const float spread = Scr_GetFloat(1);
  const char* methods[4];
  if (!readThrowMethods(2, methods)) return;
  float target[3];
  // Without an enemy sentient or a grenade left the call ends before planning, so a plan from an
  // earlier check stays as it was and nothing is pushed.
  if (!enemyGrenadeTarget(actor, target) || actor->grenadeammo < 1) return;
  planGrenadeThrow(actor, offset, target, spread, true, methods);
}

void ActorScr_CheckGrenadeThrowPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float offset[3];
  float target[3];
  Scr_GetVector(0, offset);
  Scr_GetVector(1, target);
  const bool adjustForBounce = Scr_GetInt(2) != 0;
  const char* methods[4];
  if (!readThrowMethods(3, methods)) return;
  if (actor->grenadeammo < 1) return;
  // The script's own target is also written into the actor's grenade plan and marked as chosen;
  // the check against the enemy does not do this.
  if (ActorGrenadePlan* p = Actor_GetGrenadePlan(actor)) {
    std::memcpy(p->throwTarget, target, sizeof(p->throwTarget));
    p->targetChosen = 1;
  }
  planGrenadeThrow(actor, offset, target, 0.0f, adjustForBounce, methods);
}

void ActorScr_CheckGrenadeLaunch(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float offset[3];
  Scr_GetVector(0, offset);
  float target[3];
  if (!enemyGrenadeTarget(actor, target)) return;
  // Unlike the throw checks, the launch checks do not look at grenadeammo.
  planGrenadeLaunch(actor, offset, target);
}

void ActorScr_CheckGrenadeLaunchPos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float offset[3];
  float target[3];
  Scr_GetVector(0, offset);
  Scr_GetVector(1, target);
  planGrenadeLaunch(actor, offset, target);
}

void ActorScr_IsFriendlyClearOfPoint(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  (void)Scr_GetEntity(0);
  float point[3];
  Scr_GetVector(1, point);
  const float radius = argDefined(2) ? Scr_GetFloat(2) : 0.0f;
  Scr_AddInt(Actor_NoFriendlyNear(actor, point, radius) ? 1 : 0);
}

// ---- movement checks and teleports ------------------------------------------------------------

void ActorScr_MayMoveToPoint(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float point[3];
  Scr_GetVector(0, point);
  const float distance = Scr_GetFloat(1);
  const bool wide = Scr_GetInt(2) != 0;
  // The margin is the extra length that must be clear beyond the walk: 50 units when the third
  // argument is set, otherwise 25.
  Scr_AddInt(mayWalkToward(actor, point, distance, wide ? 50.0f : 25.0f) ? 1 : 0);
}

void ActorScr_MayChargeTo(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float point[3];
  Scr_GetVector(0, point);
  // An actor linked to a parent cannot charge. ActorScr_MayChargeBetween has the same rule.
  if (EntHandle_GetEnt(actor->ent->parent)) {
    Scr_AddInt(0);
    return;
  }
  const float* o = actor->ent->currentOrigin;
  // A charge never crosses the line of a teammate's fire.
  if (actor->sentient && Actor_CrossesFriendlyFire(actor->sentient, o, point)) {
    Scr_AddInt(0);
    return;
  }
  const bool ok = chargeProbe(actor, o, point, true, 1);
  // The time is that of the check that passed, not of a charge that was made; a failed check
  // leaves the earlier time in place.
  if (ok) extrasOf(actor).chargeTime = G_GetTime();
  Scr_AddInt(ok ? 1 : 0);
}

void ActorScr_MayChargeBetween(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float from[3];
  float to[3];
  Scr_GetVector(0, from);
  Scr_GetVector(1, to);
  if (EntHandle_GetEnt(actor->ent->parent)) {
    Scr_AddInt(0);
    return;
  }
  // The walk starts from a given point, so the probe is told that it is not the actor's own
  // position, and the options begin one argument later. The friendly fire test of
  // ActorScr_MayChargeTo is not made here.
  const bool ok = chargeProbe(actor, from, to, false, 2);
  if (ok) extrasOf(actor).chargeTime = G_GetTime();
  Scr_AddInt(ok ? 1 : 0);
}

void ActorScr_Teleport(ScrEntRef self, uint32_t) { teleportCommon(self, TeleportKind::Normal); }
void ActorScr_ForceTeleport(ScrEntRef self, uint32_t) { teleportCommon(self, TeleportKind::Force); }
void ActorScr_TeleportWithin(ScrEntRef self, uint32_t) { teleportCommon(self, TeleportKind::Within); }

void ActorScr_StartTraverseArrival(ScrEntRef self, uint32_t) {
  if (Actor* actor = selfActor(self)) Actor_StartScriptedMove(actor, AI_STATE_NEGOTIATION);
}

// ---- sight, reacquire and the paths to the enemy ----------------------------------------------

void ActorScr_UpdateEnemySightFactor(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  float factor = 1.0f;
  // Only a player as the enemy has a factor worked out; for any other enemy, or none, 1 is stored
  // over the earlier value.
  if (enemy && enemy->sentient && enemy->client) factor = Actor_GetTargetVisibilityFactor(actor, enemy->sentient);
  extrasOf(actor).sightFactor = factor;
}

void ActorScr_FindReacquireStep(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float step = Scr_GetFloat(0);
  Scr_AddInt(Actor_FindReacquireStep(actor, step) ? 1 : 0);
}

void ActorScr_FindPathToEnemy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const bool exact = argDefined(0) && Scr_GetInt(0) != 0;
  Actor_PathToEnemy(actor, exact);
}

void ActorScr_FindPathTowardEnemy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const bool exact = argDefined(0) && Scr_GetInt(0) != 0;
  Actor_PathTowardEnemy(actor, exact);
}

void ActorScr_TrimPathToEnemySight(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  // The trimming works on the path itself, so a path the actor is still following is refused.
  if (!Actor_PathIsEmptyOrFlagged(actor)) {
    Scr_Error("the path is still being followed");
    return;
  }
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy || !Path_Exists(&actor->path)) {
    Scr_AddInt(0);
    return;
  }
  float target[3];
  Sentient_GetLastKnownPosition(actor->sentient, enemy, target);
  // The search state lives for this one call, so each call starts over and makes a single step.
  PathSightSearch search;
  Path_InitSightSearch(&actor->path, &search);
  Scr_AddInt(Path_SightSearchStep(&actor->path, &search, actor, actor->maxsightdistsqrd, target,
                                  static_cast<int32_t>(enemy->number)));
}

void ActorScr_StartReacquire(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (!Actor_PathIsEmptyOrFlagged(actor)) {
    Scr_Error("the path is still being followed");
    return;
  }
  Scr_AddInt(Actor_StartReacquireMove(actor) ? 1 : 0);
}

void ActorScr_EnterNonCombat(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  // The substate set below belongs to the exposed state, so that state must be on top; otherwise
  // the call does nothing.
  if (!enemy || !enemy->sentient || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED) return;
  // The last sighting is dated 5 seconds ahead: at time 10000 it reads 15000, so the time since
  // the enemy was seen stays below zero until then.
  if (SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy->sentient)) info->lastSeenTime = G_GetTime() + 5000;
  Actor_SetSubState(actor, ACTOR_EXPOSED_NONCOMBAT);
}

// ---- aim blends and additive animations ---------------------------------------------------------

void ActorScr_SetAimBlendAnims(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float timeIn = Scr_GetFloat(0);
  const float timeOut = Scr_GetFloat(1);
  // A blend in may take no time, but a blend out must take some, since its rate is a plain
  // division.
  if (timeIn < 0.0f || timeOut <= 0.0f) {
    Scr_Error("the blend times");
    return;
  }
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(actor->ent);
  if (!tree) return;
  uint16_t anims[3];
  // The three animations follow the two times, as arguments 2 to 4. All are read before the record
  // is written, so the new set goes in as a whole.
  for (uint32_t i = 0; i < 3; ++i) anims[i] = static_cast<uint16_t>(Scr_GetAnim(2 + i, tree->anims) & 0xFFFFu);
  GScrAimBlend& b = extrasOf(actor).aimBlend;
  // A rate is the share of the blend made in a second: 0.25 seconds gives 4. A time of 0 is stored
  // as rate 0, which the reader has to take as no blend time and not as standing still.
  b.rateIn = timeIn > 0.0f ? 1.0f / timeIn : 0.0f;
  b.rateOut = 1.0f / timeOut;
  std::memcpy(b.anims, anims, sizeof(b.anims));
  b.animsSet = 1;
}

void ActorScr_StartAimBlend(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float seconds = Scr_GetFloat(0);
  const bool reverse = argDefined(1) && Scr_GetInt(1) != 0;
  GScrAimBlend& b = extrasOf(actor).aimBlend;
  if (!b.animsSet) {
    Scr_Error("SetAimBlendAnims first");
    return;
  }
  b.running = 1;
  b.reverse = reverse ? 1 : 0;
  b.startTime = G_GetTime();
  // Kept in milliseconds: 1.5 seconds gives 1500. Negative times count as 0, and very large ones
  // stop at the integer range.
  b.duration = gscr::saturatedInt(std::max(0.0f, seconds) * 1000.0f);
}

void ActorScr_SetAimBlendTime(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const float seconds = Scr_GetFloat(0);
  GScrAimBlend& b = extrasOf(actor).aimBlend;
  // Changes only a running blend. The start time is kept, so the new duration counts from the
  // original start and can already be over.
  if (b.running) b.duration = gscr::saturatedInt(std::max(0.0f, seconds) * 1000.0f);
}

void ActorScr_BlendAdditiveAnims(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(actor->ent);
  if (!tree) return;
  const uint32_t a = Scr_GetAnim(0, tree->anims) & 0xFFFFu;
  const uint32_t b = Scr_GetAnim(1, tree->anims) & 0xFFFFu;
  const float weight = Scr_GetFloat(2);
  const float time = Scr_GetFloat(3);
  const float rate = Scr_GetFloat(4);
  const int32_t top = actor->stateStack[actor->stateLevel];
  // The blend is made only while the prone fade is active and the actor is not in a traversal;
  // otherwise the call ends without an error.
  if (!actor->proneFade.active || top == AI_STATE_NEGOTIATION) return;
  DObj* obj = Com_GetServerDObjForEnt(actor->ent);
  if (!obj) return;
  // Both animations get the same goal weight, time and rate; the entity is then marked so that the
  // change is not missed.
  XAnimSetGoalWeight(obj, a, weight, time, rate, 0, 0, false);
  XAnimSetGoalWeight(obj, b, weight, time, rate, 0, 0, false);
  GScr_MarkEntAnimChanged(actor->ent, obj);
}

// ---- cover script, melee and node groups ---------------------------------------------------------

void ActorScr_StartCoverScript(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (!node) return;
  const AnimScriptRecord* script = nullptr;
  // A node without a script ends the call here, before the state or the path has been touched.
  if (!Actor_GetNodeScript(actor, node, &script)) return;
  // The script has to be in place before the state is set, so that entering the exposed state can
  // find it.
  actor->pendingScripts[0] = script;
  Actor_SetState(actor, AI_STATE_EXPOSED);
  Actor_ClearPath(actor);
  std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
}

void ActorScr_WasMeleedBy(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  constexpr int32_t MOD_MELEE = 8;
  // The player's melee names its target in the player state.
  const bool meleed =
      actor->damagemod == MOD_MELEE && other->client && other->client->ps.meleeChargeEnt == actor->ent->number;
  Scr_AddInt(meleed ? 1 : 0);
}

void ActorScr_AllowNodeGroup(ScrEntRef self, uint32_t) { setNodeGroup(self, true); }
void ActorScr_DisallowNodeGroup(ScrEntRef self, uint32_t) { setNodeGroup(self, false); }

// ---- face node --------------------------------------------------------------------------------

void ActorScr_GetFaceNodePos(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (!Actor_UpdateFaceNode(actor) || actor->faceNode <= 0) return;
  // faceNode holds the node index plus one, which leaves 0 for none: a value of 8 means node 7.
  if (const PathNode* node = Path_NodeFromIndex(actor->faceNode - 1)) Scr_AddVector(node->origin);
}

// ---- aim angles -------------------------------------------------------------------------------

// Pitch and yaw toward the aim: along to - from, or from `from` to the
// target point; with the clamp, each kept within the actor's aim limits
// around its facing.
void ActorScr_GetAimAngles(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  float from[3];
  float to[3];
  float target[3];
  Scr_GetVector(0, from);
  Scr_GetVector(1, to);
  const bool useDirection = Scr_GetInt(2) != 0;
  Scr_GetVector(3, target);
  (void)Scr_GetFloat(4);
  (void)Scr_GetInt(5);
  const bool clamp = Scr_GetInt(6) != 0;
  const float* end = useDirection ? to : target;
  const float dir[3] = {end[0] - from[0], end[1] - from[1], end[2] - from[2]};
  float angles[3];
  VecToAngles(dir, angles);
  if (clamp) {
    const float facing = actor->ent->currentAngles[1];
    // The two limits are put in order first, since std::clamp needs the low bound below the high
    // one whichever sign the actor's data gives to left and right.
    const float yawLow = std::min(actor->leftaimlimit, actor->rightaimlimit);
    const float yawHigh = std::max(actor->leftaimlimit, actor->rightaimlimit);
    const float pitchLow = std::min(actor->upaimlimit, actor->downaimlimit);
    const float pitchHigh = std::max(actor->upaimlimit, actor->downaimlimit);
    // The limits are relative to the facing, so the yaw is clamped as a difference and the facing
    // added back. With a facing of 90, a target at 170 and limits of -45 and 45, the difference of
    // 80 becomes 45 and the yaw 135.
    const float yaw = std::clamp(AngleDelta(angles[1], facing), yawLow, yawHigh);
    angles[1] = facing + yaw;
    // Pitch as a signed angle: down from the horizon is positive.
    angles[0] = std::clamp(AngleDelta(angles[0], 0.0f), pitchLow, pitchHigh);
  }
  const float out[3] = {angles[0], angles[1], 0.0f};
  Scr_AddVector(out);
}
