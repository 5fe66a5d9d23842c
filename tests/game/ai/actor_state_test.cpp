// The actor state machine: push refusals and replacements, merging of the
// requests of one frame, the application of the queue with its handler
// calls in order (read from recording rows), the fallbacks of failed starts
// and resumes, the bounds of the stack and the queue, and the think loop
// with its per-frame work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "game/ai/corpse.h"
#include "core/dvars/dvar.h"
#include "support/expect_error.h"

namespace {

using Calls = std::vector<std::string>;

// The fixture replaces the state handlers with recording ones, and the tests compare the recorded
// strings. The first number is the state whose handler ran. The second is the state coming next
// for finish and suspend, and the state just left for resume; a start in a transition repeats its
// own number. So "suspend 1 9", "start 9 9" means exposed (1) was put on hold and animscripted (9)
// started.
class ActorStateTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    for (int32_t sp = 0; sp < AI_SPECIES_COUNT; ++sp) rig().record(sp, recordedRows(sp));
  }
  // Only the rows a species has: its empty rows stay empty.
  static std::vector<int32_t> recordedRows(int32_t species) {
    // The gaps matter: the dog has no turret (2) and the scriptable actor below no cover arrival
    // (5), and FailedStartsFallBack sets exactly those states.
    if (species == AI_SPECIES_DOG) return {1, 4, 5, 6, 7, 8, 9, 10, 11};
    if (species == AI_SPECIES_SCRIPTABLE) return {1, 4, 6, 7, 8, 9, 10, 11};
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  }
  // A new human stands in exposed (1) at level 0 with an empty queue, which is where the expected
  // stacks in the tests start from.
  Actor* human() {
    Actor* a = rig().spawn(AI_SPECIES_HUMAN);
    EXPECT_NE(a, nullptr);
    return a;
  }
  Calls run(Actor* a) {
    // Cleared first, so the result holds just the calls of this one pass and not those of earlier
    // set-up.
    rig().clearCalls();
    Actor_ProcessTransitions(a);
    return rig().calls(Actor_GetSlotIndex(a));
  }
  static std::vector<int32_t> stack(const Actor* a) {
    // stateLevel is the index of the top entry and not a count, hence the + 1: level 0 is a stack
    // of one state.
    return std::vector<int32_t>(a->stateStack, a->stateStack + a->stateLevel + 1);
  }
  // The prediction: what the stack will be once the queued requests have run. Requests change it
  // at once, while stateStack waits for Actor_ProcessTransitions().
  static std::vector<int32_t> simulated(const Actor* a) {
    return std::vector<int32_t>(a->simulatedStateStack, a->simulatedStateStack + a->simulatedStateLevel + 1);
  }
};

TEST_F(ActorStateTest, PushesAreRefusedByTheStatesOnTheSimulatedStack) {
  struct Case {
    int32_t onStack;
    int32_t pushed;
    bool queued;
  };
  // The refusals are not symmetric. Pain refuses a flashbang, but a flashbang accepts pain;
  // animscripted refuses pain, but can itself be pushed over pain.
  const Case cases[] = {
      {AI_STATE_ANIMSCRIPTED, AI_STATE_PAIN, false},  {AI_STATE_NEGOTIATION, AI_STATE_PAIN, false},
      {AI_STATE_PAIN, AI_STATE_FLASHBANGED, false},   {AI_STATE_FLASHBANGED, AI_STATE_FLASHBANGED, false},
      {AI_STATE_ANIMSCRIPTED, AI_STATE_FLASHBANGED, false}, {AI_STATE_NEGOTIATION, AI_STATE_FLASHBANGED, false},
      {AI_STATE_ANIMCUSTOM, AI_STATE_FLASHBANGED, true}, {AI_STATE_NEGOTIATION, AI_STATE_ANIMCUSTOM, false},
      {AI_STATE_ANIMSCRIPTED, AI_STATE_NEGOTIATION, false}, {AI_STATE_PAIN, AI_STATE_ANIMSCRIPTED, true},
      {AI_STATE_FLASHBANGED, AI_STATE_PAIN, true},   {AI_STATE_ANIMCUSTOM, AI_STATE_PAIN, true},
  };
  for (const Case& c : cases) {
    Actor* a = human();
    ASSERT_TRUE(Actor_PushState(a, c.onStack));
    Actor_ProcessTransitions(a);
    ASSERT_EQ(stack(a), (std::vector<int32_t>{1, c.onStack}));
    EXPECT_EQ(Actor_PushState(a, c.pushed), c.queued) << c.onStack << " then " << c.pushed;
    if (!c.queued) {
      EXPECT_EQ(a->transitionCount, 0u) << "a refused push queues nothing";
      EXPECT_EQ(simulated(a), (std::vector<int32_t>{1, c.onStack}));
    } else {
      // Just the top is compared, because animscripted takes the place of pain instead of going
      // above it: the stack becomes {1, 9} and not {1, 7, 9}.
      EXPECT_EQ(a->simulatedStateStack[a->simulatedStateLevel], c.pushed);
    }
    // Each case gets a fresh actor, and freeing the old one gives its slot back.
    G_FreeEntity(a->ent);
  }
  // Only the stackable states are pushed.
  Actor* a = human();
  // Exposed and death are reached by setting a state, not by pushing one. The first and last
  // values check that numbers outside the usable states are refused as well.
  for (int32_t state : {AI_STATE_NONE, AI_STATE_EXPOSED, AI_STATE_DEATH, AI_STATE_COUNT}) {
    EXPECT_FALSE(Actor_PushState(a, state)) << state;
    EXPECT_EQ(a->transitionCount, 0u);
  }
}

