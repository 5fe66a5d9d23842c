// The per-species state tables, the state requests with their queue and
// simulated stack, and the application of the queue to the real stack.
//
// Invariant between two thinks: stateLevel and simulatedStateLevel lie in
// 0 .. ACTOR_STATE_STACK_SIZE - 1 and transitionCount in
// 0 .. ACTOR_MAX_TRANSITIONS; every request checks the room it needs
// before it writes, so no index below ever leaves its array.
#include "game/ai/actor_state.h"

#include <cstring>

#include "core/print.h"
#include "game/ai/actor_services.h"
#include "game/ai/badplace.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_public.h"

namespace {

constexpr const char* STATE_NAMES[AI_STATE_COUNT] = {
    "none",  "exposed", "turret", "grenade", "badplace_flee", "cover_arrival", "death", "pain", "flashbanged",
    "animscripted", "animcustom", "negotiation",
};

// ---- handler pieces -------------------------------------------------------

void emptyFinish(Actor*, int32_t) {}
void emptySuspend(Actor*, int32_t) {}
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}
bool alwaysTrue(Actor*, int32_t) { return true; }
bool alwaysFalse(Actor*, int32_t) { return false; }

constexpr ActorStateHandlers EMPTY_ROW{};

// A row whose state's behaviour arrives later: it starts, finishes and
// thinks without doing anything.
constexpr ActorStateHandlers placeholderRow(bool (*resume)(Actor*, int32_t),
                                            void (*suspend)(Actor*, int32_t) = Actor_DefaultSuspend,
                                            bool (*start)(Actor*, int32_t) = Actor_PlaceholderStart) {
  return ActorStateHandlers{
      .start = start,
      .finish = emptyFinish,
      .suspend = suspend,
      .resume = resume,
      .think = Actor_PlaceholderThink,
      .touch = Actor_DefaultTouch,
      .pain = emptyPain,
  };
}

using StateTable = ActorStateHandlers[AI_STATE_COUNT];

// Species 0, 2 and 4.
constexpr StateTable HUMAN_TABLE = {
    EMPTY_ROW,
    placeholderRow(Actor_DefaultResume),                       // exposed
    placeholderRow(Actor_DefaultResume, emptySuspend),         // turret (its own suspend)
    placeholderRow(Actor_DefaultResume, emptyFinish),          // grenade (suspend = its finish)
    placeholderRow(Actor_DefaultResume),                       // badplace flee
    placeholderRow(alwaysFalse),                               // cover arrival never resumes
    placeholderRow(Actor_DefaultResume),                       // death
    placeholderRow(Actor_DefaultResume),                       // pain
    placeholderRow(Actor_DefaultResume),                       // flashbanged
    placeholderRow(Actor_DefaultResume, Actor_DefaultSuspend, alwaysTrue),  // animscripted
    placeholderRow(Actor_DefaultResume),                       // animcustom
    placeholderRow(Actor_DefaultResume),                       // negotiation
};

// Species 1: no turret, no grenade reaction.
constexpr StateTable DOG_TABLE = {
    EMPTY_ROW,
    placeholderRow(Actor_DefaultResume, emptyFinish),  // the dog's exposed (suspend = its finish)
    EMPTY_ROW,
    EMPTY_ROW,
    HUMAN_TABLE[4],
    HUMAN_TABLE[5],
    HUMAN_TABLE[6],
    HUMAN_TABLE[7],
    HUMAN_TABLE[8],
    HUMAN_TABLE[9],
    HUMAN_TABLE[10],
    placeholderRow(Actor_DefaultResume),  // negotiation without a finish of its own
};

// Species 3: no turret, grenade reaction or cover arrival.
constexpr StateTable SCRIPTABLE_TABLE = {
    EMPTY_ROW,
    placeholderRow(Actor_DefaultResume, emptySuspend),  // the scriptable actor's exposed
    EMPTY_ROW,
    EMPTY_ROW,
    DOG_TABLE[4],
    EMPTY_ROW,
    DOG_TABLE[6],
    DOG_TABLE[7],
    DOG_TABLE[8],
    DOG_TABLE[9],
    DOG_TABLE[10],
    DOG_TABLE[11],
};

