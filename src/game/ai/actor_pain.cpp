// The pain and flashbanged states.
#include "game/ai/actor_pain.h"

#include <cstring>

#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_events.h"
#include "game/ai/ai_perception_dvars.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_vm.h"

namespace {

// One record per actor slot, kept beside the actors and reached through painOf. An attacker handle
// of 0 means that there is none or that the team has already been told.
struct PainRecord {
  int32_t startTime;
  EntHandle attacker;
};
PainRecord g_pain[ACTOR_MAX_COUNT];

// Gives null when the slot index falls outside the table, so each caller tests the result before
// it reads or writes.
PainRecord* painOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_pain[slot] : nullptr;
}

bool topIs(const Actor* actor, int32_t state) {
  return actor->stateLevel < ACTOR_STATE_STACK_SIZE && actor->stateStack[actor->stateLevel] == state;
}

void emptyFinish(Actor*, int32_t) {}
// A further hit while one of these states handles the actor does nothing through this handler.
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}

constexpr ActorStateHandlers PAIN_ROW{
    .start = Actor_Pain_Start,
    .finish = emptyFinish,
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_Pain_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

constexpr ActorStateHandlers FLASHBANGED_ROW{
    .start = Actor_Flashbanged_Start,
    .finish = emptyFinish,
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_Flashbanged_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

}  // namespace

bool Actor_Flashbanged_Start(Actor* actor, int32_t) {
  Actor_ClearPath(actor);
  return true;
}

int32_t Actor_Flashbanged_Think(Actor* actor) {
  actor->debugStateName = "flashbanged";
  // A flashed script that is current but no longer running has ended, so the state pops. While
  // another script is current, the flashed one has yet to be started and control falls through to
  // start it.
  if (!Actor_IsAnimScriptRunning(actor) && actor->script == Actor_GetSpeciesScript(actor, ANIMSCRIPT_FLASHED) &&
      actor->script) {
    Actor_PopState(actor);
    return ACTOR_THINK_AGAIN;
  }
  actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_StartFlashedScript(actor);
  if (!Actor_IsAnimScriptRunning(actor)) {
    // No script could be started (none loaded, or it ended at once): the
    // blindness has nothing to show.
    Actor_PopState(actor);
    return ACTOR_THINK_AGAIN;
  }
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

bool Actor_Pain_Start(Actor* actor, int32_t) {
  // The stamp lets the think tell the first frame, where the time still equals the start, from
  // later ones in which a stopped script means the pain is over.
  if (PainRecord* p = painOf(actor)) p->startTime = G_GetTime();
  Actor_ClearPath(actor);
  if (actor->ent) Scr_Notify(actor->ent, ScrString_InternConst("pain"), 0);
  return true;
}

int32_t Actor_Pain_Think(Actor* actor) {
  actor->debugStateName = "pain";
  PainRecord* p = painOf(actor);
  const int32_t now = G_GetTime();
  const int32_t start = p ? p->startTime : now;
  // The frame the pain started in always starts its script first.
  if (now > start && !Actor_IsAnimScriptRunning(actor)) {
    Actor_PopState(actor);
    return ACTOR_THINK_AGAIN;
  }
  // For a pain started at 10000 the event goes out on the first think at 10500 or later, if the
  // script still runs then. Zeroing the handle afterwards keeps later thinks from sending it
  // again.
  if (p && p->attacker && actor->sentient && actor->ent && now - start >= ACTOR_PAIN_EVENT_DELAY_MS) {
    // The team becomes a one-bit mask, so team 2 gives 4. The & 31 keeps the shift count inside
    // the 32-bit range.
    AIEvent_Broadcast(actor->ent, AI_EVENT_PAIN, 1u << (actor->sentient->team & 31), actor->ent->currentOrigin);
    p->attacker = 0;
  }
  Actor_PreThink(actor);
  actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_StartPainScript(actor);
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

bool Actor_IsFlashbanged(const Actor* actor) { return topIs(actor, AI_STATE_FLASHBANGED); }
bool Actor_IsInPain(const Actor* actor) { return topIs(actor, AI_STATE_PAIN); }

void Actor_SetPainAttacker(Actor* actor, const GameEntity* attacker) {
  if (PainRecord* p = painOf(actor)) EntHandle_SetEnt(&p->attacker, attacker);
}

GameEntity* Actor_GetPainAttacker(const Actor* actor) {
  const PainRecord* p = painOf(actor);
  return p ? EntHandle_GetEnt(p->attacker) : nullptr;
}

int32_t Actor_GetPainStartTime(const Actor* actor) {
  const PainRecord* p = painOf(actor);
  return p ? p->startTime : 0;
}

ActorPainSave Actor_GetPainSave(const Actor* actor) {
  const PainRecord* p = painOf(actor);
  return p ? ActorPainSave{p->startTime, p->attacker} : ActorPainSave{};
}

void Actor_SetPainSave(Actor* actor, const ActorPainSave& saved) {
  // Both fields are replaced together, so a restored pain goes on from its old start time.
  if (PainRecord* p = painOf(actor)) *p = PainRecord{saved.startTime, saved.attacker};
}

// A zeroed record reads as start time 0 and no attacker.
void Actor_ClearPainRecords() { std::memset(g_pain, 0, sizeof(g_pain)); }

void Actor_InstallPainStates() {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species) {
    // The species share the same two constant rows, which live as long as the program, so their
    // addresses stay valid in the tables.
    Actor_SetStateHandlers(species, AI_STATE_PAIN, &PAIN_ROW);
    Actor_SetStateHandlers(species, AI_STATE_FLASHBANGED, &FLASHBANGED_ROW);
  }
}