TEST_F(ActorStateTest, PainIsRefusedAboveAnAnimscriptedLevelAtAnyDepth) {
  // A prediction with animscripted below the top (a stack a save brought
  // back): pain is refused wherever above level 0 it stands.
  Actor* a = human();
  // Written by hand, since exposed cannot be pushed above animscripted. Just the prediction is
  // changed, which shows that the refusal reads it and not the real stack.
  a->simulatedStateStack[1] = AI_STATE_ANIMSCRIPTED;
  a->simulatedStateStack[2] = AI_STATE_EXPOSED;
  a->simulatedStateLevel = 2;
  EXPECT_FALSE(Actor_PushState(a, AI_STATE_PAIN));
  // At level 0 it does not count.
  a->simulatedStateStack[0] = AI_STATE_ANIMSCRIPTED;
  a->simulatedStateStack[1] = AI_STATE_EXPOSED;
  a->simulatedStateLevel = 1;
  a->stateStack[1] = AI_STATE_EXPOSED;
  a->stateLevel = 1;
  EXPECT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
}

TEST_F(ActorStateTest, AnimscriptedPopsAPendingPainBeforeItRuns) {
  Actor* a = human();
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_ANIMSCRIPTED));
  // The pain's push and its pop cancel: only the push of animscripted stays.
  ASSERT_EQ(a->transitionCount, 1u);
  EXPECT_EQ(a->transitions[0].kind, ACTOR_TRANSITION_PUSH);
  // No handler of pain (7) appears, since it was cancelled while still in the queue. Exposed is
  // suspended directly for animscripted.
  EXPECT_EQ(run(a), (Calls{"suspend 1 9", "start 9 9"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{1, 9}));

  // Pain already running: its pop and the push merge into one replacement
  // of the top (pop then push is a set by the merge table).
  Actor* b = human();
  ASSERT_TRUE(Actor_PushState(b, AI_STATE_PAIN));
  Actor_ProcessTransitions(b);
  ASSERT_TRUE(Actor_PushState(b, AI_STATE_ANIMSCRIPTED));
  ASSERT_EQ(b->transitionCount, 1u);
  EXPECT_EQ(b->transitions[0].kind, ACTOR_TRANSITION_SET);
  // As a replacement of the top, this neither resumes nor suspends the exposed state below, which
  // a separate pop and push would do.
  EXPECT_EQ(run(b), (Calls{"finish 7 9", "start 9 9"}));
  EXPECT_EQ(stack(b), (std::vector<int32_t>{1, 9}));
}

TEST_F(ActorStateTest, RequestsOfOneFrameMerge) {
  struct Case {
    const char* name;
    std::vector<int32_t> requests;  // >0 set, <0 push of -state, 0 pop
    Calls calls;
    std::vector<int32_t> stack;
  };
  // The third case shows that a set after a pending push takes the place of the push and acts on
  // the level below. Pain never starts, and grenade (3) replaces exposed at level 0, giving {3}
  // and not {1, 3}. In the other order both requests are kept, because the push needs the new
  // state beneath it.
  const Case cases[] = {
      {"push then pop runs nothing", {-AI_STATE_PAIN, 0}, {}, {1}},
      {"two sets: the later", {AI_STATE_BADPLACE_FLEE, AI_STATE_COVER_ARRIVAL}, {"finish 1 5", "start 5 5"}, {5}},
      {"push then set: a set of the later", {-AI_STATE_PAIN, AI_STATE_GRENADE}, {"finish 1 3", "start 3 3"}, {3}},
      {"set then push stay apart",
       {AI_STATE_GRENADE, -AI_STATE_PAIN},
       {"finish 1 3", "start 3 3", "suspend 3 7", "start 7 7"},
       {3, 7}},
  };
  for (const Case& c : cases) {
    Actor* a = human();
    // The whole list is requested before run() applies anything, as if it all came within one
    // frame.
    for (int32_t r : c.requests) {
      if (r > 0) Actor_SetCurrentState(a, r);
      else if (r < 0) ASSERT_TRUE(Actor_PushState(a, -r)) << c.name;
      else Actor_PopState(a);
    }
    EXPECT_EQ(run(a), c.calls) << c.name;
    EXPECT_EQ(stack(a), c.stack) << c.name;
    // With the queue empty the prediction has to match the real stack, or later pushes would be
    // judged against a wrong one.
    EXPECT_EQ(simulated(a), c.stack) << c.name;
    EXPECT_EQ(a->transitionCount, 0u);
    G_FreeEntity(a->ent);
  }
}