constexpr const StateTable* BUILTIN_TABLES[AI_SPECIES_COUNT] = {
    &HUMAN_TABLE, &DOG_TABLE, &HUMAN_TABLE, &SCRIPTABLE_TABLE, &HUMAN_TABLE,
};

// The live tables: the built-in rows, replaced by the states' modules.
struct StateTables {
  ActorStateHandlers rows[AI_SPECIES_COUNT][AI_STATE_COUNT];
  StateTables() { reset(); }
  void reset() {
    for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s)
      for (int32_t k = 0; k < AI_STATE_COUNT; ++k) rows[s][k] = (*BUILTIN_TABLES[s])[k];
  }
};
StateTables g_tables;

bool validState(int32_t state) { return state > AI_STATE_NONE && state < AI_STATE_COUNT; }
bool validSpecies(int32_t species) { return species >= 0 && species < AI_SPECIES_COUNT; }

const ActorStateHandlers& rowOf(const Actor* actor, int32_t state) {
  if (!validSpecies(actor->species) || state < 0 || state >= AI_STATE_COUNT) return EMPTY_ROW;
  return g_tables.rows[actor->species][state];
}

// ---- the calls the processing makes ---------------------------------------

// A state without a start for the species cannot be entered.
bool callStart(Actor* actor, int32_t state) {
  const auto start = rowOf(actor, state).start;
  return start ? start(actor, state) : false;
}
void callFinish(Actor* actor, int32_t state, int32_t next) {
  if (const auto finish = rowOf(actor, state).finish) finish(actor, next);
}
void callSuspend(Actor* actor, int32_t state, int32_t pushed) {
  if (const auto suspend = rowOf(actor, state).suspend) suspend(actor, pushed);
}
bool callResume(Actor* actor, int32_t state, int32_t popped) {
  const auto resume = rowOf(actor, state).resume;
  return resume ? resume(actor, popped) : false;
}

void stampBase(Actor* actor) {
  if (actor->stateLevel == 0) actor->stateTime = G_GetTime();
}

// Level `level` becomes exposed and starts.
void fallBackToExposed(Actor* actor) {
  actor->stateStack[actor->stateLevel] = AI_STATE_EXPOSED;
  stampBase(actor);
  callStart(actor, AI_STATE_EXPOSED);
}

// ---- the queue --------------------------------------------------------------

// Merge of two consecutive requests: -1 none, 0 both go, else the kind of
// the merged request (which keeps the later state).
constexpr int32_t MERGE[4][4] = {
    {-1, -1, -1, -1},
    {-1, ACTOR_TRANSITION_SET, -1, ACTOR_TRANSITION_POP},
    {-1, ACTOR_TRANSITION_SET, -1, 0},
    {-1, -1, ACTOR_TRANSITION_SET, -1},
};

int32_t mergeOf(int32_t earlier, int32_t later) {
  if (earlier < 1 || earlier > 3 || later < 1 || later > 3) return -1;
  return MERGE[earlier][later];
}

void simplify(Actor* actor) {
  while (actor->transitionCount >= 2) {
    // A dead actor's first request (its death) is the last one it runs.
    if (!actor->motion.isAlive) {
      actor->transitionCount = 1;
      return;
    }
    Actor::Transition& a = actor->transitions[actor->transitionCount - 2];
    const Actor::Transition& b = actor->transitions[actor->transitionCount - 1];
    const int32_t merged = mergeOf(a.kind, b.kind);
    if (merged < 0) return;
    if (merged == 0) {
      actor->transitionCount -= 2;
    } else {
      a = {merged, b.state};
      actor->transitionCount -= 1;
    }
  }
}

void warnRefused(const Actor* actor, const char* what, int32_t state) {
  Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "actor %d (entity %d): %s of state %s (%d) refused\n",
                   Actor_GetSlotIndex(actor), actor->ent ? actor->ent->number : -1, what,
                   Actor_GetStateName(state), state);
}

