// Animation scripts from both sides: small assembled scripts record what
// they run (their start, their end function, the "killanimscript" and
// "movemode" notifies they hear), while the tests check the actor's fields
// after each start, refresh and kill, and the two script-driven states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "game/ai/actor_animscript.h"
#include "game/g_scr_load.h"
#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Each main records "<name> runs", then waits for "killanimscript" and
// records "<name> killed"; each end function records "<name> end". The
// short script ends one tick after it starts.
constexpr const char* PROGRAM = R"(
func mainA
  CheckArgumentCount
  PushString "a runs"
  InvokeBuiltin1 1
  PopTop
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  PushString "a killed"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func endA
  CheckArgumentCount
  PushString "a end"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func mainB
  CheckArgumentCount
  PushString "b runs"
  InvokeBuiltin1 1
  PopTop
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  ReturnNothing
func endB
  CheckArgumentCount
  PushString "b end"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func mainShort
  CheckArgumentCount
  PushString "short runs"
  InvokeBuiltin1 1
  PopTop
  WaitOneTick
  PushString "short done"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func mainStop
  CheckArgumentCount
  PushString "stop runs"
  InvokeBuiltin1 1
  PopTop
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  ReturnNothing
func watchMovemode
  CheckArgumentCount
  PushString "movemode"
  PushSelf
  WaitForNotify
  PushString "movemode"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

// The log is a function-local static because the builtin that fills it is a lambda without
// captures and cannot reach the fixture. It outlives each test, so SetUp empties it.
std::vector<std::string>& scriptLog() {
  static std::vector<std::string> log;
  return log;
}

// One set serves every species, since testSets ignores its argument. Tests tell scripts apart by
// record address, so the set must stay at one place while an actor's script can point into it.
AnimScriptSet g_set;
const AnimScriptSet* testSets(int32_t) { return &g_set; }

// Runs a real script machine beside the actor rig: PROGRAM is assembled, its strings interned and
// its functions registered before the actor is spawned. Tests then start records by hand or let
// the states choose them from g_set, and read the order of events from the log.
class ActorAnimScriptTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    scriptLog().clear();
    Scr_InitVariables();
    Scr_Init();
    Scr_ClearBuiltins();
    // What PROGRAM's InvokeBuiltin1 lines call: it appends its string argument to the log, so the
    // log's order is the order in which the scripts ran.
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { scriptLog().push_back(Scr_GetString(0)); }, 0, 1);
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    std::string error;
    ASSERT_TRUE(ScrAsm_Assemble(PROGRAM, &image_, &error)) << error;
    // The assembled code needs the ids of interned strings. Each id is noted in strings_, because
    // each intern here is paired with one release in TearDown.
    ScrAsm_PatchStrings(&image_, [this](const std::string& text) {
      const ScrString str = ScrString_Intern(text.c_str(), 0);
      strings_.push_back(str);
      return str;
    });
    std::vector<ScrProgramFunction> functions;
    for (const ScrAsmFunction& f : image_.functions) functions.push_back({f.offset, f.size});
    Scr_SetProgram(image_.code.data(), uint32_t(image_.code.size()), functions.data(), uint32_t(functions.size()));

    // A record holds the main function, the end function and a name. a_ and b_ lie outside g_set,
    // so a test can tell a record it passed itself from one chosen out of the set by comparing
    // pointers.
    a_ = {fn("mainA"), fn("endA"), 0};
    b_ = {fn("mainB"), fn("endB"), 0};
    short_ = {fn("mainShort"), 0, 0};
    g_set = {};
    // The set's scripts all run mainB but have no end function: one started by a state logs "b
    // runs" and never adds "b end" when it is replaced.
    for (AnimScriptRecord& r : g_set.states) r = {fn("mainB"), 0, 0};
    Actor_SetAnimScriptSetSource(testSets);
    Actor_InstallAnimScriptStates();
    actor_ = rig().spawn(AI_SPECIES_HUMAN);
    ASSERT_NE(actor_, nullptr);
    ASSERT_TRUE(rig().giveBody(actor_));
  }
  // The set source and the hooks go first, then the program and the game variables, and only after
  // them the string references, so that no string is released while script variables may still use
  // it. The base fixture, set up first, is torn down last.
  void TearDown() override {
    Actor_SetAnimScriptSetSource(nullptr);
    Actor_SetScriptedAnimHooks(nullptr);
    Scr_ClearProgram();
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    for (ScrString str : strings_) ScrString_RemoveRefToString(str);
    Scr_ClearBuiltins();
    Scr_Shutdown();
    ActorTest::TearDown();
  }
  uint32_t fn(const char* name) const { return image_.functionOffset(name); }
  // The game frame's script step.
  void frame() {
    // Threads due now run before the time moves on, so a thread that reached WaitOneTick in this
    // step is due only at the next run.
    Scr_RunCurrentThreads();
    Scr_IncTime();
  }
  // Runs the threads that are due before it copies the log, so what a notify has woken is
  // included, but leaves the time alone. The log is emptied, so each call returns only what is
  // new. Tests read scriptLog() directly instead when they must prove that something ran inside
  // the call itself.
  std::vector<std::string> takeLog() {
    Scr_RunCurrentThreads();
    std::vector<std::string> out = scriptLog();
    scriptLog().clear();
    return out;
  }
  const AnimScriptRecord* set(int32_t state) const { return &g_set.states[state]; }

  ScrAsmImage image_;
  std::vector<ScrString> strings_;
  AnimScriptRecord a_{}, b_{}, short_{};
  Actor* actor_ = nullptr;
};