TEST_F(ActorStateTest, APopWhoseStateBelowRefusesToResumeKeepsGoingDownToExposed) {
  Actor* a = human();
  Actor_SetCurrentState(a, AI_STATE_COVER_ARRIVAL);
  Actor_ProcessTransitions(a);
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
  Actor_ProcessTransitions(a);
  // The rig's resume handler now reports failure, so cover arrival (5) cannot be taken up again
  // after the pain.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_COVER_ARRIVAL).resumeResult = false;
  G_SetTime(5000);
  Actor_PopState(a);
  // Pain is finished for state 5, whose resume fails. Level 0 has nothing below it to pop to, so
  // state 5 is finished and exposed is started in its place.
  EXPECT_EQ(run(a), (Calls{"finish 7 5", "resume 5 7", "finish 5 1", "start 1 1"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{1}));
  // The clock was moved to 5000 before the pop, so this value can only have been written by the
  // fallback's start.
  EXPECT_EQ(a->stateTime, 5000) << "the base got a new state";

  // The built-in cover arrival never resumes either.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_COVER_ARRIVAL).resumeResult = true;
  // A null row brings back the built-in handlers. They do not record, which is why state 5 is
  // missing from the calls below, and with the rig's result back at true the refusal is their own.
  Actor_SetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_COVER_ARRIVAL, nullptr);
  Actor_SetCurrentState(a, AI_STATE_COVER_ARRIVAL);
  Actor_ProcessTransitions(a);
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
  Actor_ProcessTransitions(a);
  Actor_PopState(a);
  EXPECT_EQ(run(a), (Calls{"finish 7 5", "start 1 1"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{1}));
}

TEST_F(ActorStateTest, FailedStartsFallBack) {
  // A set whose start fails: exposed at that level.
  Actor* a = human();
  // The start handler is still called and recorded; it just reports failure.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_BADPLACE_FLEE).startResult = false;
  Actor_SetCurrentState(a, AI_STATE_BADPLACE_FLEE);
  // State 4 is started and fails, and no "finish 4" follows: a state that did not start has
  // nothing to end.
  EXPECT_EQ(run(a), (Calls{"finish 1 4", "start 4 4", "start 1 1"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{1}));
  // A push whose start fails pops back with a resume; the failed state is
  // not finished.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_PAIN).startResult = false;
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
  // A failed push differs from a failed set: exposed was only suspended, so it is resumed and not
  // started anew.
  EXPECT_EQ(run(a), (Calls{"suspend 1 7", "start 7 7", "resume 1 7"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{1}));
  // A state whose row the species lacks cannot start: the scriptable actor
  // has no cover arrival.
  Actor* s = rig().spawn(AI_SPECIES_SCRIPTABLE);
  Actor_SetCurrentState(s, AI_STATE_COVER_ARRIVAL);
  // There is no "start 5 5", because no handler exists to call. The old state has been finished by
  // then, so exposed has to be started again.
  EXPECT_EQ(run(s), (Calls{"finish 1 5", "start 1 1"}));
  EXPECT_EQ(stack(s), (std::vector<int32_t>{1}));
  Actor* dog = rig().spawn(AI_SPECIES_DOG);
  Actor_SetCurrentState(dog, AI_STATE_TURRET);
  EXPECT_EQ(run(dog), (Calls{"finish 1 2", "start 1 1"}));
}

// A forced death does not wait for the queue to leave the upper levels. The push above level 0 is
// finished inside Actor_SetState(), while the change at level 0 is queued.
TEST_F(ActorStateTest, TheForcedDeathFinishesAtOnceAndLaterRequestsAreCut) {
  Actor* a = human();
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_FLASHBANGED));
  Actor_ProcessTransitions(a);
  // Both flags belong to a move in progress, and the forced change has to drop them.
  a->requestarrivalnotify = 1;
  a->goingtoruntopos = 1;
  rig().clearCalls();
  Actor_SetState(a, AI_STATE_DEATH);
  EXPECT_EQ(rig().calls(Actor_GetSlotIndex(a)), (Calls{"finish 8 6"})) << "finished at once, not queued";
  EXPECT_EQ(a->requestarrivalnotify, 0);
  EXPECT_EQ(a->goingtoruntopos, 0);
  // Marks the actor dead, which is what makes the queue refuse to grow past its first request.
  a->motion.isAlive = 0;
  // The push still reports true although its request is cut, so the return value does not prove
  // that a dead actor's request was kept.
  EXPECT_TRUE(Actor_PushState(a, AI_STATE_PAIN));
  EXPECT_EQ(a->transitionCount, 1u) << "a dead actor keeps only its first request";
  // The flashbang was already finished at once, so what is left is exposed at level 0 giving way
  // to death (6). The pain does not show up.
  EXPECT_EQ(run(a), (Calls{"finish 1 6", "start 6 6"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{6}));
  EXPECT_TRUE(Actor_IsInDeathState(a));
}

TEST_F(ActorStateTest, AForcedChangeFromAHandlerRunsInTheSamePass) {
  Actor* a = human();
  // The flee's start forces death, as a death inside a handler would.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_BADPLACE_FLEE).onStart = [](Actor* self) {
    // Called while the queue is being applied, so the new request arrives in the middle of a pass.
    Actor_SetState(self, AI_STATE_DEATH);
  };
  Actor_SetCurrentState(a, AI_STATE_BADPLACE_FLEE);
  // "finish 4 6" comes from within the start handler of state 4. The queued death is then applied
  // by the same Actor_ProcessTransitions() call and not a frame later.
  EXPECT_EQ(run(a), (Calls{"finish 1 4", "start 4 4", "finish 4 6", "start 6 6"}));
  EXPECT_EQ(stack(a), (std::vector<int32_t>{6}));
  // A start that forces a change every time is cut off.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_DEATH).onStart = [](Actor* self) { Actor_SetState(self, AI_STATE_DEATH); };
  Actor_SetCurrentState(a, AI_STATE_DEATH);
  const Calls calls = run(a);
  // Each round costs at most a finish and a start, hence the factor of 2. Without a cut-off this
  // handler would keep the pass running for ever.
  EXPECT_LE(calls.size(), size_t(2 * (ACTOR_MAX_TRANSITIONS + 2)));
  // What was still waiting at the cut-off is thrown away, so the loop does not go on in the next
  // frame.
  EXPECT_EQ(a->transitionCount, 0u);
}

TEST_F(ActorStateTest, AFullQueueTakesOnlyRequestsThatMergeIntoItsLast) {
  Actor* a = human();
  // Handlers that request while the queue is applied can fill it; here it
  // is filled directly.
  for (int32_t i = 0; i < ACTOR_MAX_TRANSITIONS; ++i) a->transitions[i] = {ACTOR_TRANSITION_POP, 0};
  // The pops go straight into the array, so the prediction still says {1} and does not match the
  // queue. That is enough here, because the queue is never applied.
  a->transitionCount = ACTOR_MAX_TRANSITIONS;
  const std::vector<int32_t> before = simulated(a);
  // Dropped without a return value to tell the caller; the unchanged count and prediction are the
  // only signs.
  Actor_SetCurrentState(a, AI_STATE_GRENADE);  // pop then set does not merge
  EXPECT_EQ(a->transitionCount, uint32_t(ACTOR_MAX_TRANSITIONS));
  EXPECT_EQ(simulated(a), before) << "a dropped request leaves the prediction alone";
  // Pop then push merges into a set: the push fits.
  EXPECT_TRUE(Actor_PushState(a, AI_STATE_ANIMSCRIPTED));
  EXPECT_EQ(a->transitionCount, uint32_t(ACTOR_MAX_TRANSITIONS));
  // The last pop turned into a set in place, so the count does not have to grow.
  EXPECT_EQ(a->transitions[ACTOR_MAX_TRANSITIONS - 1].kind, ACTOR_TRANSITION_SET);
  // A push last: a set merges into it and fits.
  a->transitions[ACTOR_MAX_TRANSITIONS - 1] = {ACTOR_TRANSITION_PUSH, AI_STATE_PAIN};
  Actor_SetCurrentState(a, AI_STATE_GRENADE);
  EXPECT_EQ(a->transitionCount, uint32_t(ACTOR_MAX_TRANSITIONS));
  EXPECT_EQ(a->transitions[ACTOR_MAX_TRANSITIONS - 1].kind, ACTOR_TRANSITION_SET);
  EXPECT_EQ(a->transitions[ACTOR_MAX_TRANSITIONS - 1].state, AI_STATE_GRENADE);
  // The made-up pops do not fit the actor's stack, so they are removed before anything can apply
  // them.
  a->transitionCount = 0;
}

// Fills the stack one level per round. Flashbanged would refuse another flashbang above it, so
// each round sets its level to exposed before the next push.
TEST_F(ActorStateTest, SetsAndPushesInTurnStopAtTheTopLevel) {
  Actor* a = human();
  for (int32_t level = 1; level < ACTOR_STATE_STACK_SIZE; ++level) {
    ASSERT_TRUE(Actor_PushState(a, AI_STATE_FLASHBANGED)) << level;
    Actor_ProcessTransitions(a);
    Actor_SetCurrentState(a, AI_STATE_EXPOSED);
    Actor_ProcessTransitions(a);
    // The set changes the state at the top and leaves the depth alone.
    ASSERT_EQ(a->stateLevel, uint32_t(level));
  }
  // Exposed is at the top and would allow the push, so the refusal comes from the lack of room.
  // The prediction must stay at the last valid index, or later writes would go past the array.
  EXPECT_FALSE(Actor_PushState(a, AI_STATE_FLASHBANGED)) << "level 5 is the top";
  EXPECT_EQ(a->transitionCount, 0u);
  EXPECT_EQ(a->simulatedStateLevel, uint32_t(ACTOR_STATE_STACK_SIZE - 1));
  // A pop at level 0 of the prediction is refused too.
  Actor* b = human();
  // A pop at the base would leave no state at all, so it is ignored.
  Actor_PopState(b);
  EXPECT_EQ(b->transitionCount, 0u);
  EXPECT_EQ(b->simulatedStateLevel, 0u);
}

TEST_F(ActorStateTest, TheThinkRunsTheQueueThenTheTopStateAgainWhileItAsks) {
  Actor* a = human();
  ActorRigBehaviour& exposed = rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_EXPOSED);
  exposed.onThink = [](Actor* self) { Actor_SetCurrentState(self, AI_STATE_BADPLACE_FLEE); };
  // The result asks for another pass, in which the requested change is applied and the new top
  // state thinks too.
  exposed.thinkResults = {ACTOR_THINK_AGAIN};
  rig().clearCalls();
  think(a);
  // Exposed thinks first, the queue then replaces it with flee (4), and flee thinks in the same
  // frame.
  EXPECT_EQ(rig().calls(Actor_GetSlotIndex(a)), (Calls{"think 1", "finish 1 4", "start 4 4", "think 4"}));
  EXPECT_EQ(a->ent->nextthink, G_GetTime() + ACTOR_THINK_INTERVAL);
  EXPECT_STREQ(a->debugStateName, "badplace_flee");

  // A think that asks again without changing state is cut off.
  Actor* b = human();
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_BADPLACE_FLEE).thinkResults = {ACTOR_THINK_AGAIN};
  // Requested before the think, so the queue moves b out of exposed before that state's handler
  // could run.
  Actor_SetCurrentState(b, AI_STATE_BADPLACE_FLEE);
  rig().clearCalls();
  think(b);
  const Calls calls = rig().calls(Actor_GetSlotIndex(b));
  // Two calls for the change from 1 to 4, and then one think per pass up to the limit. The rig's
  // single result is repeated for each think.
  ASSERT_EQ(calls.size(), 2u + ACTOR_MAX_THINK_PASSES);
  EXPECT_EQ(calls.back(), "think 4");
  EXPECT_EQ(b->ent->nextthink, G_GetTime() + ACTOR_THINK_INTERVAL) << "the frame ended normally";
}