// Appends a request and merges. A full queue takes the request only when it
// merges into the last one; otherwise it is dropped (false).
bool queue(Actor* actor, int32_t kind, int32_t state) {
  if (actor->transitionCount >= static_cast<uint32_t>(ACTOR_MAX_TRANSITIONS)) {
    Actor::Transition& last = actor->transitions[ACTOR_MAX_TRANSITIONS - 1];
    const int32_t merged = actor->motion.isAlive ? mergeOf(last.kind, kind) : -1;
    if (merged < 0) return false;
    if (merged == 0) {
      actor->transitionCount -= 1;
    } else {
      last = {merged, state};
    }
    simplify(actor);
    return true;
  }
  actor->transitions[actor->transitionCount++] = {kind, state};
  simplify(actor);
  return true;
}

// A request made of several queue entries lands whole or not at all.
struct QueueSnapshot {
  Actor::Transition transitions[ACTOR_MAX_TRANSITIONS];
  uint32_t transitionCount;
  int32_t simulated[ACTOR_STATE_STACK_SIZE];
  uint32_t simulatedLevel;
  explicit QueueSnapshot(const Actor* a) : transitionCount(a->transitionCount), simulatedLevel(a->simulatedStateLevel) {
    std::memcpy(transitions, a->transitions, sizeof(transitions));
    std::memcpy(simulated, a->simulatedStateStack, sizeof(simulated));
  }
  void restore(Actor* a) const {
    std::memcpy(a->transitions, transitions, sizeof(transitions));
    std::memcpy(a->simulatedStateStack, simulated, sizeof(simulated));
    a->transitionCount = transitionCount;
    a->simulatedStateLevel = simulatedLevel;
  }
};

// Push rules of the stackable states 7 .. 11 (index state - 7): the states
// that refuse the push while on the simulated stack, and those it replaces.
struct PushRule {
  int32_t refusedBy[4];
  int32_t pops[4];
};
constexpr PushRule PUSH_RULES[5] = {
    {{AI_STATE_ANIMSCRIPTED, AI_STATE_NEGOTIATION}, {AI_STATE_PAIN, AI_STATE_ANIMCUSTOM}},
    {{AI_STATE_PAIN, AI_STATE_FLASHBANGED, AI_STATE_ANIMSCRIPTED, AI_STATE_NEGOTIATION}, {AI_STATE_ANIMCUSTOM}},
    {{}, {AI_STATE_PAIN, AI_STATE_ANIMSCRIPTED, AI_STATE_ANIMCUSTOM, AI_STATE_NEGOTIATION}},
    {{AI_STATE_NEGOTIATION}, {AI_STATE_PAIN, AI_STATE_ANIMSCRIPTED, AI_STATE_ANIMCUSTOM, AI_STATE_NEGOTIATION}},
    {{AI_STATE_ANIMSCRIPTED}, {AI_STATE_PAIN, AI_STATE_ANIMSCRIPTED, AI_STATE_ANIMCUSTOM, AI_STATE_NEGOTIATION}},
};

bool inList(const int32_t (&list)[4], int32_t state) {
  for (int32_t s : list)
    if (s != AI_STATE_NONE && s == state) return true;
  return false;
}

// The actor whose queue is being applied, and whether a forced change
// emptied that queue meanwhile: its request then runs in the same pass
// rather than being lost behind the current position.
struct Applying {
  Actor* actor = nullptr;
  bool queueReset = false;
};
Applying g_applying;
// Passes of one apply step that forced changes may start again: a start
// handler that forces a change every time cannot hold the thread.
constexpr int32_t MAX_FORCED_RESTARTS = ACTOR_MAX_TRANSITIONS;

void clearArrival(Actor* actor) {
  actor->requestarrivalnotify = 0;
  actor->goingtoruntopos = 0;
}

}  // namespace

// ---- tables -----------------------------------------------------------------

const ActorStateHandlers* Actor_GetStateHandlers(int32_t species, int32_t state) {
  if (!validSpecies(species) || state < 0 || state >= AI_STATE_COUNT) return nullptr;
  return &g_tables.rows[species][state];
}

void Actor_SetStateHandlers(int32_t species, int32_t state, const ActorStateHandlers* row) {
  if (!validSpecies(species) || state < 0 || state >= AI_STATE_COUNT) return;
  g_tables.rows[species][state] = row ? *row : (*BUILTIN_TABLES[species])[state];
}

void Actor_ResetStateHandlers() { g_tables.reset(); }

const char* Actor_GetStateName(int32_t state) { return validState(state) ? STATE_NAMES[state] : STATE_NAMES[0]; }