TEST_F(ActorAnimScriptTest, ANewScriptRunsItsFirstStatementAtOnceAndKillingItEndsItOnce) {
  const uint32_t before = Scr_GetTime();
  // The record's main must run up to its first wait inside this call, so the log is checked below
  // without running any threads.
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_RUN, ACTOR_ANIMMODE_NORMAL);
  EXPECT_EQ(scriptLog(), (std::vector<std::string>{"a runs"})) << "within the call, before any frame";
  EXPECT_EQ(Scr_GetTime(), before) << "the time steps back and forward again";
  EXPECT_EQ(actor_->script, &a_);
  EXPECT_TRUE(Actor_IsAnimScriptRunning(actor_));
  EXPECT_EQ(actor_->movemode, ACTOR_MOVEMODE_RUN);
  EXPECT_EQ(actor_->safetochangescript, 1);
  EXPECT_EQ(actor_->pushable, 1);
  scriptLog().clear();

  Actor_KillAnimScript(actor_);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"a killed"}));
  EXPECT_EQ(actor_->script, nullptr);
  EXPECT_EQ(actor_->prevscript, &a_);
  EXPECT_EQ(actor_->animScriptThread, 0u);
  // By now script is null. If a second kill copied it to prevscript again, a's record would be
  // lost, and with it the end function still owed.
  Actor_KillAnimScript(actor_);
  EXPECT_TRUE(takeLog().empty()) << "nothing runs twice";
  EXPECT_EQ(actor_->prevscript, &a_) << "a second kill keeps the record that ran";

  // The next start owes a's end function, run once before b's first line.
  Actor_SetAnimScript(actor_, &b_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"a end", "b runs"}));
}

TEST_F(ActorAnimScriptTest, StartingTheRunningScriptChangesOnlyItsModes) {
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_WALK, ACTOR_ANIMMODE_NORMAL);
  const uint32_t thread = actor_->animScriptThread;
  // The watcher waits on the actor's own entity, the one that the move mode change notifies.
  // Freeing the returned handle does not end the thread: it still answers the first "movemode",
  // records it once and returns.
  Scr_FreeThread(Scr_ExecEntThreadNum(actor_->ent->number, SCR_CLASS_ENTITY, fn("watchMovemode"), 0));
  scriptLog().clear();
  // A new start sets this to 1, so a 0 that survives both calls below shows that neither took the
  // path of a new script.
  actor_->safetochangescript = 0;

  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_WALK, ACTOR_ANIMMODE_GRAVITY);
  EXPECT_TRUE(takeLog().empty()) << "same move mode: no notify, no restart";
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_GRAVITY);

  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_RUN, ACTOR_ANIMMODE_GRAVITY);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"movemode"}));
  EXPECT_EQ(actor_->movemode, ACTOR_MOVEMODE_RUN);
  EXPECT_EQ(actor_->animScriptThread, thread) << "the same thread runs on";
  EXPECT_EQ(actor_->safetochangescript, 0) << "a refresh is no new script";
}

