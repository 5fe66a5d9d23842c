// Noticing live grenades.
#include "game/ai/actor_grenade.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_orient.h"
#include "bgame/bg_events.h"
#include "game/g_events.h"
#include "game/ai/ai_events.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_trace.h"
#include "script/scr_vm.h"

namespace {

// Reads only the entry at stateLevel, so a throw-back further down the stack does not count. The
// range check must come first, because level indexes both stacks.
bool throwingBack(const Actor* actor) {
  const uint32_t level = actor->stateLevel;
  return level < ACTOR_STATE_STACK_SIZE && actor->stateStack[level] == AI_STATE_GRENADE &&
         actor->subStateStack[level] == ACTOR_GRENADE_THROWBACK;
}

// The sentient of the entity that threw the grenade, or null.
const Sentient* throwerOf(const GameEntity* grenade) {
  // ownerNum is read only when hasOwner is set. An owner whose entity is no longer in use counts
  // as no thrower.
  if (!grenade->hasOwner) return nullptr;
  const GameEntity* owner = G_GetEntity(grenade->ownerNum);
  return owner && owner->inUse ? Sentient_ForEntity(owner) : nullptr;
}

// The grenade each slot holds: its entity number and spawn time, so a
// slot or an entity taken by another never reads as held.
struct HeldGrenade {
  // The shift by one lets zeroed memory mean empty: entity 0 is stored as 1.
  int32_t entnum;  // entity number + 1, 0 none
  // Tells the grenade from a later entity that was given the same number.
  int32_t spawnTime;
};
// Indexed by the actor's slot, so an actor holds one grenade at most.
HeldGrenade g_held[ACTOR_MAX_COUNT] = {};

// Null for a slot outside the table; the callers test for it before they read or write.
HeldGrenade* heldOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_held[slot] : nullptr;
}

// The result is above 0 in each case, which Actor_PlanGrenadeArc needs because it divides by it. A
// missing dvar, 0 or a negative value gives the default.
float levelGravity() {
  const dvar* g = bg_dvars.g_gravity;
  const float value = g ? g->current.value : 0.0f;
  return value > 0.0f ? value : ACTOR_GRENADE_DEFAULT_GRAVITY;
}

constexpr int32_t ARC_TRACE_MASK = 0x1;  // solid world and brushes

}  // namespace

// Solves for a speed across and a speed up, then walks the flight in straight pieces against the
// world. velocityOut is written only when the whole test passes.
bool Actor_PlanGrenadeArc(const Actor* actor, const float* from, const float* to, float speed, float* velocityOut,
                          bool high) {
  const float g = levelGravity();
  const float dx = to[0] - from[0];
  const float dy = to[1] - from[1];
  const float dz = to[2] - from[2];
  const float d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d) || !std::isfinite(dz)) return false;
  float v2;  // speed squared
  if (speed > 0.0f) {
    v2 = speed * speed;
  } else {
    // Least launch speed, squared, that reaches the target. With g 800, d 200 and dz 0 it is 800 *
    // 200 = 160000, a speed of 400, and tanAngle below becomes 1, a 45 degree throw.
    v2 = g * (dz + std::sqrt(dz * dz + d * d));
    // For a target far below, dz and the root can cancel to 0; the floor keeps some speed across.
    if (v2 <= 0.0f) v2 = 1.0f;
  }
  float horiz;  // speed across
  float vert;   // speed up
  if (d < 1.0f) {
    // Straight up or down: up with the speed that peaks at the target.
    horiz = 0.0f;
    // With g 800 and a target 100 above, this is sqrt(160000) = 400. A target below gets 0, a
    // plain drop.
    vert = dz > 0.0f ? std::sqrt(2.0f * g * dz) : 0.0f;
    if (speed > 0.0f && vert > speed) return false;
  } else {
    // The arc of least speed is the one where both roots meet.
    float tanAngle = v2 / (g * d);
    if (speed > 0.0f) {
      // Negative when the target is out of reach at this speed. Speed 400 under g 800 reaches 200
      // on level ground, where the value is exactly 0.
      const float disc = v2 * v2 - g * (g * d * d + 2.0f * dz * v2);
      if (disc < 0.0f) return false;
      const float root = std::sqrt(disc);
      tanAngle = (high ? v2 + root : v2 - root) / (g * d);
    }
    // The cosine comes straight from the tangent, so no angle is computed.
    const float cosAngle = 1.0f / std::sqrt(1.0f + tanAngle * tanAngle);
    const float v = std::sqrt(v2);
    horiz = v * cosAngle;
    vert = v * cosAngle * tanAngle;
  }
  // Below 1 unit across, dx / d could divide by zero, so the horizontal parts are set to 0.
  const float vel[3] = {d < 1.0f ? 0.0f : dx / d * horiz, d < 1.0f ? 0.0f : dy / d * horiz, vert};
  if (!std::isfinite(vel[0]) || !std::isfinite(vel[1]) || !std::isfinite(vel[2])) return false;
  // The flight time: across at the horizontal speed, or up to the peak.
  const float flight = horiz > 0.0f ? d / horiz : (vert > 0.0f ? vert / g : 0.0f);
  // The thrower's own body must not block the arc that starts at it.
  const uint16_t ignore = actor && actor->ent ? static_cast<uint16_t>(actor->ent->number) : ENTITYNUM_NONE;
  float prev[3] = {from[0], from[1], from[2]};
  // Stops one short of the segment count, so the last eighth goes untested: a flight of 0.8 s is
  // checked at 0.1 to 0.7 s.
  for (int32_t i = 1; i < ACTOR_GRENADE_ARC_SEGMENTS; ++i) {
    const float t = flight * static_cast<float>(i) / ACTOR_GRENADE_ARC_SEGMENTS;
    const float at[3] = {from[0] + vel[0] * t, from[1] + vel[1] * t, from[2] + vel[2] * t - 0.5f * g * t * t};
    if (!G_LocationalTracePassed(prev, at, ignore, ENTITYNUM_NONE, ARC_TRACE_MASK)) return false;
    std::memcpy(prev, at, sizeof(prev));
  }
  std::memcpy(velocityOut, vel, sizeof(vel));
  return true;
}

