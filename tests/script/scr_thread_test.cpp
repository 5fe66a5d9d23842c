// Script threads on assembled programs: the script clock and waits, the
// order in which waiting threads resume, notifications with arguments and
// match values, endon unwinding, waittillframeend, dead objects, and the
// end of a game with threads still waiting.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scr_asm_fixture.h"

namespace {

// Records the time, waits as the body says, records the time again.
std::string timedWait(const char* wait) {
  // The wait text sits between two identical sequences that fetch the script time and log it, so a
  // full run leaves two entries such as "int 1" and "int 41", whose difference is the wait.
  return std::string(R"(
func waiter
  CheckArgumentCount
  InvokeBuiltin0 4
  InvokeBuiltin1 1
  PopTop
)") + wait + R"(
  InvokeBuiltin0 4
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";
}

// One row of the wait table. The wait text may hold several instructions split by newlines, and
// ticks is the expected difference between the two logged times.
struct WaitCase {
  const char* what;
  const char* wait;
  int ticks;  // -1: a script error, no wait at all
};

// An integer 2 gives 40 ticks, so one tick is 0.05 s. A positive wait shorter than a tick still
// takes one, and 0.075 s, which is 1.5 ticks, takes two. The range case asks for 838861 * 20 =
// 16777220 ticks, just above 2^24 = 16777216.
const WaitCase WAITS[] = {
    {"0.01 s waits one tick", "PushF32 0.01\nWaitSeconds", 1},
    {"0.05 s waits one tick", "PushF32 0.05\nWaitSeconds", 1},
    {"0.075 s waits two ticks", "PushF32 0.075\nWaitSeconds", 2},
    {"an integer 2 waits 40 ticks", "PushU8 2\nWaitSeconds", 40},
    {"0 waits for the rest of the pass", "PushZero\nWaitSeconds", 0},
    {"0.0 as well", "PushF32 0\nWaitSeconds", 0},
    {"one tick", "WaitOneTick", 1},
    {"-1 is an error", "PushNegU8 1\nWaitSeconds", -1},
    {"-0.5 is an error", "PushF32 -0.5\nWaitSeconds", -1},
    {"NaN is an error", "PushF32 nan\nWaitSeconds", -1},
    {"infinity is an error", "PushF32 inf\nWaitSeconds", -1},
    {"a huge float is an error", "PushF32 1e30\nWaitSeconds", -1},
    {"a huge integer is an error", "PushI32 2147483647\nWaitSeconds", -1},
    {"just past the range", "PushI32 838861\nWaitSeconds", -1},
    {"a string is an error", "PushString \"1\"\nWaitSeconds", -1},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WaitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.what; }

class ScrWait : public ScrAsmTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ScrWait, WaitsThatManyTicks) {
  load(timedWait(GetParam().wait));
  start("waiter");
  // After a script error the thread runs on inside start(), so both times are logged before any
  // frame and must be equal.
  if (GetParam().ticks < 0) {
    ASSERT_EQ(log().size(), 2u) << GetParam().what << ": the wait is skipped";
    EXPECT_EQ(log()[0], log()[1]);
    return;
  }
  // Even a wait of 0 ticks gives up control: the second entry must not appear until a frame runs.
  ASSERT_EQ(log().size(), 1u) << GetParam().what;
  // The longest wait in the table is 40 ticks, so 100 frames are ample, and a thread that never
  // resumes fails the next assertion instead of hanging the test.
  for (int i = 0; i < 100 && log().size() < 2; ++i) frame();
  ASSERT_EQ(log().size(), 2u) << GetParam().what;
  // Dropping the first four characters removes "int ", so "int 41" is read as 41.
  const int t0 = std::stoi(log()[0].substr(4)), t1 = std::stoi(log()[1].substr(4));
  EXPECT_EQ(t1 - t0, GetParam().ticks) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Times, ScrWait, ::testing::ValuesIn(WAITS));

TEST_F(ScrAsmTest, ScriptTimeStartsAtOneAndStepsBackAndForth) {
  EXPECT_EQ(Scr_GetTime(), 1u);
  Scr_IncTime();
  EXPECT_EQ(Scr_GetTime(), 2u);
  Scr_DecTime();
  EXPECT_EQ(Scr_GetTime(), 1u);
  Scr_IncTime();
  EXPECT_EQ(Scr_GetTime(), 2u);
}

// The waiting functions push the notification's name before the object. In args the first store
// takes the topmost argument into local 1 and the second takes the next into local 0. A store with
// no argument left makes its local undefined, and DropArguments discards what was not taken.
constexpr const char* NOTIFY = R"(
func w
  DeclareParameter 0
  CheckArgumentCount
  PushString "go"
  PushLevel
  WaitForNotify
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func zero
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  WaitSeconds
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func match
  CheckArgumentCount
  PushString "x"
  PushString "ev"
  PushLevel
  WaitTillMatch 1
  PopTop
  PushString "matched"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func args
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushString "ev"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 1
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal1
  InvokeBuiltin1 1
  PopTop
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func notifier
  CheckArgumentCount
  MarkArguments
  PushU8 5
  PushString "ev"
  PushLevel
  SendNotify
  ReturnNothing
)";

