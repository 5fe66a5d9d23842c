// The actor's side of damage: the share of a hit it holds back, the record
// of the last hit scripts read, the pain push and the entry into the death
// state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_pain.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Names of the hit locations the damage code passes, as scripts read them
// back from "damagelocation".
constexpr const char* HIT_LOCATION_NAMES[] = {
    "none",           "helmet",          "head",           "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",       "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",      "left_foot",      "gun",            "shield",
};
constexpr int32_t HIT_LOCATION_COUNT = sizeof(HIT_LOCATION_NAMES) / sizeof(HIT_LOCATION_NAMES[0]);
// The full weapon name the record keeps is cut at this many characters.
constexpr int32_t DAMAGE_WEAPON_NAME_SIZE = 1024;

// Yaw of the hit's direction relative to the entity, wrapped to
// [-180, 180) and cut to whole degrees.
int32_t hitYaw(const GameEntity* ent, const float* dir) {
  const float yaw = VecToYaw(dir);
  return static_cast<int32_t>(AngleDelta(yaw, ent->currentAngles[1]));
}

void recordHit(Actor* actor, int32_t damage, const float* dir, int32_t hitLoc, bool withWeapon, int32_t mod,
               uint32_t weapon) {
  actor->damagetaken = damage;
  if (dir) {
    actor->damageyaw = hitYaw(actor->ent, dir);
    std::memcpy(actor->damagedir, dir, sizeof(actor->damagedir));
  } else {
    actor->damageyaw = 0;
    actor->damagedir[0] = actor->damagedir[1] = actor->damagedir[2] = 0.0f;
  }
  const char* where = hitLoc >= 0 && hitLoc < HIT_LOCATION_COUNT ? HIT_LOCATION_NAMES[hitLoc] : "none";
  ScrString_SetText(&actor->damagelocation, where);
  if (withWeapon) {
    char name[DAMAGE_WEAPON_NAME_SIZE];
    BG_GetWeaponNameComplete(weapon, false, name, sizeof(name));
    ScrString_SetText(&actor->damageweapon, name);
    actor->damagemod = mod;
  }
}

const ActorStateHandlers* topRow(const Actor* actor) {
  return Actor_GetStateHandlers(actor->species, actor->stateStack[actor->stateLevel]);
}

// "alert", the alert level an attack raises an actor to at least.
constexpr int32_t ALERT_LEVEL_ALERT = 2;

// Within this height of its claimed node and this distance in the plane
// of the node's offset position an actor stands at the node.
constexpr float AT_NODE_HEIGHT = 80.0f;
constexpr float AT_NODE_RADIUS = 15.0f;

bool isAtClaimedNode(const Actor* actor, const float* point) {
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (!node) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if (std::fabs(point[2] - origin[2]) > AT_NODE_HEIGHT) return false;
  const float dx = point[0] - actor->nodeoffsetpos[0], dy = point[1] - actor->nodeoffsetpos[1];
  return dx * dx + dy * dy <= AT_NODE_RADIUS * AT_NODE_RADIUS;
}

// The actor waits at its ambush node: the node is kept for its team while
// an ambush wait runs or the node is an ambush node.
constexpr int32_t AMBUSH_NODE_USE_MS = 15000;
void startAmbushWait(Actor* actor) {
  actor->atAmbushNode = 1;
  actor->keepclaimednode = 0;
  actor->requestarrivalnotify = 0;
  PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (node && (actor->ambushWaitStartTime || node->type == NODE_AMBUSH)) {
    static_assert(AMBUSH_NODE_USE_MS == PATH_DANGER_MS, "the team-use mark lasts as long as the ambush hold");
    Path_MarkNodeUsedByTeam(node, actor->sentient->team);
  }
}

bool animscriptedOnSimulatedStack(const Actor* actor) {
  for (uint32_t i = 0; i <= actor->simulatedStateLevel && i < ACTOR_STATE_STACK_SIZE; ++i)
    if (actor->simulatedStateStack[i] == AI_STATE_ANIMSCRIPTED) return true;
  return false;
}

}  // namespace