bool Actor_PickUpGrenade(Actor* actor) {
  GameEntity* grenade = EntHandle_GetEnt(actor->grenade);
  HeldGrenade* held = heldOf(actor);
  if (!grenade || !grenade->inUse || !held) return false;
  // The trajectory is rebuilt to rest at the current origin; a base or delta left from the flight
  // would still describe the old path.
  grenade->pos.trType = TR_STATIONARY;
  std::memcpy(grenade->pos.trBase, grenade->currentOrigin, sizeof(grenade->pos.trBase));
  std::memset(grenade->pos.trDelta, 0, sizeof(grenade->pos.trDelta));
  held->entnum = grenade->number + 1;
  held->spawnTime = grenade->spawnTime;
  G_AddEvent(grenade, EV_GRENADE_PICKUP, 0);
  // A throw straight up or down has no heading, so the actor's orientation is left alone.
  if (const ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
      plan && (plan->velocity[0] != 0.0f || plan->velocity[1] != 0.0f)) {
    actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
    // Radians to degrees: a velocity of (0, 300) gives yaw 90.
    actor->codeOrient.yaw = std::atan2(plan->velocity[1], plan->velocity[0]) * 57.29578f;
  }
  if (actor->ent) {
    // From here on throwerOf names this actor, as it reads ownerNum and hasOwner together.
    grenade->ownerNum = actor->ent->number;
    grenade->hasOwner = 1;
  }
  return true;
}

// Clears the record only; the entity, its owner and the actor's grenade handle stay as they are.
void Actor_ReleaseHeldGrenade(Actor* actor) {
  if (HeldGrenade* held = heldOf(actor)) *held = HeldGrenade{};
}

// The record alone is not enough: the actor's handle must still lead to this same grenade.
bool Grenade_IsHeldByActor(const GameEntity* grenade, const Actor* actor) {
  const HeldGrenade* held = actor ? heldOf(actor) : nullptr;
  return grenade && held && held->entnum == grenade->number + 1 && held->spawnTime == grenade->spawnTime &&
         EntHandle_GetEnt(actor->grenade) == grenade;
}

void Actor_Grenade_OnPing(Actor* actor, GameEntity* grenade) {
  if (!actor || !actor->ent || !actor->sentient || !grenade) return;
  if (throwingBack(actor)) return;
  const bool grenadeWeapon = Grenade_IsGrenade(grenade);
  if (grenadeWeapon && EntHandle_GetEnt(actor->grenade) && Actor_RepingKnownGrenade(actor, grenade)) return;
  const float awareness = actor->grenadeawareness;
  // Written as a negation so that NaN is turned away along with 0 and below.
  if (!(awareness > 0.0f)) return;
  // Busy with an enemy, an actor may miss it.
  if (Sentient_GetEnemy(actor->sentient) && static_cast<float>(G_RandomInt15()) > awareness * 32767.0f) return;
  Actor_RaiseAlertLevel(actor);
  const Sentient* thrower = throwerOf(grenade);
  // The mask holds one bit per team; & 31 keeps the shift within 32 bits.
  if (thrower && (Sentient_EnemyMask(thrower->team) & (1u << (actor->sentient->team & 31)))) {
    // Must equal the number of values pushed for the notify, so it stays 0 when nothing is pushed.
    uint32_t args = 0;
    if (Scr_IsSystemActive()) {
      Scr_AddEntity(grenade);
      args = 1;
    }
    Scr_Notify(actor->ent, ScrString_InternConst("grenade danger"), args);
  }
  // The notify's scripts may have freed either entity.
  if (!actor->inUse || !grenade->inUse || !grenadeWeapon) return;
  Actor_OnGrenadeNoticed(actor, grenade);
}

void Actor_InstallGrenadeReactions() { AIEvent_SetGrenadePingReaction(Actor_Grenade_OnPing); }

bool Actor_NoFriendlyNear(const Actor* actor, const float* point, float radius) {
  // Without a sentient there is no team to look for, so the point counts as clear.
  if (!actor->sentient) return true;
  const float r = radius > 0.0f ? radius : ACTOR_FRIENDLY_CLEAR_RADIUS;
  const int32_t team = actor->sentient->team;
  const uint32_t mask = 1u << (team & 31);
  for (Sentient* s = Sentient_First(mask); s; s = Sentient_Next(s, mask)) {
    // The team is compared again because & 31 folds numbers 32 apart onto one bit.
    if (s == actor->sentient || s->team != team) continue;
    const GameEntity* ent = s->ent;
    if (!ent || !ent->inUse || ent->health <= 0) continue;
    float at[3];
    Sentient_GetOrigin(s, at);
    const float dx = at[0] - point[0];
    const float dy = at[1] - point[1];
    const float dz = at[2] - point[2];
    // Compares squares to avoid a root; a body exactly on the radius counts as near.
    if (dx * dx + dy * dy + dz * dz <= r * r) return false;
  }
  return true;
}