TEST_F(ScrAsmTest, WaitersOfOneNotificationResumeNewestFirstAheadOfEarlierThreads) {
  load(NOTIFY);
  Scr_AddString("early");
  // The second argument of start() is the number of parameters, which have to be on the stack
  // already.
  start("zero", 1);
  for (const char* tag : {"A", "B", "C"}) {
    Scr_AddString(tag);
    start("w", 1);
  }
  EXPECT_TRUE(log().empty());
  const ScrString go = ScrString_Intern("go", 0);
  Scr_NotifyLevel(go, 0);
  // Interning took a reference for this test, which is given back once the notification is sent.
  ScrString_RemoveRefToString(go);
  EXPECT_TRUE(log().empty()) << "a notification only queues its waiters";
  Scr_RunCurrentThreads();
  // The thread "early" was queued first, by its wait of 0. The notification then puts A, B and C
  // ahead of it one after the other, which leaves C in front.
  EXPECT_EQ(log(), (std::vector<std::string>{"string C", "string B", "string A", "string early"}));
}

TEST_F(ScrAsmTest, AWaittillWithAMatchValueIgnoresOtherArguments) {
  load(NOTIFY);
  start("match");
  const ScrString ev = ScrString_Intern("ev", 0);
  Scr_AddString("y");
  Scr_NotifyLevel(ev, 1);
  // Both notifications have to leave the thread waiting, not end it: the last one below must still
  // find it there.
  Scr_NotifyLevel(ev, 0);
  frame();
  EXPECT_TRUE(log().empty()) << "a different string, then no argument at all";
  Scr_AddString("x");
  Scr_NotifyLevel(ev, 1);
  frame();
  EXPECT_EQ(log(), (std::vector<std::string>{"string matched"}));
  ScrString_RemoveRefToString(ev);
}

TEST_F(ScrAsmTest, AWaittillReceivesTheNotificationsArgumentsFirstOnTop) {
  load(NOTIFY);
  start("args");
  // Two threads wait for the same notification, to show that one taking its arguments does not use
  // them up for the other.
  start("args");
  const ScrString ev = ScrString_Intern("ev", 0);
  Scr_AddInt(3);
  Scr_AddInt(2);
  Scr_AddInt(1);
  // The values were pushed in the order 3, 2, 1, so 1 is on top and counts as the first argument.
  // Each waiter takes 1 and 2 and drops 3.
  Scr_NotifyLevel(ev, 3);
  EXPECT_EQ(Scr_GetStackDepth(), 0u) << "the arguments are popped";
  Scr_RunCurrentThreads();
  EXPECT_EQ(log(), (std::vector<std::string>{"int 1", "int 2", "int 1", "int 2"}));
  log().clear();
  start("args");
  start("notifier");
  Scr_RunCurrentThreads();
  // The notifier passes only 5, so local 1 receives it and local 0, stored second, becomes
  // undefined.
  EXPECT_EQ(log(), (std::vector<std::string>{"int 5", "undefined"})) << "a script notify with one argument";
  ScrString_RemoveRefToString(ev);
}

// In inner, outer and innerSelfEnd the result of a call is logged, which shows what a caller gets
// when an endon ends the called function. The parameter of parent picks the kind of spawn:
// non-zero runs SpawnChildThread, zero runs SpawnThread.
constexpr const char* ENDON = R"(
func e
  CheckArgumentCount
  PushString "stop"
  PushLevel
  RegisterEndon
  PushU8 5
  WaitSeconds
  PushString "not reached"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func inner
  CheckArgumentCount
  PushString "stop"
  PushLevel
  RegisterEndon
  PushU8 5
  WaitSeconds
  PushU8 1
  ReturnValue
func outer
  CheckArgumentCount
  InvokeLocalNoArgs inner
  InvokeBuiltin1 1
  PopTop
  InvokeBuiltin0 4
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func selfEnd
  CheckArgumentCount
  PushString "stop"
  PushLevel
  RegisterEndon
  MarkArguments
  PushString "stop"
  PushLevel
  SendNotify
  PushString "after notify"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func innerSelfEnd
  CheckArgumentCount
  InvokeLocalNoArgs selfEnd
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func child
  CheckArgumentCount
  PushU8 1
  WaitSeconds
  PushString "child"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func parent
  DeclareParameter 0
  CheckArgumentCount
  PushString "stop"
  PushLevel
  RegisterEndon
  LoadLocal0
  BranchIfFalse @plain
  SpawnChildThread child 0
  PopTop
  BranchLong @wait
