// The actor's side of damage: the share of a hit it holds back, the record
// of the last hit scripts read, the pain push and the entry into the death
// state.
#include <cmath>
#include <cstring>

#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/sentient.h"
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
  // selection read it). Ambush waits come with their module.
  if (attacker) Actor_RecordAttack(actor, attacker);
  if (sentient && !sentient->syncedmeleetarget && actor->allowpain && actor->minpaindamage < damage) {
    if (Actor_PushState(actor, AI_STATE_PAIN)) Actor_KillAnimScript(actor);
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
    held = damage - ent->health + 1;
  }
  if (Actor_IsHitOnFrontShield(actor, dir))
    held = static_cast<int32_t>(static_cast<float>(damage) * Actor_GetFrontShieldDamageReduction());
  return held;
}

int32_t Actor_ApplyDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, int32_t damage,
                          const float* dir, const float* point, int32_t mod, uint32_t weapon, int32_t hitLoc) {
  Actor* actor = ent->actor;
  if (!actor || !actor->inUse || !ent->takeDamage || damage <= 0) return 0;
  const int32_t held = Actor_GetDamageHeldBack(actor, damage, dir);
  const int32_t lost = damage - held;
  if (held) {
    if (Scr_IsSystemActive()) {
      Scr_AddInt(held);
      Scr_Notify(ent, scr_const.damage_notdone, 1);
    } else {
      Scr_Notify(ent, scr_const.damage_notdone, 0);
    }
  }
  ent->health -= lost;
  if (ent->health <= 0) {
    const EntityHandler* row = G_GetEntityHandler(ent->handler);
    if (row->die) row->die(ent, inflictor, attacker, lost, mod, weapon, dir, hitLoc);
  } else {
    const EntityHandler* row = G_GetEntityHandler(ent->handler);
    if (row->pain) row->pain(ent, attacker, lost, point, mod, dir, hitLoc, weapon);
  }
  return lost;
}