void Actor_Pain(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
                const float* dir, int32_t hitLoc, uint32_t weapon) {
  Actor* actor = self->actor;
  if (!actor || !actor->inUse) return;
  recordHit(actor, damage, dir, hitLoc, attacker != nullptr, mod, weapon);
  if (const ActorStateHandlers* row = topRow(actor); row && row->pain)
    row->pain(actor, attacker, damage, point, mod, dir, hitLoc);
  // The state's pain may have freed the entity.
  if (!actor->inUse || actor->ent != self) return;
  Sentient* sentient = actor->sentient;
  if (sentient) EntHandle_SetEnt(&sentient->lastattacker, attacker);
  // What the actor knows: who shot at it and when (pacifists and enemy
  // selection read it); being shot at makes it at least alert.
  if (attacker && attacker->sentient && attacker->sentient != sentient) {
    Actor_RecordAttack(actor, attacker);
    actor->alertlevel = std::max(actor->alertlevel, ALERT_LEVEL_ALERT);
  }
  if (actor->doingambush && isAtClaimedNode(actor, self->currentOrigin)) startAmbushWait(actor);
  if (sentient && !sentient->syncedmeleetarget && actor->allowpain && actor->minpaindamage < damage) {
    if (Actor_PushState(actor, AI_STATE_PAIN)) {
      Actor_SetPainAttacker(actor, attacker);
      Actor_KillAnimScript(actor);
    }
  }
}

void Actor_Die(GameEntity* self, GameEntity* inflictor, GameEntity* attacker, int32_t damage, int32_t mod,
               uint32_t weapon, const float* dir, int32_t hitLoc) {
  Actor* actor = self->actor;
  if (!actor || !actor->inUse) return;
  if (actor->stateStack[actor->stateLevel] != AI_STATE_DEATH) {
    recordHit(actor, damage, dir, hitLoc, inflictor != nullptr, mod, weapon);
    Actor_SetState(actor, AI_STATE_DEATH);
    actor->motion.isAlive = 0;
    if (actor->sentient) EntHandle_SetEnt(&actor->sentient->lastattacker, attacker);
    ScrString_Set(&self->targetname, 0);
    Actor_KillAnimScript(actor);
  }
  if (Actor_IsFlagClear(actor)) self->flags |= 0x1;
}

bool Actor_IsHitOnFrontShield(const Actor* actor, const float* dir) {
  if (!dir || !(actor->frontshieldanglecos < 1.0f) || !actor->ent) return false;
  float forward[3];
  AngleVectors(actor->ent->currentAngles, forward, nullptr, nullptr);
  float f[2] = {forward[0], forward[1]};
  float d[2] = {dir[0], dir[1]};
  const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1]);
  const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (fl <= 0.0f || dl <= 0.0f) return false;
  // The damage direction points from the attacker to the entity: a hit on
  // the front comes against the forward vector.
  const float dot = -(f[0] * d[0] + f[1] * d[1]) / (fl * dl);
  return dot > actor->frontshieldanglecos;
}

int32_t Actor_GetDamageHeldBack(Actor* actor, int32_t damage, const float* dir) {
  int32_t held = 0;
  const GameEntity* ent = actor->ent;
  if (ent && damage >= ent->health && !actor->allowdeath && !actor->damageshield &&
      animscriptedOnSimulatedStack(actor)) {
    actor->delayeddeath = 1;
    // Left at 1 health (nothing held back from an entity already at 0 or
    // below, where the difference could pass the integer range).
    held = ent->health > 0 ? damage - ent->health + 1 : 0;
  }
  if (Actor_IsHitOnFrontShield(actor, dir))
    held = static_cast<int32_t>(static_cast<float>(damage) * Actor_GetFrontShieldDamageReduction());
  return held;
}

int32_t Actor_ApplyDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, int32_t damage,
                          const float* dir, const float* point, int32_t mod, uint32_t weapon, int32_t hitLoc) {
  Actor* actor = ent->actor;
  if (!actor || !actor->inUse || !ent->takeDamage || damage <= 0) return 0;
  const int32_t before = ent->health;
  G_Damage(ent, inflictor, attacker, dir, point, damage, 0, mod, weapon, hitLoc, 0);
  return before - ent->health;
}