// Traced: starting b over a gives "a killed", "a end", "b runs". Killing b logs nothing, as mainB
// records nothing after its wait, and the second kill finds no script. Starting a then pays the
// owed "b end" before "a runs", and the last start repeats the first change. The b left running
// owes nothing yet, so no "b end" closes the list.
TEST_F(ActorAnimScriptTest, SeveralStartsInOneFrameRunEachOwedEndFunctionOnce) {
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  Actor_SetAnimScript(actor_, &b_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  Actor_KillAnimScript(actor_);
  Actor_KillAnimScript(actor_);
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  Actor_SetAnimScript(actor_, &b_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  frame();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"a runs", "a killed", "a end", "b runs", "b end", "a runs",
                                                 "a killed", "a end", "b runs"}));
}

TEST_F(ActorAnimScriptTest, ARequestedAnimModeSurvivesRefreshesAndTheDeathStartButNotANewScript) {
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  actor_->requestedAnimMode = ACTOR_ANIMMODE_NOPHYSICS;  // what a script's choice by name stores
  // The running record is passed again, so this is a refresh. The mode asked for by the script
  // wins over the gravity mode in the argument.
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_GRAVITY);
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_NOPHYSICS);
  EXPECT_EQ(actor_->requestedAnimMode, ACTOR_ANIMMODE_NOPHYSICS);

  // Death is another record than a_, yet its start keeps the request, unlike the ordinary start
  // below.
  Actor_StartDeathScript(actor_);
  EXPECT_EQ(actor_->script, set(ANIMSCRIPT_DEATH));
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_NOPHYSICS) << "the death start takes the requested mode";

  actor_->requestedAnimMode = ACTOR_ANIMMODE_NOGRAVITY;
  // Set by hand, so that the check below can see the new start clear it. That start also resets
  // the request to 0, which stands for none, and takes the mode from its argument.
  actor_->ent->flags |= FL_NO_PHYSICS;
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  EXPECT_EQ(actor_->requestedAnimMode, 0);
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_NORMAL);
  EXPECT_EQ(actor_->ent->flags & FL_NO_PHYSICS, 0u);
}