plain:
  SpawnThread child 0
  PopTop
wait:
  PushU8 5
  WaitSeconds
  ReturnNothing
)";

// Sends a level notification without arguments. The name's reference is released only after the
// call that uses it.
void notifyLevel(const char* name) {
  const ScrString s = ScrString_Intern(name, 0);
  Scr_NotifyLevel(s, 0);
  ScrString_RemoveRefToString(s);
}

TEST_F(ScrAsmTest, AnEndonTakesAThreadOutOfItsTimeList) {
  load(ENDON);
  start("e");
  frame();
  notifyLevel("stop");
  // The ended thread's wait of 5 s would run out after 100 ticks, so 120 frames go past the moment
  // at which a leftover entry in the time list would resume it.
  for (int i = 0; i < 120; ++i) frame();
  EXPECT_TRUE(log().empty());
}

TEST_F(ScrAsmTest, AnEndonInACalledFunctionResumesTheCallerWithUndefinedThisStep) {
  load(ENDON);
  start("outer");
  frame();
  frame();
  // The time is read before the notification. The resumed caller logs its own time, and equality
  // shows that it ran without the clock moving on.
  const uint32_t now = Scr_GetTime();
  notifyLevel("stop");
  Scr_RunCurrentThreads();
  EXPECT_EQ(log(), (std::vector<std::string>{"undefined", "int " + std::to_string(now)}));
}

TEST_F(ScrAsmTest, AnEndonFiredByTheRunningThreadEndsItWhenTheNotifyReturns) {
  load(ENDON);
  start("selfEnd");
  // The instruction after SendNotify would log "after notify", so an empty log shows that the
  // thread ended at the notify itself.
  EXPECT_TRUE(log().empty());
  start("innerSelfEnd");
  EXPECT_EQ(log(), (std::vector<std::string>{"undefined"})) << "the caller of the ended function goes on";
}

TEST_F(ScrAsmTest, ChildThreadsInheritTheirCreatorsEndons) {
  load(ENDON);
  Scr_AddInt(1);
  // Both parents register the endon before they spawn, so the kind of spawn is the only difference
  // between their children.
  start("parent", 1);
  Scr_AddInt(0);
  start("parent", 1);
  frame();
  notifyLevel("stop");
  // A child waits 1 s, or 20 ticks, so a survivor has logged within 30 frames. The parents log
  // nothing themselves.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(log(), (std::vector<std::string>{"string child"})) << "only the plain thread's child goes on";
}

TEST_F(ScrAsmTest, WaittillframeendRunsAfterThreadsQueuedLaterWithWaitZero) {
  load(R"(
func frameEnd
  CheckArgumentCount
  WaitForStepEnd
  PushString "frame end"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func zero
  CheckArgumentCount
  PushZero
  WaitSeconds
  PushString "zero"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)");
  start("frameEnd");
  start("zero");
  // The thread that waits for the step's end was started first and must still finish last.
  // Stepping the clock is enough to run both, with no separate call to run the queued threads.
  Scr_IncTime();
  EXPECT_EQ(log(), (std::vector<std::string>{"string zero", "string frame end"}));
}

// Builtin 5 supplies the entity that the tests free and notify as number 1. Builtin method 32768
// logs its argument with the entity in front, as in "e1 int 2".
constexpr const char* ENTITY = R"(
func onDeath
  CheckArgumentCount
  PushString "ev"
  InvokeBuiltin0 5
  WaitForNotify
  PushString "not reached"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func parkInner
  CheckArgumentCount
  PushString "x"
  PushLevel
  RegisterEndon
  PushString "ev"
  InvokeBuiltin0 5
  WaitForNotify
  PushU8 1
  ReturnValue
func parkOuter
  CheckArgumentCount
  InvokeLocalNoArgs parkInner
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func selfMethod
  CheckArgumentCount
  PushU8 2
  PushSelf
  InvokeBuiltinMethod1 32768
  PopTop
  PushString "ping"
  PushSelf
  WaitForNotify
  PushU8 3
  PushSelf
  InvokeBuiltinMethod1 32768
  PopTop
  ReturnNothing
)";

TEST_F(ScrAsmTest, AFreedEntityEndsTheWaitsOnItsNotifications) {
  load(ENTITY);
  start("onDeath");
  Scr_FreeEntityNum(1, SCR_CLASS_ENTITY);
  frame();
  const ScrString ev = ScrString_Intern("ev", 0);
  // The number is notified again after its entity was freed, which must not reach the thread that
  // waited on the old object.
  Scr_NotifyNum(1, SCR_CLASS_ENTITY, ev, 0);
  ScrString_RemoveRefToString(ev);
  frame();
  EXPECT_TRUE(log().empty());
}

