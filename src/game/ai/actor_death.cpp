// The death state.
#include "game/ai/actor_death.h"

#include <cstring>

#include "bgame/bg_trajectory.h"
#include "collision/cm_public.h"
#include "core/hook_records.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_state.h"
#include "game/ai/corpse.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"
#include "game/g_scr_load.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"

namespace {

// Carries an actor from its death to the point where its body can become a corpse. Start sets the
// health to zero, gives up the actor's node, prepares the plant record and enters the DYING
// sub-state. Each think then announces the death if that is due, keeps the death script going,
// lets the body fall and answers ACTOR_THINK_DIED once the script has run out. Fall speeds live in
// a table indexed by actor slot, not in the actor, so Start has to zero the slot before the first
// fall.
constexpr uint32_t DEATH_DROPPED_MASK = 0x4u;
constexpr uint32_t FALL_MASK_DROP = 0x200C000u;
constexpr float FALL_ACCEL = 15.0f;
constexpr float FRAME_SECONDS = 0.05f;
constexpr int32_t ORIENT_DONT_CHANGE_RELATIVE = 2;

ActorDeathEventSink g_deathSink;
// The fall speed of each actor slot's body (units/s, negative down).
float g_fallSpeed[ACTOR_MAX_COUNT];

float& fallSpeedOf(const Actor* actor) { return g_fallSpeed[Actor_GetSlotIndex(actor)]; }

int32_t& subState(Actor* actor) { return actor->subStateStack[actor->stateLevel]; }

void emptyFinish(Actor*, int32_t) {}
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}

constexpr ActorStateHandlers DEATH_ROW{
    .start = Actor_Death_Start,
    .finish = emptyFinish,
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_Death_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

}  // namespace

void Actor_SetDeathEventSink(ActorDeathEventSink sink) { g_deathSink = sink; }

namespace {
const HookRecordRegistration ACTOR_SET_DEATH_EVENT_SINK_RECORD{
    "Actor_SetDeathEventSink", [] { return hookRecord(&g_deathSink); },
    HOOK_POINTER(decltype(g_deathSink), sink, HOOK_USE_NEEDED)};
}  // namespace

bool Actor_Death_Start(Actor* actor, int32_t) {
  GameEntity* ent = actor->ent;
  if (!ent) return true;
  if (ent->health > 0) {
    ent->health = 0;
    // A script that put a living actor to death hears of it (nothing when
    // no script runs).
    Scr_Error();
  }
  Sentient* s = actor->sentient;
  if (s && s->team >= TEAM_AXIS && s->team <= TEAM_THREE) {
    if (PathNode* nearest = Sentient_GetNearestNode(s)) Path_MarkNodeDangerous(nearest, s->team);
  }
  Actor_ClearKeepNode(actor);
  if (s && s->node) Path_ReleaseNode(s, 0);
  ent->clipmask &= ~DEATH_DROPPED_MASK;
  actor->motion.contentMask &= ~DEATH_DROPPED_MASK;
  fallSpeedOf(actor) = 0.0f;
  PlantRecord* plant = Actor_GetPlant(actor);
  *plant = PlantRecord{};
  // A body that is attached to another entity, runs without physics or moves on one of the
  // trajectory types in this range gets its place from elsewhere, so its freshly emptied plant
  // record stays unused.
  const bool placedByOthers = actor->animMode == ACTOR_ANIMMODE_NOPHYSICS || ent->parent || ent->tagInfo ||
                              (ent->pos.trType >= TR_LINEAR_LATE && ent->pos.trType <= TR_FIXED);
  if (!placedByOthers) {
    Plant_StartCorpse(plant);
    Corpse_UpdatePlant(ent, 0);
  }
  subState(actor) = ACTOR_DEATH_DYING;
  return true;
}

void Actor_AnnounceDeath(Actor* actor) {
  if (g_deathSink) g_deathSink(actor, AI_EVENT_DEATH);
  if (actor->sentient) Sentient_SetDead(actor->sentient);
  Actor_ClearPath(actor);
}

void Actor_Death_Fall(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent || !(ent->flags & FL_FOLLOWS_GROUND)) return;
  ActorPhys_StoreGroundEntityPos(&actor->motion);
  actor->requestedAnimMode = ACTOR_ANIMMODE_NOPHYSICS;
  float& speed = fallSpeedOf(actor);
  speed -= FALL_ACCEL;
  // One frame's drop from the new speed: the first frame reaches -15 units/s and moves 0.75 units
  // down, the second -30 and 1.5 units.
  float end[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2] + speed * FRAME_SECONDS};
  TraceResult tr{};
  G_Trace(&tr, ent->currentOrigin, end, 0, static_cast<int32_t>(ent->clipmask & ~FALL_MASK_DROP));
  // Only a hit on the world shortens the step; after any other hit the body still moves the full
  // distance.
  if (tr.fraction < 1.0f && tr.hitType == TRACE_HITTYPE_ENTITY && tr.hitId == CM_ENTITYNUM_WORLD) {
    for (int k = 0; k < 3; ++k) end[k] = ent->currentOrigin[k] + (end[k] - ent->currentOrigin[k]) * tr.fraction;
  }
  // The entity and its motion state hold separate copies of the position, and both must get the
  // result.
  std::memcpy(ent->currentOrigin, end, sizeof(end));
  std::memcpy(actor->motion.pos, end, sizeof(end));
}

int32_t Actor_Death_Think(Actor* actor) {
  actor->debugStateName = "death";
  GameEntity* ent = actor->ent;
  if (!ent) return ACTOR_THINK_DONE;
  const int32_t now = G_GetTime();
  // Widened to 64 bits before subtracting, so the difference of two 32-bit times can't overflow.
  const int64_t elapsed = static_cast<int64_t>(now) - actor->stateTime;
  if (subState(actor) == ACTOR_DEATH_DYING && elapsed >= ACTOR_DEATH_ANNOUNCE_MS) {
    Actor_AnnounceDeath(actor);
    subState(actor) = ACTOR_DEATH_ANNOUNCED;
  }
  const AnimScriptRecord* death = Actor_GetSpeciesScript(actor, ANIMSCRIPT_DEATH);
  // On the first thinks the current script may not be the death script yet, so both tests are
  // needed: without the first, any idle script would end the death at once.
  if (actor->script == death && !Actor_IsAnimScriptRunning(actor)) {
    // A death script shorter than 800 ms ends before the timed announcement. The sub-state makes
    // sure the death is told here, and not a second time.
    if (subState(actor) == ACTOR_DEATH_DYING) {
      Actor_AnnounceDeath(actor);
      subState(actor) = ACTOR_DEATH_ANNOUNCED;
    }
    return ACTOR_THINK_DIED;
  }
  actor->codeOrient.mode = ORIENT_DONT_CHANGE_RELATIVE;
  Actor_StartDeathScript(actor);
  Actor_Death_Fall(actor);
  Actor_PostThink(actor);
  if (Plant_IsCorpsePlant(Actor_GetPlant(actor))) Corpse_UpdatePlant(ent, 1);
  if (elapsed >= ACTOR_DEATH_NONSOLID_MS) {
    ent->contents = ACTOR_DEATH_CONTENTS;
    G_LinkEntity(ent);
  }
  return ACTOR_THINK_DONE;
}

void Actor_InstallDeathState() {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species)
    Actor_SetStateHandlers(species, AI_STATE_DEATH, &DEATH_ROW);
}