TEST_F(ActorAnimScriptTest, WithAnimScriptsOffAStartOnlyKillsTheRunningScript) {
  // The dvar must exist before it can be switched by name below.
  Actor_RegisterAnimScriptDvars();
  Actor_SetAnimScript(actor_, &a_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  scriptLog().clear();
  Dvar_SetBoolByName("g_aiAnimscript", false);
  Actor_SetAnimScript(actor_, &b_, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  // Neither "b runs" nor "a end" appears: the kill wakes a's main, but with no new script started
  // a's end function is not run.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"a killed"}));
  EXPECT_EQ(actor_->script, nullptr);
  EXPECT_FALSE(Actor_IsAnimScriptRunning(actor_));
  Dvar_SetBoolByName("g_aiAnimscript", true);
}

// Starting at rest on a spot another actor stands on.
struct CrowdCase {
  const char* what;
  int32_t species;
  float speed;
  int32_t expectedScript;  // -1: the record passed
  uint8_t expectedMoveMode;
  bool yields;
};
// The two crowded human rounds differ only in speed: at 2.0 the actor walks on with the move
// script, at 0.5 it keeps the given record and is marked as stopping soon. The dog at 2.0 ignores
// the neighbour and yields to nobody.
const CrowdCase CROWD_CASES[] = {
    {"alone", AI_SPECIES_HUMAN, 0.0f, -1, ACTOR_MOVEMODE_STOP, false},
    {"crowded, still moving", AI_SPECIES_HUMAN, 2.0f, ANIMSCRIPT_MOVE, ACTOR_MOVEMODE_WALK, true},
    {"crowded, at rest", AI_SPECIES_HUMAN, 0.5f, -1, ACTOR_MOVEMODE_STOP_SOON, true},
    {"a crowded dog", AI_SPECIES_DOG, 2.0f, -1, ACTOR_MOVEMODE_STOP, false},
};

TEST_F(ActorAnimScriptTest, StartingAtRestWithAnotherActorOnTheSpot) {
  for (const CrowdCase& c : CROWD_CASES) {
    SCOPED_TRACE(c.what);
    const float at[3] = {300.0f, 0.0f, 0.0f};
    Actor* self = rig().spawn(c.species, 1, at);
    Actor* other = nullptr;
    if (std::string(c.what) != "alone") {
      // About 14 units from the first actor (10 along each axis), close enough to count as the
      // same spot.
      const float near[3] = {310.0f, 10.0f, 0.0f};
      other = rig().spawn(AI_SPECIES_HUMAN, 1, near);
    }
    self->motion.velocity[0] = c.speed;
    Actor_StartScriptAtRest(self, &a_);
    EXPECT_EQ(self->script, c.expectedScript < 0 ? &a_ : set(c.expectedScript));
    EXPECT_EQ(self->movemode, c.expectedMoveMode);
    EXPECT_EQ(self->yieldTo != 0, c.yields);
    if (c.yields) {
      // A handle is the entity number plus one, so 0 can mean nobody even though entity 0 exists.
      EXPECT_EQ(self->yieldTo, static_cast<EntHandle>(other->ent->number + 1));
    }
    // Both actors go before the next round, or they would still crowd its spot. Draining the log
    // keeps one round's entries out of the next.
    Actor_Free(self);
    if (other) Actor_Free(other);
    takeLog();
  }
}

TEST_F(ActorAnimScriptTest, YieldingToAPlayerIsNoStandingSpotBlock) {
  GameEntity* player = G_InitEntity(0);
  // The player is entity 0, so the handle is 1. At speed 5 a block by another actor would turn
  // both starts below into the move script at a walk; with a player the first runs and the second
  // keeps its record.
  actor_->yieldTo = static_cast<EntHandle>(player->number + 1);
  actor_->motion.velocity[0] = 5.0f;
  Actor_StartRunOrArrive(actor_);
  EXPECT_EQ(actor_->script, set(ANIMSCRIPT_MOVE));
  EXPECT_EQ(actor_->movemode, ACTOR_MOVEMODE_RUN) << "not the walk of a crowded start";
  Actor_StartScriptAtRest(actor_, &a_);
  EXPECT_EQ(actor_->script, &a_);
  EXPECT_EQ(actor_->movemode, ACTOR_MOVEMODE_STOP);
}

// The arrival choice by the path's stop time.
struct ArriveCase {
  const char* what;
  bool walk;
  int32_t stopIn;  // ms from now; INT32_MIN: no stop foreseen
  int32_t expectedScript;
  uint8_t expectedMoveMode;
};
// The limit depends on the gait: 200 ms before the stop a runner already changes to the stop
// script while a walker goes on, and the walker changes at 150. The runner's limit thus lies from
// 200 up to below 250, the walker's from 150 up to below 200.
const ArriveCase ARRIVE_CASES[] = {
    {"run, no stop", false, INT32_MIN, ANIMSCRIPT_MOVE, ACTOR_MOVEMODE_RUN},
    {"run, stop far", false, 250, ANIMSCRIPT_MOVE, ACTOR_MOVEMODE_RUN},
    {"run, stop in 200", false, 200, ANIMSCRIPT_STOP, ACTOR_MOVEMODE_STOP_SOON},
    {"walk, stop in 200", true, 200, ANIMSCRIPT_MOVE, ACTOR_MOVEMODE_WALK},
    {"walk, stop in 150", true, 150, ANIMSCRIPT_STOP, ACTOR_MOVEMODE_STOP_SOON},
};

TEST_F(ActorAnimScriptTest, RunOrWalkOrArriveByThePathsStopTime) {
  for (const ArriveCase& c : ARRIVE_CASES) {
    SCOPED_TRACE(c.what);
    // The deadline is an absolute game time, and 0 stands for no stop foreseen.
    actor_->path.arrivalDeadline = c.stopIn == INT32_MIN ? 0 : G_GetTime() + c.stopIn;
    actor_->alertlevel = 0;
    if (c.walk) {
      Actor_StartWalkOrArrive(actor_);
    } else {
      Actor_StartRunOrArrive(actor_);
    }
    EXPECT_EQ(actor_->script, set(c.expectedScript));
    EXPECT_EQ(actor_->movemode, c.expectedMoveMode);
    // Ends the script so that the next round makes a new start. The first two rounds both choose
    // the move record, and without the kill the second would only refresh it.
    Actor_KillAnimScript(actor_);
  }
}

TEST_F(ActorAnimScriptTest, AnAnimscriptedMoveEndingInTheThinkPopsSoTheStateBelowThinksInTheSameFrame) {
  rig().record(AI_SPECIES_HUMAN, {AI_STATE_EXPOSED});
  // Static, because the hook captures nothing and can reach only objects of static storage. For
  // the same reason it is reset by hand below.
  static GameEntity* s_ended;
  // The first hook ends the move by clearing the entity's scripted pointer during the think, which
  // the state must notice before that think is over.
  static ActorScriptedAnimHooks hooks{[](GameEntity* ent) { ent->scripted = nullptr; s_ended = ent; }, nullptr};
  s_ended = nullptr;
  Actor_SetScriptedAnimHooks(&hooks);
  ASSERT_TRUE(Actor_PushState(actor_, AI_STATE_ANIMSCRIPTED));
  actor_->ent->scripted = reinterpret_cast<ScriptedAnimRecord*>(&g_set);  // a move in progress (never read)
  rig().clearCalls();
  think(actor_);
  EXPECT_EQ(s_ended, actor_->ent);
  EXPECT_EQ(actor_->script, set(ANIMSCRIPT_SCRIPTED));
  EXPECT_EQ(actor_->suppressRootMotion, 1);
  EXPECT_EQ(actor_->pushable, 0);
  // The move ended in this think: popped, and the state below thought too.
  EXPECT_EQ(actor_->stateStack[actor_->stateLevel], AI_STATE_EXPOSED);
  // The calls were cleared just before the think, so an entry found here comes from the same
  // frame. The entry is searched for, not compared with the whole list, because the state below
  // may record other calls too.
  const std::vector<std::string> calls = rig().calls(Actor_GetSlotIndex(actor_));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "think 1"), calls.end()) << ::testing::PrintToString(calls);
}