TEST_F(ActorStateTest, WithGAiOffActorsKeepTheirStateAndAreOnlyRescheduled) {
  Actor* a = human();
  Actor_SetCurrentState(a, AI_STATE_GRENADE);
  Dvar_SetBoolByName("g_ai", false);
  rig().clearCalls();
  think(a);
  EXPECT_TRUE(rig().calls().empty());
  // The request is neither applied nor lost while the dvar is off.
  EXPECT_EQ(a->transitionCount, 1u);
  EXPECT_EQ(a->ent->nextthink, G_GetTime() + ACTOR_THINK_INTERVAL);
  Dvar_SetBoolByName("g_ai", true);
  // The first think with the dvar on again applies the waiting request: grenade (3).
  think(a);
  EXPECT_EQ(stack(a), (std::vector<int32_t>{3}));
}

TEST_F(ActorStateTest, ADelayedDeathWaitsUntilNoAnimscriptedStateIsPredicted) {
  Actor* a = human();
  Actor_InstallGameHooks();
  // An animscripted state that holds (as while its script runs): the real
  // one gives way at once without a running script.
  static const ActorStateHandlers holding = {
      .start = [](Actor*, int32_t) { return true; },
      .finish = nullptr,
      .suspend = nullptr,
      .resume = nullptr,
      .think = [](Actor*) { return ACTOR_THINK_DONE; },
      .touch = nullptr,
      .pain = nullptr,
  };
  Actor_SetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_ANIMSCRIPTED, &holding);
  // Without this the delayed damage would have no effect and health could not show the moment of
  // death.
  a->ent->takeDamage = 1;
  a->delayeddeath = 1;
  const int32_t health = a->ent->health;
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_ANIMSCRIPTED));
  // The push is still in the queue when this think begins, but the prediction already holds
  // animscripted, and that is enough to keep the actor alive.
  think(a);
  EXPECT_EQ(a->ent->health, health) << "animscripted on the stack";
  EXPECT_EQ(a->motion.isAlive, 1);
  // The pop takes animscripted out of the prediction at once, so the very next think may kill.
  Actor_PopState(a);
  think(a);
  // Any starting health ends at -1: with 100, the damage is 101 and 100 - 101 = -1.
  EXPECT_EQ(a->ent->health, -1) << "dies in the first frame without animscripted predicted: health + 1 taken";
  EXPECT_EQ(a->motion.isAlive, 0) << "the die handler ran";
  // Applies what the death has queued, so that the real stack can be checked.
  Actor_ProcessTransitions(a);
  EXPECT_EQ(a->stateStack[a->stateLevel], AI_STATE_DEATH);
  Actor_InstallGameHooks();
}