TEST_F(ScrAsmTest, AThreadWaitingOnAFreedEntityIsParkedUntilItsEndonFires) {
  load(ENTITY);
  // Unlike onDeath, this thread has an endon on the level, which can still end it after the entity
  // is gone. It is therefore kept in the parked array, and its caller gets undefined when "x"
  // arrives.
  start("parkOuter");
  Scr_FreeEntityNum(1, SCR_CLASS_ENTITY);
  frame();
  EXPECT_TRUE(log().empty());
  EXPECT_NE(Scr_FindFirstChild(Scr_GetVarPub().parkedArrayId), 0u) << "parked";
  notifyLevel("x");
  Scr_RunCurrentThreads();
  EXPECT_EQ(log(), (std::vector<std::string>{"undefined"}));
  EXPECT_EQ(Scr_FindFirstChild(Scr_GetVarPub().parkedArrayId), 0u);
}

TEST_F(ScrAsmTest, EntityThreadsAndNotifications) {
  load(ENTITY);
  // The returned thread id carries a reference. That is why the object can still be inspected
  // after the thread has ended, and why Scr_FreeThread has to follow.
  const uint32_t thread = Scr_ExecEntThreadNum(1, SCR_CLASS_ENTITY, fn("selfMethod"), 0);
  EXPECT_EQ(Scr_GetObjectType(thread), VAR_NOTIFY_THREAD) << "waiting, and still referenced by the caller";
  const ScrString ping = ScrString_Intern("ping", 0);
  Scr_NotifyNum(1, SCR_CLASS_ENTITY, ping, 0);
  Scr_RunCurrentThreads();
  EXPECT_EQ(Scr_GetObjectType(thread), VAR_DEAD_THREAD) << "ended, still referenced";
  Scr_FreeThread(thread);
  Scr_NotifyNum(7, SCR_CLASS_ENTITY, ping, 0);  // no object: nothing happens
  ScrString_RemoveRefToString(ping);
  EXPECT_EQ(log(), (std::vector<std::string>{"e1 int 2", "e1 int 3"}));
}

TEST_F(ScrAsmTest, ABuiltinThatFreesTheScriptsEndsTheRunThatCalledIt) {
  load(R"(
func inner
  CheckArgumentCount
  InvokeBuiltin0 8
  PushString "inner after"
  InvokeBuiltin1 1
  ReturnValue
func outer
  CheckArgumentCount
  InvokeLocalNoArgs inner
  PushString "outer after"
  InvokeBuiltin1 1
  ReturnValue
)");
  // The builtin frees the game's variables while inner and outer are both on the call stack, so
  // neither may touch its locals or log anything after it returns.
  Scr_RegisterBuiltin(
      [](ScrEntRef, uint32_t) {
        Scr_RequestVariableReset();
        Scr_FreeGameVariables();
      },
      0, 8);
  start("outer");
  EXPECT_TRUE(log().empty()) << "nothing of the run goes on";
  EXPECT_EQ(scrVmPub.callDepth, 0u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  EXPECT_FALSE(Scr_IsSystemActive());
  EXPECT_EQ(Scr_GetObjectCount(), 0u) << "the tables were reset";
  checkLeaks_ = false;  // a reset drops strings and vectors with the tables
}

TEST_F(ScrAsmTest, GameCodeSetsFieldsFromTheStack) {
  Scr_AddInt(5);
  Scr_SetObjectVariable(Scr_GetVarPub().levelId, 1000);
  Scr_AddString("e");
  Scr_SetEntityVariable(1, SCR_CLASS_ENTITY, 1001);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  const ScrValue a = Scr_EvalFieldValue(Scr_GetVarPub().levelId, 1000);
  const ScrValue b = Scr_EvalFieldValue(Scr_GetEntityId(1, SCR_CLASS_ENTITY), 1001);
  EXPECT_EQ(ScrTest_Render(a), "int 5");
  EXPECT_EQ(ScrTest_Render(b), "string e");
  // Reading a field adds a reference for the reader. The string has to be released, while the
  // integer in a holds none.
  Scr_RemoveRefToValue(b);
  Scr_FreeEntityNum(1, SCR_CLASS_ENTITY);
}

TEST_F(ScrAsmTest, EndingTheGameEndsEveryWaitingThread) {
  load(std::string(NOTIFY) + R"(
func forever
  CheckArgumentCount
  PushString "never"
  PushLevel
  RegisterEndon
loop:
  PushU8 1
  WaitSeconds
  BranchBack @loop
)");
  // The three threads wait in different ways: on time with an endon, on a notification with a
  // match value, and on a plain notification while holding a string parameter.
  start("forever");
  start("match");
  Scr_AddString("A");
  start("w", 1);
  frame();
  // The fixture's tear-down frees the game's variables and checks that
  // nothing is left.
}

}  // namespace