TEST_F(ActorAnimScriptTest, AnAnimcustomStatePopsOnceItsThreadEnds) {
  rig().record(AI_SPECIES_HUMAN, {AI_STATE_EXPOSED});
  // mainShort is used because it ends by itself one tick after its start, and the end of its
  // thread is what lets the state pop.
  Actor_SetCustomAnimScript(actor_, fn("mainShort"), fn("endB"));
  const AnimScriptRecord* custom = Actor_GetCustomAnimScript(actor_);
  EXPECT_EQ(custom->name, scr_const.custom);
  ASSERT_TRUE(Actor_PushState(actor_, AI_STATE_ANIMCUSTOM));
  think(actor_);
  EXPECT_EQ(actor_->stateStack[actor_->stateLevel], AI_STATE_ANIMCUSTOM);
  EXPECT_EQ(actor_->script, custom);
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_GRAVITY);
  EXPECT_EQ(scriptLog(), (std::vector<std::string>{"short runs"}));
  scriptLog().clear();
  // The step leaves the time one tick on. The thread waiting for that tick then runs in takeLog,
  // records "short done" and returns.
  frame();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"short done"}));
  rig().clearCalls();
  // Two thinks are given for the pop; only the state after both is checked, not which of them did
  // it.
  think(actor_);
  think(actor_);
  EXPECT_EQ(actor_->stateStack[actor_->stateLevel], AI_STATE_EXPOSED);
}

TEST_F(ActorAnimScriptTest, TheBaseStateRunsTheRestScriptInTheThinkThatChoosesIt) {
  // A main of its own makes the rest script recognisable: the other states' records would log "b
  // runs".
  g_set.states[ANIMSCRIPT_STOP] = {fn("mainStop"), 0, 0};
  // Only the think is replaced in a copy of the row, so the state's other handlers stay as the rig
  // set them.
  ActorStateHandlers row = *Actor_GetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_EXPOSED);
  row.think = Actor_ScriptedMoveThink;
  Actor_SetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_EXPOSED, &row);
  // The goal is the actor's own position with a wide radius, so it has already arrived and the
  // think must choose rest over a path.
  std::memcpy(actor_->scriptGoal.pos, actor_->ent->currentOrigin, 3 * sizeof(float));
  actor_->scriptGoal.radius = 512.0f;
  actor_->scriptGoal.height = 80.0f;
  think(actor_);
  EXPECT_EQ(scriptLog(), (std::vector<std::string>{"stop runs"})) << "before the frame's script step";
  EXPECT_EQ(actor_->script, set(ANIMSCRIPT_STOP));
  EXPECT_EQ(actor_->movemode, ACTOR_MOVEMODE_STOP);
  EXPECT_EQ(actor_->animMode, ACTOR_ANIMMODE_NORMAL);
  scriptLog().clear();
  think(actor_);
  // Here takeLog also runs the due threads, so a restart or a kill left pending by the second
  // think would show up as well.
  EXPECT_TRUE(takeLog().empty()) << "the next think refreshes the same script";
  Actor_SetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_EXPOSED, nullptr);
}

}  // namespace