TEST_F(ActorStateTest, AThinkThatKillsTurnsTheActorIntoACorpseOrFreesIt) {
  Actor* a = human();
  GameEntity* ent = a->ent;
  // This is set for the species and state, not for one actor, so the second human below dies in
  // its think as well.
  rig().behaviour(AI_SPECIES_HUMAN, AI_STATE_EXPOSED).thinkResults = {ACTOR_THINK_DIED};
  think(a);
  EXPECT_TRUE(ent->inUse) << "a free corpse slot: the entity lives on";
  EXPECT_EQ(ent->eType, ET_ACTOR_CORPSE);
  EXPECT_EQ(Corpse_SlotOf(ent), 0);
  // The actor record is given up although its entity goes on as a corpse.
  EXPECT_FALSE(a->inUse);
  EXPECT_EQ(Actor_GetInUseCount(), 0);

  // No corpse slot at all: the dying actor's entity is freed.
  Corpse_SetLimit(0);
  // Lowering the limit acts on corpses that already exist, not just on new ones.
  EXPECT_FALSE(ent->inUse) << "the lowered limit freed the corpse";
  Actor* b = human();
  GameEntity* other = b->ent;
  think(b);
  EXPECT_FALSE(other->inUse) << "no corpse slot: the entity is freed";
  EXPECT_FALSE(b->inUse);
  EXPECT_EQ(Actor_GetInUseCount(), 0);
  // The limit is not part of the actor, so it is put back for the tests that follow.
  Corpse_SetLimit(CORPSE_SLOT_COUNT);
}