void Actor_DefaultSuspend(Actor* actor, int32_t pushedState) {
  callFinish(actor, actor->stateStack[actor->stateLevel], pushedState);
}

bool Actor_DefaultResume(Actor* actor, int32_t) {
  const int32_t state = actor->stateStack[actor->stateLevel];
  return callStart(actor, state);
}

void Actor_DefaultTouch(Actor* actor, GameEntity* other) {
  if (!other || !other->client || actor->motion.blockEntNum != static_cast<int32_t>(other->number)) return;
  Actor_ClearPath(actor);
}

bool Actor_PlaceholderStart(Actor*, int32_t) { return true; }
int32_t Actor_PlaceholderThink(Actor*) { return ACTOR_THINK_DONE; }

// ---- requests -----------------------------------------------------------------

void Actor_InitStateStack(Actor* actor) {
  actor->stateStack[0] = AI_STATE_EXPOSED;
  actor->simulatedStateStack[0] = AI_STATE_EXPOSED;
  actor->stateLevel = 0;
  actor->simulatedStateLevel = 0;
  actor->transitionCount = 0;
}

void Actor_SetState(Actor* actor, int32_t state) {
  if (!validState(state)) {
    warnRefused(actor, "set", state);
    return;
  }
  while (actor->stateLevel > 0) {
    callFinish(actor, actor->stateStack[actor->stateLevel], state);
    --actor->stateLevel;
  }
  actor->transitionCount = 0;
  actor->simulatedStateLevel = 0;
  actor->transitions[actor->transitionCount++] = {ACTOR_TRANSITION_SET, state};
  actor->simulatedStateStack[0] = state;
  clearArrival(actor);
  if (g_applying.actor == actor) g_applying.queueReset = true;
}

void Actor_ForceState(Actor* actor, int32_t state) { Actor_SetState(actor, state); }

void Actor_SetCurrentState(Actor* actor, int32_t state) {
  if (!validState(state)) {
    warnRefused(actor, "set", state);
    return;
  }
  if (!queue(actor, ACTOR_TRANSITION_SET, state)) {
    warnRefused(actor, "set (queue full)", state);
    return;
  }
  actor->simulatedStateStack[actor->simulatedStateLevel] = state;
  clearArrival(actor);
}

bool Actor_PushState(Actor* actor, int32_t state) {
  if (state < AI_STATE_PAIN || state > AI_STATE_NEGOTIATION) {
    warnRefused(actor, "push", state);
    return false;
  }
  const PushRule& rule = PUSH_RULES[state - AI_STATE_PAIN];
  for (uint32_t level = 1; level <= actor->simulatedStateLevel; ++level)
    if (inList(rule.refusedBy, actor->simulatedStateStack[level])) return false;

  uint32_t firstPopped = 0;
  for (uint32_t level = 1; level <= actor->simulatedStateLevel && firstPopped == 0; ++level)
    if (inList(rule.pops, actor->simulatedStateStack[level])) firstPopped = level;
  const uint32_t levelAfterPops = firstPopped ? firstPopped - 1 : actor->simulatedStateLevel;
  if (levelAfterPops + 1 >= static_cast<uint32_t>(ACTOR_STATE_STACK_SIZE)) {
    warnRefused(actor, "push (stack full)", state);
    return false;
  }

  const QueueSnapshot before(actor);
  bool queued = true;
  while (queued && actor->simulatedStateLevel > levelAfterPops) {
    queued = queue(actor, ACTOR_TRANSITION_POP, AI_STATE_NONE);
    --actor->simulatedStateLevel;
  }
  if (queued) queued = queue(actor, ACTOR_TRANSITION_PUSH, state);
  if (!queued) {
    before.restore(actor);
    warnRefused(actor, "push (queue full)", state);
    return false;
  }
  ++actor->simulatedStateLevel;
  actor->simulatedStateStack[actor->simulatedStateLevel] = state;
  clearArrival(actor);
  return true;
}

