// The actor state machine: one handler table per species, the state stack
// of ACTOR_STATE_STACK_SIZE levels, the queue of ACTOR_MAX_TRANSITIONS
// requested transitions with the simulated stack they are checked against,
// and the actor think that applies the queue, runs the top state and then
// the actor's fixed per-frame work.
//
// Requests made during a frame only change the queue and the simulated
// stack; the real stack changes at the start of the actor's next think
// (Actor_ProcessTransitions), in the order asked for after merging. Only
// Actor_SetState (the forced change a death makes) finishes states at once.
//
// Server thread only.
#pragma once

#include <cstdint>

#include "game/ai/actor.h"

struct GameEntity;

// Transition kinds of the queue.
inline constexpr int32_t ACTOR_TRANSITION_SET = 1;   // replace the top state
inline constexpr int32_t ACTOR_TRANSITION_PUSH = 2;  // push a state on top
inline constexpr int32_t ACTOR_TRANSITION_POP = 3;   // pop the top state

// Think results.
inline constexpr int32_t ACTOR_THINK_DONE = 0;
inline constexpr int32_t ACTOR_THINK_AGAIN = 1;  // the state changed: think again now
inline constexpr int32_t ACTOR_THINK_DIED = 2;   // the entity turns into a corpse
// Re-runs of the state think one frame allows: a handler that answers
// "again" without changing state would otherwise hold the server thread.
inline constexpr int32_t ACTOR_MAX_THINK_PASSES = 32;
// Links of the waits-for chain followed before the chain counts as broken
// (a cycle that never reaches an actor waiting for itself).
inline constexpr int32_t ACTOR_MAX_WAIT_CHAIN = ACTOR_MAX_COUNT;
// Ms between two thinks of an actor.
inline constexpr int32_t ACTOR_THINK_INTERVAL = 50;

struct ActorStateHandlers {
  bool (*start)(Actor* actor, int32_t state);
  void (*finish)(Actor* actor, int32_t nextState);
  void (*suspend)(Actor* actor, int32_t pushedState);
  bool (*resume)(Actor* actor, int32_t poppedState);
  int32_t (*think)(Actor* actor);
  void (*touch)(Actor* actor, GameEntity* other);
  void (*pain)(Actor* actor, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
               const float* dir, int32_t hitLoc);
};

// ---- tables ----
// The row of a state for a species (rows 0 and the empty rows of a species
// hold null handlers); null outside the tables.
const ActorStateHandlers* Actor_GetStateHandlers(int32_t species, int32_t state);
// Replaces a state's row for a species: the states' own modules install
// theirs when they start, and tests install recording rows. Null restores
// the built-in row. Ids outside the tables are ignored.
void Actor_SetStateHandlers(int32_t species, int32_t state, const ActorStateHandlers* row);
// Every row back to the built-in one.
void Actor_ResetStateHandlers();
// The name of a state ("exposed", "pain", ...), "none" outside 1 .. 11.
const char* Actor_GetStateName(int32_t state);

// Shared handlers the rows are made of.
void Actor_DefaultSuspend(Actor* actor, int32_t pushedState);  // finishes the state
bool Actor_DefaultResume(Actor* actor, int32_t poppedState);   // starts it again
void Actor_DefaultTouch(Actor* actor, GameEntity* other);      // a blocking player clears the path
// Placeholders of the states whose behaviour comes later: start succeeds,
// think is done at once.
bool Actor_PlaceholderStart(Actor* actor, int32_t state);
int32_t Actor_PlaceholderThink(Actor* actor);

// ---- requests ----
// State 1 on level 0 of both stacks (the allocator runs it).
void Actor_InitStateStack(Actor* actor);
// The forced change: finishes every state above level 0 at once from the
// top down (each with `state` as its next state), empties the queue and
// queues {set, state} on level 0. Actor_ForceState is the same operation.
void Actor_SetState(Actor* actor, int32_t state);
void Actor_ForceState(Actor* actor, int32_t state);
// Queues {set, state}: the simulated top becomes `state`.
void Actor_SetCurrentState(Actor* actor, int32_t state);
// Queues the pops of every simulated level from the first that holds a state
// this one replaces, then {push, state}; true when queued. Refused (false,
// nothing queued) for a state outside 7 .. 11, while a state that blocks it
// is on the simulated stack above level 0, when the push would pass the
// top level, or when the queue has no room for the whole request; the
// refusals of a full stack or queue warn with the actor and the state.
bool Actor_PushState(Actor* actor, int32_t state);
// Queues {pop}; refused (a warning) when the simulated stack is at level 0
// or the queue is full.
void Actor_PopState(Actor* actor);
// The sub-state of the real top level.
void Actor_SetSubState(Actor* actor, int32_t subState);
void Actor_SetStateParam(Actor* actor, int32_t code);
// On: the badplace marks go, the actor stops suppressing its enemies and,
// unless its sentient has a synced melee target, pushes state 8. Off: pops
// state 8 when it is on top.
void Actor_SetFlashbanged(Actor* actor, bool on);

// Applies the queue to the real stack, calling the handlers; then the queue
// is empty and the simulated stack equals the real one. Requests handlers
// make meanwhile join the queue (one that merges into a step already run is
// gone with it); a forced change (Actor_SetState) made by a handler runs in
// the same pass.
// Actor_ApplyStateTransitions is the same operation.
void Actor_ProcessTransitions(Actor* actor);
void Actor_ApplyStateTransitions(Actor* actor);
// The walk down after a pop (or a failed push start): resumes the states
// below, finishing those that refuse; a base that refuses becomes state 1.
void Actor_ResumeAfterPop(Actor* actor, int32_t leftState);

// ---- think ----
// The actor entity's think (entity handler row 1), once per frame.
void Actor_Think(GameEntity* ent);
// The touch and pain of the top state.
void Actor_TouchDispatch(GameEntity* self, GameEntity* other, int32_t touched);
void Actor_PainDispatch(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
                        const float* dir, int32_t hitLoc, uint32_t weapon);
// Steps of the think, callable alone.
void Actor_UpdateWaitsFor(Actor* actor);
void Actor_UpdateYield(Actor* actor);
void Actor_CheckPlayerYield(Actor* actor, GameEntity* player);
void Actor_CheckGoalNotifies(Actor* actor);
void Actor_UpdateWeaponDrops(Actor* actor);
void Actor_FinishWeaponDrops(Actor* actor);
// True when the point lies inside the goal's radius and height (and its
// volume entity, when it has one).
bool Actor_PointInGoal(const float* point, const ActorGoal* goal);

// Scripts restarted: every actor's class scripts run again and its base
// state starts anew.
void Actor_RestartAll();
void Actor_RestartBaseState(Actor* actor);
int32_t Actor_GetRestartCount();

// Installs the actor entity rows (think, touch, pain) and the entity-free
// hook; the game's start-up runs it.
void Actor_InstallGameHooks();
// Level start and end: slots cleared and trees made / trees given back.
void Actor_InitLevel();
void Actor_ShutdownLevel();
// The game frame's step after the entity thinks: every actor's server
// skeletal object advances its tree by dt seconds (notetracks reach the
// scripts, which run between the split steps), then the client summary is
// copied.
void Actor_UpdateServerAnimTrees(float dt);