TEST_F(ActorStateTest, WithoutAnAnimatedModelTheEntityGoesAndWithoutATreeTheMapEnds) {
  Actor* a = human();
  GameEntity* ent = a->ent;
  // Takes away the whole animated object. The actor cannot think without it, and the think frees
  // the entity instead of raising an error.
  Com_SafeServerDObjFree(ent->number);
  think(a);
  EXPECT_FALSE(ent->inUse);
  EXPECT_EQ(Actor_GetInUseCount(), 0);

  Actor* b = rig().spawn(AI_SPECIES_DOG);
  // Here the object exists and just its tree is missing, which is treated as an error that ends
  // the map.
  Com_GetServerDObjForEnt(b->ent)->tree = nullptr;
  std::string text;
  EXPECT_EQ(ExpectComError([&] { think(b); }, &text), ERR_DROP);
  EXPECT_NE(text.find("AI species 'dog' does not have anim tree set"), std::string::npos) << text;
}

// Actors wait in chains, and a valid chain ends in a head that waits for itself. Updating a link
// makes it point straight at that head, or clears it when no usable head is found.
TEST_F(ActorStateTest, TheWaitsForChainPointsAtItsHeadOrBreaks) {
  Actor* a = human();
  Actor* b = human();
  Actor* head = human();
  for (Actor* x : {a, b, head}) x->animMode = 1;
  // The actor pointer and the entity pointer describe the same link and are set together.
  auto link = [](Actor* from, Actor* to) {
    from->waitsFor = to;
    from->waitsForEnt = to ? to->ent : nullptr;
  };
  // a -> b -> head, the head waiting for itself and already thought.
  link(a, b);
  link(b, head);
  // The link to itself marks the head of the chain.
  link(head, head);
  head->teammovewaittime = G_GetTime() + 500;
  // One interval ahead is what a think leaves behind, so the head counts as having thought in this
  // frame.
  head->ent->nextthink = G_GetTime() + ACTOR_THINK_INTERVAL;
  Actor_UpdateWaitsFor(a);
  // The link skips b and goes to the head directly.
  EXPECT_EQ(a->waitsFor, head);
  EXPECT_EQ(a->waitsForEnt, head->ent);
  // The head's wait ran out.
  head->teammovewaittime = G_GetTime();
  // The first update left a pointing at the head, so the longer chain is made again.
  link(a, b);
  Actor_UpdateWaitsFor(a);
  EXPECT_EQ(a->waitsFor, nullptr);
  // A cycle without a head is a broken chain, not an endless walk.
  link(a, b);
  link(b, a);
  Actor_UpdateWaitsFor(a);
  EXPECT_EQ(a->waitsFor, nullptr);
  // Out of animation mode 1 the link goes.
  link(a, head);
  a->animMode = 2;
  // The head's wait is valid again, so the animation mode is the one thing left that can break the
  // link.
  head->teammovewaittime = G_GetTime() + 500;
  Actor_UpdateWaitsFor(a);
  EXPECT_EQ(a->waitsFor, nullptr);
}