void Actor_PopState(Actor* actor) {
  if (actor->simulatedStateLevel == 0) {
    warnRefused(actor, "pop", actor->simulatedStateStack[0]);
    return;
  }
  if (!queue(actor, ACTOR_TRANSITION_POP, AI_STATE_NONE)) {
    warnRefused(actor, "pop (queue full)", actor->simulatedStateStack[actor->simulatedStateLevel]);
    return;
  }
  --actor->simulatedStateLevel;
  clearArrival(actor);
}

void Actor_SetSubState(Actor* actor, int32_t subState) { actor->subStateStack[actor->stateLevel] = subState; }
void Actor_SetStateParam(Actor* actor, int32_t code) { Actor_SetSubState(actor, code); }

void Actor_SetFlashbanged(Actor* actor, bool on) {
  if (!on) {
    if (actor->stateStack[actor->stateLevel] == AI_STATE_FLASHBANGED) Actor_PopState(actor);
    return;
  }
  actor->inBadplace = 0;
  actor->path.flags &= ~ACTOR_PATH_IN_BADPLACE;
  if (actor->sentient) {
    Actor_StopSuppressingEnemies(actor->sentient);
    if (actor->sentient->syncedmeleetarget) return;
  }
  Actor_PushState(actor, AI_STATE_FLASHBANGED);
}

// ---- processing -------------------------------------------------------------------

void Actor_ResumeAfterPop(Actor* actor, int32_t leftState) {
  for (;;) {
    if (actor->stateLevel == 0) {
      fallBackToExposed(actor);
      return;
    }
    --actor->stateLevel;
    const int32_t state = actor->stateStack[actor->stateLevel];
    if (callResume(actor, state, leftState)) return;
    const int32_t below = actor->stateLevel > 0 ? actor->stateStack[actor->stateLevel - 1] : AI_STATE_EXPOSED;
    callFinish(actor, state, below);
    leftState = state;
    // A base that refuses to resume is replaced: the loop's next pass finds
    // level 0 and starts exposed there.
    if (actor->stateLevel == 0) {
      fallBackToExposed(actor);
      return;
    }
  }
}

void Actor_ProcessTransitions(Actor* actor) {
  const Applying outer = g_applying;
  g_applying = {actor, false};
  int32_t restarts = 0;
  // Handlers may queue more while this runs: the count is read again before
  // every step.
  uint32_t i = 0;
  while (i < actor->transitionCount && i < static_cast<uint32_t>(ACTOR_MAX_TRANSITIONS)) {
    const Actor::Transition t = actor->transitions[i];
    const int32_t top = actor->stateStack[actor->stateLevel];
    switch (t.kind) {
      case ACTOR_TRANSITION_SET:
        callFinish(actor, top, t.state);
        actor->stateStack[actor->stateLevel] = t.state;
        stampBase(actor);
        if (!callStart(actor, t.state)) fallBackToExposed(actor);
        break;
      case ACTOR_TRANSITION_PUSH:
        if (actor->stateLevel + 1 >= static_cast<uint32_t>(ACTOR_STATE_STACK_SIZE)) {
          // Requests keep the stack below its top; one that got here anyway
          // is dropped rather than written past the array.
          warnRefused(actor, "push (stack full)", t.state);
          break;
        }
        callSuspend(actor, top, t.state);
        ++actor->stateLevel;
        actor->stateStack[actor->stateLevel] = t.state;
        if (!callStart(actor, t.state)) Actor_ResumeAfterPop(actor, t.state);
        break;
      case ACTOR_TRANSITION_POP:
        callFinish(actor, top, actor->stateLevel > 0 ? actor->stateStack[actor->stateLevel - 1] : AI_STATE_EXPOSED);
        Actor_ResumeAfterPop(actor, top);
        break;
      default:
        break;
    }
    if (g_applying.queueReset) {
      // A forced change in this step's handlers emptied the queue and put
      // its request first: it runs now instead of being lost.
      g_applying.queueReset = false;
      if (++restarts > MAX_FORCED_RESTARTS) break;
      i = 0;
      continue;
    }
    ++i;
  }
  g_applying = outer;
  actor->transitionCount = 0;
  actor->simulatedStateLevel = actor->stateLevel;
  std::memcpy(actor->simulatedStateStack, actor->stateStack, sizeof(actor->stateStack));
}

void Actor_ApplyStateTransitions(Actor* actor) { Actor_ProcessTransitions(actor); }