TEST_F(ActorStateTest, GoalRunToAndWeaponDropNotifies) {
  // Static, because the observer lambda captures nothing and could not use an ordinary local. It
  // keeps its contents between runs of the test, hence the clear.
  static std::vector<std::string> heard;
  heard.clear();
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t argCount) {
    heard.push_back(std::string(ScrString_GetText(name)) + "/" + std::to_string(argCount));
    // (The dropped item goes along only where scripts run.)
  });
  Actor* a = human();
  const float at[3] = {100, 0, 0};
  std::memcpy(a->ent->currentOrigin, at, sizeof(at));
  // The actor stands at 100, so the goal is 20 units away and well within its radius of 64. The
  // run-to point at 103 is 3 units away and counts as reached.
  a->scriptGoal.pos[0] = 120;
  a->scriptGoal.radius = 64;
  a->scriptGoal.height = 80;
  a->goingtoruntopos = 1;
  a->runToPos[0] = 103;
  a->weaponDrops[0].state = WEAPON_DROP_REQUESTED;
  think(a);
  // The weapon is dropped in this think too, but its notify is not among these; it follows in the
  // next think.
  EXPECT_EQ(heard, (std::vector<std::string>{"goal/0", "runto_arrived/0"}));
  EXPECT_EQ(a->goingtoruntopos, 0);
  // A drop takes one step per think: requested, then dropped with the item's entity number stored,
  // then free again after the notify.
  EXPECT_EQ(a->weaponDrops[0].state, WEAPON_DROP_DROPPED);
  const int32_t item = a->weaponDrops[0].entnum;
  EXPECT_TRUE(G_GetEntity(uint32_t(item))->inUse);
  heard.clear();
  // 20 units is now more than the radius of 4, so "goal" must not be heard a second time.
  a->scriptGoal.radius = 4;  // outside now
  G_SetTime(G_GetTime() + ACTOR_THINK_INTERVAL);
  think(a);
  EXPECT_EQ(heard, (std::vector<std::string>{"weapon_dropped/0"}));
  EXPECT_EQ(a->weaponDrops[0].state, WEAPON_DROP_FREE);
  // The observer is shared by all tests, so it is taken out again.
  G_SetNotifyObserver(nullptr);
}

TEST_F(ActorStateTest, YieldingEndsWithDistanceAndThePlayerIsSteppedAsideFor) {
  const float here[3] = {0, 0, 0};
  const float near[3] = {20, 0, 0};
  const float far[3] = {40, 0, 0};
  Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES, here);
  Actor* b = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES, near);
  // The two actors yield to each other, so the test can see whether both ends are cleared.
  EntHandle_SetEnt(&a->yieldTo, b->ent);
  EntHandle_SetEnt(&b->yieldTo, a->ent);
  Actor_UpdateYield(a);
  // A handle holds the entity number plus one, which leaves 0 free to mean no entity.
  EXPECT_EQ(a->yieldTo, EntHandle(b->ent->number + 1)) << "20 units: still in the way";
  // At 40 units the pair is past the limit of 37.5, so the yielding ends.
  std::memcpy(b->ent->currentOrigin, far, sizeof(far));
  Actor_UpdateYield(a);
  EXPECT_EQ(a->yieldTo, 0) << "37.5 units or more apart";
  EXPECT_EQ(b->yieldTo, 0) << "the other's handle back at this actor goes too";
  // Close, but the other waits for this actor: no need to step aside.
  std::memcpy(b->ent->currentOrigin, near, sizeof(near));
  EntHandle_SetEnt(&a->yieldTo, b->ent);
  // If b is waiting for this actor, stepping aside would not help either of them.
  b->waitsFor = a;
  b->waitsForEnt = a->ent;
  Actor_UpdateYield(a);
  EXPECT_EQ(a->yieldTo, 0);

  // A friendly player barging into the actor: a human steps aside, a dog
  // does not; an enemy player is not yielded to.
  static GameClient client;
  // Static, because the player entity keeps the pointer to it after the test body has ended.
  client = GameClient{};
  GameEntity* player = G_InitEntity(0);
  player->client = &client;
  std::memcpy(player->currentOrigin, near, sizeof(near));
  // The box is 15 units wide to each side of its centre. With the player 20 units away, it
  // overlaps an actor box of the same width: 15 + 15 = 30.
  player->box = bounds{{0, 0, 35}, {15, 15, 35}};
  G_LinkEntity(player);
  Sentient* ps = Sentient_Alloc(SENTIENT_PLAYER);
  Sentient_Init(ps, player, TEAM_ALLIES);
  player->sentient = ps;
  // Each actor checked against the player gets the same bit, so that a refusal below has to come
  // from species, team or dontavoidplayer.
  a->motion.contentMask |= 0x2000000u;
  Actor_UpdateYield(a);
  // The player is entity 0, so the handle to it is 1.
  EXPECT_EQ(a->yieldTo, EntHandle(1)) << "yields to the player";
  Actor* dog = rig().spawn(AI_SPECIES_DOG, TEAM_ALLIES, here);
  dog->motion.contentMask |= 0x2000000u;
  Actor_UpdateYield(dog);
  EXPECT_EQ(dog->yieldTo, 0);
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, here);
  enemy->motion.contentMask |= 0x2000000u;
  Actor_UpdateYield(enemy);
  EXPECT_EQ(enemy->yieldTo, 0);
  Actor* busy = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES, here);
  busy->motion.contentMask |= 0x2000000u;
  busy->dontavoidplayer = 1;
  Actor_UpdateYield(busy);
  EXPECT_EQ(busy->yieldTo, 0) << "dontavoidplayer";
  // The pointer is cleared before the sentient is freed, so that the entity is not left with a
  // stale one.
  player->sentient = nullptr;
  Sentient_Free(ps);
}

TEST_F(ActorStateTest, FlashbangsPushUnlessInASyncedMeleeAndEndWithAPop) {
  Actor* a = human();
  // Both the actor and its path remember the bad place, and the flashbang has to clear the two
  // together.
  a->inBadplace = 1;
  a->path.flags |= ACTOR_PATH_IN_BADPLACE;
  Actor_SetFlashbanged(a, true);
  EXPECT_EQ(a->inBadplace, 0);
  EXPECT_EQ(a->path.flags & ACTOR_PATH_IN_BADPLACE, 0u);
  EXPECT_EQ(run(a), (Calls{"suspend 1 8", "start 8 8"}));
  Actor_SetFlashbanged(a, false);
  // The flashbang was pushed over exposed, so ending it resumes the old state instead of starting
  // it anew.
  EXPECT_EQ(run(a), (Calls{"finish 8 1", "resume 1 8"}));
  Actor_SetFlashbanged(a, false);
  EXPECT_EQ(a->transitionCount, 0u) << "nothing to pop";
  Actor* locked = human();
  // A set melee target means the actor is held in a shared animation, so the flashbang queues
  // nothing.
  EntHandle_SetEnt(&locked->sentient->syncedmeleetarget, a->ent);
  Actor_SetFlashbanged(locked, true);
  EXPECT_EQ(locked->transitionCount, 0u);
}

TEST_F(ActorStateTest, ARestartStartsEveryActorsBaseStateAndThinksNow) {
  Actor* a = human();
  Actor* dog = rig().spawn(AI_SPECIES_DOG);
  Actor_SetCurrentState(a, AI_STATE_GRENADE);
  Actor_ProcessTransitions(a);
  // The think time and the handler are wiped on purpose, so the checks below show that the restart
  // writes both.
  a->ent->nextthink = 0;
  a->ent->handler = ENT_HANDLER_NULL;
  const int32_t before = Actor_GetRestartCount();
  rig().clearCalls();
  Actor_RestartAll();
  EXPECT_EQ(Actor_GetRestartCount(), before + 1);
  // Without a slot index the calls of all actors come back, each with its slot in front. The
  // states are started without a finish before them, and the 0 stands for no previous state.
  EXPECT_EQ(rig().calls(), (Calls{"a0 start 3 0", "a1 start 1 0"}));
  EXPECT_EQ(a->ent->handler, ENT_HANDLER_ACTOR);
  // The current time and not one interval later, so the actors think again in this frame.
  EXPECT_EQ(a->ent->nextthink, G_GetTime());
  EXPECT_EQ(dog->ent->nextthink, G_GetTime());
}

// Other actors refer to an actor by pointer, by handle and by entity number. Freeing must clear
// all of these, because a slot or entity number can be used again and an old link would then lead
// to a stranger.
TEST_F(ActorStateTest, FreeingAnActorForgetsItInTheOthers) {
  Actor* gone = human();
  Actor* waiter = human();
  Actor* yielder = human();
  Actor* blocked = human();
  waiter->waitsFor = gone;
  waiter->waitsForEnt = gone->ent;
  EntHandle_SetEnt(&yielder->yieldTo, gone->ent);
  blocked->path.blockerEntNum = gone->ent->number;
  blocked->motion.blockEntNum = gone->ent->number;
  const int32_t count = Actor_GetInUseCount();
  G_FreeEntity(gone->ent);
  EXPECT_EQ(Actor_GetInUseCount(), count - 1);
  EXPECT_EQ(waiter->waitsFor, nullptr);
  EXPECT_EQ(waiter->waitsForEnt, nullptr);
  EXPECT_EQ(yielder->yieldTo, 0);
  // Entity number 0 is a real entity, the player, so a cleared number has to be ENTITYNUM_NONE and
  // not 0.
  EXPECT_EQ(blocked->path.blockerEntNum, int32_t(ENTITYNUM_NONE));
  EXPECT_EQ(blocked->motion.blockEntNum, int32_t(ENTITYNUM_NONE));
}

}  // namespace
